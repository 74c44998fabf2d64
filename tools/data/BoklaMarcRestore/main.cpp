// The MARC database restore program: one instance at a time, one window.
#include <QLocale>

#include "foundation/Func2.h"
#include "foundation/WaitMes.h"
#include "shell/AppError.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/data/BoklaMarcRestore/Main.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bokla"));
    QLocale::setDefault(QLocale::c());
    if (!cfMutexTake(QStringLiteral("boklamarcrestore"))) return 0;
    cpUseInstallationOdbc();
    cpLoadDatasourceCredentials();
    cfDataBaseNameInitialize(QString());
    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    marcrestore::TfMain form;
    if (!form.FormShowChecks()) return 0;
    form.show();
    const int rc = app.run();
    fWaitMes = nullptr;
    return rc;
}
