#include <gtest/gtest.h>

#include "foundation/Scramble.h"

using namespace bokla;

namespace {
QString q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(Scramble, PositionShiftRoundTrips) {
    const QString texts[] = {QString(), q("bokla"), q("パスワード①髙"), QString::fromUcs4(U"a𠀋b"),
                             q("0123456789abcdefghijklmnopqrstuvwxyz")};
    for (const QString& t : texts) {
        const QString e = cfEncodeString(t);
        EXPECT_EQ(e.size(), t.size());
        if (!t.isEmpty()) EXPECT_NE(e, t);
        EXPECT_EQ(cfDecodeString(e), t);
    }
}

TEST(Scramble, XorUsesKeyFromTheSecondByte) {
    // Key bytes AND 31: a=1 b=2 c=3; byte 1 takes key byte 1, byte 3 takes key byte 0.
    EXPECT_EQ(cfXorStr(q("ABC"), q("abc")), q("CAB"));
    // A double-byte character is kept and moves the key on by two bytes.
    EXPECT_EQ(cfXorStr(q("漢A"), q("abc")), q("漢@"));
    EXPECT_EQ(cfXorStr(QString(), QString()), QString());
}

TEST(Scramble, CryptRoundTripsAndHidesSpaces) {
    const QString keys[] = {QString(), q("abc"), cfUserIdCryptKey()};
    const QString ids[] = {QString(),      q("00123"),       q("A-123 "),   q("ab  "),
                           q("山田 太郎"), q("ｱｲｳ12"),       q("～−①髙x"),  QString::fromUcs4(U"x𠀋y"),
                           q("a　b"),      q("~}|{zyx`_")};
    for (const QString& key : keys) {
        for (const QString& id : ids) {
            const QString s = cfCryptStr(id, key, true);
            EXPECT_FALSE(s.contains(QLatin1Char(' ')) || s.contains(QChar(0x3000)) ||
                         s.contains(QChar(0x7F)))
                << id.toStdString();
            EXPECT_EQ(cfCryptStr(s, key, false), id) << id.toStdString();
            if (!id.isEmpty() && id.at(0).unicode() < 0x80) EXPECT_NE(s, id);
        }
    }
    EXPECT_EQ(cfCryptStr(QString(), QString(), true), QString());
    EXPECT_EQ(cfCryptStr(QString(), QString(), false), QString());
}
