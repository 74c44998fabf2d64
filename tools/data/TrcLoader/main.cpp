// The TRC MARC import as a program of its own: connects as the main program does, logs the
// operator in with its login (nothing is read or written before), takes that operator's only
// library and shows the import screen as its one window. A second start is refused.
#include <QCoreApplication>

#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "marcimport/trc/TrcMarcIn.h"
#include "platform/winsys/WinSys.h"
#include "shell/AppError.h"
#include "shell/ToolLogin.h"
#include "shell/VersionUpWarning.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    using namespace bokla;
    TBoklaApplication app(argc, argv);
    // Two copies would read into and import from the same work rows of this workstation.
    if (!winsys::mutexTake(QStringLiteral("TrcLoader"))) {
        cfMsgBox2(QStringLiteral("TRC MARC取込ツールが動作中です。"), QString(), QString(), mtInformation, mbOK,
                  QString());
        return 1;
    }
    db::Connection con;
    if (cfToolConnectAndLogin(con, QStringLiteral("データベースの接続に失敗しました。終了します。")) !=
        TToolStart::Ready)
        return 0;

    TfWaitMes waitMes;
    fWaitMes = &waitMes;
    int rc = 0;
    {
        TfTrcMarcIn form;
        form.setWindowTitle(QStringLiteral("TRC MARC取込"));
        form.show();
        rc = app.run();
    }
    fWaitMes = nullptr;
    pconMain = nullptr;
    return rc;
}
