#pragma once
// The class-name dialog ("分類設定"): the names of the twelve class rows of a reading-progress
// template edited in a grid and handed back; nothing is stored here.
#include <QString>
#include <array>

#include "foundation/BaseForm.h"

class QTableWidget;

namespace bokla {

class TfSetNdcName : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSetNdcName(QWidget* owner);

    // Rows 0 to 9, E and the rest.
    std::array<QString, 12> pstrClass;
    std::array<QString, 12> pstrRetClass;  // empty until saved
    bool pblnExec = false;

    void btnNdcNameSaveClick();
    QTableWidget* grid() const { return dbgNdcName; }

protected:
    void FormCreate() override;

private:
    QTableWidget* dbgNdcName = nullptr;
};

}  // namespace bokla
