// Fuzz target: a TRC MARC T-format file as the import reads it (UTF-8 lines cut into records
// and holding sections, each mapped with the same bytes standing in for the three side files).
#include <cstddef>
#include <cstdint>

#include "marcimport/trc/TrcRead.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(trc_t) {
    using namespace bokla;
    using namespace bokla::trc;
    const trc::TTrcFormat format = size % 2 == 0 ? TTrcFormat::Delivery : TTrcFormat::TUtf8;
    const QStringList lines = cfTrcFileLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), format);
    TTrcSides sides;
    sides.setNyTitle(lines);
    sides.setNyAuth(lines);
    sides.setMokuji(lines);
    TTrcSettings s;
    s.format = format;
    s.checkDigit = size % 3 == 0;
    s.accnSize = int(size % 21);
    s.rule = {int(size % 4), int(size % 2), int(size % 5 == 0)};
    s.widths = {
        {QStringLiteral("vol_mark"), 50}, {QStringLiteral("pubyear"), 50}, {QStringLiteral("local.class_mark"), 50}};
    cfSplitTrcLines(lines, format, [&](const TTrcCall& call) {
        if (call.book.isEmpty()) __builtin_trap();
        try {
            const TTrcRecord r = cfMapTrcRecord(call, sides, s);
            if (!r.rec.marcText.startsWith(call.book.first())) __builtin_trap();
            if (s.accnSize > 0 && r.rec.local.value(QStringLiteral("accn")).size() > s.accnSize) __builtin_trap();
            if (r.rec.book.value(QStringLiteral("vol_mark")).size() > 50) __builtin_trap();
        } catch (const TTooliMarcError&) {}
        return true;
    });
    cfTrcPackageBaseName(lines.value(0));
    return 0;
}
