// Copies dealt to reservations, and reservations following copies on split and merge.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/FuncReserve.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/Meet.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A null copy number is returned as a dash, so that expectations can be written as plain strings.
// The library is a parameter because the same reservation id can exist in two libraries.
QString putAccn(int id, const QString& lib = pstrLibCode) {
    const QVariant v =
        scalar(QStringLiteral("select put_accn from reserve where lib_id = '%1' and id = %2").arg(lib).arg(id));
    return v.isNull() ? QStringLiteral("-") : v.toString();
}
// A null column reads as 0 here, so an expected 0 does not tell null from zero.
int intOf(const char* column, int id) {
    return scalar(QStringLiteral("select %1 from reserve where lib_id = '%2' and id = %3")
                      .arg(QLatin1String(column), pstrLibCode)
                      .arg(id))
        .toInt();
}
int bookOf(int id) { return intOf("book_id", id); }
int sortOf(int id) { return intOf("sort_no", id); }
int validOf(int id) { return intOf("valid_flg", id); }
bool exists(int id) {
    return scalar(
               QStringLiteral("select count(*) from reserve where lib_id = '%1' and id = %2").arg(pstrLibCode).arg(id))
               .toInt() == 1;
}

// One book with two copies and three users, built anew for each test. The order of the members
// matters: they are initialised from top to bottom, so rows must come first and book before the
// copies that use its id. In reverse, rows is destroyed last.
class Reserve : public ::testing::Test {
protected:
    TestRows rows;
    QueryPtr q = cfMkQuery(false);
    int book = rows.addBook();
    QString x = rows.addCopy({.bookId = book});
    QString y = rows.addCopy({.bookId = book});
    QString a = rows.addUser(), b = rows.addUser(), c = rows.addUser();
};

}  // namespace

TEST_F(Reserve, SettingOneCopyAside) {
    struct Case {
        const char* name;
        // The position in the queue at which the search for a waiting user starts; -1 takes the
        // whole queue.
        int firstSortNo;
        bool firstHoldsY;
        QString expectFirst, expectSecond;
    };
    const Case cases[] = {
        {"whole queue: the first waiting", -1, false, "X", "-"},
        {"from B's position: B", 2, false, "-", "X"},
        {"A already holds a copy: B", -1, true, "Y", "X"},
    };
    // X and Y in the table stand for copy numbers that exist only once the fixture has inserted
    // its rows. The dash passes through unchanged and matches what putAccn returns for null.
    auto name = [this](const QString& s) { return s == "X" ? x : s == "Y" ? y : s; };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // Local to the round, so this case's reservations are gone before the next case fills the
        // same book's queue.
        TestRows local;
        const int ra =
            local.addReserve({.bookId = book, .userId = a, .putAccn = cs.firstHoldsY ? y : QString(), .sortNo = 1});
        const int rb = local.addReserve({.bookId = book, .userId = b, .sortNo = 2});
        EXPECT_EQ(cfSetReservePutAccn(*q, book, x, cs.firstSortNo, false, false), 1);
        EXPECT_EQ(putAccn(ra), name(cs.expectFirst));
        EXPECT_EQ(putAccn(rb), name(cs.expectSecond));
    }
}

TEST_F(Reserve, NobodyWaiting) {
    // With the fifth argument false, a copy nobody waits for writes nothing. With true, as below,
    // it gets a reservation row without a user, which keeps the copy on the reservation shelf.
    EXPECT_EQ(cfSetReservePutAccn(*q, book, x, -1, false, false), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and book_id = %1").arg(book)).toInt(),
        0);

    // User a already holds y and so is not waiting for x, which leaves nobody to give x to.
    rows.addReserve({.bookId = book, .userId = a, .putAccn = y, .sortNo = 4});
    EXPECT_EQ(cfSetReservePutAccn(*q, book, x, -1, true, false), 1);
    db::Query shelf(*pconMain);
    shelf.openSql(
        QStringLiteral("select user_id, sort_no, l_class_mark, l_price, valid_flg from reserve where lib_id = '001'"
                       " and put_accn = '%1'")
            .arg(x));
    // Stops the test here if the row is missing, since the checks below read its columns.
    ASSERT_FALSE(shelf.eof());
    EXPECT_TRUE(shelf.isNull(QStringLiteral("user_id")));
    EXPECT_EQ(shelf.i32(QStringLiteral("sort_no")), 5);  // after the last of the queue
    // Neither value is passed to the call, so this shows that the function fills these columns of
    // the shelf row itself.
    EXPECT_EQ(shelf.str(QStringLiteral("l_class_mark")), QStringLiteral("913"));
    EXPECT_EQ(shelf.i32(QStringLiteral("l_price")), 1200);
    EXPECT_EQ(shelf.i32(QStringLiteral("valid_flg")), 1);
    // A copy that does not exist adds nothing.
    EXPECT_EQ(cfSetReservePutAccn(*q, book, QStringLiteral("NOSUCH"), -1, true, false), 0);
}

TEST_F(Reserve, WorkListFollows) {
    const int ra = rows.addReserve({.bookId = book, .userId = a, .sortNo = 1});
    // The work list row starts with status 0 and carries this client's key. It has to follow the
    // reservation when the last argument of the call is true.
    exec(QStringLiteral("insert into tmp_reserve_kanri_list (lib_id, client_key, reserve_id, book_id, reserve_status)"
                        " values ('001', '%1', %2, %3, 0)")
             .arg(cfGetClientKey())
             .arg(ra)
             .arg(book));
    // The work list row was inserted by hand, so its removal has to be registered by hand as well.
    rows.onCleanup([] { exec(QStringLiteral("delete from tmp_reserve_kanri_list")); });
    cfSetReservePutAccn(*q, book, x, -1, false, true);
    EXPECT_EQ(scalar(QStringLiteral("select reserve_status from tmp_reserve_kanri_list where reserve_id = %1").arg(ra))
                  .toInt(),
              1);
    // The only reservation already holds the copy, so dealing again has nothing to move and the
    // status must stay 1.
    cfReorderReservePutAccn(*q, book, -1, true);
    EXPECT_EQ(scalar(QStringLiteral("select reserve_status from tmp_reserve_kanri_list where reserve_id = %1").arg(ra))
                  .toInt(),
              1);
}

TEST_F(Reserve, ReDealingVectors) {
    // Queue of three (A, B, C) or with a free shelf row at the end; copies before and after.
    struct Case {
        const char* name;
        QStringList users;   // "" = a reservation without a user
        QStringList before;  // "" none, "X", "Y"
        QStringList after;   // "gone" for a deleted row
        int result;
    };
    // The result counts the rows touched. In the first case y goes from C to B, which changes two
    // rows. In the second x goes from C to A and B still waits, again two. In the last the user
    // gets x and the emptied shelf row is deleted, also two. Copies that are already in front give
    // 0.
    const Case cases[] = {
        {"A X, B none, C Y", {"a", "b", "c"}, {"X", "", "Y"}, {"X", "Y", ""}, 2},
        {"A none, B none, C X", {"a", "b", "c"}, {"", "", "X"}, {"X", "", ""}, 2},
        {"copies already in front", {"a", "b", "c"}, {"X", "Y", ""}, {"X", "Y", ""}, 0},
        {"shelf row at the end goes to the waiting user", {"a", ""}, {"", "X"}, {"X", "gone"}, 2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        TestRows local;
        QVector<int> ids;
        for (int i = 0; i < cs.users.size(); ++i) {
            // An empty name becomes a null user, which makes the row a shelf row.
            const QString u = cs.users[i] == "a" ? a : cs.users[i] == "b" ? b : cs.users[i] == "c" ? c : QString();
            const QString copy = cs.before[i] == "X" ? x : cs.before[i] == "Y" ? y : QString();
            ids << local.addReserve({.bookId = book, .userId = u, .putAccn = copy, .sortNo = i + 1});
        }
        EXPECT_EQ(cfReorderReservePutAccn(*q, book, -1, false), cs.result);
        for (int i = 0; i < ids.size(); ++i) {
            const QString want = cs.after[i] == "X" ? x : cs.after[i] == "Y" ? y : QStringLiteral("-");
            if (cs.after[i] == "gone")
                EXPECT_FALSE(exists(ids[i])) << i;
            else
                EXPECT_EQ(putAccn(ids[i]), want) << i;
        }
    }
    EXPECT_EQ(cfReorderReservePutAccn(*q, book, -1, false), 0);  // empty queue
}

TEST_F(Reserve, CancellingAUserPassesCopiesOn) {
    // A second book, so that one cancel has to pass copies on in two separate queues.
    const int book2 = rows.addBook();
    const QString z = rows.addCopy({.bookId = book2});
    const int r1 = rows.addReserve({.bookId = book, .userId = a, .putAccn = x, .sortNo = 1});
    const int r2 = rows.addReserve({.bookId = book, .userId = b, .sortNo = 2});
    const int r3 = rows.addReserve({.bookId = book2, .userId = a, .putAccn = z, .sortNo = 1});
    const int r4 = rows.addReserve({.bookId = book2, .userId = c, .sortNo = 2});
    // The rental date marks this reservation as fulfilled. It holds no copy to pass on but is
    // cancelled with the others.
    const int lent = rows.addReserve({.bookId = book2, .userId = a, .sortNo = 3, .rentalDate = QDate(2026, 12, 1)});
    // Two cancels of set-aside reservations, then the fulfilled one.
    EXPECT_EQ(cfCancelUserReservePut(*q, a), 3);
    // The cancelled row must also lose its copy number, as x now belongs to b, the next in that
    // queue. In the same way z goes to c in the queue of book2.
    EXPECT_EQ(validOf(r1), 0);
    EXPECT_EQ(putAccn(r1), QStringLiteral("-"));
    EXPECT_EQ(putAccn(r2), x);
    EXPECT_EQ(putAccn(r4), z);
    EXPECT_EQ(validOf(r3), 0);
    EXPECT_EQ(validOf(lent), 0);
}

TEST_F(Reserve, CancellingKeepsCopyOnShelfWhenNobodyIsBehind) {
    const int r1 = rows.addReserve({.bookId = book, .userId = a, .putAccn = x, .sortNo = 1});
    // The result counts the cancelled reservation only, not the shelf row that is added for x.
    EXPECT_EQ(cfCancelUserReservePut(*q, a), 1);
    EXPECT_EQ(validOf(r1), 0);
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from reserve where lib_id = '001' and put_accn = '%1' and user_id is null"
                         " and valid_flg = 1")
                         .arg(x))
                  .toInt(),
              1);
}

TEST_F(Reserve, TwoLibrariesSharingIds) {
    const QString other = rows.addLibrary();
    const int mine = rows.addReserve({.bookId = book, .userId = a, .sortNo = 1});
    // Book id and user are the same as well, so lib_id alone separates the two rows. A statement
    // that filtered by id, book or user without the library would change both.
    const int theirs = mine;  // the same id in the other library
    exec(QStringLiteral(
             "insert into reserve (lib_id, id, book_id, user_id, sort_no, valid_flg) values ('%1', %2, %3, '%4', 1, 1)")
             .arg(other)
             .arg(theirs)
             .arg(book)
             .arg(a));
    EXPECT_EQ(cfSetReservePutAccn(*q, book, x, -1, false, false), 1);
    EXPECT_EQ(putAccn(mine), x);
    EXPECT_EQ(putAccn(theirs, other), QStringLiteral("-"));
    // Cancelling by user must stop at the library too: the row over there stays valid although it
    // names the same user.
    cfCancelUserReservePut(*q, a);
    EXPECT_EQ(
        scalar(QStringLiteral("select valid_flg from reserve where lib_id = '%1' and id = %2").arg(other).arg(theirs))
            .toInt(),
        1);
}

TEST_F(Reserve, AFailureLeavesTheQueueAsItWas) {
    const int r1 = rows.addReserve({.bookId = book, .userId = a, .putAccn = x, .sortNo = 1});
    const int r2 = rows.addReserve({.bookId = book, .userId = b, .sortNo = 2});
    // The shelf row of the passed-on copy cannot be written: the cancel is undone with it.
    exec(QStringLiteral("create or replace function bokla_test_refuse() returns trigger language plpgsql as"
                        " $$ begin raise exception 'refused'; end $$"));
    // The condition lets a copy number be cleared and refuses only the writing of one. Taking x
    // off r1 can pass, but giving it to r2 fails, so there may be earlier changes to undo.
    exec(QStringLiteral("create trigger bokla_test_refuse before update of put_accn on reserve for each row"
                        " when (new.put_accn is not null) execute function bokla_test_refuse()"));
    // Left in place, the trigger would make later tests fail as soon as they set a copy aside by
    // an update. The function may stay, since it is created with "or replace".
    rows.onCleanup([] { exec(QStringLiteral("drop trigger bokla_test_refuse on reserve")); });
    EXPECT_THROW(cfCancelUserReservePut(*q, a), db::DbError);
    // r1 must be valid and hold x again, so the cancel and the passing on stand or fall together.
    EXPECT_EQ(validOf(r1), 1);
    EXPECT_EQ(putAccn(r1), x);
    EXPECT_EQ(putAccn(r2), QStringLiteral("-"));
}

TEST_F(Reserve, MovingReservationsOfASplitCopy) {
    const int newBook = rows.addBook();
    const int v1 = rows.addReserve({.bookId = book, .userId = a, .putAccn = x, .sortNo = 5});
    const int cancelled = rows.addReserve({.bookId = book, .userId = b, .putAccn = x, .sortNo = 6, .valid = 0});
    const int v2 = rows.addReserve({.bookId = book, .userId = c, .putAccn = x, .sortNo = 7});
    const int otherCopy = rows.addReserve({.bookId = book, .userId = c, .putAccn = y, .sortNo = 8});
    // Only the reservations tied to x move. The valid ones are numbered anew from 1 in their old
    // order, so 5 and 7 become 1 and 2. The cancelled one moves along but keeps its 6, and the one
    // holding y stays with the old book.
    EXPECT_TRUE(cfMoveReserveBook(book, x, newBook));
    EXPECT_EQ(bookOf(v1), newBook);
    EXPECT_EQ(sortOf(v1), 1);
    EXPECT_EQ(sortOf(v2), 2);
    EXPECT_EQ(bookOf(cancelled), newBook);
    EXPECT_EQ(sortOf(cancelled), 6);
    EXPECT_EQ(bookOf(otherCopy), book);

    const int book3 = rows.addBook();
    const QString w = rows.addCopy({.bookId = book3});
    rows.addReserve({.bookId = book3, .userId = a, .putAccn = w, .valid = 0});
    // A copy with nothing but a cancelled reservation gives false.
    EXPECT_FALSE(cfMoveReserveBook(book3, w, newBook));
}

TEST_F(Reserve, MergingQueues) {
    const int target = rows.addBook();
    const int other = rows.addBook();
    const QString z = rows.addCopy({.bookId = other});
    // Target: a user holding X, a user waiting. Other: a shelf row holding Z, a user waiting,
    // a lent reservation, a cancelled one.
    const int holder = rows.addReserve({.bookId = target, .userId = a, .putAccn = x, .sortNo = 1});
    const int wait1 = rows.addReserve({.bookId = target, .userId = b, .sortNo = 2});
    const int shelf = rows.addReserve({.bookId = other, .putAccn = z, .sortNo = 1});
    const int wait2 = rows.addReserve({.bookId = other, .userId = c, .sortNo = 2});
    const int lent = rows.addReserve({.bookId = other, .userId = c, .sortNo = 3, .rentalDate = QDate(2026, 11, 2)});
    const int gone = rows.addReserve({.bookId = other, .userId = a, .sortNo = 4, .valid = 0});
    // An entry is a book and a copy, and an empty copy stands for the whole book. The target's
    // queue comes first and the other book's users follow: holder 1, wait1 2, wait2 3.
    EXPECT_TRUE(cfReserveTougou(target, {{target, {}}, {other, {}}}));
    EXPECT_EQ(sortOf(holder), 1);
    EXPECT_EQ(sortOf(wait1), 2);
    EXPECT_EQ(putAccn(wait1), z);  // the first waiting user takes the shelf copy
    EXPECT_EQ(sortOf(wait2), 3);
    EXPECT_EQ(putAccn(wait2), QStringLiteral("-"));
    EXPECT_EQ(bookOf(wait2), target);
    // With z given to wait1 the shelf row has no more use and is deleted. The cancelled
    // reservation is deleted too and does not move to the target.
    EXPECT_FALSE(exists(shelf));
    EXPECT_FALSE(exists(gone));
    EXPECT_EQ(bookOf(lent), other);  // lent reservations stay where they are
    EXPECT_EQ(sortOf(lent), 3);
}

TEST_F(Reserve, MergingWithACopyEntryAndResults) {
    const int target = rows.addBook();
    const int other = rows.addBook();
    const QString z = rows.addCopy({.bookId = other});
    const int onZ = rows.addReserve({.bookId = other, .userId = a, .putAccn = z, .sortNo = 1});
    const int notOnZ = rows.addReserve({.bookId = other, .userId = b, .sortNo = 2});
    // With a copy named, only the reservations tied to that copy move. The one without a copy
    // still waits for the other book and stays there.
    EXPECT_TRUE(cfReserveTougou(target, {{target, {}}, {other, z}}));
    EXPECT_EQ(bookOf(onZ), target);
    EXPECT_EQ(bookOf(notOnZ), other);

    // Only the first entry's record: false, though its reservations were renumbered.
    const int own = rows.addReserve({.bookId = target, .userId = c, .sortNo = 9});
    EXPECT_FALSE(cfReserveTougou(target, {{target, {}}}));
    // onZ took position 1 in the merge above, so renumbering closes the gap and 9 becomes 2.
    EXPECT_EQ(sortOf(own), 2);

    // Cancelled reservations go also when no valid one exists.
    const int lone = rows.addBook();
    const int cancelled = rows.addReserve({.bookId = lone, .userId = a, .valid = 0});
    EXPECT_FALSE(cfReserveTougou(target, {{lone, {}}}));
    EXPECT_FALSE(exists(cancelled));
}

// The reservation lock taken after a row lock: while the statement waits for the copy's row
// (another workstation's loan holds it) it holds no reservation lock, so a workstation that
// has the reservation lock and then wants the copy is never deadlocked by it; once the row is
// free it takes the lock and holds it to its commit.
TEST(ReserveLockAfterRows, TakenOnlyOnceTheRowsAreHeld) {
    TestRows rows;
    const QString accn = rows.addCopy({.bookId = rows.addBook()});
    // Three separate sessions: holder keeps the copy's row locked, counter runs the statement
    // under test, and other only probes whether the reservation lock is free.
    db::Connection holder, counter, other;
    for (db::Connection* c : {&holder, &counter, &other}) c->open(cfDbConnecString(QString(), dbName()));
    // Binds just the parameters a statement has, so the same helper serves the plain query for the
    // process id, the row lock and the probes. It returns the first column of the first row.
    const auto run = [](db::Connection& c, const QString& sql, const QString& accn = QString()) {
        db::Query q(c);
        q.setSql(sql);
        if (q.hasParameter(QStringLiteral("lib"))) q.bind(QStringLiteral("lib"), pstrLibCode);
        if (q.hasParameter(QStringLiteral("accn"))) q.bind(QStringLiteral("accn"), accn);
        q.open();
        return q.value(0);
    };
    // Answers at once with true or false instead of waiting. The two keys have to match those of
    // the function under test. If they differed, the first probe would succeed for no reason, and
    // the last one, which expects false, would show it.
    const QString tryLock = QStringLiteral("select pg_try_advisory_xact_lock(hashtext('reserve'), hashtext(:lib))");
    holder.beginTransaction();
    run(holder, QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn for update"), accn);
    // Read before the thread starts, because the counter connection is then busy with its waiting
    // statement.
    const int pid = run(counter, QStringLiteral("select pg_backend_pid()")).toInt();
    counter.beginTransaction();
    // Written by the thread and read here while the thread is still running, hence atomic.
    std::atomic<bool> locked{false};
    // The statement blocks until the row is free, and the row is freed further down in this same
    // test, so it needs a thread of its own.
    std::thread statement([&] {
        run(counter,
            cfLockReserveIdsAfterSql(QStringLiteral(":lib"),
                                     QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn"
                                                    " for no key update")),
            accn);
        locked = true;
    });
    // Has to come before the probe. A free reservation lock proves nothing as long as the
    // statement may not have started.
    EXPECT_TRUE(waitsForLock(holder, pid)) << "the statement did not wait for the copy's row";
    EXPECT_FALSE(locked.load());
    other.beginTransaction();
    EXPECT_TRUE(run(other, tryLock).toBool()) << "the reservation lock was taken before the row";
    // Ends the transaction and with it the lock the probe has just taken. If it were kept, the
    // statement would wait for it once the row is free, and join would not return.
    other.rollback();
    // Frees the copy's row. This must come before join, or the thread would wait for a row that
    // this thread still holds.
    holder.commit();
    statement.join();
    EXPECT_TRUE(locked.load());
    // The counter transaction is still open after its statement has finished, so the lock must
    // still be held and the probe must fail.
    other.beginTransaction();
    EXPECT_FALSE(run(other, tryLock).toBool()) << "the reservation lock was not held after the row";
    other.rollback();
    counter.rollback();
}
