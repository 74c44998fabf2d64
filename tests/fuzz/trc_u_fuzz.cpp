// Fuzz target: a TRC MARC U-format file as the import reads it (code page 932 lines, "990A"
// holding lines cut by bytes, the same bytes standing in for "kanji.DAT" and "kana.DAT").
#include <cstddef>
#include <cstdint>

#include "marcimport/trc/TrcRead.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(trc_u) {
    using namespace bokla;
    using namespace bokla::trc;
    const QStringList lines =
        cfTrcFileLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), TTrcFormat::U);
    TTrcSides sides;
    sides.setKanji(lines);
    sides.setKana(lines);
    TTrcSettings s;
    s.format = TTrcFormat::U;
    s.checkDigit = size % 2 == 0;
    s.accnSize = int(size % 16);
    s.widths = {{QStringLiteral("local.class_mark"), 50},
                {QStringLiteral("local.auth_mark"), 50},
                {QStringLiteral("local.vol_mark"), 50}};
    cfSplitTrcLines(lines, TTrcFormat::U, [&](const TTrcCall& call) {
        try {
            const TTrcRecord r = cfMapTrcRecord(call, sides, s);
            if (s.accnSize > 0 && r.rec.local.value(QStringLiteral("accn")).size() > s.accnSize) __builtin_trap();
            if (r.rec.local.value(QStringLiteral("class_mark")).size() > 50) __builtin_trap();
            if (!r.rec.marcText.startsWith(call.book.value(0))) __builtin_trap();
        } catch (const TTooliMarcError&) {}
        return true;
    });
    return 0;
}
