/*
 * Builds the ranking screen and runs its two rankings, readers on tab 1 and titles on tab 2. A
 * search turns the controls into a condition record, fills work rows stored under this
 * workstation's client key, reads them back into memory and shows them in the grid. The rank limit
 * only filters those rows in memory, so changing it needs no new search. Printing goes back to the
 * work rows with the conditions kept from the last extraction, not with what the controls say now.
 * Closing the form deletes the work rows, so they must stay in place until then.
 */
#include "printing/reading/PrCalc.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

namespace {

// The tabs start at y 120 and are 30 high, so the pages begin right below them at 150.
const int kRankPageTop = 150;
const char kUserTemplate[] = "利用者別順位.xls";
const char kBookTemplate[] = "書誌別順位.xls";

// Gives an invalid QDate when the text does not fit the pattern or names no real day, such as
// 2024/02/30. The searches run fPeriodOk on the fields they depend on before converting them.
QDate calcDate(const QLineEdit* e) { return QDate::fromString(e->text(), QStringLiteral("yyyy/MM/dd")); }

// The row both rankings share: the NDC's first letters, the loan-count range, the count by
// pages; the controls named after the tab ("UR", "BR").
struct TRankRow {
    QLineEdit* mark;
    QLineEdit* from;
    QLineEdit* to;
    QCheckBox* pages;
};
// Places the controls at fixed positions in the box, so both condition boxes must keep the strip
// at y 120 free. The tab code goes into the object names: "UR" gives edtURClassMark, "BR" gives
// edtBRClassMark.
TRankRow rankRow(QWidget* box, const QString& tab) {
    TRankRow r;
    cfPlacedLabel(box, nullptr, QStringLiteral("ＮＤＣ先頭文字"), QRect(10, 120, 100, 24));
    r.mark = cfPlaced<QLineEdit>(box, QStringLiteral("edt%1ClassMark").arg(tab), QRect(110, 120, 90, 24));
    r.mark->setMaxLength(8);
    cfPlacedLabel(box, nullptr, QStringLiteral("貸出回数"), QRect(220, 120, 60, 24));
    r.from = cfStatCountEdit(
        cfPlaced<QLineEdit>(box, QStringLiteral("edt%1RentalCntFrom").arg(tab), QRect(282, 120, 44, 24)));
    cfPlacedLabel(box, nullptr, QStringLiteral("～"), QRect(330, 120, 20, 24));
    r.to =
        cfStatCountEdit(cfPlaced<QLineEdit>(box, QStringLiteral("edt%1RentalCntTo").arg(tab), QRect(350, 120, 44, 24)));
    r.pages =
        cfPlaced<QCheckBox>(box, QStringLiteral("chk%1TotalPageCalc").arg(tab),
                            QStringLiteral("順位を総ページ数で計算する（書誌のページが正しくないと正常に動きません）"),
                            QRect(410, 120, 560, 24));
    return r;
}

// Writes one grid row, aligning cells from column rightFrom onwards to the right. The reader grid
// passes 9, so columns 9 and 10 (loans and pages) are aligned as figures; the title grid passes 6
// for its last two. The row must exist already, and the table takes ownership of the items.
void calcSetRow(QTableWidget* grid, int row, const QStringList& cells, int rightFrom) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* it = new QTableWidgetItem(cells[c]);
        if (c >= rightFrom) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->setItem(row, c, it);
    }
}

QString nameOfItem(const QComboBox* c) { return cfGetMasterComboName(c).trimmed(); }

}  // namespace

TfPrCalc::TfPrCalc(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("ランキング統計印刷"),
                    QStringLiteral("多読者や多読本のランキングを確認印刷します。")) {
    setObjectName(QStringLiteral("fPrCalc"));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("利用者別：条件を入れて[抽出]を押すと、多読者のランキングが表示されます。"),
                  QRect(12, 60, 900, 24))
        ->setObjectName(QStringLiteral("Label6"));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("書誌別：条件を入れて[抽出]を押すと、多読本のランキングが表示されます。"),
                  QRect(12, 80, 900, 24))
        ->setObjectName(QStringLiteral("Label15"));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("[利用者別順位印刷][書誌別順位印刷]を押すと印刷プレビューが表示されます。"),
                  QRect(12, 100, 900, 24))
        ->setObjectName(QStringLiteral("Label16"));
    const char* const captions[] = {"利用者別", "書誌別"};
    // The tags are i + 1, and the same 1 and 2 are used by intActiveTab, pTabChanged and the
    // object names pnlTab1 and pnlTab2 that FormCreate looks up. The frame behind each tab is one
    // pixel larger on every side: for i = 1 it spans x 101 to 197 around a tab from 102 to 196.
    for (int i = 0; i < 2; ++i) {
        auto* shp = cfPlaced<QFrame>(this, QStringLiteral("shpTab%1").arg(i + 1), QRect(7 + 94 * i, 119, 96, 32));
        shp->setFrameShape(QFrame::Box);
        // The lambda copies i, since the loop variable is gone by the time the tab is clicked.
        auto* tab = new TTabStrip(this, QString::fromUtf8(captions[i]), [this, i] { pnlTabClick(i + 1); });
        tab->setObjectName(QStringLiteral("pnlTab%1").arg(i + 1));
        tab->setGeometry(8 + 94 * i, 120, 94, 30);
        auto* page =
            cfPlaced<QFrame>(this, QStringLiteral("pnlTab%1Base").arg(i + 1), QRect(8, kRankPageTop, 1008, 612));
        if (i == 0)
            pBuildUserTab(page);
        else
            pBuildBookTab(page);
    }
}

TfPrCalc::~TfPrCalc() = default;

void TfPrCalc::pBuildUserTab(QWidget* page) {
    auto* box = cfPlaced<QGroupBox>(page, nullptr, QStringLiteral("条件設定"), QRect(0, 0, 1008, 176));
    const TPeriodFields period =
        cfAddPeriodFields(this, box, QStringLiteral("貸出期間"), QStringLiteral("edtURRentalDateFrom"),
                          QStringLiteral("edtURRentalDateTo"), 0, 10, 22);
    edtURRentalDateFrom = period.from;
    edtURRentalDateTo = period.to;
    cboURIchijiRental = cfPlaced<QComboBox>(box, "cboURIchijiRental", QRect(420, 22, 220, 24));
    // The order of the items matters: the index itself is stored as the condition's ichiji value,
    // and 0, leaving temporary loans out, is also what is used when the box is hidden.
    cboURIchijiRental->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                                 QStringLiteral("一時貸出のみカウントする")});
    cpBuildGroupFilter(this, box, mUR, QStringLiteral("UR"), 56, QStringLiteral("通常印刷"), true);
    // Each of these controls can change whether the page break per class is offered. They are
    // listed as QWidget pointers to share one list, hence the cast back to a button. The clicked
    // signal comes from the user and not from setChecked, so code that sets these buttons has to
    // call pUpdateClassNewPage itself. The filter must be built first, as it supplies the
    // pointers.
    for (QWidget* w : std::initializer_list<QWidget*>{mUR.sort, mUR.sortEx, mUR.rbtNormal, mUR.rbtSp})
        connect(qobject_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this, [this] { pUpdateClassNewPage(); });
    const TRankRow ur = rankRow(box, QStringLiteral("UR"));
    edtURClassMark = ur.mark;
    edtURRentalCntFrom = ur.from;
    edtURRentalCntTo = ur.to;
    chkURTotalPageCalc = ur.pages;
    cfPlacedLabel(box, nullptr,
                  QStringLiteral("貸出回数は出力する範囲の制限です。集計はこの値に関係なく全範囲で行います。"),
                  QRect(10, 148, 700, 24))
        ->setObjectName(QStringLiteral("Label7"));
    btnSearchUserRanking = cfPlacedButton(box, "btnSearchUserRanking", QStringLiteral("抽出"), QRect(890, 60, 100, 44));
    connect(btnSearchUserRanking, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    dbgUserRanking = cfStripedGrid(page, "dbgUserRanking",
                                   {QStringLiteral("学内順位"), QStringLiteral("学年順位"), QStringLiteral("組内順位"),
                                    QStringLiteral("学年"), QStringLiteral("組"), QStringLiteral("番号"),
                                    QStringLiteral("利用者名"), QStringLiteral("性別"), QStringLiteral("利用者番号"),
                                    QStringLiteral("貸出数"), QStringLiteral("ページ数")},
                                   QRect(0, 182, 1008, 370));
    // One width per heading above. The count 11 in the loop, the headings and the cells written by
    // pShowUserRows have to be changed together.
    const int widths[] = {70, 70, 70, 63, 63, 63, 260, 39, 79, 79, 79};
    for (int c = 0; c < 11; ++c) dbgUserRanking->setColumnWidth(c, widths[c]);
    cfPlacedLabel(page, nullptr, QStringLiteral("出力件数"), QRect(10, 566, 60, 24));
    cmbURRankRange = cfPlaced<QComboBox>(page, "cmbURRankRange", QRect(72, 566, 110, 24));
    // The box is still empty here; FormCreate fills it with the ranges.
    connect(cmbURRankRange, &QComboBox::currentIndexChanged, this, [this] { cmbURRankRangeChange(); });
    chkURClassNewPage =
        cfPlaced<QCheckBox>(page, "chkURClassNewPage", QStringLiteral("組毎に改ページする"), QRect(220, 566, 200, 24));
    btnUserRankingPrint =
        cfPlacedButton(page, "btnUserRankingPrint", QStringLiteral("利用者別順位印刷"), QRect(808, 558, 200, 44));
    connect(btnUserRankingPrint, &QPushButton::clicked, this, [this] { btnUserRankingPrintClick(); });
}

void TfPrCalc::pBuildBookTab(QWidget* page) {
    auto* box = cfPlaced<QGroupBox>(page, nullptr, QStringLiteral("条件設定"), QRect(0, 0, 1008, 200));
    const TPeriodFields loans =
        cfAddPeriodFields(this, box, QStringLiteral("貸出期間"), QStringLiteral("edtBRRentalDateFrom"),
                          QStringLiteral("edtBRRentalDateTo"), 2, 10, 22);
    edtBRRentalDateFrom = loans.from;
    edtBRRentalDateTo = loans.to;
    // Has no caption of its own: the label of the period fields placed right after it serves as
    // one. That label and both calendar buttons are kept as members so that chkBRReceUseClick can
    // switch them with the tick.
    chkBRReceUse = cfPlaced<QCheckBox>(box, "chkBRReceUse", QString(), QRect(400, 22, 20, 24));
    const TPeriodFields rece =
        cfAddPeriodFields(this, box, QStringLiteral("受入期間"), QStringLiteral("edtBRReceDateFrom"),
                          QStringLiteral("edtBRReceDateTo"), 4, 424, 22);
    lblBRReceDate = rece.caption;
    lblBRReceDate->setObjectName(QStringLiteral("lblBRReceDate"));
    edtBRReceDateFrom = rece.from;
    edtBRReceDateTo = rece.to;
    btnCalendar5 = rece.calFrom;
    btnCalendar6 = rece.calTo;
    connect(chkBRReceUse, &QCheckBox::clicked, this, [this] { chkBRReceUseClick(); });
    cpBuildGroupFilter(this, box, mBR, QStringLiteral("BR"), 56, QStringLiteral("通常"), false);
    cboBRIchijiRental = cfPlaced<QComboBox>(box, "cboBRIchijiRental", QRect(620, 56, 220, 24));
    cboBRIchijiRental->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                                 QStringLiteral("一時貸出のみカウントする")});
    const TRankRow br = rankRow(box, QStringLiteral("BR"));
    edtBRClassMark = br.mark;
    edtBRRentalCntFrom = br.from;
    edtBRRentalCntTo = br.to;
    chkBRTotalPageCalc = br.pages;
    chkBRNotRenId = cfPlaced<QCheckBox>(box, "chkBRNotRenId", QStringLiteral("禁帯を除く"), QRect(10, 148, 110, 24));
    chkBRNotUnKnownFlg =
        cfPlaced<QCheckBox>(box, "chkBRNotUnKnownFlg", QStringLiteral("不明本を除く"), QRect(124, 148, 110, 24));
    chkBRNotLostId =
        cfPlaced<QCheckBox>(box, "chkBRNotLostId", QStringLiteral("紛失本を除く"), QRect(238, 148, 110, 24));
    chkBRNotLossId =
        cfPlaced<QCheckBox>(box, "chkBRNotLossId", QStringLiteral("除籍本を除く"), QRect(352, 148, 110, 24));
    chkValid_flg = cfPlaced<QCheckBox>(box, "chkValid_flg", QStringLiteral("無効な利用者の貸出履歴を含める"),
                                       QRect(470, 148, 260, 24));
    cfPlacedLabel(box, nullptr,
                  QStringLiteral("貸出回数は出力する範囲の制限です。集計はこの値に関係なく全範囲で行います。"),
                  QRect(10, 174, 700, 24))
        ->setObjectName(QStringLiteral("Label10"));
    btnSearchBookRanking =
        cfPlacedButton(box, "btnSearchBookRanking", QStringLiteral("抽出"), QRect(890, 100, 100, 44));
    connect(btnSearchBookRanking, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    dbgBookRanking = cfStripedGrid(page, "dbgBookRanking",
                                   {QStringLiteral("ランキング"), QStringLiteral("書名"), QStringLiteral("各巻書名"),
                                    QStringLiteral("著者名"), QStringLiteral("出版社"), QStringLiteral("請求記号"),
                                    QStringLiteral("貸出数"), QStringLiteral("ページ数")},
                                   QRect(0, 206, 1008, 346));
    // These eight widths follow the headings above, and pShowBookRows writes its cells in the same
    // order.
    const int widths[] = {70, 230, 207, 103, 79, 95, 79, 79};
    for (int c = 0; c < 8; ++c) dbgBookRanking->setColumnWidth(c, widths[c]);
    cfPlacedLabel(page, nullptr, QStringLiteral("出力件数"), QRect(10, 566, 60, 24));
    cmbBRRankRange = cfPlaced<QComboBox>(page, "cmbBRRankRange", QRect(72, 566, 110, 24));
    connect(cmbBRRankRange, &QComboBox::currentIndexChanged, this, [this] { cmbBRRankRangeChange(); });
    chkBROutPageCnt =
        cfPlaced<QCheckBox>(page, "chkBROutPageCnt", QStringLiteral("ページ数も印刷する"), QRect(220, 566, 200, 24));
    btnBookRankingPrint =
        cfPlacedButton(page, "btnBookRankingPrint", QStringLiteral("書誌別順位印刷"), QRect(808, 558, 200, 44));
    connect(btnBookRankingPrint, &QPushButton::clicked, this, [this] { btnBookRankingPrintClick(); });
}

// Sets the starting state after the base class has done its part. The order counts: default values
// first, then the class records, then the filters that depend on them, and last the choice of tab,
// which needs the finished controls.
void TfPrCalc::FormCreate() {
    TfReportFrame::FormCreate();
    mblnFormVoice = false;
    mblnPrivChk = cfPrivChk();
    mintPrivLevel = cfLibraryPrivLevel();
    const QDate today = QDate::currentDate();
    // The last day is found by going one month on and one day back, which copes with months of
    // different length: in February 2024, 2024/02/01 becomes 2024/03/01 and then 2024/02/29.
    const QDate first(today.year(), today.month(), 1), last = first.addMonths(1).addDays(-1);
    edtURRentalDateFrom->setText(cfDateStr(first));
    edtBRRentalDateFrom->setText(cfDateStr(first));
    for (QLineEdit* e : {edtURRentalDateTo, edtBRRentalDateTo, edtBRReceDateTo}) e->setText(cfDateStr(last));
    // Together with the end date set above this spans twelve calendar months: in February 2024 the
    // acquisition period runs from 2023/03/01 to 2024/02/29.
    edtBRReceDateFrom->setText(cfDateStr(first.addMonths(-11)));
    edtURRentalCntFrom->setText(QStringLiteral("1"));
    edtBRRentalCntFrom->setText(QStringLiteral("1"));
    // Printing stays off until pShowUserRows or pShowBookRows has put at least one row in its
    // grid.
    btnUserRankingPrint->setEnabled(false);
    btnBookRankingPrint->setEnabled(false);
    chkURClassNewPage->setVisible(false);
    chkBRReceUse->setChecked(false);
    // Called by hand because setChecked does not emit clicked, and the date fields would otherwise
    // stay enabled beside an empty tick box.
    chkBRReceUseClick();
    chkBRNotRenId->setChecked(true);
    chkBRNotLostId->setChecked(true);
    chkBRNotLossId->setChecked(true);
    // Has to come before the two filter setups and pUpdateClassNewPage, which read marySpClassRec
    // to decide which set of controls applies.
    pGetSpClass();
    cpSetupGroupFilter(mUR, marySpClassRec);
    cpSetupGroupFilter(mBR, marySpClassRec);
    pUpdateClassNewPage();
    for (QComboBox* c : {cmbURRankRange, cmbBRRankRange}) {
        // Adding the first item to an empty combo box already changes its index, so the signals
        // are held back while the list is filled and the fifth range is preselected.
        const QSignalBlocker quiet(c);
        for (const TRankRangeRec& r : kRankRanges) c->addItem(QString::fromUtf8(r.strDispName));
        c->setCurrentIndex(4);
    }
    const bool ichiji = cfIchijiOptionShown();
    for (QComboBox* c : {cboURIchijiRental, cboBRIchijiRental}) {
        // Index 0 is set even when the box is then hidden, so its state agrees with the 0 that the
        // searches use for a hidden box.
        c->setCurrentIndex(0);
        c->setVisible(ichiji);
    }
    // At any privacy level above 0 only the title ranking is offered, in the first place.
    if (mintPrivLevel <= 0) {
        // intActiveTab decides which ranking btnSearchClick runs, so it must be set on both
        // branches to the tab that is really shown.
        intActiveTab = 1;
        cpSetTabPanel(this, 1, 1);
    } else {
        for (const char* n : {"pnlTab1", "shpTab1"})
            if (QWidget* w = findChild<QWidget*>(QLatin1String(n))) w->setVisible(false);
        // The title tab moves to x 8 and its frame to x 7, the places the constructor gave to the
        // reader tab, so no gap is left at the left edge.
        if (QWidget* w = findChild<QWidget*>(QStringLiteral("pnlTab2"))) w->move(8, w->y());
        if (QWidget* w = findChild<QWidget*>(QStringLiteral("shpTab2"))) w->move(7, w->y());
        intActiveTab = 2;
        cpSetTabPanel(this, 2, 1);
    }
    pTabChanged(intActiveTab);
}

// Offers the page break per class only when the list is sorted by grade and class. With class
// records present the extended controls count, and the normal mode must be chosen too; without
// them the plain sort box alone decides. Hiding the box leaves its tick as it was, so the print
// method tests for both.
void TfPrCalc::pUpdateClassNewPage() {
    const bool ex = !marySpClassRec.isEmpty();
    const bool on = ex ? mUR.rbtNormal->isChecked() && mUR.sortEx->isChecked() : mUR.sort->isChecked();
    chkURClassNewPage->setVisible(on);
}

void TfPrCalc::FormClose() {
    try {
        // A failure here is only logged, so that the base class still gets its FormClose call and
        // the form can finish closing.
        cpDeleteRankingRows(*pconMain, cfGetClientKey());
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
    }
    TfReportFrame::FormClose();
}

// Puts the cursor in the first date field of the tab shown; a tag other than 1 or 2 leaves the
// focus alone.
void TfPrCalc::pTabChanged(int tag) {
    if (tag == 1)
        edtURRentalDateFrom->setFocus();
    else if (tag == 2)
        edtBRRentalDateFrom->setFocus();
}

// Greys out the period and hides its calendar buttons while the condition is off. The dates are
// kept, so ticking the box again brings back the earlier period.
void TfPrCalc::chkBRReceUseClick() {
    const bool on = chkBRReceUse->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblBRReceDate, edtBRReceDateFrom, edtBRReceDateTo})
        w->setEnabled(on);
    btnCalendar5->setVisible(on);
    btnCalendar6->setVisible(on);
}

QString TfPrCalc::fGroupText(const TGroupFilter& g) const {
    auto part = [](const QString& head, const QComboBox* c) {
        // An index of 0 or -1 counts as no choice. The id "NULL" is looked for at index 1 only,
        // and stands for records whose field is blank.
        if (c->currentIndex() <= 0) return head + QStringLiteral("指定無し");
        if (c->currentIndex() == 1 && cfGetMasterComboId(c) == QLatin1String("NULL"))
            return head + QStringLiteral("空白");
        return head + nameOfItem(c);
    };
    // The radio button matters only when there are class records, because without them the plain
    // filter is the one in use. The special class is judged by its id, where the grade and class
    // above are judged by index first.
    if (!marySpClassRec.isEmpty() && g.rbtSp->isChecked()) {
        const QString id = cfGetMasterComboId(g.spEx);
        if (id.isEmpty()) return QStringLiteral("　学級名：指定無し");
        if (id == QLatin1String("NULL")) return QStringLiteral("　学級名：空白");
        return QStringLiteral("　学級名：") + nameOfItem(g.spEx);
    }
    const bool ex = !marySpClassRec.isEmpty();
    return part(QStringLiteral("　学年："), ex ? g.gradeEx : g.grade) +
           part(QStringLiteral("　クラス："), ex ? g.clsEx : g.cls);
}

// Checks the two fields in turn and stops at the first one that fails, so the user gets one
// message at a time. An empty field is reported here and gets the focus; other text is left to
// fInputCheckDate.
bool TfPrCalc::fPeriodOk(QLineEdit* from, QLineEdit* to) {
    for (QLineEdit* e : {from, to}) {
        if (cfDateFieldText(e).isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            e->setFocus();
            return false;
        }
        if (!fInputCheckDate(e)) return false;
    }
    return true;
}

void TfPrCalc::btnSearchClick() {
    const bool user = intActiveTab == 1;
    if (user && !fPeriodOk(edtURRentalDateFrom, edtURRentalDateTo)) return;
    if (!user) {
        if (!fPeriodOk(edtBRRentalDateFrom, edtBRRentalDateTo)) return;
        // The acquisition dates are checked only while their condition is on, so a leftover entry
        // in a disabled field cannot block the search.
        if (chkBRReceUse->isChecked() && !fPeriodOk(edtBRReceDateFrom, edtBRReceDateTo)) return;
    }
    // Uses the shared wait window if there is one; otherwise a new one is created as a child of
    // this form, which then owns it. pEnd is called on both ways out, and on failure before the
    // error is reported.
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        if (user)
            pGetUserRankingData();
        else
            pGetBookRankingData();
    } catch (const std::exception& e) {
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
}

// Words the loan-count range for the condition line. "5" and "10" give "5～10", "5" alone gives
// "5～", and "10" alone as the upper end gives "～10". A lower end of "1" without an upper end
// yields nothing, since it is the preset value and a ranked item has at least one loan anyway.
static QString countText(const QString& from, const QString& to) {
    if (!from.isEmpty() && !to.isEmpty()) return QStringLiteral("　貸出回数：") + from + QStringLiteral("～") + to;
    if (!from.isEmpty() && from != QLatin1String("1"))
        return QStringLiteral("　貸出回数：") + from + QStringLiteral("～");
    if (from.isEmpty() && !to.isEmpty()) return QStringLiteral("　貸出回数：～") + to;
    return QString();
}

void TfPrCalc::pGetUserRankingData() {
    TUserRankCond c;
    c.from = calcDate(edtURRentalDateFrom);
    c.to = calcDate(edtURRentalDateTo);
    // isHidden is used rather than isVisible because it reflects the box's own setting; isVisible
    // would also be false when merely a parent is not on screen.
    c.ichiji = cboURIchijiRental->isHidden() ? 0 : cboURIchijiRental->currentIndex();
    c.classMark = edtURClassMark->text();
    c.cntFrom = edtURRentalCntFrom->text();
    c.cntTo = edtURRentalCntTo->text();
    c.byPages = chkURTotalPageCalc->isChecked();
    c.group = cfGroupChoice(mUR);
    // Sorting by grade and class does not apply in special-class mode. Otherwise the sort box of
    // the filter in use decides, and the extended one counts only while it is enabled.
    c.nenKumiSort =
        !c.group.spClassMode &&
        (marySpClassRec.isEmpty() ? mUR.sort->isChecked() : mUR.sortEx->isEnabled() && mUR.sortEx->isChecked());
    c.privChk = mblnPrivChk;
    QString cond = QStringLiteral("貸出期間：") + edtURRentalDateFrom->text() + QStringLiteral("～") +
                   edtURRentalDateTo->text() + fGroupText(mUR);
    if (!c.classMark.isEmpty()) cond += QStringLiteral("　NDC先頭文字：") + c.classMark;
    cond += countText(c.cntFrom, c.cntTo);
    // The old result is cleared before the database work, so that a failed extraction does not
    // leave earlier rows standing under new conditions.
    mUserRows.clear();
    dbgUserRanking->setRowCount(0);
    cpFillUserRanking(*pconMain, c, cfGetClientKey());
    // Kept only once the fill has returned without an exception, so the conditions, their text and
    // the loan mode belong to the same extraction. btnUserRankingPrintClick relies on all three.
    mUserCond = c;
    mstrUserRankingCond = cond;
    mintURIchijiRental = c.ichiji;
    // Reads with limit 0, meaning no limit, so that a wider range can be picked later without
    // another query.
    mUserRows = cfReadUserRanking(c, cfGetClientKey(), 0);
    pShowUserRows();
}

void TfPrCalc::pGetBookRankingData() {
    TBookRankCond c;
    c.from = calcDate(edtBRRentalDateFrom);
    c.to = calcDate(edtBRRentalDateTo);
    // The two dates are converted even when the condition is off and they have not been checked;
    // receUse goes along to tell whether they count.
    c.receUse = chkBRReceUse->isChecked();
    c.receFrom = calcDate(edtBRReceDateFrom);
    c.receTo = calcDate(edtBRReceDateTo);
    c.ichiji = cboBRIchijiRental->isHidden() ? 0 : cboBRIchijiRental->currentIndex();
    c.classMark = edtBRClassMark->text();
    c.cntFrom = edtBRRentalCntFrom->text();
    c.cntTo = edtBRRentalCntTo->text();
    c.byPages = chkBRTotalPageCalc->isChecked();
    c.group = cfGroupChoice(mBR);
    c.notRenId = chkBRNotRenId->isChecked();
    c.notUnknown = chkBRNotUnKnownFlg->isChecked();
    c.notLost = chkBRNotLostId->isChecked();
    c.notLoss = chkBRNotLossId->isChecked();
    c.withInvalidUsers = chkValid_flg->isChecked();
    QString cond =
        QStringLiteral("貸出期間：") + edtBRRentalDateFrom->text() + QStringLiteral("～") + edtBRRentalDateTo->text();
    if (c.receUse)
        cond +=
            QStringLiteral("　受入期間：") + edtBRReceDateFrom->text() + QStringLiteral("～") + edtBRReceDateTo->text();
    cond += fGroupText(mBR);
    if (!c.classMark.isEmpty()) cond += QStringLiteral("　NDC先頭文字：") + c.classMark;
    cond += countText(c.cntFrom, c.cntTo);
    // Follows the same order as the reader ranking: clear, fill, keep the conditions, read back,
    // show.
    mBookRows.clear();
    dbgBookRanking->setRowCount(0);
    cpFillBookRanking(*pconMain, c, cfGetClientKey());
    mBookCond = c;
    mstrBookRankingCond = cond;
    mintBRIchijiRental = c.ichiji;
    mBookRows = cfReadBookRanking(c, cfGetClientKey(), 0);
    pShowBookRows();
}

// Turns the chosen range into the highest rank to show, where 0 stands for no limit. Index 0, no
// selection (-1) and anything from 8 up give 0; indexes 1 to 7 take their limit from the table.
int TfPrCalc::fRankLimit(const QComboBox* c) {
    const int i = c->currentIndex();
    return i <= 0 || i >= 8 ? 0 : kRankRanges[i].intRankMax;
}

void TfPrCalc::pShowUserRows() {
    const int limit = fRankLimit(cmbURRankRange);
    dbgUserRanking->setRowCount(0);
    for (const TUserRankRow& r : mUserRows) {
        // The limit is compared with the rank, not with the number of rows, so ties stay together:
        // with a limit of 10, ranks 9, 10, 10 and 12 give three rows. Skipping instead of stopping
        // means the rows need not be in order of school rank, which is the rank tested even when
        // the list is sorted by class.
        if (limit > 0 && r.global_rank > limit) continue;
        const int row = dbgUserRanking->rowCount();
        dbgUserRanking->insertRow(row);
        // The cells must follow the order of the headings in pBuildUserTab. An empty attendance
        // number is shown as 0番.
        calcSetRow(dbgUserRanking, row,
                   {QString::number(r.global_rank), QString::number(r.grade_rank), QString::number(r.class_rank),
                    r.grade_name, r.class_name + QStringLiteral("組"),
                    (r.attend_no.isEmpty() ? QStringLiteral("0") : r.attend_no) + QStringLiteral("番"), r.user_name,
                    r.sex_name, r.user_id, cfGrouped(r.rental_cnt), cfGrouped(r.page_cnt)},
                   9);
    }
    btnUserRankingPrint->setEnabled(dbgUserRanking->rowCount() > 0);
}

void TfPrCalc::pShowBookRows() {
    const int limit = fRankLimit(cmbBRRankRange);
    dbgBookRanking->setRowCount(0);
    for (const TBookRankRow& r : mBookRows) {
        if (limit > 0 && r.ranking > limit) continue;
        const int row = dbgBookRanking->rowCount();
        dbgBookRanking->insertRow(row);
        // The long text columns are cut to 255 characters for the grid; mBookRows keeps the full
        // text.
        calcSetRow(dbgBookRanking, row,
                   {QString::number(r.ranking), r.title1.left(255), r.naiyou.left(255), r.writerlist.left(255),
                    r.publica.left(255), r.askmarc_str, cfGrouped(r.rental_cnt), cfGrouped(r.page_cnt)},
                   6);
    }
    btnBookRankingPrint->setEnabled(dbgBookRanking->rowCount() > 0);
}

void TfPrCalc::cmbURRankRangeChange() {
    // Filters the rows already in memory again. Before a first result there is nothing to show,
    // and the handler does nothing.
    if (!mUserRows.isEmpty()) pShowUserRows();
}

void TfPrCalc::cmbBRRankRangeChange() {
    if (!mBookRows.isEmpty()) pShowBookRows();
}

void TfPrCalc::btnUserRankingPrintClick() {
    // The template is checked first, so that no extraction is run for a report that could not be
    // made.
    if (!fCheckTemplate(QString::fromUtf8(kUserTemplate))) return;
    QVector<TUserRankRow> rows;
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        // The figures printed are those of the database now, under the last extraction's conditions.
        cpFillUserRanking(*pconMain, mUserCond, cfGetClientKey());
        // Two reads of the same fresh work rows: the full list replaces the one behind the grid,
        // while the second is cut to the chosen rank range for the printout.
        mUserRows = cfReadUserRanking(mUserCond, cfGetClientKey(), 0);
        rows = cfReadUserRanking(mUserCond, cfGetClientKey(), fRankLimit(cmbURRankRange));
    } catch (const std::exception& e) {
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
    // Redraws the grid from the new figures so that screen and paper agree. The fresh extraction
    // may have come back empty, which is why the rows are tested again below.
    pShowUserRows();
    if (rows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TRankHead h;
    h.printed = QStringLiteral("印刷日 ") + cfDateStr(QDate::currentDate());
    // Uses the mode stored at extraction, because the user may have changed the combo box since
    // then. With the box hidden, the heading gets no such text.
    if (!cboURIchijiRental->isHidden()) h.ichiji = cfGetIchijiCountText(mintURIchijiRental);
    h.cond = mstrUserRankingCond;
    h.classNewPage = !chkURClassNewPage->isHidden() && chkURClassNewPage->isChecked();
    h.spClassMode = mUserCond.group.spClassMode;
    h.perSheet = cfSheetMaxPage();
    TReadingReport r;
    r.templatePath = cfGetXlsPath() + QString::fromUtf8(kUserTemplate);
    r.sheet = r.caption = QStringLiteral("利用者別順位");
    r.saveName = cfGetUserDataPath() + QString::fromUtf8(kUserTemplate);
    try {
        // The lambda holds rows and h by reference, so it may only be called while this method is
        // still running.
        cpRunReadingReport(this, mpID, r,
                           [&](int id, const TStatStep& step) { return cpFillUserRankReport(id, rows, h, step); });
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

void TfPrCalc::btnBookRankingPrintClick() {
    if (!fCheckTemplate(QString::fromUtf8(kBookTemplate))) return;
    QVector<TBookRankRow> rows;
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        // The rows of the last extraction, as the grid shows them: not extracted a second time.
        rows = cfReadBookRanking(mBookCond, cfGetClientKey(), fRankLimit(cmbBRRankRange));
    } catch (const std::exception& e) {
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
    pShowBookRows();
    if (rows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TRankHead h;
    h.printed = QStringLiteral("印刷日 ") + cfDateStr(QDate::currentDate());
    if (!cboBRIchijiRental->isHidden()) h.ichiji = cfGetIchijiCountText(mintBRIchijiRental);
    h.cond = mstrBookRankingCond;
    // Unlike the conditions, this choice affects only the layout, so the current tick is read at
    // print time.
    h.outPages = chkBROutPageCnt->isChecked();
    h.perSheet = cfSheetMaxPage();
    TReadingReport r;
    r.templatePath = cfGetXlsPath() + QString::fromUtf8(kBookTemplate);
    r.sheet = QStringLiteral("書誌別順位");
    // The caption differs from the sheet name here, while the reader report uses one text for
    // both.
    r.caption = QStringLiteral("書誌人気ランキング一覧");
    r.saveName = cfGetUserDataPath() + QString::fromUtf8(kBookTemplate);
    try {
        cpRunReadingReport(this, mpID, r,
                           [&](int id, const TStatStep& step) { return cpFillBookRankReport(id, rows, h, step); });
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

}  // namespace bokla
