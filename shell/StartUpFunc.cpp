/*
 * Services shared by start-up and the separate tool programs: named mutexes, database connections,
 * log rows, files and folders, progress texts and the warning of a failed backup. Most functions
 * stand alone and read the settings or the program folder at the moment of the call. The backup
 * warning is built in stages: backupWarningInput gathers settings and globals, a server probe
 * follows, and backupWarningAfterProbe decides the text from these two. The direct and the
 * worker-thread form share the first and the last stage, and both write pblnNormalVer on the
 * calling side.
 */
#include "shell/StartUpFunc.h"

#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QHash>
#include <atomic>
#include <mutex>

#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"

namespace bokla {

namespace {
// The name is appended without a separator, so this relies on GetPath ending with "/".
QString programPath(const QString& name) { return GetPath() + name; }

// A read-only file is made writable first, because some platforms refuse to delete it otherwise. A
// missing file is no error, and a failed removal is not reported.
void removeFile(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::WriteUser);
    QFile::remove(path);
}
}  // namespace

bool cfMutexFree(const QString& name) { return winsys::mutexFree(name); }
bool cfMutexTake(const QString& name) { return winsys::mutexTake(name); }

QString cfGetPgBinPath() {
    QString p = cfIni_WR(QStringLiteral("Database"), QStringLiteral("PgBin"), QString(), 1);
    if (p.isEmpty()) {
        if (QFileInfo::exists(programPath(QStringLiteral("pg_dump")))) {
            p = GetPath();
        } else {
            // Kept for the life of the process, so pg_config is run once at most; the settings
            // entry and the program folder are looked at again on each call.
            static QString configured;
            if (configured.isEmpty()) {
                QProcess pc;
                pc.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
                // A pg_config that cannot be started, hangs for 10 seconds or ends with an error
                // leaves the value empty.
                if (pc.waitForFinished(10000) && pc.exitCode() == 0)
                    configured = QString::fromLocal8Bit(pc.readAllStandardOutput()).trimmed();
                // The fallback is stored too, so a failed pg_config is not tried again.
                if (configured.isEmpty()) configured = QStringLiteral("/usr/lib/postgresql/15/bin");
            }
            p = configured;
        }
    }
    // "/opt/pg/bin" becomes "/opt/pg/bin/", so a program name can be appended directly.
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString cfGetBackupPasswordStored() { return archive::backupPasswordStored(); }

void cpGetDbServerPort(QString& host, QString& port) {
    // The server of the settings file wins; the data source is asked for the host only when that
    // entry is empty. An empty answer of cfCheckLocalHost means this machine and is written out as
    // "localhost".
    const QString server = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    if (server.isEmpty())
        host = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Servername"));
    else if (cfCheckLocalHost(server).isEmpty())
        host = QStringLiteral("localhost");
    else
        host = server;
    // The port comes from the data source even when the host came from the settings file.
    port = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port"));
    if (port.isEmpty()) port = QStringLiteral("5432");
}

int cfExecAndWait(const QStringList& argv, bool show, const QProcessEnvironment& env) {
    return winsys::execAndWait(argv, cfGetAppPath(), env, show);
}

// Works on a connection of its own, so the row does not depend on the state of the main one.
// Nothing is caught here: an exception of the connection or the insert reaches the caller.
void cpSetVerUpLog(const QString& step, const QString& details, const std::exception* error) {
    db::Connection con;
    con.open(cfDbConnecString(QString(), QString()));
    db::Query q(con);
    q.setSql(
        QStringLiteral("insert into verup_log (syori_date, ip, kino_id, kino, naiyo)  values (now(), :ip, :kino_id, "
                       ":kino, :naiyo); "));
    q.bind(QStringLiteral("ip"), cfGetLocalIP());
    q.bind(QStringLiteral("kino"), step);
    if (!error) {
        q.bind(QStringLiteral("kino_id"), QStringLiteral("0"));
        q.bind(QStringLiteral("naiyo"), details);
    } else {
        // The details, then the error's reason on a line of its own: a reader of the log wants
        // neither the program's type names nor separators (no stack trace exists to follow).
        QString text = details;
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        // kino_id tells the rows apart: "0" for a plain step, "1" for an error. Details "drop "
        // with the error "timeout" are stored as "drop", a line break and "timeout".
        q.bind(QStringLiteral("kino_id"), QStringLiteral("1"));
        q.bind(QStringLiteral("naiyo"), text + QStringLiteral("\r\n") + QString::fromUtf8(error->what()));
    }
    q.exec();
    con.close();
}

void cpConnectDataBase(const QString& database, std::unique_ptr<db::Connection>& connection, const QString& server) {
    // A pointer already set is kept, whatever database it was opened for; to change databases,
    // call cpDisConnectDataBase first.
    if (connection) return;
    auto c = std::make_unique<db::Connection>();
    try {
        c->open(cfDbConnecString(server, database));
        // Handed over only after open succeeded. After a failure the pointer is still null and the
        // error is in the log, so callers must test the pointer.
        connection = std::move(c);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

void cpOpenSettingsDatabase(db::Connection& connection, const QString& database) {
    // Must come before cfDbConnecString, which builds the login from what is loaded here.
    cpLoadDatasourceCredentials();
    const QString server =
        cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    connection.open(cfDbConnecString(server, database));
    // Only the address is kept, so the caller's object must outlive every use of pconMain. As this
    // follows open, an exception leaves the former main connection in place.
    pconMain = &connection;
}

void cpDisConnectDataBase(std::unique_ptr<db::Connection>& connection) {
    if (!connection) return;
    try {
        if (connection->isOpen()) connection->close();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    // Reached even when close has thrown, so the pointer is empty afterwards and cpConnectDataBase
    // can open a new connection.
    connection.reset();
}

void cpUseInstallationOdbc() {
    const QString dir = GetPath() + QStringLiteral("odbc");
    // An ODBCSYSINI set from outside wins, and without an odbcinst.ini in the program folder the
    // system's own configuration stays in force.
    if (!qEnvironmentVariableIsEmpty("ODBCSYSINI") || !QFileInfo::exists(dir + QStringLiteral("/odbcinst.ini"))) return;
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    // Judged separately from the driver list: an ODBCINI already set stays, even when ODBCSYSINI
    // was just pointed to the program folder.
    if (qEnvironmentVariableIsEmpty("ODBCINI") && QFileInfo::exists(dir + QStringLiteral("/odbc.ini")))
        qputenv("ODBCINI", QFile::encodeName(dir + QStringLiteral("/odbc.ini")));
}

QString cfGetAppPath() {
    // "/opt/app//" becomes "/opt/app"; the length test keeps a lone "/" from becoming empty.
    QString p = GetPath();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// mkdir makes the last level only: with a missing parent folder nothing is created, and the caller
// is not told.
void cpCheckExistsAndCreateDirectory(const QString& folder) {
    if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
}

void cpDeleteDirectory(const QString& folder) {
    // Trailing slashes go first so that a link to a folder is recognised as a link below and not
    // taken for the folder it points to.
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    QFileInfo fi(f);
    // A link is left alone together with its target; a plain file or a missing folder is ignored.
    if (!fi.exists() || !fi.isDir() || fi.isSymLink()) return;
    // Read-only entries must not stop the removal.
    QDirIterator it(f, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // Setting permissions on a link would change its target, which may lie outside this
        // folder. A folder also needs the execute right, without which its entries cannot be
        // reached.
        if (!QFileInfo(p).isSymLink())
            QFile::setPermissions(p, QFile::permissions(p) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
    }
    QDir(f).removeRecursively();
}

QString cfGetTmpDbDataIoDir() {
    const QString dir = GetPath() + QStringLiteral("tmpdbdataio");
    // Each call wipes what the previous one left, so results must be taken out of the folder
    // before this is called again.
    cpDeleteDirectory(dir);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/');
}

// False means that the folder is missing or unreadable; true with an empty list means that no file
// matched. The list holds bare names in name order, so callers must put the folder in front again.
bool cfGetFileList(QWidget*, QStringList& list, const QString& folder, const QString& mask) {
    list.clear();
    QDir d(folder);
    if (!d.exists() || !d.isReadable()) return false;
    list = d.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Name);
    return true;
}

void cpMoveFileTo(const QString& source, const QString& destFolder, const QString& destName) {
    const QString dest = QDir(destFolder).filePath(destName);
    // QFile::rename and QFile::copy do not overwrite, so an existing destination has to go first.
    removeFile(dest);
    // Where renaming fails, the file is copied, and the source is removed only after the copy
    // succeeded.
    if (!QFile::rename(source, dest) && QFile::copy(source, dest)) QFile::remove(source);
}

void cpCopyFileTo(const QString& source, const QString& destFolder, const QString& destName) {
    const QString dest = QDir(destFolder).filePath(destName);
    // QFile::copy fails on an existing destination.
    removeFile(dest);
    QFile::copy(source, dest);
}

// Returns the number of entries, or -1 on failure, which keeps a failed query apart from an empty
// list.
int cfGetProcessList(QStringList& list) {
    if (!winsys::processList(list)) {
        list.clear();
        return -1;
    }
    return int(list.size());
}

bool cfWaitMesProgress(TfWaitMes* progress, const QString& text) {
    // Lets a waiting click on the cancel button arrive first, so that LoopFlg is current when it
    // is tested below.
    QCoreApplication::processEvents();
    // Without a dialog there is nothing to cancel, so the work goes on.
    if (!progress) return true;
    if (!progress->LoopFlg) return false;
    // An empty text only asks whether to go on and leaves the shown text as it is.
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
    // The second pass shows the new text at once. A cancel that arrives here is reported by the
    // next call, not by this one.
    QCoreApplication::processEvents();
    return true;
}

namespace {
// What the status-bar warning needs from the settings, read on the UI thread.
struct BackupWarningInput {
    // Copies of everything the check needs, so a worker thread has no reason to read the settings
    // file or a global.
    QString server, connectionString, adminConnectionString, marker, clientKey, folder, mask, archiveKey;
    bool backupOn = false;
};

BackupWarningInput backupWarningInput() {
    BackupWarningInput in;
    cpLoadDatasourceCredentials();
    in.server = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    in.connectionString = cfDbConnecString(in.server, pstrDBNameStem);
    // A centre school's role finds the marker through "postgres".
    in.adminConnectionString = cfDbConnecString(in.server, QStringLiteral("postgres"));
    // A server that holds a database of this name is not a "normal" one; the probe sets normalVer
    // from its absence.
    in.marker = pstrDBNameStem + QStringLiteral("999");
    in.clientKey = cfGetClientKey();
    in.backupOn =
        cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Backup"), QString(), 1).toUpper() == QLatin1String("ON");
    in.folder = cfGetUserDataPath() + QStringLiteral("AutoBackup");
    in.archiveKey = cfGetBackupPasswordStored();
    // A date text of the form yyyy/mm/dd loses its slashes and leaves eight digits. With the six
    // open places this makes the fourteen of cfGetAutoBackupMask, narrowed to today.
    in.mask = QStringLiteral("BoklaV7R1_") + cfDateStr(QDate::currentDate()).remove(QLatin1Char('/')) +
              QStringLiteral("??????") + QStringLiteral(".kzp7");
    return in;
}

// The check is asked every minute: an archive read once is not read again while its size
// and time stay the same.
bool archiveFinished(const QFileInfo& f, const QString& key) {
    // Guards the table, as the UI thread and a worker may ask at the same time.
    static std::mutex lock;
    static QHash<QString, std::pair<QString, bool>> seen;
    // Size, time and key form the stamp, so a growing file, a replaced file or a changed password
    // each cause a new reading. A negative result is remembered in the same way.
    const QString stamp = QString::number(f.size()) + QLatin1Char('/') +
                          QString::number(f.lastModified().toMSecsSinceEpoch()) + QLatin1Char('/') + key;
    {
        // Held for the lookup only: reading an archive can take long and must not block the other
        // thread. Two threads may then read the same archive, which costs time but does not harm
        // the table.
        std::lock_guard<std::mutex> l(lock);
        const auto it = seen.constFind(f.absoluteFilePath());
        if (it != seen.constEnd() && it->first == stamp) return it->second;
    }
    const bool whole = cfBackupArchiveFinished(f.absoluteFilePath(), key);
    std::lock_guard<std::mutex> l(lock);
    // insert replaces the entry of the same path, so there is one stamp per archive.
    seen.insert(f.absoluteFilePath(), {stamp, whole});
    return whole;
}

// After the connection test: the centre-server client check and today's archives. No
// globals, so it may run on a worker thread.
QString backupWarningAfterProbe(const BackupWarningInput& in, const TServerProbe& probe) {
    // A server that cannot be reached gives no warning here; that is not a backup failure.
    if (!probe.connected) return QString();
    // The client kind is asked only where the marker database was found; clients of kind "1" get
    // no warning there.
    if (!probe.normalVer && cfServerClientKind(in.server, in.clientKey) == QLatin1String("1")) return QString();
    if (!in.backupOn) return QString();
    QDir().mkpath(in.folder);
    // Only archives that exist are judged: a day without an archive gives no warning.
    const QFileInfoList files = QDir(in.folder).entryInfoList({in.mask}, QDir::Files);
    for (const QFileInfo& f : files)
        if (!archiveFinished(f, in.archiveKey)) return QStringLiteral("※自動バックアップが失敗した可能性があります。");
    return QString();
}
}  // namespace

QString cfGetAutoBackupWarning() {
    // While another program holds this name no answer is given, and neither the settings nor the
    // server are touched.
    if (!cfMutexFree(QStringLiteral("BoklaBk"))) return QString();
    const BackupWarningInput in = backupWarningInput();
    const TServerProbe probe = cfProbeServer(in.server);
    // An unreachable server says nothing about its kind, so the former value stays.
    if (probe.connected) pblnNormalVer = probe.normalVer;
    return backupWarningAfterProbe(in, probe);
}

void cpGetAutoBackupWarningAsync(QObject* context, std::function<void(const QString&)> done) {
    if (!cfMutexFree(QStringLiteral("BoklaBk"))) {
        // Here done runs before this function returns; callers must be ready for that.
        done(QString());
        return;
    }
    // Owned by the worker and the timer together. If the context closes first, the worker still
    // has a valid place to write to.
    struct Job {
        std::atomic<bool> finished{false};
        TServerProbe probe;
        QString text;
    };
    auto job = std::make_shared<Job>();
    // Read before the worker starts, because this step uses the settings file and globals.
    const BackupWarningInput in = backupWarningInput();
    QThreadPool::globalInstance()->start([job, in] {
        // cfRunServerProbe is called directly: cfProbeServer reads globals and would start a
        // second worker and an event loop.
        job->probe = cfRunServerProbe(in.server, in.connectionString, in.marker, in.adminConnectionString);
        job->text = backupWarningAfterProbe(in, job->probe);
        // Stored last. Its release pairs with the acquire in the timer, so probe and text are
        // complete once the flag is seen.
        job->finished.store(true, std::memory_order_release);
    });
    // The answer is picked up on the UI thread; it goes with the context when that closes.
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, job, done] {
        if (!job->finished.load(std::memory_order_acquire)) return;
        // Stopped before done is called: should done run an event loop, another tick would call it
        // a second time. The timer is executing this slot, hence deleteLater rather than delete.
        poll->stop();
        poll->deleteLater();
        if (job->probe.connected) pblnNormalVer = job->probe.normalVer;
        done(job->text);
    });
    poll->start();
}

// ---- What the separate programs share.

bool cfReadFileVersion(TVersionInfo& info, const QString& file) {
    // The reader leaves the text alone without a resource and empties it without the entry.
    const QString untouched = QStringLiteral("\x01");
    QString text = untouched;
    try {
        cfGetVerInfoItem(3, file, text);
    } catch (const std::exception&) {
        return false;  // a resource without translation
    }
    // The marker is still there, so nothing was read.
    if (text == untouched) return false;
    if (text.isEmpty()) return true;
    // Cleared so that a short version keeps no numbers of an earlier file.
    info = TVersionInfo();
    const QStringList parts = text.split(QLatin1Char('.'));
    // One part that is no number turns the whole version into text: "7.1b.0" goes to StringVersion
    // and the four numbers stay 0.
    bool allNumbers = true;
    for (const QString& p : parts)
        if (!cfInt_Chk(p)) allNumbers = false;
    if (allNumbers) {
        // "7.1" gives Major 7 and Minor 1 and leaves the others 0; a fifth part is ignored.
        quint32* numbers[4] = {&info.Major, &info.Minor, &info.Revision, &info.Build};
        for (int i = 0; i < 4 && i < parts.size(); ++i) *numbers[i] = parts.at(i).toUInt();
    } else {
        info.StringVersion = parts.mid(0, 4).join(QLatin1Char('.'));
    }
    return true;
}

bool cfFormatPlaceholders(const QString& pattern, const QString& t1, const QString& t2, const QString& t3,
                          const QString& t4, const QString& t5, QString& out) {
    out = pattern;
    const QString* texts[5] = {&t1, &t2, &t3, &t4, &t5};
    // The replacements run one after another over the growing result: "%1-%2" with "a" and "b"
    // gives "a-b", and a "%2" inside the first text is filled in as well.
    for (int i = 0; i < 5; ++i) out.replace(QLatin1Char('%') + QString::number(i + 1), *texts[i]);
    return true;
}

void cpStartProgram(const QString& path) { QProcess::startDetached(path, {}, QFileInfo(path).absolutePath()); }

const QStringList& cfToolMutexNames() {
    static const QStringList names = {QStringLiteral("BoklaPilot"),  QStringLiteral("BoklaBoot"),
                                      QStringLiteral("BoklaDesk"),   QStringLiteral("BoklaBk"),
                                      QStringLiteral("BoklaBkCopy"), QStringLiteral("BoklaVersion"),
                                      QStringLiteral("BoklaSync")};
    return names;
}

bool cfAllToolsIdle() {
    // Stops at the first name in use. The names are tested and not taken, so the answer holds for
    // this moment only.
    for (const QString& name : cfToolMutexNames())
        if (!cfMutexFree(name)) return false;
    return true;
}

bool cfGetAutoBackupMask(QString& mask) {
    // Fourteen open places for date and time. backupWarningInput builds its mask of today on the
    // same pattern, so both must change together.
    mask = QStringLiteral("BoklaV7R1_??????????????.kzp7");
    return true;
}

void cpTrimLogs() {
    db::Connection con;
    con.open(cfDbConnecString(QString(), QString()));
    db::Query q(con);
    // PostgreSQL reads the quoted text as an interval, so adding a negative one gives the limit.
    // An exception in one statement skips those after it.
    for (const char* sql : {"delete from verup_log where syori_date < now() + '-2 months' ",
                            "delete from syserr_log where syori_date < now() + '-1 months' ",
                            "delete from operation_log where syori_date < now() + '-1 months' "}) {
        q.setSql(QString::fromLatin1(sql));
        q.exec();
    }
    con.close();
}

}  // namespace bokla
