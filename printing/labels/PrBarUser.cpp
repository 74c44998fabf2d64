/*
 * Drives a screen that collects library users in a grid and prints their numbers as barcode
 * labels, cards or sheets. Users come in singly from the number field or in bulk from search
 * conditions, and both ways meet in pStringGridDataDisplay, which drops duplicates, sorts the grid
 * and rebuilds mlstuser_id so that its index equals the grid row. The chosen layout decides the
 * start positions, the margins and the visible options, refreshed through pSelectLayout. The flag
 * mblnLoading silences the change handlers while code fills the controls. At the end
 * btn_print_Click turns the grid, its hidden columns included, and the options into one job for
 * fRunUserLabels.
 */
#include "printing/labels/PrBarUser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QSet>

#include "admin/SelectImage.h"
#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/FuncPCTK.h"
#include "foundation/WaitMes.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

// Indexed by layout number, like kLayoutCaptions and rdo_layout. The order must agree with the ul
// constants, because fLayout returns the index of the checked button as the layout.
const char* const kLayoutNames[] = {"rdo_print_type_label36", "rdo_print_type_label44", "rdo_print_type_card",
                                    "rdo_print_type_sheet"};
const char16_t* const kLayoutCaptions[] = {u"利用者バーコードラベル(36)", u"利用者バーコードラベル(44)",
                                           u"利用者バーコードカード", u"利用者バーコードシート"};
const char16_t* const kFullDigits = u"０１２３４５６７８９";

// Writes a number in full-width digits for the start position lists, so 12 becomes １２. The number
// must not be negative, since a minus sign has no entry in the digit table.
QString fullWidth(int n) {
    QString out;
    for (QChar c : QString::number(n)) out += QChar(kFullDigits[c.unicode() - u'0']);
    return out;
}

// Accepts ASCII digits and nothing else: a sign, a space, a decimal point or a full-width digit
// makes the text fail, and so does an empty text.
bool wholeNumber(const QString& t) {
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Reads a field as a number without failing: " 12 " gives 12, while an empty field or "1.5" gives
// 0. A digit string too large for an int also gives 0, because toInt returns 0 on overflow.
int wholeOf(const QLineEdit* e) {
    const QString t = e->text().trimmed();
    return wholeNumber(t) ? t.toInt() : 0;
}

// Pads on the left to 20 characters, so that comparing texts orders numbers by value. A longer
// value keeps its last 20 characters, and an empty one becomes all zeros.
QString zeros20(const QString& v) { return (QString(20, QLatin1Char('0')) + v).right(20); }

// Adds a condition with its one bound value. names and values must grow together, because
// openUsers pairs them by index; a condition without a parameter goes into where alone.
void addCondition(const QString& cond, const QString& name, const QVariant& value, QStringList& where,
                  QStringList& names, QList<QVariant>& values) {
    where << cond;
    names << name;
    values << value;
}

// The combo's condition: item 0 none, item 1 ("空 白") the column empty, else its id.
void comboCondition(const QComboBox* combo, const char* column, QStringList& where, QStringList& names,
                    QList<QVariant>& values) {
    const int i = combo->currentIndex();
    // An index of -1, a combo with nothing selected, counts as no condition too.
    if (i <= 0) return;
    const QString col = QString::fromLatin1(column);
    if (i == 1) {
        where << QStringLiteral("u.%1 is null").arg(col);
        return;
    }
    // The parameter is named after the column, so grade_id is bound as Pgrade_id. Each column may
    // therefore be used by one combo in a query.
    const QString p = QStringLiteral("P") + col;
    addCondition(QStringLiteral("u.%1 = :%2").arg(col, p), p, cfGetMasterComboId(combo), where, names, values);
}

// A fault of the database: logged, and the librarian told in the screen's words.
void reportFault(QWidget* screen, const std::exception& e) {
    // The log entry comes first, so the fault is recorded before the message box waits for the
    // user. The exception's text goes into the message as UTF-8.
    cpSetSysErrLog(screen, e);
    cfMsgBox(screen, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             QString::fromUtf8(e.what()));
}

// One unit of work on the main connection; false (and told) when it failed.
template <typename Work>
bool savedInUnit(QWidget* screen, Work work) {
    // The commit is reached when the work returns without throwing; an exception skips it and ends
    // in the message. Callers must update their remembered values after a true result, not inside
    // the work.
    try {
        TWorkUnit unit(*pconMain);
        work();
        unit.commit();
    } catch (const std::exception& e) {
        reportFault(screen, e);
        return false;
    }
    return true;
}

// The user query of the list: the library and the conditions' values bound.
QueryPtr openUsers(const QString& sql, const QStringList& names, const QList<QVariant>& values) {
    // The SQL must contain :Plib, which is bound here for each query, so callers pass just the
    // names and values of their own conditions. The returned query is open, and callers walk it
    // until eof.
    QueryPtr q = cfMkQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("Plib"), pstrLibCode);
    for (int i = 0; i < names.size(); ++i) q->bind(names[i], values[i]);
    q->open();
    return q;
}

// The text ends inside its where clause, so callers append conditions that begin with " and " and
// then the order. The left joins keep users who have no grade or class. Callers order by u.id,
// which must stay in the column list because of the distinct.
const QString kUserSelect =
    QStringLiteral("select distinct u.id, u.user_name, u.grade_id, u.class_id, g.grade_name, c.class_name, u.attend_no,"
                   " u.user_name_yomi from m_user u"
                   " left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                   " left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                   " left join m_spclass s on s.lib_id = u.lib_id and s.id = u.spclass_id"
                   " where u.lib_id = :Plib");

}  // namespace

// The id of the m_lib_margin row that holds a layout's margins. Reading and saving both go through
// this function, so they meet in the same row; ulSheet and an unknown layout fall to 10.
int cfUserLayoutMarginId(int layout) {
    switch (layout) {
    case ulLabel36:
        return 7;
    case ulLabel44:
        return 12;
    case ulCard:
        return 8;
    default:
        return 10;
    }
}

// Builds an 80-character text of four 20-character parts: grade, class, attendance number, user
// number. As each part is padded with zeros, number 9 sorts before number 10 in a text sort. The
// attendance number arrives as shown in the grid, such as 9番, and loses its suffix first. Missing
// parts become zeros and sort to the front.
QString cfUserSortKey(const QString& gradeId, const QString& classId, const QString& attendNo, const QString& userId) {
    QString attend = attendNo;
    attend.remove(QStringLiteral("番"));
    return zeros20(gradeId) + zeros20(classId) + zeros20(attend) + zeros20(userId);
}

TfGuidance1::TfGuidance1(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fGuidance1"));
    // Without a frame the window has no title bar and no close box, so the button placed last in
    // this constructor is the visible way out.
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(756, 187);
    auto line = [this](const QString& text, int y, bool heading) {
        auto* l = cfPlacedLabel(this, nullptr, text, QRect(12, y, 732, 20));
        if (heading) l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    };
    line(QStringLiteral("EXCELファイルに出力される方へ"), 8, true);
    line(
        QStringLiteral(
            "利用者バーコードのEXCEL出力では①画像がずれる、②一部、バーコードの端がずれて読み取れないという問題点があることがわかっています。"),
        30, false);
    line(
        QStringLiteral(
            "仕様の問題であり、解決が困難なため別方法を検討中ですが、代替手段の提供まで、お使いになる場合には問題点をご承知いただき、"),
        50, false);
    line(QStringLiteral(
             "印刷後バーコードの読み取りがすべてできるか必ずご確認いただいてお使いください。申し訳ございません。"),
         70, false);
    line(QStringLiteral("PDFファイルに出力される方へ"), 98, true);
    line(QStringLiteral("PDFプリンタのインストールが必要です。 (本ソフトでは添付されていません）"), 120, false);
    line(QStringLiteral("プレビューの印刷ボタン押下時に、出力先にPDFプリンタを選択してください。"), 140, false);
    auto* b = cfPlaced<QPushButton>(this, "btClose", QStringLiteral("閉じる"), QRect(660, 150, 84, 30));
    connect(b, &QPushButton::clicked, this, [this] { btCloseClick(); });
}

// The controls must be built first, since the later calls take their pointers. Enter in the number
// field acts like the add button, so a reader that ends its scan with Enter adds the user without
// the mouse. Data is not read here but in FormCreate.
TfPrBarUser::TfPrBarUser(QWidget* owner) : TfLabelScreen(owner, "fPrBarUser", QStringLiteral("利用者バーコード印刷")) {
    buildControls();
    pSetBackButton(BackImg1);
    // the screen's name is spoken when it is created
    pSetFirstActivation(QString(), edt_user_id_input);
    pDigitsOnly({edt_attend_no, edt_print_margin_left, edt_print_margin_top});
    for (QLineEdit* d : med_dates) pMarkFocus(d);
    pOnEnter(edt_user_id_input, [this] { btnAccnAddClick(); });
}

TfPrBarUser::~TfPrBarUser() = default;

// Places the controls and connects them, with small local helpers for the repeated patterns.
// Signals that also fire when code changes a control test mblnLoading before they act, so that
// filling the screen does not start the handlers.
void TfPrBarUser::buildControls() {
    THeadingStyle style;
    style.backName = "BackImg1";
    const THeading h = cfAddScreenHeading(this, windowTitle(), style);
    BackImg1 = h.back;
    cfPlacedLabel(this, nullptr, QStringLiteral("利用者番号のバーコード印刷を行います。"), QRect(530, 14, 300, 24));
    cfPlacedLabel(
        this, nullptr,
        QStringLiteral(
            "利用者番号入力で直接バーコードを読み取りするか、利用者番号検索で条件を入れて[選択リストに追加]を押すと印刷対象者リストに対象者が表示されます。"),
        QRect(16, 50, 990, 24))
        ->setWordWrap(true);
    auto edit = [this](QWidget* p, const char* name, int x, int y, int w) {
        auto* e = cfPlaced<QLineEdit>(p, name, QRect(x, y, w, 26));
        // The filter lets eventFilter see the keys of each field made here; it picks out the three
        // user number fields itself.
        e->installEventFilter(this);
        return e;
    };
    auto button = [this](QWidget* p, const char* name, const QString& text, int x, int y, int w,
                         std::function<void()> f) {
        auto* b = cfPlacedButton(p, name, text, QRect(x, y, w, 30));
        connect(b, &QPushButton::clicked, this, std::move(f));
        return b;
    };

    auto* input = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("利用者番号入力"), QRect(16, 80, 480, 64));
    edt_user_id_input = edit(input, "edt_user_id_input", 12, 26, 250);
    // With the input method off, scanned or typed characters arrive as plain key presses instead
    // of going into a Japanese text composition.
    edt_user_id_input->setAttribute(Qt::WA_InputMethodEnabled, false);
    button(input, "btnAccnAdd", QStringLiteral("印刷リストに追加"), 280, 24, 180, [this] { btnAccnAddClick(); });

    // the unit written just right of its field
    auto unitAfter = [&](auto* field, const QString& unit, int width) {
        // The place is taken from the field's own geometry, so the field must already be
        // positioned. Returning the field lets the call stand inside an assignment.
        const QRect g = field->geometry();
        cfPlacedLabel(field->parentWidget(), nullptr, unit, QRect(g.x() + g.width() + 4, g.y(), width, 24));
        return field;
    };
    auto* search = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("利用者番号検索"), QRect(16, 150, 480, 300));
    cfPlacedLabel(search, nullptr, QStringLiteral("利用者番号"), QRect(12, 26, 90, 24));
    edt_user_id_min = edit(search, "edt_user_id_min", 110, 26, 150);
    cfPlacedLabel(search, nullptr, QStringLiteral("～"), QRect(266, 26, 20, 24));
    edt_user_id_max = edit(search, "edt_user_id_max", 290, 26, 150);
    cfPlacedLabel(search, nullptr, QStringLiteral("利用者グループ"), QRect(12, 58, 100, 24));
    cmb_kind_user1_id = cfPlaced<QComboBox>(search, "cmb_kind_user1_id", QRect(110, 58, 200, 26));
    cfPlacedLabel(search, nullptr, QStringLiteral("学年・組・番号"), QRect(12, 90, 100, 24));
    cmb_grade = unitAfter(cfPlaced<QComboBox>(search, "cmb_grade", QRect(110, 90, 90, 26)), QStringLiteral("年"), 20);
    cmb_class = unitAfter(cfPlaced<QComboBox>(search, "cmb_class", QRect(226, 90, 90, 26)), QStringLiteral("組"), 20);
    edt_attend_no = unitAfter(edit(search, "edt_attend_no", 342, 90, 60), QStringLiteral("番"), 20);
    edt_attend_no->setMaxLength(3);
    connect(cmb_grade, &QComboBox::currentIndexChanged, this, [this] {
        if (!mblnLoading) cmb_gradeChange();
    });
    cfPlacedLabel(search, nullptr, QStringLiteral("学級名"), QRect(12, 122, 100, 24));
    cmbSpclass = cfPlaced<QComboBox>(search, "cmbSpclass", QRect(110, 122, 200, 26));
    const char* dateNames[] = {"med_instime_min", "med_instime_max", "med_updtime_min", "med_updtime_max"};
    const char* calNames[] = {"btnCalendar1", "btnCalendar2", "btnCalendar3", "btnCalendar4"};
    cfPlacedLabel(search, nullptr, QStringLiteral("登録日"), QRect(12, 154, 100, 24));
    cfPlacedLabel(search, nullptr, QStringLiteral("更新日"), QRect(12, 186, 100, 24));
    // Lays the four dates out two by two: the index modulo 2 picks the column and the index
    // divided by 2 the row, so index 3 stands at x 290, y 186. The order from, to, from, to is
    // relied on by fGetuser_idSQLWhere.
    for (int i = 0; i < 4; ++i) {
        med_dates[i] = cfDateField(search, dateNames[i], QRect(110 + (i % 2) * 180, 154 + (i / 2) * 32, 110, 26));
        med_dates[i]->installEventFilter(this);
        cfCalendarButton(search, calNames[i], med_dates[i])
            ->setGeometry(222 + (i % 2) * 180, 154 + (i / 2) * 32, 30, 26);
    }
    chk_DispValid_flg = cfPlaced<QCheckBox>(search, "chk_DispValid_flg",
                                            QStringLiteral("無効な利用者データも対象にする"), QRect(12, 218, 300, 24));
    button(search, "btn_search_condition_clear", QStringLiteral("検索条件クリア"), 12, 254, 140,
           [this] { btn_search_condition_clearClick(); });
    button(search, "btn_new", QStringLiteral("選択リストに追加"), 160, 254, 150, [this] { btn_newClick(); });
    button(search, "btn_remove", QStringLiteral("選択リストから除外"), 318, 254, 150, [this] { btn_removeClick(); });

    auto* types = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("印刷種類"), QRect(16, 456, 230, 150));
    for (int i = 0; i < 4; ++i) {
        rdo_layout[i] = cfPlacedRadio(types, kLayoutNames[i], QString::fromUtf16(kLayoutCaptions[i]),
                                      QRect(12, 26 + i * 30, 210, 24));
        // The clicked signal comes from the user and not from setChecked, so code that checks a
        // button must call pSelectLayout itself, as fInitScreen does.
        connect(rdo_layout[i], &QRadioButton::clicked, this, [this, i] { pSelectLayout(i); });
    }
    auto* items = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("印刷項目"), QRect(252, 456, 244, 150));
    auto check = [this, items](const char* name, const QString& text, int x, int y) {
        auto* c = cfPlaced<QCheckBox>(items, name, text, QRect(x, y, 115, 24));
        // The toggled signal fires for setChecked as well. The guard spares a refresh for each box
        // while fInitScreen sets them; that method refreshes once at its end.
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!mblnLoading) pShowItems();
        });
        return c;
    };
    chk_print_item_user_name = check("chk_print_item_user_name", QStringLiteral("利用者名"), 10, 24);
    chk_print_item_user_name_yomi = check("chk_print_item_user_name_yomi", QStringLiteral("利用者名ヨミ"), 125, 24);
    chk_print_item_barname = check("chk_print_item_barname", QStringLiteral("学校名"), 10, 52);
    chk_print_item_grade_name = check("chk_print_item_grade_name", QStringLiteral("学年"), 125, 52);
    chk_print_item_class_name = check("chk_print_item_class_name", QStringLiteral("組"), 10, 80);
    chk_print_item_attend_no = check("chk_print_item_attend_no", QStringLiteral("出席番号"), 125, 80);
    chk_print_item_push_row = check("chk_print_item_push_row", QStringLiteral("行をつめて印刷"), 10, 108);
    btn_save_print_item = button(items, "btn_save_print_item", QStringLiteral("項目を記録"), 125, 108, 110, [] {});
    btn_save_print_item->hide();

    grp_Print_Image =
        cfPlaced<QGroupBox>(this, "grp_Print_Image", QStringLiteral("印刷サンプル"), QRect(504, 456, 250, 150));
    grp_Print_Image->setStyleSheet(QStringLiteral("QGroupBox { background: white; }"));
    // Created before the sample labels, so the picture lies beneath them; siblings created later
    // are drawn on top.
    imgSample = cfPlaced<QLabel>(grp_Print_Image, "imgSample", QRect(4, 18, 242, 128));
    imgSample->setScaledContents(true);
    cfPlacedLabel(grp_Print_Image, nullptr, QStringLiteral("＊＊＊学校"), QRect(10, 22, 200, 24));
    // Finds the school label as the last label in the group, so no other label may be created
    // between the line above and this one.
    lblSampleSchool = grp_Print_Image->findChildren<QLabel*>().last();
    lblSampleGrade = cfPlacedLabel(grp_Print_Image, nullptr, QString(), QRect(10, 44, 200, 24));
    lblSampleName = cfPlacedLabel(grp_Print_Image, nullptr, QStringLiteral("名字 名前"), QRect(10, 66, 200, 24));
    lblSampleYomi = cfPlacedLabel(grp_Print_Image, nullptr, QStringLiteral("ヨミガナ"), QRect(10, 86, 200, 24));
    cfPlacedLabel(grp_Print_Image, nullptr, QStringLiteral("バーコード"), QRect(10, 106, 100, 24))
        ->setStyleSheet(QStringLiteral("color: grey;"));
    cfPlacedLabel(grp_Print_Image, nullptr, QStringLiteral("利用者番号"), QRect(120, 106, 100, 24));

    grp_card = cfPlaced<QGroupBox>(this, "grp_card", QStringLiteral("カード枠の選択"), QRect(760, 456, 248, 150));
    button(grp_card, "btn_select_card", QStringLiteral("選択／変更"), 10, 26, 110, [this] {
        // the pictures of image set 3, shown by the picture picker; going back keeps the frame
        const QString name = cfSelectImage(this, QStringLiteral("カード枠選択"), 3);
        if (!name.isEmpty()) pChooseCardImage(name);
    });
    btn_save_card = button(grp_card, "btn_save_card", QStringLiteral("カード枠を記録"), 126, 26, 112,
                           [this] { btn_save_cardClick(); });
    btn_select_card_none = button(grp_card, "btn_select_card_none", QStringLiteral("カード枠無し"), 10, 62, 110,
                                  [this] { btn_select_card_noneClick(); });

    auto* margins = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("余白"), QRect(16, 612, 300, 100));
    // a field between its caption and its unit
    auto captioned = [&](auto* field, const QString& caption, const QString& unit, int unitWidth) {
        // The caption sits 22 pixels left of the field and the unit 4 pixels right of it: a field
        // at x 34 with width 60 gets its caption at 12 and its unit at 98.
        cfPlacedLabel(field->parentWidget(), nullptr, caption, QRect(field->x() - 22, field->y(), 20, 24));
        return unitAfter(field, unit, unitWidth);
    };
    edt_print_margin_left =
        captioned(edit(margins, "edt_print_margin_left", 34, 26, 60), QStringLiteral("左"), QStringLiteral("mm"), 30);
    edt_print_margin_top =
        captioned(edit(margins, "edt_print_margin_top", 158, 26, 60), QStringLiteral("上"), QStringLiteral("mm"), 30);
    // A margin holds at most four characters. Each change by the user passes through
    // pMarginChange, which tidies the text and decides whether the save button shows.
    for (QLineEdit* e : {edt_print_margin_left, edt_print_margin_top}) {
        e->setMaxLength(4);
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            if (!mblnLoading) pMarginChange(e);
        });
    }
    btn_save_print_margin = button(margins, "btn_save_print_margin", QStringLiteral("余白を記録"), 12, 60, 120,
                                   [this] { btn_save_print_marginClick(); });

    auto* start = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("印刷開始位置"), QRect(322, 612, 300, 100));
    cmb_print_start_tate = captioned(cfPlaced<QComboBox>(start, "cmb_print_start_tate", QRect(34, 26, 100, 26)),
                                     QStringLiteral("縦"), QStringLiteral("行目"), 40);
    cmb_print_start_yoko = captioned(cfPlaced<QComboBox>(start, "cmb_print_start_yoko", QRect(34, 60, 100, 26)),
                                     QStringLiteral("横"), QStringLiteral("列目"), 40);

    lblUserCnt = cfPlacedLabel(this, nullptr, QStringLiteral("印刷対象者リスト 0件"), QRect(504, 80, 300, 24));
    lblUserCnt->setObjectName(QStringLiteral("lblUserCnt"));
    button(this, "btn_clear", QStringLiteral("印刷リストをクリア"), 836, 76, 170, [this] { btn_clearClick(); });
    // Four columns are visible. Columns 4 to 10 are hidden and hold the grade id, class id, grade
    // name, class, attendance number, reading of the name and sort key. btn_print_Click and the
    // sort address them by number, so a new column must not shift them.
    grd_List = cfStripedGrid(this, "grd_List",
                             {QStringLiteral("削除"), QStringLiteral("利用者番号"), QStringLiteral("利用者名"),
                              QStringLiteral("年組番号"), QString(), QString(), QString(), QString(), QString(),
                              QString(), QString()},
                             QRect(504, 110, 504, 340));
    const int widths[] = {40, 88, 173, 150};
    for (int c = 0; c < 4; ++c) grd_List->setColumnWidth(c, widths[c]);
    for (int c = 4; c < 11; ++c) grd_List->setColumnHidden(c, true);
    connect(grd_List, &QTableWidget::cellClicked, this, [this](int row, int col) {
        // The first column works as a delete button for its row; clicks in the other columns do
        // nothing here.
        if (col == 0) fDeleteGridRowData(row);
    });

    // Both buttons run the same print method and differ in the flag that asks for a new page at
    // each class.
    button(this, "btn_print_push", QStringLiteral("つめて印刷"), 640, 630, 170, [this] { btn_print_Click(false); });
    button(this, "btn_print_break_class", QStringLiteral("組毎に改ページ"), 820, 630, 170,
           [this] { btn_print_Click(true); });
    // one note wrapped on two lines: the first line alone is wider than the room beside the edge
    QLabel* note =
        cfPlacedLabel(this, nullptr,
                      QStringLiteral("「レイアウト」「印刷項目」を選択して、[つめて印刷]か[組毎に改ページ]を押すと"
                                     "印刷プレビューが表示されます。"),
                      QRect(640, 666, 380, 24));
    note->setWordWrap(true);
    note->resize(380, 46);

    Panel4 = cfPlaced<QFrame>(this, "Panel4", QRect(640, 716, 370, 44));
    Panel4->setFrameShape(QFrame::StyledPanel);
    Panel4->setCursor(Qt::PointingHandCursor);
    // A frame has no clicked signal, so its mouse release is caught in eventFilter.
    Panel4->installEventFilter(this);
    cfPlacedLabel(Panel4, nullptr, QStringLiteral("ファイル出力される方へのご注意"), QRect(8, 2, 300, 24))
        ->setStyleSheet(QStringLiteral("color: red;"));
    cfPlacedLabel(Panel4, nullptr, QStringLiteral("※必ずお読みください"), QRect(8, 20, 300, 24));
    // The labels let the mouse through, so that a click on the text reaches the panel beneath and
    // not the label.
    for (QLabel* l : Panel4->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void TfPrBarUser::Panel4Click() {
    TfGuidance1 dlg(this);
    cpPopupParent(&dlg, this);
    dlg.exec();
}

// Fills the screen in a fixed order. If the starting values or the combos fail on a database
// fault, the user is told and the rest is skipped. pGetLibrarySetting must run before
// pShowCardButtons, which compares the chosen frame with the stored one.
void TfPrBarUser::FormCreate() {
    TfLabelScreen::FormCreate();
    mlstuser_id.clear();
    try {
        fInitScreen();
        fInitCombo();
    } catch (const std::exception& e) {
        reportFault(this, e);
        return;
    }
    pint_user_id_length = cfGetCodeLen(QStringLiteral("m_user")).toInt();
    // 32767 is the default limit of a QLineEdit, used when no length is set for user numbers.
    for (QLineEdit* e : {edt_user_id_input, edt_user_id_min, edt_user_id_max})
        e->setMaxLength(pint_user_id_length > 0 ? pint_user_id_length : 32767);
    pGetLibrarySetting();
    pGetPrintMargin();
    pShowCardButtons();
    pDataDisplayAfter();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者バーコード印刷"));
    mblnFormVoice = true;
}

void TfPrBarUser::FormClose() {
    TfLabelScreen::FormClose();
    paryPrBarUser.clear();
    mlstuser_id.clear();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

// Opens the notice on a click on Panel4 and turns lower case into upper case in the three user
// number fields. Everything else goes on to the base class.
bool TfPrBarUser::eventFilter(QObject* o, QEvent* e) {
    if (o == Panel4 && e->type() == QEvent::MouseButtonRelease) {
        Panel4Click();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent*>(e)->text();
        // Concerns single characters that change in upper case, so digits and control keys pass on
        // untouched. insert replaces a selection and keeps to the maximum length as typing would;
        // returning true stops the original letter from being entered too. Pasted text does not
        // come through here, and the queries therefore compare in upper case.
        if ((o == edt_user_id_input || o == edt_user_id_min || o == edt_user_id_max) && t.size() == 1 &&
            t.toUpper() != t) {
            auto* edit = static_cast<QLineEdit*>(o);
            edit->insert(t.toUpper());
            return true;
        }
    }
    return TfLabelScreen::eventFilter(o, e);
}

// Puts the fields and boxes into their starting state with the handlers silenced, then selects the
// layouts in turn.
void TfPrBarUser::fInitScreen() {
    mblnLoading = true;
    for (QLineEdit* e : {edt_user_id_input, edt_user_id_min, edt_user_id_max, edt_attend_no, edt_print_margin_left,
                         edt_print_margin_top})
        e->clear();
    chk_DispValid_flg->setChecked(false);
    chk_print_item_user_name->setChecked(true);
    chk_print_item_user_name_yomi->setChecked(true);
    for (QCheckBox* c : {chk_print_item_barname, chk_print_item_grade_name, chk_print_item_class_name,
                         chk_print_item_attend_no, chk_print_item_push_row})
        c->setChecked(false);
    mblnLoading = false;
    // The order counts. The last entry stays selected, so the screen starts with the card layout.
    // ulSheet just before it hides chk_print_item_push_row, and ulCard, with no grade, class or
    // number chosen, leaves that box as it finds it.
    for (int layout : {ulLabel36, ulLabel44, ulSheet, ulCard}) {
        rdo_layout[layout]->setChecked(true);
        pSelectLayout(layout);
    }
    pShowItems();
}

// Fills the four master combos alike, each with the extra item 空 白. comboCondition depends on that
// item standing at index 1 and on index 0 meaning no condition.
void TfPrBarUser::fInitCombo() {
    mblnLoading = true;
    const struct {
        QComboBox* combo;
        const char* table;
        const char* column;
    } masters[] = {{cmb_kind_user1_id, "m_kind_user1", "kind_name"},
                   {cmb_grade, "m_grade", "grade_name"},
                   {cmb_class, "m_class", "class_name"},
                   {cmbSpclass, "m_spclass", "spclass_name"}};
    for (const auto& m : masters) {
        cpSetComboMasterCond(m.combo, QString::fromLatin1(m.table), QString::fromLatin1(m.column), QString(),
                             QStringLiteral("空 白"), QString(), QString());
        m.combo->setCurrentIndex(0);
    }
    mblnLoading = false;
}

// Refills the class list to suit the grade: all classes while no grade or 空 白 is selected, else
// the classes of that grade. The class goes back to item 0, so one from the former grade cannot
// stay selected.
void TfPrBarUser::cmb_gradeChange() {
    mblnLoading = true;
    if (cmb_grade->currentIndex() <= 1)
        cpSetComboMasterCond(cmb_class, QStringLiteral("m_class"), QStringLiteral("class_name"), QString(),
                             QStringLiteral("空 白"), QString(), QString());
    else
        cpSetComboClass(cmb_class, cfGetMasterComboId(cmb_grade), QString(), QStringLiteral("空 白"));
    cmb_class->setCurrentIndex(0);
    // The flag is plain and does not count nesting: a caller that had set it finds it cleared
    // afterwards. Callers must finish their own silenced part before calling.
    mblnLoading = false;
}

// The radio buttons are the one record of the layout; nothing stores it separately. With none
// checked the card layout is assumed.
int TfPrBarUser::fLayout() const {
    for (int i = 0; i < 4; ++i)
        if (rdo_layout[i]->isChecked()) return i;
    return ulCard;
}

// Adapts the screen to a layout. Its radio button must already be checked, because pShowItems,
// pShowCardButtons and pGetPrintMargin ask fLayout and do not see the parameter. Switching also
// returns the start position to the first row and column and replaces margins that were typed but
// not saved.
void TfPrBarUser::pSelectLayout(int layout) {
    const TUserLabelLayout l = cfUserLabelLayout(layout);
    mblnLoading = true;
    cmb_print_start_tate->clear();
    cmb_print_start_yoko->clear();
    // Row r stands at index r - 1, as columns do in their list, which is why btn_print_Click adds
    // 1 to the index.
    for (int r = 1; r <= l.rows; ++r) cmb_print_start_tate->addItem(fullWidth(r) + QStringLiteral("行目"));
    for (int c = 1; c <= l.cols; ++c) cmb_print_start_yoko->addItem(fullWidth(c) + QStringLiteral("列目"));
    cmb_print_start_tate->setCurrentIndex(0);
    cmb_print_start_yoko->setCurrentIndex(0);
    mblnLoading = false;
    const bool card = layout == ulCard;
    grp_Print_Image->setVisible(card);
    grp_card->setVisible(card);
    chk_print_item_barname->setVisible(card);
    if (layout == ulSheet) chk_print_item_push_row->setVisible(false);
    pShowItems();
    pShowCardButtons();
    pGetPrintMargin();
}

// Shows the chosen items in the sample. Grade, class and number share one line, so grade and
// number without class read ＊年＊番.
void TfPrBarUser::pShowItems() {
    lblSampleName->setVisible(chk_print_item_user_name->isChecked());
    lblSampleYomi->setVisible(chk_print_item_user_name_yomi->isChecked());
    lblSampleSchool->setVisible(chk_print_item_barname->isChecked());
    QString grade;
    if (chk_print_item_grade_name->isChecked()) grade += QStringLiteral("＊年");
    if (chk_print_item_class_name->isChecked()) grade += QStringLiteral("＊組");
    if (chk_print_item_attend_no->isChecked()) grade += QStringLiteral("＊番");
    lblSampleGrade->setText(grade);
    const int layout = fLayout();
    // The box for closing up rows is hidden once grade, class or number is printed. Without them
    // it shows for the two label layouts and is hidden for the sheet; for the card no branch
    // applies and it keeps its former state.
    if (!grade.isEmpty())
        chk_print_item_push_row->setVisible(false);
    else if (layout == ulLabel36 || layout == ulLabel44)
        chk_print_item_push_row->setVisible(true);
    else if (layout == ulSheet)
        chk_print_item_push_row->setVisible(false);
}

// Compares the chosen frame with the stored one: the save button shows while they differ, and the
// button for no frame while one is chosen. Both need the card layout. Call this after each change
// to either name.
void TfPrBarUser::pShowCardButtons() {
    const bool card = fLayout() == ulCard;
    btn_save_card->setVisible(card && pstr_def_cardimg != pstr_def_cardimg_org);
    btn_select_card_none->setVisible(card && !pstr_def_cardimg.isEmpty());
    const QString path = cfGetImagePath(3) + pstr_def_cardimg;
    // A name with a slash, or one whose file is not there, gives no picture in the sample, but it
    // stays the chosen frame.
    if (!pstr_def_cardimg.isEmpty() && !pstr_def_cardimg.contains(QLatin1Char('/')) && QFileInfo(path).isFile()) {
        imgSample->setPixmap(QPixmap(path));
        imgSample->show();
    } else {
        imgSample->clear();
        imgSample->setVisible(!pstr_def_cardimg.isEmpty());
    }
}

// Loads the margins of the selected layout, or 0 and 0 when the library has no row for it. The
// loaded texts are kept as the reference that pMarginChange compares with.
void TfPrBarUser::pGetPrintMargin() {
    pstr_leftmargin = pstr_topmargin = QStringLiteral("0");
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select leftmargin, topmargin from m_lib_margin where lib_id = :Plib and id = :Pid"));
    q->bind(QStringLiteral("Plib"), pstrLibCode);
    q->bind(QStringLiteral("Pid"), cfUserLayoutMarginId(fLayout()));
    q->open();
    if (!q->eof()) {
        pstr_leftmargin = QString::number(q->i32(QStringLiteral("leftmargin")));
        pstr_topmargin = QString::number(q->i32(QStringLiteral("topmargin")));
    }
    mblnLoading = true;
    edt_print_margin_left->setText(pstr_leftmargin);
    edt_print_margin_top->setText(pstr_topmargin);
    mblnLoading = false;
    // The handlers were silenced while the fields were filled, so the button has to be hidden
    // here; the fields now equal the loaded values.
    btn_save_print_margin->hide();
}

// Replaces a text that is not a whole number by 0, with the handler silenced so that it does not
// call itself. An empty field is allowed, so the user can clear it before typing, and is saved as
// 0. The comparison is by text: 05 against a stored 5 counts as a change.
void TfPrBarUser::pMarginChange(QLineEdit* field) {
    const QString t = field->text();
    if (!t.isEmpty() && !wholeNumber(t)) {
        mblnLoading = true;
        field->setText(QStringLiteral("0"));
        mblnLoading = false;
    }
    btn_save_print_margin->setVisible(edt_print_margin_left->text() != pstr_leftmargin ||
                                      edt_print_margin_top->text() != pstr_topmargin);
}

// Loads the card frame, the printed name and the barcode settings. When the library has no row,
// the texts are empty and the numbers 0.
void TfPrBarUser::pGetLibrarySetting() {
    // the current library's own row
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select def_cardimg, barname, user_barcode, user_digit_kind, user_digit_hifun"
                             " from m_library where id = :Plib"));
    q->bind(QStringLiteral("Plib"), pstrLibCode);
    q->open();
    pstr_def_cardimg_org = q->eof() ? QString() : q->str(QStringLiteral("def_cardimg")).trimmed();
    pstr_def_cardimg = pstr_def_cardimg_org;
    pstr_barname = q->eof() ? QString() : q->str(QStringLiteral("barname"));
    pint_user_barcode = q->eof() ? 0 : q->i32(QStringLiteral("user_barcode"));
    // A user_barcode of 0 turns off the check digit and hyphen settings as well. It is also the
    // value set when there is no row, so these two lines do not read from an empty result.
    pint_user_digit_kind = pint_user_barcode == 0 ? 0 : q->i32(QStringLiteral("user_digit_kind"));
    pint_user_digit_hifun = pint_user_barcode == 0 ? 0 : q->i32(QStringLiteral("user_digit_hifun"));
}

// Saves the margins under the selected layout's id. The reference texts move on after a successful
// save; after a failure they keep the old values, so the fields still count as changed.
bool TfPrBarUser::fSavePrintMargin() {
    if (!savedInUnit(this, [this] {
            cpSaveLibMargin(cfUserLayoutMarginId(fLayout()), wholeOf(edt_print_margin_left),
                            wholeOf(edt_print_margin_top), false);
        }))
        return false;
    pstr_leftmargin = edt_print_margin_left->text();
    pstr_topmargin = edt_print_margin_top->text();
    return true;
}

// Confirms a success and nothing else, since savedInUnit has already told the user of a failure.
void TfPrBarUser::btn_save_print_marginClick() {
    if (fSavePrintMargin())
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
                 QStringLiteral("余白"));
}

// Stores the chosen frame, an empty name meaning none. The remembered original is updated after
// the commit, so a failed save leaves the two names different and the save button in place.
bool TfPrBarUser::fSaveCardImage() {
    if (!savedInUnit(this, [this] {
            QueryPtr q = cfMkQuery();
            q->setSql(QStringLiteral(
                "update m_library set def_cardimg = :Pimg, sync_flg = 1, updtime = now() where id = :Plib"));
            q->bind(QStringLiteral("Pimg"), pstr_def_cardimg);
            q->bind(QStringLiteral("Plib"), pstrLibCode);
            // Zero updated rows means the library has no row yet, so one is inserted within the
            // same unit of work. The statement is replaced, so both parameters are bound again.
            if (q->exec() == 0) {
                q->setSql(QStringLiteral("insert into m_library (id, kind, def_cardimg, sync_flg, instime, updtime)"
                                         " values (:Plib, 1, :Pimg, 1, now(), now())"));
                q->bind(QStringLiteral("Plib"), pstrLibCode);
                q->bind(QStringLiteral("Pimg"), pstr_def_cardimg);
                q->exec();
            }
        }))
        return false;
    cfGetM_Library(true);
    pstr_def_cardimg_org = pstr_def_cardimg;
    return true;
}

void TfPrBarUser::btn_save_cardClick() {
    if (fSaveCardImage())
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00186"), mtInformation, mbOK, QString(),
                 QStringLiteral("カード枠"));
    // Runs after success and failure alike: the save button goes when the names have become equal
    // and stays when they still differ.
    pShowCardButtons();
}

void TfPrBarUser::pChooseCardImage(const QString& name) {
    // a bare file name of the picture folder
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return;
    // The choice is held in memory until btn_save_card stores it, but a print run uses it at once.
    pstr_def_cardimg = name;
    pShowCardButtons();
}

// Removes the frame in memory. If one is stored, the names now differ and the save button appears,
// so that having no frame can be recorded too.
void TfPrBarUser::btn_select_card_noneClick() {
    pstr_def_cardimg.clear();
    pShowCardButtons();
}

// Adds one user by number. The query has no condition on valid_flg, so a user marked invalid can
// be listed this way whatever the check box says. A number that finds no one adds nothing and
// brings no message.
void TfPrBarUser::btnAccnAddClick() {
    const QString text = edt_user_id_input->text().trimmed();
    if (text.isEmpty()) {
        edt_user_id_input->setFocus();
        return;
    }
    QString id = cfDelStartStop(text);
    const int size = cfGetM_Library().fieldByName(QStringLiteral("useridsize")).toInt();
    // A positive useridsize cuts the number from the right: with 8, a text of ten characters keeps
    // its first eight. A size of 0 leaves it whole.
    if (size > 0) id = id.left(size);
    edt_user_id_input->setText(id);
    // upper and lower case are the same user number
    pStringGridDataDisplay(kUserSelect + QStringLiteral(" and upper(u.id) = upper(:Pid) order by u.id"),
                           {QStringLiteral("Pid")}, {id}, false);
    // The field is emptied and focused again whether or not a user was found, ready for the next
    // scan.
    edt_user_id_input->clear();
    edt_user_id_input->setFocus();
}

// Checks the four dates before a search, since the query casts their text to timestamps. An empty
// date passes; the first bad one brings a message, takes the focus and ends the check.
bool TfPrBarUser::fInputCheck() {
    for (QLineEdit* d : med_dates) {
        const QString t = cfDateFieldText(d);
        if (!t.isEmpty() && !cfDate_Chk(t)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            d->setFocus();
            return false;
        }
    }
    return true;
}

// Builds the search conditions as text that begins with " and ", ready to follow kUserSelect, and
// fills names and values in matching order. User numbers compare as text in upper case, so a lower
// limit of 9 does not find 10.
QString TfPrBarUser::fGetuser_idSQLWhere(QStringList& names, QList<QVariant>& values) const {
    QStringList where;
    const QString lo = edt_user_id_min->text().trimmed(), hi = edt_user_id_max->text().trimmed();
    if (!lo.isEmpty())
        addCondition(QStringLiteral("upper(u.id) >= :Pidmin"), QStringLiteral("Pidmin"), lo.toUpper(), where, names,
                     values);
    if (!hi.isEmpty())
        addCondition(QStringLiteral("upper(u.id) <= :Pidmax"), QStringLiteral("Pidmax"), hi.toUpper(), where, names,
                     values);
    comboCondition(cmb_kind_user1_id, "kind_user1_id", where, names, values);
    comboCondition(cmb_grade, "grade_id", where, names, values);
    comboCondition(cmb_class, "class_id", where, names, values);
    comboCondition(cmbSpclass, "spclass_id", where, names, values);
    // A number field that is empty or not a whole number is left out of the search rather than
    // reported.
    if (wholeNumber(edt_attend_no->text().trimmed()))
        addCondition(QStringLiteral("u.attend_no = :Pattend"), QStringLiteral("Pattend"),
                     edt_attend_no->text().trimmed().toInt(), where, names, values);
    const char* cols[] = {"instime", "instime", "updtime", "updtime"};
    // Even indexes are lower limits from the start of the day, odd ones upper limits to its end.
    // Index 3, for instance, gives u.updtime <= cast(:Pdate3 as timestamp), bound to the date
    // followed by 23:59:59, so the last day is included.
    for (int i = 0; i < 4; ++i) {
        const QString t = cfDateFieldText(med_dates[i]);
        if (t.isEmpty()) continue;
        const QString p = QStringLiteral("Pdate%1").arg(i);
        addCondition(QStringLiteral("u.%1 %2 cast(:%3 as timestamp)")
                         .arg(QLatin1String(cols[i]), i % 2 == 0 ? QStringLiteral(">=") : QStringLiteral("<="), p),
                     p, t + (i % 2 == 0 ? QStringLiteral(" 00:00:00") : QStringLiteral(" 23:59:59")), where, names,
                     values);
    }
    if (!chk_DispValid_flg->isChecked()) where << QStringLiteral("u.valid_flg = 1");
    // The text is empty when no condition is set and invalid users are included; the query then
    // finds all users of the library.
    return where.isEmpty() ? QString() : QStringLiteral(" and ") + where.join(QStringLiteral(" and "));
}

void TfPrBarUser::btn_newClick() { pByConditions(true); }

void TfPrBarUser::btn_removeClick() { pByConditions(false); }

// Adding and removing share one query, so the same conditions take out what they put in, as long
// as the data has not changed in between.
void TfPrBarUser::pByConditions(bool add) {
    if (!fInputCheck()) return;
    QStringList names;
    QList<QVariant> values;
    const QString sql = kUserSelect + fGetuser_idSQLWhere(names, values) + QStringLiteral(" order by u.id");
    if (add)
        pStringGridDataDisplay(sql, names, values, true);
    else
        pRemoveByQuery(sql, names, values);
}

// Removes the listed users whom the query finds; those found but not listed are ignored.
void TfPrBarUser::pRemoveByQuery(const QString& sql, const QStringList& names, const QList<QVariant>& values) {
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("削除中"), false);
    QueryPtr q = openUsers(sql, names, values);
    QSet<QString> gone;
    // The numbers are collected in upper case, so case does not matter in the comparison, as when
    // adding.
    for (; !q->eof(); q->next()) gone.insert(q->str(QStringLiteral("id")).toUpper());
    // Goes from the bottom up, so that a removal does not shift the rows still to be checked. The
    // same index serves the list and the grid. With an empty list the loop does not run, and the
    // grid's blank row stays.
    for (int r = int(mlstuser_id.size()) - 1; r >= 0; --r)
        if (gone.contains(mlstuser_id[r].toUpper())) {
            mlstuser_id.removeAt(r);
            grd_List->removeRow(r);
        }
    wait.pEnd();
    pDataDisplayAfter();
}

// Adds the users of a query to the grid and sorts the whole of it again, earlier rows included.
// withProgress shows the wait message for the bulk search; adding a single number goes without it.
void TfPrBarUser::pStringGridDataDisplay(const QString& sql, const QStringList& names, const QList<QVariant>& values,
                                         bool withProgress) {
    TfWaitMes wait(this);
    if (withProgress) wait.pStart(this, QStringLiteral("抽出中"), false);
    QueryPtr q = openUsers(sql, names, values);
    QSet<QString> listed;
    for (const QString& id : mlstuser_id) listed.insert(id.toUpper());
    // Drops the blank row that stands in for an empty list. Left in place, it would be sorted in
    // among the users and put the grid out of step with mlstuser_id.
    if (mlstuser_id.isEmpty()) grd_List->setRowCount(0);
    // Repainting is held back until the rows are in, since each insertion would otherwise redraw
    // the grid.
    grd_List->setUpdatesEnabled(false);
    int added = 0;
    for (; !q->eof(); q->next()) {
        const QString id = q->str(QStringLiteral("id"));
        if (listed.contains(id.toUpper())) continue;
        // Also catches a number that the query itself returns more than once, or in two spellings
        // that differ in case.
        listed.insert(id.toUpper());
        const QString grade = q->str(QStringLiteral("grade_name"));
        const QString klass = q->isNull(QStringLiteral("class_name")) || q->isNull(QStringLiteral("class_id"))
                                  ? QString()
                                  : q->str(QStringLiteral("class_name")) + QStringLiteral("組");
        const QString attend = q->isNull(QStringLiteral("attend_no"))
                                   ? QString()
                                   : q->str(QStringLiteral("attend_no")) + QStringLiteral("番");
        // The visible column stays empty unless grade, class and number are all present. The grade
        // name is taken as stored, while the others get a suffix: 1年, class 2 and number 3 give
        // 1年2組3番. The separate parts still go into the hidden columns.
        const QString gradeClass =
            grade.isEmpty() || klass.isEmpty() || attend.isEmpty() ? QString() : grade + klass + attend;
        // In the order of the grid's columns; the last cell is the sort key.
        const QString cells[] = {
            QStringLiteral("削除"),
            id,
            q->str(QStringLiteral("user_name")),
            gradeClass,
            q->str(QStringLiteral("grade_id")),
            q->str(QStringLiteral("class_id")),
            grade,
            klass,
            attend,
            q->str(QStringLiteral("user_name_yomi")),
            cfUserSortKey(q->str(QStringLiteral("grade_id")), q->str(QStringLiteral("class_id")), attend, id)};
        const int row = grd_List->rowCount();
        grd_List->insertRow(row);
        for (int c = 0; c < 11; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment((c == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
            grd_List->setItem(row, c, item);
        }
        mlstuser_id << id;
        ++added;
        if (withProgress) wait.pSetCount(added, added, QStringLiteral("抽出中"));
    }
    if (withProgress) wait.pSetCount(added, added, QStringLiteral("ソート中"));
    grd_List->setUpdatesEnabled(true);
    if (!mlstuser_id.isEmpty()) {
        // Column 10 holds the key from cfUserSortKey, so this text sort orders by grade, class,
        // attendance number and user number.
        grd_List->sortItems(10, Qt::AscendingOrder);
        // Sorting moved the rows, so the list is rebuilt from the grid. Deleting by row relies on
        // entry r belonging to row r.
        mlstuser_id.clear();
        for (int r = 0; r < grd_List->rowCount(); ++r) mlstuser_id << grd_List->item(r, 1)->text();
    }
    if (withProgress) wait.pEnd();
    pDataDisplayAfter();
}

// Called after adding, removing or clearing. The blank row has no user, so whether the list is
// empty must be asked of mlstuser_id and not of the row count.
void TfPrBarUser::pDataDisplayAfter() {
    // the grid always shows one row, empty when nothing is listed
    if (mlstuser_id.isEmpty()) grd_List->setRowCount(1);
    pCount();
}

// Counts the list and not the grid's rows, so the blank row shows as 0件.
void TfPrBarUser::pCount() { lblUserCnt->setText(QStringLiteral("印刷対象者リスト %1件").arg(mlstuser_id.size())); }

// Deletes one user by grid row. The test for an empty list keeps a click on the blank row from
// removing it; that case and a row out of range return false and change nothing.
bool TfPrBarUser::fDeleteGridRowData(int intRow) {
    if (mlstuser_id.isEmpty() || intRow < 0 || intRow >= mlstuser_id.size()) return false;
    mlstuser_id.removeAt(intRow);
    grd_List->removeRow(intRow);
    pDataDisplayAfter();
    return true;
}

void TfPrBarUser::btn_clearClick() {
    mlstuser_id.clear();
    // Going down to 0 rows first discards the old cells; setting the count straight to 1 would
    // keep the first user's text in the row that should be blank.
    grd_List->setRowCount(0);
    pDataDisplayAfter();
}

// Clears the conditions and leaves the print list alone. The grade's handler is silenced during
// the reset, so cmb_gradeChange is called at the end to reload the classes and set that combo to
// item 0. It comes last because it ends the silencing itself.
void TfPrBarUser::btn_search_condition_clearClick() {
    for (QLineEdit* e : {edt_user_id_min, edt_user_id_max, edt_attend_no}) e->clear();
    for (QLineEdit* d : med_dates) d->clear();
    mblnLoading = true;
    for (QComboBox* c : {cmb_kind_user1_id, cmb_grade, cmbSpclass}) c->setCurrentIndex(0);
    mblnLoading = false;
    chk_DispValid_flg->setChecked(false);
    cmb_gradeChange();
}

// Checks that there is something to print and that the folder of cfGetXlsPath exists, then gathers
// the job from the screen's current state. Margins and card frame are taken as they stand, saved
// or not.
void TfPrBarUser::btn_print_Click(bool breakPerClass) {
    // A blank row has no item in column 1, so the pointer is tested before its text is read.
    if (mlstuser_id.isEmpty() || !grd_List->item(0, 1) || grd_List->item(0, 1)->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00088"), mtInformation, mbOK, QString());
        return;
    }
    if (!QFileInfo(cfGetXlsPath()).isDir()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QString());
        return;
    }
    paryPrBarUser.clear();
    // Reads the users from the grid, not from the database, so a change made there since listing
    // does not show in the print. Rows are taken in sorted order, which keeps the users of one
    // class together.
    for (int r = 0; r < grd_List->rowCount(); ++r) {
        auto cell = [&](int c) { return grd_List->item(r, c) ? grd_List->item(r, c)->text() : QString(); };
        if (cell(1).isEmpty()) continue;
        TPrBarUserRec rec;
        rec.strUserId = cell(1).toUpper();
        rec.strUserName = cell(2);
        rec.strUserNameYomi = cell(9);
        rec.strGradeName = cell(6);
        rec.strClassName = cell(7);
        rec.strAttendNo = cell(8);
        // An empty id cell, from a user without a grade or class, becomes 0.
        rec.intGradeId = cell(4).toInt();
        rec.intClassId = cell(5).toInt();
        paryPrBarUser << rec;
    }
    TUserLabelJob job;
    job.recs = paryPrBarUser;
    job.layout = fLayout();
    job.userName = chk_print_item_user_name->isChecked();
    job.userNameYomi = chk_print_item_user_name_yomi->isChecked();
    job.barname = chk_print_item_barname->isChecked();
    job.gradeName = chk_print_item_grade_name->isChecked();
    job.className = chk_print_item_class_name->isChecked();
    job.attendNo = chk_print_item_attend_no->isChecked();
    // A box that is hidden may still be checked, so its check counts only while it is shown.
    // isHidden asks for the box's own state, whereas isVisible would also be false whenever the
    // screen around it is not shown.
    job.pushRow = chk_print_item_push_row->isChecked() && !chk_print_item_push_row->isHidden();
    job.startRow = cmb_print_start_tate->currentIndex() + 1;
    job.startCol = cmb_print_start_yoko->currentIndex() + 1;
    job.leftMargin = wholeOf(edt_print_margin_left);
    job.topMargin = wholeOf(edt_print_margin_top);
    job.cardImage = pstr_def_cardimg;
    job.barName = pstr_barname;
    job.userBarcode = pint_user_barcode;
    job.digitKind = pint_user_digit_kind;
    job.digitHifun = pint_user_digit_hifun;
    job.breakPerClass = breakPerClass;
    mLastRun = fRunUserLabels(this, job, fPrintTarget());
}

}  // namespace bokla
