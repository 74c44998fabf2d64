#include <gtest/gtest.h>

#include "foundation/CheckDigit.h"

using namespace bokla;

namespace {
QString q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(CheckDigit, Methods) {
    struct Case {
        const char* body;
        int method;
        const char* check;
    };
    const Case cases[] = {
        {"12345", 1, "5"},       // 1 + 4 + 6 + 2 + 2 = 15
        {"12345", 3, "5"},       // 50 mod 11 = 6
        {"12345", 2, "9"},       // 5+8+9+8+5 = 35, 35 mod 11 = 2
        {"12345", 4, "7"},       // 1+4+6+2: 5 doubled gives 10 -> 1, the first is not used
        {"A2345", 4, "7"},
        {"12A45", 4, "X"},
        {"00000", 1, "0"},       {"12345", 5, "0"},   {"12345", 0, ""},
        {"0000000000", 3, "0"},  // remainder 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(cfMkBarcodeCD(q(c.body), 1, 20, 2, c.method, 0, QString()), q(c.body) + q(c.check))
            << c.body << " method " << c.method;
    EXPECT_EQ(cfCalcCDMod10(q("12345"), 3, false), q("7"));   // 15+4+9+2+3 = 33
    EXPECT_EQ(cfCalcCDMod10(q("9"), 2, false), q("2"));       // 18 without digit sums
    EXPECT_EQ(cfCalcCDMod10(q("9"), 2, true), q("1"));        // 1+8
    EXPECT_EQ(cfCalcCDMod11(q("9"), 2, true), q("2"));        // 18 -> 9, 9 mod 11 = 9
}

TEST(CheckDigit, MakeFiltersCutsAndDashes) {
    EXPECT_EQ(cfMkBarcodeCD(q("0123"), 1, 6, 1, 1, 0, q("99")), q("990123") + cfCalcCDMod10(q("990123"), 2, true));
    EXPECT_EQ(cfMkBarcodeCD(q("12a-3"), 1, 9, 1, 0, 0, QString()), q("12-3"));
    EXPECT_EQ(cfMkBarcodeCD(q("12a 3B"), 1, 9, 2, 0, 0, QString()), q("12 3B"));
    EXPECT_EQ(cfMkBarcodeCD(q("１23"), 1, 9, 1, 0, 0, QString()), q("23"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 2, 9, 1, 1, 1, QString()), q("12345-5"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 9, 1, 1, 1, QString()), q("123455"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 9, 1, 1, 2, QString()), q("12345-5"));
    EXPECT_EQ(cfMkBarcodeCD(q("12345"), 1, 3, 1, 0, 0, QString()), q("345"));
}

TEST(CheckDigit, ScannedCodes) {
    struct Case {
        const char* code;
        int set, method;
        bool ok;
    };
    const Case cases[] = {
        {"123455", 1, 1, true},  {"123454", 1, 1, false}, {"123455", 1, 3, true}, {"12a455", 2, 1, false},
        {"A1234X", 2, 4, false}, {"12A45X", 2, 4, true},  {"12A45X", 1, 4, false}, {"123454", 1, 5, true},
        {"anything", 1, 5, true}, {"", 1, 1, false},      {"12345", 1, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(cfChkBarcodeCD(q(c.code), c.set, c.method), c.ok) << c.code;
    EXPECT_TRUE(cfChkNdc(q("913.6")));
}
