#include "platform/voice/Reading.h"

#include <mecab.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <mutex>
#include <stdexcept>

#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"
#include "foundation/TextConv.h"

namespace bokla::voice {

using namespace Qt::StringLiterals;

namespace {

// Debian's UTF-8 build of the IPA dictionary; elsewhere the dictionary of the system's mecabrc.
constexpr const char* kIpadicUtf8 = "/var/lib/mecab/dic/ipadic-utf8";

// The program's own words (取置本, 取置棚, 貸出中 ...), compiled at build time into "dic/bokla.dic"
// of the program folder; the folder of the running executable, then BOKLA_HOME's.
QString userDictionary() {
    QStringList folders;
    if (QCoreApplication::instance()) folders << QCoreApplication::applicationDirPath() + u'/';
    folders << GetPath();
    for (const QString& f : folders) {
        const QString file = f + QStringLiteral("dic/bokla.dic");
        if (QFileInfo::exists(file)) return file;
    }
    return QString();
}

struct Dictionary {
    MeCab::Model* model = nullptr;
    MeCab::Tagger* tagger = nullptr;
    MeCab::Lattice* lattice = nullptr;
    std::mutex lock;
    QHash<QChar, QString> single;  // readings of kanji looked up alone
};

Dictionary* load() {
    QByteArray args;
    if (QDir(QString::fromLatin1(kIpadicUtf8)).exists()) args = QByteArray("-r /dev/null -d ") + kIpadicUtf8;
    // MeCab splits its arguments at blanks: a path with one cannot be passed.
    const QString user = userDictionary();
    if (!user.isEmpty() && !user.contains(u' ')) args += " -u " + QFile::encodeName(user);
    MeCab::Model* model = MeCab::createModel(args.constData());
    if (!model && !user.isEmpty()) {
        cpSetSysErrLog2(nullptr, QStringLiteral("MeCab did not load the user dictionary %1").arg(user));
        args.truncate(args.indexOf(" -u "));
        model = MeCab::createModel(args.constData());
    }
    if (!model) return nullptr;
    const MeCab::DictionaryInfo* info = model->dictionary_info();
    const QByteArray charset = info && info->charset ? QByteArray(info->charset).toLower() : QByteArray();
    if (charset != "utf-8" && charset != "utf8") {
        delete model;
        return nullptr;
    }
    MeCab::Tagger* tagger = model->createTagger();
    MeCab::Lattice* lattice = model->createLattice();
    if (!tagger || !lattice) {
        delete tagger;
        delete lattice;
        delete model;
        return nullptr;
    }
    auto* d = new Dictionary;
    d->model = model;
    d->tagger = tagger;
    d->lattice = lattice;
    return d;
}

// Loaded on first use and kept to the end of the process.
Dictionary* dictionary() {
    static Dictionary* d = load();
    return d;
}

bool isKatakana(char16_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }
bool isKana(char16_t c) { return (c >= 0x3041 && c <= 0x3096) || isKatakana(c); }
bool isKanji(char16_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == 0x3005; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A Latin letter with its marks taken off (é -> e), or nothing.
QChar latinBase(QChar c) {
    if (isAsciiLetter(c)) return c;
    if (c.script() != QChar::Script_Latin || !c.isLetter()) return QChar();
    const QString d = QString(c).normalized(QString::NormalizationForm_D);
    return !d.isEmpty() && isAsciiLetter(d.at(0)) ? d.at(0) : QChar();
}

// Builds the reading: katakana words with at most one separator between them.
class Out {
public:
    void kana(const QString& text) {
        for (QChar c : text) {
            if (!isKatakana(c.unicode())) continue;
            if (!mText.isEmpty() && mPending) mText += mPending == 1 ? u' ' : mPending == 2 ? u'、' : u'。';
            mPending = 0;
            mText += c;
        }
        if (!text.isEmpty()) mNumber = false;
    }
    void space() { mPending = std::max(mPending, 1); }
    void pause(bool end) { mPending = std::max(mPending, end ? 3 : 2); }
    void number(const QString& text) {
        kana(text);
        mNumber = true;
    }
    bool afterNumber() const { return mNumber && !mPending; }
    QString text() const { return mText; }

private:
    QString mText;
    int mPending = 0;  // 0 none, 1 space, 2 、, 3 。
    bool mNumber = false;
};

// ---- numbers ----

const char16_t* const kDigits[] = {u"ゼロ", u"イチ", u"ニ",   u"サン", u"ヨン",
                                   u"ゴ",   u"ロク", u"ナナ", u"ハチ", u"キュー"};

// A number's words; the last one is the word a counter may change ("イチ" + "サツ" -> "イッサツ").
struct Number {
    QString head;
    QString last;
    QString key;        // what the last word is: "0" to "9", "10", "100", "1000", "10000"
    qint64 value = -1;  // -1: not a plain whole number
    void add(const QString& kana, const QString& k) {
        head += last;
        last = kana;
        key = k;
    }
};

QString digit(int d) { return QString::fromUtf16(kDigits[d]); }

Number digitByDigit(QStringView digits) {
    Number n;
    for (QChar c : digits) n.add(digit(c.digitValue()), QString::number(c.digitValue()));
    return n;
}

Number wholeNumber(qint64 value) {
    Number n;
    n.value = value;
    if (value == 0) {
        n.add(digit(0), QStringLiteral("0"));
        return n;
    }
    const struct {
        qint64 size;
        const char16_t* unit;
    } groups[] = {{100000000, u"オク"}, {10000, u"マン"}, {1, u""}};
    for (const auto& g : groups) {
        const int v = int(value / g.size % 10000);
        if (v == 0) continue;
        const bool big = g.size > 1;
        if (const int d = v / 1000) {
            n.add(d == 1   ? (big ? QStringLiteral("イッセン") : QStringLiteral("セン"))
                  : d == 3 ? QStringLiteral("サンゼン")
                  : d == 8 ? QStringLiteral("ハッセン")
                           : digit(d) + QStringLiteral("セン"),
                  QStringLiteral("1000"));
        }
        if (const int d = v / 100 % 10) {
            n.add(d == 1   ? QStringLiteral("ヒャク")
                  : d == 3 ? QStringLiteral("サンビャク")
                  : d == 6 ? QStringLiteral("ロッピャク")
                  : d == 8 ? QStringLiteral("ハッピャク")
                           : digit(d) + QStringLiteral("ヒャク"),
                  QStringLiteral("100"));
        }
        if (const int d = v / 10 % 10)
            n.add(d == 1 ? QStringLiteral("ジュー") : digit(d) + QStringLiteral("ジュー"), QStringLiteral("10"));
        if (const int d = v % 10) n.add(digit(d), QString::number(d));
        if (big) n.add(QString::fromUtf16(g.unit), QStringLiteral("10000"));
    }
    return n;
}

// Long numbers and numbers with a leading zero (codes, barcodes) are read digit by digit.
Number readDigits(QStringView digits) {
    if (digits.size() > 12 || (digits.size() > 1 && digits.at(0) == u'0')) return digitByDigit(digits);
    return wholeNumber(digits.toLongLong());
}

// A counter's sound changes: the last word's tail and the counter's own kana by the last word.
struct Change {
    QString key;
    QString from;
    QString to;
    QString counter;  // empty: the counter's usual kana
};
struct Whole {
    int value;
    QString kana;  // the number and counter together
};
struct Counter {
    QStringList spellings;
    QString kana;
    std::vector<Change> changes;
    std::vector<Whole> wholes;
};

// Counters that sound like 回: イッカイ, ロッカイ, ハッカイ, ジュッカイ, ヒャッカイ.
std::vector<Change> likeKai() {
    return {{u"1"_s, u"イチ"_s, u"イッ"_s, {}},
            {u"6"_s, u"ロク"_s, u"ロッ"_s, {}},
            {u"8"_s, u"ハチ"_s, u"ハッ"_s, {}},
            {u"10"_s, u"ジュー"_s, u"ジュッ"_s, {}},
            {u"100"_s, u"ク"_s, u"ッ"_s, {}}};
}
// Like 冊: イッサツ, ハッサツ, ジュッサツ.
std::vector<Change> likeSatsu() {
    return {{u"1"_s, u"イチ"_s, u"イッ"_s, {}},
            {u"8"_s, u"ハチ"_s, u"ハッ"_s, {}},
            {u"10"_s, u"ジュー"_s, u"ジュッ"_s, {}}};
}
// Like 本: イッポン, サンボン, ロッポン, ハッポン, ジュッポン, ヒャッポン, センボン.
std::vector<Change> likeHon(const QString& p, const QString& b) {
    return {{u"1"_s, u"イチ"_s, u"イッ"_s, p},
            {u"3"_s, {}, {}, b},
            {u"6"_s, u"ロク"_s, u"ロッ"_s, p},
            {u"8"_s, u"ハチ"_s, u"ハッ"_s, p},
            {u"10"_s, u"ジュー"_s, u"ジュッ"_s, p},
            {u"100"_s, u"ク"_s, u"ッ"_s, p},
            {u"1000"_s, {}, {}, b}};
}
std::vector<Change> likeNen() { return {{u"4"_s, u"ヨン"_s, u"ヨ"_s, {}}}; }
std::vector<Change> likeJi() {
    return {{u"4"_s, u"ヨン"_s, u"ヨ"_s, {}}, {u"7"_s, u"ナナ"_s, u"シチ"_s, {}}, {u"9"_s, u"キュー"_s, u"ク"_s, {}}};
}

// Days of the month (日); a count of days (日目, 日間) says 1 as イチニチ.
Counter day(const QString& spelling, const QString& after, const QString& one) {
    Counter c{{spelling},
              u"ニチ"_s + after,
              {{u"4"_s, u"ヨン"_s, u"ヨッ"_s, u"カ"_s + after},
               {u"7"_s, u"ナナ"_s, u"シチ"_s, {}},
               {u"9"_s, u"キュー"_s, u"ク"_s, {}}},
              {{1, one}}};
    const QStringList names = {u"フツカ"_s, u"ミッカ"_s, u"ヨッカ"_s,   u"イツカ"_s, u"ムイカ"_s,
                               u"ナノカ"_s, u"ヨーカ"_s, u"ココノカ"_s, u"トーカ"_s};
    for (int v = 2; v <= 10; ++v) c.wholes.push_back({v, names.at(v - 2) + after});
    c.wholes.push_back({20, u"ハツカ"_s + after});
    return c;
}

const std::vector<Counter>& counters() {
    static const std::vector<Counter> list = [] {
        std::vector<Counter> l = {
            {{u"年生"_s}, u"ネンセイ"_s, likeNen(), {}},
            {{u"年"_s}, u"ネン"_s, likeNen(), {}},
            {{u"月"_s},
             u"ガツ"_s,
             {{u"4"_s, u"ヨン"_s, u"シ"_s, {}}, {u"7"_s, u"ナナ"_s, u"シチ"_s, {}}, {u"9"_s, u"キュー"_s, u"ク"_s, {}}},
             {}},
            {{u"ヶ月"_s, u"ケ月"_s, u"カ月"_s, u"ヵ月"_s, u"か月"_s, u"箇月"_s}, u"カゲツ"_s, likeKai(), {}},
            day(u"日"_s, {}, u"ツイタチ"_s),
            day(u"日目"_s, u"メ"_s, u"イチニチメ"_s),
            day(u"日間"_s, u"カン"_s, u"イチニチカン"_s),
            {{u"時間"_s}, u"ジカン"_s, likeJi(), {}},
            {{u"時"_s}, u"ジ"_s, likeJi(), {}},
            {{u"分"_s},
             u"フン"_s,
             {{u"1"_s, u"イチ"_s, u"イッ"_s, u"プン"_s},
              {u"3"_s, {}, {}, u"プン"_s},
              {u"4"_s, {}, {}, u"プン"_s},
              {u"6"_s, u"ロク"_s, u"ロッ"_s, u"プン"_s},
              {u"8"_s, u"ハチ"_s, u"ハッ"_s, u"プン"_s},
              {u"10"_s, u"ジュー"_s, u"ジュッ"_s, u"プン"_s},
              {u"100"_s, u"ク"_s, u"ッ"_s, u"プン"_s},
              {u"1000"_s, {}, {}, u"プン"_s}},
             {}},
            {{u"冊"_s}, u"サツ"_s, likeSatsu(), {}},
            {{u"歳"_s, u"才"_s}, u"サイ"_s, likeSatsu(), {{20, u"ハタチ"_s}}},
            {{u"点"_s}, u"テン"_s, likeSatsu(), {}},
            {{u"週"_s}, u"シュー"_s, likeSatsu(), {}},
            {{u"人"_s}, u"ニン"_s, likeNen(), {{1, u"ヒトリ"_s}, {2, u"フタリ"_s}}},
            {{u"円"_s}, u"エン"_s, likeNen(), {}},
            {{u"回"_s}, u"カイ"_s, likeKai(), {}},
            {{u"件"_s}, u"ケン"_s, likeKai(), {}},
            {{u"個"_s}, u"コ"_s, likeKai(), {}},
            {{u"巻"_s}, u"カン"_s, likeKai(), {}},
            {{u"本"_s}, u"ホン"_s, likeHon(u"ポン"_s, u"ボン"_s), {}},
            {{u"匹"_s}, u"ヒキ"_s, likeHon(u"ピキ"_s, u"ビキ"_s), {}},
        };
        Counter floors{{u"階"_s}, u"カイ"_s, likeKai(), {}};
        floors.changes.push_back({u"3"_s, {}, {}, u"ガイ"_s});
        l.push_back(floors);
        return l;
    }();
    return list;
}

// The counter written at position at of s, longest spelling first; null when none.
const Counter* counterAt(const QString& s, qsizetype at, qsizetype& length) {
    const Counter* best = nullptr;
    length = 0;
    for (const Counter& c : counters()) {
        for (const QString& w : c.spellings) {
            if (w.size() > length && QStringView(s).mid(at).startsWith(w)) {
                best = &c;
                length = w.size();
            }
        }
    }
    return best;
}

QString withCounter(const Number& n, const Counter* c) {
    if (!c) return n.head + n.last;
    for (const Whole& w : c->wholes)
        if (n.value == w.value) return w.kana;
    QString last = n.last;
    QString kana = c->kana;
    for (const Change& ch : c->changes) {
        if (n.key != ch.key) continue;
        if (!ch.from.isEmpty() && last.endsWith(ch.from)) last = last.left(last.size() - ch.from.size()) + ch.to;
        if (!ch.counter.isEmpty()) kana = ch.counter;
        break;
    }
    return n.head + last + kana;
}

const Counter* counterNamed(const char16_t* spelling) {
    qsizetype len = 0;
    return counterAt(QString::fromUtf16(spelling), 0, len);
}

// Reads the number at i (a date, a time, or a number with its counter); returns where it ends.
qsizetype readNumber(const QString& s, qsizetype i, bool yen, Out& out) {
    static const QRegularExpression date(QStringLiteral("(\\d{4})([/.-])(\\d{1,2})\\2(\\d{1,2})(?!\\d)"));
    static const QRegularExpression time(QStringLiteral("(\\d{1,2}):(\\d{2})(?![\\d:])"));
    const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;

    if (const auto m = date.match(s, i, QRegularExpression::NormalMatch, anchored); m.hasMatch()) {
        const int month = m.captured(3).toInt();
        const int dayOfMonth = m.captured(4).toInt();
        if (month >= 1 && month <= 12 && dayOfMonth >= 1 && dayOfMonth <= 31) {
            out.number(withCounter(readDigits(m.captured(1)), counterNamed(u"年")) +
                       withCounter(wholeNumber(month), counterNamed(u"月")) +
                       withCounter(wholeNumber(dayOfMonth), counterNamed(u"日")));
            return m.capturedEnd(0);
        }
    }
    if (const auto m = time.match(s, i, QRegularExpression::NormalMatch, anchored); m.hasMatch()) {
        const int hour = m.captured(1).toInt();
        const int minute = m.captured(2).toInt();
        if (hour <= 24 && minute <= 59) {
            QString kana = withCounter(wholeNumber(hour), counterNamed(u"時"));
            if (minute) kana += withCounter(wholeNumber(minute), counterNamed(u"分"));
            out.number(kana);
            return m.capturedEnd(0);
        }
    }
    // Digits, thousands kept apart by commas (1,200), a decimal part (1.5).
    auto digitsFrom = [&](qsizetype at) {
        qsizetype e = at;
        while (e < s.size() && isDigit(s.at(e))) ++e;
        return e;
    };
    qsizetype end = digitsFrom(i);
    QString digits = s.mid(i, end - i);
    if (digits.size() <= 3) {
        for (qsizetype k = end; k < s.size() && s.at(k) == u',' && digitsFrom(k + 1) == k + 4; k += 4) {
            digits += s.mid(k + 1, 3);
            end = k + 4;
        }
    }
    Number n = readDigits(digits);
    if (end + 1 < s.size() && s.at(end) == u'.' && isDigit(s.at(end + 1))) {
        const qsizetype e = digitsFrom(end + 1);
        const QString whole = withCounter(n, counterNamed(u"点"));
        n = digitByDigit(QStringView(s).mid(end + 1, e - end - 1));
        n.head = whole + n.head;
        end = e;
    }
    qsizetype length = 0;
    const Counter* c = yen ? counterNamed(u"円") : counterAt(s, end, length);
    out.number(withCounter(n, c));
    return end + length;
}

// ---- letters and marks ----

const char16_t* const kLetters[] = {u"エー",   u"ビー",       u"シー",     u"ディー", u"イー",  u"エフ",   u"ジー",
                                    u"エイチ", u"アイ",       u"ジェー",   u"ケー",   u"エル",  u"エム",   u"エヌ",
                                    u"オー",   u"ピー",       u"キュー",   u"アール", u"エス",  u"ティー", u"ユー",
                                    u"ブイ",   u"ダブリュー", u"エックス", u"ワイ",   u"ゼット"};

QString markName(QChar c) {
    switch (c.unicode()) {
    case u'&':
        return QStringLiteral("アンド");
    case u'+':
        return QStringLiteral("プラス");
    case u'%':
        return QStringLiteral("パーセント");
    case u'=':
        return QStringLiteral("イコール");
    case u'@':
        return QStringLiteral("アット");
    case u'#':
        return QStringLiteral("シャープ");
    default:
        return QString();
    }
}

bool endsSentence(QChar c) { return c == u'。' || c == u'!' || c == u'?' || c == u'．'; }

// ---- kanji ----

struct Word {
    QString surface;
    QString reading;  // empty: the dictionary has none
};

// The words of text; the first skip bytes are context only (a number before a counter
// that is not in the table, so that 3章 reads ショー and not as a name).
std::vector<Word> parse(Dictionary& d, const QString& text, qsizetype skip = 0) {
    std::vector<Word> words;
    const QByteArray utf8 = text.toUtf8();
    d.lattice->set_sentence(utf8.constData());
    if (!d.tagger->parse(d.lattice)) return words;
    for (const MeCab::Node* n = d.lattice->bos_node(); n; n = n->next) {
        if (n->stat == MECAB_BOS_NODE || n->stat == MECAB_EOS_NODE) continue;
        const qsizetype at = n->surface - d.lattice->sentence();
        if (at + n->length <= skip) continue;
        if (at < skip) {  // a word across the context's end: only its own part, without a reading
            words.push_back({QString::fromUtf8(n->surface + (skip - at), n->length - (skip - at)), QString()});
            continue;
        }
        Word w{QString::fromUtf8(n->surface, n->length), QString()};
        if (n->stat == MECAB_NOR_NODE) {
            // Fields 8 and 9 are the reading and the pronunciation; the pronunciation is what
            // is said (は as ワ, 東京 as トーキョー).
            const QStringList f = QString::fromUtf8(n->feature).split(u',');
            if (f.size() > 8 && f.at(8) != u'*')
                w.reading = f.at(8);
            else if (f.size() > 7 && f.at(7) != u'*')
                w.reading = f.at(7);
        }
        words.push_back(std::move(w));
    }
    return words;
}

// A kanji the dictionary does not know inside a word is looked up alone; none: left out.
QString singleKanji(Dictionary& d, QChar c) {
    if (auto it = d.single.constFind(c); it != d.single.constEnd()) return *it;
    const std::vector<Word> words = parse(d, QString(c));
    const QString reading = words.size() == 1 ? words.front().reading : QString();
    d.single.insert(c, reading);
    return reading;
}

void readWords(Dictionary& d, const QString& run, const QString& numberBefore, Out& out) {
    std::lock_guard<std::mutex> guard(d.lock);
    for (const Word& w : parse(d, numberBefore + run, numberBefore.toUtf8().size())) {
        if (!w.reading.isEmpty()) {
            out.kana(w.reading);
            continue;
        }
        for (QChar c : w.surface) {
            if (isKana(c.unicode()))
                out.kana(cfHiraToKana(QString(c)));
            else if (isKanji(c.unicode()))
                out.kana(singleKanji(d, c));
        }
    }
}

// Line breaks, tabs and other control characters part words as a space does.
bool isSpaceLike(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

bool isBreak(QChar c) {
    return isDigit(c) || !latinBase(c).isNull() || isSpaceLike(c) || c.isPunct() || c.isSymbol() ||
           c == QChar(0xFFF9) || c == QChar(0xFFFA) || c == QChar(0xFFFB);
}

bool hasKanji(const QString& s) {
    for (QChar c : s)
        if (isKanji(c.unicode())) return true;
    return false;
}

// One text: a plain text, or a stored reading, whose kana is said as it stands.
void readText(Dictionary& d, QString s, bool storedReading, Out& out) {
    s.replace(u'　', u'、');                          // a full-width space parts phrases in messages and names
    s = s.normalized(QString::NormalizationForm_KC);  // full-width letters and digits, half-width kana
    for (qsizetype i = 0; i < s.size(); ++i) {        // a surrogate without its pair is no character
        const bool pair = i + 1 < s.size() && s.at(i).isHighSurrogate() && s.at(i + 1).isLowSurrogate();
        if (pair)
            ++i;
        else if (s.at(i).isSurrogate())
            s.remove(i--, 1);
    }
    bool yen = false;
    QString numberBefore;  // the digits right before a text run, as context for the dictionary
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (isDigit(c)) {
            const qsizetype end = readNumber(s, i, yen, out);
            numberBefore = isDigit(s.at(end - 1)) ? s.mid(i, end - i) : QString();
            i = end;
            yen = false;
            continue;
        }
        yen = false;
        const QString context = std::exchange(numberBefore, QString());
        if (!latinBase(c).isNull()) {
            for (; i < s.size(); ++i) {
                const QChar b = latinBase(s.at(i));
                if (!b.isNull())
                    out.kana(QString::fromUtf16(kLetters[b.toUpper().unicode() - u'A']));
                else if (s.at(i) != u'\'' || i + 1 >= s.size() || latinBase(s.at(i + 1)).isNull())
                    break;
            }
            continue;
        }
        if (isSpaceLike(c)) {
            out.space();
            ++i;
            continue;
        }
        if (c.isPunct() || c.isSymbol()) {
            const bool digitNext = i + 1 < s.size() && isDigit(s.at(i + 1));
            if (c == u'¥' && digitNext) {
                yen = true;
            } else if (c == u'¥') {
                out.kana(QStringLiteral("エン"));
            } else if ((c == u'~' || c == u'〜') && out.afterNumber() && digitNext) {
                out.kana(QStringLiteral("カラ"));
            } else if (c == u'-' && out.afterNumber() && digitNext) {
                out.kana(QStringLiteral("ノ"));
            } else if (const QString name = markName(c); !name.isEmpty()) {
                out.kana(name);
            } else {
                out.pause(endsSentence(c));
            }
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < s.size() && !isBreak(s.at(j))) ++j;
        const QString run = s.mid(i, j - i);
        if (storedReading && !hasKanji(run))
            out.kana(cfHiraToKana(run));
        else
            readWords(d, run, context, out);
        i = j;
    }
}

}  // namespace

bool readingAvailable() { return dictionary() != nullptr; }

QString kanaReading(const QString& spoken) {
    Dictionary* d = dictionary();
    if (!d) throw std::runtime_error("MeCab with the UTF-8 IPA dictionary is not available");
    Out out;
    for (const TVoicePiece& p : cfVoicePieces(spoken))
        readText(*d, p.hasReading ? p.reading : p.text, p.hasReading, out);
    return out.text();
}

}  // namespace bokla::voice
