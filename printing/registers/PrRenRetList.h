#pragma once
// The loan and return screen: the copies out on loan now, the loans and returns of a period
// and one copy's or one title's loan history, each on its tab; the first two print
// (PrRenRetListPrint.h). The lists are read live (PrRenRetListData.h); the conditions of the
// last extraction of each tab are kept for its print.
#include "foundation/GroupFilter.h"
#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "printing/registers/PrRenRetListPrint.h"

namespace bokla {

// A page's grade/class-or-special-class filter with its labels and class-break box.
struct TRenRetGroupFilter : TGroupFilter {
    QLabel* lblGradeNameEx = nullptr;
    QLabel* lblGradeNameExNen = nullptr;
    QLabel* lblClassNameExKumi = nullptr;
    QLabel* lblSpClassNameEx = nullptr;
    QCheckBox* chkClassNewPage = nullptr;  // on the page
};

class TfPrRenRetList : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrRenRetList(QWidget* owner);
    ~TfPrRenRetList() override;

    int mintPrivLevel2 = 0;
    int mpID = 0;
    // The conditions of each tab's last extraction, run again by its print.
    TRentalListCond mRentalListCond;
    TRentalHistoryCond mRentalHistoryCond;
    bool mblnRentalListDone = false, mblnRentalHistoryDone = false;
    int mintIchijiRental1 = 0, mintIchijiRental2 = 0;

    void btnSearch3Click();
    void pGetRentalListData();
    void pGetRentalReturnHistoryData();
    void pGetRentalBookLocalHistoryData();
    void btnRentalListPrintClick();
    void btnRentalReturnHistoryPrintClick();
    void chkRentalListRangeAllClick();
    void pPreset(bool history, TRenRetPreset preset);

    const TRentalListRows& rentalListRows() const { return mListRows; }
    const TRentalHistoryRows& historyRows() const { return mHistoryRows; }
    const TBookHistoryRows& bookHistoryRows() const { return mBookRows; }

protected:
    void FormCreate() override;
    void FormClose() override;
    void pSetup() override;
    void pTabChanged(int tag) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void pBuildTabs();
    void pBuildRentalList();
    void pBuildRentalReturnHistory();
    void pBuildBookLocalHistory();
    TRenRetGroupFilter pBuildGroupFilter(QWidget* box, const QString& prefix, int top);
    void pSetupGroupFilter(TRenRetGroupFilter& g);
    void rbtGradeClassOrSpClassSelectClick(TRenRetGroupFilter& g);
    TRenRetGroup fGroupOf(const TRenRetGroupFilter& g) const;
    bool fSpClassMode(const TRenRetGroupFilter& g) const;
    // The period of a page after its checks; false (told) when a date or time is wrong.
    bool fCheckPeriod(QLineEdit* from, QLineEdit* timeFrom, QLineEdit* to, QLineEdit* timeTo);
    TRenRetPeriod fPeriodOf(QLineEdit* from, QLineEdit* timeFrom, QLineEdit* to, QLineEdit* timeTo, bool all) const;
    static TIllOption fIllOf(QRadioButton* own, QRadioButton* ill);
    int fIchijiOf(QComboBox* combo) const;
    void pNormaliseAccn();
    void pNormaliseUserId(QLineEdit* field);
    void pShowRentalList(const TRentalListRows& rows);
    void pShowHistory(const TRentalHistoryRows& rows);
    void pShowBookHistory(const TBookHistoryRows& rows);
    // A print's extraction again; false when it failed or found nothing (I/00089).
    bool fRerunForPrint(const std::function<void()>& rerun, QPushButton* print);
    TRenRetPrintOpt fPrintOpt(const TRenRetGroupFilter& g, QComboBox* ichiji, int saved) const;
    // Runs the filled report's progress and preview; the report is always released.
    void pRunPrint(const QString& templateFile, const QString& sheet, const QString& caption,
                   const std::function<bool(int, const TLooseStep&)>& fill);

    TRentalListRows mListRows;
    TRentalHistoryRows mHistoryRows;
    TBookHistoryRows mBookRows;
    bool mblnAccnEdited = false;

    // tab 1
    QGroupBox* grpRentalList = nullptr;
    QLineEdit* edtRLRentalDateFrom = nullptr;
    QLineEdit* edtRLRentalTimeFrom = nullptr;
    QLineEdit* edtRLRentalDateTo = nullptr;
    QLineEdit* edtRLRentalTimeTo = nullptr;
    QPushButton* btnRLCalendar1 = nullptr;
    QPushButton* btnRLCalendar2 = nullptr;
    QPushButton* btnRLSet1Week = nullptr;
    QPushButton* btnRLSet1Month = nullptr;
    QPushButton* btnRLSet3Month = nullptr;
    QLabel* lblRLRentalListRangeAll = nullptr;
    QLineEdit* edtUserIdFrom = nullptr;
    QLineEdit* edtUserIdTo = nullptr;
    TRenRetGroupFilter mRL;
    QComboBox* cboIchijiRental1 = nullptr;
    QRadioButton* Rdo_Ryouhou1 = nullptr;
    QRadioButton* Rdo_Jikan1 = nullptr;
    QRadioButton* Rdo_Ill1 = nullptr;
    QPushButton* btnSearch1 = nullptr;
    QTableWidget* dbgRLRentalList = nullptr;
    QPushButton* btnRentalListPrint = nullptr;
    QCheckBox* chkRentalListNotNormal = nullptr;
    QCheckBox* chkRentalListRangeAll = nullptr;
    // tab 2
    QGroupBox* grpRentalReturnHistory = nullptr;
    QLineEdit* edtRRRentalDateFrom = nullptr;
    QLineEdit* edtRRRentalTimeFrom = nullptr;
    QLineEdit* edtRRRentalDateTo = nullptr;
    QLineEdit* edtRRRentalTimeTo = nullptr;
    TRenRetGroupFilter mRR;
    QComboBox* cboIchijiRental2 = nullptr;
    QRadioButton* Rdo_Ryouhou2 = nullptr;
    QRadioButton* Rdo_Jikan2 = nullptr;
    QRadioButton* Rdo_Ill2 = nullptr;
    QPushButton* btnSearch2 = nullptr;
    QTableWidget* dbgRentalReturnHistoryList = nullptr;
    QPushButton* btnRentalReturnHistoryPrint = nullptr;
    QCheckBox* chkRentalReturnHistoryNotNormal = nullptr;
    QCheckBox* chkRentalDateAdd = nullptr;
    QCheckBox* chkReturnOnly = nullptr;
    // tab 3
    QGroupBox* grpRentalBookLocalHistory = nullptr;
    QLineEdit* edtRBAccn = nullptr;
    QLineEdit* edtRBLibMark = nullptr;
    QComboBox* cboIchijiRental3 = nullptr;
    QRadioButton* Rdo_Ryouhou3 = nullptr;
    QRadioButton* Rdo_Jikan3 = nullptr;
    QRadioButton* Rdo_Ill3 = nullptr;
    QPushButton* btnSearch3 = nullptr;
    QTableWidget* dbgBookLocalRentalHistoryList = nullptr;
    QLabel* pnlTab1 = nullptr;
    QLabel* pnlTab2 = nullptr;
    QLabel* pnlTab3 = nullptr;
    QWidget* pnlTab1Base = nullptr;
    QWidget* pnlTab2Base = nullptr;
    QWidget* pnlTab3Base = nullptr;
};

}  // namespace bokla
