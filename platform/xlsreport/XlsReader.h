#pragma once
// Reads the cell values of an ".xls" workbook (BIFF8, and BIFF5 of older programs), sheet by
// sheet. The compound file is opened through libgsf; the records are read here.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/xlsreport/SheetReader.h"

namespace bokla {

// The cells and sheets as the ".xls" reader keeps them.
namespace xlsread {
enum Kind : quint8 { Number, Text, Bool, Error };
struct Cell {
    double number = 0;
    qint32 text = -1;  // into the reader's strings
    quint16 xf = 0;
    Kind kind = Number;
    quint8 code = 0;  // the boolean or the error code
};
struct Sheet : TReadSheet<Cell> {
    quint32 offset = 0;
};
constexpr int kMaxCols = 256;
}  // namespace xlsread

class XlsReader : public TSheetBook<xlsread::Sheet, xlsread::kMaxCols> {
public:
    // False with a reason for a damaged, encrypted or hostile file: a broken compound file,
    // records that run past their stream, more records, strings or cells than the reader
    // holds.
    bool open(const QString& path) override;
    bool openData(const QByteArray& data) override;
    // The value as text ("" when empty): numbers as Excel's general format shows them,
    // numbers of a date or time format as "yyyy/MM/dd", "hh:mm:ss" or both, booleans
    // "1"/"0", errors as Excel shows them ("#N/A" also for a formula without a stored
    // result). A formula cell gives its stored result.
    QString value(int sheet, int row, int col) const override;
    bool isError(int sheet, int row, int col) const override;
    bool isNumber(int sheet, int row, int col) const override;

private:
    using Cell = xlsread::Cell;
    using Sheet = xlsread::Sheet;
    using enum xlsread::Kind;
    enum class NumberShape : quint8 { General, Date, Time, DateTime };

    bool parse(const QByteArray& stream);
    bool parseSheet(const QByteArray& stream, Sheet& sheet, qint64& recordBudget, qint64& cellBudget);
    NumberShape shapeOf(quint16 xf) const;

    QStringList mStrings;  // the shared strings, then the texts of other cells
    qsizetype mSharedStrings = 0;
    std::vector<quint16> mXfFormat;        // the number format of each cell style
    QHash<quint16, NumberShape> mFormats;  // the workbook's own number formats
    bool mBiff8 = true;
    bool m1904 = false;
    QByteArray mCodec;  // code page of 8-bit texts
};

}  // namespace bokla
