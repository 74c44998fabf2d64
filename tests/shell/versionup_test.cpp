/*
 * Runs the upgrade cpDataBaseVersionUp against a throwaway database loaded from an older fixture
 * and compares the schema, seed rows and operator rights it leaves with expected values.
 * OlderDatabase creates that database and points the globals pconMain and pstrLibCode at it, so
 * the upgrade and the query helpers work there until its destructor puts them back. The tests read
 * results through scalar() and compare catalogue() snapshots to show that a repeated or resumed
 * run ends in the same state. Some tests make a step fail through the global hook
 * pfVersionUpStepDone. Two OlderDatabase objects must not live at once, because they share one
 * database name and the same globals.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <map>

#include "tests/support/Utf8.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/DbError.h"
#include "shell/Login.h"
#include "shell/VersionUp.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

using bokla::test::q;

// A database cannot be dropped over a connection to itself, so creating and dropping go through
// this separate connection to the postgres database. It is opened on first use, reopened if found
// closed, and shared by the tests of the process.
db::Connection& admin() {
    static db::Connection c;
    if (!c.isOpen()) c.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    return c;
}

// A database loaded from the older-version fixture; pconMain and the library point at it
// while the object lives.
class OlderDatabase {
public:
    // The name is the same on each run, so a copy left by an aborted run is dropped first; "with
    // (force)" ends sessions still connected to it.
    OlderDatabase() : mName(test::dbName() + QStringLiteral("_old")) {
        db::Query a(admin());
        a.execSql(QStringLiteral("drop database if exists ") + mName + QStringLiteral(" with (force)"));
        // PostgreSQL accepts an encoding or locale that differs from the template's just with
        // template0. The C locale sorts text by bytes, the same on every machine.
        a.execSql(QStringLiteral("create database ") + mName +
                  QStringLiteral(" owner boklauser template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'"));
        mConn.open(cfDbConnecString(QString(), mName));
        db::Query load(mConn);
        load.execSql(QString::fromUtf8(
            test::readFile(test::sourceDir() + QStringLiteral("tests/shell/data/older-database.sql"))));
        // Caches are closed before the globals change, here and in the destructor, so that values
        // read from one database are not used with the other.
        cpCloseAllCaches();
        mSavedMain = pconMain;
        mSavedLib = pstrLibCode;
        pconMain = &mConn;
        pstrLibCode = QStringLiteral("001");
    }
    // The order matters: caches are closed first, the globals go back before mConn is closed so
    // that they do not refer to a closed connection, and the drop comes last, over admin().
    ~OlderDatabase() {
        cpCloseAllCaches();
        pconMain = mSavedMain;
        pstrLibCode = mSavedLib;
        mConn.close();
        // A destructor is noexcept by default, so an exception leaving it would end the whole test
        // program. A failed drop is reported as a test failure instead.
        try {
            db::Query a(admin());
            a.execSql(QStringLiteral("drop database if exists ") + mName + QStringLiteral(" with (force)"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    void exec(const QString& sql) {
        db::Query x(mConn);
        x.execSql(sql);
    }
    // Gives the first column of the first row. Without a row the QVariant is invalid, which
    // toInt() turns into 0 and toString() into an empty text, so a missing row and a real 0 look
    // alike to the caller.
    QVariant scalar(const QString& sql) {
        db::Query x(mConn);
        x.openSql(sql);
        return x.eof() ? QVariant() : x.value(0);
    }
    // The name is compared as it stands, so it has to be in the lower case PostgreSQL stores for
    // unquoted names. Tables of other schemas do not count.
    bool tableExists(const QString& t) {
        return scalar(QStringLiteral("select count(*) from pg_tables where schemaname = 'public' and tablename = '") +
                      t + QStringLiteral("'"))
                   .toInt() == 1;
    }
    // Columns, indexes, owners and row counts of schema public, one line each.
    QStringList catalogue() {
        // The queries are sorted, so two lists can be compared with ==. Rows enter by their number
        // alone: a changed value in an existing row does not show.
        QStringList out;
        db::Query x(mConn);
        // In SQL, joining text with a null gives null, so without coalesce a column with no length
        // or no default would lose its whole line.
        x.openSql(QStringLiteral(
            "select table_name || '.' || ordinal_position || ' ' || column_name || ' ' || data_type || ' ' || "
            "coalesce(character_maximum_length::text, '') || ' ' || is_nullable || ' ' || coalesce(column_default, '') "
            "from information_schema.columns where table_schema = 'public' order by table_name, ordinal_position"));
        for (; !x.eof(); x.next()) out << x.value(0).toString();
        x.openSql(QStringLiteral("select indexdef from pg_indexes where schemaname = 'public' order by indexname"));
        for (; !x.eof(); x.next()) out << x.value(0).toString();
        x.openSql(QStringLiteral("select tablename || ' ' || tableowner from pg_tables where schemaname = 'public' "
                                 "order by tablename"));
        QStringList tables;
        for (; !x.eof(); x.next()) {
            out << x.value(0).toString();
            // The line just added starts with the table's name, so the part before the first blank
            // is the name: "book_list boklauser" gives "book_list".
            tables << x.value(0).toString().section(QLatin1Char(' '), 0, 0);
        }
        for (const QString& t : tables)
            out << t + QStringLiteral(" rows ") + scalar(QStringLiteral("select count(*) from ") + t).toString();
        return out;
    }

private:
    QString mName;
    // pconMain holds the address of this member while the object lives, so the object has to stay
    // where it was built.
    db::Connection mConn;
    // Borrowed, not owned: the destructor puts the pointer back and does not delete it.
    db::Connection* mSavedMain = nullptr;
    QString mSavedLib;
};

// Restores the step hook however the test ends.
struct StepHookGuard {
    // The hook is global and its lambda may hold references to locals of the test. Left set, it
    // would run in later tests with those locals gone.
    ~StepHookGuard() { pfVersionUpStepDone = nullptr; }
};

const QStringList kCreatedTables = {"ill_lend",
                                    "ill_lend_book",
                                    "ill_borrow",
                                    "ill_borrow_book",
                                    "ill_borrow_book_log",
                                    "tmp_ill_school",
                                    "readers_inter",
                                    "book_item1",
                                    "book_item2",
                                    "book_item3",
                                    "book_list",
                                    "tmp_ill_lend",
                                    "tmp_ill_lend_book",
                                    "tmp_ill_borrow",
                                    "tmp_ill_borrow_book",
                                    "tmp_ill_borrow_book_log",
                                    "tmp_bookio_book",
                                    "tmp_bookio_book_aboutwriter",
                                    "tmp_bookio_book_contents",
                                    "tmp_bookio_book_item",
                                    "tmp_bookio_book_keyword",
                                    "tmp_bookio_book_local",
                                    "tmp_bookio_book_studylist",
                                    "tmp_bookio_book_writer",
                                    "tmp_book_tablein"};

// The catalogue after an undisturbed upgrade, built on the first call and kept for the process. It
// makes an OlderDatabase of its own, so a test has to call it before creating one; otherwise the
// forced drop would remove the database under the test.
QStringList referenceCatalogue() {
    static QStringList ref;
    if (ref.isEmpty()) {
        OlderDatabase db;
        cpDataBaseVersionUp();
        ref = db.catalogue();
    }
    return ref;
}

}  // namespace

TEST(VersionUp, OlderDatabaseComesUpAndASecondRunChangesNothing) {
    OlderDatabase db;
    cpDataBaseVersionUp();
    for (const QString& t : kCreatedTables) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_TRUE(db.tableExists(t));
        EXPECT_EQ(
            db.scalar(QStringLiteral("select tableowner from pg_tables where tablename = '") + t + "'").toString(),
            QStringLiteral("boklauser"));
    }
    // Added columns follow the old ones in their order; the index only on book_local.
    EXPECT_EQ(db.scalar("select string_agg(column_name, ',' order by ordinal_position) from information_schema.columns "
                        "where table_name = 'book_local'")
                  .toString(),
              QStringLiteral("lib_id,accn,book_id,class_mark,ill_flg,ill_lib_id,ill_lib_name,ill_term_date,ill_barcode,"
                             "ill_return_date"));
    // The stored definition is compared as a whole, so one check covers schema, table, method and
    // column.
    EXPECT_EQ(db.scalar("select indexdef from pg_indexes where indexname = 'book_local_idx3'").toString(),
              QStringLiteral("CREATE INDEX book_local_idx3 ON public.book_local USING btree (ill_flg)"));
    // The backslash makes the underscore literal, as a bare one in LIKE matches any character. The
    // six are the ill_ columns also listed for book_local above.
    EXPECT_EQ(db.scalar("select count(*) from information_schema.columns where table_name = 'tmp_book_local' "
                        "and column_name like 'ill\\_%'")
                  .toInt(),
              6);
    // Type and length are joined without a blank: "character varying" and 250.
    EXPECT_EQ(db.scalar("select data_type || character_maximum_length from information_schema.columns "
                        "where table_name = 'tmp_reading_user' and column_name = 'user_name_yomi'")
                  .toString(),
              QStringLiteral("character varying250"));
    EXPECT_EQ(db.scalar("select data_type from information_schema.columns where table_name = 'm_bk_label' "
                        "and column_name = 'print_ndc'")
                  .toString(),
              QStringLiteral("smallint"));
    // Keys and indexes as defined, indexes numbered in their order.
    EXPECT_EQ(db.scalar("select string_agg(indexname || ':' || substring(indexdef from '\\((.*)\\)'), ' ' order by "
                        "indexname) from pg_indexes where tablename = 'ill_borrow_book_log'")
                  .toString(),
              QStringLiteral("ill_borrow_book_log_idx1:ill_code, detailno ill_borrow_book_log_idx2:inp_kbn "
                             "ill_borrow_book_log_idx3:ret_kbn ill_borrow_book_log_pkey:id"));
    EXPECT_EQ(db.scalar("select pg_get_constraintdef(oid) from pg_constraint where conname = 'tmp_book_tablein_pkey'")
                  .toString(),
              QStringLiteral("PRIMARY KEY (client_key, row_no)"));
    EXPECT_EQ(db.scalar("select character_maximum_length from information_schema.columns where table_name = "
                        "'tmp_book_tablein' and column_name = 'client_key'")
                  .toInt(),
              250);
    EXPECT_EQ(db.scalar("select count(*) from information_schema.columns where table_name = 'tmp_bookio_book'").toInt(),
              118);
    EXPECT_EQ(db.scalar("select column_default from information_schema.columns where table_name = 'readers_inter' "
                        "and column_name = 'comment_kind'")
                  .toString(),
              QStringLiteral("0"));
    // Seeds of the current library only.
    EXPECT_EQ(db.scalar("select count(*) || '/' || count(*) filter (where lib_id = '001') from book_item1").toString(),
              QStringLiteral("2/2"));
    EXPECT_EQ(db.scalar("select count(*) from book_item2 where lib_id = '001'").toInt(), 4);
    // Both names are joined and sorted by id, so the expected text fixes which belong together as
    // well as their order.
    EXPECT_EQ(db.scalar("select string_agg(kind_name || show_name, ',' order by id) from book_item3 "
                        "where book_item1_id = 2 and book_item2_id = 1")
                  .toString(),
              q("１年低学年,２年低学年,３年中学年,４年中学年,５年高学年,６年高学年"));
    EXPECT_EQ(db.scalar("select count(*) from book_item3").toInt(), 24);
    // The sort is by menudiv_id first, which puts 3/11 ahead of the three buttons of group 4.
    EXPECT_EQ(db.scalar("select string_agg(menudiv_id || '/' || id || ' ' || btn_name, ',' order by menudiv_id, id) "
                        "from m_menu where (menudiv_id, id) in ((4,12),(4,13),(4,14),(3,11))")
                  .toString(),
              q("3/11 TRC MARC取込,4/12 相互貸借,4/13 相互貸借台帳,4/14 ブックリスト"));
    // Layout 19 starts with the margins of layout 16.
    EXPECT_EQ(db.scalar("select leftmargin || ',' || topmargin || ',' || sync_flg from m_lib_margin "
                        "where lib_id = '001' and id = 19")
                  .toString(),
              QStringLiteral("7,9,1"));

    // Taken before the second run. The list holds row counts too, so seeds inserted twice would
    // show as a difference.
    const QStringList first = db.catalogue();
    cpDataBaseVersionUp();
    EXPECT_EQ(db.catalogue(), first);
}

// The loan screens' work copies carry their table's columns behind the workstation key,
// without the time stamps but for the log's, and the key in front of the table's own.
TEST(VersionUp, WorkCopiesOfTheLoanTables) {
    OlderDatabase db;
    cpDataBaseVersionUp();
    // The columns are given in table order and the key as pg_get_constraintdef prints it, since
    // both are compared as plain text.
    struct Case {
        const char* table;
        const char* columns;
        const char* key;
    } cases[] = {
        {"tmp_ill_lend",
         "client_key,id,ill_code,brw_lib_id,brw_lib_name,ins_date,rental_date,term_date,return_date,inspect_date,"
         "len_status,valid_flg",
         "PRIMARY KEY (client_key, id)"},
        {"tmp_ill_lend_book", "client_key,id,detailno,accn,barcode,book_detail,ret_read",
         "PRIMARY KEY (client_key, id, detailno)"},
        {"tmp_ill_borrow",
         "client_key,id,ill_code,len_lib_id,len_lib_name,rental_date,term_date,borrow_date,return_date,brw_status,"
         "valid_flg",
         "PRIMARY KEY (client_key, id)"},
        {"tmp_ill_borrow_book", "client_key,id,detailno,accn,barcode,title,seikyu,book_detail,brw_read,ret_read",
         "PRIMARY KEY (client_key, id, detailno)"},
        {"tmp_ill_borrow_book_log",
         "client_key,id,ill_code,detailno,book_detail,inp_kbn,ret_kbn,instime,updtime,inspect_time,accept_time,"
         "inspect_ret_time,return_time",
         "PRIMARY KEY (client_key, id)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString t = QLatin1String(c.table);
        // Sorted by position, the joined names reveal a column in the wrong place as well as a
        // missing or extra one.
        EXPECT_EQ(
            db.scalar("select string_agg(column_name, ',' order by ordinal_position) from information_schema.columns "
                      "where table_schema = 'public' and table_name = '" +
                      t + "'")
                .toString(),
            QLatin1String(c.columns));
        // Relies on the name PostgreSQL gives an unnamed primary key: the table's name followed by
        // _pkey.
        EXPECT_EQ(db.scalar("select pg_get_constraintdef(oid) from pg_constraint where conname = '" + t + "_pkey'")
                      .toString(),
                  QLatin1String(c.key));
        // Three values run together: the type, the length 50, and NO for is_nullable.
        EXPECT_EQ(
            db.scalar("select data_type || character_maximum_length || is_nullable from information_schema.columns "
                      "where table_name = '" +
                      t + "' and column_name = 'client_key'")
                .toString(),
            QStringLiteral("character varying50NO"));
        EXPECT_EQ(db.scalar("select count(*) from pg_indexes where tablename = '" + t + "'").toInt(),
                  1);  // the key's only
    }
}

TEST(VersionUp, OperatorRights) {
    OlderDatabase db;
    cpDataBaseVersionUp();
    // Puts an operator's rights to the four buttons into one text, such as "3/11=0 4/12=1". The
    // coalesce gives an empty text when there are no rows, which keeps operator 4, who has none,
    // apart from operator 3, whose rows all hold 0.
    auto rights = [&](int op) {
        return db
            .scalar(QStringLiteral("select coalesce(string_agg(menudiv_id || '/' || menu_id || '=' || valid_flg, "
                                   "' ' order by menudiv_id, menu_id), '') from m_opemenu where authoperate_id = ") +
                    QString::number(op) + " and (menudiv_id, menu_id) in ((4,12),(4,13),(4,14),(3,11))")
            .toString();
    };
    struct Case {
        const char* name;
        int op;
        const char* rights;
    };
    // The first m_library row has marc_select 1: (3, 11) is 0 for everyone.
    const Case cases[] = {
        {"administrator of the library", 1, "3/11=0 4/12=1 4/13=1 4/14=1"},
        {"other operator; (4,12) rewritten in the run that added the button, (4,13) kept", 2,
         "3/11=0 4/12=0 4/13=1 4/14=0"},
        {"operator bound to no library", 3, "3/11=0 4/12=0 4/13=0 4/14=0"},
        {"operator of another library", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rights(c.op), q(c.rights));
    }
    // An operator added later gets the rows at the next run; existing rows stay.
    db.exec(QStringLiteral("insert into m_authoperate (id, lib_id, auth_name) values (5, '001', '管理者')"));
    // The first run left 0 here. The button exists by now, so the next run must not rewrite this
    // row and the 1 has to stay.
    db.exec(QStringLiteral("update m_opemenu set valid_flg = 1 where authoperate_id = 2 and menu_id = 12"));
    // From now on a new row for (3, 11) gets 1. Operator 5 shows this, while operator 2 keeps the
    // 0 written under the earlier setting.
    db.exec(QStringLiteral("update m_library set marc_select = 0 where id = '001'"));
    cpDataBaseVersionUp();
    EXPECT_EQ(rights(5), q("3/11=1 4/12=1 4/13=1 4/14=1"));
    EXPECT_EQ(rights(2), q("3/11=0 4/12=1 4/13=1 4/14=0"));
}

TEST(VersionUp, FailedStepLeavesTheLastFinishedStepAndTheNextRunCompletes) {
    // Fetched before the loop, because it creates and drops a database of the same name as those
    // made below.
    const QStringList reference = referenceCatalogue();
    struct Case {
        const char* name;
        // The step number at which the hook throws.
        int failAt;
        const char* doneTable;     // made by the step before
        const char* missingTable;  // made by the failed step
    };
    const Case cases[] = {
        {"book_list of step 8", 8, "book_item3", "book_list"},
        {"book_item1 and its seeds of step 5", 5, "readers_inter", "book_item1"},
        {"exchange tables of step 13", 13, "tmp_ill_borrow_book_log", "tmp_bookio_book"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlderDatabase db;
        {
            // The inner block ends the guard's life, and with it the hook, before the upgrade is
            // run again. Otherwise the second run would stop at the same step.
            StepHookGuard guard;
            // Throwing here has to undo the work of the step itself, so the upgrade must call the
            // hook before that step is committed.
            pfVersionUpStepDone = [&](int step) {
                if (step == c.failAt) throw db::DbError(QStringLiteral("XX000"), QStringLiteral("injected"));
            };
            // The error has to reach the caller rather than be swallowed by the upgrade.
            EXPECT_THROW(cpDataBaseVersionUp(), db::DbError);
        }
        EXPECT_TRUE(db.tableExists(q(c.doneTable)));
        EXPECT_FALSE(db.tableExists(q(c.missingTable)));
        // PostgreSQL refuses further statements in a failed transaction, so one left open would
        // stop the next run at its first query.
        EXPECT_FALSE(pconMain->inTransaction());
        cpDataBaseVersionUp();
        // Equal to the undisturbed run, row counts included: the resumed run neither skips seeds
        // nor inserts them twice.
        EXPECT_EQ(db.catalogue(), reference);
    }
}

TEST(VersionUp, ButtonsAndRightsCommitTogether) {
    OlderDatabase db;
    {
        StepHookGuard guard;
        // Step 10 fails after the tables of the earlier steps are committed, which the check for
        // book_list below confirms.
        pfVersionUpStepDone = [](int step) {
            if (step == 10) throw db::DbError(QStringLiteral("XX000"), QStringLiteral("injected"));
        };
        EXPECT_THROW(cpDataBaseVersionUp(), db::DbError);
    }
    EXPECT_TRUE(db.tableExists(QStringLiteral("book_list")));
    // No button may remain from the failed step. If buttons were committed without their rights,
    // the next run would find them present and leave the old right to (4, 12) as it was.
    EXPECT_EQ(db.scalar("select count(*) from m_menu").toInt(), 2);
    cpDataBaseVersionUp();
    // The resumed run is the one that adds the button, so it still rewrites (4, 12).
    EXPECT_EQ(db.scalar("select valid_flg from m_opemenu where authoperate_id = 2 and menudiv_id = 4 and menu_id = 12")
                  .toInt(),
              0);
}

TEST(VersionUp, TableOfTheSameNameInAnotherSchemaDoesNotCount) {
    OlderDatabase db;
    // These decoys carry names the upgrade creates in public. A lookup that ignored the schema
    // would take them for the real tables and skip the creation.
    db.exec(QStringLiteral("create schema other; create table other.book_list (x integer); "
                           "create table other.tmp_bookio_book (x integer)"));
    auto query = cfMkQuery();
    EXPECT_FALSE(cfCheckTableExists(*query, QStringLiteral("book_list")));
    // The name is found whatever its case, and the same holds for column names below. An empty
    // name gives false.
    EXPECT_TRUE(cfCheckTableExists(*query, QStringLiteral("Book_Local")));
    EXPECT_FALSE(cfCheckTableExists(*query, QString()));
    EXPECT_TRUE(cfCheckColumnExists(*query, QStringLiteral("BOOK_LOCAL"), QStringLiteral("Class_Mark")));
    // Column x belongs to the decoy in the other schema, so it must not be found.
    EXPECT_FALSE(cfCheckColumnExists(*query, QStringLiteral("book_list"), QStringLiteral("x")));
    EXPECT_FALSE(cfCheckColumnExists(*query, QStringLiteral("book_local"), QString()));
    cpDataBaseVersionUp();
    EXPECT_TRUE(db.tableExists(QStringLiteral("book_list")));
    EXPECT_TRUE(db.tableExists(QStringLiteral("tmp_bookio_book")));
    // Twelve columns prove that the real table was made; the decoy has one.
    EXPECT_EQ(db.scalar("select count(*) from information_schema.columns where table_schema = 'public' and "
                        "table_name = 'book_list'")
                  .toInt(),
              12);
}

TEST(VersionUp, AddColumnStopsAtTheFirstErrorAndKeepsTheTransactionUsable) {
    OlderDatabase db;
    auto query = cfMkQuery();
    // One transaction spans the three calls. In PostgreSQL an error makes the rest of a
    // transaction fail unless it is rolled back to a savepoint, so the success of the second call
    // shows that the first one's error was contained.
    db::Transaction t(*pconMain);
    EXPECT_FALSE(cfAddColumn(*query, QStringLiteral("no_such_table"), QStringLiteral("c"), QStringLiteral("smallint"),
                             QStringLiteral("update m_school set hasu = 9")));
    EXPECT_EQ(db.scalar("select max(hasu) from m_school").toInt(), 2);  // the follow-up did not run
    EXPECT_TRUE(cfAddColumn(*query, QStringLiteral("m_school"), QStringLiteral("c"), QStringLiteral("smallint"),
                            QStringLiteral("update m_school set c = 3")));
    // Here the column can be added but the follow-up fails. The call has to take the column back
    // as well, which the last check of this test confirms after the commit.
    EXPECT_FALSE(cfAddColumn(*query, QStringLiteral("m_school"), QStringLiteral("d"), QStringLiteral("smallint"),
                             QStringLiteral("update m_school set no_such_column = 1")));
    t.commit();
    // Two schools with 3 each make 6, so both the new column and its follow-up survived the
    // failures around them.
    EXPECT_EQ(db.scalar("select sum(c) from m_school").toInt(), 6);
    EXPECT_FALSE(cfCheckColumnExists(*query, QStringLiteral("m_school"), QStringLiteral("d")));
}

TEST(VersionUp, DiscountResetOfTheSetupFileRunsOnce) {
    OlderDatabase db;
    // The path lies under the program's directory and not in the database, so dropping the
    // database does not remove the file.
    const QString file = GetPath() + QStringLiteral("setup/ver.reg");
    // Removes the file however the test ends, since one left behind would reset the discounts in
    // later upgrades. If there is no file, remove() just returns false.
    struct FileGuard {
        QString path;
        ~FileGuard() { QFile::remove(path); }
    } guard{file};
    // One "nebiki_ritu/hasu" pair per school in id order, so "0.15/1 0.2/2" stands for two
    // schools.
    auto discounts = [&] {
        return db.scalar("select string_agg(nebiki_ritu || '/' || hasu, ' ' order by id) from m_school").toString();
    };
    cpDataBaseVersionUp();
    EXPECT_EQ(discounts(), QStringLiteral("0.15/1 0.2/2"));  // no file: untouched

    // The file is empty: its presence is enough to start the reset.
    test::writeFile(file, QByteArray());
    cpDataBaseVersionUp();
    EXPECT_EQ(discounts(), QStringLiteral("0/0 0/0"));
    db.exec(QStringLiteral("update m_school set nebiki_ritu = 0.1, hasu = 1 where id = '1'"));
    cpDataBaseVersionUp();
    EXPECT_EQ(discounts(), QStringLiteral("0.1/1 0/0"));  // set after the reset: kept
    // One marker row after three runs: the reset was logged in the second and not repeated in the
    // third.
    EXPECT_EQ(db.scalar("select count(*) from verup_log where naiyo = '" + q(kDiscountResetMarker) + "'").toInt(), 1);
}

TEST(VersionUp, MarginRowWaitsForLayout16) {
    OlderDatabase db;
    // Takes away the row of layout 16, from which the margins of layout 19 are copied, so the
    // first run has no source and must add nothing.
    db.exec(QStringLiteral("delete from m_lib_margin"));
    cpDataBaseVersionUp();
    EXPECT_EQ(db.scalar("select count(*) from m_lib_margin").toInt(), 0);
    // Both libraries now have a layout 16, but the current one is 001. The next run has to add its
    // row 19 with 3 and 4 and none for 002, though an earlier run found nothing to copy.
    db.exec(QStringLiteral("insert into m_lib_margin (lib_id, id, leftmargin, topmargin) values ('001', 16, 3, 4), "
                           "('002', 16, 5, 6)"));
    cpDataBaseVersionUp();
    EXPECT_EQ(db.scalar("select string_agg(lib_id || ':' || leftmargin || ',' || topmargin, ' ') from m_lib_margin "
                        "where id = 19")
                  .toString(),
              QStringLiteral("001:3,4"));
}

TEST(VersionUp, RunsWhenALoginSetsTheLibrary) {
    OlderDatabase db;
    // The test does not call the upgrade itself, so the new table shows that setting the library
    // leads to it.
    cpAfterLibrarySet(nullptr);
    EXPECT_TRUE(db.tableExists(QStringLiteral("tmp_book_tablein")));
}

TEST(VersionUp, TestDatabaseIsUpToDate) {
    // The template is schema + data + the upgrade: a run finds nothing to do. Only the
    // template's own operator counts: other tests of this binary add operators of their own.
    auto snapshot = [] {
        // Joins three numbers: the indexes, the columns and the rights of operator 1. It reads
        // through test::scalar, as this test works on the shared test database and creates no
        // OlderDatabase.
        return test::scalar(
                   QStringLiteral(
                       "select count(*) || '/' || (select count(*) from information_schema.columns where table_schema = "
                       "'public') || '/' || (select count(*) from m_opemenu where authoperate_id = 1) from pg_indexes where schemaname = 'public'"))
            .toString();
    };
    const QString before = snapshot();
    cpDataBaseVersionUp();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from book_item3")).toInt(), 24);
}

TEST(VersionUp, InstalledLoansGetTheCounterCountIndex) {
    // An installed database with the plain user index of loans: the covering one takes its place.
    OlderDatabase db;
    // The fixture has no rental table, or this statement would fail. The other tests therefore
    // show that the upgrade also gets by without one.
    db.exec(QStringLiteral(
        "create table rental (lib_id varchar(10), id integer, accn varchar(20), user_id varchar(20), rental_date date,"
        " return_date date, edit_date date, updtime timestamp, sync_flg smallint, l_ren_id varchar(20),"
        " rental_flg smallint, valid_flg smallint, primary key (lib_id, id))"));
    // This index is missing from the expected list below: the upgrade has to drop it as well as
    // add its successor.
    db.exec(QStringLiteral("create index rental_user on rental (lib_id, user_id)"));
    cpDataBaseVersionUp();
    // The pattern keeps what follows "btree ", which is the columns, the included columns and the
    // condition. The primary key's index is left out by name.
    EXPECT_EQ(
        db.scalar(
              "select string_agg(indexname || ':' || substring(indexdef from 'btree (.*)$'), ' ' order by indexname)"
              " from pg_indexes where tablename = 'rental' and indexname <> 'rental_pkey'")
            .toString(),
        QStringLiteral("rental_copy_return:(lib_id, accn, return_date DESC) "
                       "rental_one_open_loan:(lib_id, accn) WHERE ((return_date IS NULL) AND (valid_flg = 1)) "
                       "rental_open_user:(lib_id, user_id) WHERE (return_date IS NULL) "
                       "rental_sync_pending:(id) WHERE (sync_flg = 1) "
                       "rental_user_counted:(lib_id, user_id) INCLUDE (id, rental_date, return_date, l_ren_id, "
                       "rental_flg, valid_flg)"));
    const QStringList first = db.catalogue();
    cpDataBaseVersionUp();
    EXPECT_EQ(db.catalogue(), first);
}

// A database made with the earlier body of the piece function (a substr at each position walks a
// multibyte text from its start) gets the linear one. The pieces are the same for every text, so
// the index over it stays valid; a second run writes nothing.
TEST(VersionUp, TheShortPieceFunctionGetsItsLinearBody) {
    OlderDatabase db;
    // The earlier body gives the single characters followed by each pair of neighbours: "ab"
    // becomes a, b, ab, and "a" just a.
    const QString body = QStringLiteral(
        " returns text[] language sql immutable strict parallel safe"
        " return string_to_array(t, null) || array(select substr(t, i, 2) from generate_series(1, length(t) - 1) i)");
    db.exec(QStringLiteral("create function marc_short_grams(t text)") + body);
    // A second copy for comparison, which the upgrade leaves alone. It lasts as long as the
    // session and has to be called with its schema, as PostgreSQL does not search pg_temp for
    // functions.
    db.exec(QStringLiteral("create function pg_temp.earlier_grams(t text)") + body);
    db.exec(QStringLiteral("create table book (book_id integer primary key, sk_title text)"));
    db.exec(QStringLiteral("insert into book values (1, '`図書館の本``としょかん`')"));
    // The index depends on the function, so the upgrade has to replace the body in place: a plain
    // drop of the function would be refused.
    db.exec(QStringLiteral("create index book_sk_title_grams on book using gin (marc_short_grams(sk_title))"));
    cpDataBaseVersionUp();
    const QString installed =
        QStringLiteral("select pg_get_function_sqlbody('public.marc_short_grams(text)'::regprocedure)");
    // The left side reads the upgraded database and the right side the shared test database, so
    // both ways have to end in the same body. The next check makes sure that this is not the
    // earlier one on both sides.
    EXPECT_EQ(db.scalar(installed).toString(), test::scalar(installed).toString());
    EXPECT_FALSE(db.scalar(installed).toString().contains(QLatin1String("generate_series")));
    // The surrogate pairs are the case where the counts differ: Qt holds that text in 6 units,
    // PostgreSQL sees 4 characters, and the result is 4 + 3 = 7 pieces.
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"one character", QStringLiteral("a")},
        {"two characters", QStringLiteral("ab")},
        {"ASCII", QStringLiteral("library")},
        {"kana", q("としょかん カナ")},
        {"kanji", q("図書館")},
        {"surrogate pairs", QString::fromUcs4(U"\U00020BB7野家\U00029E3D")},
        {"spaces", QStringLiteral(" a  b ")},
        {"a key list", q("`本``ほん`")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString t = cfAddQuote(c.text);
        // Compared as text, the arrays have to agree in order as well as in content.
        EXPECT_EQ(db.scalar(QStringLiteral("select marc_short_grams(%1)::text").arg(t)).toString(),
                  db.scalar(QStringLiteral("select pg_temp.earlier_grams(%1)::text").arg(t)).toString());
    }
    // For a single row the planner would prefer to scan the table. With that discouraged, the
    // query goes through the index, whose entries were made with the earlier body.
    db.exec(QStringLiteral("set enable_seqscan = off"));
    // '書館' lies within the first key, and '`と' is the opening quote of the second with its first
    // character, so the one row matches.
    EXPECT_EQ(
        db.scalar(QStringLiteral("select count(*) from book where marc_short_grams(sk_title) @> array['書館', '`と']"))
            .toInt(),
        1);
    db.exec(QStringLiteral("reset enable_seqscan"));
    // Linear in the text: a title of 200,000 characters in well under a second.
    QElapsedTimer took;
    took.start();
    // 200,000 characters give 200,000 single pieces and 199,999 pairs, 399,999 in all.
    EXPECT_EQ(db.scalar(QStringLiteral("select cardinality(marc_short_grams(repeat('図書', 100000)))")).toInt(),
              399999);
    EXPECT_LT(took.elapsed(), 1000);
    // xmin names the transaction that wrote the row. Replacing a function writes its row anew even
    // with an identical body, so an unchanged xmin shows that the second run did not replace it.
    const QString written =
        QStringLiteral("select xmin::text from pg_proc where oid = 'public.marc_short_grams(text)'::regprocedure");
    const QString before = db.scalar(written).toString();
    cpDataBaseVersionUp();
    EXPECT_EQ(db.scalar(written).toString(), before);
}
