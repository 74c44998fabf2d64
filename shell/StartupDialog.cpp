/*
 * Common behaviour of the start-up dialogs: each showing marks them as cancelled until pSucceeded
 * says otherwise, and Esc is routed to the button a derived dialog registers.
 */
#include "shell/StartupDialog.h"

#include <QPushButton>

#include "foundation/BaseForm.h"
#include "shell/SystemCheck.h"

namespace bokla {

TStartupDialog::TStartupDialog(QWidget* parent) : QDialog(parent) {
    setProperty("dialogStyle", true);
    cpSetKeyPreview(this, [this](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Escape && shift == Qt::NoModifier && mCancelButton) {
            // With the button disabled Esc does nothing, yet the key is still cleared and cfFMKey
            // is not asked.
            if (mCancelButton->isEnabled()) mCancelButton->click();
            key = 0;
            return;
        }
        key = cfFMKey(this, nullptr, key, shift, true);
    });
}

void TStartupDialog::setCancelButton(QPushButton* button) { mCancelButton = button; }

void TStartupDialog::pSucceeded() {
    // Cleared before accept, so cfCancel is right once exec returns.
    mCancelFlg = false;
    accept();
}

void TStartupDialog::showEvent(QShowEvent* e) {
    // The first showing rather than the first activation: a bare X server activates nothing.
    if (!mStyled) {
        mStyled = true;
        cpStartupDialogStyle(this);
    }
    mCancelFlg = true;
    QDialog::showEvent(e);
}

}  // namespace bokla
