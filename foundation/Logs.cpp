#include "foundation/Logs.h"

#include <cxxabi.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla {

QString cfClassName(const QObject* sender) {
    if (!sender) return QString();
    QString n = QString::fromLatin1(sender->metaObject()->className());
    const int colon = int(n.lastIndexOf(QLatin1String("::")));
    return colon >= 0 ? n.mid(colon + 2) : n;
}

namespace {
const QString kOpaLogSql = QStringLiteral(
    "insert into operation_log (syori_date, lib_id, authoperate_id, ip, kino, naiyo)  values (now(), :lib_id, "
    ":authoperate_id, :ip, :kino, :naiyo); ");
const QString kErrLogSql = QStringLiteral(
    "insert into syserr_log (syori_date, lib_id, authoperate_id, ip, kino, naiyo)  values (now(), :lib_id, "
    ":authoperate_id, :ip, :kino, :naiyo); ");

// A row as the caller sees it: the globals are read on the caller's thread.
struct LogRow {
    QString libId;
    int operatorId = 0;
    QString ip;
    QString kino;
    QString naiyo;
};

LogRow makeRow(const QObject* sender, const QString& text) {
    return {pstrLibCode, precAuthoperate.id, cfGetLocalIP(), cfClassName(sender), text};
}

void bindLogRow(db::Query& q, const LogRow& row) {
    q.bind(QStringLiteral("lib_id"), row.libId);
    q.bind(QStringLiteral("authoperate_id"), row.operatorId);
    q.bind(QStringLiteral("ip"), row.ip);
    q.bind(QStringLiteral("kino"), row.kino);
    q.bind(QStringLiteral("naiyo"), row.naiyo);
}

// A log that cannot be written must not replace the error being handled: the row goes
// to standard error and to a small local file of the program folder instead.
constexpr qint64 kLocalLogCap = 1024 * 1024;  // bytes; one older generation is kept
constexpr int kStderrCut = 2000;              // characters of a row's text on standard error

QString oneLine(QString t) {
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    t.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return t;
}

void logFallback(const char* table, const LogRow& row, const char* why) {
    const QString head = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) +
                         QLatin1Char('\t') + QLatin1String(table) + QLatin1Char('\t') + row.libId + QLatin1Char('\t') +
                         QString::number(row.operatorId) + QLatin1Char('\t') + row.ip + QLatin1Char('\t') + row.kino +
                         QLatin1Char('\t');
    const QString tail = QLatin1Char('\t') + oneLine(QString::fromUtf8(why)) + QLatin1Char('\n');
    const QString text = oneLine(row.naiyo);
    std::fprintf(stderr, "[log not written] %s", (head + text.left(kStderrCut) + tail).toUtf8().constData());
    const QByteArray bytes = (head + text + tail).toUtf8();
    static std::mutex fileLock;
    std::lock_guard lock(fileLock);
    try {
        const QString path = cfLocalLogPath();
        QFileInfo info(path);
        if (info.exists() && info.size() + bytes.size() > kLocalLogCap) {
            const QString older = path.left(path.size() - 4) + QStringLiteral(".1.txt");
            QFile::remove(older);
            QFile::rename(path, older);
        }
        QFile f(path);
        const bool fresh = !f.exists();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        // Rows may name pupils: for the workstation's owner only.
        if (fresh) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(bytes);
    } catch (...) {
        // Standard error has the row already.
    }
}

QString demangledClass(const std::exception& e) {
    const char* raw = typeid(e).name();
    int status = 0;
    char* d = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    QString n = QString::fromLatin1(status == 0 && d ? d : raw);
    std::free(d);
    const int colon = int(n.lastIndexOf(QLatin1String("::")));
    return colon >= 0 ? n.mid(colon + 2) : n;
}

QString errorMessage(const std::exception& e) {
    if (auto* de = dynamic_cast<const db::DbError*>(&e)) return de->message();
    return QString::fromUtf8(e.what());
}
}  // namespace

void cpSetOpaLog(const QObject* sender, const QString& text) {
    const LogRow row = makeRow(sender, text);
    try {
        // Inside a unit of work a failed log row must not abort the work: the row goes to
        // the file instead.
        db::Connection& conn = cfMainConnection();
        std::optional<db::Savepoint> sp;
        if (conn.inTransaction()) sp.emplace(conn, QStringLiteral("bokla_opa_log"));
        db::Query q(conn);
        q.setSql(kOpaLogSql);
        bindLogRow(q, row);
        q.exec();
        if (sp) sp->release();
    } catch (const std::exception& e) {
        logFallback("operation_log", row, e.what());
    } catch (...) {
        logFallback("operation_log", row, "unknown error");
    }
}

void cpSetOpaLogs(const QObject* sender, const QStringList& texts) {
    if (texts.isEmpty()) return;
    const LogRow head = makeRow(sender, QString());
    try {
        db::Connection& conn = cfMainConnection();
        std::optional<db::Savepoint> sp;
        if (conn.inTransaction()) sp.emplace(conn, QStringLiteral("bokla_opa_log"));
        db::Query q(conn);
        q.setSql(QStringLiteral(
            "insert into operation_log (syori_date, lib_id, authoperate_id, ip, kino, naiyo) select now(), "
            ":lib_id, :authoperate_id, :ip, :kino, t from unnest(cast(:naiyo as text[])) with ordinality "
            "as u(t, n) order by n"));
        LogRow all = head;
        all.naiyo = cfTextArrayLiteral(texts);
        bindLogRow(q, all);
        q.exec();
        if (sp) sp->release();
    } catch (const std::exception& e) {
        for (const QString& t : texts) {
            LogRow row = head;
            row.naiyo = t;
            logFallback("operation_log", row, e.what());
        }
    } catch (...) {
        for (const QString& t : texts) {
            LogRow row = head;
            row.naiyo = t;
            logFallback("operation_log", row, "unknown error");
        }
    }
}

namespace {
// The error log's own connection lives on a thread of its own: kept between rows, not
// tried again for a while after the server could not be reached, and never waited for
// longer than a moment, so that a screen whose server is gone shows its message at once.
constexpr int kErrLogWaitMs = 900;
constexpr int kErrLogLoginTimeout = 2;  // seconds; libpq waits no less
constexpr qint64 kErrLogRetryMs = 30000;

struct ErrLogJob {
    enum State { Pending, Written, Failed, Abandoned };
    QString connStr;  // empty: close the connection
    LogRow row;
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
    std::string why;
};

class ErrLogWriter {
public:
    // Left running at exit: a connect that hangs must not hold up the program's end.
    static ErrLogWriter& instance() {
        static ErrLogWriter* w = new ErrLogWriter;
        return *w;
    }

    // False when the worker has been stuck on an earlier row for longer than a caller waits.
    bool submit(const std::shared_ptr<ErrLogJob>& job, bool evenIfBusy = false) {
        std::lock_guard lock(mMutex);
        if (!evenIfBusy && mBusy.isValid() && mBusy.elapsed() > kErrLogWaitMs) return false;
        mQueue.push_back(job);
        mCv.notify_one();
        return true;
    }

private:
    ErrLogWriter() : mThread([this] { run(); }) { mThread.detach(); }

    void run() {
        for (;;) {
            std::shared_ptr<ErrLogJob> job;
            {
                std::unique_lock lock(mMutex);
                mCv.wait(lock, [this] { return !mQueue.empty(); });
                job = mQueue.front();
                mQueue.pop_front();
                mBusy.start();
            }
            std::string why;
            const bool ok = job->connStr.isEmpty() ? (closeConnection(), true) : write(*job, why);
            {
                std::lock_guard lock(mMutex);
                mBusy.invalidate();
            }
            std::lock_guard lock(job->m);
            if (job->state == ErrLogJob::Abandoned) continue;  // the caller has written the file
            job->state = ok ? ErrLogJob::Written : ErrLogJob::Failed;
            job->why = why;
            job->cv.notify_all();
        }
    }

    void closeConnection() {
        mCon.reset();
        mConnStr.clear();
        mSinceFailure.invalidate();
    }

    db::Connection* connection(const QString& connStr) {
        if (mConnStr != connStr) {  // another server or database: start afresh
            closeConnection();
            mConnStr = connStr;
        }
        if (mCon && mCon->isOpen()) return mCon.get();
        if (mSinceFailure.isValid() && mSinceFailure.elapsed() < kErrLogRetryMs) return nullptr;
        auto con = std::make_unique<db::Connection>();
        con->setLoginTimeout(kErrLogLoginTimeout);
        try {
            con->open(connStr);
        } catch (...) {
            mSinceFailure.start();
            throw;
        }
        mSinceFailure.invalidate();
        mCon = std::move(con);
        return mCon.get();
    }

    bool write(ErrLogJob& job, std::string& why) {
        try {
            const bool kept = mCon && mCon->isOpen() && mConnStr == job.connStr;
            db::Connection* con = connection(job.connStr);
            if (!con) {
                why = "database server not reachable";
                return false;
            }
            try {
                insert(*con, job.row);
            } catch (const db::DbError& e) {
                if (!kept || !e.isConnectionError()) throw;
                // The kept connection went stale (a server restart): one fresh try.
                mCon.reset();
                con = connection(job.connStr);
                if (!con) throw;
                insert(*con, job.row);
            }
            return true;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown error";
        }
        return false;
    }

    static void insert(db::Connection& con, const LogRow& row) {
        db::Query q(con);
        q.setSql(kErrLogSql);
        bindLogRow(q, row);
        q.exec();
    }

    std::mutex mMutex;
    std::condition_variable mCv;
    std::deque<std::shared_ptr<ErrLogJob>> mQueue;
    QElapsedTimer mBusy;  // valid while a row is being written
    std::unique_ptr<db::Connection> mCon;
    QString mConnStr;
    QElapsedTimer mSinceFailure;  // valid while backing off
    std::thread mThread;
};

// Waits for the job at most waitMs; false and abandoned when it is not done by then.
bool awaitJob(ErrLogJob& job, int waitMs, std::string& why) {
    std::unique_lock lock(job.m);
    if (!job.cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job.state != ErrLogJob::Pending; })) {
        job.state = ErrLogJob::Abandoned;
        why = "no answer from the database server in time";
        return false;
    }
    why = job.why;
    return job.state == ErrLogJob::Written;
}
}  // namespace

void cpSetSysErrLog2(const QObject* sender, const QString& text) {
    // Own connection: an error of the shared one must still be recorded.
    auto job = std::make_shared<ErrLogJob>();
    job->row = makeRow(sender, text);
    std::string why = "database server not answering";
    try {
        job->connStr = cfDbConnecString(QString(), QString());
        if (ErrLogWriter::instance().submit(job) && awaitJob(*job, kErrLogWaitMs, why)) return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    logFallback("syserr_log", job->row, why.c_str());
}

void cpCloseSysErrLog() {
    auto job = std::make_shared<ErrLogJob>();
    std::string why;
    // Waits for the rows before it, at most as long as a connect may take.
    ErrLogWriter::instance().submit(job, true);
    awaitJob(*job, (kErrLogLoginTimeout + 3) * 1000, why);
}

QString cfLocalLogPath() { return GetPath() + QStringLiteral("BoklaLog.txt"); }

void cpSetSysErrLog(const QObject* sender, const std::exception& error) {
    const QString sep = QStringLiteral("\u051E\u051E");
    cpSetSysErrLog2(sender, demangledClass(error) + sep + errorMessage(error) + sep);
}

}  // namespace bokla
