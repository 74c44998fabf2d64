#include "platform/xlsreport/Fonts.h"

#include <QFont>
#include <mutex>

namespace bokla {

namespace {

struct Substitute {
    const char16_t* from;
    const char16_t* to;
};

constexpr Substitute kSubstitutes[] = {
    {u"ＭＳ ゴシック", u"IPAGothic"}, {u"ＭＳ 明朝", u"IPAMincho"},    {u"ＭＳ Ｐゴシック", u"IPAPGothic"},
    {u"ＭＳ Ｐ明朝", u"IPAPMincho"},  {u"MS UI Gothic", u"IPAGothic"}, {u"MS Gothic", u"IPAGothic"},
    {u"MS Mincho", u"IPAMincho"},     {u"MS PGothic", u"IPAPGothic"},  {u"MS PMincho", u"IPAPMincho"},
    {u"Tahoma", u"IPAGothic"},
};

const QString kLastResort = QStringLiteral("IPAmjMincho");

}  // namespace

void cpInstallFontSubstitutes() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Substitute& s : kSubstitutes) {
            const QString from = QString::fromUtf16(s.from);
            const QString to = QString::fromUtf16(s.to);
            if (!QFont::substitutes(from).contains(to)) QFont::insertSubstitution(from, to);
        }
    });
}

QStringList cfFontFamilies(const QString& family) {
    cpInstallFontSubstitutes();
    QStringList families{family};
    for (const QString& s : QFont::substitutes(family))
        if (!families.contains(s)) families << s;
    // Goes last so the other fonts win where they have the character: "MS Gothic" gives MS Gothic,
    // IPAGothic, IPAmjMincho.
    if (!families.contains(kLastResort)) families << kLastResort;
    return families;
}

}  // namespace bokla
