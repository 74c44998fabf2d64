#pragma once
// Blank spine labels: frames in the class colour (and the mark when the pattern shows it)
// without text, up to sixteen marks with 1 to 25 labels each.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "foundation/BaseForm.h"
#include "printing/labels/PrLocalLabel.h"

class QComboBox;

namespace bokla {

// The marks to print, pair by pair in order: a mark as many times as its count (a blank
// mark or a count of 0 adds nothing).
QStringList cfBlankLabelMarks(const QList<QPair<QString, int>>& pairs);

class TfBkLabelOnlyPrint : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBkLabelOnlyPrint(QWidget* owner = nullptr);
    // The sheet, margins, start, intervals and pattern chosen by the opener.
    TSpineLabelJob mJob;
    TSpineLabelTarget mTarget;
    TSpineLabelResult mLastRun;
    void btnPrintClick();

protected:
    void FormShow() override;

private:
    QComboBox* cmbNdcMarc[16] = {};
    QComboBox* cmbPrCnt[16] = {};
};

}  // namespace bokla
