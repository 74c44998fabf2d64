#pragma once
// The missing processing of the stock inventory and its confirmation dialog.
#include "holdings/TenkenDialog.h"

namespace bokla {

class TfTenFlgSet : public TTenkenLoggedDialog {
    Q_OBJECT
public:
    explicit TfTenFlgSet(QWidget* parent = nullptr);
    int pintFumei = 0;       // unchecked copies in scope
    int pintCheckFumei = 0;  // 1: checked missing and lost copies go back to the shelf
    bool fResult() const { return mResult; }
    void btTenSetClick();

private:
    bool mResult = false;
};

// Unchecked copies in scope become missing (loss_cnt once per inventory), checked missing or
// lost ones return to the shelf; one transaction, the server's date. False after an error
// (logged and shown): nothing changed.
bool cfTenkenHumei(QWidget* owner);

}  // namespace bokla
