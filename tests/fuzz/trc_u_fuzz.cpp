// Fuzz target: a TRC MARC U-format file as the import reads it (code page 932 lines taken one
// at a time, "990A" holding lines cut by bytes, the same bytes standing in for "kanji.DAT" and
// "kana.DAT"). The lines handed out must be those of a plain split of the decoded text, and the
// cut of the file the cut of its list of lines.
#include <cstddef>
#include <cstdint>

#include <QRegularExpression>

#include "foundation/TextConv.h"
#include "marcimport/trc/TrcRead.h"
#include "tests/fuzz/FuzzTarget.h"

BOKLA_FUZZ_TARGET(trc_u) {
    using namespace bokla;
    using namespace bokla::trc;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = cfTrcFileLines(bytes, TTrcFormat::U);
    if (!bytes.isEmpty()) {
        QStringList plain = cfFromSysCodePage(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (bytes.endsWith('\n') || bytes.endsWith('\r')) plain.removeLast();
        if (lines != plain) __builtin_trap();
    } else if (!lines.isEmpty()) {
        __builtin_trap();
    }
    TTrcSides sides;
    sides.read(TTrcSideFile::Kanji, bytes, TTrcFormat::U);
    sides.read(TTrcSideFile::Kana, bytes, TTrcFormat::U);
    TTrcSettings s;
    s.format = TTrcFormat::U;
    s.checkDigit = size % 2 == 0;
    s.accnSize = int(size % 16);
    s.widths = {{QStringLiteral("local.class_mark"), 50},
                {QStringLiteral("local.auth_mark"), 50},
                {QStringLiteral("local.vol_mark"), 50}};
    QList<QPair<QStringList, QStringList>> listed;
    const TTrcSplit fromList = cfSplitTrcLines(lines, TTrcFormat::U, [&](const TTrcCall& call) {
        listed.append({call.book.toList(), call.local.toList()});
        return true;
    });
    qsizetype n = 0;
    const TTrcSplit fromText = cfSplitTrcText(bytes, TTrcFormat::U, [&](const TTrcCall& call) {
        if (n >= listed.size() || !(call.book == listed.at(n).first) || !(call.local == listed.at(n).second))
            __builtin_trap();
        ++n;
        try {
            const TTrcRecord r = cfMapTrcRecord(call, sides, s);
            if (s.accnSize > 0 && r.rec.local.value(QStringLiteral("accn")).size() > s.accnSize) __builtin_trap();
            if (r.rec.local.value(QStringLiteral("class_mark")).size() > 50) __builtin_trap();
            if (!r.rec.marcText.startsWith(call.book.value(0))) __builtin_trap();
        } catch (const TTooliMarcError&) {}
        return true;
    });
    if (fromText != fromList || n != listed.size()) __builtin_trap();
    return 0;
}
