/*
 * Follows a login from the keypad to the menu group that opens next. Typed keys are mapped to
 * digits, the digits find an operator by password alone, the operator's rights are loaded, and the
 * start group lands in pintNextMenu; the automatic login enters the same path with an operator
 * named in the settings file. The outcome sits in globals such as precAuthoperate, pstrLibCode and
 * pintNextMenu, so the tests that log in hold a LoginRun. Operators stay in the test database,
 * which is why each test takes ids and passwords of its own.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;

namespace {
// A login from scratch; the operator, start group, library and settings file come back
// as they were.
struct LoginRun {
    // The second value is the one in force during the test: no operator, no next menu, library
    // '001'. The destructors put the old values back, also when an ASSERT leaves the test early.
    test::ScopedRestore<TAuthoperate> op{precAuthoperate, TAuthoperate{}};
    test::ScopedRestore<int> next{pintNextMenu, 0};
    test::ScopedRestore<QString> lib{pstrLibCode, QStringLiteral("001")};
    test::IniGuard ini;
};
}  // namespace

TEST(Keypad, FaceNGivesNMinusOneAndZeroGivesNine) {
    struct Case {
        int face;
        QChar digit;
    };
    for (const Case& c : std::vector<Case>{{1, u'0'}, {2, u'1'}, {5, u'4'}, {9, u'8'}, {0, u'9'}})
        EXPECT_EQ(cfKeypadDigit(c.face), c.digit) << c.face;
}

// Keys are the faces of the keypad, so what is typed is never what is stored: 1234 arrives as
// 0123.
TEST(Keypad, KeysTypeMappedDigitsUpToEleven) {
    LoginRun run;
    TfLogin login;
    login.show();
    for (const char* k : {"1", "2", "3", "4"}) QTest::keyClicks(&login, QString::fromLatin1(k));
    EXPECT_EQ(login.mstrPassword, QStringLiteral("0123"));
    // Esc clears the digits; the screen stays.
    QTest::keyClick(&login, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(login.mstrPassword.isEmpty());
    EXPECT_TRUE(login.isVisible());
    // Faces 1 to 9 give 0 to 8, face 0 gives 9 and the next 1 gives 0, which makes eleven digits;
    // the last 2 would have added a 1.
    QTest::keyClicks(&login, QStringLiteral("123456789012"));
    EXPECT_EQ(login.mstrPassword, QStringLiteral("01234567890"));  // the twelfth is ignored
    EXPECT_EQ(login.imgInput[7]->text(), QStringLiteral("●"));
}

TEST(Passwords, StoredHashedAndVerified) {
    // A right is written as group, item, allowed; item -1 stands for the row of the group itself.
    test::makeOperator(21, QStringLiteral("係A"), QStringLiteral("0123"), {{1, -1, 1}, {1, 1, 1}});
    const QString stored = test::scalar(QStringLiteral("select passwd from m_authoperate where id = 21")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$")));
    EXPECT_FALSE(stored.contains(QLatin1String("0123")));
    EXPECT_TRUE(cfVerifyPassword(stored, QStringLiteral("0123")));
    EXPECT_FALSE(cfVerifyPassword(stored, QStringLiteral("0124")));
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("0123")), 21);
    // 0 means that no operator has this password, so 0 cannot serve as an operator's id.
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("999")), 0);
}

// Since the password alone names the operator, two operators may not share one. Argon2 hashes
// carry their own salt, so equal passwords cannot be found by comparing the stored texts; the new
// one has to be verified against each hash.
TEST(Passwords, DuplicateRefusedAgainstEveryHash) {
    test::makeOperator(22, QStringLiteral("係B"), QStringLiteral("5555"), {});
    test::makeOperator(23, QStringLiteral("係C"), QString(), {});
    EXPECT_EQ(cfSetOperatorPassword(23, QStringLiteral("5555")), TSetPasswordResult::Duplicate);
    EXPECT_EQ(cfSetOperatorPassword(23, QString()), TSetPasswordResult::Empty);
    EXPECT_EQ(cfSetOperatorPassword(4321, QStringLiteral("777")), TSetPasswordResult::NoOperator);
    EXPECT_EQ(cfSetOperatorPassword(23, QStringLiteral("5556")), TSetPasswordResult::Ok);
    // Setting an operator's own password again is no duplicate.
    EXPECT_EQ(cfSetOperatorPassword(23, QStringLiteral("5556")), TSetPasswordResult::Ok);
}

TEST(Passwords, PlainPasswordFromOldDataIsHashedAtLogin) {
    test::makeOperator(24, QStringLiteral("旧"), QString(), {});
    // Written straight into the table, because cfSetOperatorPassword would have hashed it.
    test::exec(QStringLiteral("update m_authoperate set passwd = '86420' where id = 24"));
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("86420")), 24);
    EXPECT_TRUE(test::scalar(QStringLiteral("select passwd from m_authoperate where id = 24"))
                    .toString()
                    .startsWith(QLatin1String("$argon2")));
    // The first search matched the plain text and replaced it by a hash; the second has to succeed
    // by verifying that hash.
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("86420")), 24);
}

// A search by password may have to verify the hash of every operator, so the cost of one check
// multiplies. One hash and 20 checks within 1500 ms leave about 71 ms for each; raising the Argon2
// cost can break this limit.
TEST(Passwords, CheckingEveryOperatorStaysQuick) {
    QElapsedTimer t;
    t.start();
    const QString h = cfHashPassword(QStringLiteral("0123"));
    for (int i = 0; i < 20; ++i) cfVerifyPassword(h, QStringLiteral("9999"));
    EXPECT_LT(t.elapsed(), 1500);
}

TEST(Login, ByPasswordSetsOperatorAndLibrary) {
    LoginRun run;
    test::makeOperator(25, QStringLiteral("係D"), QStringLiteral("2468"), {{1, -1, 1}});
    // Emptied so that the '001' found below can come only from the login.
    pstrLibCode.clear();
    EXPECT_FALSE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("2469")));
    EXPECT_EQ(precAuthoperate.id, 0);
    // The password is right here, but the kind of login is unknown, and that alone refuses it.
    EXPECT_FALSE(cfCheckLogin(QStringLiteral("other"), QStringLiteral("2468")));
    ASSERT_TRUE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("2468")));
    EXPECT_EQ(precAuthoperate.id, 25);
    EXPECT_EQ(precAuthoperate.auth_name, QStringLiteral("係D"));
    EXPECT_EQ(pstrLibCode, QStringLiteral("001"));
    ASSERT_TRUE(cfCheckLogin(QStringLiteral("id"), QStringLiteral("1")));
    EXPECT_EQ(precAuthoperate.auth_name, QStringLiteral("管理者"));
    // An id that is not a number is a failed login, not an error.
    EXPECT_FALSE(cfCheckLogin(QStringLiteral("id"), QStringLiteral("abc")));
}

TEST(Login, MaintenancePasswordIsASettingWithTheDefault) {
    LoginRun run;
    ASSERT_TRUE(cfCheckLogin(QStringLiteral("passwd"), QStringLiteral("71846290517")));
    EXPECT_EQ(precAuthoperate.id, kMaintenanceOperatorId);
    EXPECT_EQ(precAuthoperate.auth_name, QStringLiteral("スーパーユーザ"));
    // Never through the automatic login.
    EXPECT_FALSE(cfCheckLogin(QStringLiteral("id"), QStringLiteral("71846290517")));
    cpSetMaintenancePassword(QStringLiteral("13579"));
    // The settings file keeps a hash, so the new password must not be readable in it.
    const QString ini = cfIni_WR(QStringLiteral("Maintenance"), QStringLiteral("PasswordHash"), QString(), 1);
    EXPECT_FALSE(ini.contains(QLatin1String("13579")));
    // Once a password is set, the default one no longer counts.
    EXPECT_FALSE(cfIsMaintenancePassword(QStringLiteral("71846290517")));
    EXPECT_TRUE(cfIsMaintenancePassword(QStringLiteral("13579")));
}

TEST(Rights, GroupsItemsAndSingleValid) {
    // The rows are given out of order on purpose: groups and items must come back sorted by
    // number, as the tests of index 0 show.
    test::makeOperator(26, QStringLiteral("係E"), QString(), {{4, -1, 1}, {2, -1, 0}, {4, 3, 1}, {4, 1, 0}, {2, 1, 1}});
    ASSERT_TRUE(cfGetMenuButton(26));
    ASSERT_EQ(paryMenuButton.size(), 2);
    EXPECT_EQ(paryMenuButton[0].menudiv_id, 2);
    // A refused group stays in the list with its flag off; it is not left out.
    EXPECT_FALSE(paryMenuButton[0].valid_flg);
    ASSERT_TRUE(cfGetMenuDivButton(26, 4));
    ASSERT_EQ(paryMenu004Button.size(), 2);
    EXPECT_EQ(paryMenu004Button[0].menu_id, 1);
    // False stands both for a group without item rows, such as 5, and for group number 8.
    EXPECT_FALSE(cfGetMenuDivButton(26, 5));
    EXPECT_FALSE(cfGetMenuDivButton(26, 8));
    EXPECT_TRUE(cfGetOpeMenuValid(26, 4, 3));
    EXPECT_FALSE(cfGetOpeMenuValid(26, 4, 1));
    // Item 9 has no row at all, which counts as refused, just as the row of item 1 with its flag
    // off does.
    EXPECT_FALSE(cfGetOpeMenuValid(26, 4, 9));
    EXPECT_FALSE(cfGetMenuButton(4321));
}

TEST(LoginScreen, EmptyAndWrongPasswordsStay) {
    LoginRun run;
    test::makeOperator(27, QStringLiteral("係F"), QStringLiteral("4444"), {{1, -1, 1}, {1, 1, 1}});
    test::MsgRecorder rec;
    TfLogin login;
    login.show();
    QTest::keyClick(&login, Qt::Key_Return);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00011"));
    // These keys give 0124, which belongs to nobody. The digits are dropped after the message, so
    // the next attempt starts from an empty entry.
    QTest::keyClicks(&login, QStringLiteral("1235"));
    QTest::keyClick(&login, Qt::Key_Return);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00012"));
    EXPECT_TRUE(login.mstrPassword.isEmpty());
    EXPECT_TRUE(login.isVisible());
    // The keys of 4444, the password of operator 27.
    QTest::keyClicks(&login, QStringLiteral("5555"));
    login.btnOk->click();
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(precAuthoperate.id, 27);
    // Group 1 is the only group this operator has, so it becomes the start group.
    EXPECT_EQ(pintNextMenu, 1);
}

TEST(LoginScreen, StartGroupRule) {
    // startGroup is the operator's stored choice, with 0 for none. expected is the value of
    // pintNextMenu afterwards, also when the screen stays: in the last case group 1 is already
    // chosen, yet group 5 is allowed without any item and the login does not close.
    struct Case {
        std::vector<test::Right> rights;
        int startGroup;
        bool closes;
        int expected;
    };
    const std::vector<Case> cases = {
        // Group 3 wins over the first allowed group.
        {{{1, -1, 1}, {3, -1, 1}, {1, 1, 1}, {3, 2, 1}}, 0, true, 3},
        {{{2, -1, 0}, {4, -1, 1}, {5, -1, 1}, {4, 1, 1}, {5, 1, 1}}, 0, true, 4},
        // The operator's own choice.
        {{{1, -1, 1}, {3, -1, 1}, {1, 1, 1}, {3, 2, 1}}, 5, true, 5},
        // No group rows, or an allowed group without items: stays. (Groups 3 and 4 get
        // item rows from the schema upgrade at login.)
        {{}, 0, false, 0},
        {{{1, -1, 1}, {5, -1, 1}, {1, 1, 1}}, 0, false, 1},
    };
    for (const Case& c : cases) {
        LoginRun run;
        test::makeOperator(28, QStringLiteral("係G"), QStringLiteral("7777"), c.rights, 1, c.startGroup);
        TfLogin login;
        login.show();
        QTest::keyClicks(&login, QStringLiteral("8888"));
        // true takes the typed digits and checks them; the automatic login passes false, because
        // its operator is already known.
        login.pOk(true);
        EXPECT_EQ(!login.isVisible(), c.closes) << c.expected;
        EXPECT_EQ(pintNextMenu, c.expected);
    }
}

TEST(LoginScreen, MaintenanceStaysUntilEnd) {
    LoginRun run;
    TfLogin login;
    login.show();
    QTest::keyClicks(&login, QStringLiteral("82957301628"));  // faces of 71846290517
    EXPECT_EQ(login.mstrPassword, QStringLiteral("71846290517"));
    login.pOk(true);
    EXPECT_EQ(precAuthoperate.id, kMaintenanceOperatorId);
    // The maintenance login has its start group ready but does not close the screen by itself,
    // unlike an operator's login; F12 does.
    EXPECT_EQ(pintNextMenu, 3);
    EXPECT_TRUE(login.isVisible());
    QTest::keyClick(&login, Qt::Key_F12);
    EXPECT_FALSE(login.isVisible());
}

TEST(AutoLogin, NamesAnOperatorAndStoresTheStartGroupOnce) {
    LoginRun run;
    test::makeOperator(29, QStringLiteral("カウンター"), QStringLiteral("3333"), {{2, -1, 1}, {2, 1, 1}});
    // -1 means that there is no automatic login and 0 that the operator is logged in. An operator
    // missing from the table, like 4321 below, also gives -1.
    EXPECT_EQ(fAutoLogin(), -1);
    test::writeIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=4321\r\n"));
    EXPECT_EQ(fAutoLogin(), -1);
    test::writeIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=29\r\nisMenuShow=2\r\n"));
    // A settings file that the group or others may write is refused, and the mode of a new file
    // depends on the system, so it is set here.
    QFile::setPermissions(GetPath() + QStringLiteral("BOKLALogin.ini"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(fAutoLogin(), 0);
    EXPECT_EQ(precAuthoperate.id, 29);
    // isMenuShow moves from the settings file into the operator's row, and the file then gets -1.
    // Later starts find nothing to move and leave a choice made since then alone.
    EXPECT_EQ(test::scalar(QStringLiteral("select smallint_7 from m_authoperate_yobi where id = 29")).toInt(), 2);
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("isMenuShow"), QString(), 1), QStringLiteral("-1"));
    // The automatic OK loads the operator's own rights.
    TfLogin login;
    // No digit is typed: pOk(false) works with the operator that fAutoLogin() has put into
    // precAuthoperate.
    login.mblnAutoLogin = true;
    login.show();
    login.pOk(false);
    EXPECT_EQ(pintNextMenu, 2);
    ASSERT_EQ(paryMenu002Button.size(), 1);
}

namespace {
// Counts the log rows written when a login is ended, so that a test can show that none was added.
int closeRows() {
    return test::scalar(QStringLiteral("select count(*) from operation_log where naiyo = 'ログインを終了しました。'"))
        .toInt();
}
}  // namespace

TEST(AutoLogin, OnlyACounterAccountAndOnlyFromAClosedSettingsFile) {
    // Both operators have a row for group 7; what sets them apart is its flag, which is off for 61
    // and on for 62.
    test::makeOperator(61, QStringLiteral("カウンター2"), QString(), {{2, -1, 1}, {2, 1, 1}, {7, -1, 0}});
    test::makeOperator(62, QStringLiteral("管理者2"), QString(), {{2, -1, 1}, {2, 1, 1}, {7, -1, 1}, {7, 1, 1}});
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    struct Case {
        const char* name;
        int op;
        QFile::Permissions mode;
        int result;
    } cases[] = {
        {"counter account, file of the owner only", 61, owner, 0},
        {"administrator (system administration group)", 62, owner, -1},
        {"file writable by the group", 61, owner | QFile::WriteGroup, -1},
        {"file writable by everyone", 61, owner | QFile::WriteOther, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so an operator logged in by the first one cannot pass for the
        // result of the next.
        LoginRun run;
        test::writeIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=%1\r\n").arg(c.op));
        QFile::setPermissions(GetPath() + QStringLiteral("BOKLALogin.ini"), c.mode);
        EXPECT_EQ(fAutoLogin(), c.result);
        // A refused automatic login must leave no operator behind, not even one it had already
        // looked up.
        EXPECT_EQ(precAuthoperate.id, c.result == 0 ? c.op : 0);
    }
}

TEST(LoginScreen, EndAfterRightsFailedLogsNobodyIn) {
    LoginRun run;
    test::makeOperator(63, QStringLiteral("権限なし"), QStringLiteral("6060"), {});
    test::MsgRecorder rec;
    const int before = closeRows();
    {
        TfLogin login;
        login.show();
        // The keys of 6060. The password is right, so the operator is found before the missing
        // rights stop the login.
        QTest::keyClicks(&login, QStringLiteral("7171"));
        QTest::keyClick(&login, Qt::Key_Return);
        ASSERT_TRUE(login.isVisible());  // no group rows: the login stays
        login.btnEnd->click();
        EXPECT_FALSE(login.isVisible());
        // The operator accepted by the password is dropped again; otherwise the caller would take
        // the ended screen for a login.
        EXPECT_EQ(precAuthoperate.id, 0);
    }
    {
        // An automatic login that could not load the rights ends with its screen.
        TfLogin login;
        login.mblnAutoLogin = true;
        login.show();
        // Names the operator as the automatic login does, but without the settings file.
        ASSERT_TRUE(cfCheckLogin(QStringLiteral("id"), QStringLiteral("63")));
        login.pOk(false);
    }
    // Counted after both screens are destroyed, so a row written by a destructor would be noticed
    // too.
    EXPECT_EQ(closeRows(), before);
}

TEST(LoginScreen, WrongPasswordAfterTheMaintenanceOneLeavesNobody) {
    LoginRun run;
    test::MsgRecorder rec;
    TfLogin login;
    login.show();
    QTest::keyClicks(&login, QStringLiteral("82957301628"));
    login.pOk(true);
    ASSERT_EQ(precAuthoperate.id, kMaintenanceOperatorId);
    // One digit is enough for a wrong password. The maintenance login before it succeeded and left
    // the screen open, so its operator must not still be in force when the screen is ended.
    QTest::keyClicks(&login, QStringLiteral("1"));
    login.pOk(true);
    login.btnEnd->click();
    EXPECT_EQ(precAuthoperate.id, 0);
}
