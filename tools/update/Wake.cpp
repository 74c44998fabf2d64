#include "tools/update/Wake.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "tools/common/FuncRegist.h"
#include "tools/common/FuncWinVer.h"
#include "tools/update/CabPlace.h"

namespace bokla::update {

bool cfIsUacOnByRule(bool) { return false; }

TfWakeup::TfWakeup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fWakeup"));
    setWindowTitle(QStringLiteral("セットアップランチャ起動"));
    setFixedSize(260, 90);
    auto* lay = new QVBoxLayout(this);
    Button1 = new QPushButton(QStringLiteral("起　動"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    lay->addWidget(Button1);
    connect(Button1, &QPushButton::clicked, this, &TfWakeup::ExecInstall);
}

void TfWakeup::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (mStarted) return;
    mStarted = true;
    // The check and the start run as soon as the window is shown; then the program ends.
    QTimer::singleShot(0, this, [this] {
        Button1->click();
        accept();
    });
}

void TfWakeup::ExecInstall() {
    auto tell = [this](const QString& text) {
        QApplication::beep();
        cfMsgBox2(this, text, QString(), QString(), mtInformation, mbOK, QString());
    };
    // The system-version refusal has no counterpart here: every supported system passes.
    bool admin = false;
    try {
        admin = cfIsInAdminGroup(544);
    } catch (const std::exception&) {
        // A group list that cannot be read proves no rights.
    }
    if (!admin) {
        tell(QStringLiteral(
            "現在のユーザーは管理者ではありません。\r\n管理者権限のあるユーザーでログインし直してインストールを行ってください。"));
        return;
    }
    if (cfIsUacOnByRule(true)) {
        tell(QStringLiteral(
            "ユーザーアカウント制御（ＵＡＣ）が有効になっています。\r\nユーザーアカウント制御を無効にした後インストールを行ってください。"));
        return;
    }
    // The installed update tool applies the cabinet of this medium: no program of the medium
    // runs with the administrator's rights.
    const QString installed = cfGetInstallPath();
    const QString patcher = QDir(installed).filePath(QStringLiteral("BoklaPatcher"));
    if (installed.isEmpty() || !QFileInfo(patcher).isExecutable()) {
        tell(QStringLiteral("Boklaがインストールされていません。\r\nアップデートを中止します。"));
        return;
    }
    const QString medium = QCoreApplication::applicationDirPath();
    QProcess p;
    p.setWorkingDirectory(installed);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const bool elevate = ::geteuid() != 0;
    if (!elevate) {
        p.start(patcher, {medium});
    } else {
        // The system's elevation prompt; the update tool's policy lets it keep this display.
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"),
                                                              {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (pkexec.isEmpty()) {
            tell(cfUpdateMessage(QStringLiteral("91103")));
            return;
        }
        p.start(pkexec, {patcher, medium});
    }
    if (!p.waitForStarted(-1)) {
        tell(elevate ? cfUpdateMessage(QStringLiteral("91103"))
                     : QStringLiteral("Boklaがインストールされていません。\r\nアップデートを中止します。"));
        return;
    }
    // The window keeps answering; the end may also be noticed while events are processed.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(50)) QCoreApplication::processEvents();
    patcherExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // pkexec's own codes: the prompt dismissed (126) or the rights refused (127).
    if (elevate && (patcherExit == 126 || patcherExit == 127)) tell(cfUpdateMessage(QStringLiteral("91104")));
}

}  // namespace bokla::update
