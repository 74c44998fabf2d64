// The update tool: installs the cabinet of an update medium (the folder given, else the one
// beside it).

#include "foundation/WaitMes.h"
#include "shell/AppError.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/Patcher.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Boklaバージョンアップツール"));
    if (!cfMutexTake(QStringLiteral("BoklaV7UpTool"))) return 0;
    cpUseInstallationOdbc();
    update::TfMain form(app.arguments().value(1));
    TfWaitMes waitMes;
    waitMes.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    waitMes.move(100, 90);
    waitMes.BitBtn1->setText(QStringLiteral("中 止"));
    fWaitMes = &waitMes;
    form.show();
    const int rc = app.run();
    fWaitMes = nullptr;
    return form.outcome == update::TfMain::Done ? 0 : (rc ? rc : 1);
}
