#pragma once
// The print run of the book barcode labels: the print list becomes labels on the paper's
// template (band with the library name, bars, printed number, call number, title, output
// date), then the preview, a PDF file or a printer.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/barcode/BarcodeRpt.h"
#include "platform/xlsreport/XlsReport.h"

class QPrinter;
class QWidget;

namespace bokla {
class TfWaitMes;
}

namespace bokla {

// One run of consecutive accession numbers of the print list (one grid row).
struct TAccnRangeRec {
    QString strStAccn;
    int intPrnCnt = 0;
    bool blnDelete = false;
};

// What the label screen hands to a run.
struct TBookLabelJob {
    QStringList accns;             // the print list, in order
    QList<TAccnRangeRec> ranges;   // its runs
    int paper = 0;                 // 0 to 5
    int image = 0;                 // print image 0 to 4; any other value: "Varnok"
    int leftMargin = 0, topMargin = 0;    // whole millimetres
    int leftQuarter = 0, topQuarter = 0;  // 0 to 3: .00, .25, .50, .75 mm
    int startCol = 1, startRow = 1;
    QString outDate;               // the output date's text (image 4), empty for none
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

// Where the labels went: page (1-based), column and row on the sheet, the printed text and
// the bar data (empty when no bars were drawn).
struct TBookLabelPlace {
    int page = 1, col = 1, row = 1;
    QString accn, printed, bars;
};

struct TBookLabelResult {
    enum Status { Printed, Cancelled, Refused, Failed };
    Status status = Refused;
    QString msgKind, msgCode;  // the message shown when refused or failed
    QList<TBookLabelPlace> places;
    int pages = 0;
};

// Where the filled labels go: the preview (default), a PDF file, or a printer set up by
// the caller (its page layout follows the template's paper).
struct TBookLabelTarget {
    QString pdfPath;
    QPrinter* printer = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // the preview's window
};

// Runs the labels of the job with the progress dialog over screen; messages as the screen
// shows them. The print list is not changed and nothing is recorded here: the caller
// records the history when the result is Printed.
TBookLabelResult fRunBookLabels(QWidget* screen, const TBookLabelJob& job, const TBookLabelTarget& target = {});

// The call number and the title of the current library's copy, trimmed ("" when none).
QString pGetAskMarc_Str(const QString& accn);
QString pGetN_Title(const QString& accn);

// Pieces every label run shares.
// The barcode object of one run, released on every way out.
struct TLabelBarcode {
    int id = 0;
    TLabelBarcode() { BarcodeRptCreate(0, id); }
    ~TLabelBarcode() { BarcodeRptRelease(id); }
};

// The report of one run: cancelled and released unless handed on (done).
struct TLabelReport {
    int id = 0;
    bool done = false;
    explicit TLabelReport(QWidget* owner) { XlsReportCreate(owner, id); }
    ~TLabelReport() {
        if (!done) XlsReportOutCancel(id);
        XlsReportRelease(id);
    }
};

// The progress dialog of a run over screen (own holds it when there is no screen), closed by
// the guard on every way out while on is set.
TfWaitMes* cfLabelWaitDialog(QWidget* screen, std::unique_ptr<TfWaitMes>& own);
struct TLabelWaitGuard {
    TfWaitMes* w;
    bool on = false;
    ~TLabelWaitGuard();
};

// The filled report to the target: printer, PDF file or preview; false with the reason
// when nothing was printed or written.
bool fOutLabelReport(int id, const TBookLabelTarget& target, QString& reason);

}  // namespace bokla
