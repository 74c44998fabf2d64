/*
 * Shows a small window in which a package file is picked and restored into the MARC database.
 * btFilePathClick only puts the path in edtFilePath; btRestoreClick passes it to
 * cfRestoreMarcPackage and shows the message of the outcome. FormShowChecks decides beforehand
 * whether the program may run on this machine, and its false result means it may not.
 */
#include "tools/data/BoklaMarcRestore/Main.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "tools/common/FuncRegist.h"
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

namespace bokla::marcrestore {

// An empty result means the dialog was cancelled, and the path chosen earlier then stays.
std::function<QString(QWidget*)> TfMain::gPickFile = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Sorvikデータファイルを選んで下さい。"), QString(),
                                        QStringLiteral("Sorvikデータファイル (*.kdp7);;全て(*.*)"));
};
// Names the target database when set; while it is empty, btRestoreClick uses pstrDBNameMarc.
QString TfMain::gDatabase;

namespace {
void info(const QString& text) { cfMsgBox2(text, QString(), QString(), mtInformation, mbOK, QString()); }
}  // namespace

TfMain::TfMain(QWidget* parent) : TfBaseForm(parent) {
    setObjectName(QStringLiteral("fMain"));
    // The exit picture is the way out: the window has no title-bar buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(560, 220);
    auto* hint = new QLabel(QStringLiteral("参照でSorvikデータファイルを指定し、リストアを押してください。"), this);
    hint->setGeometry(16, 16, 528, 24);
    auto* label = new QLabel(QStringLiteral("読込ファイル名"), this);
    label->setGeometry(16, 56, 100, 24);
    edtFilePath = new QLineEdit(this);
    edtFilePath->setObjectName(QStringLiteral("edtFilePath"));
    // The path cannot be typed; it is filled from the file dialog.
    edtFilePath->setReadOnly(true);
    edtFilePath->setGeometry(120, 56, 340, 24);
    btFilePath = new QPushButton(QStringLiteral("参照"), this);
    btFilePath->setObjectName(QStringLiteral("btFilePath"));
    btFilePath->setGeometry(470, 54, 74, 28);
    btRestore = new QPushButton(QStringLiteral("リストア"), this);
    btRestore->setObjectName(QStringLiteral("btRestore"));
    btRestore->setGeometry(120, 120, 140, 40);
    BackImg = cfPictureButton(this, "BackImg", QStringLiteral("i7_shuuryou.gif"));
    BackImg->setGeometry(394, 140, 150, 60);
    connect(btFilePath, &QPushButton::clicked, this, &TfMain::btFilePathClick);
    connect(btRestore, &QPushButton::clicked, this, &TfMain::btRestoreClick);
    connect(BackImg, &QPushButton::clicked, this, &QDialog::close);
    TVersionInfo v;
    // The number appears only when the version was read and StringVersion is empty: 7, 1 and 3
    // give "Ver7.1.3". Otherwise the title ends without one.
    setWindowTitle(cfReadFileVersion(v, QCoreApplication::applicationFilePath()) && v.StringVersion.isEmpty()
                       ? QStringLiteral("Bokla V7 MarcDBリストア Ver%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Revision)
                       : QStringLiteral("Bokla V7 MarcDBリストア "));
}

// Returns false, after telling the operator why, when no installation is found or when a centre
// server setup is started on a machine other than the server. A failed database check does not
// block the start.
bool TfMain::FormShowChecks() {
    if (cfGetInstallPath().isEmpty()) {
        info(QStringLiteral("Bokla V7がインストールされていません。"));
        return false;
    }
    try {
        db::Connection con;
        con.open(cfDbConnecString(QString(), QString()));
        db::Query q(con);
        // The presence of this database is the sign of the centre server edition. Without it the
        // machine kind is not asked for and the check passes.
        q.openSql(QStringLiteral("select datname from pg_database where datname = 'tosho999' "));
        if (!q.eof()) {
            QString kind;
            cfGetServerClientKbn(kind);
            if (kind != QLatin1String("1")) {
                info(QStringLiteral("Bokla V7 センターサーバー版です。\r\nサーバーでのみ実行してください。"));
                return false;
            }
        }
    } catch (const std::exception& e) {
        // The window stays; the reason is in the error log.
        cpSetSysErrLog(nullptr, e);
    }
    return true;
}

void TfMain::btFilePathClick() {
    const QString file = gPickFile(this);
    if (!file.isEmpty()) edtFilePath->setText(file);
}

void TfMain::btRestoreClick() {
    // Checked again here, so a restore does not start without an installation path even if the
    // window is already open.
    if (cfGetInstallPath().isEmpty()) {
        info(QStringLiteral("Bokla V7がインストールされていません。"));
        return;
    }
    // A local wait window that outlives the restore call, so the callback may hold it by reference
    // while it passes on progress texts.
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("実行中"), false);
    const TRestoreOutcome r =
        cfRestoreMarcPackage(edtFilePath->text(), gDatabase.isEmpty() ? pstrDBNameMarc : gDatabase,
                             [&wait](const QString& text) { cfWaitMesProgress2(&wait, text); });
    // Ended before the result is shown; r.error only chooses the icon, the text comes from the
    // restore in both cases.
    wait.pEnd();
    cfMsgBox2(r.message, QString(), QString(), r.error ? mtError : mtInformation, mbOK, QString());
}

}  // namespace bokla::marcrestore
