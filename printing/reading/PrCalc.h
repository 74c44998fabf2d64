#pragma once
// The ranking screen: readers ("利用者別") and titles ("書誌別") ranked over a loan period
// in this workstation's work rows (Ranking.h), shown in a grid up to a rank limit and
// printed. At any privacy level above 0 only the title ranking is offered.
#include <QVector>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "foundation/GroupFilter.h"
#include "printing/reading/Ranking.h"

namespace bokla {

class TfPrCalc : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrCalc(QWidget* owner);
    ~TfPrCalc() override;

    TUserRankCond mUserCond;  // the conditions of the last extraction
    TBookRankCond mBookCond;
    QString mstrUserRankingCond, mstrBookRankingCond;
    int mintURIchijiRental = 0, mintBRIchijiRental = 0;

    void btnSearchClick();
    void cmbURRankRangeChange();
    void cmbBRRankRangeChange();
    void btnUserRankingPrintClick();
    void btnBookRankingPrintClick();
    void chkBRReceUseClick();
    const QVector<TUserRankRow>& userRows() const { return mUserRows; }
    const QVector<TBookRankRow>& bookRows() const { return mBookRows; }

protected:
    void FormCreate() override;
    void FormClose() override;
    void pTabChanged(int tag) override;

private:
    void pBuildUserTab(QWidget* page);
    void pBuildBookTab(QWidget* page);
    QString fGroupText(const TGroupFilter& g) const;
    bool fPeriodOk(QLineEdit* from, QLineEdit* to);
    void pGetUserRankingData();
    void pGetBookRankingData();
    void pShowUserRows();
    void pShowBookRows();
    void pUpdateClassNewPage();
    static int fRankLimit(const QComboBox* c);

    QVector<TUserRankRow> mUserRows;  // every ranked row of the last extraction in range
    QVector<TBookRankRow> mBookRows;
    QLineEdit *edtURRentalDateFrom = nullptr, *edtURRentalDateTo = nullptr, *edtURClassMark = nullptr,
              *edtURRentalCntFrom = nullptr, *edtURRentalCntTo = nullptr;
    QCheckBox *chkURTotalPageCalc = nullptr, *chkURClassNewPage = nullptr;
    QComboBox *cboURIchijiRental = nullptr, *cmbURRankRange = nullptr;
    QPushButton *btnSearchUserRanking = nullptr, *btnUserRankingPrint = nullptr;
    QTableWidget* dbgUserRanking = nullptr;
    TGroupFilter mUR, mBR;
    QLineEdit *edtBRRentalDateFrom = nullptr, *edtBRRentalDateTo = nullptr, *edtBRReceDateFrom = nullptr,
              *edtBRReceDateTo = nullptr, *edtBRClassMark = nullptr, *edtBRRentalCntFrom = nullptr,
              *edtBRRentalCntTo = nullptr;
    QLabel* lblBRReceDate = nullptr;
    QPushButton *btnCalendar5 = nullptr, *btnCalendar6 = nullptr;
    QCheckBox *chkBRReceUse = nullptr, *chkBRTotalPageCalc = nullptr, *chkBRNotRenId = nullptr,
              *chkBRNotUnKnownFlg = nullptr, *chkBRNotLostId = nullptr, *chkBRNotLossId = nullptr,
              *chkValid_flg = nullptr, *chkBROutPageCnt = nullptr;
    QComboBox *cboBRIchijiRental = nullptr, *cmbBRRankRange = nullptr;
    QPushButton *btnSearchBookRanking = nullptr, *btnBookRankingPrint = nullptr;
    QTableWidget* dbgBookRanking = nullptr;
};

}  // namespace bokla
