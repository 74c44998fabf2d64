#pragma once
// Roster workbooks without Excel: ".xls" and ".xlsx" through the project's own readers. The
// book is told apart by its first bytes, not by the file name.
#include <QString>
#include <QStringList>
#include <memory>

namespace bokla {

class TSheetReader;

// Rows read of one sheet; the file's size is capped by archiveLimits().maxWorkbookBytes.
constexpr int kExcelMaxRows = 65536;

class TExcelBook {
public:
    TExcelBook();
    ~TExcelBook();
    TExcelBook(const TExcelBook&) = delete;
    TExcelBook& operator=(const TExcelBook&) = delete;

    // cfExcelOpenBook: false with a reason for a missing, oversized, damaged or unknown file.
    bool open(const QString& path);
    QString errorString() const { return mError; }
    // cfExcelListSheets: the sheets' names in workbook order.
    QStringList sheetNames() const { return mNames; }
    // cfExcelActivateSheetByIndex (from 1) and ByName; false when there is no such sheet.
    bool activate(int index);
    bool activate(const QString& name);
    // One past the last row of the active sheet that holds a value (rows from 1).
    int usedRows() const;
    // cpExcelReadRow: cells 1 to count of the row joined by TAB, empty when all are blank
    // after trimming spaces.
    QString readRow(int row, int count) const;
    // Whether cells 1 to count of the row are all blank after trimming spaces.
    bool rowBlank(int row, int count) const;
    // One cell (row and column from 1) as text: numbers as Excel shows them in the general
    // format, dates as "yyyy/mm/dd", a formula its stored result, an error as Excel shows it.
    QString cellText(int row, int col) const;
    // Whether the cell holds an error value (a formula without a stored result among them).
    bool cellIsError(int row, int col) const;
    void close();  // cfExcelQuit

private:
    std::unique_ptr<TSheetReader> mBook;  // the ".xls" or the ".xlsx" reader
    QStringList mNames;
    int mSheet = -1;
    QString mError;
};

// cfGetExcelVersion: the readers above stand in for Excel 12 and later (both formats).
int cfGetExcelVersion();

}  // namespace bokla
