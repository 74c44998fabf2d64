#pragma once
// The MARC database restore from a package (".kdp7": a password-protected ZIP archive whose
// entry, named as the package without its extension, is a dump pg_restore reads). The dump
// is restored into a new database; only when pg_restore ended well and the records are
// there does it take the MARC database's name, in one step, and the old one goes. Whatever
// fails, the MARC database stays as it was.
#include <QString>
#include <functional>

namespace bokla::marcrestore {

enum class TRestoreResult { Done, NoFile, NoWorkFolder, NoEntry, Failed, NoData };

struct TRestoreOutcome {
    TRestoreResult result = TRestoreResult::Failed;
    QString message;  // what the librarian reads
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

}  // namespace bokla::marcrestore
