/*
 * Makes one automatic backup and reports the outcome as a TVaultResult. cpAutoBackupRun first
 * takes the run's mutex, then checks the server, the database name and the kind of machine, and
 * only after that purges the history and has the archive written into the AutoBackup folder. The
 * purge swaps pconMain for a connection of its own while it runs. Failures go through failed(),
 * which logs the reason; a busy or refused run writes no log row here.
 */
#include "tools/data/BoklaVault/BackupMain.h"

#include <QDir>

#include "foundation/Func2.h"
#include "foundation/FuncBook.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"

namespace bokla::vault {

std::function<QString()> gServerClientKind = [] {
    QString kind;
    cfGetServerClientKbn(kind);
    return kind;
};

namespace {
TVaultResult failed(const QString& why) {
    cpSetSysErrLog2(nullptr, QStringLiteral("automatic backup: ") + why);
    return vrFailed;
}

// The purge runs on a connection of its own made the main one; the caller's comes back.
void purgeHistory() {
    db::Connection* const before = pconMain;
    // The destructor runs on a normal return and on a throw alike, so pconMain does not stay
    // pointed at the local con after the purge.
    struct Restore {
        db::Connection* c;
        ~Restore() { pconMain = c; }
    } restore{before};
    cpLoadDatasourceCredentials();
    db::Connection con;
    con.open(cfDbConnecString(QString(), QString()));
    pconMain = &con;
    cpPurgeHistory();
    con.close();
}
}  // namespace

QString cfAutoBackupName(const QDateTime& at) {
    return QStringLiteral("BoklaV7R1_") + at.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString cfAutoBackupFolder() {
    cpCheckExistsAndCreateDirectory(cfGetUserDataPath());
    const QString folder = cfGetUserDataPath() + QStringLiteral("AutoBackup/");
    cpCheckExistsAndCreateDirectory(folder);
    return folder;
}

TVaultResult cpAutoBackupRun() {
    if (!cfMutexTake(QStringLiteral("BoklaBk"))) return vrBusy;
    if (!cfServerAndDBConnectTest2()) return failed(QStringLiteral("the database server did not answer"));
    if (cfDataBaseNameInitialize(QString()) == -1) return failed(QStringLiteral("no database name"));
    // gServerClientKind is asked only when this is the centre server program, because && stops at
    // the first false; both must hold for the run to be refused.
    if (ProgramIsCenterServer() && gServerClientKind().toUpper() == QLatin1String("1")) {
        cfMsgBox2(QStringLiteral("センターサーバー機ではこの機能は使えません。"), QString(), QString(), mtInformation,
                  mbOK, QString());
        return vrRefused;
    }
    // History that must not be kept is gone before the dump; without the purge no archive.
    try {
        purgeHistory();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return failed(QStringLiteral("history purge failed"));
    }
    const QString folder = cfAutoBackupFolder();
    const QString name = cfAutoBackupName(QDateTime::currentDateTime());
    if (cfDataBaseNameInitialize(QString()) == -1) return failed(QStringLiteral("no database name"));
    const QString work = cfGetTmpDbDataIoDir();
    if (!QDir(work).exists()) return failed(QStringLiteral("work folder not made: ") + work);
    QString error;
    // Starts as a failure: a throw from the backup leaves -1 here, so it passes through the same
    // folder clean-up and the same rc test as a bad return.
    int rc = -1;
    try {
        rc = cfDataBaseBackup(nullptr, folder, name, false, nullptr, error);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    cpDeleteDirectory(work);
    // The archive of this run is whole or absent (the backup routine makes sure); the older
    // ones are never touched here.
    if (rc != 1) return failed(QStringLiteral("archive not made: ") + folder + name);
    return vrDone;
}

}  // namespace bokla::vault
