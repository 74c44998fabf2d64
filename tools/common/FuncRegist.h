#pragma once
// The installation entry and the rights of the account a tool runs as, on this platform:
// the installation entry is a text file holding the installation's root folder, and an
// administrator is the superuser (there is no account control to switch off).
#include <QString>

namespace bokla {

// The file that records the installation: BOKLA_INSTALL_ENTRY, else /etc/bokla7/install-root,
// else (an installation set up without the superuser) "bokla7/install-root" in the user's
// configuration folder ($XDG_CONFIG_HOME or ~/.config).
QString cfInstallEntryFile();
// The installation's root folder as recorded, or empty when none is recorded or the folder
// does not hold the main program.
QString cfGetInstallPath();
// 1 on, 0 off or not applicable, -1 unreadable: no account control here, so 0.
int cfIsUacOn();
// 1 when a domain account is logged on (USERDOMAIN set and not this computer's name).
int cfIsDomainUser();
// True when the tool runs with the administrator's rights now (effective user 0).
bool cfIsAdminToken();

}  // namespace bokla
