// Grades, classes, user groups and users from synthetic old dumps into the work database,
// and a whole transfer of them into a live database of its own.
#include <gtest/gtest.h>

#include <QFile>

#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/Transfers.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Gives the lines of one old dump: a three-line head naming the table, the column header, the
// rows, and a closing line that repeats the table's name.
QStringList dumpLines(const QString& table, const QString& header, const QStringList& rows) {
    QStringList l{QStringLiteral("--"), QStringLiteral("TABLE ") + table, QStringLiteral("--"), header};
    return l << rows << QStringLiteral("----------(") + table + QStringLiteral(")----------");
}

// The school of the old backup: two groups (pupils keep a history, staff do not), grades,
// classes, and users that name codes the masters lack.
void readSchool(TMigrateRun& run) {
    // Width 2 makes the readers fill grade codes with zeros, '2' to '02', while width 0 leaves
    // class and group codes as they are. The widths must be set before the first reader runs,
    // because the codes are filled while reading.
    run.codeWidth = {
        {QStringLiteral("m_grade"), 2}, {QStringLiteral("m_class"), 0}, {QStringLiteral("m_kind_user1"), 0}};
    // S comes before P so that the sorting shows. Sum, update and commend flags are inverted: P's
    // update 0 becomes 1 and S's 1 becomes 0, which later decides who gets a history. S's commend
    // flag 2 is neither, and ends up empty.
    readM14Authuser(
        run, dumpLines(QStringLiteral("m14_authuser"),
                       QStringLiteral(
                           "m14_code,m14_name,m14_groupflg,m14_sumflg,m14_updateflg,m14_m19_commendflg,m14_syncflg"),
                       {QStringLiteral("'S','職員',1,1,1,2,0"), QStringLiteral("'P','児童',0,0,0,0,3")}));
    // Again in reverse order. Grade 2 has the word x as its number, which the reader accepts and
    // the writer later leaves out; grade 1 is marked 1, which means not valid in the old data.
    readM01Grade(run, dumpLines(QStringLiteral("m01_grade"),
                                QStringLiteral("m01_code,m01_name,m01_impnum,m01_validflg,m01_syncflg"),
                                {QStringLiteral("'2','二年',x,0,0"), QStringLiteral("'1','一年',3,1,1")}));
    readM02Class(run, dumpLines(QStringLiteral("m02_class"), QStringLiteral("m02_code,m02_name,m02_valid"),
                                {QStringLiteral("'A','A組',0")}));
    // Read after the masters, since codes they lack become placeholder rows: group X from t1,
    // class B from u1, and grade 9, which u1 names only as its old grade. The attendance numbers
    // abc, 0 and -1 and the sex -1 test what the writer leaves out. s1 has an old date as u1 and
    // u2 do, but its group keeps no history.
    readM22User(
        run,
        dumpLines(
            QStringLiteral("m22_user"),
            QStringLiteral("m22_code,m22_m14_code,m22_m01_code,m22_m02_code,m22_number,m22_m01_code_old,"
                           "m22_m02_code_old,m22_number_old,m22_update,m22_update_old,m22_name,m22_namey,"
                           "m22_sex,m22_graduationflg,m22_validflg"),
            {QStringLiteral(
                 "'u2','P','2','A',abc,'1','A',7,'2009/04/01 00:00:00','2008/04/01 00:00:00','山田 花子','やまだ はなこ',2,1,0"),
             QStringLiteral("'u1','P','1','B',0,'9','A',3,'','2008/04/01','鈴木','すずき',1,0,1"),
             QStringLiteral("'t1','X','','',-1,'','','','','','先生','',-1,0,0"),
             QStringLiteral("'s1','S','1','A',1,'1','A',1,'','2008/04/01','事務','',1,0,0")}));
}

QString field(const TRecords& recs, const QString& id, const QString& name) {
    for (const TRecord& r : recs)
        if (r.value(QStringLiteral("id")) == id) return r.value(name);
    return QStringLiteral("<none>");
}
}  // namespace

// Looks at the records the readers leave in the run, before any table is written; ids therefore
// still have the dump's lower case.
TEST(UsersTransfer, ReadersConvertAndMakePlaceholders) {
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    readSchool(run);
    const TRecords& groups = run.rec(QStringLiteral("m_kind_user1"));
    const TRecords& grades = run.rec(QStringLiteral("m_grade"));
    // All values are fetched while this array is built, before the first comparison, so the group
    // case checks the size itself before it indexes the three records.
    struct Case {
        const char* name;
        QString got, expected;
    } cases[] = {
        {"groups sorted, placeholder last",
         groups.size() == 3 ? groups[0].value(QStringLiteral("id")) + groups[1].value(QStringLiteral("id")) +
                                  groups[2].value(QStringLiteral("id"))
                            : QString(),
         QStringLiteral("PSX")},
        {"inverted flags 0 -> 1", field(groups, QStringLiteral("P"), QStringLiteral("sum_flg")), QStringLiteral("1")},
        {"inverted flags 1 -> 0", field(groups, QStringLiteral("S"), QStringLiteral("update_flg")),
         QStringLiteral("0")},
        {"inverted flag 2 -> nothing", field(groups, QStringLiteral("S"), QStringLiteral("commend_flg")), QString()},
        {"groups valid without a column", field(groups, QStringLiteral("S"), QStringLiteral("valid_flg")),
         QStringLiteral("1")},
        {"sync 3 -> 1", field(groups, QStringLiteral("P"), QStringLiteral("sync_flg")), QStringLiteral("1")},
        {"sync 0 -> nothing", field(groups, QStringLiteral("S"), QStringLiteral("sync_flg")), QString()},
        {"placeholder group",
         field(groups, QStringLiteral("X"), QStringLiteral("kind_name")) +
             field(groups, QStringLiteral("X"), QStringLiteral("kind_flg")) +
             field(groups, QStringLiteral("X"), QStringLiteral("update_flg")),
         QStringLiteral("名称未定:X01")},
        {"grade code filled to 2", grades.value(0).value(QStringLiteral("id")), QStringLiteral("01")},
        {"old valid 0 is valid", field(grades, QStringLiteral("02"), QStringLiteral("valid_flg")), QStringLiteral("1")},
        {"old valid 1 is not", field(grades, QStringLiteral("01"), QStringLiteral("valid_flg")), QStringLiteral("0")},
        {"placeholder grade for an old grade only",
         field(grades, QStringLiteral("09"), QStringLiteral("grade_name")) +
             field(grades, QStringLiteral("09"), QStringLiteral("age_name")),
         QStringLiteral("名称未定:09未定")},
        {"class name without the old version's 組",
         field(run.rec(QStringLiteral("m_class")), QStringLiteral("A"), QStringLiteral("class_name")),
         QStringLiteral("A")},
        {"placeholder class",
         field(run.rec(QStringLiteral("m_class")), QStringLiteral("B"), QStringLiteral("class_name")),
         QStringLiteral("名称未定:B")},
        {"user grade filled",
         field(run.rec(QStringLiteral("m_user")), QStringLiteral("u2"), QStringLiteral("grade_id")),
         QStringLiteral("02")},
        {"update date cut to 10",
         field(run.rec(QStringLiteral("m_user")), QStringLiteral("u2"), QStringLiteral("up_date")),
         QStringLiteral("2009/04/01")},
        {"graduation column gives enrolled",
         field(run.rec(QStringLiteral("m_user")), QStringLiteral("u1"), QStringLiteral("zaigaku_flg")),
         QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    // History: pupils (update flag 1) and the placeholder group, not staff; in user-id order.
    QStringList history;
    // One string for each history record, as user:date:grade. Date and grade are the user's old
    // ones: u2 is now in grade 02 since 2009/04/01, but its history says 2008/04/01 and 01.
    for (const TRecord& h : run.rec(QStringLiteral("m_user_history")))
        history << h.value(QStringLiteral("user_id")) + u':' + h.value(QStringLiteral("up_date")) + u':' +
                       h.value(QStringLiteral("grade_id"));
    // t1 has neither an old date nor an old grade, yet it still has a record here; it is the
    // writer that passes it over.
    EXPECT_EQ(history, (QStringList{QStringLiteral("t1::"), QStringLiteral("u1:2008/04/01:09"),
                                    QStringLiteral("u2:2008/04/01:01")}));

    // A code longer than its master's width would lose digits: the reader refuses it.
    TMigrateRun wide(*pconMain, workDb());
    // '123' has three characters against a width of 2.
    wide.codeWidth = {{QStringLiteral("m_grade"), 2}};
    EXPECT_ANY_THROW(readM01Grade(
        wide, dumpLines(QStringLiteral("m01_grade"), QStringLiteral("m01_code"), {QStringLiteral("'123'")})));
}

// Writes the same records to the work database and looks at what the writers change: ids become
// upper case, so u1 is stored as U1, and values that do not fit their column are left out while
// the rest of the row is kept.
TEST(UsersTransfer, WritersGiveTheRows) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    readSchool(run);
    for (const char* t : {"m_grade", "m_class", "m_kind_user1", "m_user", "m_user_history"}) {
        SCOPED_TRACE(t);
        // The queries below read these tables, so the first failed write ends the test.
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    // The nulls are turned into the word 'null' because string_agg would otherwise skip the row,
    // and a single null value could not be told from an empty result. An attendance number of 0 is
    // a real value and must not be dropped along with -1 and abc.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"attendance number abc or -1 left out, 0 written",
         QStringLiteral(
             "select string_agg(id || ':' || coalesce(attend_no::text, 'null'), ',' order by id) from m_user"),
         QStringLiteral("S1:1,T1:null,U1:0,U2:null")},
        {"sex -1 left out", QStringLiteral("select coalesce(sex::text, 'null') from m_user where id = 'T1'"),
         QStringLiteral("null")},
        {"name keys made", QStringLiteral("select count(*) from m_user where user_name_key is not null"),
         QStringLiteral("4")},
        {"flag 2 left to the default",
         QStringLiteral("select coalesce(commend_flg::text, 'null') from m_kind_user1 where id = 'S'"),
         QStringLiteral("null")},
        {"imp_id x left out", QStringLiteral("select coalesce(imp_id::text, 'null') from m_grade where id = '02'"),
         QStringLiteral("null")},
        {"history without its date passed over",
         QStringLiteral("select string_agg(user_id, ',' order by user_id) from m_user_history"),
         QStringLiteral("U1,U2")},
        {"no new pupils yet", QStringLiteral("select sum(new_student_flg) from m_user"), QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}

// Runs the transfer twice on the same pair of databases, first with data that must fail and then
// with good data, so it also shows that a failed run can be followed by a successful one without
// rebuilding the work database here.
TEST(UsersTransfer, WholeTransferIntoALiveDatabase) {
    rebuildWorkDb();
    const QString liveName = makeDatabase(QStringLiteral("live"));
    db::Connection live;
    live.open(cfDbConnecString(QString(), liveName));
    // Puts the global connection back also when an ASSERT ends the test early. It is declared
    // after live and so destroyed before it, which keeps pconMain from pointing to a connection
    // that no longer exists.
    struct Swap {
        db::Connection* saved = pconMain;
        ~Swap() { pconMain = saved; }
    } swap;
    pconMain = &live;
    auto liveScalar = [&](const QString& sql) {
        db::Query q(live);
        q.openSql(sql);
        return q.value(0).toString();
    };
    const QString marker = GetPath() + QStringLiteral("versionupexec.txt");
    // A marker left by another test would make the check after the failing run wrong.
    QFile::remove(marker);

    // The transfer is given just these writers, the ones readSchool and the library record below
    // supply with data.
    QList<TWriterDef> writers;
    // A shortened definition of the library table, with the three columns this test needs.
    TWriterDef library;
    library.table = QStringLiteral("m_library");
    library.caption = QStringLiteral("図書館マスタ更新中・・・");
    library.columns = {cText(QStringLiteral("id")), cTextNe(QStringLiteral("libname")),
                       cIntNot1(QStringLiteral("tax"))};
    writers << library;
    for (const char* t : {"m_grade", "m_class", "m_kind_user1", "m_user", "m_user_history"})
        writers << cfWriterDef(QLatin1String(t));

    // A failing writer: nothing in the live database changes and no flag file.
    {
        TMigrateRun run(live, workDb());
        run.workDbName = pstrDBNameTemp;
        run.convZip = QStringLiteral(BOKLA_CONV_ZIP);
        readSchool(run);
        // The first user is appended once more, so the same id comes twice and the write of m_user
        // fails.
        run.rec(QStringLiteral("m_user")) << run.rec(QStringLiteral("m_user")).first();  // a duplicate key
        run.rec(QStringLiteral("m_library")) << TRecord{{{QStringLiteral("id"), QStringLiteral("001")}}, QString()};
        // Counted beforehand and compared afterwards, so the check holds whatever rows the new
        // live database starts with.
        const QString users = liveScalar(QStringLiteral("select count(*) from m_user"));
        MsgRecorder boxes;
        EXPECT_FALSE(run.fTransferData(writers));
        EXPECT_EQ(liveScalar(QStringLiteral("select count(*) from m_user")), users);
        EXPECT_FALSE(QFile::exists(marker));
    }
    // A new run starts with empty records, so the duplicate user of the failed one is not carried
    // over.
    TMigrateRun run(live, workDb());
    run.workDbName = pstrDBNameTemp;
    run.convZip = QStringLiteral(BOKLA_CONV_ZIP);
    // These two settings reach the library's row as accnsize 6 and accn_plus 0, which the library
    // case below expects.
    run.mintAccnPlus = 6;
    run.accnFill = QStringLiteral("0");
    readSchool(run);
    // The tax of 0 is there to be adjusted: the live row is expected to have 500.
    run.rec(QStringLiteral("m_library")) << TRecord{{{QStringLiteral("id"), QStringLiteral("001")},
                                                     {QStringLiteral("libname"), QStringLiteral("旧図書館")},
                                                     {QStringLiteral("tax"), QStringLiteral("0")}},
                                                    QString()};
    MsgRecorder boxes;
    // If the transfer fails, the code of the last message box is printed, which tells at which
    // step it stopped.
    ASSERT_TRUE(run.fTransferData(writers)) << boxes.lastCode().toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    // Removed at once, so that a later test does not find it.
    QFile::remove(marker);
    // The user list covers the whole table, so a row that survived from before would show up in
    // it. The three groups with limits are P, S and the placeholder X, which is treated like a
    // real group. The last case checks that the foreign server used for the copy has been dropped
    // again.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"users replaced", QStringLiteral("select string_agg(id, ',' order by id) from m_user"),
         QStringLiteral("S1,T1,U1,U2")},
        {"library converted, accession width set, tax adjusted",
         QStringLiteral("select concat_ws('|', libname, accnsize, accn_plus, tax) from m_library"),
         QStringLiteral("旧図書館|6|0|500")},
        {"groups with limits", QStringLiteral("select count(*) from m_use_limit"), QStringLiteral("3")},
        {"no link left", QStringLiteral("select count(*) from pg_foreign_server"), QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(liveScalar(c.sql), c.expected);
    }
    live.close();
}

// Follows five small code tables from their dumps through readers and writers, with input chosen
// for its edges: empty codes, words in number columns, reversed order and a place that no master
// names.
TEST(CodeMastersTransfer, ReadersAndWriters) {
    MsgRecorder boxes;  // a failing writer answers its box
    rebuildWorkDb();
    TMigrateRun run(*pconMain, workDb());
    // With these widths '12' becomes '0012' and an empty resource code '0000', while shelf '5'
    // becomes '05'; places and suppliers keep their codes as they are.
    run.codeWidth = {{QStringLiteral("m_estimate"), 4},
                     {QStringLiteral("m_possess"), 0},
                     {QStringLiteral("m_putplace"), 2},
                     {QStringLiteral("m_recept"), 0}};
    // The valid flag is inverted, so 0 gives 1 and 1 gives 0. The last row leaves it empty, which
    // gives 0, unlike a dump without such a column, whose groups count as valid. A sync flag of 5
    // becomes 1, and the word x becomes 0.
    readM03Resource(run, dumpLines(QStringLiteral("m03_resource"),
                                   QStringLiteral("m03_code,m03_name,m03_presentflag,m03_valid,m03_syncflg"),
                                   {QStringLiteral("'12','b',2,0,0"), QStringLiteral("'1','a',1,1,5"),
                                    QStringLiteral("'','e','',,x")}));
    readM04Receive(run, dumpLines(QStringLiteral("m04_receive"), QStringLiteral("m04_code,m04_name,m04_syncflg"),
                                  {QStringLiteral("'R','r',0")}));
    readM05Location(run,
                    dumpLines(QStringLiteral("m05_location"), QStringLiteral("m05_code,m05_name,m05_valid,m05_syncflg"),
                              {QStringLiteral("'1','本館',0,x")}));
    // Place 2 is not among the locations read just before, so this reader adds a placeholder for
    // it to m_possess. The rows are out of order in both place and shelf.
    readM31Bookshelf(
        run,
        dumpLines(QStringLiteral("m31_bookshelf"), QStringLiteral("m31_m05_code,m31_code,m31_name,m31_syncflg"),
                  {QStringLiteral("'2','1','x',3"), QStringLiteral("'1','5','y',0"), QStringLiteral("'1','2','z',0")}));
    // These codes are numbers, and 10 is there because as text it would sort before 2.
    readM36Writerdiv(run, dumpLines(QStringLiteral("m36_writerdiv"), QStringLiteral("m36_code,m36_name"),
                                    {QStringLiteral("10,'訳'"), QStringLiteral("2,'編'"), QStringLiteral("1,'著'")}));
    // A code that is not a number makes the reader throw, where a word in a lesser column such as
    // the sync flag is tolerated.
    EXPECT_ANY_THROW(readM36Writerdiv(
        run, dumpLines(QStringLiteral("m36_writerdiv"), QStringLiteral("m36_code"), {QStringLiteral("'x'")})));
    // The same rows are read a second time after the failure, yet each role is expected just once
    // in the table: a new reading must not add to the records of an earlier one.
    readM36Writerdiv(run, dumpLines(QStringLiteral("m36_writerdiv"), QStringLiteral("m36_code,m36_name"),
                                    {QStringLiteral("10,'訳'"), QStringLiteral("2,'編'"), QStringLiteral("1,'著'")}));
    for (const char* t : {"m_estimate", "m_recept", "m_possess", "m_putplace", "m_writerdiv"}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fWriteTable(workDb(), cfWriterDef(QLatin1String(t)), run.rec(QLatin1String(t))));
    }
    // Each query puts a whole table into one string, so a missing, extra or misplaced row fails
    // its case just as a wrong value does.
    struct Case {
        const char* name;
        QString sql, expected;
    } cases[] = {
        {"widened to 4, empty code filled, sorted",
         QStringLiteral(
             "select string_agg(id || ':' || valid_flg || ':' || coalesce(present_flg::text, '-') || ':' || sync_flg, ',' order by id)"
             " from m_estimate"),
         QStringLiteral("0000:0:-:0,0001:0:1:1,0012:1:-:0")},
        {"supplier sync 0 left to the default", QStringLiteral("select sync_flg from m_recept"), QStringLiteral("0")},
        {"storage place: search flag, sync 0 for a word; placeholder for shelf place 2",
         QStringLiteral(
             "select string_agg(id || ':' || kind_name || ':' || search_flg || ':' || valid_flg, ',' order by id) from m_possess"),
         QStringLiteral("1:本館:1:1,2:名称未定:2:1:1")},
        {"shelves ordered by place, then shelf, widened",
         QStringLiteral(
             "select string_agg(possess_id || '/' || id || ':' || sync_flg, ',' order by possess_id, id) from m_putplace"),
         QStringLiteral("1/02:0,1/05:0,2/01:1")},
        {"author roles numeric", QStringLiteral("select string_agg(id::text, ',' order by id) from m_writerdiv"),
         QStringLiteral("1,2,10")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workScalar(c.sql).toString(), c.expected);
    }
}
