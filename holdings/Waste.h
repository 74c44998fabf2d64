#pragma once
// The withdrawal screen: a workstation's confirmation list of copies, built by scans and by conditions, the
// loan history of a listed copy, and one button that withdraws, undoes the withdrawal of, or changes the
// withdrawal date of every listed copy.
#include "foundation/WidgetFwd.h"
#include "holdings/CopyCondForm.h"
#include "holdings/WasteRules.h"

namespace bokla {

class TfWaste : public TfCopyCondForm {
    Q_OBJECT
public:
    explicit TfWaste(QWidget* owner = nullptr);

    QLineEdit* edtAccn = nullptr;
    QPushButton* btChangeListAdd = nullptr;
    QComboBox* cboLossId = nullptr;
    QLineEdit* edtLossdate = nullptr;
    QCheckBox *chkUnknownFlg = nullptr, *chkLostId = nullptr;
    QPushButton *btListAdd = nullptr, *btListDel = nullptr, *btListClear = nullptr, *btConditionClear = nullptr;
    QPushButton* btListItemLoss = nullptr;
    QPushButton* btLossCalen = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QLabel* lblGridCount = nullptr;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildScanArea();
    void buildConditionArea();
    void buildGrid();
    void buildExecuteArea();
    void pFailure(const std::exception& e);

    void pAddOne();
    bool fRunListRules(const TWasteAddDecision& d, int listState);
    bool fCheckCondFields();
    TWasteCond fCond() const;
    void btListAddClick();
    void btListDelClick();
    void btListClearClick();
    void btConditionClearClick();
    void btConditionAddClick(int n);
    void DBGrid1CellClick(int row, int col);
    void DBGrid1DblClick(int row);
    void fref_tbl(const QString& positionOn = QString());
    void SetCombo(int mode);
    void cboLossIdChange();
    void btListItemLossClick();
    void pNormaliseAccn(QLineEdit* field);

    QVector<TWasteRow> mRows;
};

}  // namespace bokla
