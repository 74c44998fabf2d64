/*
 * Converts Japanese text between widths, kana, romaji and code page 932 bytes, and measures, cuts,
 * trims and splits it. Both width directions rest on kHalfKana and kFullKana, two strings matched
 * by index. Romaji is made from half-width kana, so cfJToR first narrows its input with
 * cfZenToHank. cfLeftByte counts bytes through cfSysCodePageBytes and encodeOne, which shares its
 * best-fit codes with cfToSysCodePage. The lookup tables are built on first use and then only
 * read, and the long-lived encoders are kept one per thread.
 */
#include "foundation/TextConv.h"

#include <QDomElement>
#include <QDomNode>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <stdexcept>

namespace bokla {

namespace {

constexpr const char* kSysCodePage = "windows-31j";

// Half-width katakana U+FF61..U+FF9F and their full-width forms, in code order.
const QString kHalfKana = QStringLiteral("｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ");
// Must stay index for index with kHalfKana, because fullOfHalf turns a code into an index: ｱ is
// U+FF71, 0xFF71 - 0xFF61 = 16, and entry 16 here is ア.
const QString kFullKana =
    QStringLiteral("。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
                   "マミムメモヤユヨラリルレロワン゛゜");
// Bases that take the voiced mark, and those that also take the semi-voiced mark.
const QString kVoicedBases = QStringLiteral("ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ");
const QString kSemiBases = QStringLiteral("ﾊﾋﾌﾍﾎ");
constexpr char16_t kDaku = u'ﾞ';
constexpr char16_t kHandaku = u'ﾟ';

// The 80 katakana that turn into hiragana and back.
const QString kKanaSet =
    QStringLiteral("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
                   "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポァィゥェォャュョッ");

// Valid only for U+FF61 to U+FF9F; a code outside that range would index past the string, so
// callers check first.
QChar fullOfHalf(char16_t c) { return kFullKana.at(c - 0xFF61); }

// Full-width letter -> half-width text (one or two units).
const QHash<char16_t, QString>& zenToHankMap() {
    static const QHash<char16_t, QString> map = [] {
        QHash<char16_t, QString> m;
        // Full-width ASCII lies 0xFEE0 above plain ASCII: Ａ U+FF21 becomes U+0041.
        for (char16_t c = 0xFF01; c <= 0xFF5E; ++c) m.insert(c, QString(QChar(char16_t(c - 0xFEE0))));
        m.insert(u'　', QStringLiteral(" "));
        m.insert(u'’', QStringLiteral("'"));
        m.insert(u'‘', QStringLiteral("'"));
        m.insert(u'”', QStringLiteral("\""));
        m.insert(u'“', QStringLiteral("\""));
        // The two arrays pair up by index, so an entry added to one needs its partner in the other
        // and a new loop bound.
        const char16_t wideSigns[] = {0xFFE0, 0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE5, 0xFFE6};
        const char16_t narrowSigns[] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};
        for (int i = 0; i < 7; ++i) m.insert(wideSigns[i], QString(QChar(narrowSigns[i])));
        for (int i = 0; i < kHalfKana.size(); ++i) m.insert(kFullKana.at(i).unicode(), QString(kHalfKana.at(i)));
        for (QChar b : kVoicedBases) {
            // In Unicode the voiced letter follows its base and the semi-voiced one comes next: ハ
            // U+30CF, バ U+30D0, パ U+30D1. Each maps to two half-width units, the base and its
            // mark.
            const char16_t f = fullOfHalf(b.unicode()).unicode();
            m.insert(char16_t(f + 1), QString(b) + QChar(kDaku));
            if (kSemiBases.contains(b)) m.insert(char16_t(f + 2), QString(b) + QChar(kHandaku));
        }
        // These three do not sit next to their bases (ウ is U+30A6, ヴ is U+30F4), so the +1 rule
        // above would miss them.
        m.insert(u'ヴ', QStringLiteral("ｳﾞ"));
        m.insert(u'ヷ', QStringLiteral("ﾜﾞ"));
        m.insert(u'ヺ', QStringLiteral("ｦﾞ"));
        // Combining marks narrow to the same marks as composed letters, so カ followed by U+3099
        // gives ｶﾞ just as ガ does.
        m.insert(char16_t(0x3099), QString(QChar(kDaku)));
        m.insert(char16_t(0x309A), QString(QChar(kHandaku)));
        return m;
    }();
    return map;
}

// Appends the full-width form of half-width katakana at text[i], joining a following
// voiced mark; returns the number of units consumed (0 when text[i] is no such letter).
int appendFullKana(const QString& text, int i, QString& out) {
    const char16_t c = text.at(i).unicode();
    if (c < 0xFF61 || c > 0xFF9F) return 0;
    // Zero stands for the end of the text and matches neither mark.
    const char16_t next = i + 1 < text.size() ? text.at(i + 1).unicode() : 0;
    // ウ needs its own case: the letter after it in Unicode is the small ェ, not ヴ.
    if (next == kDaku && c == u'ｳ') {
        out += u'ヴ';
        return 2;
    }
    const QChar base(c);
    if (next == kDaku && kVoicedBases.contains(base)) {
        out += QChar(char16_t(fullOfHalf(c).unicode() + 1));
        return 2;
    }
    if (next == kHandaku && kSemiBases.contains(base)) {
        out += QChar(char16_t(fullOfHalf(c).unicode() + 2));
        return 2;
    }
    // A mark that cannot join stays for the next call: ｱﾞ gives ア here, then ゛ on its own.
    out += fullOfHalf(c);
    return 1;
}

bool isLow(QChar c) { return c.isLowSurrogate(); }

// Romaji of one kana piece: style 1 and the other style.
struct RomaRow {
    const char16_t* kana;
    const char* first;
    const char* second;  // nullptr: same as first
};

// Keys are half-width pieces of one to three units, a base with an optional mark and an optional
// small letter, which is how cfJToR cuts its text. A key of another shape would never be found.
const RomaRow kRoma[] = {
    {u"ｱ", "A", nullptr},     {u"ｲ", "I", nullptr},     {u"ｳ", "U", nullptr},     {u"ｴ", "E", nullptr},
    {u"ｵ", "O", nullptr},     {u"ｶ", "KA", nullptr},    {u"ｷ", "KI", nullptr},    {u"ｸ", "KU", nullptr},
    {u"ｹ", "KE", nullptr},    {u"ｺ", "KO", nullptr},    {u"ｻ", "SA", nullptr},    {u"ｼ", "SI", "SHI"},
    {u"ｽ", "SU", nullptr},    {u"ｾ", "SE", nullptr},    {u"ｿ", "SO", nullptr},    {u"ﾀ", "TA", nullptr},
    {u"ﾁ", "TI", "CHI"},      {u"ﾂ", "TU", "TSU"},      {u"ﾃ", "TE", nullptr},    {u"ﾄ", "TO", nullptr},
    {u"ﾅ", "NA", nullptr},    {u"ﾆ", "NI", nullptr},    {u"ﾇ", "NU", nullptr},    {u"ﾈ", "NE", nullptr},
    {u"ﾉ", "NO", nullptr},    {u"ﾊ", "HA", nullptr},    {u"ﾋ", "HI", nullptr},    {u"ﾌ", "HU", "FU"},
    {u"ﾍ", "HE", nullptr},    {u"ﾎ", "HO", nullptr},    {u"ﾏ", "MA", nullptr},    {u"ﾐ", "MI", nullptr},
    {u"ﾑ", "MU", nullptr},    {u"ﾒ", "ME", nullptr},    {u"ﾓ", "MO", nullptr},    {u"ﾔ", "YA", nullptr},
    {u"ﾕ", "YU", nullptr},    {u"ﾖ", "YO", nullptr},    {u"ﾗ", "RA", nullptr},    {u"ﾘ", "RI", nullptr},
    {u"ﾙ", "RU", nullptr},    {u"ﾚ", "RE", nullptr},    {u"ﾛ", "RO", nullptr},    {u"ﾜ", "WA", nullptr},
    {u"ｦ", "O", nullptr},     {u"ﾝ", "N", nullptr},     {u"ｶﾞ", "GA", nullptr},   {u"ｷﾞ", "GI", nullptr},
    {u"ｸﾞ", "GU", nullptr},   {u"ｹﾞ", "GE", nullptr},   {u"ｺﾞ", "GO", nullptr},   {u"ｻﾞ", "ZA", nullptr},
    {u"ｼﾞ", "ZI", "JI"},      {u"ｽﾞ", "ZU", nullptr},   {u"ｾﾞ", "ZE", nullptr},   {u"ｿﾞ", "ZO", nullptr},
    {u"ﾀﾞ", "DA", nullptr},   {u"ﾁﾞ", "ZI", "JI"},      {u"ﾂﾞ", "ZU", nullptr},   {u"ﾃﾞ", "DE", nullptr},
    {u"ﾄﾞ", "DO", nullptr},   {u"ﾊﾞ", "BA", nullptr},   {u"ﾋﾞ", "BI", nullptr},   {u"ﾌﾞ", "BU", nullptr},
    {u"ﾍﾞ", "BE", nullptr},   {u"ﾎﾞ", "BO", nullptr},   {u"ﾊﾟ", "PA", nullptr},   {u"ﾋﾟ", "PI", nullptr},
    {u"ﾌﾟ", "PU", nullptr},   {u"ﾍﾟ", "PE", nullptr},   {u"ﾎﾟ", "PO", nullptr},   {u"ｷｬ", "KYA", nullptr},
    {u"ｷｭ", "KYU", nullptr},  {u"ｷｮ", "KYO", nullptr},  {u"ｷｪ", "KYE", nullptr},  {u"ｼｬ", "SYA", "SHA"},
    {u"ｼｭ", "SYU", "SHU"},    {u"ｼｮ", "SYO", "SHO"},    {u"ｼｪ", "SYE", "SHE"},    {u"ﾁｬ", "TYA", "CHA"},
    {u"ﾁｭ", "TYU", "CHU"},    {u"ﾁｮ", "TYO", "CHO"},    {u"ﾁｪ", "TYE", "CHE"},    {u"ﾆｬ", "NYA", nullptr},
    {u"ﾆｭ", "NYU", nullptr},  {u"ﾆｮ", "NYO", nullptr},  {u"ﾆｪ", "NYE", nullptr},  {u"ﾋｬ", "HYA", nullptr},
    {u"ﾋｭ", "HYU", nullptr},  {u"ﾋｮ", "HYO", nullptr},  {u"ﾋｪ", "HYE", nullptr},  {u"ﾐｬ", "MYA", nullptr},
    {u"ﾐｭ", "MYU", nullptr},  {u"ﾐｮ", "MYO", nullptr},  {u"ﾐｪ", "MYE", nullptr},  {u"ﾘｬ", "RYA", nullptr},
    {u"ﾘｭ", "RYU", nullptr},  {u"ﾘｮ", "RYO", nullptr},  {u"ﾘｪ", "RYE", nullptr},  {u"ｷﾞｬ", "GYA", nullptr},
    {u"ｷﾞｭ", "GYU", nullptr}, {u"ｷﾞｮ", "GYO", nullptr}, {u"ｷﾞｪ", "GYE", nullptr}, {u"ｼﾞｬ", "ZYA", "JA"},
    {u"ｼﾞｭ", "ZYU", "JU"},    {u"ｼﾞｮ", "ZYO", "JO"},    {u"ｼﾞｪ", "ZYE", "JE"},    {u"ﾋﾞｬ", "BYA", nullptr},
    {u"ﾋﾞｭ", "BYU", nullptr}, {u"ﾋﾞｮ", "BYO", nullptr}, {u"ﾋﾞｪ", "BYE", nullptr}, {u"ﾋﾟｬ", "PYA", nullptr},
    {u"ﾋﾟｭ", "PYU", nullptr}, {u"ﾋﾟｮ", "PYO", nullptr}, {u"ﾋﾟｪ", "PYE", nullptr}, {u"ｳﾞｧ", "BA", nullptr},
    {u"ｳﾞｨ", "BI", nullptr},  {u"ｳﾞ", "BU", nullptr},   {u"ｳﾞｪ", "BE", nullptr},  {u"ｳﾞｫ", "BO", nullptr},
    {u"ﾌｧ", "HA", "FA"},      {u"ﾌｨ", "HI", "FI"},      {u"ﾌｪ", "HE", "FE"},      {u"ﾌｫ", "HO", "FO"},
    {u"ﾃｨ", "TI", nullptr},   {u"ﾃｭ", "TYU", nullptr},  {u"ﾃﾞｨ", "ZI", "DI"},     {u"ﾃﾞｭ", "ZYU", "DYU"},
    {u"ﾂｧ", "TUA", "TSA"},    {u"ﾄｩ", "TOU", "TU"},     {u"ﾂｪ", "TUE", "TSE"},    {u"ﾂｫ", "TUO", "TSO"},
    {u"ﾄﾞｩ", "DOU", "DU"},
};

const QHash<QString, const RomaRow*>& romaMap() {
    static const QHash<QString, const RomaRow*> map = [] {
        QHash<QString, const RomaRow*> m;
        // The loop variable must be a reference: the map stores the address of the row in the
        // static table, and the address of a copy would dangle.
        for (const RomaRow& r : kRoma) m.insert(QString::fromUtf16(r.kana), &r);
        return m;
    }();
    return map;
}

// Best-fit codes of code page 932 for characters that its table lacks.
const QHash<char32_t, QByteArray>& bestFit() {
    static const QHash<char32_t, QByteArray> map = {
        {0x301C, "\x81\x60"}, {0x2212, "\x81\x7C"}, {0x2016, "\x81\x61"}, {0x2014, "\x81\x5C"}, {0x00A2, "\x81\x91"},
        {0x00A3, "\x81\x92"}, {0x00AC, "\x81\xCA"}, {0x00A5, "\x5C"},     {0x203E, "\x7E"},
    };
    return map;
}

// Code page 932 bytes of one code point; "?" when it has none.
QByteArray encodeOne(char32_t ch) {
    // ASCII is the same single byte in the code page, so it skips the table and the encoder.
    if (ch < 0x80) return QByteArray(1, char(ch));
    const auto fit = bestFit().constFind(ch);
    if (fit != bestFit().constEnd()) return *fit;
    // Code points beyond U+FFFF do not fit the single unit built below, and a lone surrogate is no
    // character.
    if (ch > 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return QByteArrayLiteral("?");
    thread_local QStringEncoder enc(kSysCodePage, QStringConverter::Flag::Stateless);
    const QString one(QChar{char16_t(ch)});
    QByteArray b = enc.encode(one);
    // The converter writes its substitution FC FC for a character it cannot map.
    if (b.isEmpty() || b == QByteArrayLiteral("\xFC\xFC")) return QByteArrayLiteral("?");
    return b;
}

}  // namespace

QByteArray cfToSysCodePage(const QString& text) {
    // Testing single UTF-16 units is enough, since the keys of bestFit all lie below U+10000.
    const bool special = std::any_of(text.begin(), text.end(), [](QChar c) { return bestFit().contains(c.unicode()); });
    if (special) {
        // Rare: go character by character for the best-fit codes.
        QByteArray out;
        for (char32_t ch : text.toUcs4()) out += encodeOne(ch);
        return out;
    }
    // Opening the code page costs more than a short text's conversion: one per thread.
    thread_local QStringEncoder enc(kSysCodePage, QStringConverter::Flag::Stateless);
    const QByteArray raw = enc.encode(text);
    // The converter writes FC FC (no character of the code page) for what it cannot map.
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        const uchar b = uchar(raw.at(i));
        // Bytes below 0x80 and half-width katakana, 0xA1 to 0xDF, stand alone; other bytes lead a
        // pair. The last test keeps a final lone byte from being read past the end.
        const bool single = b < 0x80 || (b >= 0xA1 && b <= 0xDF) || i + 1 == raw.size();
        if (single) {
            out += raw.at(i++);
        } else if (b == 0xFC && uchar(raw.at(i + 1)) == 0xFC) {
            // Stepping by character matters here: the two characters 81 FC and FC 40 hold FC FC
            // across their border, and a plain search and replace would destroy both.
            out += '?';
            i += 2;
        } else {
            out += raw.mid(i, 2);
            i += 2;
        }
    }
    return out;
}

QString cfFromSysCodePage(const QByteArray& bytes) {
    QStringDecoder dec(kSysCodePage, QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}

int cfSysCodePageBytes(char32_t ch) {
    // Half-width katakana take one byte, so they need no conversion. A character the code page
    // lacks also counts as 1 below, the size of its "?".
    if (ch < 0x80 || (ch >= 0xFF61 && ch <= 0xFF9F)) return 1;
    return int(encodeOne(ch).size());
}

// Widens ASCII, a few signs and half-width katakana, and copies the rest. The space, backslash and
// quotes are tested before the general range because they do not follow its 0xFEE0 shift; a letter
// does, so A U+0041 becomes U+FF21.
QString cfHankToZen(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        const char16_t c = text.at(i).unicode();
        if (c == u' ') {
            out += u'　';
        } else if (c == u'\\') {
            // There is no way back for this one: cfZenToHank turns ￥ into U+00A5, not into a
            // backslash.
            out += u'￥';
        } else if (c == u'\'') {
            out += u'’';
        } else if (c == u'"') {
            out += u'”';
        } else if (c > 0x20 && c < 0x7F) {
            out += QChar(char16_t(c + 0xFEE0));
        } else if (c == 0xA2 || c == 0xA3 || c == 0xAC || c == 0xAF || c == 0xA6 || c == 0xA5) {
            const char16_t wide[] = {0xFFE0, 0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE5};
            const QString narrow = QStringLiteral("\u00A2\u00A3\u00AC\u00AF\u00A6\u00A5");
            // The position in narrow selects the entry in wide: ¬ is at index 2 and gives U+FFE2.
            out += QChar(wide[narrow.indexOf(QChar(c))]);
        } else if (int n = appendFullKana(text, i, out)) {
            // The kana is already appended, and n is 2 when a mark was joined, so the common step
            // at the end of the loop is skipped.
            i += n;
            continue;
        } else {
            out += QChar(c);
        }
        ++i;
    }
    return out;
}

// Shifts hiragana to katakana first, so that one table serves both: が U+304C becomes ガ U+30AC and
// then ｶﾞ, which makes the result longer than the input. A letter without a half-width form still
// keeps the shift, so ゐ comes out as ヰ.
QString cfZenToHank(const QString& text) {
    const auto& map = zenToHankMap();
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (c >= 0x3041 && c <= 0x3096)
            c = char16_t(c + 0x60);  // hiragana -> katakana
        else if (c == 0x309D || c == 0x309E)
            c = char16_t(c + 0x60);
        const auto it = map.constFind(c);
        if (it != map.constEnd())
            out += *it;
        else
            out += QChar(c);
    }
    return out;
}

// Widens half-width katakana alone; ASCII and everything else pass unchanged, unlike in
// cfHankToZen.
QString cfHankKanaToZen(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        if (int n = appendFullKana(text, i, out)) {
            i += n;
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

// Moves the letters of kKanaSet down by 0x60, カ U+30AB to か U+304B, and drops full-width spaces.
// Katakana outside the set, such as ヵ, and the long mark ー stay as they are.
QString cfKanaToHira(const QString& text) {
    QString s = text;
    s.remove(u'　');
    // ヴ is not in kKanaSet, so it is split into う and a separate mark before the loop.
    s.replace(QStringLiteral("ヴ"), QStringLiteral("う゛"));
    s.replace(QStringLiteral("ウ゛"), QStringLiteral("う゛"));
    for (QChar& c : s)
        if (kKanaSet.contains(c)) c = QChar(char16_t(c.unicode() - 0x60));
    s.remove(u'　');
    return s;
}

QString cfHiraToKana(const QString& text) {
    QString s = text;
    s.remove(u'　');
    // Has to come before the loop, which would turn う into ウ and leave the mark apart.
    s.replace(QStringLiteral("う゛"), QStringLiteral("ヴ"));
    for (QChar& c : s) {
        const QChar k(char16_t(c.unicode() + 0x60));
        // Letters whose katakana is not in kKanaSet, such as ゐ and ゎ, stay hiragana.
        if (c.unicode() >= 0x3041 && c.unicode() <= 0x3093 && kKanaSet.contains(k)) c = k;
    }
    s.remove(u'　');
    return s;
}

// Narrows the text, cuts it into pieces and looks each up in kRoma. シャチ becomes ｼｬﾁ, cut into ｼｬ
// and ﾁ: style 1 gives SYA and TI, so "Syati", and style 2 gives SHA and CHI, so "Shachi".
QString cfJToR(const QString& text, int style) {
    const bool first = style == 0 || style == 1;
    const QString s = cfZenToHank(text);
    const QString smalls = QStringLiteral("ｬｭｮｧｨｩｪｫ");
    QString result;
    int i = 0;
    while (i < s.size()) {
        // cfIsSecond counts from 1, so i + 2 asks about the unit at index i + 1. A surrogate pair
        // thus stays in one piece.
        int len = (i + 1 < s.size() && cfIsSecond(s, i + 2)) ? 2 : 1;
        // The mark is taken before the small letter, the order the keys use, as in ｷﾞｬ.
        if (i + len < s.size() && (s.at(i + len) == QChar(kDaku) || s.at(i + len) == QChar(kHandaku))) ++len;
        if (i + len < s.size() && smalls.contains(s.at(i + len))) ++len;
        const QString piece = s.mid(i, len);
        i += len;
        // One long mark or small ｯ after a piece leaves no trace: ﾗｰﾒﾝ gives RA, ME and N, so
        // "Ramen". One that starts the text is a piece of its own and is copied.
        if (i < s.size() && (s.at(i) == u'ｰ' || s.at(i) == u'ｯ')) ++i;
        const auto it = romaMap().constFind(piece);
        if (it == romaMap().constEnd()) {
            // Text with no row, such as Latin letters or ｶｧ, is copied as it stands.
            result += piece;
        } else {
            const RomaRow* r = *it;
            result += QString::fromLatin1(first || !r->second ? r->first : r->second);
        }
    }
    // Recases the whole result, copied Latin text included: "ABC" becomes "Abc". A single unit is
    // left alone, and so is a result that starts with a surrogate pair, which left(1) would split.
    if (result.size() > 1 && !isLow(result.at(1))) result = result.left(1).toUpper() + result.mid(1).toLower();
    return result;
}

// Trims the ends, widens half-width katakana, then narrows only the full-width characters listed
// in narrow: "Ａ－１" becomes "A-1", while "！" stays wide. Spaces inside the text are kept.
QString cfNormStr(const QString& text) {
    QString s = cfHankKanaToZen(cfJTrim(text));
    static const QString narrow =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,-()[]<>/");
    for (QChar& c : s) {
        // The subtraction wraps for characters below U+FEE0; the range test on the next line keeps
        // such a value from being used.
        const char16_t n = char16_t(c.unicode() - 0xFEE0);
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E && narrow.contains(QChar(n))) c = QChar(n);
    }
    return s;
}

// Besides control characters this drops the no-break space U+00A0 and the soft hyphen U+00AD. With
// keep 1 line breaks survive, but a tab is still dropped.
QString cfDelCtrlChar(const QString& text, int keep) {
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        bool drop = c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD;
        if (keep == 1 && (c == u'\n' || c == u'\r')) drop = false;
        if (!drop) out += qc;
    }
    return out;
}

// Counts a surrogate pair once by skipping its low half, so "𠮷a" has three units and length 2. A
// low half at the very start counts as a character.
int cfLength_S(const QString& text) {
    int n = 0;
    for (int i = 0; i < text.size(); ++i)
        if (i == 0 || !isLow(text.at(i))) ++n;
    return n;
}

// Position and count are in characters, the position from 1. For "𠮷野家" with position 2 and count
// 1, start becomes unit 2, the loop stops at unit 3, and the result is 野. When the text ends
// first, i equals its size and the rest is returned; a position past the end gives an empty
// string.
QString cfCopy_S(const QString& text, int position, int count) {
    if (count < 1 || position < 1) return QString();
    int ch = 0;  // characters passed
    int start = -1;
    int i = 0;
    for (; i < text.size(); ++i) {
        if (i == 0 || !isLow(text.at(i))) {
            ++ch;
            if (ch == position) start = i;
            if (ch == position + count) break;
        }
    }
    if (start < 0) return QString();
    return text.mid(start, i - start);
}

bool cfIsSecond(const QString& text, int position) {
    if (position < 1 || position > text.size()) throw std::out_of_range("Illegal Index");
    if (position == 1) return false;
    return isLow(text.at(position - 1));
}

// Position and count are in UTF-16 units, unlike in cfCopy_S, and the cut is moved so that it does
// not split a surrogate pair.
QString cfJCut(const QString& text, int position, int count) {
    if (count < 1) return QString();
    int start = std::max(position, 1) - 1;  // 0-based, a position below 1 reads from the start
    QString piece = text.mid(start, count);
    // Also keeps cfIsSecond below from throwing for a position past the end.
    if (piece.isEmpty()) return piece;
    if (cfIsSecond(text, position) && position != 1) {
        // The cut began on a low half, so it moves back one unit to take the whole character,
        // still with count units.
        --start;
        piece = text.mid(start, count);
    }
    const int after = start + int(piece.size());
    // Drops a high half whose partner lies just outside the cut: the first two units of "a𠮷b" give
    // "a". The result can be shorter than count.
    if (piece.size() == count && !isLow(piece.back()) && after < text.size() && isLow(text.at(after))) piece.chop(1);
    return piece;
}

// Takes whole characters while their code page 932 bytes fit: "aあb" with 2 bytes gives "a", since
// あ would raise the total to 3. Each character counts at least 1, so a limit of 0 or less gives an
// empty string.
QString cfLeftByte(const QString& text, int bytes) {
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        // A pair is measured and passed as one code point; a lone half is measured by itself.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && isLow(text.at(i + 1));
        const char32_t ch = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const int n = cfSysCodePageBytes(ch);
        if (used + n > bytes) break;
        used += n;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString cfRCut(const QString& text, int count) {
    // Without this test a negative count would return the whole text, as QString::right does.
    if (count < 1) return QString();
    return text.right(count);
}

QString cfRepl(const QString& text, int count) {
    if (count < 1) return QString();
    return text.repeated(count);
}

// Strips only the plain and the full-width space, so tabs and line breaks stay, unlike with
// QString::trimmed. Text made of spaces alone gives an empty string.
QString cfJTrim(const QString& text) {
    int b = 0;
    int e = int(text.size());
    auto isSpace = [](QChar c) { return c == u' ' || c == u'　'; };
    while (b < e && isSpace(text.at(b))) ++b;
    while (e > b && isSpace(text.at(e - 1))) --e;
    return text.mid(b, e - b);
}

QString cfGCut(const QString& text, const QString& characters) {
    QString s = text;
    for (int i = 0; i < characters.size(); ++i) {
        // A pair is removed as one string; removing its halves singly would damage other
        // characters that share one of them.
        const int len =
            (characters.at(i).isHighSurrogate() && i + 1 < characters.size() && isLow(characters.at(i + 1))) ? 2 : 1;
        s.remove(characters.mid(i, len));
        i += len - 1;
    }
    return s;
}

// Keeps the order and the repeats of text: "a1b1" with "1" allowed gives "11". An empty allowed
// string gives an empty result.
QString cfPicupStr(const QString& text, const QString& allowed) {
    QString out;
    for (QChar c : text)
        if (allowed.contains(c)) out += c;
    return out;
}

QString Chikan(const QString& text, const QString& oldText, const QString& newText) {
    // QString::replace with an empty search string would insert newText around every character.
    if (oldText.isEmpty()) return text;
    QString s = text;
    return s.replace(oldText, newText, Qt::CaseSensitive);
}

// Empty text gives an empty list, not one empty entry, and an empty delimiter gives the whole text
// as one entry.
void cpSplit(const QString& text, const QString& delimiter, QStringList& list) {
    list.clear();
    QString rest = text;
    while (!rest.isEmpty()) {
        const int at = delimiter.isEmpty() ? -1 : int(rest.indexOf(delimiter));
        if (at < 0) {
            list << rest;
            break;
        }
        list << rest.left(at);  // empty when the delimiter leads
        rest = rest.mid(at + delimiter.size());
        // The loop ends on an empty rest, so the entry after a final delimiter is added here:
        // "a,b," gives "a", "b" and "".
        if (rest.isEmpty()) list << QString();
    }
}

// Takes the text between the first start tag and the first end tag. In "<a>12</a>" from is 3 and e
// is 5, so value is "12". On false, value is left empty.
bool cfGetTagValue(const QString& text, const QString& startTag, const QString& endTag, QString& value) {
    value.clear();
    if (text.trimmed().isEmpty() || (startTag + endTag).trimmed().isEmpty()) return false;
    const int s = int(text.indexOf(startTag));
    const int e = int(text.indexOf(endTag));
    if (s < 0 || e < 0) return false;
    const int from = s + int(startTag.size());
    // Refuses an end tag that comes before the content, and also empty content, so "<a></a>"
    // returns false.
    if (e <= from) return false;
    value = text.mid(from, e - from);
    return true;
}

QString cfGetXmlNodeText(const QDomNode& node, const QString& childName) {
    if (node.isNull()) return QString();
    // An empty childName means the node itself: an element gives its text with that of nested
    // elements, another node, such as an attribute, its value.
    if (childName.isEmpty()) return (node.isElement() ? node.toElement().text() : node.nodeValue()).trimmed();
    // Looks at direct children only and takes the first with that name.
    const QDomElement child = node.firstChildElement(childName);
    if (child.isNull()) return QString();
    return child.text().trimmed();
}

}  // namespace bokla
