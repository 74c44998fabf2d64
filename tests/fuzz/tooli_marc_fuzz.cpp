// Fuzz target: "marc.TXT" of a TOOLi-S package alone (T-format lines as the mapper reads
// them, then the MARC text kept with the record).
#include <cstddef>
#include <cstdint>

#include "catalogue/DnBookTooli.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(tooli_marc) {
    using namespace bokla;
    const QStringList lines = cfTooliTextLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const TNdcRule rule{size % 4 == 0 ? 0 : 3, int(size % 2), int(size % 3 == 0)};
    const TColumnWidths widths{
        {QStringLiteral("marc_ndc"), 20}, {QStringLiteral("class_mark"), 20}, {QStringLiteral("local.class_mark"), 20},
        {QStringLiteral("page"), 20},     {QStringLiteral("price"), 20},      {QStringLiteral("vol_mark"), 20}};
    TTooliRecord r;
    try {
        r = cfMapTooliMarc(lines, rule, size % 5 == 0, widths);
    } catch (const TTooliMarcError&) {
        return 0;
    }
    if (r.book.value(QStringLiteral("page")).size() > 20) __builtin_trap();
    const QString text = cfTooliMarcText(lines, {}, false, {}, false, {}, false);
    if (!lines.isEmpty() && !text.startsWith(lines.first())) __builtin_trap();
    return 0;
}
