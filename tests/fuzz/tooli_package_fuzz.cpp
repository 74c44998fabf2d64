// Fuzz target: the files of a TOOLi-S package as the mapper reads them: "marc.TXT" (T-format
// lines) and the companion files. The input holds "marc.TXT", "nytitle.TXT", "nyauth.TXT"
// and "mokuji.TXT" one after the other, separated by the byte 0x1E. The lists of lines and the
// texts read line by line must give the same record and MARC text.
#include <cstddef>
#include <cstdint>

#include <QRegularExpression>

#include "catalogue/DnBookTooli.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(tooli_package) {
    using namespace bokla;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> files = all.split('\x1e');
    QStringList parts[4];
    for (int i = 0; i < 4 && i < files.size(); ++i) {
        parts[i] = cfTooliTextLines(files.at(i));
        // The lines are those of a plain split of the decoded text.
        QByteArray b = files.at(i);
        if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
        QStringList plain;
        if (!b.isEmpty()) {
            plain = QString::fromUtf8(b).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
            if (b.endsWith('\n') || b.endsWith('\r')) plain.removeLast();
        }
        if (parts[i] != plain) __builtin_trap();
    }
    const TNdcRule rule{size % 4 == 0 ? 0 : 3, int(size % 2), int(size % 3 == 0)};
    const TColumnWidths widths{
        {QStringLiteral("marc_ndc"), 50}, {QStringLiteral("class_mark"), 50}, {QStringLiteral("local.class_mark"), 50},
        {QStringLiteral("page"), 50},     {QStringLiteral("price"), 50},      {QStringLiteral("vol_mark"), 50}};
    TTooliRecord r;
    try {
        r = cfMapTooliMarc(parts[0], rule, size % 5 == 0, widths);
    } catch (const TTooliMarcError&) {}
    if (r.book.value(QStringLiteral("page")).size() > 50) __builtin_trap();
    const QString marcNo = parts[0].isEmpty() ? QStringLiteral("TRC00001") : parts[0].first().left(8);
    const bool t = cpReadTooliCompanion(r, TTooliCompanion::NyTitle, parts[1], marcNo);
    const bool a = cpReadTooliCompanion(r, TTooliCompanion::NyAuth, parts[2], marcNo);
    const bool m = cpReadTooliCompanion(r, TTooliCompanion::Mokuji, parts[3], marcNo);
    if (!m && !r.contents.isEmpty()) __builtin_trap();
    for (auto it = r.items.cbegin(); it != r.items.cend(); ++it)
        if (it.key() < 1 || it.key() > 499) __builtin_trap();
    const QString text = cfTooliMarcText(parts[0], parts[1], t, parts[2], a, parts[3], m);
    if (!parts[0].isEmpty() && !text.startsWith(parts[0].first())) __builtin_trap();

    // The files read line by line, as the import reads them, give the same record and text.
    TTextLines texts[4];
    for (int i = 0; i < 4 && i < files.size(); ++i) texts[i] = cfTooliText(files.at(i));
    TTooliRecord s;
    try {
        s = cfMapTooliMarc([&](const TTooliLineVisit& v) { texts[0].forEach(v); }, rule, size % 5 == 0, widths);
    } catch (const TTooliMarcError&) {}
    const bool found[3] = {cpReadTooliCompanion(s, TTooliCompanion::NyTitle, texts[1], marcNo),
                           cpReadTooliCompanion(s, TTooliCompanion::NyAuth, texts[2], marcNo),
                           cpReadTooliCompanion(s, TTooliCompanion::Mokuji, texts[3], marcNo)};
    if (found[0] != t || found[1] != a || found[2] != m) __builtin_trap();
    if (s.book != r.book || s.contents != r.contents || s.items.size() != r.items.size()) __builtin_trap();
    for (int i = 0; i < 4; ++i)
        if (texts[i].lineCount() != parts[i].size()) __builtin_trap();
    const QString streamed =
        cfTooliMarcText(texts[0], t ? &texts[1] : nullptr, a ? &texts[2] : nullptr, m ? &texts[3] : nullptr);
    if (streamed != text) __builtin_trap();
    return 0;
}
