#pragma once
// The loan-history import window.
#include <QString>
#include <functional>

#include "foundation/BaseForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace bokla::loanintake {

class TLoanGridModel;

class TfLoanIntake : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLoanIntake(QWidget* parent = nullptr);
    // Asks for the file; tests answer it.
    static std::function<QString(QWidget*)> gPickFile;

    void btFilePathClick();
    void btnClearClick();
    void btnTorikomiAllClick();
    void dgRentalImportCellClick(int row, int column);
    // Reads the named file into this workstation's rows.
    void pReadRentalFile(const QString& path);
    void pShowCounts();
    void pRefreshGrid();
    bool startupFailed() const { return mStartupFailed; }

    QRadioButton* rbtSjis = nullptr;
    QRadioButton* rbtUTF8 = nullptr;
    QRadioButton* rbtChkNone = nullptr;
    QRadioButton* rbtChkYes = nullptr;
    QLineEdit* edtFilePath = nullptr;
    QPushButton* btFilePath = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnTorikomiAll = nullptr;
    QPushButton* btnBack = nullptr;
    QCheckBox* chkRentalDel = nullptr;
    QLabel* lblImportCnt = nullptr;
    QLabel* lblImportErrorCnt = nullptr;
    QTableView* dgRentalImport = nullptr;
    // The grid's rows, fetched a page at a time as they are shown.
    TLoanGridModel* gridModel = nullptr;
    int gridRows() const;
    int pintError = 0;

protected:
    void FormCreate() override;

private:
    QString mClientKey;
    bool mStartupFailed = false;
};

}  // namespace bokla::loanintake
