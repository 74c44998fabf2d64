#include <gtest/gtest.h>

#include <QThread>

#include "foundation/Func.h"
#include "foundation/db/QueryModel.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::db;

namespace {

class DbLayer : public ::testing::Test {
protected:
    void SetUp() override {
        test::exec(QStringLiteral(
            "drop table if exists t_types; create table t_types (id integer primary key, i integer, b bigint, "
            "n numeric(12,2), f double precision, t text, v varchar(20), d date, ts timestamp, by bytea, ok boolean)"));
    }
};

TEST_F(DbLayer, EveryTypeRoundTrips) {
    const QString jp = QStringLiteral("髙橋　𠮷野家～①−'s \"q\"");
    const QByteArray bytes("\x00\x01\xff\x7f'\\", 6);
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    Query ins(*pconMain);
    ins.setSql(QStringLiteral("insert into t_types values (:id, :i, :b, :n, :f, :t, :v, :d, :ts, :by, :ok)"));
    ins.bind(QStringLiteral("id"), 1);
    ins.bind(QStringLiteral("i"), -2147483647);
    ins.bind(QStringLiteral("b"), qlonglong(9007199254740993LL));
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
    for (const char* f : {"i", "b", "n", "f", "t", "v", "d", "ts", "by", "ok"})
        EXPECT_TRUE(q.isNull(QString::fromLatin1(f))) << f;
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.eof());
}

TEST_F(DbLayer, LongTextAndBinaryComeBackWhole) {
    QString longText;
    for (int i = 0; i < 20000; ++i) longText += (i % 7 == 0) ? QStringLiteral("𩸽") : QStringLiteral("図");
    QByteArray blob(300000, '\0');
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
    q.setSql(QStringLiteral("select :a::text || ':b' || \":c\".x || :a as r -- :d\n from (select 'y' as x) \":c\""));
    EXPECT_EQ(q.parameterNames(), QStringList{QStringLiteral("a")});
    q.bind(QStringLiteral("a"), QStringLiteral("O'Neil; drop table t_types; --"));
    q.open();
    EXPECT_EQ(q.str(QStringLiteral("r")), QStringLiteral("O'Neil; drop table t_types; --:byO'Neil; drop table t_types; --"));
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_types")).toInt(), 0);  // table still there
    EXPECT_THROW(q.bind(QStringLiteral("nosuch"), 1), DbError);
}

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

TEST_F(DbLayer, ConnectionEndedByTheServerGivesClass08) {
    Connection other;
    other.open(cfDbConnecString(QString(), test::dbName()));
    Query pid(other);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    const int backend = pid.value(0).toInt();
    Query kill(*pconMain);
    kill.setSql(QStringLiteral("select pg_terminate_backend(:p)"));
    kill.bind(QStringLiteral("p"), backend);
    kill.open();
    QThread::msleep(200);
    try {
        Query q(other);
        q.openSql(QStringLiteral("select 1"));
        FAIL() << "query on an ended connection succeeded";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.isConnectionError()) << e.sqlState().toStdString() << " " << e.message().toStdString();
    }
}

TEST_F(DbLayer, TransactionRollsBackUnlessCommitted) {
    try {
        Transaction t(*pconMain);
        test::exec(QStringLiteral("insert into t_types (id) values (1)"));
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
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
    EXPECT_EQ(up.execSql(QStringLiteral("update t_types set i = 5 where id >= 2")), 2);
    EXPECT_EQ(up.rowsAffected(), 2);

    Query q(*pconMain);
    q.openSql(QStringLiteral("select id, t from t_types where id = 2"));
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
    EXPECT_THROW(join.post(), DbError);
}

TEST_F(DbLayer, TableFiltersOnTheClientAndRequeries) {
    test::exec(QStringLiteral("insert into t_types (id, t, v) values (1, 'x', 'O''Neil'), (2, 'y', 'b'), (3, 'x', 'c')"));
    Table t(*pconMain);
    t.setTableName(QStringLiteral("t_types"));
    t.setFilter(QStringLiteral("t = 'x' and id = 3"));
    t.setFiltered(true);
    t.open();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.str(QStringLiteral("v")), QStringLiteral("c"));
    t.setFilter(QStringLiteral("v = 'O''Neil'"));
    EXPECT_EQ(t.i32(QStringLiteral("id")), 1);
    const qint64 reads = t.readCount();
    t.setFilter(QStringLiteral("id = 2"));
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("y"));
    EXPECT_EQ(t.readCount(), reads);  // filtering never goes to the server
    test::exec(QStringLiteral("update t_types set t = 'z' where id = 2"));
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("y"));
    t.requery();
    EXPECT_EQ(t.str(QStringLiteral("t")), QStringLiteral("z"));
    t.setValue(QStringLiteral("v"), QStringLiteral("new"));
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
    EXPECT_THROW(t.fieldByName(QStringLiteral("v")), DbError);
}

// The database's own default says backslashes escape in literals; every connection of the
// program still reads cfAddQuote's literals as standard strings.
class NonStandardStrings : public ::testing::Test {
protected:
    void SetUp() override {
        test::exec(QStringLiteral("alter database ") + test::dbName() + QStringLiteral(" set standard_conforming_strings = off"));
        test::exec(QStringLiteral("delete from m_authoperate where id = 77; delete from m_library where id = '077';"
                                  "insert into m_library (id, libname, kind) values ('077', '分館', 1);"
                                  "insert into m_authoperate (id, lib_id, auth_name, kind) values (77, :lib, '攻撃', 1)")
                       .replace(QStringLiteral(":lib"), cfAddQuote(kLibId)));
        con.open(cfDbConnecString(QString(), test::dbName()));
        saved = pconMain;
        pconMain = &con;
    }
    void TearDown() override {
        pconMain = saved;
        test::exec(QStringLiteral("alter database ") + test::dbName() + QStringLiteral(" reset standard_conforming_strings"));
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
    setting.openSql(QStringLiteral("select setting, reset_val from pg_settings where name = 'standard_conforming_strings'"));
    EXPECT_EQ(setting.str(QStringLiteral("reset_val")), QStringLiteral("off"));  // the database's default
    EXPECT_EQ(setting.str(QStringLiteral("setting")), QStringLiteral("on"));     // what the connection uses
    EXPECT_EQ(test::scalar(QStringLiteral("select lib_id from m_authoperate where id = 77")).toString(), kLibId);

    cpGetAcsLibrary(77);
    EXPECT_TRUE(paryAcsLibrary.isEmpty());  // no library has that id

    // Without the pin the same call hands out every library of kind 1.
    Query off(con);
    off.execSql(QStringLiteral("set standard_conforming_strings = off"));
    cpGetAcsLibrary(77);
    EXPECT_GT(paryAcsLibrary.size(), 1);
}

}  // namespace
