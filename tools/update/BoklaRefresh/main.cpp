// The online version check: no window; the whole run at start, then the program ends.
// Arguments: library id, check address, download address (each optional).
#include <curl/curl.h>

#include <QCoreApplication>
#include <QLocale>

#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/Refresh.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BoklaRefresh"));
    QLocale::setDefault(QLocale::c());
    if (!cfMutexTake(QStringLiteral("BoklaVersion"))) return 0;
    cpUseInstallationOdbc();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    update::TRefreshRun run;
    run.run(app.arguments().mid(1));
    curl_global_cleanup();
    return run.blnResult ? 0 : 1;
}
