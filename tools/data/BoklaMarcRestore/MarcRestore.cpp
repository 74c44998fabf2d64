#include "tools/data/BoklaMarcRestore/MarcRestore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"

namespace bokla::marcrestore {

namespace {
TRestoreOutcome outcome(TRestoreResult r) {
    switch (r) {
    case TRestoreResult::Done: return {r, QStringLiteral("MARC DB リストアが正常終了しました。"), false};
    case TRestoreResult::NoFile: return {r, QStringLiteral("読込ファイルが存在しません。"), false};
    case TRestoreResult::NoWorkFolder: return {r, QStringLiteral("テンポラリフォルダの作成に失敗しました。"), false};
    case TRestoreResult::NoEntry: return {r, QStringLiteral("バックアップファイルが存在しません。"), false};
    case TRestoreResult::NoData: return {r, QStringLiteral("リストアデータが存在しません。"), false};
    case TRestoreResult::Failed: break;
    }
    return {TRestoreResult::Failed, QStringLiteral("MARC DB リストアが失敗しました。"), true};
}

void log(const QString& why) { cpSetSysErrLog2(nullptr, QStringLiteral("BoklaMarcRestore: ") + why); }

// The server's maintenance database, where databases are made, renamed and dropped.
void admin(const std::function<void(db::Query&)>& work) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    db::Query q(c);
    work(q);
}

void dropQuietly(const QString& name) {
    try {
        admin([&](db::Query& q) { q.execSql(QStringLiteral("drop database if exists ") + db::quoteIdent(name) + QStringLiteral(" with (force)")); });
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
    }
}

// The dump, extracted without its folder: a file of the package's name without extension.
QString findDump(const QString& folder, const QString& name) {
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName() == name) return f;
    }
    return QString();
}

// Host and port of the MARC database for pg_restore: the settings' server, else the MARC
// data source's; its port, 5432 when it names none.
void marcServerPort(QString& host, QString& port) {
    const QString server = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    if (server.isEmpty())
        host = cfGetOdbcDsnValue(QStringLiteral("marcdb"), QStringLiteral("Servername"));
    else
        host = cfCheckLocalHost(server).isEmpty() ? QStringLiteral("localhost") : server;
    if (host.isEmpty()) host = QStringLiteral("localhost");
    port = cfGetOdbcDsnValue(QStringLiteral("marcdb"), QStringLiteral("Port"));
    if (port.isEmpty()) port = QStringLiteral("5432");
}

// pg_restore with the arguments; true when it ended well. database empty: only the
// dump's table of contents is read (no server).
bool runPgRestore(const QString& dump, const QString& database, const QString& role = QString()) {
    QStringList args;
    if (database.isEmpty()) {
        args = {QStringLiteral("--list"), dump};
    } else {
        QString host, port;
        marcServerPort(host, port);
        args = {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port,
                QStringLiteral("--username=") + cfDecodeString(pstrDatasourceId), QStringLiteral("--no-password"),
                QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("--exit-on-error"),
                QStringLiteral("--single-transaction"), QStringLiteral("--dbname=") + database, dump};
        if (!role.isEmpty()) args.insert(args.size() - 1, QStringLiteral("--role=") + role);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSWORD"));
    // The password reaches the child through its environment only, never its command line.
    const QString password = cfDecodeString(pstrDatasourcePass);
    if (!password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), password);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(cfGetPgBinPath() + QStringLiteral("pg_restore"), args);
    if (!p.waitForStarted(30000)) {
        log(QStringLiteral("pg_restore could not be started: ") + p.errorString());
        return false;
    }
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        log(QStringLiteral("pg_restore ended with %1: %2").arg(p.exitCode()).arg(QString::fromLocal8Bit(p.readAllStandardError()).left(2000)));
        return false;
    }
    return true;
}

qlonglong marcCount(const QString& database) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(QStringLiteral("SELECT COUNT(tg001) AS marccnt FROM marc"));
    return q.value(0).toLongLong();
}
}  // namespace

QString cfMarcPackagePasswordStored() {
    return cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), QString(), 1);
}

QString cfMarcWorkFolder() { return GetPath() + QStringLiteral("marctemp"); }

QString cfRestoreDatabaseName(const QString& database) { return database + QStringLiteral("_restore"); }

TRestoreOutcome cfRestoreMarcPackage(const QString& package, const QString& database,
                                     const std::function<void(const QString&)>& progress) {
    auto step = [&](const QString& text) {
        if (progress) progress(text);
    };
    if (package.isEmpty() || !QFileInfo(package).isFile()) return outcome(TRestoreResult::NoFile);
    const QString work = cfMarcWorkFolder();
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work)) return outcome(TRestoreResult::NoWorkFolder);
    struct TCleanUp {
        QString folder;
        ~TCleanUp() { QDir(folder).removeRecursively(); }
    } cleanUp{work};

    step(QStringLiteral("MARC DB ファイル展開中"));
    const archive::ZipStatus unpacked =
        archive::zipExtractAll(package, work, cfDecodeString(cfMarcPackagePasswordStored()));
    if (unpacked != archive::ZipStatus::Ok) log(QStringLiteral("package not unpacked: ") + archive::zipStatusText(unpacked));
    const QString dump = findDump(work, QFileInfo(package).completeBaseName());
    if (dump.isEmpty()) return outcome(TRestoreResult::NoEntry);

    // A file pg_restore cannot read is refused before any database is made.
    if (!runPgRestore(dump, QString())) return outcome(TRestoreResult::Failed);

    const QString fresh = cfRestoreDatabaseName(database);
    const QString old = database + QStringLiteral("_old");
    QString role;
    try {
        step(QStringLiteral("実行中"));
        // Left by a restore that was killed: neither is the MARC database.
        dropQuietly(fresh);
        dropQuietly(old);
        admin([&](db::Query& q) {
            q.setSql(QStringLiteral("select pg_get_userbyid(datdba), pg_has_role(current_user, datdba, 'MEMBER')"
                                    "  from pg_database where datname = :db"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            const QString owner = q.eof() ? QString() : q.value(0).toString();
            // The restored tables belong to the MARC database's owner, as before, when we may act as it.
            if (!q.eof() && q.value(1).toBool()) role = owner;
            q.execSql(QStringLiteral("create database ") + db::quoteIdent(fresh) +
                      (owner.isEmpty() ? QString() : QStringLiteral(" owner ") + db::quoteIdent(owner)) +
                      QStringLiteral(" template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C.UTF-8'"));
        });
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    if (!runPgRestore(dump, fresh, role)) {
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    try {
        if (marcCount(fresh) <= 0) {
            dropQuietly(fresh);
            return outcome(TRestoreResult::NoData);
        }
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::NoData);
    }
    step(QStringLiteral("MARC DB クリア中"));
    try {
        if (pconMarcDb && pconMarcDb->isOpen()) pconMarcDb->close();
        admin([&](db::Query& q) {
            // Sessions still on the old database would keep it from being renamed.
            q.setSql(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity"
                                    " where datname = :db and pid <> pg_backend_pid()"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            q.close();
            q.setSql(QStringLiteral("select 1 from pg_database where datname = :db"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            const bool exists = !q.eof();
            q.close();
            db::Transaction t(q.connection());
            if (exists)
                q.execSql(QStringLiteral("alter database ") + db::quoteIdent(database) + QStringLiteral(" rename to ") +
                          db::quoteIdent(old));
            q.execSql(QStringLiteral("alter database ") + db::quoteIdent(fresh) + QStringLiteral(" rename to ") +
                      db::quoteIdent(database));
            t.commit();
        });
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    dropQuietly(old);
    return outcome(TRestoreResult::Done);
}

}  // namespace bokla::marcrestore
