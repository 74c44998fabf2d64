// The resident launcher: one per workstation, no window of its own, a tray icon and the
// daily schedule until "終了する".
#include <QApplication>

#include "foundation/WaitMes.h"
#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/launch/Lunch.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    // A second launcher does nothing.
    if (!cfMutexTake(QStringLiteral("BoklaPilot"))) return 0;
    cpUseInstallationOdbc();
    // Nothing is shown but the icon (or its window): closing a settings form ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    app.setWindowIcon(launch::cfLauncherIcon());
    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    launch::TfLunch lunch;
    QObject::connect(&lunch, &launch::TfLunch::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    const int rc = app.run();
    fWaitMes = nullptr;
    return rc;
}
