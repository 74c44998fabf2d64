#pragma once
// Backups and restores of StartUpFunc: the pieces a test watches.
#include <QString>
#include <functional>

namespace bokla {

// Where a restore stands, for a watching test: the pids of the unpacker and of psql, and
// the dump bytes passed to psql so far.
enum class RestoreStep { Started, Streaming, DumpRead, CommitSent };
using RestoreWatch = std::function<void(RestoreStep step, qint64 unpackPid, qint64 psqlPid, qint64 bytes)>;
// Set by tests only (through a guard); empty otherwise.
extern RestoreWatch gRestoreWatch;

// A table name of the server as an SQL identifier, letter case and dots kept.
QString exactIdent(const QString& name);

}  // namespace bokla
