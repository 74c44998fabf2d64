#include "shell/StartUpFunc.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <typeinfo>

#include "foundation/Func.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/Zip.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/SystemCheck.h"

namespace bokla {

namespace {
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

// A script of the program folder: user and database from its arguments, the password from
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

QStringList hostPortArgs() {
    QString host, port;
    cpGetDbServerPort(host, port);
    return {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port};
}

QString programFile(const QString& name) { return GetPath() + name; }

void removeFile(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::WriteUser);
    QFile::remove(path);
}

QString className(const std::exception& e) {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString n = QString::fromLatin1(status == 0 && d ? d : typeid(e).name());
    std::free(d);
    return n;
}
}  // namespace

bool cfMutexFree(const QString& name) { return winsys::mutexFree(name); }
bool cfMutexTake(const QString& name) { return winsys::mutexTake(name); }

QString cfGetPgBinPath() {
    QString p = cfIni_WR(QStringLiteral("Database"), QStringLiteral("PgBin"), QString(), 1);
    if (p.isEmpty()) {
        if (QFileInfo::exists(programFile(QStringLiteral("pg_dump")))) {
            p = GetPath();
        } else {
            static QString configured;
            if (configured.isEmpty()) {
                QProcess pc;
                pc.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
                if (pc.waitForFinished(10000) && pc.exitCode() == 0)
                    configured = QString::fromLocal8Bit(pc.readAllStandardOutput()).trimmed();
                if (configured.isEmpty()) configured = QStringLiteral("/usr/lib/postgresql/15/bin");
            }
            p = configured;
        }
    }
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString cfGetBackupPasswordStored() { return archive::backupPasswordStored(); }

void cpGetDbServerPort(QString& host, QString& port) {
    const QString server = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    if (server.isEmpty()) host = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Servername"));
    else if (cfCheckLocalHost(server).isEmpty()) host = QStringLiteral("localhost");
    else host = server;
    port = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port"));
    if (port.isEmpty()) port = QStringLiteral("5432");
}

int cfExecAndWait(const QStringList& argv, bool show, const QProcessEnvironment& env) {
    return winsys::execAndWait(argv, cfGetAppPath(), env, show);
}

int cfExecDbBatch(const QString& batPath, const QString& database, const QString& archivePassword) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), cfDecodeString(pstrDatasourcePass));
    if (!archivePassword.isEmpty()) env.insert(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"), archivePassword);
    else env.remove(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"));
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
        removeFile(archive);
        const bool ok = usePacker ? cfDumpToPacker(folder, name) : cfDumpAndZip(folder, name);
        if (ok && QFileInfo::exists(archive)) return 1;
    } catch (const std::exception&) {
    }
    errorText = QStringLiteral("バックアップファイルが作成できません。");
    return -1;
}

bool cfDumpAndZip(const QString& folder, const QString& name) {
    const QString pgDump = cfGetPgBinPath() + QStringLiteral("pg_dump");
    if (!QFileInfo::exists(pgDump)) return false;
    const QString work = GetPath() + QStringLiteral("tmpdbdataio/");
    QDir().mkpath(work);
    const QString dump = work + name;
    removeFile(dump);
    const QString bat = programFile(QStringLiteral("DbBackup.sh"));
    QStringList argv{pgDump};
    argv << hostPortArgs()
         << QStringList{QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8"), QStringLiteral("--verbose"),
                        QStringLiteral("--file"), dump};
    if (!writeDbScript(bat, QStringLiteral("exec ") + shJoin(argv))) return false;
    const int rc = cfExecDbBatch(bat, pstrDBNameMain);
    removeFile(bat);
    // A dump that failed or stopped half-way is no backup.
    if (rc != 0) return false;
    QFile df(dump);
    if (!df.open(QIODevice::ReadOnly)) return false;
    df.seek(qMax<qint64>(0, df.size() - 512));
    if (!archive::dumpIsComplete(df.readAll())) return false;
    df.close();
    const QString target = QDir(folder).filePath(name + QStringLiteral(".kzp7"));
    // Only the dump goes in: the unpacker reads the first entry.
    const archive::ZipStatus s = archive::zipFiles(target, {{name, dump}}, cfDecodeString(cfGetBackupPasswordStored()),
                                                   archive::ZipCrypt::Aes256);
    return s == archive::ZipStatus::Ok && QFileInfo::exists(target);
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
    if (!writeDbScript(bat, shJoin(dumpArgv) + QStringLiteral(" | ") + shJoin(packArgv))) return false;
    batPath = bat;
    return true;
}

bool cfDumpToPacker(const QString& folder, const QString& name) {
    QString bat;
    if (!cfMakePackerBackupBat(folder, name, bat)) return false;
    const int rc = cfExecDbBatch(bat, pstrDBNameMain);
    removeFile(bat);
    return rc == 0;
}

bool cfMakeArchiveRestoreBat(const QString& archivePath, const QStringList& psqlArgs, const QString&,
                             QString& batPath) {
    batPath.clear();
    const QString psql = cfGetPgBinPath() + QStringLiteral("psql");
    if (!QFileInfo::exists(psql)) return false;
    QStringList psqlArgv{psql};
    psqlArgv << hostPortArgs() << psqlArgs;
    // The archive password reaches the unpacker through its environment (cfExecDbBatch).
    const QStringList unpackArgv{programFile(QStringLiteral("BoklaUnpack")), archivePath};
    const QString bat = programFile(QStringLiteral("DbRestore.sh"));
    if (!writeDbScript(bat, shJoin(unpackArgv) + QStringLiteral(" | ") + shJoin(psqlArgv))) return false;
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
            archive::DumpFilter filter;
            QByteArray out;
            while (!in.atEnd()) {
                QByteArray l = in.readLine();
                QByteArray end;
                while (l.endsWith('\n') || l.endsWith('\r')) {
                    end.prepend(l.back());
                    l.chop(1);
                }
                out += filter.line(l) + end;
            }
            in.close();
            if (filter.changed()) {
                QFile w(dumpPath + QStringLiteral(".tmp"));
                if (w.open(QIODevice::WriteOnly | QIODevice::Truncate) && w.write(out) == out.size()) {
                    w.close();
                    QFile::remove(dumpPath);
                    QFile::rename(dumpPath + QStringLiteral(".tmp"), dumpPath);
                }
            }
        }
    }
    QStringList psqlArgv{psql};
    psqlArgv << hostPortArgs() << psqlArgs;
    const QString bat = programFile(QStringLiteral("DbRestore.sh"));
    if (!writeDbScript(bat, shJoin(psqlArgv) + QStringLiteral(" < ") + shQuote(dumpPath))) return false;
    batPath = bat;
    return true;
}

int cfRestoreArchive(const QString& archivePath, const QString& database, const QString& archivePassword,
                     QString& errorText) {
    errorText.clear();
    const QString stored = archivePassword.isEmpty() ? cfGetBackupPasswordStored() : archivePassword;
    // Read and check the archive before anything of the database is touched.
    QByteArray dump;
    const archive::ZipStatus s = archive::zipReadFirstEntry(archivePath, cfDecodeString(stored), dump);
    if (s != archive::ZipStatus::Ok) {
        errorText = archive::zipStatusText(s);
        return -1;
    }
    if (dump.trimmed().isEmpty() || !archive::dumpIsComplete(dump)) {
        errorText = QStringLiteral("The archive holds no complete dump");
        return -1;
    }
    dump.clear();
    QStringList tables;
    try {
        std::unique_ptr<db::Connection> con;
        cpConnectDataBase(database, con);
        if (!con) {
            errorText = QStringLiteral("データベースに接続できません。");
            return -1;
        }
        db::Query q(*con);
        cfGetTableList(q, tables);
        cpDisConnectDataBase(con);
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        return -1;
    }
    // One transaction: the old tables go and the dump comes in, or nothing changes.
    QStringList args{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                     QStringLiteral("-1")};
    if (!tables.isEmpty()) {
        QString drops;
        for (const QString& t : tables) drops += QStringLiteral("DROP TABLE ") + db::quoteIdent(t) + QStringLiteral(";\n");
        args << QStringLiteral("-c") << drops;
    }
    args << QStringLiteral("-f") << QStringLiteral("-");
    QString bat;
    if (!cfMakeArchiveRestoreBat(archivePath, args, stored, bat)) {
        errorText = QStringLiteral("psql not found");
        return -1;
    }
    const int rc = cfExecDbBatch(bat, database, stored);
    removeFile(bat);
    if (rc != 0) {
        errorText = QStringLiteral("The dump could not be loaded");
        return -1;
    }
    return 1;
}

void cpSetVerUpLog(const QString& step, const QString& details, const std::exception* error) {
    db::Connection con;
    con.open(cfDbConnecString(QString(), QString()));
    db::Query q(con);
    q.setSql(QStringLiteral("insert into verup_log (syori_date, ip, kino_id, kino, naiyo)  values (now(), :ip, :kino_id, "
                            ":kino, :naiyo); "));
    q.bind(QStringLiteral("ip"), cfGetLocalIP());
    q.bind(QStringLiteral("kino"), step);
    if (!error) {
        q.bind(QStringLiteral("kino_id"), QStringLiteral("0"));
        q.bind(QStringLiteral("naiyo"), details);
    } else {
        const QString sep = QString(QChar(0x051E));
        // C++ exceptions carry no stack trace; its place stays empty.
        q.bind(QStringLiteral("kino_id"), QStringLiteral("1"));
        q.bind(QStringLiteral("naiyo"), sep + sep + details + className(*error) + sep + QString::fromUtf8(error->what()) +
                                            sep + sep);
    }
    q.exec();
    con.close();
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
    } catch (const std::exception&) {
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
            for (const QString& t : tables) q.execSql(QStringLiteral("DROP TABLE ") + db::quoteIdent(t));
        }
    } catch (const std::exception&) {
        ok = false;
    }
    cpDisConnectDataBase(own);
    return ok;
}

void cpConnectDataBase(const QString& database, std::unique_ptr<db::Connection>& connection, const QString& server) {
    if (connection) return;
    auto c = std::make_unique<db::Connection>();
    try {
        c->open(cfDbConnecString(server, database));
        connection = std::move(c);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

void cpDisConnectDataBase(std::unique_ptr<db::Connection>& connection) {
    if (!connection) return;
    try {
        if (connection->isOpen()) connection->close();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    connection.reset();
}

void cpUseInstallationOdbc() {
    const QString dir = GetPath() + QStringLiteral("odbc");
    if (!qEnvironmentVariableIsEmpty("ODBCSYSINI") || !QFileInfo::exists(dir + QStringLiteral("/odbcinst.ini"))) return;
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    if (qEnvironmentVariableIsEmpty("ODBCINI") && QFileInfo::exists(dir + QStringLiteral("/odbc.ini")))
        qputenv("ODBCINI", QFile::encodeName(dir + QStringLiteral("/odbc.ini")));
}

QString cfGetAppPath() {
    QString p = GetPath();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

void cpCheckExistsAndCreateDirectory(const QString& folder) {
    if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
}

void cpDeleteDirectory(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    QFileInfo fi(f);
    if (!fi.exists() || !fi.isDir() || fi.isSymLink()) return;
    // Read-only entries must not stop the removal.
    QDirIterator it(f, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!QFileInfo(p).isSymLink()) QFile::setPermissions(p, QFile::permissions(p) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
    }
    QDir(f).removeRecursively();
}

QString cfGetTmpDbDataIoDir() {
    const QString dir = GetPath() + QStringLiteral("tmpdbdataio");
    cpDeleteDirectory(dir);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/');
}

bool cfGetFileList(QWidget*, QStringList& list, const QString& folder, const QString& mask) {
    list.clear();
    QDir d(folder);
    if (!d.exists() || !d.isReadable()) return false;
    list = d.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Name);
    return true;
}

void cpMoveFileTo(const QString& source, const QString& destFolder, const QString& destName) {
    const QString dest = QDir(destFolder).filePath(destName);
    removeFile(dest);
    if (!QFile::rename(source, dest) && QFile::copy(source, dest)) QFile::remove(source);
}

void cpCopyFileTo(const QString& source, const QString& destFolder, const QString& destName) {
    const QString dest = QDir(destFolder).filePath(destName);
    removeFile(dest);
    QFile::copy(source, dest);
}

int cfGetProcessList(QStringList& list) {
    if (!winsys::processList(list)) {
        list.clear();
        return -1;
    }
    return int(list.size());
}

bool cfWaitMesProgress(TfWaitMes* progress, const QString& text) {
    QCoreApplication::processEvents();
    if (!progress) return true;
    if (!progress->LoopFlg) return false;
    if (!text.isEmpty()) {
        progress->HitRec->setText(text);
        progress->repaint();
    }
    return true;
}

bool cfWaitMesProgress2(TfWaitMes* progress, const QString& text) {
    QCoreApplication::processEvents();
    if (!progress) return true;
    if (!progress->LoopFlg) return false;
    if (!text.isEmpty()) {
        progress->HitRec->setText(text);
        progress->HitRec->repaint();
    }
    QCoreApplication::processEvents();
    return true;
}

namespace {
// What the status-bar warning needs from the settings, read on the UI thread.
struct BackupWarningInput {
    QString server, connectionString, marker, clientKey, folder, mask;
    bool backupOn = false;
};

BackupWarningInput backupWarningInput() {
    BackupWarningInput in;
    cpLoadDatasourceCredentials();
    in.server = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    in.connectionString = cfDbConnecString(in.server, pstrDBNameStem);
    in.marker = pstrDBNameStem + QStringLiteral("999");
    in.clientKey = cfGetClientKey();
    in.backupOn = cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Backup"), QString(), 1).toUpper() == QLatin1String("ON");
    in.folder = cfGetUserDataPath() + QStringLiteral("AutoBackup");
    in.mask = QStringLiteral("BoklaV7R1_") + cfDateStr(QDate::currentDate()).remove(QLatin1Char('/')) +
              QStringLiteral("??????") + QStringLiteral(".kzp7");
    return in;
}

// After the connection test: the centre-server client check and today's archives. No
// globals, so it may run on a worker thread.
QString backupWarningAfterProbe(const BackupWarningInput& in, const TServerProbe& probe) {
    if (!probe.connected) return QString();
    if (!probe.normalVer && cfServerClientKind(in.server, in.clientKey) == QLatin1String("1")) return QString();
    if (!in.backupOn) return QString();
    QDir().mkpath(in.folder);
    const QFileInfoList files = QDir(in.folder).entryInfoList({in.mask}, QDir::Files);
    for (const QFileInfo& f : files)
        if (f.size() <= 50000) return QStringLiteral("※自動バックアップが失敗した可能性があります。");
    return QString();
}
}  // namespace

QString cfGetAutoBackupWarning() {
    if (!cfMutexFree(QStringLiteral("BoklaBk"))) return QString();
    const BackupWarningInput in = backupWarningInput();
    const TServerProbe probe = cfProbeServer(in.server);
    if (probe.connected) pblnNormalVer = probe.normalVer;
    return backupWarningAfterProbe(in, probe);
}

void cpGetAutoBackupWarningAsync(QObject* context, std::function<void(const QString&)> done) {
    if (!cfMutexFree(QStringLiteral("BoklaBk"))) {
        done(QString());
        return;
    }
    struct Job {
        std::atomic<bool> finished{false};
        TServerProbe probe;
        QString text;
    };
    auto job = std::make_shared<Job>();
    const BackupWarningInput in = backupWarningInput();
    QThreadPool::globalInstance()->start([job, in] {
        job->probe = cfRunServerProbe(in.server, in.connectionString, in.marker);
        job->text = backupWarningAfterProbe(in, job->probe);
        job->finished.store(true, std::memory_order_release);
    });
    // The answer is picked up on the UI thread; it goes with the context when that closes.
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, job, done] {
        if (!job->finished.load(std::memory_order_acquire)) return;
        poll->stop();
        poll->deleteLater();
        if (job->probe.connected) pblnNormalVer = job->probe.normalVer;
        done(job->text);
    });
    poll->start();
}

}  // namespace bokla
