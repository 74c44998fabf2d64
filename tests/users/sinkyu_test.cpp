// The yearly promotion against the real database: matching the roster to the pupils, the
// update with its history rows, a whole school year with leavers, a failure half-way, the
// stored lists, the leavers' loans and files, and the new first-years.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/SettingsFile.h"
#include "foundation/SearchKey.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "users/SinkyuBarIn.h"
#include "users/SinkyuData.h"
#include "users/SinkyuKakunin.h"
#include "users/SinkyuSelect.h"
#include "users/SinkyuTensyutuPrint.h"
#include "platform/xlsreport/XlsReport.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Short rows are filled with empty cells up to kRosterFields, so a test names only its leading
// columns and any column assigned further right reads as blank.
TRosterRecord record(const QStringList& fields, bool deleted = false) {
    TRosterRecord r;
    r.fields = fields;
    while (r.fields.size() < kRosterFields) r.fields << QString();
    r.deleted = deleted;
    return r;
}

// Test pupils carry ids beginning with "Y" or "P"; the demo pupils are put into the new
// year while a test runs, so that only the test's pupils are leavers.
class Sinkyu : public ::testing::Test {
protected:
    void SetUp() override {
        // For the tests dated March or April 2027 the new school year starts on 2027-04-01, so
        // this date makes the demo pupils count as placed. A date of 2026-04-01 would put them on
        // the leavers' lists, whose sizes the tests check exactly.
        exec("update m_user set up_date = date '2027-04-01' where lib_id = '001' and id like '2026000%'");
        // Class 3 is needed as a target by the rosters and bar code rows below. An existing row is
        // left alone.
        exec("insert into m_class (lib_id, id, class_name, valid_flg) values ('001', '3', '３', 1) "
             "on conflict do nothing");
        // Registered before any test writes data, so the tables are put back whatever the test
        // leaves in them. The ids are taken by prefix: a test that adds a user the update creates
        // itself, such as P4009, has to stay within these prefixes or extend the list.
        rows.onCleanup([] {
            exec("update m_user set up_date = date '2026-04-01' where lib_id = '001' and id like '2026000%'");
            exec("delete from m_user_history where lib_id = '001' and (user_id like 'Y%' or user_id like 'P%' or "
                 "user_id like '00123')");
            exec("delete from m_user where lib_id = '001' and (id like 'Y%' or id like 'P%' or id like '9927%')");
            exec("delete from m_class where lib_id = '001' and id = '3'");
            exec("delete from promotion_filedata where lib_id = '001'");
            exec("delete from promotion_file where lib_id = '001'");
            exec("delete from promotion where lib_id = '001'");
            // The level that the settlement test raises to 5 must return to 0, because it decides
            // whether a settled loan keeps its rental row.
            exec("update m_library_yobi set smallint_3 = 0 where id = '001'");
            exec("delete from operation_log where naiyo like '進級処理%'");
        });
        // The operation log entries carry this text at their start. The cleanup above and the log
        // counts in the last test both find them by it.
        run.caption = QStringLiteral("進級処理");
    }
    // Reads the given columns as one text joined by "|". concat_ws leaves out nulls together with
    // their separator, so a null column shortens the result instead of showing as an empty part. A
    // user that does not exist gives an empty string.
    QString user(const QString& id, const QString& columns) {
        return str(QStringLiteral("select coalesce((select concat_ws('|', %1) from m_user where lib_id = '001' and "
                                  "id = '%2'), '')")
                       .arg(columns, id));
    }
    TestRows rows;
    TSinkyuRun run;
};

TEST_F(Sinkyu, MatchingTheRosterToThePupils) {
    // The defaults describe a pupil who can be promoted: group 01 and valid. The staff and the
    // invalid user below differ from that in one value each, so a refusal can only come from that
    // value.
    auto pupil = [&](const QString& id, const QString& name, int attend, const QString& group = "01", int valid = 1) {
        UserRow u;
        u.id = id;
        u.name = name;
        u.attendNo = attend;
        u.group = group;
        u.valid = valid;
        rows.addUser(u);
    };
    // The blanks in the names differ on purpose from those in the roster rows: a full-width blank
    // against a half-width one, and for 同進太郎 none at all. The match by name has to see through all
    // of these.
    pupil("00123", "照合　一郎", 1);
    pupil("P0002", "照合 二郎", 2);
    pupil("P0003", "同名　花子", 3);
    pupil("P0004", "同名　花子", 4);
    pupil("P0005", "同進　太郎", 5);
    pupil("P0006", "同進　太郎", 6);
    pupil("P0007", "済み　三郎", 7);
    pupil("P0008", "先生　四郎", 8, "02");  // staff are never promoted
    pupil("P0009", "無効　五郎", 9, "01", 0);
    // These two already carry the date of the coming year, so P0006 turns its shared name into
    // ssSamePlaced and P0007 is found as ssPlaced.
    exec("update m_user set up_date = date '2027-04-01' where lib_id = '001' and id in ('P0006', 'P0007')");

    TSinkyuList list;
    // The index is the roster column and the value the item it holds. No column is given for class
    // or attendance number, which later makes the class come from the page default and the
    // attendance number end up null.
    list.roster.assign[0] = riUserId;
    list.roster.assign[1] = riName;
    list.roster.assign[2] = riGrade;
    struct Case {
        const char* name;
        QStringList fields;
        // The state of the match and the error flag are separate results: an ambiguous or already
        // placed pupil is no error of the row, while a row that is found can still be one when its
        // pupil appears twice.
        int state;
        QString ids;
        // Where the match was made: 4 for the first roster column, 5 for the second, 0 when nobody
        // was found.
        int foundColumn;
        bool error;
    };
    const std::vector<Case> cases = {
        {"padded number", {" 001 23 ", "", "６年"}, ssFound, "00123", 4, false},
        {"name only, other blanks", {"", "照合　二郎"}, ssFound, "P0002", 5, true},  // repeated by the last row
        {"same name", {"", "同名 花子"}, ssSameName, "P0003,P0004", 5, false},
        {"same name, one placed", {"", "同進太郎"}, ssSamePlaced, "P0005,P0006", 5, false},
        {"placed this year", {"P0007"}, ssPlaced, "P0007", 4, false},
        {"staff", {"P0008", "先生 四郎"}, ssUnknown, "", 0, true},
        {"invalid user", {"P0009"}, ssUnknown, "", 0, true},
        {"missing pupil", {"Z9999"}, ssUnknown, "", 0, true},
        {"second row for one pupil", {"P0002", ""}, ssFound, "P0002", 4, true},
    };
    for (const Case& c : cases) list.roster.records << record(c.fields);
    const QDate today(2027, 3, 25);
    // Fills list.match with one entry for each record. It has to run before the check, which uses
    // the matches to find unknown, ambiguous and repeated pupils.
    pFileInMatchAllRows(list, today);
    TRosterMasters m = cfLoadRosterMasters();
    // Five characters is the length of the test ids. The cell " 001 23 " is six characters even
    // when trimmed, so the cell check sees "001 2", while the match drops the inner blank as well
    // and reaches 00123.
    m.idLength = 5;
    TSinkyuCheck check = cfSinkyuCheckAll(list, m);
    for (int i = 0; i < int(cases.size()); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.match[i].state, c.state);
        EXPECT_EQ(list.match[i].userId, c.ids);
        EXPECT_EQ(list.match[i].foundColumn, c.foundColumn);
        EXPECT_EQ(check.rowError[i], c.error);
    }
    // The padded number's own cell names no user ("001 2"), which is no error of the row.
    EXPECT_EQ(check.cells[0][0].state, QLatin1Char('2'));
    // Rows 1, 5, 6, 7 and 8 counted from 0: the two rows for P0002 and the three that match
    // nobody.
    EXPECT_EQ(check.errorCount, 5);
    EXPECT_EQ(check.unknownCount, 3);
    // Rows 2 and 3. Both ssSameName and ssSamePlaced count here.
    EXPECT_EQ(check.sameNameCount, 2);
    // Both rows of a repeated pupil are marked, not just the later one, although row 1 found P0002
    // by name and row 8 by number.
    EXPECT_TRUE(check.duplicate[1] && check.duplicate[8]);
    // The first refusal in grid order: the repeated pupil's row.
    TSinkyuRefusal no = fFileInExecuteCheck(list, check, run);
    EXPECT_EQ(no.code, QStringLiteral("00049"));
    EXPECT_EQ(no.record, 1);

    // Struck out, the second row no longer marks the first.
    list.roster.records[8].deleted = true;
    // The check is a snapshot. After a record is struck out it has to be made again, otherwise the
    // refusal below would still be judged from the old marks.
    check = cfSinkyuCheckAll(list, m);
    EXPECT_FALSE(check.duplicate[1]);
    // Only the unmatched rows 5, 6 and 7 are left as errors; row 1 is good again.
    EXPECT_EQ(check.errorCount, 3);
    // Rows 2 and 3 are still ambiguous, which gives 00132. Once they are struck out, the unmatched
    // rows give 00131.
    EXPECT_EQ(fFileInExecuteCheck(list, check, run).code, QStringLiteral("00132"));

    // The update refuses what is still unmatched or ambiguous, then a missing grade.
    for (int r : {2, 3}) list.roster.records[r].deleted = true;
    check = cfSinkyuCheckAll(list, m);
    EXPECT_EQ(fFileInExecuteCheck(list, check, run).code, QStringLiteral("00131"));
    for (int r : {5, 6, 7}) list.roster.records[r].deleted = true;
    check = cfSinkyuCheckAll(list, m);
    // Rows 0, 1 and 4 remain. Row 0 brings its own grade "６年", but row 1 has an empty grade cell
    // and the page has no default yet, so the grade is asked for.
    const TSinkyuRefusal grade = fFileInExecuteCheck(list, check, run);
    EXPECT_EQ(grade.code, QStringLiteral("00023"));
    EXPECT_EQ(grade.arg, QStringLiteral("学年"));
    // A page default satisfies the check for blank cells. The class comes next, as no column
    // supplies it; a missing attendance number is not refused.
    run.gradeDefault = QStringLiteral("011");
    EXPECT_EQ(fFileInExecuteCheck(list, check, run).arg, QStringLiteral("クラス"));
    run.classDefault = QStringLiteral("2");
    EXPECT_TRUE(fFileInExecuteCheck(list, check, run).ok());

    // Stored and restored with the matches as they were.
    TSinkyuSaved s;
    s.list = list;
    s.fileName = QStringLiteral("/tmp/名簿.csv");
    s.charset = rcUtf8;
    s.gradeIndex = 6;
    pFileInSave(s);
    TSinkyuSaved back;
    ASSERT_TRUE(pFileInLoad(1, back));
    EXPECT_EQ(back.fileName, s.fileName);
    EXPECT_EQ(back.charset, rcUtf8);
    EXPECT_EQ(back.gradeIndex, 6);
    EXPECT_EQ(back.list.roster.assign, list.roster.assign);
    // Must hold before the loop, which indexes both lists in step.
    ASSERT_EQ(back.list.roster.records.size(), list.roster.records.size());
    for (int i = 0; i < list.roster.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.list.roster.records[i].fields, list.roster.records[i].fields);
        EXPECT_EQ(back.list.roster.records[i].deleted, list.roster.records[i].deleted);
        EXPECT_EQ(back.list.match[i].state, list.match[i].state);
        EXPECT_EQ(back.list.match[i].userId, list.match[i].userId);
        EXPECT_EQ(back.list.match[i].foundColumn, list.match[i].foundColumn);
    }

    // Padded number and the name row: both placed, the roster's grade or the default.
    run.today = today;
    // The count covers the live rows 0, 1 and 4. Row 4 is P0007, who is placed already: the row
    // counts as dealt with although the pupil is not changed.
    EXPECT_EQ(fFileInExecuteAll(list, m, run), 3);
    // Grade 011 comes from "６年" and class 2 from the page. The attendance number was 1 and is now
    // null, because the roster has no column for it, so three parts appear for four columns.
    EXPECT_EQ(user("00123", "grade_id, class_id, attend_no, up_date"), QStringLiteral("011|2|2027-04-01"));
    // The stored name keeps its half-width blank. The roster's spelling with a full-width blank
    // served to find the pupil and does not overwrite the name.
    EXPECT_EQ(user("P0002", "grade_id, user_name"), QStringLiteral("011|照合 二郎"));
    // Rows that were dealt with leave the stored list. Of nine records the three live ones are
    // gone and the six struck out remain.
    EXPECT_EQ(num("select count(*) from promotion_filedata where lib_id = '001' and state = 1"), 6);
}

// The rows of a whole school year: 3 classes of 30 in the 5th grade move up, one class of
// the 6th grade leaves.
struct Year {
    // Filled in order of id, so stay[40] is the 11th pupil of class 2, Y1211, and leave[2] is
    // Y6103.
    QStringList stay, leave;
    QString loanCopyStay, loanCopyLeave, heldCopy;
    // Id of the leaver's reservation row, which has a copy set aside; the waiting pupil's
    // reservation is looked up by user instead.
    int heldReserve = 0;
};

// Builds the pupils together with one loan on each side and one book reserved twice, so that a
// test can tell what the promotion must leave alone from what the leavers' step must settle.
Year addYear(TestRows& rows) {
    Year y;
    for (int c = 1; c <= 3; ++c)
        for (int n = 1; n <= 30; ++n) {
            UserRow u;
            // Y1, the class, then two digits of the number: pupil 20 of class 2 is Y1220. The
            // fixed width keeps the ids in class order and within the Y prefix that the cleanup
            // deletes.
            u.id = QStringLiteral("Y1%1%2").arg(c).arg(n, 2, 10, QLatin1Char('0'));
            u.grade = QStringLiteral("010");
            u.classId = QString::number(c);
            u.attendNo = n;
            // Surname and given name are parted by one half-width blank, the form the roster's two
            // name columns yield when joined.
            u.name = QStringLiteral("五年%1 %2番").arg(c).arg(n);
            y.stay << rows.addUser(u);
        }
    for (int n = 1; n <= 10; ++n) {
        UserRow u;
        u.id = QStringLiteral("Y61%1").arg(n, 2, 10, QLatin1Char('0'));
        u.grade = QStringLiteral("011");
        u.attendNo = n;
        u.name = QStringLiteral("六年 %1番").arg(n);
        y.leave << rows.addUser(u);
    }
    y.loanCopyStay = rows.addCopy();
    rows.addLoan({y.loanCopyStay, y.stay[40]});
    y.loanCopyLeave = rows.addCopy();
    rows.addLoan({y.loanCopyLeave, y.leave[2]});
    const int book = rows.addBook(QStringLiteral("取置の本"));
    y.heldCopy = rows.addCopy({.bookId = book});
    // The leaver's reservation has to be made first. It holds the copy, and the next one gets an
    // empty copy number, which puts that pupil in the queue.
    y.heldReserve = rows.addReservation(book, y.leave[5], y.heldCopy);
    rows.addReservation(book, y.stay[7], QString());  // waits behind the leaver
    return y;
}

// The roster of the 5th grade's pupils in the new 6th grade, attendance numbers reversed.
QString writeRoster(const QString& name) {
    // With its header the file has 91 lines. Class 1 and class 3 change places and the numbers run
    // backwards: Y1102, number 2 of class 1, goes to class 3 with number 29. A promotion that kept
    // old values would therefore show, except for class 2, whose class stays the same.
    QString text = QStringLiteral("利用者番号,氏名（姓）,氏名（名）,学年,クラス,出席番号\n");
    for (int c = 1; c <= 3; ++c)
        for (int n = 1; n <= 30; ++n)
            text += QStringLiteral("Y1%1%2,五年%1,%3番,６年,%4,%5\n")
                        .arg(c)
                        .arg(n, 2, 10, QLatin1Char('0'))
                        .arg(n)
                        .arg(4 - c)
                        .arg(31 - n);
    return writeFile(QDir::tempPath() + QStringLiteral("/bokla-") + name, text.toUtf8());
}

TEST_F(Sinkyu, AWholeYearMovesUpAndTheLastGradeLeaves) {
    struct Case {
        const char* name;
        QDate today;
    };
    // One day before and one after the first of April. Both have to lead to the same new year,
    // 2027-04-01.
    for (const Case& c : {Case{"March", QDate(2027, 3, 20)}, Case{"April", QDate(2027, 4, 8)}}) {
        SCOPED_TRACE(c.name);
        // Rows of this turn only, apart from the fixture's own. The next turn adds the same ids
        // again, so they must be gone by then.
        TestRows yearRows;
        const Year y = addYear(yearRows);
        run.today = c.today;
        TSinkyuList list;
        QString why;
        ASSERT_EQ(cfSinkyuReadRoster(writeRoster("year.csv"), rkStandard, rcUtf8, {}, list, why), TReadResult::Read)
            << why.toStdString();
        // The header counts as a record. It is kept but struck out, which is why 90 pupils and not
        // 91 are promoted below.
        ASSERT_EQ(list.roster.records.size(), 91);
        EXPECT_TRUE(list.roster.records[0].deleted);  // the header
        pFileInMatchAllRows(list, c.today);
        const TRosterMasters m = cfLoadRosterMasters();
        const TSinkyuCheck check = cfSinkyuCheckAll(list, m);
        EXPECT_EQ(check.errorCount, 0);
        EXPECT_EQ(check.unknownCount, 0);
        ASSERT_TRUE(fFileInExecuteCheck(list, check, run).ok());
        TSinkyuSaved s;
        s.list = list;
        // The list is stored before the update so that the removal of finished rows from it can be
        // seen afterwards.
        pFileInSave(s);

        for (int pass = 0; pass < 2; ++pass) {  // a second run writes no second history row
            // The list is not matched again between the passes, and the second pass still reports
            // 90 rows although the pupils are placed by then.
            EXPECT_EQ(fFileInExecuteAll(list, m, run), 90);
            EXPECT_EQ(num("select count(*) from m_user where lib_id = '001' and id like 'Y1%' and grade_id = '011' "
                          "and up_date = date '2027-04-01'"),
                      90);
            // A history row is the pupil's state before the update, with the old year's date and
            // grade.
            EXPECT_EQ(num("select count(*) from m_user_history where lib_id = '001' and user_id like 'Y1%' and "
                          "up_date = date '2026-04-01' and grade_id = '010'"),
                      90);
        }
        EXPECT_EQ(user("Y1102", "grade_id, class_id, attend_no, user_name"), QStringLiteral("011|3|29|五年1 2番"));
        EXPECT_EQ(str("select concat_ws('|', class_id, attend_no) from m_user_history where user_id = 'Y1102'"),
                  QStringLiteral("1|2"));
        // What is left is the header, which was struck out and so never dealt with.
        EXPECT_EQ(num("select count(*) from promotion_filedata where lib_id = '001' and state = 1"), 1);
        // Loans and reservations of the pupils who stay are not touched.
        EXPECT_EQ(num(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null")
                          .arg(y.loanCopyStay)),
                  1);

        // The leavers are those without a place in the new year, so this list means something only
        // after the roster has been run. Before that the 90 pupils who stay would have no place
        // either.
        const QVector<TLeaver> leavers = pKakuninOpenList(c.today);
        ASSERT_EQ(leavers.size(), 10);
        for (const TLeaver& l : leavers) EXPECT_TRUE(l.graduate) << l.id.toStdString();
        // The third leaver has the loan; the first has neither a loan nor a reservation.
        EXPECT_TRUE(cfLeaverHasBooks(y.leave[2], c.today));
        EXPECT_FALSE(cfLeaverHasBooks(y.leave[0], c.today));
        TKakuninRun k;
        k.today = c.today;
        k.choice = lcMissing;
        TKakuninResult res;
        // An empty id takes all leavers at once; an id takes that one alone, as the settlement
        // test does.
        pKakuninExecute(QString(), k, res);
        EXPECT_EQ(res.leavers, 10);
        EXPECT_EQ(num("select count(*) from m_user where lib_id = '001' and id like 'Y6%' and valid_flg = 1"), 0);
        EXPECT_EQ(num("select count(*) from m_user where lib_id = '001' and id like 'Y1%' and valid_flg = 1"), 90);
        EXPECT_TRUE(pKakuninOpenList(c.today).isEmpty());
        // The loan is closed with the day of the run as its return date, and the copy itself is
        // marked as missing, following the choice lcMissing.
        EXPECT_EQ(str(QStringLiteral("select concat_ws('|', return_date) from rental where accn = '%1'")
                          .arg(y.loanCopyLeave)),
                  c.today.toString(Qt::ISODate));
        EXPECT_EQ(num(QStringLiteral("select unknown_flg from book_local where accn = '%1'").arg(y.loanCopyLeave)), 1);
        // The set-aside copy goes on to the pupil waiting behind the leaver.
        EXPECT_EQ(num(QStringLiteral("select valid_flg from reserve where id = %1").arg(y.heldReserve)), 0);
        EXPECT_EQ(str(QStringLiteral("select coalesce(put_accn, '') from reserve where user_id = '%1'").arg(y.stay[7])),
                  y.heldCopy);
        // One line for each settled loan and one for each copy that was set aside. These lines
        // become the files for the library staff.
        EXPECT_EQ(res.loanLines.size(), 1);
        EXPECT_EQ(res.holdLines.size(), 1);
        // The fixture cleans up only after the whole test. Without these two deletions the April
        // turn would count the March history rows as well and find 180 instead of 90.
        exec("delete from m_user_history where lib_id = '001' and user_id like 'Y%'");
        exec("delete from promotion_filedata where lib_id = '001'");
    }
}

// The whole roster is one unit: when the 50th of 90 pupils fails, the pupils before it must be
// back in their old grade, with no history rows, and the stored list must be complete so that the
// run can be repeated.
TEST_F(Sinkyu, AFailureOnOneRowLeavesEverythingAsBefore) {
    const Year y = addYear(rows);
    run.today = QDate(2027, 3, 20);
    TSinkyuList list;
    QString why;
    ASSERT_EQ(cfSinkyuReadRoster(writeRoster("fail.csv"), rkStandard, rcUtf8, {}, list, why), TReadResult::Read);
    pFileInMatchAllRows(list, run.today);
    TSinkyuSaved s;
    s.list = list;
    pFileInSave(s);
    // The 50th pupil's row fails inside the server.
    exec("create or replace function bokla_test_fail() returns trigger language plpgsql as "
         "$$ begin if new.id = 'Y1220' then raise exception 'injected'; end if; return new; end $$");
    // A trigger makes the database itself refuse the row in the middle of the run. Y1220 is pupil
    // 20 of class 2, thus number 30 + 20 = 50.
    exec("create trigger bokla_test_fail before update on m_user for each row execute function bokla_test_fail()");
    // The trigger is dropped before the function it depends on. "if exists" is needed because the
    // test drops the trigger itself before its second run.
    rows.onCleanup([] {
        exec("drop trigger if exists bokla_test_fail on m_user");
        exec("drop function if exists bokla_test_fail()");
    });
    EXPECT_ANY_THROW(fFileInExecuteAll(list, cfLoadRosterMasters(), run));
    EXPECT_EQ(num("select count(*) from m_user where lib_id = '001' and id like 'Y1%' and grade_id = '010' and "
                  "up_date = date '2026-04-01'"),
              90);
    EXPECT_EQ(num("select count(*) from m_user_history where lib_id = '001' and user_id like 'Y%'"), 0);
    // 90 pupils and the header: no row was taken off the stored list for work that was undone.
    EXPECT_EQ(num("select count(*) from promotion_filedata where lib_id = '001' and state = 1"), 91);
    EXPECT_EQ(num(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null")
                      .arg(y.loanCopyStay)),
              1);
    // Run again once the fault is gone.
    exec("drop trigger bokla_test_fail on m_user");
    // The same list is used without being read or matched again, and now all pupils go through.
    EXPECT_EQ(fFileInExecuteAll(list, cfLoadRosterMasters(), run), 90);
}

// Each way of settling a loan leaves its mark on the copy. At level 0 the rental row stays and
// gets a return date; at level 5 it is deleted, and a lost copy no longer tells who had it.
TEST_F(Sinkyu, LeaversLoansBySettlementAndProtectionLevel) {
    struct Case {
        const char* name;
        int level;
        int choice;
        int loanRows;      // rental rows left
        QString returned;  // return_date of the loan
        // A null user shows as an empty part here, since the query replaces it before joining.
        // "1|P1001|0" is a lost copy with its last borrower, "0||1" a missing one without.
        QString copy;      // lost_id|unknown_user_id|unknown_flg
        QString word;
    };
    const std::vector<Case> cases = {
        {"lost", 0, lcLost, 1, "2027-03-30", "1|P1001|0", "紛失"},
        {"lost at level 5", 5, lcLost, 0, "", "1||0", "紛失"},
        {"missing", 0, lcMissing, 1, "2027-03-30", "0||1", "不明"},
        {"forced return", 0, lcForcedReturn, 1, "2027-03-30", "0||0", "強制返却"},
        {"forced return at level 5", 5, lcForcedReturn, 0, "", "0||0", "強制返却"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same pupil P1001 and needs a fresh loan, so its rows live for one
        // turn of the loop.
        TestRows r;
        // Read by the settlement, so it has to be set before pKakuninExecute.
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(c.level));
        UserRow u;
        u.id = QStringLiteral("P1001");
        // The fourth grade, not the last one 011, so the pupil is reported as moved away rather
        // than graduated.
        u.grade = QStringLiteral("009");
        r.addUser(u);
        const QString accn = r.addCopy();
        r.addLoan({accn, u.id});
        TKakuninRun k;
        k.today = QDate(2027, 3, 30);
        k.choice = c.choice;
        TKakuninResult res;
        pKakuninExecute(u.id, k, res);
        EXPECT_EQ(num(QStringLiteral("select count(*) from rental where accn = '%1'").arg(accn)), c.loanRows);
        // The max gives a row even when the rental row is deleted; its null then becomes an empty
        // string, the expected value at level 5.
        EXPECT_EQ(
            str(QStringLiteral("select coalesce(max(return_date)::text, '') from rental where accn = '%1'").arg(accn)),
            c.returned);
        EXPECT_EQ(str(QStringLiteral("select concat_ws('|', lost_id, coalesce(unknown_user_id, ''), unknown_flg) from "
                                     "book_local where accn = '%1'")
                          .arg(accn)),
                  c.copy);
        ASSERT_EQ(res.loanLines.size(), 1);
        // The lines are parted by tabs, and the second field tells how the loan was settled.
        // value(1) gives an empty string for a line that is too short, so the test fails instead
        // of crashing.
        EXPECT_EQ(res.loanLines[0].split(QLatin1Char('\t')).value(1), c.word);
        ASSERT_EQ(res.leaverLines.size(), 1);
        EXPECT_EQ(res.leaverLines[0].split(QLatin1Char('\t')).value(1), QStringLiteral("転出"));  // not the last grade
        EXPECT_EQ(user(u.id, "valid_flg, zaigaku_flg"), QStringLiteral("0|1"));
    }
}

TEST_F(Sinkyu, LeaverFilesAreAppendedAndReadableByTheOwnerOnly) {
    TKakuninRun k;
    k.today = QDate(2027, 3, 31);
    k.start = QTime(10, 5, 0);
    const QString day = QStringLiteral("20270331");
    const QDir data(cfGetUserDataPath());
    const QStringList names = {QStringLiteral("転出卒業__"), QStringLiteral("貸出中_要確認__"),
                               QStringLiteral("取置本_要確認__")};
    // The files are appended to, so what an earlier run left for this day would spoil the counts
    // below.
    for (const QString& n : names) QFile::remove(data.filePath(n + day + QStringLiteral(".txt")));
    // No line is added for copies set aside. That file must then not be created at all, and two
    // paths come back instead of three.
    TKakuninResult res;
    res.leaverLines << QStringLiteral("2027/03/31 10:05:00\t卒業\tY6101\t六年 1番");
    res.loanLines << QStringLiteral("\t不明\t2027/03/31\tY6101\t六年 1番\t80000001\t本");
    // The second write must add to the files of the same day and not replace them, so each text is
    // expected twice below.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(cpKakuninWriteFiles(res, k).size(), 2);
    const QString leavers = data.filePath(names[0] + day + QStringLiteral(".txt"));
    const QString loans = data.filePath(names[1] + day + QStringLiteral(".txt"));
    EXPECT_FALSE(QFile::exists(data.filePath(names[2] + day + QStringLiteral(".txt"))));
    for (const QString& path : {leavers, loans}) {
        SCOPED_TRACE(path.toStdString());
        // The files name pupils and what they borrowed. The mask keeps the group and other bits
        // for reading and writing, and all of them must be clear.
        EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }
    const QString text = QString::fromUtf8(readFile(loans)).remove(QChar(0xFEFF));
    // Each run puts its own heading with the start time from k.start into the file.
    EXPECT_EQ(text.count(QStringLiteral("#処理日時\t2027/03/31 10:05:00")), 2);
    EXPECT_EQ(text.count(QStringLiteral("\t不明\t")), 2);
    EXPECT_EQ(QString::fromUtf8(readFile(leavers)).count(QStringLiteral("卒業")), 2);
    for (const QString& path : {leavers, loans}) QFile::remove(path);
}

TEST_F(Sinkyu, FirstYearsImportedIntoTheNewYear) {
    const QString path = writeFile(QDir::tempPath() + QStringLiteral("/bokla-first.csv"),
                                   QStringLiteral("利用者番号,利用者名,利用者名ヨミ,学年,クラス,出席番号\n"
                                                  "99270001,新入 一郎,シンニュウ イチロウ,１年,1,1\n"
                                                  "99270002,新入 二郎,シンニュウ ジロウ,2,1,2\n")
                                       .toUtf8());
    TSinkyuSaved s;
    // Kept under 3, apart from the promotion roster under 1, so that the two lists do not replace
    // each other.
    s.state = 3;
    QString why;
    ASSERT_EQ(cfReadRoster(path, rkStandard, rcUtf8, {}, s.list.roster, why), TReadResult::Read);
    const TRosterMasters m = cfLoadRosterMasters();
    TRosterCheck check = cfNewStdCheckAll(s.list.roster, m, {});
    // The records are the header, 99270001 and 99270002. The last one has grade 2 and is the one
    // refused.
    EXPECT_EQ(check.errorCount, 1);  // only the first grade is taken
    s.list.roster.records[2].deleted = true;
    pFileInSave(s);
    check = cfNewStdCheckAll(s.list.roster, m, {});
    // An empty string is the answer when nothing stands in the way.
    ASSERT_EQ(fExecuteCheck(s.list.roster, check), QString());
    TNewStdRun nr;
    nr.today = QDate(2027, 3, 28);
    nr.defaultKind = QStringLiteral("01");
    nr.caption = QStringLiteral("進級処理");
    EXPECT_EQ(fNewStdExecuteAll(s.list.roster, m, nr), 1);
    // "１年" becomes grade 006, and group 01 comes from the default of the run because the file has
    // no column for it. The run is in March, so the pupil already gets the coming April's date.
    EXPECT_EQ(user("99270001", "grade_id, kind_user1_id, up_date, new_student_flg, valid_flg"),
              QStringLiteral("006|01|2027-04-01|0|1"));
    // The imported pupil's row is gone from the stored list; the header and the struck out second
    // pupil stay.
    EXPECT_EQ(num("select count(*) from promotion_filedata where lib_id = '001' and state = 3"), 2);

    // Advance registrations become pupils of the new year, or go.
    UserRow pre;
    pre.id = QStringLiteral("99270009");
    pre.newStudent = 1;
    rows.addUser(pre);
    EXPECT_EQ(pNewStdRegisterPreRegistered(QDate(2027, 3, 30)), 1);
    EXPECT_EQ(user(pre.id, "up_date, new_student_flg"), QStringLiteral("2027-04-01|0"));
    // Registering cleared the mark. It is set again so that the deletion, which looks for advance
    // registrations, has one to find.
    exec("update m_user set new_student_flg = 1 where id = '99270009'");
    EXPECT_EQ(pNewStdDeletePreRegistered(QDate(2027, 3, 30)), 1);
    EXPECT_EQ(user(pre.id, "id"), QString());
}

// A stored list comes back as it was stored; an item number no column has (a row written by
// another version) comes back as none rather than past the end of the item list.
TEST_F(Sinkyu, StoredListComesBackAndUnknownItemsAreNone) {
    TSinkyuSaved s;
    s.state = 1;
    s.fileName = QStringLiteral("/tmp/名簿.csv");
    s.list.roster.assign[0] = riUserId;
    s.list.roster.assign[1] = riGradeClass;
    TRosterRecord rec;
    rec.fields = QStringList{QStringLiteral("31000001"), QStringLiteral("1年2組")};
    while (rec.fields.size() < kRosterFields) rec.fields << QString();
    s.list.roster.records << rec;
    // One match entry for each record, here with its default values, as the list is stored without
    // having been matched.
    s.list.match.resize(1);
    pFileInSave(s);
    TSinkyuSaved back;
    ASSERT_TRUE(pFileInLoad(1, back));
    EXPECT_EQ(back.list.roster.assign, s.list.roster.assign);
    ASSERT_EQ(back.list.roster.records.size(), 1);
    EXPECT_EQ(back.list.roster.records[0].fields, rec.fields);
    // The database counts the columns from 1, so these are assign[1] and assign[2]. One number
    // lies beyond the item list and one before it, and both have to come back as riNone without
    // disturbing the first column.
    exec("update promotion_file set cbo_col2_index = 99, cbo_col3_index = -1 where lib_id = '001' and state = 1");
    ASSERT_TRUE(pFileInLoad(1, back));
    EXPECT_EQ(back.list.roster.assign[0], riUserId);
    EXPECT_EQ(back.list.roster.assign[1], riNone);
    EXPECT_EQ(back.list.roster.assign[2], riNone);
}

TEST_F(Sinkyu, WizardStepIsKept) {
    // Neither 9 is a value expected back, so the test shows that loading writes both variables
    // even when nothing is stored: step -1 and type 0.
    int process = 9, type = 9;
    pLoadProcess(process, type);
    EXPECT_EQ(process, -1);
    EXPECT_EQ(type, 0);
    pSaveProcess(2, 1);
    // The second save replaces the first; only the latest step is kept.
    pSaveProcess(3, 2);
    pLoadProcess(process, type);
    EXPECT_EQ(process, 3);
    EXPECT_EQ(type, 2);
    cpSinkyuClearAll();
    pLoadProcess(process, type);
    EXPECT_EQ(process, -1);
}

// Runs a program and returns what it prints, waiting at most a minute. A program that cannot be
// started gives an empty string, so the counts made on the text fail.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Digits come out half-width, a mark already in the text is not doubled, and an empty part
// disappears with its mark: "６年", "２組" and "１２" give 6年2組12番, while "５" without a class gives
// 5年4番.
TEST(SinkyuPrintRules, GradeClassAndNumber) {
    struct Case {
        const char *name, *grade, *cls, *no, *text;
    };
    for (const Case& c :
         {Case{"plain", "６年", "１", "3", "6年1組3番"}, Case{"marks once", "６年", "２組", "１２", "6年2組12番"},
          Case{"no class", "５", "", "4", "5年4番"}, Case{"nothing", "", "", "", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfLeaverNenKumiBan(QString::fromUtf8(c.grade), QString::fromUtf8(c.cls), QString::fromUtf8(c.no)),
                  QString::fromUtf8(c.text));
    }
}

TEST_F(Sinkyu, LeaversLoansPrintTwentyFiveAPageOfAllLeavers) {
    QDir().mkpath(cfGetXlsPath());
    const QString templ = cfGetXlsPath() + QString::fromUtf8(kLeaverLoanTemplate);
    // QFile::copy does not overwrite, so a template left in place would make the copy fail.
    QFile::remove(templ);
    ASSERT_TRUE(
        QFile::copy(sourceDir() + QStringLiteral("templates/") + QString::fromUtf8(kLeaverLoanTemplate), templ));
    // Two pupils with 13 loans each make 26 lines, one more than a page of 25 holds. This forces a
    // second page with a single line.
    for (int k = 0; k < 2; ++k) {
        UserRow u;
        u.id = QStringLiteral("P300%1").arg(k);
        u.grade = QStringLiteral("011");
        u.attendNo = k + 1;
        u.name = QStringLiteral("卒業生%1").arg(k);
        rows.addUser(u);
        for (int b = 0; b < 13; ++b) rows.addLoan({rows.addCopy(), u.id, true, 1, QDate(2027, 2, 10)});
    }
    UserRow stays;  // placed in the new year: not listed
    stays.id = QStringLiteral("P3009");
    rows.addUser(stays);
    exec("update m_user set up_date = date '2027-04-01' where id = 'P3009'");
    rows.addLoan({rows.addCopy(), stays.id});
    const QDate today(2027, 3, 25);
    const auto list = cfLeaverLoanPrintRows(today);
    // Twenty-six and not 27: the loan of P3009 does not belong to a leaver.
    ASSERT_EQ(list.size(), 26);
    EXPECT_EQ(list.first().userId, QStringLiteral("P3000"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("leavers.pdf"));
    const int id = cfOpenLeaverLoanReport(nullptr, templ);
    ASSERT_TRUE(cpFillLeaverLoanList(id, list, today, 10));
    ASSERT_TRUE(XlsReportOutFile(id, pdf));
    // The PDF is written by now, so the report can be given back before the file is read.
    XlsReportRelease(id);
    // Each page is turned into text on its own, so a line can be assigned to its page. The final
    // "-" sends the text to standard output, where tool() reads it.
    const QString one = tool(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", "-layout", pdf, "-"});
    const QString two = tool(QStringLiteral("pdftotext"), {"-f", "2", "-l", "2", "-layout", pdf, "-"});
    EXPECT_EQ(one.count(QStringLiteral("通常貸出")), 25);
    EXPECT_EQ(two.count(QStringLiteral("通常貸出")), 1);
    for (const char* t : {"卒業生・転出生へ貸出中の蔵書一覧", "印刷日 2027/03/25", "6年1組1番", "卒業生0", "2027/02/10",
                          "2027/02/17", "1 / 2 ページ"})
        EXPECT_TRUE(one.contains(QString::fromUtf8(t))) << t;
    // The 26th line is the last loan of the second pupil, so that name must appear again on page
    // 2.
    EXPECT_TRUE(two.contains(QStringLiteral("卒業生1")));
    EXPECT_FALSE(one.contains(QStringLiteral("**")));
    EXPECT_FALSE(one.contains(QStringLiteral("P3009")));
    QFile::remove(templ);
}

TEST_F(Sinkyu, LinkingARowToAPupilOrANewPupil) {
    for (const auto& [id, name, up] :
         std::vector<std::tuple<QString, QString, QString>>{{"P4001", "検索　花子", "2026-04-01"},
                                                            {"P4002", "検索　一郎", "2027-04-01"},
                                                            {"P4%01", "記号　次郎", "2026-04-01"}}) {
        UserRow u;
        u.id = id;
        u.name = name;
        u.grade = QStringLiteral("009");
        rows.addUser(u);
        // Both values are put in with one call of arg on purpose. In a chain of two calls the
        // "%01" inside the id P4%01 could be taken for a place marker.
        exec(QStringLiteral("update m_user set up_date = date '%1' where id = '%2'").arg(up, id));
    }
    const QDate today(2027, 3, 25);
    struct Case {
        const char* name;
        QString word;
        // Ids already linked to other rows of the roster. They are still offered but shown as
        // placed: P4001 is free in the first case and placed in the third, where it is taken.
        QStringList taken;
        QStringList ids;
        // True for a pupil who has the new year's date, here P4002, and also for one who is taken.
        QList<bool> placed;
    };
    const std::vector<Case> cases = {
        {"part of an id first", "P400", {}, {"P4001", "P4002"}, {false, true}},
        {"a wildcard is a character", "4%", {}, {"P4%01"}, {false}},
        {"name after no id", "検索", {"P4001"}, {"P4001", "P4002"}, {true, true}},
        {"nothing", "見つからない", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids are searched first and names only when no id fits: "P400" finds two ids, "検索" finds
        // none and goes on to the names. In "4%" the percent sign stands for itself, otherwise
        // P4001 and P4002 would be found too.
        const auto found = fGetUserData(c.word, c.taken, today);
        QStringList ids;
        QList<bool> placed;
        for (const auto& f : found) ids << f.id, placed << f.placed;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(placed, c.placed);
    }
    // The highest id of the grade, filled with zeros on the left to the asked length of 8: P4002
    // becomes 000P4002.
    EXPECT_EQ(fGetMaxUserId(QStringLiteral("009"), 8), QStringLiteral("000P4002"));
    EXPECT_TRUE(cfSinkyuIdInUse(QStringLiteral("P4001")));
    EXPECT_FALSE(cfSinkyuIdInUse(QStringLiteral("P4009")));

    TSinkyuList list;
    list.roster.records << record({"", "新しい　転入生"}) << record({"", "検索"}) << record({"", "検索"});
    // The choices below are written into the match of their row, so the entries have to exist
    // first.
    list.match.resize(3);
    // With the last value true the id is given to a new pupil; with the middle one true the chosen
    // pupil is already placed; with both false it is an ordinary choice.
    cpSinkyuApplyChoice(list, 0, {QStringLiteral("P4009"), false, true});
    cpSinkyuApplyChoice(list, 1, {QStringLiteral("P4001"), false, false});
    cpSinkyuApplyChoice(list, 2, {QStringLiteral("P4002"), true, false});
    EXPECT_EQ(list.match[0].state, ssTransferIn);
    EXPECT_EQ(list.match[1].state, ssChosen);
    EXPECT_EQ(list.match[2].state, ssChosenPlaced);
    list.roster.assign[1] = riName;
    run.today = today;
    run.gradeDefault = QStringLiteral("010");
    run.classDefault = QStringLiteral("1");
    // All three rows count as dealt with: one pupil created, one promoted and one left alone.
    EXPECT_EQ(fFileInExecuteAll(list, cfLoadRosterMasters(), run), 3);
    EXPECT_EQ(user("P4009", "user_name, grade_id, up_date, valid_flg"),
              QStringLiteral("新しい　転入生|010|2027-04-01|1"));
    EXPECT_EQ(num("select count(*) from m_user_history where user_id = 'P4009'"), 0);  // a new pupil has no past year
    // Chosen although placed for the year already: left as they are, not promoted again.
    EXPECT_EQ(user("P4002", "grade_id, user_name"), QStringLiteral("009|検索　一郎"));
    EXPECT_EQ(num("select count(*) from m_user_history where user_id = 'P4002'"), 0);

    // First-years registered in advance, class by class.
    UserRow pre;
    pre.id = QStringLiteral("P4101");
    pre.newStudent = 1;
    pre.classId = QStringLiteral("2");
    rows.addUser(pre);
    const auto classes = cfPreRegisteredClasses(today);
    // The second entry is for pupils without a class. It is listed even though nobody is in it, as
    // the last check shows.
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].name, QStringLiteral("２"));
    EXPECT_EQ(classes[1].name, QStringLiteral("該当なし"));
    EXPECT_EQ(cfPreRegisteredUsers(QStringLiteral("2"), today).size(), 1);
    EXPECT_TRUE(cfPreRegisteredUsers(QString(), today).isEmpty());
}

// For each value the roster cell comes first and the page default fills a blank grade, class or
// group. A blank attendance number is cleared and a blank sex is written as 0.
TEST_F(Sinkyu, UpdateTakesTheRosterThenThePageDefaults) {
    struct Case {
        const char* name;
        QStringList fields;   // id, grade, class, attend, group, sex (an empty sex cell is 未指定)
        QString kindDefault;  // empty: each pupil keeps its group
        // The pupil without a grade shows that a null goes into the history as null: class and
        // number give "1|1", whereas an empty text would give "|1|1".
        QVariant oldGrade;    // the pupil's grade before
        QString user;         // grade|class|attend|group|sex after (concat_ws skips nulls)
        QString history;      // grade|class|attend of the history row (nulls skipped)
    };
    const std::vector<Case> cases = {
        {"all from the roster", {"P5001", "６", "２", "7", "01", "2"}, "", "010", "011|2|7|01|2", "010|1|1"},
        {"no attendance number", {"P5001", "６", "２", "", "", ""}, "", "010", "011|2|01|0", "010|1|1"},
        {"group of the page", {"P5001", "６", "２", "3", "", ""}, "03", "010", "011|2|3|03|0", "010|1|1"},
        {"no grade before", {"P5001", "", "", "4", "", ""}, "", QVariant(), "009|1|4|01|0", "1|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows r;
        UserRow u;
        u.id = QStringLiteral("P5001");
        u.grade = c.oldGrade.toString();
        r.addUser(u);
        TSinkyuList list;
        list.roster.assign = {riUserId, riGrade, riClass, riAttend, riKindUser, riSex};
        list.roster.records << record(c.fields);
        pFileInMatchAllRows(list, QDate(2027, 4, 3));
        ASSERT_EQ(list.match[0].state, ssFound);
        // A copy for each case, so that the page defaults of one case, above all the group 03, do
        // not reach the next.
        TSinkyuRun ru = run;
        ru.today = QDate(2027, 4, 3);
        ru.gradeDefault = QStringLiteral("009");
        ru.classDefault = QStringLiteral("1");
        ru.kindDefault = c.kindDefault;
        const TRosterMasters m = cfLoadRosterMasters();
        // Blank cells in assigned columns are not errors of the check.
        ASSERT_EQ(cfSinkyuCheckAll(list, m).errorCount, 0);
        EXPECT_EQ(fFileInExecuteAll(list, m, ru), 1);
        EXPECT_EQ(user(u.id, "grade_id, class_id, attend_no, kind_user1_id, sex"), c.user);
        EXPECT_EQ(
            str("select concat_ws('|', grade_id, class_id, attend_no) from m_user_history where user_id = 'P5001' "
                "and up_date = date '2026-04-01'"),
            c.history);
        // All cases share the id P5001, so a history row left behind would be joined by the next
        // one and the query would no longer have a single answer.
        exec("delete from m_user_history where user_id = 'P5001'");
    }
}

// Leavers are settled one by one, unlike the roster, which is all or nothing. What was finished
// before the fault stays, and the failing leaver's loan, copy and flag are undone together.
TEST_F(Sinkyu, AFailingLeaverKeepsTheOnesBeforeAndIsLeftAsItWas) {
    QStringList ids;
    QString failingCopy;
    for (int n = 1; n <= 3; ++n) {
        UserRow u;
        u.id = QStringLiteral("P600%1").arg(n);
        u.grade = QStringLiteral("011");
        u.attendNo = n;
        ids << rows.addUser(u);
        const QString accn = rows.addCopy();
        rows.addLoan({accn, u.id});
        // The copy of the pupil whose update will fail; its loan is checked after the fault.
        if (n == 2) failingCopy = accn;
    }
    exec("create or replace function bokla_test_fail() returns trigger language plpgsql as "
         "$$ begin if new.id = 'P6002' then raise exception 'injected'; end if; return new; end $$");
    exec("create trigger bokla_test_fail before update on m_user for each row execute function bokla_test_fail()");
    rows.onCleanup([] {
        exec("drop trigger if exists bokla_test_fail on m_user");
        exec("drop function if exists bokla_test_fail()");
    });
    TKakuninRun k;
    k.today = QDate(2027, 3, 29);
    k.choice = lcLost;
    TKakuninResult res;
    EXPECT_ANY_THROW(pKakuninExecute(QString(), k, res));
    // The result is filled as the run goes on and survives the exception, so the caller can tell
    // how far it came.
    EXPECT_EQ(res.leavers, 1);
    EXPECT_EQ(user("P6001", "valid_flg"), QStringLiteral("0"));
    EXPECT_EQ(user("P6002", "valid_flg"), QStringLiteral("1"));
    // The run stops at the fault; the leaver after it is not tried.
    EXPECT_EQ(user("P6003", "valid_flg"), QStringLiteral("1"));
    // The failing leaver's loan and copy are as they were.
    EXPECT_EQ(
        num(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null").arg(failingCopy)),
        1);
    EXPECT_EQ(num(QStringLiteral("select lost_id from book_local where accn = '%1'").arg(failingCopy)), 0);
    // The file holds what was done.
    const QString path = QDir(cfGetUserDataPath()).filePath(QStringLiteral("転出卒業__20270329.txt"));
    // The file is written although the run failed, and it names the finished leaver only.
    EXPECT_EQ(QString::fromUtf8(readFile(path)).count(QStringLiteral("卒業")), 1);
    exec("drop trigger bokla_test_fail on m_user");
    TKakuninResult again;
    pKakuninExecute(QString(), k, again);  // run again: the rest goes
    EXPECT_EQ(again.leavers, 2);
    for (const QString& name : {QStringLiteral("転出卒業__"), QStringLiteral("貸出中_要確認__")})
        QFile::remove(QDir(cfGetUserDataPath()).filePath(name + QStringLiteral("20270329.txt")));
}

}  // namespace

// A workbook's error values (an error cell, a formula without a stored result) are errors of
// their field, whatever the item; other texts that begin with "#" are not.
TEST(SinkyuRules, ErrorValuesOfAWorkbookAreFieldErrors) {
    // Empty masters are enough, because these checks depend on the text of the cell alone.
    const TRosterMasters m;
    for (int item : {riName, riYomi, riSex}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(cfSinkyuCheckCell(item, QStringLiteral("#N/A"), m).state, QLatin1Char('1'));
        EXPECT_EQ(cfSinkyuCheckCell(item, QStringLiteral("#VALUE!"), m).state, QLatin1Char('1'));
    }
    EXPECT_EQ(cfSinkyuCheckCell(riName, QStringLiteral("#山田"), m).state, QLatin1Char('0'));
    // The error value has to be the whole cell. Inside a longer text it is an ordinary part of the
    // name.
    EXPECT_EQ(cfSinkyuCheckCell(riName, QStringLiteral("山田 #N/A"), m).state, QLatin1Char('0'));
}

// A run late in a school year: the pupils placed that April are placed, and running the roster
// again leaves them as they are, also one that another workstation placed after the roster was
// read; every pupil not placed for the year is a leaver, whatever their up_date says.
TEST_F(Sinkyu, APupilPlacedForTheYearIsNeverPromotedAgainAndTheRestLeave) {
    // In December the year in question is the one that began the April before, not the coming one
    // as in the March runs above.
    const QDate today(2026, 12, 19);  // the new year began 2026/04/01
    struct Pupil {
        const char* name;
        QString id, grade;
        QVariant upDate;  // null: never set
        bool leaver;
    };
    // The flag tells who must be on the leavers' list at the end, after the roster has run. P7002
    // and P7007 have last year's date at first but are placed by then.
    const std::vector<Pupil> pupils = {
        {"placed in April", "P7001", "010", QDate(2026, 4, 1), false},
        {"last year's", "P7002", "009", QDate(2025, 4, 1), false},
        {"placed meanwhile by another workstation", "P7007", "009", QDate(2025, 4, 1), false},
        {"sixth grade, last year's", "P7003", "011", QDate(2025, 4, 1), true},
        {"sixth grade, no year", "P7004", "011", QVariant(), true},
        {"sixth grade, entered mid-year", "P7005", "011", QDate(2025, 9, 1), true},
        {"sixth grade, placed in April", "P7006", "011", QDate(2026, 4, 1), false},
    };
    for (const Pupil& p : pupils) {
        UserRow u;
        u.id = p.id;
        u.grade = p.grade;
        rows.addUser(u);
        // A missing date has to go in as the bare word null; the quoted form is only for real
        // dates.
        exec(QStringLiteral("update m_user set up_date = %1 where lib_id = '001' and id = '%2'")
                 .arg(p.upDate.isNull() ? QStringLiteral("null")
                                        : QStringLiteral("date '%1'").arg(p.upDate.toDate().toString(Qt::ISODate)),
                      p.id));
    }
    rows.addLoan({rows.addCopy(), QStringLiteral("P7004")});

    TSinkyuList list;
    list.roster.assign = {riUserId, riGrade, riClass};
    for (const char* id : {"P7001", "P7002", "P7007"})
        list.roster.records << record({QString::fromLatin1(id), QStringLiteral("６"), QStringLiteral("２")});
    pFileInMatchAllRows(list, today);
    EXPECT_EQ(list.match[0].state, ssPlaced);
    EXPECT_EQ(list.match[1].state, ssFound);
    ASSERT_EQ(list.match[2].state, ssFound);
    // Stands for another workstation working between the match and the update. The list still says
    // ssFound for P7007, so the update can only notice the change by looking at the pupil's
    // present date in the database.
    exec("update m_user set grade_id = '010', up_date = date '2026-04-01' where lib_id = '001' and id = 'P7007'");

    run.today = today;
    // The two pupils left as they are count as well; the checks below show that only P7002 was
    // changed.
    EXPECT_EQ(fFileInExecuteAll(list, cfLoadRosterMasters(), run), 3);
    EXPECT_EQ(user("P7001", "grade_id, class_id, up_date"), QStringLiteral("010|1|2026-04-01"));
    EXPECT_EQ(user("P7007", "grade_id, class_id, up_date"), QStringLiteral("010|1|2026-04-01"));
    EXPECT_EQ(user("P7002", "grade_id, class_id, up_date"), QStringLiteral("011|2|2026-04-01"));
    // All history rows of the test's pupils are joined into one text, so a row too many for P7001
    // or P7007 would show here.
    EXPECT_EQ(str("select string_agg(user_id || ':' || up_date, ',' order by user_id) from m_user_history "
                  "where lib_id = '001' and user_id like 'P700%'"),
              QStringLiteral("P7002:2025-04-01"));
    // The log must agree with the data: an entry for the pupil who moved, none for the two who did
    // not.
    EXPECT_EQ(num("select count(*) from operation_log where naiyo like '進級処理%P7002%'"), 1);
    EXPECT_EQ(
        num("select count(*) from operation_log where naiyo like '進級処理%P7001%' or naiyo like '進級処理%P7007%'"),
        0);

    // By barcode the placed pupil is not offered for a class carry-over, and a row for them
    // changes nothing either.
    QStringList offered;
    for (const TBarInRow& r : cfBarInClassRows(QStringLiteral("011"), QString(), today)) offered << r.userId;
    // The empty class takes the grade as a whole. P7002 is in grade 011 by now and P7006 was
    // before, but both are placed and so not offered.
    EXPECT_EQ(offered, (QStringList{"P7003", "P7004", "P7005"}));
    TBarInRow again;
    again.userId = QStringLiteral("P7001");
    again.newGradeId = QStringLiteral("011");
    again.newClassId = QStringLiteral("3");
    again.kindId = QStringLiteral("01");
    TBarInRun br;
    br.today = today;
    // The row is handed over directly, past the selection above, to show that the update itself
    // protects a placed pupil: neither grade 011 nor class 3 is taken over.
    fBarInExecuteAll({again}, br);
    EXPECT_EQ(user("P7001", "grade_id, class_id, up_date"), QStringLiteral("010|1|2026-04-01"));

    QStringList leavers;
    for (const TLeaver& l : pKakuninOpenList(today)) leavers << l.id;
    QStringList expected;
    for (const Pupil& p : pupils)
        if (p.leaver) expected << p.id;
    // The order counts too: the open list gives the leavers by id, the order in which the table
    // has them.
    EXPECT_EQ(leavers, expected);
    EXPECT_TRUE(cfLeaverHasBooks(QStringLiteral("P7004"), today));
    // P7004 has never had a date. The print must list this loan as well, so a null date has to
    // count as not placed.
    ASSERT_EQ(cfLeaverLoanPrintRows(today).size(), 1);
    EXPECT_EQ(cfLeaverLoanPrintRows(today).first().userId, QStringLiteral("P7004"));
}
