/*
 * Drives the start-up checks through their message boxes, dialogs and global database names. A
 * typical test writes the ini text, installs a message recorder and a dialog driver, calls one
 * check, then compares what was shown and what the globals hold. The checks leave results in
 * globals such as pstrDBNameMain, so the fixtures set a known state before a test and put it back
 * afterwards; the centre-server fixture adds two databases and a school row on top. The
 * Installation tests use no fixture: they run the BoklaPasswd program as a child process with
 * BOKLA_HOME pointing at a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>

#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "platform/archive/Zip.h"
#include "shell/CenterServerFunc.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/SchoolSet.h"
#include "shell/ServerSet.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "tests/shell/ShellTest.h"
#include "tests/shell/startup_support.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// The last message in the tests where the server dialog ends without a server, whichever failure
// led there.
const QString kCancelled = QStringLiteral("データベース接続がキャンセルされたため、Boklaが起動できません。");
// Belongs to the exhausted retry rounds alone: a refused login or a cancelled wait must not show
// it.
const QString kUnstable = QStringLiteral("通信が不安定です。ネットワークケーブル等の接続機器の確認をお願いします。");

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // Created once and kept for later tests, since TearDown does not delete it. Tests read and
        // click this window directly, so it has to exist before their bodies run.
        if (!fWaitMes) fWaitMes = new TfWaitMes();
        // Saved before the next line overwrites it; TearDown restores the name from here.
        mStem = pstrDBNameStem;
        pstrDBNameStem = test::dbName();
        // An empty ini keeps a server entry written by an earlier test from steering this one.
        test::writeIni(QString());
        // A leftover archive would decide the school naming of the next test, so both archive
        // names are cleared.
        QFile::remove(GetPath() + QStringLiteral("dbname.zip"));
        QFile::remove(GetPath() + QStringLiteral("dbnamexx.zip"));
    }
    void TearDown() override {
        // The hooks installed by tests capture local variables by reference, and those are gone
        // once the test body has returned. Clearing the hook keeps a later retry from calling into
        // them.
        cpSetRetrySleep(nullptr);
        pstrDBNameStem = mStem;
        // Set to a fixed value instead of a saved one, because the checks rewrite this name and a
        // failed school naming leaves it empty.
        pstrDBNameMain = test::dbName();
        pblnNormalVer = true;
    }
    QString mStem;
};

// A centre server: the marker database, a school row and the school's own database.
class CentreServer : public StartUp {
protected:
    void SetUp() override {
        StartUp::SetUp();
        // While this database exists, ProgramIsCenterServer() is expected to answer true. It has
        // to be dropped again, or the plain StartUp tests would run as on a centre server.
        mMarker = test::makeDatabase(QStringLiteral("999"));
        mSchool = test::makeDatabase(QStringLiteral("12"));
        // Leaves school 12 as the sole row, so school 13 is unknown unless a test adds it.
        // TearDown does not empty the table; this line does it for the next test.
        test::exec(QStringLiteral("delete from m_school"));
        // The password is stored here as plain text, and the checks that expect a result of 1 for
        // 'pw' rely on such a row being accepted beside hashed ones.
        test::exec(QStringLiteral("insert into m_school (id, pwd) values ('12', 'pw')"));
    }
    void TearDown() override {
        test::dropDatabase(mMarker);
        test::dropDatabase(mSchool);
        StartUp::TearDown();
    }
    // "dbname.zip" of the program folder with the given school set-up.
    static void writeDbNameZip(const QString& id, const QString& pwd, const QString& zipPassword) {
        // The ini file disappears with this directory on return; the archive in the program folder
        // is what remains.
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("BOKLADB.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[DataBase]\nschool_id=%1\nschool_pwd=%2\n").arg(id, pwd).toUtf8());
        // Closing flushes the text to disk. zipFiles is given the file by its path, so unflushed
        // text would be missing from the archive.
        f.close();
        archive::zipFiles(GetPath() + QStringLiteral("dbname.zip"), {{QStringLiteral("BOKLADB.ini"), f.fileName()}},
                          zipPassword, archive::ZipCrypt::Traditional);
    }
    QString mMarker, mSchool;
};
}  // namespace

TEST_F(StartUp, AnotherCopyOrTheBookstoreToolStopsTheStart) {
    // The flags choose which program names are held by another process-like holder during the
    // check. With both held a single general message is expected, not one message per program.
    struct Case {
        bool desk, store;
        QString text;
    } cases[] = {
        {true, true, QStringLiteral("Bokla関連のソフトウェアが既に起動しています")},
        {true, false, QStringLiteral("Boklaが既に起動しています")},
        {false, true, QStringLiteral("Varnokが既に起動しています")},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the holders are released after each row. Otherwise the
        // third row, which needs the bookstore name alone, would still find the desk name held.
        std::unique_ptr<test::OtherHolder> desk, store;
        if (c.desk) desk = std::make_unique<test::OtherHolder>(QStringLiteral("BoklaDesk"));
        if (c.store) store = std::make_unique<test::OtherHolder>(QStringLiteral("BoklaV5R2_BookStore"));
        test::MsgRecorder rec;
        EXPECT_EQ(cfSystemCheck(nullptr), 0);
        EXPECT_EQ(test::texts(rec.calls), QStringList{c.text});
    }
}

TEST_F(StartUp, UnreachableServerRunsTheRetryRoundsThenTheErrorAndServerDialogs) {
    // A loopback address on which no database answers: it resolves, but the connection fails.
    test::writeIni(QStringLiteral("[Login]\ndbServer=127.0.0.2\n"));
    qint64 slept = 0;
    // Takes the place of real sleeping and adds up the requested times, so the test does not wait
    // them out.
    cpSetRetrySleep([&](int ms) { slept += ms; });
    test::MsgRecorder rec;
    test::DialogDriver dialogs;
    dialogs.actions[QStringLiteral("fSystemError")] = [](QDialog* d) { test::DialogDriver::click(d, "btnYes"); };
    dialogs.actions[QStringLiteral("fServerSet")] = [](QDialog* d) { test::DialogDriver::click(d, "btnCancel"); };
    EXPECT_FALSE(cfDataBaseCheck(nullptr));
    // The waits must add up to 270000 ms, four and a half minutes. A change to the number of
    // rounds or to the pause has to be matched here.
    EXPECT_EQ(slept, 9 * 30000);
    // Dialogs and messages are recorded in separate lists. The order within each list is checked,
    // but not whether a dialog came before or after a message.
    EXPECT_EQ(dialogs.seen, (std::vector<QString>{QStringLiteral("fSystemError"), QStringLiteral("fServerSet")}));
    EXPECT_EQ(test::texts(rec.calls), (QStringList{kUnstable, kCancelled}));
    // The wait window must be closed on the failing path too, or it would stay over the program.
    EXPECT_FALSE(fWaitMes->isVisible());
}

TEST_F(StartUp, APcTheServerTurnsAwayIsToldWhyWithoutRetrying) {
    // The ini below names another user and password, so the global credentials are copied on
    // construction and put back by the destructor. That also happens if the test body returns
    // early.
    struct KeepCredentials {
        QString id = pstrDatasourceId, pass = pstrDatasourcePass;
        ~KeepCredentials() {
            pstrDatasourceId = id;
            pstrDatasourcePass = pass;
        }
    } keep;
    // The server's rules refuse the superuser over the network, as they refuse a PC
    // outside the allowed networks: the same answer from pg_hba.conf.
    test::writeIni(QStringLiteral("[Login]\ndbServer=127.0.0.1\n[Database]\nUser=") +
                   cfEncodeLocal(QStringLiteral("postgres")) + QStringLiteral("\nPassword=") +
                   cfEncodeLocal(QStringLiteral("x")) + QLatin1Char('\n'));
    qint64 slept = 0;
    cpSetRetrySleep([&](int ms) { slept += ms; });
    test::MsgRecorder rec;
    test::DialogDriver dialogs;
    dialogs.actions[QStringLiteral("fServerSet")] = [](QDialog* d) { test::DialogDriver::click(d, "btnCancel"); };
    EXPECT_FALSE(cfDataBaseCheck(nullptr));
    // No sleep at all shows that a refusal is told apart from a server that does not answer.
    // Waiting would not change the server's rules, and the error dialog is skipped as well.
    EXPECT_EQ(slept, 0);
    EXPECT_EQ(dialogs.seen, std::vector<QString>{QStringLiteral("fServerSet")});
    EXPECT_EQ(test::texts(rec.calls), (QStringList{cfLoginRefusalText(QStringLiteral("90061")), kCancelled}));
    EXPECT_FALSE(fWaitMes->isVisible());
    // The texts shown without a database are those of their own message codes.
    for (const char* code : {"90061", "90062"}) {
        // Checked first because a missing message row would read as an empty string, and two empty
        // texts would pass the comparison below.
        EXPECT_FALSE(cfLoginRefusalText(QString::fromLatin1(code)).isEmpty()) << code;
        // The same text lives in the program and in message_mst; changing one without the other
        // fails here.
        EXPECT_EQ(test::scalar(QStringLiteral("select msg_text from message_mst where msg_syu = 'I' and msg_cd = '") +
                               QString::fromLatin1(code) + QLatin1Char('\''))
                      .toString(),
                  cfLoginRefusalText(QString::fromLatin1(code)))
            << code;
    }
}

TEST_F(StartUp, CancellingTheWaitOpensTheServerDialogAtOnce) {
    test::writeIni(QStringLiteral("[Login]\ndbServer=127.0.0.2\n"));
    qint64 slept = 0;
    cpSetRetrySleep([&](int ms) {
        slept += ms;
        // Compares for equality, so the sleeps must add up to exactly 5000 ms at some point. Steps
        // of 1000 reach it, whereas steps of 3000 would go from 3000 to 6000 and never click.
        if (slept == 5000) fWaitMes->BitBtn1->click();
    });
    test::MsgRecorder rec;
    test::DialogDriver dialogs;
    dialogs.actions[QStringLiteral("fServerSet")] = [](QDialog* d) { test::DialogDriver::click(d, "btnCancel"); };
    EXPECT_FALSE(cfDataBaseCheck(nullptr));
    // The total stays where the click happened: after a cancel, not even the rest of the current
    // round may be slept.
    EXPECT_EQ(slept, 5000);
    EXPECT_EQ(dialogs.seen, std::vector<QString>{QStringLiteral("fServerSet")});
    EXPECT_EQ(test::texts(rec.calls), QStringList{kCancelled});
}

TEST_F(StartUp, LocalSpellingsPassAndAnEmptyServerAsksForOne) {
    for (const char* server : {"(localhost)", "LOCAL", "localhost"}) {
        test::writeIni(QStringLiteral("[Login]\ndbServer=") + QString::fromLatin1(server) + QLatin1Char('\n'));
        test::DialogDriver dialogs;
        QString found;
        // Cleared so that the true value expected below must have been set by the check itself.
        pblnNormalVer = false;
        EXPECT_EQ(cfDataBaseServerCheck(nullptr, found), 1) << server;
        EXPECT_TRUE(dialogs.seen.empty()) << server;
        // A local server is reported as an empty name, not as the spelling found in the ini.
        EXPECT_TRUE(found.isEmpty()) << server;
        EXPECT_TRUE(pblnNormalVer);
        EXPECT_EQ(pstrDBNameMain, test::dbName());
        EXPECT_EQ(pstrDBNameTemp, test::dbName() + QStringLiteral("tmp"));
    }
    test::writeIni(QString());
    test::MsgRecorder rec;
    test::DialogDriver dialogs;
    // No action is registered for the server dialog here, and the test expects such a dialog to
    // end as if cancelled.
    QString found;
    EXPECT_EQ(cfDataBaseServerCheck(nullptr, found), 0);
    EXPECT_EQ(dialogs.seen, std::vector<QString>{QStringLiteral("fServerSet")});
    EXPECT_EQ(test::texts(rec.calls), QStringList{kCancelled});
}

TEST_F(StartUp, ServerNamesAndAddresses) {
    // The two columns belong to different functions and need not agree: "localhost" passes the
    // connection test, yet asking for its host name yields the error word, as does an empty name.
    struct Case {
        const char* name;
        bool resolves;
        const char* hostName;
    } cases[] = {
        {"", true, "エラー"},
        {"localhost", true, "エラー"},
        {"127.0.0.1", true, "127.0.0.1"},
        {"999.1.1.1", false, "エラー"},
        {"no-such-host.invalid", false, "エラー"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cfServerConnecTest(QString::fromUtf8(c.name)), c.resolves) << c.name;
        EXPECT_EQ(cfGetHostName(QString::fromUtf8(c.name)), QString::fromUtf8(c.hostName)) << c.name;
    }
    EXPECT_EQ(cfGetIPAdress(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cfGetIPAdress(QStringLiteral("no-such-host.invalid")), QStringLiteral("エラー"));
    QString code;
    EXPECT_FALSE(cfServerAndDBConnectTest(QStringLiteral("no-such-host.invalid"), code));
    // The code tells the failing stage: 00059 when the name does not resolve, 00060 when it does
    // but the database does not answer.
    EXPECT_EQ(code, QStringLiteral("00059"));
    EXPECT_FALSE(cfServerAndDBConnectTest(QStringLiteral("127.0.0.2"), code));
    EXPECT_EQ(code, QStringLiteral("00060"));
    EXPECT_TRUE(cfServerAndDBConnectTest(QStringLiteral("127.0.0.1"), code));
    // The variable still held 00060 from the call before, so success has to clear it.
    EXPECT_TRUE(code.isEmpty());
}

TEST_F(StartUp, SoundFilesMoveIntoTheSoundFolder) {
    QTemporaryDir src;
    const QString dst = src.filePath(QStringLiteral("Sound"));
    QDir().mkpath(dst);
    // Two sound files and one text file; the text file must stay behind.
    for (const char* n : {"a.wav", "b.mid", "c.txt"}) {
        QFile f(src.filePath(QString::fromLatin1(n)));
        f.open(QIODevice::WriteOnly);
        f.write("new");
    }
    QFile old(dst + QStringLiteral("/a.wav"));
    old.open(QIODevice::WriteOnly);
    old.write("old");
    old.close();
    // A read-only file of the same name already sits in the target, so the move has to replace it
    // despite its permissions. Reading "new" below proves that it did.
    QFile::setPermissions(old.fileName(), QFile::ReadOwner);
    cpMoveSoundFiles(src.path(), dst);
    QFile moved(dst + QStringLiteral("/a.wav"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("new"));
    EXPECT_TRUE(QFileInfo::exists(dst + QStringLiteral("/b.mid")));
    EXPECT_TRUE(QFileInfo::exists(src.filePath(QStringLiteral("c.txt"))));
    // Gone from the source, so the file was moved and not merely copied.
    EXPECT_FALSE(QFileInfo::exists(src.filePath(QStringLiteral("a.wav"))));
}

TEST_F(CentreServer, SchoolNamingFromTheArchive) {
    // The function returns the password in encoded form; it must be decoded before it can open or
    // write an archive. The flag selects the previous generation.
    const QString current = cfDecodeLocal(cfGetDbNameZipPassword(false));
    const QString previous = cfDecodeLocal(cfGetDbNameZipPassword(true));
    struct Case {
        const char* what;
        QString id, pwd, zipPassword;
        bool archive;
        int result;
    } cases[] = {
        {"current password", QStringLiteral("12"), QStringLiteral("pw"), current, true, 1},
        {"previous generation", QStringLiteral("12"), QStringLiteral("pw"), previous, true, 1},
        {"wrong school password", QStringLiteral("12"), QStringLiteral("bad"), current, true, -1},
        {"school not in m_school", QStringLiteral("13"), QStringLiteral("pw"), current, true, -1},
        {"unknown archive password", QStringLiteral("12"), QStringLiteral("pw"), QStringLiteral("other"), true, -1},
        {"no archive", QString(), QString(), QString(), false, -1},
    };
    // If the connection or the centre-server state is missing, the rows below would fail for the
    // wrong reason, so the test stops here.
    ASSERT_TRUE(cfDataBaseConnectTest(QString()));
    ASSERT_TRUE(ProgramIsCenterServer());
    for (const Case& c : cases) {
        // Removes the archive of the row before; without this the "no archive" row would find one.
        QFile::remove(GetPath() + QStringLiteral("dbname.zip"));
        if (c.archive) writeDbNameZip(c.id, c.pwd, c.zipPassword);
        EXPECT_EQ(cfDataBaseNameInitialize(QString()), c.result) << c.what;
        // A failure must empty the names, not keep the old ones. Rows one and two set the school's
        // database, so row three, with the wrong password, shows that it is cleared. On success
        // the check name is the main name plus "chk".
        const QString main = c.result == 1 ? mSchool : QString();
        EXPECT_EQ(pstrDBNameMain, main) << c.what;
        EXPECT_EQ(pstrDBNameCheck, main.isEmpty() ? QString() : main + QStringLiteral("chk")) << c.what;
        EXPECT_EQ(pstrDBNameAdmin, test::dbName());
        // The temporary extract must be removed on the failing paths as well.
        EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("tmpiniread"))) << c.what;
    }
}

TEST_F(CentreServer, SchoolChecks) {
    // Missing input is reported before anything else, and an unreachable server has a message of
    // its own. The password containing quotes must be compared as plain text, which makes it
    // simply a wrong password.
    struct Case {
        QString id, pwd, server;
        int result;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("pw"), QString(), -1, QStringLiteral("「学校No.」が入力されていません。")},
        {QStringLiteral("12"), QString(), QString(), -1, QStringLiteral("「パスワード」が入力されていません。")},
        {QStringLiteral("12"), QStringLiteral("pw"), QStringLiteral("127.0.0.2"), -1,
         QStringLiteral("データベースに接続できません。")},
        {QStringLiteral("12"), QStringLiteral("x' or '1'='1"), QString(), -1,
         QStringLiteral("「学校No.」または「パスワード」が違います。")},
        {QStringLiteral("12"), QStringLiteral("pw"), QString(), 1, QString()},
    };
    for (const Case& c : cases) {
        // New and empty for each row, so the last one shows that success leaves no text.
        QString message;
        EXPECT_EQ(cfCheckSchool(c.id, c.pwd, message, c.server), c.result) << c.pwd.toStdString();
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(CentreServer, SchoolPasswordsAreKeptAsHashesAndCheckedAgainstThem) {
    // SetUp inserted no school 13, so this call has to add the row as well as hash the password.
    cpSetSchoolPassword(QStringLiteral("13"), QStringLiteral("s3cret-13"));
    const QString stored = test::scalar(QStringLiteral("select pwd from m_school where id = '13'")).toString();
    // This prefix opens the standard encoded form of an Argon2id hash, which carries its salt and
    // parameters with it.
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QLatin1String("s3cret")));
    const QString wrong = QStringLiteral("「学校No.」または「パスワード」が違います。");
    // School 12 with the password of 13 must fail, since a password counts for its own row alone.
    // In "1'3" the quote stays part of the number, so no school matches.
    struct Case {
        const char* id;
        const char* pwd;
        int result;
        QString message;
    } cases[] = {
        {"13", "s3cret-13", 1, QString()}, {"13", "s3cret-12", -1, wrong},
        {"12", "s3cret-13", -1, wrong},    {"13", "", -1, QStringLiteral("「パスワード」が入力されていません。")},
        {"1'3", "s3cret-13", -1, wrong},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(cfCheckSchool(QString::fromUtf8(c.id), QString::fromUtf8(c.pwd), message, QString()), c.result)
            << c.id << " " << c.pwd;
        EXPECT_EQ(message, c.message) << c.id << " " << c.pwd;
    }
}

TEST_F(CentreServer, SchoolSetUpAtStartLeavesTheArchiveAndNamesTheDatabase) {
    test::writeIni(QStringLiteral("[Login]\ndbServer=localhost\n"));
    QString server;
    {
        // The inner block ends this recorder and driver before the second pair is installed for
        // the cancelled run.
        test::MsgRecorder rec;
        test::DialogDriver dialogs;
        int attempt = 0;
        // SetUp removed the archive, so the check has to ask for the school. The action plays both
        // tries within one opening of the dialog.
        dialogs.actions[QStringLiteral("fSchoolSet")] = [&](QDialog* d) {
            auto* school = static_cast<TfSchoolSet*>(d);
            school->edtSchoolNo->setText(QStringLiteral("12"));
            // First a wrong password: the dialog stays open with the message.
            school->edtPassword->setText(QStringLiteral("bad"));
            test::DialogDriver::click(d, "btnSet");
            // Counts runs of this action, not button presses: 1 means that the correct password
            // was taken by the same dialog that refused the first.
            ++attempt;
            school->edtPassword->setText(QStringLiteral("pw"));
            test::DialogDriver::click(d, "btnSet");
        };
        ASSERT_EQ(cfDataBaseServerCheck(nullptr, server), 1);
        EXPECT_EQ(attempt, 1);
        EXPECT_EQ(dialogs.seen, std::vector<QString>{QStringLiteral("fSchoolSet")});
        EXPECT_EQ(test::texts(rec.calls), QStringList{QStringLiteral("「学校No.」または「パスワード」が違います。")});
        EXPECT_EQ(pstrDBNameMain, mSchool);
        EXPECT_TRUE(QFileInfo::exists(GetPath() + QStringLiteral("dbname.zip")));
        // The second archive name and the temporary ini must not remain once the set-up has
        // succeeded.
        EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("dbnamexx.zip")));
        EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("tmpiniwrite")));
        QByteArray ini;
        // Opening the archive with the current password shows that the next start can read it.
        ASSERT_EQ(archive::zipReadFirstEntry(GetPath() + QStringLiteral("dbname.zip"),
                                             cfDecodeLocal(cfGetDbNameZipPassword(false)), ini),
                  archive::ZipStatus::Ok);
        EXPECT_TRUE(ini.contains("school_id=12"));
    }

    // Cancelling the set-up stops the start.
    QFile::remove(GetPath() + QStringLiteral("dbname.zip"));
    test::MsgRecorder rec2;
    test::DialogDriver cancel;
    EXPECT_EQ(cfDataBaseServerCheck(nullptr, server), 0);
    EXPECT_EQ(test::texts(rec2.calls),
              QStringList{QStringLiteral("学校設定がキャンセルされたため、Boklaが起動できません。")});
}

TEST_F(StartUp, ServerSettingDialog) {
    TfServerSet dlg;
    dlg.show();
    struct Case {
        const char* server;
        QString message;
        bool setEnabled;
    } cases[] = {
        {"no-such-host.invalid",
         QStringLiteral(
             "ネットワークエラーの為，サーバーに接続できません。サーバー名の指定が間違っているか，ネットワーク設定に問題があります。"),
         false},
        {"127.0.0.2",
         QStringLiteral(
             "データベースに接続できません。サーバーのデータベースサービスが，開始されていない可能性があります。"),
         false},
        {"LOCALHOST", QStringLiteral("正常に接続できました。"), true},
    };
    // The rows share one dialog and the order matters: the successful row comes last and leaves
    // btnSet enabled for the click below.
    for (const Case& c : cases) {
        test::MsgRecorder rec;
        dlg.edtServer->setText(QString::fromLatin1(c.server));
        dlg.btnConnect->click();
        EXPECT_EQ(test::texts(rec.calls), QStringList{c.message}) << c.server;
        EXPECT_EQ(dlg.btnSet->isEnabled(), c.setEnabled) << c.server;
    }
    // A successful connection test alone does not count as accepting; the dialog reports a cancel
    // until btnSet is pressed.
    EXPECT_TRUE(dlg.cfCancel());
    dlg.btnSet->click();
    EXPECT_FALSE(dlg.cfCancel());
    // The name is stored as typed, in capitals, and not turned into a common spelling.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1), QStringLiteral("LOCALHOST"));
}

TEST(Installation, ProgramsFindTheDataSourcesOfTheirFolder) {
    test::makeOperator(71, QStringLiteral("設置"), QString(), {});
    QTemporaryDir folder;
    const QString odbc = qEnvironmentVariable("ODBCSYSINI");
    // Copies the data source files of the test environment into the "odbc" folder below the
    // program folder, the one place left for the child to find them.
    for (const char* name : {"odbc.ini", "odbcinst.ini"})
        test::writeFile(folder.filePath(QStringLiteral("odbc/")) + QString::fromLatin1(name),
                        test::readFile(odbc + QLatin1Char('/') + QString::fromLatin1(name)));
    test::writeFile(folder.filePath(QStringLiteral("BOKLALogin.ini")), "[Login]\ndbServer=localhost\n");
    // Started from the program folder, without the private server's environment.
    auto run = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these variables inherited, the child would find the data sources without looking in
        // its own folder.
        env.remove(QStringLiteral("ODBCSYSINI"));
        env.remove(QStringLiteral("ODBCINI"));
        env.insert(QStringLiteral("BOKLA_HOME"), folder.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaPasswd"),
                {QStringLiteral("--database"), test::dbName(), QStringLiteral("71")});
        p.write("5678\n");
        // Ends the child's standard input, so that it cannot wait for more.
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return p.exitCode();
    };
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(
        cfVerifyPassword(test::scalar(QStringLiteral("select passwd from m_authoperate where id = 71")).toString(),
                         QStringLiteral("4567")));
    // Repeats the same run without the folder. Its failure shows that the first run took its data
    // sources from there.
    QDir(folder.filePath(QStringLiteral("odbc"))).removeRecursively();
    EXPECT_NE(run(), 0);  // no data sources anywhere
}

TEST(Installation, DatasourceLoginIsKeptScrambledInTheFolder) {
    QTemporaryDir folder;
    test::writeFile(folder.filePath(QStringLiteral("BOKLALogin.ini")), "[Login]\ndbServer=school-server\n");
    auto run = [&](const QByteArray& input) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_HOME"), folder.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaPasswd"),
                {QStringLiteral("--datasource")});
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return p.exitCode();
    };
    // The password holds characters with a meaning in ini files and connection strings, and a
    // letter outside ASCII, so the round trip covers quoting and encoding.
    const QString user = QStringLiteral("school_role"), pass = QStringLiteral("pa;ss=wörd}");
    ASSERT_EQ(run((user + QLatin1Char('\n') + pass + QLatin1Char('\n')).toUtf8()), 0);
    const QByteArray text = test::readFile(folder.filePath(QStringLiteral("BOKLALogin.ini")));
    EXPECT_FALSE(text.contains(pass.toUtf8())) << "kept in the clear";
    // Storing the login must keep the entries already in the file.
    EXPECT_TRUE(text.contains("dbServer=school-server"));
    // Read back as the programs of the folder read it.
    QString stored;
    // "Password=" is nine characters long, so mid(9) yields the value; trimming drops a carriage
    // return left by the split.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("Password=")) stored = QString::fromUtf8(line.mid(9)).trimmed();
    EXPECT_EQ(cfDecodeLocal(stored), pass);
    EXPECT_NE(run("school_role\n\n"), 0);  // no password: nothing changed
    EXPECT_EQ(test::readFile(folder.filePath(QStringLiteral("BOKLALogin.ini"))), text);
}

TEST_F(StartUp, StartUpDialogKeys) {
    // Shared by all rows and expected to stay empty. A connection attempt would show a message
    // even when it succeeds, so this catches a button pressed by mistake.
    test::MsgRecorder rec;
    struct Case {
        const char* name;
        std::function<void(TfServerSet&)> act;
        bool open;
    } cases[] = {
        // Enter moves on from the field: no button is pressed, no connection is tried.
        {"Enter in the field", [](TfServerSet& d) { QTest::keyClick(d.edtServer, Qt::Key_Return); }, true},
        {"Esc", [](TfServerSet& d) { QTest::keyClick(d.edtServer, Qt::Key_Escape); }, false},
        {"the window closed", [](TfServerSet& d) { d.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfServerSet d;
        d.show();
        // Focus and key events depend on an active window, which the test run does not otherwise
        // guarantee.
        QApplication::setActiveWindow(&d);
        d.edtServer->setFocus();
        QTest::keyClicks(d.edtServer, QStringLiteral("localhost"));
        c.act(d);
        EXPECT_EQ(d.isVisible(), c.open);
        // Holds for the row that stays open too: typing a server and pressing Enter accepts
        // nothing.
        EXPECT_TRUE(d.cfCancel());
        EXPECT_TRUE(rec.calls.empty());
        if (c.open) EXPECT_NE(d.focusWidget(), d.edtServer);
    }
}
