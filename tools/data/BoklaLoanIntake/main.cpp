// The loan-history import program: connects as the main program does, logs the operator in
// with its login, takes that operator's only library, and shows its one window. No command
// line, no single-instance lock.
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
#include "shell/ToolLogin.h"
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
    db::Connection con;
    const TToolStart started = cfToolConnectAndLogin(con, QStringLiteral("データベース接続に失敗しました。"));
    if (started != TToolStart::Ready) return started == TToolStart::NoLogin ? 0 : 1;

    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    loanintake::TfLoanIntake form;
    QString version;
    cfGetVersionText(QCoreApplication::applicationFilePath(), 3, version);
    form.setWindowTitle(QStringLiteral("Bokla V7 貸出データ取込 ") +
                        (version.isEmpty() ? QString() : QStringLiteral("Ver") + version));
    form.show();
    const int rc = app.run();
    fWaitMes = nullptr;
    pconMain = nullptr;
    return rc;
}
