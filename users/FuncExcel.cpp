#include "users/FuncExcel.h"

#include <freexl.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "foundation/TextConv.h"
#include "platform/xlsreport/XlsxReader.h"

namespace bokla {

namespace {

const QByteArray kCfbMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZipMagic("PK\x03\x04", 4);

QString freexlError(int code) { return QStringLiteral("freexl error %1").arg(code); }

// Excel's general format: integers without a point, other numbers with up to 15 digits.
QString numberText(double v) {
    if (!std::isfinite(v)) return QString();
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

}  // namespace

TExcelBook::TExcelBook() = default;
TExcelBook::~TExcelBook() { close(); }

void TExcelBook::close() {
    if (mXls) freexl_close(mXls);
    mXls = nullptr;
    mXlsx.reset();
    mNames.clear();
    mSheet = -1;
    mXlsRows = 0;
    mXlsCols = 0;
}

bool TExcelBook::open(const QString& path) {
    close();
    mError.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        mError = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > kExcelMaxFileBytes) {
        mError = QStringLiteral("%1: the workbook is larger than %2 bytes").arg(path).arg(kExcelMaxFileBytes);
        return false;
    }
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith(kZipMagic)) {
        mXlsx = std::make_unique<XlsxReader>();
        if (!mXlsx->open(path)) {
            mError = QStringLiteral("%1: %2").arg(path, mXlsx->errorString());
            mXlsx.reset();
            return false;
        }
        mNames = mXlsx->sheetNames();
        return true;
    }
    if (head != kCfbMagic) {
        mError = QStringLiteral("%1: not an Excel workbook").arg(path);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    const void* h = nullptr;
    const int rc = freexl_open(native.constData(), &h);
    if (rc != FREEXL_OK) {
        if (h) freexl_close(h);
        mError = QStringLiteral("%1: %2").arg(path, freexlError(rc));
        return false;
    }
    mXls = h;
    unsigned count = 0;
    if (freexl_get_info(mXls, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
    for (unsigned i = 0; i < count && i < 0xFFFF; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(mXls, static_cast<unsigned short>(i), &name) != FREEXL_OK) break;
        mNames << QString::fromUtf8(name ? name : "");
    }
    return true;
}

bool TExcelBook::activate(int index) {
    if (index < 1 || index > mNames.size()) return false;
    if (mXls) {
        if (freexl_select_active_worksheet(mXls, static_cast<unsigned short>(index - 1)) != FREEXL_OK ||
            freexl_worksheet_dimensions(mXls, &mXlsRows, &mXlsCols) != FREEXL_OK) {
            mError = freexlError(-18);
            return false;
        }
    }
    mSheet = index - 1;
    return true;
}

bool TExcelBook::activate(const QString& name) {
    const int i = mNames.indexOf(name);
    return i >= 0 && activate(i + 1);
}

int TExcelBook::usedRows() const {
    if (mSheet < 0) return 0;
    if (mXlsx) return mXlsx->rowCount(mSheet);
    return int(mXlsRows);
}

QString TExcelBook::cellText(int row, int col) const {
    if (mSheet < 0 || row < 1 || col < 1) return QString();
    if (mXlsx) return mXlsx->value(mSheet, row - 1, col - 1);
    if (!mXls || unsigned(row - 1) >= mXlsRows || unsigned(col - 1) >= mXlsCols) return QString();
    FreeXL_CellValue v;
    if (freexl_get_cell_value(mXls, unsigned(row - 1), static_cast<unsigned short>(col - 1), &v) != FREEXL_OK)
        return QString();
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return numberText(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
        return QString::fromUtf8(v.value.text_value ? v.value.text_value : "");
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
        // the house date form, as Excel shows a date in a Japanese locale
        return QString::fromUtf8(v.value.text_value ? v.value.text_value : "").replace(QLatin1Char('-'), QLatin1Char('/'));
    default:
        return QString();
    }
}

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

int cfGetExcelVersion() { return 16; }

}  // namespace bokla
