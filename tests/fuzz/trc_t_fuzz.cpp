// Fuzz target: a TRC MARC T-format file as the import reads it (UTF-8 lines taken one at a time,
// cut into records and holding sections, each mapped with the same bytes standing in for the
// three side files). The lines handed out must be those of a plain split of the decoded text,
// and the cut of the file the cut of its list of lines.
#include <cstddef>
#include <cstdint>

#include <QRegularExpression>

#include "marcimport/trc/TrcRead.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {
// The lines as a split at every CR LF, CR or LF gives them, a final break ending the last line.
QStringList plainSplit(const QByteArray& bytes) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    if (b.isEmpty()) return {};
    QStringList lines = QString::fromUtf8(b).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (b.endsWith('\n') || b.endsWith('\r')) lines.removeLast();
    return lines;
}
}  // namespace

BOKLA_FUZZ_TARGET(trc_t) {
    using namespace bokla;
    using namespace bokla::trc;
    const TTrcFormat format = size % 2 == 0 ? TTrcFormat::Delivery : TTrcFormat::TUtf8;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = cfTrcFileLines(bytes, format);
    if (lines != plainSplit(bytes)) __builtin_trap();
    TTrcSides sides;
    sides.read(TTrcSideFile::NyTitle, bytes, format);
    sides.read(TTrcSideFile::NyAuth, bytes, format);
    sides.read(TTrcSideFile::Mokuji, bytes, format);
    TTrcSettings s;
    s.format = format;
    s.checkDigit = size % 3 == 0;
    s.accnSize = int(size % 21);
    s.rule = {int(size % 4), int(size % 2), int(size % 5 == 0)};
    s.widths = {
        {QStringLiteral("vol_mark"), 50}, {QStringLiteral("pubyear"), 50}, {QStringLiteral("local.class_mark"), 50}};
    QList<QPair<QStringList, QStringList>> listed;
    const TTrcSplit fromList = cfSplitTrcLines(lines, format, [&](const TTrcCall& call) {
        listed.append({call.book.toList(), call.local.toList()});
        return true;
    });
    qsizetype n = 0;
    const TTrcSplit fromText = cfSplitTrcText(bytes, format, [&](const TTrcCall& call) {
        if (call.book.isEmpty() || n >= listed.size()) __builtin_trap();
        if (!(call.book == listed.at(n).first) || !(call.local == listed.at(n).second)) __builtin_trap();
        ++n;
        try {
            const TTrcRecord r = cfMapTrcRecord(call, sides, s);
            if (!r.rec.marcText.startsWith(call.book.first())) __builtin_trap();
            if (s.accnSize > 0 && r.rec.local.value(QStringLiteral("accn")).size() > s.accnSize) __builtin_trap();
            if (r.rec.book.value(QStringLiteral("vol_mark")).size() > 50) __builtin_trap();
        } catch (const TTooliMarcError&) {}
        return true;
    });
    if (fromText != fromList || n != listed.size()) __builtin_trap();
    cfTrcPackageBaseName(lines.value(0));
    return 0;
}
