/*
 * Takes a separate program from no connection to a logged-in operator: ODBC set-up, server test,
 * database name, connection, login, library. The order matters, as each stage uses what the one
 * before has set up, and the first failure ends the start. The result lies partly in globals:
 * pconMain, precAuthoperate and, for a single library, pstrLibCode.
 */
#include "shell/ToolLogin.h"

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "shell/CenterServerFunc.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"

namespace bokla {

TToolStart cfToolConnectAndLogin(db::Connection& con, const QString& connectFailText) {
    cpUseInstallationOdbc();
    auto refuse = [&] {
        cfMsgBox2(connectFailText, QString(), QString(), mtError, mbOK, QString());
        return TToolStart::NoConnection;
    };
    if (!cfServerAndDBConnectTest2()) return refuse();
    if (cfDataBaseNameInitialize(QString()) == -1) return refuse();
    try {
        cpLoadDatasourceCredentials();
        con.open(cfDbConnecString(QString(), QString()));
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
        return TToolStart::NoConnection;
    }
    // con stays the caller's object and must outlive the use of pconMain.
    pconMain = &con;
    // The main program's login: the keypad, or its automatic login where the settings allow
    // one (never an operator of the system administration group).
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
    // The id was set to 0 before the login, so 0 here means that nobody logged in.
    if (precAuthoperate.id == 0) {
        pconMain = nullptr;
        return TToolStart::NoLogin;
    }
    cpGetAcsLibrary(precAuthoperate.id);
    // With no library or several, pstrLibCode keeps its earlier value.
    if (paryAcsLibrary.size() == 1) pstrLibCode = paryAcsLibrary.first().id;
    return TToolStart::Ready;
}

}  // namespace bokla
