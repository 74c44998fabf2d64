// The online-catalogue sync tool: started by the launcher, does one run and ends.

#include "foundation/Logs.h"
#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/sync/OpalixDbSync/Unit1.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    cpUseInstallationOdbc();
    return dbsync::cfSyncMain();
}
