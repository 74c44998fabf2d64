/*
 * Runs real backups and restores against a PostgreSQL test database and checks what the live side
 * holds afterwards. The usual path is to seed rows, write an archive, change the live data, run
 * fExecuteRestore and compare table sums, indexes or single values with those noted before. A run
 * answers 1 for done, 0 for cancelled and -1 for failed, while a MsgRecorder collects the message
 * boxes it would have shown. The tests share one live database, one work database, one archive
 * folder and the ini file, so what one leaves behind is visible to the next.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "admin/RestoreRun.h"
#include "platform/archive/Zip.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "shell/FuncSync.h"
#include "shell/StartUpBackup.h"
#include "tests/admin/BackupSupport.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::execIn;
using test::scalarIn;

namespace {

// The closing lines of a plain pg_dump script. The hand-made dumps below end with them, so they
// look complete and fail for the reason their case names.
const QByteArray kTrailer = "\n--\n-- PostgreSQL database dump complete\n--\n";
// The longer text begins with the shorter one, so the tests compare whole texts; a prefix check
// could not tell a refused file from a failed restore.
const QString kNoBackupFile =
    QStringLiteral("リストア処理が失敗しました。\n正常なバックアップファイルではありません。");
const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");

// The live schema's indexes as the server describes them: name, definition, comment, the
// constraint each backs and whether the table is clustered on it.
QString indexState() {
    // Each optional part is coalesced to '-', because one null would turn the whole entry null and
    // string_agg would drop that index silently. The order by makes two results comparable as
    // text.
    return scalarIn(
               test::dbName(),
               QStringLiteral(
                   "select string_agg(c.relname || ' ' || pg_get_indexdef(i.indexrelid) || ' /'"
                   " || coalesce(obj_description(i.indexrelid, 'pg_class'), '-') || '/'"
                   " || coalesce((select string_agg(k.conname || ':' || k.contype::text || ':' || k.conrelid::regclass::text, ',' order by k.conname)"
                   "              from pg_constraint k where k.conindid = i.indexrelid), '-')"
                   " || '/' || i.indisclustered::text, e'\\n' order by c.relname)"
                   "  from pg_index i join pg_class c on c.oid = i.indexrelid"
                   " where c.relnamespace = 'public'::regnamespace"))
        .toString();
}

// The logs take the reasons of a failed run; everything else must stay as it was.
QString stateWithoutLogs() {
    // Sequence positions are added to the table sums because PostgreSQL does not undo nextval or
    // setval on rollback, so a failed run could move them while every row stays the same. An
    // unused sequence has a null last_value and counts as 0.
    QString s;
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("_log"))) s += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(';');
    return s +
           scalarIn(test::dbName(),
                    QStringLiteral("select coalesce(string_agg(sequencename || ':' || coalesce(last_value, 0), "
                                   "',' order by sequencename), '') from pg_sequences"))
               .toString() +
           QLatin1Char('\n') + indexState();
}

// The children of this process that still run (or wait to be reaped) under a program name.
int childrenNamed(const QByteArray& name) {
    // Reads /proc directly, so a child that has ended but was not waited for is counted too: its
    // stat entry stays until it is reaped.
    int n = 0;
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process can end between the listing and the open; it is then no longer of interest.
        if (!f.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid ...
        const QByteArray stat = f.readAll();
        // The program name may itself hold spaces or brackets, so the fields are split only after
        // the last ')'. From "42 (BoklaUnpack) S 7 ..." the rest begins "S", "7", which makes
        // element 1 the parent's pid, and the text between the brackets is the name.
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (close > 0 && rest.size() > 1 && rest.at(1) == me &&
            stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) == name)
            ++n;
    }
    return n;
}

// Gives each test a fresh ini file, the unpack tool and its own RestoreGlobals. The work database
// outlives the single tests and is dropped once, after the last.
class Restore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::writeIni(QString());
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
    static void TearDownTestSuite() {
        // The name is put together here because the globals member belongs to a single test and is
        // gone by now. The count comes first, since a filtered run may never have created the
        // database.
        const QString work = test::dbName() + QStringLiteral("tmp");
        if (scalarIn(QStringLiteral("postgres"),
                     QStringLiteral("select count(*) from pg_database where datname = '") + work + QLatin1Char('\''))
                .toInt() > 0)
            test::dropDatabase(work);
    }
    void SetUp() override {
        // Tests write ini files with other passwords, another PgBin or a [Login] section. Writing
        // it anew here keeps such settings from reaching the next test.
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
    // One folder for the whole suite, so each archive needs a file name of its own.
    QString folder() const { return test::homeDir() + QStringLiteral("restore-archives"); }
    test::RestoreGlobals globals;
};

// Marks that a restore changes when they are not set already: the pending updates done, the
// inter-library-loan restore due, every row marked for the sync.
void settleMarks(const QString& database) {
    // Without this, sums taken before the backup would differ from those after the restore
    // although no row was lost.
    execIn(database,
           QStringLiteral("update m_library_yobi set varchar_2 = '7.0.14', varchar_3 = '7.0.19', varchar_4 = '7.0.20', "
                          "smallint_5 = 1, date_4 = null, date_1 = null, date_5 = null, date_6 = null"));
    // Only valid rows are marked, since the restore leaves the mark of the others alone.
    for (const char* t : {"rental", "book_local", "m_possess"})
        execIn(database, QStringLiteral("update %1 set sync_flg = 1 where valid_flg = 1").arg(QLatin1String(t)));
}

}  // namespace

// The round trip: sums are taken just before the backup, the live data then moves on, and the
// restore must bring back exactly the noted sums for the tables it copies.
TEST_F(Restore, BackupThenRestoreGivesBackEveryTableOfTheBackup) {
    test::MsgRecorder rec;
    test::TestRows rows;
    for (int i = 0; i < 3; ++i) {
        const QString user = rows.addUser();
        const QString accn = rows.addCopy();
        rows.addLoan({.accn = accn, .userId = user});
    }
    // The serial column brings a sequence along, so the test also covers a counter that has to go
    // back with its table.
    test::exec(QStringLiteral("create table restore_seq_t (id serial primary key, v text, b bytea, f double precision, "
                              "ts timestamp)"));
    // Values that a text dump can easily spoil: quotes and backslashes, a zero byte, line breaks
    // and tabs, null beside an empty string, negative zero, NaN, infinity and a single text of
    // 3,000,000 characters. The four rows leave the serial at 4.
    test::exec(QStringLiteral(
        "insert into restore_seq_t (v, b, f, ts) values ('a''q\"\\\\', '\\x00ff', 0.1, '2024-03-01 15:30:12.123456'), "
        "(E'改行\\nタブ\\t', null, 1e300, null), ('c', '', -0.0, now()), "
        "(repeat('長い', 1500000), null, 'NaN', 'infinity')"));
    // Enough rows for three pages of a thousand.
    test::exec(QStringLiteral(
        "insert into book (book_id, title1) select g, 'title ' || g from generate_series(5000001, 5002500) g"));
    // Comes after the inserts, so the new loans and copies are marked as well, and before the
    // sums, which must already contain the marks.
    settleMarks(test::dbName());
    const QMap<QString, QString> backup = test::tableSums(test::dbName());
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("full"));
    ASSERT_FALSE(archive.isEmpty());

    // The library goes on after the backup.
    test::exec(QStringLiteral(
        "delete from book where book_id > 5002000; update book set title1 = 'changed' where book_id = 5000001; "
        "insert into restore_seq_t (v) select 'later' from generate_series(1, 7); "
        "insert into operation_log (lib_id, kino, naiyo) values ('001', 'restore test', 'written before')"));
    TRestoreRun run(nullptr, nullptr);
    QStringList texts;
    // Returning true lets the run go on; the collected texts are checked for the page messages
    // further down.
    run.onProgress = [&](const QString& t) {
        texts << t;
        return true;
    };
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rec.calls.empty()) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();

    const QMap<QString, QString> after = test::tableSums(test::dbName());
    int compared = 0;
    for (auto it = backup.cbegin(); it != backup.cend(); ++it) {
        // Tables the restore does not copy, such as logs, may rightly differ from the backup.
        if (!cfRestoreCopiesTable(it.key())) continue;
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        ++compared;
    }
    // Keeps the loop from passing by comparing nothing, for instance if the filter turned down
    // every table.
    EXPECT_GT(compared, 50);
    // The log keeps its live rows; the serial goes on from the backup's state.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from operation_log where naiyo = 'written before'")).toInt(),
              1);
    // Four rows were in the backup and seven were added later, so a sequence left at its live
    // position would give 12 here instead of 5.
    EXPECT_EQ(test::scalar(QStringLiteral("select nextval('restore_seq_t_id_seq')")).toInt(), 5);
    // Pages of a thousand rows, each announced.
    const int books = test::scalar(QStringLiteral("select count(*) from book")).toInt();
    // The progress texts group their digits in the English way, so the expected total is formatted
    // alike, whatever the locale of the machine.
    const QString count = QLocale(QLocale::English).toString(books);
    for (const QString& page : {QStringLiteral("1"), QStringLiteral("1,001"), QStringLiteral("2,001")})
        EXPECT_TRUE(
            texts.filter(QStringLiteral("  bookリストア中(") + page + QLatin1Char('/') + count + QLatin1Char(')'))
                .size() == 1)
            << page.toStdString();
    // The work database is left without tables.
    EXPECT_EQ(
        scalarIn(pstrDBNameTemp, QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")).toInt(),
        0);
    test::exec(QStringLiteral("drop table restore_seq_t"));
    test::exec(QStringLiteral("delete from book where book_id > 5000000"));
}

// The live tables a restore empties lose every row of their own, whatever they carry: no delete
// trigger of the live table runs and no delete rule keeps a row, small table or large.
TEST_F(Restore, EveryEmptiedTableLosesItsLiveRowsWithoutItsDeleteTriggersOrRules) {
    test::MsgRecorder rec;
    // Dropping in the destructor also works when a failed ASSERT leaves the test early. The tables
    // go first, because the trigger depends on the function; the function may not exist yet, hence
    // "if exists".
    struct Tables {
        Tables() {
            test::exec(QStringLiteral(
                "create table zz_plain (a integer); create table zz_trigger (a integer); "
                "create table zz_rule (a integer); create table zz_large (a integer, note text); "
                "create table zz_none (a integer); "
                "insert into zz_plain values (1); insert into zz_trigger values (1); insert into zz_rule values (1); "
                "insert into zz_large values (1, 'backup')"));
        }
        ~Tables() {
            test::exec(QStringLiteral("drop table zz_plain, zz_trigger, zz_rule, zz_large, zz_none; "
                                      "drop function if exists zz_refuse()"));
        }
    } tables;
    // At this point every table but zz_none holds one row with a = 1. That is the whole content
    // the restore may leave.
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("emptied"));
    ASSERT_FALSE(archive.isEmpty());
    // After the backup: rows of the live database only, a trigger that refuses a delete, a rule
    // that turns it into nothing, and a table far larger than a few pages.
    test::exec(QStringLiteral(
        "insert into zz_plain values (2), (3); insert into zz_trigger values (2), (3); "
        "insert into zz_rule values (2), (3); insert into zz_none values (1), (2), (3); "
        "insert into zz_large select g, repeat('live ', 20) from generate_series(2, 5000) g; "
        "create function zz_refuse() returns trigger language plpgsql as "
        "$f$begin raise exception 'a delete of the restore'; end$f$; "
        "create trigger zz_refuse before delete on zz_trigger for each row execute function zz_refuse(); "
        "create rule zz_keep as on delete to zz_rule do instead nothing"));

    TRestoreRun run(nullptr, nullptr);
    // The trigger raises an exception, so a run that fired it could not answer 1. The rule fails
    // silently instead: it would keep rows 2 and 3, which only the comparison of rows below can
    // notice.
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    const struct {
        const char* name;
        const char* table;
        QString rows;
    } cases[] = {
        {"a small table", "zz_plain", QStringLiteral("1")},
        {"a small table with a delete trigger", "zz_trigger", QStringLiteral("1")},
        {"a small table with a delete rule", "zz_rule", QStringLiteral("1")},
        {"a large table", "zz_large", QStringLiteral("1")},
        {"a table the backup holds empty", "zz_none", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover shows by its value: zz_plain would read "1,2,3" instead of "1". The aggregate
        // over an empty table is null, which coalesce turns into the empty text expected for
        // zz_none.
        EXPECT_EQ(test::scalar(QStringLiteral("select coalesce(string_agg(a::text, ',' order by a), '') from ") +
                               QLatin1String(c.table))
                      .toString(),
                  c.rows);
    }
}

// The load asks the server whether its commit went through on the connection that prepared the
// target; when the server ended that idle session meanwhile (idle_session_timeout, an
// administrator), the committed load still counts as done.
TEST_F(Restore, ALoadIsDoneWhenTheServerEndedTheIdleConnectionThatPreparedIt) {
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("idle"));
    ASSERT_FALSE(archive.isEmpty());
    // The load goes into a database of its own, so ending sessions there does not touch the
    // connection the tests run on.
    const QString target = test::makeDatabase(QStringLiteral("_idle"));
    // Clears the global hook on every way out, because the lambda refers to locals of this test
    // and must not be called after they are gone.
    struct Watch {
        ~Watch() { gRestoreWatch = nullptr; }
    } watchGuard;
    int ended = 0;
    gRestoreWatch = [&](RestoreStep step, qint64, qint64, qint64) {
        // Acts only when the dump has been read: the session that prepared the target is idle by
        // then, and the question about the commit is still to come.
        if (step != RestoreStep::DumpRead) return;
        // Every session of the program's role on the target but this test's own; the load runs
        // as the load role.
        db::Connection c;
        // Connects to the postgres database, so this session does not itself count as one on the
        // target.
        c.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        db::Query q(c);
        // The function runs once for each matching session and count adds up its non-null answers,
        // so n is the number of sessions it was called for. The user filter spares the load, which
        // runs under another role.
        q.setSql(QStringLiteral("select count(pg_terminate_backend(pid)) as n from pg_stat_activity"
                                " where datname = :d and usename = session_user and pid <> pg_backend_pid()"));
        q.bind(QStringLiteral("d"), target);
        q.open();
        ended = q.i32(QStringLiteral("n"));
    };
    QString error;
    EXPECT_EQ(cfRestoreArchive(archive, target, QString(), error), 1) << error.toStdString();
    // If no session was ended, the situation under test never arose and the result above would
    // prove nothing.
    EXPECT_GE(ended, 1);
    // One filled table compared with its source stands for the load having really been committed.
    EXPECT_EQ(test::tableSums(target).value(QStringLiteral("message_mst")),
              test::tableSums(test::dbName()).value(QStringLiteral("message_mst")));
    test::dropDatabase(target);
}

// Backup and live database differ on purpose in tables, columns and update marks. Each row of the
// case table names one difference and what must be left of it after the restore.
TEST_F(Restore, TablesOnOneSideOnlyAndThePendingUpdates) {
    test::MsgRecorder rec;
    const QString source = test::makeDatabase(QStringLiteral("_side"));
    // Settles all marks first, so that the one cleared below, varchar_3, is the only pending
    // update the backup carries.
    settleMarks(source);
    // An older backup: no book_item1, no ill_borrow; a column of its own; a work table's rows;
    // the search keys not yet rebuilt.
    execIn(source,
           QStringLiteral(
               "drop table book_item1; drop table ill_borrow; "
               "alter table message_mst add column backup_only text default 'b'; "
               "insert into tmp_bookio_book (client_key, book_id, title1) values ('ws1', 1, 'from the backup'); "
               "insert into book (book_id, title1, sk_title) values (7001, 'ほん', 'stale'); "
               "update m_library_yobi set varchar_3 = null"));
    const QString archive = test::backupOf(source, folder(), QStringLiteral("side"));
    ASSERT_FALSE(archive.isEmpty());
    // Counted before the source is dropped, as the number is needed for the checks after the
    // restore.
    const int messages = scalarIn(source, QStringLiteral("select count(*) from message_mst")).toInt();
    test::dropDatabase(source);

    // Adds the column for this test only; the destructor removes it even if an ASSERT returns
    // early, so later tests see the usual table.
    struct LiveColumn {
        LiveColumn() { test::exec(QStringLiteral("alter table message_mst add column live_only integer default 9")); }
        ~LiveColumn() { test::exec(QStringLiteral("alter table message_mst drop column live_only")); }
    } liveColumn;
    // Live rows that are not in the backup. Their tables are treated differently: tmp_sync_rental
    // and operation_log keep theirs, while tmp_ill_school and ill_borrow must end empty.
    test::exec(
        QStringLiteral("insert into tmp_sync_rental (lib_id, id) values ('001', 1), ('001', 2); "
                       "insert into tmp_ill_school (client_key, id, schcode) values ('ws1', 1, '123'); "
                       "insert into ill_borrow (id, brw_status, valid_flg) values (1, 1, 1); "
                       "insert into operation_log (lib_id, kino, naiyo) values ('001', 'restore test', 'kept')"));
    TRestoreRun run(nullptr, nullptr);
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();

    // The expected value is a QVariant, so numbers, truth values and texts fit in one table.
    struct Case {
        const char* name;
        QString sql;
        QVariant expected;
    } cases[] = {
        {"a live-only column takes its default", QStringLiteral("select count(*) from message_mst where live_only = 9"),
         messages},
        {"the backup's rows, no more", QStringLiteral("select count(*) from message_mst"), messages},
        {"a backup-only column is not copied",
         QStringLiteral(
             "select count(*) from pg_attribute where attrelid = 'message_mst'::regclass and attname = 'backup_only'"),
         0},
        {"a table the backup lacks is made again by the upgrade", QStringLiteral("select count(*) > 0 from book_item1"),
         true},
        {"a table the backup lacks is emptied", QStringLiteral("select count(*) from ill_borrow"), 0},
        {"a kept work table keeps its live rows", QStringLiteral("select count(*) from tmp_sync_rental"), 2},
        {"another work table ends empty", QStringLiteral("select count(*) from tmp_ill_school"), 0},
        {"a copied work table takes the backup's rows", QStringLiteral("select title1 from tmp_bookio_book"),
         QStringLiteral("from the backup")},
        {"the log keeps its live rows", QStringLiteral("select count(*) from operation_log where naiyo = 'kept'"), 1},
        {"the search keys are rebuilt", QStringLiteral("select sk_title from book where book_id = 7001"),
         QStringLiteral("`ほん`")},
        {"and the update marked done",
         QStringLiteral("select varchar_3 || coalesce(date_5::text, '-') from m_library_yobi"),
         QStringLiteral("7.0.19-")},
        {"the inter-library-loan restore stays due",
         QStringLiteral("select smallint_5 || coalesce(date_4::text, '-') from m_library_yobi"), QStringLiteral("1-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are compared as text: a count of 0 becomes "0" and a truth value "true". A
        // null result would become an empty text and fail against each value listed.
        EXPECT_EQ(test::scalar(c.sql).toString(), c.expected.toString());
    }
    // message_mst and ill_borrow need no cleaning, since the restore itself put them into the
    // state checked above.
    test::exec(QStringLiteral(
        "delete from tmp_sync_rental; delete from book where book_id = 7001; delete from tmp_bookio_book"));
}

// Each case stops the run at a different stage, from opening the archive to copying the last rows.
// The checks are the same for all: -1, the expected first message, an unchanged live state, no
// open transaction and no child left over.
TEST_F(Restore, AFailureAnywhereLeavesTheLiveDatabaseAsItWas) {
    const QDir dir(folder());
    QDir().mkpath(folder());
    const QString key = test::installationKey();
    // A complete dump that loads without error but holds no sys_version table. It can therefore
    // get through psql and still has to be refused afterwards.
    const QByteArray tiny = "CREATE TABLE public.t (a integer);\nCOPY public.t (a) FROM stdin;\n1\n\\.\n" + kTrailer;
    // Backups of other databases: another schema version, and one whose late table cannot go
    // into the live one.
    const QString other = test::makeDatabase(QStringLiteral("_ver"));
    // Only the revision number differs from the live database, so the version check alone can turn
    // this backup down.
    execIn(other, QStringLiteral("update sys_version set db_revision = 1"));
    const QString otherVersion = test::backupOf(other, folder(), QStringLiteral("version"));
    // The revision goes back to 0 first, otherwise the version check would stop the run before the
    // clash. The text 'not a number' cannot go into the live integer column of the same name.
    execIn(other, QStringLiteral("update sys_version set db_revision = 0; create table zz_clash (a text); "
                                 "insert into zz_clash values ('not a number')"));
    const QString clash = test::backupOf(other, folder(), QStringLiteral("clash"));
    // The source table has no unique index, so the backup with two rows of 1 is valid in itself.
    // The conflict appears only against the live index zz_twice_a.
    execIn(other, QStringLiteral(
                      "drop table zz_clash; create table zz_twice (a integer); insert into zz_twice values (1), (1)"));
    const QString twice = test::backupOf(other, folder(), QStringLiteral("twice"));
    test::dropDatabase(other);
    ASSERT_FALSE(otherVersion.isEmpty());
    ASSERT_FALSE(clash.isEmpty());
    ASSERT_FALSE(twice.isEmpty());
    // The live counterparts hold a row of 5 each, which must still be there after the failed
    // copies.
    test::exec(QStringLiteral("create table zz_clash (a integer); insert into zz_clash values (5); "
                              "create table zz_twice (a integer); create unique index zz_twice_a on zz_twice (a); "
                              "insert into zz_twice values (5)"));
    // An archive with no entry: the end record alone.
    const QString empty = dir.filePath(QStringLiteral("empty.kzp7"));
    // The end record of a zip file is 22 bytes: the 4 of the signature and 18 more, here all zero,
    // which gives an entry count of 0 and no comment.
    test::writeFile(empty, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const QString pgbin = test::homeDir() + QStringLiteral("failing-pgbin/");
    // This psql reads its whole input before it ends with 3. The sender therefore meets no broken
    // pipe, and the exit status is the only sign of failure.
    test::writeFile(pgbin + QStringLiteral("psql"), "#!/bin/sh\ncat >/dev/null\nexit 3\n");
    // The file has to be executable, or the case would test a program that cannot be started.
    QFile::setPermissions(pgbin + QStringLiteral("psql"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // An empty text means that the wording is not compared; an empty pgBin leaves the [Database]
    // section out of the ini file. One case reuses ok.kzp7, which the case before it has written,
    // so their order matters.
    struct Case {
        const char* name;
        QString archive;
        QString kind, code, text;
        QString pgBin;  // another folder of psql
    } cases[] = {
        {"another password",
         test::makeArchive(dir.filePath(QStringLiteral("pw.kzp7")), QStringLiteral("pw"), tiny,
                           QStringLiteral("not the key")),
         QStringLiteral("E"), QStringLiteral("00001"), kNoBackupFile},
        {"an empty archive", empty, QStringLiteral("E"), QStringLiteral("00001"), kNoBackupFile},
        {"an entry named with ..",
         test::makeArchive(dir.filePath(QStringLiteral("dots.kzp7")), QStringLiteral("../../dots"), tiny, key),
         QStringLiteral("E"), QStringLiteral("00001"), kNoBackupFile},
        {"psql fails half-way",
         test::makeArchive(dir.filePath(QStringLiteral("half.kzp7")), QStringLiteral("half"),
                           "CREATE TABLE public.t (a integer);\nSELECT * FROM no_such_table;\n" + kTrailer, key),
         QStringLiteral("E"), QStringLiteral("00001"), kRestoreFailed},
        {"psql ends with a failure",
         test::makeArchive(dir.filePath(QStringLiteral("ok.kzp7")), QStringLiteral("ok"), tiny, key),
         QStringLiteral("E"), QStringLiteral("00001"), kRestoreFailed, pgbin},
        {"a dump without the schema version", dir.filePath(QStringLiteral("ok.kzp7")), QStringLiteral("E"),
         QStringLiteral("00001"), kNoBackupFile},
        {"another schema version", otherVersion, QStringLiteral("I"), QStringLiteral("00150"), QString()},
        {"a table that fails after others were copied", clash, QStringLiteral("E"), QStringLiteral("00001"),
         kRestoreFailed},
        {"rows that break a unique index of the live table", twice, QStringLiteral("E"), QStringLiteral("00001"),
         kRestoreFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFileInfo::exists(c.archive));
        // Written for every case, so the failing psql of one case is gone again in the next.
        test::writeIni(
            QStringLiteral("[Archive]\nPassword=") + cfEncodeLocal(key) + QLatin1Char('\n') +
            (c.pgBin.isEmpty() ? QString() : QStringLiteral("[Database]\nPgBin=") + c.pgBin + QLatin1Char('\n')));
        // Taken anew for each case, so a change is reported at the case that caused it.
        const QString before = stateWithoutLogs();
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteRestore(c.archive), -1);
        // Has to stop the test, because front() of an empty list is undefined. Only the first
        // message is compared; others may follow it.
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, c.kind + c.code);
        if (!c.text.isEmpty()) EXPECT_EQ(rec.calls.front().text, c.text);
        EXPECT_EQ(stateWithoutLogs(), before);
        // A transaction left open on the main connection would hold its locks and take in whatever
        // the program does next.
        EXPECT_FALSE(pconMain->inTransaction());
        // The unpacker started while the archive was checked ends with the run.
        EXPECT_EQ(childrenNamed("BoklaUnpack"), 0);
    }
    test::exec(QStringLiteral("drop table zz_clash; drop table zz_twice"));
}

// The hook for the inter-library loans is replaced by one with a chosen outcome. In each case the
// restore itself must count as done, and only the mark tells whether the second step is still due.
TEST_F(Restore, TheInterLibraryLoanRestoreComesAfterTheCommitAndSettlesTheMark) {
    test::exec(
        QStringLiteral("insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99997', 'in the backup')"));
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("ill"));
    ASSERT_FALSE(archive.isEmpty());
    enum Outcome { Restored, NotRestored, Raises };
    struct Case {
        const char* name;
        Outcome outcome;
        // Both columns are joined with '-' for null: "--" means nothing is due, "1-" means
        // smallint_5 is 1 and date_4 is empty.
        QString mark;  // smallint_5, date_4 afterwards
    } cases[] = {
        {"restored from the server", Restored, QStringLiteral("--")},
        {"not registered or failed", NotRestored, QStringLiteral("1-")},
        {"an error on the way", Raises, QStringLiteral("1-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("update m_library_yobi set smallint_5 = null, date_4 = null"));
        // Both start with values that fail the checks below, so a hook that is never called cannot
        // pass unnoticed.
        int seen = -1;
        bool inTransaction = true;
        // Runs inside fExecuteRestore and notes the transaction state at that moment; after the
        // run it would be too late to see it.
        pfIllAfterRestore = [&](QWidget*, TfWaitMes*, const QString& libId) -> bool {
            EXPECT_EQ(libId, QStringLiteral("001"));
            inTransaction = pconMain->inTransaction();
            // The restored data is committed: another connection sees it.
            seen = scalarIn(test::dbName(), QStringLiteral("select count(*) from message_mst where msg_cd = '99997'"))
                       .toInt();
            // The exception must end inside the run: the data is committed already, so the result
            // stays 1 and the mark stays due.
            if (c.outcome == Raises) throw std::runtime_error("server gone");
            return c.outcome == Restored;
        };
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteRestore(archive), 1);
        EXPECT_EQ(seen, 1);
        EXPECT_FALSE(inTransaction);
        EXPECT_EQ(test::scalar(QStringLiteral("select coalesce(smallint_5::text, '-') || coalesce(date_4::text, '-') "
                                              "from m_library_yobi"))
                      .toString(),
                  c.mark);
    }
    test::exec(QStringLiteral("delete from message_mst where msg_cd = '99997'"));
}

// fExecuteBackup answers 1 in every case, whether or not it wrote an archive, so the files in the
// folder are what tells the cases apart.
TEST_F(Restore, TheSafetyBackupIsMadeOnlyWhenTheWorkstationAsksForIt) {
    const QString folder = GetPath() + QStringLiteral("backup");
    struct Case {
        const char* name;
        // The lines go under [Login] as they are. The first case has the section without the key,
        // the second the key without a value; both count as not asked for.
        QString ini;  // the [Login] lines
        bool made;
    } cases[] = {
        {"no setting", QString(), false},
        {"RestoreBk empty", QStringLiteral("RestoreBk=\n"), false},
        {"RestoreBk 0", QStringLiteral("RestoreBk=0\n"), false},
        {"RestoreBk 1", QStringLiteral("RestoreBk=1\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with no folder, so the count below covers only what this run wrote.
        QDir(folder).removeRecursively();
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() +
                       QStringLiteral("\n[Login]\n") + c.ini);
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteBackup(), 1);
        EXPECT_TRUE(rec.calls.empty());
        const QStringList made = QDir(folder).entryList({QStringLiteral("BoklaV7R1_*.kzp7")}, QDir::Files);
        EXPECT_EQ(made.size(), c.made ? 1 : 0);
        // The safety archive holds the data of before the restore.
        if (c.made) {
            // A file of the right name could still be unreadable, so the archive is loaded into an
            // empty database and one table is compared with the live one.
            const QString target = test::makeDatabase(QStringLiteral("_safe"));
            QString error;
            EXPECT_EQ(cfRestoreArchive(QDir(folder).filePath(made.first()), target, QString(), error), 1);
            EXPECT_EQ(test::tableSums(target).value(QStringLiteral("message_mst")),
                      test::tableSums(test::dbName()).value(QStringLiteral("message_mst")));
            test::dropDatabase(target);
        }
    }
}

TEST_F(Restore, ACancelLeavesTheLiveDatabaseAsItWas) {
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("cancel"));
    ASSERT_FALSE(archive.isEmpty());
    // This row is missing from the backup, so a restore that went through would remove it and
    // change the compared state.
    test::exec(QStringLiteral(
        "insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99996', 'after the backup')"));
    struct Case {
        const char* name;
        // The calls are counted from 1. With cancelAt 2 the first call compares 1 with 2 and goes
        // on, the second compares 2 with 2 and answers false, which cancels.
        int cancelAt;  // the progress call that answers "cancelled"
        QString message;
    } cases[] = {
        {"at the start", 1, QString()},
        {"after the load", 2, QStringLiteral("I00148")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = stateWithoutLogs();
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        int calls = 0;
        run.onProgress = [&](const QString&) { return ++calls != c.cancelAt; };
        // A cancel answers 0, which keeps it apart from the -1 of a failure.
        EXPECT_EQ(run.fExecuteRestore(archive), 0);
        // A cancel at the start shows no message at all, so the last code is empty; one after the
        // load ends with I00148.
        EXPECT_EQ(rec.lastCode(), c.message);
        EXPECT_EQ(stateWithoutLogs(), before);
    }
    test::exec(QStringLiteral("delete from message_mst where msg_cd = '99996'"));
}

TEST_F(Restore, AnArchiveOfTheFormerPasswordIsRestoredOnlyAfterAYes) {
    // Written as an installation of before wrote it, then read by one with a key of its own.
    const QString own = cfGetBackupPasswordStored();
    // The former password is in the ini file only while the archive is written. The installation's
    // own was read above, before this line replaces it, and is put back right after.
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + archive::legacyBackupPasswordStored() + QLatin1Char('\n'));
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("former"));
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + own + QLatin1Char('\n'));
    ASSERT_FALSE(archive.isEmpty());
    // Tells the outcomes apart: the row is not in the backup, so it disappears with a restore and
    // stays without one.
    test::exec(QStringLiteral(
        "insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99995', 'after the backup')"));
    // No has to come before Yes. The Yes case removes the row added above, and a No case after it
    // would look for a row that is already gone.
    struct Case {
        const char* name;
        int answer;
        int rc;
        QString last;
        bool restored;
    } cases[] = {
        {"No: nothing restored", mrNo, 0, QStringLiteral("I00148"), false},
        {"Yes: restored", mrYes, 1, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = stateWithoutLogs();
        test::MsgRecorder rec;
        // Only the question 00290 gets the answer of the case. Any other box is answered with OK,
        // so the run does not stop there.
        rec.answer = [&](const MsgBoxCall& call) { return call.code == QLatin1String("00290") ? c.answer : mrOk; };
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteRestore(archive), c.rc) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("I00290"));
        // The preselected button is No, so a hasty Enter does not start the restore.
        EXPECT_EQ(rec.calls.front().defaultButton, QStringLiteral("mbNo"));
        if (!c.last.isEmpty()) EXPECT_EQ(rec.lastCode(), c.last);
        if (!c.restored) EXPECT_EQ(stateWithoutLogs(), before);
        EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from message_mst where msg_cd = '99995'")).toInt(),
                  c.restored ? 0 : 1);
    }
    test::exec(QStringLiteral("delete from message_mst where msg_cd = '99995'"));
}

// Two halves: first another session holds the lock and the restore must leave the work database
// alone, then the restore runs and the other session must not get the lock during the load.
TEST_F(Restore, TheWorkDataBaseIsEmptiedOnlyByWhoeverHoldsItsLock) {
    QDir().mkpath(folder());
    // A dump that loads but has no schema version. The second half needs only the load, and the
    // refusal afterwards keeps the live data out of it.
    const QString archive =
        test::makeArchive(QDir(folder()).filePath(QStringLiteral("lock.kzp7")), QStringLiteral("lock"),
                          "CREATE TABLE public.t (a integer);\nCOPY public.t (a) FROM stdin;\n1\n\\.\n" + kTrailer,
                          test::installationKey());
    // A book-table import on another workstation is using the work database.
    TRestoreRun(nullptr, nullptr).pCreateTempDataBase(pstrDBNameTemp);
    // The row with 7 stands for the work of the import; it would be lost if the restore emptied
    // the work database without the lock.
    execIn(pstrDBNameTemp, QStringLiteral("create table book_io (book_id integer); insert into book_io values (7)"));
    // A connection of its own plays the other workstation, because the lock has to be held by a
    // session other than the one the restore uses.
    db::Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    {
        // Held until the end of this block, whose closing brace frees it for the second half.
        const TWorkDataBaseLock importing(other);
        ASSERT_TRUE(importing.held());
        const QString before = stateWithoutLogs();
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteRestore(archive), -1);
        // Exactly one message: the run gives up at the lock and does not go on to report later
        // failures.
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("E00001"));
        EXPECT_EQ(rec.calls.front().text, kWorkDataBaseBusy);
        EXPECT_EQ(scalarIn(pstrDBNameTemp, QStringLiteral("select book_id from book_io")).toInt(), 7);
        EXPECT_EQ(stateWithoutLogs(), before);
    }
    // Free again: the restore holds the lock while it loads, and lets go after.
    int loads = 0;
    bool otherGotIt = false;
    // Kept and put back after the run, because the new hook refers to locals of this test.
    const RestoreWatch outer = gRestoreWatch;
    gRestoreWatch = [&](RestoreStep step, qint64, qint64, qint64) {
        // Asks only at the steps that belong to the load, where the restore is bound to hold the
        // lock.
        if (step != RestoreStep::Started && step != RestoreStep::Streaming) return;
        ++loads;
        // Tries to take the lock at each step. The temporary object lets go at the end of the
        // statement, so even a successful try does not block the restore; after one success no
        // further try is made.
        otherGotIt = otherGotIt || TWorkDataBaseLock(other).held();
    };
    test::MsgRecorder rec;
    TRestoreRun run(nullptr, nullptr);
    // The dump is no backup of ours: refused after the load.
    EXPECT_EQ(run.fExecuteRestore(archive), -1);
    gRestoreWatch = outer;
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.front().text, kNoBackupFile);
    // Without at least one try, the check below would pass although nobody had asked for the lock.
    EXPECT_GT(loads, 0);
    EXPECT_FALSE(otherGotIt);
    // The restore ended with a failure, and even so the lock must be free again.
    EXPECT_TRUE(TWorkDataBaseLock(other).held());
}

// Compares the server's own description of every index before and after, so a lost comment,
// setting, constraint or clustering mark counts as much as a lost index.
TEST_F(Restore, TheLiveIndexesComeBackAsTheyWere) {
    test::MsgRecorder rec;
    // Indexes of every kind on a table with rows: constraints; unique, partial and expression
    // indexes; settings, a comment, a quoted name, another method, the clustering one.
    test::exec(QStringLiteral(
        "create table restore_ix (id integer primary key, code text unique, v integer, note text, d date); "
        "create unique index restore_ix_v_positive on restore_ix (v) where v > 0; "
        "create index restore_ix_lower on restore_ix (lower(note)); "
        "create index restore_ix_wide on restore_ix (v desc nulls last, note) include (d) with (fillfactor = 70); "
        "create index \"Restore Ix Quoted\" on restore_ix using hash (note); "
        "create index restore_ix_d on restore_ix (d); alter table restore_ix cluster on restore_ix_d; "
        "comment on index restore_ix_lower is 'the readers'' index'; "
        "insert into restore_ix select g, 'c' || g, case when g % 3 = 0 then null else g end, 'Note ' || g, "
        "  date '2020-01-01' + g from generate_series(1, 3000) g"));
    const QString before = indexState();
    const QMap<QString, QString> sums = test::tableSums(test::dbName());
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("indexes"));
    ASSERT_FALSE(archive.isEmpty());
    // Gives the restore something to undo. It includes row 7, whose note the lookup by lower(note)
    // further down expects in its old form.
    test::exec(QStringLiteral("update restore_ix set note = 'changed' where id < 100"));

    TRestoreRun run(nullptr, nullptr);
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(indexState(), before);
    const QMap<QString, QString> after = test::tableSums(test::dbName());
    // Equal descriptions say nothing about the rows, so the sums of the new table and of two of
    // the library's own are compared as well.
    for (const char* t : {"restore_ix", "book", "rental"}) EXPECT_EQ(after.value(t), sums.value(t)) << t;
    // The indexes are in use again: the server answers through them.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from restore_ix where lower(note) = 'note 7'")).toInt(), 1);
    // The id 9001 and the code 'x' are new, but row 1 already has v = 1, so only the partial
    // unique index on positive v can refuse this row. An index that was listed but not enforced
    // would let it in.
    EXPECT_ANY_THROW(test::exec(QStringLiteral("insert into restore_ix (id, code, v) values (9001, 'x', 1)")));
    test::exec(QStringLiteral("drop table restore_ix"));
}

// The mark becomes 1 for rows of library 001 with valid_flg 1, whatever it was before, null and 2
// included. Rows that are not valid or belong to another library keep the mark they had.
TEST_F(Restore, EveryValidRowOfTheLibraryEndsMarkedForTheSync) {
    test::MsgRecorder rec;
    struct Case {
        const char* name;
        QString lib;
        QVariant valid, sync, expected;  // null: none
    } cases[] = {
        {"valid, not sent", QStringLiteral("001"), 1, 0, 1},
        {"valid, no mark", QStringLiteral("001"), 1, QVariant(), 1},
        {"valid, marked", QStringLiteral("001"), 1, 1, 1},
        {"valid, another mark", QStringLiteral("001"), 1, 2, 1},
        {"not valid", QStringLiteral("001"), 0, 0, 0},
        {"no valid mark", QStringLiteral("001"), QVariant(), QVariant(), QVariant()},
        {"another library", QStringLiteral("002"), 1, 0, 0},
    };
    // Writes a null variant as the SQL word null and any other as its number, so one insert
    // statement serves all cases.
    auto literal = [](const QVariant& v) { return v.isNull() ? QStringLiteral("null") : QString::number(v.toInt()); };
    // The two lists go together by position: tables[t] is looked up by keys[t]. The rental id is a
    // number, the other two keys are texts.
    const QStringList tables = {QStringLiteral("rental"), QStringLiteral("book_local"), QStringLiteral("m_possess")};
    const QStringList keys = {QStringLiteral("id"), QStringLiteral("accn"), QStringLiteral("id")};
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // Each case puts one row into each table. Case 1 gets the id 900001 in rental and the key
        // 'SY1' in the others, which also lets the cleanup find them.
        for (int t = 0; t < tables.size(); ++t)
            test::exec(QStringLiteral("insert into %1 (lib_id, %2, valid_flg, sync_flg) values ('%3', %4, %5, %6)")
                           .arg(tables[t], keys[t], c.lib,
                                t == 0 ? QString::number(900000 + n) : QStringLiteral("'SY%1'").arg(n),
                                literal(c.valid), literal(c.sync)));
    }
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("marks"));
    ASSERT_FALSE(archive.isEmpty());
    TRestoreRun run(nullptr, nullptr);
    ASSERT_EQ(run.fExecuteRestore(archive), 1) << test::texts(rec.calls).join(QLatin1Char('|')).toStdString();
    // Counts from the start again in the same order, so every case arrives at the keys it was
    // inserted with.
    n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(c.name);
        for (int t = 0; t < tables.size(); ++t) {
            SCOPED_TRACE(tables[t].toStdString());
            const QVariant got =
                test::scalar(QStringLiteral("select sync_flg from %1 where lib_id = '%2' and %3 = %4")
                                 .arg(tables[t], c.lib, keys[t],
                                      t == 0 ? QString::number(900000 + n) : QStringLiteral("'SY%1'").arg(n)));
            // Null is compared separately, because toInt() of a null value gives 0 and a lost mark
            // would look like a mark of 0.
            EXPECT_EQ(got.isNull(), c.expected.isNull());
            if (!c.expected.isNull()) EXPECT_EQ(got.toInt(), c.expected.toInt());
        }
    }
    // Removes the rows by the range and the prefix used for the inserts: ids from 900000 on in
    // rental, keys beginning with SY in the other two.
    for (int t = 0; t < tables.size(); ++t)
        test::exec(QStringLiteral("delete from %1 where %2 %3")
                       .arg(tables[t], keys[t], t == 0 ? QStringLiteral(">= 900000") : QStringLiteral("like 'SY%'")));
}
