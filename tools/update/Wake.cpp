#include "tools/update/Wake.h"

#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "tools/common/FuncWinVer.h"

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
        tell(QStringLiteral("現在のユーザーは管理者ではありません。\r\n管理者権限のあるユーザーでログインし直してインストールを行ってください。"));
        return;
    }
    if (cfIsUacOnByRule(true)) {
        tell(QStringLiteral("ユーザーアカウント制御（ＵＡＣ）が有効になっています。\r\nユーザーアカウント制御を無効にした後インストールを行ってください。"));
        return;
    }
    const QString patcher = QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaPatcher");
    if (!QFileInfo(patcher).isExecutable()) return;
    QProcess p;
    p.setWorkingDirectory(QCoreApplication::applicationDirPath());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    if (::geteuid() == 0) {
        p.start(patcher, {});
    } else {
        // The system's elevation prompt; the update tool keeps this display.
        QStringList args{QStringLiteral("env")};
        for (const char* v : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
            if (qEnvironmentVariableIsSet(v)) args << QString::fromLatin1(v) + QLatin1Char('=') + qEnvironmentVariable(v);
        args << patcher;
        p.start(QStringLiteral("pkexec"), args);
    }
    if (!p.waitForStarted(-1)) return;
    // The window keeps answering; the end may also be noticed while events are processed.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(50)) QCoreApplication::processEvents();
    patcherExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace bokla::update
