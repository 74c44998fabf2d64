/*
 * Checks against a real PostgreSQL database how borrowed books enter and leave the catalogue, how
 * their log is stamped and how ids are given out when two connections ask at once. Small helpers
 * build an input line, run one call in a transaction on pconMain and commit it, so the checks that
 * follow read stored rows. Many checks join several columns into one string in SQL and compare it
 * whole. The tests share one database, so they rely on the fixture's emptied tables and on "ZI"
 * numbers of their own.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QThread>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "ill/IllBook.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::scalar;

namespace {

// A borrowed book's line in the TAB form, with the fields a case sets.
QString bookLine(const QString& accn, const QString& vol, const QString& authors, const QString& readings,
                 const QString& lender = QStringLiteral("S009")) {
    // Starts with 26 fields of one blank each, so a field no case sets is a blank, while an empty
    // argument gives a field with nothing in it. Indexes count from 0. The barcode is derived from
    // the number: ZI000801 gets BZI000801, which later checks rely on.
    QStringList f(26, QStringLiteral(" "));
    f[0] = QStringLiteral("1");
    f[1] = QStringLiteral("S009-1");
    f[2] = lender;
    f[3] = QStringLiteral("むこう小学校");
    f[6] = accn;
    f[7] = QStringLiteral("B") + accn;
    f[11] = QStringLiteral("借りた本");
    f[13] = vol;
    f[16] = authors;
    f[17] = readings;
    f[23] = QStringLiteral("1200");
    return f.join(QLatin1Char('\t'));
}

// Turns a refusal into false: cfIllAddBorrowBook refuses by throwing, and the rollback both drops
// what it had written and makes the connection usable again, since PostgreSQL rejects further
// statements in a failed transaction. The date passed here is the ill_term_date the first test
// expects.
bool enter(const QString& line) {
    pconMain->beginTransaction();
    try {
        cfIllAddBorrowBook(QStringLiteral("S001"), line, QStringLiteral("0"), QDate(2026, 5, 1), 0, QString(),
                           QString());
        pconMain->commit();
        return true;
    } catch (const std::exception&) {
        pconMain->rollback();
        return false;
    }
}

}  // namespace

// Each case enters one line and checks the copy with its book, then the writers. Entries are
// committed, so the cases build up in the database until the fixture removes them.
TEST(IllBook, ABorrowedBookBecomesABookAndACopyOfTheLender) {
    test::IllLibrary lib;
    // A role left by an interrupted run would let the final count of 1 pass without this test
    // having made it.
    test::exec(QStringLiteral("delete from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'"));
    // An empty volSort stands for a null or empty vol_sort. In writers each entry reads
    // seq:name:reading:role, with "-" for null. The last case has more readings than authors, so
    // its third writer has a reading but no name, and the role comes from the text within 【】.
    struct Case {
        const char* name;
        QString vol, authors, readings;
        QString volSort, writers;
    } cases[] = {
        {"a plain number volume", QStringLiteral("3"), QStringLiteral("山田太郎"), QStringLiteral("ヤマダタロウ"),
         QStringLiteral("000003"), QStringLiteral("1:山田太郎:ヤマダタロウ:-")},
        {"full-width digits", QStringLiteral("３"), QString(), QString(), QString(), QString()},
        {"two authors, three readings, a role", QStringLiteral("上"), QStringLiteral("山田太郎//佐藤花子【テスト役】"),
         QStringLiteral("ヤマダタロウ//サトウハナコ//スズキ"), QString(),
         QStringLiteral("1:山田太郎:ヤマダタロウ:-,2:佐藤花子:サトウハナコ:テスト役,3:-:スズキ:-")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers run from ZI000801 to ZI000803; a repeated one would meet the copy of the case
        // before.
        const QString accn = QStringLiteral("ZI00080") + QString::number(++n);
        ASSERT_TRUE(enter(bookLine(accn, c.vol, c.authors, c.readings)));
        // For the first case this is 2:S009:BZI000801:0:0:2026-05-01:000003. Joining with || gives
        // null as soon as one part is null, so a column left unset fails the comparison as well.
        EXPECT_EQ(
            scalar(QStringLiteral("select l.ill_flg || ':' || l.ill_lib_id || ':' || l.ill_barcode || ':' || l.ren_id"
                                  " || ':' || l.open_flg || ':' || l.ill_term_date || ':' || coalesce(b.vol_sort, '')"
                                  " from book_local l join book b on b.book_id = l.book_id where l.accn = '%1'")
                       .arg(accn))
                .toString(),
            QStringLiteral("2:S009:B%1:0:0:2026-05-01:%2").arg(accn, c.volSort));
        // string_agg over no rows is null, which coalesce turns into the empty text the second
        // case expects.
        EXPECT_EQ(
            scalar(
                QStringLiteral(
                    "select coalesce(string_agg(w.seq || ':' || coalesce(w.writer_name, '-') || ':' ||"
                    " coalesce(w.writer_namey, '-') || ':' || coalesce(w.writerdiv_name, '-'), ',' order by w.seq), '')"
                    " from book_writer w join book_local l on l.book_id = w.book_id where l.accn = '%1'")
                    .arg(accn))
                .toString(),
            c.writers);
    }
    // The role is made once.
    ASSERT_TRUE(enter(bookLine(QStringLiteral("ZI000809"), QString(), QStringLiteral("誰か【テスト役】"), QString())));
    // Two books, ZI000803 and ZI000809, have named the role by now, so a single row shows that the
    // second entry found the one made by the first.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'"))
                  .toInt(),
              1);
    // The fixture does not touch m_writerdiv, so the test removes its own role.
    test::exec(QStringLiteral("delete from m_writerdiv where lib_id = '001' and kind_name = 'テスト役'"));
}

// Entering the same line again must succeed and leave one copy; the two refusals afterwards differ
// from it in who holds the number.
TEST(IllBook, OnlyABorrowedCopyOfTheSameLenderGivesWay) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString line = bookLine(QStringLiteral("ZI000811"), QString(), QString(), QString());
    ASSERT_TRUE(enter(line));
    const int first = scalar(QStringLiteral("select book_id from book_local where accn = 'ZI000811'")).toInt();
    ASSERT_TRUE(enter(line));
    // Expects the same book_id as after the first entry, so whatever points at the book by its id
    // stays right when a line is entered twice.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || ':' || max(book_id) from book_local where accn = 'ZI000811'"))
                  .toString(),
              QStringLiteral("1:%1").arg(first));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(first)).toInt(), 1);
    // Another lender's book, or an own copy, under that number is refused and nothing changes.
    EXPECT_FALSE(enter(bookLine(QStringLiteral("ZI000811"), QString(), QString(), QString(), QStringLiteral("S007"))));
    // Even an own copy made with valid = 0 keeps its number from being taken over.
    const QString own = rows.addCopy({.valid = 0});
    const int ownBook = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(own)).toInt();
    EXPECT_FALSE(enter(bookLine(own, QString(), QString(), QString())));
    // The same book_id and a null ill_flg together show that the refused entry neither moved the
    // copy to another book nor marked it as borrowed.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from book_local where accn = '%1' and book_id = %2 and ill_flg is null")
                   .arg(own)
                   .arg(ownBook))
            .toInt(),
        1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book where book_id = %1").arg(ownBook)).toInt(), 1);
}

// The third argument picks what is stamped and the fourth is the value stored: 2 with 3 ends in
// inp_kbn, 4 with 2 in ret_kbn. The values differ, so a mix-up of the columns would show.
TEST(IllBook, TheLogIsStampedOnlyWhereItsRowExists) {
    test::IllLibrary lib;
    EXPECT_FALSE(cfIllUpdBorrowLog(QStringLiteral("NONE"), 1, 1, -1));
    EXPECT_TRUE(cfIllAddBorrowLog(QStringLiteral("S009-1"), 1, QStringLiteral("line")));
    EXPECT_TRUE(cfIllUpdBorrowLog(QStringLiteral("S009-1"), 1, 2, 3));
    EXPECT_TRUE(cfIllUpdBorrowLog(QStringLiteral("S009-1"), 1, 4, 2));
    // Needs no where clause, since the fixture emptied the table and one row was added.
    // inspect_time must still be null because neither call stamps it.
    EXPECT_EQ(scalar(QStringLiteral("select id || ':' || inp_kbn || ':' || ret_kbn || ':' || (accept_time is not null)"
                                    " || ':' || (return_time is not null) || ':' || (inspect_time is null)"
                                    " from ill_borrow_book_log"))
                  .toString(),
              QStringLiteral("1:3:2:true:true:true"));
}

namespace {

// Commits whatever the result is. True does not mean that the copy was removed: the calls below
// that must leave it alone return true as well, so copyState has to tell the difference.
bool takeOut(int borrowId, const QString& accn, const QString& lender, const QString& barcode) {
    pconMain->beginTransaction();
    const bool ok = cfIllDelBorrowBook(borrowId, accn, lender, barcode);
    pconMain->commit();
    return ok;
}

// Gives the valid flags as copy:book:writers. The minimum makes the last part 1 only if no writer
// is switched off, and "-" stands for a book without writers.
QString copyState(const QString& accn) {
    return scalar(
               QStringLiteral("select l.valid_flg || ':' || b.valid_flg || ':' || coalesce(min(w.valid_flg)::text, '-')"
                              " from book_local l join book b on b.book_id = l.book_id"
                              " left join book_writer w on w.book_id = b.book_id where l.accn = '%1'"
                              " group by l.valid_flg, b.valid_flg")
                   .arg(accn))
        .toString();
}

}  // namespace

// Calls takeOut while the copy is still out, then with one mismatch at a time, and last with
// everything in order; only that last call may change the flags.
TEST(IllBook, ABorrowedCopyIsLentToAPupilAndLeavesTheCatalogueOnlyWhenReturned) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString accn = QStringLiteral("ZI000821");
    ASSERT_TRUE(enter(bookLine(accn, QString(), QStringLiteral("山田太郎"), QStringLiteral("ヤマダタロウ"))));
    // Borrowing 5 carries the lender, number and barcode that bookLine wrote into the copy. Both
    // statements go in one call, and arg fills every %1 in them.
    test::exec(QStringLiteral("insert into ill_borrow (id, ill_code, len_lib_id, brw_status, valid_flg)"
                              " values (5, 'S009-1', 'S009', 1, 1);"
                              "insert into ill_borrow_book (id, detailno, accn, barcode, brw_read, ret_read)"
                              " values (5, 1, '%1', 'B%1', 1, 0)")
                   .arg(accn));
    EXPECT_EQ(copyState(accn), QStringLiteral("1:1:1"));

    // A pupil borrows it: while the lender has not had it back it stays.
    const QString pupil = rows.addUser();
    const int loan = rows.addLoan({.accn = accn, .userId = pupil});
    ASSERT_TRUE(takeOut(5, accn, QStringLiteral("S009"), QStringLiteral("B") + accn));
    EXPECT_EQ(copyState(accn), QStringLiteral("1:1:1"));
    // This and the next update close the pupil's loan and record the return to the lender. The
    // last takeOut succeeds in this very state, so in the cases below only the named difference
    // can be what keeps the copy.
    test::exec(
        QStringLiteral("update rental set return_date = rental_date + 3 where lib_id = '001' and id = %1").arg(loan));
    test::exec(QStringLiteral("update book_local set ill_return_date = date '2026-05-01' where accn = '%1'").arg(accn));

    struct Case {
        const char* name;
        QString lender, barcode;
        bool listedElsewhere;
    } unchanged[] = {
        {"another lender", QStringLiteral("S007"), QStringLiteral("B") + accn, false},
        {"another barcode", QStringLiteral("S009"), QStringLiteral("X") + accn, false},
        {"the number in another borrowing", QStringLiteral("S009"), QStringLiteral("B") + accn, true},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name);
        // Borrowing 6 lists the same number and barcode, so the copy is still wanted there
        // although borrowing 5 gives it up.
        if (c.listedElsewhere)
            test::exec(QStringLiteral("insert into ill_borrow_book (id, detailno, accn, barcode, brw_read, ret_read)"
                                      " values (6, 1, '%1', 'B%1', 0, 0)")
                           .arg(accn));
        ASSERT_TRUE(takeOut(5, accn, c.lender, c.barcode));
        EXPECT_EQ(copyState(accn), QStringLiteral("1:1:1"));
        // Without this the extra row would also hold back the final removal. It deletes nothing in
        // the first two cases.
        test::exec(QStringLiteral("delete from ill_borrow_book where id = 6"));
    }

    ASSERT_TRUE(takeOut(5, accn, QStringLiteral("S009"), QStringLiteral("B") + accn));
    // Leaving the catalogue means flags set to 0, not deleted rows: copyState could not find a
    // deleted copy.
    EXPECT_EQ(copyState(accn), QStringLiteral("0:0:0"));
    // The pupil's reading history keeps its loan.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and id = %1 and accn = '%2'")
                         .arg(loan)
                         .arg(accn))
                  .toInt(),
              1);
}

// The main connection takes an id and keeps its transaction open while a second connection, on its
// own thread, asks for one. The second must wait for the commit and then get the next number.
TEST(IllBook, TwoWorkstationsNeverTakeTheSameId) {
    test::IllLibrary lib;
    // Writes on the connection it is given, so the new id is stored in the same transaction that
    // asked for it. The status column's name depends on the table.
    auto insertOn = [](db::Connection& c, const QString& table, int id) {
        db::Query q(c);
        const QString status =
            table == QLatin1String("ill_lend") ? QStringLiteral("len_status") : QStringLiteral("brw_status");
        q.setSql(QStringLiteral("insert into %1 (id, ill_code, %2, valid_flg) values (:id, 'TWO', 0, 1)")
                     .arg(table, status));
        q.bind(QStringLiteral("id"), id);
        q.exec();
    };
    for (const QString table : {QStringLiteral("ill_lend"), QStringLiteral("ill_borrow")}) {
        SCOPED_TRACE(table.toStdString());
        db::Connection second;
        second.open(cfDbConnecString(QString(), test::dbName()));
        db::Query pidQuery(second);
        // Asked before the thread starts, because afterwards the second connection belongs to the
        // thread and is expected to be blocked. The pid identifies its waiting lock below.
        pidQuery.openSql(QStringLiteral("select pg_backend_pid()"));
        const int secondPid = pidQuery.value(0).toInt();
        pconMain->beginTransaction();
        const int first = cfIllNewId(*pconMain, table);
        insertOn(*pconMain, table, first);
        // Carries the id or the exception back to the test; an exception leaving the thread's
        // function would end the whole program.
        std::promise<int> other;
        std::thread t([&] {
            try {
                db::Transaction tr(second);
                const int id = cfIllNewId(second, table);
                insertOn(second, table, id);
                tr.commit();
                other.set_value(id);
            } catch (...) {
                other.set_exception(std::current_exception());
            }
        });
        // Looks up to 600 times, 50 ms apart, so about 30 seconds at least pass before it gives
        // up. Seeing an ungranted lock proves that the thread really is waiting, where a fixed
        // sleep would only assume it.
        bool waiting = false;
        for (int i = 0; i < 600 && !waiting; ++i) {
            waiting =
                scalar(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(secondPid))
                    .toInt() > 0;
            if (!waiting) QThread::msleep(50);
        }
        // Must not be an ASSERT: returning here would destroy a thread not yet joined, which
        // terminates the program. The commit has to come before join, since the thread waits for
        // it and the two would otherwise block each other.
        EXPECT_TRUE(waiting);
        pconMain->commit();
        t.join();
        // get rethrows what the thread caught. The value first + 1 shows that the second id was
        // worked out after the first row was committed, not before the wait.
        EXPECT_EQ(other.get_future().get(), first + 1);
    }
    // Outside a transaction the log opens its own.
    EXPECT_TRUE(cfIllAddBorrowLog(QStringLiteral("S009-2"), 1, QStringLiteral("line")));
    EXPECT_TRUE(cfIllAddBorrowLog(QStringLiteral("S009-2"), 2, QStringLiteral("line")));
    // Ids count over the whole log, not per borrowing: the two lines of S009-2 get 1 and 2 because
    // the fixture emptied the table and the loop above wrote only to the other two.
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(id || ':' || detailno, ',' order by id) from ill_borrow_book_log"))
            .toString(),
        QStringLiteral("1:1,2:2"));
}
