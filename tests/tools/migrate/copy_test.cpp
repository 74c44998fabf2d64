// The copy of the work database into the live one: pages, one-sided columns, tables
// without a key, serials, hostile names, exclusions, and all or nothing.
#include <gtest/gtest.h>

#include <QDir>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/ConvLog.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/PgCopy.h"
#include "tools/migrate/TransferWorkDb.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Put into a statement unquoted or with plain quotes around it, this name would end at its own
// quote character and the rest could run as a second statement. cfQuoteIdent keeps it one name;
// the m_user case below checks that the table is still there.
const QString kHostile = QStringLiteral("conv_t\"; drop table m_user; --");

// Both databases get the same small tables; the work one holds only these.
struct CopyTables {
    CopyTables() {
        cfDropAllTables(QString(), &workDb());
        for (auto* run : {&workExec, &exec}) {
            (*run)(QStringLiteral("create table conv_t_big (id integer primary key, v text)"));
            (*run)(QStringLiteral("create table conv_t_empty (id integer primary key)"));
            (*run)(QStringLiteral("create table conv_t_nokey (a text, b integer)"));
            (*run)(QStringLiteral("create table ") + cfQuoteIdent(kHostile) +
                   QStringLiteral(" (id integer primary key)"));
        }
        // A column known to one side alone must not stop the copy: only_work is passed over, and
        // only_live gets its default.
        workExec(QStringLiteral("create table conv_t_sides (id integer primary key, both_sides text, only_work text)"));
        exec(QStringLiteral(
            "create table conv_t_sides (id integer primary key, both_sides text, only_live text default 'live default')"));
        // Values that need care in either form of the stream: the same types on both sides go
        // as binary, a type that differs goes as text and is converted by the live side.
        workExec(QStringLiteral("create table conv_t_forms (id integer primary key, n integer, t varchar(40))"));
        exec(QStringLiteral("create table conv_t_forms (id integer primary key, n integer, t varchar(40))"));
        workExec(QStringLiteral("create table conv_t_retyped (id integer primary key, n integer, t varchar(40))"));
        exec(QStringLiteral("create table conv_t_retyped (id integer primary key, n bigint, t text)"));
        // Row 1 has the largest 32-bit integer and a tab, a backslash and a line break, which the
        // text form must escape. Rows 3 and 4 keep an empty text apart from a null one.
        for (const char* t : {"conv_t_forms", "conv_t_retyped"})
            workExec(QStringLiteral("insert into %1 values (1, 2147483647, E'tab\\there\\\\back\\nline'),"
                                    " (2, null, '日本語　全角'), (3, -1, ''), (4, 0, null)")
                         .arg(QLatin1String(t)));
        workExec(QStringLiteral("create table conv_t_serial (id integer primary key, v text)"));
        // The sequence exists on the live side alone, and rows copied with their ids do not
        // advance it by themselves.
        exec(QStringLiteral("create table conv_t_serial (id serial primary key, v text)"));
        workExec(QStringLiteral("create table message_mst (msg_syu varchar(1), msg_cd varchar(5), msg_text text)"));
        // The live database keeps its own message_mst; this row must not arrive there.
        workExec(QStringLiteral("insert into message_mst values ('I', '00001', 'from the old backup')"));
        workExec(QStringLiteral("insert into conv_t_big select g, 'v' || g from generate_series(1, 2500) g"));
        // More than one page, in a table without a key to page by. The numbers 1 to 1200 add up to
        // 1200 * 1201 / 2 = 720600, so a row lost or copied twice shows.
        workExec(QStringLiteral("insert into conv_t_nokey select 'n' || g, g from generate_series(1, 1200) g"));
        workExec(QStringLiteral("insert into conv_t_sides values (1, 'b', 'w')"));
        workExec(QStringLiteral("insert into conv_t_serial values (7, 'seven'), (40, 'forty')"));
        workExec(QStringLiteral("insert into ") + cfQuoteIdent(kHostile) + QStringLiteral(" values (1)"));
        exec(QStringLiteral("insert into conv_t_big values (-1, 'live before')"));
        exec(QStringLiteral("insert into conv_t_empty values (5)"));
        // The quotes keep the name in upper case. It tests that the tmp_ prefix is compared with
        // case, so this table keeps its row while tmp_conv_y loses its own.
        exec(QStringLiteral("create table \"TMP_X\" (a int)"));
        exec(QStringLiteral("insert into \"TMP_X\" values (1)"));
        exec(QStringLiteral("create table tmp_conv_y (a int)"));
        exec(QStringLiteral("insert into tmp_conv_y values (1)"));
        // The exception among the tmp_ tables. It is not created here, so it is emptied first to
        // have exactly one row, and the destructor empties it but does not drop it.
        exec(QStringLiteral("delete from tmp_sync_rental"));
        exec(QStringLiteral("insert into tmp_sync_rental (lib_id, id) values ('001', 1)"));
    }
    // Runs also when an ASSERT ends the test. The list includes conv_t_zfail, which one test
    // creates itself, hence the if exists. A new live table in the constructor has to be added
    // here, or the next constructor fails when creating it.
    ~CopyTables() {
        for (const QString& t :
             {QStringLiteral("conv_t_big"), QStringLiteral("conv_t_empty"), QStringLiteral("conv_t_nokey"), kHostile,
              QStringLiteral("conv_t_sides"), QStringLiteral("conv_t_serial"), QStringLiteral("conv_t_zfail"),
              QStringLiteral("conv_t_forms"), QStringLiteral("conv_t_retyped"), QStringLiteral("TMP_X"),
              QStringLiteral("tmp_conv_y")})
            exec(QStringLiteral("drop table if exists ") + cfQuoteIdent(t));
        exec(QStringLiteral("delete from tmp_sync_rental"));
        cfDropAllTables(QString(), &workDb());
    }
};

int liveCount(const QString& table) {
    return scalar(QStringLiteral("select count(*) from ") + cfQuoteIdent(table)).toInt();
}

// Collects what the copy shows and executes. The hooks are global and hold a pointer to this
// object, so the destructor must clear them before the lists are gone.
struct WaitTexts {
    QStringList texts, statements;
    WaitTexts() {
        gCopyWaitTextHook = [this](const QString& t) { texts << t; };
        gCopyStatementHook = [this](const QString& t) { statements << t; };
    }
    ~WaitTexts() {
        gCopyWaitTextHook = nullptr;
        gCopyStatementHook = nullptr;
    }
};
}  // namespace

TEST(CopyIntoLive, EveryCaseOfTheCopy) {
    workDb();
    CopyTables tables;
    const QString messages = scalar(QStringLiteral("select count(*) from message_mst")).toString();
    WaitTexts wait;
    const quint64 writesBefore = db::tableWriteCount(QStringLiteral("conv_t_big"));
    // The result is 1 for a finished copy, 0 for a cancelled one and -1 for a failed or refused
    // one. The lambda runs only when the assertion fails; it closes the error log and then shows
    // its latest entry.
    ASSERT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), nullptr), 1) << [] {
        cpCloseSysErrLog();
        return scalar(QStringLiteral("select naiyo from syserr_log order by syori_date desc limit 1"))
            .toString()
            .toStdString();
    }();

    // max(v) compares text, so v999 is the largest of v1 to v2500. min(id) is 1 because the live
    // row -1 is gone.
    struct Case {
        const char* name;
        QString sql;
        QString expected;
    } cases[] = {
        {"2,500 rows, the live row gone",
         QStringLiteral("select count(*) || '|' || min(id) || '|' || max(v) from conv_t_big"),
         QStringLiteral("2500|1|v999")},
        {"a 0-row table empties its live twin", QStringLiteral("select count(*) from conv_t_empty"),
         QStringLiteral("0")},
        {"no primary key: every row", QStringLiteral("select count(*) || '|' || sum(b) from conv_t_nokey"),
         QStringLiteral("1200|720600")},
        {"one-sided columns", QStringLiteral("select both_sides || '|' || only_live from conv_t_sides"),
         QStringLiteral("b|live default")},
        {"serial values kept", QStringLiteral("select string_agg(id::text, ',' order by id) from conv_t_serial"),
         QStringLiteral("7,40")},
        {"hostile name copied", QStringLiteral("select count(*) from ") + cfQuoteIdent(kHostile), QStringLiteral("1")},
        {"m_user still there", QStringLiteral("select count(*) from pg_tables where tablename = 'm_user'"),
         QStringLiteral("1")},
        {"excluded table kept", QStringLiteral("select count(*) from message_mst"), messages},
        {"TMP_X is not a tmp_ table", QStringLiteral("select count(*) from \"TMP_X\""), QStringLiteral("1")},
        {"tmp_ tables emptied", QStringLiteral("select count(*) from tmp_conv_y"), QStringLiteral("0")},
        {"tmp_sync_rental kept", QStringLiteral("select count(*) from tmp_sync_rental"), QStringLiteral("1")},
        {"no link left", QStringLiteral("select count(*) from pg_foreign_server"), QStringLiteral("0")},
        {"same types: the binary form keeps every value",
         QStringLiteral("select string_agg(id || ':' || coalesce(n::text, '-') || ':' || coalesce(t, '-'), '|'"
                        " order by id) from conv_t_forms"),
         QStringLiteral("1:2147483647:tab\there\\back\nline|2:-:日本語　全角|3:-1:|4:0:-")},
        {"other types: the text form converts every value",
         QStringLiteral("select string_agg(id || ':' || coalesce(n::text, '-') || ':' || coalesce(t, '-'), '|'"
                        " order by id) from conv_t_retyped"),
         QStringLiteral("1:2147483647:tab\there\\back\nline|2:-:日本語　全角|3:-1:|4:0:-")},
        {"the final pass is still to run",
         QStringLiteral("select string_agg(source || '/' || next_step, ',') from conv_final_pass"),
         QStringLiteral("5/1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scalar(c.sql).toString(), c.expected);
    }
    // The sequence goes on after the largest copied value.
    exec(QStringLiteral("insert into conv_t_serial (v) values ('next')"));
    // 40 was the largest copied value. Left alone, the sequence would start at 1.
    EXPECT_EQ(scalar(QStringLiteral("select id from conv_t_serial where v = 'next'")).toInt(), 41);
    // The program's caches of settings rows learn that the copied tables changed.
    EXPECT_GT(db::tableWriteCount(QStringLiteral("conv_t_big")), writesBefore);
    // Three pages of the 2,500 rows, as the wait dialog shows them.
    QStringList pages;
    for (const QString& t : wait.texts)
        if (t.contains(QStringLiteral("conv_t_big転送中"))) pages << t.section(QStringLiteral("転送中"), 1);
    EXPECT_EQ(pages, (QStringList{QStringLiteral("(1/2,500)"), QStringLiteral("(1,001/2,500)"),
                                  QStringLiteral("(2,001/2,500)")}));
    // The link got its password as a bound value: no statement text holds it.
    const QString password = cfDbLink().password;
    // Two guards for the loop: every text contains an empty password, and with no statement
    // recorded the loop would pass without checking anything.
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(wait.statements.isEmpty());
    for (const QString& sql : wait.statements) EXPECT_FALSE(sql.contains(password)) << sql.toStdString();
    // This table is in the live database and not among those CopyTables drops; a later test
    // expects it to be empty.
    exec(QStringLiteral("delete from conv_final_pass"));
}

TEST(CopyIntoLive, FailureMidCopyLeavesLiveAsBefore) {
    workDb();
    CopyTables tables;
    workExec(QStringLiteral("create table conv_t_zfail (id integer primary key, n integer)"));
    workExec(QStringLiteral("insert into conv_t_zfail values (1, 5), (2, -5)"));
    // The live column accepts positive numbers alone. Row 1 passes and row 2 with -5 fails, so the
    // error comes from the copied data itself, and the other tables must have their former rows
    // afterwards too.
    exec(QStringLiteral("create table conv_t_zfail (id integer primary key, n integer check (n > 0))"));
    exec(QStringLiteral("insert into conv_t_zfail values (9, 9)"));
    const QString logs = GetPath() + QStringLiteral("conv_log");
    // Counted first, as files of earlier runs may be in the folder; exactly one more is expected,
    // and sorting by time puts the newest first.
    const int before = int(QDir(logs).entryList(QDir::Files).size());
    EXPECT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), nullptr), -1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(v, ',') from conv_t_big")).toString(),
              QStringLiteral("live before"));
    EXPECT_EQ(liveCount(QStringLiteral("conv_t_empty")), 1);
    EXPECT_EQ(liveCount(QStringLiteral("tmp_conv_y")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id::text, ',') from conv_t_zfail")).toString(),
              QStringLiteral("9"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_foreign_server")).toInt(), 0);
    // The failing statement is logged, the password masked.
    const QStringList files = QDir(logs).entryList(QDir::Files, QDir::Time);
    ASSERT_EQ(int(files.size()), before + 1);
    const QString log = QString::fromUtf8(readFile(logs + u'/' + files.first()));
    EXPECT_TRUE(log.contains(QLatin1String("conv_t_zfail"))) << log.toStdString();
    EXPECT_FALSE(log.contains(serverPassword())) << log.toStdString();
}

TEST(CopyIntoLive, CancelledInTheWaitDialog) {
    workDb();
    CopyTables tables;
    TfWaitMes wait;
    // The flag is off before the copy starts, as if it had been cancelled beforehand. That gives
    // 0, not the -1 of an error, and leaves the live rows untouched.
    wait.LoopFlg = false;
    EXPECT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), &wait), 0);
    EXPECT_EQ(liveCount(QStringLiteral("conv_t_big")), 1);
    EXPECT_EQ(liveCount(QStringLiteral("tmp_conv_y")), 1);
}

// The cancel button pressed while a table's rows stream: nothing reaches the live database,
// and the next copy is not held up by what the cancelled one had begun.
TEST(CopyIntoLive, CancelledHalfwayThroughATable) {
    workDb();
    CopyTables tables;
    TfWaitMes wait;
    WaitTexts texts;
    // Takes the place of the hook that WaitTexts has set and records the texts as well. The click
    // comes when the second page is announced, so the copy stops in the middle of the table. texts
    // is declared after wait and destroyed first, which clears the hook before the dialog it
    // refers to is gone.
    gCopyWaitTextHook = [&](const QString& t) {
        texts.texts << t;
        if (t.endsWith(QStringLiteral("conv_t_big転送中(1,001/2,500)"))) wait.BitBtn1->click();
    };
    EXPECT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), &wait), 0);
    EXPECT_FALSE(texts.texts.filter(QStringLiteral("conv_t_big転送中")).isEmpty());
    EXPECT_TRUE(texts.texts.filter(QStringLiteral("(2,001/2,500)")).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(v, ',') from conv_t_big")).toString(),
              QStringLiteral("live before"));
    EXPECT_EQ(liveCount(QStringLiteral("conv_t_empty")), 1);
    EXPECT_EQ(liveCount(QStringLiteral("tmp_conv_y")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from conv_final_pass")).toInt(), 0);
    gCopyWaitTextHook = nullptr;
    // A lock or open transaction left by the cancelled copy would hold this one up.
    ASSERT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), nullptr), 1);
    EXPECT_EQ(liveCount(QStringLiteral("conv_t_big")), 2500);
    exec(QStringLiteral("delete from conv_final_pass"));
}

// The copy's own sessions cannot see what an open transaction of the program's connections
// holds (nor take the locks it keeps): such a copy is refused, not made without it.
TEST(CopyIntoLive, RefusedWhileAConnectionHasATransactionOpen) {
    workDb();
    CopyTables tables;
    // In the first case the copy would miss row 9999, which other sessions cannot see before the
    // commit. In the second the share lock conflicts with writing to the table, and the copy would
    // wait for a lock that its own caller holds.
    struct Case {
        const char* name;
        db::Connection* con;
        QString write;
    } cases[] = {
        {"the work connection, a row not yet committed", &workDb(),
         QStringLiteral("insert into conv_t_big values (9999, 'uncommitted')")},
        {"the live connection, holding a lock", pconMain, QStringLiteral("lock table conv_t_big in share mode")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.con->beginTransaction();
        db::Query(*c.con).execSql(c.write);
        EXPECT_EQ(fTransferWorkDb(workDb(), *pconMain, cfDbLink(), nullptr), -1);
        // Has to end before the next case, or that one would be refused because of this
        // transaction and not its own.
        c.con->rollback();
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(v, ',') from conv_t_big")).toString(),
                  QStringLiteral("live before"));
    }
}

TEST(CopyIntoLive, PasswordsMaskedInStatements) {
    // The doubled quote in s3cr''et is part of the value, so the mask must reach to the closing
    // quote; stopping early would leave the end of the password readable. The mask has eight
    // characters in both cases, so abc and the longer password look the same.
    struct Case {
        const char* name;
        QString in, out;
    } cases[] = {
        {"user mapping option", QStringLiteral("OPTIONS (user 'u', password 's3cr''et')"),
         QStringLiteral("OPTIONS (user 'u', password '********')")},
        {"assignment", QStringLiteral("update m_authoperate set passwd = 'abc' where id = 1"),
         QStringLiteral("update m_authoperate set passwd = '********' where id = 1")},
        {"nothing to hide", QStringLiteral("select 1"), QStringLiteral("select 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMaskPasswords(c.in), c.out);
    }
}

// The copy's own sessions check the server as the data source says, as the program's ODBC
// connections do: a workstation's source asks for the server's certificate.
TEST(CopyIntoLive, SessionsTakeTheDataSourcesTlsCheck) {
    // The first two cases prove that the server can be reached, so the failures of the others come
    // from their settings. The named certificate file is meant not to exist, and a session that
    // ignored sslmode or pqopt would connect all the same. Options that cannot be parsed have to
    // be refused too, not dropped.
    struct Case {
        const char* name;
        const char* sslmode;
        const char* pqopt;
        bool connects;
    };
    const Case cases[] = {
        {"no TLS settings", "", "", true},
        {"other libpq options only", "", "keepalives=1 keepalives_idle=2", true},
        {"certificate required, none to check against", "verify-full", "sslrootcert='/nonexistent/server.crt'", false},
        {"certificate asked in pqopt alone", "", "sslmode=verify-ca sslrootcert='/nonexistent/server.crt'", false},
        {"pqopt that libpq cannot read", "", "sslrootcert='unclosed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDbLink link = cfDbLink();
        link.sslmode = QString::fromUtf8(c.sslmode);
        link.pqopt = QString::fromUtf8(c.pqopt);
        bool connected = false;
        // The constructor or the query may throw; both count as not connected. The query shows
        // that the session really works.
        try {
            TPgSession s(link, test::dbName());
            connected = !s.column(QStringLiteral("select 1")).isEmpty();
        } catch (const std::exception&) {}
        EXPECT_EQ(connected, c.connects);
    }
}
