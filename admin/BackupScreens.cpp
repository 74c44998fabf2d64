/*
 * Registers the backup and restore dialogs with factories that pass on the owner and ignore the
 * string argument.
 */
#include "admin/BackupScreens.h"

#include "admin/DataBackup.h"
#include "admin/DataRestore.h"
#include "shell/Navigation.h"

namespace bokla {

void registerBackupScreens() {
    cpRegisterScreen(705, [](QWidget* o, const QString&) -> QDialog* { return new TfDataBackup(o); });
    cpRegisterScreen(706, [](QWidget* o, const QString&) -> QDialog* { return new TfDataRestore(o); });
}

}  // namespace bokla
