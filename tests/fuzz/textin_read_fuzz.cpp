// Suppliers' holdings files as the import reads them: any bytes, in either encoding, on either
// tab and for any kind choice. The first byte picks the choices, the rest is the file.
#include <QByteArray>
#include <QString>

#include "holdings/BookTextInRead.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(textin_read) {
    if (size < 1) return 0;
    using namespace bokla;
    const std::uint8_t pick = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString name = (pick & 1) ? QStringLiteral("dir/nouhin_utf8.csv") : QStringLiteral("UTF8/nouhin.txt");
    const QStringList lines = cfTextInLines(bytes, name, pick & 2);
    TTextInReadOptions opt;
    opt.extended = pick & 4;
    opt.utf8 = pick & 2;
    int kind = 0;
    if (!fCheckFileKind(lines, opt.extended, (pick >> 3) % 4, kind)) return 0;
    opt.dataKind = kind;
    const TTextInFile f = cfParseTextIn(lines, opt);
    int last = 0;
    for (const TTextInRow& r : f.rows) {
        // Rows come in line order, each with a number of its own.
        if (r.rowNo <= last) __builtin_trap();
        last = r.rowNo;
        fTrim(r[QStringLiteral("title")]);
    }
    for (const QString& l : lines) fGetStringItem(cfSplitTextInLine(l), pick % 40, pick & 8);
    return 0;
}
