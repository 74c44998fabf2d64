/*
 * Collects an old and a new user number and has cfTransferUserId carry out the change. The old
 * number is typed or fetched through the user search, and Enter leads from it to the new number
 * and then into the transfer. Only a successful transfer fills the public result fields and
 * accepts; after a refusal the dialog stays open with the focus on the field concerned.
 */
#include "users/User_Transfer.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/MsgBox.h"
#include "shell/Navigation.h"
#include "users/UserData.h"

namespace bokla {

TfUser_Transfer::TfUser_Transfer(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUser_Transfer"));
    setWindowTitle(QStringLiteral("利用者番号の引継処理"));
    auto* lay = new QFormLayout(this);
    edt_id_old = new QLineEdit(this);
    edt_id_old->setObjectName(QStringLiteral("edt_id_old"));
    auto* search = new QPushButton(QStringLiteral("検索"), this);
    search->setObjectName(QStringLiteral("btn_Search"));
    edt_id_new = new QLineEdit(this);
    edt_id_new->setObjectName(QStringLiteral("edt_id_new"));
    edt_id_new->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Upper-cases while typing. setText moves the cursor to the end, hence the saved position, and
    // it does not emit textEdited, so this does not repeat itself.
    connect(edt_id_new, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = edt_id_new->cursorPosition();
            edt_id_new->setText(t.toUpper());
            edt_id_new->setCursorPosition(pos);
        }
    });
    auto* go = new QPushButton(QStringLiteral("引継"), this);
    go->setObjectName(QStringLiteral("btn_Hikitsugi"));
    auto* close = new QPushButton(QStringLiteral("戻る"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    lay->addRow(QStringLiteral("利用者番号"), edt_id_old);
    lay->addRow(QString(), search);
    lay->addRow(QStringLiteral("新しい利用者番号"), edt_id_new);
    lay->addRow(go, close);
    for (auto* b : {search, go, close}) b->setAutoDefault(false);
    edt_id_old->installEventFilter(this);
    edt_id_new->installEventFilter(this);
    connect(search, &QPushButton::clicked, this, [this] { btn_SearchClick(); });
    connect(go, &QPushButton::clicked, this, [this] { btn_HikitsugiClick(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

void TfUser_Transfer::FormCreate() {
    TfBaseForm::FormCreate();
    // The same length limits typing in the new number and is later passed to cfTransferUserId, so
    // it has to be read before either is used.
    pint_user_id_length = cfUserIdLength();
    edt_id_new->setMaxLength(pint_user_id_length);
    edt_id_old->clear();
    edt_id_new->clear();
}

// Enter moves from the old number to the new one; on the new one it transfers.
bool TfUser_Transfer::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // The constructor installs this filter on the two number fields alone, so the else
            // branch stands for the new number. A further filtered widget would start the transfer
            // on Enter.
            if (o == edt_id_old)
                edt_id_new->setFocus();
            else
                btn_HikitsugiClick();
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfUser_Transfer::btn_SearchClick() {
    if (!cfUserSearchRegistered()) {
        cfMsgBox2(this, QStringLiteral("利用者検索は準備中です。"), QString(), QString(), mtInformation, mbOK,
                  QString());
        return;
    }
    QString id;
    // When the search returns false, the number already in the field is kept.
    if (cfRunUserSearch(this, id)) edt_id_old->setText(id);
}

void TfUser_Transfer::btn_HikitsugiClick() {
    QString oldId = edt_id_old->text();
    const QString newId = edt_id_new->text();
    const TUserResult r = cfTransferUserId(oldId, newId, pint_user_id_length);
    // Written back before the result is tested, so the field shows oldId as the call left it, on
    // failure too.
    edt_id_old->setText(oldId);
    if (r.failed()) {
        cpShowUserResult(this, r);
        (r.field == QStringLiteral("edt_id_new") ? edt_id_new : edt_id_old)->setFocus();
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("引継"));
    // Set before accept, so the caller finds the flag and both numbers ready when the dialog ends.
    pblnTransferExecute = true;
    pstrOldUserId = oldId;
    pstrNreUserId = newId;
    accept();
}

}  // namespace bokla
