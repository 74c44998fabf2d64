/*
 * Runs labels from a spreadsheet template to a printer, a PDF file or the preview. fRunLabelSheet
 * checks the count and the template, opens the report and walks the grid across and down while the
 * painter fills each cell. Guard objects release the report and close the progress dialog on early
 * returns and exceptions. The result tells whether the run was printed, cancelled or failed; a
 * refused or failed run also shows a message.
 */
#include "printing/labels/LabelSheet.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPrinter>
#include <algorithm>
#include <memory>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

namespace {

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

// The progress dialog of a run over screen (own holds it when there is no screen).
TfWaitMes* waitDialog(QWidget* screen, std::unique_ptr<TfWaitMes>& own) {
    // Prefers the shared dialog, then one already under the screen, then a new one given to the
    // screen. Only without a screen does own hold it, so own must live as long as the run.
    TfWaitMes* wait = fWaitMes;
    if (!wait && screen) {
        wait = screen->findChild<TfWaitMes*>(QStringLiteral("fWaitMes"));
        if (!wait) wait = new TfWaitMes(screen);
    }
    if (!wait) {
        own = std::make_unique<TfWaitMes>();
        wait = own.get();
    }
    return wait;
}

// Closes the progress dialog on every way out while on is set.
struct TWaitGuard {
    TfWaitMes* w;
    bool on = false;
    ~TWaitGuard() {
        if (on) w->pEnd();
    }
};

// The cancel button is looked at after each label.
bool cancelledNow(TfWaitMes& wait) {
    // A click on the cancel button is delivered only while events are processed, and the loop
    // would otherwise hold it back. Other pending events run here too, so screen code can execute
    // between two labels.
    QCoreApplication::processEvents();
    return !wait.LoopFlg;
}

void beginSheet(int id, const TLabelSheetSpec& spec);

void beginReport(int id, const QString& path, const TLabelSheetSpec& spec) {
    XlsReportPutFileName(id, path);
    XlsReportOptionPutCanvasScale(id, 6);
    XlsReportOptionPutExcelMode(id, 0);
    if (spec.reportProgress) XlsReportOptionPutProgressDialog(id, 1);
    XlsReportStartFile(id);
    if (spec.hideSaveButton) XlsReportOptionPutViewSaveButtonHide(id, 1);
    beginSheet(id, spec);
}

// Called again when a run moves on to a further sheet, so the margins and page numbers are set
// anew for each one.
void beginSheet(int id, const TLabelSheetSpec& spec) {
    XlsReportPageBegin(id, spec.sheet, QStringLiteral("1"));
    XlsReportPageAttrMargin(id, spec.leftMargin, 0, spec.topMargin, 0, 0, 0);
    if (!spec.pageNumbers) return;
    if (spec.pageNoInHeader)
        XlsReportPageAttrHeader(id, QString(), QString(), QStringLiteral("&P / &N"));
    else
        XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
}

}  // namespace

TLabelRunResult cfRefuseLabels(QWidget* screen, const char* kind, const char* code, TMsgDlgType type) {
    TLabelRunResult res;
    // The status keeps its initial value; the message shown is also recorded, so the caller can
    // tell which refusal it was.
    res.msgKind = QString::fromLatin1(kind);
    res.msgCode = QString::fromLatin1(code);
    cfMsgBox(screen, res.msgKind, res.msgCode, type, mbOK, QString());
    return res;
}

bool fOutLabelReport(int id, const TLabelTarget& target, QString& reason) {
    // A printer wins over a file path when both are set, and the preview is used when neither is.
    // The reason is filled only when false is returned.
    if (target.printer) {
        const xls::Workbook* wb = XlsReportWorkbook(id);
        // Qt then measures from the edge of the paper instead of the printable area, which matters
        // where labels must meet fixed places on the sheet.
        target.printer->setFullPage(true);
        if (!wb || !xls::renderPages(*target.printer, *wb)) {
            reason = QStringLiteral("the printer refused the labels");
            return false;
        }
    } else if (!target.pdfPath.isEmpty()) {
        if (!XlsReportOutFile(id, target.pdfPath)) {
            reason = QStringLiteral("labels not written to ") + target.pdfPath;
            return false;
        }
    } else {
        XlsReportOutPreView(id, target.left, target.top, target.width, target.height);
    }
    return true;
}

TLabelRunResult fRunLabelSheet(QWidget* screen, const TLabelSheetSpec& spec, int count, TLabelSheetPainter& painter,
                               const TLabelTarget& target) {
    // These checks come before a report or dialog exists, so a refusal has nothing to undo.
    if (count <= 0) return cfRefuseLabels(screen, "I", "00088", mtInformation);
    const QString folder = cfGetXlsPath();
    if (!QFileInfo(folder).isDir()) return cfRefuseLabels(screen, "E", "00012", mtError);
    const QString path = folder + spec.templateFile;
    if (!QFileInfo(path).isFile()) return cfRefuseLabels(screen, "E", "00013", mtError);

    TLabelRunResult res;
    // the reason is in the error log; the librarian is told the labels were not printed
    auto fail = [&](const QString& reason) {
        cpSetSysErrLog2(screen, reason);
        res.status = TLabelRunResult::Failed;
        res.msgKind = QStringLiteral("E");
        res.msgCode = QStringLiteral("00001");
        cfMsgBox(screen, res.msgKind, res.msgCode, mtError, mbOK, QString(), spec.failText);
        return res;
    };
    // Declared before the guard because locals are destroyed in reverse order: the guard may still
    // call pEnd on this dialog.
    std::unique_ptr<TfWaitMes> ownWait;
    TfWaitMes* wait = waitDialog(screen, ownWait);
    TWaitGuard waitGuard{wait};
    try {
        // Lives inside the try block, so after an exception it is cancelled and released before
        // the handler shows its message.
        TLabelReport report(screen);
        const int id = report.id;
        beginReport(id, path, spec);
        painter.pSetUp(id);
        wait->pStart(screen, QStringLiteral("印刷準備中"), true);
        waitGuard.on = true;

        int cols = std::max(1, spec.cols), rows = std::max(1, spec.rows);
        int col = std::max(1, spec.startCol), row = std::max(1, spec.startRow);
        TLabelCell cell;
        bool pageOpen = false, cancelled = false;
        for (int i = 0; i < count; ++i) {
            wait->pSetCount(i + 1, count, QStringLiteral("印刷準備中"));
            if (!pageOpen) {
                // With pagesPerSheet at 3, pages 1 to 3 share a sheet and a new one begins before
                // page 4. A value of 0 keeps all pages on one sheet.
                if (spec.pagesPerSheet > 0 && res.pages > 0 && res.pages % spec.pagesPerSheet == 0) {
                    XlsReportPageEnd(id);
                    beginSheet(id, spec);
                }
                XlsReportPageStart(id, 1, spec.pageRows);
                pageOpen = true;
                ++res.pages;
                painter.pPageStart(id, res.pages, cols, rows);
                // The painter receives both by reference and may have changed them, so the lower
                // limit of 1 is applied again before the start is fitted to the grid.
                cols = std::max(1, cols);
                rows = std::max(1, rows);
                // a start beyond the sheet's grid would print outside the labels
                col = std::min(col, cols);
                row = std::min(row, rows);
            }
            cell = TLabelCell{res.pages, col, row};
            painter.pLabel(id, i, cell);
            // Nothing moves on after the last label, otherwise a full grid would end with an empty
            // page.
            if (i < count - 1) {
                // A break asked for by the painter comes before the grid, and the next page begins
                // at its first cell. The job's start position therefore affects the first page
                // only.
                if (painter.fPageBreakAfter(i)) {
                    XlsReportPageNext(id, 1);
                    pageOpen = false;
                    col = row = 1;
                } else if (++col > cols) {
                    // On a 4 by 9 grid started at column 3, row 9, the second label takes column 4
                    // and the third goes to column 1, row 1 of page 2.
                    col = 1;
                    if (++row > rows) {
                        row = 1;
                        XlsReportPageNext(id, 1);
                        pageOpen = false;
                    }
                }
            }
            // Checked after the last label as well, so a late cancel still keeps the labels from
            // going out.
            if (cancelledNow(*wait)) {
                cancelled = true;
                break;
            }
        }
        XlsReportPageEnd(id);
        // Cleared so that the guard does not end the dialog a second time; the dialog is closed
        // before any output or message appears.
        waitGuard.on = false;
        wait->pEnd();
        if (cancelled) {
            // done is still false, so leaving the block cancels the report. res.pages keeps the
            // number of pages begun.
            res.status = TLabelRunResult::Cancelled;
            return res;
        }
        XlsReportOptionPutViewCaption(id, spec.caption);
        QString reason;
        // A refused output also leaves done false, so its report is cancelled on return; only a
        // successful hand-over sets it.
        if (!fOutLabelReport(id, target, reason)) return fail(reason);
        report.done = true;
        res.status = TLabelRunResult::Printed;
        return res;
    } catch (const std::exception& e) {
        waitGuard.on = false;
        wait->pEnd();
        // An exception reports no pages, unlike a refused output, which keeps its count.
        res.pages = 0;
        return fail(spec.logName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace bokla
