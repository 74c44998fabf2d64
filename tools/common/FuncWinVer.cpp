/*
 * Reports who runs a tool and on what system, from the POSIX user and group databases and the
 * kernel's release string. The group test decides the Admin or Other text; the split release and
 * the name table make the system text, which stays empty outside Windows. No state is kept here,
 * but getpwuid and getgrnam return storage that a later call may overwrite, so their results are
 * copied or compared at once.
 */
#include "tools/common/FuncWinVer.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QSysInfo>
#include <stdexcept>
#include <vector>

namespace bokla {

bool cfIsInAdminGroup(int relativeId) {
    // 544 is the one group id answered; another value gives false before any system call is made.
    if (relativeId != 544) return false;
    if (::getuid() == 0 || ::geteuid() == 0) return true;
    const int n = ::getgroups(0, nullptr);
    if (n < 0) throw std::runtime_error("getgroups failed");
    std::vector<gid_t> groups(size_t(n) + 1);
    const int got = ::getgroups(n, groups.data());
    if (got < 0) throw std::runtime_error("getgroups failed");
    groups.resize(size_t(got));
    // POSIX leaves it open whether getgroups lists the effective group, so it is added by hand.
    groups.push_back(::getegid());
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const group* g = ::getgrnam(name);
        if (!g) continue;
        for (gid_t id : groups)
            if (id == g->gr_gid) return true;
    }
    return false;
}

bool cfGetAdminText(QString& text) {
    text = cfIsInAdminGroup(544) ? QStringLiteral("Admin") : QStringLiteral("Other");
    return true;
}

bool cfGetUserName(QString& text) {
    const passwd* pw = ::getpwuid(::geteuid());
    text = pw ? QString::fromLocal8Bit(pw->pw_name).left(64) : QString();
    return !text.isEmpty();
}

int cfGetWindowsVersion(int& major, int& minor, QString& build) {
    // The kernel's release: "6.1.0-18-amd64" gives 6, 1 and "0-18-amd64".
    const QString release = QSysInfo::kernelVersion();
    const QStringList parts = release.split(QLatin1Char('.'));
    // value() gives an empty string for a missing part and toInt() then gives 0, so a release of
    // "6" yields 6, 0 and an empty build.
    major = parts.value(0).toInt();
    minor = parts.value(1).toInt();
    build = parts.size() > 2 ? parts.mid(2).join(QLatin1Char('.')) : QString();
    return 1;
}

QString cfWindowsName(int major, int minor) {
    struct Row {
        int major, minor;
        const char* name;
    };
    static const Row rows[] = {{4, 0, "Wn95 or Win98"}, {4, 10, "Wn95 or Win98"}, {4, 90, "Windows Me"},
                               {5, 0, "Windows 2000"},  {5, 1, "Windows XP"},     {5, 2, "Windows 2003"},
                               {6, 0, "Windows Vista"}, {6, 1, "Windows 7"},      {6, 2, "Windows 8"},
                               {6, 3, "Windows 8.1"},   {10, 0, "Windows 10"}};
    for (const Row& r : rows)
        if (r.major == major && r.minor == minor) return QString::fromLatin1(r.name);
    return QStringLiteral("Windows");
}

bool cfGetOsText(QString& text) {
    // Named only on the system the table names; elsewhere the text is empty.
    text.clear();
#ifdef Q_OS_WIN
    int major = 0, minor = 0;
    QString build;
    cfGetWindowsVersion(major, minor, build);
    text = cfWindowsName(major, minor) + QLatin1Char(' ') + QString::number(major) + QLatin1Char('.') +
           QString::number(minor) + QLatin1Char('.') + build;
#endif
    return true;
}

}  // namespace bokla
