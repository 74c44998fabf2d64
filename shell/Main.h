#pragma once
#include <QWidget>
#include <functional>
#include <memory>

#include "foundation/WidgetFwd.h"
#include "foundation/db/Connection.h"

namespace bokla {

class tBookAutoUpdate;

// The system caption: "Bokla V" + a.b.c (+ " CS" on a centre server).
extern QString P_SYS_NAME;
extern bool pblnNormalVer;

// Hand-over between screens: a screen sets these (or the main form's pblnLogOff) and closes.
extern int pintNextMenu;       // group of the requested screen; 0 none
extern int pintNextForm;       // navigation code (group x 100 + item); 0 none
extern QString pstrNextParam;  // the user number for code 202
extern int pintDispMenu;       // group shown; -1 right after login
// The same hand-over under the names the search screens use for it.
inline int& pintMoveMenuDiv = pintNextMenu;
inline int& pintMoveCode = pintNextForm;
inline QString& pstrMoveUserId = pstrNextParam;
inline int& pintMenuDiv = pintDispMenu;

constexpr int kMenuGroups = 7;
// Items per group 1..7.
constexpr int kMenuItemCount[kMenuGroups] = {1, 1, 11, 14, 10, 8, 12};

// The main form: owns the shared connections, runs the start-up order and the menu.
class TfMain : public QWidget {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    void cpLogout();
    void cpBookAutoUpdateStop();

    // Menu (the menu part of the form).
    void MXXX_ImgOffClick(QWidget* sender);  // a group tab, by its name "M00g..."
    void pSelectGroup(int group);
    void MenuItemClick(QWidget* sender);  // an item picture, by its name and tag
    void pOpenNextForm();
    void pSetMenuItemPosition(QWidget* picture, int n);
    void LogoutImgClick() { cpLogout(); }
    bool fGroupGranted(int group) const;
    QPushButton* menuItem(int group, int item) const;  // item 1..count

    // Components other units refer to by name.
    std::unique_ptr<db::Connection> ADOConnection1;
    std::unique_ptr<db::Connection> ADOConnection2;
    QLabel* imgBackGround = nullptr;
    QFrame* pnlMenu = nullptr;
    QFrame* pnlMenuTitle = nullptr;
    QFrame* pnlMenuBase = nullptr;
    QFrame* pnlMenuStatus = nullptr;
    QFrame* pnlMenuGroup[kMenuGroups] = {};  // pnlMenu001 .. pnlMenu007
    QLabel* imgMenuTop[kMenuGroups] = {};    // imgMenu001Top ..
    QLabel* MImgOn[kMenuGroups] = {};        // M001_ImgOn ..
    QPushButton* MImgOff[kMenuGroups] = {};  // M001_ImgOff ..
    QPushButton* LogoutImg = nullptr;
    QPushButton* HelpImg = nullptr;  // the index of the manual pages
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
    tBookAutoUpdate* BookAutoUpdateThred = nullptr;  // the running background update

    // Set once the start-up order has finished (or failed); tests wait for it.
    bool startupDone() const { return mStartupDone; }
    // The program's exit code: 1 when the start-up checks refused the start (another copy,
    // no server), else 0.
    int startupExitCode() const { return mStartupRefused ? 1 : 0; }

signals:
    void startupFinished(bool ok);

protected:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;               // the menu keys
    bool eventFilter(QObject* watched, QEvent* e) override;  // F5 anywhere

public slots:
    void pLoginMessage();  // the posted start message: login, then the menu

private slots:
    void Timer1Timer();
    void timBookAutoUpdateTimer();
    void pBookAutoUpdateTerminate();

private:
    void loadBackground();
    void pOneTimeWork();  // background and the automatic-login lookup, once per run
    void addReiwaEra();
    void buildMenu();
    void runScreen(QDialog* screen);
    bool trcLoaderRunning();
    // True when no screen is registered under the code (I/90001 shown for a menu code).
    bool fNotBuiltYet(int code);
    // True when the operator has no right to the code's screen (refused with a box).
    bool fRefused(int code);
    bool mShown = false;
    bool mStartupDone = false;
    bool mStartupRefused = false;
    bool mBackupCheckRunning = false;
    QString mBackupText;    // the backup warning of the status line
    QString mSpeechNotice;  // the status line's note that nothing can be spoken
    void pShowStatusLine();
    QList<QPushButton*> mItems[kMenuGroups];
};

extern TfMain* fMain;

// The greeting of the program block: spoken when a speech engine is installed.
void cpSpeakStartUp();
// Set by the program block when the settings ask for speech but the workstation has no audio
// output: the menu notes it once in the error log and keeps saying so on its status line.
extern bool pblnSpeechWithoutOutput;
// Replaces the start-up checks (tests run the start order against their own database).
void setSystemCheckHook(std::function<int(QWidget*)> hook);

}  // namespace bokla
