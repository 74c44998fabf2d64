// The loan row: snapshots, ids, the duplicate-key retry, two workstations at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>

#include "foundation/FuncLoan.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/db/DbError.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Leaves the return date and time empty, which makes the loan an open one. A copy can have one
// open loan at a time, so tests that post several rows for the same copy use returnedLoan instead.
// The values are texts in the screen's form, and cfInsertRental converts them to the column types.
TRentalInfo counterLoan() {
    TRentalInfo i;
    i.rentaldate = QStringLiteral("2026/12/01");
    i.rentaltime = QStringLiteral("09:05");
    i.termdate = QStringLiteral("2026/12/08");
    i.editdate = QStringLiteral("2026/12/01");
    i.extendcnt = QStringLiteral("0");
    i.rental_flg = QStringLiteral("1");
    return i;
}

// A loan of the history (already returned): any number of them may name one copy.
TRentalInfo returnedLoan() {
    // Built on the counter loan, so the two differ in the return fields alone.
    TRentalInfo i = counterLoan();
    i.returndate = QStringLiteral("2026/12/05");
    i.returntime = QStringLiteral("10:00");
    return i;
}

// The column text is pasted into the statement, so an expression such as to_char(term_date,
// 'YYYY/MM/DD') works as well as a name. It reads library 001 only.
QVariant rentalValue(int id, const QString& column) {
    return scalar(QStringLiteral("select %1 from rental where lib_id = '001' and id = %2").arg(column).arg(id));
}

// Makes the next posts of rental rows fail with a chosen SQLSTATE; attempts are counted
// by a sequence, which a rolled-back savepoint does not undo.
class FailingPosts {
public:
    // The trigger takes one sequence number for each row posted and refuses the row while that
    // number is within failures. With failures = 1 the first post is refused and the second goes
    // through.
    FailingPosts(int failures, const QString& state) {
        exec(QStringLiteral("create sequence rental_attempts"));
        // The % after "refused id" belongs to the raise statement and is filled with new.id; only
        // %1 and %2 are filled from here. The id in the message lets a test see which one was
        // tried last.
        exec(QStringLiteral("create function rental_fail() returns trigger language plpgsql as $$ begin"
                            " if nextval('rental_attempts') <= %1 then"
                            " raise exception 'refused id %', new.id using errcode = '%2'; end if;"
                            " return new; end $$")
                 .arg(failures)
                 .arg(state));
        // Made last, since it names the function. It has to fire for each row, because the
        // function reads new.id.
        exec(QStringLiteral(
            "create trigger rental_fail before insert on rental for each row execute function rental_fail()"));
    }
    // Runs at the end of the scope even when a post throws, so later inserts are not refused. The
    // trigger goes before the function it depends on.
    ~FailingPosts() {
        exec(QStringLiteral("drop trigger if exists rental_fail on rental"));
        exec(QStringLiteral("drop function if exists rental_fail()"));
        exec(QStringLiteral("drop sequence if exists rental_attempts"));
    }
    // Reads the counter without advancing it, which nextval would do. A sequence not used yet also
    // shows 1, so the figure means something only after a post has been tried.
    int attempts() const { return scalar(QStringLiteral("select last_value from rental_attempts")).toInt(); }
};

// An empty library gives 0, so the expected next id is this value plus 1 in that case too.
int maxRentalId() {
    return scalar(QStringLiteral("select coalesce(max(id), 0) from rental where lib_id = '001'")).toInt();
}

}  // namespace

// Ids are counted for each library: T01 starts at 1 whatever library 001 holds. The scope is
// declared before the rows, so it is still in force when they are destroyed. The first loan is a
// returned one, which leaves the copy free for the open loan that gets id 2.
TEST(LoanInsert, FirstLoanOfALibraryIsOne) {
    LibraryScope lib(QStringLiteral("T01"));
    TestRows rows;
    const QString accn = rows.addCopy();
    const int id = cfInsertRental(accn, QStringLiteral("X"), returnedLoan());
    // Deletes by library rather than by id, so the loan posted two lines further down is covered
    // as well.
    rows.onCleanup([] { exec(QStringLiteral("delete from rental where lib_id = 'T01'")); });
    EXPECT_EQ(id, 1);
    EXPECT_EQ(cfInsertRental(accn, QStringLiteral("X"), counterLoan()), 2);
}

// The user's columns land in the loan under u_ and the copy's under l_, while the texts of
// TRentalInfo become dates and numbers.
TEST(LoanInsert, CopiesUserAndCopyAndConvertsTheTexts) {
    TestRows rows;
    const QString user = rows.addUser({.group = QStringLiteral("01"), .grade = QStringLiteral("009"), .sex = 2});
    const QString accn = rows.addCopy({.renId = QStringLiteral("1")});
    // The doubled quote is SQL for a'b. It checks that a quote in a note survives the copying into
    // the loan row.
    exec(QStringLiteral("update book_local set unknown_user_id = 'who', note = 'a''b' where accn = '%1'").arg(accn));
    const int id = cfInsertRental(accn, user, counterLoan());

    EXPECT_EQ(rentalValue(id, QStringLiteral("u_grade_id")).toString(), QStringLiteral("009"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("u_kind_user1_id")).toString(), QStringLiteral("01"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("u_sex")).toInt(), 2);
    EXPECT_EQ(rentalValue(id, QStringLiteral("l_ren_id")).toString(), QStringLiteral("1"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("l_unknown_user_id")).toString(), QStringLiteral("who"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("l_note")).toString(), QStringLiteral("a'b"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("l_price")).toInt(), 1200);
    // Formatted by the database, so the comparison does not depend on how the driver renders a
    // date.
    EXPECT_EQ(rentalValue(id, QStringLiteral("to_char(term_date, 'YYYY/MM/DD')")).toString(),
              QStringLiteral("2026/12/08"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("rental_time")).toString(), QStringLiteral("09:05"));
    EXPECT_EQ(rentalValue(id, QStringLiteral("extend_cnt")).toInt(), 0);
    EXPECT_EQ(rentalValue(id, QStringLiteral("rental_flg")).toInt(), 1);
    // counterLoan sets neither this flag nor valid_flg; both are 1 without the caller's help.
    EXPECT_EQ(rentalValue(id, QStringLiteral("sync_flg")).toInt(), 1);
    EXPECT_EQ(rentalValue(id, QStringLiteral("valid_flg")).toInt(), 1);
    // An empty return date leaves the loan open; conditions nobody gave stay NULL.
    EXPECT_TRUE(rentalValue(id, QStringLiteral("return_date")).isNull());
    EXPECT_TRUE(rentalValue(id, QStringLiteral("rental_cond")).isNull());
    // user_id_2 holds the scrambled user id. Turning it back with the same key has to give the id
    // that was passed in.
    EXPECT_EQ(cfCryptStr(rentalValue(id, QStringLiteral("user_id_2")).toString(), cfUserIdCryptKey(), false), user);
}

// Without holdUser an unknown user does not stop the loan: the row is written, its u_ columns stay
// null, and the copy's columns and the scrambled id are filled. With holdUser the same situation
// returns 0 and writes nothing.
TEST(LoanInsert, UnknownUserGivesEmptyUserCopiesAndStillTheScrambledId) {
    TestRows rows;
    const QString accn = rows.addCopy();
    const int id = cfInsertRental(accn, QStringLiteral("NOBODY"), counterLoan());
    rows.onCleanup([id] { exec(QStringLiteral("delete from rental where lib_id = '001' and id = %1").arg(id)); });
    EXPECT_TRUE(rentalValue(id, QStringLiteral("u_grade_id")).isNull());
    EXPECT_TRUE(rentalValue(id, QStringLiteral("u_kind_user1_id")).isNull());
    EXPECT_EQ(rentalValue(id, QStringLiteral("l_ren_id")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(rentalValue(id, QStringLiteral("user_id_2")).toString().isEmpty());
}

// Each retry after a duplicate key tries the next id, so attempt n uses before + n. One first post
// and ten retries make eleven attempts: ten refusals still end in a row with id before + 11,
// eleven let the last error through. A state other than 23505 is raised without a retry.
TEST(LoanInsert, DuplicateKeysAreRetriedTenTimes) {
    struct Case {
        const char* name;
        int failures;
        const char* state;
        bool raises;
        // Serves twice: as the number of posts the trigger must have seen and as the distance of
        // the last id tried from the highest one before.
        int attempts;
    };
    const Case cases[] = {
        {"one duplicate: the next id", 1, "23505", false, 2},
        {"ten duplicates: the eleventh id", 10, "23505", false, 11},
        {"eleven duplicates: the last error", 11, "23505", true, 11},
        {"another state on the first post: at once", 1, "23503", true, 1},
    };
    TestRows rows;
    const QString user = rows.addUser();
    const QString accn = rows.addCopy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because the cases that succeed add a row.
        const int before = maxRentalId();
        // Lives for one pass of the loop, so each case counts from 1 and the fixed names of
        // trigger, function and sequence are free again for the next.
        FailingPosts failing(c.failures, QString::fromLatin1(c.state));
        if (c.raises) {
            try {
                cfInsertRental(accn, user, returnedLoan());
                // Reached only if the insert did not throw. It records a failure and lets the loop
                // go on.
                ADD_FAILURE() << "no error";
            } catch (const db::DbError& e) {
                EXPECT_EQ(e.sqlState(), QString::fromLatin1(c.state));
                // The error of the last attempt, whose id is the last one tried.
                EXPECT_TRUE(e.message().contains(QStringLiteral("refused id %1").arg(before + c.attempts)))
                    << e.message().toStdString();
            }
            // None of the refused posts may leave a row behind.
            EXPECT_EQ(maxRentalId(), before);
        } else {
            // The cases share one copy, so the loans are returned ones; open loans would clash
            // with each other.
            EXPECT_EQ(cfInsertRental(accn, user, returnedLoan()), before + c.attempts);
        }
        // Has to be read here, while the sequence still exists; it is dropped at the end of the
        // pass.
        EXPECT_EQ(failing.attempts(), c.attempts);
    }
}

// A second open loan cannot be cured by another id, so it must come back as an error instead of
// going through the retries.
TEST(LoanInsert, ASecondOpenLoanOfOneCopyIsRefusedAtOnceNotRetried) {
    TestRows rows;
    const QString user = rows.addUser();
    const QString accn = rows.addCopy();
    const int first = cfInsertRental(accn, user, counterLoan());
    const int before = maxRentalId();
    try {
        // Another borrower, which shows that the clash is about the copy and not about who takes
        // it.
        cfInsertRental(accn, rows.addUser(), counterLoan());
        ADD_FAILURE() << "a second open loan of the copy was written";
    } catch (const db::DbError& e) {
        // The caller tells this refusal from other database errors through cfIsOpenLoanClash.
        EXPECT_TRUE(cfIsOpenLoanClash(e)) << e.message().toStdString();
    }
    EXPECT_EQ(maxRentalId(), before);
    // Once returned, the copy may go out again.
    exec(QStringLiteral("update rental set return_date = '2026-12-02' where id = %1").arg(first));
    // The refused loan used up no id: the next one follows directly on the highest id present.
    EXPECT_EQ(cfInsertRental(accn, user, counterLoan()), before + 1);
    // State 23505 alone is not enough: a duplicate of the primary key is the kind that is retried
    // and must not be taken for an open loan.
    EXPECT_FALSE(cfIsOpenLoanClash(db::DbError(QStringLiteral("23505"), QStringLiteral("rental_pkey"))));
}

// A loan is one transaction with the screen's other statements; a retried post must not
// abort it.
TEST(LoanInsert, RetryInsideATransactionKeepsTheTransaction) {
    TestRows rows;
    const QString user = rows.addUser();
    // Starts as lost, so that clearing the flag shows whether the other statement of the
    // transaction was kept or undone.
    const QString accn = rows.addCopy({.lost = 1});
    const int before = maxRentalId();
    {
        FailingPosts failing(1, QStringLiteral("23505"));
        // Declared after the failing trigger, so it ends first and the trigger is dropped outside
        // the transaction.
        db::Transaction t(*pconMain);
        cpClearLostFlg(accn);
        // PostgreSQL refuses further statements in a transaction after an error unless it goes
        // back to a savepoint. Id before + 1 is refused, before + 2 is written, and the commit
        // still has to carry the cleared lost flag.
        EXPECT_EQ(cfInsertRental(accn, user, counterLoan()), before + 2);
        t.commit();
    }
    EXPECT_EQ(scalar(QStringLiteral("select lost_id from book_local where accn = '%1'").arg(accn)).toInt(), 0);
    EXPECT_EQ(maxRentalId(), before + 2);

    // A failure that reaches the caller leaves nothing of the unit of work.
    {
        // Eleven refusals use up the first post and all ten retries, so the error leaves
        // cfInsertRental.
        FailingPosts failing(11, QStringLiteral("23505"));
        exec(QStringLiteral("update book_local set lost_id = 1 where accn = '%1'").arg(accn));
        db::Transaction t(*pconMain);
        cpClearLostFlg(accn);
        // The transaction then ends without a commit, so the cleared flag is undone and lost_id
        // reads 1 again below.
        EXPECT_THROW(cfInsertRental(accn, user, counterLoan()), db::DbError);
    }
    EXPECT_EQ(scalar(QStringLiteral("select lost_id from book_local where accn = '%1'").arg(accn)).toInt(), 1);
}

// The loan copies the user's and the copy's columns as the tables have them at the time.
TEST(LoanInsert, AColumnAddedToTheTablesIsCopiedByTheNextLoan) {
    TestRows rows;
    const QString user = rows.addUser();
    const QString accn = rows.addCopy();
    // Posted before the new columns exist. A column list remembered from this loan would lack
    // u_t_extra and leave it null in the second one.
    const int first = cfInsertRental(accn, user, returnedLoan());
    // The default also fills users already there, so this borrower has 'extra' at once. The loan's
    // column has the same name with u_ in front, which is how the two are paired.
    exec(QStringLiteral("alter table m_user add column t_extra varchar(10) default 'extra';"
                        " alter table rental add column u_t_extra varchar(10)"));
    // Restores the tables even if the second insert throws. It is declared after the rows, so the
    // columns are gone before the rows are cleaned up.
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("alter table rental drop column u_t_extra; alter table m_user drop column t_extra"));
        }
    } drop;
    const int second = cfInsertRental(accn, user, counterLoan());
    EXPECT_TRUE(rentalValue(first, QStringLiteral("u_t_extra")).isNull());
    EXPECT_EQ(rentalValue(second, QStringLiteral("u_t_extra")).toString(), QStringLiteral("extra"));
}

// A held insert keeps the borrower's number from changing until it commits, and writes
// nothing for a user who is not there (renumbered or deleted meanwhile).
TEST(LoanInsert, HeldInsertHoldsTheBorrowerAndWritesNothingForAUserGone) {
    TestRows rows;
    const QString user = rows.addUser();
    const QString accn = rows.addCopy();
    // Deletes by copy, since the cases leave loans with different ids.
    rows.onCleanup(
        [accn] { exec(QStringLiteral("delete from rental where lib_id = '001' and accn = '%1'").arg(accn)); });
    struct Case {
        const char* name;
        bool present;
        bool reads;
    };
    const Case cases[] = {{"user there", true, false},
                          {"user there, with reads", true, true},
                          {"user gone", false, false},
                          {"user gone, with reads", false, true}};
    // A second connection is needed because a session is never blocked by its own row locks.
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = c.present ? user : QStringLiteral("NOBODY");
        const int before = maxRentalId();
        bool taken = false;
        TRentalInsertRead read;
        if (c.reads) {
            // Starts with a comma because it extends a list of columns. The take callback is
            // expected to run when the loan is written and to stay silent when the user is gone.
            read.columns = QStringLiteral(", 1 as one");
            read.take = [&taken](const db::Query&) { taken = true; };
        }
        // Set in all four cases. It is what turns a missing user into the result 0 instead of a
        // loan with empty user columns.
        read.holdUser = true;
        db::Transaction t(*pconMain);
        const int id = cfInsertRental(accn, uid, returnedLoan(), read);
        db::Query lockUser(other);
        // With nowait a locked row fails at once with state 55P03. A plain for update would wait
        // for a commit that this same thread has yet to make, and the test would hang.
        lockUser.setSql(QStringLiteral("select 1 from m_user where lib_id = '001' and id = :uid for update nowait"));
        // Names the real user even in the cases where the loan was for NOBODY, so the query after
        // the commit finds a row each time.
        lockUser.bind(QStringLiteral("uid"), user);
        if (c.present) {
            EXPECT_EQ(id, before + 1);
            EXPECT_EQ(taken, c.reads);
            try {
                lockUser.open();
                ADD_FAILURE() << "the borrower's row was free while the loan was open";
            } catch (const db::DbError& e) {
                EXPECT_EQ(e.sqlState(), QStringLiteral("55P03")) << e.message().toStdString();
            }
        } else {
            // Id 0 means nothing was written; real ids start at 1.
            EXPECT_EQ(id, 0);
            EXPECT_FALSE(taken);
        }
        t.commit();
        EXPECT_EQ(maxRentalId(), c.present ? before + 1 : before);
        if (c.present) EXPECT_EQ(rentalValue(id, QStringLiteral("user_id")).toString(), user);
        // Committed, the row is free again.
        lockUser.open();
        EXPECT_FALSE(lockUser.eof());
    }
}

// Writers insert reservations by position, so the columns must stand where they expect.
TEST(LoanTables, ReservationColumnPositions) {
    struct Case {
        int position;
        const char* column;
    };
    const Case cases[] = {
        {1, "lib_id"},       {2, "id"},          {3, "book_id"},        {4, "user_id"},
        {5, "reserve_date"}, {6, "rental_date"}, {9, "sort_no"},        {10, "put_accn"},
        {11, "l_sub_accn"},  {58, "l_ren_id"},   {77, "l_askmarc_str"}, {78, "u_student_no"},
        {83, "u_grade_id"},  {101, "u_note"},    {102, "user_id_2"},    {113, "valid_flg"},
        {115, "instime"},    {116, "updtime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(
            scalar(QStringLiteral("select column_name from information_schema.columns where table_name = 'reserve'"
                                  " and ordinal_position = %1")
                       .arg(c.position))
                .toString(),
            QString::fromLatin1(c.column));
    }
    // Pins the end of the table: updtime at 116 is the last column, so one appended after it would
    // also be noticed.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from information_schema.columns where table_name = 'reserve'")).toInt(),
        116);
    // Every copied column of a loan row names a column of the user or the copy.
    EXPECT_EQ(
        scalar(
            QStringLiteral(
                "select count(*) from information_schema.columns r where r.table_name = 'rental'"
                "   and (r.column_name like 'u\\_%' or r.column_name like 'l\\_%')"
                "   and not exists (select 1 from information_schema.columns s"
                "                    where s.table_name = case when r.column_name like 'u\\_%' then 'm_user' else 'book_local' end"
                "                      and s.column_name = substr(r.column_name, 3))"))
            .toInt(),
        0);
}

// ---- two workstations ----

// Run by the test below in two child processes: loans for the given time from a shared start.
TEST(LoanWorker, DISABLED_PostLoans) {
    // Without the variable there is nothing to work on, so a run that merely includes disabled
    // tests skips this one.
    const QString dbName = qEnvironmentVariable("BOKLA_LOAN_DB");
    if (dbName.isEmpty()) GTEST_SKIP();
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), dbName));
    db::Connection* old = pconMain;
    // cfInsertRental takes no connection and works on pconMain, so the pointer is switched to this
    // process's own. Restore is declared after conn and therefore puts the old pointer back before
    // conn is closed.
    pconMain = &conn;
    struct Restore {
        db::Connection* c;
        ~Restore() { pconMain = c; }
    } restore{old};
    // A moment in epoch milliseconds given to both processes; each waits for it, so that their
    // inserts overlap.
    const qint64 start = qEnvironmentVariable("BOKLA_LOAN_START").toLongLong();
    const qint64 ms = qEnvironmentVariable("BOKLA_LOAN_MS").toLongLong();
    const QString accn = qEnvironmentVariable("BOKLA_LOAN_ACCN");
    const QString user = qEnvironmentVariable("BOKLA_LOAN_USER");
    while (QDateTime::currentMSecsSinceEpoch() < start) QThread::msleep(1);
    int loans = 0, errors = 0;
    while (QDateTime::currentMSecsSinceEpoch() < start + ms) {
        try {
            // One transaction for each loan, so the other process sees the new id as soon as it is
            // committed.
            db::Transaction t(conn);
            cfInsertRental(accn, user, returnedLoan());
            t.commit();
            ++loans;
        } catch (const std::exception& e) {
            // A failed loan does not end the run; the message goes to stderr, which the parent
            // shows when one of its checks fails.
            ++errors;
            std::fprintf(stderr, "loan failed: %s\n", e.what());
        }
    }
    // The parent looks for this line in the output, so its wording and its single spaces must
    // match the parsing there.
    std::printf("LOANS %d ERRORS %d\n", loans, errors);
}

// Two processes insert for the same library at the same time, and the ids must come out without
// doubles or gaps. Separate processes are needed because pconMain is one global pointer in each.
TEST(LoanInsert, TwoWorkstationsAtOnceGetConsecutiveIds) {
    TestRows rows;
    const QString user = rows.addUser();
    const QString accn = rows.addCopy();
    const int before = maxRentalId();
    // Four seconds ahead, to let both children start and connect before the common starting time.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 4000;
    QProcess workers[2];
    for (QProcess& p : workers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_LOAN_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_LOAN_START"), QString::number(start));
        env.insert(QStringLiteral("BOKLA_LOAN_MS"), QStringLiteral("2000"));
        env.insert(QStringLiteral("BOKLA_LOAN_ACCN"), accn);
        env.insert(QStringLiteral("BOKLA_LOAN_USER"), user);
        p.setProcessEnvironment(env);
        // Starts this same test program again, limited to the worker. The second argument is
        // needed because the worker is disabled in normal runs.
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LoanWorker.DISABLED_PostLoans"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    int loans = 0;
    for (QProcess& p : workers) {
        // Waiting has its own loop: inside the starting loop the second process would begin only
        // after the first had ended.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The test framework prints lines of its own around the result, so the marker is searched
        // for.
        const qsizetype at = out.indexOf(QStringLiteral("LOANS "));
        ASSERT_GE(at, 0) << out.toStdString() << err.toStdString();
        // From "LOANS 57 ERRORS 0" word 1 is 57, the loans this worker committed.
        const QStringList words = out.mid(at).split(QLatin1Char(' '));
        loans += words.value(1).toInt();
        EXPECT_EQ(words.value(3).trimmed().toInt(), 0) << err.toStdString();
        // A worker that posted nothing would mean the two never competed.
        EXPECT_GT(words.value(1).toInt(), 0);
    }
    // Three figures are compared with the sum of the workers. With before = 100 and 57 + 61 loans
    // there must be 118 rows, 118 different ids and a highest id of 218; the last rules out gaps.
    const int count =
        scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and id > %1").arg(before)).toInt();
    const int distinct =
        scalar(QStringLiteral("select count(distinct id) from rental where lib_id = '001' and id > %1").arg(before))
            .toInt();
    EXPECT_EQ(count, loans);
    EXPECT_EQ(distinct, loans);
    EXPECT_EQ(maxRentalId(), before + loans);
}
