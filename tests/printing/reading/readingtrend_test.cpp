// The reading-trend statistics: which loans count and where, the NDC columns and month
// windows, the class lines with grade subtotals, the personal lines, and their sheets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Func.h"
#include "foundation/Session.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/PrReadingList.h"
#include "printing/reading/ReadingTrend.h"
#include "printing/reading/Reading.h"
#include "shell/Navigation.h"
#include "tests/printing/reading/StatisticsTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

using Counts = std::array<int, 13>;

// Builds an expected counter row from pairs of column and number, keeping the sum in index 12. For
// example {{9, 2}, {10, 1}} gives 2 in column 9, 1 in column 10 and 3 in the total. A column named
// twice adds up.
Counts ndc(std::initializer_list<std::pair<int, int>> columns) {
    Counts c{};
    for (auto [col, n] : columns) {
        c[size_t(col)] += n;
        c[12] += n;
    }
    return c;
}

// An expected line. Status 0 is a class, 1 a grade subtotal and 2 the grand total.
struct Line {
    int status;
    QString name;
    Counts counts;
};

// Total lines carry their whole caption in the grade name, so the class name is added only for
// status 0.
QString nameOf(const TTrendLine& l) {
    if (l.intStatus != 0) return l.strGradeName;
    return l.strGradeName + l.strClassName;
}

// A library of pupils: masters, and the test's users and copies in it.
class Trend : public PupilLibraryTest {
protected:
    void SetUp() override { PupilLibraryTest::SetUp(); }
    // Grades are given by id: "006" is shown as １年 and "007" as ２年. Returns the new user's id,
    // which loan() takes.
    QString pupil(const char* grade, const char* cls, int attend = 1, QString name = QStringLiteral("児童")) {
        UserRow u;
        u.grade = QString::fromLatin1(grade);
        u.classId = QString::fromLatin1(cls);
        u.attendNo = attend;
        u.name = name;
        return rows.addUser(u);
    }
    // Calls markedCopy() for each loan, so the mark decides the NDC column. The default day lies
    // inside period() and falls in June, the third month window from April.
    void loan(const QString& user, const QString& mark, QDate day = QDate(2025, 6, 10)) {
        TrendLoan t;
        t.userId = user;
        t.accn = markedCopy(rows, mark);
        t.day = day;
        addTrendLoan(rows, t);
    }
    // The base condition: April 2025 to March 2026, with the month windows starting at the same
    // April. The other fields keep their defaults, which leave out temporary loans and pupils who
    // have left.
    static TTrendCond period() {
        TTrendCond c;
        c.from = QDate(2025, 4, 1);
        c.to = QDate(2026, 3, 31);
        c.startMonth = QDate(2025, 4, 1);
        return c;
    }
};

}  // namespace

TEST(TrendRules, NdcColumnOfTheFirstCharacter) {
    struct Case {
        const char* mark;
        int column;
    };
    // A half-width digit gives its own column and a capital half-width E gives 10. Everything else
    // falls into 11, including an empty mark, a small e and full-width characters, so neither case
    // nor width is evened out first.
    const Case cases[] = {{"9", 9}, {"0", 0}, {"E", 10}, {"e", 11}, {"Ｅ", 11}, {"", 11}, {"０", 11}, {"K", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        EXPECT_EQ(cfNdcColumn(QString::fromUtf8(c.mark)), c.column);
    }
}

TEST(TrendRules, TwelveMonthWindowsFromTheStartMonth) {
    const QVector<TMonthWindow> w = cfMonthWindows(QDate(2024, 11, 1));
    // The size is asserted because the lines below index up to 11.
    ASSERT_EQ(w.size(), 12);
    EXPECT_EQ(w[0].first, QDate(2024, 11, 1));
    EXPECT_EQ(w[0].last, QDate(2024, 11, 30));
    EXPECT_EQ(w[0].label, QStringLiteral("11月"));
    EXPECT_EQ(w[2].label, QStringLiteral("1月"));
    // Three months on from November the window lies in the next year, so both the year and the
    // length of February have to be worked out anew.
    EXPECT_EQ(w[3].first, QDate(2025, 2, 1));
    EXPECT_EQ(w[3].last, QDate(2025, 2, 28));
    // The last window ends on the day before the start month comes round again.
    EXPECT_EQ(w[11].last, QDate(2025, 10, 31));
    EXPECT_EQ(cfMonthWindows(QDate(2023, 11, 1))[3].last, QDate(2024, 2, 29));  // a leap year
}

TEST_F(Trend, ClassLinesWithGradeSubtotalsAndTheGrandTotal) {
    const QString a = pupil("006", "1"), b = pupil("006", "2"), c = pupil("007", "1"), d = pupil("007", "2");
    loan(a, QStringLiteral("913"));
    loan(a, QStringLiteral("913"));
    loan(a, QStringLiteral("E"));
    loan(b, QStringLiteral("e"));
    // Neither mark is the plain capital E, so both loans land in column 11 and not in 10.
    loan(b, QStringLiteral("Ｅ"));
    // A blank mark is still counted, in column 11; the 480 below goes to column 4.
    loan(c, QString());
    loan(c, QStringLiteral("480"));
    loan(d, QStringLiteral("210"));
    loan(d, QStringLiteral("210"), QDate(2025, 3, 31));  // the day before the period
    // The last day belongs to the period. With the loan of 10 June this makes 2 for the pupil,
    // while the one on the day before the start stays out.
    loan(d, QStringLiteral("210"), QDate(2026, 3, 31));  // its last day
    // A loan whose copy has gone from the holdings is not counted by NDC.
    TrendLoan gone;
    // The accession number belongs to no copy made here. The pupil's class therefore stays at 3
    // loans, not 4.
    gone.userId = a;
    gone.accn = QStringLiteral("X-GONE-1");
    addTrendLoan(rows, gone);

    const TTrendLines got = cfGetTrendLines(TTrendKind::ClassNdc, period());
    // Classes come in order, each grade followed by its subtotal. The totals can be checked by
    // hand: 3 + 2 = 5 for the first grade, 2 + 2 = 4 for the second, 9 overall.
    const std::vector<Line> want = {
        {0, QStringLiteral("１年１"), ndc({{9, 2}, {10, 1}})},
        {0, QStringLiteral("１年２"), ndc({{11, 2}})},
        {1, QStringLiteral("１年【合計】"), ndc({{9, 2}, {10, 1}, {11, 2}})},
        {0, QStringLiteral("２年１"), ndc({{11, 1}, {4, 1}})},
        {0, QStringLiteral("２年２"), ndc({{2, 2}})},
        {1, QStringLiteral("２年【合計】"), ndc({{11, 1}, {4, 1}, {2, 2}})},
        {2, QStringLiteral("【総合計】"), ndc({{9, 2}, {10, 1}, {11, 3}, {4, 1}, {2, 2}})},
    };
    // Has to stop the test on a difference, since the loop uses the same index for both lists.
    ASSERT_EQ(got.size(), int(want.size()));
    for (int i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].intStatus, want[size_t(i)].status);
        EXPECT_EQ(nameOf(got[i]), want[size_t(i)].name);
        EXPECT_EQ(got[i].counts, want[size_t(i)].counts);
    }
}

TEST_F(Trend, WhichLoansCount) {
    const QString now2 = pupil("007", "1");  // moved up from 1年1組
    const QString left = pupil("006", "1");
    // Clears the enrolment flag after the pupil is created; the case with useInvalid brings this
    // pupil's loan back in.
    exec(QStringLiteral("update m_user set zaigaku_flg = 0 where lib_id = '%1' and id = '%2'").arg(pstrLibCode, left));
    UserRow staff;
    staff.group = QStringLiteral("02");  // a group not counted in statistics
    const QString teacher = rows.addUser(staff);
    // Writes the grade and class at the time of the loan into the loan itself, apart from the
    // pupil's present placement. An empty QVariant leaves the loan without a flag value.
    auto add = [&](const QString& user, QVariant flg, const char* grade) {
        TrendLoan t;
        t.userId = user;
        t.accn = markedCopy(rows, QStringLiteral("913"));
        t.rentalFlg = flg;
        t.uGrade = QLatin1String(grade);
        t.uClass = QStringLiteral("1");
        addTrendLoan(rows, t);
    };
    // Of these five loans the plain condition counts the first two. Temporary loans raise that to
    // 3 or, asked for alone, give 1; useInvalid adds the loan of the pupil who left, again 3. The
    // teacher's loan appears in no case.
    add(now2, QVariant(), "006");  // no rental_flg: an ordinary loan
    add(now2, 1, "006");
    add(now2, 2, "006");  // temporary
    add(left, 1, "006");
    add(teacher, 1, "006");
    struct Case {
        const char* name;
        // Changes one or two fields of a fresh period(), so no case sees the settings of another.
        std::function<void(TTrendCond&)> set;
        QStringList lines;  // class lines "grade-class:total"
    };
    // Reduces a result to its class lines, such as "006-1:2" for two loans. Subtotals and the
    // grand total are skipped, so a condition that matches nothing gives an empty list.
    auto summary = [](const TTrendLines& lines) {
        QStringList s;
        for (const TTrendLine& l : lines)
            if (l.intStatus == 0)
                s << l.strGradeId + QLatin1Char('-') + l.strClassId + QLatin1Char(':') + QString::number(l.counts[12]);
        return s;
    };
    const Case cases[] = {
        {"loan time, temporary left out", [](TTrendCond&) {}, {"006-1:2"}},
        {"temporary counted too", [](TTrendCond& c) { c.ichiji = 1; }, {"006-1:3"}},
        {"only temporary", [](TTrendCond& c) { c.ichiji = 2; }, {"006-1:1"}},
        {"graduated counted when asked", [](TTrendCond& c) { c.useInvalid = true; }, {"006-1:3"}},
        {"current placement", [](TTrendCond& c) { c.nowClass = true; }, {"007-1:2"}},
        {"grade filter on the loan-time grade", [](TTrendCond& c) { c.gradeId = QStringLiteral("007"); }, {}},
        {"grade filter on the present grade",
         [](TTrendCond& c) {
             // With nowClass set, the grade filter looks at the present grade. The same "007"
             // finds nothing in the case above, where it is compared with the grade stored in the
             // loan.
             c.nowClass = true;
             c.gradeId = QStringLiteral("007");
         },
         {"007-1:2"}},
        {"a blank grade asks for none", [](TTrendCond& c) { c.gradeId = QStringLiteral("NULL"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTrendCond cond = period();
        c.set(cond);
        EXPECT_EQ(summary(cfGetTrendLines(TTrendKind::ClassNdc, cond)), c.lines);
        // The month statistic counts the same loans.
        EXPECT_EQ(summary(cfGetTrendLines(TTrendKind::ClassMonth, cond)), c.lines);
    }
}

TEST_F(Trend, MonthWindowsFromNovemberAcrossFebruary) {
    const QString a = pupil("006", "1");
    for (const QDate& d : {QDate(2024, 10, 31), QDate(2024, 11, 1), QDate(2024, 11, 30), QDate(2025, 2, 28),
                           QDate(2025, 3, 1), QDate(2025, 10, 31), QDate(2025, 11, 1)})
        loan(a, QStringLiteral("913"), d);
    TTrendCond c = period();
    // Only the start month moves. The from and to dates still begin in April 2025, yet loans from
    // November 2024 are expected, so the month statistic goes by its windows and not by the
    // period.
    c.startMonth = QDate(2024, 11, 1);
    const TTrendLines got = cfGetTrendLines(TTrendKind::ClassMonth, c);
    ASSERT_EQ(got.size(), 3);  // the class, the grade's subtotal, the grand total
    // The two November loans fall in window 0, 28 February in 3, 1 March in 4 and 31 October 2025
    // in 11, which makes 5. The first and last dates lie one day outside the twelve months.
    const Counts want = {2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 5};
    // One pupil has all the loans, so the class, its grade and the grand total must be identical.
    for (const TTrendLine& l : got) EXPECT_EQ(l.counts, want);
}

TEST_F(Trend, SpecialClassModeHasOneLinePerSpecialClassAndNoSubtotals) {
    UserRow u;
    u.spclass = QStringLiteral("S1");
    const QString a = rows.addUser(u);
    // The second pupil of S1 is put in grade 007, to show that a special class gathers its pupils
    // across grades.
    u.grade = QStringLiteral("007");
    const QString b = rows.addUser(u);
    u.spclass = QStringLiteral("S2");
    const QString c = rows.addUser(u);
    // Has no special class. This loan is missing from the full list, whose grand total is 3 and
    // not 4.
    const QString none = pupil("006", "2");
    for (const QString& user : {a, b, c, none}) loan(user, QStringLiteral("913"));
    TTrendCond cond = period();
    cond.spClassMode = true;
    cond.nowClass = true;
    for (TTrendKind kind : {TTrendKind::ClassNdc, TTrendKind::ClassMonth}) {
        SCOPED_TRACE(int(kind));
        const TTrendLines got = cfGetTrendLines(kind, cond);
        ASSERT_EQ(got.size(), 3);
        EXPECT_EQ(got[0].strSpClassName, QStringLiteral("ひまわり"));
        EXPECT_EQ(got[0].counts[12], 2);
        EXPECT_EQ(got[1].strSpClassName, QStringLiteral("すみれ"));
        EXPECT_EQ(got[2].intStatus, 2);
        EXPECT_EQ(got[2].counts[12], 3);
        // The text "NULL" asks for pupils without a special class. One pupil fits, so a line with
        // an empty name and the grand total come back.
        cond.spClassId = QStringLiteral("NULL");
        const TTrendLines blank = cfGetTrendLines(kind, cond);
        ASSERT_EQ(blank.size(), 2);
        EXPECT_TRUE(blank[0].strSpClassName.isEmpty());
        EXPECT_EQ(blank[0].counts[12], 1);
        // The condition is shared by both kinds, so the filter has to be cleared before the next
        // round.
        cond.spClassId.clear();
    }
}

TEST_F(Trend, PersonalLinesKeepEveryPupilOfTheClass) {
    const QString a = pupil("006", "1", 1, QStringLiteral("あべ　一郎"));
    const QString b = pupil("006", "1", 2, QStringLiteral("いけだ　花子"));
    // Two pupils without an attendance number and without loans stay two lines.
    UserRow u;
    // An empty value, not zero: these two pupils have nothing in attendance number or counts to
    // tell them apart, so lines merged on those would lose one of them.
    u.attendNo = QVariant();
    u.name = QStringLiteral("うえの　三郎");
    const QString c = rows.addUser(u);
    u.name = QStringLiteral("えもと　四郎");
    const QString d = rows.addUser(u);
    loan(a, QStringLiteral("E"));
    loan(a, QStringLiteral("E"));
    loan(b, QStringLiteral("913"));
    TTrendCond cond = period();
    TTrendLines got = cfGetTrendLines(TTrendKind::PersonNdc, cond);
    QStringList names;
    for (const TTrendLine& l : got) names << l.strUserName;
    EXPECT_EQ(names.size(), 4);
    EXPECT_TRUE(names.contains(QStringLiteral("うえの　三郎")) && names.contains(QStringLiteral("えもと　四郎")));
    ASSERT_GE(got.size(), 2);
    // Takes the pupil from either of the first two places, so this check does not fix the order
    // between them.
    const TTrendLine& first = got[0].strUserName == QStringLiteral("あべ　一郎") ? got[0] : got[1];
    EXPECT_EQ(first.counts, ndc({{10, 2}}));

    // Drops the two pupils without loans; the remaining two are expected in order of attendance
    // number.
    cond.zeroSkip = true;
    got = cfGetTrendLines(TTrendKind::PersonNdc, cond);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].strUserName, QStringLiteral("あべ　一郎"));
    EXPECT_EQ(got[1].strUserName, QStringLiteral("いけだ　花子"));

    // By month: the pupils, then the class total.
    cond.zeroSkip = false;
    got = cfGetTrendLines(TTrendKind::PersonMonth, cond);
    // Four pupils and one class total. The NDC form of the same condition gave four lines and no
    // total.
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(got[4].intStatus, 1);
    EXPECT_EQ(got[4].strUserName, QStringLiteral("【合計】"));
    // All three loans were made on the default day in June.
    EXPECT_EQ(got[4].counts[2], 3);  // June is the third window from April
    EXPECT_EQ(got[4].counts[12], 3);

    // Without the right to see names the lines carry none.
    cond.privChk = false;
    for (const TTrendLine& l : cfGetTrendLines(TTrendKind::PersonNdc, cond)) EXPECT_TRUE(l.strUserName.isEmpty());
}

namespace {

// Holds one report for the length of a test: the constructor leaves it with a page open, ready for
// cpFillTrendReport(), and the destructor releases it. The test has to end the page itself before
// it looks at the workbook.
struct TrendReport {
    int id = 0;
    explicit TrendReport(TTrendKind kind) {
        const TTrendReport r = cfTrendReport(kind);
        // The template is put in place before its path is handed to the report. The temporary byte
        // array lives until the end of this statement, so the pointer is good for the call.
        copyTemplates({r.file.toUtf8().constData()});
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + r.file);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, r.sheet, QStringLiteral("1"));
    }
    ~TrendReport() { XlsReportRelease(id); }
    // The workbook belongs to the report, so the reference must not outlive this object.
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// The rows of a sheet holding exactly the text in any cell.
QVector<QPair<int, int>> cellsWith(const xls::Workbook& wb, const QString& text) {
    QVector<QPair<int, int>> found;
    // Keeps sheet and row, both counted from zero, and drops the column. A row with two matching
    // cells appears twice.
    for (const Where& w : findAll(wb, text)) found.push_back({w.sheet, w.row});
    return found;
}

// One pupil's line with a single loan, so a page total equals the number of lines on the page. The
// name holds class and number, such as 児童1-46, which lets a test find where that line landed.
TTrendLine person(int n, const QString& cls) {
    TTrendLine l;
    l.strGradeId = QStringLiteral("006");
    l.strGradeName = QStringLiteral("１年");
    l.strClassId = cls;
    l.strClassName = cls;
    l.strAttendNo = QString::number(n);
    l.strUserName = QStringLiteral("児童%1-%2").arg(cls).arg(n);
    l.counts = ndc({{9, 1}});
    return l;
}

const int kLineRow = 4;  // the first line's row on a sheet

}  // namespace

TEST(TrendReport, ClassLinesFortyToASheetWithTheHeadingRepeated) {
    TrendReport rep(TTrendKind::ClassNdc);
    TTrendLines lines;
    // Forty class lines fill rows 4 to 43 of the first sheet, so the grand total is the 41st line
    // and has to open a second one.
    for (int i = 0; i < 40; ++i) {
        TTrendLine l;
        l.strGradeName = QStringLiteral("１年");
        l.strClassName = QString::number(i + 1);
        l.counts = ndc({{1, 1}});
        lines.push_back(l);
    }
    TTrendLine grand;
    grand.intStatus = 2;
    grand.strGradeName = grand.strSpClassName = QStringLiteral("【総合計】");
    grand.counts = ndc({{1, 40}});
    lines.push_back(grand);
    TTrendHead head{QStringLiteral("2025/04/01～2026/03/31"), QStringLiteral("[一時貸出もカウントする]"), {}};
    ASSERT_TRUE(cpFillTrendReport(rep.id, TTrendKind::ClassNdc, lines, false, head));
    // The page is closed before the workbook is read.
    XlsReportPageEnd(rep.id);
    const xls::Workbook& wb = rep.wb();
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(cellsWith(wb, head.period).size(), 2);
    EXPECT_EQ(cellsWith(wb, head.ichiji).size(), 2);
    // The last class stands at row 4 + 39 = 43. The sheet adds 組 to the class name, which the line
    // itself does not carry.
    EXPECT_EQ(cellsWith(wb, QStringLiteral("１年40組")), (QVector<QPair<int, int>>{{0, kLineRow + 39}}));
    EXPECT_EQ(cellsWith(wb, QStringLiteral("【総合計】")), (QVector<QPair<int, int>>{{1, kLineRow}}));
    // The total line is coloured, a class line is not.
    const xls::Sheet& s2 = wb.sheets[1];
    EXPECT_EQ(wb.style(s2.rows[size_t(kLineRow)].cells[0].style).fill, 0xFF8080);
    // A fill of -1 stands for a cell without colour.
    EXPECT_EQ(wb.style(wb.sheets[0].rows[size_t(kLineRow)].cells[0].style).fill, -1);
    EXPECT_EQ(s2.rows[size_t(kLineRow)].cells[2].value.toDouble(), 40.0);
    // Each sheet is one printed page.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("trend.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    EXPECT_EQ(pdfPageCount(pdf), 2);
    const QString text = pdfText(pdf);
    for (const char* s : {"１年1組", "１年40組", "【総合計】", "[一時貸出もカウントする]", "2025/04/01"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
}

TEST(TrendReport, PersonalPagesPerClassWithPageTotals) {
    TrendReport rep(TTrendKind::PersonNdc);
    TTrendLines lines;
    // Class 1 needs two sheets, with 45 and 5 pupils. The 3 pupils of class 2 start a third one
    // although the second still has room.
    for (int i = 1; i <= 50; ++i) lines.push_back(person(i, QStringLiteral("1")));
    for (int i = 1; i <= 3; ++i) lines.push_back(person(i, QStringLiteral("2")));
    TTrendHead head{QStringLiteral("2025/04/01～2026/03/31"), QString(), {}};
    ASSERT_TRUE(cpFillTrendReport(rep.id, TTrendKind::PersonNdc, lines, false, head));
    XlsReportPageEnd(rep.id);
    const xls::Workbook& wb = rep.wb();
    ASSERT_EQ(wb.sheets.size(), 3u);
    // The class heading is repeated on both sheets of class 1.
    EXPECT_EQ(cellsWith(wb, QStringLiteral("１年1組")).size(), 2);
    EXPECT_EQ(cellsWith(wb, QStringLiteral("１年2組")).size(), 1);
    const QVector<QPair<int, int>> totals = cellsWith(wb, QStringLiteral("合計"));
    // The heading's column title "合計" is not a total line; the totals stand at row 45 of each line block.
    QVector<int> pageTotals;
    // Only hits at row 4 + 45 = 49 count as totals. That row stays the same on a sheet with few
    // pupils, so the total does not move up under the last name.
    for (const auto& [sheet, row] : totals)
        if (row == kLineRow + 45) {
            const xls::Sheet& sh = wb.sheets[size_t(sheet)];
            pageTotals << int(sh.rows[size_t(row)].cells[14].value.toDouble());
        }
    // Totals are per page and not per class: class 1 shows 45 and 5, never 50.
    EXPECT_EQ(pageTotals, (QVector<int>{45, 5, 3}));
    EXPECT_EQ(cellsWith(wb, QStringLiteral("児童1-46")), (QVector<QPair<int, int>>{{1, kLineRow}}));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("persons.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    EXPECT_EQ(pdfPageCount(pdf), 3);
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("児童1-45")));
}

namespace {

// Builds on the pupils and loans of Trend and adds the screen. Rows can be added before open(),
// which the tests call themselves.
class ReadingListScreen : public Trend {
protected:
    MsgRecorder boxes;
    std::unique_ptr<TfPrReadingList> form;
    // Opens the screen as an operator of its own, with or without the right to see names.
    void open(int privChk = 1) {
        StatisticsOperator op(rows, privChk);
        registerReadingScreens();
        // Templates for all four statistics are copied, since one test prints from several tabs.
        for (TTrendKind k :
             {TTrendKind::ClassNdc, TTrendKind::PersonNdc, TTrendKind::ClassMonth, TTrendKind::PersonMonth})
            copyTemplates({cfTrendReport(k).file.toUtf8().constData()});
        form = openStatisticsScreen<TfPrReadingList>(409);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        // The form has to go before the base class takes down the library it was opened on. The
        // base version is called explicitly because this override replaces it.
        form.reset();
        PupilLibraryTest::TearDown();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        return childOf<T>(form.get(), name);
    }
    // Empties the field directly and then types from the front, so the new text still arrives as
    // key strokes.
    void type(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->setText(QString());
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClicks(e, text);
    }
    // Gives the title and page count of the preview that the click opens. An empty title means
    // that none opened, which is how the tests recognise a refused print.
    std::pair<QString, int> print(const char* button) { return previewAfterClick(child<QPushButton>(button)); }
};

}  // namespace

TEST_F(ReadingListScreen, DefaultsChecksAndThePreviews) {
    const QString a = pupil("006", "1");
    // Lent today, so the loan falls inside the screen's default period, the current month.
    loan(a, QStringLiteral("913"), QDate::currentDate());
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("読書傾向一覧印刷"));
    const QDate today = QDate::currentDate(), first(today.year(), today.month(), 1);
    EXPECT_EQ(child<QLineEdit>("edtCNRentalDateFrom")->text(), cfDateStr(first));
    // The last day is found by going one month on and one day back: from 1 February 2024 to 1
    // March, then to 29 February.
    EXPECT_EQ(child<QLineEdit>("edtCNRentalDateTo")->text(), cfDateStr(first.addMonths(1).addDays(-1)));
    // Eleven months back makes the current month the last of the twelve: in June 2025 the field
    // shows 2024/07.
    EXPECT_EQ(child<QLineEdit>("edtCMRentalStMonth")->text(), first.addMonths(-11).toString(QStringLiteral("yyyy/MM")));
    EXPECT_TRUE(child<QWidget>("pnlTab1Base")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab3Base")->isVisibleTo(form.get()));

    // An empty date and an impossible one have different codes here. The reversed case changes
    // only the start, to a day far beyond the default end.
    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        const char* code;
    };
    const Case cases[] = {
        {"empty from", "edtCNRentalDateFrom", "", "I00057"},
        {"no such day", "edtCNRentalDateFrom", "20240230", "I00013"},
        {"reversed", "edtCNRentalDateFrom", "20991231", "I00154"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        type(c.field, QString::fromLatin1(c.typed));
        EXPECT_TRUE(print("btnClassNDCPrint").first.isEmpty());
        EXPECT_EQ(boxes.lastCode(), QString::fromLatin1(c.code));
    }
    // The last case left a start in 2099, so a valid date has to be typed before a preview can
    // open.
    type("edtCNRentalDateFrom", first.toString(QStringLiteral("yyyyMMdd")));
    boxes.calls.clear();
    EXPECT_EQ(print("btnClassNDCPrint"), (std::pair<QString, int>{QStringLiteral("クラス・分類別"), 1}));
    EXPECT_TRUE(boxes.calls.empty());

    form->pnlTabClick(3);
    EXPECT_TRUE(child<QWidget>("pnlTab3Base")->isVisibleTo(form.get()));
    boxes.calls.clear();
    // The form of the input is right but there is no month 13, so it is refused like a day that
    // does not exist.
    type("edtCMRentalStMonth", QStringLiteral("202413"));
    EXPECT_TRUE(print("btnClassMonthPrint").first.isEmpty());
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    // Restores the default month, which the next print needs.
    type("edtCMRentalStMonth", first.addMonths(-11).toString(QStringLiteral("yyyyMM")));
    EXPECT_EQ(print("btnClassMonthPrint").first, QStringLiteral("クラス・月別"));
    form->pnlTabClick(4);
    EXPECT_EQ(print("btnPersonMonthPrint").first, QStringLiteral("個人・月別"));
}

TEST_F(ReadingListScreen, WithoutTheRightToSeeNamesOnlyTheClassTabs) {
    // Opened without the right to see names: the two personal tabs disappear, because their lines
    // would show pupils.
    open(0);
    EXPECT_TRUE(child<QWidget>("pnlTab1")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab2")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab4")->isVisibleTo(form.get()));
    // Tab 3 has a fixed place once tab 2 is hidden; x() is measured within the parent widget, not
    // on the desktop.
    EXPECT_EQ(child<QWidget>("pnlTab3")->x(), 102);
}
