#pragma once
// A copy is split off onto a record of its own: go ahead, and whether the new record loses
// its ISBNs and gets a new local MARC number.
#include "catalogue/CandidateList.h"
#include "foundation/BaseForm.h"

namespace bokla {

class TfBook_OtherMsg : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_OtherMsg(QWidget* owner = nullptr);
    // Out: true to go ahead; the reset boxes as ticked.
    bool pblnOk = false;
    bool pblnIsbnChk = false;
    bool pblnMarcChk = false;

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;

private:
    bool pblnInitialize = true;
    TResetBoxes* mBoxes = nullptr;
};

}  // namespace bokla
