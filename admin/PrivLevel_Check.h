#pragma once
// The confirmation of a raise of the personal-information protection level: the library's
// code and password must be typed.
#include "foundation/BaseForm.h"

class QLineEdit;
class QPushButton;

namespace bokla {

class TfPrivLevel_Check : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfPrivLevel_Check(QWidget* owner = nullptr);
    bool pfGetJikkouFlg() const { return mJikkou; }
    void btJikkouClick();

    QLineEdit* edtLicenseKey = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* btJikkou = nullptr;
    QPushButton* btChuushi = nullptr;

private:
    bool mJikkou = false;
};

}  // namespace bokla
