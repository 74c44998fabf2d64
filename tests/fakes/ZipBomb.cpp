/*
 * Writes ZIP archives whose entries unpack to far more than the file holds, and reads the
 * process's peak memory from /proc. writeZipBomb compresses each block once through deflateBlock,
 * writes the packed bytes again and again behind a local header, and keeps only the central
 * directory in memory until the entries are out. To measure some work, call resetPeakRss first,
 * then do the work, then call peakRssKb.
 */
#include "tests/fakes/ZipBomb.h"

#include <zlib.h>

#include <QFile>
#include <utility>
#include <stdexcept>

namespace bokla::fakes {

namespace {
// Appends the low bytes of v, lowest first, as ZIP stores numbers: v = 0x0102 with bytes = 2 gives
// 02 01. Higher bytes are dropped.
void le(QByteArray& out, quint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The block as raw deflate, ended by a full flush: byte-aligned, no reference outside it.
QByteArray deflateBlock(const QByteArray& block) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    QByteArray out(int(deflateBound(&z, uLong(block.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
    z.avail_in = uInt(block.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // One call must take the whole block, so input left over counts as a failure. Z_FULL_FLUSH,
    // unlike Z_FINISH, leaves the stream open, so more copies can follow.
    if (deflate(&z, Z_FULL_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}
}  // namespace

qint64 writeZipBomb(const QString& path, const QList<TBombEntry>& entries) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the bomb");
    QByteArray central;
    for (const TBombEntry& e : entries) {
        const QByteArray packed = deflateBlock(e.block);
        // The packed copies never mark the end of the stream, so this must follow them; its two
        // bytes are the + 2 in csize.
        const QByteArray last("\x03\x00", 2);  // a final empty fixed block
        const uLong blockCrc = crc32(0L, reinterpret_cast<const Bytef*>(e.block.constData()), uInt(e.block.size()));
        uLong crc = 0;
        // Joins the CRCs without running over the repeated data. With repeats = 0 it stays 0, the
        // CRC of no bytes.
        for (qint64 i = 0; i < e.repeats; ++i) crc = crc32_combine(crc, blockCrc, z_off_t(e.block.size()));
        const quint64 csize = quint64(packed.size()) * quint64(e.repeats) + 2;
        // A declared size changes only this header field; the CRC and the data stay those of the
        // real content.
        const quint64 usize = e.declared >= 0 ? quint64(e.declared) : quint64(e.block.size()) * quint64(e.repeats);
        const quint64 offset = quint64(f.pos());
        // Version needed, flags, deflate, time, date, CRC, sizes, name length: both headers.
        auto common = [&](QByteArray& out) {
            for (const auto& [v, n] : {std::pair<quint64, int>{20, 2},
                                       {0, 2},
                                       {8, 2},
                                       {0, 2},
                                       {0x21, 2},
                                       {crc, 4},
                                       {csize, 4},
                                       {usize, 4},
                                       {quint64(e.name.size()), 2},
                                       {0, 2}})
                le(out, v, n);
        };
        QByteArray head;
        le(head, 0x04034b50, 4);
        common(head);
        head += e.name;
        f.write(head);
        for (qint64 i = 0; i < e.repeats; ++i) f.write(packed);
        f.write(last);
        le(central, 0x02014b50, 4);
        le(central, 20, 2);  // version made by
        common(central);     // ends with the extra field's length
        le(central, 0, 2);   // comment length
        le(central, 0, 2);   // disk
        le(central, 0, 2);   // internal attributes
        le(central, 0, 4);   // external attributes
        le(central, offset, 4);
        central += e.name;
    }
    const quint64 cdOffset = quint64(f.pos());
    const quint64 n = quint64(entries.size());
    f.write(central);
    const quint64 z64Offset = quint64(f.pos());
    QByteArray end;
    le(end, 0x06064b50, 4);
    // The bytes of this record that follow this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    le(end, 44, 8);
    le(end, 45, 2);
    le(end, 45, 2);
    le(end, 0, 4);
    le(end, 0, 4);
    le(end, n, 8);
    le(end, n, 8);
    le(end, quint64(central.size()), 8);
    le(end, cdOffset, 8);
    le(end, 0x07064b50, 4);
    le(end, 0, 4);
    le(end, z64Offset, 8);
    le(end, 1, 4);
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    // 0xFFFF sends the reader to the ZIP64 record: 70000 entries give 65535 here and 70000 there.
    le(end, n > 0xFFFF ? 0xFFFF : n, 2);
    le(end, n > 0xFFFF ? 0xFFFF : n, 2);
    le(end, quint64(central.size()), 4);
    le(end, cdOffset, 4);
    le(end, 0, 2);
    f.write(end);
    const qint64 size = f.pos();
    f.close();
    return size;
}

qint64 peakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line "VmHWM:   1234 kB" gives 1234; -1 means the value could not be read.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

}  // namespace bokla::fakes
