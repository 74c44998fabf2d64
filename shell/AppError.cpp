#include "shell/AppError.h"

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "shell/ComMsgBoxError.h"
#include "shell/Main.h"

namespace bokla {

namespace {
bool gTerminating = false;

QString errorText(const std::exception& e) {
    if (auto* de = dynamic_cast<const db::DbError*>(&e)) return de->message();
    return QString::fromUtf8(e.what());
}

void showErrorBox(const QString& message) {
    TfComMsgBoxError box(fMain);
    box.pstrMsg = message;
    box.exec();
}
}  // namespace

TBoklaApplication::TBoklaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    cpSetScreenErrorHandler(pAppException);
}

bool TBoklaApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& error) {
        pAppException(receiver, error);
    } catch (...) {
        pAppException(receiver, std::runtime_error("unknown error"));
    }
    return true;
}

int TBoklaApplication::run() {
    mRunning = true;
    const int rc = exec();
    mRunning = false;
    return rc;
}

bool cfAppTerminating() { return gTerminating; }
void cpAppTerminateReset() { gTerminating = false; }

void cpAppTerminate() {
    if (gTerminating) return;
    gTerminating = true;
    if (fMain) fMain->close();
    // Outside the message loop (tests) there is no loop to end.
    if (auto* app = qobject_cast<TBoklaApplication*>(QCoreApplication::instance()); app && app->running())
        QCoreApplication::exit(0);
}

void pAppException(QObject* sender, const std::exception& error) {
    // Judged by the error itself, not by what a connection reported last.
    const auto* dbError = dynamic_cast<const db::DbError*>(&error);
    if (dbError && dbError->isDuplicateKey()) {
        cfMsgBox(QStringLiteral("I"), QStringLiteral("00179"), mtInformation, mbOK, QString());
        return;
    }
    if (dbError && dbError->isConnectionError()) {
        // The database layer has connected again, or tries again at the next statement: the
        // work in hand was rolled back, the program goes on after one plain message.
        cpSetSysErrLog(sender, error);
        const QString message = cfGetMsg(QStringLiteral("E"), QStringLiteral("00000"));
        if (pobjVoice) {
            cpVoiceGo2(message + QStringLiteral("　はいのバーコードを当ててください　"), 0, false);
            showErrorBox(message);
            cpVoiceCancel2();
        } else {
            cfMsgBox(fMain, QStringLiteral("E"), QStringLiteral("00000"), mtError, mbOK, QString());
        }
        return;
    }
    cpSetSysErrLog(sender, error);
    const QString text = errorText(error);
    if (pobjVoice) {
        cpVoiceGo2(QStringLiteral("アプリケーションエラーが発生しました　内容は　") + text +
                       QStringLiteral("　です　はいのバーコードを当ててください　"),
                   0, false);
        showErrorBox(QStringLiteral("アプリケーションエラーが発生しました。内容は以下です。\r\n") + text);
        cpVoiceCancel2();
    } else {
        cfMsgBox2(text, QString(), QString(), mtError, mbOK, QString());
    }
}

}  // namespace bokla
