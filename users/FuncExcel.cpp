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

quint32 u32At(const QByteArray& b, qint64 at) {
    if (at < 0 || at + 4 > b.size()) return 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 u16At(const QByteArray& b, qint64 at) {
    if (at < 0 || at + 2 > b.size()) return 0xFFFF;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// The workbook stream of a compound file; empty when its tables do not hold together.
// bad gets a reason for a directory entry freexl would read beyond (a name longer than an
// entry holds, an unknown kind of entry).
QByteArray workbookStream(const QByteArray& f, QString& bad) {
    const int shift = u16At(f, 30), miniShift = u16At(f, 32);
    if ((shift != 9 && shift != 12) || miniShift != 6) return {};
    const qint64 sector = qint64(1) << shift;
    const qint64 sectors = (f.size() - sector) / sector;
    const quint32 fatCount = u32At(f, 44);
    if (sectors <= 0 || fatCount > quint32(sectors)) return {};
    // the allocation table's sectors: 109 in the header, then the chain of further lists
    QVector<quint32> fatSectors;
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i) fatSectors << u32At(f, 76 + 4 * i);
    quint32 difat = u32At(f, 68);
    for (qint64 guard = 0; quint32(fatSectors.size()) < fatCount && difat < quint32(sectors) && guard < sectors; ++guard) {
        const qint64 at = (qint64(difat) + 1) * sector;
        for (qint64 i = 0; i < sector / 4 - 1 && quint32(fatSectors.size()) < fatCount; ++i) fatSectors << u32At(f, at + 4 * i);
        difat = u32At(f, at + sector - 4);
    }
    if (quint32(fatSectors.size()) != fatCount) return {};
    QVector<quint32> fat;
    for (quint32 s : fatSectors) {
        if (s >= quint32(sectors)) return {};
        for (qint64 i = 0; i < sector / 4; ++i) fat << u32At(f, (qint64(s) + 1) * sector + 4 * i);
    }
    auto chain = [&](quint32 start, const QVector<quint32>& table, auto&& at, qint64 unit, qint64 limit) {
        QByteArray out;
        for (qint64 guard = 0; start < quint32(table.size()) && guard <= table.size(); ++guard) {
            const qint64 from = at(start);
            if (from < 0 || out.size() + unit > limit) return QByteArray();
            out.append(f.mid(from, unit).leftJustified(unit, '\0'));
            start = table.at(start);
        }
        return start == 0xFFFFFFFEu ? out : QByteArray();
    };
    auto regular = [&](quint32 n) -> qint64 { return n < quint32(sectors) ? (qint64(n) + 1) * sector : -1; };
    const QByteArray dir = chain(u32At(f, 48), fat, regular, sector, f.size());
    if (dir.size() < 128) return {};
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameBytes = u16At(dir, e + 64);
        const int kind = uchar(dir.at(e + 66));
        if (nameBytes > 64 || nameBytes % 2 || (kind != 0 && kind != 1 && kind != 2 && kind != 5)) {
            bad = QStringLiteral("directory entry %1 of the workbook is damaged").arg(e / 128);
            return {};
        }
    }
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameBytes = u16At(dir, e + 64);
        if (dir.at(e + 66) != 2 || nameBytes < 2) continue;
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(dir.constData() + e), nameBytes / 2 - 1);
        if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("Book"), Qt::CaseInsensitive) != 0)
            continue;
        const quint32 start = u32At(dir, e + 116), size = u32At(dir, e + 120);
        if (size > quint32(f.size())) return {};
        QByteArray data;
        if (size >= u32At(f, 56)) {
            data = chain(start, fat, regular, sector, f.size());
        } else {
            const QByteArray mini = chain(u32At(dir, 116), fat, regular, sector, f.size());
            const QByteArray miniFatBytes = chain(u32At(f, 60), fat, regular, sector, f.size());
            QVector<quint32> miniFat;
            for (qint64 i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat << u32At(miniFatBytes, i);
            auto inMini = [&](quint32 n) -> qint64 { return qint64(n) * 64 + 64 <= mini.size() ? qint64(n) * 64 : -1; };
            QByteArray out;
            quint32 n = start;
            for (qint64 guard = 0; n < quint32(miniFat.size()) && guard <= miniFat.size(); ++guard) {
                const qint64 from = inMini(n);
                if (from < 0) return {};
                out += mini.mid(from, 64);
                n = miniFat.at(n);
            }
            if (n != 0xFFFFFFFEu) return {};
            data = out;
        }
        if (data.size() < qint64(size)) return {};
        return data.left(size);
    }
    return {};
}

// freexl copies records into buffers of the largest size BIFF allows: a record that claims
// more, or runs past the end of its stream, is refused before freexl sees it.
bool recordsSound(const QByteArray& stream, QString& why) {
    constexpr int kMaxRecord = 8224;
    for (qint64 at = 0; at + 4 <= stream.size();) {
        const int len = u16At(stream, at + 2);
        if (len > kMaxRecord || at + 4 + len > stream.size()) {
            why = QStringLiteral("a workbook record at byte %1 is longer than the format allows").arg(at);
            return false;
        }
        // freexl makes room for every cell a sheet declares, before reading any
        if (u16At(stream, at) == 0x0200 && (len == 14 || len == 10)) {
            const qint64 rows = len == 14 ? qint64(u32At(stream, at + 8)) : qint64(u16At(stream, at + 6));
            const qint64 cols = u16At(stream, at + 4 + (len == 14 ? 10 : 6));
            if (rows * cols > kExcelMaxCells) {
                why = QStringLiteral("a sheet declares %1 x %2 cells, more than %3").arg(rows).arg(cols).arg(kExcelMaxCells);
                return false;
            }
        }
        at += 4 + len;
    }
    return true;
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
    const QByteArray whole = f.readAll();
    f.close();
    const QByteArray head = whole.left(8);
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
    QString why;
    const QByteArray stream = workbookStream(whole, why);
    // freexl trusts the container and reads beyond its buffers when it lies: only a container
    // whose tables and workbook stream hold together here is handed on
    if (why.isEmpty() && stream.isEmpty()) why = QStringLiteral("the workbook's compound file is damaged");
    if (!why.isEmpty() || !recordsSound(stream, why)) {
        mError = QStringLiteral("%1: %2").arg(path, why);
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

bool TExcelBook::rowBlank(int row, int count) const {
    if (mXls && unsigned(row - 1) >= mXlsRows) return true;
    for (int c = 1; c <= count; ++c) {
        if (mXls) {
            // most cells below a roster are empty: those are told without making a text
            FreeXL_CellValue v;
            if (unsigned(c - 1) >= mXlsCols ||
                freexl_get_cell_value(mXls, unsigned(row - 1), static_cast<unsigned short>(c - 1), &v) != FREEXL_OK ||
                v.type == FREEXL_CELL_NULL)
                continue;
        }
        if (!cfJTrim(cellText(row, c)).isEmpty()) return false;
    }
    return true;
}

int cfGetExcelVersion() { return 16; }

}  // namespace bokla
