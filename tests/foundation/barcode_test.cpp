#include <gtest/gtest.h>

#include "foundation/Barcode.h"
#include "foundation/CheckDigit.h"
#include "foundation/Func.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
QString q(const char* s) { return QString::fromUtf8(s); }

// Sets the barcode columns of the library row and puts them back afterwards.
class LibrarySettings {
public:
    LibrarySettings(int accnsize, const char* accnPlus, int digitKind, int bookBarcode, int useridsize) {
        saved_ = test::scalar(QStringLiteral(
                                  "select concat_ws(',', accnsize, coalesce(accn_plus, '~'), l_digit_kind, "
                                  "book_barcode, useridsize) from m_library where id = '001'"))
                     .toString();
        set(QString::number(accnsize), accnPlus ? QStringLiteral("'%1'").arg(q(accnPlus)) : QStringLiteral("null"),
            QString::number(digitKind), QString::number(bookBarcode), QString::number(useridsize));
    }
    ~LibrarySettings() {
        const QStringList v = saved_.split(QLatin1Char(','));
        set(v[0], v[1] == QLatin1String("~") ? QStringLiteral("null") : QStringLiteral("'%1'").arg(v[1]), v[2], v[3],
            v[4]);
    }

private:
    static void set(const QString& size, const QString& plus, const QString& kind, const QString& set,
                    const QString& userSize) {
        test::exec(QStringLiteral("update m_library set accnsize = %1, accn_plus = %2, l_digit_kind = %3, "
                                  "book_barcode = %4, useridsize = %5 where id = '001'")
                       .arg(size, plus, kind, set, userSize));
        cfGetM_Library(true);
    }
    QString saved_;
};

QString withCheck(const QString& body, int method) { return body + cfMkBarcodeCD(body, 1, 99, 1, method, 0, QString()).right(1); }
}  // namespace

TEST(Barcode, StartStopAndSmallChecks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"A1B", "1"}, {"a123456d", "123456"}, {"AB", "AB"}, {"A123", "A123"}, {"123D", "123D"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(cfDelStartStop(q(c.in)), q(c.out)) << c.in;

    EXPECT_EQ(cfCmpLen(QString(), 0), 0);
    EXPECT_EQ(cfCmpLen(q("abc"), 2), 1);
    EXPECT_EQ(cfCmpLen(q("a"), 2), -1);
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
    const QString scanned = QStringLiteral("A") + withCheck(q("123456"), 1) + QStringLiteral("A");
    const QString typed5 = withCheck(q("1234"), 1);  // four digits and their check digit
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {scanned, q("123456")},
        {typed5, q("001234")},
        {withCheck(q("1234567"), 1), q("123456")},        // eight characters: the first six
        {q("A1234560A"), q("1234560")},                  // wrong check digit: no copy is found by it
        {q("1234"), q("1234")},                          // last digit is no check digit of the rest
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfMkAccn(c.in, 0, true), c.out) << c.in.toStdString();
        EXPECT_EQ(cfMkAccn2(c.in, 0, true), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(cfMkAccn(q("A1234560A"), 0, false), q("A1234560A"));
}

TEST(Barcode, MkAccnWithoutFill) {
    LibrarySettings lib(6, nullptr, 1, 1, 4);
    EXPECT_EQ(cfMkAccn(q("1234"), 0, true), q("1234"));
    EXPECT_EQ(cfMkAccn(q("1234567"), 0, true), q("123456"));
    EXPECT_EQ(cfMkAccn(q("1234567"), 4, true), q("1234"));
}

TEST(Barcode, MkAccnMethodFiveDropsWithoutTest) {
    LibrarySettings lib(6, "0", 5, 1, 4);
    EXPECT_EQ(cfMkAccn(q("12349"), 0, true), q("001234"));
}

TEST(Barcode, StrictAccnAndUserId) {
    LibrarySettings lib(6, "0", 3, 1, 4);
    EXPECT_EQ(cfBarcodeToAccn(q("12345"), 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(q("12345678"), 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(q("123456"), -1, true), q("123456"));
    EXPECT_EQ(cfBarcodeToAccn(withCheck(q("123456"), 3), 6, true), q("123456"));
    const QString wrong = q("123456") + QString::number((withCheck(q("123456"), 3).right(1).toInt() + 1) % 10);
    EXPECT_EQ(cfBarcodeToAccn(wrong, 6, true), QString());
    EXPECT_EQ(cfBarcodeToAccn(QStringLiteral("B") + withCheck(q("123456"), 3) + QStringLiteral("c"), -1, true),
              q("123456"));

    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), false, 0, true), q("1234"));
    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), false, 0, false), q("A123"));
    EXPECT_EQ(cfBarcodeToUserId(q("A12345A"), true, 0, true), q("1234"));
    EXPECT_EQ(cfBarcodeToUserId(q("12"), false, 0, true), q("12"));
    EXPECT_EQ(cfBarcodeToUserId(q("123456"), false, 5, true), q("12345"));
    EXPECT_EQ(cfBarcodeToUserId(QString(), false, 0, true), QString());
}
