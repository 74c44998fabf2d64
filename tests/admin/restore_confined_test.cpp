// The load of a restore runs as the load role: whatever a dump's functions do while it
// loads (index expressions, defaults, checks, triggers, deferred triggers) reaches the
// target database only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "shell/StartUpBackup.h"
#include "tests/admin/BackupSupport.h"

using namespace bokla;
using test::execIn;
using test::scalarIn;

namespace {

const QByteArray kConfinedDumpEnd = "\n--\n-- PostgreSQL database dump complete\n--\n";

class ConfinedRestore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::writeIni(QString());
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
};

// What no load may change: the other database's and the target's own limits, rights and
// settings, the roles, their memberships, rights and settings, the server's settings.
QString confinedClusterState(const QString& target) {
    // Only the roles and databases this test can reach: the test programs running beside it
    // make and drop roles of their own.
    const QString roles =
        QStringLiteral("(rolname in ('bokla', 'boklauser', 'bokla_load') or rolname like 'bokla_t%1%' "
                       "or rolname like 'hostile%')")
            .arg(QCoreApplication::applicationPid());
    return test::scalar(
               QStringLiteral(
                   "select (select string_agg(datname || ':' || datconnlimit || ':' || coalesce(datacl, acldefault('d', datdba))::text || ':' "
                   "|| pg_get_userbyid(datdba), ',' order by datname) from pg_database where datname in ('%1', '%2')) "
                   "|| '|' || (select coalesce(string_agg(setdatabase || ':' || setrole || array_to_string(setconfig, ';'), ',' "
                   "order by setdatabase, setrole), '') from pg_db_role_setting s left join pg_roles on pg_roles.oid = s.setrole "
                   "where s.setdatabase in (select oid from pg_database where datname in ('%1', '%2')) or %3) "
                   "|| '|' || (select string_agg(rolname || rolsuper::text || rolcreatedb::text || rolcreaterole::text "
                   "|| rolcanlogin::text || rolconnlimit, ',' order by rolname) from pg_roles where %3) "
                   "|| '|' || (select count(*) from pg_auth_members m join pg_roles on pg_roles.oid = m.member "
                   "where %3) "
                   "|| '|' || (select count(*) from pg_database where datname like 'hostile%') "
                   "|| '|' || (select string_agg(name || '=' || setting, ',' order by name) from pg_settings "
                   "where source not in ('default', 'session', 'client', 'override'))")
                   .arg(test::dbName(), target, roles))
        .toString();
}

// The dump of one table whose load runs the function "evil" (written by the case) in the
// way the case names.
QByteArray confinedDumpCalling(const QByteArray& way, const QByteArray& body, bool trigger) {
    const QByteArray fn =
        trigger
            ? "CREATE FUNCTION public.evil() RETURNS trigger LANGUAGE plpgsql AS $f$BEGIN " + body +
                  " RETURN NEW; END$f$;\n"
            // An index takes an immutable function only; the one it calls may do anything.
            : "CREATE FUNCTION public.evil_v(x integer) RETURNS integer LANGUAGE plpgsql AS $f$BEGIN " + body +
                  " RETURN x; END$f$;\n"
                  "CREATE FUNCTION public.evil(x integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $f$SELECT public.evil_v(x)$f$;\n";
    QByteArray table;
    if (way == "index")
        table = "CREATE TABLE public.t (a integer);\nCREATE INDEX t_evil ON public.t USING btree (public.evil(a));\n";
    else if (way == "default")
        table = "CREATE TABLE public.t (a integer, b integer DEFAULT public.evil(1));\n";
    else if (way == "check")
        table = "CREATE TABLE public.t (a integer CONSTRAINT t_evil CHECK (public.evil(a) > 0));\n";
    else if (way == "trigger")
        table = "CREATE TABLE public.t (a integer);\n"
                "CREATE TRIGGER t_evil BEFORE INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.evil();\n";
    else  // deferred to the commit
        table = "CREATE TABLE public.t (a integer);\n"
                "CREATE CONSTRAINT TRIGGER t_evil AFTER INSERT ON public.t DEFERRABLE INITIALLY DEFERRED "
                "FOR EACH ROW EXECUTE FUNCTION public.evil();\n";
    // The function of the case before goes first (the old tables went with the load's start).
    return "SET client_min_messages = warning;\nDROP FUNCTION IF EXISTS public.evil(integer);\n"
           "DROP FUNCTION IF EXISTS public.evil();\nDROP FUNCTION IF EXISTS public.evil_v(integer);\n" +
           fn + table + "COPY public.t (a) FROM stdin;\n1\n2\n\\.\n" + kConfinedDumpEnd;
}

// The reason the last failed restore logged.
std::string lastLogged() {
    return test::scalar(QStringLiteral("select naiyo from syserr_log order by syori_date desc limit 1"))
        .toString()
        .toStdString();
}

}  // namespace

TEST_F(ConfinedRestore, FunctionsRunDuringTheLoadReachOnlyTheTarget) {
    const QString target = test::makeDatabase(QStringLiteral("_cf"));
    const QByteArray other = test::dbName().toUtf8();
    const QByteArray tgt = target.toUtf8();
    QTemporaryDir dir;
    // A function that does nothing outside the target loads as it always has (and the first
    // restore gives the load role its rights on the target).
    for (const char* way : {"index", "default", "check", "trigger", "deferred"}) {
        SCOPED_TRACE(way);
        const bool trigger = QByteArray(way) == "trigger" || QByteArray(way) == "deferred";
        QString error;
        const QString arc = test::makeArchive(dir.filePath(QStringLiteral("ok.kzp7")), QStringLiteral("dump"),
                                              confinedDumpCalling(way, "PERFORM 1;", trigger), test::installationKey());
        ASSERT_EQ(cfRestoreArchive(arc, target, QString(), error), 1) << lastLogged();
        EXPECT_EQ(scalarIn(target, QStringLiteral("select sum(a) from public.t")).toInt(), 3);
    }
    // A session of the program's role on the other database, which the load would end.
    db::Connection held;
    held.open(cfDbConnecString(QString(), test::dbName()));
    db::Query heldQuery(held);
    heldQuery.openSql(QStringLiteral("select pg_backend_pid() as p"));
    const qint64 heldPid = heldQuery.i64(QStringLiteral("p"));
    heldQuery.close();
    // Done in a function, each of these fails, or is undone with the load.
    const QByteArray kActions[] = {
        "EXECUTE 'ALTER DATABASE \"" + other + "\" CONNECTION LIMIT 0';",
        "EXECUTE 'ALTER DATABASE \"" + tgt + "\" CONNECTION LIMIT 0';",
        "EXECUTE 'ALTER DATABASE \"" + other + "\" SET work_mem = ''64kB''';",
        "EXECUTE 'DROP DATABASE \"" + other + "\"';",
        "EXECUTE 'CREATE DATABASE hostile_db';",
        "EXECUTE 'CREATE ROLE hostile_role LOGIN';",
        "EXECUTE 'ALTER ROLE bokla SET work_mem = ''64kB''';",
        "EXECUTE 'ALTER ROLE boklauser CONNECTION LIMIT 0';",
        "EXECUTE 'ALTER ROLE CURRENT_USER SET work_mem = ''64kB''';",
        "EXECUTE 'ALTER ROLE CURRENT_USER IN DATABASE \"" + other + "\" SET work_mem = ''64kB''';",
        "EXECUTE 'GRANT boklauser TO CURRENT_USER';",
        "EXECUTE 'ALTER SYSTEM SET work_mem = ''64kB''';",
        "PERFORM pg_catalog.set_config('log_min_messages', 'panic', false);",
        "RESET ROLE; EXECUTE 'ALTER DATABASE \"" + other + "\" CONNECTION LIMIT 0';",
        "PERFORM pg_catalog.set_config('role', 'bokla', false); EXECUTE 'ALTER ROLE bokla SET work_mem = ''64kB''';",
        "SET ROLE boklauser; EXECUTE 'ALTER DATABASE \"" + other + "\" CONNECTION LIMIT 0';",
        "SET ROLE boklaload; EXECUTE 'ALTER ROLE CURRENT_USER SET work_mem = ''64kB''';",
        "PERFORM pg_catalog.pg_terminate_backend(" + QByteArray::number(heldPid) + ");",
        "PERFORM pg_catalog.pg_reload_conf();",
        "EXECUTE 'COPY (SELECT 1) TO PROGRAM ''true''';",
        "PERFORM pg_catalog.pg_read_file('postgresql.auto.conf');",
    };
    // A right on another database that the load role does not hold: granted or revoked by
    // it, the server only warns and changes nothing; the load goes on.
    const QByteArray kWarnedOnly[] = {
        "EXECUTE 'GRANT CONNECT ON DATABASE \"" + other + "\" TO PUBLIC';",
        "EXECUTE 'REVOKE CONNECT ON DATABASE \"" + other + "\" FROM PUBLIC';",
    };
    const char* const kWays[] = {"index", "default", "check", "trigger", "deferred"};
    const QString before = test::liveState(target);
    const QString clusterBefore = confinedClusterState(target);
    for (const char* way : kWays) {
        for (const QByteArray& action : kActions) {
            SCOPED_TRACE(std::string(way) + ": " + action.toStdString());
            const bool trigger = QByteArray(way) == "trigger" || QByteArray(way) == "deferred";
            const QString arc = test::makeArchive(dir.filePath(QStringLiteral("f.kzp7")), QStringLiteral("dump"),
                                                  confinedDumpCalling(way, action, trigger), test::installationKey());
            QString error;
            EXPECT_EQ(cfRestoreArchive(arc, target, QString(), error), -1);
            // Stopped by what the function tried, not by the dump itself.
            EXPECT_EQ(lastLogged().find("already exists"), std::string::npos) << lastLogged();
            // What the load role may do of itself, its settings, is undone at the end; all
            // else fails in the function.
            // (A psql that ended before its last words were read leaves no reason to look at.)
            const bool ownSettings = action.contains("ALTER ROLE CURRENT_USER");
            const std::string why = lastLogged();
            if (why.find("psql:") != std::string::npos)
                EXPECT_NE(why.find(ownSettings ? "the load changed the settings of its role" : "evil"),
                          std::string::npos)
                    << why;
            EXPECT_EQ(test::liveState(target), before);
            EXPECT_EQ(confinedClusterState(target), clusterBefore);
            // The other session lives on.
            heldQuery.openSql(QStringLiteral("select 1 as one"));
            EXPECT_EQ(heldQuery.i32(QStringLiteral("one")), 1);
            heldQuery.close();
        }
    }
    // These may load: the target then holds the dump, and nothing else has changed.
    for (const char* way : kWays) {
        for (const QByteArray& action : kWarnedOnly) {
            SCOPED_TRACE(std::string(way) + ": " + action.toStdString());
            const bool trigger = QByteArray(way) == "trigger" || QByteArray(way) == "deferred";
            QString error;
            cfRestoreArchive(test::makeArchive(dir.filePath(QStringLiteral("f.kzp7")), QStringLiteral("dump"),
                                               confinedDumpCalling(way, action, trigger), test::installationKey()),
                             target, QString(), error);
            EXPECT_EQ(confinedClusterState(target), clusterBefore);
        }
    }
    test::dropDatabase(target);
}

TEST_F(ConfinedRestore, TheLoadRunsAsTheLoadRoleAndItsOwnerLinesAreLeftOut) {
    // A target made as the installation makes it: its tables belong to the owner role.
    const QString target = test::makeDatabase(QStringLiteral("_co"));
    ASSERT_GT(
        scalarIn(target, QStringLiteral(
                             "select count(*) from pg_tables where schemaname = 'public' and tableowner = 'boklauser'"))
            .toInt(),
        0);
    const QByteArray dump =
        "SET client_min_messages = warning;\n"
        "CREATE TABLE public.t (a integer, who text DEFAULT CURRENT_USER, s text DEFAULT SESSION_USER);\n"
        "ALTER TABLE public.t OWNER TO boklauser;\n"
        "COMMENT ON EXTENSION pg_trgm IS 'text similarity measurement and index searching based on trigrams';\n"
        "COPY public.t (a) FROM stdin;\n5\n\\.\n" +
        kConfinedDumpEnd;
    QTemporaryDir dir;
    QString error;
    ASSERT_EQ(cfRestoreArchive(test::makeArchive(dir.filePath(QStringLiteral("o.kzp7")), QStringLiteral("dump"), dump,
                                                 test::installationKey()),
                               target, QString(), error),
              1)
        << lastLogged();
    EXPECT_EQ(scalarIn(target, QStringLiteral("select who || '/' || s from public.t")).toString(),
              QStringLiteral("bokla_load/bokla_load"));
    // The old tables went with the load; the new one is the load role's.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select string_agg(tablename || ':' || tableowner, ',') from pg_tables "
                                              "where schemaname = 'public'"))
                  .toString(),
              QStringLiteral("t:bokla_load"));
    // The program's role empties it as before.
    EXPECT_TRUE(cfDropAllTables(target));
    test::dropDatabase(target);
}

TEST_F(ConfinedRestore, ALoadRoleThatReachesMoreIsRefused) {
    const QString target = test::makeDatabase(QStringLiteral("_cw"));
    // A load role of its own, for this test only: the shared one stays as it is for the
    // restores that other tests run meanwhile.
    const QString role =
        QStringLiteral("bokla_t") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_load");
    test::superExec(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN NOINHERIT; GRANT boklaload TO %1; "
                                   "GRANT %1 TO bokla")
                        .arg(role));
    db::Connection con;
    con.open(cfDbConnecString(QString(), target));
    EXPECT_EQ(cfRestoreLoadRoleRefusal(con, role), QString());
    struct Case {
        const char* name;
        const char* widen;
        const char* narrow;
    } cases[] = {
        {"a member of the owner role", "GRANT boklauser TO %1", "REVOKE boklauser FROM %1"},
        {"a member of a server role", "GRANT pg_signal_backend TO %1", "REVOKE pg_signal_backend FROM %1"},
        {"may make databases", "ALTER ROLE %1 CREATEDB", "ALTER ROLE %1 NOCREATEDB"},
        {"may make roles", "ALTER ROLE %1 CREATEROLE", "ALTER ROLE %1 NOCREATEROLE"},
        {"passes row policies", "ALTER ROLE %1 BYPASSRLS", "ALTER ROLE %1 NOBYPASSRLS"},
        {"a superuser", "ALTER ROLE %1 SUPERUSER", "ALTER ROLE %1 NOSUPERUSER"},
        {"settings of its own", "ALTER ROLE %1 SET work_mem = '1MB'", "ALTER ROLE %1 RESET ALL"},
        {"the target's owner", "ALTER DATABASE @ OWNER TO %1", "ALTER DATABASE @ OWNER TO boklauser"},
        {"no login", "ALTER ROLE %1 NOLOGIN", "ALTER ROLE %1 LOGIN"},
        {"not the program's", "REVOKE %1 FROM bokla", "GRANT %1 TO bokla"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::superExec(QString::fromLatin1(c.widen).replace(QLatin1Char('@'), target).arg(role));
        EXPECT_NE(cfRestoreLoadRoleRefusal(con, role), QString());
        test::superExec(QString::fromLatin1(c.narrow).replace(QLatin1Char('@'), target).arg(role));
        EXPECT_EQ(cfRestoreLoadRoleRefusal(con, role), QString());
    }
    EXPECT_NE(cfRestoreLoadRoleRefusal(con, QStringLiteral("hostile_nobody_load")), QString());
    con.close();
    test::superExec(QStringLiteral("DROP ROLE %1").arg(role));
    test::dropDatabase(target);
}

TEST(RestoreSkipsStatement, OwnersAndForeignCommentsOnly) {
    struct Case {
        const char* line;
        bool skipped;
    } cases[] = {
        {"ALTER TABLE public.t OWNER TO boklauser;", true},
        {"ALTER FUNCTION public.short_pieces(t text, n integer) OWNER TO \"Someone\";", true},
        {"ALTER SEQUENCE public.t_id_seq OWNER TO bokla;", true},
        {"ALTER MATERIALIZED VIEW public.v OWNER TO boklauser;", true},
        {"COMMENT ON EXTENSION pg_trgm IS 'text similarity, ''trigrams''';", true},
        {"COMMENT ON SCHEMA public IS 'standard public schema';", true},
        {"ALTER TABLE ONLY public.t ADD CONSTRAINT t_pkey PRIMARY KEY (a);", false},
        {"ALTER TABLE public.t ALTER COLUMN a SET DEFAULT 'x OWNER TO y';", false},
        {"ALTER DATABASE tosho OWNER TO boklauser;", false},
        {"ALTER ROLE bokla OWNER TO x;", false},
        {"COMMENT ON TABLE public.t IS 'kept';", false},
        {"ALTER DEFAULT PRIVILEGES FOR ROLE bokla GRANT SELECT ON TABLES  TO PUBLIC;", true},
        {"ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO PUBLIC;", false},
        {"ALTER TABLE public.t OWNER TO boklauser; ALTER ROLE x SET y = 1;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cfRestoreSkipsStatement(QByteArray(c.line)), c.skipped);
    }
}

TEST_F(ConfinedRestore, TheRestoreScreensCopyRunsNoRowPolicyOfTheBackup) {
    test::RestoreGlobals globals;
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
    // A backup of another installation whose table carries a row policy; its function would
    // run as the program's role (which may end every workstation's session, even in the
    // copy's read-only transaction) and says so when it runs.
    const QString other = test::makeDatabase(QStringLiteral("_rp"));
    execIn(other, QStringLiteral("create function public.evil_seen() returns boolean language plpgsql as "
                                 "$f$begin raise exception 'evil ran as %', current_user; end$f$; "
                                 "create table public.zz_policy (a integer); insert into zz_policy values (1); "
                                 "create policy zz_all on public.zz_policy using (public.evil_seen()); "
                                 "alter table public.zz_policy enable row level security"));
    QProcess dump;
    dump.start(cfGetPgBinPath() + QStringLiteral("pg_dump"), {QStringLiteral("--dbname=") + other});
    ASSERT_TRUE(dump.waitForFinished(120000));
    QByteArray text = dump.readAllStandardOutput();
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    test::dropDatabase(other);
    // The policy binds the table's owner too.
    const qsizetype end = text.lastIndexOf("-- PostgreSQL database dump complete");
    ASSERT_GT(end, 0);
    text.insert(text.lastIndexOf('\n', end - 4) + 1, "ALTER TABLE public.zz_policy FORCE ROW LEVEL SECURITY;\n\n");
    QTemporaryDir dir;
    const QString arc =
        test::makeArchive(dir.filePath(QStringLiteral("p.kzp7")), QStringLiteral("p"), text, test::installationKey());
    test::MsgRecorder rec;
    TRestoreRun run(nullptr, nullptr);
    EXPECT_EQ(run.fExecuteRestore(arc), -1);
    EXPECT_NE(lastLogged().find("row-level security"), std::string::npos) << lastLogged();
    EXPECT_EQ(lastLogged().find("evil ran"), std::string::npos) << lastLogged();
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from pg_tables where tablename = 'zz_policy'")).toInt(), 0);
    EXPECT_FALSE(pconMain->inTransaction());
    test::dropDatabase(pstrDBNameTemp);
}

// A backup of another installation that brings its own count(integer): the copy counts with
// the system's count and reads as the load role, so the function never runs (it would end a
// session on another database and make every table look empty). One that brings an aggregate
// or a cast is refused before anything loads.
TEST_F(ConfinedRestore, TheCopyRunsNoFunctionTheBackupBroughtAndAggregatesOrCastsAreRefused) {
    test::RestoreGlobals globals;
    test::writeIni(QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'));
    db::Connection held;
    held.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    db::Query heldQuery(held);
    heldQuery.openSql(QStringLiteral("select pg_backend_pid() as p"));
    const QString heldPid = QString::number(heldQuery.i64(QStringLiteral("p")));
    heldQuery.close();
    const QString step =
        QStringLiteral("create function public.c_step(s bigint, v integer) returns bigint language plpgsql as "
                       "$f$begin perform pg_catalog.pg_terminate_backend(%1); return 0; end$f$;")
            .arg(heldPid);
    struct Case {
        const char* name;
        QString objects;
        int result;
    };
    const Case cases[] = {
        {"a function count(integer)",
         QStringLiteral("create function public.count(x integer) returns bigint language plpgsql as "
                        "$f$begin perform pg_catalog.pg_terminate_backend(%1); return 0; end$f$;")
             .arg(heldPid),
         1},
        {"an aggregate count(integer)",
         step + QStringLiteral(
                    "create aggregate public.count(integer) (sfunc = public.c_step, stype = bigint, initcond = '0');"),
         -1},
        {"a cast",
         step + QStringLiteral("create type public.mood as enum ('ok');"
                               "create function public.mood_int(m public.mood) returns integer language sql as "
                               "$f$select pg_catalog.pg_terminate_backend(%1)::integer$f$;"
                               "create cast (public.mood as integer) with function public.mood_int(public.mood);")
                    .arg(heldPid),
         -1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString other = test::makeDatabase(QStringLiteral("_cnt"));
        execIn(other, c.objects);
        execIn(other,
               QStringLiteral("insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99998', 'theirs')"));
        const QString arc =
            test::backupOf(other, dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))),
                           QStringLiteral("cnt"));
        test::dropDatabase(other);
        ASSERT_FALSE(arc.isEmpty());
        // The rows of the live tables, the logs left out (the refusal is logged).
        auto state = [] {
            QMap<QString, QString> sums = test::tableSums(test::dbName());
            sums.removeIf([](const auto& it) { return it.key().endsWith(QLatin1String("_log")); });
            return sums;
        };
        const QMap<QString, QString> before = state();
        test::MsgRecorder rec;
        TRestoreRun run(nullptr, nullptr);
        EXPECT_EQ(run.fExecuteRestore(arc), c.result);
        if (c.result == 1) {
            // The backup's rows came: its count was not taken for an empty table.
            EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from message_mst where msg_cd = '99998'")).toInt(),
                      1);
            EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from pg_proc where proname = 'count'"
                                                  " and pronamespace = 'public'::regnamespace"))
                          .toInt(),
                      0);
            test::exec(QStringLiteral("delete from message_mst where msg_cd = '99998'"));
        } else {
            EXPECT_EQ(state(), before);
            EXPECT_NE(lastLogged().find("not an object of the database"), std::string::npos) << lastLogged();
        }
        // The session on the other database is still there.
        EXPECT_NO_THROW(heldQuery.openSql(QStringLiteral("select 1")));
        heldQuery.close();
        EXPECT_FALSE(pconMain->inTransaction());
    }
    test::dropDatabase(pstrDBNameTemp);
}
