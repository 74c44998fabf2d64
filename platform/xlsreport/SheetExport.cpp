/*
 * Fills one sheet of a template with records through a single report object, then saves it. The
 * calls run in a fixed order: create, options, start, page, cells, page end, output, release. An
 * error from a callback or the report cancels the output and releases the report before it is
 * passed on.
 */
#include "platform/xlsreport/SheetExport.h"

#include "platform/xlsreport/XlsReport.h"

namespace bokla {

bool cfWriteSheetXls(QWidget* owner, const QString& templatePath, const QString& sheet, int rows,
                     const std::function<QStringList(int)>& valuesOf, const std::function<bool(int, int)>& step,
                     const QString& path, int keptColumn) {
    int id = 0;
    XlsReportCreate(owner, id);
    bool written = false;
    try {
        XlsReportPutFileName(id, templatePath);
        XlsReportOptionPutCanvasScale(id, 6);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, sheet, QStringLiteral("1"));
        for (int i = 0; i < rows; ++i) {
            const QStringList v = valuesOf(i);
            for (int c = 0; c < v.size(); ++c) {
                if (c == keptColumn) continue;
                // Record 0 goes to row 1, which leaves the template's row 0 as it is.
                XlsReportPos(id, c, i + 1, -1, -1);
                XlsReportPutValueStringW2(id, v[c]);
            }
            // The result of step is not used, so it cannot stop the export.
            if (step) step(i + 1, rows);
        }
        XlsReportPageEnd(id);
        written = XlsReportOutFile(id, path, 2003);
    } catch (...) {
        XlsReportOutCancel(id);
        XlsReportRelease(id);
        throw;
    }
    XlsReportRelease(id);
    return written;
}

}  // namespace bokla
