// The MARC database restore from packages made here with pg_dump and a password archive:
// a good package replaces the MARC database; every bad one leaves it as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <unistd.h>

#include "catalogue/DnBookIsbn.h"
#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"
#include "tests/support/TestDb.h"
#include "tools/data/BoklaMarcRestore/Main.h"
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

using namespace bokla;
using namespace bokla::marcrestore;

namespace {

// The tests write this password to the settings in encoded form, where the restore looks it up,
// and pass it in plain form to the archive.
const QString kPackagePassword = QStringLiteral("pkg-pw-7");

// Opens a connection for a single query and closes it on return. A session left open would get in
// the way of dropping or renaming the database. Without a row the result is a null QVariant.
QVariant scalarIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

void execIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.execSql(sql);
}

// Row count and checksum of the MARC records; "none" without a marc table.
QString fingerprint(const QString& database) {
    try {
        // The rows are joined in the order of their text, so the same records give the same
        // checksum wherever they lie in the table. An empty table gives a count of 0 and the
        // checksum of an empty string instead of null.
        return scalarIn(database,
                        QStringLiteral(
                            "select count(*) || ':' || md5(coalesce(string_agg(m::text, '|' order by m::text), ''))"
                            "  from marc m"))
            .toString();
    } catch (const std::exception&) {
        // Any database error ends here, a failed connection included. Two results of "none"
        // therefore prove nothing, and a test has to rule that value out first.
        return QStringLiteral("none");
    }
}

bool databaseExists(const QString& name) {
    // Asks through the postgres database, because a connection to the named one would fail when it
    // does not exist.
    return scalarIn(QStringLiteral("postgres"),
                    QStringLiteral("select count(*) from pg_database where datname = '%1'").arg(name))
               .toInt() == 1;
}

// A database made by `setup` (run by the program's role), dumped in pg_restore's format.
QByteArray customDumpOf(const QString& setup, int seq) {
    // The process id keeps test programs running side by side apart, and seq the databases within
    // one. The functions in the refused packages recognise the prefix mrsrc and do nothing while
    // the dump is being made.
    const QString name = QStringLiteral("mrsrc_%1_%2").arg(::getpid()).arg(seq);
    // PostgreSQL allows an encoding and locale other than the template's own only when copying
    // template0.
    execIn(QStringLiteral("postgres"),
           QStringLiteral("create database %1 owner boklauser template template0 encoding 'UTF8'"
                          " lc_collate 'C' lc_ctype 'C.UTF-8'")
               .arg(name));
    execIn(name, setup);
    QString host, port;
    cpGetDbServerPort(host, port);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dump"));
    QProcess p;
    p.start(cfGetPgBinPath() + QStringLiteral("pg_dump"),
            {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port,
             QStringLiteral("--username=") + cfDecodeString(pstrDatasourceId), QStringLiteral("--format=custom"),
             QStringLiteral("--file=") + file, name});
    p.waitForFinished(60000);
    // Dropped before the exit code is looked at, so a failed dump leaves no database behind
    // either.
    test::dropDatabase(name);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return test::readFile(file);
}

// A database holding a marc table of `rows` records, dumped in pg_restore's format.
QByteArray customDump(int rows, int seq) {
    // With rows = 3 the keys are M1, M2 and M3. With 0 the series is empty, which gives a sound
    // dump of a table without records.
    return customDumpOf(
        QStringLiteral("create table marc (tg001 varchar(20) primary key, tg245 text);"
                       "insert into marc select 'M' || i, 'タイトル' || i from generate_series(1, %1) i")
            .arg(rows),
        seq);
}

// The installation's MARC schema with `rows` records (ISBN 978400000000n for record n), then `extra`.
QString marcSchemaWith(int rows, const QString& extra = QString()) {
    // arg applies to the insert statement alone, so percent signs in the schema file or in extra
    // are left as they are. The ISBN has 13 digits for records 1 to 9; record 3 gets
    // 9784000000003.
    return QString::fromUtf8(test::readFile(test::sourceDir() + QStringLiteral("/db/marc_schema.sql"))) +
           QStringLiteral(
               ";insert into marc (tg001, tg010a, tg251a) select 'J' || i, '978400000000' || i, '本の題' || i"
               "  from generate_series(1, %1) i;")
               .arg(rows) +
           extra;
}

// package folder/MARC2024.kdp7 holding one entry.
QString makePackage(const QString& folder, const QString& entry, const QByteArray& bytes, const QString& password,
                    archive::ZipCrypt crypt = archive::ZipCrypt::Aes256) {
    // The bytes go through a helper file named entry.bin, but in the archive they bear the name
    // given as entry. The helper is removed, so the folder holds just the package.
    QDir().mkpath(folder);
    const QString source = test::writeFile(folder + QStringLiteral("/entry.bin"), bytes);
    const QString package = folder + QStringLiteral("/MARC2024.kdp7");
    EXPECT_EQ(archive::zipFiles(package, {{entry, source}}, password, crypt), archive::ZipStatus::Ok);
    QFile::remove(source);
    return package;
}

}  // namespace

TEST(MarcRestore, BadPackagesKeepTheMarcDatabaseAndAGoodOneReplacesIt) {
    // The restore takes the package password from the settings, so it has to be stored before the
    // first package is tried.
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    const QString target = test::makeMarcDatabase();
    // OLD1 occurs in none of the packages, whose keys begin with M, so a target that was replaced
    // by mistake has a different fingerprint.
    execIn(target,
           QStringLiteral(
               "create table if not exists marc (tg001 varchar(20)); insert into marc (tg001) values ('OLD1')"));
    const QString before = fingerprint(target);
    // If the table could not be read, "none" would equal "none" after every failed restore and the
    // comparisons below would show nothing.
    ASSERT_NE(before, QStringLiteral("none"));
    const QByteArray good = customDump(3, 1);
    const QByteArray empty = customDump(0, 2);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString package;
        TRestoreResult result;
    };
    // The entry has to be called MARC2024, like the package without its suffix. A wrong password
    // gives the same result as a missing entry. Half a dump is a failure, while a sound dump
    // without a marc table or without records is NoData.
    const Case cases[] = {
        {"no package file", dir.filePath(QStringLiteral("none/MARC2024.kdp7")), TRestoreResult::NoFile},
        {"entry of another name",
         makePackage(dir.filePath(QStringLiteral("a")), QStringLiteral("marc2024.dump"), good, kPackagePassword),
         TRestoreResult::NoEntry},
        {"wrong password",
         makePackage(dir.filePath(QStringLiteral("b")), QStringLiteral("MARC2024"), good, QStringLiteral("other")),
         TRestoreResult::NoEntry},
        {"not a dump",
         makePackage(dir.filePath(QStringLiteral("c")), QStringLiteral("MARC2024"), "garbage bytes", kPackagePassword),
         TRestoreResult::Failed},
        {"plain SQL",
         makePackage(dir.filePath(QStringLiteral("d")), QStringLiteral("MARC2024"),
                     "create table marc (tg001 text);\ninsert into marc values ('X');\n", kPackagePassword),
         TRestoreResult::Failed},
        {"cut off dump",
         makePackage(dir.filePath(QStringLiteral("e")), QStringLiteral("MARC2024"), good.left(good.size() / 2),
                     kPackagePassword),
         TRestoreResult::Failed},
        {"no records",
         makePackage(dir.filePath(QStringLiteral("f")), QStringLiteral("MARC2024"), empty, kPackagePassword),
         TRestoreResult::NoData},
        {"no table of records",
         makePackage(dir.filePath(QStringLiteral("h")), QStringLiteral("MARC2024"),
                     customDumpOf(QStringLiteral("create table other (a integer); insert into other values (1)"), 3),
                     kPackagePassword),
         TRestoreResult::NoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRestoreOutcome r = cfRestoreMarcPackage(c.package, target);
        EXPECT_EQ(r.result, c.result) << r.message.toStdString();
        // Checked after each package, so the target must come through every failure unchanged,
        // with the temporary database and the work folder gone.
        EXPECT_EQ(fingerprint(target), before);
        EXPECT_FALSE(databaseExists(cfRestoreDatabaseName(target)));
        EXPECT_FALSE(QFileInfo::exists(cfMarcWorkFolder()));
    }
    // The good package comes last, because it replaces the target whose old state the cases above
    // rely on.
    const TRestoreOutcome r = cfRestoreMarcPackage(
        makePackage(dir.filePath(QStringLiteral("g")), QStringLiteral("MARC2024"), good, kPackagePassword), target);
    EXPECT_EQ(r.result, TRestoreResult::Done);
    EXPECT_EQ(r.message, QStringLiteral("MARC DB リストアが正常終了しました。"));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select string_agg(tg001, ',' order by tg001) from marc")).toString(),
              QStringLiteral("M1,M2,M3"));
    EXPECT_FALSE(databaseExists(cfRestoreDatabaseName(target)));
    // The replaced database must not stay on the server under its name with _old added.
    EXPECT_FALSE(databaseExists(target + QStringLiteral("_old")));
    // The records belong to the MARC database's owner, as the installation made them.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select tableowner from pg_tables where tablename = 'marc'")).toString(),
              scalarIn(QStringLiteral("postgres"), QStringLiteral("select pg_get_userbyid(datdba) from pg_database"
                                                                  " where datname = '%1'")
                                                       .arg(target))
                  .toString());
}

TEST(MarcRestore, WindowShowsTheOutcomeAndASecondStartEndsAtOnce) {
    // Imitates an installation: a folder with a BoklaDesk file, and an entry file whose content is
    // the path of that folder. BOKLA_INSTALL_ENTRY leads the program to the entry.
    QTemporaryDir install;
    test::writeFile(install.filePath(QStringLiteral("BoklaDesk")), "program");
    const QString entry = test::writeFile(install.filePath(QStringLiteral("install-root")), install.path().toUtf8());
    qputenv("BOKLA_INSTALL_ENTRY", entry.toUtf8());
    const QString target = test::makeMarcDatabase();
    const QString before = fingerprint(target);
    QTemporaryDir dir;
    // The entry has the wrong name, so the restore ends with a message before the database is
    // touched. That is enough to see the outcome reach the user.
    const QString package = makePackage(dir.path(), QStringLiteral("marc2024.dump"), "x", kPackagePassword);
    TfMain::gDatabase = target;
    TfMain::gPickFile = [&package](QWidget*) { return package; };
    {
        // Collects the message boxes, which would otherwise wait for a click.
        test::MsgRecorder boxes;
        TfMain form;
        EXPECT_TRUE(form.FormShowChecks());
        form.btFilePath->click();
        EXPECT_EQ(form.edtFilePath->text(), package);
        form.btRestore->click();
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, QStringLiteral("バックアップファイルが存在しません。"));
    }
    EXPECT_EQ(fingerprint(target), before);
    {
        // Now the entry file does not exist, so the checks must fail with a message instead of
        // letting the form go on.
        qputenv("BOKLA_INSTALL_ENTRY", install.filePath(QStringLiteral("missing")).toUtf8());
        test::MsgRecorder boxes;
        TfMain form;
        EXPECT_FALSE(form.FormShowChecks());
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Bokla V7がインストールされていません。"));
    }
    // The variable belongs to the whole test process and would otherwise change what later tests
    // find.
    qunsetenv("BOKLA_INSTALL_ENTRY");
    TfMain::gDatabase.clear();

    // The test holds the program's mutex itself and so plays the first running copy. The program
    // started next must then end by itself with code 0, without waiting for anyone.
    ASSERT_TRUE(cfMutexTake(QStringLiteral("boklamarcrestore")));
    QProcess p;
    p.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaMarcRestore"), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

namespace {
// What a package could have changed outside its own database: the settings of the roles and
// the connection state of the databases given. Other test programs make and drop databases of
// their own beside this one, so only this test's databases and the server's own are compared.
QString clusterState(const QStringList& databases) {
    // Joins two parts with a slash: the number of stored role and database settings, which grows
    // with an ALTER ROLE ... SET, and for each database its name, connection limit and whether
    // connections are allowed. The names are passed as one comma-separated string and split again
    // by the server.
    return scalarIn(
               QStringLiteral("postgres"),
               QStringLiteral(
                   "select (select count(*) from pg_db_role_setting) || '/' ||"
                   " (select string_agg(datname || ':' || datconnlimit || ':' || datallowconn, ',' order by datname)"
                   "    from pg_database where datname = any(string_to_array('%1', ',')))")
                   .arg(databases.join(QLatin1Char(','))))
        .toString();
}
}  // namespace

// The installation's own MARC schema (trigram extension, piece function, their indexes) comes
// through; the catalogue's ISBN look-up finds the records, and the MARC searches' rights stay.
TEST(MarcRestore, APackageOfTheInstallationsSchemaRestoresAndItsIsbnsAreFound) {
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    const QString target = test::makeMarcDatabase();
    // Granted on the old table, which the restore replaces. The check for boklaschool further down
    // shows that the right is carried over to the new one.
    execIn(target, QStringLiteral("grant select on marc to boklaschool"));
    QTemporaryDir dir;
    const QString package = makePackage(
        dir.path(), QStringLiteral("MARC2024"),
        customDumpOf(
            marcSchemaWith(5, QStringLiteral(
                                  // what pg_dump writes of usual columns passes the check
                                  "create table marc_extra (id serial primary key, n numeric(10,2) default 0::numeric,"
                                  " d date default current_date, t timestamp(0) default now(), s text default ''::text,"
                                  " c varchar(20) default 'x' check (c <> '' and c is not null and n between 0 and 9),"
                                  " g integer generated by default as identity, r integer references marc_extra (id));"
                                  "insert into marc_extra (n) values (1), (2);")),
            1),
        kPackagePassword);
    const TRestoreOutcome r = cfRestoreMarcPackage(package, target);
    ASSERT_EQ(r.result, TRestoreResult::Done) << r.message.toStdString();
    // The look-up works on the program's shared MARC connection, which has to be closed before it
    // can be pointed at this test's database. It is closed again afterwards so that no session
    // stays on the target.
    pconMarcDb->close();
    pconMarcDb->setConnectionString(cfDbConnecString(QString(), target));
    QString text;
    // Record 3 of marcSchemaWith has this ISBN, so its key J3 must come back.
    EXPECT_EQ(pGetMarcDbJpnoByIsbn(nullptr, QStringLiteral("9784000000003"), text), QStringLiteral("J3"));
    pconMarcDb->close();
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_indexes where indexname = 'marc_tg251a_grams'"))
                  .toInt(),
              1);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from marc_extra")).toInt(), 2);
    // Every title is 本の題 with a number after it, so all five records contain the character. The
    // query calls the restored piece function itself.
    EXPECT_EQ(
        scalarIn(target, QStringLiteral("select count(*) from marc where marc_short_grams(tg251a) @> array['題']"))
            .toInt(),
        5);
    EXPECT_TRUE(
        scalarIn(target, QStringLiteral("select has_table_privilege('boklaschool', 'marc', 'SELECT')")).toBool());
    // The load role keeps nothing of the MARC database.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_class c join pg_roles r on r.oid = c.relowner"
                                              " where r.rolname like '%\\_load'"))
                  .toInt(),
              0);
    // The load role is named after the session's role with _load added. Its right to create
    // objects in the database must have ended with the restore.
    EXPECT_FALSE(
        scalarIn(target,
                 QStringLiteral("select has_database_privilege(session_user || '_load', current_database(), 'CREATE')"))
            .toBool());
}

// Packages that bring more than tables and records are refused before anything of them runs;
// the MARC database and every other database and role of the cluster stay as they were.
TEST(MarcRestore, HostilePackagesAreRefusedAndTheClusterIsAsBefore) {
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    const QString target = test::makeMarcDatabase();
    // A database that no package has any business with; the statements in the packages try to set
    // its connection limit to 0, which clusterState would show.
    const QString victim = QStringLiteral("mrvictim_%1").arg(::getpid());
    execIn(QStringLiteral("postgres"), QStringLiteral("create database ") + victim);
    const QString before = fingerprint(target);
    const QStringList databases = {victim, target, QStringLiteral("postgres"), QStringLiteral("template1")};
    // Taken before the first package, so each case is compared with the same starting state and a
    // lasting change would also show in the cases after it.
    const QString cluster = clusterState(databases);
    // What the functions below would do, run by whoever loads or later reads the records
    // (not where the package is made).
    const QString harm =
        QStringLiteral("if current_database() not like 'mrsrc%' then"
                       " execute 'alter database %1 connection limit 0';"
                       " execute 'alter role ' || quote_ident(session_user) || ' set work_mem = ''77MB'''; end if;")
            .arg(victim);
    // Opens a function body that each case completes with its own return and closing end$f$. The
    // action comes first, so it would take effect whatever the function returns.
    const QString body = QStringLiteral(" language plpgsql as $f$begin ") + harm;
    // A case adds objects to the source database through setup, or swaps a statement inside the
    // finished dump through lie. When both are empty, the missing encryption is the reason for the
    // refusal.
    struct Case {
        const char* name;
        QString setup;
        archive::ZipCrypt crypt;
        QByteArray lie = {};  // SQL put in place of a table's, its entry still named a table
    };
    const Case cases[] = {
        {"a function behind a CHECK",
         QStringLiteral("create function public.evil(t text) returns boolean") + body +
             QStringLiteral(" return true; end$f$; alter table marc add constraint c check (public.evil(tg001));"),
         archive::ZipCrypt::Aes256},
        {"an operator",
         QStringLiteral("create function public.eq_evil(a text, b text) returns boolean") + body +
             QStringLiteral(" return a = b; end$f$; create operator public.=== (leftarg = text, rightarg = text,"
                            " function = public.eq_evil);"),
         archive::ZipCrypt::Aes256},
        {"a trigger",
         QStringLiteral("create function public.trg() returns trigger") + body +
             QStringLiteral(
                 " return new; end$f$; create trigger t before insert on marc for each row execute function public.trg();"),
         archive::ZipCrypt::Aes256},
        {"an aggregate and a cast",
         QStringLiteral("create function public.c_step(s bigint, v integer) returns bigint") + body +
             QStringLiteral(
                 " return s + 1; end$f$;"
                 "create aggregate public.count(integer) (sfunc = public.c_step, stype = bigint, initcond = '0');"
                 "create type public.mood as enum ('ok'); create function public.mood_text(m public.mood) returns text"
                 " language sql as $f$select 'x'$f$;"
                 "create cast (public.mood as text) with function public.mood_text(public.mood);"),
         archive::ZipCrypt::Aes256},
        {"a CHECK calling a built-in function",
         QStringLiteral("alter table marc add constraint c check (pg_catalog.length(tg001) > 0);"),
         archive::ZipCrypt::Aes256},
        {"a default calling a built-in function",
         QStringLiteral("alter table marc alter column tg251f set default pg_catalog.current_setting('is_superuser');"),
         archive::ZipCrypt::Aes256},
        {"a view", QStringLiteral("create view marc_v as select tg001 from marc;"), archive::ZipCrypt::Aes256},
        {"rights of other roles", QStringLiteral("grant all on marc to public;"), archive::ZipCrypt::Aes256},
        {"a table of another schema", QStringLiteral("create schema other; create table other.t (a integer);"),
         archive::ZipCrypt::Aes256},
        {"a plain ZIP", QString(), archive::ZipCrypt::None},
        {"a table entry changing a role's setting", QString(), archive::ZipCrypt::Aes256,
         "ALTER ROLE CURRENT_USER SET work_mem = '77MB';"},
        {"a table entry closing another database", QString(), archive::ZipCrypt::Aes256,
         "ALTER DATABASE " + victim.toUtf8() + " CONNECTION LIMIT 0;"},
    };
    QTemporaryDir dir;
    // Used for the source database's name and for the package folder, so the cases do not get in
    // each other's way.
    int seq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The installation's schema with three records would pass by itself, so a refusal comes
        // from what the case adds.
        QByteArray dump = customDumpOf(marcSchemaWith(3, c.setup), seq);
        if (!c.lie.isEmpty()) {
            // The table of contents still says "TABLE": only the statements themselves tell.
            const QByteArray table = "CREATE TABLE public.marc_last_update (\n    last_marcfile_name_date date\n);\n";
            // The text must match what pg_dump writes to the byte. If it is not found, the test
            // stops here rather than trying an unchanged package.
            const qsizetype at = dump.indexOf(table);
            ASSERT_GE(at, 0);
            ASSERT_LE(c.lie.size(), table.size());
            // The custom format stores the length of each statement, so the new text has to be as
            // long as the old one. A lie of 45 bytes in place of 80 gets 34 blanks and a newline:
            // 45 + 34 + 1 = 80.
            dump.replace(at, table.size(), c.lie + QByteArray(table.size() - c.lie.size() - 1, ' ') + '\n');
        }
        const QString package = makePackage(dir.filePath(QString::number(seq)), QStringLiteral("MARC2024"), dump,
                                            kPackagePassword, c.crypt);
        ++seq;
        const TRestoreOutcome r = cfRestoreMarcPackage(package, target);
        EXPECT_EQ(r.result, TRestoreResult::Failed);
        // The user sees the general failure message, whichever rule refused the package.
        EXPECT_EQ(r.message, QStringLiteral("MARC DB リストアが失敗しました。"));
        EXPECT_EQ(fingerprint(target), before);
        EXPECT_EQ(clusterState(databases).toStdString(), cluster.toStdString());
        EXPECT_FALSE(databaseExists(cfRestoreDatabaseName(target)));
        EXPECT_FALSE(QFileInfo::exists(cfMarcWorkFolder()));
    }
    test::dropDatabase(victim);
}

namespace {
// The parent test hands its child the package, the target database and the path of the report
// through these variables.
const char* const kVictimPackage = "BOKLA_MARC_VICTIM_PACKAGE";
const char* const kVictimTarget = "BOKLA_MARC_VICTIM_TARGET";
const char* const kVictimReport = "BOKLA_MARC_VICTIM_REPORT";

bool gone(qint64 pid) {
    // Signal 0 delivers nothing and merely asks whether the process exists.
    if (::kill(pid_t(pid), 0) != 0) return true;
    // A child that init has not reaped yet has ended too.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may vanish between the two looks, which also means that it has ended.
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QByteArray stat = f.readAll();
    // The second field is the program name in brackets and may itself contain brackets or blanks,
    // so the last closing one counts. In "123 (psql) Z 1" it is at position 9 and the state letter
    // at 11; Z marks a process that has ended but has not been reaped.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}
}  // namespace

// Run only as the victim: restores and is killed while the records stream to the server,
// after writing its program folder and the pids of its pg_restore and psql.
TEST(MarcRestoreVictim, DISABLED_RestoreAndDie) {
    const QString package = qEnvironmentVariable(kVictimPackage);
    // Someone running the disabled tests by hand has not set the variables; the test must not kill
    // that run.
    if (package.isEmpty()) GTEST_SKIP();
    // Written by the victim itself, since the parent stores the password only after the kill.
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    // The restore calls this at its steps. The other steps are passed over, because only during
    // streaming are both child processes at work.
    gRestoreWatch = [](RestoreStep step, qint64 source, qint64 psql, qint64) {
        if (step != RestoreStep::Streaming) return;
        // The report must be complete before the kill: program folder, pg_restore's pid and psql's
        // pid on a line each. SIGKILL cannot be caught, so no destructor or clean-up of the
        // restore runs after it.
        test::writeFile(qEnvironmentVariable(kVictimReport), (GetPath() + QLatin1Char('\n') + QString::number(source) +
                                                              QLatin1Char('\n') + QString::number(psql))
                                                                 .toUtf8());
        ::kill(::getpid(), SIGKILL);
    };
    cfRestoreMarcPackage(package, qEnvironmentVariable(kVictimTarget));
    // Reached only if the restore returned without the kill; the victim then exits normally, which
    // the parent notices.
    ADD_FAILURE() << "not killed";
}

TEST(MarcRestore, AKilledRestoreLeavesNoChildAndTheNextStartEmptiesItsFolder) {
    const QString target = test::makeMarcDatabase();
    const QString before = fingerprint(target);
    QTemporaryDir dir;
    // Records enough that the load streams in several chunks.
    const QString package = makePackage(
        dir.path(), QStringLiteral("MARC2024"),
        customDumpOf(QStringLiteral(
                         "create table marc (tg001 text primary key, tg251a text);"
                         "insert into marc select 'K' || i, repeat(md5(i::text), 8) from generate_series(1, 20000) i"),
                     1),
        kPackagePassword);
    // Lies in the parent's temporary folder, so it outlives the victim and is removed with this
    // test.
    const QString report = dir.filePath(QStringLiteral("report"));
    QProcess victim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kVictimPackage), package);
    env.insert(QLatin1String(kVictimTarget), target);
    env.insert(QLatin1String(kVictimReport), report);
    victim.setProcessEnvironment(env);
    // With both channels in one, the assertion on the exit status can print everything the victim
    // said.
    victim.setProcessChannelMode(QProcess::MergedChannels);
    // The test program starts itself again, limited to the victim. Its DISABLED_ prefix keeps it
    // out of normal runs, so the second option is needed as well.
    victim.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=MarcRestoreVictim.DISABLED_RestoreAndDie"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    // Kept now, because QProcess reports 0 once the process has finished.
    const qint64 victimPid = victim.processId();
    ASSERT_TRUE(victim.waitForFinished(300000));
    // The victim had a test database named after its pid and was killed before it could drop it.
    test::dropDatabase(QStringLiteral("t_tools_data_test_") + QString::number(victimPid));
    // A death by signal counts as a crash exit. A normal exit would mean that the restore never
    // reached the streaming step.
    ASSERT_EQ(victim.exitStatus(), QProcess::CrashExit) << victim.readAll().toStdString();
    const QStringList said = QString::fromUtf8(test::readFile(report)).split(QLatin1Char('\n'));
    ASSERT_EQ(said.size(), 3);
    for (const QString& pid : said.mid(1)) {
        SCOPED_TRACE(pid.toStdString());
        bool ended = false;
        // The children have to notice by themselves that the restore is dead, so they get up to
        // 500 looks 10 ms apart, about 5 seconds.
        for (int i = 0; i < 500 && !(ended = gone(pid.toLongLong())); ++i) QThread::msleep(10);
        EXPECT_TRUE(ended);
    }
    const QString folder = said[0] + QStringLiteral("marctemp");
    // Proves that the kill left the unpacked dump behind; otherwise the emptying checked below
    // would show nothing.
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/marc.dump")));
    // The records were streaming when the restore died, yet the target still has its old content,
    // so they were not going into it directly.
    EXPECT_EQ(fingerprint(target), before);
    // The next start of the program, from the dead one's program folder.
    QProcess next;
    env = QProcessEnvironment::systemEnvironment();
    // Gives the new process the dead one's program folder, where the leftover work folder lies.
    env.insert(QStringLiteral("BOKLA_HOME"), said[0]);
    next.setProcessEnvironment(env);
    next.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaMarcRestore"), QStringList());
    ASSERT_TRUE(next.waitForStarted(30000));
    bool emptied = false;
    // Waits up to 3000 times 10 ms, about 30 seconds, for the folder to disappear.
    for (int i = 0; i < 3000 && !(emptied = !QFileInfo::exists(folder)); ++i) QThread::msleep(10);
    // The program is stopped before the result is judged, so it is gone whether or not the folder
    // was emptied.
    next.kill();
    next.waitForFinished(30000);
    EXPECT_TRUE(emptied);
    // A restore after the kill takes the records.
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    // The same package now goes through, so nothing left by the killed run, on the server or on
    // disk, blocks a later restore.
    EXPECT_EQ(cfRestoreMarcPackage(package, target).result, TRestoreResult::Done);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from marc")).toInt(), 20000);
}

// The table of contents: the MARC database's kinds of entry in schema public load; what the
// installation makes itself is passed over; anything else refuses the package.
TEST(MarcRestore, TheTableOfContentsTakesTablesRowsIndexesAndSequencesOnly) {
    // Lines that begin with a semicolon are comments in pg_restore's list. They must neither cause
    // a refusal nor turn up among the loaded entries.
    const QByteArray head = ";\n; Selected TOC Entries:\n;\n";
    // An entry gives its dump id, two catalogue numbers, the kind, the schema, the name and the
    // owner. Kinds can be several words long: TABLE DATA must not be taken for a TABLE named DATA.
    const QByteArray table =
        "215; 1259 17648 TABLE public marc boklauser\n3413; 0 17648 TABLE DATA public marc boklauser\n";
    struct Case {
        const char* name;
        QByteArray entries;
        bool taken;
        QByteArray loaded;  // the entries loaded, when taken
    };
    // In the first case the extension, its comment and the piece function are passed over, so the
    // loaded list is shorter than the input. The function is recognised by schema, name and
    // arguments together: marc_short_grams2, or the same name in schema other, is refused. A list
    // without any table is refused too.
    const Case cases[] = {
        {"the installation's schema",
         "2; 3079 17656 EXTENSION - pg_trgm \n3422; 0 0 COMMENT - EXTENSION pg_trgm \n"
         "260; 1255 17745 FUNCTION public marc_short_grams(text) boklauser\n" +
             table +
             "3255; 2606 17654 CONSTRAINT public marc marc_pkey boklauser\n3256; 1259 17655 INDEX public marc_tg010a boklauser\n",
         true,
         table +
             "3255; 2606 17654 CONSTRAINT public marc marc_pkey boklauser\n3256; 1259 17655 INDEX public marc_tg010a boklauser\n"},
        {"an older server's public schema",
         "3; 2615 2200 SCHEMA - public postgres\n1; 3079 12924 EXTENSION - plpgsql \n"
         "2152; 0 0 ACL - SCHEMA public postgres\n" +
             table,
         true, table},
        {"sequences and defaults",
         table +
             "200; 1259 16390 SEQUENCE public s_id_seq boklauser\n201; 0 0 SEQUENCE OWNED BY public s_id_seq boklauser\n"
             "3000; 2604 16391 DEFAULT public s id boklauser\n3100; 0 0 SEQUENCE SET public s_id_seq boklauser\n",
         true,
         table +
             "200; 1259 16390 SEQUENCE public s_id_seq boklauser\n201; 0 0 SEQUENCE OWNED BY public s_id_seq boklauser\n"
             "3000; 2604 16391 DEFAULT public s id boklauser\n3100; 0 0 SEQUENCE SET public s_id_seq boklauser\n"},
        {"another function", table + "261; 1255 17745 FUNCTION public marc_short_grams2(text) boklauser\n", false, {}},
        {"the piece function of another schema",
         table + "260; 1255 17745 FUNCTION other marc_short_grams(text) boklauser\n",
         false,
         {}},
        {"another extension", table + "3; 3079 17656 EXTENSION - dblink \n", false, {}},
        {"an operator", table + "262; 2617 17800 OPERATOR public === bokla\n", false, {}},
        {"an aggregate", table + "263; 1255 17801 AGGREGATE public count(integer) bokla\n", false, {}},
        {"a cast", table + "264; 2605 17802 CAST - CAST (public.mood AS text) bokla\n", false, {}},
        {"a trigger", table + "265; 2620 17803 TRIGGER public marc t bokla\n", false, {}},
        {"rights", table + "266; 0 0 ACL public TABLE marc bokla\n", false, {}},
        {"default rights", table + "267; 826 17804 DEFAULT ACL - DEFAULT PRIVILEGES FOR TABLES bokla\n", false, {}},
        {"a table of another schema", table + "268; 1259 17805 TABLE other t bokla\n", false, {}},
        {"the database itself", "4000; 1262 16384 DATABASE - marcdb bokla\n" + table, false, {}},
        {"no table", "3256; 1259 17655 INDEX public marc_tg010a boklauser\n", false, {}},
        {"not a table of contents", table + "DROP TABLE marc;\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray loaded;
        // The answer is the reason for a refusal, and an empty string means that the package is
        // taken.
        const QString why = cfMarcTocRefusal(head + c.entries, &loaded);
        EXPECT_EQ(why.isEmpty(), c.taken) << why.toStdString();
        // The list is compared only for accepted packages; for refused ones nothing is expected of
        // its content.
        if (c.taken) EXPECT_EQ(loaded, c.loaded);
    }
}
