#pragma once
// The launcher's rules without a window: the 1800-second cycle and the steps due at a
// second of it, the pruning of the automatic archives by name, and the renewal of the
// start-up program from its pending copy.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "shell/StartUpFunc.h"

namespace bokla::launch {

// The cycle: 1, 2, ..., 1799, 0, 1, ...
constexpr int kCycle = 1800;
int fNextSec(int sec);

enum class TLunchStep { Backup, BackupSend, CopyStartup, UpdateMain, Sync };

// The "Luncher" values the schedule reads, as they stand in the settings file.
struct TLunchSwitches {
    QString backup, backupRun, backupSend, backupSendRun, updateMain, sync;
};
TLunchSwitches fReadSwitches();
// A second of the cycle from its setting; a value that is not an integer gives the fallback.
int fRunSecond(const QString& value, int fallback);
// The steps due at that second, in the order they run. A switch read before the database
// test (backup, version-up, sync) is already looked at; the backup transfer looks at its
// own after the test.
QList<TLunchStep> fStepsDue(int sec, const TLunchSwitches& s);
// Whether the step needs the database to answer; whether the database host of a centre
// installation skips it.
bool fNeedsDatabase(TLunchStep step);
bool fSkippedOnCentreHost(TLunchStep step);

// Of the automatic archives' names (the archive mask's matches): those to delete and
// whether today's backup is still to be made.
struct TArchivePlan {
    QStringList remove;
    int newest = 0;  // yyyymmdd of the newest archive, 0 for none
    bool backupDue = true;
};
TArchivePlan fPlanArchives(const QStringList& names, const QDate& today);

// What the pending copy "BoklaBoot.eee" does to "BoklaBoot.exe".
enum class TStartupCopy { Nothing, RemovePending, Copy, RefuseOlder };
// Unreadable versions: nothing. Equal: the pending copy goes. Newer: copied over. Older: a
// downgrade, refused (the pending copy goes, the installed program stays).
TStartupCopy fStartupCopyAction(bool exeRead, const TVersionInfo& exe, bool pendingRead, const TVersionInfo& pending);

}  // namespace bokla::launch
