/*
 * Asks for a school number and password, checks them against the server and turns them into the
 * zipped database settings. pSet does the work in a temporary folder, puts dbname.zip in place,
 * runs the database name initialisation with it and then parks the file as dbnamexx.zip. The
 * caller gives it its final name after the dialog has succeeded, so the server name must be set
 * before the dialog runs.
 */
#include "shell/SchoolSet.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/SettingsFile.h"
#include "shell/CenterServerFunc.h"
#include "shell/FuncZip.h"
#include "shell/StartUpFunc.h"

#include "shell/SystemCheck.h"

namespace bokla {

TfSchoolSet::TfSchoolSet(QWidget* parent) : TStartupDialog(parent) {
    setObjectName(QStringLiteral("fSchoolSet"));
    setWindowTitle(QStringLiteral("学校設定"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("学校No.とパスワードを入力してください。"), this));
    auto* group = new QGroupBox(QStringLiteral("学校設定"), this);
    auto* form = new QFormLayout(group);
    edtSchoolNo = new QLineEdit(group);
    edtSchoolNo->setObjectName(QStringLiteral("edtSchoolNo"));
    // Number and password are typed directly, without the Japanese input method composing them.
    edtSchoolNo->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtPassword = new QLineEdit(group);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
    form->addRow(QStringLiteral("学校No."), edtSchoolNo);
    form->addRow(QStringLiteral("パスワード"), edtPassword);
    lay->addWidget(group);
    lay->addWidget(
        new QLabel(QStringLiteral("※学校No.、パスワードを忘れた場合はサーバー管理者にお問い合わせください。"), this));
    auto* row = new QHBoxLayout();
    btnSet = new QPushButton(QStringLiteral("設定"), this);
    btnSet->setObjectName(QStringLiteral("btnSet"));
    btnCancel = new QPushButton(QStringLiteral("中止"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnSet);
    row->addWidget(btnCancel);
    lay->addLayout(row);
    // Runs on text changes only; the state at opening is set by showEvent.
    auto enable = [this] { btnSet->setEnabled(!edtSchoolNo->text().isEmpty() && !edtPassword->text().isEmpty()); };
    connect(edtSchoolNo, &QLineEdit::textChanged, this, enable);
    connect(edtPassword, &QLineEdit::textChanged, this, enable);
    connect(btnSet, &QPushButton::clicked, this, &TfSchoolSet::pSet);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setCancelButton(btnCancel);
}

void TfSchoolSet::showEvent(QShowEvent* e) {
    TStartupDialog::showEvent(e);
    // No textChanged comes from merely showing the dialog, so the button is switched off here
    // until something is typed.
    btnSet->setEnabled(false);
}

// Every failure shows a message and leaves the dialog open for another try; only the last line
// reports success.
void TfSchoolSet::pSet() {
    QString message;
    const QString id = edtSchoolNo->text();
    const QString pwd = edtPassword->text();
    if (cfCheckSchool(id, pwd, message, mSvName) == -1) {
        cpStartupInfo(this, message);
        return;
    }
    const QString work = GetPath() + QStringLiteral("tmpiniwrite");
    // Emptied first, because a BOKLADB.ini left from an earlier run would make the check below
    // pass although nothing was written.
    cpDeleteDirectory(work);
    QDir().mkpath(work);
    QString result;
    cfDBIni_WR(QStringLiteral("DataBase"), QStringLiteral("school_id"), id, result, work, 2);
    cfDBIni_WR(QStringLiteral("DataBase"), QStringLiteral("school_pwd"), pwd, result, work, 2);
    // The existence of the file is the test of the two writes; their result text is not used.
    if (!QFileInfo::exists(work + QStringLiteral("/BOKLADB.ini"))) {
        cpStartupInfo(this, QStringLiteral("設定に失敗しました。"));
        cpDeleteDirectory(work);
        return;
    }
    cpMakeDbNameZip(work + QLatin1Char('/'), work + QLatin1Char('/'));
    cpCopyFileTo(work + QStringLiteral("/dbname.zip"), cfGetAppPath(), QStringLiteral("dbname.zip"));
    const int r = cfDataBaseNameInitialize(mSvName);
    // Left under the hand-over name until the caller accepts the set-up.
    cpMoveFileTo(GetPath() + QStringLiteral("dbname.zip"), cfGetAppPath(), QStringLiteral("dbnamexx.zip"));
    // Also ahead of the check of r: the folder holds the password and must go in both cases.
    cpDeleteDirectory(work);
    if (r == -1) {
        cpStartupInfo(this, QStringLiteral("設定に失敗しました。"));
        return;
    }
    pSucceeded();
}

}  // namespace bokla
