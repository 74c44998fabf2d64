#pragma once
// Copies of the test binary run as workstations at once: each sets itself up, says so and
// waits for the test to let every one go together; a start at a fixed moment instead would
// wait longer than needed, or come before a slow copy is ready on a loaded machine.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <cstdio>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"

namespace bokla::test {

// In a worker: says it is ready and waits for the go (a line on its input).
inline void workerWaitForGo() {
    std::printf("READY\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return;
}

// In the test: once every one of the n workers has said it is ready, lets them all go.
// What they wrote so far is kept in out[i]. False when one ended or did not get ready.
inline bool workersGoTogether(QProcess* workers, QByteArray* out, int n, int timeoutMs = 180000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (int i = 0; i < n; ++i) {
        while (!out[i].contains("READY\n")) {
            if (!workers[i].waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) return false;
            out[i] += workers[i].readAllStandardOutput();
        }
    }
    for (int i = 0; i < n; ++i) {
        workers[i].write("go\n");
        workers[i].waitForBytesWritten(5000);
    }
    return true;
}

// In a worker: a connection of its own to the database named by the environment variable,
// as pconMain for the scope; ok() is false (and nothing is opened) when the variable is unset.
class WorkerMainConnection {
public:
    explicit WorkerMainConnection(const char* variable) : mName(qEnvironmentVariable(variable)), mOld(pconMain) {
        if (mName.isEmpty()) return;
        mConn.open(cfDbConnecString(QString(), mName));
        pconMain = &mConn;
    }
    ~WorkerMainConnection() { pconMain = mOld; }
    WorkerMainConnection(const WorkerMainConnection&) = delete;
    WorkerMainConnection& operator=(const WorkerMainConnection&) = delete;
    bool ok() const { return !mName.isEmpty(); }

private:
    QString mName;
    db::Connection* mOld;
    db::Connection mConn;
};

}  // namespace bokla::test
