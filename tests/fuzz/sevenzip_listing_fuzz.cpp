// Fuzz target: the console archiver's technical listing of an outside archive, as the
// extraction of a TOOLi-S package or a backup checks it before anything is unpacked
// (`archive::TSevenZipListingCheck`, `checkSevenZipListing`): an entry taken never leads out
// of the output folder, the caps hold, and the check a line at a time gives the verdict of
// the whole listing.
#include <cstddef>
#include <cstdint>

#include <QDir>

#include "platform/archive/SevenZip.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(sevenzip_listing) {
    using namespace bokla::archive;
    if (size < 1) return 0;
    TArchiveLimits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    limits.maxEntries = 64;
    const bool flat = data[0] & 1;
    const QString listing = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString out = QStringLiteral("/unpack/here");
    const TSevenZipListing whole = checkSevenZipListing(listing, flat, out, limits);

    TSevenZipListingCheck check(flat, out, limits);
    qsizetype start = 0;
    for (qsizetype nl; (nl = listing.indexOf(QLatin1Char('\n'), start)) >= 0; start = nl + 1)
        if (!check.line(QStringView(listing).mid(start, nl - start))) break;
    if (check.finish().verdict == TSevenZipListing::Fits) check.line(QStringView(listing).mid(start));
    const TSevenZipListing& lines = check.finish();
    if (lines.verdict != whole.verdict || lines.files != whole.files || lines.unsafePath != whole.unsafePath)
        __builtin_trap();

    if (whole.verdict != TSevenZipListing::Fits && !whole.files.isEmpty()) __builtin_trap();
    if (whole.files.size() > limits.maxEntries) __builtin_trap();
    if (whole.verdict == TSevenZipListing::Unsafe && isSafeEntryName(whole.unsafePath)) __builtin_trap();
    for (const QString& f : whole.files) {
        const QString at = QDir::cleanPath(f);
        if (at != out && !at.startsWith(out + QLatin1Char('/'))) __builtin_trap();
        if (flat && at.mid(out.size() + 1).contains(QLatin1Char('/'))) __builtin_trap();
    }
    return 0;
}
