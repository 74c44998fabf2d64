/*
 * Runs the database backup and restore from end to end: a dump is made, packed into an encrypted
 * archive, loaded into a scratch database and compared through text summaries of the rows and
 * structure. The other half breaks one thing at a time (the password, the bytes of the archive,
 * the statements of the dump, a program of the pipeline, the calling process) and demands that the
 * target reads the same as before. The tests steer the code through globals, the settings file,
 * environment variables and a hook called during the restore, so whatever a test changes there
 * must be put back. A PostgreSQL server and its client programs are needed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <functional>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/db/Query.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/Zip.h"
#include "shell/CenterServerFunc.h"
#include "shell/Func7ZIP.h"
#include "shell/Main.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"
#include "tests/shell/startup_support.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// Rows of the tables a restore must bring back, as one comparable text.
QString fingerprint(const QString& database) {
    // A connection of its own, so that a database can be read by name without disturbing the main
    // connection.
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    // The text has the form count:md5/count:md5. Rows are sorted before they are joined, because a
    // restore may bring them back in another order. string_agg over no rows is null and would turn
    // the whole text null, so the log's part falls back to an empty string: an empty verup_log
    // reads as 0: and not as nothing.
    q.openSql(QStringLiteral(
        "select (select count(*) || ':' || md5(string_agg(t::text, '|' order by t::text)) from message_mst t) || '/' || "
        "(select count(*) || ':' || coalesce(md5(string_agg(v::text, '|' order by v::text)), '') from verup_log v)"));
    return q.str(q.fieldNames().first());
}

// Gives the first column of the first row. No row gives an invalid QVariant, which toInt() reads
// as 0, so a check that expects 0 should use a query such as count(*) that returns a row in any
// case.
QVariant scalarIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

// The string may hold several statements separated by semicolons; the tests below build whole
// schemas in one call.
void execIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.execSql(sql);
}

// An archive of the backup form holding the given dump text.
QString makeArchive(const QString& path, const QByteArray& dump, const QString& password,
                    archive::ZipCrypt crypt = archive::ZipCrypt::Aes256) {
    // The dump goes through a temporary file because zipFiles packs files, not bytes. It has to be
    // closed before packing, or buffered bytes could be missing from the archive. The folder
    // disappears on return, when the archive no longer needs it.
    QTemporaryDir tmp;
    const QString f = tmp.filePath(QStringLiteral("dump"));
    QFile out(f);
    out.open(QIODevice::WriteOnly);
    out.write(dump);
    out.close();
    archive::zipFiles(path, {{QStringLiteral("dump"), f}}, password, crypt);
    return path;
}

// The closing lines pg_dump writes after a whole dump. Their absence is how a cut-off dump is told
// from a complete one, so test dumps that are meant to get past that check must end with this
// text.
const QByteArray kTrailer = "\n--\n-- PostgreSQL database dump complete\n--\n";
// Compared for equality, so a message with a further line, such as the one for a damaged archive,
// does not pass for this one.
const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");

// What a failed restore must leave as it was: tables, their row counts, indexes,
// constraints and the rows of two tables.
QString dbState(const QString& database) {
    return scalarIn(
               database,
               QStringLiteral(
                   "select coalesce((select string_agg(schemaname || '.' || tablename || '=' || "
                   "(xpath('/row/c/text()', query_to_xml(format('select count(*) as c from %I.%I', schemaname, tablename), "
                   "false, true, '')))[1]::text, ',' order by schemaname, tablename) from pg_tables "
                   "where schemaname not in ('pg_catalog', 'information_schema')), '') || '|' || "
                   "coalesce((select string_agg(indexdef, ';' order by indexdef) from pg_indexes where schemaname = 'public'), '') "
                   "|| '|' || coalesce((select string_agg(conname || pg_get_constraintdef(oid), ';' order by conname) "
                   "from pg_constraint where connamespace = 'public'::regnamespace), '')"))
               .toString() +
           fingerprint(database);
}

// The password in the form the archive functions take. The settings hold it encoded, and
// cfRestoreArchive expects that encoded form, so the two must not be mixed up.
QString installationKey() { return cfDecodeLocal(cfGetBackupPasswordStored()); }

// A hook of the restore, put back at scope end.
struct WatchGuard {
    // The hooks capture local variables by reference. Declare the guard after those variables: it
    // is then destroyed first, and the hook is gone before they are. The destructor clears the
    // hook and does not bring back an earlier one, so guards cannot be nested.
    explicit WatchGuard(RestoreWatch w) { gRestoreWatch = std::move(w); }
    ~WatchGuard() { gRestoreWatch = nullptr; }
};

// A program of the pipeline replaced by a shell script (the real one is "$REAL").
void wrapTool(const QString& path, const QString& real, const QString& body) {
    // real is put between single quotes in the script, so its path must not contain one. Without
    // the owner's execute right the script could not be started in the program's place.
    test::writeFile(path, ("#!/bin/sh\nREAL='" + real + "'\n" + body + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Asks pg_config where the client programs are, so that a wrapper can call the real one by full
// path. The printed path ends in a newline, which is trimmed, and a slash is added so that callers
// can append a program name.
QString realPgBin() {
    QProcess pc;
    pc.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    pc.waitForFinished();
    return QString::fromLocal8Bit(pc.readAllStandardOutput()).trimmed() + QLatin1Char('/');
}

// Gives the tests a fresh installation: the settings file is emptied, so the next request for the
// archive password makes a new one, and BoklaUnpack is put where the restore looks for it. A test
// that rewrites the settings later also loses that password unless it writes it back.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeIni(QString());
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
};
}  // namespace

TEST_F(Backup, BackupThenRestoreGivesTheSameRows) {
    // The quote, tab, newline, backslash and Japanese text are the characters a dump has to escape
    // or encode, so a mistake on the way there or back changes the fingerprint.
    test::exec(QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values "
                              "('host', '0', '100', E'it''s \\t tab\\nnew line \\\\ back 図書')"));
    // Spaces, quotes and "$" in the folder and the name must reach the programs unchanged.
    const QString folder = test::homeDir() + QStringLiteral("back up 'q' \"d\" $HOME");
    const QString name = QStringLiteral("save $x 'y'");
    const QString archivePath = folder + QLatin1Char('/') + name + QStringLiteral(".kzp7");
    QDir().mkpath(folder);
    {
        // A read-only file of the same name is already there. The backup has to replace it, and
        // the size check further down tells the new archive from these three bytes.
        QFile old(archivePath);
        old.open(QIODevice::WriteOnly);
        old.write("old");
        old.close();
        QFile::setPermissions(archivePath, QFile::ReadOwner);
    }
    QString error;
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, name, false, nullptr, error), 1) << error.toStdString();
    EXPECT_GT(QFileInfo(archivePath).size(), 3);
    QStringList entries;
    ASSERT_EQ(archive::zipEntryNames(archivePath, entries), archive::ZipStatus::Ok);
    // The entry inside the archive bears the backup's name without the .kzp7 extension.
    EXPECT_EQ(entries, QStringList{name});
    // Not readable by other users of the computer.
    EXPECT_EQ(QFileInfo(archivePath).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The target starts with a row and a table the source does not have. A restore that merely
    // added to the database would leave them behind.
    const QString target = test::makeDatabase(QStringLiteral("_r"));
    execIn(target,
           QStringLiteral("insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99999', 'stale')"));
    execIn(target, QStringLiteral("create table stale_t (a int)"));
    // Makes sure the two databases differ beforehand; otherwise the equality after the restore
    // would prove nothing.
    ASSERT_NE(fingerprint(target), fingerprint(test::dbName()));
    ASSERT_EQ(cfRestoreArchive(archivePath, target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(fingerprint(target), fingerprint(test::dbName()));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where tablename = 'stale_t'")).toInt(),
              0);
    // The restore and the backup must leave none of their scripts in the program folder.
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("DbRestore.sh")));
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("DbBackup.sh")));
    test::dropDatabase(target);
}

// What pg_dump writes for a database's own objects passes the dump check and loads: views,
// functions, triggers, types, domains, comments, rights, sequences and default privileges.
TEST_F(Backup, EveryKindOfObjectPgDumpWritesIsRestored) {
    // A source database of its own, so that these objects do not appear in the test database the
    // other tests compare with.
    const QString source = test::makeDatabase(QStringLiteral("_o"));
    execIn(
        source,
        QStringLiteral(
            "create type obj_mood as enum ('ok', 'sad'); create domain obj_pos as integer check (value > 0); "
            "create table obj_t (id serial primary key, n obj_pos, m obj_mood default 'ok', note text); "
            "comment on table obj_t is 'objects; of ''all'' kinds'; comment on column obj_t.note is 'a note'; "
            "create index obj_t_note on obj_t (lower(note)); "
            "create function obj_up() returns trigger language plpgsql as $$ begin new.note := upper(new.note); return new; end $$; "
            "create trigger obj_t_up before insert on obj_t for each row execute function obj_up(); "
            "create view obj_v as select id, note from obj_t where n > 1; "
            "create materialized view obj_mv as select count(*) as c from obj_t; "
            "create sequence obj_s start 40; select setval('obj_s', 41); "
            "grant select on obj_v to public; alter default privileges grant select on tables to public; "
            "insert into obj_t (n, note) values (1, 'a'), (2, 'b; c'); refresh materialized view obj_mv"));
    // The backup takes the database to dump from this global. It is put back before the ASSERT,
    // because a failed ASSERT leaves the test at once and later tests would then go on with the
    // wrong database.
    const QString main = pstrDBNameMain;
    pstrDBNameMain = source;
    QString error;
    const int made = cfDataBaseBackup(nullptr, test::homeDir() + QStringLiteral("objects"), QStringLiteral("objects"),
                                      false, nullptr, error);
    pstrDBNameMain = main;
    ASSERT_EQ(made, 1) << error.toStdString();
    const QString target = test::makeDatabase(QStringLiteral("_p"));
    ASSERT_EQ(cfRestoreArchive(test::homeDir() + QStringLiteral("objects/objects.kzp7"), target, QString(), error), 1)
        << error.toStdString();
    // The view shows rows with n > 1, so only the second one appears. Its note was entered as 'b;
    // c' and raised by the trigger. The semicolon inside the value also shows that the dump check
    // does not split statements there.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select string_agg(note, ',' order by id) from obj_v")).toString(),
              QStringLiteral("B; C"));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select c from obj_mv")).toInt(), 2);
    // The sequence starts at 40 and was set to 41, so 41 shows that its position was restored and
    // not just its definition.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select last_value from obj_s")).toInt(), 41);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select obj_description('obj_t'::regclass)")).toString(),
              QStringLiteral("objects; of 'all' kinds"));
    // A new row tests that the restored parts work together: the trigger must fire and turn d into
    // D, and the serial column must go on counting after the two loaded ids, or the primary key
    // would refuse the row.
    execIn(target, QStringLiteral("insert into obj_t (n, note) values (3, 'd')"));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select note from obj_t where n = 3")).toString(), QStringLiteral("D"));
    test::dropDatabase(target);
    test::dropDatabase(source);
}

// The fourth argument, true, sends the dump through the separate program BoklaPack. The archive
// must have the same rights and restore to the same rows as on the other route.
TEST_F(Backup, PackerRouteGivesTheSameArchive) {
    test::linkTool(QStringLiteral("BoklaPack"));
    const QString folder = test::homeDir() + QStringLiteral("pack $dir");
    QDir().mkpath(folder);
    QString error;
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, QStringLiteral("p 1"), true, nullptr, error), 1) << error.toStdString();
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/p 1.kzp7")).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QString target = test::makeDatabase(QStringLiteral("_p"));
    ASSERT_EQ(cfRestoreArchive(folder + QStringLiteral("/p 1.kzp7"), target, QString(), error), 1)
        << error.toStdString();
    EXPECT_EQ(fingerprint(target), fingerprint(test::dbName()));
    test::dropDatabase(target);
    // A dump cut off before its end packs nothing.
    QProcess pack;
    // BoklaPack takes the folder and the name as arguments and the dump on its standard input.
    // Closing the write channel marks the end of the dump, and as the closing lines of pg_dump
    // have not come by then, the program must refuse.
    pack.start(GetPath() + QStringLiteral("BoklaPack"), {folder, QStringLiteral("cut")});
    pack.write("--\n-- PostgreSQL database dump\n--\ncreate table x (a int);\n");
    pack.closeWriteChannel();
    ASSERT_TRUE(pack.waitForFinished(30000));
    EXPECT_EQ(pack.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cut.kzp7")));
}

TEST_F(Backup, FailingDumpIsAFailedBackup) {
    // A copy of the data sources whose port answers nothing.
    const QByteArray odbcIni = qgetenv("ODBCINI");
    // ODBCINI names the file of data sources from which the port is taken. The test changes a
    // copy, so the real file stays as it is.
    QFile in(QString::fromLocal8Bit(odbcIni));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1"));
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("odbc.ini")));
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    out.close();
    qputenv("ODBCINI", out.fileName().toLocal8Bit());
    QString error;
    const int rc = cfDataBaseBackup(nullptr, dir.path(), QStringLiteral("bad"), false, nullptr, error);
    // Put back right after the call, before the results are looked at, so that the following tests
    // reach the server again.
    qputenv("ODBCINI", odbcIni);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, QStringLiteral("バックアップファイルが作成できません。"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad.kzp7"))));
}

// Four archives that must not load, tried one after the other on the same database. Since a failed
// restore changes nothing, the fingerprint taken once at the start holds for all four.
TEST_F(Backup, BadArchivesLeaveTheDatabaseAsItWas) {
    const QString target = test::makeDatabase(QStringLiteral("_k"));
    // This row is not in the archives, so its loss would show in the fingerprint.
    execIn(target, QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values ('keep', '0', '1', 'me')"));
    const QString before = fingerprint(target);
    const QString pw = cfDecodeLocal(cfGetBackupPasswordStored());
    QTemporaryDir dir;
    // In the last case the first statement is valid and the second names a missing table. The
    // server has by then accepted CREATE TABLE x, so only a rollback of the whole load brings the
    // old state back.
    struct Case {
        const char* what;
        QByteArray dump;
        QString archivePassword;  // of the archive
        QString restorePassword;  // stored form given to the restore; empty: the installation's
    } cases[] = {
        {"wrong password", "CREATE TABLE x (a int);" + kTrailer, pw, cfEncodeLocal(QStringLiteral("other"))},
        {"empty dump", QByteArray(), pw, QString()},
        {"cut-off dump", "CREATE TABLE x (a int);\n", pw, QString()},
        {"error half-way", "CREATE TABLE x (a int);\nCREATE INDEX x_i ON public.no_such_table (a);\n" + kTrailer, pw,
         QString()},
    };
    for (const Case& c : cases) {
        const QString arc = makeArchive(dir.filePath(QStringLiteral("a.kzp7")), c.dump, c.archivePassword);
        QString error;
        EXPECT_EQ(cfRestoreArchive(arc, target, c.restorePassword, error), -1) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(fingerprint(target), before) << c.what;
    }
    QString error;
    // A missing archive is an ordinary failure with -1, like the broken ones.
    EXPECT_EQ(cfRestoreArchive(dir.filePath(QStringLiteral("none.kzp7")), target, QString(), error), -1);
    // The archive itself is encrypted with the right key and another password is handed to the
    // restore. The message must be exactly this text, so that a wrong password can be told from
    // other failures.
    const QString arc = makeArchive(dir.filePath(QStringLiteral("w.kzp7")), "SELECT 1;" + kTrailer, pw);
    cfRestoreArchive(arc, target, cfEncodeLocal(QStringLiteral("other")), error);
    EXPECT_EQ(error, QStringLiteral("Password Error"));
    test::dropDatabase(target);
}

// Each installation encrypts with a password of its own, made once and kept in the settings
// file; an archive of the former built-in password still restores.
TEST_F(Backup, TheArchivePasswordBelongsToTheInstallation) {
    // The first call after an emptied settings file makes the password. Later calls must return
    // the same one, or archives made in between could no longer be opened.
    const QString first = cfGetBackupPasswordStored();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, archive::legacyBackupPasswordStored());
    EXPECT_EQ(cfGetBackupPasswordStored(), first);  // kept, not made again
    // The encoded form lies under [Archive] Password. Writing that entry into a new settings file,
    // as KilledRestore does, carries an installation's password over.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Archive"), QStringLiteral("Password"), QString(), 1), first);
    test::writeIni(QString());  // another installation
    const QString second = cfGetBackupPasswordStored();
    EXPECT_NE(second, first);

    const QString target = test::makeDatabase(QStringLiteral("_l"));
    QTemporaryDir dir;
    const QByteArray dump =
        "CREATE TABLE public.legacy_t (a integer);\nINSERT INTO public.legacy_t VALUES (7);\n" + kTrailer;
    const QString old = makeArchive(dir.filePath(QStringLiteral("old.kzp7")), dump,
                                    cfDecodeLocal(archive::legacyBackupPasswordStored()));
    QString error;
    // Anyone can make such an archive: it is loaded only after a yes.
    const QString state = dbState(target);
    // The two refusals have different results: -1 when no function to ask was given, 0 when the
    // answer was no. A caller can thus tell a failure from a choice.
    struct Case {
        const char* name;
        std::function<bool()> confirm;
        int rc;
    } cases[] = {
        {"nobody to ask", nullptr, -1},
        {"the librarian says no", [] { return false; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfRestoreArchive(old, target, QString(), error, c.confirm), c.rc);
        EXPECT_EQ(dbState(target), state);
    }
    int asked = 0;
    // The function counts its calls and answers yes: ++asked is 1 on the first call, and 1 > 0 is
    // true. The count then shows that the question came exactly once.
    ASSERT_EQ(cfRestoreArchive(old, target, QString(), error, [&] { return ++asked > 0; }), 1) << error.toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select a from legacy_t")).toInt(), 7);
    // An archive of the installation's own password asks nothing.
    asked = 0;
    const QString own = makeArchive(dir.filePath(QStringLiteral("own.kzp7")), dump, installationKey());
    ASSERT_EQ(cfRestoreArchive(own, target, QString(), error, [&] { return ++asked > 0; }), 1) << error.toStdString();
    EXPECT_EQ(asked, 0);
    // A password given by the caller is the only one tried.
    EXPECT_EQ(cfRestoreArchive(old, target, second, error), -1);
    // Here second is the installation's own password, passed explicitly. Without it the former
    // password would be tried too, as the calls above show; with it the same archive is a password
    // error.
    EXPECT_EQ(error, QStringLiteral("Password Error"));
    test::dropDatabase(target);
}

// The right password on an archive whose bytes break later: a damaged archive, not a wrong
// password; nothing of the database is touched.
TEST_F(Backup, ADamagedArchiveIsNoPasswordError) {
    const QString target = test::makeDatabase(QStringLiteral("_d"));
    const QString before = fingerprint(target);
    // 60000 lines of 33 bytes make nearly 2 MB. Hash text compresses badly, so the archive stays
    // large and the byte changed below falls well inside the packed data.
    QByteArray dump = "CREATE TABLE public.big_t (a text);\nCOPY public.big_t (a) FROM stdin;\n";
    for (int i = 0; i < 60000; ++i)
        dump += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Md5).toHex() + "\n";
    dump += "\\.\n" + kTrailer;
    QTemporaryDir dir;
    const QString arc = makeArchive(dir.filePath(QStringLiteral("d.kzp7")), dump, installationKey());
    {
        QFile f(arc);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The directory of an archive with one short entry name takes up less than the last 300
        // bytes, so this position is still in the data. XOR with a value other than zero changes
        // the byte whatever it was.
        const qint64 at = f.size() - 300;  // in the compressed bytes, before the directory
        f.seek(at);
        char b = 0;
        f.getChar(&b);
        f.seek(at);
        f.putChar(char(b ^ 0x5A));
    }
    // Stays false as long as the restore does not call its hook. The damage lies near the end of
    // the data, so the archive has to be read through before the first program of the pipeline
    // starts.
    bool started = false;
    WatchGuard watch([&](RestoreStep, qint64, qint64, qint64) { started = true; });
    QString error;
    EXPECT_EQ(cfRestoreArchive(arc, target, QString(), error), -1);
    EXPECT_NE(error, QStringLiteral("Password Error"));
    // The second line of the message says that the file is no proper backup, which points the user
    // to the archive and not to the password.
    EXPECT_EQ(error, QStringLiteral("リストア処理が失敗しました。\n正常なバックアップファイルではありません。"));
    EXPECT_FALSE(started);
    EXPECT_EQ(fingerprint(target), before);
    test::dropDatabase(target);
}

TEST_F(Backup, OidTablesOfOlderDumpsLoad) {
    const QString target = test::makeDatabase(QStringLiteral("_o"));
    QTemporaryDir dir;
    // Current PostgreSQL servers no longer accept WITH (OIDS=TRUE), so the clause must be taken
    // out before psql sees it. It stands on a line of its own here and on the line of the CREATE
    // TABLE in the plain file below.
    const QByteArray dump =
        "CREATE TABLE oids_t (a int)\nWITH (OIDS=TRUE);\nCOPY oids_t (a) FROM stdin;\n1\n\\.\n" + kTrailer;
    const QString arc =
        makeArchive(dir.filePath(QStringLiteral("o.kzp7")), dump, cfDecodeLocal(cfGetBackupPasswordStored()));
    QString error;
    ASSERT_EQ(cfRestoreArchive(arc, target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from oids_t")).toInt(), 1);

    // A plain dump file goes through the same cleaning.
    const QString file = dir.filePath(QStringLiteral("plain dump.sql"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("CREATE TABLE oids_2 (a int) WITH (OIDS=TRUE);\n");
    f.close();
    QString bat;
    // Writes a script that loads the file and returns its path in bat. ON_ERROR_STOP=1 makes psql
    // end with an error code at the first failing statement, without which the 0 checked below
    // would say little.
    ASSERT_TRUE(cfMakeSqlRestoreBat(
        file, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")},
        bat));
    QFile script(bat);
    script.open(QIODevice::ReadOnly);
    EXPECT_FALSE(script.readAll().contains("PGPASSWORD="));  // the password is never in the file
    EXPECT_EQ(cfExecDbBatch(bat, target), 0);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where tablename = 'oids_2'")).toInt(), 1);
    // The script belongs to the caller once it has been made, so the test deletes it.
    QFile::remove(bat);
    test::dropDatabase(target);
}

TEST_F(Backup, DropAllTables) {
    const QString target = test::makeDatabase(QStringLiteral("_d"));
    // The result says whether there was something to drop: true for the filled database, false for
    // the second call on the empty one.
    EXPECT_TRUE(cfDropAllTables(target));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")).toInt(),
              0);
    EXPECT_FALSE(cfDropAllTables(target));  // nothing left to drop
    test::dropDatabase(target);
}

TEST_F(Backup, VersionUpLogRows) {
    cpSetVerUpLog(QStringLiteral("t100"), QStringLiteral("start"));
    // The unique_ptr is a temporary that lives until the end of this statement, so the pointer is
    // valid during the call and must not be kept beyond it. With an exception the row gets kino_id
    // 1 in place of 0, and its text is the details without the trailing space, a line break and
    // the reason.
    cpSetVerUpLog(QStringLiteral("t200"), QStringLiteral("failed "),
                  std::make_unique<std::runtime_error>("boom").get());
    EXPECT_EQ(test::scalar(QStringLiteral("select kino_id || naiyo from verup_log where kino = 't100'")).toString(),
              QStringLiteral("0start"));
    // the details and the reason, without a type name or separator characters
    EXPECT_EQ(test::scalar(QStringLiteral("select kino_id || naiyo from verup_log where kino = 't200'")).toString(),
              QStringLiteral("1failed\r\nboom"));
    EXPECT_EQ(test::scalar(QStringLiteral("select ip from verup_log where kino = 't100'")).toString(), cfGetLocalIP());
}

TEST_F(Backup, ServerAndPortOfTheClientPrograms) {
    // An empty dbServer falls back to the Servername of the data source tosho, "(LocalHost)"
    // becomes localhost, and another name is taken as it stands. The port comes from the data
    // source in all three cases.
    struct Case {
        const char* dbServer;
        QString host;
    } cases[] = {{"", cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Servername"))},
                 {"(LocalHost)", QStringLiteral("localhost")},
                 {"srv1", QStringLiteral("srv1")}};
    for (const Case& c : cases) {
        test::writeIni(QStringLiteral("[Login]\ndbServer=") + QString::fromLatin1(c.dbServer) + QLatin1Char('\n'));
        QString host, port;
        cpGetDbServerPort(host, port);
        EXPECT_EQ(host, c.host) << c.dbServer;
        EXPECT_EQ(port, cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port")));
    }
    const QByteArray odbcIni = qgetenv("ODBCINI");
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("odbc.ini")));
    out.open(QIODevice::WriteOnly);
    // The data source has no Port line, so the port must fall back to 5432, the usual one of
    // PostgreSQL.
    out.write("[tosho]\nServername=dbhost\n");
    out.close();
    qputenv("ODBCINI", out.fileName().toLocal8Bit());
    test::writeIni(QString());
    QString host, port;
    cpGetDbServerPort(host, port);
    qputenv("ODBCINI", odbcIni);
    EXPECT_EQ(host, QStringLiteral("dbhost"));
    EXPECT_EQ(port, QStringLiteral("5432"));
}

TEST_F(Backup, AutomaticBackupWarning) {
    // Keeps the global's value and puts it back when the test ends, also when it ends early.
    struct StemGuard {
        QString kept = pstrDBNameStem;
        ~StemGuard() { pstrDBNameStem = kept; }
    } stemGuard;
    pstrDBNameStem = test::dbName();
    const QString folder = cfGetUserDataPath() + QStringLiteral("AutoBackup/");
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString warning = QStringLiteral("※自動バックアップが失敗した可能性があります。");
    // small and big differ in size only, and both count as backups. What makes cut a failure is
    // the missing end of the dump, not its length.
    const QByteArray small = "--\nCREATE TABLE t (a integer);\n" + kTrailer;  // a new school's whole dump
    const QByteArray big = "--\nCREATE TABLE t (a integer);\n" + QByteArray(80000, '-') + kTrailer;
    const QByteArray cut = "--\nCREATE TABLE t (a integer);\nCOPY t (a) FROM stdin;\n1\n";  // pg_dump stopped
    // Says how the file of a case is made: no file, an archive under the installation's password,
    // raw bytes that are no archive, or an archive under the former or a foreign password.
    enum Kind { None, Whole, Garbage, LegacyKey, OtherKey };
    struct Case {
        const char* name;
        const char* backupKey;
        QString day;
        Kind kind;
        QByteArray dump;
        QString expected;
    } cases[] = {
        {"a small whole archive is a backup", "ON", today, Whole, small, QString()},
        {"a large whole archive", "ON", today, Whole, big, QString()},
        {"a dump that stopped half-way", "ON", today, Whole, cut, warning},
        {"a file that is no archive, lower-case on", "on", today, Garbage, QByteArray(60000, 'x'), warning},
        {"an archive of the former password", "ON", today, LegacyKey, small, QString()},
        {"an archive no password of ours opens", "ON", today, OtherKey, big, warning},
        {"no archive today", "ON", today, None, {}, QString()},
        {"backups off", "OFF", today, Garbage, "x", QString()},
        {"yesterday's failure is not today's", "ON", yesterday, Garbage, "x", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied first, so that the file of the previous case cannot decide this
        // one. The settings must be written before the archive: writing them drops the old
        // password, and installationKey() then makes the one the warning check will read.
        QDir(folder).removeRecursively();
        test::writeIni(QStringLiteral("[Luncher]\nBackup=") + QString::fromLatin1(c.backupKey) + QLatin1Char('\n'));
        QDir().mkpath(folder);
        // The day follows the prefix directly, as in BoklaV7R1_20240131031500.kzp7. It is how a
        // file of yesterday is told from one of today.
        const QString path = folder + QStringLiteral("BoklaV7R1_") + c.day + QStringLiteral("031500.kzp7");
        if (c.kind == Garbage) test::writeFile(path, c.dump);
        if (c.kind == Whole) makeArchive(path, c.dump, installationKey());
        if (c.kind == LegacyKey) makeArchive(path, c.dump, cfDecodeLocal(archive::legacyBackupPasswordStored()));
        if (c.kind == OtherKey) makeArchive(path, c.dump, QStringLiteral("someone else's"));
        EXPECT_EQ(cfGetAutoBackupWarning(), c.expected);
    }
    // The same name written again is read again.
    test::writeIni(QStringLiteral("[Luncher]\nBackup=ON\n"));
    const QString path = folder + QStringLiteral("BoklaV7R1_") + today + QStringLiteral("031500.kzp7");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    makeArchive(path, small, installationKey());
    // This first call reads a whole archive and finds nothing wrong. Had its answer been kept
    // under the file name alone, the cut-off archive written next would go unnoticed.
    EXPECT_EQ(cfGetAutoBackupWarning(), QString());
    QFile::remove(path);
    makeArchive(path, cut, installationKey());
    // The two archives are written within moments of each other. Moving the time 5 seconds ahead
    // makes sure that they differ in it, however coarse the clock of the file system is.
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    EXPECT_EQ(cfGetAutoBackupWarning(), warning);
    {
        // No warning while the backup tool runs.
        test::OtherHolder vault(QStringLiteral("BoklaBk"));
        // The cut-off archive is still there, and the warning is held back only while the other
        // holder exists. After the block the same file gives the warning again.
        EXPECT_EQ(cfGetAutoBackupWarning(), QString());
    }
    EXPECT_EQ(cfGetAutoBackupWarning(), warning);
}

namespace {
// A restore that is killed part-way: a source database with a table large enough for
// several chunks, backed up once; each case restores it into the same target.
class KilledRestore : public ::testing::Test {
protected:
    // Runs once for the whole group, because filling and packing the large table is slow. sKey
    // must be read before the backup and kept: a test that writes new settings needs it to open
    // the archive again.
    static void SetUpTestSuite() {
        test::writeIni(QString());
        test::linkTool(QStringLiteral("BoklaUnpack"));
        sKey = cfGetBackupPasswordStored();
        sSource = test::makeDatabase(QStringLiteral("_ks"));
        // md5 gives 32 characters, so a row holds 6 x 32 = 192, and 40000 rows make over 7 MB of
        // dump. The latest kill point, 4 MB, therefore falls while data is still flowing.
        execIn(sSource,
               QStringLiteral("create table big_t (id int primary key, t text); "
                              "insert into big_t select g, repeat(md5(g::text), 6) from generate_series(1, 40000) g"));
        const QString stem = pstrDBNameMain;
        // The source is backed up in place of the main database by switching the global for the
        // one call; it is put back before the result is checked.
        pstrDBNameMain = sSource;
        QString error;
        const int rc = cfDataBaseBackup(nullptr, test::homeDir() + QStringLiteral("kill"), QStringLiteral("kill"),
                                        false, nullptr, error);
        pstrDBNameMain = stem;
        ASSERT_EQ(rc, 1) << error.toStdString();
        sTarget = test::makeDatabase(QStringLiteral("_kt"));
        // Rows and a table that the source does not have. A restore that went through would remove
        // them, so their presence shows that it did not. The name with a space also tests the
        // quoting in dbState.
        execIn(sTarget,
               QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values ('keep', '0', '1', 'me'); "
                              "create table \"Old One\" (a int primary key); insert into \"Old One\" values (1), (2)"));
    }
    static void TearDownTestSuite() {
        test::dropDatabase(sSource);
        test::dropDatabase(sTarget);
    }
    void SetUp() override {
        // The same installation as the backup's: its archive password kept.
        test::writeIni(QStringLiteral("[Archive]\nPassword=") + sKey + QLatin1Char('\n'));
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
    // The tests share this archive and the target database. They take the state of the target anew
    // at their start, since the commit case may leave the restored rows in it.
    static QString archive() { return test::homeDir() + QStringLiteral("kill/kill.kzp7"); }
    static inline QString sSource, sTarget, sKey;
};
}  // namespace

TEST_F(KilledRestore, AKilledProgramOfThePipelineLeavesTheDatabaseAsItWas) {
    const QString before = dbState(sTarget);
    enum Victim { Unpacker, Psql };
    // The byte count matters for the Streaming cases alone. For Started and DumpRead it is 0, so
    // the kill comes at the first call with that step.
    struct Case {
        const char* name;
        Victim victim;
        RestoreStep step;
        qint64 afterBytes;  // of Streaming: the first chunk past this
    } cases[] = {
        {"unpacker at the start", Unpacker, RestoreStep::Started, 0},
        {"unpacker after 1 MB", Unpacker, RestoreStep::Streaming, 1 << 20},
        {"unpacker after 4 MB", Unpacker, RestoreStep::Streaming, 4 << 20},
        {"psql at the start", Psql, RestoreStep::Started, 0},
        {"psql after 2 MB", Psql, RestoreStep::Streaming, 2 << 20},
        {"psql after the whole dump, before the commit", Psql, RestoreStep::DumpRead, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook is called again for later chunks. The flag keeps it to one kill, so that no
        // signal goes to a process id that may by then be gone, and it shows afterwards that the
        // wanted moment was reached at all.
        bool killed = false;
        WatchGuard watch([&](RestoreStep step, qint64 unpackPid, qint64 psqlPid, qint64 bytes) {
            if (killed || step != c.step || bytes < c.afterBytes) return;
            ::kill(pid_t(c.victim == Unpacker ? unpackPid : psqlPid), SIGKILL);
            killed = true;
        });
        QString error;
        EXPECT_EQ(cfRestoreArchive(archive(), sTarget, QString(), error), -1);
        EXPECT_TRUE(killed);
        EXPECT_EQ(error, kRestoreFailed);
        EXPECT_EQ(dbState(sTarget), before);
    }
    // Killed as the commit goes out: whatever the outcome, the report matches the database.
    {
        // The signal may reach psql before or after the server has received the commit, so both
        // outcomes are allowed. What must not happen is a mismatch: result 1 with the old rows, or
        // a failure with the new ones.
        WatchGuard watch([](RestoreStep step, qint64, qint64 psqlPid, qint64) {
            if (step == RestoreStep::CommitSent) ::kill(pid_t(psqlPid), SIGKILL);
        });
        QString error;
        const int rc = cfRestoreArchive(archive(), sTarget, QString(), error);
        if (rc == 1)
            EXPECT_EQ(dbState(sTarget), dbState(sSource));
        else
            EXPECT_EQ(dbState(sTarget), before);
    }
}

TEST_F(KilledRestore, AnUnpackerOutOfMemoryLeavesTheDatabaseAsItWas) {
    const QString before = dbState(sTarget);
    const QString real = QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack");
    // The program put there by SetUp is removed first, so that the script takes its place and is
    // not written into it.
    QFile::remove(GetPath() + QStringLiteral("BoklaUnpack"));
    // 67108864 bytes are 64 MiB of address space, which is too little for the unpacker. Through
    // exec the limited program keeps the process id of the script that the restore started.
    wrapTool(GetPath() + QStringLiteral("BoklaUnpack"), real,
             QStringLiteral("exec prlimit --as=67108864 -- \"$REAL\" \"$@\""));
    QString error;
    EXPECT_EQ(cfRestoreArchive(archive(), sTarget, QString(), error), -1);
    EXPECT_EQ(error, kRestoreFailed);
    EXPECT_EQ(dbState(sTarget), before);
}

TEST_F(KilledRestore, APsqlThatDiesAfterTheCommitIsNoFailure) {
    const QString bin = test::homeDir() + QStringLiteral("pgbin/");
    // The real psql is called without exec, so the script is still there when it has finished and
    // the commit is done. The script then kills itself, and to the restore its program seems to
    // have crashed.
    wrapTool(bin + QStringLiteral("psql"), realPgBin() + QStringLiteral("psql"),
             QStringLiteral("\"$REAL\" \"$@\"\nkill -9 $$"));
    // This replaces the settings written by SetUp, so the password has to be written again beside
    // PgBin; without it the archive would not open.
    test::writeIni(QStringLiteral("[Database]\nPgBin=") + bin + QStringLiteral("\n[Archive]\nPassword=") + sKey +
                   QLatin1Char('\n'));
    const QString target = test::makeDatabase(QStringLiteral("_kc"));
    QString error;
    // The result must follow what the database holds, not how the program ended: the data is in,
    // so reporting a failure would be false.
    EXPECT_EQ(cfRestoreArchive(archive(), target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(dbState(target), dbState(sSource));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from big_t")).toInt(), 40000);
    test::dropDatabase(target);
}

// A row of dumps that try to do more than load tables. The check of the dump text has to refuse
// them before unpacker or psql starts, because a rollback could not undo a shell command or a file
// written on the way.
TEST_F(Backup, HostileArchivesAreRefusedBeforeAnythingRuns) {
    const QString target = test::makeDatabase(QStringLiteral("_h"));
    // The main test database serves as the other database that some of the statements try to
    // change.
    const QByteArray other = test::dbName().toUtf8();
    // What no restore may change: the databases' limits and settings, the roles, their
    // memberships.
    auto cluster = [&] {
        // Only what the hostile statements aim at: other test binaries make and drop their
        // own databases meanwhile.
        return test::scalar(
                   QStringLiteral(
                       "select (select string_agg(datname || datconnlimit || coalesce(datacl::text, ''), ',' order by datname) "
                       "from pg_database where datname in ('%1', '%2')) || '|' || (select coalesce(string_agg(setdatabase || ':' || "
                       "setrole || array_to_string(setconfig, ';'), ',' order by setdatabase, setrole), '') from pg_db_role_setting "
                       "where setrole = (select oid from pg_roles where rolname = current_user) or setdatabase in "
                       "(select oid from pg_database where datname in ('%1', '%2'))) || '|' || "
                       "(select count(*) from pg_roles where rolname like 'hostile%') || '|' || "
                       "(select count(*) from pg_auth_members m join pg_roles r on r.oid = m.member where r.rolname = current_user) "
                       "|| '|' || (select count(*) from pg_database where datname like 'hostile%')")
                       .arg(QString::fromUtf8(other), target))
            .toString();
    };
    // Settings of other databases and of roles lie outside the target, so dbState cannot see them.
    // This second snapshot covers them.
    const QString clusterBefore = cluster();
    execIn(target, QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values ('keep', '0', '1', 'me')"));
    const QString before = dbState(target);
    QTemporaryDir dir;
    // The file the shell commands would create. Its absence after a case shows that the command
    // was not run.
    const QString marker = dir.filePath(QStringLiteral("ran"));
    // A valid beginning for most of the cases, with a table and its data. The refusal must then
    // come from the statement added after it, not from a dump without tables.
    const QByteArray table = "CREATE TABLE public.t (a integer);\nCOPY public.t (a) FROM stdin;\n1\n\\.\n";
    // The 2048 dashes alone are more than the limit of 1024 bytes set for that case; the text is
    // otherwise an ordinary comment.
    const QByteArray big = table + QByteArray(2048, '-') + "\n";
    // The statements reach the same goal by different roads: by psql commands, in lower case,
    // inside a code block, through set_config or as a function call within an INSERT. A check that
    // looked for a few fixed words at the start of a line would miss some. COMMIT is in the list
    // because it would end the restore's transaction and make the DROP after it permanent.
    struct Case {
        const char* name;
        QByteArray dump;
        archive::ZipCrypt crypt;
        qint64 limit;  // of the uncompressed size
    } cases[] = {
        {"shell escape", table + "\\! touch '" + marker.toUtf8() + "'\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
        {"shell escape after a statement",
         table + "SET client_min_messages = warning; \\! touch '" + marker.toUtf8() + "'\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"copy to a program", table + "COPY public.t TO PROGRAM 'touch " + marker.toUtf8() + "';\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"commit half-way", table + "COMMIT;\nDROP TABLE public.verup_log;\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
        {"unencrypted archive", table + kTrailer, archive::ZipCrypt::None, 0},
        {"a dump that creates no table", "-- nothing\nCREATE SEQUENCE public.s;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"comments and the end line only", "--\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
        {"over the size limit", big + kTrailer, archive::ZipCrypt::Aes256, 1024},
        {"another database's settings", table + "ALTER DATABASE \"" + other + "\" CONNECTION LIMIT 0;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"another database's settings, lower case",
         table + "alter database \"" + other + "\" set work_mem = '64kB';\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
        {"the role's settings", table + "ALTER ROLE CURRENT_USER SET statement_timeout = 1;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"the server's settings", table + "ALTER SYSTEM SET work_mem = '64kB';\n" + kTrailer, archive::ZipCrypt::Aes256,
         0},
        {"a role made", table + "CREATE ROLE hostile_r LOGIN PASSWORD 'x';\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
        {"a role handed out", table + "GRANT pg_read_server_files TO CURRENT_USER;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"another database's rights", table + "GRANT CONNECT ON DATABASE \"" + other + "\" TO PUBLIC;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"another session ended", table + "SELECT pg_terminate_backend(pid) FROM pg_stat_activity;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"a code block", table + "DO $$BEGIN EXECUTE 'ALTER ROLE CURRENT_USER SET work_mem = 1'; END$$;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"another role taken", table + "SET ROLE NONE;\nSET SESSION AUTHORIZATION DEFAULT;\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"a setting through set_config", table + "SELECT pg_catalog.set_config('role', 'none', false);\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"an insert that calls", table + "INSERT INTO public.t VALUES (pg_backend_pid());\n" + kTrailer,
         archive::ZipCrypt::Aes256, 0},
        {"a database made", table + "CREATE DATABASE hostile_db;\n" + kTrailer, archive::ZipCrypt::Aes256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arc = makeArchive(dir.filePath(QStringLiteral("h.kzp7")), c.dump, installationKey(), c.crypt);
        // Sets the limit for one case and puts the old value back at the end of the loop body. 0
        // means that the limit in force is left alone.
        struct Limit {
            qint64 old = archive::gMaxDumpBytes;
            explicit Limit(qint64 v) {
                if (v) archive::gMaxDumpBytes = v;
            }
            ~Limit() { archive::gMaxDumpBytes = old; }
        } limit(c.limit);
        bool started = false;
        WatchGuard watch([&](RestoreStep, qint64, qint64, qint64) { started = true; });
        QString error;
        EXPECT_EQ(cfRestoreArchive(arc, target, QString(), error), -1);
        EXPECT_EQ(error, kRestoreFailed);
        EXPECT_FALSE(started);  // no program of the pipeline ran
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_EQ(dbState(target), before);
        // Every other database, the roles and the server as they were.
        EXPECT_EQ(cluster(), clusterBefore);
    }
    test::dropDatabase(target);
}

TEST_F(Backup, TableNamesAreTakenAsTheServerGivesThem) {
    const QString target = test::makeDatabase(QStringLiteral("_n"));
    // public."x.y" is one table with a dot in its name, x.y a table y in schema x. Code that
    // joined names without quoting would take one for the other and drop the wrong table.
    execIn(target, QStringLiteral("create table \"Foo\" (old int); create table \"x.y\" (old int); "
                                  "create schema x; create table x.y (keep int); insert into x.y values (7)"));
    QTemporaryDir dir;
    // The new tables have columns a and b in place of old, so the sums below can be read only if
    // the old tables were really replaced.
    const QByteArray dump =
        "CREATE TABLE public.\"Foo\" (a integer);\nCREATE TABLE public.\"x.y\" (b integer);\n"
        "COPY public.\"Foo\" (a) FROM stdin;\n1\n\\.\nCOPY public.\"x.y\" (b) FROM stdin;\n2\n3\n\\.\n" +
        kTrailer;
    QString error;
    ASSERT_EQ(cfRestoreArchive(makeArchive(dir.filePath(QStringLiteral("n.kzp7")), dump, installationKey()), target,
                               QString(), error),
              1)
        << error.toStdString();
    EXPECT_EQ(scalarIn(target, QStringLiteral("select sum(a) from public.\"Foo\"")).toInt(), 1);
    // The two rows loaded are 2 and 3, together 5. A 7 here would be the value from schema x.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select sum(b) from public.\"x.y\"")).toInt(), 5);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select keep from x.y")).toInt(), 7);  // schema x is not touched
    // The load ran as the load role: no superuser, no member of the database's owner.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select t.tableowner || ':' || r.rolsuper::text || ':' || "
                                              "pg_has_role(t.tableowner, d.datdba, 'USAGE')::text "
                                              "from pg_tables t join pg_roles r on r.rolname = t.tableowner "
                                              "join pg_database d on d.datname = current_database() "
                                              "where t.tablename = 'Foo'"))
                  .toString(),
              QStringLiteral("bokla_load:false:false"));
    // Dropping all tables covers the schema public. The row in x.y must outlive it, although a
    // name in public looks the same without quotes.
    EXPECT_TRUE(cfDropAllTables(target));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")).toInt(),
              0);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select keep from x.y")).toInt(), 7);
    test::dropDatabase(target);
}

TEST_F(Backup, EachChildGetsOnlyItsOwnSecretAndWorkFilesStayPrivate) {
    // As in an installed folder, the role's password comes from the settings.
    struct KeepPassword {
        // The global is saved here and put back by the destructor, also if an ASSERT leaves the
        // test early.
        QString saved = pstrDatasourcePass;
        ~KeepPassword() { pstrDatasourcePass = saved; }
    } keep;
    pstrDatasourcePass = cfEncodeString(test::serverPassword());
    // Were the password empty, the wrappers would log PG= for psql and pg_dump, and the checks
    // could not tell a missing secret from an empty one.
    ASSERT_FALSE(cfDecodeString(pstrDatasourcePass).isEmpty());
    const QString bin = test::homeDir() + QStringLiteral("spybin/");
    const QString log = test::homeDir() + QStringLiteral("spy.log");
    // The wrappers append to the log, so lines left by an earlier run would be counted too.
    QFile::remove(log);
    // Each program notes which secrets it got and its arguments; pg_dump also what its output
    // goes to: a pipe on both routes, so the plain dump never lies on disk.
    const QString spy =
        QStringLiteral("echo \"$(basename \"$0\") PG=${PGPASSWORD:+set} AR=${BOKLA_ARCHIVE_PASSWORD:+set} "
                       "ARGS=$*\" >> '") +
        log + QStringLiteral("'\n");
    // ${PGPASSWORD:+set} prints the word set when the variable is not empty, so the log does not
    // hold the secret itself. stat on descriptor 1 of the script shows where the output of pg_dump
    // will go, because exec hands the same descriptor on to the real program.
    wrapTool(bin + QStringLiteral("pg_dump"), realPgBin() + QStringLiteral("pg_dump"),
             spy + QStringLiteral("echo \"dumpout $(stat -L -c %F /proc/$$/fd/1)\" >> '") + log +
                 QStringLiteral("'\nexec \"$REAL\" \"$@\""));
    wrapTool(bin + QStringLiteral("psql"), realPgBin() + QStringLiteral("psql"),
             spy + QStringLiteral("exec \"$REAL\" \"$@\""));
    for (const QString& tool : {QStringLiteral("BoklaPack"), QStringLiteral("BoklaUnpack")}) {
        // What stands under the tool's name is removed first, and the wrapper calls the real
        // program in the folder of the test program.
        QFile::remove(GetPath() + tool);
        wrapTool(GetPath() + tool, QCoreApplication::applicationDirPath() + QLatin1Char('/') + tool,
                 spy + QStringLiteral("exec \"$REAL\" \"$@\""));
    }
    // PgBin leads the shell to the wrapped pg_dump and psql. This comes before the backups, as new
    // settings also mean a new archive password.
    test::writeIni(QStringLiteral("[Database]\nPgBin=") + bin + QLatin1Char('\n'));
    const QString folder = test::homeDir() + QStringLiteral("spy");
    QString error;
    // One backup on each route, the second with the packer. That is why two lines with dumpout
    // fifo are expected in the log.
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, QStringLiteral("z"), false, nullptr, error), 1);
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, QStringLiteral("p"), true, nullptr, error), 1);
    const QString target = test::makeDatabase(QStringLiteral("_s"));
    ASSERT_EQ(cfRestoreArchive(folder + QStringLiteral("/p.kzp7"), target, QString(), error), 1) << error.toStdString();
    test::dropDatabase(target);
    const QString text = QString::fromUtf8(test::readFile(log));
    // The database programs must get the database password and not the archive's, the packer and
    // unpacker the other way round. The blank after AR= matters: it shows that the variable was
    // empty.
    for (const char* line : {"pg_dump PG=set AR= ", "BoklaPack PG= AR=set ", "BoklaUnpack PG= AR=set ",
                             "psql PG=set AR= ", "dumpout fifo"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("dumpout fifo")), 2) << text.toStdString();
    // The reverse check: a line that fits none of the allowed forms is a program that got a secret
    // too many or too few, or a dump that did not go into a pipe.
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("pg_dump PG=set AR= ")) || l.startsWith(QLatin1String("psql PG=set AR= ")) ||
            l.startsWith(QLatin1String("BoklaPack PG= AR=set ")) ||
            l.startsWith(QLatin1String("BoklaUnpack PG= AR=set ")) || l == QLatin1String("dumpout fifo") || l.isEmpty())
            continue;
        ADD_FAILURE() << "a child with other secrets: " << l.toStdString();
    }
    // The arguments are logged as well, and a command line can be read by other users of the
    // computer. Neither the readable nor the encoded password may appear there.
    EXPECT_FALSE(text.contains(installationKey()));
    EXPECT_FALSE(text.contains(cfGetBackupPasswordStored()));
    // Nothing of the dumps is left in the work folder.
    EXPECT_TRUE(QDir(GetPath() + QStringLiteral("tmpdbdataio"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST_F(Backup, APgDumpThatFailsIsAFailedBackupOnBothRoutes) {
    const QString bin = test::homeDir() + QStringLiteral("failbin/");
    // A whole dump, then a failure exit.
    wrapTool(bin + QStringLiteral("pg_dump"), realPgBin() + QStringLiteral("pg_dump"),
             QStringLiteral("\"$REAL\" \"$@\"\nexit 1"));
    // The dump is complete, closing lines included, and only the exit code tells of the failure. A
    // backup that looked at the text alone would keep this archive.
    test::writeIni(QStringLiteral("[Database]\nPgBin=") + bin + QLatin1Char('\n'));
    test::linkTool(QStringLiteral("BoklaPack"));
    const QString folder = test::homeDir() + QStringLiteral("failed");
    // The result, the message and the empty folders must be the same whether the dump goes through
    // the packer or not.
    for (bool packer : {false, true}) {
        SCOPED_TRACE(packer ? "packer" : "zip");
        QString error;
        EXPECT_EQ(cfDataBaseBackup(nullptr, folder, QStringLiteral("f"), packer, nullptr, error), -1);
        EXPECT_EQ(error, QStringLiteral("バックアップファイルが作成できません。"));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/f.kzp7")));
        EXPECT_TRUE(QDir(GetPath() + QStringLiteral("tmpdbdataio"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
}

TEST_F(Backup, AKilledPackersLeftoversGoAtTheNextStart) {
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    gone.waitForFinished();
    const QString work = GetPath() + QStringLiteral("tmpdbdataio/");
    const QString dead = work + QString::number(gone.processId()) + QStringLiteral("-abcdef/");
    // The folder name starts with a process id. This one bears the id of the running test, so it
    // counts as in use and has to be left alone.
    const QString alive = work + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-ghijkl/");
    test::writeFile(dead + QStringLiteral("dump"), "plain dump");
    test::writeFile(alive + QStringLiteral("dump"), "in use");
    cpRemoveBackupLeftovers();
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(alive + QStringLiteral("dump")));
    // The clean-up rightly left this folder, so the test removes it itself.
    QDir(alive).removeRecursively();
}

TEST(Archiever7ZIPNames, AFileNamedLikeASwitchIsPackedAsAFile) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src/"));
    QStringList files;
    // -sdel is a switch of 7-Zip that deletes the files after packing. Taken as a switch, it would
    // remove the sources. The content of a file is its own name, so the check after unpacking
    // needs no second table.
    for (const char* n : {"a.txt", "-sdel", "b c.txt"}) files << test::writeFile(src + QString::fromLatin1(n), n);
    TplArchiever7ZIP z(nullptr);
    ASSERT_TRUE(z.available());
    QString message;
    const QString dest = dir.filePath(QStringLiteral("out.7z"));
    ASSERT_TRUE(z.PackFiles(files, dest, message)) << message.toStdString();
    for (const QString& f : files) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();  // nothing deleted
    const QString out = dir.filePath(QStringLiteral("out/"));
    ASSERT_TRUE(z.UnPackFiles(dest, out, message));
    for (const char* n : {"a.txt", "-sdel", "b c.txt"})
        EXPECT_EQ(test::readFile(out + QString::fromLatin1(n)), QByteArray(n)) << n;
}

// Run by AKilledCallerLeavesTheDatabaseAsItWas in a copy of this program: a restore that
// stops half-way and waits there to be killed.
TEST(RestoreChild, WaitsHalfWayToBeKilled) {
    // The variables are set by the parent test. In a normal run they are missing and the test
    // skips itself, as it would otherwise stand still for a minute.
    const QString target = qEnvironmentVariable("BOKLA_RESTORE_CHILD_TARGET");
    if (target.isEmpty()) GTEST_SKIP() << "started only by the test that kills the caller";
    // The caller's installation: its archive password.
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + qEnvironmentVariable("BOKLA_RESTORE_CHILD_KEY") +
                   QLatin1Char('\n'));
    test::linkTool(QStringLiteral("BoklaUnpack"));
    // The hook runs inside the restore, so sleeping in it stops the transfer with psql still
    // waiting for input. The first 2 << 20 = 2097152 bytes have gone through by then. The line
    // must be flushed: standard output is a pipe here, and the parent waits for this text before
    // it kills.
    WatchGuard watch([](RestoreStep step, qint64, qint64, qint64 bytes) {
        if (step != RestoreStep::Streaming || bytes < (2 << 20)) return;
        std::printf("half-way %s\n", qPrintable(GetPath()));
        std::fflush(stdout);
        QThread::sleep(60);
    });
    QString error;
    // The result is not looked at, because the process is expected to be killed during this call.
    cfRestoreArchive(qEnvironmentVariable("BOKLA_RESTORE_CHILD_ARCHIVE"), target, QString(), error);
}

TEST_F(KilledRestore, AKilledCallerLeavesTheDatabaseAsItWas) {
    const QString before = dbState(sTarget);
    QProcess child;
    // The child gets the parent's environment plus three variables, so it reaches the same server
    // and data sources and knows the target, the archive and the password.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BOKLA_RESTORE_CHILD_TARGET"), sTarget);
    env.insert(QStringLiteral("BOKLA_RESTORE_CHILD_ARCHIVE"), archive());
    env.insert(QStringLiteral("BOKLA_RESTORE_CHILD_KEY"), sKey);
    child.setProcessEnvironment(env);
    // Starts this same program with a filter that leaves the waiting test alone to run.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RestoreChild.*")});
    QByteArray out;
    while (!out.contains("half-way") && child.waitForReadyRead(60000)) out += child.readAllStandardOutput();
    // Without this line the child would not have reached the middle of the load, and an unchanged
    // database would prove nothing.
    ASSERT_TRUE(out.contains("half-way")) << out.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    // psql sees its input end without a commit; the server rolls back once it has gone.
    for (int i = 0; i < 600 && scalarIn(sTarget, QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                                                "current_database() and pid <> pg_backend_pid()"))
                                       .toInt() > 0;
         ++i)
        QThread::msleep(50);
    // The loop above waits up to 600 x 50 ms = 30 seconds until no other session is connected to
    // the target. Read earlier, the state could still be that of a rollback in progress.
    EXPECT_EQ(dbState(sTarget), before);
    // What the killed copy left: its database and program folder.
    test::dropDatabase(QStringLiteral("t_shell_test_") + QString::number(child.processId()));
    // 9 is the length of "half-way " with its blank; what follows is the child's program folder.
    // It is deleted only if it lies under the temporary folder, so that a garbled line cannot lead
    // to another place.
    const QByteArray home = out.mid(out.indexOf("half-way ") + 9).trimmed();
    if (home.startsWith(QDir::tempPath().toUtf8())) QDir(QString::fromUtf8(home)).removeRecursively();
}
