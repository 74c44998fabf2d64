// The bulk user import against the real database: the work tables kept per workstation,
// new users, overwriting, refusals and a failure half-way that leaves m_user as it was.
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "foundation/Func2.h"
#include "foundation/SearchKey.h"
#include "foundation/db/DbError.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "users/UserTextInData.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The numbers the roster files of tests/users/data use; none is in the demo library.
const QStringList kFileIds = {"31000001", "31000002", "31000003", "31000004", "31000031", "31000032"};

// The fixture carries one test from roster to result: read or cpApplyRosterHeader builds the list,
// import saves and executes it with the settings in run, and user and gridRows look at what the
// database holds afterwards. Tests change run before calling import.
class UserImport : public ::testing::Test {
protected:
    void SetUp() override {
        // These checks come before the cleanup is registered. When a number is already taken,
        // ASSERT_EQ leaves SetUp at once, so the delete of all 3100 numbers below is never
        // registered and rows the test did not make stay.
        for (const QString& id : kFileIds)
            ASSERT_EQ(scalar(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = '%1'").arg(id))
                          .toInt(),
                      0);
        // The import writes its rows itself, so they are removed by pattern. 3100% covers the
        // numbers of the files and also 31000000 to 31002599 of the long roster.
        rows.onCleanup([] {
            exec(QStringLiteral("delete from m_user where lib_id = '001' and id like '3100%'"));
            cpDeleteTmp(QStringLiteral("tmp_user_textin_grid"));
            cpDeleteTmp(QStringLiteral("tmp_user_textin_main"));
            exec(QStringLiteral("delete from operation_log where naiyo like '利用者取込%'"));
        });
        // The school year gives the up_date expected for new users: 2026 becomes 2026-04-01.
        run.nendo = 2026;
        run.defaultKind = QStringLiteral("01");
        run.caption = QStringLiteral("利用者取込（一括）");
    }
    // EXPECT is used because a function that returns a value cannot hold a fatal gtest assertion.
    // After a failed reading the test goes on with whatever r holds.
    TRoster read(const QString& file, int charset = rcSjis) {
        TRoster r;
        QString why;
        EXPECT_EQ(cfReadRoster(dataFile(file), rkStandard, charset, {}, r, why), TReadResult::Read)
            << why.toStdString();
        return r;
    }
    // Saves the list as the screen does before an import, then imports.
    int import(TRoster& r) {
        TUserTextInSaved s;
        s.roster = r;
        s.hasList = true;
        s.overwrite = run.options.overwrite;
        pSave(s);
        // No call to fExecuteCheck is made here, so a test that wants the screen's refusal calls
        // it first. The result counts imported rows, not users: a number that occurs twice counts
        // twice.
        return fExecuteAll(r, cfLoadRosterMasters(), run);
    }
    // concat_ws leaves out nulls, which would shift the later values, so tests wrap columns that
    // may be null in coalesce(..., 'null'). A missing user gives an empty string; ask for id to
    // test that, since a column that is null gives the same.
    QString user(const QString& id, const QString& columns) {
        return str(
            QStringLiteral(
                "select coalesce((select concat_ws('|', %1) from m_user where lib_id = '001' and id = '%2'), '')")
                .arg(columns, id));
    }
    int gridRows() {
        return scalar(QStringLiteral("select count(*) from tmp_user_textin_grid where client_key = '%1'")
                          .arg(cfGetClientKey()))
            .toInt();
    }
    TestRows rows;
    TUserTextInRun run;
};

}  // namespace

TEST_F(UserImport, NewUsersFromTheStandardFile) {
    TRoster r = read(QStringLiteral("roster-standard-cp932.csv"));
    const TRosterMasters m = cfLoadRosterMasters();
    TRosterCheck c = pCheckGridAllValue(r, m, run.options);
    EXPECT_EQ(c.errorCount, 1);  // «ｍ» is no sex
    // fExecuteCheck returns the code of the message that refuses the import, and an empty string
    // when the import may go ahead.
    EXPECT_EQ(fExecuteCheck(r, c), QStringLiteral("00049"));
    // Record 0 is the header, so record 4 is 31000004, the row with the wrong sex. The check has
    // to be made again, because c still holds the result from before the row was struck out.
    r.records[4].deleted = true;
    c = pCheckGridAllValue(r, m, run.options);
    EXPECT_EQ(fExecuteCheck(r, c), QString());

    // Five records less the struck-out header and error row leave three.
    EXPECT_EQ(import(r), 3);
    EXPECT_EQ(
        user(QStringLiteral("31000001"),
             "user_name, user_name_yomi, grade_id, class_id, attend_no, sex, kind_user1_id, up_date, zaigaku_flg, "
             "valid_flg, new_student_flg"),
        QStringLiteral("山田 太郎|ヤマダ タロウ|006|1|1|1|01|2026-04-01|1|1|0"));
    // The expected key comes from cfMkStr itself, so this ties the column to that function without
    // fixing how a key is spelt.
    EXPECT_EQ(user(QStringLiteral("31000001"), "user_name_key"), cfMkStr(QStringLiteral("山田 太郎")));
    // This reading is stored in hiragana and that of 31000001 in katakana: the import does not
    // bring them to one form.
    EXPECT_EQ(user(QStringLiteral("31000002"), "user_name_yomi, grade_id, class_id, sex"),
              QStringLiteral("さとう はなこ|006|2|2"));
    EXPECT_EQ(user(QStringLiteral("31000003"), "user_name, sex"), QStringLiteral("鈴木|0"));
    EXPECT_EQ(user(QStringLiteral("31000004"), "id"), QString());
    // only the struck-out rows stay in the saved list: the header and the error row
    EXPECT_EQ(gridRows(), 2);
    TUserTextInSaved back;
    ASSERT_TRUE(pLoad(back));
    // ASSERT, because the next lines index into the records. The remaining rows close up: the row
    // that was record 4 comes back as record 1.
    ASSERT_EQ(back.roster.records.size(), 2);
    EXPECT_TRUE(back.roster.records[1].deleted);
    EXPECT_EQ(back.roster.records[1].fields[0], QStringLiteral("31000004"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from operation_log where naiyo like '利用者取込%登録%'")).toInt(),
              3);
}

TEST_F(UserImport, EmptyFieldsStoreNothingAndHostileTextIsStoredAsTyped) {
    TRoster r;
    // The first line gives the headings, from which the columns are assigned. There is none for
    // the sex here, so that column must stay null as well.
    cpApplyRosterHeader(rkStandard,
                        {{"ID", QStringLiteral("氏名"), QStringLiteral("氏名ヨミ"), QStringLiteral("学年"),
                          QStringLiteral("組"), QStringLiteral("番号"), QStringLiteral("権限")},
                         {"31000031", "O'Brien\\'); drop table m_user; --", "", "", "", "", ""}},
                        r);
    run.defaultKind.clear();  // a screen without any group
    EXPECT_EQ(import(r), 1);
    // Empty fields have to arrive as null: an empty string would show as nothing between two bars.
    // The name holds a quote, a backslash and a whole statement, and must come back character for
    // character.
    EXPECT_EQ(user(QStringLiteral("31000031"),
                   "user_name, coalesce(user_name_yomi, 'null'), coalesce(grade_id, 'null'), coalesce(attend_no::text, "
                   "'null'), coalesce(kind_user1_id, 'null'), coalesce(sex::text, 'null')"),
              QStringLiteral("O'Brien\\'); drop table m_user; --|null|null|null|null|null"));
}

TEST_F(UserImport, OverwriteKeepsOnlyTheSchoolYearDate) {
    UserRow u;
    u.id = QStringLiteral("31000031");
    u.spclass = QStringLiteral("001");
    rows.addUser(u);
    exec(QStringLiteral(
        "update m_user set note = 'メモ', up_date = '2024-04-01' where lib_id = '001' and id = '31000031'"));
    TRoster r = read(QStringLiteral("roster-duplicate-numbers.csv"));
    const TRosterMasters m = cfLoadRosterMasters();
    // The two errors are the rows of 31000031, a number that is in m_user and also stands twice in
    // the file. 31000032 is new and counts as no error.
    EXPECT_EQ(pCheckGridAllValue(r, m, run.options).errorCount, 2);
    run.options.overwrite = true;
    EXPECT_EQ(pCheckGridAllValue(r, m, run.options).errorCount, 0);

    // Three rows are imported although only two users result.
    EXPECT_EQ(import(r), 3);
    // both rows of 31000031 imported, the later one's data remains
    EXPECT_EQ(user(QStringLiteral("31000031"),
                   "user_name, attend_no, up_date, coalesce(note, 'null'), coalesce(spclass_id, 'null')"),
              QStringLiteral("渡辺|2|2024-04-01|null|null"));
    EXPECT_EQ(user(QStringLiteral("31000032"), "user_name, up_date"), QStringLiteral("山本,健|2026-04-01"));
    // a number m_user did not hold still gets its deletion line before the registration
    EXPECT_EQ(str(QStringLiteral("select string_agg(case when naiyo like '%削除%' then 'D' else 'R' end, '' order by "
                                 "syori_date, ctid) from operation_log where naiyo like '利用者取込%31000032%'")),
              QStringLiteral("DR"));
}

TEST_F(UserImport, FailureHalfWayLeavesEverythingAsItWas) {
    TRoster r = read(QStringLiteral("roster-duplicate-numbers.csv"));
    r.records[2].deleted = true;  // the repeated number struck out: 31000031 and 31000032 remain
    const TRosterMasters m = cfLoadRosterMasters();
    // The check passes here and is not repeated before the import, so the number taken below is
    // first noticed by the database.
    ASSERT_EQ(fExecuteCheck(r, pCheckGridAllValue(r, m, run.options)), QString());
    TUserTextInSaved s;
    s.roster = r;
    s.hasList = true;
    pSave(s);
    // another workstation registers the second number meanwhile
    UserRow u;
    u.id = QStringLiteral("31000032");
    u.name = QStringLiteral("先に登録");
    rows.addUser(u);
    try {
        fExecuteAll(r, m, run);
        FAIL() << "the import went through";
    } catch (const db::DbError& e) {
        // 23505 is PostgreSQL's code for a unique violation.
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
    }
    // 31000031 had no conflict of its own; its absence shows that the whole import was undone, not
    // just the row that failed.
    EXPECT_EQ(user(QStringLiteral("31000031"), "id"), QString());
    EXPECT_EQ(user(QStringLiteral("31000032"), "user_name"), QStringLiteral("先に登録"));
    // The header and all three rows are still saved, the struck-out one included, so the list is
    // there for another try.
    EXPECT_EQ(gridRows(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from operation_log where naiyo like '利用者取込%'")).toInt(), 0);
    // The connection is shared, and PostgreSQL refuses further statements in a failed transaction
    // until it is rolled back.
    EXPECT_FALSE(pconMain->inTransaction());
}

TEST_F(UserImport, SavedChoicesAndListComeBack) {
    TUserTextInSaved s;
    s.fileName = QStringLiteral("/tmp/名簿.csv");
    s.charset = rcUtf8;
    s.mode = 1;
    s.checkDigit = true;
    s.overwrite = true;
    s.kindIndex = 2;
    s.roster = read(QStringLiteral("roster-standard-cp932.csv"));
    s.roster.records[2].deleted = true;
    s.hasList = true;
    pSave(s);
    TUserTextInSaved b;
    ASSERT_TRUE(pLoad(b));
    EXPECT_EQ(b.fileName, s.fileName);
    EXPECT_EQ(b.charset, rcUtf8);
    EXPECT_EQ(b.mode, 1);
    EXPECT_TRUE(b.checkDigit);
    EXPECT_TRUE(b.overwrite);
    EXPECT_EQ(b.kindIndex, 2);
    EXPECT_EQ(b.roster.assign, s.roster.assign);
    ASSERT_EQ(b.roster.records.size(), 5);
    // Only the flag of record 2 was set above, not the counter. The 2 that comes back, header and
    // record 2, therefore follows the flags of the rows.
    EXPECT_EQ(b.roster.deletedCount, 2);
    EXPECT_EQ(b.roster.records[4].fields, s.roster.records[4].fields);
    EXPECT_EQ(b.roster.records[1].name, QStringLiteral("山田 太郎"));

    // saving without a list keeps the choices and no rows
    s.hasList = false;
    s.fileName.clear();
    // s.roster still holds its five records; hasList alone decides that no rows are saved.
    pSave(s);
    ASSERT_TRUE(pLoad(b));
    EXPECT_TRUE(b.fileName.isEmpty());
    EXPECT_TRUE(b.roster.records.isEmpty());
    EXPECT_FALSE(b.hasList);
    // An empty file name is kept as null in the table, and pLoad turns it back into an empty
    // string.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from tmp_user_textin_main where file_name is null and client_key = '%1'")
                   .arg(cfGetClientKey()))
            .toInt(),
        1);
}

TEST_F(UserImport, FirstYearsRegisteredAhead) {
    TRoster r;
    cpApplyRosterHeader(
        rkStandard,
        {{"ID", QStringLiteral("氏名"), QStringLiteral("氏名ヨミ"), QStringLiteral("年・組"), QStringLiteral("番号")},
         {"31000031", QStringLiteral("新入"), QStringLiteral("シンニュウ"), QStringLiteral("1年1組"), "1"},
         {"31000032", QStringLiteral("二年"), QStringLiteral("ニネン"), QStringLiteral("2年1組"), "2"}},
        r);
    // With annuus set, a row outside the first grade is an error and imported users get
    // new_student_flg 1, where the standard file gave 0. The year 2027 moves up_date to
    // 2027-04-01.
    run.options.annuus = true;
    run.nendo = 2027;
    const TRosterMasters m = cfLoadRosterMasters();
    TRosterCheck c = pCheckGridAllValue(r, m, run.options);
    EXPECT_FALSE(c.rowError[1]);
    EXPECT_TRUE(c.rowError[2]);  // not the first grade
    r.records[2].deleted = true;
    EXPECT_EQ(import(r), 1);
    // The single column 年・組 is split: 1年1組 becomes grade_id 006 and class_id 1.
    EXPECT_EQ(user(QStringLiteral("31000031"), "grade_id, class_id, up_date, new_student_flg"),
              QStringLiteral("006|1|2027-04-01|1"));
}

// A roster longer than one write: numbers repeated inside one write and across two, rows that
// leave the number column out next to rows that fill it, an existing user's date kept, and the
// saved list holding every row until the import and only the struck-out ones after it.
TEST_F(UserImport, LongRosterWithRepeatsAcrossWrites) {
    const int pupils = 2600;
    // Pads to four digits: id(7) is 31000007 and id(2599) is 31002599.
    auto id = [](int i) { return QStringLiteral("3100%1").arg(i, 4, 10, QLatin1Char('0')); };
    QVector<QStringList> lines = {{"ID", QStringLiteral("氏名"), QStringLiteral("氏名ヨミ"), QStringLiteral("学年"),
                                   QStringLiteral("組"), QStringLiteral("番号")}};
    auto line = [&](int i, const QString& name, const QString& attend) {
        return QStringList{id(i), name, "", "", "", attend};
    };
    // Every third pupil has no attendance number, the others get i % 40 + 1: pupil 1 gets 2, pupil
    // 1000 gets 1, pupil 2599 gets 40.
    for (int i = 0; i < pupils; ++i)
        lines << line(i, QStringLiteral("生徒%1").arg(i), i % 3 == 0 ? QString() : QString::number(i % 40 + 1));
    // repeats: 7 again in the same write, 10 again two writes later, 2599 struck out below
    lines.insert(22, line(7, QStringLiteral("後の七"), QString()));
    lines << line(10, QStringLiteral("後の十"), "9") << line(2599, QStringLiteral("消した行"), "1");
    TRoster r;
    cpApplyRosterHeader(rkStandard, lines, r);
    r.records.last().deleted = true;
    // The flag was set directly, so the counter has to be raised by hand.
    ++r.deletedCount;
    UserRow u;
    u.id = id(10);
    rows.addUser(u);
    exec(QStringLiteral("update m_user set up_date = '2023-04-01' where lib_id = '001' and id = '%1'").arg(id(10)));
    run.options.overwrite = true;
    ASSERT_EQ(fExecuteCheck(r, pCheckGridAllValue(r, cfLoadRosterMasters(), run.options)), QString());

    TUserTextInSaved s;
    s.roster = r;
    s.hasList = true;
    s.overwrite = true;
    pSave(s);
    // 2604 rows: the header, 2600 pupils and the three repeated lines.
    ASSERT_EQ(gridRows(), pupils + 4);
    TUserTextInSaved back;
    ASSERT_TRUE(pLoad(back));
    ASSERT_EQ(back.roster.records.size(), r.records.size());
    for (int i : {0, 1, 999, 1000, 1001, pupils, pupils + 3})
        EXPECT_EQ(back.roster.records[i].fields.mid(0, 6), r.records[i].fields.mid(0, 6)) << i;
    EXPECT_TRUE(back.roster.records[pupils + 3].deleted);

    // 2602: all records except the header and the struck-out last line.
    EXPECT_EQ(fExecuteAll(r, cfLoadRosterMasters(), run), pupils + 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_user where lib_id = '001' and id like '3100____'")).toInt(),
              pupils);
    // Pupil 7 had number 8, but the later row has none, so null remains. Pupil 10 takes 9 from the
    // later row and keeps the date of 2023. For 2599 the later row is struck out, so the first
    // one's 40 stands.
    const struct {
        int pupil;
        const char* row;
    } cases[] = {
        {0, "生徒0|null|2026-04-01|01"},     {1, "生徒1|2|2026-04-01|01"},        {7, "後の七|null|2026-04-01|01"},
        {10, "後の十|9|2023-04-01|01"},      {999, "生徒999|null|2026-04-01|01"}, {1000, "生徒1000|1|2026-04-01|01"},
        {2599, "生徒2599|40|2026-04-01|01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(user(id(c.pupil), "user_name, coalesce(attend_no::text, 'null'), up_date, kind_user1_id"),
                  QString::fromUtf8(c.row))
            << c.pupil;
    // Number 10 is imported twice, and each time a deletion line precedes the registration. In
    // %%1% only the middle %1 is replaced by arg; the outer signs remain as wildcards.
    EXPECT_EQ(str(QStringLiteral("select string_agg(case when naiyo like '%削除%' then 'D' else 'R' end, '' order by "
                                 "syori_date, ctid) from operation_log where naiyo like '利用者取込%%1%'")
                      .arg(id(10))),
              QStringLiteral("DRDR"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from operation_log where naiyo like '利用者取込%登録%'")).toInt(),
              pupils + 2);
    EXPECT_EQ(gridRows(), 2);  // the header and the struck-out row
    EXPECT_FALSE(pconMain->inTransaction());
}
