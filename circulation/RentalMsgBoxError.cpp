/*
 * Makes the operator acknowledge input that arrived during processing, by mouse, key or scanned
 * code. The constructor gives the no button the focus and routes both buttons' events through
 * eventFilter, which gathers digits in the hidden edtBarCode. evaluate() turns that text, or else
 * the focused button, into an answer, and finish() stores it in pResult and closes the box.
 */
#include "circulation/RentalMsgBoxError.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"

namespace bokla {

TfRentalMsgBoxError::TfRentalMsgBoxError(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fRentalMsgBoxError"));
    setWindowTitle(QStringLiteral("エラー"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setGeometry(16, 16, 32, 32);
    auto* lbl1 = new QLabel(QStringLiteral("処理中にキーボードまたはバーコードリーダーから入力かありました。"
                                           "「はい(Ｙ)」を押して確認して下さい。"),
                            this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setWordWrap(true);
    lbl1->setGeometry(60, 12, 380, 48);
    auto* lbl2 = new QLabel(QStringLiteral("【「はい(Ｙ)」を押さないと先に進めません】"), this);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    lbl2->setGeometry(60, 64, 380, 24);
    btnYes = new QPushButton(QStringLiteral("はい(&Y)"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnYes->setGeometry(120, 100, 100, 30);
    btnNo = new QPushButton(QStringLiteral("いいえ(&N)"), this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    btnNo->setGeometry(240, 100, 100, 30);
    edtBarCode = new QLineEdit(this);
    edtBarCode->setObjectName(QStringLiteral("edtBarCode"));
    edtBarCode->hide();
    setFixedSize(460, 145);
    for (QPushButton* b : {btnYes, btnNo}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    // Only a click made with the mouse answers.
    connect(btnYes, &QPushButton::clicked, this, [this] {
        if (mdownFlg) finish(mrYes);
    });
    connect(btnNo, &QPushButton::clicked, this, [this] {
        if (mdownFlg) finish(mrNo);
    });
    // With the focus on no from the start, a bare Enter answers no through evaluate().
    btnNo->setFocus();
}

void TfRentalMsgBoxError::finish(int result) {
    pResult = result;
    // Both answers close with accept(), so only pResult tells yes from no.
    accept();
}

void TfRentalMsgBoxError::evaluate() {
    const QString t = edtBarCode->text();
    if (t == QLatin1String("1110"))
        cpVoiceRepeat();
    else if (t == QLatin1String("1100"))
        finish(mrYes);
    else
        finish(btnYes->hasFocus() ? mrYes : mrNo);
}

bool TfRentalMsgBoxError::eventFilter(QObject* o, QEvent* e) {
    if (o != btnYes && o != btnNo) return QDialog::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        mdownFlg = true;
        break;
    case QEvent::MouseButtonRelease:
        // The filter sees the release before the button does, and clicked is emitted while the
        // button handles it. Clearing the flag at once would make the slots ignore a real click,
        // so the reset is queued until that handling is over.
        QMetaObject::invokeMethod(
            this, [this] { mdownFlg = false; }, Qt::QueuedConnection);
        break;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Y)
            finish(mrYes);
        else if (k->key() == Qt::Key_N)
            finish(mrNo);
        else if (k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9)
            edtBarCode->setText(edtBarCode->text() + k->text());
        else if (k->key() == Qt::Key_Space) {
            // The added blank makes the text differ from both codes, so Space answers with the
            // focused button.
            edtBarCode->setText(edtBarCode->text() + QLatin1Char(' '));
            evaluate();
        } else if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Left ||
                   k->key() == Qt::Key_Right) {
            return false;  // moving between the buttons stays possible
        }
        // Every other key press ends here, Escape included, so it cannot close the dialog while a
        // button has the focus.
        return true;
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter counts on its release: a scanned 1, 1, 0, 0 and Enter finds "1100" complete and
        // answers yes.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) evaluate();
        return true;
    }
    default:
        break;
    }
    return false;
}

}  // namespace bokla
