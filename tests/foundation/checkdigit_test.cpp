/*
 * Checks how barcode numbers get their check character and how scanned codes are verified against
 * it. cfMkBarcodeCD fits the number to a length with a prefix, drops characters the code set does
 * not allow, and appends the character of the chosen method, with a hyphen if asked.
 * cfChkBarcodeCD does the reverse and tests the last character against the rest. The tables hold
 * sums worked by hand, and one test sends each made code back through the check.
 */
#include <gtest/gtest.h>

#include "tests/support/Utf8.h"
#include "foundation/CheckDigit.h"

using namespace bokla;

namespace {
using bokla::test::q;
}  // namespace

TEST(CheckDigit, Methods) {
    struct Case {
        const char* body;
        int method;
        const char* check;
    };
    // Modulus 10 takes the distance to the next multiple of 10, so 15 gives 5; modulus 11 gives 11
    // minus the remainder, so 50 leaves 6 and gives 5. Method 4 skips the first character, so
    // A2345 passes, but a letter in a weighed place, as in 12A45, gives X. Method 5 gives 0
    // whatever the number, and method 0 adds nothing.
    const Case cases[] = {
        {"12345", 1, "5"},  // 1 + 4 + 6 + 2 + 2 = 15
        {"12345", 3, "5"},  // 50 mod 11 = 6
        {"12345", 2, "9"},  // 5+8+9+8+5 = 35, 35 mod 11 = 2
        {"12345", 4, "7"},  // 1+4+6+2: 5 doubled gives 10 -> 1, the first is not used
        {"A2345", 4, "7"}, {"12A45", 4, "X"}, {"00000", 1, "0"},
        {"12345", 5, "0"}, {"12345", 0, ""},  {"0000000000", 3, "0"},  // remainder 0
    };
    // A length of 20 with an empty prefix neither cuts nor pads these numbers, and set 2 lets the
    // capital letters through.
    for (const auto& c : cases)
        EXPECT_EQ(cfMkBarcodeCD(q(c.body), 1, 20, 2, c.method, 0, QString()), q(c.body) + q(c.check))
            << c.body << " method " << c.method;
    // The rightmost digit has weight 3, the next 1, and so on in turn; 33 is 7 short of 40.
    EXPECT_EQ(cfCalcCDMod10(q("12345"), 3, false), q("7"));  // 15+4+9+2+3 = 33
    EXPECT_EQ(cfCalcCDMod10(q("9"), 2, false), q("2"));      // 18 without digit sums
    EXPECT_EQ(cfCalcCDMod10(q("9"), 2, true), q("1"));       // 1+8
    // The flag adds up the digits of each product before the modulus. Without it 18 mod 11 = 7
    // would give 4.
    EXPECT_EQ(cfCalcCDMod11(q("9"), 2, true), q("2"));       // 18 -> 9, 9 mod 11 = 9
}

TEST(CheckDigit, MakeFiltersCutsAndDashes) {
    // Prefix and number fill the six places exactly, and the check character is then taken over
    // the fitted 990123, not over 0123: 6+2+2+0+9+9 = 28 gives 2.
    EXPECT_EQ(cfMkBarcodeCD(q("0123"), 1, 6, 1, 1, 0, q("99")), q("990123") + cfCalcCDMod10(q("990123"), 2, true));
    // Set 1 keeps digits and the hyphen but drops the letter. Set 2, in the next line, also keeps
    // the blank and the capital B, yet still drops the small a.
    EXPECT_EQ(cfMkBarcodeCD(q("12a-3"), 1, 9, 1, 0, 0, QString()), q("12-3"));
    EXPECT_EQ(cfMkBarcodeCD(q("12a 3B"), 1, 9, 2, 0, 0, QString()), q("12 3B"));
    // A full-width digit is not a digit of the code and is dropped.
    EXPECT_EQ(cfMkBarcodeCD(q("１23"), 1, 9, 1, 0, 0, QString()), q("23"));
    // Hyphen setting 1 shows only when the mode is not 1; setting 2 writes the hyphen in mode 1
    // too.
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 2, 9, 1, 1, 1, QString()), q("12345-5"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 9, 1, 1, 1, QString()), q("123455"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 9, 1, 1, 2, QString()), q("12345-5"));
    // Too long a number loses characters from the left, so the last three remain.
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 3, 1, 0, 0, QString()), q("345"));
}

TEST(CheckDigit, ScannedCodes) {
    struct Case {
        const char* code;
        int set, method;
        bool ok;
    };
    // In A1234X the body A1234 gives 8+3+4+1 = 16 and needs a 4, so X is wrong; in 12A45X the
    // letter is weighed and X is right, but only in set 2, as set 1 refuses letters. Method 5
    // accepts even text outside the set, while method 0 rejects the code because there is no
    // character to compare.
    const Case cases[] = {
        {"123455", 1, 1, true},   {"123454", 1, 1, false}, {"123455", 1, 3, true},  {"12a455", 2, 1, false},
        {"A1234X", 2, 4, false},  {"12A45X", 2, 4, true},  {"12A45X", 1, 4, false}, {"123454", 1, 5, true},
        {"anything", 1, 5, true}, {"", 1, 1, false},       {"12345", 1, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(cfChkBarcodeCD(q(c.code), c.set, c.method), c.ok) << c.code;
    EXPECT_TRUE(cfChkNdc(q("913.6")));
}

// Every remainder of every method, worked by hand. A check character is always one
// character: the modulus-11 methods give "0" for remainders 0 and 1 and "1" for 10.
TEST(CheckDigit, EveryRemainderOfEveryMethod) {
    struct Case {
        const char* name;
        const char* body;
        int method;
        const char* check;
    };
    // With modulus 11, remainder 1 would give 10, two characters, so it becomes 0 like remainder
    // 0, while remainder 10 gives 11 - 10 = 1. The nine-character rows show the weights starting
    // over: in method 2 the leading 1 of 123456789 is weighed 1 again, which makes 157, remainder
    // 3 and check character 8.
    const Case cases[] = {
        // Method 1: the rightmost is doubled, products of two digits give their digit sum.
        {"mod 10: sum 0", "0", 1, "0"},
        {"mod 10: sum 1", "5", 1, "9"},  // 10 -> 1
        {"mod 10: sum 2", "1", 1, "8"},
        {"mod 10: sum 3", "6", 1, "7"},  // 12 -> 3
        {"mod 10: sum 4", "2", 1, "6"},
        {"mod 10: sum 5", "7", 1, "5"},  // 14 -> 5
        {"mod 10: sum 6", "3", 1, "4"},
        {"mod 10: sum 7", "8", 1, "3"},  // 16 -> 7
        {"mod 10: sum 8", "4", 1, "2"},
        {"mod 10: sum 9", "9", 1, "1"},                                     // 18 -> 9
        {"mod 10: sum 10, a multiple of 10", "19", 1, "0"},                 // 9x2=18 -> 9, 1x1
        {"mod 10: 123456", "123456", 1, "6"},                               // 6x2=12->3, 5, 4x2=8, 3, 2x2=4, 1: 24
        {"mod 10: a sign counts 0 and keeps its place", "12-456", 1, "9"},  // 3+5+8+0+4+1 = 21
        // Method 2: weights 1, 2, ... 8 from the right.
        {"mod 11 (1-8): remainder 0", "0", 2, "0"},
        {"mod 11 (1-8): remainder 1 gives 0, not 10", "1", 2, "0"},
        {"mod 11 (1-8): remainder 2", "2", 2, "9"},
        {"mod 11 (1-8): remainder 3", "3", 2, "8"},
        {"mod 11 (1-8): remainder 4", "4", 2, "7"},
        {"mod 11 (1-8): remainder 5", "5", 2, "6"},
        {"mod 11 (1-8): remainder 6", "6", 2, "5"},
        {"mod 11 (1-8): remainder 7", "7", 2, "4"},
        {"mod 11 (1-8): remainder 8", "8", 2, "3"},
        {"mod 11 (1-8): remainder 9", "9", 2, "2"},
        {"mod 11 (1-8): remainder 10 gives 1", "34", 2, "1"},                     // 4x1 + 3x2 = 10
        {"mod 11 (1-8): 100004, remainder 10", "100004", 2, "1"},                 // 4 + 1x6 = 10
        {"mod 11 (1-8): 100005, remainder 0", "100005", 2, "0"},                  // 11
        {"mod 11 (1-8): 100006, remainder 1", "100006", 2, "0"},                  // 12
        {"mod 11 (1-8): nine characters wrap to weight 1", "123456789", 2, "8"},  // 157, r 3
        // Method 3: weights 2, 3, ... 9 from the right.
        {"mod 11 (2-9): remainder 0", "0", 3, "0"},
        {"mod 11 (2-9): remainder 1 gives 0, not 10", "6", 3, "0"},  // 12
        {"mod 11 (2-9): remainder 2", "1", 3, "9"},
        {"mod 11 (2-9): remainder 3", "7", 3, "8"},  // 14
        {"mod 11 (2-9): remainder 4", "2", 3, "7"},
        {"mod 11 (2-9): remainder 5", "8", 3, "6"},  // 16
        {"mod 11 (2-9): remainder 6", "3", 3, "5"},
        {"mod 11 (2-9): remainder 7", "9", 3, "4"},  // 18
        {"mod 11 (2-9): remainder 8", "4", 3, "3"},
        {"mod 11 (2-9): remainder 9", "13", 3, "2"},                              // 3x2 + 1x3 = 9
        {"mod 11 (2-9): remainder 10 gives 1", "5", 3, "1"},                      // 10
        {"mod 11 (2-9): nine characters wrap to weight 2", "123456789", 3, "7"},  // 202, r 4
        // Method 4: as method 1 over every character but the first.
        {"mod 10 but the first: sum 0", "90", 4, "0"},
        {"mod 10 but the first: sum 1", "95", 4, "9"},
        {"mod 10 but the first: sum 2", "91", 4, "8"},
        {"mod 10 but the first: sum 3", "96", 4, "7"},
        {"mod 10 but the first: sum 4", "92", 4, "6"},
        {"mod 10 but the first: sum 5", "97", 4, "5"},
        {"mod 10 but the first: sum 6", "93", 4, "4"},
        {"mod 10 but the first: sum 7", "98", 4, "3"},
        {"mod 10 but the first: sum 8", "94", 4, "2"},
        {"mod 10 but the first: sum 9", "99", 4, "1"},
        {"mod 10 but the first: 123456", "123456", 4, "7"},  // 3+5+8+3+4 = 23
        {"mod 10 but the first: one character weighs nothing", "7", 4, "0"},
        {"mod 10 but the first: a weighed sign gives X", "12-456", 4, "X"},
        {"mod 10 but the first: a letter in first place is not weighed", "A5", 4, "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMkBarcodeCD(q(c.body), 1, 20, 2, c.method, 0, QString()), q(c.body) + q(c.check));
        // The scanned code with its check character passes, one with the next character does not.
        EXPECT_TRUE(cfChkBarcodeCD(q(c.body) + q(c.check), 2, c.method));
        // Steps to the next digit, with 9 going round to 0, and takes 0 in place of X, so the
        // character always differs from the right one.
        const QChar wrong = q(c.check) == q("X") ? QLatin1Char('0') : QChar(u'0' + (q(c.check).toInt() + 1) % 10);
        EXPECT_FALSE(cfChkBarcodeCD(q(c.body) + wrong, 2, c.method));
    }
}

// An accession number's label: fitted to its length with leading zeros (the prefix of twenty
// zeros), then checked. Mode 1 is the bar data, any other mode the printed text.
TEST(CheckDigit, AccessionLabels) {
    // The zeros go in front and the result is cut from the left: 12345 at length 6 becomes 012345,
    // and an empty number becomes six zeros. Twenty of them cover every length in the table.
    const QString zeros(20, QLatin1Char('0'));
    struct Case {
        const char* name;
        const char* number;
        // The length counts only the number itself; check character and hyphen come on top, so
        // length 6 can print eight characters, as in 123456-6.
        int size, set, kind, hyphen;
        const char* bars;
        const char* printed;
    };
    // Fitting comes before filtering: 12A45 already fills its five places, so in set 1 it ends as
    // 1245, one short and not padded again. A hyphen inside the number takes up a place and a
    // weight. With kind 0 the hyphen setting still writes its hyphen, though no check character
    // follows it.
    const Case cases[] = {
        {"kind 0: fitted to 012345", "12345", 6, 1, 0, 0, "012345", "012345"},
        {"kind 1: 10->1, 4, 6, 2, 2, 0 = 15", "12345", 6, 1, 1, 0, "0123455", "0123455"},
        {"kind 2: 5+8+9+8+5+0 = 35, r 2", "12345", 6, 1, 2, 0, "0123459", "0123459"},
        {"kind 3: 10+12+12+10+6+0 = 50, r 6", "12345", 6, 1, 3, 0, "0123455", "0123455"},
        {"kind 4: the leading 0 is not weighed, 15", "12345", 6, 1, 4, 0, "0123455", "0123455"},
        {"kind 5", "12345", 6, 1, 5, 0, "0123450", "0123450"},
        {"kind 1 of 123456: 3+5+8+3+4+1 = 24", "123456", 6, 1, 1, 0, "1234566", "1234566"},
        {"kind 4 of 123456: 3+5+8+3+4 = 23", "123456", 6, 1, 4, 0, "1234567", "1234567"},
        {"kind 2 of 100004: 4+6 = 10, r 10 gives 1", "100004", 6, 1, 2, 0, "1000041", "1000041"},
        {"kind 2 of 100005: 11, r 0", "100005", 6, 1, 2, 0, "1000050", "1000050"},
        {"kind 2 of 100006: 12, r 1 gives 0", "100006", 6, 1, 2, 0, "1000060", "1000060"},
        {"kind 1 of 12-456: the hyphen counts 0, 21", "12-456", 6, 1, 1, 0, "12-4569", "12-4569"},
        {"kind 4 of 12-456: the hyphen is weighed", "12-456", 6, 1, 4, 0, "12-456X", "12-456X"},
        {"kind 2 of nine characters: 157", "123456789", 9, 1, 2, 0, "1234567898", "1234567898"},
        {"kind 3 of nine characters: 202", "123456789", 9, 1, 3, 0, "1234567897", "1234567897"},
        {"hyphen 0", "123456", 6, 1, 1, 0, "1234566", "1234566"},
        {"hyphen 1: on the printed text only", "123456", 6, 1, 1, 1, "1234566", "123456-6"},
        {"hyphen 2: in both", "123456", 6, 1, 1, 2, "123456-6", "123456-6"},
        {"one longer than the length: its first character goes", "1234567", 6, 1, 0, 0, "234567", "234567"},
        {"empty: the length in zeros, kind 1 gives 0", "", 6, 1, 1, 0, "0000000", "0000000"},
        {"empty: kind 4 gives 0", "", 6, 1, 4, 0, "0000000", "0000000"},
        {"CODE39 keeps a capital letter", "12A45", 5, 0, 0, 0, "12A45", "12A45"},
        {"NW7 drops it after fitting", "12A45", 5, 1, 0, 0, "1245", "1245"},
        {"kind 0 with hyphen 1", "123456", 6, 1, 0, 1, "123456", "123456-"},
        {"kind 0 with hyphen 2", "123456", 6, 1, 0, 2, "123456-", "123456-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMkBarcodeCD(q(c.number), 1, c.size, c.set, c.kind, c.hyphen, zeros), q(c.bars));
        EXPECT_EQ(cfMkBarcodeCD(q(c.number), 0, c.size, c.set, c.kind, c.hyphen, zeros), q(c.printed));
    }
}
