#pragma once
// Owner-only work folders of backups and restores, below "tmpdbdataio" in the program
// folder, named after the process that made them so that a killed one's are found.
#include <QString>
#include <QTemporaryDir>

namespace bokla::archive {

// "tmpdbdataio/<pid>-XXXXXX", mode 0700, removed with everything in it at scope end.
class WorkDir {
public:
    WorkDir();
    bool isValid() const { return mDir.isValid(); }
    // A path inside the folder.
    QString filePath(const QString& name) const { return mDir.filePath(name); }

private:
    QTemporaryDir mDir;
};

// Creates an empty file readable by its owner only (an old one is replaced).
bool createOwnerOnlyFile(const QString& path);

// Removes the work folders of processes that no longer run; the count removed.
int removeStaleWorkDirs();

}  // namespace bokla::archive
