// The backup and restore routines of StartUpFunc.
#include "shell/StartUpBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/WorkDir.h"
#include "platform/archive/Zip.h"
#include "shell/ShortPieces.h"
#include "shell/StartUpFunc.h"

namespace bokla {

RestoreWatch gRestoreWatch;

namespace {
const QString kBackupFailed = QStringLiteral("バックアップファイルが作成できません。");
const QString kRestoreFailed = QStringLiteral("リストア処理が失敗しました。");
// An archive that opens with its key but whose bytes are broken.
const QString kNoBackupFile = QStringLiteral("リストア処理が失敗しました。\n正常なバックアップファイルではありません。");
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


// The pipeline of a restore: the unpacker's dump, checked line by line, into psql inside
// a transaction that this side opens and commits.
class RestoreRun {
public:
    RestoreRun(const QString& archivePath, const QString& database, const QString& stored)
        : mArchive(archivePath), mDatabase(database), mStored(stored) {}
    // True when the load was committed; else why() says what failed.
    bool run(const QStringList& tables);
    QString why() const { return mWhy; }

private:
    bool fail(const QString& why) {
        if (mWhy.isEmpty()) mWhy = why;
        return false;
    }
    bool send(const QByteArray& bytes);
    void drainPsql();
    bool committed();
    void watch(RestoreStep step) {
        if (gRestoreWatch) gRestoreWatch(step, mUnpack.processId(), mPsql.processId(), mSent);
    }

    QString mArchive, mDatabase, mStored, mWhy;
    QProcess mUnpack, mPsql;
    QByteArray mPsqlOut, mPsqlErr, mXid;
    qint64 mSent = 0;
};

void RestoreRun::drainPsql() {
    const QByteArray out = mPsql.readAllStandardOutput();
    if (mXid.isEmpty()) {
        mPsqlOut += out;
        const qsizetype at = mPsqlOut.indexOf("bokla-xid:");
        const qsizetype end = at >= 0 ? mPsqlOut.indexOf('\n', at) : -1;
        if (end > at) mXid = mPsqlOut.mid(at + 10, end - at - 10).trimmed();
        if (mPsqlOut.size() > 65536) mPsqlOut = mPsqlOut.right(4096);
    }
    mPsqlErr = (mPsqlErr + mPsql.readAllStandardError()).right(8192);
}

bool RestoreRun::send(const QByteArray& bytes) {
    if (mPsql.state() != QProcess::Running) return fail(QStringLiteral("psql ended early"));
    if (mPsql.write(bytes) != bytes.size()) return fail(QStringLiteral("cannot write to psql"));
    mSent += bytes.size();
    // Handed on at once as far as psql takes it, so psql never waits on a full buffer here.
    mPsql.waitForBytesWritten(0);
    // Memory stays bounded: wait while psql has several chunks still to take.
    while (mPsql.bytesToWrite() > (4 << 20)) {
        mPsql.waitForBytesWritten(200);
        drainPsql();
        if (mPsql.state() != QProcess::Running) return fail(QStringLiteral("psql ended early"));
    }
    drainPsql();
    return true;
}

bool RestoreRun::committed() {
    if (mXid.isEmpty()) return false;
    try {
        db::Connection con;
        con.open(cfDbConnecString(QString(), mDatabase));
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
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    return false;
}

bool RestoreRun::run(const QStringList& tables) {
    const QString psql = cfGetPgBinPath() + QStringLiteral("psql");
    const QString unpack = programFile(QStringLiteral("BoklaUnpack"));
    if (!QFileInfo(psql).isExecutable()) return fail(QStringLiteral("psql not found: ") + psql);
    if (!QFileInfo(unpack).isExecutable()) return fail(QStringLiteral("BoklaUnpack not found: ") + unpack);

    mUnpack.setProcessEnvironment(childEnv(QString(), mStored));
    mUnpack.setStandardErrorFile(QProcess::nullDevice());
    mUnpack.setWorkingDirectory(cfGetAppPath());
    mPsql.setProcessEnvironment(childEnv(dbPassword(), QString()));
    mPsql.setWorkingDirectory(cfGetAppPath());
    QStringList args{QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"), QStringLiteral("--no-align"),
                     QStringLiteral("--tuples-only"), QStringLiteral("--set=ON_ERROR_STOP=1")};
    args << loginArgs(mDatabase) << QStringLiteral("--file=-");
    mPsql.start(psql, args);
    if (!mPsql.waitForStarted(-1)) return fail(QStringLiteral("psql cannot be started"));
    mUnpack.start(unpack, {mArchive});
    if (!mUnpack.waitForStarted(-1)) {
        mPsql.kill();
        mPsql.waitForFinished(-1);
        return fail(QStringLiteral("BoklaUnpack cannot be started"));
    }
    // The old tables go in the same transaction as the load.
    QByteArray head = "BEGIN;\nSELECT 'bokla-xid:' || pg_current_xact_id();\n";
    if (!tables.isEmpty()) {
        QStringList names;
        for (const QString& t : tables) names << QStringLiteral("public.") + exactIdent(t);
        head += "DROP TABLE " + names.join(QStringLiteral(", ")).toUtf8() + ";\n";
    }
    // The search's piece function comes with the dump (and the schema upgrade makes it again
    // for a dump without it); its indexes went with the tables.
    head += "DROP FUNCTION IF EXISTS public." + QByteArray(kShortPiecesFunction) + "(text);\n";
    bool ok = send(head);
    watch(RestoreStep::Started);

    archive::DumpGuard guard;
    QByteArray out;
    out.reserve(2 << 20);
    archive::LineSplitter split([&](const QByteArray& line) {
        if (!guard.line(line)) return fail(guard.reason());
        out += line;
        out += '\n';
        if (out.size() >= (1 << 20)) {
            if (!send(out)) return false;
            out.truncate(0);
            watch(RestoreStep::Streaming);
        }
        return true;
    });
    while (ok) {
        // Keep psql fed while waiting for the unpacker: both run at once.
        if (mPsql.bytesToWrite() > 0) mPsql.waitForBytesWritten(0);
        const bool more = mUnpack.waitForReadyRead(mPsql.bytesToWrite() > 0 ? 5 : 100);
        const QByteArray chunk = mUnpack.readAllStandardOutput();
        if (!chunk.isEmpty() && !split.feed(chunk.constData(), chunk.size())) {
            ok = false;
            if (split.overLimit()) fail(QStringLiteral("the dump passes the size limit"));
        }
        if (!more && mUnpack.state() == QProcess::NotRunning) break;
        drainPsql();
        if (mPsql.state() != QProcess::Running) ok = fail(QStringLiteral("psql ended early"));
    }
    if (ok) {
        mUnpack.waitForFinished(-1);
        const QByteArray rest = mUnpack.readAllStandardOutput();
        if (!rest.isEmpty() && !split.feed(rest.constData(), rest.size())) ok = fail(QStringLiteral("the dump passes the size limit"));
        if (ok && !endedWell(mUnpack)) ok = fail(QStringLiteral("BoklaUnpack failed"));
        if (ok && !split.finish()) ok = fail(QStringLiteral("the dump passes the size limit"));
        if (ok && !guard.complete()) ok = fail(guard.reason());
        if (ok && !out.isEmpty()) ok = send(out);
    }
    if (ok) watch(RestoreStep::DumpRead);
    if (!ok) {
        // Without COMMIT the server rolls everything back once psql is gone.
        mUnpack.kill();
        mPsql.kill();
        mUnpack.waitForFinished(-1);
        mPsql.waitForFinished(-1);
        drainPsql();
        if (!mPsqlErr.isEmpty()) mWhy += QStringLiteral(" / psql: ") + QString::fromUtf8(mPsqlErr.trimmed());
        return false;
    }
    ok = send("COMMIT;\n");
    watch(RestoreStep::CommitSent);
    mPsql.closeWriteChannel();
    while (mPsql.state() != QProcess::NotRunning) {
        mPsql.waitForFinished(200);
        drainPsql();
    }
    drainPsql();
    // A psql that died after the commit does not undo it: the server's word counts.
    if (committed()) return true;
    return fail(QStringLiteral("not committed (psql exit ") + QString::number(mPsql.exitCode()) +
                QStringLiteral("): ") + QString::fromUtf8(mPsqlErr.trimmed()));
}
}  // namespace

QString exactIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

int cfExecDbBatch(const QString& batPath, const QString& database, const QString& archivePassword) {
    const QProcessEnvironment env =
        childEnv(dbPassword(), archivePassword.isEmpty() ? QString() : archivePassword);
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

bool cfMakePackerBackupBat(const QString& folder, const QString& name, QString& batPath) {
    batPath.clear();
    const QString pgDump = cfGetPgBinPath() + QStringLiteral("pg_dump");
    if (!QFileInfo::exists(pgDump)) return false;
    QStringList dumpArgv{pgDump};
    dumpArgv << hostPortArgs()
             << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8"), QStringLiteral("--verbose")};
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
    dump.start(pgDump, QStringList() << loginArgs(pstrDBNameMain)
                                     << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8")});
    const bool started = pack.waitForStarted(-1) && dump.waitForStarted(-1);
    dump.waitForFinished(-1);
    pack.waitForFinished(-1);
    if (started && endedWell(dump) && endedWell(pack)) return true;
    // pg_dump's failure fails the backup even when the packer made an archive.
    removeAnyway(QDir(folder).filePath(name + QStringLiteral(".kzp7")));
    logFailure(QStringLiteral("cfDumpToPacker"), QStringLiteral("pg_dump exit ") + QString::number(dump.exitCode()) +
                                                   QStringLiteral(", BoklaPack exit ") + QString::number(pack.exitCode()));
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
                     QString& errorText) {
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
        archive::ZipStatus status;
        bool delivered = false;  // bytes came out: the key opened the entry
        bool overLimit = false, whole = false;
        QString reason;
    };
    auto check = [&](const QString& key) {
        Checked c;
        archive::DumpGuard guard;
        archive::DumpFilter filter;
        archive::LineSplitter split([&](const QByteArray& line) { return guard.line(filter.line(line)); });
        c.status = archive::zipStreamFirstEntry(archivePath, cfDecodeLocal(key), [&](const char* d, qsizetype n) {
            c.delivered = true;
            return split.feed(d, n);
        }, true);
        c.overLimit = split.overLimit();
        if (c.status == archive::ZipStatus::Ok) c.whole = split.finish() && guard.complete();
        c.reason = guard.reason();
        return c;
    };
    Checked c = check(stored);
    // An archive of the time before the installation had a password of its own.
    if (ownKey && c.status == archive::ZipStatus::WrongPassword && !c.delivered) {
        const Checked old = check(archive::legacyBackupPasswordStored());
        if (old.status != archive::ZipStatus::WrongPassword || old.delivered) {
            c = old;
            stored = archive::legacyBackupPasswordStored();
        }
    }
    // The key opened the entry and the bytes failed later: a damaged archive, not a wrong key.
    if (c.status == archive::ZipStatus::WrongPassword && c.delivered) c.status = archive::ZipStatus::Damaged;
    if (c.status == archive::ZipStatus::WrongPassword)
        return failed(archive::zipStatusText(c.status), archive::zipStatusText(c.status));
    if (c.overLimit) return failed(QStringLiteral("the dump passes the size limit"));
    if (c.status == archive::ZipStatus::Damaged) return failed(archive::zipStatusText(c.status), kNoBackupFile);
    if (c.status != archive::ZipStatus::Ok && c.status != archive::ZipStatus::Stopped)
        return failed(archive::zipStatusText(c.status));
    if (!c.whole) return failed(c.reason);
    QStringList tables;
    try {
        std::unique_ptr<db::Connection> con;
        cpConnectDataBase(database, con);
        if (!con) return failed(QStringLiteral("no connection"), QStringLiteral("データベースに接続できません。"));
        db::Query q(*con);
        // The load runs as the program's user, which must be the database's owner or act for
        // it as a member, and no superuser: a superuser's load could run programs on the server.
        q.openSql(QStringLiteral(
            "select s.rolsuper or o.rolsuper or not pg_has_role(session_user, d.datdba, 'USAGE') as refused "
            "from pg_database d join pg_roles o on o.oid = d.datdba join pg_roles s on s.rolname = session_user "
            "where d.datname = current_database()"));
        const bool refused = q.eof() || q.value(QStringLiteral("refused")).toBool();
        q.close();
        if (refused) {
            cpDisConnectDataBase(con);
            return failed(QStringLiteral("the load would run as a superuser or not for the database's owner"));
        }
        cfGetTableList(q, tables);
        cpDisConnectDataBase(con);
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    RestoreRun run(archivePath, database, stored);
    if (!run.run(tables)) return failed(run.why());
    return 1;
}

bool cfGetTableList(db::Query& query, QStringList& list) {
    try {
        query.openSql(QStringLiteral("select tablename from pg_tables") + QStringLiteral(" where schemaname = ") +
                      cfAddQuote(QStringLiteral("public")) + QStringLiteral(" ") + QStringLiteral("order by tablename"));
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
            // The names as the server gives them: letter case and dots are part of the name.
            for (const QString& t : tables) q.execSql(QStringLiteral("DROP TABLE public.") + exactIdent(t));
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        ok = false;
    }
    cpDisConnectDataBase(own);
    return ok;
}

void cpRemoveBackupLeftovers() { archive::removeStaleWorkDirs(); }

}  // namespace bokla
