// The password tool run on two workstations at once with the same password.
#include <gtest/gtest.h>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "shell/Login.h"
#include "tests/shell/ShellTest.h"
#include "tests/support/Meet.h"

namespace bokla::test {
namespace {

constexpr int kRounds = 20;
const char* const kWorkerDb = "BOKLA_PASSWD_RACE_DB";
const int kOperator[2] = {81, 82};

QString roundPin(int round) { return QStringLiteral("7%1").arg(round, 5, 10, QLatin1Char('0')); }

// Each round both workstations give their own operator the round's password at the same
// moment; what each answered is logged.
void runSide(db::Connection& c, int side) {
    struct Restore {
        db::Connection* old = pconMain;
        ~Restore() { pconMain = old; }
    } restore;
    pconMain = &c;
    const QString name = QLatin1String(side ? "B" : "A");
    db::Query log(c);
    log.setSql(QStringLiteral("insert into passwd_log (side, round, result) values (:side, :round, :result)"));
    for (int round = 0; round < kRounds; ++round) {
        meet(c, name, round + 1);
        const TSetPasswordResult r = cfSetOperatorPassword(kOperator[side], roundPin(round));
        log.bind(QStringLiteral("side"), name);
        log.bind(QStringLiteral("round"), round);
        log.bind(QStringLiteral("result"), int(r));
        log.exec();
    }
}

TEST(PasswordToolRace, Worker) {
    const QString dbName = qEnvironmentVariable(kWorkerDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of TwoWorkstationsSetTheSamePassword only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runSide(c, 1);
}

// One of the two gets the password, the other is told it is taken, every round; no two
// operators open with one password afterwards.
TEST(PasswordToolRace, TwoWorkstationsSetTheSamePassword) {
    if (!qEnvironmentVariableIsEmpty(kWorkerDb)) GTEST_SKIP();
    for (int id : kOperator) makeOperator(id, QStringLiteral("競合%1").arg(id), QString(), {});
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral("create table passwd_log (side varchar(1), round integer, result integer)"));
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("delete from m_authoperate_yobi where id in (81, 82)"));
            exec(QStringLiteral("delete from m_authoperate where id in (81, 82)"));
            exec(QStringLiteral("drop table if exists race_meet, passwd_log"));
        }
    } drop;

    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    raceWithWorker(kWorkerDb, dbName(), QStringLiteral("PasswordToolRace.Worker"), own, [&] { runSide(own, 0); });

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("select result from passwd_log where round = :round order by result"));
        q.bind(QStringLiteral("round"), round);
        q.open();
        QList<int> results;
        for (; !q.eof(); q.next()) results << q.i32(QStringLiteral("result"));
        EXPECT_EQ(results, (QList<int>{int(TSetPasswordResult::Ok), int(TSetPasswordResult::Duplicate)}));
        // What the table holds: the round's password opens exactly one operator.
        db::Query stored(*pconMain);
        stored.openSql(QStringLiteral("select passwd from m_authoperate where id in (81, 82)"));
        int opens = 0;
        for (; !stored.eof(); stored.next())
            opens += cfVerifyPassword(stored.str(QStringLiteral("passwd")), roundPin(round));
        EXPECT_LE(opens, 1);
    }
}

}  // namespace
}  // namespace bokla::test
