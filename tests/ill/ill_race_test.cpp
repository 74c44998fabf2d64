// The counter and the inter-library lending at the same moment, each its own workstation
// (this binary runs its own worker as the second one): a copy is lent to a pupil or put into
// a lending to another school, never both.
#include <gtest/gtest.h>

#include "ill/InterlibLoan.h"
#include "tests/circulation/CircTest.h"
#include "tests/ill/IllTest.h"
#include "tests/support/Meet.h"
#include "tests/support/TestRows.h"

namespace bokla::test {
namespace {

constexpr int kRounds = 200;
const char* const kWorkerDb = "BOKLA_ILL_RACE_DB";

// A: the counter lends the round's copy (decided first, written once B is there too, and
// decided again when the write finds the copy changed, as the screen does). B: the copy is
// added to the round's pending lending.
void runSide(db::Connection& c, const QString& side) {
    MainConnectionScope workstation(c);
    db::Query plan(c);
    plan.openSql(QStringLiteral("select round, accn, lend_id, user_id from race_plan order by round"));
    db::Query log(c);
    log.setSql(QStringLiteral("insert into race_log (side, round, done) values (:side, :round, :done)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        const QString accn = plan.str(QStringLiteral("accn"));
        bool done = false;
        if (side == QLatin1String("A")) {
            done = counterLend(plan.str(QStringLiteral("user_id")), accn, [&] { meet(c, side, round + 1); });
        } else {
            meet(c, side, round + 1);
            done = cfIllLendAddCopy(plan.i32(QStringLiteral("lend_id")), accn, accn).ok;
        }
        log.bind(QStringLiteral("side"), side);
        log.bind(QStringLiteral("round"), round);
        log.bind(QStringLiteral("done"), done ? 1 : 0);
        log.exec();
    }
}

TEST(IllCounterRace, Worker) {
    const QString name = qEnvironmentVariable(kWorkerDb);
    if (name.isEmpty()) GTEST_SKIP() << "runs as the second workstation of ACopyIsLentOrSentNeverBoth only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), name));
    runSide(c, QStringLiteral("B"));
}

TEST(IllCounterRace, ACopyIsLentOrSentNeverBoth) {
    if (!qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    IllLibrary lib;
    TestRows rows;
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral(
        "create table race_plan (round integer, accn varchar(20), lend_id integer, user_id varchar(20))"));
    exec(QStringLiteral("create table race_log (side varchar(1), round integer, done integer)"));
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("delete from rental where accn in (select accn from race_plan)"));
            exec(QStringLiteral("drop table if exists race_meet, race_plan, race_log"));
        }
    } drop;
    const QString user = rows.addUser();
    int lend = 0;
    for (int r = 0; r < kRounds; ++r) {
        // A lending holds at most 100 books: a new one every 50 rounds.
        if (r % 50 == 0) {
            lend = cfIllNewPendingLend();
            cpIllSetLendPartner(lend, QStringLiteral("S002"), QStringLiteral("となり小学校"), QDate(2027, 1, 20));
        }
        exec(QStringLiteral("insert into race_plan values (%1, '%2', %3, '%4')")
                 .arg(r)
                 .arg(rows.addCopy())
                 .arg(lend)
                 .arg(user));
    }

    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    raceWithWorker(kWorkerDb, dbName(), QStringLiteral("IllCounterRace.Worker"), own,
                   [&] { runSide(own, QStringLiteral("A")); });

    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from race_plan p"
                              " where exists (select 1 from rental r where r.accn = p.accn and r.return_date is null)"
                              "   and exists (select 1 from ill_lend_book b join ill_lend l on l.id = b.id"
                              "                where b.accn = p.accn and l.len_status = 0)"))
            .toInt(),
        0)
        << "copies both on loan and in a pending lending";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select round from race_log group by round"
                                    " having sum(done) <> 1) t"))
                  .toInt(),
              0)
        << "rounds where not exactly one workstation got the copy";
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select count(*) from race_plan p join race_log a on a.round = p.round and a.side = 'A'"
                   " join race_log b on b.round = p.round and b.side = 'B'"
                   " where a.done <> (select count(*) from rental r where r.accn = p.accn)"
                   "    or b.done <> (select count(*) from book_local l where l.accn = p.accn and l.ill_flg = 3)"))
            .toInt(),
        0)
        << "an outcome reported and not written, or written and reported refused";
}

}  // namespace
}  // namespace bokla::test
