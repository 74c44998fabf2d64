// The table dumps of older backups: files inside archives that users pick for conversion.
#include <QByteArray>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/migrate/V5Dump.h"

BOKLA_FUZZ_TARGET(v5_dump) {
    using namespace bokla::migrate;
    const QStringList lines = cfDumpLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString table = cfDumpTableName(lines);
    try {
        cpReadDumpRows(table, lines, [](const TDumpRow& row) {
            for (const QString& v : row.v) fDecodeYenEscape(v);
        });
    } catch (const TDumpError&) {}
    return 0;
}
