/*
 * Changes one property of many copies at once, in two pages on one window. The first page collects
 * copies in a stored change list, by scanned number or by search conditions, and fref_tbl redraws
 * the grid from it. NextImageClick copies the list into mlstAccn, and the second page works on
 * that copy: rbtExecSelClick shows the inputs of the chosen item, btExecuteClick packs them into a
 * TReplUpChange and checks it, and pRunWithProgress runs the work. Deletion is offered there when
 * the listed copies are invalid.
 */
#include "holdings/LocalReplUp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>

#include "catalogue/Book.h"
#include "catalogue/BookAccn_Cng.h"
#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/PlayWave.h"
#include "foundation/SettingsCache.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

const QString kCaption = QStringLiteral("蔵書一括変更");
const QColor kReplUpPink(255, 182, 193);

// The list's stripes with the marked accession cell; title and place shrink until they fit the cell.
class TReplUpGridDelegate : public TGridStripeDelegate {
public:
    explicit TReplUpGridDelegate(QObject* parent)
        : TGridStripeDelegate(parent, QColor(), QColor(201, 201, 201), true) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        // Columns 6 and 7 are the title and the place.
        if (index.column() != 6 && index.column() != 7) {
            TGridStripeDelegate::paint(p, opt, index);
            return;
        }
        // The shrunk font goes onto the painter between save and restore, so that the next cell
        // starts with the normal size again.
        QFont f = opt.font;
        cpFitFontSize(f, opt.rect, index.data().toString());
        p->save();
        p->setFont(f);
        TGridStripeDelegate::paint(p, opt, index);
        p->restore();
    }
};

// A read-only note with the button names in blue.
QTextEdit* replUpNote(QWidget* parent, const char* name, const QString& text, const QRect& r,
                      const QStringList& buttons) {
    auto* e = cfPlaced<QTextEdit>(parent, name, r);
    e->setReadOnly(true);
    e->setFrameShape(QFrame::NoFrame);
    e->setFocusPolicy(Qt::NoFocus);
    e->setPlainText(text);
    for (const QString& b : buttons) cpRichEditHighlight(e, b, Qt::blue);
    return e;
}

// The progress dialog of a list statement, closed on every path.
struct TReplUpWait {
    TfWaitMes dialog;
    TReplUpWait(QWidget* form, const QString& task) : dialog(form) { dialog.pStart(form, task, false); }
    // Runs too when the statement throws. The callers keep this object in a block of its own, so
    // the dialog is gone before the grid is redrawn.
    ~TReplUpWait() { dialog.pEnd(); }
};

// A coloured band behind the controls of its place.
QFrame* replUpBand(QFrame* f) {
    f->setAutoFillBackground(true);
    // Puts the band at the bottom of its parent's stack; made after the controls, it would
    // otherwise cover them.
    f->lower();
    return f;
}

int info(QWidget* w, const QString& code, const QString& p1 = QString()) {
    return cfMsgBox(w, QStringLiteral("I"), code, mtInformation, mbOK, QStringLiteral("OK"), p1);
}
// True for an explicit Yes; another way of ending the box counts as No.
bool askNo(QWidget* w, const char* code) {
    return cfMsgBox(w, QStringLiteral("I"), QLatin1String(code), mtConfirmation, mbYesNo, QStringLiteral("No")) ==
           mrYes;
}
struct ExecItem {
    int item;
    const char* caption;
};
// The number is the radio button's id and also the item in TReplUpChange; 3 is not used. A new
// entry needs a number inside one of the ranges in buildExecPage, its inputs in rbtExecSelClick
// and its value in btExecuteClick.
const ExecItem kExecItems[] = {
    {0, "在架に戻す"},        {1, "不明処理"},  {2, "紛失処理"}, {4, "有効設定"},    {5, "禁帯出"},
    {6, "蔵書検索区分"},      {7, "NDC分類"},   {8, "著者記号"}, {9, "巻記号"},      {10, "背ラベル記号"},
    {11, "請求記号"},         {12, "受入日"},   {13, "受入先"},  {14, "財源"},       {15, "寄贈者"},
    {16, "場所（排架場所）"}, {17, "備品番号"}, {18, "備考"},    {19, "登録日"},     {20, "最終点検日"},
    {21, "購入価格"},         {22, "定価"},     {23, "巻次"},    {24, "実ページ数"},
};

// Entries of a change item's list: the id stays in the item's data.
void fillFixed(QComboBox* c, const std::vector<std::pair<const char*, const char*>>& e) {
    c->clear();
    for (const auto& [name, id] : e) c->addItem(QString::fromUtf8(name), QLatin1String(id));
}
// table and where become part of the SQL text, so pass fixed program text there; the possession is
// bound. The first entry carries the text "NULL" as its id and stands for an empty value.
void fillMaster(QComboBox* c, const char* table, const QString& where = QString(), const QString& possess = QString()) {
    c->clear();
    c->addItem(QStringLiteral("空 白"), QStringLiteral("NULL"));
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select id, kind_name from %1 where lib_id = :lib and valid_flg = 1%2 order by id")
                 .arg(QLatin1String(table), where));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    // :pos exists just when the where fragment names it, as the one for the shelving places does.
    if (q.hasParameter(QStringLiteral("pos"))) q.bind(QStringLiteral("pos"), possess);
    q.open();
    for (; !q.eof(); q.next()) c->addItem(q.str(QStringLiteral("kind_name")), q.str(QStringLiteral("id")));
}
// The place lists of item 16: the possessions, and the shelving places of one possession.
void pSetPossessComboItems(QComboBox* c) { fillMaster(c, "m_possess"); }
void pSetPutplaceComboItems(QComboBox* c, const QString& possessId) {
    fillMaster(c, "m_putplace", QStringLiteral(" and possess_id = :pos"), possessId);
}

}  // namespace

// The order counts: both pages must exist before pShowSlots and the bands, since the slots' labels
// and the bands' parents are made there. pColorPanels in turn reads chkillFlg and colours the
// bands.
TfLocalReplUp::TfLocalReplUp(QWidget* owner) : TfCopyCondForm(owner) {
    setObjectName(QStringLiteral("fLocalReplUp"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(1024, 768);
    THeadingStyle heading;
    cfAddScreenHeading(this, kCaption, heading);
    buildListPage();
    buildExecPage();
    pShowSlots();
    pnlReplExec->hide();
    pnlTop = replUpBand(cfPlaced<QFrame>(this, "pnlTop", QRect(0, 0, 1024, 44)));
    pnlBottom = replUpBand(cfPlaced<QFrame>(pnlSelectBook, "pnlBottom", QRect(0, 658, 1024, 66)));
    pnlExecBottom = replUpBand(cfPlaced<QFrame>(pnlReplExec, "pnlExecBottom", QRect(0, 672, 1024, 52)));
    pColorPanels();
    // The scanner field and the date fields are pink while typed into.
    for (QLineEdit* e : {edtRecedateFrom, edtRecedateTo, edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo})
        e->installEventFilter(this);
}

// A page below the heading; each page repeats that withdrawal has moved elsewhere.
QWidget* TfLocalReplUp::fNewPage(const char* name) {
    auto* p = cfPlaced<QWidget>(this, name, QRect(0, 44, 1024, 724));
    cfPlacedLabel(
        p, nullptr,
        QStringLiteral(
            "この画面では除籍処理・更新は出来なくなりました。除籍処理・更新は蔵書除籍処理/貸出履歴メニューから行って下さい。"),
        QRect(16, 2, 990, 22));
    return p;
}

void TfLocalReplUp::buildListPage() {
    pnlSelectBook = fNewPage("pnlSelectBook");
    QWidget* p = pnlSelectBook;
    auto* g = cfPlaced<QGroupBox>(p, nullptr,
                                  QStringLiteral("　変更リストに追加する蔵書の番号をバーコードリーダーで読取する　"),
                                  QRect(16, 26, 992, 56));
    edtAccn = cfPlaced<QLineEdit>(g, "edtAccn", QRect(16, 22, 220, 24));
    edtAccn->setMaxLength(20);
    edtAccn->installEventFilter(this);
    btChangeListAdd = cfPlacedButton(g, "btChangeListAdd", QStringLiteral("変更リストに追加"), QRect(250, 20, 160, 28));
    chkillFlg = cfPlaced<QCheckBox>(g, "chkillFlg", QStringLiteral("相互貸借での借入本のみを対象にする"),
                                    QRect(430, 22, 300, 22));
    // The focus goes back to the number field so that the next copy can be read straight away.
    connect(btChangeListAdd, &QPushButton::clicked, this, [this] {
        pAddOne();
        edtAccn->setFocus();
    });
    // Uses clicked rather than toggled, so the setChecked calls here and in FormActivate do not
    // ask the question again. The box has already changed when this runs, hence !on to put it back
    // after a No. After a Yes the list is emptied, so copies gathered under one setting are not
    // carried over to the other.
    connect(chkillFlg, &QCheckBox::clicked, this, [this](bool on) {
        if (!cfReplUpList().isEmpty()) {
            if (!askNo(this, "00216")) {
                chkillFlg->setChecked(!on);
                return;
            }
            fdel_row();
            fref_tbl();
        }
        pColorPanels();
    });

    auto* c = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　検索条件を使用して変更リストへ追加する　"),
                                  QRect(16, 86, 992, 300));
    auto* f = cfPlaced<QGroupBox>(c, nullptr, QStringLiteral("　よく使う条件を使用して変更リストへ追加　"),
                                  QRect(8, 18, 560, 170));
    pBuildAccnAndDates(f, 76, [](int n, const char*) { return QStringLiteral("btnCalendar%1").arg(n); });
    pBuildTitleField(f, 8, 100, 48, 200);
    pBuildClassAndRen(f, 370, 40, 410, 76, 140);
    chkUnknown =
        cfPlaced<QCheckBox>(c, "chkUnknown", QStringLiteral("不明本も検索対象にする"), QRect(580, 24, 250, 22));
    chkLost = cfPlaced<QCheckBox>(c, "chkLost", QStringLiteral("紛失本も検索対象にする"), QRect(580, 48, 250, 22));
    chkLoss = cfPlaced<QCheckBox>(c, "chkLoss", QStringLiteral("除籍本も検索対象にする"), QRect(580, 72, 250, 22));
    // The notes beside the switches and under the buttons, in a smaller type to fit.
    const auto note = [](QWidget* parent, const QString& text, const QRect& at) {
        QLabel* l = cfPlacedLabel(parent, nullptr, text, QRect(at.x(), at.y(), at.width(), 22));
        l->setGeometry(at);
        l->setWordWrap(true);
        QFont f = l->font();
        f.setPointSize(8);
        l->setFont(f);
        return l;
    };
    note(c, QStringLiteral("左にチェックがあると在架の本以外にチェックの"), QRect(800, 20, 184, 28));
    note(c, QStringLiteral("状態の本を検索対象にします。"), QRect(800, 48, 184, 22));
    note(c, QStringLiteral("「検索条件を使用して変更リストへ追加する」") + QStringLiteral("で条件を複数設定"),
         QRect(580, 158, 404, 15));
    note(c, QStringLiteral("した場合AND検索（どちらの条件も満たす本を検索する）で検索します。"),
         QRect(580, 173, 404, 15));
    btListAdd = cfPlacedButton(c, "btListAdd", QStringLiteral("条件の本を変更リストに追加"), QRect(580, 100, 200, 28));
    btListDel =
        cfPlacedButton(c, "btListDel", QStringLiteral("条件の本を変更リストから削除"), QRect(784, 100, 200, 28));
    btConditionClear =
        cfPlacedButton(c, "btConditionClear", QStringLiteral("検索条件をクリア"), QRect(580, 132, 200, 28));
    btListClear = cfPlacedButton(c, "btListClear", QStringLiteral("変更リストをクリア"), QRect(784, 132, 200, 28));
    auto* slotsBox =
        cfPlaced<QGroupBox>(c, "pnlConditionAdd", QStringLiteral("　その他細かい条件を使用して変更リストに追加　"),
                            QRect(8, 190, 976, 104));
    // Two columns of slots, filled row by row: i = 5 is column 1, row 2, with its button at x 496,
    // y 60.
    for (int i = 0; i < 7; ++i) {
        const int col = i % 2, row = i / 2;
        btConditionAdd[i] = cfPlacedButton(slotsBox, QStringLiteral("btConditionAdd%1").arg(i + 1),
                                           QStringLiteral("設　定"), QRect(8 + col * 488, 18 + row * 21, 60, 20));
        lblCondition[i] = cfPlacedLabel(slotsBox, nullptr, QString(), QRect(72 + col * 488, 18 + row * 21, 410, 22));
        lblCondition[i]->setObjectName(QStringLiteral("lblCondition%1").arg(i + 1));
        connect(btConditionAdd[i], &QPushButton::clicked, this, [this, i] { btConditionAddClick(i); });
    }
    connect(btListAdd, &QPushButton::clicked, this, [this] { btListAddClick(); });
    connect(btListDel, &QPushButton::clicked, this, [this] { btListDelClick(); });
    connect(btListClear, &QPushButton::clicked, this, [this] { btListClearClick(); });
    connect(btConditionClear, &QPushButton::clicked, this, [this] { btConditionClearClick(); });

    cfPlacedLabel(p, nullptr, QStringLiteral("変更リスト"), QRect(16, 392, 100, 22));
    lblGridCount = cfPlacedLabel(p, nullptr, QStringLiteral("選択数 0冊"), QRect(120, 392, 200, 22));
    lblGridCount->setObjectName(QStringLiteral("lblGridCount"));
    DBGrid1 = new QTableWidget(0, 8, p);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The order must match the cells that fref_tbl fills in. Column 0 serves as the delete button
    // of its row, and column 3 is read back as the number of the copy.
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral(" リストから"), QStringLiteral("受入"), QStringLiteral("禁帯"),
                                        QStringLiteral("蔵書番号"), QStringLiteral("ＩＳＢＮ１０桁"),
                                        QStringLiteral("ＩＳＢＮ１３桁"), QStringLiteral("書名"),
                                        QStringLiteral("場所")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setItemDelegate(new TReplUpGridDelegate(DBGrid1));
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { sgDataDblClick(row); });
    DBGrid1->setGeometry(16, 416, 992, 240);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col != 0 || DBGrid1->rowCount() == 0 || !askNo(this, "00213")) return;
        // The cursor goes on to the next row, or to the one before when the last goes.
        QTableWidgetItem* to = DBGrid1->item(row + 1 < DBGrid1->rowCount() ? row + 1 : row - 1, 3);
        // The number is read before the redraw, because fref_tbl replaces the items.
        const QString next = to ? to->text() : QString();
        fdel_row(DBGrid1->item(row, 3)->text());
        fref_tbl();
        pSelectAccn(next);
    });
    cfPlacedLabel(p, nullptr, QStringLiteral("[戻る]ボタンを押して画面を移動しても変更リストは消えません。"),
                  QRect(16, 664, 600, 22));
    replUpNote(p, "RichEdit1", QStringLiteral("変更リストができたら[次へ]を押して変更内容を設定します。"),
               QRect(16, 688, 600, 28), {QStringLiteral("次へ")});
    NextImage1 = cfPictureButton(p, "NextImage1", QStringLiteral("i8_tugihe.gif"));
    NextImage1->setGeometry(900, 664, 100, 40);
    auto* back = cfPictureButton(p, "BackImg1", QStringLiteral("i8_modoru.gif"));
    back->setGeometry(780, 664, 100, 40);
    connect(NextImage1, &QPushButton::clicked, this, [this] { NextImageClick(); });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
}

void TfLocalReplUp::buildExecPage() {
    pnlReplExec = fNewPage("pnlReplExec");
    QWidget* p = pnlReplExec;
    cfPlacedLabel(p, nullptr, QStringLiteral("変更リスト冊数"), QRect(16, 28, 110, 22));
    edtItemName = cfPlaced<QLineEdit>(p, "edtItemName", QRect(130, 28, 120, 24));
    edtItemName->setReadOnly(true);
    rbtExecSel = new QButtonGroup(this);
    // An exclusive button group cannot be clicked back to "nothing chosen", so this hidden button
    // stands for that state. Its id is -2 because QButtonGroup uses -1 for "no button".
    auto* none = cfPlacedRadio(p, "rbtExecNoSel", QStringLiteral("未選択用"));
    none->hide();
    rbtExecSel->addButton(none, -2);
    int i = 0;
    // The items in their five groups: status, holding contents, registration data, prices, the title's data.
    const struct {
        const char* caption;
        int first, last, rows;
    } groups[] = {
        {"所蔵状態の変更（不明で貸出できなくなっている本を在架に戻したり逆に在架の本を不明にします。"
         "蔵書の削除をしたい場合は有効区分を無効にします）",
         0, 4, 1},
        {"所蔵内容の変更（所蔵情報の内容を変更します）", 5, 18, 2},
        {"データ登録内容の変更（データに重大な影響を及ぼす可能性があります。注意して変更してください）", 19, 20, 1},
        {"金額の変更（本の金額を修正します。購入価格は蔵書台帳、分類別統計印刷で使用されます。定価は複本登録時に使用されます）",
         21, 22, 1},
        {"書誌情報の変更（書誌情報の内容を変更します）", 23, 24, 1},
    };
    // y walks down the page: the first box is 44 high and the next starts at 56 + 44 + 4 = 104;
    // the two-row box there is 66 high, so the third starts at 174.
    int y = 56;
    for (const auto& g : groups) {
        auto* box = cfPlaced<QGroupBox>(p, QStringLiteral("grpExec%1").arg(g.first, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("　") + QString::fromUtf8(g.caption) + QStringLiteral("　"));
        const int h = 22 + g.rows * 22;
        box->setGeometry(16, y, 992, h);
        i = 0;
        for (const ExecItem& e : kExecItems) {
            if (e.item < g.first || e.item > g.last) continue;
            // Seven buttons to a row: item 12 is the eighth of its group (i = 7) and starts the
            // second row at x 12, y 40. The rows value of the group must leave room for them.
            auto* b =
                cfPlacedRadio(box, QStringLiteral("rbtExecSel%1").arg(e.item, 2, 10, QLatin1Char('0')),
                              QString::fromUtf8(e.caption), QRect(12 + (i % 7) * 140, 18 + (i / 7) * 22, 138, 22));
            rbtExecSel->addButton(b, e.item);
            ++i;
        }
        y += h + 4;
    }
    // idClicked answers to the user's click but not to setChecked, which is why NextImageClick
    // calls rbtExecSelClick itself.
    connect(rbtExecSel, &QButtonGroup::idClicked, this, [this](int id) { rbtExecSelClick(id); });
    auto* v = new QGroupBox(QStringLiteral("　変更内容　"), p);
    pnlReplTitle = v;  // title and base (pnlReplBase) are this one group
    v->setObjectName(QStringLiteral("pnlReplTitle"));
    v->setGeometry(16, 366, 992, 150);
    lblStr = cfPlacedLabel(v, nullptr, QStringLiteral("変更値"), QRect(8, 24, 60, 22));
    lblStr->setObjectName(QStringLiteral("lblStr"));
    lblRentalOK =
        cfPlacedLabel(v, nullptr, QStringLiteral("貸し出しできない本（不明、紛失、除籍、無効）の本を在架にします"),
                      QRect(80, 24, 600, 22));
    lblRentalOK->setObjectName(QStringLiteral("lblRentalOK"));
    chkDelK = cfPlaced<QCheckBox>(v, "chkDelK", QStringLiteral("Ｋを取り除く"), QRect(80, 88, 160, 22));
    chkNdcCut =
        cfPlaced<QCheckBox>(v, "chkNdcCut", QStringLiteral("ＮＤＣ桁数を設定桁数まで削る"), QRect(250, 88, 260, 22));
    chkAuthRemake =
        cfPlaced<QCheckBox>(v, "chkAuthRemake", QStringLiteral("著者記号を再生成する"), QRect(80, 88, 200, 22));
    chkAuthCut =
        cfPlaced<QCheckBox>(v, "chkAuthCut", QStringLiteral("著者記号桁数を設定桁数まで削る"), QRect(290, 88, 260, 22));
    for (QCheckBox* c : {chkDelK, chkNdcCut}) connect(c, &QCheckBox::toggled, this, [this] { pSetMarkOptions(); });
    // The two ways of rewriting the author mark exclude each other.
    connect(chkAuthRemake, &QCheckBox::toggled, this, [this](bool on) {
        if (on) chkAuthCut->setChecked(false);
        pSetMarkOptions();
    });
    connect(chkAuthCut, &QCheckBox::toggled, this, [this](bool on) {
        if (on) chkAuthRemake->setChecked(false);
        pSetMarkOptions();
    });
    btUpdLabel_Str = cfPlacedButton(v, "btUpdLabel_Str", QStringLiteral("背ラベルの再計算"), QRect(500, 88, 160, 28));
    btUpdAskmarc_Str =
        cfPlacedButton(v, "btUpdAskmarc_Str", QStringLiteral("請求記号の再計算"), QRect(500, 88, 160, 28));
    connect(btUpdLabel_Str, &QPushButton::clicked, this, [this] { btUpdLabel_StrClick(true); });
    connect(btUpdAskmarc_Str, &QPushButton::clicked, this, [this] { btUpdLabel_StrClick(false); });
    cboSelect = cfPlaced<QComboBox>(v, "cboSelect", QRect(80, 24, 260, 24));
    cboSelect2 = cfPlaced<QComboBox>(v, "cboSelect2", QRect(350, 24, 260, 24));
    edtStr = cfPlaced<QLineEdit>(v, "edtStr", QRect(80, 56, 400, 24));
    edtDate = cfDateField(v, "edtDate", QRect(80, 88, 110, 24));
    edtSetDate = cfDateField(v, "edtSetDate", QRect(350, 56, 110, 24));
    cboInsert = cfPlaced<QComboBox>(v, "cboInsert", QRect(500, 56, 140, 24));
    cboInsert->addItems({QStringLiteral("上書き"), QStringLiteral("先頭に追加"), QStringLiteral("末尾に追加")});
    lblSetDate = cfPlacedLabel(v, nullptr, QString(), QRect(290, 56, 56, 22));
    lblSetDate->setObjectName(QStringLiteral("lblSetDate"));
    // The acceptance date: a date typed, or each copy's own registration date.
    grpReceDate = cfPlaced<QWidget>(v, "grpReceDate", QRect(200, 88, 340, 24));
    rbtDateSet = cfPlacedRadio(grpReceDate, "rbtDateSet", QStringLiteral("日付指定"), QRect(0, 0, 110, 24));
    rbtSameAsInput =
        cfPlacedRadio(grpReceDate, "rbtSameAsInput", QStringLiteral("登録日と同じ日に"), QRect(120, 0, 200, 24));
    rbtDateSet->setChecked(true);
    grpReceDate->hide();
    connect(rbtSameAsInput, &QRadioButton::toggled, this, [this](bool on) { edtDate->setEnabled(!on); });
    // Also fires while the list is being filled. For item 16 a new possession reloads its shelving
    // places. For items 1 and 2 the first entry is the normal state, which takes no date, so the
    // date field opens from the second entry on.
    connect(cboSelect, &QComboBox::currentIndexChanged, this, [this] {
        if (rbtExecSel->checkedId() == 16) pSetPutplaceComboItems(cboSelect2, cboSelect->currentData().toString());
        edtSetDate->setEnabled(cboSelect->currentIndex() > 0);
    });
    btExecute = cfPlacedButton(p, "btExecute", QStringLiteral("実行"), QRect(860, 524, 140, 40));
    replUpNote(p, "RichEdit2",
               QStringLiteral("変更の内容が複数ある場合、続けて次の条件を入れて[実行]を押します。\n"
                              "[前へ]で変更リストに戻ります。[最初から]は変更リストをクリアして最初からやり直します。"),
               QRect(16, 524, 820, 48), {QStringLiteral("実行"), QStringLiteral("前へ"), QStringLiteral("最初から")});
    connect(btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    pnlDeleteOK = cfPlaced<QFrame>(p, "pnlDeleteOK", QRect(16, 578, 992, 90));
    cfPlacedLabel(
        pnlDeleteOK, nullptr,
        QStringLiteral(
            "変更リスト全ての本が[無効]のため、削除が可能です。本の削除にチェックをいれ[実行]を押すと本が完全削除されます。"),
        QRect(8, 4, 980, 22));
    chkRemoveExec =
        cfPlaced<QCheckBox>(pnlDeleteOK, "chkRemoveExec", QStringLiteral("本の削除"), QRect(8, 34, 120, 22));
    btDeleteExec = cfPlacedButton(pnlDeleteOK, "btDeleteExec", QStringLiteral("削除実行"), QRect(140, 30, 120, 28));
    // Deleting and changing exclude each other: while the box is checked the change area is hidden
    // and the execute button is off. Unchecking brings the button back if an item with an id of 0
    // or more is chosen.
    connect(chkRemoveExec, &QCheckBox::toggled, this, [this](bool on) {
        btDeleteExec->setVisible(on);
        btExecute->setEnabled(!on && rbtExecSel->checkedId() >= 0);
        pnlReplTitle->setVisible(!on);
    });
    connect(btDeleteExec, &QPushButton::clicked, this, [this] { btDeleteExecClick(); });
    PrevImage2 = cfPictureButton(p, "PrevImage2", QStringLiteral("i8_maehe.gif"));
    PrevImage2->setGeometry(16, 678, 100, 40);
    InitImage = cfPictureButton(p, "InitImage", QStringLiteral("i8_saisyokara.gif"));
    InitImage->setGeometry(130, 678, 100, 40);
    // The change list is kept; it is read again because a change just made can alter the columns
    // shown.
    connect(PrevImage2, &QPushButton::clicked, this, [this] {
        pnlReplExec->hide();
        pnlSelectBook->show();
        fref_tbl();
    });
    connect(InitImage, &QPushButton::clicked, this, [this] {
        if (cfMsgBox2(nullptr, QStringLiteral("この処理を完了させると変更リストはクリアされます。よろしいですか？"),
                      QStringLiteral("I"), QString(), mtConfirmation, mbYes | mbCancel,
                      QStringLiteral("Cancel")) != mrYes)
            return;
        // Called without a number, fdel_row empties the whole list.
        fdel_row();
        pnlReplExec->hide();
        pnlSelectBook->show();
        fref_tbl();
    });
}

void TfLocalReplUp::FormActivate() {
    TfCopyCondForm::FormActivate();
    // Activation comes again when the window regains the focus; the set-up below must not wipe the
    // conditions typed in the meantime.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    btConditionClearClick();
    // The switch is offered only where inter-library borrowing is kept.
    db::Query ill(*pconMain);
    // to_regclass gives null for a table that does not exist, where a direct count would fail with
    // an error. The count is therefore run after this test has passed.
    ill.setSql(QStringLiteral("select to_regclass('ill_borrow') is not null as kept"));
    ill.open();
    bool borrowed = false;
    if (ill.value(QStringLiteral("kept")).toBool()) {
        ill.setSql(QStringLiteral("select count(id) as n from ill_borrow"));
        ill.open();
        borrowed = ill.i32(QStringLiteral("n")) > 0;
    }
    // A list kept from an earlier visit may still hold borrowed copies. The switch is then shown
    // even if ill_borrow has no rows, and it is set to agree with the list.
    chkillFlg->setVisible(borrowed || cfReplUpHasIll());
    chkillFlg->setChecked(cfReplUpHasIll());
    pColorPanels();
    {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("表示中"), false);
        fref_tbl();
        wait.pEnd();
    }
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, kCaption);
    edtAccn->setFocus();
}

void TfLocalReplUp::FormClose() {
    TfCopyCondForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

void TfLocalReplUp::pColorPanels() {
    // Orange while borrowed copies are the target, green otherwise, so the mode shows on both
    // pages.
    const QColor c = chkillFlg->isChecked() ? QColor(255, 162, 117) : QColor(25, 150, 116);
    for (QFrame* f : {pnlTop, pnlBottom, pnlExecBottom}) {
        if (!f) continue;
        QPalette p = f->palette();
        p.setColor(QPalette::Window, c);
        f->setPalette(p);
    }
}

// While a mark option is checked the typed value is not used: the field is grey and, for the class mark,
// the insert mode goes.
void TfLocalReplUp::pSetMarkOptions() {
    // Runs from the check boxes' toggled and again at the end of rbtExecSelClick. The chosen item
    // is tested along with the boxes, so a box belonging to another item has no effect.
    const int item = rbtExecSel->checkedId();
    const bool ndc = item == 7 && (chkDelK->isChecked() || chkNdcCut->isChecked());
    const bool auth = item == 8 && (chkAuthRemake->isChecked() || chkAuthCut->isChecked());
    // Limited to item 7: item 18 shows the same list and has no mark options.
    if (item == 7) cboInsert->setVisible(!ndc);
    edtStr->setEnabled(!ndc && !auth);
    QPalette p = edtStr->palette();
    p.setColor(QPalette::Base, ndc || auth ? QColor(Qt::lightGray) : QColor(Qt::white));
    edtStr->setPalette(p);
}

bool TfLocalReplUp::eventFilter(QObject* o, QEvent* e) {
    // Recolours the field and lets the event pass on, since the field itself still has to handle
    // the focus change.
    if (auto* field = qobject_cast<QLineEdit*>(o);
        field && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        QPalette p = field->palette();
        p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? kReplUpPink : QColor(Qt::white));
        field->setPalette(p);
    }
    if (o == edtAccn && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter adds the copy and is consumed here; otherwise the dialog could take it as a press
        // of its default button.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            pAddOne();
            return true;
        }
    }
    return TfCopyCondForm::eventFilter(o, e);
}

void TfLocalReplUp::fref_tbl() {
    const auto rows = cfReplUpRows();
    // Existing rows are reused: setItem takes ownership of the new item and deletes the one it
    // replaces.
    DBGrid1->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const TReplUpRow& x = rows[r];
        const QStringList cells = {QStringLiteral("削除"),
                                   x.receDate,
                                   x.renId == QLatin1String("1") ? QStringLiteral("禁帯") : QString(),
                                   x.accn,
                                   x.isbn,
                                   x.isbn13,
                                   x.title1,
                                   x.basho};
        for (int c = 0; c < cells.size(); ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            if (c == 3 && x.colored) it->setBackground(QColor(255, 128, 128));
            DBGrid1->setItem(r, c, it);
        }
    }
    lblGridCount->setText(QStringLiteral("選択数 %1冊").arg(rows.size()));
}

void TfLocalReplUp::pAddOne() {
    QString a = edtAccn->text();
    // Just a number typed by the user is converted. setText resets the modified mark, so a number
    // that was refused and is sent again is not converted twice.
    if (edtAccn->isModified() && !a.isEmpty()) {
        a = cfMkAccn(a, 0, true);
        edtAccn->setText(a);
    }
    // An empty result means the copy was added. Otherwise it is a message number, and the text
    // stays in the field to be corrected.
    const QString code = cpReplUpAddScan(a, chkillFlg->isChecked());
    if (!code.isEmpty()) {
        info(this, code);
        return;
    }
    edtAccn->clear();
    fref_tbl();
}

TReplUpCond TfLocalReplUp::fCond() const {
    TReplUpCond c;
    pReadCopyCond(c);
    // The list index is the code itself: 0 is the empty line, 1 the blank entry and 2 onwards the
    // master's entries, as TCopyCond expects. This rests on the order made in
    // btConditionClearClick.
    c.renItem = cboRenId->currentIndex();
    c.renId = cboRenId->currentData().toString();
    c.unknown = chkUnknown->isChecked();
    c.lost = chkLost->isChecked();
    c.withdrawn = chkLoss->isChecked();
    return c;
}

bool TfLocalReplUp::fInputCheck() {
    // Typed numbers are first brought into the stored form, so that the range compares like with
    // like. An untouched field, or one converted before, is left alone.
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo})
        if (e->isModified() && !e->text().isEmpty()) e->setText(cfMkAccn(e->text(), 0, true));
    return fCondDatesOk();
}

void TfLocalReplUp::btConditionAddClick(int n) { fEditOtherCond(n, QStringLiteral("蔵書一括変更：検索項目設定")); }

// Also serves as the first fill of the restriction list, called from FormActivate.
void TfLocalReplUp::btConditionClearClick() {
    pClearCopyCond();
    fillMaster(cboRenId, "m_kind_ren");
    // fillMaster puts the blank entry at 0; the empty line inserted before it moves that to 1 and
    // the master's entries to 2 onwards. The selection moves along with its entry, so it has to be
    // set back to 0.
    cboRenId->insertItem(0, QString());
    cboRenId->setCurrentIndex(0);
    chkUnknown->setChecked(true);
    chkLost->setChecked(true);
    chkLoss->setChecked(false);
}

void TfLocalReplUp::btListAddClick() {
    if (!fInputCheck()) return;
    const TReplUpCond c = fCond();
    // With no condition given the search is not narrowed, so the user has to confirm it.
    if (fCheckDefault(c) && !askNo(this, "00068")) return;
    {
        TReplUpWait wait(this, QStringLiteral("抽出中"));
        cpReplUpAddByCond(c, chkillFlg->isChecked());
    }
    fref_tbl();
}

void TfLocalReplUp::btListDelClick() {
    if (!fInputCheck()) return;
    const TReplUpCond c = fCond();
    // Without any condition the whole list would go: ask first.
    if (fCheckDefault(c) && !askNo(this, "00216")) return;
    {
        TReplUpWait wait(this, QStringLiteral("削除中"));
        // The borrowed-copies switch plays no part here; the conditions alone decide what leaves
        // the list.
        cpReplUpRemoveByCond(c);
    }
    fref_tbl();
}

void TfLocalReplUp::btListClearClick() {
    if (cfReplUpList().isEmpty() || !askNo(this, "00216")) return;
    fdel_row();
    fref_tbl();
}

void TfLocalReplUp::NextImageClick() {
    // The second page works on this copy of the list, so its count and the copies it changes stay
    // the same until the user comes through here again.
    mlstAccn = cfReplUpList();
    if (mlstAccn.isEmpty()) {
        info(this, QStringLiteral("00022"));
        return;
    }
    edtItemName->setText(QStringLiteral("%1冊").arg(mlstAccn.size()));
    // Deletion is offered when the listed copies are all invalid.
    pnlDeleteOK->setVisible(fCheckAllInvalid(mlstAccn));
    chkRemoveExec->setChecked(false);
    // Hidden directly as well, because setChecked(false) fires no toggled when the box was already
    // unchecked.
    btDeleteExec->hide();
    pnlSelectBook->hide();
    pnlReplExec->show();
    // Selects the hidden button, so the page opens without a chosen item and with the execute
    // button off.
    rbtExecSel->button(-2)->setChecked(true);
    rbtExecSelClick(-2);
}

// Starts from a bare state: the inputs are hidden and emptied and the option boxes unchecked, then
// those of the item are shown. Without this, a value or option from the item before could reach
// the next change.
void TfLocalReplUp::rbtExecSelClick(int item) {
    btExecute->setEnabled(item >= 0 && !chkRemoveExec->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{cboSelect, cboSelect2, edtStr, edtDate, edtSetDate, lblSetDate,
                                                      cboInsert, grpReceDate, chkDelK, chkNdcCut, chkAuthRemake,
                                                      chkAuthCut, btUpdLabel_Str, btUpdAskmarc_Str, lblRentalOK})
        w->hide();
    for (QCheckBox* c : {chkDelK, chkNdcCut, chkAuthRemake, chkAuthCut}) c->setChecked(false);
    lblStr->setVisible(item >= 1);
    lblRentalOK->setVisible(item == 0);
    edtDate->setEnabled(true);
    edtStr->setEnabled(true);
    edtStr->clear();
    edtDate->clear();
    edtSetDate->clear();
    // Fills cboSelect. The texts kept as data, such as "0" or an id of the master, are what
    // btExecuteClick sends as the value.
    switch (item) {
    case 1:
        fillFixed(cboSelect, {{"通常", "0"}, {"返却されなかった", "1"}, {"点検で見つからなかった（不明）", "2"}});
        break;
    case 2:
        fillFixed(cboSelect, {{"通常", "0"}, {"紛失", "1"}});
        break;
    case 4:
        fillFixed(cboSelect, {{"無効", "0"}, {"有効", "1"}});
        break;
    case 5:
        fillFixed(cboSelect, {{"通常", "0"}, {"禁帯", "1"}});
        break;
    case 6:
        fillFixed(cboSelect, {{"検索対象", "0"}, {"検索対象外", "1"}});
        break;
    case 13:
        fillMaster(cboSelect, "m_recept");
        break;
    case 14:
        fillMaster(cboSelect, "m_estimate");
        break;
    case 15:
        fillMaster(cboSelect, "m_present");
        break;
    case 16:
        pSetPossessComboItems(cboSelect);
        // No possession is chosen yet, so the place list offers just the blank entry until
        // cboSelect changes.
        cboSelect2->clear();
        cboSelect2->addItem(QStringLiteral("空 白"), QStringLiteral("NULL"));
        cboSelect2->show();
        break;
    default:
        break;
    }
    // Items 1 to 6 and 13 to 16 are chosen from a list; the others are typed or need no value.
    if ((item >= 1 && item <= 6) || (item >= 13 && item <= 16)) cboSelect->show();
    if (item == 1 || item == 2) {
        lblSetDate->setText(item == 1 ? QStringLiteral("不明日") : QStringLiteral("紛失日"));
        lblSetDate->show();
        edtSetDate->show();
        // The list stands on the normal state at first, so the date stays closed until another
        // state is picked.
        edtSetDate->setEnabled(false);
    }
    // The comma keeps both calls under the if. The class mark, author mark and volume mark (7 to
    // 9) take 8 characters, the two composed marks (10 and 11) take 160.
    if (item >= 7 && item <= 11) edtStr->show(), edtStr->setMaxLength(item <= 9 ? 8 : 160);
    if (item == 17) edtStr->show(), edtStr->setMaxLength(20);
    if (item == 18) edtStr->show(), edtStr->setMaxLength(32767);
    if (item >= 21) edtStr->show(), edtStr->setMaxLength(50);
    if (item == 7 || item == 18) cboInsert->show(), cboInsert->setCurrentIndex(0);
    if (item == 7) chkDelK->show(), chkNdcCut->show();
    if (item == 8) chkAuthRemake->show(), chkAuthCut->show();
    if (item == 10) btUpdLabel_Str->show();
    if (item == 11) btUpdAskmarc_Str->show();
    // Comes after the boxes were reset and the insert list was shown, so that the typed field ends
    // up enabled and white for the new item.
    pSetMarkOptions();
    if (item == 12) edtDate->show(), grpReceDate->show(), rbtDateSet->setChecked(true);
    if (item == 19 || item == 20) edtDate->show();
}

void TfLocalReplUp::btExecuteClick() {
    const int item = rbtExecSel->checkedId();
    if (item < 0) return;
    TReplUpChange ch;
    ch.item = item;
    const bool dateItem = item == 12 || item == 19 || item == 20;
    // A visible list wins, then the date field, then the typed text: item 13 sends the id from the
    // list, item 12 the date, item 7 the text. Item 0 shows none of these and sends the text that
    // rbtExecSelClick emptied.
    ch.value = cboSelect->isVisible() ? cboSelect->currentData().toString()
               : dateItem             ? cfDateFieldText(edtDate)
                                      : edtStr->text();
    // Sent whichever item is chosen, though the list is shown for item 16 alone.
    ch.value2 = cboSelect2->currentData().toString();
    ch.date = cfDateFieldText(edtSetDate);
    ch.insertMode = cboInsert->currentIndex();
    // The flags are tied to their item here, so a radio button or box left over from another item
    // cannot switch one on.
    ch.sameAsInput = item == 12 && rbtSameAsInput->isChecked();
    ch.dropK = item == 7 && chkDelK->isChecked();
    ch.ndcCut = item == 7 && chkNdcCut->isChecked();
    ch.authRemake = item == 8 && chkAuthRemake->isChecked();
    ch.authCut = item == 8 && chkAuthCut->isChecked();
    // Handled before the checks below, since they concern a typed value and a mark option does not
    // use one.
    if (fReplUpMarkEdit(ch)) {
        pExecMarkEdit(ch);
        return;
    }
    const QString refusal = fChkReplUpExec(ch);
    if (!refusal.isEmpty()) {
        // fChkReplUpExec answers with a message number or with a finished text. Five characters
        // starting with a digit, like "00016", are taken as a number and looked up; anything else
        // is shown as it is.
        if (refusal.size() == 5 && refusal.at(0).isDigit())
            info(this, refusal);
        else
            cfMsgBox2(this, refusal, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        (item == 1 || item == 2 ? edtSetDate : edtStr)->setFocus();
        return;
    }
    // Finds a change whose input was left empty, and has it confirmed. For items 1 and 2 this is a
    // missing date: "1" without a date asks, while "0", the normal state, does not. Item 12 is let
    // through when the registration date is to be taken over.
    const bool empty = (item == 1 || item == 2)                  ? (ch.value != QLatin1String("0") && ch.date.isEmpty())
                       : (item >= 7 && item <= 11) || item >= 17 ? ch.value.isEmpty()
                       : item == 12                              ? (!ch.sameAsInput && ch.value.isEmpty())
                                                                 : false;
    if (empty && !askNo(this, "00016")) return;
    if (item == 7 || item == 8 || item == 9 || item == 12) pAskRecompute(ch);
    if (!pRunWithProgress(QStringLiteral("変更実行中"),
                          [&](const TReplUpProgress& progress) { cpReplUpExecute(ch, mlstAccn, progress); }))
        return;
    pReportUpdated();
    // The validity was just written for the whole list, so the delete area follows from the value:
    // "0" made the copies invalid and opens it, "1" closes it.
    if (item == 4) {
        pnlDeleteOK->setVisible(ch.value == QLatin1String("0"));
        chkRemoveExec->setChecked(false);
        btDeleteExec->hide();
    }
}

void TfLocalReplUp::pAskRecompute(TReplUpChange& ch) {
    const bool am =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QStringLiteral("1"), 1) == QLatin1String("1");
    const bool lb =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QStringLiteral("1"), 1) == QLatin1String("1");
    // The question names just the marks whose setting is "1"; with neither set nothing is asked
    // and both flags end up false. If edit_askmarc alone is "1", a Yes recomputes the call number
    // and leaves the spine label.
    const QString q = am && lb ? QStringLiteral("請求記号と背ラベル記号の再計算も行いますか？")
                      : am     ? QStringLiteral("請求記号の再計算も行いますか？")
                      : lb     ? QStringLiteral("背ラベル記号の再計算も行いますか？")
                               : QString();
    const bool yes = !q.isEmpty() && cfMsgBox2(this, q, QStringLiteral("I"), QString(), mtConfirmation, mbYesNo,
                                               QStringLiteral("Yes")) == mrYes;
    ch.recomputeAskmarc = yes && am;
    ch.recomputeLabel = yes && lb;
}

// The class or author marks rewritten copy by copy by the checked option; the typed value is not used.
void TfLocalReplUp::pExecMarkEdit(TReplUpChange& ch) {
    // No check for an empty value here, as in btExecuteClick, because the new marks are derived
    // from the copies.
    pAskRecompute(ch);
    if (!pRunWithProgress(QStringLiteral("変更実行中"),
                          [&](const TReplUpProgress& progress) { cpExecMarkEdit(ch, mlstAccn, progress); }))
        return;
    pReportUpdated();
}

// "背ラベルの再計算" (label) and "請求記号の再計算": asked nothing, run over the whole list.
void TfLocalReplUp::btUpdLabel_StrClick(bool label) {
    if (!pRunWithProgress(QStringLiteral("変更実行中"), [&](const TReplUpProgress& progress) {
            // Exactly one of the two flags is true: label = true recomputes the spine label, false
            // the call number.
            cpReplUpRecompute(mlstAccn, !label, label, progress);
        }))
        return;
    pReportUpdated();
}

// Runs work behind a progress dialog and returns false when the user stopped it early. The work
// has to call the progress function regularly and end when that returns false; nothing here can
// interrupt it otherwise.
bool TfLocalReplUp::pRunWithProgress(const QString& task, const std::function<void(const TReplUpProgress&)>& work) {
    TfWaitMes wait(this);
    wait.pStart(this, task, true);
    bool stopped = false;
    try {
        work([&wait, &stopped](int done, int total) {
            wait.pSetCount(done, total, QString());
            // Lets the click on the dialog's stop button arrive; without it LoopFlg would not
            // change during the work.
            QCoreApplication::processEvents();
            // A stop pressed when the last copy is done does not count: at 50 of 100 the run was
            // stopped, at 100 of 100 it is complete.
            stopped = !wait.LoopFlg && done < total;
            return wait.LoopFlg;
        });
    } catch (const std::exception& e) {
        // The dialog is closed before the error is logged and passed on. The rethrow also keeps
        // the callers from reporting success.
        wait.pEnd();
        cpSetSysErrLog(this, e);
        throw;
    }
    wait.pEnd();
    if (stopped) info(this, QStringLiteral("00610"));
    return !stopped;
}

void TfLocalReplUp::pReportUpdated() {
    // The text already carries its unit: for 12 copies it is "12冊", and the log line becomes
    // "12冊を12件更新しました。".
    const QString count = edtItemName->text();
    info(this, QStringLiteral("00015"), count);
    cpSetOpaLog(this, count + QStringLiteral("を%1件更新しました。").arg(mlstAccn.size()));
}

void TfLocalReplUp::btDeleteExecClick() {
    if (!chkRemoveExec->isChecked()) return;
    if (cfMsgBox2(
            this,
            QStringLiteral("該当する「貸出履歴・返却履歴・予約履歴・ブックリスト」が削除されますがよろしいですか？"),
            QStringLiteral("I"), QString(), mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    if (!pRunWithProgress(QStringLiteral("削除実行中"),
                          [&](const TReplUpProgress& progress) { cpReplUpDelete(mlstAccn, progress); }))
        return;
    info(this, QStringLiteral("00019"), QStringLiteral("完全削除"));
    cpSetOpaLog(this, QStringLiteral("%1件削除しました。").arg(mlstAccn.size()));
    // The deleted copies must not stay in the change list, so it is emptied before the first page
    // returns.
    fdel_row();
    pnlReplExec->hide();
    pnlSelectBook->show();
    fref_tbl();
}

// Only the library's own copies open in the editor; its carry-overs to new numbers are followed by the list.
void TfLocalReplUp::sgDataDblClick(int row) {
    if (DBGrid1->rowCount() == 0 || row < 0 || !DBGrid1->item(row, 3)) return;
    QString accn = DBGrid1->item(row, 3)->text();
    if (!cfReplUpEditable(accn)) return;
    // Switches the recording of number changes off again on leaving, even if the editor throws.
    // Both variables are shared with the editor, so a list left behind would mix with a later
    // recording.
    struct RecordingOff {
        ~RecordingOff() {
            pintAccnChangeRecord = 0;
            paryAccnChangeList.clear();
        }
    } off;
    paryAccnChangeList.clear();
    pintAccnChangeRecord = 1;
    {
        // The block ends the editor before its recorded changes are applied to the list.
        TfBook editor(this);
        editor.pstrAccn = accn;
        cpPopupParent(&editor, this);
        editor.exec();
    }
    // The changes are taken in the order they were recorded. If the copy went from A to B and then
    // to C, accn follows to B and then C, so the row is found again under its last number.
    for (const TAccnChangeList& c : paryAccnChangeList) {
        cpReplUpAccnChanged(c.oldaccn, c.newaccn);
        if (c.oldaccn == accn) accn = c.newaccn;
    }
    fref_tbl();
    pSelectAccn(accn);
}

// If the number is not in the grid, the current cell stays where it is.
void TfLocalReplUp::pSelectAccn(const QString& accn) {
    for (int r = 0; r < DBGrid1->rowCount(); ++r)
        if (DBGrid1->item(r, 3) && DBGrid1->item(r, 3)->text() == accn) {
            DBGrid1->setCurrentCell(r, 3);
            return;
        }
}

}  // namespace bokla
