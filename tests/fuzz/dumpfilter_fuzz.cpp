// The dump filter: dumps of older servers come from backup archives users restore.
#include <QByteArray>
#include <QList>

#include "platform/archive/DumpFilter.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(dumpfilter) {
    const QByteArray dump(reinterpret_cast<const char*>(data), qsizetype(size));
    bokla::archive::DumpFilter filter;
    for (const QByteArray& line : dump.split('\n')) filter.line(line.endsWith('\r') ? line.chopped(1) : line);
    filter.changed();
    bokla::archive::dumpIsComplete(dump);
    return 0;
}
