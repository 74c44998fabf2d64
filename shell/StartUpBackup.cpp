// The backup and restore routines of StartUpFunc.
#include "shell/StartUpBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/WorkDir.h"
#include "platform/archive/Zip.h"
#include "shell/ShortPieces.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUp.h"

namespace bokla {

RestoreWatch gRestoreWatch;

namespace {
const QString kBackupFailed = QStringLiteral("バックアップファイルが作成できません。");
const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");
// An archive that opens with its key but whose bytes are broken.
const QString kNoBackupFile =
    QStringLiteral("リストア処理が失敗しました。\n正常なバックアップファイルではありません。");
const QString kPgPassword = QStringLiteral("PGPASSWORD");
const QString kArchiveKey = QStringLiteral("BOKLA_ARCHIVE_PASSWORD");

QString shQuote(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString shJoin(const QStringList& argv) {
    QStringList q;
    for (const QString& a : argv) q << shQuote(a);
    return q.join(QLatin1Char(' '));
}

// A script of the program folder: user and database from its arguments, the secrets from
// the environment of the run; a failing step of a pipe fails the script.
bool writeDbScript(const QString& path, const QString& commandLine) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QString text = QStringLiteral("#!/bin/bash\n"
                                        "set -o pipefail\n"
                                        "PGUSER=\"$1\"\n"
                                        "PGDATABASE=\"$2\"\n"
                                        "export PGUSER PGDATABASE\n") +
                         commandLine + QLatin1Char('\n');
    const QByteArray b = text.toUtf8();
    const bool ok = f.write(b) == b.size();
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ok) QFile::remove(path);
    return ok;
}

// "first | second" where each program keeps only its own secret: the other's is unset.
bool writePipeScript(const QString& path, const QStringList& first, const QString& firstHides,
                     const QStringList& second, const QString& secondHides) {
    return writeDbScript(path, QStringLiteral("env -u ") + firstHides + QLatin1Char(' ') + shJoin(first) +
                                   QStringLiteral(" | env -u ") + secondHides + QLatin1Char(' ') + shJoin(second));
}

QStringList hostPortArgs() {
    QString host, port;
    cpGetDbServerPort(host, port);
    return {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port};
}

QString programFile(const QString& name) { return GetPath() + name; }

void removeAnyway(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::WriteUser);
    QFile::remove(path);
}

// The environment of a child: only the secrets it needs (a null text: none).
QProcessEnvironment childEnv(const QString& pgPassword, const QString& archiveKeyStored) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(kPgPassword);
    env.remove(kArchiveKey);
    if (!pgPassword.isNull()) env.insert(kPgPassword, pgPassword);
    if (!archiveKeyStored.isNull()) env.insert(kArchiveKey, archiveKeyStored);
    if (!pgPassword.isNull()) {
        // A workstation's psql and pg_dump check the server as its data source does: the
        // password goes to no host that cannot show the server's certificate.
        const QString mode = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("SSLmode")).trimmed().toLower();
        const QString cert = GetPath() + QStringLiteral("odbc/server.crt");
        if (mode == QLatin1String("verify-full") || mode == QLatin1String("verify-ca") ||
            mode == QLatin1String("require")) {
            env.insert(QStringLiteral("PGSSLMODE"), mode);
            if (QFileInfo::exists(cert)) env.insert(QStringLiteral("PGSSLROOTCERT"), cert);
        }
    }
    return env;
}

QString dbPassword() { return cfDecodeString(pstrDatasourcePass); }

QStringList loginArgs(const QString& database) {
    return hostPortArgs() << QStringLiteral("--username=") + cfDecodeString(pstrDatasourceId)
                          << QStringLiteral("--dbname=") + (database.isEmpty() ? pstrDBNameMain : database);
}

bool endedWell(const QProcess& p) { return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0; }

void logFailure(const QString& where, const QString& why) {
    cpSetSysErrLog2(nullptr, where + QStringLiteral(": ") + why);
}

// The archive made in a work folder goes to its place (a copy across file systems).
bool moveInto(const QString& made, const QString& target) {
    removeAnyway(target);
    if (QFile::rename(made, target)) return true;
    if (!QFile::copy(made, target)) {
        removeAnyway(target);
        return false;
    }
    return true;
}

// A child of the restore pipeline on pipes of this side's own: the caller polls both pipes
// at once, so psql is fed the moment it takes more and the unpacker is read only while
// little is waiting (memory stays bounded).
struct TRestoreChild {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // this side's ends; -1: not piped or closed
    int status = 0;
    bool reaped = false;
    bool endedWell() const { return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    void reap() {
        if (pid <= 0 || reaped) return;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        reaped = true;
    }
    void killNow() {
        if (pid > 0 && !reaped) ::kill(pid, SIGKILL);
    }
};

void restoreClose(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool restoreSpawn(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  const QString& workDir, bool pipeIn, bool pipeOut, bool pipeErr, TRestoreChild& c) {
    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const bool piped[3] = {pipeIn, pipeOut, pipeErr};
    auto closeAll = [&] {
        for (auto& p : fds)
            for (int& fd : p) restoreClose(fd);
    };
    for (int k = 0; k < 3; ++k)
        if (piped[k] && ::pipe2(fds[k], O_CLOEXEC) != 0) {
            closeAll();
            return false;
        }
    QByteArrayList argStore{QFile::encodeName(program)}, envStore;
    for (const QString& a : args) argStore << a.toLocal8Bit();
    for (const QString& e : env.toStringList()) envStore << e.toLocal8Bit();
    std::vector<char*> argv, envp;
    for (QByteArray& a : argStore) argv.push_back(a.data());
    for (QByteArray& e : envStore) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workDir);
    const pid_t parent = ::getpid();
    // Forked rather than spawned: the child ends with this process, more exactly with the
    // thread that starts it (a restore killed half-way leaves no psql or pg_restore behind).
    // Between fork and exec only async-signal-safe calls.
    c.pid = ::fork();
    if (c.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        for (int k = 0; k < 3; ++k) {
            if (piped[k]) {
                if (::dup2(fds[k][k == 0 ? 0 : 1], k) < 0) ::_exit(127);
            } else {
                const int fd = ::open("/dev/null", k == 0 ? O_RDONLY : O_WRONLY);
                if (fd < 0 || ::dup2(fd, k) < 0) ::_exit(127);
                if (fd > 2) ::close(fd);
            }
        }
        if (!workDir.isEmpty() && ::chdir(dir.constData()) != 0) ::_exit(127);
        // The default SIGPIPE and no blocked signal, whatever this side has set.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const int rc = c.pid > 0 ? 0 : -1;
    // The child's ends belong to the child.
    restoreClose(fds[0][0]);
    restoreClose(fds[1][1]);
    restoreClose(fds[2][1]);
    if (rc != 0) {
        c.pid = -1;
        closeAll();
        return false;
    }
    c.in = fds[0][1];
    c.out = fds[1][0];
    c.err = fds[2][0];
    for (const int fd : {c.in, c.out, c.err})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// The pipeline of a restore: the unpacker's dump, checked line by line, into psql inside
// a transaction that this side opens and commits.
class RestoreRun {
public:
    RestoreRun(const QString& archivePath, const QString& database, const QString& stored, const QString& loadRole)
        : mArchive(archivePath), mDatabase(database), mStored(stored), mLoadRole(loadRole) {}
    // The dump from the program of source (program and arguments) instead of the unpacker,
    // after prelude instead of the old objects' removal.
    RestoreRun(const QStringList& source, const QByteArray& prelude, const QString& database, const QString& loadRole,
               archive::DumpObjects objects)
        : mDatabase(database), mLoadRole(loadRole), mSource(source), mPrelude(prelude), mGuard(objects) {}
    ~RestoreRun();
    // The server's word on the commit through this open connection of the program's role.
    void checkCommitOn(db::Connection* con) { mCheckOn = con; }
    // The unpacker started ahead of the load, while the archive is checked: it only reads the
    // archive and waits on its pipe until run() takes the text. Another key starts it again.
    bool startSource(const QString& stored);
    void setLoadRole(const QString& loadRole) { mLoadRole = loadRole; }
    // True when the load was committed; else why() says what failed.
    bool run(const QStringList& tables);
    QString why() const { return mWhy; }

private:
    bool fail(const QString& why) {
        if (mWhy.isEmpty()) mWhy = why;
        return false;
    }
    // One round of waiting on the pipes; false once something failed.
    bool pump(int timeoutMs);
    // Until all that waits has gone to psql.
    bool flush();
    bool readUnpacker();
    void readPsql(int& fd, bool isOut);
    bool committed();
    bool xactCommitted(db::Connection& con);  // raises on a database error
    void watch(RestoreStep step) {
        if (gRestoreWatch) gRestoreWatch(step, mUnpack.pid, mPsql.pid, mSent);
    }

    QString mArchive, mDatabase, mStored, mLoadRole, mWhy;
    db::Connection* mCheckOn = nullptr;
    QStringList mSource;
    QByteArray mPrelude;
    TRestoreChild mUnpack, mPsql;
    QByteArray mPsqlOut, mPsqlErr, mXid;
    QByteArray mPending;  // checked text not yet taken by psql, from mPendingAt
    qsizetype mPendingAt = 0;
    qint64 mSent = 0, mWatched = 0;
    archive::DumpGuard mGuard;
    std::unique_ptr<archive::LineSplitter> mSplit;
    QByteArray mChunk;
};

// The unpacker is read only while little waits for psql (a read adds at most one pipe's
// worth): it stays a few megabytes ahead at most and memory stays bounded.
constexpr qsizetype kRestoreHeld = 1 << 20;
constexpr qsizetype kRestoreChunk = 1 << 20;

RestoreRun::~RestoreRun() {
    // Without COMMIT the server rolls everything back once psql is gone.
    for (TRestoreChild* c : {&mUnpack, &mPsql}) {
        c->killNow();
        c->reap();
        restoreClose(c->in);
        restoreClose(c->out);
        restoreClose(c->err);
    }
}

void RestoreRun::readPsql(int& fd, bool isOut) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) restoreClose(fd);
        if (n <= 0) return;
        if (!isOut) {
            mPsqlErr = (mPsqlErr + QByteArray(buf, n)).right(8192);
        } else if (mXid.isEmpty()) {
            mPsqlOut.append(buf, n);
            const qsizetype at = mPsqlOut.indexOf("bokla-xid:");
            const qsizetype end = at >= 0 ? mPsqlOut.indexOf('\n', at) : -1;
            if (end > at) mXid = mPsqlOut.mid(at + 10, end - at - 10).trimmed();
            if (mPsqlOut.size() > 65536) mPsqlOut = mPsqlOut.right(4096);
        }
    }
}

bool RestoreRun::readUnpacker() {
    for (;;) {
        const ssize_t n = ::read(mUnpack.out, mChunk.data(), size_t(mChunk.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? true
                                                           : fail(QStringLiteral("BoklaUnpack output unreadable"));
        if (n > 0) {
            if (!mSplit->feed(mChunk.constData(), n)) {
                if (mSplit->overLimit()) fail(QStringLiteral("the dump passes the size limit"));
                return fail(mGuard.reason());
            }
            return true;
        }
        // The end of the dump: the unpacker must have ended well and the dump be whole.
        restoreClose(mUnpack.out);
        mUnpack.reap();
        if (!mUnpack.endedWell())
            return fail(mSource.isEmpty() ? QStringLiteral("BoklaUnpack failed")
                                          : QFileInfo(mSource.first()).fileName() + QStringLiteral(" failed"));
        if (!mSplit->finish())
            return fail(mSplit->overLimit() ? QStringLiteral("the dump passes the size limit") : mGuard.reason());
        if (!mGuard.complete()) return fail(mGuard.reason());
        return true;
    }
}

bool RestoreRun::pump(int timeoutMs) {
    pollfd fds[4];
    int n = 0;
    const qsizetype waiting = mPending.size() - mPendingAt;
    const int unpackAt = mUnpack.out >= 0 && waiting < kRestoreHeld ? n++ : -1;
    if (unpackAt >= 0) fds[unpackAt] = {mUnpack.out, POLLIN, 0};
    const int inAt = mPsql.in >= 0 && waiting > 0 ? n++ : -1;
    if (inAt >= 0) fds[inAt] = {mPsql.in, POLLOUT, 0};
    const int outAt = mPsql.out >= 0 ? n++ : -1;
    if (outAt >= 0) fds[outAt] = {mPsql.out, POLLIN, 0};
    const int errAt = mPsql.err >= 0 ? n++ : -1;
    if (errAt >= 0) fds[errAt] = {mPsql.err, POLLIN, 0};
    if (::poll(fds, nfds_t(n), timeoutMs) < 0) return errno == EINTR ? true : fail(QStringLiteral("poll failed"));
    if (outAt >= 0 && fds[outAt].revents) readPsql(mPsql.out, true);
    if (errAt >= 0 && fds[errAt].revents) readPsql(mPsql.err, false);
    // psql closes its output only as it ends; before the commit has gone out that is early.
    if (mPsql.out < 0 && mPsql.in >= 0) return fail(QStringLiteral("psql ended early"));
    if (inAt >= 0 && fds[inAt].revents) {
        if (fds[inAt].revents & (POLLERR | POLLHUP | POLLNVAL)) return fail(QStringLiteral("psql ended early"));
        for (;;) {
            const ssize_t w =
                ::write(mPsql.in, mPending.constData() + mPendingAt, size_t(mPending.size() - mPendingAt));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (w < 0) return fail(QStringLiteral("psql ended early"));
            mPendingAt += w;
            mSent += w;
            break;
        }
        if (mPendingAt == mPending.size()) {
            mPending.truncate(0);
            mPendingAt = 0;
        } else if (mPendingAt > kRestoreChunk && mPendingAt * 2 > mPending.size()) {
            mPending.remove(0, mPendingAt);
            mPendingAt = 0;
        }
        if (mSent - mWatched >= kRestoreChunk) {
            mWatched = mSent;
            watch(RestoreStep::Streaming);
        }
    }
    if (unpackAt >= 0 && fds[unpackAt].revents) return readUnpacker();
    return true;
}

bool RestoreRun::flush() {
    while (mPending.size() > mPendingAt)
        if (!pump(1000)) return false;
    return true;
}

bool RestoreRun::committed() {
    if (mXid.isEmpty()) return false;
    try {
        // A session the server ended meanwhile is made again by the connection for this read.
        if (mCheckOn) return xactCommitted(*mCheckOn);
        db::Connection con;
        con.open(cfDbConnecString(QString(), mDatabase));
        return xactCommitted(con);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    return false;
}

bool RestoreRun::xactCommitted(db::Connection& con) {
    db::Query q(con);
    q.setSql(QStringLiteral("select pg_xact_status(cast(cast(:x as text) as xid8)) as s"));
    q.bind(QStringLiteral("x"), QString::fromLatin1(mXid));
    // A killed client's transaction ends when its server process notices.
    for (int i = 0; i < 1200; ++i) {
        q.open();
        const QString s = q.str(QStringLiteral("s"));
        q.close();
        if (s != QLatin1String("in progress")) return s == QLatin1String("committed");
        QThread::msleep(50);
    }
    return false;
}

bool RestoreRun::startSource(const QString& stored) {
    if (mUnpack.pid > 0 && stored == mStored) return true;
    mUnpack.killNow();
    mUnpack.reap();
    restoreClose(mUnpack.out);
    mUnpack = TRestoreChild();
    mStored = stored;
    const QString unpack = mSource.isEmpty() ? programFile(QStringLiteral("BoklaUnpack")) : mSource.first();
    if (!QFileInfo(unpack).isExecutable()) return false;
    if (!restoreSpawn(unpack, mSource.isEmpty() ? QStringList{mArchive} : mSource.mid(1),
                      childEnv(QString(), mSource.isEmpty() ? mStored : QString()), cfGetAppPath(), false, true, false,
                      mUnpack))
        return false;
    // The unpacker writes its chunks without waiting for each part of them to be read.
    ::fcntl(mUnpack.out, F_SETPIPE_SZ, int(kRestoreChunk));
    return true;
}

bool RestoreRun::run(const QStringList& tables) {
    const QString psql = cfGetPgBinPath() + QStringLiteral("psql");
    const QString unpack = mSource.isEmpty() ? programFile(QStringLiteral("BoklaUnpack")) : mSource.first();
    if (!QFileInfo(psql).isExecutable()) return fail(QStringLiteral("psql not found: ") + psql);
    if (!QFileInfo(unpack).isExecutable())
        return fail(QFileInfo(unpack).fileName() + QStringLiteral(" not found: ") + unpack);
    // A psql gone early is a write error here, not the end of this program.
    struct sigaction old {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);

    QStringList args{QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"), QStringLiteral("--no-align"),
                     QStringLiteral("--tuples-only"), QStringLiteral("--set=ON_ERROR_STOP=1")};
    // The load logs in as the load role, with the program's password (the environment or
    // the password file, never the command line).
    args << hostPortArgs() << QStringLiteral("--username=") + mLoadRole << QStringLiteral("--dbname=") + mDatabase
         << QStringLiteral("--file=-");
    if (!restoreSpawn(psql, args, childEnv(dbPassword(), QString()), cfGetAppPath(), true, true, true, mPsql))
        return fail(QStringLiteral("psql cannot be started"));
    if (!startSource(mStored))
        return fail(QFileInfo(unpack).fileName() + QStringLiteral(" cannot be started"));  // the destructor ends psql
    // psql takes the text in large reads.
    ::fcntl(mPsql.in, F_SETPIPE_SZ, int(kRestoreChunk));
    // The old tables go in the same transaction as the load.
    // The commit waits for its flush: the caller reports the restore done as soon as this returns.
    // The indexes of a whole dump are built at its end: with the default memory their sorts
    // spill to disk.
    mPending = "BEGIN;\nSET LOCAL maintenance_work_mem = '128MB';\nSELECT 'bokla-xid:' || pg_current_xact_id();\n";
    if (!tables.isEmpty()) {
        QStringList names;
        for (const QString& t : tables) names << QStringLiteral("public.") + exactIdent(t);
        mPending += "DROP TABLE " + names.join(QStringLiteral(", ")).toUtf8() + ";\n";
    }
    // The search's piece function and the loss_id trigger's come with the dump (and the schema
    // upgrade makes them again for a dump without them); their indexes and triggers went with
    // the tables.
    if (mSource.isEmpty()) {
        mPending += "DROP FUNCTION IF EXISTS public." + QByteArray(kShortPiecesFunction) + "(text);\n";
        mPending += "DROP FUNCTION IF EXISTS public." + QByteArray(kNotWithdrawnFunction) + "();\n";
    }
    mPending += mPrelude;
    watch(RestoreStep::Started);

    mChunk.resize(kRestoreChunk);
    mSplit = std::make_unique<archive::LineSplitter>([this](const QByteArray& line) {
        const bool alone = mGuard.atStatementStart();
        if (!mGuard.line(line)) return false;
        // What the load role may not do and need not: give its objects to the dumped owner,
        // comment objects it does not own.
        if (alone && mGuard.atStatementStart() && cfRestoreSkipsStatement(line)) return true;
        mPending += line;
        mPending += '\n';
        return true;
    });
    bool ok = true;
    while (ok && mUnpack.out >= 0) ok = pump(1000);
    ok = ok && flush();
    if (!ok) {
        mUnpack.killNow();
        mPsql.killNow();
        mPsql.reap();
        if (mPsql.out >= 0) readPsql(mPsql.out, true);
        if (mPsql.err >= 0) readPsql(mPsql.err, false);
        if (!mPsqlErr.isEmpty()) mWhy += QStringLiteral(" / psql: ") + QString::fromUtf8(mPsqlErr.trimmed());
        return false;
    }
    watch(RestoreStep::DumpRead);
    // The deferred triggers run now, and a load that changed the settings of its own role (the
    // one thing of the cluster a role may change of itself, save its password) is undone.
    mPending += "SET CONSTRAINTS ALL IMMEDIATE;\n"
                "SELECT count(*) > 0 AS bokla_role_set FROM pg_catalog.pg_db_role_setting s"
                " WHERE pg_catalog.pg_has_role(session_user, s.setrole, 'MEMBER') \\gset\n"
                "\\if :bokla_role_set\n\\warn 'the load changed the settings of its role'\n\\quit\n\\endif\n";
    mPending += "COMMIT;\n";
    // A psql that fails here is judged by the server's word below.
    flush();
    watch(RestoreStep::CommitSent);
    restoreClose(mPsql.in);
    while (mPsql.out >= 0 || mPsql.err >= 0) {
        pollfd fds[2];
        int n = 0;
        if (mPsql.out >= 0) fds[n++] = {mPsql.out, POLLIN, 0};
        if (mPsql.err >= 0) fds[n++] = {mPsql.err, POLLIN, 0};
        if (::poll(fds, nfds_t(n), 1000) < 0 && errno != EINTR) break;
        for (int k = 0; k < n; ++k)
            if (fds[k].revents) readPsql(fds[k].fd == mPsql.out ? mPsql.out : mPsql.err, fds[k].fd == mPsql.out);
    }
    mPsql.reap();
    // A psql that died after the commit does not undo it: the server's word counts.
    if (committed()) return true;
    return fail(QStringLiteral("not committed (psql exit ") +
                QString::number(WIFEXITED(mPsql.status) ? WEXITSTATUS(mPsql.status) : -1) + QStringLiteral("): ") +
                QString::fromUtf8(mPsqlErr.trimmed()));
}

// The target database made ready for the load role, as the program's role: empty when the
// load may run, else why not (cfRestoreLoadRoleRefusal). The load role gets the right to
// create in the target and the target's old tables and routines, which the load drops.
// Only looked at unless apply: nothing changes before the archive has passed its checks.
QString restorePrepareTarget(db::Connection& con, const QString& loadRole, bool apply) {
    const QString refused = cfRestoreLoadRoleRefusal(con, loadRole);
    if (!refused.isEmpty() || !apply) return refused;
    db::Query q(con);
    const QString role = exactIdent(loadRole);
    q.setSql(QStringLiteral("select has_database_privilege(cast(:l as text), current_database(), 'CONNECT') as c,"
                            " has_database_privilege(cast(:l as text), current_database(), 'CREATE') as d,"
                            " has_schema_privilege(cast(:l as text), 'public', 'USAGE')"
                            "  and has_schema_privilege(cast(:l as text), 'public', 'CREATE') as s,"
                            " current_database() as db"));
    q.bind(QStringLiteral("l"), loadRole);
    q.open();
    const bool connect = q.value(QStringLiteral("c")).toBool(), create = q.value(QStringLiteral("d")).toBool(),
               schema = q.value(QStringLiteral("s")).toBool();
    const QString dbName = exactIdent(q.str(QStringLiteral("db")));
    q.close();
    // The rights a centre's set-up has given already; a database the program's role owns
    // gives them here.
    QStringList grants;
    if (!connect) grants << QStringLiteral("GRANT CONNECT ON DATABASE ") + dbName + QStringLiteral(" TO ") + role;
    if (!create) grants << QStringLiteral("GRANT CREATE ON DATABASE ") + dbName + QStringLiteral(" TO ") + role;
    if (!schema) grants << QStringLiteral("GRANT USAGE, CREATE ON SCHEMA public TO ") + role;
    con.beginTransaction();
    try {
        for (const QString& g : grants) q.execSql(g);
        q.setSql(QStringLiteral(
            "select format('ALTER TABLE public.%I OWNER TO %I', c.relname, cast(:l as text)) as s from pg_class c"
            " where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p')"
            "   and c.relowner <> (select oid from pg_roles where rolname = cast(:l as text))"
            " union all"
            " select format('ALTER FUNCTION %s OWNER TO %I', p.oid::regprocedure, cast(:l as text)) from pg_proc p"
            " where p.pronamespace = 'public'::regnamespace and p.proname in (cast(:f1 as text), cast(:f2 as text))"
            "   and p.proowner <> (select oid from pg_roles where rolname = cast(:l as text))"));
        q.bind(QStringLiteral("l"), loadRole);
        q.bind(QStringLiteral("f1"), QString::fromLatin1(kShortPiecesFunction));
        q.bind(QStringLiteral("f2"), QString::fromLatin1(kNotWithdrawnFunction));
        q.open();
        QStringList handOver;
        for (; !q.eof(); q.next()) handOver << q.str(QStringLiteral("s"));
        q.close();
        for (const QString& h : handOver) q.execSql(h);
        con.commit();
    } catch (const std::exception& e) {
        try {
            con.rollback();
        } catch (const std::exception&) {
            // the server has rolled back
        }
        return QStringLiteral("the target database cannot be made ready for the load role: ") +
               QString::fromUtf8(e.what());
    }
    return QString();
}
}  // namespace

bool cfRestoreSkipsStatement(const QByteArray& line) {
    static const QRegularExpression owner(QStringLiteral(
        "^ALTER\\s+(TABLE|SEQUENCE|VIEW|MATERIALIZED\\s+VIEW|FOREIGN\\s+TABLE|FUNCTION|PROCEDURE|AGGREGATE|ROUTINE|TYPE|"
        "DOMAIN|SCHEMA|COLLATION|CONVERSION|TEXT\\s+SEARCH\\s+(DICTIONARY|CONFIGURATION)|OPERATOR(\\s+CLASS|\\s+FAMILY)?|"
        "LARGE\\s+OBJECT|PUBLICATION|STATISTICS|SERVER|FOREIGN\\s+DATA\\s+WRAPPER|(PROCEDURAL\\s+)?LANGUAGE)\\s+\\S.*"
        "\\s+OWNER\\s+TO\\s+(\"[^\"]+\"|[A-Za-z_][A-Za-z0-9_$]*)\\s*;\\s*$"));
    static const QRegularExpression defaults(QStringLiteral(
        "^ALTER\\s+DEFAULT\\s+PRIVILEGES\\s+FOR\\s+(ROLE|USER)\\s+(\"[^\"]+\"|[A-Za-z_][A-Za-z0-9_$]*)\\s+[^;]*;\\s*$"));
    static const QRegularExpression comment(
        QStringLiteral("^COMMENT\\s+ON\\s+(EXTENSION\\s+\\S+|SCHEMA\\s+public)\\s+IS\\s+'([^']|'')*'\\s*;\\s*$"));
    const QString t = QString::fromUtf8(line);
    return owner.match(t).hasMatch() || defaults.match(t).hasMatch() || comment.match(t).hasMatch();
}

QString cfRestoreLoadRoleRefusal(db::Connection& con, const QString& loadRole) {
    db::Query q(con);
    q.setSql(QStringLiteral("select"
                            " (select count(*) from pg_roles g where pg_has_role(r.oid, g.oid, 'MEMBER') and"
                            "   (g.rolsuper or g.rolcreatedb or g.rolcreaterole or g.rolreplication or g.rolbypassrls"
                            "    or g.rolname not in (r.rolname, 'boklaload')"
                            "    or exists (select 1 from pg_database d where d.datdba = g.oid)"
                            "    or exists (select 1 from pg_db_role_setting s where s.setrole = g.oid))) as wide,"
                            " pg_has_role(session_user, r.oid, 'USAGE') as ours"
                            " from pg_roles r where r.rolname = cast(:l as text) and r.rolcanlogin"));
    q.bind(QStringLiteral("l"), loadRole);
    q.open();
    if (q.eof())
        return QStringLiteral("no load role ") + loadRole + QStringLiteral(" (scripts/pg-local start makes it)");
    const bool wide = q.value(QStringLiteral("wide")).toLongLong() != 0;
    const bool ours = q.value(QStringLiteral("ours")).toBool();
    q.close();
    if (wide)
        return QStringLiteral("the load role ") + loadRole + QStringLiteral(" reaches more than the target database");
    if (!ours) return QStringLiteral("the program's role is no member of the load role ") + loadRole;
    return QString();
}

QString cfRestoreLoadRoleOf(const QString& loginRole) { return loginRole + QStringLiteral("_load"); }

void cpConnectLoadedDataBase(const QString& database, std::unique_ptr<db::Connection>& connection) {
    if (connection) return;
    auto c = std::make_unique<db::Connection>();
    try {
        // The load role has the program role's password.
        c->open(cfDbConnecStringAs(QString(), database, cfRestoreLoadRoleOf(cfDecodeString(pstrDatasourceId)),
                                   cfDecodeString(pstrDatasourcePass)));
        db::Query q(*c);
        q.execSql(QStringLiteral("SET search_path = pg_catalog"));
        q.execSql(QStringLiteral("SET row_security = off"));
        q.execSql(QStringLiteral("SET default_transaction_read_only = on"));
        connection = std::move(c);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

QString cfRestorePrepareTarget(db::Connection& con, const QString& loadRole) {
    return restorePrepareTarget(con, loadRole, true);
}

QString cfRestoreLoadSql(const QStringList& source, const QByteArray& prelude, const QString& database,
                         const QString& loadRole, archive::DumpObjects objects) {
    RestoreRun run(source, prelude, database, loadRole, objects);
    return run.run(QStringList()) ? QString() : run.why();
}

QString exactIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

int cfExecDbBatch(const QString& batPath, const QString& database, const QString& archivePassword) {
    const QProcessEnvironment env = childEnv(dbPassword(), archivePassword.isEmpty() ? QString() : archivePassword);
    return cfExecAndWait({QStringLiteral("/bin/bash"), batPath, cfDecodeString(pstrDatasourceId),
                          database.isEmpty() ? pstrDBNameMain : database},
                         false, env);
}

int cfDataBaseBackup(QWidget*, const QString& folder, const QString& name, bool usePacker, TfWaitMes* progress,
                     QString& errorText) {
    errorText.clear();
    try {
        if (!cfWaitMesProgress(progress, QStringLiteral("データベースバックアップ中"))) return 0;
        QDir().mkpath(folder);
        const QString archive = QDir(folder).filePath(name + QStringLiteral(".kzp7"));
        removeAnyway(archive);
        const bool ok = usePacker ? cfDumpToPacker(folder, name) : cfDumpAndZip(folder, name);
        if (ok && QFileInfo::exists(archive)) return 1;
        removeAnyway(archive);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    errorText = kBackupFailed;
    return -1;
}

bool cfDumpAndZip(const QString& folder, const QString& name) {
    const QString pgDump = cfGetPgBinPath() + QStringLiteral("pg_dump");
    if (!QFileInfo::exists(pgDump) || !archive::isSafeEntryName(name)) return false;
    // The archive is made in an owner-only work folder, removed in every case, and moved into
    // place only when whole; the plain dump never lies on disk.
    archive::WorkDir work;
    if (!work.isValid()) return false;
    QProcess p;
    p.setProcessEnvironment(childEnv(dbPassword(), QString()));
    p.setWorkingDirectory(cfGetAppPath());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardOutput);
    p.start(pgDump, QStringList() << loginArgs(pstrDBNameMain)
                                  << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8")});
    if (!p.waitForStarted(-1)) return false;
    QByteArray tail;
    QString why;
    // Compressed as pg_dump writes it, at a level that keeps up with pg_dump.
    const archive::ZipReader read = [&](char* data, qint64 size) -> qint64 {
        for (;;) {
            const qint64 n = p.read(data, size);
            if (n > 0) {
                tail.append(data + std::max<qint64>(0, n - 512), std::min<qint64>(n, 512));
                if (tail.size() > 1024) tail = tail.right(512);
                return n;
            }
            // A finished process reads as -1 once its output is taken.
            if (n < 0 && p.state() != QProcess::NotRunning) {
                why = QStringLiteral("pg_dump output unreadable");
                return -1;
            }
            if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0) {
                // A dump that failed or stopped half-way is no backup.
                if (!endedWell(p)) {
                    why = QStringLiteral("pg_dump exit ") + QString::number(p.exitCode());
                    return -1;
                }
                if (!archive::dumpIsComplete(tail.right(512))) {
                    why = QStringLiteral("the dump has no end line");
                    return -1;
                }
                return 0;
            }
            p.waitForReadyRead(1000);
        }
    };
    const QString made = work.filePath(QStringLiteral("archive.kzp7"));
    const archive::ZipStatus s = archive::zipStream(made, name, read, cfDecodeLocal(cfGetBackupPasswordStored()),
                                                    archive::ZipCrypt::Aes256, archive::kBackupLevel);
    if (s != archive::ZipStatus::Ok) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(-1);
        }
        logFailure(QStringLiteral("cfDumpAndZip"), why.isEmpty() ? archive::zipStatusText(s) : why);
        return false;
    }
    const QString target = QDir(folder).filePath(name + QStringLiteral(".kzp7"));
    if (!moveInto(made, target)) return false;
    archive::ownerOnly(target);
    return true;
}

bool cfBackupArchiveFinished(const QString& archivePath, const QString& passwordStored) {
    auto ends = [&](const QString& key) {
        QByteArray tail;
        const archive::ZipStatus s = archive::zipStreamFirstEntry(
            archivePath, cfDecodeLocal(key),
            [&](const char* d, qsizetype n) {
                tail.append(d + std::max<qsizetype>(0, n - 512), std::min<qsizetype>(n, 512));
                if (tail.size() > 1024) tail = tail.right(512);
                return true;
            },
            true);
        if (s != archive::ZipStatus::Ok) return s;
        return archive::dumpIsComplete(tail.right(512)) ? s : archive::ZipStatus::Damaged;
    };
    archive::ZipStatus s = ends(passwordStored);
    if (s == archive::ZipStatus::WrongPassword) s = ends(archive::legacyBackupPasswordStored());
    return s == archive::ZipStatus::Ok;
}

bool cfMakePackerBackupBat(const QString& folder, const QString& name, QString& batPath) {
    batPath.clear();
    const QString pgDump = cfGetPgBinPath() + QStringLiteral("pg_dump");
    if (!QFileInfo::exists(pgDump)) return false;
    QStringList dumpArgv{pgDump};
    dumpArgv << hostPortArgs()
             << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8"),
                            QStringLiteral("--verbose")};
    const QStringList packArgv{programFile(QStringLiteral("BoklaPack")), folder, name};
    const QString bat = programFile(QStringLiteral("DbBackup.sh"));
    if (!writePipeScript(bat, dumpArgv, kArchiveKey, packArgv, kPgPassword)) return false;
    batPath = bat;
    return true;
}

bool cfDumpToPacker(const QString& folder, const QString& name) {
    const QString pgDump = cfGetPgBinPath() + QStringLiteral("pg_dump");
    const QString packer = programFile(QStringLiteral("BoklaPack"));
    if (!QFileInfo::exists(pgDump) || !QFileInfo(packer).isExecutable()) return false;
    QProcess dump, pack;
    dump.setProcessEnvironment(childEnv(dbPassword(), QString()));
    pack.setProcessEnvironment(childEnv(QString(), cfGetBackupPasswordStored()));
    dump.setWorkingDirectory(cfGetAppPath());
    pack.setWorkingDirectory(cfGetAppPath());
    dump.setStandardErrorFile(QProcess::nullDevice());
    pack.setStandardOutputFile(QProcess::nullDevice());
    pack.setStandardErrorFile(QProcess::nullDevice());
    dump.setStandardOutputProcess(&pack);
    pack.start(packer, {folder, name});
    dump.start(pgDump,
               QStringList() << loginArgs(pstrDBNameMain)
                             << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8")});
    const bool started = pack.waitForStarted(-1) && dump.waitForStarted(-1);
    dump.waitForFinished(-1);
    pack.waitForFinished(-1);
    if (started && endedWell(dump) && endedWell(pack)) return true;
    // pg_dump's failure fails the backup even when the packer made an archive.
    removeAnyway(QDir(folder).filePath(name + QStringLiteral(".kzp7")));
    logFailure(QStringLiteral("cfDumpToPacker"), QStringLiteral("pg_dump exit ") + QString::number(dump.exitCode()) +
                                                     QStringLiteral(", BoklaPack exit ") +
                                                     QString::number(pack.exitCode()));
    return false;
}

bool cfMakeArchiveRestoreBat(const QString& archivePath, const QStringList& psqlArgs, const QString&,
                             QString& batPath) {
    batPath.clear();
    const QString psql = cfGetPgBinPath() + QStringLiteral("psql");
    if (!QFileInfo::exists(psql)) return false;
    QStringList psqlArgv{psql};
    psqlArgv << hostPortArgs() << psqlArgs;
    // The archive key reaches the unpacker through its environment (cfExecDbBatch).
    const QStringList unpackArgv{programFile(QStringLiteral("BoklaUnpack")), archivePath};
    const QString bat = programFile(QStringLiteral("DbRestore.sh"));
    if (!writePipeScript(bat, unpackArgv, kPgPassword, psqlArgv, kArchiveKey)) return false;
    batPath = bat;
    return true;
}

bool cfMakeSqlRestoreBat(const QString& dumpPath, const QStringList& psqlArgs, QString& batPath) {
    batPath.clear();
    const QString psql = cfGetPgBinPath() + QStringLiteral("psql");
    if (!QFileInfo::exists(psql)) return false;
    // Dumps of older servers carry table options that PostgreSQL 15 rejects.
    {
        QFile in(dumpPath);
        if (in.open(QIODevice::ReadOnly)) {
            const QString cleaned = dumpPath + QStringLiteral(".tmp");
            QFile w(cleaned);
            archive::DumpFilter filter;
            bool ok = archive::createOwnerOnlyFile(cleaned) && w.open(QIODevice::WriteOnly | QIODevice::Truncate);
            while (ok && !in.atEnd()) {
                QByteArray l = in.readLine();
                QByteArray end;
                while (l.endsWith('\n') || l.endsWith('\r')) {
                    end.prepend(l.back());
                    l.chop(1);
                }
                const QByteArray o = filter.line(l) + end;
                ok = w.write(o) == o.size();
            }
            in.close();
            w.close();
            if (ok && filter.changed()) {
                QFile::remove(dumpPath);
                QFile::rename(cleaned, dumpPath);
            }
            QFile::remove(cleaned);
        }
    }
    QStringList psqlArgv{psql};
    psqlArgv << hostPortArgs() << psqlArgs;
    const QString bat = programFile(QStringLiteral("DbRestore.sh"));
    if (!writeDbScript(bat, QStringLiteral("env -u BOKLA_ARCHIVE_PASSWORD ") + shJoin(psqlArgv) +
                                QStringLiteral(" < ") + shQuote(dumpPath)))
        return false;
    batPath = bat;
    return true;
}

int cfRestoreArchive(const QString& archivePath, const QString& database, const QString& archivePassword,
                     QString& errorText, const std::function<bool()>& confirmLegacy) {
    errorText.clear();
    const bool ownKey = archivePassword.isEmpty();
    QString stored = ownKey ? cfGetBackupPasswordStored() : archivePassword;
    auto failed = [&](const QString& why, const QString& shown = kRestoreFailed) {
        logFailure(QStringLiteral("cfRestoreArchive"), archivePath + QStringLiteral(": ") + why);
        errorText = shown;
        return -1;
    };
    // The whole archive is read and checked before anything of the database is touched.
    struct Checked {
        archive::ZipStatus status = archive::ZipStatus::Damaged;
        bool delivered = false;  // bytes came out: the key opened the entry
        bool overLimit = false, whole = false;
        QString reason;
    };
    auto check = [&](const QString& key) {
        Checked c;
        archive::DumpGuard guard;
        archive::DumpFilter filter;
        archive::LineSplitter split([&](const QByteArray& line) { return guard.line(filter.line(line)); });
        // The text is checked on a thread of its own while the next chunks are decrypted and
        // inflated; a few chunks wait at most.
        std::mutex lock;
        std::condition_variable changed;
        std::deque<QByteArray> chunks;
        bool last = false, refused = false;
        std::thread checker([&] {
            for (bool ok = true;;) {
                QByteArray chunk;
                {
                    std::unique_lock<std::mutex> l(lock);
                    changed.wait(l, [&] { return !chunks.empty() || last; });
                    if (chunks.empty()) return;
                    chunk = std::move(chunks.front());
                    chunks.pop_front();
                }
                changed.notify_all();
                if (ok && !split.feed(chunk.constData(), chunk.size())) {
                    ok = false;
                    {
                        std::lock_guard<std::mutex> l(lock);
                        refused = true;
                    }
                    changed.notify_all();
                }
            }
        });
        auto finishChecker = [&] {
            {
                std::lock_guard<std::mutex> l(lock);
                last = true;
            }
            changed.notify_all();
            checker.join();
        };
        try {
            c.status = archive::zipStreamFirstEntry(
                archivePath, cfDecodeLocal(key),
                [&](const char* d, qsizetype n) {
                    c.delivered = true;
                    std::unique_lock<std::mutex> l(lock);
                    changed.wait(l, [&] { return chunks.size() < 4 || refused; });
                    if (refused) return false;
                    chunks.emplace_back(d, n);
                    l.unlock();
                    changed.notify_all();
                    return true;
                },
                true);
        } catch (...) {
            finishChecker();
            throw;
        }
        finishChecker();
        c.overLimit = split.overLimit();
        if (c.status == archive::ZipStatus::Ok) c.whole = !refused && split.finish() && guard.complete();
        c.reason = guard.reason();
        return c;
    };
    // The archive is read on a thread of its own while the target database is looked at,
    // read only; the load waits for both, its unpacker already started.
    RestoreRun run(archivePath, database, stored, QString());
    run.startSource(stored);  // run() says why when it cannot start
    Checked c;
    std::exception_ptr readError;
    std::thread reader([&] {
        try {
            c = check(stored);
            // An archive of the time before the installation had a password of its own.
            if (ownKey && c.status == archive::ZipStatus::WrongPassword && !c.delivered) {
                const Checked old = check(archive::legacyBackupPasswordStored());
                if (old.status != archive::ZipStatus::WrongPassword || old.delivered) {
                    c = old;
                    stored = archive::legacyBackupPasswordStored();
                }
            }
        } catch (...) {
            readError = std::current_exception();
        }
    });
    // Joined on every way out, an unexpected exception of the lookup included.
    struct TReaderJoin {
        std::thread& t;
        ~TReaderJoin() {
            if (t.joinable()) t.join();
        }
    } readerJoin{reader};
    QStringList tables;
    QString dbWhy, dbShown = kRestoreFailed, loadRole;
    // One connection of the program's role for the look, the preparation and the commit's check.
    std::unique_ptr<db::Connection> con;
    try {
        cpConnectDataBase(database, con);
        if (!con) {
            dbWhy = QStringLiteral("no connection");
            dbShown = QStringLiteral("データベースに接続できません。");
        } else {
            db::Query q(*con);
            // No superuser's program restores: it would reach every role of the cluster.
            q.openSql(QStringLiteral(
                "select rolsuper as refused, session_user as who from pg_roles where rolname = session_user"));
            const bool superuser = q.eof() || q.value(QStringLiteral("refused")).toBool();
            loadRole = cfRestoreLoadRoleOf(q.str(QStringLiteral("who")));
            q.close();
            if (superuser)
                dbWhy = QStringLiteral("the restore would run as a superuser");
            else
                dbWhy = restorePrepareTarget(*con, loadRole, false);
            if (dbWhy.isEmpty()) cfGetTableList(q, tables);
        }
    } catch (const std::exception& e) {
        dbWhy = QString::fromUtf8(e.what());
    }
    reader.join();
    if (readError) std::rethrow_exception(readError);
    // The key opened the entry and the bytes failed later: a damaged archive, not a wrong key.
    if (c.status == archive::ZipStatus::WrongPassword && c.delivered) c.status = archive::ZipStatus::Damaged;
    if (c.status == archive::ZipStatus::WrongPassword)
        return failed(archive::zipStatusText(c.status), archive::zipStatusText(c.status));
    if (c.overLimit) return failed(QStringLiteral("the dump passes the size limit"));
    if (c.status == archive::ZipStatus::Damaged) return failed(archive::zipStatusText(c.status), kNoBackupFile);
    if (c.status != archive::ZipStatus::Ok && c.status != archive::ZipStatus::Stopped)
        return failed(archive::zipStatusText(c.status));
    if (!c.whole) return failed(c.reason);
    if (!dbWhy.isEmpty()) return failed(dbWhy, dbShown);
    // Anyone can make an archive of the former built-in password: loaded only when asked.
    if (ownKey && stored == archive::legacyBackupPasswordStored()) {
        logFailure(QStringLiteral("cfRestoreArchive"),
                   archivePath + QStringLiteral(": opens with the former built-in password"));
        if (!confirmLegacy) return failed(QStringLiteral("nobody to confirm the former password"));
        if (!confirmLegacy()) return 0;
    }
    try {
        if (!con) return failed(QStringLiteral("no connection"), QStringLiteral("データベースに接続できません。"));
        const QString why = restorePrepareTarget(*con, loadRole, true);
        if (!why.isEmpty()) return failed(why);
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    run.setLoadRole(loadRole);
    run.startSource(stored);  // the former password's archive: again with that key
    run.checkCommitOn(con.get());
    const bool loaded = run.run(tables);
    cpDisConnectDataBase(con);
    if (!loaded) return failed(run.why());
    return 1;
}

bool cfGetTableList(db::Query& query, QStringList& list) {
    try {
        query.openSql(QStringLiteral("select tablename from pg_tables") + QStringLiteral(" where schemaname = ") +
                      cfAddQuote(QStringLiteral("public")) + QStringLiteral(" ") +
                      QStringLiteral("order by tablename"));
        bool any = false;
        for (; !query.eof(); query.next()) {
            list << query.str(QStringLiteral("tablename"));
            any = true;
        }
        query.close();
        return any;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
}

bool cfDropAllTables(const QString& database, db::Connection* connection) {
    std::unique_ptr<db::Connection> own;
    db::Connection* con = connection;
    if (!con) {
        cpConnectDataBase(database, own);
        if (!own) return false;
        con = own.get();
    }
    bool ok = false;
    try {
        db::Query q(*con);
        QStringList tables;
        if (cfGetTableList(q, tables)) {
            ok = true;
            // The names as the server gives them: letter case and dots are part of the name. One
            // statement: one round trip, and tables that refer to each other go together.
            QStringList names;
            for (const QString& t : tables) names << QStringLiteral("public.") + exactIdent(t);
            q.execSql(QStringLiteral("DROP TABLE ") + names.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        ok = false;
    }
    cpDisConnectDataBase(own);
    return ok;
}

void cpRemoveBackupLeftovers() { archive::removeStaleWorkDirs(); }

TBackupProgress::TBackupProgress(QWidget* owner, const QString& work, bool cancellable) : mWork(work) {
    if (!fWaitMes) mOwn = std::make_unique<TfWaitMes>(owner);
    mWait = fWaitMes ? fWaitMes : mOwn.get();
    mWait->pStart(owner, QStringLiteral("処理中"), cancellable);
}

TBackupProgress::~TBackupProgress() {
    mWait->pEnd();
    cpDeleteDirectory(mWork);
}

}  // namespace bokla
