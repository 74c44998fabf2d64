#pragma once
// The sheet choice of a workbook with more than one sheet.
#include "foundation/BaseForm.h"

class QListWidget;
class QPushButton;

namespace bokla {

class TExcelBook;

class TfExcelSheetSelect : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfExcelSheetSelect(QWidget* owner = nullptr);
    TExcelBook* pvarExBook = nullptr;
    QString pstrSelectSheetName;  // empty: nothing chosen

protected:
    void FormCreate() override;
    void showEvent(QShowEvent* e) override;

private:
    QListWidget* lstExSheetSelect = nullptr;
    QPushButton* btExec = nullptr;
};

// The chooser the roster readers take: the dialog above for two sheets or more, owned by
// owner; the chosen sheet's position (from 1), 0 when cancelled.
int cfChooseExcelSheet(QWidget* owner, TExcelBook& book);

}  // namespace bokla
