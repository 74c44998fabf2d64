#pragma once
// A copy's loan history: its header, every loan of the copy (or of all copies of its title) newest first, the
// borrowers shown as the library's privacy level and the operator's right allow, and a withdrawal of this one
// copy.

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "holdings/WasteRules.h"

namespace bokla {

class TfLocalWaste : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalWaste(QWidget* owner = nullptr);

    // Loads the header of the copy; called before the form is shown.
    void ppSetAccn(const QString& accn);

    QLabel *lblAccn = nullptr, *lblJpno = nullptr, *lblMarcNo = nullptr, *lblReceDate = nullptr, *lblNTitle = nullptr,
           *lblBookId = nullptr, *lblDuplicateTotal = nullptr, *lblGridCount = nullptr;
    QWidget* pnlDuplicate = nullptr;
    QCheckBox *chkDuplicate = nullptr, *chkLossBtDisp = nullptr;
    QWidget* pnlLoss = nullptr;
    QComboBox* cboLossId = nullptr;
    QLineEdit* edtLossdate = nullptr;
    QPushButton* btItemLoss = nullptr;
    QTableWidget* DBGrid1 = nullptr;

protected:
    void FormActivate() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildHeader();
    void buildLossPanel();
    void pLoadLoans();
    void btItemLossClick();

    TLocalWasteHeader mHeader;
    TLoanHistoryView mView;
    int mDuplicateTotal = 0;
};

}  // namespace bokla
