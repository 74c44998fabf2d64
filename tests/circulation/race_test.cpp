// Two workstations at one counter: the same copies lent, returned and reserved at the same
// moment from two connections (this binary runs its own worker as the second workstation),
// then the database checked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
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

constexpr int kRounds = 200;
const char* const kWorkerDb = "BOKLA_RACE_DB";

// One workstation's part of every round: lend the round's shared copy to its own user, put a
// reservation on the round's title, return its own copy of that title, return the shared copy.
void runSide(db::Connection& c, const QString& side) {
    db::Connection* const oldMain = pconMain;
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
    TUseLimitRec limits;
    limits.rental_date = 14;
    limits.rental_cnt = 1000;
    limits.rental_cnt2 = 1000;
    limits.extend_cnt = 1000;
    limits.extend_date = 7;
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
        TRentalDataList list = pGetRentalData(user);
        TRentalScan scan;
        scan.userId = user;
        scan.accn = plan.str(QStringLiteral("loan_accn"));
        scan.date = QStringLiteral("2026/12/10");
        scan.time = QStringLiteral("10:00");
        scan.list = &list;
        scan.limits = limits;

        meet(c, side, round * 10 + 1);
        TRentalDecision d = fChkRental(scan, s);
        meet(c, side, round * 10 + 2);
        bool lent = false;
        // The loser of the race is decided again, as the screen does.
        for (int attempt = 0; attempt < 3 && d.result == TRentalDecision::Lend; ++attempt) {
            if (pSetRental(scan, d, list) != 0) {
                lent = true;
                break;
            }
            d = fChkRental(scan, s);
        }

        meet(c, side, round * 10 + 3);
        {
            db::Transaction tr(c);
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
        pSetReturn(plan.str(QStringLiteral("own_accn")), rs, 0, QStringLiteral("2026/12/10"), QStringLiteral("10:05"));

        meet(c, side, round * 10 + 5);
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
    const QString dbName = qEnvironmentVariable(kWorkerDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of TwoWorkstations only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runSide(c, QStringLiteral("B"));
}

TEST(CounterRace, TwoWorkstationsLendReturnAndReserveTheSameCopies) {
    if (!qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    TestRows rows;
    const QString userA = rows.addUser();
    const QString userB = rows.addUser();
    const QVariant autoKeep = scalar(QStringLiteral("select auto_keep from m_library where id = '001'"));
    exec(QStringLiteral("update m_library set auto_keep = 0 where id = '001'"));
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral("create table race_plan (round integer, side varchar(1), user_id varchar(20),"
                        " loan_accn varchar(20), own_accn varchar(20), book_id integer)"));
    exec(QStringLiteral("create table race_log (side varchar(1), round integer, lent integer, returned integer)"));
    struct Drop {
        QVariant autoKeep;
        ~Drop() {
            exec(QStringLiteral("drop table if exists race_meet, race_plan, race_log"));
            exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'")
                     .arg(autoKeep.isNull() ? QStringLiteral("null") : autoKeep.toString()));
        }
    } drop{autoKeep};
    const int loanBook = rows.addBook(QStringLiteral("取り合いの本"));
    for (int r = 0; r < kRounds; ++r) {
        const QString shared = rows.addCopy({.bookId = loanBook});
        const int title = rows.addBook(QStringLiteral("予約の本"));
        const QString ownA = rows.addCopy({.bookId = title});
        const QString ownB = rows.addCopy({.bookId = title});
        rows.addLoan({.accn = ownA, .userId = userA});
        rows.addLoan({.accn = ownB, .userId = userB});
        for (const auto& [side, user, own] : {std::tuple{"A", userA, ownA}, std::tuple{"B", userB, ownB}})
            exec(QStringLiteral("insert into race_plan values (%1, '%2', '%3', '%4', '%5', %6)")
                     .arg(r)
                     .arg(QLatin1String(side), user, shared, own)
                     .arg(title));
    }

    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kWorkerDb), dbName());
    worker.setProcessEnvironment(env);
    worker.setProcessChannelMode(QProcess::MergedChannels);
    worker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CounterRace.Worker")});
    ASSERT_TRUE(worker.waitForStarted());
    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    try {
        runSide(own, QStringLiteral("A"));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "workstation A: " << e.what();
        exec(QStringLiteral("update race_meet set step = 1000000 where side = 'A'"));  // let B finish
    }
    worker.waitForFinished(300000);
    const QByteArray out = worker.readAll();
    EXPECT_EQ(worker.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();

    // No copy open twice, ever: each round's shared copy was lent once and returned once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select accn from rental where return_date is null"
                                    " and valid_flg = 1 group by lib_id, accn having count(*) > 1) t"))
                  .toInt(),
              0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_plan p where side = 'A' and"
                                    " (select count(*) from rental r where r.accn = p.loan_accn) <> 1"))
                  .toInt(),
              0)
        << "rounds whose shared copy has not exactly one loan row";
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
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_plan p where"
                                    " (select count(*) from reserve v where v.put_accn = p.own_accn"
                                    "   and v.valid_flg = 1) <> 1"))
                  .toInt(),
              0)
        << "returned copies not set aside exactly once";
}

constexpr int kRenumberRounds = 100;
const char* const kRenumberDb = "BOKLA_RENUMBER_DB";

// Lends each round's copy to the round's user (decided first, written once the other
// workstation is off too), or gives the user a new number; both sides log what they did.
void runRenumberSide(db::Connection& c, const QString& side) {
    struct Restore {
        db::Connection* old = pconMain;
        ~Restore() { pconMain = old; }
    } restore;
    pconMain = &c;
    db::Query plan(c);
    plan.openSql(QStringLiteral("select round, old_id, new_id, accn from renumber_plan order by round"));
    db::Query log(c);
    log.setSql(QStringLiteral("insert into race_log (side, round, lent, returned) values (:side, :round, :done, 0)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        const QString oldId = plan.str(QStringLiteral("old_id"));
        bool done = false;
        if (side == QLatin1String("A")) {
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
    exec(QStringLiteral("delete from m_user where lib_id = '001' and id in (select new_id from renumber_plan)"));

    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    raceWithWorker(kRenumberDb, dbName(), QStringLiteral("RenumberRace.Worker"), own,
                   [&] { runRenumberSide(own, QStringLiteral("A")); });

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from race_log where side = 'B' and lent = 1")).toInt(),
              kRenumberRounds)
        << "every number changed";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental r join renumber_plan p on p.accn = r.accn"
                                    " where r.user_id <> p.new_id"))
                  .toInt(),
              0)
        << "loans under a number that names nobody";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from renumber_plan p join race_log l on l.round = p.round"
                                    " and l.side = 'A' where l.lent <> (select count(*) from rental r"
                                    " where r.accn = p.accn and r.user_id = p.new_id)"))
                  .toInt(),
              0)
        << "a loan reported lent and not written, or written and reported refused";
}

}  // namespace
}  // namespace bokla::test
