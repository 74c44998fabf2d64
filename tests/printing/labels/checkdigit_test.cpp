// The printed text and the bar data of a book label's accession number.
#include <gtest/gtest.h>

#include "printing/labels/PrBarLocal.h"

using namespace bokla;

namespace {

// One row holds the inputs of fMakeBookCheckDigit and the two texts expected from them. Under kind
// 2, 12345 is fitted to 012345 and weighed 1 to 6 from the right: 5 + 8 + 9 + 8 + 5 + 0 = 35, the
// remainder by 11 is 2, and 11 - 2 gives the check digit 9.
struct Case {
    const char* name;
    // UTF-8 bytes. The full-width row splits its literal because a hex escape would otherwise
    // swallow the digits 45 that follow it.
    const char* number;
    // The rows fill these by position, so two swapped numbers would still compile. accnSize is the
    // length before any check character: at 6, 12345 gains a zero in front and 1234567 loses its
    // first digit.
    int accnSize, symbolSet, kind, hyphen;
    // Differs from printed only in the rows with hyphen 1, where 123456 has the bars 1234566 but
    // the text 123456-6.
    const char* bars;
    const char* printed;
};

// NW-7 is symbol set 1, CODE39 any other; kinds and hyphen settings as the library keeps them.
const Case kCases[] = {
    // the arithmetic of each kind on 12345 fitted to 012345
    {"kind 0: only fitted", "12345", 6, 1, 0, 0, "012345", "012345"},
    {"kind 1: 5x2=10->1 +4 +6 +2 +2 +0 = 15", "12345", 6, 1, 1, 0, "0123455", "0123455"},
    {"kind 2: weights 1..6, sum 35, r 2", "12345", 6, 1, 2, 0, "0123459", "0123459"},
    {"kind 3: weights 2..7, sum 50, r 6", "12345", 6, 1, 3, 0, "0123455", "0123455"},
    {"kind 4: leading 0 not weighed, sum 15", "12345", 6, 1, 4, 0, "0123455", "0123455"},
    {"kind 5: always 0", "12345", 6, 1, 5, 0, "0123450", "0123450"},
    {"kind 1 on 123456: 12->3 +5 +8 +3 +4 +1 = 24", "123456", 6, 1, 1, 0, "1234566", "1234566"},
    {"kind 4 on 123456: 23456 only, sum 23", "123456", 6, 1, 4, 0, "1234567", "1234567"},
    {"kind 2 remainder 10 gives 1", "100004", 6, 1, 2, 0, "1000041", "1000041"},
    {"kind 2 remainder 0 gives 0", "100005", 6, 1, 2, 0, "1000050", "1000050"},
    {"kind 2 remainder 1 gives 0, never X", "100006", 6, 1, 2, 0, "1000060", "1000060"},
    {"kind 1: the hyphen counts 0 and keeps its place, sum 21", "12-456", 6, 1, 1, 0, "12-4569", "12-4569"},
    {"kind 4: a weighed hyphen gives X", "12-456", 6, 1, 4, 0, "12-456X", "12-456X"},
    {"kind 2 with nine characters wraps the weights, sum 157", "123456789", 9, 1, 2, 0, "1234567898", "1234567898"},
    {"kind 3 with nine characters wraps the weights, sum 202", "123456789", 9, 1, 3, 0, "1234567897", "1234567897"},
    // the hyphen settings
    {"hyphen 0", "123456", 6, 1, 1, 0, "1234566", "1234566"},
    {"hyphen 1: printed only", "123456", 6, 1, 1, 1, "1234566", "123456-6"},
    {"hyphen 2: bars and print", "123456", 6, 1, 1, 2, "123456-6", "123456-6"},
    {"hyphen 1 without a check character", "123456", 6, 1, 0, 1, "123456", "123456-"},
    {"hyphen 2 without a check character", "123456", 6, 1, 0, 2, "123456-", "123456-"},
    {"other hyphen values: none", "123456", 6, 1, 1, 7, "1234566", "1234566"},
    // fitting and the symbol sets
    {"longer than accnsize keeps its right end", "1234567", 6, 1, 0, 0, "234567", "234567"},
    {"empty becomes zeros, kind 1 gives 0", "", 6, 1, 1, 0, "0000000", "0000000"},
    {"empty becomes zeros, kind 4 gives 0", "", 6, 1, 4, 0, "0000000", "0000000"},
    {"one character under kind 4 weighs nothing", "7", 1, 1, 4, 0, "70", "70"},
    {"CODE39 keeps capitals", "12A45", 5, 0, 0, 0, "12A45", "12A45"},
    {"NW-7 drops letters after fitting", "12A45", 5, 1, 0, 0, "1245", "1245"},
    {"CODE39 keeps the space", "1 345", 5, 0, 0, 0, "1 345", "1 345"},
    {"CODE39 drops lower case and full width",
     "1a\xEF\xBC\x92"
     "45",
     5, 0, 0, 0, "145", "145"},
    {"other kind values: none", "123456", 6, 1, 9, 0, "123456", "123456"},
    {"default length 20", "42", 20, 1, 0, 0, "00000000000000000042", "00000000000000000042"},
};

// Each row is asked for twice with the same inputs, so a hyphen that slips from the text into the
// bars is caught. EXPECT lets the remaining rows run after a mismatch.
TEST(BookCheckDigit, BarsAndPrintedTextOfEveryKind) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString number = QString::fromUtf8(c.number);
        // The second argument chooses the form: 1 for the bar data, 0 for the printed text.
        EXPECT_EQ(fMakeBookCheckDigit(number, 1, c.accnSize, c.symbolSet, c.kind, c.hyphen), QString::fromUtf8(c.bars));
        EXPECT_EQ(fMakeBookCheckDigit(number, 0, c.accnSize, c.symbolSet, c.kind, c.hyphen),
                  QString::fromUtf8(c.printed));
    }
}

}  // namespace
