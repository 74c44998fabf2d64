// Code page 932 and the text routines, on bytes of Shift-JIS files and the texts they hold.
// The first byte picks counts and positions, the rest is the text.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "foundation/TextConv.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// cfIsSecond, and through it cfJCut and cfJToR, refuse a position outside the text.
template <class F>
void mayRefuse(F f) {
    try {
        f();
    } catch (const std::out_of_range&) {}
}

}  // namespace

BOKLA_FUZZ_TARGET(textconv) {
    if (size < 1) return 0;
    const int n = data[0] % 24 - 4;  // small counts, negative ones too
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    using namespace bokla;
    const QString sjis = cfFromSysCodePage(bytes);
    const QString utf8 = QString::fromUtf8(bytes);
    for (const QString& t : {sjis, utf8}) {
        cfToSysCodePage(t);
        for (char32_t ch : t.toUcs4()) cfSysCodePageBytes(ch);
        cfHankToZen(t);
        cfZenToHank(t);
        cfHankKanaToZen(t);
        cfKanaToHira(t);
        cfHiraToKana(t);
        mayRefuse([&] { cfJToR(t, n & 1); });
        mayRefuse([&] { cfJToR(t, 2); });
        cfNormStr(t);
        cfDelCtrlChar(t, n);
        cfLength_S(t);
        cfCopy_S(t, n, n + 3);
        mayRefuse([&] { cfJCut(t, n, n + 2); });
        mayRefuse([&] { cfIsSecond(t, n); });
        cfLeftByte(t, n);
        cfRCut(t, n);
        cfRepl(t, n);
        cfJTrim(t);
        cfGCut(t, t.left(2));
        cfPicupStr(t, t.left(3));
        Chikan(t, t.mid(1, 2), t.left(1));
        QStringList parts;
        cpSplit(t, t.mid(n < 0 ? 0 : n, 1), parts);
        QString value;
        cfGetTagValue(t, t.left(2), t.mid(2, 2), value);
    }
    return 0;
}
