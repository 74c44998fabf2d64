/*
 * Writes the database into one archive in a folder the operator picks or types. TfDataBackup
 * checks the folder, asks before replacing a fixed-name archive and shows the progress, then calls
 * cfDataBackupInto. That function dumps into a hidden work folder and moves the finished archive
 * into place by renaming it. Folder and naming choice are saved after a success, and pShowing
 * offers them again at the next showing.
 */
#include "admin/DataBackup.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>

#include "foundation/BaseForm.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncBook.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"

namespace bokla {

namespace {
// The dump is given the name without this ending, and the result is then looked for with it, so
// the two must agree.
const QString kExt = QStringLiteral(".kzp7");
const QString kFixedName = QStringLiteral("bokla_v7r1_bk");

void errorBox(QWidget* owner, const QString& text) {
    cfMsgBox(owner, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), text);
}
}  // namespace

// The time goes down to the second, as fourteen digits: a backup at 14:07:09 ends in 140709. Two
// within the same second would get the same name.
QString cfBackupArchiveName(bool fixedName, const QDateTime& now) {
    if (fixedName) return kFixedName;
    return QStringLiteral("BoklaV7R1_") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Returns 1 only after the rename. Until then the files exist in the work folder alone, and
// QTemporaryDir removes that folder with its contents on each way out, so a failed dump leaves no
// partial archive behind.
int cfDataBackupInto(QWidget* owner, const QString& folder, const QString& name, TfWaitMes* progress,
                     QString& errorText) {
    errorText.clear();
    // A hidden folder beside the target: the same file system, so the last step is a rename.
    QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".bokla-backup-XXXXXX")));
    // Fails when the hidden folder cannot be created, for example in a folder without write
    // permission. errorText stays empty, and the caller shows its general message.
    if (!work.isValid()) {
        cpSetSysErrLog2(nullptr, QStringLiteral("backup: no work folder in ") + folder);
        return -1;
    }
    const int rc = cfDataBaseBackup(owner, work.path() + QLatin1Char('/'), name, false, progress, errorText);
    if (rc != 1) return -1;
    const QString made = QDir(work.path()).filePath(name + kExt);
    const QString target = QDir(folder).filePath(name + kExt);
    // rename() replaces the old archive in one step; a read-only old one is made writable first.
    if (QFileInfo::exists(target)) QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    // QFile::rename() refuses when the target exists, whereas the system call replaces it. Both
    // paths need the file system's own encoding, hence encodeName.
    if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(target).constData()) != 0) {
        cpSetSysErrLog2(nullptr, QStringLiteral("backup: cannot put the archive in place: ") + target);
        return -1;
    }
    return 1;
}

TfDataBackup::TfDataBackup(QWidget* owner)
    : TfDataFileForm(
          owner, "fDataBackup",
          {QStringLiteral("データバックアップ"), QStringLiteral("Boklaのデータをファイルに保存します。"),
           QStringLiteral(
               "バックアップ保存先を「参照」から指定して、「データベースバックアップ」を押すとバックアップが実行されます。"),
           QStringLiteral("バックアップ保存先"),
           QStringLiteral("バックアップファイルには蔵書、利用者、貸出履歴、設定のすべてが含まれます。")}) {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("rdgFileName"));
    group->setGeometry(16, 236, 820, 84);
    rdgFileName0 = new QRadioButton(QStringLiteral("バックアップファイル名に日時を付加して重複をさける。"), group);
    rdgFileName0->setObjectName(QStringLiteral("rdgFileName0"));
    rdgFileName0->setGeometry(12, 10, 790, 30);
    rdgFileName1 = new QRadioButton(QStringLiteral("バックアップファイル名を固定とする。"), group);
    rdgFileName1->setObjectName(QStringLiteral("rdgFileName1"));
    rdgFileName1->setGeometry(12, 44, 790, 30);
    // Gives the two choices the ids 0 for the stamped name and 1 for the fixed one.
    auto* buttons = new QButtonGroup(group);
    buttons->addButton(rdgFileName0, 0);
    buttons->addButton(rdgFileName1, 1);
    imgBackup = addStartButton("imgBackup", QStringLiteral("データベースバックアップ"), 360);
    connect(imgBackup, &QPushButton::clicked, this, [this] { imgBackupClick(); });
    pnlMsg->setText(QStringLiteral("データベースバックアップ中"));
    // The folder may be typed as well as picked.
    edtFilePath->setReadOnly(false);
}

// With nothing saved the default "1" selects the stamped name; a value other than "1", such as the
// "2" saved by imgBackupClick, selects the fixed one.
void TfDataBackup::pShowing() {
    edtFilePath->setText(cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_init_dir"), QString(), 1));
    const bool stamped = cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_file_name"), QStringLiteral("1"),
                                  1) == QLatin1String("1");
    (stamped ? rdgFileName0 : rdgFileName1)->setChecked(true);
}

void TfDataBackup::btFilePathClick() {
    QString start = edtFilePath->text();
    if (!start.isEmpty() && !start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("バックアップ先の指定"), start);
    // A cancelled dialog returns an empty string, and the path already entered is kept.
    if (!folder.isEmpty()) edtFilePath->setText(folder);
}

// Checks the input first and opens the progress dialog only once nothing more has to be asked.
// Each failure returns before the settings are saved.
void TfDataBackup::imgBackupClick() {
    QString folder = QDir::cleanPath(edtFilePath->text().trimmed());
    // cleanPath reduces an entry such as "./" to ".", which is treated like an empty field.
    if (folder.isEmpty() || folder == QLatin1String(".")) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("バックアップ保存先"));
        return;
    }
    // A typed folder must be one that is there: the backup makes no folders of its own.
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) {
        cpSetSysErrLog2(nullptr, QStringLiteral("backup: no such folder: ") + folder);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QString(),
                 QStringLiteral("バックアップ保存先"));
        edtFilePath->setFocus();
        return;
    }
    const bool fixed = rdgFileName1->isChecked();
    // Only the fixed name is expected to meet an earlier archive, so only then is the operator
    // asked, with No as the preset answer.
    if (fixed && QFileInfo::exists(QDir(folder).filePath(kFixedName + kExt)) &&
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00173"), mtInformation, mbYesNo, QStringLiteral("mbNo")) !=
            mrYes)
        return;
    const QString work = cfGetTmpDbDataIoDir();
    if (!QDir(work).exists()) {
        errorBox(this, QStringLiteral("テンポラリフォルダの作成に失敗しました。"));
        return;
    }
    // Used when fWaitMes is not set. It must be declared before the closer below: locals are
    // destroyed in reverse order, and the closer still calls pEnd() on it.
    TfWaitMes own(this);
    TfWaitMes* wait = fWaitMes ? fWaitMes : &own;
    // Ends the progress and deletes the temporary folder on each return from here on. Since pEnd()
    // is also called directly before messages are shown, it has to bear a second call.
    struct Closer {
        TfWaitMes* w;
        QString work;
        ~Closer() {
            w->pEnd();
            cpDeleteDirectory(work);
        }
    } closer{wait, work};
    wait->pStart(this, QStringLiteral("処理中"), false);
    try {
        auto q = cfMkQuery();
        q->execSql(QStringLiteral("DROP SERVER IF EXISTS sv_toshotmp CASCADE;"));
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);  // of no consequence for the backup
    }
    const QString name = cfBackupArchiveName(fixed, QDateTime::currentDateTime());
    QString error;
    int rc = -1;
    try {
        // Runs before the dump, so the archive holds the state it leaves behind. If it throws, no
        // backup is made.
        cpPurgeHistory();
        rc = cfDataBackupInto(this, folder, name, wait, error);
    } catch (const std::exception& e) {
        // Past the progress dialog to the application's handler, as any error of a screen.
        wait->pEnd();
        cpScreenError(this, e);
        return;
    }
    // An empty text means the failure brought no explanation of its own, so a general message
    // takes its place.
    if (rc != 1) {
        wait->pEnd();
        errorBox(this, error.isEmpty() ? QStringLiteral("バックアップファイルが作成できません。") : error);
        return;
    }
    wait->pEnd();
    // Saved only now, so a folder where the backup failed is not offered next time.
    cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_init_dir"), folder, 2);
    cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_file_name"),
             fixed ? QStringLiteral("2") : QStringLiteral("1"), 2);
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("バックアップ"));
}

}  // namespace bokla
