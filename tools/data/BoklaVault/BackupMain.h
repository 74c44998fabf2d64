#pragma once
// The daily automatic backup of the main database: the history purge the library's
// privacy level asks for, then an encrypted archive in "UserData/AutoBackup".
#include <QDateTime>
#include <QString>
#include <functional>

namespace bokla::vault {

// The run's outcome, also the program's exit code: the launcher ignores it, a person or a
// script reading it can tell a failed backup from a made one.
enum TVaultResult { vrDone = 0, vrFailed = 1, vrRefused = 2, vrBusy = 3 };

// "BoklaV7R1_" and the local time as yyyymmddhhnnss; the backup adds ".kzp7".
QString cfAutoBackupName(const QDateTime& at);
// The folder of the automatic archives (created when missing), with a trailing "/".
QString cfAutoBackupFolder();

// The whole run. A failure leaves a row in the error log; older archives stay as they were.
TVaultResult cpAutoBackupRun();

// Whether this computer hosts the database ("1"); tests answer for the lookup.
extern std::function<QString()> gServerClientKind;

}  // namespace bokla::vault
