/*
 * Makes work folders and private files, and clears away folders whose process is gone. The
 * constructor puts the process id at the front of the folder name, and removeStaleWorkDirs() reads
 * it back from there, so both must keep the same form. Names without leading digits and a dash are
 * left alone.
 */
#include "platform/archive/WorkDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "foundation/SettingsFile.h"

namespace bokla::archive {

namespace {
QString workRoot() {
    const QString root = GetPath() + QStringLiteral("tmpdbdataio");
    QDir().mkpath(root);
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return root;
}

// Signal 0 delivers nothing and only tests the process; EPERM means that it exists under another
// user.
bool running(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }
}  // namespace

WorkDir::WorkDir()
    : mDir(workRoot() + QLatin1Char('/') + QString::number(QCoreApplication::applicationPid()) +
           QStringLiteral("-XXXXXX")) {}

bool createOwnerOnlyFile(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    // O_EXCL makes the open fail if the name, even as a symbolic link, is back after the unlink.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int removeStaleWorkDirs() {
    QDir root(GetPath() + QStringLiteral("tmpdbdataio"));
    if (!root.exists()) return 0;
    static const QRegularExpression owned(QStringLiteral("^(\\d+)-"));
    int removed = 0;
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& n : names) {
        const QRegularExpressionMatch m = owned.match(n);
        if (!m.hasMatch() || running(m.captured(1).toLongLong())) continue;
        if (QDir(root.filePath(n)).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace bokla::archive
