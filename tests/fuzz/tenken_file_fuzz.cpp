// Inventory files from a handheld terminal or chosen by staff: lines in the system code
// page, each a number that may carry NW-7 start and stop letters.
#include <QByteArray>
#include <QString>

#include "foundation/Barcode.h"
#include "platform/handheld/HandyTerminal.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(tenken_file) {
    using namespace bokla;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : cfReadTenkenLines(bytes)) {
        if (line.trimmed() != line || line.isEmpty()) __builtin_trap();
        cfDelStartStop(line);
    }
    return 0;
}
