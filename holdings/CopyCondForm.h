#pragma once
// The condition area the bulk update and the withdrawal screen share: the frequent conditions' fields, the seven
// detailed slots and their dialog, read into one TCopyCond. Each screen lays the fields out and keeps its own
// switches and its own copy-state list.
#include <array>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "holdings/CopyCond.h"

namespace bokla {

class TfCopyCondForm : public TfBaseForm {
    Q_OBJECT
public:
    QLineEdit *edtAccnFrom = nullptr, *edtAccnTo = nullptr, *edtSkTitle = nullptr, *edtClassMark = nullptr;
    QComboBox *cboSkTitle = nullptr, *cboRenId = nullptr;
    QLineEdit *edtRecedateFrom = nullptr, *edtRecedateTo = nullptr, *edtInstimeFrom = nullptr, *edtInstimeTo = nullptr,
              *edtUpdtimeFrom = nullptr, *edtUpdtimeTo = nullptr;
    std::array<QPushButton*, 7> btConditionAdd{};
    std::array<QLabel*, 7> lblCondition{};
    std::array<TOtherCondIO, 7> maryOtherCond;

protected:
    explicit TfCopyCondForm(QWidget* owner);

    // The accession range on box's first row, then the three date ranges from dateY, 28 apart;
    // calendarName(n, field) names the calendar button of the n-th date field (1 to 6).
    void pBuildAccnAndDates(QWidget* box, int dateY, const std::function<QString(int, const char*)>& calendarName);
    // The title field with its match mode: the caption at labelX, the field at editX.
    void pBuildTitleField(QWidget* box, int labelX, int editX, int y, int editW);
    // The class mark on row y and the loan-restriction list on the row below.
    void pBuildClassAndRen(QWidget* box, int labelX, int labelW, int fieldX, int y, int comboW);

    // A date field holding no date: "00013", and that field takes the focus.
    bool fCondDatesOk();
    // The typed conditions and the slots into c, texts trimmed; the restriction list and the state switches
    // are each screen's own.
    void pReadCopyCond(TCopyCond& c) const;
    // Empties the typed conditions and the slots.
    void pClearCopyCond();
    // Slot n's dialog; what it returns is applied to the slots and they are shown again.
    TOtherCondIO fEditOtherCond(int n, const QString& title = QString());
    // A used slot shows its condition, the first free one only its button.
    void pShowSlots();
    // A slot's row where the screen puts its label in one, else the label itself.
    std::array<QWidget*, 7> pnlCondition{};
};

}  // namespace bokla
