/*
 * Turns a price text into whole or fractional amounts with and without tax, and a name or class
 * number into the short marks used for shelving. Settings come from the library row through
 * libraryInt, which supplies a default for a missing row or a null column. The price path reads
 * them on each call; the author and class paths can also run on values kept in file-level
 * variables, so a call with reload true has to come before calls with reload false. Price
 * arithmetic stays in integers until the last step, where the results become doubles.
 */
#include "foundation/FuncMark.h"

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

// A stored 0 is returned as 0, not as whenNull; only a null column or an empty table gives the
// default. Callers that treat 0 as unset must test for it themselves.
int libraryInt(db::Table& t, const char* field, int whenNull) {
    if (t.recordCount() == 0) return whenNull;
    const QVariant v = t.fieldByName(QLatin1String(field));
    return v.isNull() ? whenNull : v.toInt();
}

// Amounts are fixed point with four decimals, as the price columns hold them.
constexpr qint64 kUnit = 10000;

// Adding half the divisor before the integer division does the rounding: 5 * 1 / 2 becomes (5 + 1)
// / 2 = 3. A negative product would round differently, and parseAmount never yields one because it
// drops the minus sign.
qint64 mulDiv(qint64 a, qint64 b, qint64 c) {
    // a * b / c rounded half up, for non-negative values.
    return (a * b + c / 2) / c;
}

// Works on fixed-point values and returns one. For 1200.5, held as 12005000, mode 0 gives
// 12000000, while modes 1 and 2 give 12010000. An unknown mode keeps the decimals.
qint64 roundWhole(qint64 v, int rounding) {
    switch (rounding) {
    case 0:
        return v / kUnit * kUnit;
    case 1:
        return (v + kUnit / 2) / kUnit * kUnit;
    case 2:
        return (v + kUnit - 1) / kUnit * kUnit;
    default:
        return v;
    }
}

// The amount of a price text: full-width digits and point become half-width, every other
// character is dropped, and the first point separates the decimals.
qint64 parseAmount(const QString& text) {
    // "1,200.5" collects digits "1200" and decimals "5", which gives 1200 * 10000 + 5000 =
    // 12005000.
    QString digits, decimals;
    bool point = false;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u >= u'０' && u <= u'９') u = char16_t(u - u'０' + u'0');
        if (u == u'．') u = u'.';
        if (u == u'.') {
            // Later points only set the flag again, so the digits after them join the decimals:
            // "1.2.3" reads as 1.23.
            point = true;
            continue;
        }
        if (u < u'0' || u > u'9') continue;
        (point ? decimals : digits) += QChar(u);
    }
    if (digits.isEmpty() && decimals.isEmpty()) return 0;
    // Padding on the right before cutting gives the decimals their place value, so "5" becomes
    // 5000 and not 5; digits past the fourth are cut without rounding.
    decimals = (decimals + QStringLiteral("0000")).left(4);
    bool ok = false;
    const qint64 whole = digits.isEmpty() ? 0 : digits.toLongLong(&ok);
    // A whole part too long for 64 bits fails to convert and makes the amount 0.
    if (!digits.isEmpty() && !ok) return 0;
    return whole * kUnit + decimals.toLongLong();
}

struct AuthParams {
    int kind = 0, length = 0, voiced = 0, style = 0;
};
// Shared by cpGetAuthMarcParam2 and cfConvAuthMarc2; a reload by either one changes what later
// calls of both see.
AuthParams gAuthKept;

struct ClassParams {
    int digits = 0, pictureBook = 0, kRule = 0;
};
ClassParams gClassKept;

// Blanks and control characters at both ends.
QString trimControls(const QString& text) {
    int b = 0, e = int(text.size());
    while (b < e && text.at(b).unicode() <= 0x20) ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20) --e;
    return text.mid(b, e - b);
}

// Kinds 2 and 4 give a romanised mark, the others a kana mark. Blanks are trimmed first so that
// they don't use up the mark's length.
QString authMark(const QString& name, const AuthParams& p) {
    const QString n = trimControls(name);
    if (p.kind == 2 || p.kind == 4) return cfMk_AMAlpha(n, p.voiced, 2, p.style, p.length);
    return cfMk_AM(n, p.kind, 0, 0, p.voiced, p.length);
}

}  // namespace

void cpGetPriceParam(int& rate, int& tax, int& rounding, int& taxIncluded) {
    db::Table& lib = cfGetM_Library(true);
    rate = libraryInt(lib, "rate", 10000);
    tax = libraryInt(lib, "tax", 800);
    rounding = libraryInt(lib, "cal_flg", 0);
    taxIncluded = libraryInt(lib, "tax2", 0);
}

void cpConvPriceWith(const QString& priceText, int rate, int tax, int rounding, int taxIncluded, double& price,
                     double& priceBeforeTax) {
    const qint64 amount = parseAmount(priceText);
    const qint64 before = mulDiv(amount, rate, 10000);
    qint64 withTax = before;
    // Tax is added to the unrounded amount, and each result is rounded on its own afterwards.
    // 1200.5 at rate 10000 and tax 800 is 1296.54 with tax; with rounding 0 the results are 1296
    // and 1200.
    if (taxIncluded == 1) withTax = mulDiv(before, 10000 + tax, 10000);
    priceBeforeTax = double(roundWhole(before, rounding)) / kUnit;
    price = double(roundWhole(withTax, rounding)) / kUnit;
}

void cpConvPrice(QString& priceText, double& price, double& priceBeforeTax) {
    priceText = priceText.trimmed();
    // Returns before the settings are read, so the caller must have set both amounts beforehand.
    if (priceText.isEmpty()) return;
    int rate, tax, rounding, taxIncluded;
    cpGetPriceParam(rate, tax, rounding, taxIncluded);
    cpConvPriceWith(priceText, rate, tax, rounding, taxIncluded, price, priceBeforeTax);
}

QString cfMk_AM(const QString& reading, int kind, int dropLongVowel, int enlargeSmall, int voiced, int length) {
    // Everything is brought to half width first, because the removals and replacements below match
    // mostly half-width forms.
    QString s = cfZenToHank(reading);
    s.remove(QLatin1Char(','));
    if (dropLongVowel == 2) {
        s.remove(QChar(u'ｰ'));
        s.remove(QLatin1Char('-'));
    }
    if (enlargeSmall == 2) {
        // The two strings are paired by position, so a character added to one needs its partner at
        // the same place in the other.
        static const QString small = QStringLiteral("ｧｨｩｪｫｬｭｮｯ"), large = QStringLiteral("ｱｲｳｴｵﾔﾕﾖﾂ");
        for (int i = 0; i < small.size(); ++i) s.replace(small.at(i), large.at(i));
    }
    if (voiced == 1) {
        // The cut is made on full-width text so that a voiced kana can count as one character; a
        // separate ウ゛ is joined into ヴ for the same reason.
        s = cfHankToZen(s);
        s.replace(QStringLiteral("ウ゛"), QStringLiteral("ヴ"));
        s = cfJCut(s, 1, length);
        s = cfZenToHank(s);
        s.replace(QChar(u'゛'), QChar(u'ﾞ'));
    } else {
        // Voicing marks go before the cut, since in half-width text each is a character of its own
        // and would use up part of the length.
        s.remove(QChar(u'ﾞ'));
        s.remove(QChar(u'ﾟ'));
        s = cfJCut(s, 1, length);
    }
    // Kinds 3 and 5 both widen the text, and kind 5 then maps it to hiragana. The mapping needs
    // full-width katakana, so this step must come first.
    if (kind == 3 || kind == 5) s = cfHankToZen(s);
    if (kind == 5) {
        static const QString kata = QStringLiteral(
            "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
            "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポァィゥェォャュョッ");
        static const QString hira = QStringLiteral(
            "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
            "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽぁぃぅぇぉゃゅょっ");
        for (int i = 0; i < kata.size(); ++i) s.replace(kata.at(i), hira.at(i));
        // ヴ is not in the paired strings because its hiragana form here takes two characters.
        s.replace(QStringLiteral("ヴ"), QStringLiteral("う゛"));
        s.replace(QStringLiteral("ウ゛"), QStringLiteral("う゛"));
    }
    return s;
}

QString cfMk_AMAlpha(const QString& reading, int kind, int romanise, int style, int length) {
    QString s = cfZenToHank(reading);
    s.remove(QLatin1Char(','));
    // Romanising comes before the cut, so length is applied to the letters and not to the kana.
    if (romanise == 2) s = cfJToR(s, style);
    s = cfJCut(s, 1, length);
    if (kind == 4) s = cfHankToZen(s);
    return s;
}

void cpGetAuthMarcParam(int& kind, int& length, int& voiced, int& style) {
    db::Table& lib = cfGetM_Library(true);
    kind = libraryInt(lib, "auth_ime", 0);
    // A stored 0 counts as unset here: the kind falls back to 3, full-width katakana, and the
    // length to 1.
    if (kind == 0) kind = 3;
    length = libraryInt(lib, "auth_len", 0);
    if (length == 0) length = 1;
    voiced = libraryInt(lib, "auth_d", 0);
    style = libraryInt(lib, "auth_roma", 2);
}

QString cfConvAuthMarc(const QString& name) {
    AuthParams p;
    cpGetAuthMarcParam(p.kind, p.length, p.voiced, p.style);
    return authMark(name, p);
}

void cpGetAuthMarcParam2(int& kind, int& length, int& voiced, int& style, bool reload) {
    if (reload) cpGetAuthMarcParam(gAuthKept.kind, gAuthKept.length, gAuthKept.voiced, gAuthKept.style);
    kind = gAuthKept.kind;
    length = gAuthKept.length;
    voiced = gAuthKept.voiced;
    style = gAuthKept.style;
}

QString cfConvAuthMarc2(const QString& name, bool reload) {
    AuthParams p;
    cpGetAuthMarcParam2(p.kind, p.length, p.voiced, p.style, reload);
    return authMark(name, p);
}

void cpGetClassMarkParam(int& digits, int& pictureBook, int& kRule, bool reload) {
    if (reload) {
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral("select len \r\n  from m_lib_class \r\n where lib_id = :lib\r\n   and id = 1"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        // Without a row for id 1 the length is 0, which cfConvClassMark takes as no shortening.
        gClassKept.digits = q->eof() ? 0 : q->i32(QStringLiteral("len"));
        db::Table& lib = cfGetM_Library(true);
        gClassKept.pictureBook = libraryInt(lib, "sorvi_ehon_class", 0);
        gClassKept.kRule = libraryInt(lib, "k_class", 0);
    }
    digits = gClassKept.digits;
    pictureBook = gClassKept.pictureBook;
    kRule = gClassKept.kRule;
}

QString cfConvClassMark(const QString& mark, bool reload) {
    int digits, pictureBook, kRule;
    cpGetClassMarkParam(digits, pictureBook, kRule, reload);
    QString m = mark.trimmed();
    // Only a mark that is exactly E, in either case, is a picture book here; "E1" stays as it is.
    // When pictureBook is not 1, E is kept too.
    if (m.toUpper() == QLatin1String("E")) {
        if (pictureBook == 1) m = QStringLiteral("913");
    } else if (kRule == 1 && m.left(1).toUpper() == QLatin1String("K")) {
        m = m.mid(1);
    }
    // Cutting comes last, so it also shortens a replaced or stripped mark: with digits 2, "E"
    // turned into "913" ends as "91", and "K913" under the K rule also ends as "91".
    if (digits != 0) m = m.left(digits);
    return m;
}

}  // namespace bokla
