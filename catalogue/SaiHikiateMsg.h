#pragma once
// The accession number is registered already: re-allocating it takes two actions (tick
// "再引当をする", then "再引当").
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfSaiHikiateMsg : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSaiHikiateMsg(QWidget* owner = nullptr);
    // Out: true to re-allocate.
    bool pblnAdd = false;

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;

private:
    bool pblnInitialize = true;
    QLabel* lblMsg = nullptr;
    QCheckBox* cbSaiHikiate = nullptr;
    QPushButton* pnlSaihikiate = nullptr;
};

}  // namespace bokla
