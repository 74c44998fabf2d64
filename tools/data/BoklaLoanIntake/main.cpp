// The loan-history import program: connects as the main program does, logs the operator in
// with its login, takes that operator's only library, and shows its one window. No command
// line, no single-instance lock.
#include <QCoreApplication>
#include <QLocale>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "shell/AppError.h"
#include "shell/CenterServerFunc.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/data/BoklaLoanIntake/Main.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bokla"));
    QLocale::setDefault(QLocale::c());
    cpUseInstallationOdbc();
    auto refuse = [] {
        cfMsgBox2(QStringLiteral("データベース接続に失敗しました。"), QString(), QString(), mtError, mbOK, QString());
        return 1;
    };
    if (!cfServerAndDBConnectTest2()) return refuse();
    if (cfDataBaseNameInitialize(QString()) == -1) return refuse();
    db::Connection con;
    try {
        cpLoadDatasourceCredentials();
        con.open(cfDbConnecString(QString(), QString()));
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
        return 1;
    }
    pconMain = &con;
    // The main program's login: the keypad, or its automatic login where the settings allow
    // one (never an operator of the system administration group). Nothing is read or
    // written before an operator is logged in.
    precAuthoperate.id = 0;
    {
        TfLogin login;
        if (fAutoLogin() == -1) {
            login.exec();
        } else {
            login.mblnAutoLogin = true;
            login.show();
            login.pOk(false);
            login.hide();
        }
    }
    if (precAuthoperate.id == 0) {
        pconMain = nullptr;
        return 0;
    }
    cpGetAcsLibrary(precAuthoperate.id);
    if (paryAcsLibrary.size() == 1) pstrLibCode = paryAcsLibrary.first().id;

    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    loanintake::TfLoanIntake form;
    QString version;
    cfGetVersionText(QCoreApplication::applicationFilePath(), 3, version);
    form.setWindowTitle(QStringLiteral("Bokla V7 貸出データ取込 ") + (version.isEmpty() ? QString() : QStringLiteral("Ver") + version));
    form.show();
    const int rc = app.run();
    fWaitMes = nullptr;
    pconMain = nullptr;
    return rc;
}
