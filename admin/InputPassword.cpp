/*
 * A keypad dialog that collects digits and checks them against the stored passwords. Screen
 * buttons and keyboard both end in pPressKey, which works on tags: 1 to 10 for digits, 13 for OK,
 * 14 for clear, 15 for leaving. The digits gather in mstrPassword, and pShowIndicators must follow
 * each change of it. pOk closes the dialog only when the check chosen by mDuplicateCheckFlg
 * passes: 1 wants a password not yet in use, any other value the password of the operator in mId.
 */
#include "admin/InputPassword.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"
#include "shell/Login.h"

namespace bokla {

// cfVerifyPassword needs the stored value together with the digits, so the rows are tried one by
// one until one matches. The coalesce leaves out operators whose password is null or empty.
bool cfPasswordInUse(const QString& digits) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select passwd from m_authoperate where coalesce(passwd, '') <> ''"));
    q->open();
    for (; !q->eof(); q->next())
        if (cfVerifyPassword(q->str(QStringLiteral("passwd")), digits)) return true;
    return false;
}

bool cfPasswordOfOperator(const QString& id, const QString& digits) {
    bool ok = false;
    // An empty id means the operator of the session; ok stays false then, which is why the next
    // line asks about id again. "12" looks up 12, while "abc" gives false without a query.
    const int number = id.isEmpty() ? precAuthoperate.id : id.trimmed().toInt(&ok);
    if (!id.isEmpty() && !ok) return false;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select passwd from m_authoperate where id = :id and lib_id = :lib"));
    q->bind(QStringLiteral("id"), number);
    q->bind(QStringLiteral("lib"), precAuthoperate.lib_id);
    q->open();
    for (; !q->eof(); q->next())
        if (cfVerifyPassword(q->str(QStringLiteral("passwd")), digits)) return true;
    return false;
}

TfInputPassword::TfInputPassword(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fInputPassword"));
    setWindowTitle(QStringLiteral("パスワード入力"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    setModal(true);
    resize(360, 470);
    // Created first, so the controls made after it lie on top of the picture.
    mBack = new QLabel(this);
    mBack->setGeometry(0, 0, 360, 470);
    auto* prompt = new QLabel(QStringLiteral("パスワードを設定してください。"), this);
    prompt->setObjectName(QStringLiteral("lblPrompt"));
    prompt->setGeometry(20, 12, 260, 24);
    imgButtonEnd = new QPushButton(QStringLiteral("×"), this);
    imgButtonEnd->setObjectName(QStringLiteral("imgButtonEnd"));
    imgButtonEnd->setGeometry(310, 8, 40, 32);
    for (int i = 0; i < kKeypadMaxDigits; ++i) {
        imgPw[i] = new QLabel(this);
        imgPw[i]->setObjectName(QStringLiteral("imgPw%1").arg(i + 1));
        imgPw[i]->setAlignment(Qt::AlignCenter);
        imgPw[i]->setGeometry(20 + i * 40, 48, 36, 36);
    }
    // Four rows of three: 1 2 3 / 4 5 6 / 7 8 9 / 0 OK Clear.
    for (int t = 1; t <= 10; ++t) {
        // Tag 10 carries the digit 0. Tag 5 falls in column 1 of row 1, at x = 135 and y = 190;
        // tag 10 starts the last row at x = 30 and y = 370, beside OK and clear.
        auto* b = new QPushButton(QString::number(t % 10), this);
        b->setObjectName(QStringLiteral("imgButton%1").arg(t));
        b->setProperty("tag", t);
        b->setGeometry(30 + ((t - 1) % 3) * 105, 100 + ((t - 1) / 3) * 90, 95, 80);
        imgButton[t - 1] = b;
    }
    imgButtonOK = new QPushButton(QStringLiteral("OK"), this);
    imgButtonOK->setObjectName(QStringLiteral("imgButtonOK"));
    imgButtonOK->setProperty("tag", 13);
    imgButtonOK->setGeometry(135, 370, 95, 80);
    imgButtonClear = new QPushButton(QStringLiteral("クリア"), this);
    imgButtonClear->setObjectName(QStringLiteral("imgButtonClear"));
    imgButtonClear->setProperty("tag", 14);
    imgButtonClear->setGeometry(240, 370, 95, 80);
    imgButtonEnd->setProperty("tag", 15);
    // Comes after all the buttons have their tags, since each connection copies the tag. Without
    // focus on the buttons, key presses go to the dialog and its keyPressEvent.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        const int tag = b->property("tag").toInt();
        connect(b, &QPushButton::clicked, this, [this, tag] { pPressKey(tag); });
    }
    pShowIndicators();
}

void TfInputPassword::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!pblnInitialize) return;
    pblnInitialize = false;
    const bool designB =
        cfIni_WR(QStringLiteral("design"), QStringLiteral("Login"), QString(), 1) == QLatin1String("B");
    const QPixmap back(cfGetImagePath(8) + (designB ? QStringLiteral("i8_inpB.png") : QStringLiteral("i8_inpA.png")));
    if (!back.isNull()) mBack->setPixmap(back);  // a missing picture is ignored
}

void TfInputPassword::pShowIndicators() {
    for (int i = 0; i < kKeypadMaxDigits; ++i)
        imgPw[i]->setText(i < mstrPassword.size() ? QStringLiteral("●") : QStringLiteral("○"));
}

void TfInputPassword::pPressKey(int tag) {
    if (tag >= 1 && tag <= 10) {
        // Digits beyond the limit are ignored; there is no indicator for them.
        if (mstrPassword.size() >= kKeypadMaxDigits) return;
        // One key-to-character table with the login keypad.
        mstrPassword += cfKeypadDigit(tag % 10);
        pShowIndicators();
    } else if (tag == 13) {
        pOk();
    } else if (tag == 14) {
        mstrPassword.clear();
        pShowIndicators();
    } else if (tag == 15) {
        // Emptied before the dialog closes, so an abandoned entry leaves no digits behind.
        mstrPassword.clear();
        pShowIndicators();
        reject();
    }
}

void TfInputPassword::pOk() {
    if (mstrPassword.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00011"), mtInformation, mbOK, QString());
        return;
    }
    const bool accepted =
        mDuplicateCheckFlg == 1 ? !cfPasswordInUse(mstrPassword) : cfPasswordOfOperator(mId, mstrPassword);
    if (accepted) {
        accept();
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), mDuplicateCheckFlg == 1 ? QStringLiteral("00038") : QStringLiteral("00012"),
             mtInformation, mbOK, QString());
    // A refused entry starts over from nothing, with the dialog still open.
    mstrPassword.clear();
    pShowIndicators();
}

void TfInputPassword::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        const int d = k - Qt::Key_0;
        pPressKey(d == 0 ? 10 : d);  // the key that shows d
    } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        pPressKey(13);
    } else if (k == Qt::Key_Escape) {
        // Escape clears the entry; left to QDialog, it would close the dialog.
        pPressKey(14);
    } else {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

}  // namespace bokla
