#include "tools/common/FuncRegist.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/winsys/WinSys.h"

namespace bokla {

QString cfInstallEntryFile() {
    const QString given = qEnvironmentVariable("BOKLA_INSTALL_ENTRY");
    if (!given.isEmpty()) return given;
    const QString system = QStringLiteral("/etc/bokla7/install-root");
    if (QFileInfo::exists(system)) return system;
    // An installation set up without the superuser is recorded in its user's own folder; the
    // update tool started through pkexec reads the entry of the user who started it.
    QString home = qEnvironmentVariable("HOME");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    bool ok = false;
    const uint caller = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (ok && ::geteuid() == 0) {
        const passwd* pw = ::getpwuid(uid_t(caller));
        home = pw ? QFile::decodeName(pw->pw_dir) : QString();
        config.clear();
    }
    if (config.isEmpty() && !home.isEmpty()) config = home + QStringLiteral("/.config");
    const QString user = config + QStringLiteral("/bokla7/install-root");
    return !config.isEmpty() && QFileInfo::exists(user) ? user : system;
}

QString cfGetInstallPath() {
    QFile f(cfInstallEntryFile());
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QString root = QString::fromUtf8(f.readLine()).trimmed();
    if (root.isEmpty()) return QString();
    QString folder = root;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // The programs lie in the root folder itself in this layout.
    if (!QFileInfo(folder + QStringLiteral("BoklaDesk")).isFile()) return QString();
    return root;
}

int cfIsUacOn() { return 0; }

int cfIsDomainUser() {
    const QString domain = qEnvironmentVariable("USERDOMAIN");
    if (domain.isEmpty()) return 0;
    QString computer = qEnvironmentVariable("COMPUTERNAME");
    if (computer.isEmpty()) computer = winsys::hostName();
    return domain.compare(computer, Qt::CaseInsensitive) != 0 ? 1 : 0;
}

bool cfIsAdminToken() { return ::geteuid() == 0; }

}  // namespace bokla
