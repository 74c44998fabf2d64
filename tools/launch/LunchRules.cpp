/*
 * Works out what is due and what is to be done, and returns it as values; nothing here starts a
 * program, deletes an archive or copies a file. The switches are read from the settings and go
 * with the current second into fStepsDue, whose list is in running order. Two predicates then tell
 * for a step whether it needs the database and whether a centre's host leaves it out.
 */
#include "tools/launch/LunchRules.h"

#include <tuple>

#include "foundation/Barcode.h"
#include "foundation/SettingsFile.h"

namespace bokla::launch {

int fNextSec(int sec) { return sec >= kCycle - 1 ? 0 : sec + 1; }

TLunchSwitches fReadSwitches() {
    auto read = [](const char* key, const QString& fallback = QString()) {
        return cfIni_WR(QStringLiteral("Luncher"), QString::fromLatin1(key), fallback, 1);
    };
    return {read("Backup"),     read("BackupRun", QStringLiteral("1")),
            read("BackupSend"), read("BackupSendRun", QStringLiteral("20")),
            read("UpdateMain"), read("Sync")};
}

int fRunSecond(const QString& value, int fallback) { return cfInt_Chk(value) ? value.toInt() : fallback; }

QList<TLunchStep> fStepsDue(int sec, const TLunchSwitches& s) {
    // The schedule compares the switches exactly: "on" is not "On".
    const QString on = QStringLiteral("On");
    QList<TLunchStep> due;
    if (sec == fRunSecond(s.backupRun, 1) && s.backup == on) due << TLunchStep::Backup;
    if (sec == fRunSecond(s.backupSendRun, 20)) due << TLunchStep::BackupSend;
    if (sec == 60) {
        due << TLunchStep::CopyStartup;
        if (s.updateMain == on) due << TLunchStep::UpdateMain;
    }
    // Seconds 120, 420, 720, 1020, 1320 and 1620 of the cycle.
    if (sec % 300 == 120 && s.sync == on) due << TLunchStep::Sync;
    return due;
}

bool fNeedsDatabase(TLunchStep step) { return step != TLunchStep::CopyStartup; }

bool fSkippedOnCentreHost(TLunchStep step) {
    return step == TLunchStep::Backup || step == TLunchStep::BackupSend || step == TLunchStep::Sync;
}

TArchivePlan fPlanArchives(const QStringList& names, const QDate& today) {
    TArchivePlan plan;
    const int todayN = today.toString(QStringLiteral("yyyyMMdd")).toInt();
    const QString month = today.toString(QStringLiteral("yyyyMM"));
    // Dates as yyyymmdd numbers sort like the days. On the 20th the limit is the 13th: an archive
    // of the 12th goes, one of the 13th stays. In the first seven days the limit lies in the month
    // before, so nothing is removed.
    const int limit = today.addDays(-7).toString(QStringLiteral("yyyyMMdd")).toInt();
    const QString prefix = QStringLiteral("BoklaV7R1_");
    for (const QString& name : names) {
        if (!name.startsWith(prefix)) continue;
        const QString d = name.mid(prefix.size(), 8);
        const QString t = name.mid(prefix.size() + 8, 6);
        if (d.size() != 8 || t.size() != 6 || !cfInt_Chk(d) || !cfInt_Chk(t)) continue;
        const int dn = d.toInt();
        if (dn > plan.newest) plan.newest = dn;
        // Only archives of this month older than seven days; earlier months stay.
        if (d.left(6) == month && dn < limit) plan.remove << name;
    }
    // With no matching name newest is still 0 and the backup is due; an archive dated today ends
    // that.
    plan.backupDue = plan.newest < todayN;
    return plan;
}

TStartupCopy fStartupCopyAction(bool exeRead, const TVersionInfo& exe, bool pendingRead, const TVersionInfo& pending) {
    if (!exeRead || !pendingRead) return TStartupCopy::Nothing;
    const auto key = [](const TVersionInfo& v) { return std::make_tuple(v.Major, v.Minor, v.Revision, v.Build); };
    if (key(exe) == key(pending) && exe.StringVersion == pending.StringVersion) return TStartupCopy::RemovePending;
    // A version that is no number cannot be shown to be newer.
    if (!exe.StringVersion.isEmpty() || !pending.StringVersion.isEmpty()) return TStartupCopy::RefuseOlder;
    return key(pending) > key(exe) ? TStartupCopy::Copy : TStartupCopy::RefuseOlder;
}

}  // namespace bokla::launch
