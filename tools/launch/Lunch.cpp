/*
 * Lives in the notification area and starts the installation's other programs by a schedule.
 * FormCreate sets up the icon, the settings defaults and the database name, starts the main
 * program if wanted, and then starts a one-second timer. On a tick that is not dropped,
 * Timer1Timer advances the counter, reads the switches and passes the steps that are due to
 * pRunStep, leaving out those the database or the kind of machine rules out. Ending from the menu
 * goes through BoklaCloseClick, which refuses while the main program holds its mutex and otherwise
 * runs FormClose before it signals closed.
 */
#include "tools/launch/Lunch.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "tools/launch/Config.h"
#include "tools/update/UpdateTrust.h"

namespace bokla::launch {

std::function<void(const QString&)> TfLunch::gStartProgram = [](const QString& path) { cpStartProgram(path); };
std::function<QDateTime()> TfLunch::gNow = [] { return QDateTime::currentDateTime(); };

namespace {
const QString kSection = QStringLiteral("Luncher");

QString program(const QString& name) { return cfGetAppPath() + QLatin1Char('/') + name; }

// Starts a program of the folder when its file is there; a missing one is silently skipped.
void startIfThere(const QString& name) {
    const QString path = program(name);
    if (QFileInfo::exists(path)) TfLunch::gStartProgram(path);
}

void makeWritable(const QString& path) {
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
}

}  // namespace

// Makes a short connection of its own the main one, because cfGetMsg is given no connection, and
// puts pconMain back on success and on failure. A failure gives an empty text, which callers must
// expect: the settings form shows a built-in sentence, the no-tray panel leaves its label out.
QString cfLauncherMessage(const QString& kind, const QString& code) {
    db::Connection* const before = pconMain;
    QString text;
    try {
        cpLoadDatasourceCredentials();
        db::Connection con;
        con.open(cfDbConnecString(QString(), QString()));
        pconMain = &con;
        text = cfGetMsg(kind, code);
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QStringLiteral("launcher message not read: ") + QString::fromUtf8(e.what()));
    }
    pconMain = before;
    return text;
}

namespace {

// The tray menu as a small window, for a desktop without a notification area; its close
// box ends the launcher as "終了する" does.
class TNoTrayPanel : public QWidget {
public:
    TNoTrayPanel(TfLunch* lunch, const QList<QAction*>& actions) : QWidget(nullptr, Qt::Window), mLunch(lunch) {
        setObjectName(QStringLiteral("pnlNoTray"));
        setWindowTitle(QStringLiteral("Bokla運行管理プログラム"));
        setWindowIcon(cfLauncherIcon());
        auto* box = new QVBoxLayout(this);
        const QString text = cfLauncherMessage(QStringLiteral("I"), QStringLiteral("00710"));
        if (!text.isEmpty()) {
            auto* label = new QLabel(text, this);
            label->setWordWrap(true);
            box->addWidget(label);
        }
        // Each button only triggers its menu action, so a new entry in PopupMenu1 appears here by
        // itself. The name is "bt" plus the action's: OpenConfig gives "btOpenConfig".
        for (QAction* a : actions) {
            auto* b = new QPushButton(a->text(), this);
            b->setObjectName(QStringLiteral("bt") + a->objectName());
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            box->addWidget(b);
        }
        resize(360, sizeHint().height());
        if (auto* first = findChild<QPushButton*>()) first->setFocus();
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The close is refused so that the window stays if the launcher may not end. The call
        // waits for the next turn of the event loop, since FormClose hides this same window, and
        // it is dropped if the launcher is destroyed before then.
        e->ignore();
        QTimer::singleShot(0, mLunch, [l = mLunch] { l->BoklaCloseClick(); });
    }

private:
    TfLunch* mLunch;
};
}  // namespace

QIcon cfLauncherIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(QPen(QColor(0x0c, 0x2c, 0x55), 1.5));
    p.drawRoundedRect(QRectF(5, 3, 22, 26), 3, 3);
    p.fillRect(QRectF(8, 24, 18, 3), Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(17);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(5, 2, 22, 22), Qt::AlignCenter, QStringLiteral("B"));
    return QIcon(pm);
}

TfLunch::TfLunch(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fLunch"));
    setWindowTitle(QStringLiteral("BoklaLuncher"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfLunch::Timer1Timer);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    OpenConfig = PopupMenu1->addAction(QStringLiteral("設定画面を開く"), this, &TfLunch::OpenConfigClick);
    OpenConfig->setObjectName(QStringLiteral("OpenConfig"));
    // the program's own version, major and minor ("Bokla V7.1 を起動する")
    StartBokla = PopupMenu1->addAction(QStringLiteral("Bokla V") +
                                           QStringLiteral(BOKLA_VERSION).section(QLatin1Char('.'), 0, 1) +
                                           QStringLiteral(" を起動する"),
                                       this, &TfLunch::StartBoklaClick);
    StartBokla->setObjectName(QStringLiteral("StartBokla"));
    BoklaClose = PopupMenu1->addAction(QStringLiteral("終了する"), this, &TfLunch::BoklaCloseClick);
    BoklaClose->setObjectName(QStringLiteral("BoklaClose"));
    FormCreate();
}

// mClosed keeps the clean-up from running twice when the launcher was ended from the menu. The
// panel has no parent widget, so it must be deleted here.
TfLunch::~TfLunch() {
    if (!mClosed) FormClose();
    delete pnlNoTray;
}

// The order matters. The defaults are written before AutoRun is read, the database is named before
// the panel asks it for a text, and the timer starts last so that no tick meets a half-built
// launcher.
void TfLunch::FormCreate() {
    Timer1->stop();
    // The icon's context menu opens on the right button only, as the tray menu should.
    NotifyIcon = new QSystemTrayIcon(cfLauncherIcon(), this);
    NotifyIcon->setToolTip(QStringLiteral("BoklaLuncher"));
    NotifyIcon->setContextMenu(PopupMenu1);
    // Shown anyway: a notification area that appears later takes the icon.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    NotifyIcon->show();
    cpDeleteDirectory(cfGetAppPath() + QStringLiteral("/tmpdbdataio"));
    pInitializeIniFileItem();
    cfDataBaseNameInitialize(QString());
    // The window in place of the icon reads its text from the database, once it is named.
    if (!tray) pShowNoTrayPanel();
    // Only the exact text "Off" stops the start; the mutex test keeps a main program that is
    // already running from being started again.
    if (cfIni_WR(kSection, QStringLiteral("AutoRun"), QString(), 1) != QLatin1String("Off") &&
        cfMutexFree(QStringLiteral("BoklaDesk")))
        pStartMain();
    Timer1->start();
}

void TfLunch::pShowNoTrayPanel() {
    cpSetSysErrLog2(nullptr,
                    QStringLiteral("launcher: the desktop has no notification area; the menu is shown as a window"));
    pnlNoTray = new TNoTrayPanel(this, PopupMenu1->actions());
    pnlNoTray->show();
}

void TfLunch::FormClose() {
    mClosed = true;
    Timer1->stop();
    cpDeleteDirectory(cfGetAppPath() + QStringLiteral("/tmpdbdataio"));
    if (NotifyIcon) NotifyIcon->hide();
    if (pnlNoTray) pnlNoTray->hide();
    if (mConfig) mConfig->close();
}

// Fills only entries that are empty, so a choice already stored is kept. On a new installation
// Sync and BackupSend begin switched off and the others on.
void TfLunch::pInitializeIniFileItem() {
    const std::pair<const char*, const char*> defaults[] = {
        {"AutoRun", "On"},        {"Sync", "Off"},       {"Backup", "On"},     {"BackupSend", "Off"},
        {"SendFileDelete", "On"}, {"UpdateLunch", "On"}, {"UpdateMain", "On"},
    };
    for (const auto& [key, value] : defaults) {
        const QString k = QString::fromLatin1(key);
        if (cfIni_WR(kSection, k, QString(), 1).isEmpty()) cfIni_WR(kSection, k, QString::fromLatin1(value), 2);
    }
}

void TfLunch::pStartMain() {
    const QString path = program(QStringLiteral("BoklaDesk"));
    if (QFileInfo::exists(path)) {
        gStartProgram(path);
        return;
    }
    cfMsgBox2(
        QStringLiteral(
            "Boklaが見つからないため「Bokla」が起動できません。\n正しくインストールされているか確認をして下さい。"),
        QString(), QString(), mtInformation, mbOK, QString());
}

// pConfigShowFlg allows one settings form at a time; TfConfig clears it as it closes. The form
// deletes itself on closing, so each opening makes a new one.
void TfLunch::OpenConfigClick() {
    if (pConfigShowFlg) return;
    mConfig = new TfConfig(this);
    mConfig->setAttribute(Qt::WA_DeleteOnClose);
    mConfig->show();
    pConfigShowFlg = true;
}

void TfLunch::StartBoklaClick() {
    if (cfAllToolsIdle()) pStartMain();
}

// FormClose runs before the signal, because closed leads to the end of the application's event
// loop.
void TfLunch::BoklaCloseClick() {
    if (!cfMutexFree(QStringLiteral("BoklaDesk"))) {
        cfMsgBox2(QStringLiteral("Boklaが動作中は「Bokla運行管理プログラム」は終了できません。"), QString(), QString(),
                  mtInformation, mbOK, QString());
        return;
    }
    FormClose();
    emit closed();
}

void TfLunch::Timer1Timer() {
    // A step that pumps messages (a box, a connection test) lets ticks in: they are dropped.
    if (timerExec) return;
    timerExec = true;
    // The destructor lowers the guard on every way out, a throw included; a guard left up would
    // stop the schedule for good.
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{timerExec};
    sec = fNextSec(sec);
    const TLunchSwitches switches = fReadSwitches();
    int database = -1;  // tested once, only in a tick with a step that needs it
    for (TLunchStep step : fStepsDue(sec, switches)) {
        if (fNeedsDatabase(step)) {
            // -1 means not yet tested, 0 no answer, 1 answered. With 0 only the steps that need
            // the database are skipped; the rest of the tick goes on.
            if (database < 0) database = cfServerAndDBConnectTest2() ? 1 : 0;
            if (!database) continue;
        }
        // The kind is looked up only for a step with this restriction and only when the program is
        // the centre server. Kind "1" is also what makes cpAutoBackupRun refuse.
        if (fSkippedOnCentreHost(step) && ProgramIsCenterServer()) {
            QString kind;
            cfGetServerClientKbn(kind);
            if (kind.toUpper() == QLatin1String("1")) continue;
        }
        pRunStep(step, switches);
    }
}

void TfLunch::pRunStep(TLunchStep step, const TLunchSwitches& switches) {
    switch (step) {
    case TLunchStep::Backup:
        pAutoBackup();
        break;
    case TLunchStep::BackupSend:
        if (switches.backupSend == QLatin1String("On")) startIfThere(QStringLiteral("BoklaVaultCopy"));
        break;
    case TLunchStep::CopyStartup:
        pCopyStartupExe();
        break;
    case TLunchStep::UpdateMain:
        startIfThere(QStringLiteral("BoklaRefresh"));
        break;
    case TLunchStep::Sync:
        startIfThere(QStringLiteral("OpalixDbSync"));
        break;
    }
}

// The plan is made from the file names and today's date. Archives it gives up are deleted on each
// pass, also when no new backup is due, and before BoklaVault is started.
void TfLunch::pAutoBackup() {
    cpCheckExistsAndCreateDirectory(cfGetUserDataPath());
    const QString folder = cfGetUserDataPath() + QStringLiteral("AutoBackup");
    cpCheckExistsAndCreateDirectory(folder);
    QString mask;
    cfGetAutoBackupMask(mask);
    QStringList names;
    cfGetFileList(nullptr, names, folder, mask);
    const TArchivePlan plan = fPlanArchives(names, gNow().date());
    for (const QString& name : plan.remove) {
        const QString path = folder + QLatin1Char('/') + name;
        makeWritable(path);
        QFile::remove(path);
    }
    if (plan.backupDue) startIfThere(QStringLiteral("BoklaVault"));
}

// Brings in a new start-up program left as BoklaBoot.eee. The versions decide first, then the
// signature; only after both is the file copied and moved into place. Without a pending file there
// is nothing to do.
void TfLunch::pCopyStartupExe() {
    const QString exe = program(QStringLiteral("BoklaBoot"));
    const QString pending = program(QStringLiteral("BoklaBoot.eee"));
    if (!QFileInfo::exists(pending)) return;
    TVersionInfo exeVersion, pendingVersion;
    const bool exeRead = cfReadFileVersion(exeVersion, exe);
    const bool pendingRead = cfReadFileVersion(pendingVersion, pending);
    switch (fStartupCopyAction(exeRead, exeVersion, pendingRead, pendingVersion)) {
    case TStartupCopy::Nothing:
        return;
    case TStartupCopy::RefuseOlder:
        cpSetSysErrLog2(
            nullptr,
            QStringLiteral("launcher: the pending start-up program is not newer than the installed one; removed"));
        // RefuseOlder only adds the log row; the removal is shared with RemovePending.
        [[fallthrough]];
    case TStartupCopy::RemovePending:
        makeWritable(pending);
        QFile::remove(pending);
        QFile::remove(pending + QStringLiteral(".p7s"));
        return;
    case TStartupCopy::Copy: {
        // Only a copy the installation's update signer signed replaces the start-up program.
        QString report;
        if (update::cfCheckDetachedSignature(cfGetAppPath(), pending, pending + QStringLiteral(".p7s"), &report) !=
            update::TTrust::Ok) {
            cpSetSysErrLog2(
                nullptr,
                QStringLiteral("launcher: the pending start-up program is not signed by the update signer; removed: ") +
                    report.trimmed());
            makeWritable(pending);
            QFile::remove(pending);
            QFile::remove(pending + QStringLiteral(".p7s"));
            return;
        }
        // Copied beside the program and renamed over it: a failed copy leaves the old one whole.
        // The pending copy stays; the next cycle finds the versions equal and removes it.
        const QString part = exe + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a part file left by an interrupted run would make
        // every later copy fail.
        QFile::remove(part);
        if (!QFile::copy(pending, part)) {
            cpSetSysErrLog2(nullptr, QStringLiteral("launcher: start-up program not copied: ") + pending);
            return;
        }
        // The owner must be able to run the new program, whatever bits the pending copy came with.
        QFile::setPermissions(part,
                              QFile::permissions(pending) | QFile::WriteOwner | QFile::ReadOwner | QFile::ExeOwner);
        std::error_code ec;
        // Both paths are in the same folder, so the rename replaces the old program in one step.
        // This overload reports through ec instead of throwing; on failure the part file is
        // removed and the pending copy stays for the next cycle.
        std::filesystem::rename(part.toStdString(), exe.toStdString(), ec);
        if (ec) {
            QFile::remove(part);
            cpSetSysErrLog2(nullptr, QStringLiteral("launcher: start-up program not replaced: ") +
                                         QString::fromStdString(ec.message()));
        }
        return;
    }
    }
}

}  // namespace bokla::launch
