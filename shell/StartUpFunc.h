#pragma once
// Backups and restores, the PostgreSQL client programs, version-up log, table drop,
// connections by database name, folders, files, processes and named mutexes.
#include <QProcessEnvironment>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

#include "foundation/db/Connection.h"

class QObject;
class QWidget;

namespace bokla {

class TfWaitMes;
namespace db {
class Query;
}

// Named mutexes shared by the programs of the installation.
bool cfMutexFree(const QString& name);
bool cfMutexTake(const QString& name);

// 1 done, 0 cancelled, -1 failed (error text set). The archive is folder/name.kzp7.
int cfDataBaseBackup(QWidget* owner, const QString& folder, const QString& name, bool usePacker, TfWaitMes* progress,
                     QString& errorText);
// The progress dialog of a backup screen (the main form's, else one of its own) and the
// work folder of the dump, started here and closed and removed however the backup ends.
class TBackupProgress {
public:
    TBackupProgress(QWidget* owner, const QString& work, bool cancellable);
    ~TBackupProgress();
    TBackupProgress(const TBackupProgress&) = delete;
    TBackupProgress& operator=(const TBackupProgress&) = delete;
    TfWaitMes* wait() const { return mWait; }

private:
    std::unique_ptr<TfWaitMes> mOwn;
    TfWaitMes* mWait = nullptr;
    QString mWork;
};
bool cfDumpAndZip(const QString& folder, const QString& name);
bool cfDumpToPacker(const QString& folder, const QString& name);

// The generated scripts ("DbBackup.sh", "DbRestore.sh" in the program folder) take the
// database user and the database name as arguments; the database password (PGPASSWORD)
// and an archive password (BOKLA_ARCHIVE_PASSWORD, scrambled form) reach them only through
// the environment that cfExecDbBatch gives them, and each program of a pipe keeps only its
// own. They stop at the first failing step. The backups themselves run pg_dump and
// BoklaPack directly (cfDumpAndZip, cfDumpToPacker): a failed pg_dump is a failed backup.
bool cfMakePackerBackupBat(const QString& folder, const QString& name, QString& batPath);
bool cfMakeArchiveRestoreBat(const QString& archivePath, const QStringList& psqlArgs, const QString& archivePassword,
                             QString& batPath);
bool cfMakeSqlRestoreBat(const QString& dumpPath, const QStringList& psqlArgs, QString& batPath);
// Runs a generated script for a database (empty: the main database); its exit code.
int cfExecDbBatch(const QString& batPath, const QString& database = QString(),
                  const QString& archivePassword = QString());

void cpGetDbServerPort(QString& host, QString& port);
// Starts argv (no shell) in the program folder and waits; the exit code, -1 when it could
// not be started. Hidden runs discard the program's output.
int cfExecAndWait(const QStringList& argv, bool show = false, const QProcessEnvironment& env = QProcessEnvironment());

// The folder of pg_dump and psql, with a trailing "/": [Database] "PgBin" of the settings
// file; else the program folder when it holds pg_dump; else pg_config --bindir.
QString cfGetPgBinPath();
// The archive password of backups, scrambled as stored ([Archive] "Password").
QString cfGetBackupPasswordStored();
// A backup archive that holds a whole dump: it opens with the password (stored form) or
// the former built-in one, and its entry ends with pg_dump's end line. Whatever its size.
// Touches no global and logs nothing, so it may run on a worker thread.
bool cfBackupArchiveFinished(const QString& archivePath, const QString& passwordStored);

// The whole restore of a backup archive into a database. The archive's entry must be
// encrypted with the archive password (stored form; empty: the installation's) and hold a
// dump as pg_dump writes it (no psql commands, at least one table, its end line, within
// the size limit); it is checked whole before the database is touched. Then the old tables
// are dropped and the dump loaded, streamed from BoklaUnpack into psql, in one transaction
// run as the load role of the program's user (cfRestoreLoadRoleOf: no member of anything
// that reaches a database, owner of no database; the old tables are handed to it first)
// and committed only after the whole dump was read. An archive that opens only with the former
// built-in password (anyone can make one) is loaded only when confirmLegacy, asked after the
// check, says yes; without it such an archive is refused. 1 done; 0 not confirmed; -1 failed
// (error text set). Unless 1, the database is as before.
int cfRestoreArchive(const QString& archivePath, const QString& database, const QString& archivePassword,
                     QString& errorText, const std::function<bool()>& confirmLegacy = {});
// Removes what killed backups and restores left in the work folder; called once at start-up.
void cpRemoveBackupLeftovers();

// Version-up log row; error may be null.
void cpSetVerUpLog(const QString& step, const QString& details, const std::exception* error = nullptr);

bool cfGetTableList(db::Query& query, QStringList& list);
bool cfDropAllTables(const QString& database, db::Connection* connection = nullptr);
void cpConnectDataBase(const QString& database, std::unique_ptr<db::Connection>& connection,
                       const QString& server = QString());
void cpDisConnectDataBase(std::unique_ptr<db::Connection>& connection);
// The database of the settings' server (the credentials read first), opened for a tool
// program and made the main connection; throws when it cannot be opened.
void cpOpenSettingsDatabase(db::Connection& connection, const QString& database);

// The data sources of the installation: unless the environment names an ODBC configuration,
// the one in the program folder ("odbc/odbcinst.ini", "odbc/odbc.ini") is used. Runs
// before the first database call.
void cpUseInstallationOdbc();

// The program folder without a trailing "/".
QString cfGetAppPath();
void cpCheckExistsAndCreateDirectory(const QString& folder);
void cpDeleteDirectory(const QString& folder);
// "tmpdbdataio" under the program folder, emptied; with a trailing "/".
QString cfGetTmpDbDataIoDir();
bool cfGetFileList(QWidget* parent, QStringList& list, const QString& folder, const QString& mask);
void cpMoveFileTo(const QString& source, const QString& destFolder, const QString& destName);
void cpCopyFileTo(const QString& source, const QString& destFolder, const QString& destName);
int cfGetProcessList(QStringList& list);

bool cfWaitMesProgress(TfWaitMes* progress, const QString& text);
bool cfWaitMesProgress2(TfWaitMes* progress, const QString& text);

// The status-bar warning of a failed automatic backup of today, or empty.
QString cfGetAutoBackupWarning();
// The same with the connection test on a worker thread: done gets the text on the UI
// thread, unless the context is gone by then.
void cpGetAutoBackupWarningAsync(QObject* context, std::function<void(const QString&)> done);

// ---- What the separate programs share: versions, program starts, the family of programs.

// A file's version: four numbers with an empty text, or numbers 0 and the text.
struct TVersionInfo {
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 Revision = 0;
    quint32 Build = 0;
    QString StringVersion;
};
// The file's FileVersion split into the record; false without a version resource or
// translation, true with the record as passed when the resource has no FileVersion.
bool cfReadFileVersion(TVersionInfo& info, const QString& file);
// "%1" to "%5" of the pattern replaced by the five texts, in that order.
bool cfFormatPlaceholders(const QString& pattern, const QString& t1, const QString& t2, const QString& t3,
                          const QString& t4, const QString& t5, QString& out);
// Starts the program with no arguments in its own folder; no wait, no sign of a failure.
void cpStartProgram(const QString& path);
// The single-instance names of the system's programs, in the order they are tested.
const QStringList& cfToolMutexNames();
// True when no program of the family runs (the caller's own names count as free).
bool cfAllToolsIdle();
// The file mask of the automatic backups' archives.
bool cfGetAutoBackupMask(QString& mask);
// The version-up log older than two months and the error and operation logs older than a
// month deleted, on a connection of its own; a failure throws.
void cpTrimLogs();

}  // namespace bokla
