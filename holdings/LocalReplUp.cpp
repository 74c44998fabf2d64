#include "holdings/LocalReplUp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/Barcode.h"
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

int info(QWidget* w, const QString& code, const QString& p1 = QString()) {
    return cfMsgBox(w, QStringLiteral("I"), code, mtInformation, mbOK, QStringLiteral("OK"), p1);
}
bool askNo(QWidget* w, const char* code) {
    return cfMsgBox(w, QStringLiteral("I"), QLatin1String(code), mtConfirmation, mbYesNo, QStringLiteral("No")) ==
           mrYes;
}
QLabel* replUpLabel(QWidget* p, const QString& t, int x, int y, int w = 120) {
    auto* l = new QLabel(t, p);
    l->setGeometry(x, y, w, 22);
    return l;
}
QLineEdit* replUpEdit(QWidget* p, const char* name, int maxLen, int x, int y, int w) {
    auto* e = new QLineEdit(p);
    e->setObjectName(QLatin1String(name));
    if (maxLen > 0) e->setMaxLength(maxLen);
    e->setGeometry(x, y, w, 24);
    return e;
}
QPushButton* replUpButton(QWidget* p, const QString& name, const QString& caption, int x, int y, int w, int h = 28) {
    auto* b = new QPushButton(caption, p);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setGeometry(x, y, w, h);
    return b;
}
QCheckBox* replUpCheck(QWidget* p, const char* name, const QString& caption, int x, int y, int w) {
    auto* c = new QCheckBox(caption, p);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(x, y, w, 22);
    return c;
}

struct ExecItem {
    int item;
    const char* caption;
};
const ExecItem kExecItems[] = {
    {0, "在架に戻す"}, {1, "不明処理"},   {2, "紛失処理"},   {4, "有効設定"},     {5, "禁帯出"},
    {6, "蔵書検索区分"}, {7, "NDC分類"},  {8, "著者記号"},   {9, "巻記号"},       {10, "背ラベル記号"},
    {11, "請求記号"},  {12, "受入日"},    {13, "受入先"},    {14, "財源"},        {15, "寄贈者"},
    {16, "場所（排架場所）"}, {17, "備品番号"}, {18, "備考"}, {19, "登録日"}, {20, "最終点検日"},
    {21, "購入価格"},  {22, "定価"},      {23, "巻次"},      {24, "実ページ数"},
};

// Entries of a change item's list: the id stays in the item's data.
void fillFixed(QComboBox* c, const std::vector<std::pair<const char*, const char*>>& e) {
    c->clear();
    for (const auto& [name, id] : e) c->addItem(QString::fromUtf8(name), QLatin1String(id));
}
void fillMaster(QComboBox* c, const char* table, const QString& where = QString(), const QString& possess = QString()) {
    c->clear();
    c->addItem(QStringLiteral("空 白"), QStringLiteral("NULL"));
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select id, kind_name from %1 where lib_id = :lib and valid_flg = 1%2 order by id")
                 .arg(QLatin1String(table), where));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    if (q.hasParameter(QStringLiteral("pos"))) q.bind(QStringLiteral("pos"), possess);
    q.open();
    for (; !q.eof(); q.next()) c->addItem(q.str(QStringLiteral("kind_name")), q.str(QStringLiteral("id")));
}

}  // namespace

TfLocalReplUp::TfLocalReplUp(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalReplUp"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(1024, 768);
    THeadingStyle heading;
    cfAddScreenHeading(this, kCaption, heading);
    buildListPage();
    buildExecPage();
    for (int i = 0; i < 7; ++i) maryOtherCond[i] = cfClearedOtherCond(false);
    pShowSlots();
    pnlReplExec->hide();
}

void TfLocalReplUp::buildListPage() {
    pnlSelectBook = new QWidget(this);
    pnlSelectBook->setObjectName(QStringLiteral("pnlSelectBook"));
    pnlSelectBook->setGeometry(0, 44, 1024, 724);
    QWidget* p = pnlSelectBook;
    replUpLabel(p, QStringLiteral("この画面では除籍処理・更新は出来なくなりました。除籍処理・更新は蔵書除籍処理/貸出履歴メニューから行って下さい。"),
          16, 2, 990);
    auto* g = new QGroupBox(QStringLiteral("　変更リストに追加する蔵書の番号をバーコードリーダーで読取する　"), p);
    g->setGeometry(16, 26, 992, 56);
    edtAccn = replUpEdit(g, "edtAccn", 20, 16, 22, 220);
    edtAccn->installEventFilter(this);
    btChangeListAdd = replUpButton(g, QStringLiteral("btChangeListAdd"), QStringLiteral("変更リストに追加"), 250, 20, 160);
    chkillFlg = replUpCheck(g, "chkillFlg", QStringLiteral("相互貸借での借入本のみを対象にする"), 430, 22, 300);
    connect(btChangeListAdd, &QPushButton::clicked, this, [this] {
        pAddOne();
        edtAccn->setFocus();
    });
    connect(chkillFlg, &QCheckBox::clicked, this, [this](bool on) {
        if (!cfReplUpList().isEmpty()) {
            if (!askNo(this, "00216")) {
                chkillFlg->setChecked(!on);
                return;
            }
            fdel_row();
            fref_tbl();
        }
    });

    auto* c = new QGroupBox(QStringLiteral("　検索条件を使用して変更リストへ追加する　"), p);
    c->setGeometry(16, 86, 992, 300);
    auto* f = new QGroupBox(QStringLiteral("　よく使う条件を使用して変更リストへ追加　"), c);
    f->setGeometry(8, 18, 560, 170);
    replUpLabel(f, QStringLiteral("蔵書番号"), 8, 20, 70);
    edtAccnFrom = replUpEdit(f, "edtAccnFrom", 20, 80, 20, 120);
    replUpLabel(f, QStringLiteral("～"), 204, 20, 16);
    edtAccnTo = replUpEdit(f, "edtAccnTo", 20, 222, 20, 120);
    replUpLabel(f, QStringLiteral("書名・副書名"), 8, 48, 90);
    edtSkTitle = replUpEdit(f, "edtSkTitle", 20, 100, 48, 200);
    cboSkTitle = new QComboBox(f);
    cboSkTitle->setObjectName(QStringLiteral("cboSkTitle"));
    cboSkTitle->addItems({QStringLiteral("前方一致"), QStringLiteral("部分一致")});
    cboSkTitle->setGeometry(304, 48, 100, 24);
    struct DateRow {
        const char* caption;
        QLineEdit** from;
        const char* fromName;
        QLineEdit** to;
        const char* toName;
    };
    const DateRow dates[] = {{"受入日", &edtRecedateFrom, "edtRecedateFrom", &edtRecedateTo, "edtRecedateTo"},
                             {"登録日", &edtInstimeFrom, "edtInstimeFrom", &edtInstimeTo, "edtInstimeTo"},
                             {"更新日", &edtUpdtimeFrom, "edtUpdtimeFrom", &edtUpdtimeTo, "edtUpdtimeTo"}};
    int y = 76, n = 1;
    for (const DateRow& d : dates) {
        replUpLabel(f, QString::fromUtf8(d.caption), 8, y, 70);
        *d.from = cfDateField(f, d.fromName);
        (*d.from)->setGeometry(80, y, 100, 24);
        cfCalendarButton(f, *d.from, QStringLiteral("btnCalendar%1").arg(n++).toLatin1().constData())
            ->setGeometry(182, y, 24, 24);
        replUpLabel(f, QStringLiteral("～"), 210, y, 16);
        *d.to = cfDateField(f, d.toName);
        (*d.to)->setGeometry(228, y, 100, 24);
        cfCalendarButton(f, *d.to, QStringLiteral("btnCalendar%1").arg(n++).toLatin1().constData())
            ->setGeometry(330, y, 24, 24);
        y += 28;
    }
    replUpLabel(f, QStringLiteral("ＮＤＣ"), 370, 76, 40);
    edtClassMark = replUpEdit(f, "edtClassMark", 8, 410, 76, 100);
    replUpLabel(f, QStringLiteral("禁帯"), 370, 104, 40);
    cboRenId = new QComboBox(f);
    cboRenId->setObjectName(QStringLiteral("cboRenId"));
    cboRenId->setGeometry(410, 104, 140, 24);
    chkUnknown = replUpCheck(c, "chkUnknown", QStringLiteral("不明本も検索対象にする"), 580, 24, 250);
    chkLost = replUpCheck(c, "chkLost", QStringLiteral("紛失本も検索対象にする"), 580, 48, 250);
    chkLoss = replUpCheck(c, "chkLoss", QStringLiteral("除籍本も検索対象にする"), 580, 72, 250);
    btListAdd = replUpButton(c, QStringLiteral("btListAdd"), QStringLiteral("条件の本を変更リストに追加"), 580, 100, 200);
    btListDel = replUpButton(c, QStringLiteral("btListDel"), QStringLiteral("条件の本を変更リストから削除"), 784, 100, 200);
    btConditionClear = replUpButton(c, QStringLiteral("btConditionClear"), QStringLiteral("検索条件をクリア"), 580, 132, 200);
    btListClear = replUpButton(c, QStringLiteral("btListClear"), QStringLiteral("変更リストをクリア"), 784, 132, 200);
    auto* slotsBox = new QGroupBox(QStringLiteral("　その他細かい条件を使用して変更リストに追加　"), c);
    slotsBox->setObjectName(QStringLiteral("pnlConditionAdd"));
    slotsBox->setGeometry(8, 190, 976, 104);
    for (int i = 0; i < 7; ++i) {
        const int col = i % 2, row = i / 2;
        btConditionAdd[i] = replUpButton(slotsBox, QStringLiteral("btConditionAdd%1").arg(i + 1), QStringLiteral("設　定"),
                                   8 + col * 488, 18 + row * 21, 60, 20);
        lblCondition[i] = replUpLabel(slotsBox, QString(), 72 + col * 488, 18 + row * 21, 410);
        lblCondition[i]->setObjectName(QStringLiteral("lblCondition%1").arg(i + 1));
        connect(btConditionAdd[i], &QPushButton::clicked, this, [this, i] { btConditionAddClick(i); });
    }
    connect(btListAdd, &QPushButton::clicked, this, [this] { btListAddClick(); });
    connect(btListDel, &QPushButton::clicked, this, [this] { btListDelClick(); });
    connect(btListClear, &QPushButton::clicked, this, [this] { btListClearClick(); });
    connect(btConditionClear, &QPushButton::clicked, this, [this] { btConditionClearClick(); });

    replUpLabel(p, QStringLiteral("変更リスト"), 16, 392, 100);
    lblGridCount = replUpLabel(p, QStringLiteral("選択数 0冊"), 120, 392, 200);
    lblGridCount->setObjectName(QStringLiteral("lblGridCount"));
    DBGrid1 = new QTableWidget(0, 8, p);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral(" リストから"), QStringLiteral("受入"), QStringLiteral("禁帯"),
                                        QStringLiteral("蔵書番号"), QStringLiteral("ＩＳＢＮ１０桁"),
                                        QStringLiteral("ＩＳＢＮ１３桁"), QStringLiteral("書名"), QStringLiteral("場所")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setGeometry(16, 416, 992, 240);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col != 0 || !askNo(this, "00213")) return;
        fdel_row(DBGrid1->item(row, 3)->text());
        fref_tbl();
    });
    replUpLabel(p, QStringLiteral("[戻る]ボタンを押して画面を移動しても変更リストは消えません。"), 16, 664, 600);
    NextImage1 = replUpButton(p, QStringLiteral("NextImage1"), QStringLiteral("次へ"), 900, 664, 100, 40);
    auto* back = replUpButton(p, QStringLiteral("BackImg1"), QStringLiteral("戻る"), 16, 690, 100, 30);
    connect(NextImage1, &QPushButton::clicked, this, [this] { NextImageClick(); });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
}

void TfLocalReplUp::buildExecPage() {
    pnlReplExec = new QWidget(this);
    pnlReplExec->setObjectName(QStringLiteral("pnlReplExec"));
    pnlReplExec->setGeometry(0, 44, 1024, 724);
    QWidget* p = pnlReplExec;
    replUpLabel(p, QStringLiteral("この画面では除籍処理・更新は出来なくなりました。除籍処理・更新は蔵書除籍処理/貸出履歴メニューから行って下さい。"),
          16, 2, 990);
    replUpLabel(p, QStringLiteral("変更リスト冊数"), 16, 28, 110);
    edtItemName = replUpEdit(p, "edtItemName", 0, 130, 28, 120);
    edtItemName->setReadOnly(true);
    rbtExecSel = new QButtonGroup(this);
    auto* none = new QRadioButton(QStringLiteral("未選択用"), p);
    none->setObjectName(QStringLiteral("rbtExecNoSel"));
    none->hide();
    rbtExecSel->addButton(none, -2);
    int i = 0;
    for (const ExecItem& e : kExecItems) {
        auto* b = new QRadioButton(QString::fromUtf8(e.caption), p);
        b->setObjectName(QStringLiteral("rbtExecSel%1").arg(e.item, 2, 10, QLatin1Char('0')));
        b->setGeometry(16 + (i % 4) * 150, 60 + (i / 4) * 26, 148, 22);
        rbtExecSel->addButton(b, e.item);
        ++i;
    }
    connect(rbtExecSel, &QButtonGroup::idClicked, this, [this](int id) { rbtExecSelClick(id); });
    auto* v = new QGroupBox(QStringLiteral("　変更内容　"), p);
    v->setObjectName(QStringLiteral("pnlReplTitle"));
    v->setGeometry(16, 230, 992, 150);
    replUpLabel(v, QStringLiteral("変更値"), 8, 24, 60)->setObjectName(QStringLiteral("lblStr"));
    cboSelect = new QComboBox(v);
    cboSelect->setObjectName(QStringLiteral("cboSelect"));
    cboSelect->setGeometry(80, 24, 260, 24);
    cboSelect2 = new QComboBox(v);
    cboSelect2->setObjectName(QStringLiteral("cboSelect2"));
    cboSelect2->setGeometry(350, 24, 260, 24);
    edtStr = replUpEdit(v, "edtStr", 0, 80, 56, 400);
    edtDate = cfDateField(v, "edtDate");
    edtDate->setGeometry(80, 88, 110, 24);
    edtSetDate = cfDateField(v, "edtSetDate");
    edtSetDate->setGeometry(350, 56, 110, 24);
    cboInsert = new QComboBox(v);
    cboInsert->setObjectName(QStringLiteral("cboInsert"));
    cboInsert->addItems({QStringLiteral("上書き"), QStringLiteral("先頭に追加"), QStringLiteral("末尾に追加")});
    cboInsert->setGeometry(500, 56, 140, 24);
    chkSameAsInput = replUpCheck(v, "chkSameAsInput", QStringLiteral("登録日と同じ日に"), 200, 88, 200);
    connect(cboSelect, &QComboBox::currentIndexChanged, this, [this] {
        if (rbtExecSel->checkedId() == 16)
            fillMaster(cboSelect2, "m_putplace", QStringLiteral(" and possess_id = :pos"),
                       cboSelect->currentData().toString());
        edtSetDate->setEnabled(cboSelect->currentIndex() > 0);
    });
    btExecute = replUpButton(p, QStringLiteral("btExecute"), QStringLiteral("実行"), 860, 390, 140, 40);
    connect(btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    pnlDeleteOK = new QFrame(p);
    pnlDeleteOK->setObjectName(QStringLiteral("pnlDeleteOK"));
    pnlDeleteOK->setGeometry(16, 440, 992, 90);
    replUpLabel(pnlDeleteOK,
          QStringLiteral("変更リスト全ての本が[無効]のため、削除が可能です。本の削除にチェックをいれ[実行]を押すと本が完全削除されます。"),
          8, 4, 980);
    chkRemoveExec = replUpCheck(pnlDeleteOK, "chkRemoveExec", QStringLiteral("本の削除"), 8, 34, 120);
    btDeleteExec = replUpButton(pnlDeleteOK, QStringLiteral("btDeleteExec"), QStringLiteral("削除実行"), 140, 30, 120);
    connect(chkRemoveExec, &QCheckBox::toggled, this, [this](bool on) {
        btDeleteExec->setVisible(on);
        btExecute->setEnabled(!on && rbtExecSel->checkedId() >= 0);
    });
    connect(btDeleteExec, &QPushButton::clicked, this, [this] { btDeleteExecClick(); });
    PrevImage2 = replUpButton(p, QStringLiteral("PrevImage2"), QStringLiteral("前へ"), 16, 680, 100, 36);
    InitImage = replUpButton(p, QStringLiteral("InitImage"), QStringLiteral("最初から"), 130, 680, 100, 36);
    connect(PrevImage2, &QPushButton::clicked, this, [this] {
        pnlReplExec->hide();
        pnlSelectBook->show();
        fref_tbl();
    });
    connect(InitImage, &QPushButton::clicked, this, [this] {
        if (cfMsgBox2(nullptr, QStringLiteral("この処理を完了させると変更リストはクリアされます。よろしいですか？"),
                      QStringLiteral("I"), QString(), mtConfirmation, mbYes | mbCancel, QStringLiteral("Cancel")) !=
            mrYes)
            return;
        fdel_row();
        pnlReplExec->hide();
        pnlSelectBook->show();
        fref_tbl();
    });
}

void TfLocalReplUp::FormActivate() {
    TfBaseForm::FormActivate();
    if (!pblnInitialize) return;
    pblnInitialize = false;
    btConditionClearClick();
    // The switch is offered only where inter-library borrowing is kept.
    db::Query ill(*pconMain);
    ill.setSql(QStringLiteral("select to_regclass('ill_borrow') is not null as kept"));
    ill.open();
    bool borrowed = false;
    if (ill.value(QStringLiteral("kept")).toBool()) {
        ill.setSql(QStringLiteral("select count(id) as n from ill_borrow"));
        ill.open();
        borrowed = ill.i32(QStringLiteral("n")) > 0;
    }
    chkillFlg->setVisible(borrowed || cfReplUpHasIll());
    chkillFlg->setChecked(cfReplUpHasIll());
    fref_tbl();
}

bool TfLocalReplUp::eventFilter(QObject* o, QEvent* e) {
    if (o == edtAccn && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            pAddOne();
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfLocalReplUp::fref_tbl() {
    const auto rows = cfReplUpRows();
    DBGrid1->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const TReplUpRow& x = rows[r];
        const QStringList cells = {QStringLiteral("削除"), x.receDate,
                                   x.renId == QLatin1String("1") ? QStringLiteral("禁帯") : QString(),
                                   x.accn, x.isbn, x.isbn13, x.title1, x.basho};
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
    if (edtAccn->isModified() && !a.isEmpty()) {
        a = cfMkAccn(a, 0, true);
        edtAccn->setText(a);
    }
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
    c.accnFrom = edtAccnFrom->text();
    c.accnTo = edtAccnTo->text();
    c.title = edtSkTitle->text();
    c.titleMode = cboSkTitle->currentIndex() == 1 ? 2 : 1;
    c.receFrom = cfDateFieldText(edtRecedateFrom);
    c.receTo = cfDateFieldText(edtRecedateTo);
    c.insFrom = cfDateFieldText(edtInstimeFrom);
    c.insTo = cfDateFieldText(edtInstimeTo);
    c.updFrom = cfDateFieldText(edtUpdtimeFrom);
    c.updTo = cfDateFieldText(edtUpdtimeTo);
    c.classMark = edtClassMark->text();
    c.renItem = cboRenId->currentIndex();
    c.renId = cboRenId->currentData().toString();
    c.unknown = chkUnknown->isChecked();
    c.lost = chkLost->isChecked();
    c.withdrawn = chkLoss->isChecked();
    c.conds = maryOtherCond;
    return c;
}

bool TfLocalReplUp::fInputCheck() {
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo})
        if (e->isModified() && !e->text().isEmpty()) e->setText(cfMkAccn(e->text(), 0, true));
    for (QLineEdit* e : {edtRecedateFrom, edtRecedateTo, edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo}) {
        const QString t = cfDateFieldText(e);
        if (!t.isEmpty() && !cfDate_Chk(t)) {
            info(this, QStringLiteral("00013"));
            e->setFocus();
            return false;
        }
    }
    return true;
}

void TfLocalReplUp::btConditionAddClick(int n) {
    TfOtherCond dlg(this);
    dlg.ppSetOtherCondInfo(maryOtherCond[n]);
    dlg.setWindowTitle(QStringLiteral("蔵書一括変更：検索項目設定"));
    dlg.exec();
    const TOtherCondIO r = dlg.pfGetOtherCondInfo();
    if (r.mode == 2) {
        // The slots below move up to close the gap.
        for (int i = n; i < 6; ++i) maryOtherCond[i] = maryOtherCond[i + 1];
        maryOtherCond[6] = cfClearedOtherCond(true);
    } else if (r.mode == 1) {
        maryOtherCond[n] = r;
    }
    pShowSlots();
}

void TfLocalReplUp::pShowSlots() {
    int last = -1;
    for (int i = 0; i < 7; ++i)
        if (!maryOtherCond[i].rdoGroupName.isEmpty()) last = i;
    for (int i = 0; i < 7; ++i) {
        lblCondition[i]->setText(i <= last ? maryOtherCond[i].dispCondition : QString());
        lblCondition[i]->setVisible(i <= last);
        btConditionAdd[i]->setVisible(i <= last + 1);
    }
}

void TfLocalReplUp::btConditionClearClick() {
    for (QLineEdit* e : {edtAccnFrom, edtAccnTo, edtSkTitle, edtClassMark, edtRecedateFrom, edtRecedateTo,
                         edtInstimeFrom, edtInstimeTo, edtUpdtimeFrom, edtUpdtimeTo})
        e->clear();
    cboSkTitle->setCurrentIndex(0);
    fillMaster(cboRenId, "m_kind_ren");
    cboRenId->insertItem(0, QString());
    cboRenId->setCurrentIndex(0);
    chkUnknown->setChecked(true);
    chkLost->setChecked(true);
    chkLoss->setChecked(false);
    for (auto& s : maryOtherCond) s = cfClearedOtherCond(false);
    pShowSlots();
}

void TfLocalReplUp::btListAddClick() {
    if (!fInputCheck()) return;
    const TReplUpCond c = fCond();
    if (fCheckDefault(c) && !askNo(this, "00068")) return;
    cpReplUpAddByCond(c, chkillFlg->isChecked());
    fref_tbl();
}

void TfLocalReplUp::btListDelClick() {
    if (!fInputCheck()) return;
    const TReplUpCond c = fCond();
    // Without any condition the whole list would go: ask first.
    if (fCheckDefault(c) && !askNo(this, "00216")) return;
    cpReplUpRemoveByCond(c);
    fref_tbl();
}

void TfLocalReplUp::btListClearClick() {
    if (cfReplUpList().isEmpty() || !askNo(this, "00216")) return;
    fdel_row();
    fref_tbl();
}

void TfLocalReplUp::NextImageClick() {
    mlstAccn = cfReplUpList();
    if (mlstAccn.isEmpty()) {
        info(this, QStringLiteral("00022"));
        return;
    }
    edtItemName->setText(QStringLiteral("%1冊").arg(mlstAccn.size()));
    pnlDeleteOK->setVisible(fCheckAllInvalid(mlstAccn));
    chkRemoveExec->setChecked(false);
    btDeleteExec->hide();
    pnlSelectBook->hide();
    pnlReplExec->show();
    rbtExecSel->button(-2)->setChecked(true);
    rbtExecSelClick(-2);
}

void TfLocalReplUp::rbtExecSelClick(int item) {
    btExecute->setEnabled(item >= 0 && !chkRemoveExec->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{cboSelect, cboSelect2, edtStr, edtDate, edtSetDate, cboInsert,
                                                      chkSameAsInput})
        w->hide();
    edtStr->clear();
    edtDate->clear();
    edtSetDate->clear();
    switch (item) {
    case 1: fillFixed(cboSelect, {{"通常", "0"}, {"返却されなかった", "1"}, {"点検で見つからなかった（不明）", "2"}}); break;
    case 2: fillFixed(cboSelect, {{"通常", "0"}, {"紛失", "1"}}); break;
    case 4: fillFixed(cboSelect, {{"無効", "0"}, {"有効", "1"}}); break;
    case 5: fillFixed(cboSelect, {{"通常", "0"}, {"禁帯", "1"}}); break;
    case 6: fillFixed(cboSelect, {{"検索対象", "0"}, {"検索対象外", "1"}}); break;
    case 13: fillMaster(cboSelect, "m_recept"); break;
    case 14: fillMaster(cboSelect, "m_estimate"); break;
    case 15: fillMaster(cboSelect, "m_present"); break;
    case 16:
        fillMaster(cboSelect, "m_possess");
        cboSelect2->clear();
        cboSelect2->addItem(QStringLiteral("空 白"), QStringLiteral("NULL"));
        cboSelect2->show();
        break;
    default: break;
    }
    if ((item >= 1 && item <= 6) || (item >= 13 && item <= 16)) cboSelect->show();
    if (item == 1 || item == 2) {
        edtSetDate->show();
        edtSetDate->setEnabled(false);
    }
    if (item >= 7 && item <= 11) edtStr->show(), edtStr->setMaxLength(item <= 9 ? 8 : 160);
    if (item == 17) edtStr->show(), edtStr->setMaxLength(20);
    if (item == 18) edtStr->show(), edtStr->setMaxLength(32767);
    if (item >= 21) edtStr->show(), edtStr->setMaxLength(50);
    if (item == 7 || item == 18) cboInsert->show(), cboInsert->setCurrentIndex(0);
    if (item == 12) edtDate->show(), chkSameAsInput->show(), chkSameAsInput->setChecked(false);
    if (item == 19 || item == 20) edtDate->show();
}

void TfLocalReplUp::btExecuteClick() {
    const int item = rbtExecSel->checkedId();
    if (item < 0) return;
    TReplUpChange ch;
    ch.item = item;
    const bool dateItem = item == 12 || item == 19 || item == 20;
    ch.value = cboSelect->isVisible() ? cboSelect->currentData().toString()
               : dateItem             ? cfDateFieldText(edtDate)
                                      : edtStr->text();
    ch.value2 = cboSelect2->currentData().toString();
    ch.date = cfDateFieldText(edtSetDate);
    ch.insertMode = cboInsert->currentIndex();
    ch.sameAsInput = item == 12 && chkSameAsInput->isChecked();
    const QString refusal = fChkReplUpExec(ch);
    if (!refusal.isEmpty()) {
        if (refusal.size() == 5 && refusal.at(0).isDigit())
            info(this, refusal);
        else
            cfMsgBox2(this, refusal, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        (item == 1 || item == 2 ? edtSetDate : edtStr)->setFocus();
        return;
    }
    const bool empty = (item == 1 || item == 2) ? (ch.value != QLatin1String("0") && ch.date.isEmpty())
                       : (item >= 7 && item <= 11) || item >= 17 ? ch.value.isEmpty()
                       : item == 12 ? (!ch.sameAsInput && ch.value.isEmpty()) : false;
    if (empty && !askNo(this, "00016")) return;
    if (item == 7 || item == 8 || item == 9 || item == 12) {
        const bool am = cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QStringLiteral("1"), 0) ==
                        QLatin1String("1");
        const bool lb = cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QStringLiteral("1"), 0) ==
                        QLatin1String("1");
        const QString q = am && lb ? QStringLiteral("請求記号と背ラベル記号の再計算も行いますか？")
                          : am     ? QStringLiteral("請求記号の再計算も行いますか？")
                          : lb     ? QStringLiteral("背ラベル記号の再計算も行いますか？")
                                   : QString();
        if (!q.isEmpty() &&
            cfMsgBox2(this, q, QStringLiteral("I"), QString(), mtConfirmation, mbYesNo, QStringLiteral("Yes")) == mrYes) {
            ch.recomputeAskmarc = am;
            ch.recomputeLabel = lb;
        }
    }
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("変更実行中"), true);
    try {
        cpReplUpExecute(ch, mlstAccn, [&wait](int done, int total) {
            wait.pSetCount(done, total, QString());
            QCoreApplication::processEvents();
            return wait.LoopFlg;
        });
    } catch (const std::exception& e) {
        wait.pEnd();
        cpSetSysErrLog(this, e);
        throw;
    }
    wait.pEnd();
    info(this, QStringLiteral("00015"), edtItemName->text());
    cpSetOpaLog(this, edtItemName->text() + QStringLiteral("を%1件更新しました。").arg(mlstAccn.size()));
    if (item == 4) {
        pnlDeleteOK->setVisible(ch.value == QLatin1String("0"));
        chkRemoveExec->setChecked(false);
        btDeleteExec->hide();
    }
}

void TfLocalReplUp::btDeleteExecClick() {
    if (!chkRemoveExec->isChecked()) return;
    if (cfMsgBox2(this, QStringLiteral("該当する「貸出履歴・返却履歴・予約履歴・ブックリスト」が削除されますがよろしいですか？"),
                  QStringLiteral("I"), QString(), mtConfirmation, mbYesNo, QStringLiteral("No")) != mrYes)
        return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("削除実行中"), true);
    try {
        cpReplUpDelete(mlstAccn, [&wait](int done, int total) {
            wait.pSetCount(done, total, QString());
            QCoreApplication::processEvents();
            return wait.LoopFlg;
        });
    } catch (const std::exception& e) {
        wait.pEnd();
        cpSetSysErrLog(this, e);
        throw;
    }
    wait.pEnd();
    info(this, QStringLiteral("00019"), QStringLiteral("完全削除"));
    cpSetOpaLog(this, QStringLiteral("%1件削除しました。").arg(mlstAccn.size()));
    fdel_row();
    pnlReplExec->hide();
    pnlSelectBook->show();
    fref_tbl();
}

}  // namespace bokla
