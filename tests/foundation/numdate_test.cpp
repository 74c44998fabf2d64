/*
 * Checks the helpers for ISBNs, page counts, publication dates, Japanese eras, school years,
 * rounding, running codes and digit counts. Most tests walk a table of inputs and expected
 * results, so a new case is usually one more row. The era tests depend on the global list
 * mNengouList and call a helper first that reloads it and makes sure Reiwa is its newest entry.
 * Conversions are checked in both directions where a way back exists, and the later tests go over
 * the edges: first and last days of eras, check characters 10 and 11, and lengths one under and
 * one over.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/Utf8.h"
#include "foundation/Queries.h"
#include "foundation/NumDate.h"

using namespace bokla;

namespace {
using bokla::test::q;

// The installation holds four eras; start-up adds Reiwa. Here it is added in memory only.
void withReiwa() {
    // The list is global and outlives a test, so it is emptied to start from what is read now and
    // not from entries added earlier.
    mNengouList.clear();
    cpReadNengou();
    // The list runs from oldest to newest, so the last entry tells whether Reiwa is there already,
    // and appending keeps the order. back() needs at least one era to have been read.
    if (mNengouList.back().nengou != q("令和")) mNengouList.append({QDate(2019, 5, 1), q("令和"), q("R")});
}
}  // namespace

TEST(NumDate, Isbn) {
    EXPECT_EQ(cfISBN10To13(q("4-06-123451-X")), q("9784061234512"));
    EXPECT_EQ(cfISBN13To10(q("9784061234512")), q("406123451X"));
    // Hyphens are skipped and the check character is worked out anew from 410109205: 40 + 9 + 0 +
    // 7 + 0 + 45 + 8 + 0 + 10 = 119, 119 mod 11 = 9, 11 - 9 = 2.
    EXPECT_EQ(cfISBN13To10(q("978-4-10-109205-8")), q("4101092052"));
    // Only numbers with the prefix 978 have an ISBN-10 form, so a 979 number gives an empty
    // string.
    EXPECT_EQ(cfISBN13To10(q("9791234567896")), QString());
    EXPECT_EQ(cfISBN10To13(q("12345")), QString());

    struct Case {
        const char* in;
        bool ok;
        const char* isbn10;
        const char* isbn13;
    };
    // Either form may be typed, also in full-width characters, and both forms come back. On a
    // refusal both outputs are empty.
    const Case cases[] = {
        {"４－０６－１２３４５１－Ｘ", true, "406123451X", "9784061234512"},
        {"4-06-123451-0", true, "406123451X", "9784061234512"},  // check characters are computed
        {"9784061234519", true, "406123451X", "9784061234512"},
        {"9791234567896", false, "", ""},
        {"12345", false, "", ""},
    };
    for (const auto& c : cases) {
        QString i10, i13;
        EXPECT_EQ(cfConvISBN(q(c.in), i10, i13), c.ok) << c.in;
        EXPECT_EQ(i10, q(c.isbn10)) << c.in;
        EXPECT_EQ(i13, q(c.isbn13)) << c.in;
    }
}

TEST(NumDate, RealPage) {
    struct Case {
        const char* in;
        int pages;
    };
    // What counts is the number standing right before a page mark. In "xii,234p" the roman part is
    // dropped, while the comma in "1,234頁" only groups digits. A number before another unit, as in
    // "全3巻", or after the mark, as in "P.120", gives 0.
    const Case cases[] = {
        {"234p", 234}, {"xii,234p", 234}, {"1,234頁", 1234},     {"全3巻", 0}, {"p", 0},
        {"  ", 0},     {"図版12枚", 0},   {"２３４ページ", 234}, {"P.120", 0}, {"32 p", 32},
    };
    for (const auto& c : cases) EXPECT_EQ(cfGetRealPage(q(c.in)), c.pages) << c.in;
}

TEST(NumDate, PubyearSort) {
    struct Case {
        const char* in;
        const char* key;
    };
    // The key is year and month, plus the day if there is one. A missing month becomes 00, so 1993
    // gives 199300 and sorts before 199301. Era years are converted: Heisei 5 is 1988 + 5 = 1993,
    // Showa 64 is 1925 + 64 = 1989. An era letter, the character 元 for year 1, or more than three
    // parts gives an empty key.
    const Case cases[] = {
        {"平成5.3", "199303"},
        {"平成23年3月10日", "20110310"},
        {"1993.3.10", "19930310"},
        {"1993", "199300"},
        {"H5", ""},
        {"平成元.4", ""},
        {"昭和64.1", "198901"},
        {"", ""},
        {"1993年3月", "199303"},
        {"平成5年", "199300"},
        {"西暦２００１／４", "200104"},
        {"1.2.3.4", ""},
    };
    // One query object serves all the cases, so a call must leave it fit for the next.
    QueryPtr query = cfMkQuery();
    for (const auto& c : cases) EXPECT_EQ(cfGetPubyearSort(*query, q(c.in)), q(c.key)) << c.in;
}

TEST(NumDate, Eras) {
    withReiwa();
    struct Case {
        QDate date;
        const char* era;
        int year;
        const char* alpha;
    };
    // A date before the first era has no era name and keeps its western year, and the short form
    // then has a blank where the era letter would stand.
    const Case cases[] = {
        {QDate(1989, 1, 8), "平成", 1, "H1.1.8"},   {QDate(1989, 1, 7), "昭和", 64, "S64.1.7"},
        {QDate(2019, 5, 1), "令和", 1, "R1.5.1"},   {QDate(2019, 4, 30), "平成", 31, "H31.4.30"},
        {QDate(1993, 3, 10), "平成", 5, "H5.3.10"}, {QDate(1800, 2, 3), "", 1800, " 1800.2.3"},
    };
    for (const auto& c : cases) {
        QDate d = c.date;
        QString era;
        int y = 0, m = 0, day = 0;
        // Mode 1 goes from date to era, mode 0 from era to date.
        cpConvWareki(1, d, era, y, m, day);
        EXPECT_EQ(era, q(c.era));
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.date.month());
        EXPECT_EQ(day, c.date.day());
        EXPECT_EQ(cfDateToWarekiAlpha(c.date), q(c.alpha));
        // Without an era name there is nothing to convert back from, so the 1800 case is checked
        // in one direction only.
        if (!era.isEmpty()) {
            QDate back;
            cpConvWareki(0, back, era, y, m, day);
            EXPECT_EQ(back, c.date);
        }
    }
    QDate d;
    QString era = q("平成");
    int y = 1, m = 2, day = 30;
    // 30 February is refused by an exception and not rolled over into March.
    EXPECT_THROW(cpConvWareki(0, d, era, y, m, day), std::invalid_argument);

    // The names are appended to what the list already holds, so x stays in front, and they run
    // from newest to oldest, the reverse of mNengouList.
    QStringList names{q("x")};
    cpGetNengouList(names);
    EXPECT_EQ(names, (QStringList{q("x"), q("令和"), q("平成"), q("昭和"), q("大正"), q("明治")}));
}

TEST(NumDate, ChkWareki) {
    withReiwa();
    struct Case {
        const char* era;
        const char* y;
        const char* m;
        const char* d;
        bool ok;
    };
    // An era ends on the day before the next one starts, so Showa 64/1/8 is refused although it is
    // a real date. The newest era has no successor and is bounded by year 99 instead.
    const Case cases[] = {
        {"昭和", "64", "1", "7", true}, {"昭和", "64", "1", "8", false},  {"平成", "1", "1", "8", true},
        {"平成", "1", "1", "7", false}, {"令和", "99", "12", "31", true}, {"令和", "100", "1", "1", false},
        {"令和", "0", "1", "1", false}, {"江戸", "1", "1", "1", false},   {"平成", "3", "2", "30", false},
        {"平成", "3", "x", "1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(cfChkWareki(q(c.era), q(c.y), q(c.m), q(c.d)), c.ok) << c.era << c.y;
    // A year that is no number throws, while a month that is no number is answered with false in
    // the table above. A caller has to be ready for both.
    EXPECT_THROW(cfChkWareki(q("平成"), q("x"), q("1"), q("1")), std::invalid_argument);
}

TEST(NumDate, DatesAndTimes) {
    EXPECT_EQ(cfGetNendo(false, QDate(2025, 3, 31)), 2024);
    EXPECT_EQ(cfGetNendo(true, QDate(2025, 3, 31)), 2025);
    EXPECT_EQ(cfGetNendo(false, QDate(2025, 4, 1)), 2025);

    QString half, year, iso;
    cpConvDateStr(q("２０２４/０２/２９"), half, year, iso);
    EXPECT_EQ(half, q("2024/02/29"));
    EXPECT_EQ(year, q("2024"));
    EXPECT_EQ(iso, q("2024-02-29"));
    // 2023 has no 29 February. The text comes back unchanged in place of the ISO form, and the
    // year, still 2024 from the call before, must be emptied.
    cpConvDateStr(q("2023/02/29"), half, year, iso);
    EXPECT_EQ(iso, q("2023/02/29"));
    EXPECT_TRUE(year.isEmpty());

    struct Case {
        const char* in;
        bool ok;
    };
    // A mask with only blanks around the colon passes as a time not filled in, but an empty string
    // does not. Seconds are optional and the hour may have one digit.
    const Case times[] = {{"12:30", true},  {"  :  ", true}, {"24:00", false}, {"9:05:59", true},
                          {"12:60", false}, {"", false},     {"ab:cd", false}};
    for (const auto& c : times) EXPECT_EQ(cfTime_Chk(q(c.in)), c.ok) << c.in;
}

TEST(NumDate, NumbersAndCodes) {
    struct Round {
        double x;
        qint64 sisha, kiriage, kirisute;
    };
    // In order: round half up, round up, cut off. 0.1 + 0.2 is slightly more than 0.3 in binary
    // and still rounds up to 1 only. The last row does not fit in 32 bits, hence the qint64
    // results.
    const Round rounds[] = {{2.5, 3, 3, 2},       {2.49, 2, 3, 2},
                            {2.01, 2, 3, 2},      {2.0, 2, 2, 2},
                            {0.1 + 0.2, 0, 1, 0}, {123456789012.5, 123456789013, 123456789013, 123456789012}};
    for (const auto& r : rounds) {
        EXPECT_EQ(cpSisha(r.x), r.sisha) << r.x;
        EXPECT_EQ(cpKiriage(r.x), r.kiriage) << r.x;
        EXPECT_EQ(cpKirisute(r.x), r.kirisute) << r.x;
    }
    EXPECT_EQ(fCommaStr(q("1234567")), q("1,234,567"));
    // Commas already there are taken out before grouping, so 1,2,3 is read as 123. Text that is no
    // number becomes 0.
    EXPECT_EQ(fCommaStr(q("1,2,3")), q("123"));
    EXPECT_EQ(fCommaStr(q("abc")), q("0"));
    EXPECT_EQ(fCommaStr(q("-1234")), q("-1,234"));

    struct Inc {
        const char* code;
        int width;
        const char* next;
    };
    // The digits at the end count up and keep their number of places: A0099 becomes A0100. Width 0
    // means the code may not grow, so 999 gives an empty string, while width 4 has room for 1000.
    // A code without final digits, or with a letter between digits as in A1B2, is refused.
    const Inc incs[] = {{"A0099", 0, "A0100"}, {"12", 5, "00013"}, {"B9", 0, ""},  // no wrap to B0
                        {"B8", 0, "B9"},       {"AB", 0, ""},      {"", 0, ""},
                        {"A1B2", 0, ""},       {"999", 0, ""},     {"999", 4, "1000"}};
    for (const auto& c : incs) EXPECT_EQ(cfIncNumStr(q(c.code), c.width), q(c.next)) << c.code;

    EXPECT_TRUE(cfChkNumKeta(q("0123"), 4));
    EXPECT_FALSE(cfChkNumKeta(q("0123"), 5));
    EXPECT_FALSE(cfChkNumKeta(q(" 123"), 4));
    EXPECT_FALSE(cfChkNumKeta(q("12-3"), 4));
    // The signs count towards the length: 12-3/4=5 has 8 characters. The next line has the right
    // length and fails on its blank alone.
    EXPECT_TRUE(cfChkAccnKeta(q("12-3/4=5"), 8));
    EXPECT_FALSE(cfChkAccnKeta(q("12-3 "), 5));
}

// The school year opens on 1 April: the last day of March still belongs to the year before.
TEST(NumDate, SchoolYearOpensInApril) {
    struct Case {
        const char* name;
        QDate today;
        bool calendar;
        int year;
    };
    const Case cases[] = {
        {"1 January: the school year began the April before", QDate(2026, 1, 1), false, 2025},
        {"31 March: still the school year before", QDate(2026, 3, 31), false, 2025},
        {"1 April: the new school year", QDate(2026, 4, 1), false, 2026},
        {"31 December: the school year of this April", QDate(2026, 12, 31), false, 2026},
        {"31 March, calendar year asked for", QDate(2026, 3, 31), true, 2026},
        {"1 January, calendar year asked for", QDate(2026, 1, 1), true, 2026},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, as the line number is the same for the whole
        // table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfGetNendo(c.calendar, c.today), c.year);
    }
}

// Each era's first day is year 1 of that era, the day before is the last year of the era before.
TEST(NumDate, EraBoundaries) {
    withReiwa();
    struct Case {
        const char* name;
        QDate date;
        const char* era;
        int year;
        const char* alpha;
    };
    // The era year is the western year minus the era's first year plus 1: 1912 - 1868 + 1 = 45 for
    // Meiji and 1912 - 1912 + 1 = 1 for Taisho. The changeover years thus have two era years, and
    // the day decides between them.
    const Case cases[] = {
        {"last day of Meiji", QDate(1912, 7, 29), "明治", 45, "M45.7.29"},
        {"first day of Taisho", QDate(1912, 7, 30), "大正", 1, "T1.7.30"},
        {"last day of Taisho", QDate(1926, 12, 24), "大正", 15, "T15.12.24"},
        {"first day of Showa", QDate(1926, 12, 25), "昭和", 1, "S1.12.25"},
        {"last day of Showa", QDate(1989, 1, 7), "昭和", 64, "S64.1.7"},
        {"first day of Heisei", QDate(1989, 1, 8), "平成", 1, "H1.1.8"},
        {"2019/04/30, last day of Heisei", QDate(2019, 4, 30), "平成", 31, "H31.4.30"},
        {"2019/05/01, first day of Reiwa", QDate(2019, 5, 1), "令和", 1, "R1.5.1"},
        {"the day before the first era", QDate(1868, 9, 7), "", 1868, " 1868.9.7"},
        {"first day of the first era", QDate(1868, 9, 8), "明治", 1, "M1.9.8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDate d = c.date;
        QString era;
        int y = 0, m = 0, day = 0;
        cpConvWareki(1, d, era, y, m, day);
        EXPECT_EQ(era, q(c.era));
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(cfDateToWarekiAlpha(c.date), q(c.alpha));
    }

    struct Check {
        const char* name;
        const char* era;
        const char* y;
        const char* m;
        const char* d;
        bool ok;
    };
    // Each row is turned into a western date and held against the era's own span. Heisei 31/5/1 is
    // 2019/05/01, a real date but the first day of Reiwa, so it fails.
    const Check checks[] = {
        {"Heisei 31/4/30, the last day before Reiwa", "平成", "31", "4", "30", true},
        {"Heisei 31/5/1, the day Reiwa began", "平成", "31", "5", "1", false},
        {"Reiwa 1/4/30, before Reiwa began", "令和", "1", "4", "30", false},
        {"Reiwa 1/5/1, its first day", "令和", "1", "5", "1", true},
        {"Taisho 1/7/29, before Taisho began", "大正", "1", "7", "29", false},
        {"Meiji 45/7/29, the last day of Meiji", "明治", "45", "7", "29", true},
        {"Meiji 45/7/30, the day Taisho began", "明治", "45", "7", "30", false},
        {"Showa 1/12/25, its first day", "昭和", "1", "12", "25", true},
        {"Showa 1/12/24, before Showa began", "昭和", "1", "12", "24", false},
        {"year 99 of the newest era", "令和", "99", "1", "1", true},
        {"year 100 is refused", "令和", "100", "1", "1", false},
        {"year 1", "平成", "1", "12", "31", true},
        {"year 0 is refused", "平成", "0", "12", "31", false},
        {"29 February of a leap year", "平成", "4", "2", "29", true},  // 1992
        {"29 February of a common year", "平成", "5", "2", "29", false},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfChkWareki(q(c.era), q(c.y), q(c.m), q(c.d)), c.ok);
    }
}

// The ISBN check characters at their corners: 10 and 11 of the modulus-11 check, 10 of the
// modulus-10 check; the digit counts each form accepts.
TEST(NumDate, IsbnCheckCornersAndLengths) {
    struct Case {
        const char* name;
        const char* in;
        const char* isbn10;  // cfISBN13To10
        const char* isbn13;  // cfISBN10To13
    };
    const Case cases[] = {
        // ISBN-10 weights 10 to 2: 4x10 + 0x9 + 6x8 + 1x7 + 2x6 + 3x5 + 4x4 + 5x3 + 1x2 = 155,
        // 155 mod 11 = 1, 11 - 1 = 10 -> "X". ISBN-13 weights 1,3,...: 9+21+8+12+0+18+1+6+3+12+5+3 = 98 -> 2
        {"ISBN-10 check 10 is X", "406123451", "406123451X", "9784061234512"},
        // 40 + 2x2 = 44, 44 mod 11 = 0, 11 - 0 = 11 -> "0"; ISBN-13: 9+21+8+12+2x3 = 56 -> 4
        {"ISBN-10 check 11 is 0", "400000002", "4000000020", "9784000000024"},
        // 40 + 6x2 = 52, 52 mod 11 = 8 -> 3; ISBN-13: 9+21+8+12+6x3 = 68 -> 2
        {"ISBN-10 check 3", "400000006", "4000000063", "9784000000062"},
        // ISBN-13: 9+21+8+12 = 50, a multiple of 10 -> "0"; ISBN-10: 40 mod 11 = 7 -> 4
        {"ISBN-13 check 10 is 0", "4000000004", "4000000004", "9784000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second conversion is fed with the first one's result, so it shows that the ISBN-10
        // check character is rebuilt from the nine digits: 400000002 comes back as 4000000020.
        EXPECT_EQ(cfISBN13To10(cfISBN10To13(q(c.in))), q(c.isbn10));
        EXPECT_EQ(cfISBN10To13(q(c.in)), q(c.isbn13));
    }

    struct Length {
        const char* name;
        const char* in;
        bool to13;  // which conversion
        bool converted;
    };
    // Each form is accepted with or without its check character: 9 or 10 digits for ISBN-10, 12 or
    // 13 for ISBN-13. The wrong check digit in 4061234510 does not stop the conversion.
    const Length lengths[] = {
        {"ISBN-10 of 8 digits", "40612345", true, false},
        {"ISBN-10 of 9 digits (no check)", "406123451", true, true},
        {"ISBN-10 of 10 digits", "4061234510", true, true},
        {"ISBN-10 of 11 digits", "40612345100", true, false},
        {"ISBN-13 of 11 digits", "97840612345", false, false},
        {"ISBN-13 of 12 digits (no check)", "978406123451", false, true},
        {"ISBN-13 of 13 digits", "9784061234512", false, true},
        {"ISBN-13 of 14 digits", "97840612345120", false, false},
        {"ISBN-13 with 979", "9791234567896", false, false},
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.name);
        const QString out = c.to13 ? cfISBN10To13(q(c.in)) : cfISBN13To10(q(c.in));
        EXPECT_EQ(!out.isEmpty(), c.converted);
    }
}

// Exactly the length asked for: one under and one over are refused.
TEST(NumDate, DigitCountChecks) {
    struct Case {
        const char* name;
        const char* text;
        int length;
        bool numKeta, accnKeta;
    };
    // The wrong characters stand in texts of exactly 8, so those rows fail on the character and
    // not on the length. A full-width digit is a single QString character and would pass a check
    // of the length alone.
    const Case cases[] = {
        {"one under", "1234567", 8, false, false},
        {"at the length", "12345678", 8, true, true},
        {"one over", "123456789", 8, false, false},
        {"signs allowed in accession numbers only", "1234-5/6", 8, false, true},
        {"equals sign in an accession number", "1234=567", 8, false, true},
        {"a letter", "1234567A", 8, false, false},
        {"a full-width digit", "1234567８", 8, false, false},
        {"a trailing blank", "1234567 ", 8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfChkNumKeta(q(c.text), c.length), c.numKeta);
        EXPECT_EQ(cfChkAccnKeta(q(c.text), c.length), c.accnKeta);
    }
}
