// The online-catalogue sync tool: started by the launcher, does one run and ends.

#include "foundation/Logs.h"
#include "foundation/NoDisplay.h"
#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/sync/OpalixDbSync/Unit1.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    // Started by cron or an autostart entry: no window is needed, nor a display.
    const std::unique_ptr<QCoreApplication> app =
        cfDisplayAvailable() ? std::make_unique<TBoklaApplication>(argc, argv) : cfMakeCoreApplication(argc, argv);
    cpUseInstallationOdbc();
    return dbsync::cfSyncMain();
}
