#include "platform/winsys/WinSys.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSysInfo>

#include "foundation/SettingsFile.h"

namespace bokla::winsys {

namespace {
// Mutexes this process owns: name -> open lock file.
QHash<QString, int>& owned() {
    static QHash<QString, int> h;
    return h;
}

// A folder of this user's alone: created 0700, a real folder owned by us; one that others
// could write to is closed to them first. False when it cannot be made so.
bool privateFolder(const QByteArray& d) {
    if (::mkdir(d.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(d.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(d.constData(), 0700) != 0) return false;
    return true;
}

// The user's base folder for locks: XDG_RUNTIME_DIR when it is private, else one of the
// user's own under the temporary folder.
QString lockBase() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        const QByteArray r = QFile::encodeName(runtime);
        if (::lstat(r.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) == 0)
            return runtime;
    }
    return QDir::tempPath() + QStringLiteral("/bokla-") + QString::number(::getuid());
}

// Opens (creating) the lock file of a name; -1 on failure.
int openLock(const QString& name) {
    const QString dir = mutexFolder();
    if (!privateFolder(QFile::encodeName(QFileInfo(dir).path())) || !privateFolder(QFile::encodeName(dir))) return -1;
    const QByteArray p = QFile::encodeName(mutexLockPath(name));
    return ::open(p.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}
}  // namespace

QString mutexFolder() {
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(GetPath()).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString base = lockBase();
    const QString dir = base + QStringLiteral("/bokla-mutex-") + QString::fromLatin1(key.left(16));
    // Made here already, so another program of the user can lock a file in it at once.
    if (privateFolder(QFile::encodeName(base))) privateFolder(QFile::encodeName(dir));
    return dir;
}

QString mutexLockPath(const QString& name) {
    // Names are program constants; keep only safe characters in the file name.
    QString safe;
    for (QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return mutexFolder() + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

bool mutexFree(const QString& name) {
    // A mutex owned by this process can be entered again, so it is free for us.
    if (owned().contains(name)) return true;
    const int fd = openLock(name);
    if (fd < 0) return true;  // no lock can be held where none can be made (take refuses)
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free) ::flock(fd, LOCK_UN);
    ::close(fd);
    return free;
}

bool mutexTake(const QString& name) {
    if (owned().contains(name)) return true;
    const int fd = openLock(name);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    owned().insert(name, fd);
    return true;
}

bool processList(QStringList& names) {
    names.clear();
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) return false;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool num = false;
        e.toInt(&num);
        if (!num) continue;
        // The executable's file name; other users' processes only show their short name.
        QString exe = QFileInfo(QStringLiteral("/proc/") + e + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty()) {
            exe = QFileInfo(exe).fileName();
            if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
        } else {
            QFile f(QStringLiteral("/proc/") + e + QStringLiteral("/comm"));
            if (!f.open(QIODevice::ReadOnly)) continue;
            exe = QString::fromLocal8Bit(f.readAll()).trimmed();
        }
        if (!exe.isEmpty()) names << exe;
    }
    return true;
}

bool processExists(const QString& exeName) {
    QStringList names;
    if (!processList(names)) return false;
    QString want = exeName;
    if (want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) want.chop(4);
    for (const QString& n : names) {
        QString have = n;
        if (have.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) have.chop(4);
        if (have.compare(want, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

int execAndWait(const QStringList& argv, const QString& workDir, const QProcessEnvironment& env, bool showOutput) {
    if (argv.isEmpty()) return -1;
    QProcess p;
    p.setProgram(argv.first());
    p.setArguments(argv.mid(1));
    p.setWorkingDirectory(workDir);
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    if (showOutput) {
        p.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1)) return -1;
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

QString hostName() { return QSysInfo::machineHostName(); }

bool debuggerPresent() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toInt() != 0;
    return false;
}

bool isDottedIPv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3) return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        if (p.toInt() > 255) return false;
    }
    return true;
}

QString resolveIPv4(const QString& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // An empty name is this computer.
    const QByteArray n = (name.isEmpty() ? hostName() : name).toUtf8();
    if (::getaddrinfo(n.constData(), nullptr, &hints, &res) != 0 || !res) return QString();
    char buf[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    QString out;
    if (::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) out = QString::fromLatin1(buf);
    ::freeaddrinfo(res);
    return out;
}

}  // namespace bokla::winsys
