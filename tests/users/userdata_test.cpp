// The rules of the user rows against the real database: save, push-down, delete and
// transfer with case twins, search and export.
#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QFileInfo>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "users/UserData.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A class of its own: the demo pupils stay out of it.
const QString kGrade = QStringLiteral("009");
// Together with kGrade this is what the expected texts further down spell as ４年２組 or as ４年 and ２.
// Changing either id means changing those texts too.
const QString kClass = QStringLiteral("2");

// Reads the stored attendance number as text. NULL comes back as the word null, so a pupil without
// a number can't be mistaken for an empty result.
QString attendOf(const QString& id) {
    return str(QStringLiteral("select coalesce(attend_no::text, 'null') from m_user where lib_id = '001' and id = '%1'")
                   .arg(id));
}

// Fills an input in memory only; no row exists until the caller passes it to cfSaveUser. The
// attendance number is a text field in the input, hence the conversion. Fields not set here, such
// as kind and valid, keep the defaults of TUserInput, and tests that need other values set them
// afterwards.
TUserInput pupil(const QString& id, int attend, int sex) {
    TUserInput in;
    in.id = id;
    in.kind_user1_id = QStringLiteral("01");
    in.grade_id = kGrade;
    in.class_id = kClass;
    in.attend_no = QString::number(attend);
    in.sex = sex;
    in.user_name = QStringLiteral("しけん　たろう");
    in.user_name_yomi = QStringLiteral("シケン　タロウ");
    return in;
}

// Removes the rows a test saved through the rules.
struct SavedUsers {
    // Put the number in before calling cfSaveUser. A failing ASSERT leaves the test at once, and a
    // number added after it would never be cleaned up.
    QStringList ids;
    // Runs on each way out of the test, including the early return of a failed ASSERT. Where it is
    // declared after TestRows it is destroyed first, so the saved pupils are gone before the
    // TestRows object ends.
    ~SavedUsers() {
        for (const QString& id : ids)
            exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '%1'").arg(id));
    }
};

}  // namespace

// The date is passed in, so the result doesn't depend on the day the test runs. By hand, the year
// turns on 1 April; for a first-year in advance the calendar year counts, even in February.
TEST(UserUpDate, SchoolYearAndCalendarYear) {
    struct Case {
        const char* name;
        int kind;
        QDate today;
        QDate want;
    };
    // The last two rows are one day apart and their results a year apart: 31 March 2025 still
    // gives 1 April 2024, while 1 April 2025 gives itself.
    const Case cases[] = {
        {"February, by hand: the school year began the April before", tsNormal, QDate(2025, 2, 10), QDate(2024, 4, 1)},
        {"February, first-year in advance: this calendar year", tsNewStudent, QDate(2025, 2, 10), QDate(2025, 4, 1)},
        {"1 April, by hand", tsNormal, QDate(2025, 4, 1), QDate(2025, 4, 1)},
        {"31 March, by hand", tsNormal, QDate(2025, 3, 31), QDate(2024, 4, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfUserUpDate(c.kind, c.today), c.want);
    }
    // The size comes in as the plain number 8 and appears in the caption as the full-width ８.
    EXPECT_EQ(cfUserIdCaption(8), QStringLiteral("利用者番号（８桁）"));
}

// Three steps in turn: the refusals of cfCheckUserInput, what a saved row holds when the input is
// blank, and the outcome for a first-year and for a missing user.
TEST(UserSave, ChecksAndNulls) {
    TestRows rows;
    SavedUsers saved;
    // Stored with a capital A. The same text is refused below, while a7000001 passes, so the check
    // for a number in use must compare case-sensitively.
    const QString taken = rows.addUser({.id = QStringLiteral("A7000001")});
    struct Case {
        const char* name;
        TUserInput in;
        QString code;  // "" = saved
    };
    // Valid in all but the group, so the refusal can only come from the missing group.
    TUserInput noGroup = pupil(QStringLiteral("71000001"), 1, 1);
    noGroup.kind_user1_id.clear();
    const Case cases[] = {
        {"no group", noGroup, QStringLiteral("text")},
        {"one digit short", pupil(QStringLiteral("7100001"), 1, 1), QStringLiteral("E00005")},
        {"number in use", pupil(taken, 1, 1), QStringLiteral("E00004")},
        {"the lower-case twin of a number in use is another number", pupil(QStringLiteral("a7000001"), 1, 1),
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check may change its argument, for instance by cutting a long name, so it gets a
        // copy and the table row stays as written.
        TUserInput in = c.in;
        // The true stands for a new user, as in cfSaveUser, and 8 is the required length of the
        // number.
        const TUserResult r = cfCheckUserInput(in, true, 8);
        // Folds the three outcomes into one string: empty when accepted, "text" when the result
        // carries its own wording, otherwise kind and code joined, such as E and 00005 to E00005.
        const QString got = r.ok ? QString() : !r.text.isEmpty() ? QStringLiteral("text") : r.kind + r.code;
        EXPECT_EQ(got, c.code);
        // The length message needs the required size as its first parameter, so that is checked
        // along with the code.
        if (c.code == QStringLiteral("E00005")) EXPECT_EQ(r.p1, QStringLiteral("8"));
    }

    // Empty choices and a broken attendance number are NULL, not empty texts.
    TUserInput blank = pupil(QStringLiteral("71000002"), 0, 1);
    // Emptied choices must reach the table as NULL. The query below tests this with "is null",
    // which an empty text would fail.
    blank.grade_id.clear();
    blank.class_id.clear();
    // Not a number, so the save has to store NULL rather than 3 or 0.
    blank.attend_no = QStringLiteral("x3");
    blank.sex = QVariant();
    // 23 characters, three over the limit; the stored length expected below is 20.
    blank.user_name = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬ");
    saved.ids << blank.id;
    // The check has to come before the save: it cuts the name inside blank, and the save then
    // writes the shortened one.
    ASSERT_TRUE(cfCheckUserInput(blank, true, 8).ok);
    ASSERT_TRUE(cfSaveUser(blank, true, pmNone).ok);
    // Nine columns are compared as one string: four times "true" for the NULLs, 20 for the name
    // length, the date, then 0, 1 and 1 for the three flags. In PostgreSQL a NULL operand makes
    // the whole || chain NULL, so an unset date or flag fails as well. The slashes of cfDateStr
    // become hyphens to match the date's text form in the database.
    EXPECT_EQ(
        str(QStringLiteral("select (grade_id is null)::text || (class_id is null)::text || (attend_no is null)::text"
                           " || (sex is null)::text || length(user_name) || up_date::text || new_student_flg"
                           " || zaigaku_flg || valid_flg from m_user where lib_id = '001' and id = '71000002'")),
        QStringLiteral("truetruetruetrue20") +
            cfDateStr(cfUserUpDate(tsNormal)).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral("011"));

    // A first-year registered in advance.
    TUserInput first = pupil(QStringLiteral("71000003"), 1, 2);
    // This kind changes two columns compared with the blank pupil above: new_student_flg becomes
    // 1, and the date takes the current calendar year whatever the month.
    first.kind = tsNewStudent;
    saved.ids << first.id;
    ASSERT_TRUE(cfSaveUser(first, true, pmNone).ok);
    // The expected text is the year, /04/01, and then the two flags 1 and 1 without a separator,
    // which is why it ends in 0111.
    EXPECT_EQ(str(QStringLiteral("select to_char(up_date, 'YYYY/MM/DD') || new_student_flg || zaigaku_flg from m_user"
                                 " where lib_id = '001' and id = '71000003'")),
              QStringLiteral("%1/04/0111").arg(QDate::currentDate().year()));

    // Updating a number that is gone changes nothing and says so.
    const TUserResult gone = cfSaveUser(pupil(QStringLiteral("79999999"), 1, 1), false, pmNone);
    // The same code that a transfer gives for an unknown old number. Nothing is put into
    // saved.ids, because a refused update must not create the row.
    EXPECT_EQ(gone.kind + gone.code, QStringLiteral("E00006"));
}

// Each case starts with Y, Z and W at 3, 4 and 5 and saves a new pupil X at 3. Mixed mode gives 4,
// 5 and 6. By sex with a boy, Y goes to 4 and W to 6 while the girl Z stays at 4, so Y and Z then
// share a number. By sex with a girl, the holder of 3 is a boy, so nobody moves and a notice is
// given instead.
TEST(UserSave, PushDownModes) {
    struct Case {
        const char* name;
        int mode;
        int newSex;
        QString wantY, wantZ, wantW;  // Y at 3 (male), Z at 4 (female), W at 5 (male)
        // Whether the save should report I00080, meaning that by-sex mode was chosen but the
        // number's holder is of the other sex.
        bool notice;
    };
    const Case cases[] = {
        {"mixed: everyone from 3 moves", pmMixed, 1, QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
         false},
        {"by sex, same sex: only the boys move", pmBySex, 1, QStringLiteral("4"), QStringLiteral("4"),
         QStringLiteral("6"), false},
        {"by sex, other sex at 3: nobody moves", pmBySex, 2, QStringLiteral("3"), QStringLiteral("4"),
         QStringLiteral("5"), true},
        {"no push-down", pmNoPush, 1, QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        SavedUsers saved;
        // Adds a pupil to the class under test. The rows object is captured by reference, so each
        // case fills and drops its own set.
        auto add = [&](int attend, int sex) {
            return rows.addUser({.grade = kGrade, .classId = kClass, .sex = sex, .attendNo = attend});
        };
        const QString y = add(3, 1), z = add(4, 2), w = add(5, 1);
        // An invalid boy at the very number X takes. He matches by class, number and sex, so only
        // his valid flag keeps him from being moved.
        const QString gone = rows.addUser({.grade = kGrade, .classId = kClass, .sex = 1, .valid = 0, .attendNo = 3});
        const TUserInput x = pupil(QStringLiteral("72000001"), 3, c.newSex);
        saved.ids << x.id;
        // Holds for all four cases, since the question depends on the input and the stored rows
        // and not on the mode chosen afterwards.
        ASSERT_TRUE(cfNeedsPushDown(x));
        QStringList notices;
        // The notices pointer is optional; other tests leave it out. A notice doesn't make the
        // save fail, so ok is expected even when I00080 is reported.
        ASSERT_TRUE(cfSaveUser(x, true, c.mode, &notices).ok);
        EXPECT_EQ(attendOf(y), c.wantY);
        EXPECT_EQ(attendOf(z), c.wantZ);
        EXPECT_EQ(attendOf(w), c.wantW);
        EXPECT_EQ(attendOf(gone), QStringLiteral("3"));  // invalid users keep their number
        // X gets the number asked for in every mode, also where Y keeps 3 and the two then share
        // it.
        EXPECT_EQ(attendOf(x.id), QStringLiteral("3"));
        EXPECT_EQ(notices.contains(QStringLiteral("I00080")), c.notice);
    }
}

// The push-down and the insert must stand or fall together. If the shift outlived the failed
// insert, Y would read 4 here.
TEST(UserSave, FailedSaveKeepsTheNumbersAsTheyWere) {
    TestRows rows;
    const QString y = rows.addUser({.grade = kGrade, .classId = kClass, .attendNo = 3});
    TUserInput x = pupil(y, 3, 1);  // the insert fails on the existing key
    // cfCheckUserInput is left out on purpose: it would answer E00004 for the number in use, and
    // the insert would never reach the database.
    const TUserResult r = cfSaveUser(x, true, pmMixed);
    // The general code for a failure in the database; the interrupted transfer further down gives
    // it too.
    EXPECT_EQ(r.kind + r.code, QStringLiteral("E00001"));
    EXPECT_EQ(attendOf(y), QStringLiteral("3"));
}

// Two pupils reserve the same book, and the copy is held for the first. Saving the first as
// invalid must end that reservation and hand the held copy to the second in the same save.
TEST(UserSave, InvalidatingEndsReservationsAndPassesCopiesOn) {
    TestRows rows;
    const QString user = rows.addUser({.grade = kGrade, .classId = kClass});
    const QString next = rows.addUser({.grade = kGrade, .classId = kClass, .attendNo = 2});
    const int book = rows.addBook();
    const QString accn = rows.addCopy({.bookId = book});
    // First in the queue, with the copy already assigned through putAccn.
    const int mine = rows.addReserve({.bookId = book, .userId = user, .putAccn = accn, .sortNo = 1});
    // Second in the queue and without a copy, so an accession number found here later can only
    // have come from the first reservation.
    const int theirs = rows.addReserve({.bookId = book, .userId = next, .sortNo = 2});
    TUserInput in = pupil(user, 1, 1);
    // The change under test; the false passed to cfSaveUser makes it an update of the existing
    // row.
    in.valid = false;
    ASSERT_TRUE(cfSaveUser(in, false, pmNone).ok);
    EXPECT_EQ(str(QStringLiteral("select valid_flg from reserve where lib_id = '001' and id = %1").arg(mine)),
              QStringLiteral("0"));
    // The copy has moved on to the next reservation instead of becoming unassigned.
    EXPECT_EQ(str(QStringLiteral("select put_accn from reserve where lib_id = '001' and id = %1").arg(theirs)), accn);
    EXPECT_EQ(str(QStringLiteral("select valid_flg from m_user where lib_id = '001' and id = '%1'").arg(user)),
              QStringLiteral("0"));
}

// Three deletions: an invalid user with a case twin, an invalid user without one, and a valid
// user, who must be refused.
TEST(UserDelete, CaseTwinsAndReferences) {
    TestRows rows;
    // A001 has a twin a001: the loans under A001 stay and belong to the twin, now A001.
    const QString upper = rows.addUser({.id = QStringLiteral("A7100001"), .valid = 0});
    const QString accn = rows.addCopy();
    rows.addLoan({.accn = accn, .userId = upper});
    // The twin differs only in the case of its first letter. It is inserted directly and so needs
    // the cleanup registered below.
    exec(QStringLiteral(
        "insert into m_user (lib_id, id, kind_user1_id, valid_flg) values ('001', 'a7100001', '01', 1)"));
    // Matches by upper(id) because the deletion renames the twin: a search for a7100001 would find
    // nothing afterwards and leave the row behind.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_user where lib_id = '001' and upper(id) = 'A7100001'")); });
    // The open loan counts as a record, yet the deletion right after it succeeds. With a twin
    // present, cfDeleteUser does not refuse because of loans, so a caller that wants to stop must
    // ask this first.
    EXPECT_TRUE(cfUserHasRecords(upper));
    ASSERT_TRUE(cfDeleteUser(upper).ok);
    // One row is left, and it carries the capital letter. A plain delete would leave a7100001, and
    // no delete at all would list two numbers.
    EXPECT_EQ(
        str(QStringLiteral("select string_agg(id, ',') from m_user where lib_id = '001' and upper(id) = 'A7100001'")),
        QStringLiteral("A7100001"));
    // The loan wasn't touched, but its number now names the former twin.
    EXPECT_EQ(str(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'").arg(accn)), upper);

    // Without a twin the loans and reservations keep no user number.
    const QString alone = rows.addUser({.id = QStringLiteral("A7100002"), .valid = 0});
    const QString accn2 = rows.addCopy();
    // A returned loan and, below, a cancelled reservation: history that keeps existing after its
    // user is gone.
    rows.addLoan({.accn = accn2, .userId = alone, .open = false});
    const int book = rows.addBook();
    const int res = rows.addReserve({.bookId = book, .userId = alone, .valid = 0});
    ASSERT_TRUE(cfDeleteUser(alone).ok);
    EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = '%1'").arg(alone)),
              QStringLiteral("0"));
    // A NULL column reads back as an empty string, so QString() here means that the user number
    // was cleared while the loan row itself stayed.
    EXPECT_EQ(str(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'").arg(accn2)),
              QString());
    EXPECT_EQ(str(QStringLiteral("select user_id from reserve where lib_id = '001' and id = %1").arg(res)), QString());
    // The reservation no longer holds a user number, so it is removed by its own id. The id is
    // captured by value because the cleanup runs later.
    rows.onCleanup([res] { exec(QStringLiteral("delete from reserve where lib_id = '001' and id = %1").arg(res)); });

    // A valid user is not deleted, and its loans keep its number.
    const QString valid = rows.addUser({.id = QStringLiteral("A7100003")});
    const QString accn3 = rows.addCopy();
    rows.addLoan({.accn = accn3, .userId = valid});
    const TUserResult r = cfDeleteUser(valid);
    // Refused for being valid. The next check makes sure the refusal changed nothing: the loan
    // must still name the user.
    EXPECT_EQ(r.kind + r.code, QStringLiteral("E00007"));
    EXPECT_EQ(str(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'").arg(accn3)), valid);
}

// The old number is placed in each spot that has to follow it: the user row, both user columns of
// a loan, a reservation and the mark on a copy. One transfer is made to fail and must change
// nothing; the same transfer is then repeated and must move them all.
TEST(UserTransfer, EverythingFollowsInOneTransaction) {
    TestRows rows;
    const QString old = rows.addUser({.id = QStringLiteral("71200001")});
    const QString accn = rows.addCopy();
    rows.addLoan({.accn = accn, .userId = old});
    // Sets the loan's second user column, so that the transfer has to rewrite two columns of one
    // row.
    exec(QStringLiteral("update rental set l_unknown_user_id = '%1' where lib_id = '001' and accn = '%2'")
             .arg(old, accn));
    const int book = rows.addBook();
    const int res = rows.addReserve({.bookId = book, .userId = old});
    const QString marked = rows.addCopy();
    exec(QStringLiteral("update book_local set unknown_user_id = '%1' where lib_id = '001' and accn = '%2'")
             .arg(old, marked));
    const QString newId = QStringLiteral("71200002");
    // After the transfer the rows carry the new number and have to be found by it. The lambda
    // keeps its own copy of newId, which is declared after rows and therefore destroyed before it.
    rows.onCleanup([newId] {
        exec(QStringLiteral("delete from rental where lib_id = '001' and user_id = '%1'").arg(newId));
        exec(QStringLiteral("delete from reserve where lib_id = '001' and user_id = '%1'").arg(newId));
        exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '%1'").arg(newId));
    });
    // A one-line picture of all the places, for comparing before and after. At the start it reads
    // 1,7120000171200001,71200001,71200001: the user count, the two loan columns run together, the
    // reservation and the mark. The strings for %1 and %2 go in together; the integer needs an arg
    // call of its own.
    auto state = [&] {
        return str(
            QStringLiteral(
                "select (select count(*) from m_user where lib_id = '001' and id = '%1') || ','"
                " || (select user_id || l_unknown_user_id from rental where lib_id = '001' and accn = '%2') || ','"
                " || (select user_id from reserve where lib_id = '001' and id = %3) || ','"
                " || (select unknown_user_id from book_local where lib_id = '001' and accn = '%4')")
                .arg(old, accn)
                .arg(res)
                .arg(marked));
    };
    const QString before = state();

    // A failure half-way (the holdings mark refused) leaves every row as it was.
    exec(QStringLiteral("create function refuse_mark() returns trigger language plpgsql as"
                        " $$ begin raise exception 'refused'; end $$"));
    // Raises an error as soon as the transfer writes unknown_user_id. It fires per row, so it
    // depends on the marked copy above; without that row the transfer would go through.
    exec(QStringLiteral("create trigger refuse_mark before update of unknown_user_id on book_local"
                        " for each row execute function refuse_mark()"));
    {
        // Takes the trigger away at the end of the block, also when a check fails, so the second
        // transfer can succeed. The trigger goes first because PostgreSQL won't drop a function
        // that a trigger still uses.
        struct Drop {
            ~Drop() {
                exec(QStringLiteral("drop trigger refuse_mark on book_local"));
                exec(QStringLiteral("drop function refuse_mark()"));
            }
        } drop;
        // The transfer may rewrite the old number it is given, so it gets a copy and old stays
        // usable for the checks.
        QString o = old;
        const TUserResult r = cfTransferUserId(o, newId, 8);
        EXPECT_EQ(r.kind + r.code, QStringLiteral("E00001"));
        // Compares all the places at once; any write made before the refused one must have been
        // rolled back.
        EXPECT_EQ(state(), before);
    }

    // A fresh copy, so that nothing from the failed attempt carries over.
    QString o = old;
    ASSERT_TRUE(cfTransferUserId(o, newId, 8).ok);
    EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = '%1'").arg(newId)),
              QStringLiteral("1"));
    // Both loan columns must show the new number; a transfer that moved only user_id would fail
    // here.
    EXPECT_EQ(str(QStringLiteral(
                      "select user_id || ',' || l_unknown_user_id from rental where lib_id = '001' and accn = '%1'")
                      .arg(accn)),
              newId + QLatin1Char(',') + newId);
    EXPECT_EQ(str(QStringLiteral("select user_id from reserve where lib_id = '001' and id = %1").arg(res)), newId);
    EXPECT_EQ(
        str(QStringLiteral("select unknown_user_id from book_local where lib_id = '001' and accn = '%1'").arg(marked)),
        newId);
}

// First the refusals and a scanned old number, then what a transfer does when numbers differ only
// by case.
TEST(UserTransfer, ChecksScansAndCaseTwins) {
    TestRows rows;
    const QString taken = rows.addUser({.id = QStringLiteral("71300009")});
    const QString scanned = rows.addUser({.id = QStringLiteral("71300001")});
    struct Case {
        const char* name;
        // The last field is what the caller's old number should hold after a success: the number
        // as stored, not as scanned.
        QString oldId, newId, code, storedOld;
    };
    // The order matters. The scanned row succeeds and moves 71300001 to 71300002, so it has to
    // stay last: the rows before it still need the old user, and the first needs the new number to
    // be free. In it A71300001B loses its first and last letter and becomes 71300001.
    const Case cases[] = {
        {"unknown old number", QStringLiteral("79999990"), QStringLiteral("71300002"), QStringLiteral("E00006"),
         QString()},
        {"new number one short", scanned, QStringLiteral("7130002"), QStringLiteral("E00005"), QString()},
        {"new number in use", scanned, taken, QStringLiteral("E00004"), QString()},
        {"old number scanned with NW-7 start and stop", QStringLiteral("A71300001B"), QStringLiteral("71300002"),
         QString(), scanned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passed as a variable because a successful call writes the stored number back into it.
        QString o = c.oldId;
        const TUserResult r = cfTransferUserId(o, c.newId, 8);
        EXPECT_EQ(r.ok ? QString() : r.kind + r.code, c.code);
        if (r.ok) EXPECT_EQ(o, c.storedOld);
    }
    // Registered only after the loop, which works because the loop uses EXPECT and never leaves
    // the test early. An ASSERT in there could skip this line.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '71300002'")); });

    // Moving the upper-case A away hands the number to its twin; a lower-case number moves alone.
    const QString accn = rows.addCopy();
    // B and b are twins; c has no twin in capitals. That gives one transfer of each sort.
    exec(QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, valid_flg) values ('001', 'B7130001', '01', 1),"
                        " ('001', 'b7130001', '01', 1), ('001', 'c7130001', '01', 1)"));
    // Covers the old and the new numbers in either case, since one transfer also renames the twin.
    rows.onCleanup([] {
        exec(QStringLiteral(
            "delete from m_user where lib_id = '001' and upper(id) in ('B7130001', 'C7130001', 'B7130002', 'C7130002')"));
    });
    // The loan hangs on the lower-case number and shows below whether it moves along.
    rows.addLoan({.accn = accn, .userId = QStringLiteral("c7130001")});
    QString b = QStringLiteral("B7130001");
    ASSERT_TRUE(cfTransferUserId(b, QStringLiteral("B7130002"), 8).ok);
    // Two rows are expected: B7130002 is the user who moved, and B7130001 is the former b7130001,
    // which took over the freed number.
    EXPECT_EQ(
        str(QStringLiteral(
            "select string_agg(id, ',' order by id) from m_user where lib_id = '001' and upper(id) like 'B71300%'")),
        QStringLiteral("B7130001,B7130002"));
    QString c = QStringLiteral("c7130001");
    ASSERT_TRUE(cfTransferUserId(c, QStringLiteral("C7130002"), 8).ok);
    // Only the user row moved. The loan keeps the old lower-case number, unlike in the test above,
    // where all references followed.
    EXPECT_EQ(str(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'").arg(accn)),
              QStringLiteral("c7130001"));
}

// The number and the text are separate conditions that must both hold, and invalid users appear
// only on request. Each expected string lists the hits as number:class label, joined with a bar.
TEST(UserFind, Conditions) {
    TestRows rows;
    // Grade, class and attendance number are all set, which gives the label ４年２組7番: full-width for
    // grade and class, plain digits for the attendance number.
    const QString a = rows.addUser({.id = QStringLiteral("A7400001"),
                                    .grade = kGrade,
                                    .classId = kClass,
                                    .name = QStringLiteral("検索　花子"),
                                    .attendNo = 7,
                                    .yomi = QStringLiteral("ケンサク　ハナコ")});
    // Has a grade and a class but no attendance number, and its label comes back empty as a whole
    // rather than in part.
    rows.addUser({.id = QStringLiteral("A7400002"),
                  .grade = kGrade,
                  .classId = kClass,
                  .name = QStringLiteral("検索　次郎"),
                  .attendNo = QVariant(),
                  .yomi = QStringLiteral("ケンサク　ジロウ")});
    // Keeps the default class and number of TestRows, which show up as １年１組1番.
    rows.addUser({.id = QStringLiteral("A7400003"),
                  .valid = 0,
                  .name = QStringLiteral("検索　無効"),
                  .yomi = QStringLiteral("ケンサク　ムコウ")});
    struct Case {
        const char* name;
        QString id, text;
        bool invalid;
        QString want;
    };
    // The percent row also asks for invalid users, the widest search there is. Taken as an SQL
    // wildcard, the sign would match every name; as a character it finds none.
    const Case cases[] = {
        {"number typed in lower case", QStringLiteral("a7400001"), QString(), false,
         QStringLiteral("A7400001:４年２組7番")},
        {"part of the reading", QString(), QStringLiteral("ケンサク"), false,
         QStringLiteral("A7400001:４年２組7番|A7400002:")},
        {"number and name must both match", QStringLiteral("A7400002"), QStringLiteral("花子"), false, QString()},
        {"the invalid user only when asked", QString(), QStringLiteral("無効"), false, QString()},
        {"the invalid user when asked", QString(), QStringLiteral("無効"), true,
         QStringLiteral("A7400003:１年１組1番")},
        {"a percent sign is a character", QString(), QStringLiteral("%"), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        // An empty result leaves the list empty, and its join is then the empty string that the
        // rows without hits expect.
        for (const auto& r : cfFindUsers(c.id, c.text, c.invalid)) got << r.user_id + QLatin1Char(':') + r.nenkumiban;
        EXPECT_EQ(got.join(QLatin1Char('|')), c.want);
    }
    // value(0) gives a default row when nothing was found, so a miss shows as a failed comparison
    // instead of an access outside the list.
    EXPECT_EQ(cfFindUsers(a, QString(), false).value(0).grade_id, kGrade);
}

// Checks the export in three layers: the full list of lines, the choice of users by condition, and
// the bytes and permissions of the written file.
TEST(UserExport, BothEncodingsReadBack) {
    // The demo users stand aside for this test.
    struct DemoUsersAside {
        // Must run before the test adds its own rows, because the delete clears every user of
        // library 001. The expected list below is the complete export, so a single demo user left
        // in the table would break it.
        DemoUsersAside() {
            exec(QStringLiteral("create temp table demo_users as select * from m_user where lib_id = '001'"));
            exec(QStringLiteral("delete from m_user where lib_id = '001'"));
        }
        // Destroyed after rows, which is declared later, so the demo users return once the test's
        // rows have had their cleanup.
        ~DemoUsersAside() {
            exec(QStringLiteral("insert into m_user select * from demo_users"));
            exec(QStringLiteral("drop table demo_users"));
        }
    } aside;
    TestRows rows;
    // The comma in this name is the full-width one. It is not the separator, so the name is
    // written without quotes.
    rows.addUser({.id = QStringLiteral("71500001"),
                  .grade = kGrade,
                  .classId = kClass,
                  .sex = 2,
                  .name = QStringLiteral("佐藤，花子"),
                  .attendNo = 2,
                  .yomi = QStringLiteral("サトウ　ハナコ")});
    // An ASCII comma makes this name need quotes. With no grade, class or attendance number, three
    // fields stay empty and the user sorts to the end.
    rows.addUser({.id = QStringLiteral("71500002"),
                  .grade = QString(),
                  .classId = QString(),
                  .sex = 0,
                  .name = QStringLiteral("鈴木,一郎"),
                  .attendNo = QVariant(),
                  .yomi = QStringLiteral("スズキ")});
    // Attendance number 1 puts this user first in the class although the number 71500003 is
    // higher, which shows that the order follows the class and not the user number.
    rows.addUser({.id = QStringLiteral("71500003"),
                  .grade = kGrade,
                  .classId = kClass,
                  .valid = 0,
                  .name = QStringLiteral("無効　太郎"),
                  .attendNo = 1});
    rows.addUser({.id = QStringLiteral("71500004"),
                  .grade = kGrade,
                  .classId = kClass,
                  .enrolled = 0,
                  .name = QStringLiteral("卒業　太郎"),
                  .attendNo = 3});
    // Fixed, with one-digit hour parts, so the stamp also proves the leading zeros: 09:05:07.
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 5, 7));

    TUserExportCond all;
    // Invalid users are off by default and left users on, as the untouched condition further down
    // shows.
    all.withInvalid = true;
    const QStringList lines = cfUserExportLines(all, now);
    // Two heading lines, the stamp and the column titles, come before the users. Later checks
    // count on this and start reading at index 2.
    const QStringList want = {
        QStringLiteral("#処理日時,20261217 09:05:07"),
        QStringLiteral("利用者コード,利用者名,利用者名ヨミ,学年,クラス,出席番号,性別,利用者グループ"),
        QStringLiteral("#無効_71500003,無効　太郎,,４年,２,1,男,児童"),
        QStringLiteral("71500001,佐藤，花子,サトウ　ハナコ,４年,２,2,女,児童"),
        QStringLiteral("#卒業転出_71500004,卒業　太郎,,４年,２,3,男,児童"),
        QStringLiteral("71500002,\"鈴木,一郎\",スズキ,,,,指定無し,児童"),
    };
    EXPECT_EQ(lines, want);

    struct Case {
        const char* name;
        TUserExportCond cond;
        QStringList ids;
    };
    // kBlankId asks for users without a grade, which differs from an unset grade, where no grade
    // is filtered at all.
    TUserExportCond blankGrade;
    blankGrade.grade = kBlankId;
    // Left as constructed, to pin the defaults.
    TUserExportCond valid;
    TUserExportCond enrolled;
    enrolled.withLeft = false;
    TUserExportCond grade;
    grade.grade = kGrade;
    grade.classId = kClass;
    const Case cases[] = {
        {"空 白 as grade: only the users without one", blankGrade, {QStringLiteral("71500002")}},
        {"invalid users left out",
         valid,
         {QStringLiteral("71500001"), QStringLiteral("#卒業転出_71500004"), QStringLiteral("71500002")}},
        {"left users out when asked", enrolled, {QStringLiteral("71500001"), QStringLiteral("71500002")}},
        {"grade and class", grade, {QStringLiteral("71500001"), QStringLiteral("#卒業転出_71500004")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ids;
        const QStringList l = cfUserExportLines(c.cond, now);
        // Skips the two heading lines and takes the text before the first comma, that is, the
        // number together with its mark.
        for (int i = 2; i < l.size(); ++i) ids << l[i].section(QLatin1Char(','), 0, 0);
        EXPECT_EQ(ids, c.ids);
    }

    // The bytes: CR LF, code page 932 or UTF-8 with its mark, the owner's only.
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "code page 932");
        const QString path =
            homeDir() + QStringLiteral("UserData/") + (utf8 ? QStringLiteral("u.csv") : QStringLiteral("s.csv"));
        // Both runs write the same lines, so the files may differ only in encoding and leading
        // mark.
        cpWriteUserExport(path, lines, utf8);
        const QByteArray bytes = readFile(path);
        // Only the start is compared byte by byte, which tells the two encodings apart; the rest
        // is compared as decoded text below.
        const QByteArray head =
            utf8 ? QByteArrayLiteral("\xEF\xBB\xBF#\xE5\x87\xA6\xE7\x90\x86\xE6\x97\xA5\xE6\x99\x82,")
                 : QByteArrayLiteral("#\x8F\x88\x97\x9D\x93\xFA\x8E\x9E,");
        EXPECT_TRUE(bytes.startsWith(head)) << bytes.left(20).toHex().constData();
        // Drops the three bytes of the UTF-8 mark, which would otherwise decode to an extra
        // character at the front.
        const QByteArray body = utf8 ? bytes.mid(3) : bytes;
        const QString text = utf8 ? QString::fromUtf8(body) : cfFromSysCodePage(body);
        // The last line ends in CR LF as well, so one is added after the join.
        EXPECT_EQ(text, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        const auto perms = QFileInfo(path).permissions();
        EXPECT_TRUE(perms & QFileDevice::ReadOwner);
        // The file holds pupils' names, so group and others must have neither read nor write
        // permission.
        EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                              QFileDevice::WriteOther));
    }
    // The time goes into the name as fourteen digits, 20261217090507. The second argument picks
    // the ending: true gives .txt, false .csv.
    EXPECT_TRUE(cfUserExportFileName(now, true).endsWith(QStringLiteral("UserData/利用者_20261217090507.txt")));
    EXPECT_TRUE(cfUserExportFileName(now, false).endsWith(QStringLiteral(".csv")));
}

namespace {
// The demo users stand aside while an export test runs.
struct DemoUsersAside {
    // Declare it before any TestRows: the delete takes every user of library 001, including rows a
    // test has already added.
    DemoUsersAside() {
        exec(QStringLiteral("create temp table demo_users_aside as select * from m_user where lib_id = '001'"));
        exec(QStringLiteral("delete from m_user where lib_id = '001'"));
    }
    // Puts the copied rows back and drops the temporary table, so the next test in the same
    // session can create it again.
    ~DemoUsersAside() {
        exec(QStringLiteral("insert into m_user select * from demo_users_aside"));
        exec(QStringLiteral("drop table demo_users_aside"));
    }
};
}  // namespace

// Values that would shift a spreadsheet's columns or run as a formula, in both separators.
TEST(UserExport, HostileValuesKeepTheirColumnsAndStayText) {
    // Has to stand before rows, so the clearing comes before the test's own user and the restoring
    // after it.
    DemoUsersAside aside;
    TestRows rows;
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 5, 7));
    struct Case {
        const char* name;
        QString value;
        bool tab;
        QString field;  // as written
    };
    const QString q = QStringLiteral("\"");
    // A field is quoted if it holds the separator in use, a double quote or a line break, and
    // quotes inside it are doubled. A leading =, +, - or @ also gets an apostrophe in front, and
    // the field is quoted even without a separator. So =HYPERLINK("x","y") first becomes
    // '=HYPERLINK("x","y"), then has its four quotes doubled and is wrapped. The same signs later
    // in a name change nothing.
    const Case cases[] = {
        {"a plain name", QStringLiteral("山田　太郎"), false, QStringLiteral("山田　太郎")},
        {"a double quote is doubled", QStringLiteral("山田\"太郎"), false, QStringLiteral("\"山田\"\"太郎\"")},
        {"a double quote at the start", QStringLiteral("\"太郎"), false, QStringLiteral("\"\"\"太郎\"")},
        {"a comma in comma separation", QStringLiteral("山田,太郎"), false, QStringLiteral("\"山田,太郎\"")},
        {"a comma in tab separation is plain", QStringLiteral("山田,太郎"), true, QStringLiteral("山田,太郎")},
        {"a tab in tab separation", QStringLiteral("山田\t太郎"), true, QStringLiteral("\"山田\t太郎\"")},
        {"a line break", QStringLiteral("山田\n太郎"), false, QStringLiteral("\"山田\n太郎\"")},
        {"a leading = is no formula", QStringLiteral("=1+2"), false, QStringLiteral("\"'=1+2\"")},
        {"a leading + is no formula", QStringLiteral("+81"), false, QStringLiteral("\"'+81\"")},
        {"a leading - is no formula", QStringLiteral("-2+3"), false, QStringLiteral("\"'-2+3\"")},
        {"a leading @ is no formula", QStringLiteral("@SUM(A1)"), true, QStringLiteral("\"'@SUM(A1)\"")},
        {"a formula with quotes and commas", QStringLiteral("=HYPERLINK(\"x\",\"y\")"), false,
         QStringLiteral("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"")},
        {"= inside a name is plain", QStringLiteral("山田=太郎"), false, QStringLiteral("山田=太郎")},
        {"- inside a name is plain", QStringLiteral("山田-太郎"), false, QStringLiteral("山田-太郎")},
    };
    // One user serves all the cases. With grade, class and attendance number empty, the name is
    // the only field that varies.
    const QString id = rows.addUser({.grade = QString(), .classId = QString(), .sex = 0, .attendNo = QVariant()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // cfAddQuote supplies the quotes of the SQL literal, so %1 stands bare while %2 has its
        // own. Both values go in with one arg call, which doesn't look for placeholders inside the
        // inserted text.
        exec(QStringLiteral("update m_user set user_name = %1 where lib_id = '001' and id = '%2'")
                 .arg(cfAddQuote(c.value), id));
        TUserExportCond cond;
        cond.tab = c.tab;
        const QStringList lines = cfUserExportLines(cond, now);
        // The stamp, the titles and the one user. ASSERT is needed because the next check reads
        // index 2.
        ASSERT_EQ(lines.size(), 3);
        const QString sep = c.tab ? QStringLiteral("\t") : QStringLiteral(",");
        // The eight columns in order: number, name, an empty reading, grade, class and attendance
        // number, then the sex word and the group.
        EXPECT_EQ(lines[2], QStringList({id, c.field, QString(), QString(), QString(), QString(),
                                         QStringLiteral("指定無し"), QStringLiteral("児童")})
                                .join(sep));
    }
}

// A character code page 932 lacks (𠮷, a character outside the basic plane; ① is in it) is
// found with its row, so the user is told before the file holds "?".
TEST(UserExport, RowsWithCharactersTheCodePageLacks) {
    // With the demo users gone, the row numbers expected below are fixed.
    DemoUsersAside aside;
    TestRows rows;
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 5, 7));
    rows.addUser({.id = QStringLiteral("71600001"), .name = QStringLiteral("𠮷田　花子"), .attendNo = 1});
    // Unusual characters that the code page does have; this row must not be reported.
    rows.addUser({.id = QStringLiteral("71600002"), .name = QStringLiteral("髙橋①　～ｶﾅ￢"), .attendNo = 2});
    // The name is harmless here and the é stands in the reading, so the search has to cover the
    // whole row and not just the name.
    rows.addUser({.id = QStringLiteral("71600003"),
                  .name = QStringLiteral("山田　太郎"),
                  .attendNo = 3,
                  .yomi = QStringLiteral("ヤマダ　タロウ\u00e9")});
    // A question mark that was typed is no lost character. Looking for "?" in the converted text
    // would wrongly report this row.
    rows.addUser({.id = QStringLiteral("71600004"), .name = QStringLiteral("鈴木　一郎?"), .attendNo = 4});
    const QStringList lines = cfUserExportLines({}, now);
    // Two heading lines and four users.
    ASSERT_EQ(lines.size(), 6);
    const QStringList lost = cfUserExportUnmappedRows(lines);
    // Rows count from 1 and include the headings: 71600001 is at index 2 and so on row 3, 71600003
    // at index 4 and so on row 5.
    EXPECT_EQ(lost, (QStringList{QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_EQ(cfUserExportUnmappedText(lines, lost),
              QStringLiteral("3行目（利用者コード 71600001）\n5行目（利用者コード 71600003）"));
    // With a limit of 1 the first row is written out and the remainder is only counted, here one
    // more.
    EXPECT_EQ(cfUserExportUnmappedText(lines, lost, 1), QStringLiteral("3行目（利用者コード 71600001）\nほか 1 行"));
    // UTF-8 keeps every character, so nothing is asked there.
    const QString path = homeDir() + QStringLiteral("UserData/lost-utf8.csv");
    cpWriteUserExport(path, lines, true);
    // The three bytes of the mark are skipped before decoding.
    EXPECT_TRUE(QString::fromUtf8(readFile(path).mid(3)).contains(QStringLiteral("𠮷田")));
    // The message must exist in the message table; a missing text would come back empty here.
    EXPECT_FALSE(cfGetMsg(QStringLiteral("I"), QStringLiteral("90031"), QStringLiteral("x")).isEmpty());
}

// The number's length and the name's cut, one on each side of the limit.
TEST(UserSave, LengthBoundaries) {
    struct Case {
        const char* name;
        QString id;
        QString userName;
        QString code;    // "" = accepted
        int nameLength;  // after the check
    };
    const QString twenty = QStringLiteral("あいうえおかきくけこさしすせそたちつてと");
    // Around the size of 8, numbers of 7 and 9 characters are refused with the same code; a long
    // name is never refused, only cut. The name length given for a refused row is not compared.
    const Case cases[] = {
        {"number of useridsize - 1 characters", QStringLiteral("7180001"), twenty, QStringLiteral("E00005"), 20},
        {"number of useridsize characters", QStringLiteral("71800001"), twenty, QString(), 20},
        {"number of useridsize + 1 characters", QStringLiteral("718000011"), twenty, QStringLiteral("E00005"), 20},
        {"a name of 20 characters is kept", QStringLiteral("71800002"), twenty, QString(), 20},
        {"a name of 21 characters is cut to 20", QStringLiteral("71800003"), twenty + QStringLiteral("な"), QString(),
         20},
        {"a name of 19 characters is kept", QStringLiteral("71800004"), twenty.left(19), QString(), 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUserInput in = pupil(c.id, 1, 1);
        in.user_name = c.userName;
        // Only the check runs, nothing is saved, so this test needs no cleanup.
        const TUserResult r = cfCheckUserInput(in, true, 8);
        EXPECT_EQ(r.ok ? QString() : r.kind + r.code, c.code);
        // Read from the copy that was checked, because the cut is made there and not in the
        // result.
        if (r.ok) EXPECT_EQ(in.user_name.size(), c.nameLength);
    }
}

// The push-down is asked only for another valid pupil of the same class at the same number,
// and moves the pupils from that number on, not the one below it.
TEST(UserSave, PushDownBoundaries) {
    // The first part only asks whether a push-down is needed and stores nothing; the second saves
    // one pupil and looks at the neighbours.
    TestRows rows;
    SavedUsers saved;
    const QString below = rows.addUser({.grade = kGrade, .classId = kClass, .attendNo = 2});
    const QString at = rows.addUser({.grade = kGrade, .classId = kClass, .attendNo = 3});
    rows.addUser({.grade = kGrade, .classId = QStringLiteral("1"), .attendNo = 5});      // another class
    rows.addUser({.grade = kGrade, .classId = kClass, .valid = 0, .attendNo = 6});       // invalid
    rows.addUser({.grade = kGrade, .classId = kClass, .attendNo = 7, .newStudent = 1});  // first-year in advance
    struct Case {
        const char* name;
        int attend;
        bool asked;
        // The defaults let the ordinary rows name just the number and the answer; only the last
        // two rows override them.
        bool valid = true;
        int kind = tsNormal;
    };
    // Number 3 appears three times: it is held each time, but the question falls away when the new
    // pupil is saved as invalid or as a first-year in advance. Numbers 5, 6 and 7 are held only by
    // pupils who don't count.
    const Case cases[] = {
        {"a number another pupil holds", 3, true},
        {"the number below it, also held", 2, true},
        {"a free number between", 4, false},
        {"a number only a pupil of another class holds", 5, false},
        {"a number only an invalid pupil holds", 6, false},
        {"a number only a first-year registered in advance holds", 7, false},
        {"a held number, saved as invalid", 3, false, false},
        {"a held number, registered in advance as a first-year", 3, false, true, tsNewStudent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUserInput in = pupil(QStringLiteral("72100001"), c.attend, 1);
        in.valid = c.valid;
        in.kind = c.kind;
        EXPECT_EQ(cfNeedsPushDown(in), c.asked);
    }
    const TUserInput x = pupil(QStringLiteral("72100001"), 3, 1);
    saved.ids << x.id;
    // The new pupil takes 3, so the holder of 3 moves to 4. The holder of 2 lies below the
    // starting point and stays.
    ASSERT_TRUE(cfSaveUser(x, true, pmMixed).ok);
    EXPECT_EQ(attendOf(below), QStringLiteral("2"));
    EXPECT_EQ(attendOf(at), QStringLiteral("4"));
}

// What blocks the deletion of an invalid user: an open loan or a waiting reservation only.
TEST(UserDelete, RecordsThatBlock) {
    struct Case {
        const char* name;
        // Adds the case's records to the given user. It runs inside the loop, when that case's
        // rows and user exist.
        std::function<void(TestRows&, const QString&)> add;
        bool blocks;
    };
    const Case cases[] = {
        {"nothing", [](TestRows&, const QString&) {}, false},
        {"an open loan", [](TestRows& r, const QString& u) { r.addLoan({.accn = r.addCopy(), .userId = u}); }, true},
        {"a returned loan",
         [](TestRows& r, const QString& u) { r.addLoan({.accn = r.addCopy(), .userId = u, .open = false}); }, false},
        {"a waiting reservation",
         [](TestRows& r, const QString& u) { r.addReserve({.bookId = r.addBook(), .userId = u}); }, true},
        {"a reservation already lent",
         [](TestRows& r, const QString& u) {
             // The rental date is what marks the reservation as lent; the waiting one above
             // differs only in lacking it.
             r.addReserve({.bookId = r.addBook(), .userId = u, .rentalDate = QDate(2026, 4, 10)});
         },
         false},
        {"a cancelled reservation",
         [](TestRows& r, const QString& u) { r.addReserve({.bookId = r.addBook(), .userId = u, .valid = 0}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so a loan or reservation from one case can't block the next.
        TestRows rows;
        const QString u = rows.addUser({.valid = 0});
        c.add(rows, u);
        EXPECT_EQ(cfUserHasRecords(u), c.blocks);
    }
}

// The new number of a transfer: exactly useridsize characters, and free.
TEST(UserTransfer, NewNumberBoundaries) {
    struct Case {
        const char* name;
        QString newId;
        QString code;
    };
    // The last row is the only one that carries the transfer out; the others must leave the old
    // user in place.
    const Case cases[] = {
        {"one short", QStringLiteral("7190002"), QStringLiteral("E00005")},
        {"one over", QStringLiteral("719000022"), QStringLiteral("E00005")},
        {"a number in use", QStringLiteral("71900001"), QStringLiteral("E00004")},
        {"exactly useridsize and free", QStringLiteral("71900002"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew per case, since a successful transfer takes the old user away.
        TestRows each;
        const QString old = each.addUser({.id = QStringLiteral("A7190001")});
        each.addUser({.id = QStringLiteral("71900001")});
        // Copies the number into the lambda, so the cleanup doesn't depend on the table. After a
        // refusal for length it simply finds no row.
        each.onCleanup(
            [id = c.newId] { exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '%1'").arg(id)); });
        QString o = old;
        const TUserResult r = cfTransferUserId(o, c.newId, 8);
        EXPECT_EQ(r.ok ? QString() : r.kind + r.code, c.code);
        // Zero rows under the old number after a success, one after a refusal.
        EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = '%1'").arg(old)),
                  r.ok ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

// The number field's marks and the sex word, one row for each value the rule tells apart.
TEST(UserExport, NumberMarksAndSexWords) {
    DemoUsersAside aside;
    TestRows rows;
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 5, 7));
    struct Case {
        const char* name;
        int valid, enrolled;
        QVariant sex;
        QString number, sexWord;  // number with its mark; the user's own number follows it
    };
    // Only 1 and 2 have a word of their own; 0, 3 and NULL all give 指定無し. When a user is both
    // invalid and left, a single mark is written, the one for invalid.
    const Case cases[] = {
        {"valid and enrolled", 1, 1, 1, QString(), QStringLiteral("男")},
        {"invalid", 0, 1, 2, QStringLiteral("#無効_"), QStringLiteral("女")},
        {"left school", 1, 0, 0, QStringLiteral("#卒業転出_"), QStringLiteral("指定無し")},
        {"invalid and left: invalid wins", 0, 0, 3, QStringLiteral("#無効_"), QStringLiteral("指定無し")},
        {"no sex at all", 1, 1, QVariant(), QString(), QStringLiteral("指定無し")},
    };
    TUserExportCond all;
    // Without this the two invalid cases would export no user, and the line count below would
    // fail.
    all.withInvalid = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends with each pass, so every export holds exactly one user.
        TestRows each;
        const QString id = each.addUser({.valid = c.valid, .enrolled = c.enrolled});
        // Sex is written directly so that NULL and the unlisted value 3 reach the row unchanged.
        // The word null goes in without quotes, as SQL needs it.
        exec(QStringLiteral("update m_user set sex = %1 where lib_id = '001' and id = '%2'")
                 .arg(c.sex.isNull() ? QStringLiteral("null") : c.sex.toString(), id));
        const QStringList lines = cfUserExportLines(all, now);
        ASSERT_EQ(lines.size(), 3);
        // Field 0 is the number with its mark, field 6 the sex word, after name, reading, grade,
        // class and attendance number.
        const QStringList f = lines[2].split(QLatin1Char(','));
        EXPECT_EQ(f.value(0), c.number + id);
        EXPECT_EQ(f.value(6), c.sexWord);
    }
}
