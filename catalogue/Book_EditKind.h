#pragma once
// An imported row changes a MARC record: register it as an edited MARC record or as an
// own record (then optionally without its ISBN and MARC number).
#include "catalogue/CandidateList.h"
#include "foundation/BaseForm.h"

class QButtonGroup;
class QGroupBox;

namespace bokla {

class TfBook_EditKind : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_EditKind(QWidget* owner = nullptr);
    // The caller may replace the group's two items.
    void setBookKindItems(const QStringList& items);
    // Out: 1 cancelled; 0 edited MARC record, 1 own record; the reset boxes.
    int canFlg = 1;
    int bookkindChk = 0;
    bool pblnIsbnChk = true;
    bool pblnMarcChk = true;

protected:
    void FormShow() override;

private:
    void kindChanged();
    QGroupBox* rgBookKind = nullptr;
    QButtonGroup* mKinds = nullptr;
    TResetBoxes* mBoxes = nullptr;
};

}  // namespace bokla
