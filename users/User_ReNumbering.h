#pragma once
// How to make room when a pupil is saved at an attendance number another pupil holds.
#include "foundation/BaseForm.h"

class QRadioButton;

namespace bokla {

class TfUser_ReNumbering : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUser_ReNumbering(QWidget* owner = nullptr);
    bool pblnModFlg = false;
    int pintGetPushMode = -1;

private:
    void btnOKClick();
    QRadioButton* rbt[3] = {};
};

}  // namespace bokla
