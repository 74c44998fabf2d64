/*
 * Builds the picture table once, on first use, and answers from it both the search by file name
 * and the list of file names. The table is written out by hand as one entry per picture, with
 * small helpers for the parts that follow a naming pattern: the counter backgrounds and the kana
 * keys. After the first call the table no longer changes. Separate from it, the caption break
 * sorts characters by script and picks the index where the second line of a caption starts.
 */
#include "foundation/Pictures.h"

namespace bokla {

namespace {

using K = TPictureKind;

// File names and accents go through Latin-1, captions through UTF-16 because they are Japanese. An
// empty pressed argument means the picture has no twin, and both cfFindPicture and cfPictureFiles
// test for that.
TPictureDef def(int set, const char* file, const char* pressed, const char16_t* caption, QSize size, K kind,
                const char* accent = "") {
    return {set,  QString::fromLatin1(file),  QString::fromLatin1(pressed), QString::fromUtf16(caption), size,
            kind, QString::fromLatin1(accent)};
}

// The counter screens' backgrounds: six designs per screen.
void addBackgrounds(QVector<TPictureDef>& t, const char* stem, const char16_t* caption) {
    // Stem "i8_kashidashi" gives "i8_kashidashi_V6A_bg.png" with accent "v6a", and
    // "i8_kashidashiA_bg.png" with accent "a".
    const QString s = QString::fromLatin1(stem);
    const QStringList names = {s + QStringLiteral("_V6A_bg.png"), s + QStringLiteral("_V6B_bg.png"),
                               s + QStringLiteral("A_bg.png"),    s + QStringLiteral("B_bg.png"),
                               s + QStringLiteral("C_bg.png"),    s + QStringLiteral("D_bg.png")};
    // Matched to names by index. The loop runs to names.size(), so a name added above needs its
    // accent here at the same position, or the loop reads past the end of this array.
    const char* accents[] = {"v6a", "v6b", "a", "b", "c", "d"};
    for (int i = 0; i < names.size(); ++i)
        t << TPictureDef{8,
                         names[i],
                         QString(),
                         QString::fromUtf16(caption),
                         QSize(1024, 768),
                         K::Background,
                         QString::fromLatin1(accents[i])};
}

// The kana keyboard of the pupils' search: keys 1..57 type these characters.
constexpr char16_t kKanaKeys[] =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんー０１２３４５６７８９";

// The order of the statements is the order of the table, which cfPictureFiles passes on and
// cfFindPicture searches from the top. Pictures of kind Drawing carry an empty QSize(), so their
// size cannot be read from the table.
QVector<TPictureDef> build() {
    QVector<TPictureDef> t;
    const QSize head(104, 48), strip(140, 70), nav(150, 60), find(190, 64), pop(180, 70);
    // Screen headings.
    t << def(8, "i8_help.gif", "i8_help_put.gif", u"ヘルプ", head, K::Button, "help");
    t << def(8, "i8_modoru.gif", "i8_modoru_put.gif", u"戻る", head, K::Button);
    // The counter strips: the older ("1" off, "2" the screen itself) and the newer ("_off", "_on").
    t << def(8, "i8_henkyaku1.gif", "i8_henkyaku2.gif", u"返却", strip, K::Strip, "return");
    t << def(8, "i8_kashidashi1.gif", "i8_kashidashi2.gif", u"貸出", strip, K::Strip, "loan");
    t << def(8, "i8_ichijikashidashi1.gif", "i8_ichijikashidashi2.gif", u"一時貸出", strip, K::Strip, "ichiji");
    t << def(8, "i8_kashidashijyokyo1.gif", "i8_kashidashijyokyo2.gif", u"本の貸出状況", strip, K::Strip, "state");
    // This strip has no twin, so it adds one file name to cfPictureFiles where the strips around
    // it add two.
    t << def(8, "i8_kantankensaku1.gif", "", u"かんたんけんさく", strip, K::Strip, "kani");
    t << def(8, "i8_btn_henkyaku_1_off.bmp", "i8_btn_henkyaku_1_on.bmp", u"返却", strip, K::Strip, "return");
    t << def(8, "i8_btn_kashidashi_1_off.bmp", "i8_btn_kashidashi_1_on.bmp", u"貸出", strip, K::Strip, "loan");
    t << def(8, "i8_btn_ichiji_1_off.gif", "i8_btn_ichiji_1_on.gif", u"一時貸出", strip, K::Strip, "ichiji");
    t << def(8, "i8_btn_jyoukyou_1_off.bmp", "i8_btn_jyoukyou_1_on.bmp", u"本の貸出状況", strip, K::Strip, "state");
    // The counter pop-ups: frame, buttons ("_on" normal, "_off" pressed) and the Enter hints.
    t << def(8, "popup_moto.gif", "", u"", QSize(549, 373), K::PopupFrame);
    t << def(8, "popup_hai_on.gif", "popup_hai_off.gif", u"はい", pop, K::Button, "yes");
    t << def(8, "popup_iie_on.gif", "popup_iie_off.gif", u"いいえ", pop, K::Button, "no");
    t << def(8, "popup_ok_on.gif", "popup_ok_off.gif", u"OK", pop, K::Button, "yes");
    t << def(8, "popup_iie_y.gif", "", u"Enterキー：いいえ", QSize(250, 30), K::PopupHint, "y");
    t << def(8, "popup_iie_g.gif", "", u"Enterキー：いいえ", QSize(250, 30), K::PopupHint, "g");
    t << def(8, "popup_ok_y.gif", "", u"Enterキー：OK", QSize(250, 30), K::PopupHint, "y");
    t << def(8, "popup_ok_g.gif", "", u"Enterキー：OK", QSize(250, 30), K::PopupHint, "g");
    // Each call adds six entries, so these four lines make 24 backgrounds.
    addBackgrounds(t, "i8_kashidashi", u"貸出");
    addBackgrounds(t, "i8_henkyaku", u"返却");
    addBackgrounds(t, "i8_ichijikashidashi", u"一時貸出");
    addBackgrounds(t, "i8_honnokashidashijoukyou", u"本の貸出状況");
    // Main window and login backgrounds, drawn from their SVG sources.
    for (const char* f : {"i8_desktop1.png", "i8_desktop2.png", "i8_desktop3.png", "i8_desktop4.png", "i8_topA_bg.png",
                          "i8_topB_bg.png"})
        t << def(8, f, "", u"", QSize(), K::Drawing);
    // The spine label's picture frame (three rows); the label recolours its lines per class.
    t << def(6, "Selabel.gif", "", u"", QSize(), K::Drawing);
    // The password keypad's backgrounds for the login designs A and B.
    t << def(8, "i8_inpA.png", "", u"パスワード", QSize(360, 470), K::Background, "a");
    t << def(8, "i8_inpB.png", "", u"パスワード", QSize(360, 470), K::Background, "b");
    // The search screens (image set 7); pressed twins end in "_oshi".
    t << def(7, "i7_kantankensaku.gif", "i7_kantankensaku_oshi.gif", u"かんたんけんさく", nav, K::Button, "kids");
    t << def(7, "i7_kuwashiikensaku.gif", "i7_kuwashiikensaku_oshi.gif", u"くわしい検索", nav, K::Button, "kids");
    t << def(7, "i7_taitorukarasagasu.gif", "i7_taitorukarasagasu_oshi.gif", u"タイトルからさがす", find, K::Button,
             "find");
    t << def(7, "i7_sakushanonamaekarasagasu.gif", "i7_sakushanonamaekarasagasu_oshi.gif", u"作者の名前からさがす",
             find, K::Button, "find");
    t << def(7, "i7_ki-wa-dokarasagasu.gif", "i7_ki-wa-dokarasagasu_oshi.gif", u"キーワードからさがす", find, K::Button,
             "find");
    t << def(7, "i7_shuuryou.gif", "i7_shuuryou_oshi.gif", u"しゅうりょう", nav, K::Button, "kids");
    t << def(7, "i7_kashidashi.gif", "i7_kashidashi_oshi.gif", u"かしだし", nav, K::Button, "kids");
    t << def(7, "i7_henkyaku.gif", "i7_henkyaku_oshi.gif", u"へんきゃく", nav, K::Button, "kids");
    t << def(7, "i7_menyuuhe.gif", "i7_menyuuhe_oshi.gif", u"メニューへ", nav, K::Button, "kids");
    t << def(7, "i7_ichibansaisho.gif", "i7_ichibansaisho_oshi.gif", u"いちばんさいしょ", nav, K::Button, "kids");
    t << def(7, "i7_maenope-ji.gif", "i7_maenope-ji_oshi.gif", u"まえのページ", nav, K::Button, "kids");
    t << def(7, "i7_tuginope-ji.gif", "i7_tuginope-ji_oshi.gif", u"つぎのページ", nav, K::Button, "kids");
    t << def(7, "i7_ichibansaigo.gif", "i7_ichibansaigo_oshi.gif", u"いちばんさいご", nav, K::Button, "kids");
    t << def(7, "i7_yoyaku.gif", "i7_yoyaku_oshi.gif", u"予約", QSize(120, 52), K::Button, "find");
    t << def(7, "i7_syoshihensyuu.gif", "i7_syoshihensyuu_oshi.gif", u"書誌編集", QSize(120, 52), K::Button, "find");
    // The kana keyboard: "i7_<tag>.gif", tags 1..63.
    const QString kana = QString::fromUtf16(kKanaKeys);
    // The tag is padded to two digits: tag 1 gives "i7_01.gif" and "i7_01_oshi.gif", tag 63 gives
    // "i7_63.gif".
    auto key = [&t](int tag, const QString& caption, QSize size) {
        const QString f = QStringLiteral("i7_%1").arg(tag, 2, 10, QLatin1Char('0'));
        t << TPictureDef{7, f + QStringLiteral(".gif"), f + QStringLiteral("_oshi.gif"), caption, size, K::Key, {}};
    };
    // Tags start at 1 and string positions at 0: tag 1 takes あ, tag 47 the long mark ー, tag 57 the
    // last digit ９. The loop's upper end must equal the length of kKanaKeys, since mid() past the
    // end would give a key without a caption.
    for (int tag = 1; tag <= 57; ++tag) key(tag, kana.mid(tag - 1, 1), QSize(49, 49));
    key(58, QStringLiteral("゛"), QSize(49, 49));
    key(59, QStringLiteral("゜"), QSize(49, 49));
    key(60, QStringLiteral("１字けす"), QSize(135, 57));
    key(61, QStringLiteral("ぜんぶけす"), QSize(135, 57));
    key(62, QStringLiteral("小さい字"), QSize(135, 57));
    key(63, QStringLiteral("あける"), QSize(135, 57));
    // The stock inventory's step buttons.
    const QSize step(120, 50);
    t << def(8, "i8_tugihe.gif", "i8_tugihe_put.gif", u"次へ", step, K::Button);
    t << def(8, "i8_maehe.gif", "i8_maehe_put.gif", u"前へ", step, K::Button);
    t << def(8, "i8_tsudukikara.gif", "i8_tsudukikara_put.gif", u"続きから", step, K::Button);
    t << def(8, "i8_saisyokara.gif", "i8_saisyokara_put.gif", u"最初から", step, K::Button);
    t << def(8, "i8_kanryou.gif", "i8_kanryou_put.gif", u"完了", step, K::Button);
    return t;
}

}  // namespace

const QVector<TPictureDef>& cfPictureTable() {
    // A function static is built on the first call and kept for the run, so the pointers
    // cfFindPicture hands out into it stay valid.
    static const QVector<TPictureDef> table = build();
    return table;
}

// Compares the exact name, upper and lower case included, and ignores the set: if two entries
// shared a name, the earlier one would win. The isEmpty test keeps an empty name from matching the
// entries that have no twin.
const TPictureDef* cfFindPicture(const QString& name) {
    for (const TPictureDef& d : cfPictureTable())
        if (d.file == name || (!d.pressed.isEmpty() && d.pressed == name)) return &d;
    return nullptr;
}

// A twin comes directly after its own picture, so the help button gives "i8_help.gif" and then
// "i8_help_put.gif", both with set 8.
QVector<QPair<int, QString>> cfPictureFiles() {
    QVector<QPair<int, QString>> out;
    for (const TPictureDef& d : cfPictureTable()) {
        out.append({d.set, d.file});
        if (!d.pressed.isEmpty()) out.append({d.set, d.pressed});
    }
    return out;
}

namespace {
// Gives a number for the script of a character, used only to compare neighbours. 0 means no known
// script, such as a blank, and cfCaptionBreak never breaks beside such a character on account of
// script.
int scriptOf(QChar c) {
    const char16_t u = c.unicode();
    // The long mark counts as katakana so that a word like キーワード is not split at it.
    if (u == u'ー' || (u >= 0x30A0 && u <= 0x30FF)) return 2;  // katakana
    if (u >= 0x3040 && u <= 0x309F) return 1;                  // hiragana
    if (u >= 0x4E00 && u <= 0x9FFF) return 3;                  // kanji
    if (u < 128 && c.isLetterOrNumber()) return 4;
    if (u >= 0xFF10 && u <= 0xFF5A) return 4;  // full-width Latin letters and digits
    return 0;
}
}  // namespace

// Returns the index of the character at which the second line starts, or the index of the blank
// itself when the break falls on one. An empty caption gives 0 and a caption of one character
// gives 1, so neither has text to put on a second line.
int cfCaptionBreak(const QString& caption) {
    const int n = int(caption.size());
    // Rounded up, so an odd caption has the longer part first: 5 characters break at 3.
    const int middle = (n + 1) / 2;
    int best = -1;
    // Keeps the candidate nearest the middle. Positions 0 and n are refused because they would
    // leave one line empty. Distances are compared doubled, as 2 * at against n, to avoid halves
    // when n is odd; on a tie the earlier position stays.
    auto consider = [&](int at) {
        if (at <= 0 || at >= n) return;
        if (best < 0 || qAbs(2 * at - n) < qAbs(2 * best - n)) best = at;
    };
    for (int i = 0; i < n; ++i)
        if (caption[i] == QLatin1Char(' ') || caption[i] == QChar(0x3000)) consider(i);
    // A blank wins over a change of script, even when that change lies nearer the middle.
    if (best >= 0) return best;
    // For 作者の名前からさがす (n = 10) the script changes at 2, 3 and 5, with doubled distances 6, 4 and 0,
    // so the break is at 5: 作者の名前 / からさがす.
    for (int i = 1; i < n; ++i) {
        const int a = scriptOf(caption[i - 1]), b = scriptOf(caption[i]);
        if (a && b && a != b) consider(i);
    }
    // しゅうりょう is hiragana throughout, so nothing was considered and its 6 characters break at 3.
    return best >= 0 ? best : middle;
}

}  // namespace bokla
