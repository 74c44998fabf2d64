#pragma once
// The resident launcher: a tray icon with its menu, the start of the main program and the
// one-second timer of the daily schedule.
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tools/launch/Config.h"
#include "tools/launch/LunchRules.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace bokla::launch {

class TfConfig;

class TfLunch : public QWidget {
    Q_OBJECT
public:
    explicit TfLunch(QWidget* parent = nullptr);
    ~TfLunch() override;

    void OpenConfigClick();
    void StartBoklaClick();
    void BoklaCloseClick();
    void Timer1Timer();
    void pInitializeIniFileItem();
    void pAutoBackup();
    void pCopyStartupExe();

    int sec = 0;
    bool timerExec = false;
    bool pConfigShowFlg = false;
    QSystemTrayIcon* NotifyIcon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* OpenConfig = nullptr;
    QAction* StartBokla = nullptr;
    QAction* BoklaClose = nullptr;
    QTimer* Timer1 = nullptr;
    // Shown in place of the icon when the desktop has no notification area.
    QWidget* pnlNoTray = nullptr;
    TfConfig* config() const { return mConfig; }

    // How programs are started and what time it is; tests record and set them.
    static std::function<void(const QString&)> gStartProgram;
    static std::function<QDateTime()> gNow;

signals:
    // The launcher ends: the form closed through "終了する".
    void closed();

private:
    void FormCreate();
    void FormClose();
    void pStartMain();
    void pRunStep(TLunchStep step, const TLunchSwitches& switches);
    void pShowNoTrayPanel();
    QPointer<TfConfig> mConfig;
    bool mClosed = false;
};

// A text of the message table read on a connection of its own (the launcher keeps none);
// empty when the database does not answer.
QString cfLauncherMessage(const QString& kind, const QString& code);

// The program's icon, drawn: a closed book with the letter B.
QIcon cfLauncherIcon();

}  // namespace bokla::launch
