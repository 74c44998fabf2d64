/*
 * Runs a screen of four lending statistics, per class or per person, by NDC class or by month. One
 * builder makes the four pages from an index, a name prefix and a kind and keeps their fields in
 * mPages, so the later steps are shared. FormCreate must run before any print, because it reads
 * the privilege values and sets the default conditions. A print button leads to pRun, which checks
 * the input, takes the conditions once, fetches the rows into the list kept for that kind and
 * fills a report template from them.
 */
#include "printing/reading/PrReadingList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "foundation/Barcode.h"
#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

namespace {

// The tab frames start at 145 and are 32 high, so their last row is 176, where the pages begin. A
// page of 380 then ends at 556, just above the notice box at 560.
const int kPageTop = 176;
const char* const kTabCaptions[] = {"クラス・分類別", "個人・分類別", "クラス・月別", "個人・月別"};

// Shown on the class pages, where the user chooses the basis of the count. In its example a loan
// made in class 1-1 by a pupil now in 2-3 counts for 1-1 normally, and for 2-3 when the box is
// ticked.
const char* const kClassMemo =
    "【カウント方法について】\n"
    "　貸出期間を２００９年４月１日～２０１１年３月３１日とした場合、集計期間は２年になります。\n"
    "　ここでのポイントは「貸出時の学年組」「現在の学年組」の違いです。\n"
    "　「現在の利用者基準でカウントする」にチェックを入れると現在の年組を構成している利用者の"
    "今までの合計が見れます。逆にチェックをしない場合は「年組での傾向」が見れることになります。\n"
    "　目的に応じて使い分けてください。\n"
    "　　例）\n"
    "　　　２００９年５月１日にＡさんに貸し出した本は（１年１組から２年３組に進級したとします）\n"
    "　　　　貸出時：小学１年１組\n"
    "　　　　現在　：小学２年３組\n"
    "　　　通常のカウント方法では「貸出時の年組」が基準になります。この本は１年１組として数えます。\n"
    "　　　現在の利用者基準では「現在の年組」が基準となり、この本は２年３組として数えます。";
// The shorter text for the personal pages, where counting by the present class is fixed.
const char* const kPersonMemo =
    "【カウント方法について】\n"
    "　貸出期間を２００９年４月１日～２０１１年３月３１日とした場合、集計期間は２年になります。\n"
    "　「現在の利用者基準でカウントする」ので現在の年組を構成している利用者の今までの合計\n"
    "　が見れます。";

// Text that does not fit the pattern gives an invalid QDate, not an error, so pRun checks both
// fields before it relies on the result.
QDate dateOf(const QLineEdit* e) { return QDate::fromString(e->text(), QStringLiteral("yyyy/MM/dd")); }

}  // namespace

TfPrReadingList::TfPrReadingList(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("読書傾向一覧印刷"),
                    QStringLiteral("クラス毎や個人の貸出件数の統計を出します。")) {
    setObjectName(QStringLiteral("fPrReadingList"));
    pBuildTabs();
    // The index ties a page to its tab (index plus one), its caption and its print handler, so the
    // order here must match theirs. The prefix goes into the object names of the page's fields.
    pBuildPage(0, "CN", TTrendKind::ClassNdc);
    pBuildPage(1, "PN", TTrendKind::PersonNdc);
    pBuildPage(2, "CM", TTrendKind::ClassMonth);
    pBuildPage(3, "PM", TTrendKind::PersonMonth);
    pBuildNotes();
}

TfPrReadingList::~TfPrReadingList() = default;

void TfPrReadingList::pBuildTabs() {
    auto* guide = cfPlaced<QFrame>(this, "pnlGuide", QRect(8, 60, 1008, 80));
    const char* const lines[] = {"クラス・分類別：指定期間中のクラスの貸出冊数をNDC分類毎に集計します。",
                                 "個人・分類別：指定期間内の個人の貸出冊数をNDC分類毎に集計します。",
                                 "クラス・月別：クラスの貸出冊数を月毎に1年分集計します。",
                                 "個人・月別：個人の貸出冊数を月毎に1年分集計します。"};
    for (int i = 0; i < 4; ++i)
        cfPlacedLabel(guide, nullptr, QString::fromUtf8(lines[i]), QRect(8, 1 + 18 * i, 900, 24));
    for (int i = 0; i < 4; ++i) {
        // Each frame is one pixel larger than its tab on every side, and tabs follow at steps of
        // 94: the second tab stands at 102, its frame at 101. FormCreate uses these same two
        // positions when it closes a gap.
        auto* shp = cfPlaced<QFrame>(this, QStringLiteral("shpTab%1").arg(i + 1), QRect(7 + 94 * i, 145, 96, 32));
        shp->setFrameShape(QFrame::Box);
        // The number is captured by value because the click comes long after the loop has ended.
        // Tabs count from 1, mPages from 0.
        auto* tab = new TTabStrip(this, QString::fromUtf8(kTabCaptions[i]), [this, i] { pnlTabClick(i + 1); });
        tab->setObjectName(QStringLiteral("pnlTab%1").arg(i + 1));
        tab->setGeometry(8 + 94 * i, 146, 94, 30);
    }
}

void TfPrReadingList::pBuildPage(int index, const char* prefixText, TTrendKind kind) {
    const QString prefix = QLatin1String(prefixText);
    Page& p = mPages[index];
    p.kind = kind;
    const bool person = kind == TTrendKind::PersonNdc || kind == TTrendKind::PersonMonth;
    const bool month = kind == TTrendKind::ClassMonth || kind == TTrendKind::PersonMonth;
    p.base = cfPlaced<QFrame>(this, QStringLiteral("pnlTab%1Base").arg(index + 1), QRect(8, kPageTop, 1008, 380));
    auto* box = cfPlaced<QGroupBox>(p.base, nullptr, QStringLiteral("条件設定"), QRect(0, 0, 540, 330));
    // A page gets either a start month or a from/to pair, never both. FormCreate, pTabChanged,
    // fPageCond and pRun all tell the two sorts apart by whether p.from is set.
    if (month) {
        cfPlacedLabel(box, nullptr, QStringLiteral("集計開始年月"), QRect(10, 24, 90, 24));
        p.month = cfPlaced<QLineEdit>(box, QStringLiteral("edt%1RentalStMonth").arg(prefix), QRect(104, 24, 80, 24));
        // Only digits are accepted, and the slash stays in the text even when nothing has been
        // typed, which fInputCheckMonth has to allow for.
        p.month->setInputMask(QStringLiteral("9999/99;_"));
        p.month->setAttribute(Qt::WA_InputMethodEnabled, false);
        cpBindFocusColours(p.month);
    } else {
        // Tags 0 and 1 on the first page, 2 and 3 on the second.
        const TPeriodFields period =
            cfAddPeriodFields(this, box, QStringLiteral("集計期間"), QStringLiteral("edt%1RentalDateFrom").arg(prefix),
                              QStringLiteral("edt%1RentalDateTo").arg(prefix), index * 2, 10, 24);
        p.from = period.from;
        p.to = period.to;
    }
    cpBuildGroupFilter(this, box, p.filter, prefix, 56, QStringLiteral("通常印刷"), false);

    p.now = cfPlaced<QCheckBox>(box, QStringLiteral("chk%1NowClassCalc").arg(prefix),
                                person ? QStringLiteral("現在の利用者基準でカウントする（固定）")
                                       : QStringLiteral("現在の利用者基準でカウントする"),
                                QRect(10, 120, 420, 24));
    // p.option has two meanings: on personal pages it leaves out zero totals, on class pages it
    // counts graduates and invalid records too. fPageCond must read it by the same split.
    if (person) {
        p.now->setChecked(true);
        p.now->setEnabled(false);
        cfPlacedLabel(box, nullptr, QStringLiteral("出力の対象"), QRect(10, 150, 90, 24));
        p.option = cfPlaced<QCheckBox>(box, QStringLiteral("chk%1ZeroSkip").arg(prefix),
                                       QStringLiteral("集計0を印刷しない"), QRect(104, 150, 300, 24));
    } else {
        p.option = cfPlaced<QCheckBox>(box, QStringLiteral("chk%1UseInvalidData").arg(prefix),
                                       QStringLiteral("卒業・無効データもカウントする"), QRect(10, 150, 300, 24));
    }
    // These names are listed in page order and do not follow the prefix scheme, so they cannot be
    // built from it.
    static const char* const ichijiNames[] = {"cboClassNDCIchiji", "cboPersonNDCIchiji", "cboClassMonthIchiji",
                                              "cboPersonMonthIchiji"};
    p.ichiji = cfPlaced<QComboBox>(box, QLatin1String(ichijiNames[index]), QRect(10, 184, 220, 24));
    p.ichiji->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                        QStringLiteral("一時貸出のみカウントする")});

    static const char* const memoNames[] = {"Memo1", "memPBCountComment", "Memo2", "Memo3"};
    auto* memo = new QPlainTextEdit(QString::fromUtf8(person ? kPersonMemo : kClassMemo), p.base);
    memo->setObjectName(QLatin1String(memoNames[index]));
    memo->setReadOnly(true);
    memo->setGeometry(550, 6, 456, 260);
    if (person) memo->setEnabled(false);

    static const char* const buttons[] = {"btnClassNDCPrint", "btnPersonNDCPrint", "btnClassMonthPrint",
                                          "btnPersonMonthPrint"};
    p.print = cfPlacedButton(p.base, buttons[index], QStringLiteral("集計印刷"), QRect(806, 280, 200, 50));
    connect(p.print, &QPushButton::clicked, this, [this, index] { pRun(index); });
}

void TfPrReadingList::pBuildNotes() {
    auto* notice = cfPlaced<QGroupBox>(this, "grpNotice", QStringLiteral("予想外の学年が表示されるお客様へ"),
                                       QRect(8, 560, 1008, 128));
    const char* const lines[] = {"表示される学年に予想外の学年がある場合は以下のことが考えられます。",
                                 "　　「飛び級」「進級無し」「登録年度の間違い」",
                                 "これらの場合は例外者の表示が通常進級者と別学年に表示されることがあります。",
                                 "履歴データに基づいて学年処理を行っていますので修正は出来ません。",
                                 "修正が必要な場合は印刷画面で「保存」を選びExcelで修正してご使用下さい。"};
    for (int i = 0; i < 5; ++i)
        cfPlacedLabel(notice, nullptr, QString::fromUtf8(lines[i]), QRect(10, 20 + 20 * i, 980, 24));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("それぞれ条件を入れて[集計印刷]を押すと集計の印刷プレビューが表示されます。"),
                  QRect(12, 700, 900, 24));
    cfPlacedLabel(this, nullptr, QStringLiteral("※個人の集計は出席番号が登録されていないと正しく出ません。"),
                  QRect(12, 724, 900, 24));
}

void TfPrReadingList::FormCreate() {
    TfReportFrame::FormCreate();
    mblnFormVoice = false;
    // Both values are read once on opening. The tab display below, fPageCond and pRun all test
    // them, and the three tests must agree.
    mblnPrivChk = cfPrivChk();
    mintPrivLevel = cfLibraryPrivLevel();
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Eleven months back plus the current one make a year: opened in May 2024, the field starts at
    // 2023/06.
    const QString startMonth = first.addMonths(-11).toString(QStringLiteral("yyyy/MM"));
    pGetSpClass();
    const bool ichiji = cfIchijiOptionShown();
    for (Page& p : mPages) {
        if (p.from) {
            p.from->setText(cfDateStr(first));
            // Going to the next month's first day and back one day finds the month's end whatever
            // its length, so 2023/02/01 gives 2023/02/28.
            p.to->setText(cfDateStr(first.addMonths(1).addDays(-1)));
        } else {
            p.month->setText(startMonth);
        }
        cpSetupGroupFilter(p.filter, marySpClassRec);
        p.ichiji->setCurrentIndex(0);
        p.ichiji->setVisible(ichiji);
    }
    for (TTrendLines* l : {&maryClassNDCRec, &maryPersonNDCRec, &maryClassMonthRec, &maryPersonMonthRec}) l->clear();
    intActiveTab = 1;
    cpSetTabPanel(this, 1, 1);
    // Pupils' own records only for operators who may see names, in a library that shows them.
    if (!mblnPrivChk || mintPrivLevel >= 1) {
        // The widgets are found by the object names given in pBuildTabs; a renamed one would be
        // passed over silently and stay visible.
        for (const char* n : {"pnlTab2", "shpTab2", "pnlTab4", "shpTab4"})
            if (QWidget* w = findChild<QWidget*>(QLatin1String(n))) w->setVisible(false);
        // With the second tab hidden, the third moves into its place.
        if (QWidget* w = findChild<QWidget*>(QStringLiteral("pnlTab3"))) w->move(102, w->y());
        if (QWidget* w = findChild<QWidget*>(QStringLiteral("shpTab3"))) w->move(101, w->y());
    }
    pTabChanged(1);
}

// Drops the fetched rows of all four statistics, so none stay in memory should the form object
// outlive its closing.
void TfPrReadingList::FormClose() {
    for (TTrendLines* l : {&maryClassNDCRec, &maryPersonNDCRec, &maryClassMonthRec, &maryPersonMonthRec}) l->clear();
    TfReportFrame::FormClose();
}

// Puts the cursor in the page's first condition field. Numbers outside 1 to 4 are ignored, since
// they would index past mPages.
void TfPrReadingList::pTabChanged(int tag) {
    if (tag < 1 || tag > 4) return;
    const Page& p = mPages[tag - 1];
    QLineEdit* first = p.from ? p.from : p.month;
    first->setFocus();
}

// Tells an empty month from a wrong one with separate messages, and returns to the field in both
// cases.
bool TfPrReadingList::fInputCheckMonth(QLineEdit* field) {
    QString digits = field->text();
    // An untouched field still holds its slash, so emptiness can only be judged once the mask
    // characters are gone.
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    if (digits.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("集計期間"));
    } else if (!cfDate_Chk(field->text() + QStringLiteral("/01"))) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
    } else {
        return true;
    }
    field->setFocus();
    return false;
}

// Turns a page's fields into query conditions without checking them, so the input checks must come
// first. Fields that do not apply to the page's kind keep their defaults.
TTrendCond TfPrReadingList::fPageCond(int page) const {
    const Page& p = mPages[page];
    TTrendCond c;
    if (p.from) {
        c.from = dateOf(p.from);
        c.to = dateOf(p.to);
    } else {
        c.startMonth = QDate::fromString(p.month->text() + QStringLiteral("/01"), QStringLiteral("yyyy/MM/dd"));
    }
    const bool person = p.kind == TTrendKind::PersonNdc || p.kind == TTrendKind::PersonMonth;
    // Personal statistics always count by the present class, whatever the state of the locked box.
    c.nowClass = person || p.now->isChecked();
    if (person)
        c.zeroSkip = p.option->isChecked();
    else
        c.useInvalid = p.option->isChecked();
    // A hidden option stays at leaving temporary loans out.
    c.ichiji = p.ichiji->isHidden() ? 0 : p.ichiji->currentIndex();
    // The same condition under which the personal tabs are shown, but passed on for class pages as
    // well.
    c.privChk = mblnPrivChk && mintPrivLevel < 1;
    const TGroupChoice g = cfGroupChoice(p.filter);
    c.spClassMode = g.spClassMode;
    c.gradeId = g.gradeId;
    c.classId = g.classId;
    c.spClassId = g.spClassId;
    return c;
}

// Returns the member list itself, so what pRun assigns through it stays with the form. The last
// kind leaves the switch for the final return, which gives every path a value.
TTrendLines& TfPrReadingList::linesOf(TTrendKind kind) {
    switch (kind) {
    case TTrendKind::ClassNdc:
        return maryClassNDCRec;
    case TTrendKind::PersonNdc:
        return maryPersonNDCRec;
    case TTrendKind::ClassMonth:
        return maryClassMonthRec;
    case TTrendKind::PersonMonth:
        break;
    }
    return maryPersonMonthRec;
}

void TfPrReadingList::btnClassNDCPrintClick() { pRun(0); }
void TfPrReadingList::btnPersonNDCPrintClick() { pRun(1); }
void TfPrReadingList::btnClassMonthPrintClick() { pRun(2); }
void TfPrReadingList::btnPersonMonthPrintClick() { pRun(3); }

// The common path of all four print buttons. Each failed step ends the run, and the cheap checks
// on input and template come before the query.
void TfPrReadingList::pRun(int page) {
    Page& p = mPages[page];
    const bool person = p.kind == TTrendKind::PersonNdc || p.kind == TTrendKind::PersonMonth;
    // The personal statistics run only where the screen offers them.
    if (person && (!mblnPrivChk || mintPrivLevel >= 1)) return;
    if (p.from) {
        const QString what = QStringLiteral("集計期間");
        if (!fInputCheckDate(p.from, true, what) || !fInputCheckDate(p.to, true, what)) return;
        // A reversed period would only end in "nothing to print".
        if (dateOf(p.from) > dateOf(p.to)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00154"), mtInformation, mbOK, QStringLiteral("OK"));
            p.from->setFocus();
            return;
        }
    } else if (!fInputCheckMonth(p.month)) {
        return;
    }
    TTrendLines& lines = linesOf(p.kind);
    // From here on the previous result is gone, so a run that stops at the template or in the
    // query leaves an empty list, not rows of older conditions.
    lines.clear();
    const TTrendReport rep = cfTrendReport(p.kind);
    if (!fCheckTemplate(rep.file)) return;
    // Taken once, so that the query, the heading and the sheet all use the same conditions.
    const TTrendCond cond = fPageCond(page);
    TTrendHead head;
    if (p.from) {
        head.period = p.from->text() + QStringLiteral("～") + p.to->text();
    } else {
        // A month page has no end field, so the printed period runs from the first window's first
        // day to the last window's last day. The window labels become the month headings.
        const QVector<TMonthWindow> w = cfMonthWindows(cond.startMonth);
        head.period = cfDateStr(w.front().first) + QStringLiteral("～") + cfDateStr(w.back().last);
        for (const TMonthWindow& m : w) head.months << m.label;
    }
    // isHidden is true only for a widget hidden itself, not for one whose page is out of view, so
    // it tells whether the option is offered at all. If not, the heading stays empty.
    if (!p.ichiji->isHidden()) head.ichiji = cfGetIchijiCountText(cond.ichiji);

    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        lines = cfGetTrendLines(p.kind, cond);
    } catch (const std::exception& e) {
        // The wait window must be closed on this path too, and before the error is shown.
        wait->pEnd();
        cpShowReadingError(this, e);
        return;
    }
    wait->pEnd();
    // An empty result ends with a message, so no blank report is opened.
    if (lines.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TReadingReport r;
    r.templatePath = cfGetXlsPath() + rep.file;
    r.sheet = rep.sheet;
    r.caption = rep.caption;
    r.saveName = cfGetUserDataPath() + rep.file;
    try {
        // The lambda holds references to local variables of this call, so it may only be used
        // until cpRunReadingReport returns.
        cpRunReadingReport(this, mpID, r, [&](int id, const TStatStep& step) {
            return cpFillTrendReport(id, p.kind, lines, cond.spClassMode, head, step);
        });
    } catch (const std::exception& e) {
        cpShowReadingError(this, e);
    }
}

}  // namespace bokla
