// The hold shelf of the reservation management screen against the real database: the queue
// after each operation, the list of a workstation, and two workstations scanning one copy.
#include <gtest/gtest.h>

#include <QThread>
#include <future>
#include <map>
#include <thread>

#include "foundation/Func2.h"
#include "foundation/FuncReserve.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "search/ReserveShelf.h"
#include "tests/search/ReserveShelfTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// "u1 A" a user of class 1 holding copy A, "u2 -" a user of class 2 waiting, "-- A" a hold
// without a reserver; queue positions 1, 2, 3 … in this order.
struct Op {
    enum Kind { Add, TakeOff, Cancel, CancelHold, DeleteAll } kind;
    QString copy;  // Add, TakeOff
    int row = 0;   // Cancel, CancelHold: the queue entry
};

// One row of the table: the queue is set up, listed in listMode, changed by op in the same mode,
// and read back. An example: A taken off from A, B, C and one waiting gives B, C, "-", "-": each
// later held copy moves up one place, and the place of the last one waits.
struct Case {
    const char* name;
    QStringList queue;
    int listMode;  // 0: listed by class 1; 2: holds without a reserver
    Op op;
    // Has as many entries as the queue had at the start. A hold made by the operation goes to
    // newHold instead, so a copy added while nobody waits still expects just {"B"} here.
    QStringList after;  // per entry: copy held, "-" waiting, "x" row gone, "c" cancelled
    QString newHold;    // a hold without a reserver made by the operation, "" none
};

}  // namespace

// The operations are called with no transaction open, so each must begin and end its own; the last
// check of the loop body holds them to it.
TEST(ReserveShelf, QueueAfterEachOperation) {
    const Case cases[] = {
        {"a copy goes to the first of two waiting", {"u1 -", "u1 -"}, 0, {Op::Add, "A"}, {"A", "-"}, ""},
        {"nobody waits: a hold without a reserver at the queue's end", {"u1 B"}, 0, {Op::Add, "A"}, {"B"}, "A"},
        {"taken off with later holds: the next copy moves up, the last held waits",
         {"u1 A", "u1 B", "u1 C", "u1 -"},
         0,
         {Op::TakeOff, "A"},
         {"B", "C", "-", "-"},
         ""},
        {"a hold without a reserver taken off is deleted", {"u1 B", "-- A"}, 2, {Op::TakeOff, "A"}, {"B", "x"}, ""},
        {"cancel passes the copy to the next waiting",
         {"u1 A", "u1 B", "u1 -"},
         0,
         {Op::Cancel, "", 0},
         {"c", "B", "A"},
         ""},
        {"cancel with nobody waiting: the copy leaves the shelf",
         {"u1 A", "u1 B"},
         0,
         {Op::Cancel, "", 0},
         {"c", "B"},
         ""},
        {"cancel of a waiting reservation moves no copy",
         {"u1 A", "u1 -", "u1 -"},
         0,
         {Op::Cancel, "", 1},
         {"A", "c", "-"},
         ""},
        {"hold cancel deals the later held copies again",
         {"u1 A", "u1 B", "u1 -"},
         0,
         {Op::CancelHold, "", 0},
         {"B", "-", "-"},
         ""},
        {"hold cancel of the last hold frees its copy", {"u1 A", "u1 B"}, 0, {Op::CancelHold, "", 1}, {"A", "-"}, ""},
        {"hold cancel of a hold without a reserver deletes it",
         {"u1 B", "-- A"},
         2,
         {Op::CancelHold, "", 1},
         {"B", "x"},
         ""},
        {"deleting the listed holds gives an unlisted copy to an earlier waiting one",
         {"u2 -", "u1 A", "u2 B"},
         0,
         {Op::DeleteAll},
         {"B", "-", "-"},
         ""},
        {"deleting the listed holds gives an unlisted copy to a listed one",
         {"u1 A", "u2 B"},
         0,
         {Op::DeleteAll},
         {"B", "-"},
         ""},
        {"deleting the holds without a reserver", {"u1 B", "-- A", "-- C"}, 2, {Op::DeleteAll}, {"B", "x", "x"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every case, so no case starts from the queue another one left behind.
        ShelfTitle t(c.queue);
        // Must come before the operation, because deleting all holds works on the listed rows. In
        // mode 0 class 1 alone is listed, so the "u2" entries are the unlisted ones that can pass
        // on or receive copies.
        t.extract(c.listMode);
        switch (c.op.kind) {
        case Op::Add: {
            const TShelfOutcome out = fUpdateReserveStatus(*pconMain, t.copy(c.op.copy), c.listMode);
            EXPECT_TRUE(out.done);
            EXPECT_TRUE(out.refusal.isEmpty());
            break;
        }
        case Op::TakeOff:
            EXPECT_TRUE(fUpdateReserveCancelStatus(*pconMain, t.copy(c.op.copy), c.listMode).done);
            break;
        case Op::Cancel:
            // The return value is not looked at; the queue read back below is the whole proof.
            // Rows count from 0, so row 1 of {"u1 A", "u1 -", "u1 -"} is the first waiting
            // reservation.
            fCancelReservation(*pconMain, t.ids[c.op.row], c.listMode);
            break;
        case Op::CancelHold:
            // A reservation falls back to waiting, while a hold without a reserver is deleted, so
            // the call is told by isShelfRow which of the two the id belongs to.
            fDeleteSelectToriokiData(*pconMain, t.isShelfRow(c.op.row), t.ids[c.op.row], c.listMode);
            break;
        case Op::DeleteAll:
            // Every case with this operation lists at least one hold, so a result of 0 would mean
            // that the list was not seen at all.
            EXPECT_GT(fDeleteToriokiAllData(*pconMain, c.listMode), 0);
            break;
        }
        // Compares length, order and content at once, so a copy given to the wrong entry fails
        // even when the number of holds is right.
        EXPECT_EQ(t.state(), c.after);
        EXPECT_EQ(t.newHolds(), c.newHold);
        // A transaction left open would take the next case on the same connection into it.
        EXPECT_FALSE(pconMain->inTransaction());
    }
}

TEST(ReserveShelf, RefusalsWriteNothing) {
    TestRows rows;
    ShelfTitle t({"u1 -", "-- B"});
    // C and D belong to the title but are in no queue entry, so the loan and the lending to
    // another library are the reasons left for refusing them.
    const QString lent = t.copy("C");
    const QString lender = rows.addUser();
    rows.addLoan({lent, lender});
    const QString away = t.copy("D");
    exec(QStringLiteral("update book_local set ill_flg = 1 where lib_id = '001' and accn = '%1'").arg(away));
    // Takes the next free id; on an empty table max is null, which coalesce turns into 0, giving
    // 1.
    const int lend = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
    exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 1)").arg(lend));
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
             .arg(lend)
             .arg(away));
    // Captures lend by value, since lend ends before rows does and the callback may run that late.
    // The line of the lending goes before its header.
    rows.onCleanup([lend] {
        exec(QStringLiteral("delete from ill_lend_book where id = %1").arg(lend));
        exec(QStringLiteral("delete from ill_lend where id = %1").arg(lend));
    });
    // A copy of another title held already.
    ShelfTitle other({"u1 E"});
    // One scan that must be refused: add picks between putting on the shelf and taking off, and
    // lines is the whole message, one list entry per line shown.
    struct Refusal {
        const char* name;
        QString accn;
        bool add;
        QStringList lines;
    } refusals[] = {
        {"held in its own queue", t.copy("B"), true, {"既に取置中になっている蔵書番号です。"}},
        {"held in another title's queue", other.copy("E"), true, {"既に取置中になっている蔵書番号です。"}},
        {"on loan", lent, true, {"貸出中の本です。", "返却されている場合は返却処理をしてください。"}},
        {"lent to another library",
         away,
         true,
         {"他館に貸出をしている本です。", "返却されている場合は返却処理をしてください。"}},
        {"not on the shelf", t.copy("A"), false, {"取置されていない本です。"}},
    };
    // Read once before the loop, so every refusal is measured against the untouched queue and not
    // against what an earlier refusal left.
    const QStringList before = t.state();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const TShelfOutcome out =
            r.add ? fUpdateReserveStatus(*pconMain, r.accn, 0) : fUpdateReserveCancelStatus(*pconMain, r.accn, 0);
        EXPECT_FALSE(out.done);
        EXPECT_EQ(out.refusal, r.lines);
        EXPECT_EQ(t.state(), before);
        // Asked separately, because the state covers the entries of the queue, and a new hold
        // without a reserver would be none of them.
        EXPECT_EQ(t.newHolds(), QString());
        EXPECT_FALSE(pconMain->inTransaction());
    }
}

// One title is taken through a chain of scans, and each step relies on the queue the step before
// it left, so the order of the calls matters.
TEST(ReserveShelf, NoticesAndResultLinesNameTheReceiver) {
    ShelfTitle t({"u1 -", "u2 -"});
    t.extract(0);  // class 1 only: the first reservation is listed
    TShelfOutcome out = fUpdateReserveStatus(*pconMain, t.copy("A"), 0);
    EXPECT_EQ(out.notice, QStringLiteral("取置本の追加"));
    EXPECT_EQ(out.resultLine, QStringLiteral("蔵書「%1」を取置（予約）しました").arg(t.copy("A")));
    // The listed row goes to status 1 in place, and the screen needs no new list.
    EXPECT_FALSE(out.rebuild);
    EXPECT_EQ(t.listStatus(0), 1);
    // The first reservation holds A by now, so B goes to the second, whose user is of class 2 and
    // not in the list; the notice therefore gives class and user.
    out = fUpdateReserveStatus(*pconMain, t.copy("B"), 0);
    EXPECT_EQ(out.notice, QStringLiteral("%1組 利用者 %2 に取置本の追加").arg(t.gradeClass(1), t.users[1]));
    // Taken off an unlisted reservation: named; off a listed one: the list is rebuilt.
    out = fUpdateReserveCancelStatus(*pconMain, t.copy("B"), 0);
    EXPECT_EQ(out.notice, QStringLiteral("%1組 利用者 %2 の取置本の取消").arg(t.gradeClass(1), t.users[1]));
    EXPECT_EQ(out.resultLine, QStringLiteral("蔵書「%1」取置を解除しました").arg(t.copy("B")));
    // B is back already, so no later held copy can move up, and the first reservation falls back
    // to waiting.
    out = fUpdateReserveCancelStatus(*pconMain, t.copy("A"), 0);
    EXPECT_EQ(out.notice, QStringLiteral("取置本の取消"));
    EXPECT_TRUE(out.rebuild);
    // Status 0 is there without another extract, though the outcome also asks for a rebuild.
    EXPECT_EQ(t.listStatus(0), 0);
    // Nobody waits any more for C once both hold: a hold without a reserver.
    fUpdateReserveStatus(*pconMain, t.copy("A"), 0);
    fUpdateReserveStatus(*pconMain, t.copy("B"), 0);
    // Scanned in mode 2, the list of holds without a reserver. The new hold is a row this list
    // does not have yet, so a rebuild is asked for.
    out = fUpdateReserveStatus(*pconMain, t.copy("C"), 2);
    EXPECT_EQ(out.resultLine, QStringLiteral("蔵書「%1」を取置（予約なし）しました").arg(t.copy("C")));
    EXPECT_TRUE(out.rebuild);
    EXPECT_EQ(t.newHolds(), QStringLiteral("C"));
    // The count is given no title, so a hold without a reserver left over from elsewhere would
    // raise it above 1.
    EXPECT_EQ(cfCountReserveNoUser(*pconMain), 1);
}

TEST(ReserveShelf, ListModesCountersAndNames) {
    LoggedInOperator op;
    ShelfTitle t({"u1 A", "u2 -", "u1 -", "-- B"});
    // Without a class name this user drops out of mode 1, which makes 2 rows there against 3 in
    // mode 0.
    exec(QStringLiteral("update m_user set spclass_id = null where lib_id = '001' and id = '%1'").arg(t.users[1]));
    struct Mode {
        const char* name;
        TReserveListCond cond;
        int rows;
        // Counted apart from the rows: in mode 0 the 3 reservations include one hold, copy A, and
        // copy B is left out; in mode 2 the single row is B, a hold but no reservation.
        int reservations, holds;
    } modes[] = {
        {"grade and class: any", {0, {}, {}, {}, false, false}, 3, 3, 1},
        {"grade and class: class 1", {0, {}, QStringLiteral("1"), {}, false, false}, 2, 2, 1},
        {"class name: any class name", {1, {}, {}, {}, false, false}, 2, 2, 1},
        {"holds without a reserver", {2, {}, {}, {}, false, false}, 1, 0, 1},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        TReserveListCond cond = m.cond;
        cond.gradeId = t.grade;
        // The grade narrows mode 0 only; the other modes are filled with an empty grade.
        if (cond.mode != 0) cond.gradeId.clear();
        EXPECT_EQ(t.fill(cond), m.rows);
        const TReserveCounts n = cfCountYoyakuTorioki(*pconMain);
        EXPECT_EQ(n.reservations, m.reservations);
        EXPECT_EQ(n.holds, m.holds);
    }
    // A reservation whose user was deleted is not listed by grade and class.
    {
        // The extra title lives in this block alone. Its fill names no grade, so the 3 rows are
        // those of the title above, and a listed fourth would be the orphaned reservation.
        ShelfTitle gone({"u1 -"});
        exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '%1'").arg(gone.users[0]));
        EXPECT_EQ(gone.fill({0, {}, {}, {}, false, false}), 3);
    }
    // Names hidden: the work table holds '' and the grid shows ''.
    TReserveListCond hidden{0, t.grade, {}, {}, true, true};
    t.fill(hidden);
    const QVector<TReserveKanriRow> list = cfReadReserveKanriList(*pconMain, 0, true);
    // Stops the test here on a wrong size, because the entries 0 to 2 are indexed below.
    ASSERT_EQ(list.size(), 3);
    for (const TReserveKanriRow& r : list) EXPECT_EQ(r.user_name, QString());
    // The work table is asked directly, since the list alone could not tell a name never stored
    // from one left out on reading. A null name would not be counted, as null <> '' is not true.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_reserve_kanri_list where client_key = '%1'"
                                    " and user_name <> ''")
                         .arg(cfGetClientKey()))
                  .toInt(),
              0);
    // In grade, class and number order: class 1 first; the cancel and hold columns.
    EXPECT_EQ(list[0].user_id, t.users[0]);
    EXPECT_EQ(list[1].user_id, t.users[2]);
    EXPECT_EQ(list[2].user_id, t.users[1]);
    EXPECT_EQ(list[0].torikesi2, QStringLiteral("取消"));
    EXPECT_EQ(list[0].put_accn, t.copy("A"));
    EXPECT_EQ(list[1].torikesi2, QString());
    EXPECT_EQ(list[2].torikesi, QStringLiteral("取消"));
    // A missing class leaves grade and number standing.
    EXPECT_EQ(list[0].nen_kumi_ban, t.gradeClass(0) + QStringLiteral("組1番"));
    exec(QStringLiteral("update m_user set class_id = null where lib_id = '001' and id = '%1'").arg(t.users[0]));
    // The list is read from the work table, so the changed user shows up only after a new fill.
    // The row is then looked up by user, because a missing class may move it.
    t.fill(hidden);
    for (const TReserveKanriRow& r : cfReadReserveKanriList(*pconMain, 0, true))
        if (r.user_id == t.users[0]) EXPECT_EQ(r.nen_kumi_ban, t.gradeName + QStringLiteral("1番"));
}

TEST(ReserveShelf, TitlesOfOneMarcNumberShareTheListPositions) {
    ShelfTitle a({"u1 -", "u1 -"}), b({"u1 -"});
    exec(QStringLiteral("update book set jpno = 'JP-SHARED' where book_id in (%1, %2)").arg(a.book).arg(b.book));
    // Puts the reservation of b behind the two of a and leaves a gap: the stored positions 1, 2, 5
    // must be listed as 1, 2, 3.
    exec(QStringLiteral("update reserve set sort_no = 5 where lib_id = '001' and id = %1").arg(b.ids[0]));
    a.fill({0, a.grade, {}, {}, false, false});
    const QVector<TReserveKanriRow> list = cfReadReserveKanriList(*pconMain, 0, false);
    ASSERT_EQ(list.size(), 3);
    QVector<int> positions;
    for (const TReserveKanriRow& r : list) positions << r.sort_no;
    EXPECT_EQ(positions, (QVector<int>{1, 2, 3}));
    EXPECT_EQ(list[2].book_id, b.book);
}

// Two workstations scan one copy at once: the second waits for the library's reservation
// lock, then finds the copy held and is refused.
TEST(ReserveShelf, TwoWorkstationsGiveOneHold) {
    ShelfTitle t({"u1 -", "u1 -"});
    const QString accn = t.copy("A");
    // A session does not block itself on its own lock, so the second workstation needs a
    // connection of its own. Its backend number is fetched now, because the connection is the
    // thread's from its start until the join.
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    db::Query pid(other);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    const int otherPid = pid.value(0).toInt();

    // Opened around the first scan so that its hold stays uncommitted and its lock stays taken
    // until the commit below.
    db::Transaction mine(*pconMain);
    const TShelfOutcome first = fUpdateReserveStatus(*pconMain, accn, 0);
    // Stands before the thread is started: leaving the test with a thread not yet joined would end
    // the whole program.
    ASSERT_TRUE(first.done);
    std::promise<TShelfOutcome> result;
    std::thread second([&] {
        // An exception leaving the thread function would end the program, so it is handed over
        // through the promise, and get() throws it again in the test.
        try {
            result.set_value(fUpdateReserveStatus(other, accn, 0));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    bool waited = false;
    // Polls for at most 600 times 20 ms, about 12 seconds, and ends as soon as the other backend
    // is seen waiting for a lock.
    for (int i = 0; i < 600 && !waited; ++i) {
        waited = scalar(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(otherPid))
                     .toInt() > 0;
        if (!waited) QThread::msleep(20);
    }
    // Must come before the join: the second scan waits for this lock, and the join would wait for
    // the second scan for ever.
    mine.commit();
    second.join();
    const TShelfOutcome later = result.get_future().get();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(later.done);
    EXPECT_EQ(later.refusal, QStringList{QStringLiteral("既に取置中になっている蔵書番号です。")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and put_accn = '%1'"
                                    " and rental_date is null and valid_flg = 1")
                         .arg(accn))
                  .toInt(),
              1);
    EXPECT_EQ(t.state(), (QStringList{"A", "-"}));
}

// The same scan at two workstations racing, again and again: never two holds of one copy.
TEST(ReserveShelf, RacingScansLeaveOneHold) {
    db::Connection a, b;
    for (db::Connection* c : {&a, &b}) c->open(cfDbConnecString(QString(), dbName()));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ShelfTitle t({"u1 -", "u1 -"});
        const QString accn = t.copy("A");
        // Both threads wait for this one signal, so that they enter the scan as close together as
        // possible; two waiters need a shared future.
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto scanAt = [&](db::Connection& conn) {
            start.wait();
            return fUpdateReserveStatus(conn, accn, 0).done;
        };
        // launch::async is needed, as a deferred call would run only at get(), one scan after the
        // other. std::ref is needed because async copies its arguments.
        std::future<bool> first = std::async(std::launch::async, scanAt, std::ref(a));
        std::future<bool> second = std::async(std::launch::async, scanAt, std::ref(b));
        go.set_value();
        // One true and one false: two holds fail here as much as two refusals. Both get() calls
        // also end the threads before t goes out of scope.
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(t.state(), (QStringList{"A", "-"}));
    }
}

// A failure inside the cancel leaves the hold where it was.
TEST(ReserveShelf, FailedCancelKeepsTheHold) {
    ShelfTitle t({"u1 A", "u1 -"});
    t.extract(0);
    // Fails just the update that sets valid_flg to 0 and lets other updates of reserve through, so
    // whatever the cancel wrote before it has to be rolled back.
    exec(QStringLiteral("create or replace function bokla_refuse_cancel() returns trigger language plpgsql as"
                        " $$ begin if new.valid_flg = 0 then raise exception 'refused'; end if; return new; end $$"));
    exec(QStringLiteral("create trigger refuse_cancel before update on reserve for each row"
                        " execute function bokla_refuse_cancel()"));
    // Declared last and so destroyed first: the trigger is gone before the title cleans up, also
    // when a check throws. The trigger goes before the function it depends on.
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("drop trigger refuse_cancel on reserve"));
            exec(QStringLiteral("drop function bokla_refuse_cancel()"));
        }
    } drop;
    EXPECT_ANY_THROW(fCancelReservation(*pconMain, t.ids[0], 0));
    EXPECT_FALSE(pconMain->inTransaction());
    EXPECT_EQ(t.state(), (QStringList{"A", "-"}));
    // The listed row must keep its status too, not only the reservation.
    EXPECT_EQ(t.listStatus(0), 1);
}
