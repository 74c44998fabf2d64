/*
 * Runs the logon sequence behind a small status window. run() first finishes an interrupted
 * update, waits, passes a newer cabinet to applyCab() if the other programs are idle, and then
 * starts the launcher or the main program. guide() shows the step and sleeps, so the window is
 * painted by hand between blocking steps. run() sets logging before it looks for a cabinet,
 * because applyCab() reads it to decide whether rows are written.
 */
#include "tools/update/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "foundation/SettingsFile.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/CabPlace.h"

namespace bokla::update {

TfStartup::TfStartup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fStartup"));
    setWindowTitle(QStringLiteral("Bokla運行管理プログラム準備中 Ver1.0"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    setFixedSize(420, 150);
    auto* lay = new QVBoxLayout(this);
    lblMain = new QLabel(this);
    lblMain->setObjectName(QStringLiteral("lblMain"));
    QFont f = lblMain->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    lblMain->setFont(f);
    lblGuide = new QLabel(this);
    lblGuide->setObjectName(QStringLiteral("lblGuide"));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignRight);
    QString v;
    cfGetVersionText(QCoreApplication::applicationFilePath(), 3, v);
    lblVersion->setText(v);
    lay->addWidget(lblMain);
    lay->addWidget(lblGuide);
    lay->addStretch();
    lay->addWidget(lblVersion);
}

// repaint() draws the new text at once and processEvents() lets waiting window events through,
// because no message loop would do it. User input is held back, so a click or key cannot act in
// the middle of a step.
void TfStartup::ppSetMainLabel(const QString& text) {
    lblMain->setText(text);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// guide() sleeps right after this call, so a text left to a later paint event would not be seen
// during its own step.
void TfStartup::ppSetGuideLabe(const QString& text) {
    lblGuide->setText(text);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// toInt() must accept the whole trimmed text: " 30 " gives 30, while "1.5", "-5" and an empty
// entry give 0, which means no wait.
int cfStartupWaitSeconds() {
    bool ok = false;
    const int s = cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("StartupWait"), QString(), 1).trimmed().toInt(&ok);
    return ok && s > 0 ? s : 0;
}

// Blocks the calling thread. The test also keeps a negative number from becoming a huge unsigned
// one in the cast.
void TStartupRun::pause(int ms) {
    if (ms > 0) QThread::msleep(ulong(ms));
}

// The pause is made without a window too; a stepWaitMs of 0 removes it.
void TStartupRun::guide(TfStartup* form, const QString& text) {
    if (form) form->ppSetGuideLabe(text);
    pause(stepWaitMs);
}

// A std::exception from any step, the log trimming included, ends as row 099 and false. run() does
// not use the result and goes on to start the launcher either way.
bool TStartupRun::applyCab(const QString& cab) {
    auto row = [this](const char* kino, const QString& naiyo, const std::exception* e = nullptr) {
        if (logging) cpSetVerUpLog(QString::fromLatin1(kino), naiyo, e);
    };
    const QString program = cfGetAppPath();
    try {
        row("001", QStringLiteral("アップデート処理開始"));
        QString start;
        // Steps 2 to 4 reported by the callback become rows 002 to 004; another number leaves no
        // row.
        cpApplyCab(program, cab, TPlaceMode::Move, ownProgram, &start, [&row](int step) {
            if (step == 2) row("002", QStringLiteral("アプリケーションパスにあるファイルを削除"));
            if (step == 3) row("003", QStringLiteral("ファイルの解凍"));
            if (step == 4) row("004", QStringLiteral("ファイルコピー"));
        });
        const QString incoming = program + QLatin1Char('/') + kIncomingFolder;
        // Deleting and recreating the folder empties it. An exception from cpApplyCab() skips this
        // step.
        cpDeleteDirectory(incoming);
        QDir().mkpath(incoming);
        // start is taken relative to the program folder; an empty name, or one that is no file
        // there, starts nothing.
        if (!start.isEmpty() && QFileInfo(program + QLatin1Char('/') + start).isFile())
            cpStartProgram(program + QLatin1Char('/') + start);
        row("005", QStringLiteral("アップデート終了"));
        if (logging) cpTrimLogs();
        return true;
    } catch (const std::exception& e) {
        // Writing the failure row may throw as well; the inner try keeps that inside, so the
        // caller still gets false.
        try {
            row("099", QStringLiteral("アップデート処理　－　NG"), &e);
        } catch (const std::exception&) {}
        return false;
    }
}

// With the BoklaPilot mutex free, the update check and the launcher start run. With it taken and
// BoklaDesk free, only the main program is started; with both taken, nothing is.
void TStartupRun::run(TfStartup* form) {
    if (form) {
        if (const QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect r = s->geometry();
            // On a 1920 x 1080 screen at 0,0 the 420 x 150 window lands at 750,465. Adding the
            // screen's origin keeps it centred when the screen starts elsewhere.
            form->move(r.x() + qRound((r.width() - form->width()) / 2.0),
                       r.y() + qRound((r.height() - form->height()) / 2.0));
        }
        // Shown before the first text is set, since repaint() has no effect on a hidden widget.
        form->show();
        form->ppSetMainLabel(QStringLiteral("Bokla運行管理プログラム"));
    }
    // An update cut off at the last start is put back before anything else.
    const int recovered = cpFinishInterruptedUpdate(cfGetAppPath(), QStringLiteral("BoklaBoot"));
    guide(form, QStringLiteral("起動状態の確認中です。"));
    pause(cfStartupWaitSeconds() * 1000);
    const QString program = cfGetAppPath() + QLatin1Char('/');
    auto tell = [](const char* a, const char* b) {
        cfMsgBox2(QString::fromUtf8(a) + QLatin1Char('\r') + QString::fromUtf8(b), QString(), QString(), mtInformation,
                  mbOK, QString());
    };
    if (cfMutexFree(QStringLiteral("BoklaPilot"))) {
        try {
            // A failed connection test skips the name initialisation. Any failure here only turns
            // logging off; the update and the program start go on.
            logging = cfServerAndDBConnectTest2() && cfDataBaseNameInitialize(QString()) != -1;
        } catch (const std::exception&) {
            logging = false;
        }
        // The recovery ran before the database was asked, so its result is kept until it can be
        // logged here.
        if (logging) cpLogFinishedUpdate(recovered);
        guide(form, QStringLiteral("バージョンアップの確認中です。"));
        const QString incoming = program + kIncomingFolder;
        cpCheckExistsAndCreateDirectory(incoming);
        // Versions part by part: a four-part name is no newer than the next three-part one.
        const QString cab = cfNewestCab(incoming);
        // Only a result above 0 goes on, so a cabinet of the installed version is not applied
        // again.
        if (!cab.isEmpty() && cfCompareVersions(cfCabNameVersion(cab), cfInstalledVersion(program)) > 0) {
            if (cfAllToolsIdle()) {
                guide(form, QStringLiteral("バージョンアップを実行中です。"));
                applyCab(cab);
            } else {
                // The cabinet stays in the incoming folder, so a later start can still apply it.
                tell("Bokla関連のプログラムが実行中です。更新するためにWindowsの再起動が必要です。",
                     "今回はバージョンアップせずにBoklaを利用します。");
            }
        }
        if (QFileInfo(program + QStringLiteral("BoklaPilot")).isFile()) {
            guide(form, QStringLiteral("Boklaランチャを起動しています。"));
            cpStartProgram(program + QStringLiteral("BoklaPilot"));
        } else {
            tell("Bokla管理システムが見つからないため「Bokla」が起動できません。",
                 "正しくインストールされているか確認をして下さい。");
        }
    } else if (cfMutexFree(QStringLiteral("BoklaDesk"))) {
        if (QFileInfo(program + QStringLiteral("BoklaDesk")).isFile()) {
            guide(form, QStringLiteral("Boklaを起動しています。"));
            cpStartProgram(program + QStringLiteral("BoklaDesk"));
        } else {
            tell("Boklaが見つからないため「Bokla」が起動できません。",
                 "正しくインストールされているか確認をして下さい。");
        }
    }
}

}  // namespace bokla::update
