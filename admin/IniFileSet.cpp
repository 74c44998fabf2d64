/*
 * Edits the Login keys of the settings file through one record, mrecIni: FormCreate fills it from
 * the file, the controls show it, and btUpdateClick takes the controls back into it and writes it.
 * btUpdate doubles as the mark of unsaved changes: handlers show it, a save hides it, and
 * FormCloseQuery looks at it before the form may close. Typing in the server name sets
 * mblnServerChanged and locks the other controls until btConnectClick has reached the database, so
 * a name typed but not checked is not written.
 */
#include "admin/IniFileSet.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "admin/InputPassword.h"
#include "admin/SelectSound.h"
#include "foundation/Func2.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/Login.h"
#include "shell/SystemCheck.h"

namespace bokla {

namespace {
const QString kLogin = QStringLiteral("Login");

// The closing 1 asks cfIni_WR to read, where pWriteIniFile passes 2 to write; missing is the value
// for a key that is not there.
QString readKey(const char* key, const QString& missing) { return cfIni_WR(kLogin, QLatin1String(key), missing, 1); }

// "True"/"False" in any case, or a number (0 false).
bool iniBoolean(const QString& text) {
    // The number is tried first: "0" is false, "1" and "-1" are true. Other text is true only if
    // it reads true, so "TRUE" passes while "yes" and an empty string are false.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok) return n != 0;
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Whether the operator holds the system administration group: the shell never logs such an
// operator in without a password, so the setting would do nothing.
bool holdsAdminGroup(const QString& id) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select 1 from m_opemenu where authoperate_id = :op and menudiv_id = :g"
                             " and menu_id = -1 and valid_flg = 1"));
    q->bind(QStringLiteral("op"), id.toInt());
    q->bind(QStringLiteral("g"), kAdminMenuGroup);
    q->open();
    return !q->eof();
}
}  // namespace

// Tests the server over a connection of its own, which ends with the function. Exceptions are
// logged and become false, so the caller gets the same answer for a database that cannot be opened
// and for one of another version.
bool fConnectDataBase(const QString& strSvName) {
    try {
        db::Connection ADOConTest;
        // This computer by name: an empty name would stand for the server the settings file has.
        ADOConTest.open(
            cfDbConnecString(strSvName.isEmpty() ? QStringLiteral("localhost") : strSvName, pstrDBNameMain));
        db::Query q(ADOConTest);
        q.openSql(QStringLiteral("select db_major, db_minor, db_revision from sys_version"));
        // Only the first row counts, and all three parts must match: 7.0.0 passes, 7.0.1 does not,
        // and an empty table fails on eof().
        const bool ok = !q.eof() && q.value(QStringLiteral("db_major")).toInt() == 7 &&
                        q.value(QStringLiteral("db_minor")).toInt() == 0 &&
                        q.value(QStringLiteral("db_revision")).toInt() == 0;
        if (!ok) cpSetSysErrLog2(nullptr, QStringLiteral("server check: the database is of another version"));
        return ok;
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return false;
    }
}

bool fCheckConnect(const QString& strSvName, QString& strErrMsg) {
    strErrMsg.clear();
    // The local names stand for this computer: nothing to look up.
    const QString server = cfCheckLocalHost(strSvName.trimmed());
    // An empty name skips the network test; fConnectDataBase then turns it into localhost. The
    // server is tested before the database so that the code can tell which of the two failed.
    if (!server.isEmpty() && !cfServerConnecTest(server)) {
        strErrMsg = QStringLiteral("00059");
        return false;
    }
    if (!fConnectDataBase(server)) {
        strErrMsg = QStringLiteral("00060");
        return false;
    }
    return true;
}

TfIniFileSet::TfIniFileSet(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fIniFileSet"));
    setWindowTitle(QStringLiteral("設定ファイル更新"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    buildControls();
}

void TfIniFileSet::buildControls() {
    cfWrappedLabel(this, nullptr, QStringLiteral("自動ログイン等、このPC固有の設定の変更を行います。"),
                   QRect(16, 60, 990, 24));
    auto* grpServer =
        cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("データベースサーバー"), QRect(16, 96, 990, 80));
    cfWrappedLabel(grpServer, nullptr, QStringLiteral("サーバー名"), QRect(12, 32, 100, 24));
    edtServer = cfPlaced<QLineEdit>(grpServer, "edtServer", QRect(116, 30, 260, 28));
    edtServer->setMaxLength(20);
    btConnect = cfPlaced<QPushButton>(grpServer, "btConnect", QStringLiteral("接続確認"), QRect(390, 28, 140, 32));

    auto* grpLogin = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("ログイン"), QRect(16, 190, 990, 250));
    // The index follows the numbers in the object names, starting at 1; element 0 stays null.
    lblAutoLogin[1] =
        cfWrappedLabel(grpLogin, "lblAutoLogin1", QStringLiteral("起動時のログイン"), QRect(12, 30, 200, 24));
    rdoAutoLoginOff = cfPlacedRadio(grpLogin, "rdoAutoLoginOff", QStringLiteral("認証する"), QRect(30, 60, 300, 28));
    rdoAutoLoginOn =
        cfPlacedRadio(grpLogin, "rdoAutoLoginOn", QStringLiteral("認証しない（自動ログイン）"), QRect(30, 92, 300, 28));
    lblAutoLogin[2] = cfWrappedLabel(grpLogin, "lblAutoLogin2", QStringLiteral("操作者"), QRect(60, 128, 100, 24));
    cboUserId = cfPlaced<QComboBox>(grpLogin, "cboUserId", QRect(164, 126, 300, 28));
    lblAutoLogin[3] = cfWrappedLabel(grpLogin, "lblAutoLogin3", QStringLiteral("パスワード"), QRect(60, 164, 100, 24));
    edtPassDummy = cfPlaced<QLineEdit>(grpLogin, "edtPassDummy", QRect(164, 162, 200, 28));
    edtPassDummy->setReadOnly(true);
    // A line edit has no clicked signal, so eventFilter watches for the mouse release and opens
    // the keypad from there.
    edtPassDummy->installEventFilter(this);
    lblNoChange = cfWrappedLabel(grpLogin, "lblNoChange", QStringLiteral("（変更なし）"), QRect(372, 164, 120, 24));
    lblAutoLogin[4] =
        cfWrappedLabel(grpLogin, "lblAutoLogin4",
                       QStringLiteral("開くメニューは、操作権限マスタの「操作メニュー権限」に統合されました。"),
                       QRect(60, 204, 900, 24));

    grpOther = cfPlaced<QGroupBox>(this, "grpOther", QStringLiteral("その他の設定"), QRect(16, 454, 990, 97));
    lblOther1 = cfWrappedLabel(grpOther, "lblOther1", QStringLiteral("貸出・返却時の音"), QRect(12, 30, 200, 24));
    btSelectSound =
        cfPlaced<QPushButton>(grpOther, "btSelectSound", QStringLiteral("貸出・返却 音"), QRect(220, 26, 180, 32));
    lblTitle = cfWrappedLabel(grpOther, "lblTitle", QStringLiteral("書名の読み上げ"), QRect(12, 64, 200, 24));
    cboTitle = cfPlaced<QComboBox>(grpOther, "cboTitle", QRect(220, 62, 120, 28));
    cboTitle->addItems({QStringLiteral("する"), QStringLiteral("しない")});

    btUpdate = cfPlaced<QPushButton>(this, "btUpdate", QStringLiteral("設定更新"), QRect(846, 570, 160, 44));
    // Push buttons in a dialog are auto-default, so Enter in the server field could otherwise
    // press one of them.
    for (QPushButton* b : {btConnect, btSelectSound, btUpdate}) b->setAutoDefault(false);

    // textEdited fires for typing only, not for setText, so the name that FormShow fills in does
    // not count as a change.
    connect(edtServer, &QLineEdit::textEdited, this, [this] {
        mblnServerChanged = true;
        pAutoLoginAndOtherEnabledOff();
    });
    connect(btConnect, &QPushButton::clicked, this, [this] { btConnectClick(); });
    // clicked, and activated for the combo boxes below, come from the operator alone. setChecked
    // and setCurrentIndex do not raise them, so filling the form from the file does not bring up
    // btUpdate.
    connect(rdoAutoLoginOff, &QRadioButton::clicked, this, [this] { rdoAutoLoginClick(); });
    connect(rdoAutoLoginOn, &QRadioButton::clicked, this, [this] { rdoAutoLoginClick(); });
    connect(cboUserId, &QComboBox::activated, this, [this] { cboUserIdChange(); });
    connect(cboTitle, &QComboBox::activated, this, [this] { cboTitleChange(); });
    connect(btSelectSound, &QPushButton::clicked, this, [this] { btSelectSoundClick(); });
    connect(btUpdate, &QPushButton::clicked, this, [this] { btUpdateClick(); });
}

bool TfIniFileSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtPassDummy && event->type() == QEvent::MouseButtonRelease && edtPassDummy->isEnabled())
        edtPassDummyClick();
    return TfBaseForm::eventFilter(watched, event);
}

void TfIniFileSet::FormCreate() {
    TfBaseForm::FormCreate();
    // Settled before pReadIniFile, which reads TitleRead only when cboTitle is to be visible.
    const bool voice = pobjVoice != nullptr;
    lblTitle->setVisible(voice);
    cboTitle->setVisible(voice);
    // The title row ends at 62 + 28 = 90 and needs the height 97; without it the sound button ends
    // at 26 + 32 = 58, and 67 is enough.
    grpOther->resize(grpOther->width(), voice ? 97 : 67);
    pReadIniFile();
    cboTitle->setCurrentIndex(mrecIni.intTitleRead == 1 ? 0 : 1);
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("設定ファイル更新"));
}

void TfIniFileSet::FormShow() {
    // Enables everything first; a server check that fails further down locks it again.
    pAutoLoginAndOtherEnabledOn(mrecIni.AutoLoginFlg);
    pInitUserIdCombobox(mrecIni.strUserId);
    if (!mrecIni.strDbServer.isEmpty()) {
        edtServer->setText(mrecIni.strDbServer);
        QString code;
        bool ok;
        {
            TfWaitMes wait(this);
            wait.pStart(this, QStringLiteral("データベース接続中"), false);
            ok = fCheckConnect(mrecIni.strDbServer, code);
            wait.pEnd();
        }
        if (ok) {
            // Nothing has been changed yet. In the other branch the button is left disabled
            // instead, which FormCloseQuery also takes as nothing to save.
            btUpdate->hide();
        } else {
            pAutoLoginAndOtherEnabledOff();
            cfMsgBox(this, QStringLiteral("I"), code, mtInformation, mbOK, QString());
        }
    } else {
        edtServer->setText(QStringLiteral("(local)"));
        btUpdate->hide();
    }
}

void TfIniFileSet::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

void TfIniFileSet::pReadIniFile() {
    mrecIni.strDbServer = readKey("dbServer", QString());
    mrecIni.AutoLoginFlg = iniBoolean(readKey("isLogin", QStringLiteral("False")));
    mrecIni.strUserId = readKey("defaultUser", QString());
    bool ok = false;
    mrecIni.intShowMenu = readKey("isMenuShow", QStringLiteral("-1")).trimmed().toInt(&ok);
    // A failed toInt leaves 0, not the default: "abc" would give 0 here, so -1 is put back.
    // TitleRead below is handled the same way with 1.
    if (!ok) mrecIni.intShowMenu = -1;
    // isVisibleTo tells whether the control would show together with the form; isVisible would be
    // false as long as the form itself is not on the screen.
    if (cboTitle->isVisibleTo(this)) {
        mrecIni.intTitleRead = readKey("TitleRead", QStringLiteral("1")).trimmed().toInt(&ok);
        if (!ok) mrecIni.intTitleRead = 1;
    }
}

void TfIniFileSet::pWriteIniFile() {
    cfIni_WR(kLogin, QStringLiteral("dbServer"), mrecIni.strDbServer, 2);
    cfIni_WR(kLogin, QStringLiteral("isLogin"), mrecIni.AutoLoginFlg ? QStringLiteral("True") : QStringLiteral("False"),
             2);
    cfIni_WR(kLogin, QStringLiteral("defaultUser"), mrecIni.strUserId, 2);
    cfIni_WR(kLogin, QStringLiteral("isMenuShow"), QString::number(mrecIni.intShowMenu), 2);
    // Without a voice the row is hidden and the value was not read, so the key in the file is left
    // as it is.
    if (cboTitle->isVisibleTo(this))
        cfIni_WR(kLogin, QStringLiteral("TitleRead"), QString::number(mrecIni.intTitleRead), 2);
}

// The operator and password controls follow autoLogin; the remaining ones are enabled either way.
// Callers pass the state of the radio button to keep the present choice, or the value from the
// file on first show.
void TfIniFileSet::pAutoLoginAndOtherEnabledOn(bool autoLogin) {
    rdoAutoLoginOff->setEnabled(true);
    rdoAutoLoginOn->setEnabled(true);
    (autoLogin ? rdoAutoLoginOn : rdoAutoLoginOff)->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{cboUserId, edtPassDummy, lblAutoLogin[2], lblAutoLogin[3],
                                                      lblAutoLogin[4], lblNoChange})
        w->setEnabled(autoLogin);
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblAutoLogin[1], btSelectSound, lblOther1, lblTitle, cboTitle, btUpdate})
        w->setEnabled(true);
}

// Leaves the server name and btConnect usable, the way back out of the lock. Only the enabled
// state changes: the choices made stay, and btConnectClick enables the controls again according to
// them.
void TfIniFileSet::pAutoLoginAndOtherEnabledOff() {
    for (QWidget* w : std::initializer_list<QWidget*>{
             rdoAutoLoginOff, rdoAutoLoginOn, cboUserId, edtPassDummy, lblAutoLogin[1], lblAutoLogin[2],
             lblAutoLogin[3], lblAutoLogin[4], lblNoChange, btSelectSound, lblOther1, lblTitle, cboTitle, btUpdate})
        w->setEnabled(false);
}

void TfIniFileSet::pInitUserIdCombobox(const QString& defaultId) {
    cboUserId->clear();
    // The id rides as item data rather than from character 303 of a padded text.
    auto q = cfMkQuery();
    q->openSql(QStringLiteral("select id, auth_name from m_authoperate order by id"));
    for (; !q->eof(); q->next())
        cboUserId->addItem(q->str(QStringLiteral("auth_name")), q->value(QStringLiteral("id")).toString());
    pSetPassword(QString());
    lblNoChange->hide();
    // Adding to an empty combo box selects its first item; without this an operator nobody chose
    // would appear as the setting.
    cboUserId->setCurrentIndex(-1);
    if (defaultId.trimmed().isEmpty()) return;
    // The ids are kept as text and matched as text. An id no longer in the table gives -1, and the
    // form stays without a chosen operator.
    const int at = cboUserId->findData(defaultId.trimmed());
    if (at < 0) return;
    cboUserId->setCurrentIndex(at);
    lblNoChange->show();
    // Set directly rather than through pSetPassword, so mstrPassword stays empty: the visible
    // lblNoChange, not an entered password, is what satisfies fInputCheck here.
    edtPassDummy->setText(QStringLiteral("********"));
}

// An itemIndex of -1 means the current item. With nothing selected, currentIndex() is -1 too, and
// the result is an empty string.
QString TfIniFileSet::fGetComboBoxUserId(int itemIndex) const {
    if (cboUserId->count() == 0) return QString();
    const int at = itemIndex == -1 ? cboUserId->currentIndex() : itemIndex;
    return at < 0 ? QString() : cboUserId->itemData(at).toString();
}

void TfIniFileSet::pSetPassword(const QString& pass) {
    mstrPassword = pass;
    // The mask has a fixed eight characters, so it does not give away the length of the password.
    edtPassDummy->setText(pass.isEmpty() ? QString() : QStringLiteral("********"));
}

void TfIniFileSet::btConnectClick() {
    if (edtServer->text().isEmpty()) return;
    QString code;
    bool ok;
    {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("データベース接続中"), false);
        ok = fCheckConnect(edtServer->text(), code);
        wait.pEnd();
    }
    if (!ok) {
        pAutoLoginAndOtherEnabledOff();
        // The operator gets one message here for either failure; the code from fCheckConnect is
        // not used.
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00061"), mtInformation, mbOK, QString());
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00062"), mtInformation, mbOK, QString());
    pAutoLoginAndOtherEnabledOn(rdoAutoLoginOn->isChecked());
    // Only a changed name gives something to save. Clearing the flag is what lets btUpdateClick go
    // past its first test.
    if (mblnServerChanged) {
        btUpdate->show();
        mblnServerChanged = false;
    }
}

void TfIniFileSet::rdoAutoLoginClick() {
    pAutoLoginAndOtherEnabledOn(rdoAutoLoginOn->isChecked());
    btUpdate->show();
}

void TfIniFileSet::cboUserIdChange() {
    // Going back to the saved operator needs no new password. With "3" saved, choosing 5 hides the
    // label and choosing 3 again shows it; digits entered in between are dropped in both cases.
    lblNoChange->setVisible(!fGetComboBoxUserId(-1).isEmpty() && fGetComboBoxUserId(-1) == mrecIni.strUserId.trimmed());
    pSetPassword(QString());
    btUpdate->show();
}

void TfIniFileSet::cboTitleChange() {
    // The first entry stands for 1 and the second for 0, the reverse of the mapping in FormCreate.
    // The record changes at once, the file only with btUpdateClick.
    mrecIni.intTitleRead = cboTitle->currentIndex() == 0 ? 1 : 0;
    btUpdate->show();
}

void TfIniFileSet::edtPassDummyClick() {
    const QString id = fGetComboBoxUserId(-1);
    if (id.isEmpty()) return;
    TfInputPassword keypad(this);
    keypad.ppSetId(id);
    cpPopupParent(&keypad, this);
    keypad.exec();
    const QString digits = keypad.pfGetPassword();
    // No digits means the keypad was left without a password; the earlier entry and its label stay
    // as they were.
    if (digits.isEmpty()) return;
    pSetPassword(digits);
    lblNoChange->hide();
    btUpdate->show();
}

// Does not show btUpdate, so a visit to the sound dialog does not make this form ask about saving.
void TfIniFileSet::btSelectSoundClick() {
    TfSelectSound sounds(this);
    cpPopupParent(&sounds, this);
    sounds.exec();
}

// Automatic login needs an operator outside the administration group, and either the unchanged
// saved operator or digits accepted by the keypad. With it off, nothing is required. The group
// lookup may throw, which btUpdateClick catches.
bool TfIniFileSet::fInputCheck() {
    if (rdoAutoLoginOff->isChecked()) return true;
    const QString id = fGetComboBoxUserId(-1);
    if (id.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00063"), mtInformation, mbOK, QString());
        return false;
    }
    if (holdsAdminGroup(id)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("90068"), mtInformation, mbOK, QString());
        return false;
    }
    if (lblNoChange->isVisible() || !mstrPassword.isEmpty()) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00011"), mtInformation, mbOK, QString());
    return false;
}

// The result also decides about closing: FormCloseQuery returns it after a Yes, so false keeps the
// form open. The record is filled only after the checks have passed, so a refused update leaves
// the saved values in it.
bool TfIniFileSet::btUpdateClick() {
    if (mblnServerChanged) {
        cfMsgBox2(this, QStringLiteral("サーバ名の接続確認を行ってください。"), QStringLiteral("I"), QString(),
                  mtInformation, mbOK, QString());
        return false;
    }
    try {
        if (!fInputCheck()) return false;
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return false;
    }
    mrecIni.strDbServer = edtServer->text();
    mrecIni.AutoLoginFlg = rdoAutoLoginOn->isChecked();
    // "0" is written in place of an operator when automatic login is off.
    mrecIni.strUserId = mrecIni.AutoLoginFlg ? fGetComboBoxUserId(-1) : QStringLiteral("0");
    mrecIni.intShowMenu = -1;
    pWriteIniFile();
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00093"), mtInformation, mbOK, QString());
    cpSetOpaLog(this,
                windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00015"), QStringLiteral("設定ファイル")));
    btUpdate->hide();
    return true;
}

bool TfIniFileSet::FormCloseQuery() {
    // isHidden() reflects the hide() of the button itself, whether or not the form is on the
    // screen. After this test, Cancel keeps the form open, Yes closes it only if the save
    // succeeds, and No closes it without writing.
    if (btUpdate->isHidden() || !btUpdate->isEnabled()) return true;
    QApplication::beep();
    const int answer =
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtConfirmation, mbYesNoCancel, QString());
    if (answer == mrCancel) return false;
    if (answer == mrYes) return btUpdateClick();
    return true;
}

// accept() and reject() both end here, and closing a dialog window goes through reject(), so one
// question covers these ways out.
void TfIniFileSet::done(int r) {
    if (!FormCloseQuery()) return;
    TfBaseForm::done(r);
}

}  // namespace bokla
