/*
 * Shows the conversion window, with one page for V5 backups and one for V6, checks the input, and
 * runs a TMigrateRun over the live and work connections. A V5 start opens the archive, reads it
 * all and then transfers it, reporting to the splash through callbacks; a V6 start hands the path
 * to runV6 and shows fWaitMes. pCheckUnfinishedConversion offers to go on with a final pass that
 * was cut short. The work runs on the window's own thread and events are processed meanwhile, so
 * mRunning keeps a second start, or the exit, from cutting in.
 */
#include "tools/migrate/MigrateMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Scramble.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/V5Dump.h"

namespace bokla::migrate {

// Held in a replaceable function object, so another picker can stand in for the dialog. An empty
// result means nothing was chosen, and the click handlers then keep the earlier path.
std::function<QString(QWidget*, const QString&, const QString&)> TfBoklaMigrateMain::gPickFile =
    [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };

// False for a cancelled question and for an empty entry alike, so fOpenV5Archive takes an empty
// password as leaving the question and never tries it on the archive.
std::function<bool(QWidget*, const QString&, QString&)> TfBoklaMigrateMain::gAskPassword =
    [](QWidget* parent, const QString& prompt, QString& password) {
        bool ok = false;
        password = QInputDialog::getText(parent, parent ? parent->windowTitle() : QString(), prompt,
                                         QLineEdit::Password, QString(), &ok);
        return ok && !password.isEmpty();
    };

TfBoklaMigrateSplash::TfBoklaMigrateSplash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fBoklaMigrateSplash"));
    setWindowTitle(QStringLiteral("データ変換 <処理中...>"));
    // With CustomizeWindowHint only the title is asked for, so there is no close button. The
    // splash stays above other windows, which is why it is hidden before a closing message.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* l = new QVBoxLayout(this);
    lblMessageMain = new QLabel(QStringLiteral("ただいま変換中です。"), this);
    lblMessage = new QLabel(this);
    lblWaitMessage = new QLabel(QStringLiteral("しばらくお待ちください..."), this);
    pgbTotalProcess = new QProgressBar(this);
    pgbProcess = new QProgressBar(this);
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblMessageMain, lblMessage, lblWaitMessage, pgbTotalProcess, pgbProcess})
        l->addWidget(w);
    resize(460, 180);
}

// show() does not block and the caller goes straight on with long work on this thread, so the
// repaint and the event round are needed to get the splash drawn first.
void TfBoklaMigrateSplash::pShow() {
    move(100, 90);
    show();
    repaint();
    QApplication::processEvents();
}

TfBoklaMigrateMain::TfBoklaMigrateMain(db::Connection& live, db::Connection& work, QWidget* parent)
    : TfBaseForm(parent), mLive(live), mWork(work) {
    setObjectName(QStringLiteral("fBoklaMigrateMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(760, 520);
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Bokla V7 データ変換"), this);
    QFont f = title->font();
    f.setPointSize(16);
    title->setFont(f);
    head->addWidget(title, 1);
    // The exit picture is the only way out: the window has no title-bar buttons.
    BackImg = cfPictureButton(this, "BackImg", QStringLiteral("i7_shuuryou.gif"));
    BackImg->setFixedSize(150, 60);
    head->addWidget(BackImg);
    top->addLayout(head);
    pgcSelectConvVer = new QTabWidget(this);
    pgcSelectConvVer->addTab(buildV5Page(), QStringLiteral("Bokla V5R3/R2 変換"));
    pgcSelectConvVer->addTab(buildV6Page(), QStringLiteral("Bokla V6 変換"));
    // Index 1 is the V6 page, added second; it is the one in front when the window opens.
    pgcSelectConvVer->setCurrentIndex(1);
    top->addWidget(pgcSelectConvVer, 1);
    splash = new TfBoklaMigrateSplash(this);
    connect(BackImg, &QPushButton::clicked, this, &TfBoklaMigrateMain::BackImgClick);
    // The check box starts unchecked, so this first call disables the digit settings. Without it
    // they would look usable until the first click.
    cbAccnPlusClick();
}

TfBoklaMigrateMain::~TfBoklaMigrateMain() = default;

QWidget* TfBoklaMigrateMain::buildV5Page() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("Bokla V5R3 のデータを新Boklaのデータに変換します。"), page));
    l->addWidget(new QLabel(QStringLiteral("※注意　Bokla V7のデータは上書きされます。"), page));
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(QStringLiteral("Bokla V5R3 バックアップファイル"), page));
    edtV5R3FileName = new QLineEdit(page);
    edtV5R3FileName->setObjectName(QStringLiteral("edtV5R3FileName"));
    edtV5R3FileName->setReadOnly(true);
    file->addWidget(edtV5R3FileName, 1);
    btnV5R3FileSelect = new QPushButton(QStringLiteral("参照"), page);
    btnV5R3FileSelect->setObjectName(QStringLiteral("btnV5R3FileSelect"));
    file->addWidget(btnV5R3FileSelect);
    l->addLayout(file);
    cbAccnPlus = new QCheckBox(QStringLiteral("蔵書番号調整"), page);
    cbAccnPlus->setObjectName(QStringLiteral("cbAccnPlus"));
    l->addWidget(cbAccnPlus);
    gbAccnPlus = new QGroupBox(page);
    auto* g = new QHBoxLayout(gbAccnPlus);
    g->addWidget(new QLabel(QStringLiteral("最大桁数"), gbAccnPlus));
    cboBarSize = new QComboBox(gbAccnPlus);
    cboBarSize->setObjectName(QStringLiteral("cboBarSize"));
    for (int i = 5; i <= 13; ++i) cboBarSize->addItem(QString::number(i));
    // Adding items makes the first one current. Taking the selection away forces a deliberate
    // choice, as the conversion refuses to start while the index is below 0.
    cboBarSize->setCurrentIndex(-1);
    g->addWidget(cboBarSize);
    g->addWidget(new QLabel(QStringLiteral("先頭"), gbAccnPlus));
    edtAccnPlus = new QLineEdit(gbAccnPlus);
    edtAccnPlus->setObjectName(QStringLiteral("edtAccnPlus"));
    edtAccnPlus->setMaxLength(1);
    edtAccnPlus->setFixedWidth(40);
    edtAccnPlus->setAttribute(Qt::WA_InputMethodEnabled, false);
    g->addWidget(edtAccnPlus);
    g->addWidget(new QLabel(QStringLiteral("詰で桁を合わせる"), gbAccnPlus));
    g->addStretch(1);
    l->addWidget(gbAccnPlus);
    cbRenIdStrToReNum = new QCheckBox(QStringLiteral("貸出IDが「2147483647」を超える場合"), page);
    cbRenIdStrToReNum->setObjectName(QStringLiteral("cbRenIdStrToReNum"));
    l->addWidget(cbRenIdStrToReNum);
    l->addStretch(1);
    btnBOKLAV5R3Convert = new QPushButton(QStringLiteral("変換実行"), page);
    btnBOKLAV5R3Convert->setObjectName(QStringLiteral("btnBOKLAV5R3Convert"));
    l->addWidget(btnBOKLAV5R3Convert, 0, Qt::AlignRight);
    connect(btnV5R3FileSelect, &QPushButton::clicked, this, &TfBoklaMigrateMain::btnV5R3FileSelectClick);
    // clicked comes from the user's click and not from setChecked, so code that changes the box
    // itself must call cbAccnPlusClick as well.
    connect(cbAccnPlus, &QCheckBox::clicked, this, &TfBoklaMigrateMain::cbAccnPlusClick);
    connect(btnBOKLAV5R3Convert, &QPushButton::clicked, this, &TfBoklaMigrateMain::btnBOKLAV5R3ConvertClick);
    return page;
}

QWidget* TfBoklaMigrateMain::buildV6Page() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("Bokla V6 のデータを新Boklaのデータに変換します。"), page));
    l->addWidget(new QLabel(QStringLiteral("※注意　Bokla V7のデータは上書きされます。"), page));
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(QStringLiteral("Bokla V6 バックアップファイル"), page));
    edtV6FileName = new QLineEdit(page);
    edtV6FileName->setObjectName(QStringLiteral("edtV6FileName"));
    edtV6FileName->setReadOnly(true);
    file->addWidget(edtV6FileName, 1);
    btnV6FileSelect = new QPushButton(QStringLiteral("参照"), page);
    btnV6FileSelect->setObjectName(QStringLiteral("btnV6FileSelect"));
    file->addWidget(btnV6FileSelect);
    l->addLayout(file);
    l->addStretch(1);
    btnBOKLAV6Convert = new QPushButton(QStringLiteral("変換実行"), page);
    btnBOKLAV6Convert->setObjectName(QStringLiteral("btnBOKLAV6Convert"));
    l->addWidget(btnBOKLAV6Convert, 0, Qt::AlignRight);
    connect(btnV6FileSelect, &QPushButton::clicked, this, &TfBoklaMigrateMain::btnV6FileSelectClick);
    connect(btnBOKLAV6Convert, &QPushButton::clicked, this, &TfBoklaMigrateMain::btnBOKLAV6ConvertClick);
    return page;
}

void TfBoklaMigrateMain::cbAccnPlusClick() { gbAccnPlus->setEnabled(cbAccnPlus->isChecked()); }

void TfBoklaMigrateMain::btnV5R3FileSelectClick() {
    const QString p = gPickFile(this, QStringLiteral("変換するBoklaV5R3/R2バックアップデータを選んで下さい。"),
                                QStringLiteral("BoklaV5R3/R2バックアップファイル (*.kzp)"));
    if (!p.isEmpty()) edtV5R3FileName->setText(p);
}

void TfBoklaMigrateMain::btnV6FileSelectClick() {
    const QString p = gPickFile(this, QStringLiteral("変換するBoklaV6バックアップデータを選んで下さい。"),
                                QStringLiteral("BoklaV6バックアップファイル (*.kzp6)"));
    if (!p.isEmpty()) edtV6FileName->setText(p);
}

// Counts one step further on every call. The value is held at the maximum because QProgressBar
// ignores one beyond it: with a maximum of 70, call 71 leaves the bar full. The event round also
// delivers clicks, which the mRunning tests then turn away.
void TfBoklaMigrateMain::fStepProgress(const QString& caption) {
    splash->lblMessage->setText(caption);
    ++pintPrgPos;
    splash->pgbTotalProcess->setValue(std::min(pintPrgPos, splash->pgbTotalProcess->maximum()));
    splash->repaint();
    QApplication::processEvents();
}

// The setting's password first; when the archive refuses it, the librarian's, asked until
// one opens the archive (then kept scrambled for the next run) or the question is left.
bool TfBoklaMigrateMain::fOpenV5Archive(TV5Archive& archive, const QString& path) {
    QString password = cfV5ArchivePassword();
    // In the first round asked is false and the password is the setting's; from the second round
    // on it is the one just typed. The loop ends by an opened archive, a question left, or an
    // exception.
    for (bool asked = false;; asked = true) {
        try {
            archive.open(path, password);
            // Written only for a typed password that has just opened the archive, so a mistyped
            // one never replaces the stored setting.
            if (asked) cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), cfEncodeString(password), 2);
            return true;
        } catch (const TDumpError& e) {
            // Only a wrong password leads to another question. Other faults go to the caller,
            // since no password would cure them and the loop would go on asking.
            if (e.fault != TDumpFault::WrongPassword) throw;
            // The refusal is told only for a typed password; when the stored one fails, the
            // question simply appears.
            if (asked) cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91701"), mtInformation, mbOK, QString());
        }
        if (!gAskPassword(this, cfGetMsg(QStringLiteral("I"), QStringLiteral("91707")), password)) return false;
    }
}

namespace {
// An empty path and a path that is no file get different messages. The second test matters
// although the path comes from a picker, as the file may have been moved or removed since. A
// folder fails it too.
bool fileChecks(QWidget* owner, const QString& path) {
    if (path.isEmpty()) {
        cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00032"), mtInformation, mbOK, QString());
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00033"), mtInformation, mbOK, QString());
        return false;
    }
    return true;
}

// Keeps the flag set for the life of a scope, so an early return or an exception clears it as
// well. Test the flag before making one: the destructor sets false whatever the value was before,
// and a nested guard would release the outer run too early.
struct TRunning {
    bool& flag;
    explicit TRunning(bool& f) : flag(f) { flag = true; }
    ~TRunning() { flag = false; }
};
}  // namespace

void TfBoklaMigrateMain::btnBOKLAV5R3ConvertClick() {
    if (mRunning) return;  // the buttons stay live during a run
    const TRunning guard(mRunning);
    const QString path = edtV5R3FileName->text();
    if (!fileChecks(this, path)) return;
    // -1 means no adjustment of the holding numbers; otherwise it is the chosen digit count, 5 to
    // 13. Both the count and the fill character must be given before the run may start.
    int accnPlus = -1;
    if (cbAccnPlus->isChecked()) {
        if (cboBarSize->currentIndex() < 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                     QStringLiteral("最大桁数"));
            cboBarSize->setFocus();
            return;
        }
        if (edtAccnPlus->text().trimmed().isEmpty()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                     QStringLiteral("先頭"));
            edtAccnPlus->setFocus();
            return;
        }
        accnPlus = cboBarSize->currentText().toInt();
    }
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00082"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    TMigrateRun run(mLive, mWork);
    if (!run.fTakeServerLock()) return;
    run.mintAccnPlus = accnPlus;
    run.accnFill = edtAccnPlus->text().trimmed();
    run.renumberLoanIds = cbRenIdStrToReNum->isChecked();
    run.workDbName = pstrDBNameTemp;
    run.wait = fWaitMes;
    run.progress.step = [this](const QString& c) { fStepProgress(c); };
    // k of n within the running step: k 3 and n 10 fill three tenths of the lower bar. An n of 0
    // hides the bar and clears the caption. The maximum is kept at 1 or more, as a range of 0 to 0
    // would turn a QProgressBar into a busy indicator.
    run.progress.line = [this](int k, int n) {
        splash->pgbProcess->setVisible(n > 0);
        splash->pgbProcess->setMaximum(std::max(n, 1));
        splash->pgbProcess->setValue(k);
        if (n == 0) splash->lblMessage->clear();
        QApplication::processEvents();
    };
    // Hides the splash on the early returns too, such as a failed readAll. Where it has been
    // hidden already, hiding it again changes nothing.
    struct Hide {
        TfBoklaMigrateSplash* s;
        ~Hide() { s->hide(); }
    } hide{splash};
    bool ok = false;
    try {
        TV5Archive archive;
        if (!fOpenV5Archive(archive, path)) return;
        splash->lblMessage->clear();
        splash->pgbProcess->hide();
        splash->pgbTotalProcess->setMaximum(70);
        splash->pgbTotalProcess->setValue(0);
        // The counter belongs to the window and not to the run, so a second conversion in the same
        // session would otherwise start where the first one stopped.
        pintPrgPos = 0;
        splash->pShow();
        // Everything is read before fTransferData is called, so an archive that fails here ends
        // the run before the transfer begins.
        if (!run.readAll(archive)) {
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00011"), mtError, mbOK, QString());
            return;
        }
        if (fWaitMes) {
            fWaitMes->pStart(this, QStringLiteral("データ調整中"), false);
            fWaitMes->Mes->move(36, fWaitMes->Mes->y());
        }
        ok = run.fTransferData();
        if (fWaitMes) fWaitMes->pEnd();
    } catch (const std::exception& e) {
        if (fWaitMes) fWaitMes->pEnd();
        splash->hide();
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
        cpSetSysErrLog(this, e);
        return;
    }
    // Hidden before the message box, which the splash could cover, being on top of other windows.
    // A false result gives the general failure message, while an exception has shown its own text
    // above.
    splash->hide();
    cfMsgBox(this, ok ? QStringLiteral("I") : QStringLiteral("E"),
             ok ? QStringLiteral("00084") : QStringLiteral("00011"), ok ? mtInformation : mtError, mbOK, QString());
    if (ok) pReportUntypeablePasswords(run);
}

// Takes the same guard and file check as the V5 start but has no options and no splash: runV6 does
// the whole conversion from the path, with fWaitMes as the display.
void TfBoklaMigrateMain::btnBOKLAV6ConvertClick() {
    if (mRunning) return;
    const TRunning guard(mRunning);
    const QString path = edtV6FileName->text();
    if (!fileChecks(this, path)) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00209"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    TMigrateRun run(mLive, mWork);
    run.workDbName = pstrDBNameTemp;
    run.wait = fWaitMes;
    if (fWaitMes) {
        fWaitMes->pStart(this, QStringLiteral("変換中"), false);
        fWaitMes->Mes->move(36, fWaitMes->Mes->y());
    }
    bool ok = false;
    try {
        ok = run.runV6(path);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        if (fWaitMes) fWaitMes->pEnd();
        cfMsgBox2(this, cfErrorMessage(e), QString(), QString(), mtError, mbOK, QString());
        return;
    }
    if (fWaitMes) fWaitMes->pEnd();
    // A false result ends here without a further message; only an exception or a success shows a
    // box from this method.
    if (!ok) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("V6データ変換"));
    pReportUntypeablePasswords(run);
}

// Gathers all entries in one message, one to a line, and shows nothing when there are none. Both
// conversions call it only after success.
void TfBoklaMigrateMain::pReportUntypeablePasswords(const TMigrateRun& run) {
    if (run.untypeablePasswords.isEmpty()) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91708"), mtInformation, mbOK, QString(),
             run.untypeablePasswords.join(QStringLiteral("\r\n")));
}

// Meant to be called once the window is shown, so its question has a visible owner. If the mark
// cannot be read, the error is shown and the window stays usable.
void TfBoklaMigrateMain::pCheckUnfinishedConversion() {
    if (mRunning) return;
    int source = 5, next = 0;
    try {
        next = cfPendingFinalPass(mLive, source);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    const QStringList steps = cfFinalPassStepNames();
    // next counts from 1, and 0 means nothing is pending. The upper bound protects steps[next -
    // 1]: with six steps, a next of 3 reads entry 2 and shows "3/6" with its name, while 7 would
    // read past the end.
    if (next <= 0 || next > steps.size()) return;
    const QString where = QStringLiteral("%1/%2 %3").arg(next).arg(steps.size()).arg(steps[next - 1]);
    // Yes is the preset answer here, unlike at the two conversion starts, which overwrite data and
    // preset No.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91709"), mtConfirmation, mbYesNo, QStringLiteral("Yes"),
                 where) != mrYes)
        return;
    const TRunning guard(mRunning);
    TMigrateRun run(mLive, mWork);
    run.wait = fWaitMes;
    if (fWaitMes) fWaitMes->pStart(this, QStringLiteral("データ最終調整中"), false);
    const bool ok = run.fResumeFinalPass();
    if (fWaitMes) fWaitMes->pEnd();
    if (ok)
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91711"), mtInformation, mbOK, QString());
    else
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00011"), mtError, mbOK, QString());
}

// Refused during a run, because the run is still using the work connection. A failure to close
// that connection is reported but does not keep the window open; the live connection is left to
// its owner.
void TfBoklaMigrateMain::BackImgClick() {
    if (mRunning) return;
    try {
        mWork.close();
    } catch (const std::exception& e) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
    }
    close();
}

}  // namespace bokla::migrate
