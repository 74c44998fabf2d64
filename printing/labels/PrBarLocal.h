#pragma once
// The book barcode label screen (navigation code 303): a print list of accession numbers
// in runs, paper, margins, start position, print image and band colours, the print history;
// and its rules, which work without the screen.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/WidgetFwd.h"
#include "printing/labels/BookLabelRun.h"
#include "printing/labels/LabelScreen.h"

namespace bokla {

class TPictureButton;

// The printed text (intBarType other than 1) or the bar data (1) of an accession number:
// fitted to intAccnSize, filtered to the symbol set (1 NW-7, else CODE39), with the check
// character of intL_digit_kind and the hyphen of intL_digit_hifun.
QString fMakeBookCheckDigit(const QString& strBarCode, int intBarType, int intAccnSize, int intBook_barcode,
                            int intL_digit_kind, int intL_digit_hifun);

// The first number of a run as typed: cut to accnSize characters, read as a number (a text
// that is not one counts 0), written with leading zeros.
QString cfAccnFitStart(const QString& text, int accnSize);
// accn + n at the same width; empty when that passes the largest number of the width.
QString cfAccnStep(const QString& accn, qint64 n);
// Adds start, start + 1, ... (count numbers, stopping at the largest number) to the sorted
// list; true when a number was added.
bool cfAccnPrnAdd(QStringList& list, const QString& start, qint64 count, int accnSize);
// Removes start .. start + count - 1 where present; true when a number was removed.
bool cfAccnPrnDel(QStringList& list, const QString& start, qint64 count, int accnSize);
// The sorted list in runs of consecutive numbers.
QList<TAccnRangeRec> cfAccnRanges(const QStringList& list);
// Labels per sheet of a serial run: 36, 44 on paper 4, 21 on paper 5.
int cfLabelsPerSheet(int paper);
// The whole-millimetre and quarter-millimetre m_lib_margin ids of a paper, and its
// default margins.
int cfPaperMarginId(int paper);
int cfPaperQuarterId(int paper);
void cfPaperDefaultMargins(int paper, int& left, int& top);
// The next start number after a history line's last number, empty when none.
QString cfHistNextStart(const QString& line, int accnSize);

// The print history of the current library: one row per run in one transaction (the ids
// numbered under the library's lock, so two workstations never collide); the newest 20
// lines.
void pSetHistBarCnse(const QList<TAccnRangeRec>& ranges);
QStringList pGetHistBarCnse();

// A colour of the band lists.
struct TColorRec {
    int intColorCode = -1;
    QString strColorName;
    QColor clrColorRGB;
    int intVbRepId = 0;
};
// The band colours of m_color: background list and text list, in the database's order.
void cfGetBandColors(QList<TColorRec>& back, QList<TColorRec>& fore);

class TfPrBarLocal : public TfLabelScreen {
    Q_OBJECT
public:
    explicit TfPrBarLocal(QWidget* owner = nullptr);
    ~TfPrBarLocal() override;

    QStringList msltAccn;
    QList<TAccnRangeRec> maryAccnRange;
    QList<TColorRec> maryBackColor, maryForeColor;
    QString mstrLibname;
    int mintAccnSize = 20;
    QString mstrMaxAccn;
    int mintL_digit_kind = 0, mintL_digit_hifun = 0, mintBook_barcode = 0;
    int mintBackColor_Id = -1, mintForeColor_Id = -1;
    int mintBackColor_IdStk = -1, mintForeColor_IdStk = -1;
    int mintBackColor = 0, mintForeColor = 8;
    QColor mclrBackColor = Qt::black, mclrForeColor = Qt::white;
    int mintPaperTypeStk = 0;
    int mintBarPrintNo = 0;

    // Handlers a user reaches by the controls; public for the menu's and the tests' use.
    void btnAccnRenAddClick();
    void btnAccnBaraAddClick();
    void btnAccnBaraDelClick();
    void btnPaperMarginSaveClick();
    void btnBarPrintNoSaveClick();
    void btnColorChangeClick();
    void btnColorSaveClick();
    void btnPrintClick();
    void lbxPrintLogClick(int row);
    void pDeleteGridRowData(int intRow);
    // The job the print run gets from the screen's state.
    TBookLabelJob fLabelJob() const;
    // The last print run's result (for the screen's own follow-up and the tests).
    TBookLabelResult mLastRun;

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void buildHeading();
    void buildPaper();
    void buildImage();
    void buildList();
    void buildHistory();
    void pGetColor();
    void fGetMaxAccn();
    void pGetLibrary();
    void pGetLibMargin();
    void pGetQuarterMargin(int paper);
    void pShowHistory();
    void pStringGridDataDisplay();
    void pDataDisplayAfter() {}
    void pAccnPrnAdd(const QString& strAccRenSt, qint64 intAccnRenPrn);
    void pAccnPrnDel(const QString& strAccRenSt, qint64 intAccnRenPrn);
    void cmbPaperTypeChange();
    void rdbBarPrintNoClick();
    void pSelectPaper(int paper);
    void pSetImage(int image);
    int fSelectedImage() const;
    void pSetDateControls(bool on);
    void pSetStartRows(int count);
    void pShowBand();
    void pUpdateColorSave();
    void EditFromChange(QLineEdit* field);
    void sgDataClick(int row, int col);

    QComboBox* cmbPaperType = nullptr;
    QLineEdit* edtLeftMargin = nullptr;
    QLineEdit* edtTopMargin = nullptr;
    QComboBox* cmbLeftMargin = nullptr;
    QComboBox* cmbTopMargin = nullptr;
    QComboBox* cmbPrStartRow = nullptr;
    QComboBox* cmbPrStartCol = nullptr;
    QLineEdit* edtAccnRenSt = nullptr;
    QLineEdit* edtAccnRenPrnSheet = nullptr;
    QLineEdit* edtAccnBara = nullptr;
    QLineEdit* edtAccnBaraPrn = nullptr;
    QTableWidget* sgData = nullptr;
    QListWidget* lbxPrintLog = nullptr;
    QLineEdit* edtMaxAccn = nullptr;
    QLabel* lblMaxAccnNotValid = nullptr;
    QLabel* lblLibNameImage = nullptr;
    QLineEdit* edtOutDate = nullptr;
    QLabel* lblOutDate = nullptr;
    QPushButton* btnCalendar = nullptr;
    QPushButton *btnColorSave = nullptr, *btnColorChange = nullptr, *btnBarPrintNoSave = nullptr;
    QPushButton *btnPaperMarginSave = nullptr, *btnPrint = nullptr;
    QPushButton *btnAccnRenAdd = nullptr, *btnAccnBaraAdd = nullptr, *btnAccnBaraDel = nullptr;
    QRadioButton* rdbImg[5] = {};
    QButtonGroup* grpImage = nullptr;
    TPictureButton* imgClose = nullptr;
    TPictureButton* HelpImg = nullptr;
    bool mblnLoading = false;
};

}  // namespace bokla
