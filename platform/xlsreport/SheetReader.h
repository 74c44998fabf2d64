#pragma once
// What the ".xls" and the ".xlsx" reader have in common: the sheets by index and name, their extent, and the
// value of each cell, so that a caller reads either book through one pointer.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace bokla {

class TSheetReader {
public:
    virtual ~TSheetReader() = default;
    // False with a reason (errorString) for a damaged or hostile file.
    virtual bool open(const QString& path) = 0;
    virtual bool openData(const QByteArray& data) = 0;  // the same from the file's bytes
    QString errorString() const { return mError; }

    virtual int sheetCount() const = 0;
    virtual QStringList sheetNames() const = 0;
    virtual int sheetIndex(const QString& name) const = 0;  // -1 when there is no such sheet
    // One past the last row and column holding a value (rows and columns count from 0).
    virtual int rowCount(int sheet) const = 0;
    virtual int columnCount(int sheet) const = 0;
    // The value as text ("" when empty); each reader says how it shows numbers.
    virtual QString value(int sheet, int row, int col) const = 0;
    virtual bool isNumber(int sheet, int row, int col) const = 0;
    virtual bool isError(int sheet, int row, int col) const = 0;
    // Whether the cell was stored at all; cheaper than its value for the empty cells below a list.
    virtual bool hasValue(int sheet, int row, int col) const = 0;

protected:
    QString mError;
};

// A sheet as a reader keeps it: its cells by row << 20 | column.
template <class Cell>
struct TReadSheet {
    QString name;
    QHash<qint64, Cell> cells;
    int rows = 0;
    int cols = 0;
};

// The sheet bookkeeping of a reader whose sheets are Sheet (a TReadSheet); maxCols: the columns it reads.
template <class Sheet, int maxCols>
class TSheetBook : public TSheetReader {
public:
    int sheetCount() const override { return int(mSheets.size()); }
    QStringList sheetNames() const override {
        QStringList n;
        for (const Sheet& s : mSheets) n << s.name;
        return n;
    }
    int sheetIndex(const QString& name) const override {
        for (size_t i = 0; i < mSheets.size(); ++i)
            if (mSheets[i].name == name) return int(i);
        return -1;
    }
    int rowCount(int sheet) const override { return known(sheet) ? mSheets[size_t(sheet)].rows : 0; }
    int columnCount(int sheet) const override { return known(sheet) ? mSheets[size_t(sheet)].cols : 0; }
    bool hasValue(int sheet, int row, int col) const override { return cell(sheet, row, col) != nullptr; }

protected:
    using CellType = typename decltype(Sheet::cells)::mapped_type;
    // Null outside the sheets and the columns read, and for a cell not stored.
    const CellType* cell(int sheet, int row, int col) const {
        if (!known(sheet) || row < 0 || col < 0 || col >= maxCols) return nullptr;
        const auto& cells = mSheets[size_t(sheet)].cells;
        auto it = cells.constFind(qint64(row) << 20 | col);
        return it == cells.constEnd() ? nullptr : &*it;
    }
    bool known(int sheet) const { return sheet >= 0 && sheet < sheetCount(); }

    std::vector<Sheet> mSheets;
};

}  // namespace bokla
