/*
 * Runs the main window from start-up to exit. After the first showing, FormShow goes through the
 * system check, the database connections and the date check, and then queues pLoginMessage, which
 * logs an operator in and shows the menu; a logout leads back to that same step. Two timers work
 * beside this: one refreshes the caption and the backup warning, the other starts the book update
 * thread and is armed again only when a run ends. The global connection pointers borrow objects
 * this form owns, so they are cleared whenever the connections close or the form dies.
 */
#include "shell/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "foundation/BaseForm.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncPCTK.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "shell/AppError.h"
#include "shell/BookAutoUpdate.h"
#include "shell/DateWarning.h"
#include "shell/Login.h"
#include "shell/SystemCheck.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"

namespace bokla {

QString P_SYS_NAME;
bool pblnNormalVer = false;
TfMain* fMain = nullptr;
bool pblnSpeechWithoutOutput = false;
int pintNextMenu = 0;
int pintNextForm = 0;
QString pstrNextParam;
int pintDispMenu = -1;

namespace {
// When set, this replaces cfSystemCheck in FormShow, so it has to be installed before the window
// is first shown. A result of 0 or less refuses the start.
std::function<int(QWidget*)> gSystemCheck;
QString versionText() { return QStringLiteral(BOKLA_VERSION).section(QLatin1Char('.'), 0, 2); }
}  // namespace

// The order matters: fMain is set before anything else is built, and FormCreate comes last, when
// the child widgets, both timers and the connection objects exist. The connections are only
// created here; FormShow gives them their connection strings.
TfMain::TfMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fMain"));
    fMain = this;
    ADOConnection1 = std::make_unique<db::Connection>();
    ADOConnection2 = std::make_unique<db::Connection>();

    imgBackGround = new QLabel(this);
    imgBackGround->setObjectName(QStringLiteral("imgBackGround"));
    imgBackGround->setScaledContents(true);

    buildMenu();
    setFocusPolicy(Qt::StrongFocus);

    timBookAutoUpdate = new QTimer(this);
    timBookAutoUpdate->setObjectName(QStringLiteral("timBookAutoUpdate"));
    timBookAutoUpdate->setSingleShot(true);
    connect(timBookAutoUpdate, &QTimer::timeout, this, &TfMain::timBookAutoUpdateTimer);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &TfMain::Timer1Timer);
    Timer1->start();

    FormCreate();
}

// Each global is cleared only if it still points at this form or its connections, so one that has
// been redirected elsewhere is left alone. The connections themselves are destroyed after this
// body, as members, by which time neither global refers to them.
TfMain::~TfMain() {
    if (BookAutoUpdateThred) {
        // Set before the stop, because a timer event handled during the wait would otherwise be
        // able to start a new thread.
        pblnOnClose = true;
        cpBookAutoUpdateStop();
    }
    cpSetApplicationKeyHook(nullptr);
    if (fMain == this) fMain = nullptr;
    if (precWindowVar.WinOwner == this) precWindowVar.WinOwner = nullptr;
    if (pconMain == ADOConnection1.get()) pconMain = nullptr;
    if (pconMarcDb == ADOConnection2.get()) pconMarcDb = nullptr;
}

void TfMain::FormCreate() {
    pCloseFlg = false;
    pblnLogOff = false;
    mstrKey.clear();
    pSystemDateSet = false;
    precWindowVar.WindowH = 768;
    precWindowVar.WindowW = 1024;
    precWindowVar.WindowC = 0xCBD9DF;  // red DF, green D9, blue CB
    precWindowVar.WindowFn = QStringLiteral("MS UI Gothic");
    precWindowVar.WindowFs = 10;
    precWindowVar.WindowPo = 1;
    precWindowVar.WinBdStyle = 0;
    precWindowVar.WinOwner = this;
    pstrSystemCFontName = QStringLiteral("MS UI Gothic");
    pstrSystemTxFontName = QStringLiteral("MS UI Gothic");
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    // Centres the 1024 x 768 work area: a 1920 x 1080 screen gives top 156 and left 448. On a
    // smaller screen the offsets turn negative.
    precWindowVar.WindowT = qRound((screen.height() - 768) / 2.0);
    precWindowVar.WindowL = qRound((screen.width() - 1024) / 2.0);
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Without a window manager nobody maximises the window: it takes the screen itself.
    setGeometry(screen);
    setWindowState(Qt::WindowMaximized);
    // Uncaught errors go to pAppException through the application object (TBoklaApplication);
    // the F5 repeat is the application's key hook, asked before any screen's own keys.
    cpSetApplicationKeyHook(this);
}

void setSystemCheckHook(std::function<int(QWidget*)> hook) { gSystemCheck = std::move(hook); }

void cpSpeakStartUp() {
    if (!pobjVoicePause) return;
    cpVoiceCreate();
    cpVoiceCancel();
    cpVoiceGo(QStringLiteral("Bokla起動　"), 0, true);
    cpVoiceFree();
}

// Returning true swallows F5, so the focused screen does not see it. While the login screen is
// showing, F5 passes through like any other key.
bool TfMain::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F5 && !pblnLoginShowing) {
        cpVoiceRepeat();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TfMain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Later showings, such as a return from hidden, must not run the start-up again.
    if (!mShown) {
        mShown = true;
        // Start-up runs once the window is on the screen, as the form's first showing.
        QTimer::singleShot(0, this, &TfMain::FormShow);
    }
}

void TfMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    imgBackGround->setGeometry(rect());
    imgBackGround->lower();
}

void TfMain::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    // Back from minimised: repaint.
    if (e->type() == QEvent::WindowStateChange && !isMinimized()) update();
}

// The start-up sequence, run once. Both early exits emit startupFinished(false) and close the
// window while pSystemDateSet is still false, so closeEvent then skips cpSetSaveDateTime.
void TfMain::FormShow() {
    pnlMenu->hide();
    pblnNormalVer = false;
    if ((gSystemCheck ? gSystemCheck(this) : cfSystemCheck(this)) <= 0) {
        mStartupRefused = true;
        mStartupDone = true;
        emit startupFinished(false);
        close();
        return;
    }
    // This copy holds the single-instance lock: work folders of a killed backup can go.
    cpRemoveBackupLeftovers();
    P_SYS_NAME = QStringLiteral("Bokla V") + versionText();
    if (ProgramIsCenterServer()) P_SYS_NAME += QStringLiteral(" CS");
    setWindowTitle(P_SYS_NAME);
    lblSys->setText(P_SYS_NAME);
    Timer1->setInterval(60000);
    // Called directly so that the caption and the backup check do not wait for the first 60-second
    // tick.
    Timer1Timer();

    ADOConnection1->setConnectionString(cfDbConnecString(QString(), QString()));
    try {
        ADOConnection1->open();
    } catch (const std::exception& e) {
        // The checks have tested the server; later queries report a real loss.
        cpSetSysErrLog(this, e);
    }
    // Set even when the open failed: the start goes on and the login is still offered.
    pconMain = ADOConnection1.get();
    // Only the string is set here, the connection is not opened; closeEvent therefore asks isOpen
    // before closing it.
    ADOConnection2->setConnectionString(cfDbConnecStringMarc(QString()));
    pconMarcDb = ADOConnection2.get();
    if (pblnSpeechWithoutOutput && mSpeechNotice.isEmpty()) {
        cpSetSysErrLog2(this,
                        QStringLiteral("[Voice] Speech=1 but this workstation has no audio output: nothing is spoken"));
        mSpeechNotice = cfGetMsg(QStringLiteral("I"), QStringLiteral("91900"));
        pShowStatusLine();
    }

    addReiwaEra();

    if (!ProgramIsCenterServer() && !cfCheckSystemDate(this)) {
        mStartupDone = true;
        emit startupFinished(false);
        close();
        return;
    }
    // From here on closeEvent may call cpSetSaveDateTime. A center server gets here without the
    // date check.
    pSystemDateSet = true;
    blnInitialize = true;
    pblnOnClose = false;
    timBookAutoUpdate->setInterval(60000);
    timBookAutoUpdate->start();
    // The one-time work runs here, not on the first activation: another window may be
    // active now, and a late automatic login would replace an operator who typed a password.
    pOneTimeWork();
    // Queued so that FormShow returns first: the login dialog runs its own event loop and would
    // otherwise keep this call open until the operator had finished.
    QMetaObject::invokeMethod(this, &TfMain::pLoginMessage, Qt::QueuedConnection);
}

void TfMain::addReiwaEra() {
    try {
        auto q = cfMkQuery(false);
        q->openSql(QStringLiteral("select * from m_nengou order by start_date"));
        // Exactly four rows means the era is still missing. The insert makes it five, so the next
        // start adds nothing, and a table with any other count is left as it is.
        if (q->recordCount() == 4) {
            auto ins = cfMkQuery(false);
            ins->setSql(QStringLiteral("insert into m_nengou (start_date, nengou, alpha) values (:d, :n, :a)"));
            ins->bind(QStringLiteral("d"), QDate(2019, 5, 1));
            ins->bind(QStringLiteral("n"), QStringLiteral("令和"));
            ins->bind(QStringLiteral("a"), QStringLiteral("R"));
            ins->exec();
        }
    } catch (const std::exception& e) {
        // Not worth stopping the start for.
        cpSetSysErrLog(this, e);
    }
}

void TfMain::loadBackground() {
    const QString back = cfIni_WR(QStringLiteral("design"), QStringLiteral("Back"), QStringLiteral("A"), 1);
    QString file = QStringLiteral("i8_desktop1.png");
    if (back == QLatin1String("D"))
        file = QStringLiteral("i8_desktop4.png");
    else if (back == QLatin1String("C"))
        file = QStringLiteral("i8_desktop3.png");
    else if (back == QLatin1String("B"))
        file = QStringLiteral("i8_desktop2.png");
    QPixmap pm;
    // If the picture cannot be loaded, the one already showing stays.
    if (pm.load(cfGetImagePath(8) + file)) imgBackGround->setPixmap(pm);
}

void TfMain::FormActivate() {
    // The input method closes with the form's activation; the start-up work is done by then.
}

// The flag lets this run once per start. The result of fAutoLogin is kept in intMenuNo for
// pLoginMessage: -1 asks for a password, anything else logs in without the dialog.
void TfMain::pOneTimeWork() {
    if (!blnInitialize) return;
    blnInitialize = false;
    loadBackground();
    intMenuNo = fAutoLogin();
}

void TfMain::pLoginMessage() {
    if (cfAppTerminating()) return;
    pintDispMenu = -1;
    pintNextMenu = 0;
    pintNextForm = 0;
    pstrNextParam.clear();
    pblnLogOff = false;
    // A menu key remembered before a logout must not act for the next operator.
    mstrKey.clear();
    if (intMenuNo == -1) {
        // Cleared first, so that a dialog left without a login is seen below as id 0 and closes
        // the program.
        precAuthoperate.id = 0;
        TfLogin login(this);
        login.exec();
    } else {
        TfLogin login(this);
        login.mblnAutoLogin = true;
        login.show();
        login.pOk(false);
    }
    // An automatic login counts once: after a logout this value brings up the password dialog.
    intMenuNo = -1;
    if (cfAppTerminating()) return;
    if (precAuthoperate.id != 0) {
        cpSetOpaLog(this, QStringLiteral("ユーザ") + QString::number(precAuthoperate.id) +
                              QStringLiteral("がログインしました。"));
        const QRect screen =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
        pnlMenu->setGeometry((screen.width() - 1024) / 2, (screen.height() - 768) / 2, 1024, 768);
        pnlMenuTitle->setFixedHeight(37);
        try {
            lblLibName->setText(cfGetM_Library(true).str(QStringLiteral("libname")));
        } catch (const db::DbError& e) {
            cpSetSysErrLog(this, e);
            lblLibName->clear();  // no library chosen
        }
        lblAuthName->setText(precAuthoperate.auth_name);
        mStartupDone = true;
        // The navigation variables were zeroed above, so a value from 1 to 6 can only have been
        // set during the login. 0, 7 or anything else opens group 7.
        const int start = (pintNextMenu >= 1 && pintNextMenu <= 6) ? pintNextMenu : 7;
        pnlMenu->show();
        setFocus();
        emit startupFinished(true);
        pSelectGroup(start);
    } else {
        mStartupDone = true;
        emit startupFinished(false);
        close();
    }
}

// The log entry comes first because pLoginMessage may reset the operator id to 0. The background
// is read again, so a changed design setting shows at the next login.
void TfMain::cpLogout() {
    cpSetOpaLog(this, QStringLiteral("ユーザ") + QString::number(precAuthoperate.id) +
                          QStringLiteral("がログアウトしました。"));
    pnlMenu->hide();
    loadBackground();
    pLoginMessage();
}

void TfMain::Timer1Timer() {
    QString caption;
    cfGetSystemCaption(caption);
    lblSys->setText(caption);
    // The connection test runs on a worker thread: the menu keeps answering meanwhile.
    if (mBackupCheckRunning) return;
    // Keeps a slow check from piling up: ticks that come before the callback still refresh the
    // caption but start no second check.
    mBackupCheckRunning = true;
    cpGetAutoBackupWarningAsync(this, [this](const QString& text) {
        mBackupCheckRunning = false;
        mBackupText = text;
        pShowStatusLine();
    });
}

void TfMain::pShowStatusLine() {
    // Empty parts are dropped, so the separator appears only when both the backup warning and the
    // speech notice are present.
    QStringList parts{mBackupText, mSpeechNotice};
    parts.removeAll(QString());
    lblBackup->setText(parts.join(QStringLiteral("　")));
}

void TfMain::timBookAutoUpdateTimer() {
    timBookAutoUpdate->stop();
    if (BookAutoUpdateThred || pblnOnClose) return;
    BookAutoUpdateThred = new tBookAutoUpdate(pstrLibCode);
    // The end handler runs on this thread; the thread object frees itself after it.
    connect(BookAutoUpdateThred, &QThread::finished, this, &TfMain::pBookAutoUpdateTerminate);
    connect(BookAutoUpdateThred, &QThread::finished, BookAutoUpdateThred, &QObject::deleteLater);
    BookAutoUpdateThred->start(QThread::LowPriority);
}

void TfMain::pBookAutoUpdateTerminate() {
    // Clearing the pointer lets the next tick create a thread. The timer is single-shot and
    // restarts here, so the 60 seconds count from the end of a run and two runs do not overlap.
    BookAutoUpdateThred = nullptr;
    if (!pblnOnClose) timBookAutoUpdate->start();
}

void TfMain::cpBookAutoUpdateStop() {
    timBookAutoUpdate->stop();
    // A QPointer, because the deleteLater tied to finished can destroy the thread while events are
    // processed below; t then turns null and ends the loop.
    QPointer<tBookAutoUpdate> t = BookAutoUpdateThred;
    BookAutoUpdateThred = nullptr;
    if (!t) return;
    // Without this the end handler would arm the timer again after the stop.
    disconnect(t, &QThread::finished, this, &TfMain::pBookAutoUpdateTerminate);
    t->requestInterruption();
    // The thread stops after the book in hand and writes its checkpoint; it is never
    // killed, which could leave its connection in the middle of a statement.
    for (int i = 0; i < 1000 && t && !t->wait(10); ++i) QApplication::processEvents();
    if (t) {
        t->wait();
        delete t.data();
    }
}

void TfMain::closeEvent(QCloseEvent* e) {
    if (pobjVoicePause) {
        if (!pobjVoice) cpVoiceCreate();
        cpVoiceCancel();
        cpVoiceGo(QStringLiteral("Boklaを終了します　"), 0, true);
        cpVoiceResume(true);
        cpVoiceFree();
    }
    cpCloseAllCaches();
    if (pSystemDateSet) {
        try {
            cpSetSaveDateTime();
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
        }
    }
    pblnOnClose = true;
    if (!pCloseFlg) {
        // Set before the stop, which processes events: a further close arriving meanwhile does not
        // begin a second stop.
        pCloseFlg = true;
        cpBookAutoUpdateStop();
    }
    e->accept();
    if (ADOConnection1) ADOConnection1->close();
    if (ADOConnection2 && ADOConnection2->isOpen()) ADOConnection2->close();
    pconMain = nullptr;
    pconMarcDb = nullptr;
    if (fWaitMes) fWaitMes->hide();
    pstrBeforeString.clear();
}

}  // namespace bokla
