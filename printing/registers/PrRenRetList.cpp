/*
 * Runs a screen with three tabs: the loans now out, the history of loans and returns in a period,
 * and the loan history of a single book. The constructor builds the controls, and pSetup then
 * gives them their starting values and decides which tabs and options the library sees. One search
 * handler checks the active tab's input, gathers it into a condition record, runs the query and
 * shows the rows in that tab's grid. The first two tabs also remember the condition of their last
 * successful extraction; printing repeats the query with it and fills an XLS report from the fresh
 * rows, so changed search fields do not affect a printout until the next search.
 */
#include "printing/registers/PrRenRetList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsReport.h"
#include "users/UserData.h"

namespace bokla {

namespace {

// The position in this list is the value that goes into the conditions and the print options,
// since fIchijiOf returns the combo's index: 0 leaves temporary loans out, 1 counts them too and 2
// counts only them. The order must not change.
const QString kRrIchiji[] = {QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                             QStringLiteral("一時貸出のみカウントする")};
// Put into a time field to empty it when a period is reset.
const QString kRrEmptyTime = QStringLiteral("  :  ");

// A tab: a panel that reports a click.
class rrTTabPanel : public QLabel {
public:
    rrTTabPanel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        setCursor(Qt::PointingHandCursor);
    }

    void onClick(std::function<void()> click) { mClick = std::move(click); }

protected:
    // Acts on the press, not the release, and only for the left button. Without a handler set by
    // onClick the press does nothing.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && mClick) mClick();
    }

private:
    std::function<void()> mClick;
};

// The mask fixes the form hh:mm but accepts any digits, so 99:99 can be typed; fCheckPeriod has
// the time checked before a search. The input method is switched off because only digits are
// wanted.
QLineEdit* rrTimeField(QWidget* parent, const char* name, int x, int y) {
    auto* e = cfPlaced<QLineEdit>(parent, name, QRect(x, y, 50, 22));
    e->setInputMask(QStringLiteral("99:99;_"));
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return e;
}

QComboBox* rrIchijiCombo(QWidget* parent, const char* name, int x, int y) {
    auto* c = cfPlaced<QComboBox>(parent, name, QRect(x, y, 200, 22));
    for (const QString& t : kRrIchiji) c->addItem(t);
    return c;
}

// The three inter-library radios, the first chosen.
void rrIllRadios(QWidget* parent, QRadioButton*& both, QRadioButton*& own, QRadioButton*& ill, const char* n1,
                 const char* n2, const char* n3, int x, int y) {
    // The button group makes the three exclusive among themselves whatever other radios the box
    // holds, and it belongs to parent like the buttons. fIllOf reads the set and takes the first
    // one as the case when neither of the others is chosen.
    both = cfPlacedRadio(parent, n1, QStringLiteral("相互貸借借本も含める"), QRect(x, y, 170, 22));
    own = cfPlacedRadio(parent, n2, QStringLiteral("自館本のみ"), QRect(x + 176, y, 100, 22));
    ill = cfPlacedRadio(parent, n3, QStringLiteral("相互貸借借本のみ"), QRect(x + 282, y, 140, 22));
    auto* g = new QButtonGroup(parent);
    g->addButton(both);
    g->addButton(own);
    g->addButton(ill);
    both->setChecked(true);
}

// Fills a row from its first column on. The row must already exist, so callers set the row count
// before. The grid takes ownership of the items and deletes those they replace. centred holds
// column numbers.
void rrSetCells(QTableWidget* grid, int row, const QStringList& cells, const QSet<int>& centred = {}) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* it = new QTableWidgetItem(cells[c]);
        if (centred.contains(c)) it->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row, c, it);
    }
}

// Shortens long texts for the grid only; the row records kept for printing retain the whole text.
QString rrMemo(const QString& s) { return s.left(255); }
QString rrDateText(const QDate& d) { return d.isValid() ? cfDateStr(d) : QString(); }

}  // namespace

// The tabs come first because the three builders that follow place their grids and buttons on the
// panels made there.
TfPrRenRetList::TfPrRenRetList(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("貸出返却一覧"), QStringLiteral("貸出中一覧、貸出返却一覧を出力します。"),
                    TReportFrameStyle{"imgClose", false, QStringLiteral("貸出返却一覧")}) {
    setObjectName(QStringLiteral("fPrRenRetList"));
    pBuildTabs();
    pBuildRentalList();
    pBuildRentalReturnHistory();
    pBuildBookLocalHistory();
}

TfPrRenRetList::~TfPrRenRetList() = default;

// Makes the three clickable tabs and the three panels below them. The panels have the same
// position and size, so only one may be shown at a time.
void TfPrRenRetList::pBuildTabs() {
    const char* const captions[] = {"貸出中", "貸出返却履歴", "蔵書貸出履歴"};
    QLabel** tabs[] = {&pnlTab1, &pnlTab2, &pnlTab3};
    for (int n = 1; n <= 3; ++n) {
        // Tabs are 130 wide and start 132 apart, at x 8, 140 and 272. n is captured by value, so
        // each click reports its own tab number.
        auto* tab = cfPlaced<rrTTabPanel>(this, QStringLiteral("pnlTab%1").arg(n), QString::fromUtf8(captions[n - 1]),
                                          QRect(8 + (n - 1) * 132, 58, 130, 22));
        tab->onClick([this, n] { pnlTabClick(n); });
        *tabs[n - 1] = tab;
    }
    auto* about = cfPlacedLabel(this, "lblTabExplain",
                                QStringLiteral("貸出中：貸出中の蔵書の内容を表示します。\n"
                                               "貸出返却履歴：指定期間内の貸出返却の内容を表示します。\n"
                                               "蔵書貸出履歴：蔵書の貸出履歴を表示します。"),
                                QRect(420, 236, 596, 50));
    about->setStyleSheet(QStringLiteral("background: white; padding: 2px;"));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("[貸出中一覧印刷][貸出返却履歴一覧印刷]を押すと印刷プレビューが表示されます。"),
                  QRect(12, 744, 700, 20));
    for (QWidget** base : {&pnlTab1Base, &pnlTab2Base, &pnlTab3Base}) {
        *base = new QWidget(this);
        (*base)->setGeometry(8, 290, 1008, 452);
    }
    pnlTab1Base->setObjectName(QStringLiteral("pnlTab1Base"));
    pnlTab2Base->setObjectName(QStringLiteral("pnlTab2Base"));
    pnlTab3Base->setObjectName(QStringLiteral("pnlTab3Base"));
}

// Builds the class filter in two forms that lie over each other: a plain one, and one with radios
// that also offers special classes by name. Which form counts depends on whether marySpClassRec
// has entries, as fGroupOf shows. The prefix keeps object names apart, so RL gives cmbRLGradeName
// and RR gives cmbRRGradeName. chkClassNewPage is not made here; the caller must set it before
// pSetupGroupFilter runs.
TRenRetGroupFilter TfPrRenRetList::pBuildGroupFilter(QWidget* box, const QString& prefix, int top) {
    TRenRetGroupFilter g;
    g.pnlNormal =
        cfPlaced<QWidget>(box, QStringLiteral("pnl%1GradeClassNormal").arg(prefix), QRect(10, top + 6, 620, 30));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("学年・クラス"), QRect(0, 4, 80, 22));
    g.grade = cfPlaced<QComboBox>(g.pnlNormal, QStringLiteral("cmb%1GradeName").arg(prefix), QRect(82, 4, 110, 22));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("年"), QRect(196, 4, 16, 22));
    g.cls = cfPlaced<QComboBox>(g.pnlNormal, QStringLiteral("cmb%1ClassName").arg(prefix), QRect(214, 4, 90, 22));
    cfPlacedLabel(g.pnlNormal, nullptr, QStringLiteral("組"), QRect(308, 4, 16, 22));
    g.sort = cfPlaced<QCheckBox>(g.pnlNormal, QStringLiteral("chk%1NenKumiSort").arg(prefix),
                                 QStringLiteral("年組番の順に表示"), QRect(340, 4, 160, 22));

    g.pnlEx = cfPlaced<QGroupBox>(box, QStringLiteral("pnl%1GradeClassEx").arg(prefix), QRect(10, top, 620, 62));
    g.rbtNormal = cfPlacedRadio(g.pnlEx, QStringLiteral("rbt%1GradeClassSelect").arg(prefix),
                                QStringLiteral("通常印刷"), QRect(6, 6, 90, 22));
    g.rbtSp = cfPlacedRadio(g.pnlEx, QStringLiteral("rbt%1SpClassSelect").arg(prefix),
                            QStringLiteral("学級名による印刷"), QRect(6, 34, 130, 22));
    g.lblGradeNameEx = cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("学年・クラス"), QRect(140, 6, 80, 22));
    g.lblGradeNameEx->setObjectName(QStringLiteral("lbl%1GradeNameEx").arg(prefix));
    g.gradeEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1GradeNameEx").arg(prefix), QRect(222, 6, 100, 22));
    g.lblGradeNameExNen = cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("年"), QRect(326, 6, 16, 22));
    g.lblGradeNameExNen->setObjectName(QStringLiteral("lbl%1GradeNameExNen").arg(prefix));
    g.clsEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1ClassNameEx").arg(prefix), QRect(344, 6, 90, 22));
    g.lblClassNameExKumi = cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("組"), QRect(438, 6, 16, 22));
    g.lblClassNameExKumi->setObjectName(QStringLiteral("lbl%1ClassNameExKumi").arg(prefix));
    g.sortEx = cfPlaced<QCheckBox>(g.pnlEx, QStringLiteral("chk%1NenKumiSortEx").arg(prefix),
                                   QStringLiteral("年組番の順に表示"), QRect(460, 6, 150, 22));
    g.lblSpClassNameEx = cfPlacedLabel(g.pnlEx, nullptr, QStringLiteral("学級名"), QRect(140, 34, 80, 22));
    g.lblSpClassNameEx->setObjectName(QStringLiteral("lbl%1SpClassNameEx").arg(prefix));
    g.spEx = cfPlaced<QComboBox>(g.pnlEx, QStringLiteral("cmb%1SpClassNameEx").arg(prefix), QRect(222, 34, 212, 22));
    return g;
}

// Builds the first tab: its conditions in the group box at the top, its grid and print controls on
// pnlTab1Base.
void TfPrRenRetList::pBuildRentalList() {
    grpRentalList = cfPlaced<QGroupBox>(this, "grpRentalList", QStringLiteral("条件設定"), QRect(22, 82, 980, 150));
    QWidget* b = grpRentalList;
    cfPlacedLabel(b, nullptr, QStringLiteral("貸出日"), QRect(10, 22, 48, 22));
    edtRLRentalDateFrom = cfDateField(b, "edtRLRentalDateFrom", QRect(60, 22, 90, 22));
    edtRLRentalTimeFrom = rrTimeField(b, "edtRLRentalTimeFrom", 152, 22);
    // The calendars are numbered across the whole form: 0 and 1 belong to this tab, 2 and 3 to the
    // history tab.
    btnRLCalendar1 = addCalendar(0, edtRLRentalDateFrom, "btnRLCalendar1");
    btnRLCalendar1->setGeometry(204, 22, 24, 22);
    cfPlacedLabel(b, nullptr, QStringLiteral("～"), QRect(232, 22, 16, 22));
    edtRLRentalDateTo = cfDateField(b, "edtRLRentalDateTo", QRect(250, 22, 90, 22));
    edtRLRentalTimeTo = rrTimeField(b, "edtRLRentalTimeTo", 342, 22);
    btnRLCalendar2 = addCalendar(1, edtRLRentalDateTo, "btnRLCalendar2");
    btnRLCalendar2->setGeometry(394, 22, 24, 22);
    btnRLSet1Week = cfPlacedButton(b, "btnRLSet1Week", QStringLiteral("１週間"), QRect(426, 20, 60, 26));
    btnRLSet1Month = cfPlacedButton(b, "btnRLSet1Month", QStringLiteral("１ヶ月"), QRect(490, 20, 60, 26));
    btnRLSet3Month = cfPlacedButton(b, "btnRLSet3Month", QStringLiteral("３ヶ月"), QRect(554, 20, 60, 26));
    // Lies where the three preset buttons are; chkRentalListRangeAllClick shows either this label
    // or the buttons.
    lblRLRentalListRangeAll = cfPlacedLabel(b, "lblRLRentalListRangeAll", QStringLiteral("全期間が対象になっています"),
                                            QRect(426, 22, 200, 22));
    cfPlacedLabel(b, nullptr, QStringLiteral("利用者番号"), QRect(640, 22, 70, 22));
    edtUserIdFrom = cfPlaced<QLineEdit>(b, "edtUserIdFrom", QRect(712, 22, 110, 22));
    cfPlacedLabel(b, nullptr, QStringLiteral("～"), QRect(826, 22, 16, 22));
    edtUserIdTo = cfPlaced<QLineEdit>(b, "edtUserIdTo", QRect(844, 22, 110, 22));
    // Assigns the whole filter record, so chkClassNewPage can be stored in it only after this
    // line; set earlier, it would be overwritten.
    mRL = pBuildGroupFilter(b, QStringLiteral("RL"), 48);
    cboIchijiRental1 = rrIchijiCombo(b, "cboIchijiRental1", 640, 56);
    rrIllRadios(b, Rdo_Ryouhou1, Rdo_Jikan1, Rdo_Ill1, "Rdo_Ryouhou1", "Rdo_Jikan1", "Rdo_Ill1", 10, 118);
    btnSearch1 = cfPlacedButton(b, "btnSearch1", QStringLiteral("抽出"), QRect(860, 96, 100, 44));

    QWidget* p = pnlTab1Base;
    dbgRLRentalList = cfStripedGrid(p, "dbgRLRentalList",
                                    {QStringLiteral("番号"), QStringLiteral("蔵書番号"), QStringLiteral("書名"),
                                     QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("学年"),
                                     QStringLiteral("組"), QStringLiteral("番号"), QStringLiteral("貸出日"),
                                     QStringLiteral("返却予定日"), QString()},
                                    QRect(0, 0, 1008, 392));
    // One width for each heading above. Adding a column means changing the headings, this list,
    // the loop's limit and the cells in pShowRentalList together.
    const int widths[] = {50, 90, 260, 90, 130, 60, 40, 40, 84, 84, 32};
    for (int c = 0; c < 11; ++c) dbgRLRentalList->setColumnWidth(c, widths[c]);
    chkRentalListNotNormal = cfPlaced<QCheckBox>(p, "chkRentalListNotNormal", QStringLiteral("通常貸出・返却を除く"),
                                                 QRect(0, 400, 180, 22));
    chkRentalListRangeAll =
        cfPlaced<QCheckBox>(p, "chkRentalListRangeAll", QStringLiteral("全期間を対象にする"), QRect(190, 400, 170, 22));
    mRL.chkClassNewPage = cfPlaced<QCheckBox>(p, "chkRentalListClassNewPage", QStringLiteral("組毎に改ページする"),
                                              QRect(370, 400, 170, 22));
    btnRentalListPrint =
        cfPlacedButton(p, "btnRentalListPrint", QStringLiteral("貸出中一覧印刷"), QRect(808, 398, 200, 46));

    // The search buttons of all three tabs lead to the same handler, which goes by intActiveTab
    // and not by the button pressed.
    connect(btnSearch1, &QPushButton::clicked, this, [this] { btnSearch3Click(); });
    connect(btnRentalListPrint, &QPushButton::clicked, this, [this] { btnRentalListPrintClick(); });
    connect(chkRentalListRangeAll, &QCheckBox::clicked, this, [this] { chkRentalListRangeAllClick(); });
    connect(chkRentalListNotNormal, &QCheckBox::clicked, this, [this] { chkRentalListRangeAllClick(); });
    connect(btnRLSet1Week, &QPushButton::clicked, this, [this] { pPreset(false, TRenRetPreset::Week); });
    connect(btnRLSet1Month, &QPushButton::clicked, this, [this] { pPreset(false, TRenRetPreset::Month); });
    connect(btnRLSet3Month, &QPushButton::clicked, this, [this] { pPreset(false, TRenRetPreset::ThreeMonths); });
    // Leaving either field turns the typed or scanned text into a user number, so the user sees
    // the value that will be searched for.
    for (QLineEdit* e : {edtUserIdFrom, edtUserIdTo})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { pNormaliseUserId(e); });
}

// Builds the second tab in the same layout as the first, but without a choice for the whole
// period: a history search needs its dates, and fPeriodOf is called with all set to false for it.
void TfPrRenRetList::pBuildRentalReturnHistory() {
    grpRentalReturnHistory =
        cfPlaced<QGroupBox>(this, "grpRentalReturnHistory", QStringLiteral("条件設定"), QRect(22, 82, 980, 150));
    QWidget* b = grpRentalReturnHistory;
    cfPlacedLabel(b, nullptr, QStringLiteral("貸出日"), QRect(10, 22, 48, 22));
    edtRRRentalDateFrom = cfDateField(b, "edtRRRentalDateFrom", QRect(60, 22, 90, 22));
    edtRRRentalTimeFrom = rrTimeField(b, "edtRRRentalTimeFrom", 152, 22);
    addCalendar(2, edtRRRentalDateFrom, "btnRRCalendar1")->setGeometry(204, 22, 24, 22);
    cfPlacedLabel(b, nullptr, QStringLiteral("～"), QRect(232, 22, 16, 22));
    edtRRRentalDateTo = cfDateField(b, "edtRRRentalDateTo", QRect(250, 22, 90, 22));
    edtRRRentalTimeTo = rrTimeField(b, "edtRRRentalTimeTo", 342, 22);
    addCalendar(3, edtRRRentalDateTo, "btnRRCalendar2")->setGeometry(394, 22, 24, 22);
    // These buttons need no members, as they are never hidden or shown later; the group box owns
    // them.
    auto* week = cfPlacedButton(b, "btnRRSet1Week", QStringLiteral("１週間"), QRect(426, 20, 60, 26));
    auto* month = cfPlacedButton(b, "btnRRSet1Month", QStringLiteral("１ヶ月"), QRect(490, 20, 60, 26));
    auto* three = cfPlacedButton(b, "btnRRSet3Month", QStringLiteral("３ヶ月"), QRect(554, 20, 60, 26));
    // As on the first tab, the record is assigned here and chkClassNewPage is added to it further
    // down.
    mRR = pBuildGroupFilter(b, QStringLiteral("RR"), 48);
    cboIchijiRental2 = rrIchijiCombo(b, "cboIchijiRental2", 640, 56);
    rrIllRadios(b, Rdo_Ryouhou2, Rdo_Jikan2, Rdo_Ill2, "Rdo_Ryouhou2", "Rdo_Jikan2", "Rdo_Ill2", 10, 118);
    btnSearch2 = cfPlacedButton(b, "btnSearch2", QStringLiteral("抽出"), QRect(860, 96, 100, 44));

    QWidget* p = pnlTab2Base;
    dbgRentalReturnHistoryList = cfStripedGrid(
        p, "dbgRentalReturnHistoryList",
        {QStringLiteral("処理日"), QStringLiteral("時刻"), QStringLiteral("貸出"), QStringLiteral("返却"),
         QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("利用者番号"), QStringLiteral("学年"),
         QStringLiteral("組"), QStringLiteral("番号"), QStringLiteral("利用者名"), QStringLiteral("貸出日")},
        QRect(0, 0, 1008, 392));
    const int widths[] = {84, 50, 40, 40, 90, 250, 90, 60, 40, 40, 120, 84};
    for (int c = 0; c < 12; ++c) dbgRentalReturnHistoryList->setColumnWidth(c, widths[c]);
    chkRentalReturnHistoryNotNormal = cfPlaced<QCheckBox>(
        p, "chkRentalReturnHistoryNotNormal", QStringLiteral("通常貸出・返却を除く"), QRect(0, 400, 180, 22));
    chkRentalDateAdd =
        cfPlaced<QCheckBox>(p, "chkRentalDateAdd", QStringLiteral("返却に貸出日を印刷する"), QRect(190, 400, 190, 22));
    mRR.chkClassNewPage = cfPlaced<QCheckBox>(p, "chkRentalReturnHistoryClassNewPage",
                                              QStringLiteral("組毎に改ページする"), QRect(390, 400, 170, 22));
    chkReturnOnly = cfPlaced<QCheckBox>(p, "chkReturnOnly", QStringLiteral("返却のみ"), QRect(570, 400, 100, 22));
    btnRentalReturnHistoryPrint =
        cfPlacedButton(p, "btnRentalReturnHistoryPrint", QStringLiteral("貸出返却履歴印刷"), QRect(808, 398, 200, 46));

    connect(btnSearch2, &QPushButton::clicked, this, [this] { btnSearch3Click(); });
    connect(btnRentalReturnHistoryPrint, &QPushButton::clicked, this, [this] { btnRentalReturnHistoryPrintClick(); });
    connect(chkRentalReturnHistoryNotNormal, &QCheckBox::clicked, this, [this] { chkRentalListRangeAllClick(); });
    connect(week, &QPushButton::clicked, this, [this] { pPreset(true, TRenRetPreset::Week); });
    connect(month, &QPushButton::clicked, this, [this] { pPreset(true, TRenRetPreset::Month); });
    connect(three, &QPushButton::clicked, this, [this] { pPreset(true, TRenRetPreset::ThreeMonths); });
}

// Builds the third tab. It has no period fields, searches by one book's number or MARC number, and
// offers no printing.
void TfPrRenRetList::pBuildBookLocalHistory() {
    grpRentalBookLocalHistory =
        cfPlaced<QGroupBox>(this, "grpRentalBookLocalHistory", QStringLiteral("条件設定"), QRect(22, 82, 980, 150));
    QWidget* b = grpRentalBookLocalHistory;
    cfPlacedLabel(b, nullptr, QStringLiteral("貸出日"), QRect(10, 22, 48, 22));
    cfPlacedLabel(b, nullptr, QStringLiteral("全期間が対象"), QRect(60, 22, 120, 22));
    cfPlacedLabel(b, nullptr, QStringLiteral("蔵書番号"), QRect(10, 56, 60, 22));
    edtRBAccn = cfPlaced<QLineEdit>(b, "edtRBAccn", QRect(72, 56, 160, 22));
    cfPlacedLabel(b, nullptr, QStringLiteral("MARC №"), QRect(250, 56, 60, 22));
    edtRBLibMark = cfPlaced<QLineEdit>(b, "edtRBLibMark", QRect(312, 56, 160, 22));
    cboIchijiRental3 = rrIchijiCombo(b, "cboIchijiRental3", 640, 56);
    rrIllRadios(b, Rdo_Ryouhou3, Rdo_Jikan3, Rdo_Ill3, "Rdo_Ryouhou3", "Rdo_Jikan3", "Rdo_Ill3", 10, 118);
    btnSearch3 = cfPlacedButton(b, "btnSearch3", QStringLiteral("抽出"), QRect(860, 96, 100, 44));
    dbgBookLocalRentalHistoryList = cfStripedGrid(
        pnlTab3Base, "dbgBookLocalRentalHistoryList",
        {QStringLiteral("貸出日"), QStringLiteral("時刻"), QStringLiteral("蔵書番号"), QStringLiteral("書名"),
         QStringLiteral("利用者番号"), QStringLiteral("学年"), QStringLiteral("組"), QStringLiteral("番号"),
         QStringLiteral("利用者名"), QStringLiteral("返却日")},
        QRect(0, 0, 1008, 392));
    const int widths[] = {84, 50, 90, 280, 90, 60, 40, 40, 130, 84};
    for (int c = 0; c < 10; ++c) dbgBookLocalRentalHistoryList->setColumnWidth(c, widths[c]);
    connect(btnSearch3, &QPushButton::clicked, this, [this] { btnSearch3Click(); });
    // textEdited fires for typing but not for setText, so the number that pNormaliseAccn writes
    // back does not count as a new edit.
    connect(edtRBAccn, &QLineEdit::textEdited, this, [this] { mblnAccnEdited = true; });
    // Enter is seen here before the form's keys move the focus on.
    edtRBAccn->installEventFilter(this);
}

// Only looks at the key and then passes the event on, so Enter still does its usual work after the
// number has been completed.
bool TfPrRenRetList::eventFilter(QObject* o, QEvent* e) {
    if (o == edtRBAccn && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) pNormaliseAccn();
    }
    return TfReportFrame::eventFilter(o, e);
}

void TfPrRenRetList::FormCreate() {
    TfReportFrame::FormCreate();
    mblnFormVoice = false;
    pblnInitialize = true;
}

void TfPrRenRetList::pSetup() {
    // A library that keeps loan histories only internally shows none of them here.
    const int level = cfRenRetPrivLevel();
    // Levels above 3 restrict the screen: the sort boxes are renamed to grade and class without
    // the attendance number, the two history tabs are hidden below, and the flag goes into the
    // loan list's condition.
    mintPrivLevel2 = level > 3 ? 1 : 0;
    if (mintPrivLevel2 == 1) {
        mRL.sort->setText(QStringLiteral("年組の順に表示"));
        mRL.sortEx->setText(QStringLiteral("年組の順に表示"));
    }
    mintPrivLevel = 0;
    mblnPrivChk = cfPrivChk();

    edtUserIdFrom->clear();
    edtUserIdTo->clear();
    chkRentalListRangeAll->setChecked(true);
    // setChecked does not emit clicked, so the handler is called directly. It also fills the
    // period of the first tab, which the history tab copies a few lines below; the order of these
    // steps matters.
    chkRentalListRangeAllClick();
    btnRentalListPrint->setEnabled(false);
    // Hidden until a class sort is ticked, because a page break for each class makes sense only
    // when the rows are sorted by class.
    mRL.chkClassNewPage->setVisible(false);

    chkRentalDateAdd->setChecked(true);
    edtRRRentalDateFrom->setText(edtRLRentalDateFrom->text());
    edtRRRentalDateTo->setText(edtRLRentalDateTo->text());
    btnRentalReturnHistoryPrint->setEnabled(false);
    mRR.chkClassNewPage->setVisible(false);

    edtRBAccn->clear();
    edtRBLibMark->clear();

    // Has to come before both group filters are set up, since they are given marySpClassRec and
    // choose their form by it.
    pGetSpClass();
    pSetupGroupFilter(mRL);
    pSetupGroupFilter(mRR);

    // When the option is not offered the combos are hidden, and fIchijiOf then returns 0 for them
    // whatever their index.
    const bool ichiji = cfIchijiOptionShown();
    for (QComboBox* c : {cboIchijiRental1, cboIchijiRental2, cboIchijiRental3}) {
        c->setCurrentIndex(0);
        c->setVisible(ichiji);
    }
    for (QLineEdit* f : {edtRLRentalDateFrom, edtRLRentalDateTo, edtRLRentalTimeFrom, edtRLRentalTimeTo,
                         edtRRRentalDateFrom, edtRRRentalDateTo, edtRRRentalTimeFrom, edtRRRentalTimeTo})
        cpBindFocusColours(f);
    intActiveTab = 1;
    cpSetTabPanel(this, 1, 1);
    pTabChanged(1);
    // The tabs themselves are hidden, which leaves no way to click through to the histories; tab 1
    // was made active just above.
    if (mintPrivLevel2 == 1) {
        pnlTab2->setVisible(false);
        pnlTab3->setVisible(false);
    }
    edtUserIdFrom->setFocus();
}

// Connects one filter's controls and gives them their starting state. The handlers keep the
// address of g, so g must be a member that lives as long as the form and never a local copy.
void TfPrRenRetList::pSetupGroupFilter(TRenRetGroupFilter& g) {
    TRenRetGroupFilter* p = &g;
    cpWireGroupFilter(this, g, [this, p] { rbtGradeClassOrSpClassSelectClick(*p); });
    connect(g.sort, &QCheckBox::clicked, this, [p] { p->chkClassNewPage->setVisible(p->sort->isChecked()); });
    connect(g.sortEx, &QCheckBox::clicked, this, [p] { p->chkClassNewPage->setVisible(p->sortEx->isChecked()); });
    cpSetupGroupFilter(g, marySpClassRec);
    // Brings the enabled states into line with the radio chosen during the setup, as no click has
    // run the handler yet.
    if (g.withSpClasses) rbtGradeClassOrSpClassSelectClick(g);
}

// Of the two ways to choose a class only one is usable at a time: the normal radio enables grade,
// class and sort, the other one the special class. The page break box is shown only for the normal
// way with its sort ticked.
void TfPrRenRetList::rbtGradeClassOrSpClassSelectClick(TRenRetGroupFilter& g) {
    const bool normal = g.rbtNormal->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{g.lblGradeNameEx, g.gradeEx, g.lblGradeNameExNen, g.clsEx,
                                                      g.lblClassNameExKumi, g.sortEx})
        w->setEnabled(normal);
    g.lblSpClassNameEx->setEnabled(!normal);
    g.spEx->setEnabled(!normal);
    g.chkClassNewPage->setVisible(normal && g.sortEx->isChecked());
}

// Shows the condition box of the chosen tab; the three boxes share one position.
void TfPrRenRetList::pTabChanged(int tag) {
    grpRentalList->setVisible(tag == 1);
    grpRentalReturnHistory->setVisible(tag == 2);
    grpRentalBookLocalHistory->setVisible(tag == 3);
}

void TfPrRenRetList::FormClose() {
    marySpClassRec.clear();
    TfReportFrame::FormClose();
}

// For the whole period the dates are set to one month back and today, and the times are emptied.
// The fields are then disabled but still hold valid dates, which the search needs because
// fCheckPeriod runs in this case too. On March 31, 2024 the first date becomes 2024/02/29, as
// addMonths stops at the end of a shorter month. Unticking keeps these values and lets the user
// change them.
void TfPrRenRetList::chkRentalListRangeAllClick() {
    const bool all = chkRentalListRangeAll->isChecked();
    if (all) {
        const QDate today = QDate::currentDate();
        edtRLRentalDateFrom->setText(cfDateStr(today.addMonths(-1)));
        edtRLRentalDateTo->setText(cfDateStr(today));
        edtRLRentalTimeFrom->setText(kRrEmptyTime);
        edtRLRentalTimeTo->setText(kRrEmptyTime);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{edtRLRentalDateFrom, edtRLRentalDateTo, edtRLRentalTimeFrom,
                                                      edtRLRentalTimeTo})
        w->setEnabled(!all);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnRLCalendar1, btnRLCalendar2, btnRLSet1Week, btnRLSet1Month, btnRLSet3Month})
        w->setVisible(!all);
    lblRLRentalListRangeAll->setVisible(all);
}

// Sets one tab's period to end today and clears both times, so that times typed earlier do not
// narrow the new period. The clock is read once, so both ends are worked out from the same day
// even at midnight.
void TfPrRenRetList::pPreset(bool history, TRenRetPreset preset) {
    QLineEdit* from = history ? edtRRRentalDateFrom : edtRLRentalDateFrom;
    QLineEdit* to = history ? edtRRRentalDateTo : edtRLRentalDateTo;
    const QDateTime now = QDateTime::currentDateTime();
    from->setText(cfDateStr(cfRenRetPresetFrom(preset, now)));
    to->setText(cfDateStr(now.date()));
    (history ? edtRRRentalTimeFrom : edtRLRentalTimeFrom)->setText(kRrEmptyTime);
    (history ? edtRRRentalTimeTo : edtRLRentalTimeTo)->setText(kRrEmptyTime);
}

// An empty field is left empty, since it stands for an open end of the range.
void TfPrRenRetList::pNormaliseUserId(QLineEdit* field) {
    if (field->text().isEmpty()) return;
    field->setText(cfBarcodeToUserId(field->text().trimmed(), false, cfUserIdLength(), true));
}

// Completes the book number once after each edit. Enter and the search both call this, and the
// flag keeps the second call from converting a number that is already complete.
void TfPrRenRetList::pNormaliseAccn() {
    if (!mblnAccnEdited) return;
    if (!edtRBAccn->text().trimmed().isEmpty()) edtRBAccn->setText(cfMkAccn(edtRBAccn->text().trimmed(), 0, true));
    mblnAccnEdited = false;
}

// Needs both the library to have special classes and the normal radio to be off; without special
// classes the radio's state is ignored.
bool TfPrRenRetList::fSpClassMode(const TRenRetGroupFilter& g) const {
    return !marySpClassRec.isEmpty() && !g.rbtNormal->isChecked();
}

// Reads the class choice from the controls in use, in three cases: by special class name, from the
// plain form when there are no special classes, or from the normal half of the extended form. In
// special class mode grade, class and sort are left at the defaults of the record.
TRenRetGroup TfPrRenRetList::fGroupOf(const TRenRetGroupFilter& g) const {
    TRenRetGroup r;
    r.spClassMode = fSpClassMode(g);
    if (r.spClassMode) {
        r.spClassId = cfGetMasterComboId(g.spEx);
    } else if (marySpClassRec.isEmpty()) {
        r.gradeId = cfGetMasterComboId(g.grade);
        r.classId = cfGetMasterComboId(g.cls);
        r.nenKumiSort = g.sort->isChecked();
    } else {
        r.gradeId = cfGetMasterComboId(g.gradeEx);
        r.classId = cfGetMasterComboId(g.clsEx);
        r.nenKumiSort = g.sortEx->isEnabled() && g.sortEx->isChecked();
    }
    return r;
}

TIllOption TfPrRenRetList::fIllOf(QRadioButton* own, QRadioButton* ill) {
    // Both is what remains when neither of the two narrower radios is chosen.
    return own->isChecked() ? TIllOption::OwnOnly : ill->isChecked() ? TIllOption::IllOnly : TIllOption::Both;
}

int TfPrRenRetList::fIchijiOf(QComboBox* combo) const {
    // A hidden option stays at leaving temporary loans out.
    return combo->isHidden() ? 0 : combo->currentIndex();
}

// Checks the period in steps and stops at the first problem: both dates present, both dates
// acceptable, both times acceptable. An empty date gets the focus, the first one before the
// second. A false result means that no search may start.
bool TfPrRenRetList::fCheckPeriod(QLineEdit* from, QLineEdit* timeFrom, QLineEdit* to, QLineEdit* timeTo) {
    if (cfDateFieldText(from).isEmpty() || cfDateFieldText(to).isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
        (cfDateFieldText(from).isEmpty() ? from : to)->setFocus();
        return false;
    }
    if (!fInputCheckDate(from) || !fInputCheckDate(to)) return false;
    QString t1, t2;
    if (!cfRenRetTime(timeFrom->text(), t1) || !cfRenRetTime(timeTo->text(), t2)) {
        cfMsgBox2(this, QStringLiteral("時刻が正常に指定されていません。"), QStringLiteral("I"), QString(),
                  mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    // Shows the time in the form in which it was understood; an empty time is allowed and leaves
    // its field alone.
    if (!t1.isEmpty()) timeFrom->setText(t1);
    if (!t2.isEmpty()) timeTo->setText(t2);
    // Lets the changed fields be drawn before the query keeps the window busy.
    QCoreApplication::processEvents();
    return true;
}

// Turns the fields into the period of a condition record. It does not look at the results of the
// time conversions, so fCheckPeriod has to pass first, as btnSearch3Click sees to.
TRenRetPeriod TfPrRenRetList::fPeriodOf(QLineEdit* from, QLineEdit* timeFrom, QLineEdit* to, QLineEdit* timeTo,
                                        bool all) const {
    TRenRetPeriod p;
    p.all = all;
    p.from = QDate::fromString(from->text(), QStringLiteral("yyyy/MM/dd"));
    p.to = QDate::fromString(to->text(), QStringLiteral("yyyy/MM/dd"));
    cfRenRetTime(timeFrom->text(), p.timeFrom);
    cfRenRetTime(timeTo->text(), p.timeTo);
    return p;
}

// The first two tabs need a valid period. The third needs exactly one of its two keys: with none,
// or with both, a message appears and nothing is searched.
void TfPrRenRetList::btnSearch3Click() {
    if (intActiveTab == 1) {
        if (!fCheckPeriod(edtRLRentalDateFrom, edtRLRentalTimeFrom, edtRLRentalDateTo, edtRLRentalTimeTo)) return;
    } else if (intActiveTab == 2) {
        if (!fCheckPeriod(edtRRRentalDateFrom, edtRRRentalTimeFrom, edtRRRentalDateTo, edtRRRentalTimeTo)) return;
    } else if (intActiveTab == 3) {
        const bool accn = !edtRBAccn->text().trimmed().isEmpty(), marc = !edtRBLibMark->text().trimmed().isEmpty();
        if (!accn && !marc) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00171"), mtInformation, mbOK, QStringLiteral("OK"));
            return;
        }
        if (accn && marc) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00152"), mtInformation, mbOK, QStringLiteral("OK"));
            return;
        }
        // Covers a search started with the mouse right after typing, when Enter was never pressed
        // in the field.
        pNormaliseAccn();
    } else {
        return;
    }
    fExtracting([this] {
        if (intActiveTab == 1)
            pGetRentalListData();
        else if (intActiveTab == 2)
            pGetRentalReturnHistoryData();
        else
            pGetRentalBookLocalHistoryData();
    });
}

// Collects the condition from the first tab, runs the query and shows the result. The grid is
// emptied first, so old rows do not stand there while the query runs.
void TfPrRenRetList::pGetRentalListData() {
    TRentalListCond c;
    c.period = fPeriodOf(edtRLRentalDateFrom, edtRLRentalTimeFrom, edtRLRentalDateTo, edtRLRentalTimeTo,
                         chkRentalListRangeAll->isChecked());
    // Repeated here so that the two numbers are in their final form when they are read just below,
    // even if editing did not end in the usual way.
    pNormaliseUserId(edtUserIdFrom);
    pNormaliseUserId(edtUserIdTo);
    c.userFrom = edtUserIdFrom->text();
    c.userTo = edtUserIdTo->text();
    c.ichijiRental = fIchijiOf(cboIchijiRental1);
    c.group = fGroupOf(mRL);
    c.notNormal = chkRentalListNotNormal->isChecked();
    c.ill = fIllOf(Rdo_Jikan1, Rdo_Ill1);
    c.privLevel2 = mintPrivLevel2;
    c.privChk = mblnPrivChk;
    dbgRLRentalList->setRowCount(0);
    const TRentalListRows rows = cfRentalListRows(c);  // an error keeps the last extraction's state
    mRentalListCond = c;
    mblnRentalListDone = true;
    // Kept with the condition, so the printed sheet names the mode the rows were extracted with
    // and not what the combo shows by then.
    mintIchijiRental1 = c.ichijiRental;
    pShowRentalList(rows);
}

// Used by the search and by the repeat before printing. It keeps the full rows in mListRows for
// the report, fills the grid and enables the print button only when there are rows; fRerunForPrint
// relies on that button state.
void TfPrRenRetList::pShowRentalList(const TRentalListRows& rows) {
    mListRows = rows;
    dbgRLRentalList->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TRentalListRow& r = rows[i];
        rrSetCells(dbgRLRentalList, i,
                   {QString::number(r.order_no), r.accn, rrMemo(r.title1), r.user_id, r.user_name, r.grade_name,
                    r.class_name, r.attend_no, rrDateText(r.rental_date), rrDateText(r.term_date),
                    rrMemo(r.ren_id_name)},
                   {0});
    }
    btnRentalListPrint->setEnabled(!rows.isEmpty());
}

// The same course as for the loan list: the condition and the done flag are stored only after the
// query has returned, so an exception leaves those of the last good extraction in place.
void TfPrRenRetList::pGetRentalReturnHistoryData() {
    TRentalHistoryCond c;
    c.period = fPeriodOf(edtRRRentalDateFrom, edtRRRentalTimeFrom, edtRRRentalDateTo, edtRRRentalTimeTo, false);
    c.ichijiRental = fIchijiOf(cboIchijiRental2);
    c.group = fGroupOf(mRR);
    c.notNormal = chkRentalReturnHistoryNotNormal->isChecked();
    c.ill = fIllOf(Rdo_Jikan2, Rdo_Ill2);
    c.returnOnly = chkReturnOnly->isChecked();
    c.privChk = mblnPrivChk;
    dbgRentalReturnHistoryList->setRowCount(0);
    const TRentalHistoryRows rows = cfRentalHistoryRows(c);
    mRentalHistoryCond = c;
    mblnRentalHistoryDone = true;
    mintIchijiRental2 = c.ichijiRental;
    pShowHistory(rows);
}

// Keeps the rows for printing and sets the print button as pShowRentalList does. The columns
// centred are the processing date and the two marks.
void TfPrRenRetList::pShowHistory(const TRentalHistoryRows& rows) {
    mHistoryRows = rows;
    dbgRentalReturnHistoryList->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TRentalHistoryRow& r = rows[i];
        rrSetCells(dbgRentalReturnHistoryList, i,
                   {rrDateText(r.rental_return_date), r.rental_return_time, rrMemo(r.rental_mark),
                    rrMemo(r.return_mark), r.accn, rrMemo(r.title1), r.user_id, r.grade_name, r.class_name, r.attend_no,
                    r.user_name, rrDateText(r.rental_date)},
                   {0, 2, 3});
    }
    btnRentalReturnHistoryPrint->setEnabled(!rows.isEmpty());
}

// Keeps no condition, as this tab prints nothing. The old rows are dropped before the query, so a
// failed search leaves both the grid and mBookRows empty.
void TfPrRenRetList::pGetRentalBookLocalHistoryData() {
    TBookHistoryCond c;
    c.accn = edtRBAccn->text().trimmed();
    c.jpno = edtRBLibMark->text();
    c.ichijiRental = fIchijiOf(cboIchijiRental3);
    c.ill = fIllOf(Rdo_Jikan3, Rdo_Ill3);
    c.privChk = mblnPrivChk;
    dbgBookLocalRentalHistoryList->setRowCount(0);
    mBookRows.clear();
    pShowBookHistory(cfBookHistoryRows(c));
}

void TfPrRenRetList::pShowBookHistory(const TBookHistoryRows& rows) {
    mBookRows = rows;
    dbgBookLocalRentalHistoryList->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TBookHistoryRow& r = rows[i];
        rrSetCells(dbgBookLocalRentalHistoryList, i,
                   {rrDateText(r.rental_date), r.rental_time, r.accn, rrMemo(r.title1), r.user_id, r.grade_name,
                    r.class_name, r.attend_no, r.user_name, rrDateText(r.return_date)});
    }
}

// The common course of both printouts: open the report, start the wait window, let fill write the
// pages, then show the preview or cancel, and release the report in either case. fill gets the
// report's id and a step function, and returns false when the user stopped it.
void TfPrRenRetList::pRunPrint(const QString& templateFile, const QString& sheet, const QString& caption,
                               const std::function<bool(int, const TLooseStep&)>& fill) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    // True only between pStart and pEnd, so that the handler below closes a wait window that is
    // still open and does not close one twice.
    bool waiting = false;
    try {
        mpID = cfOpenLooseReport(this, cfGetXlsPath() + templateFile, sheet, true);
        wait->pStart(this, QStringLiteral("印刷準備中"), true);
        waiting = true;
        // Called by the fill as it goes along. Handling events here lets the window redraw and a
        // press on its cancel button arrive; LoopFlg then turns false, and returning it stops the
        // fill.
        const bool done = fill(mpID, [wait](int n, int total) {
            wait->pSetCount(n, total, QStringLiteral("印刷準備中"));
            QCoreApplication::processEvents();
            return wait->LoopFlg;
        });
        wait->pEnd();
        waiting = false;
        if (!done) {
            XlsReportOutCancel(mpID);
        } else {
            XlsReportOptionPutViewCaption(mpID, caption);
            XlsReportOutPreView(mpID, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                                precWindowVar.WindowH);
        }
    } catch (const std::exception& e) {
        if (waiting) wait->pEnd();
        // mpID is still 0 when opening the report failed, as it is reset after each run; then
        // there is nothing to cancel or release.
        if (mpID) {
            XlsReportOutCancel(mpID);
            XlsReportRelease(mpID);
        }
        mpID = 0;
        pShowError(e);
        return;
    }
    XlsReportRelease(mpID);
    mpID = 0;
}

// Repeats the extraction so that the printout shows the present data. The print button tells
// whether rows came back, because rerun ends in a pShow method that sets it; with none left the
// user gets a message and nothing is printed.
bool TfPrRenRetList::fRerunForPrint(const std::function<void()>& rerun, QPushButton* print) {
    if (!fExtracting(rerun)) return false;
    if (!print->isEnabled()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    return true;
}

// Mixes two sources: the page break and the special class grouping are read from the screen at the
// time of printing, while saved carries the temporary loan mode of the last extraction.
TRenRetPrintOpt TfPrRenRetList::fPrintOpt(const TRenRetGroupFilter& g, QComboBox* ichiji, int saved) const {
    TRenRetPrintOpt opt;
    opt.today = QDate::currentDate();
    // The class-break box counts only while it is shown.
    opt.classNewPage = !g.chkClassNewPage->isHidden() && g.chkClassNewPage->isChecked();
    opt.spClassGroup = !marySpClassRec.isEmpty() && g.rbtSp->isChecked();
    // The mode is mentioned on the sheet only when the library offers the option at all.
    opt.showIchiji = !ichiji->isHidden();
    opt.ichijiRental = saved;
    opt.perSheet = cfSheetMaxPage();
    return opt;
}

void TfPrRenRetList::btnRentalListPrintClick() {
    // Without its template, or before a first successful extraction, there is no condition to
    // repeat and nothing happens.
    if (!fCheckTemplate(QString::fromUtf8(kRentalListTemplate)) || !mblnRentalListDone) return;
    // Runs with the stored condition and not with the fields, so edits made since the last search
    // have no effect on the print.
    if (!fRerunForPrint([this] { pShowRentalList(cfRentalListRows(mRentalListCond)); }, btnRentalListPrint)) return;
    const TRenRetPrintOpt opt = fPrintOpt(mRL, cboIchijiRental1, mintIchijiRental1);
    // A copy of its own, so that events handled during the fill cannot exchange the rows under the
    // report.
    const TRentalListRows rows = mListRows;
    pRunPrint(QString::fromUtf8(kRentalListTemplate), QStringLiteral("貸出中一覧"), QStringLiteral("貸出中一覧"),
              [&](int id, const TLooseStep& step) { return cpFillRentalList(id, rows, opt, step); });
}

void TfPrRenRetList::btnRentalReturnHistoryPrintClick() {
    // Read once at the start, so the template chosen here and rentalDateAdd below agree even if
    // the box is changed while the query runs.
    const bool withDate = chkRentalDateAdd->isChecked();
    const QString file = QString::fromUtf8(withDate ? kRentalHistoryDateTemplate : kRentalHistoryTemplate);
    if (!fCheckTemplate(file) || !mblnRentalHistoryDone) return;
    if (!fRerunForPrint([this] { pShowHistory(cfRentalHistoryRows(mRentalHistoryCond)); }, btnRentalReturnHistoryPrint))
        return;
    TRenRetPrintOpt opt = fPrintOpt(mRR, cboIchijiRental2, mintIchijiRental2);
    opt.rentalDateAdd = withDate;
    const TRentalHistoryRows rows = mHistoryRows;
    pRunPrint(file, QStringLiteral("貸出返却処理情報"), QStringLiteral("貸出返却処理情報"),
              [&](int id, const TLooseStep& step) { return cpFillRentalHistory(id, rows, opt, step); });
}

}  // namespace bokla
