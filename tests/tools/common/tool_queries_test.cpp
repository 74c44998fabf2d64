// What the separate programs share: file versions, the family of running programs, the
// log trimming, the installation entry and the account.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "platform/winsys/WinSys.h"
#include "shell/StartUpFunc.h"
#include "tests/support/TestDb.h"
#include "tools/common/FuncRegist.h"
#include "tools/common/FuncWinVer.h"

using namespace bokla;

namespace {

// A program file carrying the version block the build gives every program.
QByteArray versionBlock(const QByteArray& translation, const QByteArray& items) {
    // The block is a marker, the translation and the items, divided by 0x1e and closed by 0x1d,
    // with other bytes around it as in a real program file. The literal is broken after \x7f
    // because a hex escape takes in every hex digit that follows, and the B of the name is one.
    // The same holds for the F of FileVersion in the cases below.
    return QByteArray("ELF...") +
           "\x7f"
           "BoklaVersionInfo\x1e" +
           translation + "\x1e" + items + "\x1d" + "...";
}

}  // namespace

// Checks the result and the record together, since they do not always move together: a block
// without a FileVersion is still a success but leaves the record alone.
TEST(ToolQueries, FileVersionsAreSplitIntoNumbersOrKeptAsText) {
    struct Case {
        const char* name;
        QByteArray file;
        bool ok;
        quint32 major, minor, revision, build;
        const char* text;
    };
    const QByteArray tr = "041104B0";
    const Case cases[] = {
        {"four numbers",
         versionBlock(tr, "CompanyName=Bokla\x1e"
                          "FileVersion=7.1.0.12"),
         true, 7, 1, 0, 12, ""},
        {"a letter makes it text", versionBlock(tr, "FileVersion=7.1.0.12a"), true, 0, 0, 0, 0, "7.1.0.12a"},
        {"two parts", versionBlock(tr, "FileVersion=7.1"), true, 7, 1, 0, 0, ""},
        {"parts after the fourth ignored", versionBlock(tr, "FileVersion=7.1.2.3.4"), true, 7, 1, 2, 3, ""},
        {"text of at most four parts", versionBlock(tr, "FileVersion=a.b.c.d.e"), true, 0, 0, 0, 0, "a.b.c.d"},
        {"no resource", QByteArray("just bytes"), false, 99, 99, 99, 99, "kept"},
        {"no translation", versionBlock("", "FileVersion=7.1.0.12"), false, 99, 99, 99, 99, "kept"},
        {"no file version: the record as passed", versionBlock(tr, "CompanyName=Bokla"), true, 99, 99, 99, 99, "kept"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = test::writeFile(dir.filePath(QStringLiteral("prog")), c.file);
        // Filled beforehand with values no case produces, so a field left untouched can be told
        // from one set to 0 or to an empty text.
        TVersionInfo v{99, 99, 99, 99, QStringLiteral("kept")};
        EXPECT_EQ(cfReadFileVersion(v, path), c.ok);
        EXPECT_EQ(v.Major, c.major);
        EXPECT_EQ(v.Minor, c.minor);
        EXPECT_EQ(v.Revision, c.revision);
        EXPECT_EQ(v.Build, c.build);
        EXPECT_EQ(v.StringVersion, QString::fromLatin1(c.text));
    }
    TVersionInfo v;
    EXPECT_FALSE(cfReadFileVersion(v, dir.filePath(QStringLiteral("missing"))));

    QString shown;
    cfFormatPlaceholders(QStringLiteral("%1.%2.%3.%4"), QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("0"),
                         QStringLiteral("12"), QString(), shown);
    EXPECT_EQ(shown, QStringLiteral("7.1.0.12"));
    // Replaced in order: a text holding "%2" is replaced again by the later pass.
    cfFormatPlaceholders(QStringLiteral("%1/%5"), QStringLiteral("%2"), QStringLiteral("x"), QString(), QString(),
                         QStringLiteral("e"), shown);
    // The text goes from "%1/%5" to "%2/%5", then "x/%5", and ends as "x/e".
    EXPECT_EQ(shown, QStringLiteral("x/e"));
}

TEST(ToolQueries, AnyProgramOfTheFamilyHeldByAnotherProcessMakesTheToolsBusy) {
    // Needs a machine where no program of the family is running, since the locks are shared by the
    // whole system.
    EXPECT_TRUE(cfAllToolsIdle());
    // Held by this process: counts as free.
    ASSERT_TRUE(cfMutexTake(QStringLiteral("BoklaPilot")));
    // The BoklaPilot lock is not given back in this test, so the idle checks after each holder
    // below are made with it still held.
    EXPECT_TRUE(cfAllToolsIdle());
    for (const QString& name : {QStringLiteral("BoklaDesk"), QStringLiteral("BoklaSync")}) {
        SCOPED_TRACE(name.toStdString());
        QProcess holder;
        // The flock command stands in for another running program, as a lock taken here would
        // count as free. Thanks to -o the sleep does not inherit the lock, so killing flock alone
        // releases it even while the sleep goes on.
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-o"), winsys::mutexLockPath(name),
                                               QStringLiteral("sleep"), QStringLiteral("30")});
        ASSERT_TRUE(holder.waitForStarted());
        // flock takes the lock as it starts (and keeps it from the sleep: -o); poll until it does.
        for (int i = 0; i < 100 && cfMutexFree(name); ++i) QThread::msleep(50);
        EXPECT_FALSE(cfAllToolsIdle());
        holder.kill();
        holder.waitForFinished();
        // Under load the kernel may drop the dead owner's lock a moment after its end is seen.
        for (int i = 0; i < 250 && !cfMutexFree(name); ++i) QThread::msleep(20);
        EXPECT_TRUE(cfAllToolsIdle());
    }
    QString mask;
    cfGetAutoBackupMask(mask);
    EXPECT_EQ(mask, QStringLiteral("BoklaV7R1_??????????????.kzp7"));
}

TEST(ToolQueries, LogsAreTrimmedByTheirAges) {
    // The logs are emptied first because the check below reads whole tables. Each gets one row a
    // day past its age limit, two months for verup_log and one month for the others, and one row
    // inside it. The margin of a day keeps the result from hanging on the moment the trimming
    // runs.
    test::exec(
        QStringLiteral("delete from verup_log; delete from syserr_log; delete from operation_log;"
                       "insert into verup_log (syori_date, kino) values (now() - interval '2 months 1 day', 'old'),"
                       " (now() - interval '2 months' + interval '1 day', 'kept');"
                       "insert into syserr_log (syori_date, kino) values (now() - interval '1 month 1 day', 'old'),"
                       " (now() - interval '1 month' + interval '1 day', 'kept');"
                       "insert into operation_log (syori_date, kino) values (now() - interval '1 month 1 day', 'old'),"
                       " (now() - interval '20 days', 'kept');"));
    cpTrimLogs();
    for (const char* table : {"verup_log", "syserr_log", "operation_log"}) {
        SCOPED_TRACE(table);
        // Joining all the kino values checks both directions at once: a surviving old row would
        // appear beside "kept", and a log trimmed too far would give an empty string.
        EXPECT_EQ(test::scalar(QStringLiteral("select string_agg(kino, ',') from ") + QLatin1String(table)).toString(),
                  QStringLiteral("kept"));
    }
}

// Builds up an installation piece by piece, asking for the path after each step. The variable
// points the lookup at a file in the temporary folder for the first half; the second half goes
// without it.
TEST(ToolQueries, AnInstallationCountsOnlyWhereItsFolderHoldsTheMainProgram) {
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("install-root"));
    qputenv("BOKLA_INSTALL_ENTRY", entry.toUtf8());
    EXPECT_EQ(cfGetInstallPath(), QString());  // no entry
    const QString root = dir.filePath(QStringLiteral("Bokla7"));
    QDir().mkpath(root);
    test::writeFile(entry, (root + QStringLiteral("\n")).toUtf8());
    EXPECT_EQ(cfGetInstallPath(), QString());  // no main program in it
    test::writeFile(root + QStringLiteral("/BoklaDesk"), "x");
    // The entry was written with a line end, and the path has to come back without it.
    EXPECT_EQ(cfGetInstallPath(), root);
    // The folder still holds the main program here, so the empty result comes from the blank entry
    // alone.
    test::writeFile(entry, "\n");
    EXPECT_EQ(cfGetInstallPath(), QString());
    qunsetenv("BOKLA_INSTALL_ENTRY");

    // An installation set up without the superuser: the entry in the user's configuration folder.
    if (QFileInfo::exists(QStringLiteral("/etc/bokla7/install-root")))
        GTEST_SKIP() << "this computer has a system-wide installation";
    // Saved only after the skip above, which leaves the test at once: no changed variable is left
    // behind for later tests.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // With neither file present the system-wide path is the answer; the user's entry is named only
    // once it exists.
    EXPECT_EQ(cfInstallEntryFile(), QStringLiteral("/etc/bokla7/install-root")) << "none there yet";
    test::writeFile(dir.filePath(QStringLiteral("config/bokla7/install-root")), (root + QStringLiteral("\n")).toUtf8());
    EXPECT_EQ(cfInstallEntryFile(), dir.filePath(QStringLiteral("config/bokla7/install-root")));
    EXPECT_EQ(cfGetInstallPath(), root);
    // A null value means the variable was not set, which differs from set but empty, so it is
    // removed again rather than set to an empty text.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

TEST(ToolQueries, TheAccountAndTheSystem) {
    QString name;
    EXPECT_TRUE(cfGetUserName(name));
    EXPECT_LE(name.size(), 64);
    QString admin;
    cfGetAdminText(admin);
    // The account running the tests is not known in advance, so the text is compared with what the
    // group check says, and the token check with the effective user id.
    EXPECT_EQ(admin, cfIsInAdminGroup(544) ? QStringLiteral("Admin") : QStringLiteral("Other"));
    EXPECT_EQ(cfIsAdminToken(), ::geteuid() == 0);
    EXPECT_FALSE(cfIsInAdminGroup(545));
    EXPECT_EQ(cfIsUacOn(), 0);
    struct Case {
        int major, minor;
        const char* name;
    } names[] = {{6, 3, "Windows 8.1"}, {10, 0, "Windows 10"}, {4, 90, "Windows Me"}, {11, 0, "Windows"}};
    // A version without a name of its own in the table, such as 11.0, falls back to plain
    // "Windows".
    for (const Case& c : names) EXPECT_EQ(cfWindowsName(c.major, c.minor), QString::fromLatin1(c.name));
    QString os;
    cfGetOsText(os);
    EXPECT_EQ(os, QString());  // named only on the system of the table
}
