// The work database: conv.zip, the writers' column conditions and failures, the adjustment
// passes and the user-id upper-casing, on the real server.
#include <gtest/gtest.h>

#include <QDir>

#include "foundation/SettingsFile.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/AdjustPasses.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Builds a record from name and value pairs. A name that is not given stays unset, which the
// writer tests use to see how missing fields are treated. The source text goes into inData, which
// the failure log prints as the data the record came from.
TRecord recordOf(std::initializer_list<QPair<QString, QString>> fields, const QString& source = QString()) {
    TRecord r;
    for (const auto& f : fields) r.set(f.first, f.second);
    r.inData = source;
    return r;
}
}  // namespace

TEST(WorkDb, ConvZipMakesTheCarriedTables) {
    // A foreign table is put in first to show that the rebuild clears the database instead of
    // adding to what is there. "if not exists" keeps the statement valid when an interrupted run
    // has left the table.
    workExec(QStringLiteral("create table if not exists left_over (a int)"));
    rebuildWorkDb();
    EXPECT_EQ(workScalar(QStringLiteral("select count(*) from pg_tables where tablename = 'left_over'")).toInt(), 0);
    // A sample of the carried tables, each expected exactly once in the public schema.
    for (const char* t : {"rental", "m_user", "m_user_history", "m_library_yobi", "m_use_limit", "book_local"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(
            workScalar(QStringLiteral("select count(*) from pg_tables where schemaname = 'public' and tablename = '%1'")
                           .arg(QLatin1String(t)))
                .toInt(),
            1);
    }
    // Same columns as the live table, so the copy carries every one.
    EXPECT_EQ(
        workScalar(QStringLiteral("select count(*) from information_schema.columns where table_name = 'rental'"))
            .toInt(),
        scalar(QStringLiteral("select count(*) from information_schema.columns where table_name = 'rental'")).toInt());
}

TEST(WorkDb, ColumnConditions) {
    // Each case pairs one column condition with one value. A number that cannot be read counts as
    // -1: a word is refused by 0 to 100 but accepted by -1 to 1. 2147483648 is one more than the
    // largest 32-bit int and is left out by the "other than -1" condition as a word is.
    struct Case {
        const char* name;
        TColumn col;
        QString value;
        bool written;
    } cases[] = {
        {"always, empty", cText(QStringLiteral("c")), QString(), true},
        {"not empty, empty", cTextNe(QStringLiteral("c")), QString(), false},
        {"not empty, text", cTextNe(QStringLiteral("c")), QStringLiteral("x"), true},
        {"other than -1: -1", cIntNot1(QStringLiteral("c")), QStringLiteral("-1"), false},
        {"other than -1: a word", cIntNot1(QStringLiteral("c")), QStringLiteral("abc"), false},
        {"other than -1: 0", cIntNot1(QStringLiteral("c")), QStringLiteral("0"), true},
        {"0 to 100: 101", cIntIn(QStringLiteral("c"), 0, 100), QStringLiteral("101"), false},
        {"0 to 100: -1", cIntIn(QStringLiteral("c"), 0, 100), QStringLiteral("-1"), false},
        {"0 to 100: a word", cIntIn(QStringLiteral("c"), 0, 100), QStringLiteral("x"), false},
        {"0 to 100: empty", cIntIn(QStringLiteral("c"), 0, 100), QString(), false},
        {"0 to 100: 100", cIntIn(QStringLiteral("c"), 0, 100), QStringLiteral("100"), true},
        {"-1 to 1: a word counts as -1", cIntIn(QStringLiteral("c"), -1, 1), QStringLiteral("x"), true},
        {"0 or more: 0", cIntNonNeg(QStringLiteral("c")), QStringLiteral("0"), true},
        {"0 or more: -3", cIntNonNeg(QStringLiteral("c")), QStringLiteral("-3"), false},
        {"beyond 32 bits", cIntNot1(QStringLiteral("c")), QStringLiteral("2147483648"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the condition is asked here; no table is written. The record has the single field
        // the column names.
        EXPECT_EQ(cfColumnWritten(c.col, recordOf({{QStringLiteral("c"), c.value}})), c.written);
    }
}

TEST(WorkDb, WriterWritesBindsAndStopsAtTheFailingRecord) {
    rebuildWorkDb();
    TWriterDef def;
    def.table = QStringLiteral("m_class");
    // class_name is an unconditional text, so it is written even for a record that lacks it.
    // sync_flg goes in only from 0 to 100 and instime only when not empty; a column left out of
    // the insert takes the table's default.
    def.columns = {cText(QStringLiteral("lib_id")),
                   cText(QStringLiteral("id")),
                   cText(QStringLiteral("class_name")),
                   cInt(QStringLiteral("valid_flg")),
                   cIntIn(QStringLiteral("sync_flg"), 0, 100),
                   cTextNe(QStringLiteral("instime"))};
    // The first record lacks class_name and has a sync_flg of 101, just beyond the range. The
    // second has a quote and a comment mark in its id, which must be stored as plain text because
    // values are bound and not pasted into the statement.
    TRecords recs{recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                            {QStringLiteral("id"), QStringLiteral("01")},
                            {QStringLiteral("valid_flg"), QStringLiteral("1")},
                            {QStringLiteral("sync_flg"), QStringLiteral("101")},
                            {QStringLiteral("instime"), QStringLiteral("2009/04/01 10:20:30")}}),
                  recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                            {QStringLiteral("id"), QStringLiteral("02'; drop--")},
                            {QStringLiteral("class_name"), QStringLiteral("二組")},
                            {QStringLiteral("valid_flg"), QStringLiteral("0")},
                            {QStringLiteral("sync_flg"), QStringLiteral("3")}})};
    MsgRecorder boxes;
    ASSERT_TRUE(fWriteTable(workDb(), def, recs));
    // The writer takes the records by reference and empties the list, so a caller cannot use them
    // again after the call.
    EXPECT_TRUE(recs.isEmpty());
    EXPECT_EQ(
        workScalar(QStringLiteral(
                       "select concat_ws('|', class_name = '', sync_flg, instime::text) from m_class where id = '01'"))
            .toString(),
        QStringLiteral("t|0|2009-04-01 10:20:30"));  // empty text (not NULL), default sync, the time as text
    // Finding the row by '02%' shows that the id with the quote went in as data and that the row
    // is complete.
    EXPECT_EQ(workScalar(QStringLiteral("select class_name from m_class where id like '02%'")).toString(),
              QStringLiteral("二組"));

    // The second record fails: the first stays, the log names the statement, values and source.
    TRecords bad{recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                           {QStringLiteral("id"), QStringLiteral("03")},
                           {QStringLiteral("valid_flg"), QStringLiteral("1")}}),
                 recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                           {QStringLiteral("id"), QStringLiteral("04")},
                           {QStringLiteral("valid_flg"), QStringLiteral("yes")}},
                          QStringLiteral("m02_class 【'04','x','yes'】"))};
    // Counted beforehand so that the check below can demand exactly one new entry, whatever
    // earlier tests have logged.
    const int logsBefore = int(convLogs().size());
    // The word "yes" cannot be stored as a number, so the insert of record 04 fails. The call
    // returns false, yet the list is emptied just as after a success.
    EXPECT_FALSE(fWriteTable(workDb(), def, bad));
    EXPECT_TRUE(bad.isEmpty());
    // Two rules show in this one value. 01 and 02 from the earlier call are gone, because the
    // writer empties the table before it writes, and 03 is there, because a failing record does
    // not undo those before it.
    EXPECT_EQ(workScalar(QStringLiteral("select string_agg(id, ',' order by id) from m_class")).toString(),
              QStringLiteral("03"));
    ASSERT_EQ(int(convLogs().size()), logsBefore + 1);
    const QString log = newestLog();
    // The entry has three parts: the statement with its parameter names, the values as name and
    // value pairs, and the record's source text. A parameter is named P plus the column, so
    // valid_flg appears as :Pvalid_flg in the statement and as Pvalid_flg:yes among the values.
    for (const char* part : {"[SQL文]", "INSERT INTO m_class", ":Pvalid_flg", "[パラメータ]", "Pid:04",
                             "Pvalid_flg:yes", "[変換元データ]", "m02_class 【'04','x','yes'】"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(part))) << part << "\n" << log.toStdString();
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00001"));

    // An empty array still empties the table; a missing table fails before any record.
    TRecords none;
    EXPECT_TRUE(fWriteTable(workDb(), def, none));
    EXPECT_EQ(workScalar(QStringLiteral("select count(*) from m_class")).toInt(), 0);
    def.table = QStringLiteral("no_such_table");
    TRecords kept{recordOf({{QStringLiteral("id"), QStringLiteral("1")}})};
    // Here the failure comes before the records are touched, so the list keeps its one entry,
    // unlike the failure inside the records above.
    EXPECT_FALSE(fWriteTable(workDb(), def, kept));
    EXPECT_EQ(kept.size(), 1);
}

// Pages of records: a column a record's condition leaves out still takes the table's default
// in a page, and a record the database refuses in the middle of a page is reported alone,
// with every record before it written.
TEST(WorkDb, PagesOfRecordsAndARefusedOneInside) {
    rebuildWorkDb();
    TWriterDef def;
    def.table = QStringLiteral("m_class");
    // In this definition class_name is conditional, so records with and without a name meet in one
    // page. That is the case where a page could write null in place of a column's default.
    def.columns = {cText(QStringLiteral("lib_id")),
                   cText(QStringLiteral("id")),
                   cTextNe(QStringLiteral("class_name")),
                   cInt(QStringLiteral("valid_flg")),
                   cIntIn(QStringLiteral("sync_flg"), 0, 100),
                   cTextNe(QStringLiteral("instime"))};
    // Two full pages and a part of a third, with the refused record 200 places into the second.
    // Were a page 1000 rows, there would be 2234 records and number 1200 would be refused: one
    // page goes through whole, the next fails inside, and the third must not be written.
    const int n = 2 * kWritePageRows + 234, refused = kWritePageRows + 200;
    TRecords recs;
    // Ids are padded to five digits, so that max(id), which compares texts, gives the highest
    // number. Counting from 1 keeps k equal to the number in the id and in the source text.
    for (int k = 1; k <= n; ++k) {
        // Record `refused` repeats the id of the first: a duplicate key.
        const QString id = QStringLiteral("%1").arg(k == refused ? 1 : k, 5, 10, QLatin1Char('0'));
        TRecord r = recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("valid_flg"), QString::number(k % 2)}},
                             QStringLiteral("m02_class 【%1】").arg(k));
        // Only each third record gets a name and each fifth a sync flag, so the sets of written
        // columns differ from row to row. Where the name is missing the column must stay null, and
        // a missing flag must end as the default 0.
        if (k % 3 == 0) r.set(QStringLiteral("class_name"), QStringLiteral("%1組").arg(k));
        if (k % 5 == 0) r.set(QStringLiteral("sync_flg"), QStringLiteral("1"));
        recs << r;
    }
    MsgRecorder boxes;
    EXPECT_FALSE(fWriteTable(workDb(), def, recs));
    // The expected figures follow from the record numbers. With refused at 1200, 1199 rows are
    // written, 1199 / 3 = 399 of them have a name, and the other 800 have none. No record gives
    // instime, so a null there would mean that the default was lost.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"every record before the refused one", QStringLiteral("select count(*) || '|' || max(id) from m_class"),
         QStringLiteral("%1|%2").arg(refused - 1).arg(refused - 1, 5, 10, QLatin1Char('0'))},
        {"names where the condition held, none elsewhere",
         QStringLiteral(
             "select count(*) filter (where class_name is not null) || '|' || count(*) filter (where class_name is null) from m_class"),
         QStringLiteral("%1|%2").arg((refused - 1) / 3).arg(refused - 1 - (refused - 1) / 3)},
        {"sync flag given or the default",
         QStringLiteral("select string_agg(distinct sync_flg::text, ',') from m_class"), QStringLiteral("0,1")},
        {"the times' default", QStringLiteral("select count(*) from m_class where instime is null"),
         QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00001"));
    // The source text carries the record's own number, so this proves that the one refused record
    // was singled out and not merely its page.
    EXPECT_TRUE(newestLog().contains(QStringLiteral("m02_class 【%1】").arg(refused))) << newestLog().toStdString();
}

TEST(AdjustPasses, FirstPassStepsCodesAndLogs) {
    rebuildWorkDb();
    // A text is put in beforehand to show that the early return for a missing library leaves the
    // caller's error text alone.
    QString error = QStringLiteral("kept");
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), -999);  // no library row
    EXPECT_EQ(error, QStringLiteral("kept"));
    // Two libraries are set up; the later checks show the pass working for 001 while the location
    // of 002 stays as it was.
    workExec(QStringLiteral("insert into m_library (id, tax) values ('001', 0), ('002', 0)"));
    // One location for each outcome: valid in 001 becomes searchable, invalid in 001 does not, and
    // the valid one of 002 is not touched.
    workExec(QStringLiteral("insert into m_possess (lib_id, id, kind_name, valid_flg, search_flg) values"
                            " ('001', '1', 'a', 1, 0), ('001', '2', 'b', 0, 0), ('002', '1', 'c', 1, 0)"));
    // 'a ' and the b after a full-width blank trim to ids nobody has. 'c ' would trim to c, which
    // the fourth user holds already, so it becomes c_ and the two stay apart.
    workExec(
        QStringLiteral("insert into m_user (lib_id, id, new_student_flg) values ('001', 'a ', 1), ('001', '　b', 1),"
                       " ('001', 'c ', 1), ('001', 'c', 1)"));
    // G1 is a group without limits, and the next insert adds limits for a group that does not
    // exist. The pass must add a row for the first and delete the second.
    workExec(QStringLiteral("insert into m_kind_user1 (lib_id, id) values ('001', 'G1')"));
    workExec(QStringLiteral(
        "insert into m_use_limit (lib_id, kind_user_id, rental_cnt, rental_cnt2) values ('001', 'GONE', 3, 4)"));
    // Only a filled loss_id marks a copy as withdrawn; the empty text of A2 must not earn it a
    // date.
    workExec(QStringLiteral(
        "insert into book_local (lib_id, accn, book_id, loss_id) values ('001', 'A1', 1, '01'), ('001', 'A2', 1, '')"));
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), 0);
    // One query per step of the pass, all on the result of the single run above. The coalesce to
    // -9 keeps a null limit visible, since string_agg would drop the whole entry silently.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"spare-settings row added, mark set", QStringLiteral("select smallint_1 from m_library_yobi where id = '001'"),
         QStringLiteral("1")},
        {"only valid locations of the library searchable",
         QStringLiteral("select string_agg(lib_id || id || ':' || search_flg, ',' order by lib_id, id) from m_possess"),
         QStringLiteral("0011:1,0012:0,0021:0")},
        {"blanks trimmed into free ids, a taken id gets _",
         QStringLiteral("select string_agg(id, ',' order by id) from m_user"), QStringLiteral("a,b,c,c_")},
        {"no new pupils", QStringLiteral("select sum(new_student_flg) from m_user"), QStringLiteral("0")},
        {"groups get limits, gone groups lose theirs",
         QStringLiteral("select string_agg(kind_user_id || ':' || coalesce(sp_rental_cnt, -9), ',') from m_use_limit"),
         QStringLiteral("G1:2")},
        {"withdrawn copy gets today", QStringLiteral("select count(*) from book_local where loss_date is not null"),
         QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    // Run again: the locations' mark keeps step 2 from changing anything.
    workExec(QStringLiteral("update m_possess set search_flg = 0 where id = '1' and lib_id = '001'"));
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), 0);
    EXPECT_EQ(workScalar(QStringLiteral("select search_flg from m_possess where lib_id = '001' and id = '1'")).toInt(),
              0);

    // A failure in group 3 of step 9: its code, the pass's error text and the update log.
    cpReplaceAdjustStep(1, 9, [](TAdjustContext& c) {
        db::Query q(c.con);
        q.execSql(QStringLiteral("select 1"));
        throw std::runtime_error("boom in the third group");
    });
    // The replacement is global, so the destructor takes it out again even when the ASSERT below
    // leaves the test; otherwise later tests in the same process would run into the throwing step.
    struct Restore {
        ~Restore() { cpReplaceAdjustStep(1, 9, nullptr); }
    } restore;
    const int before = int(convLogs().size());
    // The code is -600 minus the step's number: step 9 gives -609. The error text joins the
    // library being worked on and the exception's message.
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), -609);
    EXPECT_EQ(error, QStringLiteral("lib_id:001\r\nMessage:boom in the third group"));
    ASSERT_EQ(int(convLogs().size()), before + 1);
    // The log still names the table and the subject of the step although its body was replaced, so
    // both are held apart from the function that does the work.
    EXPECT_TRUE(newestLog().startsWith(QStringLiteral("[更新テーブル]\r\nreserve\r\n[内容]\r\n予約調整")));
}

TEST(AdjustPasses, FinalPassOnLibrarySettings) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id, tax) values ('001', 300)"));
    // Four spare settings are filled, because the final pass has to treat them differently:
    // smallint_1 and varchar_2 are cleared, smallint_2 and varchar_3 are kept.
    workExec(QStringLiteral(
        "insert into m_library_yobi (id, smallint_1, smallint_2, varchar_2, varchar_3) values ('001', 1, 2, 'x', '7.0.19')"));
    workExec(QStringLiteral("insert into m_lib_margin (lib_id, id) values ('001', 16)"));
    workExec(QStringLiteral("insert into m_authoperate (lib_id, id, renret_dsp_no) values ('001', 5, 0)"));
    QString error;
    // The last argument is the version of the source. The pass fails here on the absent table with
    // its own code, and the table is then created by hand so that the following runs can finish.
    EXPECT_EQ(cfFinalAdjustPass(workDb(), nullptr, error, 5), -703) << error.toStdString();  // m_network is not carried
    workExec(QStringLiteral(
        "create table m_network (lib_id varchar(10), versionup_sv_version_uri text, versionup_sv_download_uri text,"
        " kyoiku_system_uri text, sync3_flag smallint)"));
    // Rows of two libraries, so that the sum of the flags can tell one updated row from both.
    workExec(QStringLiteral("insert into m_network values ('001', 'a', 'b', 'c', 0), ('002', 'a', 'b', 'c', 0)"));
    EXPECT_EQ(cfFinalAdjustPass(workDb(), nullptr, error, 6), 0) << error.toStdString();
    EXPECT_EQ(workScalar(QStringLiteral("select sum(sync3_flag) from m_network")).toInt(), 0);  // a V6 source keeps it
    // The same rows are processed again as a V5 source. The flag was 0 after the V6 run, so
    // whatever the checks below find in it was set by this call.
    EXPECT_EQ(cfFinalAdjustPass(workDb(), nullptr, error, 5), 0) << error.toStdString();
    // The coalesces make cleared marks show as -1 and 'null', since concat_ws would leave nulls
    // out. In the last case 2 is one flag for each of the two rows, and the nothing after '|' is
    // an empty address; a null would have turned the whole text into null.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"tax 300 stays", QStringLiteral("select tax from m_library"), QStringLiteral("300")},
        {"marks: 2 and 3 kept, others cleared",
         QStringLiteral(
             "select concat_ws('|', coalesce(smallint_1, -1), smallint_2, coalesce(varchar_2, 'null'), varchar_3) from m_library_yobi"),
         QStringLiteral("-1|2|null|7.0.19")},
        {"margin 16 becomes 19", QStringLiteral("select string_agg(id::text, ',') from m_lib_margin"),
         QStringLiteral("19")},
        {"loan display", QStringLiteral("select renret_dsp_no from m_authoperate"), QStringLiteral("2")},
        {"V5 source: every network row",
         QStringLiteral("select sum(sync3_flag) || '|' || max(versionup_sv_version_uri) from m_network"),
         QStringLiteral("2|")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
    // Completes the case of 300 above: an amount that is set stays, while 0 is replaced by 500.
    workExec(QStringLiteral("update m_library set tax = 0"));
    EXPECT_EQ(cfFinalAdjustPass(workDb(), nullptr, error, 5), 0);
    EXPECT_EQ(workScalar(QStringLiteral("select tax from m_library")).toInt(), 500);
}

TEST(AdjustPasses, UserIdsUpperCased) {
    rebuildWorkDb();
    // Two pairs that clash once upper-cased. Of abc and Abc the later updated one, Abc, becomes
    // ABC and the other keeps its spelling. XYZ is taken from the start, so xyz stays even though
    // it was updated later. The user of library 002 shows that only the given library is changed.
    workExec(QStringLiteral(
        "insert into m_user (lib_id, id, updtime) values ('001', 'abc', '2020-01-01'), ('001', 'Abc', '2021-01-01'),"
        " ('001', 'xyz', '2020-01-01'), ('001', 'XYZ', '2019-01-01'), ('002', 'low', null)"));
    EXPECT_EQ(cfUpperUserIds(workDb(), QStringLiteral("001")), 2);
    // Capitals are expected ahead of small letters, which holds when the database sorts texts by
    // their bytes, as the C collation does.
    EXPECT_EQ(workScalar(QStringLiteral("select string_agg(id, ',' order by id) from m_user where lib_id = '001'"))
                  .toString(),
              QStringLiteral("ABC,XYZ,abc,xyz"));
    EXPECT_EQ(workScalar(QStringLiteral("select id from m_user where lib_id = '002'")).toString(),
              QStringLiteral("low"));
    // Rows for the last call of this test: a small id together with an unknown user's id, one that
    // is upper-cased already, and one from another library.
    workExec(QStringLiteral(
        "insert into rental (lib_id, id, user_id, l_unknown_user_id) values ('001', 1, 'abc', 'q'), ('001', 2, 'ABC', null),"
        " ('002', 3, 'abc', null)"));
    // References follow their users: "Abc" became ABC, "abc" is still abc, "xyz" kept its id.
    workExec(QStringLiteral(
        "insert into reserve (lib_id, id, book_id, user_id) values ('001', 1, 1, 'Abc'), ('001', 2, 1, 'abc'),"
        " ('001', 3, 1, 'xyz'), ('001', 4, 1, 'nobody')"));
    // Must run after the users were changed, because it goes by the ids that exist now. No user is
    // called Abc any more but ABC exists, so that reference moves. abc and xyz still name users,
    // and nobody matches none, so the one changed reference is what the result counts.
    EXPECT_EQ(cfFollowUserIds(workDb(), QStringLiteral("001")), 1);
    EXPECT_EQ(workScalar(QStringLiteral("select string_agg(user_id, ',' order by id) from reserve")).toString(),
              QStringLiteral("ABC,abc,xyz,nobody"));
    // Unlike the call before, this one does not ask whether the user exists: abc becomes ABC
    // although a user abc is still there, and q in the second column becomes Q. The rental of
    // library 002 keeps its small letters.
    EXPECT_EQ(cfUpperUserIdRefs(workDb(), QStringLiteral("001"), 1), 2);
    EXPECT_EQ(
        workScalar(QStringLiteral(
                       "select string_agg(user_id || coalesce(l_unknown_user_id, ''), ',' order by id) from rental"))
            .toString(),
        QStringLiteral("ABCQ,ABC,abc"));
}

TEST(AdjustPasses, OpenLoansAndReservations) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001')"));
    // Within a library and copy, loans are ranked by date, then time, then id, and an open one
    // with a valid loan after it is closed. Loan 3 is closed because of 4 even though 4 has itself
    // been returned. Loan 6 stays open, since 7 is not valid, and nothing follows 7 either.
    workExec(QStringLiteral(
        "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, return_date, valid_flg) values"
        " ('001', 1, 'A', 'u1', '2024-04-01', '10:00', null, 1),"  // superseded by 2
        " ('001', 2, 'A', 'u2', '2024-04-01', '11:00', null, 1),"
        " ('001', 3, 'B', 'u1', '2024-04-02', '10:00', null, 1),"  // superseded by 4 (same time, higher id)
        " ('001', 4, 'B', 'u3', '2024-04-02', '10:00', '2024-04-03', 1),"
        " ('001', 5, 'C', 'u1', '2024-04-05', '10:00', null, 1),"
        " ('001', 6, 'D', 'u1', '2024-04-06', '10:00', null, 1),"  // a later loan no longer valid closes nothing
        " ('001', 7, 'D', 'u2', '2024-04-07', '10:00', null, 0),"
        " ('001', 0, 'E', 'u1', '2024-04-01', '10:00', null, 1),"  // the placeholder loan 0 stays as it is
        " ('001', 8, 'E', 'u2', '2024-04-02', '10:00', null, 1),"
        " ('002', 9, 'A', 'u2', '2024-05-01', '10:00', null, 1)"));  // another library's copy A
    // Each title tries one rule on held copies. For title 20 the reservation with the lower
    // sort_no keeps H. For title 40 the copy K passes from the second in the queue to the first,
    // which had none, so the person next in line is the one served.
    workExec(QStringLiteral(
        "insert into reserve (lib_id, id, book_id, user_id, reserve_date, rental_date, sort_no, put_accn, valid_flg) values"
        " ('001', 1, 10, 'u1', now(), '2024-04-01', 1, 'X', 1),"  // met: holds nothing
        " ('001', 2, 20, 'u1', now(), null, 1, 'H', 1),"          // H held twice: the later loses it
        " ('001', 3, 20, 'u2', now(), null, 2, 'H', 1),"
        " ('001', 4, 30, 'u1', now(), null, 1, 'C', 1),"   // C is on loan: not held
        " ('001', 5, 40, 'u1', now(), null, 1, null, 1),"  // the held copy moves to the front
        " ('001', 6, 40, 'u2', now(), null, 2, 'K', 1),"
        " ('001', 7, 50, null, null, null, 1, null, 1)"));  // nobody's: removed
    QString error;
    ASSERT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), 0) << error.toStdString();
    // The coalesce to 'open' and '-' keeps rows without a value in the lists. Loan 1 gets its own
    // lending time of 10:00 as return time, not the 11:00 of the loan that replaced it.
    // Reservation 7 is missing from the last list because it was removed.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"one open loan per copy, the others returned when lent",
         QStringLiteral(
             "select string_agg(id || ':' || coalesce(return_date::text, 'open'), ',' order by id) from rental"),
         QStringLiteral("0:open,1:2024-04-01,2:open,3:2024-04-02,4:2024-04-03,5:open,6:open,7:open,8:open,9:open")},
        {"at the time they were lent", QStringLiteral("select return_time || '|' || sync_flg from rental where id = 1"),
         QStringLiteral("10:00|1")},
        {"held copies",
         QStringLiteral("select string_agg(id || ':' || coalesce(put_accn, '-'), ',' order by id) from reserve"),
         QStringLiteral("1:-,2:H,3:-,4:-,5:K,6:-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

TEST(AdjustPasses, KeysUpperCasedAndKeywordsNumbered) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id, license_key) values ('001', 'L1')"));
    // The key mixes ASCII and full-width letters: only the ASCII ones change, so the small
    // full-width letter stays small. The second user belongs to another library and must keep both
    // keys.
    workExec(QStringLiteral(
        "insert into m_user (lib_id, id, user_name_key, user_name_yomi_key) values ('001', 'a', 'abcＡｂ', 'x'), ('002', 'b', 'low', 'low')"));
    // The four numbers cover an empty one, one with a line break inside, an existing local number
    // ending in 41, and one that is nothing but a line break. Breaks are removed before empty
    // numbers are filled, so book 8 counts as empty as well; books 7 and 8 then get 42 and 43 in
    // the order of their ids.
    workExec(QStringLiteral(
        "insert into book (book_id, jpno, sk_title) values (7, '', 'ab c'), (3, E'NN\\r\\n1', null), (4, 'ZZL10000000000000041', null),"
        " (8, E'\\n', null)"));
    // The second writer has neither role nor key, so the rebuilt list must show the name without
    // brackets and sk_auth must hold the first writer's key alone.
    workExec(QStringLiteral(
        "insert into book_writer (book_id, seq, writer_name, writer_namey, writerdiv_name, writer_name_key) values"
        " (3, 1, '甲', 'こう', '著', 'K1'), (3, 2, '乙', 'おつ', '', '')"));
    // Operator 1 has no row of spare settings and operator 2 an incomplete one. Settings 1, 2, 3
    // and 8 are filled from popup_time, settings 4 and 5 with 0, and what is there already stays:
    // operator 2 keeps the 9 and gets 3 for the rest.
    workExec(QStringLiteral(
        "insert into m_authoperate (id, lib_id, popup_time, passwd) values (1, '001', 7, 'A1Bb'), (2, '001', 3, '$argon2id$AB')"));
    workExec(QStringLiteral("insert into m_authoperate_yobi (id, smallint_1, smallint_4) values (2, 9, null)"));
    // Operator 8 does not exist, so that right has to go. The right of operator 1 to item 1 of
    // group 3 is the model for the new item 3/9; operator 2 has no such right and gets the item
    // switched off. Items 3/10 and 7/12 start switched off for both.
    workExec(QStringLiteral(
        "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (1, 1, 1, 1), (8, 1, 1, 1),"
        " (1, 3, 1, 1)"));
    // The numbers 2, 5 and 9 of title 7 have to close up to 1, 2 and 3 without changing their
    // order. A row with a null key is numbered like the others.
    workExec(QStringLiteral(
        "insert into book_keyword (book_id, seq, keyword_key) values (7, 5, 'kw'), (7, 2, 'a'), (7, 9, null), (3, 4, 'c')"));
    // A null key must stay null, and a blank inside a key must survive the upper-casing.
    workExec(QStringLiteral(
        "insert into book_writer (book_id, seq, writer_name_key, writer_namey_key) values (7, 1, 'mixed Ab', null)"));
    QString error;
    ASSERT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), 0) << error.toStdString();
    // All the checks read the outcome of one run, so they also cover steps that build on each
    // other: sk_keyword of book 3 holds `C`, made from the keyword that was entered as a small c.
    // In the passwords A becomes 0 and B becomes 1, so A1Bb turns into 011b with the small b left
    // over, while a text starting with $argon2 is not touched.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"user keys: ASCII letters only, this library only",
         QStringLiteral(
             "select string_agg(user_name_key || '/' || user_name_yomi_key, ',' order by lib_id) from m_user"),
         QStringLiteral("ABCＡｂ/X,low/low")},
        {"keyword sequences 1 to n per title in their order",
         QStringLiteral(
             "select string_agg(book_id || ':' || seq || ':' || coalesce(keyword_key, '-'), ',' order by book_id, seq) from book_keyword"),
         QStringLiteral("3:1:C,7:1:A,7:2:KW,7:3:-")},
        {"author keys",
         QStringLiteral(
             "select writer_name_key || '|' || coalesce(writer_namey_key, '-') from book_writer where book_id = 7"),
         QStringLiteral("MIXED AB|-")},
        {"record numbers: line breaks removed, an empty one gets the next local number",
         QStringLiteral("select string_agg(book_id || ':' || jpno, ',' order by book_id) from book"),
         QStringLiteral("3:NN1,4:ZZL10000000000000041,7:ZZL10000000000000042,8:ZZL10000000000000043")},
        {"author lists and keys rebuilt from the rows",
         QStringLiteral(
             "select writerlist || '|' || writerlist_yomi || '|' || sk_auth || '|' || coalesce(sk_keyword, '-') from book where book_id = 3"),
         QStringLiteral("甲【著】,乙|こう,おつ|`K1`|`C`")},
        {"title key upper-cased", QStringLiteral("select sk_title from book where book_id = 7"),
         QStringLiteral("AB C")},
        {"spare operator settings completed",
         QStringLiteral(
             "select string_agg(concat_ws('/', id, smallint_1, smallint_2, smallint_3, smallint_4, smallint_5, smallint_8), ','"
             " order by id) from m_authoperate_yobi"),
         QStringLiteral("1/7/7/7/0/0/7,2/9/3/3/0/0/3")},
        {"rights of a vanished operator dropped",
         QStringLiteral("select string_agg(distinct authoperate_id::text, ',') from m_opemenu"), QStringLiteral("1,2")},
        {"new menu items: rights as group 3 item 1, or off",
         QStringLiteral(
             "select string_agg(authoperate_id || ':' || menudiv_id || '/' || menu_id || '=' || valid_flg, ','"
             " order by authoperate_id, menudiv_id, menu_id) from m_opemenu where (menudiv_id, menu_id) in ((3, 9), (3, 10), (7, 12))"),
         QStringLiteral("1:3/9=1,1:3/10=0,1:7/12=0,2:3/9=0,2:3/10=0,2:7/12=0")},
        {"password letters as digits, hashes left alone",
         QStringLiteral("select string_agg(passwd, ',' order by id) from m_authoperate"),
         QStringLiteral("011b,$argon2id$AB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

// A title the server refuses to update stops the step: the titles before it are written, the
// log names it, and the ones after it are left as they were.
TEST(AdjustPasses, BookKeysStopAtTheRefusedTitle) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id, license_key) values ('001', 'L1')"));
    workExec(QStringLiteral(
        "insert into book (book_id, jpno, sk_title) values (3, 'A3', 'x'), (5, 'A5', 'y'), (7, 'A7', 'z')"));
    // The trigger raises an error for title 5 alone; returning `new` lets the update of other
    // titles proceed. "create or replace" keeps the statement valid when the function is still
    // there from an earlier run.
    workExec(QStringLiteral("create or replace function refuse_five() returns trigger language plpgsql as $$"
                            " begin if new.book_id = 5 then raise exception 'refused'; end if; return new; end $$"));
    workExec(
        QStringLiteral("create trigger refuse_five before update on book for each row execute function refuse_five()"));
    QString error;
    // The step is looked up by its name, so the test survives steps being added before it. indexOf
    // counts from 0 and gives -1 for an unknown name; adding 1 turns that into 0, which the ASSERT
    // catches.
    const int step = int(cfFirstPassStepNames().indexOf(QStringLiteral("書誌調整"))) + 1;
    ASSERT_GT(step, 0);
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), -600 - step) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();
    // Titles are handled in the order of book_id. The upper-cased X shows that the work on title 3
    // was kept and not rolled back with the failure, and the small z that title 7 was not reached.
    EXPECT_EQ(
        workScalar(QStringLiteral("select string_agg(book_id || sk_title, ',' order by book_id) from book")).toString(),
        QStringLiteral("3X,5y,7z"));
    EXPECT_TRUE(newestLog().contains(QStringLiteral("book_id:5\r\njpno   :A5"))) << newestLog().toStdString();
}

// A page carries every text as it was, however it must be escaped on its way, and a column a
// writer names twice takes the first namesake whose condition holds.
TEST(WorkDb, PageTextsAsTheyWereAndNamesakeColumns) {
    rebuildWorkDb();
    TWriterDef def;
    def.table = QStringLiteral("m_class");
    // class_name stands twice, first for non-empty text, then unconditionally. With a text both
    // conditions hold and the first is used; with an empty one only the second holds and writes an
    // empty text where the column would otherwise stay null.
    def.columns = {cText(QStringLiteral("lib_id")), cText(QStringLiteral("id")), cTextNe(QStringLiteral("class_name")),
                   cText(QStringLiteral("class_name")), cInt(QStringLiteral("valid_flg"))};
    // Texts that would be damaged by a missing or doubled escape. The first holds a backslash
    // followed by u0041 as plain characters, which must not come back as the letter A. The third
    // ends in a character that takes two UTF-16 units in a QString.
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"quotes and backslashes", QStringLiteral("\"a\" \\ \\\" \\u0041 '")},
        {"control characters", QStringLiteral("tab\there\nline\r\x01\x1f end")},
        {"wide and beyond the first plane", QStringLiteral("三年一組　𠀋")},
        {"empty: the second namesake writes it", QString()},
    };
    TRecords recs;
    // Ids are given out from 1 in the order of the cases; the checking loop starts the count again
    // in the same order to find each row.
    int k = 0;
    for (const Case& c : cases)
        recs << recordOf({{QStringLiteral("lib_id"), QStringLiteral("001")},
                          {QStringLiteral("id"), QString::number(++k)},
                          {QStringLiteral("class_name"), c.text},
                          {QStringLiteral("valid_flg"), QStringLiteral("1")}});
    MsgRecorder boxes;
    ASSERT_TRUE(fWriteTable(workDb(), def, recs));
    EXPECT_TRUE(boxes.calls.empty());
    // One statement wrote them all (a page the server refused would go again record by record).
    EXPECT_EQ(workScalar(QStringLiteral("select count(distinct xmin::text) from m_class")).toInt(), 1);
    k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coalesce makes a null appear as the word NULL, so the empty case passes only when an
        // empty text was really stored.
        EXPECT_EQ(
            workScalar(QStringLiteral("select coalesce(class_name, 'NULL') from m_class where id = '%1'").arg(++k))
                .toString(),
            c.text.isNull() ? QStringLiteral("") : c.text);
    }
}
