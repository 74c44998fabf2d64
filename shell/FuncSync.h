#pragma once
// Online-catalogue sync: whether syncing applies on this workstation, the backlog of rows
// still to send, resending a whole library, and the sync tool's connection string.
#include <QProcessEnvironment>
#include <QString>

namespace bokla {

// The current library's sync3_flag (non-zero: the service is not used); 1 without a row.
int cfIsSyncUnused();
int cfIsSyncUnused(const QString& libId);
// [Luncher] "Sync_m30" is not exactly "On".
bool cfIsSyncM30Off();
// [Luncher] "Sync" is not exactly "On".
bool cfIsSyncOff();
// The library's MARC source is the local MARC database (marc_select 2).
bool cfIsMarcDbSelect();
bool cfIsMarcDbSelect(const QString& libId);
// The check page address: [Luncher] "SyncCheckHost" + "/opcheck/check.html"; empty while
// that is unset (the service then counts as unreachable).
QString cfSyncCheckAddress();
// True unless the check page itself answered (status 200, no redirect, and the text of
// [Luncher] "SyncCheckText" in the page when that is set).
bool cfIsSyncUnreachable();
bool cfIsSyncUnreachable(const QString& libId);
// The login screen's question, asked before anyone is logged in: is sync due for any
// library of the database? all: every switch; otherwise the settings, sync3_flag only.
// A database error logs and answers false.
bool cfLoginSyncDue(bool all);
// Valid loans and copies still to send, over all libraries; 0 on any error.
int cfGetUnsyncCount();
// Marks the current library's valid loans, copies and places for sending again.
void cpSetSyncFlgAll();
// The tables cpSetSyncFlgAll marks (each with lib_id, valid_flg and sync_flg).
extern const QStringList kSyncFlgTables;
// The tool's own connection string, without the password: the tool gets that through
// its environment (cfSyncToolEnvironment), never on a command line.
void cfSyncConnectString(const QString& server, QString& connectionString);
// The environment for the sync tool's process: the database password as PGPASSWORD.
QProcessEnvironment cfSyncToolEnvironment();

}  // namespace bokla
