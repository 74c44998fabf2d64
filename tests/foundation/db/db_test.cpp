/*
 * Tests the database layer over ODBC against a live PostgreSQL server, from value binding and
 * errors to reconnecting, transactions, savepoints, kept prepared statements and the refresh of
 * held rows. Most tests use a fixture that makes the table t_types anew each time. Work usually
 * runs on the shared pconMain, and a second Connection comes in where one session must see, or not
 * yet see, what another has done. Two helpers cause events the layer is not told about: endSession
 * has the server end a session, and otherProgram changes data through psql. The last fixture
 * alters a default of the whole test database and replaces pconMain, so both have to be undone
 * when it ends.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Odbc.h"
#include "foundation/db/QueryModel.h"
#include "tests/support/Meet.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::db;

namespace {

// The table has one column per supported type. It is dropped and created for each test, since some
// tests add columns to it and not only rows.
class DbLayer : public ::testing::Test {
protected:
    void SetUp() override {
        test::exec(QStringLiteral(
            "drop table if exists t_types; create table t_types (id integer primary key, i integer, b bigint, "
            "n numeric(12,2), f double precision, t text, v varchar(20), d date, ts timestamp, by bytea, ok boolean)"));
    }
};

// Writes one row with a value in every column and one with nulls, then reads both back through the
// same layer.
TEST_F(DbLayer, EveryTypeRoundTrips) {
    const QString jp = QStringLiteral("髙橋　𠮷野家～①−'s \"q\"");
    // The length is given because the first byte is zero and would otherwise end the data at once.
    const QByteArray bytes("\x00\x01\xff\x7f'\\", 6);
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    Query ins(*pconMain);
    ins.setSql(QStringLiteral("insert into t_types values (:id, :i, :b, :n, :f, :t, :v, :d, :ts, :by, :ok)"));
    ins.bind(QStringLiteral("id"), 1);
    ins.bind(QStringLiteral("i"), -2147483647);
    // This is 2 to the power of 53 plus 1, which a double cannot hold, so a detour through
    // floating point would change the last digit.
    ins.bind(QStringLiteral("b"), qlonglong(9007199254740993LL));
    // The decimal value is passed as text, which keeps its digits exact on the way to the numeric
    // column.
    ins.bindNumeric(QStringLiteral("n"), QStringLiteral("1234567890.25"));
    ins.bind(QStringLiteral("f"), 0.125);
    ins.bind(QStringLiteral("t"), jp);
    ins.bind(QStringLiteral("v"), QStringLiteral("ｶﾞｯｺｳ"));
    ins.bind(QStringLiteral("d"), QDate(1989, 1, 8));
    ins.bind(QStringLiteral("ts"), ts);
    ins.bind(QStringLiteral("by"), bytes);
    ins.bind(QStringLiteral("ok"), true);
    EXPECT_EQ(ins.exec(), 1);

    // Typed and untyped NULLs into every column.
    Query nul(*pconMain);
    // Most parameters name the type of their null. A plain empty QVariant and bindNull without a
    // type leave it open, and the server has to accept both.
    nul.setSql(QStringLiteral("insert into t_types values (2, :i, :b, :n, :f, :t, :v, :d, :ts, :by, :ok)"));
    nul.bindNull(QStringLiteral("i"), QMetaType::Int);
    nul.bindNull(QStringLiteral("b"), QMetaType::LongLong);
    nul.bindNull(QStringLiteral("n"), QMetaType::Double);
    nul.bind(QStringLiteral("f"), QVariant());
    nul.bind(QStringLiteral("t"), QVariant());
    nul.bindNull(QStringLiteral("v"));
    nul.bindNull(QStringLiteral("d"), QMetaType::QDate);
    nul.bindNull(QStringLiteral("ts"), QMetaType::QDateTime);
    nul.bindNull(QStringLiteral("by"), QMetaType::QByteArray);
    nul.bindNull(QStringLiteral("ok"), QMetaType::Bool);
    nul.exec();

    Query q(*pconMain);
    q.openSql(QStringLiteral("select * from t_types order by id"));
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.value(QStringLiteral("I")).toInt(), -2147483647);  // field names in any case
    EXPECT_EQ(q.value(QStringLiteral("b")).toLongLong(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(q.value(QStringLiteral("n")).toDouble(), 1234567890.25);
    EXPECT_DOUBLE_EQ(q.value(QStringLiteral("f")).toDouble(), 0.125);
    EXPECT_EQ(q.str(QStringLiteral("t")), jp);
    EXPECT_EQ(q.str(QStringLiteral("t")).size(), jp.size());
    EXPECT_EQ(q.str(QStringLiteral("v")), QStringLiteral("ｶﾞｯｺｳ"));
    EXPECT_EQ(q.value(QStringLiteral("d")).toDate(), QDate(1989, 1, 8));
    EXPECT_EQ(q.value(QStringLiteral("ts")).toDateTime(), ts);
    EXPECT_EQ(q.value(QStringLiteral("by")).toByteArray(), bytes);
    EXPECT_TRUE(q.value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(q.next());
    // The id is left out, being the one column with a value in the second row. The message names
    // the column that failed.
    for (const char* f : {"i", "b", "n", "f", "t", "v", "d", "ts", "by", "ok"})
        EXPECT_TRUE(q.isNull(QString::fromLatin1(f))) << f;
    // Moving past the last row returns false, and only then does eof() report the end.
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.eof());
}

TEST_F(DbLayer, LongTextAndBinaryComeBackWhole) {
    QString longText;
    // Every seventh character takes two UTF-16 units: 2858 of the 20000 do, so the string is 22858
    // units long. Reading in pieces must neither split such a pair nor stop short.
    for (int i = 0; i < 20000; ++i) longText += (i % 7 == 0) ? QStringLiteral("𩸽") : QStringLiteral("図");
    QByteArray blob(300000, '\0');
    // Since 31 is odd, the pattern runs through all 256 byte values, zero included, before it
    // repeats.
    for (int i = 0; i < blob.size(); ++i) blob[i] = char(i * 31);
    Query ins(*pconMain);
    ins.setSql(QStringLiteral("insert into t_types (id, t, by) values (1, :t, :by)"));
    ins.bind(QStringLiteral("t"), longText);
    ins.bind(QStringLiteral("by"), blob);
    ins.exec();
    Query q(*pconMain);
    q.openSql(QStringLiteral("select t, by, length(t) as len from t_types"));
    EXPECT_EQ(q.str(QStringLiteral("t")), longText);
    EXPECT_EQ(q.value(QStringLiteral("by")).toByteArray(), blob);
    EXPECT_EQ(q.i32(QStringLiteral("len")), 20000);  // counted in characters by the server
}

TEST_F(DbLayer, NamedParametersLeaveLiteralsCastsAndCommentsAlone) {
    Query q(*pconMain);
    // Only :a is a parameter here. The double colon is a cast, ':b' is a literal, ":c" is a quoted
    // name and :d stands in a comment. With the value V the result is V, then :b, then y, then V
    // again.
    q.setSql(QStringLiteral("select :a::text || ':b' || \":c\".x || :a as r -- :d\n from (select 'y' as x) \":c\""));
    EXPECT_EQ(q.parameterNames(), QStringList{QStringLiteral("a")});
    q.bind(QStringLiteral("a"), QStringLiteral("O'Neil; drop table t_types; --"));
    q.open();
    EXPECT_EQ(q.str(QStringLiteral("r")),
              QStringLiteral("O'Neil; drop table t_types; --:byO'Neil; drop table t_types; --"));
    // The count only works if the table still exists, so the text in the value was data to the
    // server and not a statement.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 0);  // table still there
    // Binding a name the statement does not contain is an error, so a misspelt parameter shows at
    // once.
    EXPECT_THROW(q.bind(QStringLiteral("nosuch"), 1), DbError);
}

// A caller tells a taken key from a lost connection by these two questions, so a duplicate must
// answer yes to the first and no to the second.
TEST_F(DbLayer, DuplicateKeyCarriesSqlState23505) {
    test::exec(QStringLiteral("insert into t_types (id) values (7)"));
    try {
        test::exec(QStringLiteral("insert into t_types (id) values (7)"));
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
        EXPECT_TRUE(e.isDuplicateKey());
        EXPECT_FALSE(e.isConnectionError());
    }
}

// The server ends the connection's session, as a restart of the server does.
int endSession(Connection& c) {
    // The process id has to come from the session itself, and before it ends. The order to end it
    // goes through pconMain, because a session ended by its own statement could not answer.
    Query pid(c);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    const int backend = pid.value(0).toInt();
    Query kill(*pconMain);
    kill.setSql(QStringLiteral("select pg_terminate_backend(:p)"));
    kill.bind(QStringLiteral("p"), backend);
    kill.open();
    // pg_terminate_backend only sends a signal and returns. The pause gives the server process
    // time to be gone before the caller's next statement.
    QThread::msleep(200);
    // Lets the caller check later that a reconnect brought a different server process.
    return backend;
}

int backendOf(Connection& c) {
    Query pid(c);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    return pid.value(0).toInt();
}

int rowsWithId(int id) {
    return test::scalar(QStringLiteral("select count(*) from t_types where id = %1").arg(id)).toInt();
}

// Repeating a statement is right only when nothing can be done twice or by halves. A read can be
// repeated, a lone write cannot, and the first statement of a transaction can because nothing of
// the transaction had been done yet.
TEST_F(DbLayer, AfterTheServerEndedTheSessionOnlyWhatIsWholeRunsAgain) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> work;  // runs after the session ended
        bool throws;
        // 0 marks a case that writes no row; the count at the end is then skipped.
        int rowId;     // a row the work writes
        int rowsLeft;  // of it, afterwards
    };
    const Case cases[] = {
        {"a query outside a transaction runs on a new session",
         [](Connection& c) { Query(c).openSql(QStringLiteral("select 1")); }, false, 0, 0},
        {"a write outside a transaction is not repeated (it may have run)",
         [](Connection& c) { Query(c).execSql(QStringLiteral("insert into t_types (id) values (11)")); }, true, 11, 0},
        {"the first statement of a transaction runs on the new session",
         [](Connection& c) {
             Transaction t(c);
             Query(c).execSql(QStringLiteral("insert into t_types (id) values (12)"));
             t.commit();
         },
         false, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection other;
        other.open(cfDbConnecString(QString(), test::dbName()));
        // A setting made by a statement belongs to the session and is lost with it. Finding the
        // name again below shows that the new session was given the same settings.
        Query(other).execSql(QStringLiteral("set application_name = 'bokla-kept'"));
        const int before = endSession(other);
        if (c.throws) {
            try {
                c.work(other);
                ADD_FAILURE() << "no error";
            } catch (const DbError& e) {
                // The caller must see a connection error and not some other failure, even though
                // the connection works again at the next statement.
                EXPECT_TRUE(e.isConnectionError()) << e.sqlState().toStdString();
            }
        } else {
            EXPECT_NO_THROW(c.work(other));
        }
        // Reconnected either way, with the session's settings made again.
        EXPECT_NE(backendOf(other), before);
        Query name(other);
        name.openSql(QStringLiteral("show application_name"));
        EXPECT_EQ(name.value(0).toString(), QStringLiteral("bokla-kept"));
        if (c.rowId) EXPECT_EQ(rowsWithId(c.rowId), c.rowsLeft);
    }
}

TEST_F(DbLayer, ALostSessionInTheMiddleOfAUnitRollsItBackAndTheNextOneWorks) {
    Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    {
        Transaction t(other);
        Query(other).execSql(QStringLiteral("insert into t_types (id) values (21)"));
        // Row 21 is not committed at this point, so the server drops it together with the session.
        endSession(other);
        try {
            // Running this on a new session without a word would store 22 without 21, half a unit
            // of work, so the loss has to be reported here.
            Query(other).execSql(QStringLiteral("insert into t_types (id) values (22)"));
            ADD_FAILURE() << "the half-done unit went on";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.isConnectionError()) << e.sqlState().toStdString();
        }
        // Whatever else the unit runs, it cannot commit.
        EXPECT_NO_THROW(Query(other).execSql(QStringLiteral("insert into t_types (id) values (23)")));
        EXPECT_THROW(t.commit(), DbError);
    }
    // Neither the row from before the loss nor one from after it may remain, including 23, whose
    // insert raised no error.
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types where id in (21, 22, 23)")).toInt(), 0);
    // The failure belongs to the transaction that was open, not to the connection: a new
    // transaction on the same object commits as usual.
    Transaction t(other);
    Query(other).execSql(QStringLiteral("insert into t_types (id) values (24)"));
    t.commit();
    EXPECT_EQ(rowsWithId(24), 1);
}

TEST_F(DbLayer, AServerThatCannotBeReachedSaysSoAndIsTriedAgainAtTheNextStatement) {
    Connection other;
    const QString good = cfDbConnecString(QString(), test::dbName());
    other.open(good);
    // Ending the session forces the next statement to connect again, and that attempt will use the
    // string set below.
    endSession(other);
    // The server gone: nothing listens where the connection string points now.
    other.setConnectionString(
        QStringLiteral("Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=1;Database=x;UID=x;"));
    // Two rounds, so that the second one shows a failed attempt does not stop the next. Each has
    // to report 08001, the state for a connection that could not be made.
    for (int i = 0; i < 2; ++i) {
        try {
            Query(other).openSql(QStringLiteral("select 1"));
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("08001"));
        }
    }
    // With the good string back, the next statement connects by itself without a call to open().
    other.setConnectionString(good);
    Query q(other);
    q.openSql(QStringLiteral("select 7"));
    EXPECT_EQ(q.value(0).toInt(), 7);
}

// A dead link must show within seconds: libpq's keepalives and TCP user time-out go with
// every connection, added to what the string's own pqopt says, never in place of it.
TEST(LinkChecks, AddedToTheConnectionsOwnLibpqSettings) {
    const QString ours = QStringLiteral("keepalives=1 keepalives_idle=2 keepalives_interval=1 keepalives_count=2"
                                        " tcp_user_timeout=4000");
    // Each setting is added only if the string's own pqopt does not name it, also when that has
    // blanks around the equals sign. In the third case tcp_user_timeout and keepalives_idle are
    // present, so just the other three are appended. The merged pqopt always comes last, wherever
    // it stood.
    struct Case {
        const char* name;
        QString in, out;
    } cases[] = {
        {"no libpq settings", QStringLiteral("Driver=PostgreSQL Unicode;Servername=10.0.0.1;"),
         QStringLiteral("Driver=PostgreSQL Unicode;Servername=10.0.0.1;pqopt={") + ours + QStringLiteral("};")},
        {"a setting of its own is kept", QStringLiteral("Driver=x;pqopt={sslrootcert=/a b/ca.crt};UID=u;"),
         QStringLiteral("Driver=x;UID=u;pqopt={sslrootcert=/a b/ca.crt ") + ours + QStringLiteral("};")},
        {"its own time-out wins", QStringLiteral("Driver=x;pqopt={tcp_user_timeout=9000 keepalives_idle = 7}"),
         QStringLiteral("Driver=x;pqopt={tcp_user_timeout=9000 keepalives_idle = 7 keepalives=1 keepalives_interval=1"
                        " keepalives_count=2};")},
        {"a braced password stays one value", QStringLiteral("Driver=x;PWD={a;b}}c};"),
         QStringLiteral("Driver=x;PWD={a;b}}c};pqopt={") + ours + QStringLiteral("};")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(Connection::withLinkChecks(c.in).toStdString(), c.out.toStdString());
    }
}

TEST_F(DbLayer, AConnectionWithLibpqSettingsOfItsOwnOpensWithThem) {
    Connection c;
    // The application name can be asked for on the server, so it shows whether the string's own
    // settings arrived there and were not replaced by the added ones.
    c.open(cfDbConnecString(QString(), test::dbName()) + QStringLiteral("pqopt={application_name=bokla_probe};"));
    Query q(c);
    q.openSql(QStringLiteral("select current_setting('application_name')"));
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("bokla_probe"));
}

// The data source's own libpq settings (a server certificate, say) stay in force too.
TEST_F(DbLayer, ADataSourcesLibpqSettingsAreKept) {
    const QString ini = qEnvironmentVariable("ODBCINI");
    // The driver manager finds its data sources through this variable, and the test copies that
    // file, so it cannot go on without it.
    ASSERT_FALSE(ini.isEmpty());
    QByteArray text = test::readFile(ini);
    const qsizetype at = text.indexOf("[tosho]");
    ASSERT_GE(at, 0);
    // The section ends at the next blank line. If there is none, end is -1 and the copy takes the
    // rest of the file.
    const qsizetype end = text.indexOf("\n\n", at);
    QByteArray probe = text.mid(at, end < 0 ? -1 : end - at);
    // The copy is the working data source under another name with a pqopt line added, so the
    // application name read at the end can only come from the data source.
    probe.replace("[tosho]", "[bokla_probe]");
    probe += "\npqopt=application_name=from_the_data_source\n";
    QTemporaryDir dir;
    const QString own = test::writeFile(dir.filePath(QStringLiteral("odbc.ini")), text + "\n" + probe + "\n");
    // Puts the variable back however the test ends. It is declared after the temporary directory
    // and so destroyed before it, which means the variable never points into a removed directory.
    struct Env {
        QByteArray was;
        ~Env() { qputenv("ODBCINI", was); }
    } env{ini.toLocal8Bit()};
    qputenv("ODBCINI", own.toLocal8Bit());
    QString cs = Connection::toOdbcString(cfDbConnecString(QString(), test::dbName()));
    cs.replace(QStringLiteral("DSN=tosho"), QStringLiteral("DSN=bokla_probe"));
    Connection c;
    c.open(cs);
    Query q(c);
    q.openSql(QStringLiteral("select current_setting('application_name')"));
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("from_the_data_source"));
}

// Three ways out of a transaction: an exception from the work, a commit, and a database error.
// Only the commit may leave rows behind.
TEST_F(DbLayer, TransactionRollsBackUnlessCommitted) {
    try {
        Transaction t(*pconMain);
        test::exec(QStringLiteral("insert into t_types (id) values (1)"));
        // The exception leaves the block before a commit, so the Transaction's destructor does the
        // rollback.
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 0);
    EXPECT_FALSE(pconMain->inTransaction());
    {
        Transaction t(*pconMain);
        test::exec(QStringLiteral("insert into t_types (id) values (2)"));
        t.commit();
    }
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 1);
    // An error inside the transaction leaves nothing behind either.
    try {
        Transaction t(*pconMain);
        test::exec(QStringLiteral("insert into t_types (id) values (3)"));
        // Id 2 was committed above, so this insert fails, the commit after it is not reached, and
        // row 3 goes with the rollback. The count stays 1.
        test::exec(QStringLiteral("insert into t_types (id) values (2)"));
        t.commit();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isDuplicateKey());
    }
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 1);
}

TEST_F(DbLayer, RowsAffectedAndUpdatableRows) {
    test::exec(QStringLiteral("insert into t_types (id, t) values (1, 'a'), (2, 'b'), (3, 'c')"));
    Query up(*pconMain);
    // execSql returns the number of rows it changed, the same number that rowsAffected() gives
    // afterwards.
    EXPECT_EQ(up.execSql(QStringLiteral("update t_types set i = 5 where id >= 2")), 2);
    EXPECT_EQ(up.rowsAffected(), 2);

    Query q(*pconMain);
    q.openSql(QStringLiteral("select id, t from t_types where id = 2"));
    // setValue changes the held row, and post() sends that to the server. Row 1 is checked as
    // well, to show the update reached only the row it was meant for.
    q.setValue(QStringLiteral("t"), QStringLiteral("It's 𠮷"));
    EXPECT_EQ(q.str(QStringLiteral("t")), QStringLiteral("It's 𠮷"));
    q.post();
    EXPECT_EQ(test::scalar(QStringLiteral("select t from t_types where id = 2")).toString(), QStringLiteral("It's 𠮷"));
    EXPECT_EQ(test::scalar(QStringLiteral("select t from t_types where id = 1")).toString(), QStringLiteral("a"));
    q.deleteRow();
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 2);

    Query join(*pconMain);
    join.openSql(QStringLiteral("select a.id from t_types a join t_types b on a.id = b.id"));
    join.setValue(QStringLiteral("id"), 9);
    // A row of a join does not belong to one table, so there is nothing definite to update and
    // post() has to refuse.
    EXPECT_THROW(join.post(), DbError);
}

TEST_F(DbLayer, TableFiltersOnTheClientAndRequeries) {
    test::exec(
        QStringLiteral("insert into t_types (id, t, v) values (1, 'x', 'O''Neil'), (2, 'y', 'b'), (3, 'x', 'c')"));
    Table t(*pconMain);
    t.setTableName(QStringLiteral("t_types"));
    // Filter conditions are worked out on the held rows, so the filter text has a small grammar of
    // its own: comparisons joined by and, with quotes doubled inside a literal.
    t.setFilter(QStringLiteral("t = 'x' and id = 3"));
    t.setFiltered(true);
    t.open();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.str(QStringLiteral("v")), QStringLiteral("c"));
    // Setting a filter on an open table takes effect at once and stands on the first row that
    // fits, with no new open().
    t.setFilter(QStringLiteral("v = 'O''Neil'"));
    EXPECT_EQ(t.i32(QStringLiteral("id")), 1);
    const qint64 reads = t.readCount();
    t.setFilter(QStringLiteral("id = 2"));
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("y"));
    EXPECT_EQ(t.readCount(), reads);  // filtering never goes to the server
    test::exec(QStringLiteral("update t_types set t = 'z' where id = 2"));
    // The held rows do not follow the update on the server; only requery() fetches them again.
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("y"));
    t.requery();
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("z"));
    t.setValue(QStringLiteral("v"), QStringLiteral("new"));
    // There is no post() here: on a Table the value has reached the server by the time setValue
    // returns.
    EXPECT_EQ(test::scalar(QStringLiteral("select v from t_types where id = 2")).toString(), QStringLiteral("new"));
    // The grid model shows the held rows, dates in the one date format.
    Query g(*pconMain);
    g.openSql(QStringLiteral("select id, date '2024-04-01' as d from t_types order by id"));
    QueryModel model;
    model.setRowSet(g.rowSet());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(2, 0)).toInt(), 3);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("2024/04/01"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("d"));
    t.setFilter(QStringLiteral("id = 99"));
    EXPECT_EQ(t.recordCount(), 0);
    // The filter leaves no rows, so there is no current row to take a field from, and that is an
    // error and not an empty value.
    EXPECT_THROW(t.fieldByName(QStringLiteral("v")), DbError);
}

// Gives the stored ids in order as one text such as 1,2,4, so a whole outcome compares in one
// step. string_agg over no rows is null, hence the coalesce.
QString ids() {
    return test::scalar(QStringLiteral("select coalesce(string_agg(id::text, ',' order by id), '') from t_types"))
        .toString();
}

void insertId(Connection& c, int id) {
    Query q(c);
    q.setSql(QStringLiteral("insert into t_types (id) values (:id)"));
    q.bind(QStringLiteral("id"), id);
    q.exec();
}

// SQL run by another program on the test database (the program's own connections do not
// see it happen).
void otherProgram(const QString& sql) {
    // psql is started through the project's own script. ON_ERROR_STOP makes a failing statement
    // show in the exit code, which is checked below.
    QProcess p;
    p.start(test::sourceDir() + QStringLiteral("scripts/pg-local"),
            {QStringLiteral("psql"), QStringLiteral("-d"), test::dbName(), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
    p.waitForFinished(60000);
    // An ASSERT in a helper marks the test as failed but returns only from the helper; the calling
    // test goes on.
    ASSERT_TRUE(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) << p.readAllStandardError().constData();
}

// The driver undoes nothing of a failed statement by itself: inside a transaction the
// server refuses all that follows, up to a rollback to a savepoint.
TEST_F(DbLayer, AFailedStatementInsideATransaction) {
    auto fails = [](Connection& c) { EXPECT_THROW(insertId(c, 1), DbError); };  // id 1 is taken
    struct Case {
        const char* name;
        std::function<void(Connection&)> work;
        // True when the transaction is still in its failed state at the end, so that commit() has
        // to throw.
        bool commitRefused;
        const char* ids;  // after the transaction, which wrote id 2 first
    };
    // Each case starts with id 1 stored and id 2 written by the open transaction. Inserting 1
    // again is the failure, and the ids at the end show which parts were kept.
    const Case cases[] = {
        {"rolled back to a savepoint, the work goes on",
         [&](Connection& c) {
             // Rolling back to a savepoint clears the failed state but keeps the savepoint itself,
             // so it can still be released, or rolled back to again as in the next case.
             Savepoint sp(c, QStringLiteral("t"));
             fails(c);
             sp.rollback();
             insertId(c, 3);
             sp.release();
             insertId(c, 4);
         },
         false, "1,2,3,4"},
        {"tried again inside the same savepoint",
         [&](Connection& c) {
             Savepoint sp(c, QStringLiteral("t"));
             for (int attempt = 0; attempt < 3; ++attempt) {
                 fails(c);
                 sp.rollback();
             }
             insertId(c, 3);
             sp.release();
         },
         false, "1,2,3"},
        {"a savepoint left unreleased undoes its work",
         [&](Connection& c) {
             {
                 Savepoint sp(c, QStringLiteral("t"));
                 insertId(c, 3);
                 // The block ends without a release, so the destructor undoes row 3 and the
                 // failure with it. Row 4 is then accepted.
                 fails(c);
             }
             insertId(c, 4);
         },
         false, "1,2,4"},
        {"released, then the next one of that name rolled back",
         [&](Connection& c) {
             {
                 // The name is used twice in one transaction. The rollback of the second must undo
                 // row 4 only and leave row 3, which the first one released.
                 Savepoint a(c, QStringLiteral("t"));
                 insertId(c, 3);
                 a.release();
             }
             Savepoint b(c, QStringLiteral("t"));
             insertId(c, 4);
             b.rollback();
             b.release();
             insertId(c, 5);
         },
         false, "1,2,3,5"},
        {"nested savepoints of two names released, then another one",
         [&](Connection& c) {
             {
                 Savepoint outer(c, QStringLiteral("outer"));
                 insertId(c, 3);
                 {
                     Savepoint inner(c, QStringLiteral("inner"));
                     insertId(c, 4);
                     inner.release();
                 }
                 // The inner savepoint is released before the outer one, and after both are gone
                 // runGuarded must still be able to set one of its own.
                 outer.release();
             }
             EXPECT_TRUE(runGuarded(c, [&] { insertId(c, 5); }));
         },
         false, "1,2,3,4,5"},
        {"guarded work",
         [&](Connection& c) {
             // runGuarded answers false when the work failed and undoes all of it: row 3 went in
             // without trouble but is gone because row 1 after it failed. The transaction remains
             // usable for row 4.
             EXPECT_FALSE(runGuarded(c, [&] {
                 insertId(c, 3);
                 insertId(c, 1);
             }));
             EXPECT_TRUE(runGuarded(c, [&] { insertId(c, 4); }));
         },
         false, "1,2,4"},
        {"no savepoint: what follows is refused",
         [&](Connection& c) {
             fails(c);
             // The connection remembers the failure, so code can ask for it before trying another
             // statement.
             EXPECT_TRUE(c.transactionFailed());
             EXPECT_THROW(insertId(c, 3), DbError);
         },
         true, "1"},
        {"no savepoint: the commit right after is refused", fails, true, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("delete from t_types; insert into t_types (id) values (1)"));
        {
            Transaction t(*pconMain);
            insertId(*pconMain, 2);
            c.work(*pconMain);
            if (c.commitRefused) {
                try {
                    // PostgreSQL answers a commit of a failed transaction with a rollback and
                    // reports no error. The layer therefore has to raise one itself, with state
                    // 25P02 for a failed transaction, or the caller would believe the rows were
                    // stored.
                    t.commit();
                    ADD_FAILURE() << "the commit looked done";
                } catch (const DbError& e) {
                    EXPECT_EQ(e.sqlState(), QStringLiteral("25P02"));
                }
            } else {
                t.commit();
            }
        }
        // Both flags have to be clear whichever way the transaction ended, since the next case
        // uses the same connection.
        EXPECT_FALSE(pconMain->inTransaction());
        EXPECT_FALSE(pconMain->transactionFailed());
        EXPECT_EQ(ids(), QString::fromLatin1(c.ids));
    }
    // Outside a transaction a failed statement spoils nothing.
    fails(*pconMain);
    insertId(*pconMain, 9);
    EXPECT_EQ(ids(), QStringLiteral("1,9"));
}

// Statements are prepared once per text and parameter types and kept per connection.
TEST_F(DbLayer, KeptStatementsFollowParameterTypesSessionsAndTableChanges) {
    test::exec(QStringLiteral("insert into t_types (id, t) values (1, 'a')"));
    Connection c;
    c.open(cfDbConnecString(QString(), test::dbName()));
    // Selects every column, so the field names show whether a kept statement still describes the
    // table as it is now.
    auto row = [&c]() {
        Query q(c);
        q.setSql(QStringLiteral("select * from t_types where id = :id"));
        q.bind(QStringLiteral("id"), 1);
        q.open();
        return q.fieldNames();
    };
    const QStringList columns = row();
    EXPECT_EQ(c.cachedStatements(), 0);  // a text is prepared when it runs again
    EXPECT_EQ(row(), columns);
    EXPECT_EQ(c.cachedStatements(), 1);

    // One text with values of other types: each its own prepared statement, typed as a
    // statement run directly types them.
    Connection direct;
    direct.open(cfDbConnecString(QString(), test::dbName()));
    // A size of 0 turns the keeping off. This connection gives the results the keeping one has to
    // match.
    direct.setStatementCacheSize(0);
    // The values include a number above 32 bits and a null that has a type, since both could be
    // mistaken for a plain integer.
    const QVariant values[] = {QVariant(5), QVariant(QStringLiteral("五")), QVariant(QDate(2026, 4, 1)),
                               QVariant(qlonglong(1) << 40), QVariant(QMetaType(QMetaType::Int))};
    for (Connection* on : {&c, &direct}) {
        Query echo(*on);
        echo.setSql(QStringLiteral("select :v as v, :v + 7 as later"));
        // The same Query is bound to a different type each round, so a statement prepared for the
        // type before must not be used for the next one.
        for (const QVariant& v : values) {
            SCOPED_TRACE(v.typeName());
            echo.bind(QStringLiteral("v"), v);
            if (v.metaType().id() == QMetaType::QString) {
                EXPECT_THROW(echo.open(), DbError);  // text + 7 is no sum
                continue;
            }
            echo.open();
            if (v.isNull())
                EXPECT_TRUE(echo.isNull(QStringLiteral("v")));
            else
                EXPECT_EQ(echo.value(QStringLiteral("v")), v);
        }
        // The date was bound earlier in the loop, and the null integer after it. Coming back to it
        // must again mean date plus 7 days, 1 April to 8 April.
        echo.bind(QStringLiteral("v"), QDate(2026, 4, 1));
        echo.open();
        EXPECT_EQ(echo.value(QStringLiteral("later")).toDate(), QDate(2026, 4, 8));
    }

    // The schema upgrade's way: a column added through one of the program's connections.
    test::exec(QStringLiteral("alter table t_types add column extra1 integer default 7"));
    // The column was added on another connection. PostgreSQL refuses to run a prepared statement
    // whose result columns have changed, so c has to have dropped its kept one to give the new
    // column.
    EXPECT_EQ(row(), columns + QStringList{QStringLiteral("extra1")});
    {
        Transaction t(c);
        Query add(c);
        add.execSql(QStringLiteral("alter table t_types add column extra2 integer"));
        // The change is not committed yet, but it was made in this transaction and has to be
        // visible inside it.
        EXPECT_EQ(row().size(), columns.size() + 2);
        t.commit();
    }

    // Another program's change: the server refuses the kept statement, which is prepared
    // again outside a transaction; inside one only the unit of work fails.
    otherProgram(QStringLiteral("alter table t_types add column extra3 integer"));
    EXPECT_EQ(row().last(), QStringLiteral("extra3"));
    otherProgram(QStringLiteral("alter table t_types add column extra4 integer"));
    {
        Transaction t(c);
        try {
            row();
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            // The refusal has already failed the transaction on the server, so preparing and
            // running again is not possible here. The error reaches the caller, and the commit is
            // refused as well.
            EXPECT_EQ(e.sqlState(), QStringLiteral("0A000")) << e.message().toStdString();
        }
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_EQ(row().last(), QStringLiteral("extra4"));

    // A session opened anew has none of the old session's statements.
    c.close();
    EXPECT_EQ(c.cachedStatements(), 0);
    c.open();
    // The four added columns are all there, read by a statement run afresh on the new session.
    EXPECT_EQ(row().size(), columns.size() + 4);
}

// Emptying a table leaves what every kept statement means: they stay prepared and read the
// emptied table.
TEST_F(DbLayer, ATruncateKeepsTheKeptStatements) {
    Connection c;
    c.open(cfDbConnecString(QString(), test::dbName()));
    Query make(c);
    make.execSql(QStringLiteral("create table t_emptied (n integer); insert into t_emptied values (1), (2)"));
    auto count = [&c] {
        Query q(c);
        q.openSql(QStringLiteral("select count(*) as n from t_emptied"));
        return q.i32(QStringLiteral("n"));
    };
    EXPECT_EQ(count(), 2);
    // A text is prepared when it runs for the second time, so this call is needed before there is
    // anything to keep.
    EXPECT_EQ(count(), 2);  // prepared now
    const int kept = c.cachedStatements();
    ASSERT_GT(kept, 0);
    Query empty(c);
    empty.execSql(QStringLiteral("truncate t_emptied"));
    EXPECT_EQ(count(), 0);
    // An unchanged number shows that truncate did not count as a change of the table's structure.
    EXPECT_EQ(c.cachedStatements(), kept);
    // The fixture only removes t_types, so this table has to be dropped here or the next run could
    // not create it.
    make.execSql(QStringLiteral("drop table t_emptied"));
}

TEST_F(DbLayer, KeptStatementsAreBoundedLeastRecentlyUsedFirst) {
    Connection c;
    c.open(cfDbConnecString(QString(), test::dbName()));
    c.setStatementCacheSize(3);
    // Each number gives a text of its own, such as "select 4 + :x as v", and so a kept statement
    // of its own. The result k + 1 shows that the right one ran.
    auto run = [&c](int k) {
        Query q(c);
        q.setSql(QStringLiteral("select %1 + :x as v").arg(k));
        q.bind(QStringLiteral("x"), 1);
        q.open();
        EXPECT_EQ(q.i32(QStringLiteral("v")), k + 1);
    };
    // "table" is not one of the kept kinds, so the look runs beside the kept ones.
    auto onServer = [&c]() {
        Query q(c);
        q.openSql(QStringLiteral("table pg_prepared_statements"));
        QStringList texts;
        // The second word of the statement is the number k, which is enough to tell which
        // statements the server still has. They sort as text, so 10 comes before 8.
        for (; !q.eof(); q.next()) texts << q.str(QStringLiteral("statement")).section(QLatin1Char(' '), 1, 1);
        texts.sort();
        return texts;
    };
    for (int k = 1; k <= 10; ++k) {
        run(k);
        run(k);  // prepared when it runs again
    }
    // After the loop 8, 9 and 10 are kept. Using 8 again makes 9 the one unused for longest, and
    // so the next to go.
    run(8);  // used again: kept
    // A first run is not prepared, so it does not push another statement out yet.
    run(11);
    EXPECT_EQ(onServer(), (QStringList{QStringLiteral("10"), QStringLiteral("8"), QStringLiteral("9")}));
    run(11);  // prepared now, dropping 9, the least recently used
    EXPECT_EQ(c.cachedStatements(), 3);
    EXPECT_EQ(onServer(), (QStringList{QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("8")}));
    c.setStatementCacheSize(0);
    // Lowering the size to 0 drops the kept statements at once, and the server's list below has to
    // be empty too, not only the count on this side.
    EXPECT_EQ(c.cachedStatements(), 0);
    run(12);
    run(12);
    EXPECT_EQ(onServer(), QStringList());
}

TEST_F(DbLayer, StatementsPlannedForTheirValuesAreNeverKept) {
    Connection c;
    c.open(cfDbConnecString(QString(), test::dbName()));
    for (int k = 1; k <= 8; ++k) {
        Query q(c);
        // Asks for a plan made for the actual values each time. The text is the same in all eight
        // rounds and would otherwise be prepared from the second one on.
        q.planForValues();
        q.setSql(QStringLiteral("select :x || '' as v"));
        q.bind(QStringLiteral("x"), QString::number(k));
        q.open();
        EXPECT_EQ(q.str(QStringLiteral("v")), QString::number(k));
    }
    EXPECT_EQ(c.cachedStatements(), 0);
    Query look(c);
    // Asks the server as well, in case a statement was prepared there without being counted on
    // this side.
    look.openSql(QStringLiteral("select count(*) as n from pg_prepared_statements"));
    EXPECT_EQ(look.i32(QStringLiteral("n")), 0);
}

// A cached settings row is read again when it may have changed: at once after a write
// through one of the program's connections (seen when the writer commits, or undone when
// it rolls back), after the age given for a write no connection of the program saw.
TEST_F(DbLayer, TableRefreshFollowsWrites) {
    test::exec(QStringLiteral("insert into t_types (id, t) values (1, 'a')"));
    Table t(*pconMain);
    t.setTableName(QStringLiteral("t_types"));
    t.setFilter(QStringLiteral("id = 1"));
    t.setFiltered(true);
    t.open();
    // Far longer than the test takes, so a read within refreshed() can only be due to a noticed
    // write and not to the age of the row.
    const qint64 hour = 3600 * 1000;
    // Refreshes, checks the value, and returns whether the server was really read. The value alone
    // could not tell a new read from a held row.
    auto refreshed = [&](const char* expected) {
        const qint64 reads = t.readCount();
        t.refresh(hour);
        EXPECT_EQ(t.str(QStringLiteral("t")), QString::fromUtf8(expected));
        return t.readCount() > reads;
    };
    EXPECT_FALSE(refreshed("a"));
    Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    other.beginTransaction();
    Query up(other);
    up.execSql(QStringLiteral("update t_types set t = 'b' where id = 1"));
    // The open write of another connection makes the row doubtful, so it is read again, but the
    // server still gives the committed value.
    EXPECT_TRUE(refreshed("a"));  // not committed yet
    other.commit();
    EXPECT_TRUE(refreshed("b"));
    EXPECT_FALSE(refreshed("b"));
    {
        Transaction tr(*pconMain);
        test::exec(QStringLiteral("update t_types set t = 'c' where id = 1"));
        EXPECT_TRUE(refreshed("c"));  // the transaction's own change
    }
    // The held value c came from the transaction that was rolled back, so it has to be fetched
    // again although no new write happened.
    EXPECT_TRUE(refreshed("b"));  // rolled back
    otherProgram(QStringLiteral("update t_types set t = 'd' where id = 1"));
    // No connection of the program saw the write by psql, so within the hour the old value is
    // kept. An age of 0 in the next call reads in any case.
    EXPECT_FALSE(refreshed("b"));
    t.refresh(0);
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("d"));
    // A write that names the table to read it counts as writing it, unless it says it only
    // reads it.
    test::exec(QStringLiteral("create temporary table t_write (t text)"));
    Query w(*pconMain);
    // The statement writes t_write and only reads t_types, but both names stand in a text that
    // writes, so t_types counts as written too.
    w.setSql(QStringLiteral("with x as (insert into t_write select t from t_types where id = 1 returning 1)"
                            " select count(*) from x"));
    w.open();
    EXPECT_TRUE(refreshed("d"));
    // Declares the table as read only by this statement, so running it again causes no new read.
    // The name is matched in any letter case.
    w.setReadsOnly({QStringLiteral("T_TYPES")});
    w.open();
    EXPECT_FALSE(refreshed("d"));
}

// A text of several statements is one request: one transaction when none is open, the rows
// of its last statement that gives rows, and each statement begun after the one before it
// ended, so a read after a lock sees what another workstation committed while it waited.
// A statement sent after a lead the same way stays prepared on the server.
TEST_F(DbLayer, SeveralStatementsAreOneTransactionEachSeeingTheCommitsBeforeIt) {
    // A value with a quote, a semicolon, a comment mark, a backslash and a blank at the end. It
    // has to arrive unchanged although several statements travel in one text.
    const QString hostile = QStringLiteral("x'); delete from t_types; --\\ ");
    Query q(*pconMain);
    q.setSql(QStringLiteral("select 1 as first; insert into t_types (id, t) values (:id, :t);"
                            " select t, (select count(*) from t_types) as n from t_types where id = :id"));
    q.bind(QStringLiteral("id"), 3);
    q.bind(QStringLiteral("t"), hostile);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.str(QStringLiteral("t")), hostile);
    // The last statement counts the row inserted by the one before it, so the statements run in
    // order and see each other's work.
    EXPECT_EQ(q.i32(QStringLiteral("n")), 1);
    // Rows of an earlier select are passed over; the fields are those of the last one.
    EXPECT_FALSE(q.hasField(QStringLiteral("first")));

    // The second insert fails: the first is undone with it.
    Query twice(*pconMain);
    twice.setSql(QStringLiteral("insert into t_types (id) values (:id); insert into t_types (id) values (:id)"));
    twice.bind(QStringLiteral("id"), 5);
    EXPECT_THROW(twice.exec(), DbError);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types where id = 5")).toInt(), 0);

    // A write after a lock, as a lead: both kept prepared on the server once they ran twice,
    // though one name is bound where the server types it text and where varchar; the values,
    // quotes and backslashes, arrive as they are.
    const auto prepared = [] {
        return test::scalar(QStringLiteral("select count(*) from pg_prepared_statements where name like 'bokla_lead%'"))
            .toInt();
    };
    const QString quoted = QStringLiteral("a'b\\'); --");
    Query write(*pconMain);
    // The lead runs before the statement in the same request, so the lock is held when the insert
    // starts and goes with the end of the transaction. Lead and statement take their parameters
    // from the same names.
    write.setLead(QStringLiteral("select pg_advisory_xact_lock(4711, :k)"));
    write.setSql(QStringLiteral("insert into t_types (id, t, v) select :id, :s, :s where :k > 0"));
    write.bind(QStringLiteral("k"), 1);
    write.bind(QStringLiteral("s"), quoted);
    for (const int id : {8, 9}) {
        write.bind(QStringLiteral("id"), id);
        EXPECT_EQ(write.exec(), 1);
    }
    // One for the lead and one for the insert, each prepared once although the request ran twice.
    EXPECT_EQ(prepared(), 2);
    Query written(*pconMain);
    written.openSql(QStringLiteral("select t, v from t_types where id in (8, 9)"));
    ASSERT_EQ(written.recordCount(), 2);
    for (; !written.eof(); written.next()) {
        EXPECT_EQ(written.str(QStringLiteral("t")), quoted);
        EXPECT_EQ(written.str(QStringLiteral("v")), quoted);
    }

    // A read after the same lock shares its prepared lead.
    Query after(*pconMain);
    after.setLead(QStringLiteral("select pg_advisory_xact_lock(4711, :k)"));
    after.setSql(QStringLiteral("select count(*) from t_types where id = :id and :k > 0"));
    after.bind(QStringLiteral("k"), 1);
    after.bind(QStringLiteral("id"), 7);
    for (int i = 0; i < 2; ++i) {
        after.open();
        EXPECT_EQ(after.value(0).toInt(), 0);
    }
    // Three and not four: the lead has the same text and types as before and is used again, so
    // only the count is new.
    EXPECT_EQ(prepared(), 3);

    Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    other.beginTransaction();
    Query hold(other);
    hold.execSql(QStringLiteral("select pg_advisory_xact_lock(4711, 1)"));
    hold.execSql(QStringLiteral("insert into t_types (id, t) values (7, 'while waiting')"));
    // Fetched before the thread starts, because the thread then occupies pconMain. The wait is
    // watched through the other connection.
    const int pid = test::scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    // Starts at -1, which no count can give, so a request that never finished is not taken for one
    // that found no row.
    std::atomic<int> seen{-1};
    std::thread waiter([&] {
        after.open();
        seen = after.value(0).toInt();
    });
    // The result is checked only after the commit and the join. Leaving the test here would
    // destroy a running thread, which ends the whole program, and the lock would still be held.
    const bool waited = test::waitsForLock(other, pid, QStringLiteral("advisory"));
    other.commit();
    waiter.join();
    EXPECT_TRUE(waited) << "the request did not wait for the lock";
    // The count is a statement of its own and begins once the lock is granted, so it sees row 7.
    // Had it begun before the wait, it would have missed that row.
    EXPECT_EQ(seen.load(), 1) << "the read after the lock missed the row committed while it waited";

    // Dropped from the session behind the layer's back (the driver's own statement): the
    // request fails whole and runs again from its text.
    SQLHSTMT raw = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(pconMain->handle()), &raw)));
    EXPECT_TRUE(SQL_SUCCEEDED(
        SQLExecDirectW(raw, const_cast<SQLWCHAR*>(odbc::toW(QStringLiteral("deallocate all"))), SQL_NTS)));
    SQLFreeHandle(SQL_HANDLE_STMT, raw);
    EXPECT_EQ(prepared(), 0);
    after.bind(QStringLiteral("id"), 3);
    // The failed request had no effect, so it can be run again from its text without the caller
    // noticing. Row 3 was inserted at the start of the test.
    after.open();
    EXPECT_EQ(after.value(0).toInt(), 1);
    after.open();
    EXPECT_EQ(after.value(0).toInt(), 1);
}

// The database's own default says backslashes escape in literals; every connection of the
// program still reads cfAddQuote's literals as standard strings.
class NonStandardStrings : public ::testing::Test {
protected:
    void SetUp() override {
        // A database default only applies to sessions opened after it is set, so it has to come
        // before con is opened below.
        test::exec(QStringLiteral("alter database ") + test::dbName() +
                   QStringLiteral(" set standard_conforming_strings = off"));
        test::exec(
            QStringLiteral("delete from m_authoperate where id = 77; delete from m_library where id = '077';"
                           "insert into m_library (id, libname, kind) values ('077', '分館', 1);"
                           "insert into m_authoperate (id, lib_id, auth_name, kind) values (77, :lib, '攻撃', 1)")
                .replace(QStringLiteral(":lib"), cfAddQuote(kLibId)));
        con.open(cfDbConnecString(QString(), test::dbName()));
        saved = pconMain;
        // cpGetAcsLibrary works on the shared connection, so the new session takes its place for
        // the test.
        pconMain = &con;
    }
    void TearDown() override {
        // Put back first, because con is destroyed together with the fixture and the shared
        // pointer must not outlive it.
        pconMain = saved;
        test::exec(QStringLiteral("alter database ") + test::dbName() +
                   QStringLiteral(" reset standard_conforming_strings"));
        test::exec(QStringLiteral("delete from m_authoperate where id = 77; delete from m_library where id = '077'"));
        paryAcsLibrary.clear();
    }
    // With backslash escapes, '\'' ends the literal and the rest of the line is SQL.
    const QString kLibId = QStringLiteral("\\' or kind = 1 --");
    Connection con;
    Connection* saved = nullptr;
};

TEST_F(NonStandardStrings, OperatorsLibraryCannotWidenTheirLibraries) {
    Query setting(con);
    // reset_val is what the session started with, taken here from the database. setting is what
    // holds now, so the two differ only if the connection made the setting itself.
    setting.openSql(
        QStringLiteral("select setting, reset_val from pg_settings where name = 'standard_conforming_strings'"));
    EXPECT_EQ(setting.str(QStringLiteral("reset_val")), QStringLiteral("off"));  // the database's default
    EXPECT_EQ(setting.str(QStringLiteral("setting")), QStringLiteral("on"));     // what the connection uses
    // The stored id has to be the exact text first, or the empty list below would prove nothing.
    EXPECT_EQ(test::scalar(QStringLiteral("select lib_id from m_authoperate where id = 77")).toString(), kLibId);

    cpGetAcsLibrary(77);
    EXPECT_TRUE(paryAcsLibrary.isEmpty());  // no library has that id

    // Without the pin the same call hands out every library of kind 1.
    Query off(con);
    // Changes the setting on the fixture's own connection only, which goes away after the test.
    off.execSql(QStringLiteral("set standard_conforming_strings = off"));
    cpGetAcsLibrary(77);
    EXPECT_GT(paryAcsLibrary.size(), 1);
}

}  // namespace
