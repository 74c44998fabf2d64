// The report template reader: templates are files an installation may replace.
#include <QByteArray>

#include "platform/xlsreport/XlsTemplate.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(template) {
    bokla::xls::Workbook wb;
    QString error;
    if (!bokla::xls::parseTemplate(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), wb, &error))
        return 0;
    for (bokla::xls::Sheet& sh : wb.sheets) {
        sh.columnCount();
        // the report's first page block, as XlsReportPageStart copies it
        const int rows = sh.blockRows < 0 ? std::max(0, sh.rowCount() - sh.blockFirst) : sh.blockRows;
        if (rows > 0 && rows <= 1000) sh.putRows(sh.blockFirst + rows, sh, sh.blockFirst, rows);
    }
    return 0;
}
