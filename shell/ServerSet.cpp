/*
 * Lets the user enter, test and store the database server. The button that stores stays disabled
 * until pConnectTest succeeds, and any edit disables it again, so pSet can save the field without
 * testing. When the server answers but the database name cannot be initialised, the test runs the
 * school dialog and takes over the settings file it leaves.
 */
#include "shell/ServerSet.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/BaseForm.h"
#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "shell/CenterServerFunc.h"
#include "shell/SchoolSet.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"

namespace bokla {

TfServerSet::TfServerSet(QWidget* parent) : TStartupDialog(parent) {
    setObjectName(QStringLiteral("fServerSet"));
    setWindowTitle(QStringLiteral("接続サーバー設定"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(
        new QLabel(QStringLiteral("接続先サーバーを設定してください。（このマシンの場合は、必要ありません）"), this));
    edtServer = new QLineEdit(this);
    edtServer->setObjectName(QStringLiteral("edtServer"));
    // The last argument selects the direction: 1 reads the stored name here, 2 writes it in pSet.
    edtServer->setText(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    lay->addWidget(edtServer);
    lay->addWidget(new QLabel(QStringLiteral("「接続確認」をクリックしてください。"), this));
    auto* row = new QHBoxLayout();
    btnConnect = new QPushButton(QStringLiteral("接続確認"), this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnSet = new QPushButton(QStringLiteral("設定"), this);
    btnSet->setObjectName(QStringLiteral("btnSet"));
    btnCancel = new QPushButton(QStringLiteral("中止"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnConnect, btnSet, btnCancel}) row->addWidget(b);
    lay->addLayout(row);
    // textEdited fires for the user's typing only, not for setText. A changed name has not been
    // tested, so the earlier result no longer counts.
    connect(edtServer, &QLineEdit::textEdited, this, [this] { btnSet->setEnabled(false); });
    connect(btnConnect, &QPushButton::clicked, this, &TfServerSet::pConnectTest);
    connect(btnSet, &QPushButton::clicked, this, &TfServerSet::pSet);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setCancelButton(btnCancel);
}

void TfServerSet::showEvent(QShowEvent* e) {
    TStartupDialog::showEvent(e);
    // A stored name shown at opening has to be tested as well.
    btnSet->setEnabled(false);
}

void TfServerSet::pConnectTest() {
    QString server = cfCheckLocalHost(edtServer->text());
    // An empty field means this computer, so the test goes to localhost.
    if (server.isEmpty()) server = QStringLiteral("localhost");
    QString code;
    if (!cfServerAndDBConnectTest(server, code)) {
        // From the specific to the general: the network error has its own text, then comes a login
        // refusal if the code has one, and anything else is reported as a database service that
        // may not be running.
        if (code == QLatin1String("00059"))
            cpStartupInfo(
                this,
                QStringLiteral(
                    "ネットワークエラーの為，サーバーに接続できません。サーバー名の指定が間違っているか，ネットワーク設定に問題があります。"));
        else if (!cfLoginRefusalText(code).isEmpty())
            cpStartupInfo(this, cfLoginRefusalText(code));
        else
            cpStartupInfo(
                this,
                QStringLiteral(
                    "データベースに接続できません。サーバーのデータベースサービスが，開始されていない可能性があります。"));
        // Needed when an earlier test had succeeded and the button was still enabled.
        btnSet->setEnabled(false);
        return;
    }
    // -1 means there is no usable database name yet; the school dialog has to supply it.
    if (cfDataBaseNameInitialize(QString()) == -1) {
        TfSchoolSet school(this);
        school.cpGetServerName(server);
        school.exec();
        if (school.cfCancel()) {
            cpStartupInfo(this, QStringLiteral("学校設定がキャンセルされた為，データベースに接続できません。"));
            btnSet->setEnabled(false);
            return;
        }
        const QString xx = GetPath() + QStringLiteral("dbnamexx.zip");
        // The dialog was accepted, so its parked file now gets the working name. After a cancel
        // this line is not reached.
        if (QFileInfo::exists(xx)) cpMoveFileTo(xx, cfGetAppPath(), QStringLiteral("dbname.zip"));
    }
    cpStartupInfo(this, QStringLiteral("正常に接続できました。"));
    btnSet->setEnabled(true);
}

void TfServerSet::pSet() {
    // An empty field was tested as this computer; stored empty it would bring the dialog back.
    const QString server = edtServer->text().trimmed();
    // Stores the trimmed text as typed, not the name that cfCheckLocalHost returned for the test.
    cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"),
             server.isEmpty() ? QStringLiteral("localhost") : server, 2);
    pSucceeded();
}

}  // namespace bokla
