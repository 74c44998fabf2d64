/*
 * Runs a one-time update from a small status window. The first show starts a 10 ms timer, and its
 * handler timFormStartTimer does the whole job in turn: checks, waits for other programs, copies
 * the cabinet into the incoming folder, applies it and cleans up. The labels in lblInfo mark the
 * stages reached and outcome records how the run ended; a run starts only while outcome is NotRun.
 * A refusal or failure shows a message and closes the window, while success leaves it open with
 * the close button enabled.
 */
#include "tools/update/Patcher.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/winsys/WinSys.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/common/FuncRegist.h"
#include "tools/update/CabPlace.h"

namespace bokla::update {

bool cfProcessRuns(const QString& name) { return winsys::processExists(name); }

// Walks the process folders under /proc and compares the file name behind each exe link. The count
// is of signals accepted, not of exits: SIGTERM only asks a process to stop, so callers have to
// check again, as waitFor does.
int cfEndProcesses(const QString& name) {
    int ended = 0;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int n = pid.toInt(&ok);
        // Entries such as "self" are not numbers and are passed over; the own pid is skipped so
        // that the tool cannot end itself.
        if (!ok || n == int(::getpid())) continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
        // The link reads as empty when it cannot be resolved, as for kernel threads. The whole
        // file name must match, so "BoklaPack" does not hit "BoklaUnpack".
        if (exe.isEmpty() || QFileInfo(exe).fileName().compare(name, Qt::CaseInsensitive) != 0) continue;
        if (::kill(n, SIGTERM) == 0) ++ended;
    }
    return ended;
}

const QStringList& TfMain::waitList() {
    // Built at the first call and kept, so the returned reference stays valid. The order here is
    // the order in which the update waits.
    static const QStringList names = {QStringLiteral("BoklaVault"),  QStringLiteral("BoklaVaultCopy"),
                                      QStringLiteral("BoklaUnpack"), QStringLiteral("BoklaBoot"),
                                      QStringLiteral("BoklaPack"),   QStringLiteral("OpalixDbSync"),
                                      QStringLiteral("BoklaRefresh")};
    return names;
}

TfMain::TfMain(const QString& toolFolder, QWidget* parent)
    : QWidget(parent), mToolFolder(toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : toolFolder) {
    setObjectName(QStringLiteral("fMain"));
    // Sorted by name, and only the first cabinet counts. With none the name stays empty, and the
    // run fails later, when there is nothing to copy.
    const QStringList cabs = QDir(mToolFolder).entryList({QStringLiteral("*.cab")}, QDir::Files, QDir::Name);
    mstrCabFile = cabs.isEmpty() ? QString() : cabs.first();
    QString own;
    cfGetVersionText(QCoreApplication::applicationFilePath(), 2, own);
    setWindowTitle(QStringLiteral("Boklaバージョンアップツール Ver") + own);
    setFixedSize(480, 330);
    auto* lay = new QVBoxLayout(this);
    QString cabVersion = cfCabNameVersion(mstrCabFile);
    // a cabinet whose name carries no version (or none yet): the version this tool comes with
    if (cabVersion.isEmpty()) cabVersion = own;
    lblVersion = new QLabel(QStringLiteral("Bokla V") + cabVersion + QStringLiteral(" にバージョンアップします"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    QFont f = lblVersion->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    lblVersion->setFont(f);
    lay->addWidget(lblVersion);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlInfo"));
    panel->setStyleSheet(QStringLiteral("#pnlInfo { border: 2px solid red; }"));
    auto* pl = new QVBoxLayout(panel);
    // The position of a text is its stage: timFormStartTimer shows these labels by index, so the
    // order must stay in step with it.
    const char* texts[6] = {"インストール環境を確認しています",   "インストール環境の確認が完了しました",
                            "アップデートを開始しました",         "プログラムのアップデートが完了しました",
                            "アップデートの終了処理をしています", "アップデートが完了しました"};
    for (int i = 0; i < 6; ++i) {
        lblInfo[i] = new QLabel(QString::fromUtf8(texts[i]), panel);
        lblInfo[i]->setObjectName(QStringLiteral("lblInfo0%1").arg(i + 1));
        lblInfo[i]->hide();
        pl->addWidget(lblInfo[i]);
    }
    lay->addWidget(panel, 1);
    btnClose = new QPushButton(QStringLiteral("閉じる"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Stays disabled until the run ends, in refused() or at the end of timFormStartTimer.
    btnClose->setEnabled(false);
    lay->addWidget(btnClose, 0, Qt::AlignRight);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // The short single shot lets showEvent return to the event loop before the long work starts.
    timFormStart = new QTimer(this);
    timFormStart->setSingleShot(true);
    timFormStart->setInterval(10);
    connect(timFormStart, &QTimer::timeout, this, &TfMain::timFormStartTimer);
}

void TfMain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Showing the window again after a finished run does not repeat the update, because outcome
    // has left NotRun by then.
    if (outcome == NotRun && !timFormStart->isActive()) timFormStart->start();
}

int TfMain::fVerCheck(const QString& programFolder) const {
    if (programFolder.isEmpty() || !QDir(programFolder).exists()) return 0;
    QString v;
    cfGetVersionText(QDir(programFolder).filePath(QStringLiteral("BoklaDesk")), 2, v);
    return cfVersionToInt(v);
}

// Returns false in every case, so a check can tell the operator and stop in one statement. The
// cursor, the button and the closing are left to the refused lambda.
bool TfMain::refuse(const QString& line1, const QString& line2) {
    cfMsgBox2(this, line2.isEmpty() ? line1 : line1 + QStringLiteral("\r\n") + line2, QString(), QString(),
              mtInformation, mbOK, QString());
    outcome = Refused;
    return false;
}

// Waits until no process of the name runs (ending them first when endIt); false when the
// operator cancelled.
bool TfMain::waitFor(const QString& name, bool endIt) {
    // The wait window is optional; without it the loop has no way to be cancelled and runs until
    // the program is gone.
    TfWaitMes* wait = fWaitMes;
    if (wait) wait->pStart(this, endIt ? QStringLiteral("終了待機中") : QStringLiteral("待機中"), true);
    bool gone = false;
    while (!gone) {
        // Sent again in each round, so a program that ignored the first signal or was started anew
        // is asked once more.
        if (endIt) endProcesses(name);
        QCoreApplication::processEvents();
        // LoopFlg is looked at right after the events are handled, before and after the pause. A
        // cancel therefore wins even if the program has ended meanwhile, and gone stays false.
        if (wait && !wait->LoopFlg) break;
        QThread::msleep(ulong(endIt ? endWaitMs : programWaitMs));
        QCoreApplication::processEvents();
        if (wait && !wait->LoopFlg) break;
        // Looked up only after a pause, so even a program that ends at once costs one: 200 ms when
        // ending, 500 ms when waiting, by default.
        gone = !processRuns(name);
    }
    if (wait) wait->pEnd();
    return gone;
}

void TfMain::timFormStartTimer() {
    timFormStart->stop();
    if (outcome != NotRun) return;
    btnClose->setEnabled(false);
    // Qt stacks override cursors, so each way out needs exactly one restore: in refused() or on
    // the last line.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QLabel* l : lblInfo) l->hide();
    mErrorText.clear();
    const QString again = QStringLiteral("再度、アップデートを実行してください。");
    QString program;
    // Shared by refusals and failures; it leaves outcome alone, which the caller has set before.
    auto refused = [this] {
        QApplication::restoreOverrideCursor();
        btnClose->setEnabled(true);
        close();
    };
    // Besides its verdict it fills program, which the rest of the run builds its paths on; program
    // is set only once an installation was found.
    auto checks = [&]() -> bool {
        QString installed = cfGetInstallPath();
        // An update cut off before is put back first: the version read next is then true.
        if (!installed.isEmpty())
            cpLogFinishedUpdate(cpFinishInterruptedUpdate(installed, QStringLiteral("BoklaV7UpTool")));
        // Without a cabinet the run goes on to its own failure after the checks and the waits.
        if (!installed.isEmpty() && !mstrCabFile.isEmpty()) {
            // Only a strictly newer cabinet passes. The same version is refused like an older one,
            // and so is a name without a version.
            const QString v = cfCabNameVersion(mstrCabFile);
            if (v.isEmpty() || cfCompareVersions(v, cfInstalledVersion(installed)) <= 0)
                return refuse(QStringLiteral("現在のバージョンよりも古いバージョンのファイルです。"),
                              QStringLiteral("アップデートを中止します。"));
        }
        lblInfo[0]->show();
        if (cfIsUacOn() == 1)
            return refuse(QStringLiteral("ユーザーアカウント制御（ＵＡＣ）が有効になっています。"),
                          QStringLiteral("ユーザーアカウント制御を無効にした後、再度実行してください。"));
        // Both branches ask the same question about administrator rights; only the advice to the
        // operator differs.
        if (cfIsDomainUser() == 1) {
            if (!cfIsAdminToken())
                return refuse(
                    QStringLiteral("現在のユーザーはローカルの管理者ではありません。"),
                    QStringLiteral("ローカルの管理者権限のあるユーザーでログインし直して、再度実行してください。"));
        } else if (!cfIsAdminToken()) {
            return refuse(QStringLiteral("現在のユーザーは管理者ではありません。"),
                          QStringLiteral("管理者権限のあるユーザーでログインし直して、再度実行してください。"));
        }
        installed = cfGetInstallPath();
        // Further up an empty path merely skipped the recovery and the version check; here it ends
        // the run.
        if (installed.isEmpty())
            return refuse(QStringLiteral("Boklaがインストールされていません。"),
                          QStringLiteral("アップデートを中止します。"));
        // In this layout the programs lie in the installation's folder itself.
        program = QDir::cleanPath(installed);
        cpDeleteDirectory(program + QStringLiteral("/tmpdbdataio"));
        // This program and the converter below are neither ended nor waited for; the operator has
        // to close them and start the update again.
        if (processRuns(QStringLiteral("BoklaDesk")))
            return refuse(QStringLiteral("Boklaが動作しています。終了させた後、再度実行してください。"), QString());
        if (processRuns(QStringLiteral("BoklaMigrate")))
            return refuse(QStringLiteral("Boklaデータコンバートが動作しています。終了させた後、再度実行してください。"),
                          QString());
        if (processRuns(QStringLiteral("BoklaPilot"))) {
            if (cfMsgBox2(this, QStringLiteral("Boklaランチャが常駐しています。強制終了させた後、続行しますか？"),
                          QString(), QString(), mtConfirmation, mbYesNo, QStringLiteral("NO")) != mrYes)
                return refuse(again, QString());
            if (!waitFor(QStringLiteral("BoklaPilot"), true)) return refuse(again, QString());
        }
        // The question comes once, at the first program found running; a yes covers the later ones
        // too.
        bool asked = false;
        for (const QString& name : waitList()) {
            if (!processRuns(name)) continue;
            if (!asked) {
                asked = true;
                if (cfMsgBox2(this, QStringLiteral("Bokla関連プログラムが動作しています。終了するのを待ちますか？"),
                              QString(), QString(), mtConfirmation, mbYesNo, QStringLiteral("NO")) != mrYes)
                    return refuse(again, QString());
            }
            if (!waitFor(name, false)) return refuse(again, QString());
        }
        return true;
    };
    if (!checks()) {
        refused();
        return;
    }
    lblInfo[1]->show();
    lblInfo[2]->show();
    if (fWaitMes) fWaitMes->pStart(this, QStringLiteral("プログラム更新中"), false);
    const QString incoming = program + QLatin1Char('/') + kIncomingFolder;
    bool restoreFailed = false;
    QString failure;
    try {
        cpCheckExistsAndCreateDirectory(incoming);
        // The cabinet beside this tool, whatever the working folder is.
        const QString copy = incoming + QLatin1Char('/') + mstrCabFile;
        if (!mstrCabFile.isEmpty()) {
            // QFile::copy does not overwrite, so a copy left from an earlier run has to go first.
            QFile::remove(copy);
            QFile::copy(QDir(mToolFolder).filePath(mstrCabFile), copy);
        }
        // Judged by the copy and not by the result of the copying, so a missing cabinet and a
        // failed copy end the same way.
        if (mstrCabFile.isEmpty() || !QFileInfo(copy).isFile()) {
            mErrorText = QStringLiteral("アップデートするプログラムがありません。");
            throw TUpdateError("no cabinet beside the update tool");
        }
        try {
            cpApplyCab(program, copy, TPlaceMode::Copy);
        } catch (const TUpdateError& e) {
            // Empties the incoming folder so that the cabinet that failed does not stay there; the
            // rethrow then leads to the logging below.
            cpDeleteDirectory(incoming);
            QDir().mkpath(incoming);
            restoreFailed = e.restoreFailed;
            mErrorText = cfUpdateErrorText(e, QStringLiteral("ファイル展開に失敗しました。"));
            throw;
        }
    } catch (const std::exception& e) {
        // The reason goes to the error log; the operator reads the Japanese text.
        try {
            cpSetSysErrLog2(this, QString::fromUtf8(e.what()));
        } catch (const std::exception&) {}
        // A non-empty failure is what marks the run as failed below, so an exception that set no
        // text needs this default.
        failure = mErrorText.isEmpty() ? QStringLiteral("ファイル展開に失敗しました。") : mErrorText;
    }
    if (fWaitMes) fWaitMes->pEnd();
    if (!failure.isEmpty()) {
        QString text = QStringLiteral("アップデートに失敗しました。\r\n") + failure;
        if (restoreFailed) text += QStringLiteral("\r\n元の状態の復元に失敗しました。");
        cfMsgBox2(this, text, QString(), QString(), mtWarning, mbOK, QString());
        outcome = Failed;
        refused();
        return;
    }
    lblInfo[3]->show();
    lblInfo[4]->show();
    // The incoming and expand folders are emptied but kept. The recover folder goes last and is
    // not made again, as the replaced files are no longer needed once the update is complete.
    cpDeleteDirectory(incoming);
    QDir().mkpath(incoming);
    cpDeleteDirectory(program + QLatin1Char('/') + kExpandFolder);
    QDir().mkpath(program + QLatin1Char('/') + kExpandFolder);
    lblInfo[5]->show();
    cpDeleteDirectory(program + QLatin1Char('/') + kRecoverFolder);
    outcome = Done;
    btnClose->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

}  // namespace bokla::update
