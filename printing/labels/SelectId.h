#pragma once
// The picker of a free code from 1 to 100 for a new pattern or message row.
#include <array>

#include "foundation/BaseForm.h"

class QLabel;

namespace bokla {

// Which codes of the table are free for the current library (1 m_bk_label, 2 m_commend,
// 3 m_askmarc); index 0 is code 1.
std::array<bool, 100> cfFreeIds(int table);

class TfSelectId : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectId(QWidget* owner = nullptr);
    int pintSetTbl = 0;
    int pintGetId = 0;
    std::array<bool, 100> mFree{};
    void lblIdClick(int id);

protected:
    void FormActivate() override;

private:
    QLabel* lblId[100] = {};
    bool mFirst = true;
};

}  // namespace bokla
