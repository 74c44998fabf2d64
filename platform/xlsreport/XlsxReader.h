#pragma once
// Reads the cell values of an ".xlsx" workbook, sheet by sheet.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/xlsreport/SheetReader.h"

struct zip;

namespace bokla {

// A cell as the ".xlsx" reader keeps it.
struct XlsxCell {
    QString text;
    bool number = false;
    bool error = false;
};

class XlsxReader : public TSheetBook<TReadSheet<XlsxCell>, (1 << 20)> {
public:
    // False with a reason for a damaged or hostile file: entries larger than the reader
    // holds, a failed entry read, cells beyond the sheet limits.
    bool open(const QString& path) override;
    bool openData(const QByteArray& data) override;
    // The value as text ("" when empty); numbers as stored ("3", "0.334"), booleans "0"/"1",
    // errors as Excel shows them ("#N/A" also for a formula without a stored result). A
    // formula cell gives its stored result.
    QString value(int sheet, int row, int col) const override;
    QString value(int sheet, const QString& a1) const;
    bool isNumber(int sheet, int row, int col) const override;
    bool isError(int sheet, int row, int col) const override;

private:
    using Cell = XlsxCell;
    using Sheet = TReadSheet<XlsxCell>;
    bool read(zip* archive, const QString& path);
};

}  // namespace bokla
