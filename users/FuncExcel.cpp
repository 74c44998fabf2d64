/*
 * Gives both workbook formats one reading interface. open() picks the reader by the leading bytes,
 * activate() selects a sheet, and the reading methods work on that sheet. Callers count from 1 and
 * the readers from 0; the shift is made here.
 */
#include "users/FuncExcel.h"

#include <QFile>

#include "foundation/TextConv.h"
#include "platform/archive/Limits.h"
#include "platform/xlsreport/XlsReader.h"
#include "platform/xlsreport/XlsxReader.h"

namespace bokla {

namespace {
const QByteArray kCfbMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZipMagic("PK\x03\x04", 4);
}  // namespace

// Both are defined here because unique_ptr needs the complete TSheetReader, which the header only
// declares.
TExcelBook::TExcelBook() = default;
TExcelBook::~TExcelBook() { close(); }

// Resetting mSheet makes usedRows() and cellText() return nothing until a sheet is activated
// again.
void TExcelBook::close() {
    mBook.reset();
    mNames.clear();
    mSheet = -1;
}

// The previous book is dropped even when opening fails. No sheet is active after success, so
// activate() must follow.
bool TExcelBook::open(const QString& path) {
    close();
    mError.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        mError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    const qint64 cap = archive::archiveLimits().maxWorkbookBytes;
    if (f.size() > cap) {
        mError = QStringLiteral("%1: the workbook is larger than %2 bytes").arg(path).arg(cap);
        return false;
    }
    const QByteArray head = f.read(8);
    f.close();
    // Four leading bytes decide for ".xlsx"; the other mark must equal all eight bytes read.
    const bool xlsx = head.startsWith(kZipMagic);
    if (!xlsx && head != kCfbMagic) {
        mError = QStringLiteral("%1: not an Excel workbook").arg(path);
        return false;
    }
    if (xlsx)
        mBook = std::make_unique<XlsxReader>();
    else
        mBook = std::make_unique<XlsReader>();
    if (!mBook->open(path)) {
        // the ".xls" reader names the file in its reason itself
        mError = xlsx ? QStringLiteral("%1: %2").arg(path, mBook->errorString()) : mBook->errorString();
        mBook.reset();
        return false;
    }
    mNames = mBook->sheetNames();
    return true;
}

// With three sheets 1 to 3 are accepted and stored as 0 to 2. A refused index leaves the earlier
// sheet active.
bool TExcelBook::activate(int index) {
    if (index < 1 || index > mNames.size()) return false;
    mSheet = index - 1;
    return true;
}

bool TExcelBook::activate(const QString& name) {
    const int i = mNames.indexOf(name);
    return i >= 0 && activate(i + 1);
}

int TExcelBook::usedRows() const {
    if (mSheet < 0) return 0;
    return mBook ? mBook->rowCount(mSheet) : 0;
}

QString TExcelBook::cellText(int row, int col) const {
    if (mSheet < 0 || row < 1 || col < 1) return QString();
    return mBook ? mBook->value(mSheet, row - 1, col - 1) : QString();
}

bool TExcelBook::cellIsError(int row, int col) const {
    if (mSheet < 0 || row < 1 || col < 1) return false;
    return mBook && mBook->isError(mSheet, row - 1, col - 1);
}

// Trimming only decides whether the row is blank; the cells are joined untrimmed. "A", "" and " B"
// keep both TABs, while three blank cells give an empty text.
QString TExcelBook::readRow(int row, int count) const {
    QStringList cells;
    bool blank = true;
    for (int c = 1; c <= count; ++c) {
        const QString t = cellText(row, c);
        if (blank && !cfJTrim(t).isEmpty()) blank = false;
        cells << t;
    }
    return blank ? QString() : cells.join(QLatin1Char('\t'));
}

bool TExcelBook::rowBlank(int row, int count) const {
    // Without an active sheet usedRows() is 0, so any row from 1 ends here and the reader is not
    // asked for sheet -1.
    if (row > usedRows()) return true;
    for (int c = 1; c <= count; ++c) {
        // most cells below a roster are empty: those are told without making a text
        if (mBook && !mBook->hasValue(mSheet, row - 1, c - 1)) continue;
        if (!cfJTrim(cellText(row, c)).isEmpty()) return false;
    }
    return true;
}

int cfGetExcelVersion() { return 16; }

}  // namespace bokla
