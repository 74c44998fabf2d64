// The MARC database restore program: one instance at a time, one window.

#include <stdexcept>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "foundation/WaitMes.h"
#include "shell/AppError.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/data/BoklaMarcRestore/Main.h"
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    if (!cfMutexTake(QStringLiteral("boklamarcrestore"))) return 0;
    // A restore killed half-way left its extracted dump.
    marcrestore::cpRemoveMarcLeftovers();
    cpUseInstallationOdbc();
    // The main database for the start-up check and the logs; when it cannot be opened the
    // reason is shown and the window stays.
    db::Connection con;
    try {
        if (!cfServerAndDBConnectTest2() || cfDataBaseNameInitialize(QString()) == -1)
            throw std::runtime_error("the database server or the database is not reachable");
        cpLoadDatasourceCredentials();
        con.open(cfDbConnecString(QString(), QString()));
        pconMain = &con;
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
    }
    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    marcrestore::TfMain form;
    if (!form.FormShowChecks()) {
        pconMain = nullptr;
        return 0;
    }
    form.show();
    const int rc = app.run();
    fWaitMes = nullptr;
    pconMain = nullptr;
    return rc;
}
