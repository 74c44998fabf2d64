/*
 * Turns a Workbook into a file, with the suffix of the path choosing between PDF, the binary BIFF8
 * .xls written here, and .xlsx. For .xls, a Builder first lays out the sheets one by one, and
 * doing so collects the fonts, number formats, cell formats and texts they share. Only then can
 * the workbook globals be written, because they hold those tables and the byte offset of each
 * sheet. The globals still come first in the stream, with the sheets following in the same order.
 * The finished stream is stored as the "Workbook" child of an OLE compound file, which is built
 * under a temporary name and then renamed.
 */
#include "platform/xlsreport/XlsWriter.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsxExport.h"

namespace bokla::xls {
// A named namespace: the library is built as one unit with its other files.
namespace biff {

constexpr int kMaxRecord = 8224;  // data bytes of one BIFF8 record
constexpr int kMaxRows = 65536;
constexpr int kMaxCols = 256;
constexpr int kMaxText = 32767;
constexpr int kFirstCellXf = 15;  // XF 0-14 are style XFs
constexpr int kBlack = 8;         // palette index of black
constexpr quint16 kAutoColor = 0x7FFF;

// Keeps only the low byte, so a value outside the field's range is cut silently; callers clamp or
// check where that could happen.
void u8(QByteArray& b, int v) { b.append(char(v & 0xFF)); }
// Low byte first: 0x0809 is stored as 09 08. The wider writers build on this one, so the output
// does not depend on the byte order of the host.
void u16(QByteArray& b, int v) {
    u8(b, v);
    u8(b, v >> 8);
}
void u32(QByteArray& b, quint32 v) {
    u16(b, int(v & 0xFFFF));
    u16(b, int(v >> 16));
}
void f64(QByteArray& b, double v) {
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    u32(b, quint32(bits & 0xFFFFFFFF));
    u32(b, quint32(bits >> 32));
}
void utf16(QByteArray& b, const QString& s) {
    for (QChar ch : s) u16(b, ch.unicode());
}
// Writes type, length and data, and does not split anything. The caller must keep data within
// kMaxRecord; sstRecords does it with CONTINUE records, while the break and merge lists are
// limited by count.
void record(QByteArray& out, int type, const QByteArray& data) {
    u16(out, type);
    u16(out, int(data.size()));
    out.append(data);
}
// XLUnicodeString (a 16-bit count) or ShortXLUnicodeString (an 8-bit count), then the
// characters as UTF-16.
QByteArray unicodeString(const QString& s, bool shortCount = false) {
    QByteArray b;
    if (shortCount)
        u8(b, int(s.size()));
    else
        u16(b, int(s.size()));
    // Option byte 1 says that the characters follow as 16-bit units, which is what utf16() writes.
    u8(b, 1);
    utf16(b, s);
    return b;
}

// The codes stay below 16, because globals() packs each one into four bits of the XF record. A
// line style not listed here means no border.
quint8 lineCode(Line l) {
    switch (l) {
    case Line::Thin:
        return 1;
    case Line::Medium:
        return 2;
    case Line::Dashed:
        return 3;
    case Line::Dotted:
        return 4;
    case Line::Thick:
        return 5;
    case Line::Double:
        return 6;
    case Line::Hair:
        return 7;
    default:
        return 0;
    }
}

// Gives the number of a format the file format predefines, or -1 to tell Builder::format that the
// text needs a FORMAT record of its own.
int builtinFormat(const QString& f) {
    static const QHash<QString, int> builtin{{QString(), 0},
                                             {QStringLiteral("General"), 0},
                                             {QStringLiteral("0"), 1},
                                             {QStringLiteral("0.00"), 2},
                                             {QStringLiteral("#,##0"), 3},
                                             {QStringLiteral("#,##0.00"), 4},
                                             {QStringLiteral("0%"), 9},
                                             {QStringLiteral("0.00%"), 10}};
    return builtin.value(f, -1);
}

struct Font {
    QString name;
    double size = 11;
    bool bold = false, italic = false, underline = false;
    // Negative means the automatic colour, which globals() writes as kAutoColor without asking the
    // palette.
    qint64 color = -1;
    // Two fonts with equal keys share one FONT record, so a new field that changes the look must
    // be added here too.
    QString key() const {
        return QStringLiteral("%1|%2|%3%4%5|%6").arg(name).arg(size).arg(bold).arg(italic).arg(underline).arg(color);
    }
};

struct Xf {
    // font is a position in Builder::fonts, not yet the number stored in the file (see fontRef in
    // globals); format is already the final format id.
    int font = 0, format = 0;
    Style s;  // alignment, borders, fill
};

// The 56 colours of the palette record: the spreadsheet's own, with the colours the sheets
// use put in place of entries nobody asked for.
class Palette {
public:
    Palette() {
        for (int i = 0; i < 56; ++i) mRgb[i] = colorFromNumber(i + 1);
    }
    // An exact match wins and is marked as used, so that a later colour cannot replace it.
    // Otherwise the highest unused entry is overwritten: the first unknown colour normally lands
    // in entry 55 and gets index 63. When no entry is free, the closest colour stands in. The
    // result is 8 higher than the position because the palette's colour indexes start at 8.
    int index(qint64 rgb) {
        for (int i = 0; i < 56; ++i)
            if (mRgb[i] == rgb) {
                mUsed[i] = true;
                return i + 8;
            }
        for (int i = 55; i >= 2; --i)
            if (!mUsed[i]) {
                mRgb[i] = rgb;
                mUsed[i] = true;
                return i + 8;
            }
        return nearest(rgb);
    }
    QByteArray record() const {
        QByteArray b;
        u16(b, 56);
        for (qint64 c : mRgb) {
            u8(b, int(c >> 16));
            u8(b, int(c >> 8));
            u8(b, int(c));
            u8(b, 0);
        }
        return b;
    }

private:
    // Closest by squared distance over red, green and blue; on a tie the lower entry wins. A bestD
    // of -1 means nothing has been compared yet.
    int nearest(qint64 rgb) const {
        int best = 0;
        qint64 bestD = -1;
        for (int i = 0; i < 56; ++i) {
            const qint64 dr = ((mRgb[i] >> 16) & 0xFF) - ((rgb >> 16) & 0xFF);
            const qint64 dg = ((mRgb[i] >> 8) & 0xFF) - ((rgb >> 8) & 0xFF);
            const qint64 db = (mRgb[i] & 0xFF) - (rgb & 0xFF);
            const qint64 d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) bestD = d, best = i;
        }
        return best + 8;
    }
    qint64 mRgb[56];
    bool mUsed[56] = {true, true};  // black and white stay
};

// Holds the tables the sheets share. The index returned when an item is first added goes straight
// into cell records, so entries may only be appended, never reordered or removed. It keeps a
// reference to the workbook, which must outlive it.
struct Builder {
    const Workbook& wb;
    QString error;
    std::vector<Font> fonts;
    QHash<QString, int> fontIndex;
    QStringList formats;  // custom formats, ids from 164
    std::vector<Xf> xfs;
    QHash<QString, int> xfIndex;
    QStringList strings;
    QHash<QString, int> stringIndex;
    // Counts uses, not distinct texts: cells "A", "A" and "B" give a total of 3 with two strings.
    // The SST record stores both numbers.
    int stringTotal = 0;

    // Returns the position of an equal font or appends this one. The first call gets 0, which is
    // why biff8Stream registers the base font before anything else.
    int font(const Font& f) {
        const QString k = f.key();
        auto it = fontIndex.find(k);
        if (it != fontIndex.end()) return *it;
        const int i = int(fonts.size());
        fonts.push_back(f);
        fontIndex.insert(k, i);
        return i;
    }
    // Custom ids follow the order of first use: the first is 164, the next 165. globals() writes
    // the FORMAT records with the same numbering.
    int format(const QString& f) {
        const int b = builtinFormat(f);
        if (b >= 0) return b;
        int i = int(formats.indexOf(f));
        if (i < 0) {
            i = int(formats.size());
            formats << f;
        }
        return 164 + i;
    }
    // The cell XF of a style on a sheet (a style without font takes the sheet's).
    int xf(const Sheet& sh, int styleId) {
        const Style& s = wb.style(styleId);
        Font f;
        f.name = s.fontName.isEmpty() ? sh.fontName : s.fontName;
        f.size = s.fontSize > 0 ? s.fontSize : sh.fontSize;
        f.bold = s.bold;
        f.italic = s.italic;
        f.underline = s.underline;
        f.color = s.fontColor;
        Xf x;
        x.font = font(f);
        x.format = format(s.numFormat);
        x.s = s;
        // The key uses the resolved font and format, so one style id used on two sheets with
        // different default fonts gives two XFs, and style ids that look the same share one.
        const QString k = QStringLiteral("%1|%2|").arg(x.font).arg(x.format) + s.key();
        auto it = xfIndex.find(k);
        if (it != xfIndex.end()) return *it;
        // The first cell format gets 15, since globals() writes kFirstCellXf style XFs ahead of
        // this list.
        const int i = kFirstCellXf + int(xfs.size());
        xfs.push_back(x);
        xfIndex.insert(k, i);
        return i;
    }
    int sst(const QString& s) {
        ++stringTotal;
        auto it = stringIndex.find(s);
        if (it != stringIndex.end()) return *it;
        const int i = int(strings.size());
        strings << s;
        stringIndex.insert(s, i);
        return i;
    }

    QByteArray sheetStream(const Sheet& sh, bool first);
    QByteArray globals(const QStringList& names, const std::vector<int>& sheetSizes);
    void sstRecords(QByteArray& out);
};

QByteArray bof(int type) {
    QByteArray b;
    u16(b, 0x0600);  // BIFF8
    u16(b, type);
    u16(b, 0x0DBB);
    u16(b, 0x07CC);
    u32(b, 0);
    u32(b, 0x00000006);
    return b;
}

QByteArray u16Data(int v) {
    QByteArray b;
    u16(b, v);
    return b;
}

QByteArray f64Data(double v) {
    QByteArray b;
    f64(b, v);
    return b;
}

// Writes one worksheet substream, from BOF to EOF, and registers its fonts, formats and texts in
// the Builder on the way. On failure it sets error and returns an empty array; a successful result
// is never empty.
QByteArray Builder::sheetStream(const Sheet& sh, bool first) {
    QByteArray out;
    record(out, 0x0809, bof(0x0010));
    const int rows = sh.rowCount();
    const int cols = sh.columnCount();
    // Checked before anything is laid out, because row and column numbers are stored in 16-bit
    // fields and the merge keys below rely on columns under kMaxCols.
    if (rows > kMaxRows || cols > kMaxCols) {
        error = QStringLiteral("sheet %1 has %2 rows and %3 columns, more than an .xls sheet holds")
                    .arg(sh.name)
                    .arg(rows)
                    .arg(cols);
        return {};
    }
    const PageSetup& pg = sh.page;
    record(out, 0x0225, [&] {  // DEFAULTROWHEIGHT
        QByteArray b;
        u16(b, 0);
        // Heights are stored in twentieths of a point: 13.5 becomes 270.
        u16(b, int(std::lround(sh.defRowHeight * 20)));
        return b;
    }());
    // Bit 0x0100 turns on fitting to pages; without it the page counts in SETUP have no effect.
    record(out, 0x0081, u16Data(0x04C1 | (pg.fitToWidth ? 0x0100 : 0)));  // WSBOOL
    if (!sh.breaks.empty()) {
        // Works on a copy, as the sheet is const. The list is written in ascending order without
        // duplicates, and a break at row 0 or beyond the grid is dropped: 40, 20, 20, 0 becomes
        // 20, 40.
        std::vector<int> br(sh.breaks.begin(), sh.breaks.end());
        std::sort(br.begin(), br.end());
        br.erase(std::unique(br.begin(), br.end()), br.end());
        br.erase(std::remove_if(br.begin(), br.end(), [](int r) { return r <= 0 || r >= kMaxRows; }), br.end());
        if (br.size() > 1026) br.resize(1026);  // the most a spreadsheet program keeps
        QByteArray b;
        u16(b, int(br.size()));
        for (int r : br) {
            u16(b, r);
            // Columns 0 to 255, so the break runs across the whole sheet.
            u16(b, 0);
            u16(b, 255);
        }
        record(out, 0x001B, b);
    }
    const QString head = headerText(pg.header), foot = headerText(pg.footer);
    if (!head.isEmpty()) record(out, 0x0014, unicodeString(head.left(255)));
    if (!foot.isEmpty()) record(out, 0x0015, unicodeString(foot.left(255)));
    record(out, 0x0083, u16Data(pg.centerH ? 1 : 0));
    record(out, 0x0084, u16Data(pg.centerV ? 1 : 0));
    const double inch = 25.4;
    // Margins come in millimetres and are stored in inches, so 25.4 becomes 1.0. The four records
    // are left, right, top and bottom, in this order.
    record(out, 0x0026, f64Data(pg.margin[0] / inch));
    record(out, 0x0027, f64Data(pg.margin[1] / inch));
    record(out, 0x0028, f64Data(pg.margin[2] / inch));
    record(out, 0x0029, f64Data(pg.margin[3] / inch));
    {
        QByteArray b;  // SETUP
        u16(b, pg.paper);
        // Scale 100 percent, first page number 1, then the width and height to fit, in pages. A
        // height of 0 leaves the number of pages down open, so fitToWidth squeezes only the width.
        u16(b, 100);
        u16(b, 1);
        u16(b, 1);
        u16(b, pg.fitToWidth ? 0 : 1);
        // Bit 0x0002 means portrait, so it is set when landscape is false.
        u16(b, pg.landscape ? 0 : 0x0002);
        u16(b, 600);
        u16(b, 600);
        f64(b, pg.margin[4] / inch);
        f64(b, pg.margin[5] / inch);
        u16(b, 1);
        record(out, 0x00A1, b);
    }
    record(out, 0x0055, u16Data(std::clamp(int(std::lround(sh.defColWidth)), 0, 255)));  // DEFCOLWIDTH
    for (int c = 0; c < cols; ++c) {
        // The width goes from millimetres to pixels at 96 dpi, then to 1/256 of a character taken
        // as 7 pixels wide. About 18.52 mm is 70 pixels, or 10 characters, and is stored as 2560.
        const double px = widthToMm(sh.colWidth(c)) * 96.0 / 25.4;
        QByteArray b;  // COLINFO
        u16(b, c);
        u16(b, c);
        u16(b, std::clamp(int(std::lround(px / 7.0 * 256)), 0, 255 * 256));
        u16(b, kFirstCellXf);
        // A width of zero or less also sets the hidden flag.
        u16(b, sh.colWidth(c) <= 0 ? 0x0001 : 0);
        u16(b, 0);
        record(out, 0x007D, b);
    }
    // Cells first, so that the used area is known for DIMENSIONS.
    std::vector<QByteArray> rowRecords(size_t(std::max(rows, 0)));
    // -1 means that no cell has been seen; DIMENSIONS below then becomes an empty area of zeros.
    int rMin = -1, rMax = -1, cMin = -1, cMax = -1;
    std::vector<QByteArray> rowCells(size_t(std::max(rows, 0)));
    // Top-left cells of merged ranges, keyed as row * 256 + column: row 2, column 3 is 515. Such a
    // cell gets a record even when it has no value and the default style.
    QSet<qint64> mergedCorners;
    for (const Range& m : sh.merges) mergedCorners.insert(qint64(m.r1) * kMaxCols + m.c1);
    for (int r = 0; r < rows && error.isEmpty(); ++r) {
        const Row& row = sh.rows[size_t(r)];
        // Inside this loop first is the row's first written column and hides the parameter of the
        // same name, which WINDOW2 needs again after the loop.
        int first = -1, last = -1;
        QByteArray& rc = rowCells[size_t(r)];
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const Cell& cell = row.cells[size_t(c)];
            const bool corner = mergedCorners.contains(qint64(r) * kMaxCols + c);
            if (cell.value.isNull() && cell.style == 0 && !corner) continue;
            const int ixfe = xf(sh, cell.style);
            QByteArray b;
            u16(b, r);
            u16(b, c);
            u16(b, ixfe);
            // Integers are stored as doubles too. A value of another type, such as a bool, goes
            // out as its toString() text, or as BLANK if that text is empty.
            if (cell.value.typeId() == QMetaType::Double || cell.value.typeId() == QMetaType::Int ||
                cell.value.typeId() == QMetaType::LongLong) {
                f64(b, cell.value.toDouble());
                record(rc, 0x0203, b);  // NUMBER
            } else if (!cell.value.isNull() && !cell.value.toString().isEmpty()) {
                const QString text = cell.value.toString();
                if (text.size() > kMaxText) {
                    error = QStringLiteral("the text of %1!%2 has %3 characters, more than an .xls cell holds")
                                .arg(sh.name, columnName(c) + QString::number(r + 1))
                                .arg(text.size());
                    // Leaves only the column loop; the row loop stops because its condition tests
                    // error, and the partial records are dropped by the return after it.
                    break;
                }
                u32(b, quint32(sst(text)));
                record(rc, 0x00FD, b);  // LABELSST
            } else {
                record(rc, 0x0201, b);  // BLANK
            }
            if (first < 0) first = c;
            last = c;
        }
        // A height of 0 counts as set; only a negative one means the sheet's default. A row with
        // neither cells nor its own height gets no ROW record.
        const bool custom = row.height >= 0;
        if (first < 0 && !custom) continue;
        QByteArray b;  // ROW
        u16(b, r);
        u16(b, first < 0 ? 0 : first);
        // One past the last written column: cells in columns 2 to 5 are stored as 2 and 6.
        u16(b, first < 0 ? 0 : last + 1);
        u16(b, std::clamp(int(std::lround((custom ? row.height : sh.defRowHeight) * 20)), 0, 8192));
        u16(b, 0);
        u16(b, 0);
        // Bit 0x0040 marks a height set by hand, and the upper half names the default cell format
        // 15. A row with its own height gets 0x000F0140.
        u32(b, 0x0100 | (custom ? 0x0040 : 0) | (quint32(kFirstCellXf) << 16));
        rowRecords[size_t(r)] = b;
        if (first >= 0) {
            if (rMin < 0) rMin = r;
            rMax = r;
            cMin = cMin < 0 ? first : std::min(cMin, first);
            cMax = std::max(cMax, last);
        }
    }
    if (!error.isEmpty()) return {};
    {
        QByteArray b;  // DIMENSIONS
        // First row and column inclusive, last ones exclusive, hence the + 1. Rows that have only
        // a height do not widen the area.
        u32(b, quint32(std::max(rMin, 0)));
        u32(b, quint32(rMax + 1));
        u16(b, std::max(cMin, 0));
        u16(b, cMax + 1);
        u16(b, 0);
        record(out, 0x0200, b);
    }
    // Rows in blocks of 32: the block's ROW records, then its cells.
    for (int start = 0; start < rows; start += 32) {
        const int end = std::min(rows, start + 32);
        for (int r = start; r < end; ++r)
            if (!rowRecords[size_t(r)].isEmpty()) record(out, 0x0208, rowRecords[size_t(r)]);
        for (int r = start; r < end; ++r) out.append(rowCells[size_t(r)]);
    }
    {
        QByteArray b;                     // WINDOW2
        u16(b, first ? 0x06B6 : 0x00B6);  // only the first sheet is selected and shown
        u16(b, 0);
        u16(b, 0);
        u16(b, 64);
        u16(b, 0);
        u16(b, 0);
        u16(b, 0);
        u16(b, 0);
        u16(b, 0);
        record(out, 0x023E, b);
    }
    std::vector<Range> merges;
    // Ranges of a single cell and ranges that reach outside the grid are left out.
    for (const Range& m : sh.merges)
        if (m.r2 < kMaxRows && m.c2 < kMaxCols && (m.r2 > m.r1 || m.c2 > m.c1)) merges.push_back(m);
    // 1026 ranges of 8 bytes plus the count take 8210 bytes, which fits in one record. A sheet
    // with 2000 merges gets two records, of 1026 and 974.
    for (size_t at = 0; at < merges.size(); at += 1026) {
        const size_t n = std::min<size_t>(1026, merges.size() - at);
        QByteArray b;  // MERGECELLS
        u16(b, int(n));
        for (size_t i = at; i < at + n; ++i) {
            u16(b, merges[i].r1);
            u16(b, merges[i].r2);
            u16(b, merges[i].c1);
            u16(b, merges[i].c2);
        }
        record(out, 0x00E5, b);
    }
    record(out, 0x000A, {});
    return out;
}

// SST with CONTINUE records for a long table (a text is never split inside its header, and
// its continued part starts with its option byte again), then EXTSST.
void Builder::sstRecords(QByteArray& out) {
    // Strings per EXTSST entry, at least 8 and rounded up so that there are at most 127 entries:
    // 2000 strings give 16 per entry and 125 entries. EXTSST therefore fits in one record.
    const int bucket = std::max(8, (int(strings.size()) + 126) / 127);
    QByteArray ext;
    u16(ext, bucket);
    QByteArray cur;
    u32(cur, quint32(stringTotal));
    u32(cur, quint32(strings.size()));
    int type = 0x00FC;
    // The first record goes out as SST; switching the type here makes the later ones CONTINUE.
    const auto flush = [&] {
        record(out, type, cur);
        type = 0x003C;
        cur.clear();
    };
    for (int i = 0; i < strings.size(); ++i) {
        const QString& s = strings[i];
        // Needs room for the 3 header bytes and, unless the text is empty, one character. This
        // keeps the header whole and never leaves it alone at the end of a record.
        if (cur.size() + 3 + (s.isEmpty() ? 0 : 2) > kMaxRecord) flush();
        if (i % bucket == 0) {
            // The string's position in the whole stream, then its position within the current
            // record counted from the record header. This must come after the flush above, which
            // moves both, and it relies on out starting at offset 0 of the stream.
            u32(ext, quint32(out.size() + 4 + cur.size()));
            u16(ext, int(4 + cur.size()));
            u16(ext, 0);
        }
        u16(cur, int(s.size()));
        u8(cur, 1);
        int done = 0;
        while (done < s.size()) {
            // Room in whole characters, so a record may end one byte short. A text of 10000
            // characters at the start of the table is split into 4106, 4111 and 1783: the first
            // record also holds 11 bytes of counts and header, each continuation one option byte.
            const int room = (kMaxRecord - int(cur.size())) / 2;
            if (room <= 0) {
                flush();
                u8(cur, 1);
                continue;
            }
            const int n = std::min(room, int(s.size()) - done);
            utf16(cur, s.mid(done, n));
            done += n;
        }
    }
    // Writes the last part, and for a workbook without texts an SST with both counts 0.
    flush();
    record(out, 0x00FF, ext);
}

// Needs the finished sheets: their names, their sizes in the same order, and the tables filled by
// sheetStream. The result must stand at the very start of the stream, because the offsets in it
// count from there.
QByteArray Builder::globals(const QStringList& names, const std::vector<int>& sheetSizes) {
    QByteArray out;
    record(out, 0x0809, bof(0x0005));
    record(out, 0x00E1, u16Data(0x04B0));  // INTERFACEHDR
    record(out, 0x00C1, u16Data(0));       // MMS
    record(out, 0x00E2, {});               // INTERFACEEND
    record(out, 0x0042, u16Data(0x04B0));  // CODEPAGE: UTF-16
    record(out, 0x0161, u16Data(0));       // DSF
    record(out, 0x0019, u16Data(0));       // WINDOWPROTECT
    record(out, 0x0012, u16Data(0));       // PROTECT
    record(out, 0x0013, u16Data(0));       // PASSWORD
    {
        QByteArray b;  // WINDOW1
        // The 0, 0, 1 near the end are the active sheet, the first visible tab and the number of
        // selected tabs; they agree with WINDOW2, where only the first sheet is selected.
        for (int v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258}) u16(b, v);
        record(out, 0x003D, b);
    }
    record(out, 0x0040, u16Data(0));  // BACKUP
    record(out, 0x008D, u16Data(0));  // HIDEOBJ
    record(out, 0x0022, u16Data(0));  // DATEMODE: 1900
    record(out, 0x000E, u16Data(1));  // PRECISION
    record(out, 0x00DA, u16Data(0));  // BOOKBOOL

    // Writing the fonts and cell XFs below may replace colours in it, so its record can only be
    // written after both.
    Palette palette;
    for (const Font& f : fonts) {
        QByteArray b;  // FONT
        // Twentieths of a point, at least 1 point: size 11 becomes 220.
        u16(b, std::clamp(int(std::lround(f.size * 20)), 20, 8191));
        u16(b, (f.bold ? 0x0001 : 0) | (f.italic ? 0x0002 : 0));  // bit 0 mirrors the weight for older readers
        u16(b, f.color < 0 ? kAutoColor : palette.index(f.color));
        u16(b, f.bold ? 700 : 400);
        u16(b, 0);
        u8(b, f.underline ? 1 : 0);
        u8(b, 0);
        bool wide = false;
        for (QChar ch : f.name) wide = wide || ch.unicode() > 0xFF;
        u8(b, wide ? 128 : 0);  // SHIFTJIS_CHARSET for the Japanese faces
        u8(b, 0);
        b.append(unicodeString(f.name.left(31), true));
        record(out, 0x0031, b);
    }
    // The eight currency and accounting formats every workbook of the format carries
    // (as a Japanese spreadsheet program writes them), then the sheets' own.
    static const std::pair<int, const char*> standard[] = {
        {5, "\"¥\"#,##0;\"¥\"\\-#,##0"},
        {6, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0"},
        {7, "\"¥\"#,##0.00;\"¥\"\\-#,##0.00"},
        {8, "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00"},
        {42, "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ "},
        {41, "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ "},
        {44, "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ "},
        {43, "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ "},
    };
    for (const auto& [id, text] : standard) {
        QByteArray b;  // FORMAT
        u16(b, id);
        b.append(unicodeString(QString::fromUtf8(text)));
        record(out, 0x041E, b);
    }
    for (int i = 0; i < formats.size(); ++i) {
        QByteArray b;  // FORMAT
        u16(b, 164 + i);
        b.append(unicodeString(formats[i]));
        record(out, 0x041E, b);
    }
    // Positions 0 to 3 stay as they are, while position 4 is written as 5, position 5 as 6 and so
    // on.
    const auto fontRef = [](int i) { return i < 4 ? i : i + 1; };  // font index 4 does not exist
    // The number of these must stay kFirstCellXf, or the indexes already stored in the cells would
    // point at the wrong formats.
    for (int i = 0; i < kFirstCellXf; ++i) {
        QByteArray b;  // style XFs
        u16(b, 0);
        u16(b, 0);
        u16(b, 0xFFF5);
        u8(b, 0x20);
        u8(b, 0);
        u8(b, 0);
        u8(b, i == 0 ? 0 : 0xF4);
        u32(b, 0);
        u32(b, 0);
        u16(b, 0x20C0);
        record(out, 0x00E0, b);
    }
    for (const Xf& x : xfs) {
        const Style& s = x.s;
        QByteArray b;  // cell XF
        u16(b, fontRef(x.font));
        u16(b, x.format);
        u16(b, 0x0001);
        const int horz = std::clamp(s.hAlign, 0, 3);
        // The file counts 0 for top, 1 for centre and 2 for bottom; a vAlign other than 1 or 2
        // gives bottom.
        const int vert = s.vAlign == 1 ? 0 : s.vAlign == 2 ? 1 : 2;
        // Horizontal alignment in the low bits, wrap in bit 3, vertical from bit 4: hAlign 2 with
        // wrap and vAlign 2 gives 0x1A.
        u8(b, horz | (s.wrap ? 0x08 : 0) | (vert << 4));
        u8(b, 0);
        u8(b, s.shrink ? 0x10 : 0);
        u8(b, 0xFC);
        const quint32 l = lineCode(s.border[Left]), t = lineCode(s.border[Top]);
        const quint32 r = lineCode(s.border[Right]), btm = lineCode(s.border[Bottom]);
        // Four line codes of 4 bits, then the left and right colours, 7 bits each. A side without
        // a line keeps colour 0. Thin lines on all four sides give 0x04081111.
        u32(b,
            l | (r << 4) | (t << 8) | (btm << 12) | (quint32(l ? kBlack : 0) << 16) | (quint32(r ? kBlack : 0) << 23));
        const quint32 fill = s.fill >= 0 ? 1 : 0;
        // Top and bottom line colours, then the fill pattern from bit 26, where 1 is solid. The
        // fill colour itself is the foreground colour in the next field.
        u32(b, quint32(t ? kBlack : 0) | (quint32(btm ? kBlack : 0) << 7) | (fill << 26));
        // 64 and 65 are the system's default foreground and background. Without a fill the field
        // is 0x20C0, the same as in the style XFs.
        const int fore = s.fill >= 0 ? palette.index(s.fill) : 64;
        u16(b, fore | (65 << 7));
        record(out, 0x00E0, b);
    }
    {
        QByteArray b;  // STYLE "Normal"
        u16(b, 0x8000);
        u8(b, 0);
        u8(b, 0xFF);
        record(out, 0x0293, b);
    }
    record(out, 0x0092, palette.record());
    std::vector<int> offsetAt;
    for (const QString& name : names) {
        // Remembers where the record's data will start, past its 4-byte header, since the sheet
        // offset is the first field there.
        offsetAt.push_back(int(out.size()) + 4);
        QByteArray b;  // BOUNDSHEET, its offset set below
        u32(b, 0);
        u8(b, 0);
        u8(b, 0);
        b.append(unicodeString(name, true));
        record(out, 0x0085, b);
    }
    record(out, 0x008C, [] {  // COUNTRY: Japan
        QByteArray b;
        u16(b, 81);
        u16(b, 81);
        return b;
    }());
    sstRecords(out);
    record(out, 0x000A, {});
    // The sheets can be located only now that the size of the globals is final. With globals of
    // 3000 bytes and sheets of 1000 and 500, the offsets are 3000 and 4000.
    quint32 at = quint32(out.size());
    for (size_t i = 0; i < offsetAt.size(); ++i) {
        for (int k = 0; k < 4; ++k) out[offsetAt[i] + k] = char((at >> (8 * k)) & 0xFF);
        at += quint32(sheetSizes[i]);
    }
    return out;
}

}  // namespace biff

using namespace biff;

// Returns the whole workbook stream, or an empty array with the reason in error. The order
// matters: base font, default XF, sheets, and the globals last, although they are placed first.
QByteArray biff8Stream(const Workbook& wb, QString* error) {
    Builder b{wb};
    // Font 0 is the first sheet's font: what a cell without a format of its own shows.
    Font base;
    if (!wb.sheets.empty()) {
        base.name = wb.sheets.front().fontName;
        base.size = wb.sheets.front().fontSize;
    } else {
        base.name = QStringLiteral("ＭＳ Ｐゴシック");
    }
    b.font(base);
    // XF 15, the default cell format that rows and columns name, exists in every workbook.
    if (!wb.sheets.empty()) b.xf(wb.sheets.front(), 0);
    QStringList names;
    QSet<QString> used;
    std::vector<QByteArray> sheets;
    std::vector<int> sizes;
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
        sheets.push_back(b.sheetStream(wb.sheets[i], i == 0));
        if (!b.error.isEmpty()) {
            if (error) *error = b.error;
            return {};
        }
        sizes.push_back(int(sheets.back().size()));
        names << sheetName(wb.sheets[i].name, used);
    }
    if (wb.sheets.empty()) {
        // a workbook has at least one sheet
        Sheet empty;
        empty.name = QStringLiteral("Sheet1");
        // The call above was skipped for lack of a sheet, so the default format 15 is created
        // here, before the columns and rows can name it.
        b.xf(empty, 0);
        sheets.push_back(b.sheetStream(empty, true));
        sizes.push_back(int(sheets.back().size()));
        names << empty.name;
    }
    QByteArray out = b.globals(names, sizes);
    for (const QByteArray& s : sheets) out.append(s);
    return out;
}

bool writeXls(const Workbook& wb, const QString& path, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QByteArray stream = biff8Stream(wb, error);
    // biff8Stream has already filled in error, so fail() is not used here, as it would overwrite
    // the reason.
    if (stream.isEmpty()) return false;
    static std::once_flag once;
    // Runs the library's setup once per process, even when several threads export at the same
    // time.
    std::call_once(once, [] { gsf_init(); });
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    const QByteArray tmpName = QFile::encodeName(tmp);
    GError* gerr = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(tmpName.constData(), &gerr);
    if (!sink) {
        const QString why = QString::fromUtf8(gerr ? gerr->message : "cannot create the file");
        if (gerr) g_error_free(gerr);
        return fail(why + QStringLiteral(": ") + tmp);
    }
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    g_object_unref(sink);  // the compound file holds it
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    // With no child the write is skipped and ok becomes false.
    bool ok =
        child && gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
    if (child) {
        // The close stands before && so that it runs even after a failed write. The child must be
        // closed before its container, and a failed close counts as a failed export.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (!ok) {
        QFile::remove(tmp);
        return fail(QStringLiteral("the workbook could not be written: ") + tmp);
    }
    // rename() replaces an older file in one step, so it is never lost on a failure
    if (std::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return fail(QStringLiteral("cannot rename to ") + path);
    }
    return true;
}

// The suffix is what follows the last dot, in upper or lower case: "a.b.XLS" goes to writeXls.
// Another suffix, or none, gives .xlsx content under the path as it stands.
bool writeWorkbookFile(const Workbook& wb, const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) return writePdf(wb, path, error);
    if (suffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0) return writeXls(wb, path, error);
    return writeXlsx(wb, path, error);
}

}  // namespace bokla::xls
