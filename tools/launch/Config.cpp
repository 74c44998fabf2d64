/*
 * Shows and edits the launcher's settings and brings in updates. The constructor builds three
 * groups from the settings section; each switch writes its value as soon as it is toggled, while
 * the start-up wait is written only when the form is left. Showing the form fills in the program
 * versions and starts a one-second timer, which looks for a new update cabinet on every fifth tick
 * and swaps the version labels. Closing ends in done(), where CloseButtonFlg tells whether a
 * button has already written the wait. The version list and the update log are separate dialogs
 * that fill themselves in their constructors.
 */
#include "tools/launch/Config.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/launch/Lunch.h"

namespace bokla::launch {

// Returns an empty string when the dialog is cancelled; both callers take that as "do nothing".
std::function<QString(QWidget*, const QString&, const QString&)> TfConfig::gPickFolder =
    [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };

namespace {
const QString kSection = QStringLiteral("Luncher");
const QString kAtOnce =
    QStringLiteral("設定が変更されました。直ぐに有効になります。処理中の場合は次回の処理から有効になります。");
const QStringList kWaits = {QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                            QStringLiteral("60")};

QString iniRead(const QString& key) { return cfIni_WR(kSection, key, QString(), 1); }
void iniWrite(const QString& key, const QString& value) { cfIni_WR(kSection, key, value, 2); }
QString program(const QString& name) { return cfGetAppPath() + QLatin1Char('/') + name; }
void info(QWidget* parent, const QString& text) {
    cfMsgBox2(parent, text, QString(), QString(), mtInformation, mbOK, QString());
}
}  // namespace

QString fGetVersion(const QString& file) {
    TVersionInfo v;
    if (!cfReadFileVersion(v, file)) return QStringLiteral("0.0.0.0");
    if (!v.StringVersion.isEmpty()) return v.StringVersion;
    QString text;
    cfFormatPlaceholders(QStringLiteral("%1.%2.%3.%4"), QString::number(v.Major), QString::number(v.Minor),
                         QString::number(v.Revision), QString::number(v.Build), QString(), text);
    return text;
}

// The form has no parent widget, and mLunch is a QPointer that turns null when the launcher is
// destroyed, so the handlers test it before each use.
TfConfig::TfConfig(TfLunch* lunch) : QDialog(nullptr, Qt::Window), mLunch(lunch) {
    setObjectName(QStringLiteral("fConfig"));
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfConfig::Timer1Timer);
    setWindowTitle(QStringLiteral("Bokla運行管理プログラム Ver1.0  V") +
                   fGetVersion(QCoreApplication::applicationFilePath()));
    setWindowIcon(cfLauncherIcon());
    cpCheckExistsAndCreateDirectory(program(QStringLiteral("temp")));

    auto* top = new QVBoxLayout(this);
    createEventFlg = true;
    top->addWidget(makeSwitches());
    top->addWidget(makeVersions());
    top->addWidget(makeUpdates());
    createEventFlg = false;

    auto* bottom = new QHBoxLayout;
    btSystemVersion = cfPlaced<QPushButton>(this, "btSystemVersion", QStringLiteral("システムのバージョン一覧"));
    btCloseLunch = cfPlaced<QPushButton>(this, "btCloseLunch", QStringLiteral("完全に終了する"));
    btClose = cfPlaced<QPushButton>(this, "btClose", QStringLiteral("閉じる"));
    bottom->addWidget(btSystemVersion);
    bottom->addStretch();
    bottom->addWidget(btCloseLunch);
    bottom->addWidget(btClose);
    top->addLayout(bottom);
    connect(btSystemVersion, &QPushButton::clicked, this, [this] {
        TfVersionList list(this);
        list.exec();
    });
    connect(btClose, &QPushButton::clicked, this, &TfConfig::btCloseClick);
    connect(btCloseLunch, &QPushButton::clicked, this, &TfConfig::btCloseLunchClick);
    resize(640, 720);
}

// onlyWhenOn decides what an unclear value means. If true, only "ON" ticks the box; if false,
// everything except "OFF" does. An empty entry would therefore show chkSync ticked and
// chkBackupSend clear; TfLunch::pInitializeIniFileItem fills empty entries before the form can be
// opened.
QCheckBox* TfConfig::addSwitch(const char* name, const QString& caption, const char* key, bool onlyWhenOn) {
    auto* c = cfPlaced<QCheckBox>(this, name, caption);
    const QString k = QString::fromLatin1(key);
    // The form reads the switches without regard to case; the schedule does not.
    const QString value = iniRead(k).toUpper();
    c->setChecked(onlyWhenOn ? value == QLatin1String("ON") : value != QLatin1String("OFF"));
    // The signal is connected after setChecked, so showing the stored value does not count as a
    // change. c is captured by value and compared with the members at the moment of the click,
    // when they have all been assigned.
    connect(c, &QCheckBox::toggled, this, [this, c, k](bool on) {
        if (createEventFlg) return;
        iniWrite(k, on ? QStringLiteral("On") : QStringLiteral("Off"));
        if (c == chkBackupSend) {
            btSavePath->setEnabled(on);
            pnlBackupSendMsg->setVisible(on);
        }
        // Three kinds of answer: AutoRun acts only when the launcher starts, so its box announces
        // the next start; the two update switches are saved without a box; the rest announce that
        // they apply at once.
        if (c == chkAutoRun)
            info(this, QStringLiteral("設定が変更されました。次回の起動から有効になります。"));
        else if (c != chkUpdateLunch && c != chkUpdateMain)
            info(this, kAtOnce);
    });
    return c;
}

QWidget* TfConfig::makeSwitches() {
    auto* box = new QGroupBox(QStringLiteral("設定"), this);
    auto* l = new QVBoxLayout(box);
    chkAutoRun = addSwitch("chkAutoRun", QStringLiteral("起動時にBoklaを起動する"), "AutoRun", false);
    l->addWidget(chkAutoRun);
    auto* wait = new QHBoxLayout;
    cboStartupWait = cfPlaced<QComboBox>(box, "cboStartupWait");
    cboStartupWait->addItems(kWaits);
    // A stored wait that is not in the list gives -1 and falls back to the first entry: "30"
    // selects index 3, "15" selects "0", and leaving the form then stores "0".
    const int at = int(kWaits.indexOf(iniRead(QStringLiteral("StartupWait"))));
    cboStartupWait->setCurrentIndex(at < 0 ? 0 : at);
    wait->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("起動待ち時間")));
    wait->addWidget(cboStartupWait);
    wait->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("秒")));
    wait->addStretch();
    l->addLayout(wait);
    chkSync = addSwitch("chkSync", QStringLiteral("蔵書／貸出履歴を同期する"), "Sync", false);
    chkBackup = addSwitch("chkBackup", QStringLiteral("Boklaの自動バックアップを実行する"), "Backup", false);
    btSavePath = cfPlaced<QPushButton>(box, "btSavePath", QStringLiteral("変更"));
    pnlBackupSendMsg = cfPlacedLabel(
        box, "pnlBackupSendMsg",
        QStringLiteral("バックアップファイルの転送でエラーが発生しても処理を中断するのみで「エラーの報告はありません」"
                       "必ず転送先でファイルが受け取れていることを確認してください。"));
    pnlBackupSendMsg->setWordWrap(true);
    pnlBackupSendMsg->setStyleSheet(QStringLiteral("QLabel { background: #c00000; color: white; padding: 4px; }"));
    chkBackupSend =
        addSwitch("chkBackupSend", QStringLiteral("Boklaの自動バックアップを自動的に転送する"), "BackupSend", true);
    memSavePath = new QPlainTextEdit(iniRead(QStringLiteral("SavePath")), box);
    memSavePath->setObjectName(QStringLiteral("memSavePath"));
    memSavePath->setReadOnly(true);
    memSavePath->setFixedHeight(44);
    chkSendFileDelete =
        addSwitch("chkSendFileDelete", QStringLiteral("転送先の古いファイルを自動的に消す"), "SendFileDelete", false);
    chkUpdateLunch =
        addSwitch("chkUpdateLunch", QStringLiteral("Bokla運行管理プログラムを自動更新する"), "UpdateLunch", false);
    chkUpdateMain = addSwitch("chkUpdateMain", QStringLiteral("Boklaを自動更新する"), "UpdateMain", false);
    // The toggled handler does this only for later changes, so the first state of the button and
    // the warning is set here.
    btSavePath->setEnabled(chkBackupSend->isChecked());
    pnlBackupSendMsg->setVisible(chkBackupSend->isChecked());
    connect(btSavePath, &QPushButton::clicked, this, &TfConfig::btSavePathClick);

    l->addWidget(chkSync);
    l->addWidget(chkBackup);
    l->addWidget(chkBackupSend);
    auto* save = new QHBoxLayout;
    save->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("保存先")));
    save->addWidget(memSavePath, 1);
    save->addWidget(btSavePath);
    save->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("選択のみで手入力はできません")));
    l->addLayout(save);
    l->addWidget(pnlBackupSendMsg);
    l->addWidget(chkSendFileDelete);
    l->addWidget(chkUpdateLunch);
    l->addWidget(chkUpdateMain);
    return box;
}

QWidget* TfConfig::makeVersions() {
    auto* box = new QGroupBox(QStringLiteral("バージョン"), this);
    auto* g = new QGridLayout(box);
    const std::pair<const char*, QString> rows[] = {
        {"lblMainVersion", QStringLiteral("Bokla")},
        {"lblSyncVersion", QStringLiteral("蔵書／貸出履歴の同期")},
        {"lblBackupVersion", QStringLiteral("自動バックアップ")},
        {"lblLunchVersion", QStringLiteral("Bokla運行管理プログラム")},
    };
    // Pointers to the member pointers, in the same order as rows: entry i receives the label made
    // from rows[i]. A new row needs an entry in both arrays and a higher loop limit. The labels
    // stay empty until showEvent.
    QLabel** targets[] = {&lblMainVersion, &lblSyncVersion, &lblBackupVersion, &lblLunchVersion};
    for (int i = 0; i < 4; ++i) {
        g->addWidget(cfPlacedLabel(box, nullptr, rows[i].second), i, 0);
        g->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("現在のバージョン：")), i, 1);
        *targets[i] = cfPlacedLabel(box, rows[i].first, QString());
        g->addWidget(*targets[i], i, 2);
    }
    g->setColumnStretch(2, 1);
    return box;
}

QWidget* TfConfig::makeUpdates() {
    auto* box = new QGroupBox(QStringLiteral("更新"), this);
    auto* l = new QVBoxLayout(box);
    // The newest version's labels take the place of the current one's when a cabinet waits.
    auto* place = new QGridLayout;
    lblCurrentVersionTitle = cfPlacedLabel(box, "lblCurrentVersionTitle", QStringLiteral("現在のバージョン："));
    lblCurrentVersion = cfPlacedLabel(box, "lblCurrentVersion", QString());
    lblNewVersionTitle = cfPlacedLabel(box, "lblNewVersionTitle", QStringLiteral("最新のバージョン："));
    lblNewVersion = cfPlacedLabel(box, "lblNewVersion", QString());
    lblNewVersion->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    place->addWidget(lblCurrentVersionTitle, 0, 0);
    place->addWidget(lblCurrentVersion, 0, 1);
    place->addWidget(lblNewVersionTitle, 0, 0);
    place->addWidget(lblNewVersion, 0, 1);
    place->setColumnStretch(1, 1);
    lblNewVersionTitle->hide();
    lblNewVersion->hide();
    l->addLayout(place);

    btUpdateLunch =
        cfPlaced<QPushButton>(box, "btUpdateLunch", QStringLiteral("Bokla運行管理プログラムをメディアで更新する"));
    btUpdateMain = cfPlaced<QPushButton>(box, "btUpdateMain", QStringLiteral("Boklaをメディアで更新する"));
    btVersionLog = cfPlaced<QPushButton>(box, "btVersionLog", QStringLiteral("更新ログ表示"));
    btNewVersionCheck = cfPlaced<QPushButton>(box, "btNewVersionCheck", QStringLiteral("今すぐ確認する"));
    btUpdateHistory = cfPlaced<QPushButton>(box, "btUpdateHistory", QStringLiteral("インターネット上の更新履歴"));
    auto* row1 = new QHBoxLayout;
    row1->addWidget(btUpdateLunch);
    row1->addWidget(btUpdateMain);
    l->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(btNewVersionCheck);
    row2->addWidget(btVersionLog);
    row2->addStretch();
    l->addLayout(row2);
    l->addWidget(btUpdateHistory);
    // The page's address is a setting of the installation.
    const QString address = iniRead(QStringLiteral("UpdateHistoryURL"));
    l->addWidget(cfPlacedLabel(box, nullptr, QStringLiteral("※開く時に認証が必要です。ご注意ください。")));
    auto* addr = cfPlacedLabel(box, "lblUpdateHistoryURL", address);
    addr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(addr);
    btUpdateHistory->setEnabled(!address.isEmpty());
    connect(btUpdateHistory, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address)); });
    connect(btUpdateLunch, &QPushButton::clicked, this, &TfConfig::pMediaUpdate);
    connect(btUpdateMain, &QPushButton::clicked, this, &TfConfig::pMediaUpdate);
    connect(btNewVersionCheck, &QPushButton::clicked, this, &TfConfig::btNewVersionCheckClick);
    connect(btVersionLog, &QPushButton::clicked, this, [this] {
        TfVersionLog log(this);
        log.exec();
    });
    return box;
}

// A running timer means the labels were already filled in, since show events can come again while
// the form is open, for instance when it is restored from minimised. done() stops the timer, so a
// show after closing reads the versions anew.
void TfConfig::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (Timer1->isActive()) return;
    lblMainVersion->setText(fGetVersion(program(QStringLiteral("BoklaDesk"))));
    lblSyncVersion->setText(fGetVersion(program(QStringLiteral("OpalixDbSync"))));
    lblBackupVersion->setText(fGetVersion(program(QStringLiteral("BoklaVault"))));
    lblLunchVersion->setText(fGetVersion(program(QStringLiteral("BoklaPilot"))));
    lblCurrentVersion->setText(lblMainVersion->text());
    Timer1->start();
}

// The guard drops a tick that arrives while an earlier one is still being handled. With a
// one-second interval and sec counted up before the test, the cabinet is looked for at seconds 5,
// 10, 15 and so on, first about five seconds after the form is shown.
void TfConfig::Timer1Timer() {
    if (timerExec) return;
    timerExec = true;
    ++sec;
    if (sec % 5 == 0) pSetVersionLabel();
    timerExec = false;
}

// Three outcomes: no newer cabinet shows the current version; a newer one while BoklaVersion is
// held leaves the labels as they are until a later tick; a newer one with the mutex free shows the
// cabinet's file name. The folder looked in is the one pMediaUpdate copies to, so a cabinet placed
// there appears here by itself.
void TfConfig::pSetVersionLabel() {
    QString cab;
    if (cfCheckNewCab(program(QStringLiteral("BoklaV71")), QStringLiteral("BoklaV"), cab) != 1) {
        lblCurrentVersionTitle->show();
        lblCurrentVersion->show();
        lblNewVersionTitle->hide();
        lblNewVersion->hide();
        return;
    }
    // While the version-up tool runs the cabinet may still be written.
    if (!cfMutexFree(QStringLiteral("BoklaVersion"))) return;
    lblCurrentVersionTitle->hide();
    lblCurrentVersion->hide();
    lblNewVersion->setText(QFileInfo(cab).fileName());
    lblNewVersionTitle->show();
    lblNewVersion->show();
}

void TfConfig::btSavePathClick() {
    // Only the first line of the box is used as the starting folder. The slash is added to a
    // non-empty path only, because a lone "/" would open the root instead of leaving the choice to
    // the dialog.
    const QString current = memSavePath->toPlainText().section(QLatin1Char('\n'), 0, 0);
    const QString chosen = gPickFolder(this, QStringLiteral("バックアップ先の指定"),
                                       current.isEmpty() ? QString() : current + QLatin1Char('/'));
    // A cancelled dialog or the folder already set ends here, without a write and without the
    // message.
    if (chosen.isEmpty() || chosen == memSavePath->toPlainText()) return;
    memSavePath->setPlainText(chosen);
    iniWrite(QStringLiteral("SavePath"), chosen);
    info(this, kAtOnce);
}

void TfConfig::pMediaUpdate() {
    const QString medium = gPickFolder(this, QStringLiteral("バージョンアップメディアの指定"), QString());
    if (medium.isEmpty()) return;
    QString cab;
    if (cfCheckNewCab(medium, QStringLiteral("BoklaV"), cab) != 1) {
        info(this, QStringLiteral("このメディアに現在より新しいバージョンはありません。"));
        return;
    }
    // Only placed here: the start-up program checks and applies it at the next start.
    const QString target = program(QStringLiteral("BoklaV71"));
    cpCheckExistsAndCreateDirectory(target);
    cpCheckExistsAndCreateDirectory(program(QStringLiteral("BoklaV72")));
    cpCopyFileTo(cab, target, QFileInfo(cab).fileName());
    if (!QFileInfo::exists(QDir(target).filePath(QFileInfo(cab).fileName()))) {
        cpSetSysErrLog2(nullptr, QStringLiteral("update cabinet not copied: ") + cab);
        // The text comes from the database over a short connection of its own. When that cannot be
        // read the result is empty and the built-in sentence is shown, so the user is told in
        // either case.
        const QString text = cfLauncherMessage(QStringLiteral("I"), QStringLiteral("00711"));
        cfMsgBox2(this, text.isEmpty() ? QStringLiteral("更新ファイルをコピーできませんでした。") : text, QString(),
                  QString(), mtError, mbOK, QString());
        return;
    }
    info(this, QStringLiteral("バージョンアップの準備が完了しました。次回の起動時にバージョンアップを実行します。"));
}

// Starts the update program and keeps the form alive while the BoklaVersion mutex is held. The
// result is not reported here: pSetVersionLabel picks up a new cabinet on one of its timer ticks.
// The button is disabled meanwhile so that the program is not started twice from here.
void TfConfig::btNewVersionCheckClick() {
    btNewVersionCheck->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QString refresh = program(QStringLiteral("BoklaRefresh"));
    if (QFileInfo::exists(refresh)) TfLunch::gStartProgram(refresh);
    // At most 3000 rounds of 100 ms, so about 300 seconds or five minutes, plus the time spent on
    // events. The loop ends as soon as the mutex is free, also when that is so at the first test.
    for (int i = 0; i < 3000 && !cfMutexFree(QStringLiteral("BoklaVersion")); ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    QApplication::restoreOverrideCursor();
    btNewVersionCheck->setEnabled(true);
}

// The combo box has no change handler, so a new choice is lost unless this runs on the way out.
void TfConfig::pWriteStartupWait() { iniWrite(QStringLiteral("StartupWait"), cboStartupWait->currentText()); }

// Clearing pConfigShowFlg lets the launcher open the form again. CloseButtonFlg must be set before
// close(), because close() leads to done(), which would otherwise write the wait and clear the
// flag a second time.
void TfConfig::btCloseClick() {
    pWriteStartupWait();
    if (mLunch) mLunch->pConfigShowFlg = false;
    CloseButtonFlg = true;
    close();
}

// BoklaCloseClick closes this form through FormClose when the launcher may end, and done() then
// finds CloseButtonFlg already set. The wait is written first because done() will not write it in
// that case.
void TfConfig::btCloseLunchClick() {
    pWriteStartupWait();
    CloseButtonFlg = true;
    if (mLunch) mLunch->BoklaCloseClick();
    // Refused while the main program runs: the form stays and its close box writes again.
    if (isVisible()) CloseButtonFlg = false;
}

// Reached from the buttons and also from the title bar or Esc. In the latter case CloseButtonFlg
// is false, and the work of btCloseClick is done here; without it pConfigShowFlg would stay true
// and the form could not be opened again.
void TfConfig::done(int r) {
    if (!CloseButtonFlg) {
        pWriteStartupWait();
        if (mLunch) mLunch->pConfigShowFlg = false;
    }
    Timer1->stop();
    QDialog::done(r);
}

TfVersionList::TfVersionList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fVersionList"));
    setWindowTitle(QStringLiteral("システムバージョン一覧"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(cfPlacedLabel(this, nullptr, QStringLiteral("インストールされている「Bokla」バージョン詳細")));
    memVersion = cfPlaced<QPlainTextEdit>(this, "memVersion");
    memVersion->setReadOnly(true);
    l->addWidget(memVersion, 1);
    btClose = cfPlaced<QPushButton>(this, "btClose", QStringLiteral("閉じる"));
    l->addWidget(btClose, 0, Qt::AlignRight);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 600);
    // The programs of the folder, then its libraries (this platform's "*.exe", "*.dll").
    const QDir dir(cfGetAppPath());
    QStringList lines;
    auto add = [&](const QStringList& names) {
        for (const QString& name : names) {
            QString version;
            cfGetVersionText(dir.filePath(name), 3, version);
            lines << name + QStringLiteral(" : ") + version;
        }
    };
    QStringList programs;
    // Executable files with a dot suffix are left out, so a library or a script such as run.sh
    // does not appear among the programs even with its executable bit set. Both lists are sorted
    // by name.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name))
        if (f.suffix().isEmpty()) programs << f.fileName();
    add(programs);
    add(dir.entryList({QStringLiteral("*.so"), QStringLiteral("*.so.*")}, QDir::Files, QDir::Name));
    memVersion->setPlainText(lines.join(QLatin1Char('\n')));
}

TfVersionLog::TfVersionLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fVersionLog"));
    setWindowTitle(QStringLiteral("自動更新ログ"));
    auto* l = new QVBoxLayout(this);
    dbgLogList = new QTableWidget(0, 4, this);
    dbgLogList->setObjectName(QStringLiteral("dbgLogList"));
    dbgLogList->setHorizontalHeaderLabels(
        {QStringLiteral("処理日"), QStringLiteral("時刻"), QStringLiteral("機能ID"), QStringLiteral("内容")});
    dbgLogList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgLogList->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgLogList->horizontalHeader()->setStretchLastSection(true);
    dbgLogList->verticalHeader()->hide();
    l->addWidget(dbgLogList, 1);
    Button1 = cfPlaced<QPushButton>(this, "Button1", QStringLiteral("終了"));
    l->addWidget(Button1, 0, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    resize(800, 500);
    // Any failure leaves the list empty; the reason goes to the error log only.
    if (!cfServerAndDBConnectTest2() || cfDataBaseNameInitialize(QString()) == -1) return;
    try {
        cpLoadDatasourceCredentials();
        db::Connection con;
        con.open(cfDbConnecString(QString(), QString()));
        db::Query q(con);
        // Dates and times are ordered as text, which is also the order in time, because both
        // formats run from the largest unit to the smallest with fixed widths. Only rows stored
        // under this machine's IP address are selected.
        q.setSql(QStringLiteral(
            "select to_char(syori_date, 'yyyy/MM/dd') as syoribi, to_char(syori_date, 'HH24:MI:SS') as syori_time,"
            " kino, naiyo from verup_log where ip = :IP order by syoribi, syori_time"));
        q.bind(QStringLiteral("IP"), cfGetLocalIP());
        q.open();
        for (; !q.eof(); q.next()) {
            const int row = dbgLogList->rowCount();
            dbgLogList->insertRow(row);
            int col = 0;
            // The field order here must match the header labels: date, time, function ID, content.
            for (const char* f : {"syoribi", "syori_time", "kino", "naiyo"})
                dbgLogList->setItem(row, col++, new QTableWidgetItem(q.str(QString::fromLatin1(f))));
        }
        con.close();
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QStringLiteral("update log not read: ") + QString::fromUtf8(e.what()));
        // A failure in the middle of reading may have left some rows; they are removed so that a
        // partial log is not taken for the whole.
        dbgLogList->setRowCount(0);
    }
    // The rows run from old to new, so the last one is the newest; it is selected and scrolled
    // into view.
    if (dbgLogList->rowCount() > 0) {
        dbgLogList->selectRow(dbgLogList->rowCount() - 1);
        dbgLogList->scrollToBottom();
    }
}

}  // namespace bokla::launch
