// The program killed (kill -9) part-way through a restore: a second run of this test binary
// restores into this run's database and kills itself at the point it is told.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <unistd.h>

#include "admin/RestoreRun.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "tests/admin/BackupSupport.h"

using namespace bokla;

namespace {
// The four settings travel by environment, because the victim is a new process that shares no
// memory with the test that starts it.
const char* const kVictimDb = "BOKLA_RESTORE_VICTIM_DB";
const char* const kVictimArchive = "BOKLA_RESTORE_VICTIM_ARCHIVE";
const char* const kVictimPoint = "BOKLA_RESTORE_VICTIM_POINT";
const char* const kVictimKey = "BOKLA_RESTORE_VICTIM_KEY";

// One text of name=sum pairs in the key order of QMap, so two states compare as plain strings.
// Tables ending in _log are left out, because a run may write there without touching library data.
QString state() {
    QString s;
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("_log"))) s += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(';');
    return s;
}
}  // namespace

// Run only as the victim (with --gtest_also_run_disabled_tests and the variables above).
TEST(RestoreVictim, DISABLED_RestoreAndDie) {
    const QString db = qEnvironmentVariable(kVictimDb);
    if (db.isEmpty()) GTEST_SKIP();
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + qEnvironmentVariable(kVictimKey) + QLatin1Char('\n'));
    test::linkTool(QStringLiteral("BoklaUnpack"));
    // The victim leaves the database its own run connected to and works on the parent's, so that
    // what it leaves behind is what the parent examines.
    pconMain->close();
    pconMain->open(cfDbConnecString(QString(), db));
    pstrDBNameMain = db;
    test::RestoreGlobals globals;
    pstrDBNameTemp = db + QStringLiteral("tmp");
    const QByteArray point = qgetenv(kVictimPoint);
    // SIGKILL cannot be caught, so no destructor, rollback or cleanup of the client runs after the
    // chosen point. What follows is up to the server alone.
    pfRestoreRunWatch = [point](const char* p) {
        if (point == p) ::kill(::getpid(), SIGKILL);
    };
    test::MsgRecorder rec;
    TRestoreRun run(nullptr, nullptr);
    run.fExecuteRestore(qEnvironmentVariable(kVictimArchive));
    // Reached only when the run never reported the wanted point or returned before it.
    ADD_FAILURE() << "not killed at " << point.constData();
}

TEST(RestoreKilled, TheLiveDatabaseIsAsBeforeWhereverTheProgramDies) {
    test::writeIni(QString());
    test::linkTool(QStringLiteral("BoklaUnpack"));
    // A backup large enough that the load streams in several chunks.
    const QString source = test::makeDatabase(QStringLiteral("_kill"));
    // Each t is 32 hex digits repeated 8 times, 256 characters, so 30000 rows make more than 7 MB
    // of dump text.
    test::execIn(
        source,
        QStringLiteral("create table kill_big (id integer primary key, t text); "
                       "insert into kill_big select g, repeat(md5(g::text), 8) from generate_series(1, 30000) g; "
                       "update m_library_yobi set varchar_2 = '7.0.14', varchar_3 = '7.0.19', varchar_4 = '7.0.20'"));
    const QString archive = test::backupOf(source, test::homeDir() + QStringLiteral("kill"), QStringLiteral("kill"));
    test::dropDatabase(source);
    ASSERT_FALSE(archive.isEmpty());
    // The live table has the backup's name but one row of its own, so even a partly kept copy
    // would change the sum of kill_big.
    test::exec(QStringLiteral(
        "create table kill_big (id integer primary key, t text); insert into kill_big values (1, 'live')"));
    const QString before = state();

    // The state to compare with was taken once, before the first kill, so damage from one round
    // also shows in the later ones.
    for (const char* point : {"load", "copy", "commit"}) {
        SCOPED_TRACE(point);
        QProcess victim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kVictimDb), test::dbName());
        env.insert(QLatin1String(kVictimArchive), archive);
        env.insert(QLatin1String(kVictimPoint), QLatin1String(point));
        env.insert(QLatin1String(kVictimKey), cfGetBackupPasswordStored());
        victim.setProcessEnvironment(env);
        victim.setProcessChannelMode(QProcess::MergedChannels);
        victim.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=RestoreVictim.DISABLED_RestoreAndDie"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        // Read before the wait, because QProcess answers 0 once the process has ended, and the
        // name of the victim's database needs the number.
        const qint64 pid = victim.processId();
        ASSERT_TRUE(victim.waitForFinished(300000));
        // The dead run's own test database.
        test::dropDatabase(QStringLiteral("t_admin_test_") + QString::number(pid));
        // CrashExit means ended by a signal. A victim that ran to its end, even with failures,
        // exits normally and is caught here.
        EXPECT_EQ(victim.exitStatus(), QProcess::CrashExit) << victim.readAll().toStdString();
        // The server rolls back what the dead program left open; the state waits for its locks.
        EXPECT_EQ(state(), before);
    }
    // The restore works after the kills.
    test::RestoreGlobals globals;
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
    test::MsgRecorder rec;
    TRestoreRun run(nullptr, nullptr);
    // The same archive now replaces the single live row with the 30000 of the backup, so no kill
    // left a lock or a half-made work database that stops a later run.
    EXPECT_EQ(run.fExecuteRestore(archive), 1);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from kill_big")).toInt(), 30000);
    test::exec(QStringLiteral("drop table kill_big"));
    test::dropDatabase(test::dbName() + QStringLiteral("tmp"));
}
