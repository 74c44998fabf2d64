#include "tools/common/FuncRegist.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/winsys/WinSys.h"

namespace bokla {

QString cfInstallEntryFile() {
    const QString given = qEnvironmentVariable("BOKLA_INSTALL_ENTRY");
    return given.isEmpty() ? QStringLiteral("/etc/bokla7/install-root") : given;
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
