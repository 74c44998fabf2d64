/*
 * Turns sheet data or hand-built records into the bytes of a workbook file, all in memory. Cells
 * go through biff, which lays out one stream of typed, length-prefixed records, and compound then
 * wraps that stream in sectors with a header, an allocation table and a directory. The free
 * functions in the biff namespace build single records, and book8 joins them into a stream that
 * still has to go through compound to become a file. Both routes must know absolute stream
 * offsets, because the globals at the front point to where each sheet begins. No state is kept
 * between calls.
 */
#pragma once
// A small writer of ".xls" workbooks (BIFF8 in a compound file) for the roster tests: text
// cells through the shared string table, number cells, one or more sheets; or any stream of
// records put in a compound file as it is. Not a general writer.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>
#include <cstring>
#include <variant>

namespace bokla::test {

struct XlsSheet {
    QString name;
    // rows of cells; a cell is a text, a number (double) or empty (std::monostate)
    QVector<QVector<std::variant<std::monostate, QString, double>>> rows;
};

class XlsWriter {
public:
    static QByteArray workbook(const QVector<XlsSheet>& sheets) { return compound(biff(sheets)); }

    // One stream "Workbook" ("Book" for older workbooks) in 512-byte sectors, kept at 4096
    // bytes or more so that it lives in the ordinary sectors and no mini stream is needed.
    static QByteArray compound(QByteArray stream, const QString& name = QStringLiteral("Workbook"));

private:
    static void u8(QByteArray& b, quint8 v) { b.append(char(v)); }
    static void u16(QByteArray& b, quint16 v) {
        u8(b, quint8(v & 0xFF));
        u8(b, quint8(v >> 8));
    }
    static void u32(QByteArray& b, quint32 v) {
        u16(b, quint16(v & 0xFFFF));
        u16(b, quint16(v >> 16));
    }
    static void utf16(QByteArray& b, const QString& s) {
        for (QChar c : s) u16(b, c.unicode());
    }
    // The length field counts the body only, so a record takes body size plus 4 bytes in the
    // stream; the offset sums elsewhere rely on that 4.
    static void record(QByteArray& out, quint16 type, const QByteArray& body) {
        u16(out, type);
        u16(out, quint16(body.size()));
        out += body;
    }
    static QByteArray bof(quint16 kind) {
        QByteArray b;
        u16(b, 0x0600);
        u16(b, kind);
        u16(b, 0x0DBB);
        u16(b, 0x07CC);
        u32(b, 0);
        u32(b, 0x06);
        return b;
    }

    static QByteArray biff(const QVector<XlsSheet>& sheets) {
        // Texts are gathered sheet by sheet, row by row, cell by cell. The cell loop further down
        // must walk in this same order, since it numbers the texts just by counting.
        QStringList sst;
        for (const auto& s : sheets)
            for (const auto& r : s.rows)
                for (const auto& c : r)
                    if (auto* t = std::get_if<QString>(&c)) sst << *t;
        QByteArray globals;
        record(globals, 0x0809, bof(0x0005));
        QByteArray cp;
        u16(cp, 1200);
        record(globals, 0x0042, cp);
        // sheet offsets are patched once the globals' size is known
        QVector<int> patch;
        for (const auto& s : sheets) {
            QByteArray b;
            // A placeholder for the sheet's stream offset, overwritten once the sheet's start is
            // known.
            u32(b, 0);
            u8(b, 0);
            u8(b, 0);
            u8(b, quint8(s.name.size()));
            // Marks the name as 16-bit characters, matching utf16 below; the count before it is in
            // characters, not bytes.
            u8(b, 1);
            utf16(b, s.name);
            // Taken before the record is appended: the 4 skips its type and length, so the
            // position is that of the offset field itself.
            patch << globals.size() + 4;
            record(globals, 0x0085, b);
        }
        QByteArray sstBody;
        // Total uses and distinct entries are the same number because repeated texts are not
        // merged: two cells with "Ann" give two entries.
        u32(sstBody, quint32(sst.size()));
        u32(sstBody, quint32(sst.size()));
        for (const QString& t : sst) {
            u16(sstBody, quint16(t.size()));
            u8(sstBody, 1);
            utf16(sstBody, t);
        }
        // Each text costs 3 bytes plus 2 per character, after 8 bytes of counts; "Ann" takes 9.
        Q_ASSERT(sstBody.size() <= 8224);  // no CONTINUE records here
        record(globals, 0x00FC, sstBody);
        record(globals, 0x000A, {});

        QByteArray out = globals;
        int sstIndex = 0;
        for (int si = 0; si < sheets.size(); ++si) {
            const quint32 at = quint32(out.size());
            // The globals sit at the start of out, so positions noted in globals hold here too.
            // The offset is that of the sheet's opening record, which is why it is read before
            // that record is written.
            qToLittleEndian<quint32>(at, out.data() + patch[si]);
            record(out, 0x0809, bof(0x0010));
            int cols = 0;
            // Rows may differ in length; the widest sets the column bound, which like the row
            // bound is one past the last index.
            for (const auto& r : sheets[si].rows) cols = qMax(cols, int(r.size()));
            QByteArray dim;
            u32(dim, 0);
            u32(dim, quint32(sheets[si].rows.size()));
            u16(dim, 0);
            u16(dim, quint16(cols));
            u16(dim, 0);
            record(out, 0x0200, dim);
            for (int r = 0; r < sheets[si].rows.size(); ++r) {
                const auto& row = sheets[si].rows[r];
                for (int c = 0; c < row.size(); ++c) {
                    QByteArray b;
                    u16(b, quint16(r));
                    u16(b, quint16(c));
                    u16(b, 0);
                    // An empty cell matches neither branch and writes no record, leaving a gap in
                    // the grid.
                    if (std::holds_alternative<QString>(row[c])) {
                        u32(b, quint32(sstIndex++));
                        record(out, 0x00FD, b);
                    } else if (auto* d = std::get_if<double>(&row[c])) {
                        quint64 bits;
                        // Copies the bit pattern of the double, which is then written low half
                        // first to give a little-endian 8-byte value.
                        std::memcpy(&bits, d, 8);
                        u32(b, quint32(bits & 0xFFFFFFFFu));
                        u32(b, quint32(bits >> 32));
                        record(out, 0x0203, b);
                    }
                }
            }
            record(out, 0x000A, {});
        }
        return out;
    }

    // Sectors are numbered from 0 after the 512-byte header: allocation table first, then the
    // stream, then one directory sector. A stream of 4096 bytes or less gives 8 data sectors and 1
    // table sector, so data starts at sector 1, the directory is sector 9 and the file has 5632
    // bytes.
    static QByteArray compoundImpl(QByteArray stream, const QString& name) {
        // The length the directory reports: it includes the padding up to 4096 but not the later
        // rounding to whole sectors. A 5000-byte stream is listed as 5000 and fills 10 sectors,
        // 5120 bytes.
        const quint32 size = quint32(qMax<qsizetype>(stream.size(), 4096));
        stream.append(QByteArray(int(size) - stream.size(), '\0'));
        const int dataSectors = (stream.size() + 511) / 512;
        stream.append(QByteArray(dataSectors * 512 - stream.size(), '\0'));
        int fatSectors = 1;
        while (fatSectors * 128 < fatSectors + dataSectors + 1) ++fatSectors;
        // The header has room for 109 table sector numbers, and no further list of them is
        // written.
        Q_ASSERT(fatSectors <= 109);
        const quint32 firstData = quint32(fatSectors);
        const quint32 dirSector = firstData + quint32(dataSectors);
        QByteArray h;
        h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        h.append(QByteArray(16, '\0'));
        u16(h, 0x003E);
        u16(h, 0x0003);
        u16(h, 0xFFFE);
        u16(h, 9);
        u16(h, 6);
        h.append(QByteArray(6, '\0'));
        u32(h, 0);
        u32(h, quint32(fatSectors));
        u32(h, dirSector);
        u32(h, 0);
        u32(h, 4096);
        u32(h, 0xFFFFFFFE);
        u32(h, 0);
        u32(h, 0xFFFFFFFE);
        u32(h, 0);
        // The table sectors are numbers 0 upwards; unused slots are marked free. These 436 bytes
        // bring the header to exactly 512.
        for (int i = 0; i < 109; ++i) u32(h, i < fatSectors ? quint32(i) : 0xFFFFFFFF);
        QByteArray fat;
        for (int i = 0; i < fatSectors; ++i) u32(fat, 0xFFFFFFFD);
        // Each data sector names the next one and the last holds the end-of-chain mark.
        for (int i = 0; i < dataSectors; ++i) u32(fat, i + 1 < dataSectors ? firstData + quint32(i) + 1 : 0xFFFFFFFE);
        u32(fat, 0xFFFFFFFE);
        while (fat.size() < fatSectors * 512) u32(fat, 0xFFFFFFFF);
        // Builds one 128-byte directory entry, so four fill a sector. A name can have at most 31
        // characters, as it shares 64 bytes with its terminator. The stored name length is in
        // bytes and counts the terminator: "Workbook" gives 18.
        auto entry = [](const QString& name, quint8 type, quint32 child, quint32 start, quint32 len) {
            QByteArray e;
            if (!name.isEmpty()) {
                utf16(e, name);
                u16(e, 0);
            }
            e.append(QByteArray(64 - e.size(), '\0'));
            u16(e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
            u8(e, type);
            u8(e, name.isEmpty() ? 0 : 1);
            u32(e, 0xFFFFFFFF);
            u32(e, 0xFFFFFFFF);
            u32(e, child);
            e.append(QByteArray(16 + 4 + 16, '\0'));
            u32(e, start);
            u32(e, len);
            u32(e, 0);
            return e;
        };
        // The root's child is entry 1, the stream; the two blank entries only fill up the sector.
        QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0);
        dir += entry(name, 2, 0xFFFFFFFF, firstData, size);
        dir += entry(QString(), 0, 0xFFFFFFFF, 0, 0);
        dir += entry(QString(), 0, 0xFFFFFFFF, 0, 0);
        return h + fat + stream + dir;
    }
};

// Records of a BIFF8 stream, for workbooks that hold what the writer above does not.
namespace biff {
inline QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
inline QByteArray le32(quint32 v) { return le16(quint16(v)) + le16(quint16(v >> 16)); }
inline QByteArray f64(double d) {
    quint64 b;
    std::memcpy(&b, &d, 8);
    return le32(quint32(b)) + le32(quint32(b >> 32));
}
inline QByteArray rec(quint16 type, const QByteArray& body) { return le16(type) + le16(quint16(body.size())) + body; }
inline QByteArray cellHead(int row, int col, int xf = 0) {
    return le16(quint16(row)) + le16(quint16(col)) + le16(quint16(xf));
}
// A BIFF8 text: 16-bit count, option byte, characters of one byte when they all fit
inline QByteArray text8(const QString& t, bool shortCount = false) {
    // One character above 255 switches the whole text to two bytes each; the count stays in
    // characters either way.
    bool narrow = true;
    for (QChar c : t) narrow = narrow && c.unicode() < 256;
    QByteArray b = shortCount ? QByteArray(1, char(t.size())) : le16(quint16(t.size()));
    b += char(narrow ? 0 : 1);
    for (QChar c : t) b += narrow ? QByteArray(1, char(c.unicode())) : le16(c.unicode());
    return b;
}
inline QByteArray bof(quint16 version, quint16 kind) {
    return rec(0x0809, le16(version) + le16(kind) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
}
// The value is written as given, so the caller passes it already in RK encoding.
inline QByteArray rk(int row, int col, quint32 v) { return rec(0x027E, cellHead(row, col) + le32(v)); }
inline QByteArray number(int row, int col, double d, int xf = 0) {
    return rec(0x0203, cellHead(row, col, xf) + f64(d));
}
// FORMULA with an 8-byte result, flags, chain and a one-byte formula (a constant is enough)
inline QByteArray formula(int row, int col, const QByteArray& result) {
    // The result comes as 8 ready bytes, from f64 for a number or from special for other kinds.
    // The formula's length of 3 covers a token byte and its 16-bit operand, the constant 1.
    return rec(0x0006, cellHead(row, col) + result + le16(0) + le32(0) + le16(3) + QByteArray("\x1E\x01\x00", 3));
}
inline QByteArray special(quint8 kind, quint8 value) {
    // The closing 0xFFFF sits in the top bytes of the 8-byte result, which tells a reader that it
    // is not a plain number; the kind is then in byte 0 and the value in byte 2.
    return QByteArray(1, char(kind)) + char(0) + char(value) + QByteArray(3, '\0') + le16(0xFFFF);
}

// A BIFF8 workbook of one sheet "S" whose records are given, with the globals given before
// the sheet list (formats, styles, shared strings).
inline QByteArray book8(const QByteArray& sheet, const QByteArray& globals = {},
                        const QString& name = QStringLiteral("S")) {
    QByteArray head = bof(0x0600, 5) + globals;
    // Built with a zero offset just to measure it, since the offset's value does not change the
    // size.
    const QByteArray bound = rec(0x0085, le32(0) + char(0) + char(0) + text8(name, true));
    // The 4 is the empty end record that closes the globals. With no extra globals and the name
    // "S" this is 20 + 13 + 4 = 37, where the sheet's opening record starts.
    const quint32 at = quint32(head.size() + bound.size() + 4);
    QByteArray b = rec(0x0085, le32(at) + char(0) + char(0) + text8(name, true));
    return head + b + rec(0x000A, {}) + bof(0x0600, 0x10) + sheet + rec(0x000A, {});
}

}  // namespace biff

inline QByteArray XlsWriter::compound(QByteArray stream, const QString& name) { return compoundImpl(stream, name); }

}  // namespace bokla::test
