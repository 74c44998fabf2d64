#pragma once
// The print run of the book barcode labels: the print list becomes labels on the paper's
// template (band with the library name, bars, printed number, call number, title, output
// date), then the preview, a PDF file or a printer.
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/barcode/BarcodeRpt.h"
#include "printing/labels/LabelSheet.h"

class QWidget;

namespace bokla {

// One run of consecutive accession numbers of the print list (one grid row).
struct TAccnRangeRec {
    QString strStAccn;
    int intPrnCnt = 0;
    bool blnDelete = false;
};

// What the label screen hands to a run.
struct TBookLabelJob {
    QStringList accns;                    // the print list, in order
    QList<TAccnRangeRec> ranges;          // its runs
    int paper = 0;                        // 0 to 5
    int image = 0;                        // print image 0 to 4; any other value: "Varnok"
    int leftMargin = 0, topMargin = 0;    // whole millimetres
    int leftQuarter = 0, topQuarter = 0;  // 0 to 3: .00, .25, .50, .75 mm
    int startCol = 1, startRow = 1;
    QString outDate;  // the output date's text (image 4), empty for none
    QString libName;
    int backColorId = -1, foreColorId = -1;  // chosen band colours, -1 none
    int backColor = 0, foreColor = 8;        // their report colour numbers
    int accnSize = 20;
    int digitKind = 0, digitHifun = 0, bookBarcode = 0;
};

// The geometry of a paper and print image.
struct TBookLabelLayout {
    QString templateFile;
    QString sheet;
    int cols = 4, rows = 9, colStep = 4, rowStep = 7, pageRows = 64;
    double picWidth = 45.5, picHeight = 10.6;  // millimetres, before the image's scaling
    double picY = 1.0, widthScale = 1.0, heightScale = 1.0;
    double nameSize = 10.0;
};
TBookLabelLayout cfBookLabelLayout(int paper, int image);

// The spacer column and row of the quarter-millimetre margins.
int fGetLeftMargin(int itemindex);
double fGetTopMargin(int itemindex);

// Where the labels went: the cell, the printed text and the bar data (empty when no bars
// were drawn).
struct TBookLabelPlace : TLabelCell {
    QString accn, printed, bars;
};

using TBookLabelResult = TLabelRunOf<TBookLabelPlace>;
using TBookLabelTarget = TLabelTarget;

// Runs the labels of the job with the progress dialog over screen; messages as the screen
// shows them. The print list is not changed and nothing is recorded here: the caller
// records the history when the result is Printed.
TBookLabelResult fRunBookLabels(QWidget* screen, const TBookLabelJob& job, const TBookLabelTarget& target = {});

// The call number and the title of the current library's copy, trimmed ("" when none).
QString pGetAskMarc_Str(const QString& accn);
QString pGetN_Title(const QString& accn);

// The barcode object of one run, set up as the labels draw their bars (NW-7, else CODE39;
// zoom in percent), released on every way out.
struct TLabelBarcode {
    int id = 0;
    TLabelBarcode(bool nw7, int zoom);
    ~TLabelBarcode() { BarcodeRptRelease(id); }
};

}  // namespace bokla
