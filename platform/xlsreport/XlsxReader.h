#pragma once
// Reads the cell values of an ".xlsx" workbook, sheet by sheet.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

struct zip;

namespace bokla {

class XlsxReader {
public:
    // False with a reason for a damaged or hostile file: entries larger than the reader
    // holds, a failed entry read, cells beyond the sheet limits.
    bool open(const QString& path);
    bool openData(const QByteArray& data);  // the same from the file's bytes
    QString errorString() const { return mError; }

    int sheetCount() const { return int(mSheets.size()); }
    QStringList sheetNames() const;
    int sheetIndex(const QString& name) const;  // -1 when there is no such sheet
    // One past the last row and column holding a value (rows and columns count from 0).
    int rowCount(int sheet) const;
    int columnCount(int sheet) const;
    // The value as text ("" when empty); numbers as stored ("3", "0.334"), booleans "0"/"1",
    // errors as Excel shows them ("#N/A" also for a formula without a stored result). A
    // formula cell gives its stored result.
    QString value(int sheet, int row, int col) const;
    QString value(int sheet, const QString& a1) const;
    bool isNumber(int sheet, int row, int col) const;
    bool isError(int sheet, int row, int col) const;

private:
    struct Cell {
        QString text;
        bool number = false;
        bool error = false;
    };
    struct Sheet {
        QString name;
        QHash<qint64, Cell> cells;
        int rows = 0;
        int cols = 0;
    };
    const Cell* cell(int sheet, int row, int col) const;
    bool read(zip* archive, const QString& path);

    std::vector<Sheet> mSheets;
    QString mError;
};

}  // namespace bokla
