#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/support/Utf8.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
using bokla::test::q;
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
    const QString ids[] = {QString(),      q("00123"),    q("A-123 "),  q("ab  "),
                           q("山田 太郎"), q("ｱｲｳ12"),    q("～−①髙x"), QString::fromUcs4(U"x𠀋y"),
                           q("a　b"),      q("~}|{zyx`_")};
    for (const QString& key : keys) {
        for (const QString& id : ids) {
            const QString s = cfCryptStr(id, key, true);
            EXPECT_FALSE(s.contains(QLatin1Char(' ')) || s.contains(QChar(0x3000)) || s.contains(QChar(0x7F)))
                << id.toStdString();
            EXPECT_EQ(cfCryptStr(s, key, false), id) << id.toStdString();
            if (!id.isEmpty() && id.at(0).unicode() < 0x80) EXPECT_NE(s, id);
        }
    }
    EXPECT_EQ(cfCryptStr(QString(), QString(), true), QString());
    EXPECT_EQ(cfCryptStr(QString(), QString(), false), QString());
}

namespace {
// Two workstations: each its own program folder and settings file, one database.
class SharedScrambling : public ::testing::Test {
protected:
    void SetUp() override {
        home = qgetenv("BOKLA_HOME");
        test::exec(QStringLiteral("update m_scramble set shift = '11,4,23,8', crypt_key = 'Mp7Vq', userid_key = 'Zk'"));
        // Values a settings file might carry for itself: none of them is used.
        station(0, "[Scramble]\r\nShift=1,1,1\r\nKey=AAAAAAAA\r\nUserIdKey=Qa\r\n[Login]\r\ndbServer=localhost\r\n");
        station(1, "[Scramble]\r\nShift=200,9\r\nKey=bbb\r\nUserIdKey=Xy\r\n");
    }
    void TearDown() override {
        qputenv("BOKLA_HOME", home);
        test::exec(QStringLiteral("update m_scramble set shift = '3,7,2,9,4,1,8,5,6,2,7,3,9,1,5,4', "
                                  "crypt_key = 'QzHkTwMe', userid_key = 'Ryo'"));
        test::exec(QStringLiteral("update m_network set proxy_password = '' where lib_id = '001'"));
        cpResetScrambleSettings();
    }
    void station(int n, const char* ini) {
        test::writeFile(dirs[n].path() + QStringLiteral("/BOKLALogin.ini"), QByteArray(ini));
    }
    // The workstation starts: its folder, its settings file, the shared database.
    void startAs(int n) {
        qputenv("BOKLA_HOME", dirs[n].path().toUtf8());
        cpResetScrambleSettings();
    }
    QByteArray home;
    QTemporaryDir dirs[2];
};
}  // namespace

TEST_F(SharedScrambling, TwoWorkstationsReadAndWriteTheSameStoredValues) {
    const QString proxyPassword = q("pr0xy pw;");
    const QString userId = q("U-0012 ");
    QString stored[2];
    QString storedId[2];
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        startAs(n);
        stored[n] = cfEncodeString(proxyPassword);
        storedId[n] = cfCryptStr(userId, cfUserIdCryptKey(), true);
        EXPECT_EQ(cfUserIdCryptKey(), q("Zk"));
        // The credentials of the connection string still turn back, also when read
        // from the settings file, which keeps them in the built-in sequence. No password
        // is built in: the one written is the test server's own.
        const QString pass = test::serverPassword();
        ASSERT_FALSE(pass.isEmpty());
        EXPECT_EQ(cfDecodeString(pstrDatasourcePass), n == 0 ? QString() : pass);
        test::writeFile(dirs[n].path() + QStringLiteral("/BOKLALogin.ini"),
                        (QStringLiteral("[Database]\r\nUser=") + cfEncodeLocal(q("bokla")) +
                         QStringLiteral("\r\nPassword=") + cfEncodeLocal(pass) + QStringLiteral("\r\n"))
                            .toUtf8());
        cpLoadDatasourceCredentials();
        EXPECT_EQ(cfDecodeString(pstrDatasourcePass), pass);
        db::Connection con;
        EXPECT_NO_THROW(con.open(cfDbConnecString(QString(), test::dbName())));
    }
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_EQ(storedId[0], storedId[1]);

    // Workstation 0 stores the proxy password; workstation 1 reads it back.
    startAs(0);
    auto w = cfMkQuery();
    w->setSql(QStringLiteral("update m_network set proxy_password = :p where lib_id = '001'"));
    w->bind(QStringLiteral("p"), cfEncodeString(proxyPassword));
    w->exec();
    startAs(1);
    EXPECT_EQ(cfDecodeString(
                  test::scalar(QStringLiteral("select proxy_password from m_network where lib_id = '001'")).toString()),
              proxyPassword);
    EXPECT_EQ(cfCryptStr(storedId[0], cfUserIdCryptKey(), false), userId);
    // The row is the installation's: the built-in sequence would not read it.
    EXPECT_NE(cfDecodeLocal(stored[0]), proxyPassword);
}
