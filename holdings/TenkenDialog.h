#pragma once
// The small dialogs of the stock inventory write their opening and closing to the
// operation log, as the screens on the base form do.
#include <QDialog>

#include "foundation/Func.h"

namespace bokla {

class TTenkenLoggedDialog : public QDialog {
public:
    explicit TTenkenLoggedDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    ~TTenkenLoggedDialog() override { pLogClosed(); }

protected:
    // Called once the caption is set and the dialog is filled.
    void pLogOpened() {
        cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
        mLogged = true;
    }
    void done(int r) override {
        pLogClosed();
        QDialog::done(r);
    }

private:
    void pLogClosed() {
        if (!mLogged) return;
        mLogged = false;
        cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
    }
    bool mLogged = false;
};

}  // namespace bokla
