// Holdings statistics by NDC class: the class of a copy, the period's four measures, the
// conditions, the per-mille shares, the sheets of the report and the screen's wiring.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Func.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/PrCalcNdc.h"
#include "printing/reading/Reading.h"
#include "shell/Navigation.h"
#include "tests/printing/reading/StatisticsTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Both days belong to the period: a copy received on 1 April 2025 or on 31 March 2026 counts as
// received within it. The row tests put copies into a test library, call cfGetCalcNdcRows with
// these dates and compare the rows it returns. The report tests start from made-up rows, run
// cpCalcNdcRates and then cpFillCalcNdcReport, and read the workbook back. The screen test drives
// the same path through the form's fields and its print button.
const QDate kFrom(2025, 4, 1), kTo(2026, 3, 31);

// The other conditions stay at their defaults, so a test sets just the field it is about. The "no
// condition" case relies on these defaults filtering nothing beyond the fixed rules.
TCalcNdcCond period() {
    TCalcNdcCond c;
    c.from = kFrom;
    c.to = kTo;
    return c;
}

const TCalcNdcRec* rowOf(const TCalcNdcRows& rows, const QString& id) {
    for (const TCalcNdcRec& r : rows)
        if (r.strNdcID == id) return &r;
    return nullptr;
}

// The rows' order is kept, so comparing with a list checks the order of the classes as well as
// which ones came.
QStringList idsOf(const TCalcNdcRows& rows) {
    QStringList ids;
    for (const TCalcNdcRec& r : rows) ids << r.strNdcID;
    return ids;
}

}  // namespace

// One copy per case, so the single row that comes back names the class the copy was counted in.
// With numberOnly the leading ASCII letters are dropped first: E913 becomes 913 and counts in 9. K
// has nothing left after that and falls back to its letter.
TEST(CalcNdcRows, TheClassOfACopy) {
    struct Case {
        const char* name;
        QVariant mark;
        bool alpha, numberOnly;
        const char* row;  // the row the copy counts in
    };
    // A null value, as opposed to the empty string of the case before it; both must end in the
    // unknown row ZZ.
    const QVariant none;
    const Case cases[] = {
        {"a number mark: its first digit", QStringLiteral("913"), true, false, "9"},
        {"a picture book E with letters classified", QStringLiteral("E"), true, false, "E"},
        {"a small e is upper-cased", QStringLiteral("e"), true, false, "E"},
        {"a full-width Ｅ is no class", QStringLiteral("Ｅ"), true, false, "ZZ"},
        {"an empty mark", QString(""), true, false, "ZZ"},
        {"no class mark", none, true, false, "ZZ"},
        {"E without letters classified", QStringLiteral("E"), false, false, "ZZ"},
        {"a letter the library has no class for", QStringLiteral("A12"), true, false, "ZZ"},
        {"E913 by its letter", QStringLiteral("E913"), true, false, "E"},
        {"E913 by its first digit", QStringLiteral("E913"), true, true, "9"},
        {"K with nothing left after the letters", QStringLiteral("K"), true, true, "K"},
        {"a full-width letter is not removed", QStringLiteral("Ｅ913"), true, true, "ZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case: the check for exactly one row holds only if the copy of the
        // previous case is gone.
        TestRows rows;
        // E and K are added as classes, while A is not. That is why A12 falls to ZZ even with
        // letters classified.
        StatsLibrary lib(rows, digitClasses() << QStringLiteral("E") << QStringLiteral("K"));
        NdcCopy n;
        n.classMark = c.mark;
        addNdcCopy(rows, n);
        TCalcNdcCond cond = period();
        cond.alphaUse = c.alpha;
        cond.numberOnly = c.numberOnly;
        TCalcNdcRec total;
        const TCalcNdcRows got = cfGetCalcNdcRows(cond, total);
        EXPECT_EQ(idsOf(got), QStringList{QString::fromUtf8(c.row)});
        // Fatal, because the lines below index the first row.
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].intNdcBookLocalCount, 1);
        // Making one side a std::string compares the text; two char pointers would compare
        // addresses. A known class is named 類 plus its number, the unknown row NDC不明.
        EXPECT_EQ(got[0].strNdcName,
                  c.row == std::string("ZZ") ? QStringLiteral("NDC不明") : QStringLiteral("類") + c.row);
    }
}

// A copy received on the first day is an intake and not opening stock; one withdrawn on the last
// day is an outgo and no longer closing stock. Closing stock is not always start + in - out: a
// copy without an acceptance date that is withdrawn within the period gives 0 + 0 - 1, yet its
// closing count is 0.
TEST(CalcNdcRows, TheFourMeasuresAtThePeriodsEdges) {
    struct Case {
        const char* name;
        QDate received, withdrawn;
        int start, in, out, end;  // -1 start: the row is left out (nothing at the start, in or out)
    };
    const Case cases[] = {
        {"received on the first day", kFrom, {}, 0, 1, 0, 1},
        {"received on the last day", kTo, {}, 0, 1, 0, 1},
        {"withdrawn on the first day", QDate(2024, 5, 1), kFrom, 1, 0, 1, 0},
        {"withdrawn on the last day", QDate(2024, 5, 1), kTo, 1, 0, 1, 0},
        {"received and withdrawn within", QDate(2025, 6, 1), QDate(2025, 9, 1), 0, 1, 1, 0},
        {"no acceptance date, withdrawn within", {}, QDate(2025, 9, 1), 0, 0, 1, 0},
        {"withdrawn after the period", QDate(2024, 5, 1), QDate(2026, 4, 1), 1, 0, 0, 1},
        {"withdrawn before the period", QDate(2024, 5, 1), QDate(2025, 3, 31), -1, 0, 0, 0},
        {"received after the period", QDate(2026, 4, 1), {}, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        StatsLibrary lib(rows, digitClasses());
        NdcCopy n;
        // An empty date in the table is an invalid QDate and stands for no date: not withdrawn, or
        // no acceptance date known.
        n.received = c.received;
        n.withdrawn = c.withdrawn;
        // One fixed price, so each of the four sums must be 1500 times its own count; a price
        // added to the wrong measure shows up at once.
        n.price = 1500;
        addNdcCopy(rows, n);
        TCalcNdcRec total;
        const TCalcNdcRows got = cfGetCalcNdcRows(period(), total);
        // A copy with nothing to report must give no row at all, not a row of zeros. The rest of
        // the loop is skipped because it reads the first row.
        if (c.start < 0) {
            EXPECT_TRUE(got.isEmpty());
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        const TCalcNdcRec& r = got[0];
        // No class mark is set in this test, so the row depends on the default mark of NdcCopy
        // starting with 9.
        EXPECT_EQ(r.strNdcID, QStringLiteral("9"));
        EXPECT_EQ(r.intNdcBookLocalCount, c.start);
        EXPECT_EQ(r.intNdcBookLocalInCount, c.in);
        EXPECT_EQ(r.intNdcBookLocalOutCount, c.out);
        EXPECT_EQ(r.intNdcBookLocalTotalCount, c.end);
        // Exact comparison of doubles is fine here, since 0 and 1500 are represented exactly.
        EXPECT_EQ(r.exdNdcBookLocalPrice, 1500.0 * c.start);
        EXPECT_EQ(r.exdNdcBookLocalInPrice, 1500.0 * c.in);
        EXPECT_EQ(r.exdNdcBookLocalOutPrice, 1500.0 * c.out);
        EXPECT_EQ(r.exdNdcBookLocalTotalPrice, 1500.0 * c.end);
        EXPECT_EQ(total.intNdcBookLocalTotalCount, c.end);
        EXPECT_EQ(total.strNdcName, QStringLiteral("合計"));
    }
}

// Each copy has its own digit as class mark, so the list of class numbers tells exactly which
// copies passed the condition. Copies 3 and 5 appear in no expected list: a borrowed copy and an
// invalid one are left out whatever the condition.
TEST(CalcNdcRows, ConditionsOnTheCopies) {
    TestRows rows;
    StatsLibrary lib(rows, digitClasses());
    // Adds one copy with the given mark, its code names paired with values, the illFlg value (null
    // unless given) and the valid flag.
    auto copy = [&](const char* mark, std::vector<std::pair<QString, QString>> codes, QVariant ill = {},
                    int valid = 1) {
        NdcCopy n;
        n.classMark = QString::fromLatin1(mark);
        n.codes = std::move(codes);
        n.illFlg = ill;
        n.valid = valid;
        addNdcCopy(rows, n);
    };
    const QString est = QStringLiteral("estimate_id"), rec = QStringLiteral("recept_id"),
                  pre = QStringLiteral("present_id"), put = QStringLiteral("hon_putplace_id");
    copy("0", {{est, QStringLiteral("01")}, {rec, QStringLiteral("R1")}, {put, QStringLiteral("P1")}});
    copy("1", {{est, QStringLiteral("02")}, {pre, QStringLiteral("D1")}});
    // Home place and present place differ on purpose: a filter on 02 that read the present place
    // would miss this copy.
    copy("2", {{QStringLiteral("hon_possess_id"), QStringLiteral("02")},
               {QStringLiteral("now_possess_id"), QStringLiteral("01")}});
    copy("3", {}, 2);              // borrowed from another school
    copy("4", {}, 1);              // lent: still ours
    copy("5", {}, QVariant(), 0);  // not valid
    struct Case {
        const char* name;
        std::function<void(TCalcNdcCond&)> set;
        QStringList ids;
    };
    // The text NULL in a condition asks for copies without a value: funding blank gives 2 and 4,
    // because 0 and 1 carry a funding code. The id with quotes must match nothing; read as part of
    // the SQL, its '1'='1' would be true for every copy.
    const Case cases[] = {
        {"no condition", [](TCalcNdcCond&) {}, {"0", "1", "2", "4"}},
        {"funding 01", [](TCalcNdcCond& c) { c.estimateId = QStringLiteral("01"); }, {"0"}},
        {"funding blank", [](TCalcNdcCond& c) { c.estimateId = QStringLiteral("NULL"); }, {"2", "4"}},
        {"source R1", [](TCalcNdcCond& c) { c.receptId = QStringLiteral("R1"); }, {"0"}},
        {"source blank", [](TCalcNdcCond& c) { c.receptId = QStringLiteral("NULL"); }, {"1", "2", "4"}},
        {"donor D1", [](TCalcNdcCond& c) { c.presentId = QStringLiteral("D1"); }, {"1"}},
        {"home place 02, not where it is now", [](TCalcNdcCond& c) { c.possessId = QStringLiteral("02"); }, {"2"}},
        {"shelf P1", [](TCalcNdcCond& c) { c.putplaceId = QStringLiteral("P1"); }, {"0"}},
        {"shelf blank", [](TCalcNdcCond& c) { c.putplaceId = QStringLiteral("NULL"); }, {"1", "2", "4"}},
        {"a quote in an id is only a value",
         [](TCalcNdcCond& c) { c.estimateId = QStringLiteral("0' or '1'='1"); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Conditions start afresh for each case, so they do not add up from one case to the next.
        TCalcNdcCond cond = period();
        c.set(cond);
        TCalcNdcRec total;
        EXPECT_EQ(idsOf(cfGetCalcNdcRows(cond, total)), c.ids);
    }
}

// Each share is rounded on its own and the difference to 1000 goes to the largest class, the first
// one on a tie. Six equal classes give 167 each, 1002 in all, so the first is cut to 165. The row
// that absorbs is flagged even when there is nothing to absorb, as with 333 + 667.
TEST(CalcNdcRows, SharesSumToAThousand) {
    struct Case {
        const char* name;
        std::vector<int> counts;
        std::vector<int> shares;
        int flagged;  // -1 none
    };
    const Case cases[] = {
        {"1/1/1: the first absorbs the rounding", {1, 1, 1}, {334, 333, 333}, 0},
        {"six equal: 167 five times, the first takes 165", {1, 1, 1, 1, 1, 1}, {165, 167, 167, 167, 167, 167}, 0},
        {"the largest absorbs, not the first", {1, 2}, {333, 667}, 1},
        {"the first of two largest", {0, 5, 5}, {0, 500, 500}, 1},
        {"half rounds up: 1 of 8 is 125, 3 of 8 is 375", {1, 3, 4}, {125, 375, 500}, 2},
        {"an empty stock: nothing", {0, 0}, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCalcNdcRows rows;
        TCalcNdcRec total;
        for (int n : c.counts) {
            TCalcNdcRec r;
            // Opening and closing counts are made equal, so both rates and both flags can be
            // checked against one expected list.
            r.intNdcBookLocalCount = r.intNdcBookLocalTotalCount = n;
            // The total's counts are summed here, before the call; cpCalcNdcRates receives them
            // and sets the total's rates.
            total.intNdcBookLocalCount += n;
            total.intNdcBookLocalTotalCount += n;
            rows.push_back(r);
        }
        cpCalcNdcRates(rows, total);
        int sum = 0;
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].intNdcBookLocalRate, c.shares[size_t(i)]) << i;
            EXPECT_EQ(rows[i].intNdcBookLocalTotalRate, c.shares[size_t(i)]) << i;
            EXPECT_EQ(rows[i].blnAdjFlg1, i == c.flagged) << i;
            EXPECT_EQ(rows[i].blnAdjFlg2, i == c.flagged) << i;
            sum += rows[i].intNdcBookLocalRate;
        }
        // With no stock the total's share is 0 and not 1000, and no row is flagged.
        EXPECT_EQ(total.intNdcBookLocalRate, c.flagged < 0 ? 0 : 1000);
        EXPECT_EQ(sum, c.flagged < 0 ? 0 : 1000);
    }
}

// The marks go in as 2, 9, 4 and the rows must come out sorted by class number. The shares are
// already set on return, so cfGetCalcNdcRows does the rounding itself: 333 three times is 999, and
// the first class takes 334.
TEST(CalcNdcRows, ThreeClassesOfOneCopyFromTheDatabase) {
    TestRows rows;
    StatsLibrary lib(rows, digitClasses());
    for (const char* m : {"210", "913", "480"}) {
        NdcCopy n;
        n.classMark = QString::fromLatin1(m);
        addNdcCopy(rows, n);
    }
    TCalcNdcRec total;
    const TCalcNdcRows got = cfGetCalcNdcRows(period(), total);
    ASSERT_EQ(idsOf(got), (QStringList{"2", "4", "9"}));
    EXPECT_EQ(got[0].intNdcBookLocalRate, 334);
    EXPECT_EQ(got[1].intNdcBookLocalRate, 333);
    EXPECT_EQ(got[2].intNdcBookLocalTotalRate, 333);
    EXPECT_EQ(total.intNdcBookLocalRate, 1000);
    // Three copies at the default price of NdcCopy, which must therefore be 1000.
    EXPECT_EQ(total.exdNdcBookLocalPrice, 3000.0);
}

namespace {

// A row stores just the cells it has, so a position past its end gives a null value, which reads
// as an empty string or 0. The sheet index is not checked and must exist.
QVariant cell(const xls::Workbook& wb, int sheet, int row, int col) {
    const xls::Sheet& sh = wb.sheets[size_t(sheet)];
    if (row >= sh.rowCount() || col >= int(sh.rows[size_t(row)].cells.size())) return {};
    return sh.rows[size_t(row)].cells[size_t(col)].value;
}

// The last row is the unknown class and the others are numbered C00, C01 and so on. With n = 11
// that is C00 to C09, then ZZ.
TCalcNdcRows classRows(int n) {
    TCalcNdcRows rows;
    for (int i = 0; i < n; ++i) {
        TCalcNdcRec r;
        r.strNdcID = i == n - 1 ? QStringLiteral("ZZ") : QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
        r.strNdcName = i == n - 1 ? QStringLiteral("NDC不明") : QStringLiteral("分類%1").arg(i);
        r.intNdcBookLocalCount = r.intNdcBookLocalTotalCount = 1;
        r.exdNdcBookLocalPrice = 100;
        rows.push_back(r);
    }
    return rows;
}

// Keeps a report open for one test. The constructor takes the calls in the order needed: template
// in place, report created, file named and started, page begun. The test fills the page and calls
// XlsReportPageEnd before it looks at the workbook. The destructor releases the report also when a
// fatal check leaves the test early.
struct NdcReport {
    int id = 0;
    NdcReport() {
        copyTemplates({kCalcNdcTemplate});
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + QString::fromUtf8(kCalcNdcTemplate));
        XlsReportStartFile(id);
        XlsReportPageBegin(id, QStringLiteral("分類別統計一覧"), QStringLiteral("1"));
    }
    ~NdcReport() { XlsReportRelease(id); }
    // The reference is good only as long as this object lives, since the destructor releases the
    // report it comes from.
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

const int kFirstRow = 7;  // the column markers' row of a sheet

}  // namespace

// A sheet has 21 slots, rows 7 to 27, and the totals take the last one. With 11 classes everything
// fits on one sheet. With 21 the classes fill it to row 27, so the totals move to a second sheet,
// again on row 27.
TEST(CalcNdcReport, RowsPerSheetAndTheTotalsInTheLastSlot) {
    struct Case {
        int rows;
        int sheets;
        int totalsSheet;
    };
    const TCalcNdcHead head{QStringLiteral("2025/04/01～2026/03/31"), QStringLiteral("全て／全て"),
                            QStringLiteral("全て／全て")};
    for (const Case& c : {Case{11, 1, 0}, Case{21, 2, 1}, Case{37, 2, 1}}) {
        SCOPED_TRACE(c.rows);
        NdcReport rep;
        TCalcNdcRows rows = classRows(c.rows);
        TCalcNdcRec total;
        total.strNdcName = QStringLiteral("合計");
        for (const TCalcNdcRec& r : rows) total.intNdcBookLocalCount += r.intNdcBookLocalCount;
        cpCalcNdcRates(rows, total);
        ASSERT_TRUE(cpFillCalcNdcReport(rep.id, rows, total, head));
        // The page is ended before the workbook is read.
        XlsReportPageEnd(rep.id);
        const xls::Workbook& wb = rep.wb();
        ASSERT_EQ(int(wb.sheets.size()), c.sheets);
        // Every sheet carries the head texts.
        EXPECT_EQ(int(findAll(wb, head.period).size()), c.sheets);
        const QVector<Where> totals = findAll(wb, QStringLiteral("合計"));
        ASSERT_EQ(totals.size(), 1);
        EXPECT_EQ(totals[0].sheet, c.totalsSheet);
        EXPECT_EQ(totals[0].row, 27);
        EXPECT_EQ(cell(wb, c.totalsSheet, 27, 2).toDouble(), double(c.rows));
        // The total's share of 1000 per mille is written as 1.0.
        EXPECT_EQ(cell(wb, c.totalsSheet, 27, 3).toDouble(), 1.0);
        // The unknown row: an empty class number, its name, on the last class slot.
        const QVector<Where> unknown = findAll(wb, QStringLiteral("NDC不明"));
        ASSERT_EQ(unknown.size(), 1);
        // Slots are counted from 0 on each sheet. For 37 rows the last index is 36: 36 / 21 gives
        // sheet 1 and 36 % 21 gives slot 15, row 22.
        const int lastSlot = (c.rows - 1) % 21;
        EXPECT_EQ(unknown[0].row, kFirstRow + lastSlot);
        EXPECT_EQ(unknown[0].sheet, (c.rows - 1) / 21);
        // The internal number ZZ must not reach the paper.
        EXPECT_TRUE(cell(wb, unknown[0].sheet, unknown[0].row, 0).toString().isEmpty());
        // The first class's share is written in thousandths of one.
        EXPECT_EQ(cell(wb, 0, kFirstRow, 0).toString(), QStringLiteral("C00"));
        // cpCalcNdcRates has changed the rows in place. With 11 equal classes each share rounds to
        // 91, 1001 in all, so the first gets 90 and its cell holds 0.09.
        EXPECT_DOUBLE_EQ(cell(wb, 0, kFirstRow, 3).toDouble(), rows[0].intNdcBookLocalRate / 1000.0);
    }
}

// The counts are 12 and ten times 1, 22 together. 1 of 22 rounds to 45 per mille, printed as 4.5%.
// 12 of 22 rounds to 545, but 545 + 450 is 995, so the largest class takes the missing 5 and
// prints as 55.0%.
TEST(CalcNdcReport, APdfOfTheReportReadsBack) {
    NdcReport rep;
    TCalcNdcRows rows = classRows(11);
    rows[0].strNdcName = QStringLiteral("総記");
    rows[0].intNdcBookLocalCount = 12;
    rows[0].exdNdcBookLocalPrice = 34567;
    TCalcNdcRec total;
    total.strNdcName = QStringLiteral("合計");
    for (const TCalcNdcRec& r : rows) total.intNdcBookLocalCount += r.intNdcBookLocalCount;
    cpCalcNdcRates(rows, total);
    ASSERT_TRUE(cpFillCalcNdcReport(
        rep.id, rows, total,
        {QStringLiteral("2025/04/01～2026/03/31"), QStringLiteral("全て／全て"), QStringLiteral("図書室／全て")}));
    XlsReportPageEnd(rep.id);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("ndc.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    QProcess p;
    // Needs the pdftotext program on the machine; the final dash sends the text to standard
    // output, where it is read below.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // False after two minutes, and also when the program could not be started.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* s : {"分類別統計一覧", "2025/04/01", "2026/03/31", "図書室／全て", "総記", "NDC不明", "合計",
                          "34,567", "55.0%", "4.5%", "100.0%"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
}

namespace {

// The form reads the library and reports through message boxes, so both must outlive it. The
// members are declared in that order, and TearDown drops the form first.
class CalcNdcScreen : public ::testing::Test {
protected:
    TestRows rows;
    std::unique_ptr<StatsLibrary> lib;
    MsgRecorder boxes;
    std::unique_ptr<TfPrCalcNdc> form;

    void SetUp() override {
        registerReadingScreens();
        copyTemplates({kCalcNdcTemplate});
        lib = std::make_unique<StatsLibrary>(rows, digitClasses());
        // Opened after the screens are registered and the library exists. If it fails, the fatal
        // check in SetUp keeps the test body from running on a null form.
        form = openStatisticsScreen<TfPrCalcNdc>(410);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        form.reset();
        lib.reset();
    }
    // Null when the form has no field of that name; the callers use the result directly.
    QLineEdit* field(const char* name) { return form->findChild<QLineEdit*>(QLatin1String(name)); }
    // Sends real key strokes after emptying the field, so the field's own handling of input takes
    // part. The Home key makes the typing start at the first position. An empty text leaves the
    // field empty.
    void type(const char* name, const QString& text) {
        QLineEdit* e = field(name);
        e->setText(QString());
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClicks(e, text);
    }
    // Presses 集計印刷; the preview's caption and page count, or "" when none came.
    std::pair<QString, int> print() {
        return previewAfterClick(form->findChild<QPushButton*>(QStringLiteral("btnPrint")));
    }
};

}  // namespace

// The steps build on each other. The last refused case leaves a valid period in the fields, and
// the successful print further down uses it without typing it again.
TEST_F(CalcNdcScreen, RefusesBadPeriodsThenPrintsThePreview) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("分類別統計印刷"));
    EXPECT_EQ(field("edtCalcDateFrom")->text(), cfDateStr(QDate::currentDate()));
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("chkNdcAlphaUse"))->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("chkNumberOnly"))->isChecked());
    struct Case {
        const char* name;
        const char *from, *to;
        const char* code;
        // The field that must have the focus after the refusal; empty means it is not checked.
        const char* focus;
    };
    const Case cases[] = {
        {"empty from", "", "20260331", "I00057", "edtCalcDateFrom"},
        {"empty to", "20250401", "", "I00057", "edtCalcDateTo"},
        {"no such day", "20250231", "20260331", "I00013", "edtCalcDateFrom"},
        {"reversed", "20260401", "20260331", "I00154", "edtCalcDateFrom"},
        {"nothing in the library", "20250401", "20260331", "I00089", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, so that the last code is the answer to this print and not to an
        // earlier one.
        boxes.calls.clear();
        type("edtCalcDateFrom", QString::fromLatin1(c.from));
        type("edtCalcDateTo", QString::fromLatin1(c.to));
        EXPECT_TRUE(print().first.isEmpty());
        EXPECT_EQ(boxes.lastCode(), QString::fromLatin1(c.code));
        if (*c.focus) {
            EXPECT_EQ(QApplication::focusWidget(), field(c.focus));
        }
    }
    // Looks at the message of the last case, so the one with nothing in the library must stay at
    // the end of the table.
    EXPECT_EQ(boxes.calls.back().text.contains(QStringLiteral("印刷するデータがありません。")), true);
    // The copies are added while the form is open: the print must read the database at that
    // moment.
    NdcCopy n;
    addNdcCopy(rows, n);
    n.classMark = QStringLiteral("E");
    addNdcCopy(rows, n);
    boxes.calls.clear();
    const auto shown = print();
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(shown.first, QStringLiteral("分類別統計一覧"));
    EXPECT_EQ(shown.second, 1);
    // The digits typed as 20250401 come back in the head as 2025/04/01.
    const TCalcNdcHead head = form->fHeadTexts();
    EXPECT_EQ(head.period, QStringLiteral("2025/04/01～2026/03/31"));
    EXPECT_EQ(head.funding, QStringLiteral("全て／全て"));
    EXPECT_EQ(head.location, QStringLiteral("全て／全て"));
    // The rows go once the report is built.
    EXPECT_TRUE(form->maryCalcNdc.isEmpty());
    QTest::keyClick(form.get(), Qt::Key_F12);
    // Lets events still in the queue run, so that the closing is done before visibility is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}
