/*
 * Asks for the library code and password before the privacy protection level is changed, and
 * compares them with the library's row in m_library. The level itself is not touched here: a match
 * sets mJikkou and accepts the dialog, while cancelling clears mJikkou and rejects it. A wrong or
 * empty entry shows a message and leaves the dialog open for another try.
 */
#include "admin/PrivLevel_Check.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"

namespace bokla {

TfPrivLevel_Check::TfPrivLevel_Check(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fPrivLevel_Check"));
    setWindowTitle(QStringLiteral("個人情報保護レベル変更確認"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(620, 330);
    const char16_t* lines[] = {u"個人情報保護機能はより保護される方向のみに変更できます。一度保護す",
                               u"ると元に戻せません。内部のデータが消去されるため開発元にデータを送っても",
                               u"復元できません。",
                               u"どのレベルの保護を行うかを慎重に検討し設定をするようにして下さい。",
                               u"詳しくは補足マニュアル「個人情報保護の機能を使う」を参照して下さい。",
                               u"変更する場合は、「図書館コード」、「パスワード」を入力して「実行ボタン」",
                               u"を押してください。"};
    // Seven lines at a step of 24 put the last one at y = 156, ending at 178, just above the first
    // field at 200. Another line would run into it.
    int y = 12;
    for (const char16_t* l : lines) {
        cfPlacedLabel(this, nullptr, QString::fromUtf16(l), QRect(16, y, 590, 22));
        y += 24;
    }
    auto field = [this](const QString& caption, const char* name, int top) {
        cfPlacedLabel(this, nullptr, caption, QRect(60, top, 120, 26));
        auto* e = cfPlaced<QLineEdit>(this, name, QRect(190, top, 220, 26));
        return e;
    };
    edtLicenseKey = field(QStringLiteral("図書館コード"), "edtLicenseKey", 200);
    edtPassword = field(QStringLiteral("パスワード"), "edtPassword", 234);
    edtPassword->setEchoMode(QLineEdit::Password);
    btJikkou = cfPlaced<QPushButton>(this, "btJikkou", QStringLiteral("実行"), QRect(190, 280, 100, 34));
    btChuushi = cfPlaced<QPushButton>(this, "btChuushi", QStringLiteral("中止"), QRect(310, 280, 100, 34));
    // Otherwise Enter in one of the fields could press a button of the dialog.
    for (QPushButton* b : {btJikkou, btChuushi}) b->setAutoDefault(false);
    connect(btJikkou, &QPushButton::clicked, this, [this] { btJikkouClick(); });
    connect(btChuushi, &QPushButton::clicked, this, [this] {
        mJikkou = false;
        reject();
    });
}

void TfPrivLevel_Check::btJikkouClick() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select license_key, passwd from m_library where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // Without a row both values are empty. That cannot let anyone through, since an empty entry is
    // refused before it is compared: any code typed then counts as wrong.
    const QString key = q->eof() ? QString() : q->str(QStringLiteral("license_key"));
    const QString pass = q->eof() ? QString() : q->str(QStringLiteral("passwd"));
    auto refuse = [this](const QString& text) {
        cfMsgBox2(this, text, QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QString());
    };
    // The code is checked fully before the password, so one message appears per click and a wrong
    // password is reported only once the code matches. Comparison is exact, including case and
    // spaces.
    if (edtLicenseKey->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("図書館コード"));
    } else if (edtLicenseKey->text() != key) {
        refuse(QStringLiteral("図書館コードが違います。"));
    } else if (edtPassword->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("パスワード"));
    } else if (edtPassword->text() != pass) {
        refuse(QStringLiteral("パスワードが違います。"));
    } else {
        mJikkou = true;
        accept();
    }
}

}  // namespace bokla
