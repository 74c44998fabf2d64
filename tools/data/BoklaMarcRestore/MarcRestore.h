#pragma once
// The MARC database restore from a package (".kdp7": a ZIP archive encrypted with the
// installation's package password whose entry, named as the package without its extension,
// is a dump pg_restore reads). The dump's table of contents must hold only what a MARC
// database has; its tables are loaded as a restore's load role into a new database, checked
// line by line, and only when the load committed and the records are there does it take the
// MARC database's name, in one step, and the old one goes. Whatever fails, the MARC database
// stays as it was.
#include <QByteArray>
#include <QString>
#include <functional>

namespace bokla::marcrestore {

enum class TRestoreResult { Done, NoFile, NoWorkFolder, NoEntry, Failed, NoData };

struct TRestoreOutcome {
    TRestoreResult result = TRestoreResult::Failed;
    QString message;     // what the librarian reads
    bool error = false;  // an error box rather than an information box
};

// The package password as stored (scrambled): [Archive] "MarcPackagePassword".
QString cfMarcPackagePasswordStored();
// The work folder "marctemp" in the program folder.
QString cfMarcWorkFolder();
// Restores the package into the database (the MARC database's name); progress gets the
// step's text.
TRestoreOutcome cfRestoreMarcPackage(const QString& package, const QString& database,
                                     const std::function<void(const QString&)>& progress = {});
// The name the new database is restored under before it takes the MARC database's.
QString cfRestoreDatabaseName(const QString& database);
// What a restore killed half-way left in the work folder, removed (at the program's start).
void cpRemoveMarcLeftovers();
// Empty when the table of contents (pg_restore --list) holds only tables, their rows,
// indexes, constraints, defaults and sequences of schema public (and the trigram extension,
// the piece function and the public schema, which the installation makes itself), else why
// not (English); useList gets the entries to load.
QString cfMarcTocRefusal(const QByteArray& toc, QByteArray* useList);

}  // namespace bokla::marcrestore
