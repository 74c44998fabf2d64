#pragma once
// Shared pieces of the benchmark programs: percentiles, the figure lines, the arguments,
// the timing loop, a database of their own that is dropped at the end and the server's own
// client programs as the baseline.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"

namespace bokla::bench {

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

inline void line(const char* name, const std::vector<double>& ms, double baseline) {
    const double med = percentile(ms, 0.5);
    std::printf("%-34s median %10.3f ms  p95 %10.3f ms  p99 %10.3f ms  ratio %8.1f\n", name, med, percentile(ms, 0.95),
                percentile(ms, 0.99), baseline > 0 ? med / baseline : 0.0);
}

// The milliseconds of runs calls of f.
template <typename F>
std::vector<double> timed(int runs, F f) {
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// "--name value" pairs, with the defaults given.
inline QMap<QString, int> intArgs(QMap<QString, int> values) {
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i].startsWith(QLatin1String("--")) && values.contains(args[i].mid(2)))
            values[args[i].mid(2)] = args[i + 1].toInt();
    return values;
}

// The value of "--name value", or the default.
inline QString textArg(const QString& name, const QString& fallback) {
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == QStringLiteral("--") + name) return args[i + 1];
    return fallback;
}

inline QString sourceDir() {
    QString src = qEnvironmentVariable("BOKLA_SOURCE_DIR", QStringLiteral(BOKLA_SOURCE_DIR_FALLBACK));
    return src.endsWith(QLatin1Char('/')) ? src : src + QLatin1Char('/');
}

// A database owned by the installation's role, named after the program and its process:
// empty, or a copy of a template database (one that pg-local createdb made).
class Database {
public:
    explicit Database(const QString& prefix, const QString& templ = QString())
        : mName(prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid())) {
        mAdmin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        db::Query admin(mAdmin);
        admin.execSql(QStringLiteral("create database ") + mName +
                      (templ.isEmpty() ? QStringLiteral(" owner boklauser template template0 encoding 'UTF8'"
                                                        " lc_collate 'C' lc_ctype 'C.UTF-8'")
                                       : QStringLiteral(" owner boklauser template ") + db::quoteIdent(templ)));
    }
    ~Database() {
        try {
            db::Query admin(mAdmin);
            admin.execSql(QStringLiteral("drop database if exists ") + mName + QStringLiteral(" with (force)"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
        }
    }
    const QString& name() const { return mName; }
    QString connectionString() const { return cfDbConnecString(QString(), mName); }

private:
    QString mName;
    db::Connection mAdmin;
};

// The server's own client programs (pg_dump, psql) logged in as the installation is, the
// password only in the child's environment.
class PgClient {
public:
    PgClient() : mEnv(QProcessEnvironment::systemEnvironment()), mBin(cfGetPgBinPath()) {
        mEnv.insert(QStringLiteral("PGPASSWORD"), cfDecodeString(pstrDatasourcePass));
        QString host, port;
        cpGetDbServerPort(host, port);
        mLogin = {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port,
                  QStringLiteral("--username=") + cfDecodeString(pstrDatasourceId)};
    }
    // The login's arguments followed by args; standard input from the file in and output into
    // the file out where given. False, with the program's messages on stderr, when it failed.
    bool run(const QString& program, const QStringList& args, const QString& in, const QString& out) const {
        QProcess p;
        p.setProcessEnvironment(mEnv);
        if (!in.isEmpty()) p.setStandardInputFile(in);
        p.setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
        p.start(mBin + program, mLogin + args);
        p.waitForFinished(-1);
        const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok) std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return ok;
    }

private:
    QProcessEnvironment mEnv;
    QString mBin;
    QStringList mLogin;
};

// Runs the statements on up to `workers` connections of their own at once, each statement
// once, every connection first running `settings`: the index builds after a bulk load, each
// of them one pass over the table on one core. Throws the first failure, after all ended.
inline void execParallel(const QString& connectionString, const QStringList& statements, int workers,
                         const QStringList& settings = {}) {
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failures(size_t(std::max(1, workers)));
    std::vector<std::thread> threads;
    for (size_t w = 0; w < failures.size() && w < size_t(statements.size()); ++w)
        threads.emplace_back([&, w] {
            try {
                db::Connection c;
                c.open(connectionString);
                db::Query q(c);
                for (const QString& s : settings) q.execSql(s);
                for (int i = next++; i < statements.size(); i = next++) q.execSql(statements[i]);
            } catch (...) {
                failures[w] = std::current_exception();
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// One statement run for batch after batch of rows on `workers` connections of their own
// while the caller makes the next batches: a bulk load into a table without indexes. Each
// batch is its own transaction; the order the batches land in is not kept. finish() waits for
// the last and throws the first failure.
class ParallelLoad {
public:
    ParallelLoad(const QString& connectionString, const QString& sql, int workers) {
        for (int w = 0; w < std::max(1, workers); ++w)
            mThreads.emplace_back([this, connectionString, sql] {
                try {
                    db::Connection c;
                    c.open(connectionString);
                    db::Query q(c);
                    q.setSql(sql);
                    for (QVariantMap binds; take(binds);) {
                        for (auto it = binds.cbegin(); it != binds.cend(); ++it) q.bind(it.key(), it.value());
                        q.exec();
                    }
                } catch (...) {
                    std::lock_guard lock(mMutex);
                    if (!mFailure) mFailure = std::current_exception();
                    mDone = true;  // the others stop too; add() throws
                    mQueue.clear();
                    mChanged.notify_all();
                }
            });
    }
    ~ParallelLoad() {
        try {
            finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
        }
    }
    void add(QVariantMap binds) {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mDone || mQueue.size() < 2 * mThreads.size(); });
        if (mFailure) std::rethrow_exception(mFailure);
        mQueue.push_back(std::move(binds));
        mChanged.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mMutex);
            mDone = true;
            mChanged.notify_all();
        }
        for (std::thread& t : mThreads)
            if (t.joinable()) t.join();
        if (mFailure) std::rethrow_exception(std::exchange(mFailure, nullptr));
    }

private:
    bool take(QVariantMap& binds) {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mDone || !mQueue.empty(); });
        if (mQueue.empty()) return false;
        binds = std::move(mQueue.front());
        mQueue.pop_front();
        mChanged.notify_all();
        return true;
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<QVariantMap> mQueue;
    std::vector<std::thread> mThreads;
    std::exception_ptr mFailure;
    bool mDone = false;
};

// The definitions of a table's indexes that back no constraint, after dropping them: a bulk
// load goes into the bare table and execParallel makes them again from these, the slow GIN
// ones first so that no long build starts last.
inline QStringList dropIndexes(db::Connection& c, const QString& table) {
    db::Query defs(c);
    defs.setSql(QStringLiteral("select i.indexrelid::regclass::text, pg_get_indexdef(i.indexrelid) from pg_index i"
                               " where i.indrelid = to_regclass(:table)"
                               "   and not exists (select 1 from pg_constraint k where k.conindid = i.indexrelid)"
                               " order by (select a.amname <> 'gin' from pg_class x join pg_am a on a.oid = x.relam"
                               "           where x.oid = i.indexrelid), 1"));
    defs.bind(QStringLiteral("table"), table);
    defs.open();
    QStringList names, made;
    for (; !defs.eof(); defs.next()) {
        names << defs.value(0).toString();
        made << defs.value(1).toString();
    }
    db::Query drop(c);
    for (const QString& n : names) drop.execSql(QStringLiteral("drop index ") + n);
    return made;
}

}  // namespace bokla::bench
