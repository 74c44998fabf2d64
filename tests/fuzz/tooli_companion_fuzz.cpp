// Fuzz target: one companion file of a TOOLi-S package ("nytitle.TXT", "nyauth.TXT" or
// "mokuji.TXT", chosen by the first byte) read into a record of a fixed "marc.TXT".
#include <cstddef>
#include <cstdint>

#include "catalogue/DnBookTooli.h"
#include "tests/fuzz/FuzzTarget.h"

// Maps a fixed three-line record, reads the fuzzed lines into it as one companion kind, then
// builds the MARC text from the same lines. It traps when contents appear without a found Mokuji,
// an item key leaves 1 to 499, or the text does not open with the header line.
BOKLA_FUZZ_TARGET(tooli_companion) {
    using namespace bokla;
    if (size < 1) return 0;
    const TTooliCompanion which[] = {TTooliCompanion::NyTitle, TTooliCompanion::NyAuth, TTooliCompanion::Mokuji};
    // Byte 4 gives 4 % 3 = 1, NyAuth; the size check above must come first.
    const TTooliCompanion kind = which[data[0] % 3];
    const QStringList lines =
        cfTooliTextLines(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    static const QStringList marc = {QStringLiteral("TRC00001 20240401 header"),
                                     QStringLiteral("251A0001 はらぺこ/あおむし"),
                                     QStringLiteral("251F0001 エリック・カール‖さく")};
    TTooliRecord r;
    try {
        r = cfMapTooliMarc(marc, TNdcRule{0, 0, 0}, false, TColumnWidths{});
    } catch (const TTooliMarcError&) {
        __builtin_trap();  // the fixed record always maps
    }
    // The number repeats the header line's first eight characters, so change both together.
    const bool found = cpReadTooliCompanion(r, kind, lines, QStringLiteral("TRC00001"));
    if (kind == TTooliCompanion::Mokuji && !found && !r.contents.isEmpty()) __builtin_trap();
    for (auto it = r.items.cbegin(); it != r.items.cend(); ++it)
        if (it.key() < 1 || it.key() > 499) __builtin_trap();
    // At most one flag is true; when nothing was found, all three lists go in empty.
    const bool t = kind == TTooliCompanion::NyTitle && found, a = kind == TTooliCompanion::NyAuth && found,
               m = kind == TTooliCompanion::Mokuji && found;
    const QStringList none;
    const QString text = cfTooliMarcText(marc, t ? lines : none, t, a ? lines : none, a, m ? lines : none, m);
    if (!text.startsWith(marc.first())) __builtin_trap();
    return 0;
}
