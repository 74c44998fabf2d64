// Fuzz target: an older backup (".kzp") as the converter opens it: the ZIP container, the
// password, the index of its dumps by their first lines within the caps, and every indexed
// dump read through the reading loop. Any refusal is a TDumpError.
#include <QFile>

#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/SmallCapsHome.h"
#include "tools/migrate/V5Dump.h"

BOKLA_FUZZ_TARGET(v5_archive) {
    using namespace bokla::migrate;
    const QString kzp = bokla::fuzz::smallCapsHome().filePath(QStringLiteral("old.kzp"));
    {
        QFile f(kzp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TV5Archive archive;
    try {
        // The seeds' entries open with this password, so the fuzzer gets past the check.
        archive.open(kzp, QStringLiteral("pw"));
        if (archive.tables().isEmpty()) __builtin_trap();  // an archive without a table is refused
        for (const QString& table : archive.tables()) {
            const QStringList lines = archive.read(table);
            if (lines.join(QString()).size() > (1 << 20)) __builtin_trap();  // within the text cap
            cpReadDumpRows(table, lines, [](const TDumpRow& row) {
                for (const QString& v : row.v) fDecodeYenEscape(v);
            });
        }
    } catch (const TDumpError&) {}
    return 0;
}
