/*
 * Finds which glyphs of a PDF's embedded fonts draw the given characters and appends extended text
 * maps for them. The link is the outline key: the installed font gives character to key, the
 * embedded subset gives key to glyph index. The PDF is read by searching its text, so the code
 * depends on the layout Qt writes. Existing bytes are never changed; new objects, a
 * cross-reference section and a trailer go after them, so the old offsets stay valid.
 */
#include "platform/xlsreport/PdfText.h"

#include <zlib.h>

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QRegularExpression>
#include <QString>
#include <vector>

namespace bokla::xls {
namespace {

// Reads a big-endian number of up to four bytes. The range is not checked here, so callers test
// the size first.
quint32 be(const QByteArray& d, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | quint8(d.at(at + i));
    return v;
}

// What the embedded subset keeps of a simple glyph as it was: the number of contours and
// the bounding box (Qt rewrites the points and drops the hinting). Composite glyphs, whose
// components are renumbered, are not compared.
QByteArray outline(const QByteArray& glyph) {
    // An empty key means "cannot be matched": it covers composite glyphs (negative contour count)
    // and glyphs without contours.
    if (glyph.size() < 12 || qint16(be(glyph, 0, 2)) <= 0) return {};
    return glyph.left(10);
}

// The codes a text map already maps: the first one or two codes of each line of its
// bfrange and bfchar sections.
QSet<int> mappedCodes(const QByteArray& cmap) {
    QSet<int> codes;
    static const QRegularExpression line(QStringLiteral("^<([0-9A-Fa-f]{1,4})>\\s*<([0-9A-Fa-f]{1,8})>"));
    int section = 0;  // 1 bfrange, 2 bfchar
    for (const QByteArray& l : cmap.split('\n')) {
        const QByteArray t = l.trimmed();
        // The keyword follows a count, as in "100 beginbfchar", hence the test at the end of the
        // line.
        if (t.endsWith("beginbfrange"))
            section = 1;
        else if (t.endsWith("beginbfchar"))
            section = 2;
        else if (t.startsWith("end"))
            section = 0;
        else if (section) {
            const auto m = line.match(QString::fromLatin1(t));
            if (!m.hasMatch()) continue;
            const int first = m.captured(1).toInt(nullptr, 16);
            // In a bfrange the second code is the end of the range, so "<0003> <0010>" marks 3 to
            // 16; in a bfchar it is the text, so only the first code counts.
            const int last = section == 1 ? m.captured(2).toInt(nullptr, 16) : first;
            for (int c = first; c <= last && c <= 0xFFFF; ++c) codes.insert(c);
        }
    }
    return codes;
}

// The outline keys of a TrueType font by glyph index (empty when the tables are not sound).
std::vector<QByteArray> glyphData(const QByteArray& head, const QByteArray& maxp, const QByteArray& loca,
                                  const QByteArray& glyf) {
    std::vector<QByteArray> out;
    if (head.size() < 54 || maxp.size() < 6) return out;
    const bool longLoca = be(head, 50, 2) != 0;
    const quint32 n = be(maxp, 4, 2);
    // The table holds one offset more than there are glyphs, because a glyph ends where the next
    // one starts.
    if (loca.size() < qsizetype(n + 1) * (longLoca ? 4 : 2)) return out;
    for (quint32 g = 0; g < n; ++g) {
        // The short form stores half the offset: a stored 100 means byte 200.
        const quint32 a = longLoca ? be(loca, g * 4, 4) : be(loca, g * 2, 2) * 2;
        const quint32 b = longLoca ? be(loca, (g + 1) * 4, 4) : be(loca, (g + 1) * 2, 2) * 2;
        // One bad offset drops the whole list, since skipping a glyph would shift the indices of
        // those after it.
        if (b < a || b > quint32(glyf.size())) return {};
        out.push_back(outline(glyf.mid(a, b - a)));
    }
    return out;
}

// Reads the table directory: 16-byte records after a 12-byte header, with the tag at 0, the offset
// at 8 and the length at 12. A table reaching past the end is left out and then arrives empty in
// glyphData, which gives no glyphs for it.
std::vector<QByteArray> ttfGlyphs(const QByteArray& ttf) {
    if (ttf.size() < 12) return {};
    QHash<QByteArray, QByteArray> tables;
    const quint32 count = be(ttf, 4, 2);
    for (quint32 i = 0; i < count && 12 + 16 * (i + 1) <= quint32(ttf.size()); ++i) {
        const qsizetype rec = 12 + 16 * qsizetype(i);
        const quint32 off = be(ttf, rec + 8, 4), len = be(ttf, rec + 12, 4);
        if (quint64(off) + len <= quint64(ttf.size())) tables.insert(ttf.mid(rec, 4), ttf.mid(off, len));
    }
    return glyphData(tables.value("head"), tables.value("maxp"), tables.value("loca"), tables.value("glyf"));
}

// Gives the data only when the zlib stream reaches its end; cut or damaged input gives an empty
// result, not a partial one. The zlib call needs its "::" because this function hides that name.
QByteArray inflate(const QByteArray& in) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    QByteArray out;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Looks into the caller's bytes without copying them, so they must outlive it.
struct Pdf {
    const QByteArray& d;

    // The text of object `n` from after "n 0 obj" up to "endobj".
    QByteArray object(int n) const {
        const QByteArray tag = QByteArray::number(n) + " 0 obj";
        // The newline in front keeps object 2 from being found inside "12 0 obj".
        qsizetype at = d.indexOf("\n" + tag);
        if (at < 0) return {};
        at += tag.size() + 1;
        const qsizetype end = d.indexOf("endobj", at);
        return end < 0 ? QByteArray() : d.mid(at, end - at);
    }
    // The object number in "key 5 0 R" or "key [5 0 R]", or -1 when there is none. Only the part
    // before the stream data is searched, as binary data could match by chance.
    static int ref(const QByteArray& obj, const char* key) {
        const QRegularExpression re(QLatin1String(key) + QStringLiteral("\\s*\\[?\\s*(\\d+) 0 R"));
        const qsizetype data = obj.indexOf("stream");
        const auto m = re.match(QString::fromLatin1(data < 0 ? obj : obj.left(data)));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The decoded data of stream object n.
    QByteArray stream(int n) const {
        const QByteArray obj = object(n);
        qsizetype at = obj.indexOf("stream");
        const qsizetype end = obj.lastIndexOf("endstream");
        if (at < 0 || end < at) return {};
        at += 6;
        if (obj.mid(at, 2) == "\r\n")
            at += 2;
        else if (obj.at(at) == '\n')
            ++at;
        QByteArray data = obj.mid(at, end - at);
        const auto len =
            QRegularExpression(QStringLiteral("/Length\\s+(\\d+)\\s*[/>]")).match(QString::fromLatin1(obj.left(at)));
        // A direct /Length cuts off the line end before "endstream". A length given as a reference
        // does not match the pattern; the data then keeps that line end, which inflate ignores
        // after the end of its stream.
        if (len.hasMatch() && len.captured(1).toLongLong() <= data.size()) data.truncate(len.captured(1).toLongLong());
        return obj.left(at).contains("/FlateDecode") ? inflate(data) : data;
    }
};

// Characters above U+FFFF come out as a surrogate pair: U+20BB7 gives D842DFB7.
QByteArray utf16Hex(char32_t ch) {
    const QString s = QString::fromUcs4(&ch, 1);
    QByteArray hex;
    for (QChar c : s) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

}  // namespace

bool addSupplementaryText(QByteArray& pdf, const QSet<char32_t>& chars) {
    if (chars.isEmpty()) return true;
    const Pdf p{pdf};
    const qsizetype sx = pdf.lastIndexOf("startxref");
    const qsizetype tr = pdf.lastIndexOf("trailer");
    if (sx < 0 || tr < 0 || tr > sx) return false;
    const QString trailer = QString::fromLatin1(pdf.mid(tr, sx - tr));
    const auto size = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(trailer);
    const auto root = QRegularExpression(QStringLiteral("/Root\\s+(\\d+ \\d+ R)")).match(trailer);
    const auto info = QRegularExpression(QStringLiteral("/Info\\s+(\\d+ \\d+ R)")).match(trailer);
    // The number after "startxref" (9 letters) is the offset of the present cross-reference
    // section; the new trailer names it as /Prev.
    const qlonglong prev = pdf.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (!size.hasMatch() || !root.hasMatch() || prev <= 0) return false;

    // every Type0 font of the document: its subset's glyphs against the installed font's
    QByteArray update;
    std::vector<std::pair<int, qsizetype>> written;
    static const QRegularExpression type0(QStringLiteral("\\n(\\d+) 0 obj\\n<< /Type /Font\\n/Subtype /Type0"));
    for (auto it = type0.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const auto m = it.next();
        const QByteArray font = p.object(m.captured(1).toInt());
        const int cid = Pdf::ref(font, "/DescendantFonts"), toUnicode = Pdf::ref(font, "/ToUnicode");
        const int descriptor = cid < 0 ? -1 : Pdf::ref(p.object(cid), "/FontDescriptor");
        const int file = descriptor < 0 ? -1 : Pdf::ref(p.object(descriptor), "/FontFile2");
        const auto base =
            QRegularExpression(QStringLiteral("/BaseFont\\s*/([^\\s/>]+)")).match(QString::fromLatin1(font));
        if (toUnicode < 0 || file < 0 || !base.hasMatch()) continue;
        QFont qf;
        qf.setFamilies({base.captured(1)});
        const QRawFont raw = QRawFont::fromFont(qf);
        if (!raw.isValid()) continue;
        const std::vector<QByteArray> original =
            glyphData(raw.fontTable("head"), raw.fontTable("maxp"), raw.fontTable("loca"), raw.fontTable("glyf"));
        QHash<QByteArray, char32_t> byOutline;
        for (char32_t ch : chars) {
            const QList<quint32> g = raw.glyphIndexesForString(QString::fromUcs4(&ch, 1));
            // Index 0 is the missing-glyph box, so a character the installed font lacks is not
            // entered.
            if (g.size() == 1 && g[0] > 0 && g[0] < original.size() && !original[g[0]].isEmpty())
                byOutline.insert(original[g[0]], ch);
        }
        if (byOutline.isEmpty()) continue;
        const std::vector<QByteArray> subset = ttfGlyphs(p.stream(file));
        const QByteArray cmap = p.stream(toUnicode);
        const QSet<int> mapped = mappedCodes(cmap);
        QByteArrayList entries;
        // The subset's glyph index serves as the code in the text map: glyph 26 drawn for U+20BB7
        // gives "<001A> <D842DFB7>". Codes that already have a text keep it.
        for (size_t g = 1; g < subset.size(); ++g) {
            const auto hit = byOutline.constFind(subset[g]);
            if (hit != byOutline.constEnd() && !mapped.contains(int(g)))
                entries << "<" + QByteArray::number(qulonglong(g), 16).rightJustified(4, '0').toUpper() + "> <" +
                               utf16Hex(*hit) + ">\n";
        }
        if (entries.isEmpty()) continue;
        const qsizetype end = cmap.lastIndexOf("endcmap");
        if (end < 0) continue;
        QByteArray block;
        for (qsizetype i = 0; i < entries.size(); i += 100) {  // a bfchar block holds 100 at most
            const QByteArrayList part = entries.mid(i, 100);
            block += QByteArray::number(part.size()) + " beginbfchar\n" + part.join() + "endbfchar\n";
        }
        const QByteArray map = cmap.left(end) + block + cmap.mid(end);
        // The object keeps its number, so the new version replaces the old one for readers. Its
        // offset must be taken before its text is appended.
        written.emplace_back(toUnicode, pdf.size() + update.size());
        // The map is written uncompressed, without a /Filter, so /Length is its plain size.
        update += QByteArray::number(toUnicode) + " 0 obj\n<< /Length " + QByteArray::number(map.size()) +
                  " >>\nstream\n" + map + "\nendstream\nendobj\n";
    }
    if (written.empty()) return true;
    if (!pdf.endsWith('\n')) update.prepend('\n');
    // The newline put in front moves each recorded offset by one.
    for (auto& w : written) w.second += pdf.endsWith('\n') ? 0 : 1;
    const qsizetype xref = pdf.size() + update.size();
    // Every entry must be exactly 20 bytes, including the space before the newline; offset 51234
    // is written as 0000051234.
    update += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [obj, at] : written)
        update += QByteArray::number(obj) + " 1\n" + QByteArray::number(qlonglong(at)).rightJustified(10, '0') +
                  " 00000 n \n";
    // /Size stays as it was because no new object numbers are used.
    update += "trailer\n<< /Size " + size.captured(1).toLatin1() + " /Root " + root.captured(1).toLatin1();
    if (info.hasMatch()) update += " /Info " + info.captured(1).toLatin1();
    update +=
        " /Prev " + QByteArray::number(prev) + " >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    // The PDF changes only here, so each earlier return leaves it untouched.
    pdf += update;
    return true;
}

}  // namespace bokla::xls
