#pragma once
// The one walk of a label sheet that every label, card, certificate and reading sheet runs:
// the template's checks, the report, the progress dialog and its cancel, the page, row and
// column walk from the start position, the page end and the output. Each kind of label
// paints its own cells through a TLabelSheetPainter.
#include <QList>
#include <QString>

#include "foundation/MsgBox.h"

class QPrinter;
class QWidget;

namespace bokla {

// Where the filled labels go: the preview (default), a PDF file, or a printer set up by
// the caller (its page layout follows the template's paper).
struct TLabelTarget {
    QString pdfPath;
    QPrinter* printer = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // the preview's window
};

// What every run reports; the kinds add where their labels went.
struct TLabelRunResult {
    enum Status { Printed, Cancelled, Refused, Failed };
    Status status = Refused;
    QString msgKind, msgCode;  // the message shown when refused or failed
    int pages = 0;
};

// One label's place: page (1-based), column and row on the sheet.
struct TLabelCell {
    int page = 1, col = 1, row = 1;
};

// A run's result with where each label went (kept only when printed).
template <class Place>
struct TLabelRunOf : TLabelRunResult {
    QList<Place> places;
};

// The sheet of one run.
struct TLabelSheetSpec {
    QString templateFile;  // in the report folder
    QString sheet;         // the template's page sheet
    QString caption;       // the preview's caption
    QString failText;      // the box text when nothing was printed
    QString logName;       // the run's name in the error log
    int cols = 1, rows = 1;
    int pageRows = 0;  // rows of one page block, 0 for the template's own
    int startCol = 1, startRow = 1;
    int leftMargin = 0, topMargin = 0;  // whole millimetres
    bool reportProgress = false;        // the report's own progress while it writes
    bool hideSaveButton = false;        // no save button in the preview
    bool pageNoInHeader = false;        // "&P / &N" in the header, else "&P / &N ページ" in the footer
    bool pageNumbers = true;            // false: no page number at all (certificates)
    int pagesPerSheet = 0;              // a new sheet with the same margins after so many pages; 0 never

    // The start cell and the page margins as the screen's job gives them.
    void pStartAt(int col, int row, int left, int top) {
        startCol = col, startRow = row, leftMargin = left, topMargin = top;
    }
};

// The steps of one kind of label, called in sheet order; any of them may throw to fail the run.
class TLabelSheetPainter {
public:
    virtual ~TLabelSheetPainter() = default;
    // After the page block is begun and its margins set.
    virtual void pSetUp(int /*report*/) {}
    // After a page is started; on page 1 the grid may be read from the template (the start
    // position is then kept inside it).
    virtual void pPageStart(int /*report*/, int /*page*/, int& /*cols*/, int& /*rows*/) {}
    // Label index at cell.
    virtual void pLabel(int report, int index, const TLabelCell& cell) = 0;
    // True when a page of its own begins after label index.
    virtual bool fPageBreakAfter(int /*index*/) { return false; }
};

// Refused with the message box of kind and code: nothing is printed.
TLabelRunResult cfRefuseLabels(QWidget* screen, const char* kind, const char* code, TMsgDlgType type);

// Runs count labels with the progress dialog over screen; messages as the screen shows them.
TLabelRunResult fRunLabelSheet(QWidget* screen, const TLabelSheetSpec& spec, int count, TLabelSheetPainter& painter,
                               const TLabelTarget& target);

// As above, into res: its places are dropped unless the labels were printed.
template <class Result>
Result& cfRunLabelsInto(Result& res, QWidget* screen, const TLabelSheetSpec& spec, int count,
                        TLabelSheetPainter& painter, const TLabelTarget& target) {
    static_cast<TLabelRunResult&>(res) = fRunLabelSheet(screen, spec, count, painter, target);
    if (res.status != TLabelRunResult::Printed) res.places.clear();
    return res;
}

// The filled report to the target: printer, PDF file or preview; false with the reason
// when nothing was printed or written.
bool fOutLabelReport(int id, const TLabelTarget& target, QString& reason);

}  // namespace bokla
