/*
 * Declares the dialog that gathers one set of new values and hands it to cfExecuteReplUp when the
 * operator executes the change.
 */
#pragma once
// The bulk change's settings: the new values applied to every listed user.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TfUserReplUpExec : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUserReplUpExec(QWidget* owner = nullptr);

protected:
    void FormCreate() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void cmbGradeChange();
    void btExecuteClick();
    QComboBox* cmbUserGroup = nullptr;
    QComboBox* cmbGrade = nullptr;
    QComboBox* cmbClass = nullptr;
    QComboBox* cmbGakkyuName = nullptr;
    QComboBox* cmbSex = nullptr;
    QComboBox* cmbValidKind = nullptr;
    QLineEdit* EditBiko = nullptr;
    QLineEdit* editChikan = nullptr;
    QButtonGroup* grpNote = nullptr;
    QGroupBox* rgrpZisseki = nullptr;
    QButtonGroup* grpZisseki = nullptr;
    // Indexed by the button id in grpZisseki: entry 0 stays null for every loan, 1 to 3 hold 1
    // April of K-1, K and K+1.
    QDate mNendoDates[4];
};

}  // namespace bokla
