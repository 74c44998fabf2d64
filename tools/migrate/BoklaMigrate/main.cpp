// The data converter: connects to the live and the work database, logs the operator in with
// the main program's login (it replaces the whole library's data), and shows its window.
// One run at a time: a second start while one is open is refused.
#include <QCoreApplication>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "shell/AppError.h"
#include "shell/CenterServerFunc.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/migrate/MigrateMain.h"
#include "tools/migrate/MigrateRun.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    cpUseInstallationOdbc();
    // Shared exit of the two checks made before any connection is open: it shows the message and
    // hands back 1, which main returns as the exit code.
    auto refuse = [] {
        cfMsgBox2(QStringLiteral("データベース接続に失敗しました。"), QString(), QString(), mtError, mbOK, QString());
        return 1;
    };
    if (!cfServerAndDBConnectTest2()) return refuse();
    if (cfDataBaseNameInitialize(QString()) == -1) return refuse();
    db::Connection live, work;
    try {
        cpLoadDatasourceCredentials();
        live.open(cfDbConnecString(QString(), QString()));
        // Set between the two opens, so that when work fails to open, the log and the message
        // below already have the live connection.
        pconMain = &live;
        work.open(cfDbConnecString(QString(), pstrDBNameTemp));
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
        // Cleared on each way out from here, since live is a local of main and the global pointer
        // must not outlast it.
        pconMain = nullptr;
        return 1;
    }
    pconMain = &live;
    if (!migrate::cfTakeMigrateLock()) {
        cfMsgBox(QStringLiteral("I"), QStringLiteral("00720"), mtInformation, mbOK, QString());
        pconMain = nullptr;
        return 1;
    }
    // Zero stands for nobody logged in. Leaving the login dialog without success keeps it, and the
    // program then ends with 0, as this is no error.
    precAuthoperate.id = 0;
    {
        TfLogin login;
        login.exec();
    }
    if (precAuthoperate.id == 0) {
        pconMain = nullptr;
        return 0;
    }
    cpGetAcsLibrary(precAuthoperate.id);
    // Only a single permitted library is chosen by itself; with none or several, pstrLibCode stays
    // as it was.
    if (paryAcsLibrary.size() == 1) pstrLibCode = paryAcsLibrary.first().id;

    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    int rc = 0;
    {
        // The inner block destroys the form before fWaitMes and pconMain are cleared, so the form
        // never sees them null.
        migrate::TfBoklaMigrateMain form(live, work);
        TVersionInfo v;
        form.setWindowTitle(
            cfReadFileVersion(v, QCoreApplication::applicationFilePath())
                ? QStringLiteral("Boklaデータ変換 Ver%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Revision)
                : QStringLiteral("Boklaデータ変換 "));
        form.show();
        form.pCheckUnfinishedConversion();
        rc = app.run();
    }
    fWaitMes = nullptr;
    pconMain = nullptr;
    return rc;
}
