// Fuzz target: the table of contents of an outside ZIP archive as the restore of a backup, the
// MARC package restore and the TOOLi-S package read it before anything is unpacked
// (`archive::zipEntryNames` within the entry cap, `archive::isSafeEntryName`): a name taken as
// safe never leads out of the folder it would be unpacked into.
#include <cstddef>
#include <cstdint>

#include <QDir>
#include <QFile>

#include "platform/archive/Zip.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/SmallCapsHome.h"

BOKLA_FUZZ_TARGET(archive_names) {
    using namespace bokla::archive;
    const QTemporaryDir& h = bokla::fuzz::smallCapsHome();
    const QString arc = h.filePath(QStringLiteral("backup.zip"));
    {
        QFile f(arc);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QStringList names;
    const ZipStatus s = zipEntryNames(arc, names);
    if (s != ZipStatus::Ok && !names.isEmpty()) __builtin_trap();
    if (names.size() > 64) __builtin_trap();  // the entry cap of the small-caps home
    const QString base = QStringLiteral("/unpack/here");
    for (const QString& name : names) {
        if (!isSafeEntryName(name)) continue;
        QString n = name;
        n.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Also as the unpacking joins it (QDir reads a leading ":" as a resource path).
        for (const QString& joined : {base + QLatin1Char('/') + n, QDir(base).filePath(n)}) {
            const QString at = QDir::cleanPath(joined);
            if (at != base && !at.startsWith(base + QLatin1Char('/'))) __builtin_trap();
        }
    }
    return 0;
}
