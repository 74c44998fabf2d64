/*
 * Shows an error text in a small modal box that can be answered from the keyboard or with a
 * barcode scanner. The key preview gathers scanned characters in mstrInput until Enter, which then
 * decides between confirming and repeating the speech. Confirming by key or code goes through the
 * button's click, so the box has one accepting path.
 */
#include "shell/ComMsgBoxError.h"

#include "foundation/BaseForm.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "foundation/FuncPCTK.h"
#if __has_include("foundation/Barcode.h")
#include "foundation/Barcode.h"
#define BOKLA_HAVE_BARCODE 1
#endif

namespace bokla {

namespace {
QString withoutStartStop(const QString& code) {
#ifdef BOKLA_HAVE_BARCODE
    return cfDelStartStop(code);
#else
    // NW-7 start and stop characters A-D.
    QString c = code;
    // "A1100B" becomes "1100"; a code lacking either letter is returned unchanged.
    if (c.size() >= 2 && QStringLiteral("ABCD").contains(c.front()) && QStringLiteral("ABCD").contains(c.back()))
        c = c.mid(1, c.size() - 2);
    return c;
#endif
}
}  // namespace

TfComMsgBoxError::TfComMsgBoxError(QWidget* popupParent) : QDialog(popupParent) {
    setObjectName(QStringLiteral("fComMsgBoxError"));
    setWindowTitle(QStringLiteral("エラー"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    resize(380, 80);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 37, 37);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(55, 8, 317, 30);
    lblMsg->setWordWrap(true);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnYes = new QPushButton(QStringLiteral("はい(Y)"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnYes->setGeometry(146, 46, 83, 25);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    mstrInput.clear();
    cpSetKeyPreview(this, [this](int& key, Qt::KeyboardModifiers) { pKeyDown(key); });
}

// The text is measured here because the caller fills pstrMsg after construction. If it needs 48
// pixels instead of 30, label, button position and box all grow by 18.
void TfComMsgBoxError::showEvent(QShowEvent* e) {
    lblMsg->setText(pstrMsg);
    const int need = lblMsg->heightForWidth(lblMsg->width());
    if (need > lblMsg->height()) {
        const int grow = need - lblMsg->height();
        lblMsg->resize(lblMsg->width(), need);
        btnYes->move(btnYes->x(), btnYes->y() + grow);
        resize(width(), height() + grow);
    }
    QDialog::showEvent(e);
}

void TfComMsgBoxError::pKeyDown(int& key) {
    // Tested before the letter range, so Y confirms at once and never enters the buffer.
    if (key == Qt::Key_Y) {
        btnYes->click();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter with nothing collected counts as "1100", the confirming code. An unknown code is
        // dropped and the box stays open.
        const QString code = mstrInput.isEmpty() ? QStringLiteral("1100") : withoutStartStop(mstrInput);
        mstrInput.clear();
        if (code == QLatin1String("1100"))
            btnYes->click();
        else if (code == QLatin1String("1110"))
            cpVoiceRepeat();
    } else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        // Scanner characters are collected; nothing else in the box uses them.
        mstrInput += QChar(key);
    } else {
        // Keys not handled here keep their value; handled ones are zeroed below.
        return;
    }
    key = 0;
}

}  // namespace bokla
