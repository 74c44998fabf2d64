#pragma once
#include <QWidget>
#include <memory>

#include "foundation/db/Connection.h"

class QLabel;
class QFrame;
class QTimer;

namespace bokla {

// The system caption: "Bokla V" + a.b.c (+ " CS" on a centre server).
extern QString P_SYS_NAME;
extern bool pblnNormalVer;

// The main form: owns the shared connections, runs the start-up order and the menu.
class TfMain : public QWidget {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    void cpLogout();
    void cpBookAutoUpdateStop();

    // Components other units refer to by name.
    std::unique_ptr<db::Connection> ADOConnection1;
    std::unique_ptr<db::Connection> ADOConnection2;
    QLabel* imgBackGround = nullptr;
    QFrame* pnlMenu = nullptr;
    QFrame* pnlMenuTitle = nullptr;
    QFrame* pnlMenuStatus = nullptr;
    QLabel* lblSys = nullptr;
    QLabel* lblBackup = nullptr;
    QLabel* lblLibName = nullptr;
    QLabel* lblAuthName = nullptr;
    QTimer* timBookAutoUpdate = nullptr;
    QTimer* Timer1 = nullptr;

    bool blnInitialize = false;
    int intMenuNo = -1;
    QString mstrKey;
    bool pSystemDateSet = false;
    bool pCloseFlg = false;
    bool pblnOnClose = false;
    bool pblnLogOff = false;

    // Set once the start-up order has finished (or failed); tests wait for it.
    bool startupDone() const { return mStartupDone; }

signals:
    void startupFinished(bool ok);

protected:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private slots:
    void pLoginMessage();  // the posted start message: login, then the menu
    void Timer1Timer();
    void timBookAutoUpdateTimer();

private:
    void loadBackground();
    void addReiwaEra();
    bool mShown = false;
    bool mStartupDone = false;
};

extern TfMain* fMain;

}  // namespace bokla
