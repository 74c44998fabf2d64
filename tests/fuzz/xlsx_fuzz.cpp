// The ".xlsx" reader on any bytes: rosters and workbooks are files users choose.
#include <QByteArray>

#include "platform/xlsreport/XlsxReader.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(xlsx)
{
    bokla::XlsxReader rd;
    if (!rd.openData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))) return 0;
    for (int s = 0; s < rd.sheetCount(); ++s) {
        // what a roster import does: every cell of the used area, by index and by name
        const int rows = std::min(rd.rowCount(s), 200), cols = std::min(rd.columnCount(s), 50);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                rd.value(s, r, c);
                rd.isNumber(s, r, c);
            }
        rd.value(s, QStringLiteral("B2"));
        rd.sheetIndex(rd.sheetNames().value(s));
    }
    return 0;
}
