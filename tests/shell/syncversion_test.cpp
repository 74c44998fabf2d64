/*
 * Checks how an installed program learns of a newer version and how the login screen reports a
 * waiting sync backlog. The version tests write a program file and cabinets to disk, then compare
 * the number, path and caption derived from them. The login and sync tests drive real settings
 * files, database rows and a local HTTP page, and read the result from the functions or from the
 * screen's panels. Settings, tables and globals are shared by the whole process, so the fixtures
 * and guards here put them back. Cached settings have to be closed after the rows change and
 * before a new login screen is built.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTest>

#include "tests/support/Utf8.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Query.h"
#include "platform/winsys/WinSys.h"
#include "shell/FuncSync.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/VersionUpWarning.h"
#include "tests/fakes/CheckPageFake.h"
#include "tests/shell/ShellTest.h"
#include "tests/shell/StandinTables.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

using bokla::test::q;

// ---- version files ----

// A program file carrying the version block, or none; the folder of cabinets. Both go at the end.
class VersionFiles {
public:
    // Paths are built as homeDir() + name, so homeDir() has to end with a separator. The folder is
    // made anew for each object, which keeps the cabinets of one case out of the next.
    VersionFiles() { QDir(test::homeDir()).mkpath(QStringLiteral("BoklaV71")); }
    ~VersionFiles() {
        QDir(test::homeDir() + QStringLiteral("BoklaV71")).removeRecursively();
        QFile::remove(cfMainProgramFile());
    }
    // Writes the main program file. With a null version the block is left out altogether, which is
    // a different case from a block with missing entries.
    static void program(const char* fileVersion) {
        // The literals are split after each hex escape on purpose: E, B, 0 and F are hex digits
        // too, so "\x7fELF" in one piece would be read as a single, longer escape.
        QByteArray bytes("\x7f"
                         "ELF...");
        if (fileVersion)
            bytes += QByteArray("\x7f"
                                "BoklaVersionInfo\x1e"
                                "041104B0\x1e"
                                "FileVersion=") +
                     fileVersion + "\x1e\x1d";
        test::writeFile(cfMainProgramFile(), bytes + "...");
    }
    // The short content is enough because versions are taken from the file name; the caption test
    // reads it back to see that the cabinet was left alone.
    static void cabinet(const QString& name) {
        test::writeFile(test::homeDir() + QStringLiteral("BoklaV71/") + name, "MSCF");
    }
};

}  // namespace

TEST(VersionCompare, WholeNumbersByParts) {
    struct Case {
        const char* name;
        const char* version;
        int value;
    };
    // Every malformed text gives 0 instead of an error, so it ranks below each well-formed version
    // in this table.
    const Case cases[] = {
        {"a.b.c weighs 10000, 100, 1", "7.1.2", 70102},
        {"a part of two digits is no fraction", "7.1.10", 70110},
        {"two parts", "7.1", 701},
        {"four parts", "7.1.2.3", 7010203},
        {"no dot", "7", 0},
        {"a part that is not a number", "7.1.x", 0},
        {"an empty part", "7..1", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfVersionToInt(QLatin1String(c.version)), c.value);
    }
    // As text "7.1.10" sorts before "7.1.2"; as numbers it is 70110 against 70102.
    EXPECT_GT(cfVersionToInt(QStringLiteral("7.1.10")), cfVersionToInt(QStringLiteral("7.1.2")));
    // A text without the separator splits into nothing, not into one part, which is why "7" counts
    // as 0. A trailing separator does give an empty last part, and that is no number.
    EXPECT_EQ(cfSplitText(QStringLiteral("ab"), QLatin1Char('.')), QStringList());
    EXPECT_EQ(cfSplitText(QStringLiteral("a."), QLatin1Char('.')), (QStringList{QStringLiteral("a"), QString()}));
}

TEST(VersionFiles, NewerCabinetRaisesTheCaptionMark) {
    // The path is checked apart from the result: it names the highest cabinet even when that one
    // is not newer than the program.
    struct Case {
        const char* name;
        const char* program;  // FileVersion, or none
        std::vector<const char*> cabinets;
        int newer;
        const char* path;
    };
    const Case cases[] = {
        {"7.1.10 is newer than 7.1.2", "7.1.2.0", {"BoklaV7.1.2.cab", "BoklaV7.1.10.cab"}, 1, "BoklaV7.1.10.cab"},
        {"the same version", "7.1.2.0", {"BoklaV7.1.2.cab"}, 0, "BoklaV7.1.2.cab"},
        {"an older one", "7.1.2.0", {"BoklaV7.0.99.cab"}, 0, "BoklaV7.0.99.cab"},
        {"no dot in the version counts as 0", "7.1.2.0", {"BoklaV7.cab"}, 0, ""},
        {"another prefix", "7.1.2.0", {"BoklaX7.2.0.cab", "BoklaV7.2.0.txt"}, 0, ""},
        {"program without version block: any cabinet is newer", nullptr, {"BoklaV7.0.1.cab"}, 1, "BoklaV7.0.1.cab"},
        {"no cabinet", "7.1.2.0", {}, 0, ""},
    };
    // The caption is this name, with the mark added behind it when a newer cabinet is found.
    P_SYS_NAME = QStringLiteral("Bokla V7.1.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so its destructor clears the folder and the program file before
        // the next case starts.
        VersionFiles files;
        files.program(c.program);
        for (const char* cab : c.cabinets) files.cabinet(QLatin1String(cab));
        QString path;
        EXPECT_EQ(cfCheckNewCab(test::homeDir() + QStringLiteral("BoklaV71"), QStringLiteral("BoklaV"), path), c.newer);
        EXPECT_EQ(QFileInfo(path).fileName(), QLatin1String(c.path));
        QString caption;
        cfGetSystemCaption(caption);
        EXPECT_EQ(caption, c.newer ? q("Bokla V7.1.2 ※") : q("Bokla V7.1.2"));
        // Nothing found is touched: the cabinets are still there as they were.
        for (const char* cab : c.cabinets)
            EXPECT_EQ(test::readFile(test::homeDir() + QStringLiteral("BoklaV71/") + QLatin1String(cab)),
                      QByteArray("MSCF"));
    }
    // A folder that does not exist is treated like an empty one: 0, and no error.
    QString path;
    EXPECT_EQ(cfCheckNewCab(test::homeDir() + QStringLiteral("NoSuchFolder"), QStringLiteral("BoklaV"), path), 0);
}

// While the version-up tool runs (it holds "BoklaVersion") the cabinet may be half written: no mark.
TEST(VersionFiles, NoMarkWhileTheVersionUpToolRuns) {
    P_SYS_NAME = QStringLiteral("Bokla V7.1.2");
    VersionFiles files;
    files.program("7.1.2.0");
    files.cabinet(QStringLiteral("BoklaV7.2.0.cab"));
    QProcess tool;
    // The -o option makes flock close the lock's descriptor before it starts sleep. The lock then
    // belongs to flock alone, and killing flock frees it even if sleep lives on.
    tool.start(QStringLiteral("flock"),
               {QStringLiteral("-x"), QStringLiteral("-o"), winsys::mutexLockPath(QStringLiteral("BoklaVersion")),
                QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(tool.waitForStarted());
    // A started process need not have the lock yet, so this polls for at most 100 * 20 ms = 2
    // seconds. Asking for the caption earlier could find the mutex free and show the mark.
    for (int i = 0; i < 100 && winsys::mutexFree(QStringLiteral("BoklaVersion")); ++i) QThread::msleep(20);
    QString caption;
    cfGetSystemCaption(caption);
    EXPECT_EQ(caption, QStringLiteral("Bokla V7.1.2"));
    tool.kill();
    tool.waitForFinished();
    // The release may come a little after the process has ended; waits up to 250 * 20 ms = 5
    // seconds. The same cabinet must then raise the mark, which proves that only the lock had held
    // it back.
    for (int i = 0; i < 250 && !winsys::mutexFree(QStringLiteral("BoklaVersion")); ++i) QThread::msleep(20);
    cfGetSystemCaption(caption);
    EXPECT_EQ(caption, q("Bokla V7.1.2 ※"));
}

TEST(VersionFiles, VersionTextOfTheBuiltProgramAndBrokenBlocks) {
    QString text;
    cfGetVersionText(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaDesk"), 2, text);
    EXPECT_EQ(text, QStringLiteral(BOKLA_VERSION).section(QLatin1Char('.'), 0, 2));

    VersionFiles files;
    // This block has a FileVersion but lacks the 041104B0 entry that program() writes before it.
    test::writeFile(cfMainProgramFile(), QByteArray("\x7f"
                                                    "BoklaVersionInfo\x1e"
                                                    "FileVersion=7.1.2\x1d"));
    QString item = QStringLiteral("kept");
    // A broken block throws, while a file with no block at all returns quietly. Callers of
    // cfGetVerInfoItem() have to be ready for both.
    try {
        cfGetVerInfoItem(3, cfMainProgramFile(), item);
        ADD_FAILURE() << "a block without translation must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), q("情報の取得に失敗しました"));
    }
    // The same broken file does not throw here. The text still held the built program's version,
    // so an empty result shows that it was cleared and not merely left alone.
    cfGetVersionText(cfMainProgramFile(), 2, text);
    EXPECT_TRUE(text.isEmpty());
    files.program(nullptr);
    cfGetVerInfoItem(3, cfMainProgramFile(), item);
    EXPECT_EQ(item, QStringLiteral("kept"));  // no block: the text stays
}

// ---- the login screen: version-up notice and sync backlog ----

namespace {
// Guard for tests that change the settings file, the network row or the marker file. Declare it
// first in a test, so that it is destroyed after the login screens and fake servers. The row of
// library 001 goes back to fixed values, not to what it held before, and the caches are closed
// last so that no later test sees the old row.
struct SyncLoginRun {
    SyncLoginRun() { cpCloseAllCaches(); }
    ~SyncLoginRun() {
        QFile::remove(cfVersionUpExecFile());
        test::writeIni(QString());
        test::exec(
            QStringLiteral("update m_network set sync3_flag = 1, proxy_port = '-0', proxy_addr = '', proxy_user = '', "
                           "proxy_password = '', proxy_basic = 0, protocol = '1.1' where lib_id = '001'"));
        cpCloseAllCaches();
    }
};
}  // namespace

TEST(LoginNotice, ShownOnceAfterAConversionNotAtAutomaticLogin) {
    SyncLoginRun run;
    // The file is empty: its existence alone is the sign that a conversion took place.
    test::writeFile(cfVersionUpExecFile(), QByteArray());
    {
        // The automatic login shows nothing and leaves the marker.
        TfLogin login;
        // Has to be set before show(), since the test expects the shown screen to leave the notice
        // out.
        login.mblnAutoLogin = true;
        login.show();
        QApplication::processEvents();
        login.close();
    }
    EXPECT_TRUE(QFile::exists(cfVersionUpExecFile()));

    // exec() blocks the test, so the answers to both dialogs are registered beforehand and run
    // from within its event loop.
    test::ModalDriver drive;
    QString shown;
    drive.when("bokla::TfVersionUpWarning", [&](QWidget* w) {
        // The texts are copied while the dialog is open; after the click on btnOk its labels can
        // no longer be relied on.
        shown = w->findChild<QLabel*>(QStringLiteral("lblTitle"))->text() +
                w->findChild<QLabel*>(QStringLiteral("lblMessage"))->text();
        EXPECT_EQ(w->size(), QSize(410, 204));
        w->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    // Sends the key that is to end the login dialog, without which exec() would not return.
    drive.when("bokla::TfLogin", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F12); });
    TfLogin login;
    login.exec();
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(shown.contains(q("ワードの値に10,11,12を使われているお客様")));
    EXPECT_TRUE(shown.contains(q("に値を置き換えさせて頂きま したので読み替えて運用なさって")));
    // With the marker gone the next login has nothing to announce, which is what makes the notice
    // appear once.
    EXPECT_FALSE(QFile::exists(cfVersionUpExecFile()));
}

// ---- sync switches ----

TEST(SyncSwitches, SettingsCompareExactly) {
    // Only the exact spelling "On" switches a setting on; any other spelling here, or a missing
    // key, counts as off. The last case shows that the two switches are read independently.
    struct Case {
        const char* name;
        const char* ini;
        bool syncOff;
        bool m30Off;
    };
    const Case cases[] = {
        {"both On", "Sync=On\r\nSync_m30=On\r\n", false, false},
        {"ON in capitals counts as off", "Sync=ON\r\nSync_m30=ON\r\n", true, true},
        {"missing: off (Sync_m30 defaults off)", "", true, true},
        {"on in small letters", "Sync=on\r\nSync_m30=On\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeIni(QStringLiteral("[Luncher]\r\n") + QLatin1String(c.ini));
        EXPECT_EQ(cfIsSyncOff(), c.syncOff);
        EXPECT_EQ(cfIsSyncM30Off(), c.m30Off);
    }
    test::writeIni(QString());
}

TEST(SyncSwitches, ToolConnectionStringCarriesNoPassword) {
    test::writeIni(QString());
    // Puts the global back through its destructor, so later tests see the earlier value however
    // this one ends.
    struct StandAlone {
        bool saved = pblnNormalVer;
        StandAlone() { pblnNormalVer = true; }
        ~StandAlone() { pblnNormalVer = saved; }
    } standAlone;
    QString s;
    // An empty server name becomes localhost. The user ID is stored encoded and has to be decoded
    // for the string.
    cfSyncConnectString(QString(), s);
    EXPECT_FALSE(s.contains(QStringLiteral("Password"), Qt::CaseInsensitive)) << s.toStdString();
    EXPECT_EQ(s, QStringLiteral("Server=localhost;Provider=MSDASQL.1;Persist Security Info=False;User ID=") +
                     cfDecodeString(pstrDatasourceId) + QStringLiteral(";DATABASE=tosho;Data Source=tosho;"));
    cfSyncConnectString(QStringLiteral("srv1"), s);
    EXPECT_TRUE(s.startsWith(QStringLiteral("Server=srv1;")));
    // The password reaches the tool's process through its environment only.
    EXPECT_EQ(cfSyncToolEnvironment().value(QStringLiteral("PGPASSWORD")), cfDecodeString(pstrDatasourcePass));
}

// Reachable is the check page itself, not any answer.
TEST(SyncSwitches, ReachableOnlyWhenTheCheckPageAnswers) {
    SyncLoginRun run;
    struct Case {
        const char* name;
        fakes::CheckPageFake::Mode mode;
        bool unreachable;
    };
    const Case cases[] = {
        {"the service's page", fakes::CheckPageFake::Service, false},
        {"a portal's page in its place", fakes::CheckPageFake::Portal, true},
        {"a redirect", fakes::CheckPageFake::Redirect, true},
        {"no such page", fakes::CheckPageFake::Missing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::CheckPageFake fake(test::sourceDir(), c.mode);
        // The host is given with a trailing slash, and the request line below still has a single
        // slash before opcheck: the two must be joined without doubling it.
        test::writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=") + fake.host() +
                       QStringLiteral("/\r\nSyncCheckText=OPALIX-CHECK-OK\r\n"));
        EXPECT_EQ(cfIsSyncUnreachable(), c.unreachable);
        EXPECT_TRUE(fake.lastRequest().startsWith("GET /opcheck/check.html HTTP/1.1\r\n"));
    }
    // Nothing listening.
    int deadPort = 0;
    {
        // The server lives only long enough to be given a port. Once it is destroyed, that port is
        // known to have been free and nothing listens on it.
        fakes::CheckPageFake gone(test::sourceDir());
        deadPort = QUrl(gone.host()).port();
    }
    test::writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=http://127.0.0.1:%1\r\n").arg(deadPort));
    EXPECT_TRUE(cfIsSyncUnreachable());

    // Through the library's proxy with Basic authentication, HTTP/1.0 as set.
    fakes::CheckPageFake proxy(test::sourceDir());
    db::Query u(*pconMain);
    u.setSql(QStringLiteral("update m_network set proxy_addr = '127.0.0.1', proxy_port = :port, proxy_user = 'px', "
                            "proxy_password = :pw, proxy_basic = 1, protocol = '1.0' where lib_id = '001'"));
    // The port goes in as text, as the column also holds values such as '-0'. The password is
    // stored encoded and has to reach the proxy decoded, which the header check below confirms.
    u.bind(QStringLiteral("port"), QString::number(QUrl(proxy.host()).port()));
    u.bind(QStringLiteral("pw"), cfEncodeString(QStringLiteral("secret")));
    u.exec();
    // Names under .invalid never resolve, so a reachable answer can only have come through the
    // proxy.
    test::writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=http://opalix.invalid\r\n"));
    EXPECT_FALSE(cfIsSyncUnreachable());
    const QByteArray req = proxy.lastRequest();
    // A proxy needs the full address in the request line, unlike the direct requests above; the
    // 1.0 comes from the protocol column.
    EXPECT_TRUE(req.startsWith("GET http://opalix.invalid/opcheck/check.html HTTP/1.0\r\n")) << req.constData();
    EXPECT_TRUE(req.contains("Proxy-Authorization: Basic " + QByteArray("px:secret").toBase64()));
}

// ---- the backlog ----

namespace {
// Fills copies, loans and holdings with one row for each reason to be counted or left out. The
// expected numbers in the tests below are sums over these rows, so a changed row changes them too.
class Backlog : public ::testing::Test {
protected:
    void SetUp() override {
        // One test drops ill_flg, so the column is ensured both here and in TearDown(), whatever
        // the previous test left behind.
        test::exec(QStringLiteral("alter table book_local add column if not exists ill_flg smallint; "
                                  "delete from rental; delete from book_local; delete from m_possess"));
        // Copies: A valid and sent, B valid to send, C invalid to send, D borrowed from another
        // school (never sent), E of another library to send, F sync_flg null.
        test::exec(QStringLiteral(
            "insert into book_local (lib_id, accn, valid_flg, sync_flg, ill_flg) values "
            "('001', 'A', 1, 0, 0), ('001', 'B', 1, 1, null), ('001', 'C', 0, 1, 0), ('001', 'D', 1, 1, 2), "
            "('002', 'E', 1, 1, 0), ('001', 'F', 1, null, 0); "
            "insert into rental (lib_id, id, accn, valid_flg, sync_flg) values "
            "('001', 1, 'A', 1, 1), ('001', 2, 'B', 1, 0), ('001', 3, 'D', 1, 1), ('001', 4, 'A', null, 1), ('001', 5, 'X', 1, 1); "
            "insert into m_possess (lib_id, id, valid_flg, sync_flg) values ('001', '01', 1, 1), ('001', '02', 0, 0)"));
        // A library that takes its records from the MARC database never syncs: a web source here.
        mMarcSelect = test::scalar(QStringLiteral("select marc_select from m_library where id = '001'")).toInt();
        test::exec(QStringLiteral("update m_library set marc_select = 1 where id = '001'"));
    }
    void TearDown() override {
        // The column comes back here even after the test that dropped it, and the saved
        // marc_select is restored for tests outside this fixture.
        test::exec(QStringLiteral("alter table book_local add column if not exists ill_flg smallint; "
                                  "delete from rental; delete from book_local; delete from m_possess"));
        test::exec(QStringLiteral("update m_library set marc_select = %1 where id = '001'").arg(mMarcSelect));
    }
    test::StandinTables mTables;
    int mMarcSelect = 0;
};
}  // namespace

TEST_F(Backlog, CountsValidRowsStillToSend) {
    // Copies B, E; loan 1 (its copy is not borrowed). Loan 3's copy D and loan 5 without a copy are left out.
    EXPECT_EQ(cfGetUnsyncCount(), 3);
    // Without the column every valid copy and loan counts: B, D, E; loans 1, 3, 5.
    test::exec(QStringLiteral("alter table book_local drop column ill_flg"));
    EXPECT_EQ(cfGetUnsyncCount(), 6);
}

// Starting from 3, the call adds copy A, copy F, whose null flag is raised as well, and loan 2: 3
// + 3 = 6.
TEST_F(Backlog, ResendAllMarksTheCurrentLibraryOnly) {
    cpSetSyncFlgAll();
    // Copies A, B, F, D(left out) of 001 plus E of 002; loans 1, 2 (3's copy borrowed, 4 invalid, 5 no copy).
    EXPECT_EQ(cfGetUnsyncCount(), 6);
    // Row '02' is invalid and keeps its 0; row '01' was flagged from the start.
    EXPECT_EQ(test::scalar(QStringLiteral("select string_agg(id || ':' || sync_flg, ',' order by id) from m_possess"))
                  .toString(),
              QStringLiteral("01:1,02:0"));
    EXPECT_EQ(test::scalar(QStringLiteral("select sync_flg from book_local where accn = 'C'")).toInt(),
              1);  // invalid: as it was
}

TEST_F(Backlog, LoginScreenShowsTheBacklogWhileSyncIsDue) {
    SyncLoginRun run;
    fakes::CheckPageFake fake(test::sourceDir());
    // With sync3_flag at 0 the library uses the service; 1 would keep the panels hidden whatever
    // the settings say. The guard sets it back to 1.
    test::exec(QStringLiteral("update m_network set sync3_flag = 0 where lib_id = '001'"));
    struct Case {
        const char* name;
        const char* ini;
        bool shown;
    };
    const QString host = QStringLiteral("SyncCheckHost=") + fake.host() + QStringLiteral("\r\n");
    const Case cases[] = {
        {"sync due: the backlog shows", "Sync=On\r\nSync_m30=On\r\n", true},
        {"this workstation does not sync", "Sync=Off\r\nSync_m30=On\r\n", false},
        {"holdings sync off", "Sync=On\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeIni(QStringLiteral("[Luncher]\r\n") + QLatin1String(c.ini) + host);
        cpCloseAllCaches();
        TfLogin login;
        // The screen is built but not shown, so isVisible() would be false for every panel.
        // isHidden() tells whether the panel itself was hidden.
        EXPECT_EQ(!login.pnlSyncWarning1->isHidden(), c.shown);
        EXPECT_EQ(!login.pnlSyncWarning2->isHidden(), c.shown);
        EXPECT_EQ(login.timSyncCheck->isActive(), c.shown);
        // The 3 is the count of the fixture's rows, written with a full-width digit.
        if (c.shown) EXPECT_EQ(login.lblSyncLastCnt->text(), q("あと３件同期待ち"));
    }
    // The service cannot be reached: nothing shows.
    test::writeIni(QStringLiteral("[Luncher]\r\nSync=On\r\nSync_m30=On\r\nSyncCheckHost=http://127.0.0.1:1\r\n"));
    TfLogin unreachable;
    EXPECT_TRUE(unreachable.pnlSyncWarning1->isHidden());
}

// The 5-second recount hides the panels once everything is sent.
TEST_F(Backlog, RecountHidesThePanelsWhenAllIsSent) {
    SyncLoginRun run;
    fakes::CheckPageFake fake(test::sourceDir());
    test::exec(QStringLiteral("update m_network set sync3_flag = 0 where lib_id = '001'"));
    test::writeIni(QStringLiteral("[Luncher]\r\nSync=On\r\nSync_m30=On\r\nSyncCheckHost=") + fake.host() +
                   QStringLiteral("\r\n"));
    cpCloseAllCaches();
    TfLogin login;
    ASSERT_TRUE(login.timSyncCheck->isActive());
    // Changes the tables behind the open screen, so only its own recount can notice that nothing
    // is left to send.
    test::exec(QStringLiteral("update book_local set sync_flg = 0; update rental set sync_flg = 0"));
    // The recount is what is checked here, not its five-second cadence.
    login.timSyncCheck->setInterval(100);
    QElapsedTimer t;
    t.start();
    // The timer fires only while events are processed. It stops itself once the count is 0, which
    // ends the loop; the 15 seconds bound a recount that never gets there.
    while (login.timSyncCheck->isActive() && t.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(login.timSyncCheck->isActive());
    EXPECT_TRUE(login.pnlSyncWarning1->isHidden());
    EXPECT_TRUE(login.pnlSyncWarning2->isHidden());
}

// The login screen asks before anyone is logged in: every library of the database
// decides, not a library code (none yet at the first start, a stale one after a logout).
TEST_F(Backlog, BeforeAnyLoginTheDatabasesLibrariesDecide) {
    SyncLoginRun run;
    fakes::CheckPageFake fake(test::sourceDir());
    // Puts the global library code back at the end; the cases overwrite it with an empty and an
    // unknown code.
    test::ScopedRestore<QString> lib(pstrLibCode);
    test::writeIni(QStringLiteral("[Luncher]\r\nSync=On\r\nSync_m30=On\r\nSyncCheckHost=") + fake.host() +
                   QStringLiteral("\r\n"));
    struct Case {
        const char* name;
        const char* libCode;
        int sync3;
        bool shown;
    };
    // Only the sync3 value of library 001 decides the outcome: the empty code gives both results,
    // and the unknown code still shows the panels.
    const Case cases[] = {
        {"first start, the library syncs", "", 0, true},
        {"first start, the library does not use the service", "", 1, false},
        {"a stale code of a library without settings, the library syncs", "XYZ", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("update m_network set sync3_flag = %1 where lib_id = '001'").arg(c.sync3));
        pstrLibCode = QString::fromLatin1(c.libCode);
        cpCloseAllCaches();
        // Has to exist before the login screen, whose constructor already does the checks. An
        // unknown library code must not bring up a message box.
        test::MsgRecorder rec;
        TfLogin login;
        EXPECT_EQ(!login.pnlSyncWarning1->isHidden(), c.shown);
        EXPECT_TRUE(rec.calls.empty());
    }
}
