#pragma once
// The reading-record screen: the pupils who borrowed in a period with their loan counts in
// this workstation's rows of tmp_reading_user, and from that list each pupil's reading record.
#include <QImage>
#include <QString>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "foundation/GroupFilter.h"
#include "printing/reading/ReadingRecord.h"
#include "printing/reading/ReadingReport.h"
#include "printing/reading/ReadingRecordProgress.h"

namespace bokla {

class TfPrReading : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrReading(QWidget* owner);
    ~TfPrReading() override;

    // The snapshot of the last extraction, which every output runs again.
    TReadingCond mReadingCond;
    bool mblnListOpen = false;

    void btnSearchClick();
    void pGetReadingUserData();
    void btnSelectImageClick();
    void btnReadingPrintClick();
    void btnReadingFileOutClick();
    void btnReadKeikouClick();
    // The reading-progress templates of the second tab.
    void pSetWakudataList();
    void pGetReadersInter(bool select, const QString& name);
    void cmbTemplateNameChange(int index);
    void btnSaveClick();
    void btnDeleteClick();
    void cmbCommentChange();
    void btnClassSetClick();
    void pSetReadersInterSample();
    // The template as the tab shows it (what a save stores and the sheet prints).
    TReadersInterRec fShownTemplate() const;
    QVector<TReadersInterRec> maryReadersInterRec;
    // A frame pair chosen by its header file's name (in image set 1); false when the name is
    // not a bare "…_h.gif" name of the set.
    bool pSetReadingFrame(const QString& headerName);
    const TReadingUserRows& listRows() const { return mRows; }

protected:
    void FormCreate() override;
    void pTabChanged(int tab) override;

private:
    void pBuildConditions();
    void pBuildList();
    void pBuildTab1();
    void pBuildTab2();
    void pBuildOutputs();
    TReadingCond fCurrentCond() const;
    bool pOpenList();
    // The work rows made again with the last extraction's conditions; false when that failed (told).
    bool fRebuild();
    void pSetButtons();
    // A print into the template, through the statistics screens' print run; an error is
    // shown here.
    void pRunPrint(const QString& file, const QString& caption,
                   const std::function<TReportEnd(int, const std::function<bool(int)>&)>& fill);

    TReadingUserRows mRows;
    QImage mHeader, mFooter;
    QLineEdit* edtRentalDateFrom = nullptr;
    QLineEdit* edtRentalDateTo = nullptr;
    QLineEdit* edtUserIdFrom = nullptr;
    QLineEdit* edtUserIdTo = nullptr;
    TGroupFilter mGroup;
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
    // Second tab.
    QComboBox* cmbTemplateName = nullptr;
    QComboBox* cmbWakudata = nullptr;
    QLineEdit* edtTitle = nullptr;
    QComboBox* cmbComment = nullptr;
    QLabel* lblCommentTtl[3] = {};
    QLineEdit* edtComment[3] = {};
    QLabel* imgWakuData1 = nullptr;
    QImage mAyumiFrame;
    QLabel* lblSampleTitle = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblKikan = nullptr;
    QLabel* lblClass[kAyumiRows] = {};
    QLabel* lblComment[3] = {};
    std::array<QString, kAyumiRows> mClassNames;
};

}  // namespace bokla
