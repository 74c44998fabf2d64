/*
 * Checks the text helpers mostly with tables of input and expected output, written as UTF-8
 * literals that q turns into QString. They cover kana and width conversion, romaji, control
 * characters, cutting by character, unit or byte, and splitting and tag lookup. kPair comes back
 * in many of them to show that a surrogate pair is kept whole. The last test sends input method
 * events to a QLineEdit and reads back the kana typed before the commit, so it needs a
 * QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDomDocument>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <functional>
#include <stdexcept>

#include "tests/support/Utf8.h"
#include "foundation/ImeReading.h"
#include "foundation/TextConv.h"

using namespace bokla;

namespace {
const QString kPair = QString::fromUcs4(U"𠀋");  // outside the BMP: two UTF-16 units
using bokla::test::q;
}  // namespace

TEST(TextConv, Conversions) {
    struct Case {
        const char* name;
        std::function<QString(const QString&)> fn;
        const char* in;
        const char* out;
    };
    // A half-width voiced mark is a character of its own, so ｶ and ﾞ must join into ガ, while a
    // mark that cannot join stays separate, as in ワ゛. cfZenToHank takes hiragana to half-width
    // katakana too and leaves what it cannot map, such as ヰ. ヴ becomes the two characters う゛ and
    // is joined again on the way back. The wide space at the end is dropped in both kana
    // directions, but cfNormStr keeps one inside the text.
    const Case cases[] = {
        {"hankkana", cfHankKanaToZen, "ｶﾞｯｺｳ", "ガッコウ"},
        {"hankkana lone mark", cfHankKanaToZen, "ﾞ", "゛"},
        {"hankkana signs", cfHankKanaToZen, "｢ﾊﾟﾝ｣･ｳﾞ", "「パン」・ヴ"},
        {"hankkana keeps ascii", cfHankKanaToZen, "A1ﾜﾞ", "A1ワ゛"},
        {"hankzen", cfHankToZen, "Ab1 -\\ｶﾞ", "Ａｂ１　－￥ガ"},
        {"zenhank", cfZenToHank, "Ａｂ１　－がっこうヴァ", "Ab1 -ｶﾞｯｺｳｳﾞｧ"},
        {"zenhank keeps kanji", cfZenToHank, "図書ヰ", "図書ヰ"},
        {"kanatohira", cfKanaToHira, "ヴァイオリン　", "う゛ぁいおりん"},
        {"kanatohira keeps", cfKanaToHira, "ヵヶーヰ", "ヵヶーヰ"},
        {"hiratokana", cfHiraToKana, "う゛ぁいおりん　", "ヴァイオリン"},
        {"norm", cfNormStr, "　ＡＢＣ－１２　", "ABC-12"},
        {"norm keeps wide space", cfNormStr, "ａ　ｂ（ｶ）", "a　b(カ)"},
        {"trim", cfJTrim, " 　x y　 ", "x y"},
        {"trim spaces only", cfJTrim, " 　 ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(q(c.in)), q(c.out)) << c.name;
}

TEST(TextConv, Romaji) {
    struct Case {
        const char* in;
        int style;
        const char* out;
    };
    // Style 2 writes Shinji and Tu where style 1 writes Sinzi and Tou, and style 0 gives the same
    // as 1 for しんじ. Long marks are dropped, and characters that are not kana pass through.
    const Case cases[] = {
        {"ヤマダ", 1, "Yamada"}, {"しんじ", 1, "Sinzi"},   {"しんじ", 2, "Shinji"}, {"しんじ", 0, "Sinzi"},
        {"カッパ", 1, "Kapa"},   {"ラーメン", 2, "Ramen"}, {"ギャ", 1, "Gya"},      {"ヴァ", 1, "Ba"},
        {"ヴァ", 2, "Ba"},       {"トゥ", 1, "Tou"},       {"トゥ", 2, "Tu"},       {"ちゃ", 2, "Cha"},
        {"ッア", 1, "ｯa"},       {"ふじ", 2, "Fuji"},      {"ディ", 2, "Di"},       {"ア山", 1, "A山"},
    };
    for (const auto& c : cases) EXPECT_EQ(cfJToR(q(c.in), c.style), q(c.out)) << c.in;
    // The pair passes through whole and the letter after it is still a capital, unlike the small a
    // after ｯ above.
    EXPECT_EQ(cfJToR(kPair + q("ア"), 1), kPair + q("A"));
}

TEST(TextConv, ControlCharacters) {
    // The tail holds a no-break space, a soft hyphen, DEL and NEL, which both modes remove. Mode 1
    // differs only in keeping CR and LF.
    const QString text = q("a\tb\r\nc") + QChar(0xA0) + QChar(0xAD) + QChar(0x7F) + QChar(0x85) + q("d");
    EXPECT_EQ(cfDelCtrlChar(text, 1), q("ab\r\ncd"));
    EXPECT_EQ(cfDelCtrlChar(text, 0), q("abcd"));
    // The halves of a pair must not be taken for control characters.
    EXPECT_EQ(cfDelCtrlChar(kPair, 0), kPair);
}

TEST(TextConv, SurrogateSafeCuts) {
    const QString t = q("a") + kPair + q("b");  // units: a, hi, lo, b
    // The _S functions count whole characters from 1, so the four units are three characters and b
    // is the third. A count past the end is cut short.
    EXPECT_EQ(cfLength_S(t), 3);
    EXPECT_EQ(cfCopy_S(t, 2, 1), kPair);
    EXPECT_EQ(cfCopy_S(t, 2, 5), kPair + q("b"));
    EXPECT_EQ(cfCopy_S(t, 4, 1), QString());
    EXPECT_EQ(cfCopy_S(t, 1, 0), QString());
    struct Case {
        int pos, count;
        QString out;
    };
    // cfJCut counts UTF-16 units from 1. For 3, 2 the start is the low half, so it moves back to
    // unit 2 and the two units are the pair, without b.
    const Case cuts[] = {
        {1, 2, q("a")},  // would end on the high half
        {2, 2, kPair},   // whole pair
        {3, 2, kPair},   // starts on the low half: one unit earlier
        {1, 3, q("a") + kPair}, {4, 5, q("b")}, {9, 1, QString()},
    };
    for (const auto& c : cuts) EXPECT_EQ(cfJCut(t, c.pos, c.count), c.out) << c.pos << "," << c.count;
    // Position 0 is an error, while a position past the end, such as 9 above, gives an empty text.
    EXPECT_THROW(cfJCut(t, 0, 2), std::out_of_range);
    EXPECT_THROW(cfIsSecond(t, 5), std::out_of_range);
    EXPECT_FALSE(cfIsSecond(t, 1));
    EXPECT_TRUE(cfIsSecond(t, 3));
    EXPECT_EQ(cfRCut(q("abc"), 2), q("bc"));
    EXPECT_EQ(cfRCut(q("abc"), 9), q("abc"));
    EXPECT_EQ(cfRepl(q("ab"), 3), q("ababab"));
    EXPECT_EQ(cfRepl(q("ab"), 0), QString());
}

TEST(TextConv, SystemCodePageBytes) {
    // Code page 932 differs from plain Shift-JIS at these characters.
    struct Case {
        const char* in;
        QByteArray bytes;
    };
    // Encoding is not reversible: ～ and 〜 share the bytes 81 60. A pair without a code becomes one
    // question mark, not two. The last literal is split because the a after \x60 would be read as
    // another hex digit.
    const Case cases[] = {
        {"～", "\x81\x60"},
        {"〜", "\x81\x60"},
        {"−", "\x81\x7C"},
        {"－", "\x81\x7C"},
        {"①", "\x87\x40"},
        {"髙", "\xFB\xFC"},
        {"ｱ", "\xB1"},
        {"¥", "\x5C"},
        {"𠀋", "?"},
        {"aｱ漢𠀋b", "a\xB1\x8A\xBF?b"},
        {"〜a①", "\x81\x60"
                 "a\x87\x40"},
    };
    for (const auto& c : cases) EXPECT_EQ(cfToSysCodePage(q(c.in)), c.bytes) << c.in;
    // Of the two characters that share 81 60, decoding gives the full-width tilde.
    EXPECT_EQ(cfFromSysCodePage("\x81\x60\x87\x40\xFB\xFC"), q("～①髙"));

    struct Cut {
        QString in;
        int bytes;
        QString out;
    };
    // The limit counts code page bytes, and a character that would pass it is left out whole. In
    // ab漢字 the 漢 ends at byte 4, so 3 bytes give only ab. kPair counts as one byte, its question
    // mark, yet comes back as the pair.
    const Cut cuts[] = {
        {q("ab漢字"), 3, q("ab")}, {q("ab漢字"), 4, q("ab漢")}, {q("①ｱ髙"), 3, q("①ｱ")},
        {q("～−x"), 4, q("～−")},  {kPair + q("a"), 1, kPair},  {q("a") + kPair + q("b"), 2, q("a") + kPair},
        {q("ab"), 0, QString()},
    };
    for (const auto& c : cuts) EXPECT_EQ(cfLeftByte(c.in, c.bytes), c.out) << c.bytes;
}

TEST(TextConv, PiecesAndFilters) {
    struct Case {
        const char* in;
        QStringList out;
    };
    // Empty pieces are kept, also after a last comma, but an empty text gives no pieces at all.
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b", ""}}, {",a", {"", "a"}}, {"", {}}, {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
        // The old entry shows that cpSplit replaces the list and does not append.
        QStringList list{"old"};
        cpSplit(q(c.in), q(","), list);
        EXPECT_EQ(list, c.out) << c.in;
    }
    EXPECT_EQ(cfGCut(q("a-b/c") + kPair, q("-/") + kPair), q("abc"));
    EXPECT_EQ(cfPicupStr(q("4-06-X1"), q("0123456789")), q("4061"));
    EXPECT_EQ(Chikan(q("aAaA"), q("a"), q("x")), q("xAxA"));

    QString v = q("stale");
    EXPECT_TRUE(cfGetTagValue(q("<t>x</t>"), q("<t>"), q("</t>"), v));
    EXPECT_EQ(v, q("x"));
    // An empty value counts as not found, and the stale result is cleared.
    EXPECT_FALSE(cfGetTagValue(q("<t></t>"), q("<t>"), q("</t>"), v));
    EXPECT_TRUE(v.isEmpty());
    EXPECT_FALSE(cfGetTagValue(q("</t>x<t>"), q("<t>"), q("</t>"), v));
    EXPECT_FALSE(cfGetTagValue(q("<t>x"), q("<t>"), q("</t>"), v));
    EXPECT_FALSE(cfGetTagValue(q("  "), q("<t>"), q("</t>"), v));

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(q("<r><a> x </a></r>")));
    EXPECT_EQ(cfGetXmlNodeText(doc.documentElement(), q("a")), q("x"));
    // An empty name takes the text of the node itself; a missing child or a null node gives an
    // empty string.
    EXPECT_EQ(cfGetXmlNodeText(doc.documentElement(), QString()), q("x"));
    EXPECT_EQ(cfGetXmlNodeText(doc.documentElement(), q("none")), QString());
    EXPECT_EQ(cfGetXmlNodeText(QDomNode(), q("a")), QString());
}

namespace {
// sendEvent returns only after the event is handled, so the event can live on the stack and the
// edit is up to date for the next check.
void preedit(QLineEdit& e, const char* text) {
    QInputMethodEvent ev(q(text), {});
    QApplication::sendEvent(&e, &ev);
}
void commit(QLineEdit& e, const char* text) {
    QInputMethodEvent ev;
    ev.setCommitString(q(text));
    QApplication::sendEvent(&e, &ev);
}
}  // namespace

TEST(ImeReading, LastKanaPreeditBeforeCommit) {
    QLineEdit edit;
    EXPECT_EQ(cfGetImeReadStr(&edit), QString());
    // A second install must give back the same object.
    EXPECT_EQ(TImeReading::install(&edit), TImeReading::install(&edit));

    preedit(edit, "y");
    preedit(edit, "やまd");
    preedit(edit, "やまだ");
    // The converted form is not kana, so it must not replace やまだ as the reading.
    preedit(edit, "山田");
    commit(edit, "山田");
    EXPECT_EQ(edit.text(), q("山田"));
    EXPECT_EQ(cfGetImeReadStr(&edit), q("ヤマダ"));

    preedit(edit, "たろう");
    preedit(edit, "太郎");
    commit(edit, "太郎");
    EXPECT_EQ(cfGetImeReadStr(&edit), q("タロウ"));  // the last composition only

    commit(edit, "がっこう");  // committed as typed
    EXPECT_EQ(cfGetImeReadStr(&edit), q("ガッコウ"));

    preedit(edit, "はな");
    preedit(edit, "");  // composition cancelled
    // The empty preedit has dropped はな, and ABC is not kana, so no reading is left.
    commit(edit, "ABC");
    EXPECT_EQ(cfGetImeReadStr(&edit), QString());
}
