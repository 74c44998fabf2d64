#pragma once
// The withdrawal screen: a workstation's confirmation list of copies, built by scans and by conditions, the
// loan history of a listed copy, and one button that withdraws, undoes the withdrawal of, or changes the
// withdrawal date of every listed copy.
#include "foundation/BaseForm.h"
#include <array>
#include "foundation/WidgetFwd.h"
#include "holdings/OtherCond.h"
#include "holdings/WasteRules.h"

namespace bokla {

class TfWaste : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfWaste(QWidget* owner = nullptr);

    QLineEdit* edtAccn = nullptr;
    QPushButton* btChangeListAdd = nullptr;
    QLineEdit *edtAccnFrom = nullptr, *edtAccnTo = nullptr, *edtSkTitle = nullptr, *edtClassMark = nullptr;
    QComboBox *cboSkTitle = nullptr, *cboRenId = nullptr, *cboLossId = nullptr;
    QLineEdit *edtRecedateFrom = nullptr, *edtRecedateTo = nullptr, *edtInstimeFrom = nullptr, *edtInstimeTo = nullptr,
              *edtUpdtimeFrom = nullptr, *edtUpdtimeTo = nullptr, *edtLossdate = nullptr;
    QCheckBox *chkUnknownFlg = nullptr, *chkLostId = nullptr;
    QPushButton *btListAdd = nullptr, *btListDel = nullptr, *btListClear = nullptr, *btConditionClear = nullptr;
    QPushButton* btListItemLoss = nullptr;
    QPushButton* btLossCalen = nullptr;
    std::array<QPushButton*, 7> btConditionAdd{};
    std::array<QLabel*, 7> lblCondition{};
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
    void pShowSlots();
    void DBGrid1CellClick(int row, int col);
    void DBGrid1DblClick(int row);
    void fref_tbl(const QString& positionOn = QString());
    void SetCombo(int mode);
    void cboLossIdChange();
    void btListItemLossClick();
    void pNormaliseAccn(QLineEdit* field);

    QVector<TWasteRow> mRows;
    std::array<TOtherCondIO, 7> maryOtherCond;
};

}  // namespace bokla
