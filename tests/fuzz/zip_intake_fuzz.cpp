// Fuzz target: an outside ZIP archive unpacked as a TOOLi-S package is (streamed, within
// the caps, unsafe names refused), and its first entry streamed as a restore reads a backup.
// Whatever fails leaves the folder as it was.
#include <cstddef>
#include <cstdint>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "platform/archive/Zip.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/SmallCapsHome.h"

namespace {
qint64 bytesBelow(const QString& dir, int& entries) {
    qint64 n = 0;
    entries = 0;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++entries;
        n += it.fileInfo().isFile() ? it.fileInfo().size() : 0;
    }
    return n;
}
}  // namespace

BOKLA_FUZZ_TARGET(zip_intake) {
    using namespace bokla::archive;
    const QTemporaryDir& h = bokla::fuzz::smallCapsHome();
    const QString arc = h.filePath(QStringLiteral("package.zip"));
    {
        QFile f(arc);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QTemporaryDir out(h.filePath(QStringLiteral("out-XXXXXX")));
    const ZipStatus s = zipExtractAll(arc, out.path(), QString());
    int entries = 0;
    const qint64 bytes = bytesBelow(out.path(), entries);
    if (s != ZipStatus::Ok && entries != 0) __builtin_trap();                             // a failure leaves nothing
    if (s == ZipStatus::Ok && (bytes > (8 << 20) || entries > 64 * 8)) __builtin_trap();  // within the caps
    QByteArray first;
    zipReadFirstEntry(arc, QString(), first);
    if (first.size() > (1 << 20)) __builtin_trap();
    // The seeds' AES entries open with this key, so the fuzzer gets past the key check.
    qint64 streamed = 0;
    zipStreamFirstEntry(
        arc, QStringLiteral("pw"),
        [&](const char*, qsizetype n) {
            streamed += n;
            return streamed <= (8 << 20);
        },
        true);
    return 0;
}
