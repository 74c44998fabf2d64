#pragma once
// Two workstations of a race test, each its own process and connection: the second one is
// this test binary again, running its worker test; they wait for each other at numbered
// steps, through a table "race_meet (side, step)" the test makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <functional>
#include <stdexcept>

#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla::test {

inline void meet(db::Connection& c, const QString& side, int step) {
    db::Query q(c);
    q.setSql(QStringLiteral("update race_meet set step = :step where side = :side"));
    q.bind(QStringLiteral("step"), step);
    q.bind(QStringLiteral("side"), side);
    q.exec();
    QDeadlineTimer deadline(60000);
    db::Query least(c);
    for (;;) {
        least.openSql(QStringLiteral("select min(step) from race_meet"));
        if (!least.eof() && least.value(0).toInt() >= step) return;
        if (deadline.hasExpired()) throw std::runtime_error("the other workstation did not come");
        QThread::usleep(200);
    }
}

// Whether the session pid comes to wait for a lock (of the kind given, any when empty) within
// the time: polled on the connection given, another than the waiting one.
inline bool waitsForLock(db::Connection& on, int pid, const QString& locktype = QString(), int timeoutMs = 30000) {
    db::Query q(on);
    q.setSql(QStringLiteral("select count(*) from pg_locks where not granted and pid = :pid"
                            " and (:kind = '' or locktype = :kind)"));
    q.bind(QStringLiteral("pid"), pid);
    q.bind(QStringLiteral("kind"), locktype);
    for (const QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired(); QThread::usleep(500)) {
        q.open();
        if (q.value(0).toInt() > 0) return true;
    }
    return false;
}

// Starts the worker test (envName=value in its environment tells it the database), runs
// this workstation's side meanwhile and checks that the worker passed. A side that fails
// moves its step past every other, so that the worker does not wait for it.
inline void raceWithWorker(const char* envName, const QString& value, const QString& workerTest, db::Connection& own,
                           const std::function<void()>& side) {
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(envName), value);
    worker.setProcessEnvironment(env);
    worker.setProcessChannelMode(QProcess::MergedChannels);
    worker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + workerTest});
    ASSERT_TRUE(worker.waitForStarted());
    try {
        side();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "workstation A: " << e.what();
        db::Query(own).execSql(QStringLiteral("update race_meet set step = 1000000"));
    }
    worker.waitForFinished(300000);
    const QByteArray out = worker.readAll();
    EXPECT_EQ(worker.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

}  // namespace bokla::test
