/*
 * Spreads a report's pages over sheets by counting pages and calling the XlsReport routines that
 * begin and end pages and sheets.
 */
#include "platform/xlsreport/XlsPage.h"

#include "platform/xlsreport/XlsReport.h"

namespace bokla {
namespace {

int perSheetValue(int perSheet) { return perSheet == 1 ? 10 : perSheet; }

}  // namespace

void cpXlsPageStart(int report, const QString& sheet, int area, int page, int perSheet, int footer) {
    perSheet = perSheetValue(perSheet);
    // Zero is tested before the remainder, which would divide by it. At 10 per sheet, page 11
    // leaves 1 and begins a sheet; page 1 does not.
    if (perSheet == 0 || page == 1 || page % perSheet != 1) {
        XlsReportPageStart(report, 1, area);
        return;
    }
    XlsReportPageBegin(report, sheet, QStringLiteral("1"));
    if (footer == 1 || footer == 2) {
        XlsReportPageAttrPutCenter(report, 3);
        XlsReportPageAttrMargin(report, 0, 0, 0, 0, 0, 4);
    }
    if (footer == 1) XlsReportPageAttrFooter(report, QString(), cfXlsPageFooter(), QString());
    XlsReportPageStart(report, 1, area);
}

void cpXlsPageNext(int report, int pages, int perSheet) {
    perSheet = perSheetValue(perSheet);
    XlsReportPageNext(report, 1);
    if (perSheet != 0 && pages % perSheet == 0) XlsReportPageEnd(report);
}

int cfXlsPageNext(int report, int pages, int perSheet) {
    perSheet = perSheetValue(perSheet);
    if (perSheet == 0 || pages % perSheet != 0) return XlsReportPageNext(report, 1);
    // Twenty pages at 10 per sheet return 2.
    return pages / perSheet;
}

}  // namespace bokla
