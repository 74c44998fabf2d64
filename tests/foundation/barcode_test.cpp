/*
 * Checks how a scanned or typed barcode becomes an accession number or a user id, and how start
 * and stop characters, lengths, dates and integers are judged. The expected results depend on the
 * barcode columns of library 001, so a test that needs them holds a LibrarySettings object that
 * rewrites the row, refreshes the settings and restores the row on leaving its scope. Check digits
 * come from withCheck(), which asks the production code for them. The lenient conversion
 * (cfMkAccn) fills or cuts its input, while the strict one (cfBarcodeToAccn) returns an empty
 * string for what does not fit.
 */
#include <gtest/gtest.h>

#include "tests/support/Utf8.h"
#include "foundation/Barcode.h"
#include "foundation/CheckDigit.h"
#include "foundation/SettingsCache.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using bokla::test::q;

// Sets the barcode columns of the library row and puts them back afterwards.
class LibrarySettings {
public:
    // Saves the old row before writing, as one comma-joined string. concat_ws skips null
    // arguments, so a null accn_plus is saved as "~"; without that the later fields would move up
    // one place. A null accnPlus is written as SQL null, which is not the same setting as an empty
    // string.
    LibrarySettings(int accnsize, const char* accnPlus, int digitKind, int bookBarcode, int useridsize) {
        saved_ = test::scalar(QStringLiteral("select concat_ws(',', accnsize, coalesce(accn_plus, '~'), l_digit_kind, "
                                             "book_barcode, useridsize) from m_library where id = '001'"))
                     .toString();
        set(QString::number(accnsize), accnPlus ? QStringLiteral("'%1'").arg(q(accnPlus)) : QStringLiteral("null"),
            QString::number(digitKind), QString::number(bookBarcode), QString::number(useridsize));
    }
    // Splits the saved string back into its five columns and turns "~" into null again. The split
    // relies on no saved value holding a comma. Nested objects unwind in reverse order, so an
    // inner one puts back the outer one's values and not the original row.
    ~LibrarySettings() {
        const QStringList v = saved_.split(QLatin1Char(','));
        set(v[0], v[1] == QLatin1String("~") ? QStringLiteral("null") : QStringLiteral("'%1'").arg(v[1]), v[2], v[3],
            v[4]);
    }

private:
    // The values go into the SQL as they are, so the caller quotes the text column or passes the
    // word null.
    static void set(const QString& size, const QString& plus, const QString& kind, const QString& set,
                    const QString& userSize) {
        test::exec(QStringLiteral("update m_library set accnsize = %1, accn_plus = %2, l_digit_kind = %3, "
                                  "book_barcode = %4, useridsize = %5 where id = '001'")
                       .arg(size, plus, kind, set, userSize));
        // Must follow the update, so that the refreshed settings hold the row just written, on
        // construction and on restoring alike.
        cfGetM_Library(true);
    }
    QString saved_;
};

// Appends just the last character of the generated barcode to the body, so the result is the body
// plus one digit: "123456" with method 1 gives "1234566".
QString withCheck(const QString& body, int method) {
    return body + cfMkBarcodeCD(body, 1, 99, 1, method, 0, QString()).right(1);
}
}  // namespace

TEST(Barcode, StartStopAndSmallChecks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Both ends must be start or stop characters, in either case, and something must remain
    // between them. "A123" and "123D" have one each and stay whole, and "AB" would become empty,
    // so it stays too.
    const Case cases[] = {{"A1B", "1"},     {"a123456d", "123456"}, {"AB", "AB"},
                          {"A123", "A123"}, {"123D", "123D"},       {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(cfDelStartStop(q(c.in)), q(c.out)) << c.in;

    EXPECT_EQ(cfCmpLen(QString(), 0), 0);
    EXPECT_EQ(cfCmpLen(q("abc"), 2), 1);
    EXPECT_EQ(cfCmpLen(q("a"), 2), -1);
    // The date must exist in the calendar and be written with slashes: the same leap day passes
    // with "/" and fails with "-".
    EXPECT_FALSE(cfDate_Chk(q("2023/02/30")));
    EXPECT_TRUE(cfDate_Chk(q("2024/02/29")));
    EXPECT_FALSE(cfDate_Chk(q("2024-02-29")));
    EXPECT_FALSE(cfInt_Chk(q("1.5")));
    EXPECT_FALSE(cfInt_Chk(QString()));
    EXPECT_TRUE(cfInt_Chk(q("-42")));
    EXPECT_FALSE(cfInt_Chk(q("2147483648")));
}

TEST(Barcode, MkAccnWithFill) {
    LibrarySettings lib(6, "0", 1, 1, 4);
    const QString good7 = withCheck(q("123456"), 1);
    // One more than the right digit, modulo 10, is sure to be wrong and still a single digit: 6
    // gives 7, and 9 would give 0.
    const QString wrong7 = q("123456") + QString::number((good7.right(1).toInt() + 1) % 10);
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // Seven characters lose the last one when it is the right check digit; with a wrong one they
    // come back whole instead of being cut to a number that might belong to another copy. Shorter
    // input is filled on the left with "0" to six. "123455" shows why length decides: 5 is the
    // check digit of 12345, yet all six characters stay.
    const Case cases[] = {
        {"scanned label: start, six digits, check digit, stop", q("A") + good7 + q("A"), q("123456")},
        {"seven characters, right check digit", good7, q("123456")},
        {"seven characters, wrong check digit: no copy is found by it", wrong7, wrong7},
        {"misread body digit with the old check digit", q("123457") + good7.right(1), q("123457") + good7.right(1)},
        {"six characters: an accession number, never a check digit", q("123455"), q("123455")},
        {"five digits typed: filled, the last digit kept", q("12345"), q("012345")},
        {"five digits whose last is the check digit of the rest: still filled", withCheck(q("1234"), 1),
         q("0") + withCheck(q("1234"), 1)},
        {"four digits typed", q("1234"), q("001234")},
        {"eight characters: the first six", withCheck(q("1234567"), 1), q("123456")},
        {"empty", QString(), q("000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMkAccn(c.in, 0, true), c.out);
        EXPECT_EQ(cfMkAccn2(c.in, 0, true), c.out);
    }
    EXPECT_EQ(cfMkAccn(wrong7, 0, false), wrong7);
    EXPECT_EQ(cfMkAccn(q("A") + good7 + q("A"), 0, false), q("A12345"));  // start and stop kept: nine characters, cut

    // A hundred five-digit numbers typed without check digit: each is filled, none cut.
    for (int n = 10000; n < 10100; ++n) {
        // For each four-digit beginning one last digit is also its check digit, as in 10009, where
        // 9 belongs to 1000. Such numbers must be filled like their neighbours and not lose that
        // digit.
        const QString typed = QString::number(n);
        EXPECT_EQ(cfMkAccn(typed, 0, true), q("0") + typed);
    }
}

TEST(Barcode, MkAccnWithoutFill) {
    // With accn_plus null nothing is filled, so "1234" stays four long. "1234567" ends in a wrong
    // check digit (6 would be right) and is cut to six here, whereas the filling setting returns
    // it whole. A length of 4 overrides accnsize, and 0 takes accnsize.
    LibrarySettings lib(6, nullptr, 1, 1, 4);
    EXPECT_EQ(cfMkAccn(q("1234"), 0, true), q("1234"));
    EXPECT_EQ(cfMkAccn(q("1234567"), 0, true), q("123456"));
    EXPECT_EQ(cfMkAccn(q("1234567"), 4, true), q("1234"));
}

TEST(Barcode, MkAccnMethodsWithoutATest) {
    struct Case {
        const char* name;
        int kind;
        const char* in;
        const char* out;
    } cases[] = {
        {"method 5: any last character of seven is dropped", 5, "1234569", "123456"},
        {"method 5: five digits are filled", 5, "12349", "012349"},
        {"unknown method: the seventh is dropped", 7, "1234561", "123456"},
        {"unknown method: six stay", 7, "123456", "123456"},
        {"no method: seven are cut", 0, "1234561", "123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop because the method differs from row to row; the old row is back
        // before the next case starts.
        LibrarySettings lib(6, "0", c.kind, 1, 4);
        EXPECT_EQ(cfMkAccn(q(c.in), 0, true), q(c.out));
    }
}

TEST(Barcode, StrictAccnAndUserId) {
    LibrarySettings lib(6, "0", 3, 1, 4);
    // The strict reading neither fills nor cuts: five and eight characters give an empty string. A
    // length of -1 stands for accnsize, here 6.
    EXPECT_EQ(cfBarcodeToAccn(q("12345"), 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(q("12345678"), 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(q("123456"), -1, true), q("123456"));
    EXPECT_EQ(cfBarcodeToAccn(withCheck(q("123456"), 3), 6, true), q("123456"));
    const QString wrong = q("123456") + QString::number((withCheck(q("123456"), 3).right(1).toInt() + 1) % 10);
    EXPECT_EQ(cfBarcodeToAccn(wrong, 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(QStringLiteral("B") + withCheck(q("123456"), 3) + QStringLiteral("c"), -1, true),
              q("123456"));

    // Start and stop go first, then the rest is cut to useridsize: "A12345A" becomes "12345", then
    // "1234". With the last argument false the letters stay and count, which gives "A123". A
    // length of 5 overrides useridsize, and a short id is not filled.
    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), false, 0, true), q("1234"));
    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), false, 0, false), q("A123"));
    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), true, 0, true), q("1234"));
    EXPECT_EQ(cfBarcodeToUserId(q("12"), false, 0, true), q("12"));
    EXPECT_EQ(cfBarcodeToUserId(q("123456"), false, 5, true), q("12345"));
    EXPECT_EQ(cfBarcodeToUserId(QString(), false, 0, true), QString());
}

// Each length boundary of the strict reading and of the user card, one row on each side.
TEST(Barcode, LengthBoundaries) {
    LibrarySettings lib(6, "0", 1, 1, 4);
    const QString good7 = withCheck(q("123456"), 1);  // 6x2=12->3, 5, 8, 3, 4, 1: 24 -> 6
    // The rows below spell out 1234566 and 1234565 as literals, so the test stops here if the
    // check digit is not 6.
    ASSERT_EQ(good7, q("1234566"));
    struct Accn {
        const char* name;
        QString in;
        QString out;
    };
    const Accn accns[] = {
        {"one under the length: no accession number", q("12345"), QString()},
        {"at the length", q("123456"), q("123456")},
        {"one over, right check digit: dropped", q("1234566"), q("123456")},
        {"one over, wrong check digit: refused", q("1234565"), QString()},
        {"two over, even ending in a right check digit", q("11234566"), QString()},
        {"start and stop around the length", q("A123456B"), q("123456")},
        {"start only: seven characters, A is no check digit", q("A123456"), QString()},
    };
    for (const auto& c : accns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfBarcodeToAccn(c.in, -1, true), c.out);
    }
    {
        // Changes the method to 0 for this block alone; its destructor brings back method 1. The
        // same "1234566" that was accepted above is refused now, since no check digit can explain
        // the seventh character.
        LibrarySettings none(6, "0", 0, 1, 4);
        SCOPED_TRACE("no check-digit method: one over is refused");
        EXPECT_EQ(cfBarcodeToAccn(q("1234566"), -1, true), QString());
    }

    struct Start {
        const char* name;
        const char* in;
        const char* out;
    };
    const Start starts[] = {
        {"two characters, both start and stop: kept", "AB", "AB"},
        {"three characters: the middle one", "A1B", "1"},
        {"lower-case start and stop", "c12d", "12"},
        {"E is no start character", "E12D", "E12D"},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfDelStartStop(q(c.in)), q(c.out));
    }

    struct User {
        const char* name;
        const char* in;
        const char* out;
    };
    const User users[] = {
        {"card one under useridsize stays whole", "123", "123"},
        {"card at useridsize", "1234", "1234"},
        {"card one over: the first four", "12345", "1234"},
        {"NW-7 card one over, start and stop removed", "D12345D", "1234"},
    };
    for (const auto& c : users) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfBarcodeToUserId(q(c.in), false, 0, true), q(c.out));
    }

    struct Len {
        const char* name;
        const char* text;
        int n;
        int cmp;
    };
    const Len lens[] = {{"one short", "12345", 6, -1}, {"equal", "123456", 6, 0}, {"one long", "1234567", 6, 1}};
    for (const auto& c : lens) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfCmpLen(q(c.text), c.n), c.cmp);
    }

    struct Value {
        const char* name;
        const char* text;
        bool date, integer;
    };
    // Both checks run on each text, so the date rows also show that cfInt_Chk refuses slashes, and
    // the integer rows that cfDate_Chk refuses plain numbers.
    const Value values[] = {
        {"29 February of a leap year", "2024/02/29", true, false},
        {"29 February of a common year", "2023/02/29", false, false},
        {"31 April", "2026/04/31", false, false},
        {"30 April", "2026/04/30", true, false},
        {"the largest 32-bit integer", "2147483647", false, true},
        {"one above it", "2147483648", false, false},
        {"the smallest 32-bit integer", "-2147483648", false, true},
        {"one below it", "-2147483649", false, false},
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfDate_Chk(q(c.text)), c.date);
        EXPECT_EQ(cfInt_Chk(q(c.text)), c.integer);
    }
}
