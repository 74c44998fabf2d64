/*
 * Takes the operator from a chosen backup file to restored data. TfDataRestore holds the path in
 * its read-only field; imgRestoreClick reads it, has TfDataRestore_Check ask for the drawn number,
 * and reads the answer from the flag of that dialog once it has closed. The run then goes in a
 * fixed order under one wait dialog: fExecuteBackup, and only if that returns 1, fExecuteRestore
 * with the path. Cleanup follows in either case, and cpAdjustNdcData comes last, after a restore
 * that returned 1.
 */
#include "admin/DataRestore.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QToolTip>
#include <QWindow>

#include "admin/RestoreRun.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "shell/AdjustNdcData.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"

namespace bokla {

namespace {
// XXXX marks the place of the number; TfDataRestore_Check::FormShow fills it in on a copy, since
// replace() changes the string it is called on.
const QString kConfirmLine3 = QStringLiteral("場合は「XXXX」を入力して「実行ボタン」を押して下さい。");

void info(QWidget* owner, const char* code, const QString& p1 = QString()) {
    cfMsgBox(owner, QStringLiteral("I"), QLatin1String(code), mtInformation, mbOK, QString(), p1);
}

// The load keeps this thread for seconds: the progress dialog is drawn, with its step, before
// it starts. A window the window system has not put on the screen yet takes no painting.
void drawBeforeTheLoad(TfWaitMes* wait) {
    QWidget* dialog = fWaitMes ? fWaitMes : wait;
    QElapsedTimer t;
    t.start();
    // Waits until the native window is exposed, but for 3 seconds at most, so a dialog that never
    // gets there cannot hold up the run. User input stays queued meanwhile, or a second click on
    // the start button could enter the restore again from inside this loop.
    while (dialog->isVisible() && !(dialog->windowHandle() && dialog->windowHandle()->isExposed()) &&
           t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    dialog->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
}  // namespace

TfDataRestore_Check::TfDataRestore_Check(QWidget* owner) : TfBaseDialog(owner) {
    setObjectName(QStringLiteral("fDataRestore_Check"));
    setWindowTitle(QStringLiteral("データ消去確認"));
    resize(640, 300);
    cfWrappedLabel(this, "lblMsg1",
                   QStringLiteral("データリストアを行うとデータが前回バックアップした時から今までの変更"),
                   QRect(20, 16, 600, 26));
    cfWrappedLabel(this, "lblMsg2", QStringLiteral("（蔵書登録や貸出返却履歴など）が失われます。データリストアを行う"),
                   QRect(20, 44, 600, 26));
    lblRandomNo = cfWrappedLabel(this, "lblRandomNo", kConfirmLine3, QRect(20, 72, 600, 26));
    cfWrappedLabel(this, "lblKakunin", QStringLiteral("確認番号"), QRect(20, 130, 100, 30));
    edtNo = cfPlaced<QLineEdit>(this, "edtNo", QRect(130, 130, 120, 30));
    edtNo->setMaxLength(4);
    edtNo->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Digits and Backspace only.
    edtNo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtNo));
    btJikkou = cfPlacedButton(this, "btJikkou", QStringLiteral("実行"), QRect(300, 220, 140, 44));
    btCancel = cfPlacedButton(this, "btCancel", QStringLiteral("中止"), QRect(460, 220, 140, 44));
    connect(btJikkou, &QPushButton::clicked, this, [this] { btJikkouClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
}

void TfDataRestore_Check::FormShow() {
    // A later show keeps the number and the entry; drawing again would invalidate a number already
    // read from the screen.
    if (mDrawn) return;
    mDrawn = true;
    lblNo = QString::number(QRandomGenerator::global()->bounded(1000, 9999));  // 1000..9998
    QString line = kConfirmLine3;
    lblRandomNo->setText(line.replace(QStringLiteral("XXXX"), lblNo));
    edtNo->clear();
    edtNo->setFocus();
}

// Each refusal leaves the dialog open with the same number, so the operator can correct the entry.
void TfDataRestore_Check::btJikkouClick() {
    const QString entry = edtNo->text();
    if (entry.isEmpty()) {
        info(this, "00057", QStringLiteral("確認番号"));
        return;
    }
    bool ok = false;
    entry.toInt(&ok);
    if (!ok) {
        info(this, "00014");
        return;
    }
    // Compared as text: with 4711 drawn, only the entry 4711 passes. The range starts at 1000, so
    // a leading zero never occurs in the number.
    if (entry != lblNo) {
        info(this, "00149");
        return;
    }
    // The caller looks at this flag, not at the result of exec(). It starts false, so a dialog
    // closed by other means counts as not confirmed.
    mJikkouFlg = true;
    accept();
}

void TfDataRestore_Check::btCancelClick() {
    mJikkouFlg = false;
    reject();
}

TfDataRestore::TfDataRestore(QWidget* owner)
    : TfDataFileForm(
          owner, "fDataRestore",
          {QStringLiteral("データリストア"),
           QStringLiteral("データバックアップで作成したファイルでデータを復元します。"),
           QStringLiteral(
               "「参照」を押してバックアップファイルを選択し、「データベースリストア」を押すとリストアが開始されます。"),
           QStringLiteral("リストアファイル名"), QStringLiteral("リストアには時間がかかります。")}) {
    imgRestore = addStartButton("imgRestore", QStringLiteral("データベースリストア"), 300);
    connect(imgRestore, &QPushButton::clicked, this, [this] { imgRestoreClick(); });
    // The path stays read-only as the form has it; the field says how its file is chosen.
    mPathHint = cfGetMsg(QStringLiteral("I"), QStringLiteral("91901"));
    edtFilePath->setPlaceholderText(mPathHint);
    edtFilePath->setToolTip(mPathHint);
    edtFilePath->installEventFilter(this);
}

// Keys that produce visible text bring up the hint below the field: A does, an arrow key or Tab
// does not. The event is passed on, not consumed.
bool TfDataRestore::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edtFilePath && e->type() == QEvent::KeyPress &&
        !static_cast<QKeyEvent*>(e)->text().trimmed().isEmpty())
        QToolTip::showText(edtFilePath->mapToGlobal(QPoint(0, edtFilePath->height())), mPathHint, edtFilePath);
    return TfDataFileForm::eventFilter(watched, e);
}

void TfDataRestore::FormShow() {
    // No path is remembered between visits.
    if (!mShown) edtFilePath->clear();
    mShown = true;
    TfDataFileForm::FormShow();
}

void TfDataRestore::btFilePathClick() {
    const QFileInfo current(edtFilePath->text());
    const QString start = edtFilePath->text().isEmpty() ? QString() : current.absoluteFilePath();
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), start, QStringLiteral("バックアップ ファイル(*.kzp7);;すべてのファイル(*.*)"));
    // A cancelled file dialog returns an empty string, and the path chosen earlier stays.
    if (!file.isEmpty()) edtFilePath->setText(file);
}

void TfDataRestore::imgRestoreClick() {
    const QString path = edtFilePath->text();
    if (path.isEmpty()) {
        info(this, "00057", QStringLiteral("リストアファイル名"));
        return;
    }
    bool confirmed = false;
    {
        TfDataRestore_Check check(this);
        cpPopupParent(&check, this);
        check.exec();
        confirmed = check.pfGetJikkouFlg();
    }
    if (!confirmed) {
        info(this, "00147");
        return;
    }
    // Looked up after the confirmation, so a file that vanished while the dialog was open is
    // noticed too.
    if (!QFileInfo::exists(path)) {
        info(this, "00033");
        return;
    }
    TfWaitMes own(this);
    TfWaitMes* wait = fWaitMes ? fWaitMes : &own;
    struct Cleanup {
        TfWaitMes* w;
        // Runs on each way out of the block, exceptions included, so neither the work folder nor
        // the wait dialog outlasts the run.
        ~Cleanup() {
            cpDeleteDirectory(cfGetAppPath() + QStringLiteral("/tmpdbdataio"));
            w->pEnd();
        }
    };
    int rc = -1;
    try {
        {
            // Stands before pStart and run: pEnd is reached even if the start throws, and run,
            // declared later, is destroyed before its work folder is removed.
            Cleanup cleanup{wait};
            wait->pStart(this, QStringLiteral("処理中"), true);
            // 36 from the left, its right edge kept: the text stays whole.
            if (wait->Mes) {
                // QRect::right() is left + width - 1, hence the + 1. A label at 100 with width 300
                // has its right edge at 399; the new width is 399 - 36 + 1 = 364, which ends at
                // 399 again.
                const QRect r = wait->Mes->geometry();
                wait->Mes->setGeometry(36, r.y(), r.right() - 36 + 1, r.height());
            }
            drawBeforeTheLoad(wait);
            TRestoreRun run(this, wait);
            rc = run.fExecuteBackup();
            if (rc == 1) {
                if (fMain) fMain->cpBookAutoUpdateStop();
                rc = run.fExecuteRestore(path);
            }
        }
        if (rc != 1) return;
        // Outside the block of the cleanup, with the wait dialog ended, yet still inside the try,
        // so its exceptions reach cpScreenError as well.
        cpAdjustNdcData(this);
    } catch (const std::exception& e) {
        // After the cleanup, to the application's handler.
        cpScreenError(this, e);
        return;
    }
    info(this, "00019", QStringLiteral("リストア"));
}

}  // namespace bokla
