#pragma once
// Backups and restores of StartUpFunc: the pieces a test watches.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace bokla {
namespace db {
class Connection;
}
namespace archive {
enum class DumpObjects;
}

// Where a restore stands, for a watching test: the pids of the unpacker and of psql, and
// the dump bytes passed to psql so far.
enum class RestoreStep { Started, Streaming, DumpRead, CommitSent };
using RestoreWatch = std::function<void(RestoreStep step, qint64 unpackPid, qint64 psqlPid, qint64 bytes)>;
// Set by tests only (through a guard); empty otherwise.
extern RestoreWatch gRestoreWatch;

// A table name of the server as an SQL identifier, letter case and dots kept.
QString exactIdent(const QString& name);

// A statement of a dump, written whole on one line, that the load leaves out: an owner
// given to the dumped object ("ALTER ... OWNER TO ...;"), the default rights of the dumped
// roles ("ALTER DEFAULT PRIVILEGES FOR ROLE ..."), a comment on the extensions and the
// public schema: the load role neither may nor needs to change them.
bool cfRestoreSkipsStatement(const QByteArray& line);

// The role a restore's load runs as for the program's login role: "<role>_load".
QString cfRestoreLoadRoleOf(const QString& loginRole);

// Empty when the load may run as loadRole for the program's role of con, else why not (in
// English, for the log). The load role must reach nothing outside the target database: no
// superuser, database, role, replication or row-security right, no database of its own
// (the target's neither), no membership but the network group "boklaload" (as bare as
// itself), no settings of its own; the program's role must be its member (it empties and
// reads what the load makes).
QString cfRestoreLoadRoleRefusal(db::Connection& con, const QString& loadRole);

// The database of con made ready for the load of loadRole (the rights to connect and create
// in it and its schema public); empty, else why not (English).
QString cfRestorePrepareTarget(db::Connection& con, const QString& loadRole);

// A connection to a database that a restore loaded, for reading what it loaded: logged in as
// the load role (whatever a loaded object runs when read reaches only what that role
// reaches, never the program role's rights), resolving no name outside the system catalogue
// (search_path pg_catalog: the tables are read as "public.name"), read only and without row
// policies. Null when it cannot be opened (the reason is in the error log).
void cpConnectLoadedDataBase(const QString& database, std::unique_ptr<db::Connection>& connection);

// A load as a restore's: prelude, then the plain SQL that the program source (path and
// arguments) writes to its standard output, checked line by line for objects, into database
// as loadRole, in one transaction that a change of the role's settings undoes. The programs
// end with the calling thread. Empty when committed, else why not (English).
QString cfRestoreLoadSql(const QStringList& source, const QByteArray& prelude, const QString& database,
                         const QString& loadRole, archive::DumpObjects objects);

}  // namespace bokla
