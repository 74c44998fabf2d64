/*
 * Declares a dialog that edits a list stored in the database: the click and key handlers change
 * the table, and openList redraws DBGrid1 and the count from it.
 */
#pragma once
// The bulk change's list screen: users listed by scan or by conditions.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "users/UserReplUpData.h"

namespace bokla {

class TfUserReplUp : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUserReplUp(QWidget* owner = nullptr);
    bool pblnInitialize = true;

protected:
    void FormCreate() override;
    void FormClose() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildList();
    void buildSearch();
    void fInitControl();
    void fSetComboControlData();
    void openList();
    // Reads the widgets without changing them, so adding and removing start from the same
    // conditions.
    TReplUpCond conditions() const;
    void editUserIDInputKeyDown();
    void btAddClick();
    void btDeleteClick();
    void btClearClick();
    void btUpdateClick();
    void DBGrid1CellClick(int row, int column);
    // Returns false when f failed, which lets a handler stop before it uses a result that was not
    // produced.
    bool step(const std::function<void()>& f);

    // Set during construction and owned by their Qt parents. The null defaults matter because
    // eventFilter compares these pointers and may run before they are assigned.
    QLineEdit* editUserIDInput = nullptr;
    QLineEdit* editUserIDInputFrom = nullptr;
    QLineEdit* editUserIDInputTo = nullptr;
    QComboBox* cmbUserGroup = nullptr;
    QComboBox* cmbGrade = nullptr;
    QComboBox* cmbClass = nullptr;
    QLineEdit* editAttendNo = nullptr;
    QComboBox* cmbGakkyuName = nullptr;
    QLineEdit* editInsTimeFrom = nullptr;
    QLineEdit* editInsTimeTo = nullptr;
    QLineEdit* editUpdTimeFrom = nullptr;
    QLineEdit* editUpdTimeTo = nullptr;
    QLineEdit* EditBiko = nullptr;
    QLineEdit* editUserYomiInputFrom = nullptr;
    QLineEdit* editUserYomiInputTo = nullptr;
    QComboBox* cmbValidKind = nullptr;
    QComboBox* cmbSex = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QLabel* lblTaisyoSyaSu = nullptr;
};

void registerUserReplUpScreen();

}  // namespace bokla
