#pragma once
// Equipment printing (navigation code 304): a print list of copies by scanned numbers or by
// search conditions, the label sheet, margins, start position and cell intervals, the
// library's label pattern as a sample; the spine labels with their accession numbers and
// the blank labels are printed by the run below.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/WidgetFwd.h"
#include "printing/labels/BkLabelCommon.h"
#include "printing/labels/LabelScreen.h"
#include "printing/labels/LabelSheet.h"

namespace bokla {

class TPictureButton;

// One entry of the print list.
struct TAccnPrnRec {
    QString strAccn;
    QString strTitle1;
    int intStatus = 0;  // 4 withdrawn, 3 lost, 1 or 2 unknown, 0 none
    bool blnDelete = false;
};

// The geometry of a label sheet (style 0 to 4).
struct TSpineSheet {
    QString caption, templateFile;
    int lines = 3, cols = 6, rows = 8, rowStep = 8, colStep = 4, scale = 100;
    int spacerFirst = 0, spacerStep = 0;  // spacer rows first, first + step, ... (0: none)
    bool spacerCols = false;              // "E", "I", "M", "Q", "U"
    bool accnCell = true;
};
TSpineSheet cfSpineSheet(int style);
// The picture size in canvas units (millimetres) of a style for a number of lines.
void cfSpinePictureSize(int style, int lines, double& w, double& h);

// What a run prints: the copies' labels, or (marks not empty) blank labels of those marks.
struct TSpineLabelJob {
    QStringList accns;
    QStringList marks;
    bool blank = false;
    int style = 0;
    TBkLabelRec pattern;
    int leftMargin = 0, topMargin = 0;
    int leftQuarter = 0, topQuarter = 0;  // 0 to 3
    int startCol = 1, startRow = 1;
    QString intervalH = QStringLiteral("999"), intervalW = QStringLiteral("999");
};
struct TSpineLabelPlace : TLabelCell {
    QString accn, ndc, line1, line2, line3;
};
using TSpineLabelResult = TLabelRunOf<TSpineLabelPlace>;
using TSpineLabelTarget = TLabelTarget;
// The labels of the job through the sheet's template, with the progress dialog over screen.
TSpineLabelResult fRunSpineLabels(QWidget* screen, const TSpineLabelJob& job, const TSpineLabelTarget& target = {});

// An interval key as read from the settings: the key, or "999" when it is none of the table.
QString fIntervalHeightFix(const QString& key);
QString fIntervalWidthFix(const QString& key);

class TfPrLocalLabel : public TfLabelScreen {
    Q_OBJECT
public:
    explicit TfPrLocalLabel(QWidget* owner = nullptr);
    ~TfPrLocalLabel() override;

    QList<TAccnPrnRec> maryAccnPrn;
    TBkLabelRec mrecBkLabel;
    int mintAccnSize = 20;
    QStringList maryBkLabelCellIntervalH, maryBkLabelCellIntervalW;
    QImage mSample;
    TSpineLabelResult mLastRun;

    bool fAccPrnAdd(const QString& accn);
    void btnAccnAddClick();
    void btnAccSearchAddClick();
    void btnAccSearchDelClick();
    void btnSearchClearClick();
    void btnPrintListClearClick();
    void btnPaperMarginSaveClick();
    void btnSelectBkLabelClick();
    void btnBkLabelPrintClick();
    void btnBkLabelOnlyPrintClick();
    void cmbBkLabelTypeChange();
    void fDeleteGridRowData(int row);
    TSpineLabelJob fLabelJob() const;
    void pGetBkLabelDef();
    void pSetSampleImage();

private:
    void FormCreate() override;
    void FormClose() override;
    void build();
    void pGetLibrary();
    void pStringGridDataDisplay();
    bool fInputCheck();
    QString fSearchSql(bool adding, QVariantMap& binds) const;
    void pSetIntervals();
    QString normalised(const QString& text) const;

    QLineEdit *edtAccn = nullptr, *edtAccnFrom = nullptr, *edtAccnTo = nullptr, *edtNdc = nullptr;
    QLineEdit* edtDate[6] = {};
    QLineEdit *edtLeftMargin = nullptr, *edtTopMargin = nullptr;
    QComboBox *cmbBkLabelType = nullptr, *cmbLeftMargin = nullptr, *cmbTopMargin = nullptr;
    QComboBox *cmbPrStartRow = nullptr, *cmbPrStartCol = nullptr;
    QComboBox *cmbBkLabelCellIntervalH = nullptr, *cmbBkLabelCellIntervalW = nullptr;
    QComboBox *cmbNowPossessId = nullptr, *cmbPutPlaceId = nullptr, *cmbEstimateId = nullptr, *cmbReceptId = nullptr;
    int mintReceptMax = 0;
    void cmbNowPossessIdChange();
    QLabel *lblIntervalH = nullptr, *lblIntervalW = nullptr, *lblInterval = nullptr;
    QLabel *lblCount = nullptr, *imgSample = nullptr;
    QTableWidget* sgData = nullptr;
    QPushButton *btnAccnAdd = nullptr, *btnAccSearchAdd = nullptr, *btnAccSearchDel = nullptr,
                *btnSearchClear = nullptr, *btnPrintListClear = nullptr, *btnPaperMarginSave = nullptr,
                *btnSelectBkLabel = nullptr, *btnBkLabelPrint = nullptr, *btnBkLabelOnlyPrint = nullptr;
    TPictureButton* BackImg1 = nullptr;
    bool mLoading = false;
};

}  // namespace bokla
