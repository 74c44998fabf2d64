// The logon program: applies a waiting update while nothing of the system runs, then starts
// the launcher or the main program. No command line, no message loop.
#include <QFileInfo>

#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/Startup.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    if (!cfMutexTake(QStringLiteral("BoklaBoot"))) return 0;
    cpUseInstallationOdbc();
    update::TfStartup form;
    update::TStartupRun run;
    run.ownProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    run.run(&form);
    return 0;
}
