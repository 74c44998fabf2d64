/*
 * Checks the call number and spine label texts built from the pattern rows of the database. The
 * fixture empties the pattern tables and reloads the shared era list, then a test inserts a
 * default pattern and passes class mark, author mark, volume and acceptance date to cfMakeAskMarc
 * or cfMakeLabelMarc. Rows stay until cleared, so loops that change the pattern clear before each
 * insert. The last test holds TCallNumberPatterns, which reads the patterns once, against those
 * two functions.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "tests/support/Utf8.h"
#include "foundation/CallNumber.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using bokla::test::q;

// The library's default patterns for one test; the era list with Reiwa in memory.
class Patterns : public ::testing::Test {
protected:
    // Tables and era list are shared by the whole test program, so rows or eras left by another
    // test must go before the list is read again.
    void SetUp() override {
        clear();
        mNengouList.clear();
        cpReadNengou();
        // back() needs a filled list, so cpReadNengou must have given at least one era. The newest
        // era stands last, and Reiwa is added there only if it is not yet present.
        if (mNengouList.back().nengou != q("令和")) mNengouList.append({QDate(2019, 5, 1), q("令和"), q("R")});
    }
    void TearDown() override {
        clear();
        mNengouList.clear();
    }
    static void clear() { test::exec(QStringLiteral("delete from m_askmarc; delete from m_bk_label")); }
    // factors f1..f5, stops s1..s4
    static void askmarc(std::array<int, 5> f, std::array<int, 4> s, int flag = 1, int id = 1) {
        // Each arg() fills the lowest-numbered marker still open, so the calls must follow the
        // order %1 to %11. The flag decides whether the row is the default pattern; with 0 it is
        // ignored.
        test::exec(QStringLiteral("insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4, "
                                  "factor5, stop1, stop2, stop3, stop4) values ('001', %1, %2, %3, %4, %5, %6, %7, %8, "
                                  "%9, %10, %11)")
                       .arg(id)
                       .arg(flag)
                       .arg(f[0])
                       .arg(f[1])
                       .arg(f[2])
                       .arg(f[3])
                       .arg(f[4])
                       .arg(s[0])
                       .arg(s[1])
                       .arg(s[2])
                       .arg(s[3]));
    }
    // lines as {left, stop, right} x 3
    static void label(int step, std::array<int, 9> l, const char* printNdc, int ndcMarc = 0, int ndcMarc1 = 0) {
        // The row has a fixed id of 1 and is always the default. printNdc goes into the statement
        // without quotes, so "2" is stored as a number and "null" becomes an SQL NULL.
        test::exec(QStringLiteral("insert into m_bk_label (lib_id, id, defautflag, factorleft1, stop1, factorright1, "
                                  "factorleft2, stop2, factorright2, factorleft3, stop3, factorright3, step, ndc_marc, "
                                  "ndc_marc1, print_ndc) values ('001', 1, 1, %1, %2, %3, %4, %5, %6, %7, %8, %9, "
                                  "%10, %11, %12, %13)")
                       .arg(l[0])
                       .arg(l[1])
                       .arg(l[2])
                       .arg(l[3])
                       .arg(l[4])
                       .arg(l[5])
                       .arg(l[6])
                       .arg(l[7])
                       .arg(l[8])
                       .arg(step)
                       .arg(ndcMarc)
                       .arg(ndcMarc1)
                       .arg(QLatin1String(printNdc)));
    }
};
}  // namespace

TEST_F(Patterns, CallNumber) {
    struct Case {
        const char* name;
        // Factor 2 gives the class mark, 3 the author mark, 5 the volume, 6 the western year and 7
        // the era year; 0, 1 and 4 give nothing. Stop 1 is a blank, 2 a slash, 3 a hyphen and 0
        // nothing.
        std::array<int, 5> factors;
        std::array<int, 4> stops;
        const char* classMark;
        const char* date;
        const char* text;
    };
    // A stop belongs to its position and is written even when the factor beside it is empty. So
    // {2, 3, 5} with stops {2, 2} and no volume gives 913/ア/ with the slash at the end, and two
    // year factors without a date leave a lone slash.
    const Case cases[] = {
        {"NDC/author/volume with an empty volume", {2, 3, 5, 0, 0}, {2, 2, 0, 0}, "913", "", "913/ア/"},
        {"western year last", {2, 0, 0, 0, 6}, {1, 0, 0, 0}, "913", "2019/04/03", "913 2019"},
        {"era year in Heisei", {2, 0, 0, 0, 7}, {3, 0, 0, 0}, "913", "2019/04/03", "913-平成31"},
        {"era year in Reiwa, two digits", {7, 0, 0, 0, 0}, {0, 0, 0, 0}, "913", "2019/05/01", "令和01"},
        {"no date: no year", {6, 7, 0, 0, 0}, {2, 0, 0, 0}, "913", "", "/"},
        {"factors 1 and 4 give nothing, their separators stay", {1, 4, 2, 0, 0}, {3, 3, 0, 0}, "913", "", "--913"},
        {"whole class mark", {2, 0, 0, 0, 0}, {0, 0, 0, 0}, "913.6", "", "913.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        askmarc(c.factors, c.stops);
        EXPECT_EQ(cfMakeAskMarc(q(c.classMark), q("ア"), QString(), q(c.date)), q(c.text));
    }
}

TEST_F(Patterns, CallNumberWithoutDefaultPattern) {
    EXPECT_EQ(cfMakeAskMarc(q("913"), q("ア"), q("1"), QString()), QString());
    // A row is there now, but its flag is 0, so the result is as empty as with no row.
    askmarc({2, 3, 5, 0, 0}, {2, 2, 0, 0}, 0);
    EXPECT_EQ(cfMakeAskMarc(q("913"), q("ア"), q("1"), QString()), QString());
    // The date is checked even when there is no default pattern to use it.
    EXPECT_THROW(cfMakeAskMarc(q("913"), q("ア"), q("1"), q("2019/13/45")), std::invalid_argument);
}

TEST_F(Patterns, SpineLabel) {
    struct Case {
        const char* name;
        // The number of lines printed; triples of the pattern beyond it are left out.
        int step;
        std::array<int, 9> lines;
        const char* printNdc;
        int ndcMarc;
        int ndcMarc1;
        const char* classMark;
        const char* text;
    };
    const Case cases[] = {
        {"two lines, three digits", 2, {2, 0, 0, 3, 0, 5, 0, 0, 0}, "2", 0, 0, "913.6", "913\\nア1"},
        {"one digit", 1, {2, 0, 0, 0, 0, 0, 0, 0, 0}, "0", 0, 0, "913.6", "9"},
        {"all digits", 1, {2, 0, 0, 0, 0, 0, 0, 0, 0}, "3", 0, 0, "913.6", "913.6"},
        {"empty setting reads as all", 1, {2, 0, 0, 0, 0, 0, 0, 0, 0}, "null", 0, 0, "913.6", "913.6"},
        {"mark apart: line 1 from the second character",
         2,
         {2, 0, 0, 3, 0, 5, 0, 0, 0},
         "2",
         1,
         1,
         "E913",
         "913\\nア1"},
        {"mark apart only on the left of line 1", 2, {2, 2, 2, 2, 0, 0, 0, 0, 0}, "1", 1, 1, "E913", "913/E9\\nE9"},
        {"ndc_marc alone cuts as usual", 1, {2, 0, 0, 0, 0, 0, 0, 0, 0}, "2", 1, 0, "E913", "E91"},
        {"three lines with separators", 3, {2, 1, 3, 5, 2, 6, 0, 3, 7}, "3", 0, 0, "913", "913 ア\\n1/2019\\n-平成31"},
        {"step 0", 0, {2, 0, 0, 0, 0, 0, 0, 0, 0}, "3", 0, 0, "913", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        label(c.step, c.lines, c.printNdc, c.ndcMarc, c.ndcMarc1);
        EXPECT_EQ(cfMakeLabelMarc(q(c.classMark), q("ア"), q("1"), q("2019/04/03")), q(c.text));
    }
    clear();
    EXPECT_EQ(cfMakeLabelMarc(q("913"), q("ア"), q("1"), QString()), QString());
}

// The era year of the acceptance date on each side of an era's first day and of ten.
TEST_F(Patterns, EraYearBoundaries) {
    // One row serves all the cases, since only the date varies.
    askmarc({7, 0, 0, 0, 0}, {0, 0, 0, 0});
    struct Case {
        const char* name;
        const char* date;
        const char* text;
    };
    // The era is chosen by the exact day, but its year counts calendar years: year minus first
    // year plus 1. 1998 gives 1998 - 1989 + 1 = 10, and 2020/01/01 is already year 2 of Reiwa,
    // eight months after the era began.
    const Case cases[] = {
        {"2019/04/30, the last day of Heisei", "2019/04/30", "平成31"},
        {"2019/05/01, the first day of Reiwa", "2019/05/01", "令和01"},
        {"1989/01/07, the last day of Showa", "1989/01/07", "昭和64"},
        {"1989/01/08, the first day of Heisei", "1989/01/08", "平成01"},
        {"year 9 of an era gets its 0", "1997/12/31", "平成09"},
        {"year 10 of an era has two digits", "1998/01/01", "平成10"},
        {"the 31st of December is still this year", "2019/12/31", "令和01"},
        {"the 1st of January is the next era year", "2020/01/01", "令和02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMakeAskMarc(q("913"), q("ア"), QString(), q(c.date)), q(c.text));
    }
}

// Each class-mark digit setting of the label, and the values outside them.
TEST_F(Patterns, LabelDigitsSettings) {
    struct Case {
        const char* name;
        const char* printNdc;
        const char* text;
    };
    // Settings 0 to 2 keep setting plus 1 characters; any other value keeps the whole mark, point
    // included.
    const Case cases[] = {
        {"0: one digit", "0", "9"},
        {"1: two digits", "1", "91"},
        {"2: three digits", "2", "913"},
        {"3: all digits", "3", "913.68"},
        {"4, no setting of the screen: all", "4", "913.68"},
        {"-1: all", "-1", "913.68"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        label(1, {2, 0, 0, 0, 0, 0, 0, 0, 0}, c.printNdc);
        EXPECT_EQ(cfMakeLabelMarc(q("913.68"), q("ア"), q("1"), QString()), q(c.text));
    }
    // A class mark shorter than the digits is whole; the line count is the step.
    clear();
    label(3, {2, 0, 0, 3, 0, 0, 5, 0, 0}, "2");
    EXPECT_EQ(cfMakeLabelMarc(q("91"), q("ア"), q("1"), QString()), q("91\\nア\\n1"));
    clear();
    // The same pattern with step 2 loses its third line, the volume.
    label(2, {2, 0, 0, 3, 0, 0, 5, 0, 0}, "2");
    EXPECT_EQ(cfMakeLabelMarc(q("91"), q("ア"), q("1"), QString()), q("91\\nア"));
}

// The patterns read once give the texts the functions that read them every call give, each
// pattern present or not; a bad date throws with no pattern too.
TEST_F(Patterns, ReadOnceForManyCopies) {
    struct Case {
        const char* name;
        bool ask, spine;
    };
    const Case cases[] = {
        {"both", true, true}, {"call number only", true, false}, {"label only", false, true}, {"none", false, false}};
    // Class mark, author mark, volume and date. The later rows leave some of them empty, so both
    // ways of building the text must treat gaps alike.
    const char* marks[][4] = {{"913.6", "ア", "1", "2019/04/03"}, {"E913", "イ", "", ""}, {"", "", "", "2019/05/01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        // The first row gives 913.6/ア/1 -平成31: the blank after the volume and the hyphen before
        // the year both stay around the empty fourth factor.
        if (c.ask) askmarc({2, 3, 5, 0, 7}, {2, 2, 1, 3});
        if (c.spine) label(3, {2, 1, 3, 5, 2, 6, 0, 3, 7}, "2", 1, 1);
        // Must come after the inserts, because the patterns are read here and not again for each
        // copy.
        const TCallNumberPatterns patterns(*pconMain, QStringLiteral("001"));
        for (const auto& m : marks) {
            SCOPED_TRACE(m[0]);
            // Filled beforehand, so the comparison fails if make leaves a text untouched when its
            // pattern is absent.
            QString ask = q("x"), spine = q("x");
            patterns.make(q(m[0]), q(m[1]), q(m[2]), q(m[3]), ask, spine);
            EXPECT_EQ(ask, cfMakeAskMarc(q(m[0]), q(m[1]), q(m[2]), q(m[3])));
            EXPECT_EQ(spine, cfMakeLabelMarc(q(m[0]), q(m[1]), q(m[2]), q(m[3])));
            EXPECT_EQ(patterns.label(q(m[0]), q(m[1]), q(m[2]), q(m[3])), spine);
            // The separators alone keep the text from being empty, so it is empty only when the
            // pattern is absent.
            EXPECT_EQ(ask.isEmpty(), !c.ask);
        }
        QString ask, spine;
        EXPECT_THROW(patterns.make(q("913"), q("ア"), q("1"), q("2019/13/45"), ask, spine), std::invalid_argument);
    }
}
