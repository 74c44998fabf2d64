#pragma once
// Holdings statistics by NDC main class: copies held when a period began, received and
// withdrawn within it, held when it ended, with their prices and per-mille shares, printed
// into "分類別統計一覧.xls".
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

extern const char kCalcNdcTemplate[];

// One printed row (a class, "NDC不明" as "ZZ", or the totals "合計").
struct TCalcNdcRec {
    QString strNdcID;
    QString strNdcName;
    int intNdcBookLocalCount = 0;
    double exdNdcBookLocalPrice = 0;
    int intNdcBookLocalRate = 0;  // thousandths
    int intNdcBookLocalInCount = 0;
    double exdNdcBookLocalInPrice = 0;
    int intNdcBookLocalOutCount = 0;
    double exdNdcBookLocalOutPrice = 0;
    int intNdcBookLocalTotalCount = 0;
    double exdNdcBookLocalTotalPrice = 0;
    int intNdcBookLocalTotalRate = 0;
    bool blnAdjFlg1 = false, blnAdjFlg2 = false;
};
using TCalcNdcRows = QVector<TCalcNdcRec>;

// The conditions of one computation; every value is bound when the statement runs.
// Combo choices as cfGetMasterComboId gives them: "" no condition, "NULL" the blank item.
struct TCalcNdcCond {
    QDate from, to;
    QString estimateId, possessId, putplaceId;
    QString receptId, presentId;  // at most one of them set
    bool alphaUse = true;         // letter classes of m_ndc_big count as classes
    bool numberOnly = false;      // Latin letters of the class mark are ignored
};

// The rows of the current library in class order, rows whose beginning, received and
// withdrawn figures are all 0 left out, with the totals row and the shares; onRow (may be
// empty) is told the number of rows kept so far.
TCalcNdcRows cfGetCalcNdcRows(const TCalcNdcCond& cond, TCalcNdcRec& total, const std::function<void(int)>& onRow = {});
// The shares of the beginning and the end stock in thousandths: rounded half up, the first
// row with the largest count takes what makes them 1000; all 0 when the stock is 0.
void cpCalcNdcRates(TCalcNdcRows& rows, TCalcNdcRec& total);

// The three head texts of every page.
struct TCalcNdcHead {
    QString period, funding, location;
};
// Writes the rows and the totals into the open report (21 rows a sheet, the totals in the
// last slot); step is asked after each row and false cancels. True unless cancelled.
bool cpFillCalcNdcReport(int id, const TCalcNdcRows& rows, const TCalcNdcRec& total, const TCalcNdcHead& head,
                         const std::function<bool()>& step = {});

class TfPrCalcNdc : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrCalcNdc(QWidget* owner);
    ~TfPrCalcNdc() override;

    TCalcNdcRows maryCalcNdc;
    TCalcNdcRec mrecCalcNdcTtl;
    int mintReceptMax = 0;

    void cmbNowPossessIdChange();
    void btnPrintClick();
    bool fInputCheck();
    bool fGetCalcNdcData();
    void pOutCalcNdcPrint();
    TCalcNdcCond fCurrentCond() const;
    TCalcNdcHead fHeadTexts() const;

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void pBuildConditions();

    QLineEdit* edtCalcDateFrom = nullptr;
    QLineEdit* edtCalcDateTo = nullptr;
    QComboBox* cmbEstimateId = nullptr;
    QComboBox* cmbReceptPresentId = nullptr;
    QComboBox* cmbNowPossessId = nullptr;
    QComboBox* cmbNowPutplaceId = nullptr;
    QCheckBox* chkNdcAlphaUse = nullptr;
    QCheckBox* chkNumberOnly = nullptr;
    QPushButton* btnPrint = nullptr;
};

}  // namespace bokla
