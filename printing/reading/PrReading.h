#pragma once
// The reading-record screen: the pupils who borrowed in a period with their loan counts in
// this workstation's rows of tmp_reading_user, and from that list each pupil's reading record.
#include <QImage>
#include <QString>

#include "foundation/ReportFrame.h"
#include "printing/reading/ReadingRecord.h"

class QCheckBox;
class QGroupBox;
class QRadioButton;
class QTableWidget;

namespace bokla {

class TfPrReading : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrReading(QWidget* owner);
    ~TfPrReading() override;

    bool mblnPrivChk = true;
    // The snapshot of the last extraction, which every output runs again.
    TReadingCond mReadingCond;
    bool mblnListOpen = false;
    int mpID = 0;

    void btnSearchClick();
    void pGetReadingUserData();
    void btnSelectImageClick();
    void btnReadingPrintClick();
    void btnReadingFileOutClick();
    // A frame pair chosen by its header file's name (in image set 1); false when the name is
    // not a bare "…_h.gif" name of the set.
    bool pSetReadingFrame(const QString& headerName);
    const TReadingUserRows& listRows() const { return mRows; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void pTabChanged(int tab) override;

private:
    void pBuildConditions();
    void pBuildList();
    void pBuildTab1();
    void pBuildTab2();
    void pBuildOutputs();
    void pFillGroupCombos();
    void rbtGradeClassOrSpClassSelectClick();
    bool fSpClassMode() const;
    TReadingCond fCurrentCond() const;
    bool pOpenList();
    void pRebuild();
    void pSetButtons();
    void pShowError(const std::exception& e);

    TReadingUserRows mRows;
    QImage mHeader, mFooter;
    QLineEdit* edtRentalDateFrom = nullptr;
    QLineEdit* edtRentalDateTo = nullptr;
    QLineEdit* edtUserIdFrom = nullptr;
    QLineEdit* edtUserIdTo = nullptr;
    QWidget* pnlGradeClassNormal = nullptr;
    QComboBox* cmbGradeName = nullptr;
    QComboBox* cmbClassName = nullptr;
    QGroupBox* pnlGradeClassEx = nullptr;
    QComboBox* cmbGradeNameEx = nullptr;
    QComboBox* cmbClassNameEx = nullptr;
    QComboBox* cmbSpClassNameEx = nullptr;
    QRadioButton* rbtGradeClassSelect = nullptr;
    QRadioButton* rbtSpClassSelect = nullptr;
    QLineEdit* edtCountS = nullptr;
    QLineEdit* edtCountE = nullptr;
    QComboBox* cboIchijiRental = nullptr;
    QPushButton* btnSearchReadingUser = nullptr;
    QTableWidget* dbgReadingUser = nullptr;
    QLabel* lblPdfNote = nullptr;
    QLabel* lblWakudata = nullptr;
    QLabel* lblWakudata2 = nullptr;
    QLabel* imgReadingHeader = nullptr;
    QLabel* imgReadingFooter = nullptr;
    QCheckBox* chkAccnOutAdd = nullptr;
    QRadioButton* rbtSortOdr[4] = {};
    QCheckBox* chkGradeClassAttendAdd = nullptr;
    QPushButton* btnReadingPrint = nullptr;
    QPushButton* btnReadingFileOut = nullptr;
    QPushButton* btnReadKeikou = nullptr;
};

}  // namespace bokla
