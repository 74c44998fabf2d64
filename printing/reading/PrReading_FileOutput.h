#pragma once
// The reading-record file dialog: every loan of the last extraction's pupils in the period
// written as a comma- or tab-separated file in the user-data folder.
#include <QString>

#include "foundation/BaseForm.h"
#include "printing/reading/ReadingRecord.h"

class QLabel;
class QRadioButton;

namespace bokla {

class TfPrReading_FileOutput : public TfBaseDialog {
    Q_OBJECT
public:
    explicit TfPrReading_FileOutput(QWidget* owner);

    // Handed over by the screen: the privacy right and the snapshot of its last extraction.
    bool pblnPrivChk = true;
    TReadingCond pCond;
    int pintIchijiRental = -1;  // -1: the option is not offered to the operator

    bool fSetDefault();
    // Writes the file; true when at least one loan line was written.
    bool fOutputFile();
    void btn_OutputFileClick();
    QString outputFileName() const { return mFileName; }

protected:
    void FormCreate() override;

private:
    void pMakeFileName();

    QString mFileName;
    QRadioButton* rbtSjis = nullptr;
    QRadioButton* rbtUtf8 = nullptr;
    QRadioButton* rbtCommaSelect = nullptr;
    QRadioButton* rbtTabSelect = nullptr;
    QRadioButton* rbtNonQuote = nullptr;
    QRadioButton* rbtAddQuote = nullptr;
    QLabel* lblOutputFileName = nullptr;
};

}  // namespace bokla
