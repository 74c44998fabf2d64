// Two workstations at one counter: the same copies lent, returned and reserved at the same
// moment from two connections (this binary runs its own worker as the second workstation),
// then the database checked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <thread>
#include <tuple>

#include "circulation/LoanRules.h"
#include "circulation/ReturnRules.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/FuncReserve.h"
#include "users/UserData.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/Meet.h"

namespace bokla::test {
namespace {

// Each round uses the meeting numbers round * 10 + 1 to + 5, so round 199 ends at 1995. That must
// stay below the 1000000 written when side A fails.
constexpr int kRounds = 200;
// The variable has two uses: being set tells a process that it is the second workstation, and its
// value is the name of the database to open.
const char* const kWorkerDb = "BOKLA_RACE_DB";

// One workstation's part of every round: lend the round's shared copy to its own user, put a
// reservation on the round's title, return its own copy of that title, return the shared copy.
void runSide(db::Connection& c, const QString& side) {
    // The lending and returning calls below take no connection, so the global one is pointed at
    // this side's connection for the whole run.
    db::Connection* const oldMain = pconMain;
    // Puts the global back on every way out, a thrown exception included. The connection passed in
    // is a local of the caller, so a global left on it would dangle once the caller ends.
    struct Restore {
        db::Connection* old;
        ~Restore() { pconMain = old; }
    } restore{oldMain};
    pconMain = &c;
    TRentalSettings s;
    s.loose_rental = 1;
    s.msgtype_ren_rese = 3;
    s.msgtype_other_ren = 0;  // another user's loan: refused with 00195
    s.msgtype_me_ren = 0;
    TReturnSettings rs;
    rs.msgtype_ret_rese = 3;
    // The 1000s must exceed what one user can have out. Each user starts with 200 open loans, one
    // own copy per round, and may win shared copies on top; a refusal over a limit would hide the
    // race being tested.
    TUseLimitRec limits;
    limits.rental_date = 14;
    limits.rental_cnt = 1000;
    limits.rental_cnt2 = 1000;
    limits.extend_cnt = 1000;
    limits.extend_date = 7;
    // Both sides walk the rounds in the same order, because the meeting numbers are made from the
    // round. Two sides on different rounds would wait for different numbers.
    db::Query plan(c);
    plan.setSql(QStringLiteral("select round, user_id, loan_accn, own_accn, book_id from race_plan"
                               " where side = :side order by round"));
    plan.bind(QStringLiteral("side"), side);
    plan.open();
    db::Query log(c);
    log.setSql(
        QStringLiteral("insert into race_log (side, round, lent, returned) values (:side, :round, :lent, :ret)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        const QString user = plan.str(QStringLiteral("user_id"));
        // Read again each round, so that the list reflects the loans and returns of the round
        // before. The scan keeps a pointer to it, so it must outlive the scan's use.
        TRentalDataList list = pGetRentalData(user);
        TRentalScan scan;
        scan.userId = user;
        scan.accn = plan.str(QStringLiteral("loan_accn"));
        scan.date = QStringLiteral("2026/12/10");
        scan.time = QStringLiteral("10:00");
        scan.list = &list;
        scan.limits = limits;

        // Meeting numbers rise strictly: round 3 uses 31 to 35 and round 4 starts at 41. Both
        // sides must pass the same numbers in the same order, so a meeting added here is added for
        // both.
        meet(c, side, round * 10 + 1);
        // Both sides decide between meetings 1 and 2, before either writes. So both can hold a
        // Lend decision for the same copy, which is the situation the write has to settle.
        TRentalDecision d = fChkRental(scan, s);
        meet(c, side, round * 10 + 2);
        bool lent = false;
        // The loser of the race is decided again, as the screen does.
        for (int attempt = 0; attempt < 3 && d.result == TRentalDecision::Lend; ++attempt) {
            // A result of 0 means that no loan was written. If A writes first, A leaves the loop
            // with lent set, while B gets 0 here and goes on to decide again.
            if (pSetRental(scan, d, list) != 0) {
                lent = true;
                break;
            }
            // The new decision sees the winner's loan, and with msgtype_other_ren at 0 it is a
            // refusal, so the loop condition ends the loop with lent still false.
            d = fChkRental(scan, s);
        }

        meet(c, side, round * 10 + 3);
        {
            // The block bounds the transaction, so that it is over before the next meeting. A side
            // waiting there with the lock still held would keep the other from ever arriving.
            db::Transaction tr(c);
            // The lock comes before both numbers are read and is held until the commit. Without it
            // both sides could read the same next id or the same next place in the queue and
            // insert it twice.
            cpLockReserveIds(c);
            const int id = cfNextReserveId(c);
            const int bookId = plan.i32(QStringLiteral("book_id"));
            const int sortNo = cfNextReserveSortNo(c, bookId);
            db::Query ins(c);
            ins.setSql(
                QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, valid_flg)"
                               " values (:lib, :id, :book, :uid, now(), :sort, 1)"));
            ins.bind(QStringLiteral("lib"), pstrLibCode);
            ins.bind(QStringLiteral("id"), id);
            ins.bind(QStringLiteral("book"), bookId);
            ins.bind(QStringLiteral("uid"), user);
            ins.bind(QStringLiteral("sort"), sortNo);
            ins.exec();
            tr.commit();
        }

        meet(c, side, round * 10 + 4);
        // Both sides return a copy of the same title at once, with two reservations waiting. Each
        // return has to pick a different one; the result is not looked at here but through
        // put_accn at the end of the test.
        pSetReturn(plan.str(QStringLiteral("own_accn")), rs, 0, QStringLiteral("2026/12/10"), QStringLiteral("10:05"));

        meet(c, side, round * 10 + 5);
        // Both sides return the shared copy, the one that was refused the loan too. One of the two
        // calls must find the loan already closed and report returned as false.
        const bool returned =
            pSetReturn(scan.accn, rs, 0, QStringLiteral("2026/12/10"), QStringLiteral("10:06")).returned;
        log.bind(QStringLiteral("side"), side);
        log.bind(QStringLiteral("round"), round);
        log.bind(QStringLiteral("lent"), lent ? 1 : 0);
        log.bind(QStringLiteral("ret"), returned ? 1 : 0);
        log.exec();
    }
}

// The second workstation, started by the test below in a process of its own.
TEST(CounterRace, Worker) {
    // In a plain run of the binary the variable is unset and the test skips itself. It does work
    // just when the parent process starts it with the variable set.
    const QString dbName = qEnvironmentVariable(kWorkerDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of TwoWorkstations only";
    // The worker creates no tables and no plan: the parent has written them before starting it. An
    // exception from the run fails this test, which the parent sees in the exit code.
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runSide(c, QStringLiteral("B"));
}

// Plans all rounds in tables, starts this binary again as side B, plays side A itself, then judges
// the rows both left behind. The checks look at totals per round, since either side may win any of
// them.
TEST(CounterRace, TwoWorkstationsLendReturnAndReserveTheSameCopies) {
    if (!qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    // Declared first and so destroyed last: the helper tables are dropped and the library setting
    // is put back before the test rows go.
    TestRows rows;
    const QString userA = rows.addUser();
    const QString userB = rows.addUser();
    // Kept as a QVariant so that a null in the column can be told from 0 and put back as null.
    const QVariant autoKeep = scalar(QStringLiteral("select auto_keep from m_library where id = '001'"));
    exec(QStringLiteral("update m_library set auto_keep = 0 where id = '001'"));
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    // Both sides start at step 0, below the first meeting number, 1, so neither counts as having
    // arrived already.
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral("create table race_plan (round integer, side varchar(1), user_id varchar(20),"
                        " loan_accn varchar(20), own_accn varchar(20), book_id integer)"));
    exec(QStringLiteral("create table race_log (side varchar(1), round integer, lent integer, returned integer)"));
    // Runs on an early return from a failed ASSERT too. A null setting is written as the word
    // null, because its toString is empty and would leave the update statement without a value.
    struct Drop {
        QVariant autoKeep;
        ~Drop() {
            exec(QStringLiteral("drop table if exists race_meet, race_plan, race_log"));
            exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'")
                     .arg(autoKeep.isNull() ? QStringLiteral("null") : autoKeep.toString()));
        }
    } drop{autoKeep};
    // All shared copies belong to this one title, on which nobody places a reservation, so the
    // lending race turns on the copy alone.
    const int loanBook = rows.addBook(QStringLiteral("取り合いの本"));
    for (int r = 0; r < kRounds; ++r) {
        const QString shared = rows.addCopy({.bookId = loanBook});
        // A new title each round gives a queue of its own, with just the two reservations of that
        // round and two copies to set aside for them.
        const int title = rows.addBook(QStringLiteral("予約の本"));
        const QString ownA = rows.addCopy({.bookId = title});
        const QString ownB = rows.addCopy({.bookId = title});
        // The own copies must be out on loan before the race, or the returns at meeting 4 would
        // have nothing to take back.
        rows.addLoan({.accn = ownA, .userId = userA});
        rows.addLoan({.accn = ownB, .userId = userB});
        // Writes two plan rows a round, one for each side, with the same shared copy and title but
        // a different user and own copy. The checks below must allow for the shared copy appearing
        // twice.
        for (const auto& [side, user, own] : {std::tuple{"A", userA, ownA}, std::tuple{"B", userB, ownB}})
            exec(QStringLiteral("insert into race_plan values (%1, '%2', '%3', '%4', '%5', %6)")
                     .arg(r)
                     .arg(QLatin1String(side), user, shared, own)
                     .arg(title));
    }

    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the environment meant for the child. This process keeps its
    // own unchanged, so it does not take itself for the worker, while the child inherits
    // everything else.
    env.insert(QLatin1String(kWorkerDb), dbName());
    worker.setProcessEnvironment(env);
    // Standard error is merged in, so the output shown with a failed check holds the worker's
    // messages from both channels in order.
    worker.setProcessChannelMode(QProcess::MergedChannels);
    // The filter must spell the worker test's name exactly. If it matched nothing, the child would
    // run no test at all, which the check on its output below would reveal.
    worker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CounterRace.Worker")});
    ASSERT_TRUE(worker.waitForStarted());
    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    // Side B may be waiting at a meeting when A fails, so an exception must not leave the test
    // from here: it is recorded and B is released first.
    try {
        runSide(own, QStringLiteral("A"));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "workstation A: " << e.what();
        // 1000000 is above the last meeting number, 1995, so A counts as arrived at every meeting
        // B still has to come to.
        exec(QStringLiteral("update race_meet set step = 1000000 where side = 'A'"));  // let B finish
    }
    // The limit is five minutes. The output is read after the wait, so that it includes the
    // closing lines of the test run.
    worker.waitForFinished(300000);
    const QByteArray out = worker.readAll();
    EXPECT_EQ(worker.exitCode(), 0) << out.constData();
    // The exit code alone would not do: a run whose one test was skipped, or whose filter matched
    // none, also ends with 0. The line counting one passed test shows that side B really played
    // its part.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();

    // No copy open twice, ever: each round's shared copy was lent once and returned once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select accn from rental where return_date is null"
                                    " and valid_flg = 1 group by lib_id, accn having count(*) > 1) t"))
                  .toInt(),
              0);
    // Side A's rows are enough, as both sides of a round name the same shared copy. Closed loans
    // count too, so a second loan made after the first was returned would show as 2.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_plan p where side = 'A' and"
                                    " (select count(*) from rental r where r.accn = p.loan_accn) <> 1"))
                  .toInt(),
              0)
        << "rounds whose shared copy has not exactly one loan row";
    // Each round has one log row per side. Lent values 1 and 0 add up to 1; 2 would mean both
    // believed they had lent the copy, and 0 that both were refused.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select round from race_log group by round"
                                    " having sum(lent) <> 1 or sum(returned) <> 1) t"))
                  .toInt(),
              0)
        << "rounds not lent once and returned once";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental r join race_plan p on p.loan_accn = r.accn"
                                    " where r.return_date is null"))
                  .toInt(),
              0);
    // Queue places unique; the two copies returned together went to two reservations.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select book_id, sort_no from reserve where valid_flg = 1"
                                    " group by book_id, sort_no having count(*) > 1) t"))
                  .toInt(),
              0);
    // Runs over both sides' rows, 400 copies in all. A count of 0 means a return passed over a
    // waiting reservation or its entry was overwritten; 2 means one copy was promised to two
    // users.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_plan p where"
                                    " (select count(*) from reserve v where v.put_accn = p.own_accn"
                                    "   and v.valid_flg = 1) <> 1"))
                  .toInt(),
              0)
        << "returned copies not set aside exactly once";
}

// The kinds of round repeat every 8, and 160 is a multiple of that: 80 rounds are held ones, 20
// for each of their four arrangements, and 80 are returned ones.
constexpr int kHeldRounds = 160;
const char* const kHeldWorkerDb = "BOKLA_HELD_RACE_DB";

// One workstation's part of the test below: each round in two steps, at each step a loan
// ("L": decided, then written at the same moment as the other workstation's action, and
// decided again when the write finds the copy or its queue changed), a return ("R") or
// nothing ("N"), as race_held plans it. Each action is logged.
void runHeldSide(db::Connection& c, const QString& side) {
    db::Connection* const oldMain = pconMain;
    struct Restore {
        db::Connection* old;
        ~Restore() { pconMain = old; }
    } restore{oldMain};
    pconMain = &c;
    TReturnSettings rs;
    rs.msgtype_ret_rese = 3;
    db::Query plan(c);
    plan.setSql(QStringLiteral("select round, step, kind, user_id, accn from race_held where side = :side"
                               " order by round, step"));
    plan.bind(QStringLiteral("side"), side);
    plan.open();
    db::Query log(c);
    log.setSql(QStringLiteral("insert into race_log (side, round, step, done, dealt)"
                              " values (:side, :round, :step, :done, :dealt)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        const int step = plan.i32(QStringLiteral("step"));
        const QString kind = plan.str(QStringLiteral("kind"));
        const QString accn = plan.str(QStringLiteral("accn"));
        // Each step uses two numbers, at and at + 1: round 1 meets at 13 and 14, then at 16 and
        // 17, and round 2 starts at 23. They rise strictly, as the meetings need.
        const int at = round * 10 + step * 3;
        bool done = false;
        // A null of integer type, logged when no reservation got the copy. The check afterwards
        // uses count(dealt), which leaves nulls out; a 0 here would be counted as a dealt copy.
        QVariant dealt(QMetaType::fromType<int>());
        meet(c, side, at);
        if (kind == QLatin1String("L")) {
            // The second meeting is handed in as a callback to be held between deciding and
            // writing, so the decision is made before the other side acts and the write falls
            // together with that act.
            done = counterLend(plan.str(QStringLiteral("user_id")), accn, [&] { meet(c, side, at + 1); });
        } else {
            // A return or an idle step has no decision to make first, but it must still come to
            // the second meeting: the other side waits there, also when this one has nothing to
            // do.
            meet(c, side, at + 1);
            if (kind == QLatin1String("R")) {
                const TReturnResult r = pSetReturn(accn, rs, 0, QStringLiteral("2026/12/10"), QStringLiteral("10:05"));
                done = r.returned;
                // An empty reserve_id means that the return set the copy aside for nobody, and
                // dealt stays null.
                if (!r.element.reserve_id.isEmpty()) dealt = r.element.reserve_id.toInt();
            }
        }
        log.bind(QStringLiteral("side"), side);
        log.bind(QStringLiteral("round"), round);
        log.bind(QStringLiteral("step"), step);
        log.bind(QStringLiteral("done"), done ? 1 : 0);
        log.bind(QStringLiteral("dealt"), dealt);
        log.exec();
    }
}

TEST(CounterRace, HeldWorker) {
    const QString dbName = qEnvironmentVariable(kHeldWorkerDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of TwoWorkstationsLendAndReturn... only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runHeldSide(c, QStringLiteral("B"));
}

// Each round's title has a waiting reservation of a third user, and before it, rounds of two
// kinds. Held: both workstations' users have a copy set aside (each their own, or crossed,
// each workstation's copy for the other's user); both lend their copy at once (the loans'
// reservation writes touch the same rows), then return them at once, both returns dealing to
// the one reservation still waiting. Returned: workstation A's user waits first; A lends a
// copy from the shelf to that user while B takes back the other copy, which the return
// deals to the queue's head and the loan, when it comes after, passes on. Whatever the
// order, every reservation but the third user's ends fulfilled, that one holds one copy.
TEST(CounterRace, TwoWorkstationsLendAndReturnCopiesOfTitlesWithAQueue) {
    // Both variables are looked at, so neither kind of worker process starts this test and with it
    // a further worker.
    if (!qEnvironmentVariableIsEmpty(kHeldWorkerDb) || !qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    TestRows rows;
    const QString userA = rows.addUser();
    const QString userB = rows.addUser();
    // This user takes no action in any round, so the one reservation that must remain open at the
    // end can be told from the others by user alone.
    const QString waiter = rows.addUser();
    const QVariant autoKeep = scalar(QStringLiteral("select auto_keep from m_library where id = '001'"));
    exec(QStringLiteral("update m_library set auto_keep = 0 where id = '001'"));
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral("create table race_held (round integer, held integer, side varchar(1), step integer,"
                        " kind varchar(1), user_id varchar(20), accn varchar(20), book_id integer)"));
    exec(QStringLiteral("create table race_log (side varchar(1), round integer, step integer, done integer,"
                        " dealt integer)"));
    struct Drop {
        QVariant autoKeep;
        ~Drop() {
            exec(QStringLiteral("drop table if exists race_meet, race_held, race_log"));
            exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'")
                     .arg(autoKeep.isNull() ? QStringLiteral("null") : autoKeep.toString()));
        }
    } drop{autoKeep};
    for (int r = 0; r < kHeldRounds; ++r) {
        const int title = rows.addBook(QStringLiteral("順番待ちの本"));
        const QString copyA = rows.addCopy({.bookId = title});
        const QString copyB = rows.addCopy({.bookId = title});
        // Even rounds are the held kind and odd ones the returned kind.
        const bool held = r % 2 == 0;
        struct Action {
            const char* side;
            int step;
            const char* kind;
            QString user, accn;
        };
        QList<Action> actions;
        if (held) {
            // Rounds 0, 2, 4 and 6 give the four arrangements: own copies with A first, crossed
            // with A first, own copies with B first, crossed with B first. Then it starts over at
            // 8.
            const bool crossed = r % 4 == 2;
            const bool aFirst = r % 8 < 4;
            // When crossed, user A's reservation holds copy B although workstation A lends that
            // user copy A. Each loan then concerns both reservations: it fulfils one and takes
            // away the copy the other was holding.
            rows.addReserve(
                {.bookId = title, .userId = userA, .putAccn = crossed ? copyB : copyA, .sortNo = aFirst ? 1 : 2});
            rows.addReserve(
                {.bookId = title, .userId = userB, .putAccn = crossed ? copyA : copyB, .sortNo = aFirst ? 2 : 1});
            actions = {{"A", 1, "L", userA, copyA},
                       {"B", 1, "L", userB, copyB},
                       {"A", 2, "R", userA, copyA},
                       {"B", 2, "R", userB, copyB}};
        } else {
            // Copy B is out and copy A on the shelf. If the return goes first, copy B is set aside
            // for user A and must pass to the third user when A's loan is made; if the loan goes
            // first, the return finds the third user at the head.
            rows.addLoan({.accn = copyB, .userId = userB});
            rows.addReserve({.bookId = title, .userId = userA, .sortNo = 1});
            actions = {{"A", 1, "L", userA, copyA},
                       {"B", 1, "R", userB, copyB},
                       {"A", 2, "R", userA, copyA},
                       {"B", 2, "N", userB, copyB}};
        }
        // Placed last in both kinds of round. Place 2 stays empty in a returned round, so the
        // queue there has a gap in its numbers.
        rows.addReserve({.bookId = title, .userId = waiter, .sortNo = 3});
        for (const Action& a : actions)
            exec(QStringLiteral("insert into race_held values (%1, %2, '%3', %4, '%5', '%6', '%7', %8)")
                     .arg(r)
                     .arg(held ? 1 : 0)
                     .arg(QLatin1String(a.side))
                     .arg(a.step)
                     .arg(QLatin1String(a.kind), a.user, a.accn)
                     .arg(title));
    }
    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    // The test name must match the worker test above, which is the one that runs side B. The
    // callback is side A's part, played in this process on its own connection.
    raceWithWorker(kHeldWorkerDb, dbName(), QStringLiteral("CounterRace.HeldWorker"), own,
                   [&] { runHeldSide(own, QStringLiteral("A")); });

    // The left join keeps planned actions that were not logged, and their done is null. With a
    // plain <> the comparison would be null as well and the row would slip through; is distinct
    // from counts it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_held h left join race_log g on g.round = h.round"
                                    "  and g.side = h.side and g.step = h.step"
                                    " where h.kind <> 'N' and g.done is distinct from 1"))
                  .toInt(),
              0)
        << "loans not made or returns not taken";
    // In a held round two returns meet one waiting reservation, so one deals and one does not. In
    // a returned round B's return deals, and by A's return in step 2 the third user already has a
    // copy, so that one deals nothing.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select round from race_log group by round"
                                    " having count(dealt) <> 1) t"))
                  .toInt(),
              0)
        << "rounds whose returns reported a copy set aside other than once";
    // The returns of the held rounds came after both loans: the copy dealt is the one held.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_log g join race_held h on h.round = g.round"
                                    "  and h.side = g.side and h.step = g.step where h.held = 1 and g.dealt is not null"
                                    "  and not exists (select 1 from reserve v where v.id = g.dealt"
                                    "                   and v.put_accn = h.accn and v.valid_flg = 1)"))
                  .toInt(),
              0)
        << "returns that reported a copy set aside which its reservation does not hold";
    // Used both as a list after in and as a table after from. The distinct is needed because each
    // title has four plan rows.
    const QString titles = QStringLiteral("(select distinct book_id from race_held)");
    // Fulfilled means that rental_date is set and put_accn is empty. A reservation with a loan
    // date that still holds a copy would keep that copy from the next in the queue.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from reserve v where v.book_id in %1 and v.valid_flg = 1"
                                    " and v.user_id <> '%2' and (v.rental_date is null or v.put_accn is not null)")
                         .arg(titles, waiter))
                  .toInt(),
              0)
        << "a lent user's reservation still open or holding a copy";
    // Counted per title: 0 would mean that the copy was lost on its way to the third user, for
    // instance left with a reservation already fulfilled.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 t where (select count(*) from reserve v"
                                    " where v.book_id = t.book_id and v.valid_flg = 1 and v.user_id = '%2'"
                                    "   and v.rental_date is null and v.put_accn is not null) <> 1")
                         .arg(titles, waiter))
                  .toInt(),
              0)
        << "titles whose waiting user does not hold exactly one copy";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental r join race_held h on h.accn = r.accn"
                                    " where r.return_date is null"))
                  .toInt(),
              0);
}

// There is one meeting a round, numbered round + 1, so the numbers run from 1 to 100.
constexpr int kRenumberRounds = 100;
const char* const kRenumberDb = "BOKLA_RENUMBER_DB";

// Lends each round's copy to the round's user (decided first, written once the other
// workstation is off too), or gives the user a new number; both sides log what they did.
void runRenumberSide(db::Connection& c, const QString& side) {
    // The old connection is taken by the member's initializer when the object is made, so this
    // must stand before the assignment to pconMain below.
    struct Restore {
        db::Connection* old = pconMain;
        ~Restore() { pconMain = old; }
    } restore;
    pconMain = &c;
    db::Query plan(c);
    // The plan has no side column: both workstations read the same rows and do different things
    // with the same user.
    plan.openSql(QStringLiteral("select round, old_id, new_id, accn from renumber_plan order by round"));
    db::Query log(c);
    // The table is the one the first test uses in shape. For side B the lent column says that the
    // number was changed, and returned is a constant 0.
    log.setSql(QStringLiteral("insert into race_log (side, round, lent, returned) values (:side, :round, :done, 0)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        const QString oldId = plan.str(QStringLiteral("old_id"));
        bool done = false;
        if (side == QLatin1String("A")) {
            // The meeting falls between decision and write, and B does not start the change before
            // it. So A decides while the old number still exists, and its write may come before or
            // after the change.
            done = counterLend(oldId, plan.str(QStringLiteral("accn")), [&] { meet(c, side, round + 1); });
        } else {
            meet(c, side, round + 1);
            QString id = oldId;
            done = cfTransferUserId(id, plan.str(QStringLiteral("new_id")), 8).ok;
        }
        log.bind(QStringLiteral("side"), side);
        log.bind(QStringLiteral("round"), round);
        log.bind(QStringLiteral("done"), done ? 1 : 0);
        log.exec();
    }
}

TEST(RenumberRace, Worker) {
    const QString dbName = qEnvironmentVariable(kRenumberDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of LoanWhileTheUserGetsANewNumber only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runRenumberSide(c, QStringLiteral("B"));
}

// One workstation lends a book to a pupil while another gives the pupil a new number: the
// loan ends under the new number or is not made; none keeps the old number, which names
// nobody after the change.
TEST(RenumberRace, LoanWhileTheUserGetsANewNumber) {
    // Keeps a process started as a worker under either of these variables from running the
    // parent's part.
    if (!qEnvironmentVariableIsEmpty(kRenumberDb) || !qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    TestRows rows;
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral(
        "create table renumber_plan (round integer, old_id varchar(20), new_id varchar(20), accn varchar(20))"));
    exec(QStringLiteral("create table race_log (side varchar(1), round integer, lent integer, returned integer)"));
    struct Drop {
        ~Drop() { exec(QStringLiteral("drop table if exists race_meet, renumber_plan, race_log")); }
    } drop;
    for (int r = 0; r < kRenumberRounds; ++r) {
        const QString oldId = rows.addUser();
        // A number of the same length, freed below, whose rows go at the end of the test.
        const QString newId = rows.addUser();
        exec(QStringLiteral("insert into renumber_plan values (%1, '%2', '%3', '%4')")
                 .arg(r)
                 .arg(oldId, newId, rows.addCopy()));
    }
    // The new numbers must be free by the time B moves users to them. The users were made so that
    // the numbers have the right form, and are removed before the worker starts.
    exec(QStringLiteral("delete from m_user where lib_id = '001' and id in (select new_id from renumber_plan)"));

    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    raceWithWorker(kRenumberDb, dbName(), QStringLiteral("RenumberRace.Worker"), own,
                   [&] { runRenumberSide(own, QStringLiteral("A")); });

    // The change has to succeed in each round, also when the loan was written first. The loan has
    // no such check, since being refused is a valid outcome for it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_log where side = 'B' and lent = 1")).toInt(),
              kRenumberRounds)
        << "every number changed";
    // A loan written before the change must have been carried over to the new number, and one
    // written after it must not have used the old number from the decision.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental r join renumber_plan p on p.accn = r.accn"
                                    " where r.user_id <> p.new_id"))
                  .toInt(),
              0)
        << "loans under a number that names nobody";
    // Compares A's report with the table in each round: lent 1 needs one loan row under the new
    // number, lent 0 needs none.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from renumber_plan p join race_log l on l.round = p.round"
                                    " and l.side = 'A' where l.lent <> (select count(*) from rental r"
                                    " where r.accn = p.accn and r.user_id = p.new_id)"))
                  .toInt(),
              0)
        << "a loan reported lent and not written, or written and reported refused";
}

// Another workstation holds the library's reservation lock and changes the title's queue
// while this one returns a copy of the title, lends one it decided on before, or undoes
// such a return or loan: the write waits for the lock and deals with the queue as the other
// left it, never as read before.
TEST(ReservationLockHeld, TheWriteWaitsAndDealsWithTheQueueAsTheOtherLeftIt) {
    // Built anew for each case, so no case sees another's queue: one title with two copies, one to
    // be handled and one on the shelf, and two reservations in places 1 and 2, neither holding a
    // copy yet.
    struct Scene {
        TestRows rows;
        int book = 0, first = 0, second = 0;
        QString firstUser, borrower, accn, shelf;
        Scene() {
            book = rows.addBook(QStringLiteral("順番待ちの本"));
            accn = rows.addCopy({.bookId = book});
            shelf = rows.addCopy({.bookId = book});
            firstUser = rows.addUser();
            borrower = rows.addUser();
            first = rows.addReserve({.bookId = book, .userId = firstUser, .sortNo = 1});
            second = rows.addReserve({.bookId = book, .userId = rows.addUser(), .sortNo = 2});
        }
        // The column name is pasted into the statement, so callers pass a fixed name from the
        // code. An id that is not found and a null column are both left to the caller to tell
        // apart.
        QVariant reserve(int id, const char* column) const {
            return scalar(QStringLiteral("select %1 from reserve where lib_id = '001' and id = %2")
                              .arg(QLatin1String(column))
                              .arg(id));
        }
    };
    struct Case {
        const char* name;
        // What the other workstation does under the lock, on its connection.
        const char* other;
        // This workstation's write (run while the other holds the lock), then its checks.
        std::function<void(Scene&)> arrange;
        std::function<void(Scene&)> write;
    };
    TUseLimitRec limits;
    limits.rental_date = 14;
    limits.rental_cnt = 1000;
    limits.rental_cnt2 = 1000;
    TRentalSettings s;
    s.loose_rental = 1;
    s.msgtype_ren_rese = 3;
    TReturnSettings rs;
    rs.msgtype_ret_rese = 0;
    const QVariant autoKeep = scalar(QStringLiteral("select auto_keep from m_library where id = '001'"));
    exec(QStringLiteral("update m_library set auto_keep = 0 where id = '001'"));
    struct Restore {
        QVariant autoKeep;
        ~Restore() {
            exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'")
                     .arg(autoKeep.isNull() ? QStringLiteral("null") : autoKeep.toString()));
        }
    } restore{autoKeep};
    const QString day = cfDateStr(QDate::currentDate());

    // These carry what a case's arrange step prepared over to its write step, which runs on
    // another thread. They live outside the loop and the thread is joined in each pass, so the
    // references stay valid.
    TRentalDataList list;
    TRentalScan scan;
    TRentalDecision decided;
    TReturnData returned;
    // Makes a decision without writing it. The scan is reset first so that nothing remains from
    // the case before, and it points at the outer list, which pSetRental later gets as well.
    const auto decide = [&](const Scene& w, const QString& user) {
        list = pGetRentalData(user);
        scan = TRentalScan{};
        scan.userId = user;
        scan.accn = w.accn;
        scan.date = day;
        scan.time = QStringLiteral("10:00");
        scan.list = &list;
        scan.limits = limits;
        decided = fChkRental(scan, s);
    };
    const Case cases[] = {
        {"a return while the head of the queue is given the copy on the shelf",
         "update reserve set put_accn = :shelf where lib_id = '001' and id = :first",
         [&](Scene& w) { w.rows.addLoan({.accn = w.accn, .userId = w.borrower}); },
         [&](Scene& w) {
             // The first reservation got the shelf copy under the lock, so the return has to go on
             // to the second. A return that trusted the queue as read before the lock would give
             // the first user another copy.
             const TReturnResult r = pSetReturn(w.accn, rs, 0, day, QStringLiteral("10:00"));
             EXPECT_TRUE(r.returned);
             EXPECT_EQ(r.element.reserve_id, QString::number(w.second));
             EXPECT_EQ(w.reserve(w.first, "put_accn").toString(), w.shelf);
             EXPECT_EQ(w.reserve(w.second, "put_accn").toString(), w.accn);
         }},
        {"a loan to the head of the queue while its reservation is cancelled",
         "update reserve set valid_flg = 0 where lib_id = '001' and id = :first",
         [&](Scene& w) {
             // The decision is taken before the other workstation cancels the reservation, and
             // rests on the first user being at the head. The asserts make sure of that starting
             // point.
             decide(w, w.firstUser);
             ASSERT_EQ(decided.result, TRentalDecision::Lend);
             ASSERT_EQ(decided.reserve.outcome, TReserveOutcome::Own);
         },
         [&](Scene& w) {
             // Decided on a queue that is gone: nothing written, decided again on what is there.
             EXPECT_EQ(pSetRental(scan, decided, list), 0);
             // No loan row may remain, not even for a moment of the write that was then given up:
             // the refusal has to leave both the loan table and the reservation as they were.
             EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where accn = '%1'").arg(w.accn)).toInt(), 0);
             EXPECT_TRUE(w.reserve(w.first, "rental_date").isNull());
             // With the first reservation cancelled, the second user heads the queue, so the same
             // loan is now in conflict with a reservation and no longer fulfils one.
             EXPECT_EQ(fChkRental(scan, s).reserve.outcome, TReserveOutcome::Conflict);
         }},
        // The undos write no row the other touches: they wait for the lock alone.
        {"a return undone while the copy on the shelf is set aside for the second",
         "update reserve set put_accn = :shelf where lib_id = '001' and id = :second",
         [&](Scene& w) {
             // The return is complete before the lock is taken: the copy stands set aside for the
             // first user, and its result is kept because the undo needs it.
             w.rows.addLoan({.accn = w.accn, .userId = w.borrower});
             returned = pSetReturn(w.accn, rs, 0, day, QStringLiteral("10:00")).element;
             ASSERT_EQ(returned.reserve_id, QString::number(w.first));
         },
         [&](Scene& w) {
             cpCancelReturn(returned, day);
             EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null")
                                  .arg(w.accn))
                           .toInt(),
                       1);
             // The undo takes the copy away from the first reservation and must leave the second
             // one's shelf copy, which was set while it waited, as it is.
             EXPECT_TRUE(w.reserve(w.first, "put_accn").isNull());
             EXPECT_EQ(w.reserve(w.second, "put_accn").toString(), w.shelf);
         }},
        {"a loan to the head of the queue undone while the copy on the shelf is set aside for the second",
         "update reserve set put_accn = :shelf where lib_id = '001' and id = :second",
         [&](Scene& w) {
             // Here the loan is really made in the arrange step, so that the first reservation is
             // fulfilled and the undo has something to reopen.
             decide(w, w.firstUser);
             ASSERT_EQ(decided.reserve.outcome, TReserveOutcome::Own);
             ASSERT_NE(pSetRental(scan, decided, list), 0);
             ASSERT_FALSE(w.reserve(w.first, "rental_date").isNull());
         },
         [&](Scene& w) {
             // The user was newly made for this scene and has had just this loan, so the list's
             // first entry is the one pSetRental wrote.
             cpCancelRental(list.first());
             EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where accn = '%1'").arg(w.accn)).toInt(), 0);
             EXPECT_TRUE(w.reserve(w.first, "rental_date").isNull());
             EXPECT_EQ(w.reserve(w.first, "valid_flg").toInt(), 1);
             EXPECT_EQ(w.reserve(w.second, "put_accn").toString(), w.shelf);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene w;
        c.arrange(w);
        // A failed ASSERT inside arrange leaves that lambda alone, so the loop has to ask for it
        // here. Going on would test a write on a scene that was not set up.
        if (::testing::Test::HasFatalFailure()) return;
        db::Connection other;
        other.open(cfDbConnecString(QString(), dbName()));
        // The transaction must be open before the lock is taken, as the commit below is what lets
        // the lock go.
        other.beginTransaction();
        cpLockReserveIds(other);
        db::Query change(other);
        change.setSql(QLatin1String(c.other));
        // Each statement names two of the three parameters, so a value is bound just where its
        // name occurs.
        if (change.hasParameter(QStringLiteral("shelf"))) change.bind(QStringLiteral("shelf"), w.shelf);
        if (change.hasParameter(QStringLiteral("first"))) change.bind(QStringLiteral("first"), w.first);
        if (change.hasParameter(QStringLiteral("second"))) change.bind(QStringLiteral("second"), w.second);
        // Exactly one row must change, or the case tests nothing. This stands before the thread is
        // started: returning from the test with a running thread not yet joined would end the
        // whole process.
        ASSERT_EQ(change.exec(), 1);
        // Asked before the thread starts, while the connection is still idle. The number
        // identifies the server process that the wait for the lock is looked for in.
        const int counterPid = scalar(QStringLiteral("select pg_backend_pid()")).toInt();
        // The write needs a thread of its own because it blocks until the commit below, which this
        // thread has to make. Until the join, this thread works on the other connection alone.
        std::thread counter([&] { c.write(w); });
        // The write waits for the lock (nothing of it may go first), then the other commits.
        EXPECT_TRUE(waitsForLock(other, counterPid, QStringLiteral("advisory"), 60000))
            << "the write did not wait for the reservation lock";
        // Reached also when no wait was seen, since the check above does not end the test. Without
        // this commit the write could not get the lock and the join would hang.
        other.commit();
        // Must come before the scene goes out of scope at the end of the pass, as the write and
        // its checks use it by reference.
        counter.join();
    }
}

}  // namespace
}  // namespace bokla::test
