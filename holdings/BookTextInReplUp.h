#pragma once
// Sets one column (acceptance date, supplier, funding source or loan restriction) to one value
// in every import row of this workstation and library.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The assignment of an item (0 受入日付, 1 受入先名, 2 財源名, 3 禁帯出) to every row, in one
// transaction; value bound. Throws on a database error after the rollback.
void cpReplaceTextInColumn(int item, const QString& value);

class TfBookTextInReplUp : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookTextInReplUp(QWidget* owner = nullptr);
    int pfGetSyoriMode() const { return mintSyoriMode; }

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    void RadioGroup1Click(int index);
    void btnExecClick();
    int mintSyoriMode = 0;
    QButtonGroup* RadioGroup1 = nullptr;
    QLineEdit* edtItemName = nullptr;
    QWidget* pnlInput = nullptr;
    QWidget* pnlSelect = nullptr;
    QLineEdit* edtDate = nullptr;
    QComboBox* cboSelect = nullptr;
    QPushButton* btnExec = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace bokla
