// The automatic backup program: no window and no command line; one run, then the end.
#include <QApplication>

#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/data/BoklaVault/BackupMain.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    cpUseInstallationOdbc();
    return vault::cpAutoBackupRun();
}
