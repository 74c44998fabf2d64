/*
 * Restores a whole database from a backup archive and checks the step after it, in which the
 * inter-library tables are rebuilt from the lending server, played here by a fake. The settings
 * file ties the parts together: it carries the archive password and the fake's address, and has to
 * be written before the run. The run first asks school.php whether the school is known and then
 * fetches its history from restore.php. If that works, the server's lendings replace those of the
 * backup and the mark in m_library_yobi is cleared; if not, the backup's tables stand and the mark
 * stays.
 */
#include <gtest/gtest.h>

#include "admin/RestoreRun.h"
#include "foundation/MsgBox.h"
#include "ill/FuncIll.h"
#include "ill/Ill.h"
#include "tests/admin/BackupSupport.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::HistRow;
using test::scalar;

namespace {

using Fake = fakes::IllServerFake;

class IllRestoreRun : public ::testing::Test {
protected:
    void SetUp() override { test::linkTool(QStringLiteral("BoklaUnpack")); }
    // Undoes what outlives a test: the global read timeout, the settings file and the work
    // database named after the test database plus tmp. That one is dropped only if pg_database
    // lists it, as a run may have left none.
    void TearDown() override {
        pintIllReadTimeoutMs = mTimeout;
        test::writeIni(QString());
        const QString work = test::dbName() + QStringLiteral("tmp");
        if (test::scalarIn(QStringLiteral("postgres"),
                           QStringLiteral("select count(*) from pg_database where datname = '%1'").arg(work))
                .toInt() > 0)
            test::dropDatabase(work);
    }
    // The settings file names the fake as the server.
    void useServer(const Fake& server) {
        // The archive password is written again along with the address, since the restore needs
        // both from the same file.
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() +
                       QStringLiteral("\n[InterLibLoan]\nILURL=") + server.url() + QLatin1Char('\n'));
    }
    // Reads the two mark columns as one text with a dash for null: "--" means nothing is due, "1-"
    // that a restore is due but not running.
    QString mark() const {
        return scalar(QStringLiteral("select coalesce(smallint_5::text, '-') || coalesce(date_4::text, '-')"
                                     " from m_library_yobi where id = '001'"))
            .toString();
    }
    QString folder() const { return test::homeDir() + QStringLiteral("ill-restore-archives"); }
    test::RestoreGlobals globals;
    // Taken when the fixture is built, before a test shortens the timeout.
    int mTimeout = pintIllReadTimeoutMs;
};

}  // namespace

// The lending FROM-BACKUP has to be in the database before the archive is made, and the server
// knows only S001-1. Finding S001-1 alone afterwards shows that the tables were replaced and not
// added to.
TEST_F(IllRestoreRun, TheTablesAreRebuiltFromTheServerAfterTheDatabaseRestore) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString lent = rows.addCopy();
    // The backup holds a lending the server no longer knows, and the copy without its mark.
    test::exec(
        QStringLiteral("insert into ill_lend (id, ill_code, len_status, valid_flg) values (1, 'FROM-BACKUP', 1, 1)"));
    Fake server("S001", "pw");
    server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
    server.addSchool("2", "S002", "となり小学校", "トナリ");
    // The first book exists in the backup without its mark and must get it back; the second has no
    // copy at all and must be created.
    server.addHistory(HistRow{.code = "S001-1", .accn = lent.toUtf8()}.line(1));
    server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000901"}.line(2));
    useServer(server);
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("ill"));
    ASSERT_FALSE(archive.isEmpty());
    registerIllScreens();
    test::MsgRecorder rec;
    TRestoreRun run(nullptr, nullptr);
    QStringList texts;
    // Returning true lets the run go on; the texts are kept to show that the inter-library step
    // was reached.
    run.onProgress = [&](const QString& t) {
        texts << t;
        return true;
    };
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rec.calls.empty()) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("相互貸借データ確認中")));
    EXPECT_EQ(server.count("school.php"), 1);
    EXPECT_EQ(server.count("restore.php"), 1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ill_code, ',') from ill_lend")).toString(),
              QStringLiteral("S001-1"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend_book")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ill_flg from book_local where accn = '%1'").arg(lent)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select ill_flg from book_local where accn = 'ZI000901'")).toInt(), 1);
    // Both columns are null again, so no later start has a restore to catch up on.
    EXPECT_EQ(mark(), QStringLiteral("--"));
    EXPECT_FALSE(pconMain->inTransaction());
}

TEST_F(IllRestoreRun, WithoutTheServersWordTheRestoreStaysDue) {
    // The school is asked for at most three times. Two silent requests still leave a third that
    // succeeds, three use up the tries, and a clear answer without the school is not asked again.
    struct Case {
        const char* name;
        bool listed;     // the school among the server's schools
        int silent;      // school.php requests that get no answer
        int schoolAsks;  // school.php requests sent
    } cases[] = {
        {"a server that never answers", true, 3, 3},
        {"answers on the third try", true, 2, 3},
        {"the school not registered", false, 0, 1},
    };
    // One backup serves every case: each restore puts the whole database back as it was.
    QString archive;
    {
        // This library lives only inside the block, so it is gone before the first case sets up
        // its own.
        test::IllLibrary lib;
        test::exec(QStringLiteral(
            "insert into ill_lend (id, ill_code, len_status, valid_flg) values (1, 'FROM-BACKUP', 1, 1)"));
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
        archive = test::backupOf(test::dbName(), folder(), QStringLiteral("ill-due"));
    }
    ASSERT_FALSE(archive.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::IllLibrary lib;
        // One second per unanswered request keeps the silent cases short; TearDown puts the old
        // value back.
        pintIllReadTimeoutMs = 1000;
        test::exec(QStringLiteral(
            "insert into ill_lend (id, ill_code, len_status, valid_flg) values (1, 'FROM-BACKUP', 1, 1)"));
        Fake server("S001", "pw");
        if (c.listed) server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
        server.addSchool("2", "S002", "となり小学校", "トナリ");
        server.addHistory(HistRow{.code = "S001-1", .accn = "ZI000902"}.line(1));
        useServer(server);
        if (c.silent) server.queue(Fake::TMode::Silent, c.silent);
        registerIllScreens();
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        // The run reports success in all three cases and shows no box: the database itself is
        // restored, and a missing answer only leaves the inter-library part due.
        EXPECT_EQ(run.fExecuteRestore(archive), 1);
        EXPECT_TRUE(rec.calls.empty()) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(server.count("school.php"), c.schoolAsks);
        // The history is fetched only for a listed school that was answered within three tries: 2
        // silent requests give true, 3 give false.
        const bool restored = c.listed && c.silent < 3;
        EXPECT_EQ(server.count("restore.php"), restored ? 1 : 0);
        EXPECT_EQ(mark(), restored ? QStringLiteral("--") : QStringLiteral("1-"));
        // Without the restore the backup's tables stand.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(ill_code, ',') from ill_lend")).toString(),
                  restored ? QStringLiteral("S001-1") : QStringLiteral("FROM-BACKUP"));
    }
}
