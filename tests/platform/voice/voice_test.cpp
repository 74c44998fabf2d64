/*
 * Checks the way from Japanese text to spoken samples: a text becomes the katakana the engine is
 * given, the engine synthesizes it into memory, and a queue plays one announcement after another.
 * The reading tests compare kana exactly, while the synthesis tests compare only lengths. Counter
 * announcements come from the message table and must match the rows here in both directions, so
 * the test database has to hold those messages. The voice factory and the ini file are shared by
 * the whole test program, so the tests that install the engine clear the factory before and after.
 */
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSet>

#include "foundation/Queries.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "platform/voice/EspeakVoice.h"
#include "platform/voice/Reading.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace Qt::StringLiterals;

TEST(EspeakVoice, SynthesizesJapaneseIntoMemory) {
    const QByteArray pcm = voice::synthesize(QStringLiteral("ほんをかえします"));
    // The length check below is built on this rate. At 22050, for example, a tenth of a second is
    // 2205 samples or 4410 bytes; at zero the limit would be 0 bytes and a single sample would
    // pass.
    EXPECT_GT(voice::sampleRate(), 0);
    // Well over a tenth of a second of 16-bit samples.
    EXPECT_GT(pcm.size(), voice::sampleRate() / 10 * 2);
    // An empty text gives no samples at all, not a short silence, so the size alone tells that
    // there is nothing to play.
    EXPECT_TRUE(voice::synthesize(QString()).isEmpty());
}

// What espeak-ng is given: kana only, so it never says "Chinese letter".
TEST(Reading, TextsBecomeTheKanaEspeakSays) {
    // The texts are QStrings because some are built at run time by cfGetMsg and cfVoiceReading, so
    // those rows also check what feeds the reading. The prompt row, for instance, puts 3 and 2
    // into message 00004 and expects サンサツ and ニサツ.
    struct Case {
        const char* name;
        QString text;
        QString kana;
    };
    // The kana follow the sound and not the spelling: the particle は comes out as ワ and long
    // vowels as ー, while を stays ヲ. Spaces and marks between words become 、, but none is left at
    // the end of a text. In 2026/12/17 the slashes turn into year, month and day: ニセンニジューロクネン,
    // ジューニガツ, ジューシチニチ. 12345 is read as one number, but 00012 digit by digit, since a number would
    // lose its zeros.
    const std::vector<Case> cases = {
        {"a title with kanji", QStringLiteral("図書館で本を借りる"), QStringLiteral("トショカンデホンヲカリル")},
        {"a pupil's name, full-width space between the names", QStringLiteral("山田　花子"),
         QStringLiteral("ヤマダ、ハナコ")},
        {"the count prompt with the pupil's reading and two counts",
         cfGetMsg(QStringLiteral("V"), QStringLiteral("00004"), QStringLiteral("ヤマダハナコ"), QStringLiteral("3"),
                  QStringLiteral("2")),
         QStringLiteral("ヤマダハナコサン、カシダシチューサンサツ、アトニサツカリラレマス")},
        {"a date as the system writes it", QStringLiteral("返却日は2026/12/17です"),
         QStringLiteral("ヘンキャクビワニセンニジューロクネンジューニガツジューシチニチデス")},
        {"days of the month have readings of their own", QStringLiteral("12月1日から14日まで"),
         QStringLiteral("ジューニガツツイタチカラジューヨッカマデ")},
        {"counters change the number's sound", QStringLiteral("1冊　8冊　10冊　100回　3本"),
         QStringLiteral("イッサツ、ハッサツ、ジュッサツ、ヒャッカイ、サンボン")},
        {"a counter the table lacks keeps the dictionary's reading", QStringLiteral("第3章"),
         QStringLiteral("ダイサンショー")},
        {"a time", QStringLiteral("10:30"), QStringLiteral("ジュージサンジュップン")},
        {"Latin letters by their Japanese names", QStringLiteral("CDとDVDの本"),
         QStringLiteral("シーディートディーブイディーノホン")},
        {"full-width letters and digits", QStringLiteral("ＡＢＣ１２３"),
         QStringLiteral("エービーシーヒャクニジューサン")},
        {"a mark between words is a pause", QStringLiteral("ハリー・ポッターと賢者の石"),
         QStringLiteral("ハリー、ポッタートケンジャノイシ")},
        {"marks with a name, a range of numbers", QStringLiteral("50%と1〜3年生"),
         QStringLiteral("ゴジューパーセントトイチカラサンネンセイ")},
        {"five digits are a number", QStringLiteral("12345"), QStringLiteral("イチマンニセンサンビャクヨンジューゴ")},
        {"a leading zero: a code, said digit by digit", QStringLiteral("00012"), QStringLiteral("ゼロゼロゼロイチニ")},
        {"a stored reading is said instead of the text",
         cfVoiceReading(QStringLiteral("日本"), QStringLiteral("ニホン")),
         QStringLiteral("ニホン")},  // the dictionary alone says ニッポン
        {"a stored half-width reading inside a prompt",
         cfVoiceReading(QStringLiteral("十二国記"), QStringLiteral("ｼﾞｭｳﾆｺｸｷ")) + QStringLiteral("を貸し出しました　"),
         QStringLiteral("ジュウニコクキヲカシダシマシタ")},
        {"a kanji without any reading is left out", QStringLiteral("鬱の本"), QStringLiteral("ノホン")},
        {"only marks", QStringLiteral("（　）"), QString()},
        {"an empty text", QString(), QString()},
    };
    for (const Case& c : cases) {
        // The trace adds the row's name to a failure, and EXPECT_EQ does not end the loop, so one
        // run shows all the rows that read wrongly.
        SCOPED_TRACE(c.name);
        // Equality also covers what must be left out: 鬱の本 has to give ノホン, so a kanji without a
        // reading costs only itself and not the rest of the text.
        EXPECT_EQ(voice::kanaReading(c.text), c.kana);
    }
}

// The program's own words, as the library's user dictionary gives them (the IPA dictionary
// alone reads 取置本 トオキモト and 取置棚 トタナ), and the grades and classes as a school says them.
TEST(Reading, TheLibrarysWordsComeFromItsUserDictionary) {
    struct Case {
        const char* name;
        const char* text;
        const char* kana;
    };
    // The sound of 本 depends on the compound: ボン in 取置本 and 禁帯出本, but ホン where it stands alone, as
    // in 禁帯出の本 among the announcements. Full-width digits are read as numbers together with their
    // counters, so ３年２組１５番 gives サンネン, ニクミ and ジューゴバン.
    const Case cases[] = {
        {"hold-shelf book", "取置本", "トリオキボン"},
        {"hold shelf", "取置棚", "トリオキダナ"},
        {"on loan", "貸出中", "カシダシチュー"},
        {"return, reservation, overdue", "貸出と返却と予約と延滞", "カシダシトヘンキャクトヨヤクトエンタイ"},
        {"reference book", "禁帯出本", "キンタイシュツボン"},
        {"temporary loan", "一時貸出", "イチジカシダシ"},
        {"a pupil's grade, class and number", "３年２組１５番", "サンネンニクミジューゴバン"},
        {"a grade's school-age name", "小学６年", "ショーガクロクネン"},
        {"the staff", "教職員", "キョーショクイン"},
        {"a class library", "学級文庫", "ガッキューブンコ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice::kanaReading(QString::fromUtf8(c.text)), QString::fromUtf8(c.kana));
    }
}

// Every announcement of the counter (the kind-V messages), with sample values where it names
// a pupil (アオキソラ), a book (ぐりとぐら), a screen (貸出) or counts, read as a person says it.
TEST(Reading, EveryCounterAnnouncementReadsAsASchoolSaysIt) {
    // The counter passes names and titles with their stored readings.
    const QString pupil = cfVoiceReading(u"あおき　そら"_s, u"アオキ　ソラ"_s);
    // The full-width space in the pupil's reading survives into the message and becomes a pause,
    // so message 00005 with the count 2 gives アオキ、ソラサン、カシダシチューニサツデス. The title's reading has no
    // space and runs on.
    const QString title = cfVoiceReading(u"ぐりとぐら"_s, u"グリトグラ"_s);
    // p1 to p3 fill %1 to %3 of the stored message. What a position means differs by message: p2
    // is a count in 00004, an action in 00016 and the pupil in 00019. An empty value marks a place
    // the message does not use.
    struct Row {
        QString code, p1, p2, p3;
        QString kana;
    };
    const Row rows[] = {
        {u"00001"_s, {}, {}, {}, u"ホンノバーコードヲヨミトッテクダサイ"_s},  // 本のバーコードを読み取ってください
        {u"00002"_s, title, {}, {}, u"グリトグラヲヘンキャクシマシタ"_s},  // %1を返却しました
        {u"00003"_s, {}, {}, {}, u"リヨーシャカードヲヨミトッテクダサイ"_s},  // 利用者カードを読み取ってください
        {u"00004"_s, pupil, u"2"_s, u"3"_s,
         u"アオキ、ソラサン、カシダシチューニサツ、アトサンサツカリラレマス"_s},  // %1さん　貸出中%2冊　あと%3冊借りられます
        {u"00005"_s, pupil, u"2"_s, {}, u"アオキ、ソラサン、カシダシチューニサツデス"_s},  // %1さん　貸出中%2冊です
        {u"00006"_s,
         {},
         {},
         {},
         u"ニューリョクガアリマシタ、ハイヲオシテカクニンシテクダサイ"_s},  // 入力がありました　はいを押して確認してください
        {u"00007"_s, title, {}, {}, u"トリオキボンワ、グリトグラデス"_s},  // 取置本は　%1です
        {u"00008"_s, {}, {}, {}, u"ツギノホンヲヨミトッテクダサイ"_s},     // 次の本を読み取ってください
        {u"00009"_s, title, {}, {}, u"グリトグラワカシダシチューデス"_s},  // %1は貸出中です
        {u"00010"_s, title, {}, {}, u"グリトグラデス"_s},                  // %1です
        {u"00011"_s, u"貸出"_s, {}, {}, u"カシダシガメンヲクリアシマシタ"_s},  // %1画面をクリアしました
        {u"00014"_s,
         {},
         {},
         {},
         u"カリルホンノバーコードヲヨミトッテクダサイ"_s},  // 借りる本のバーコードを読み取ってください
        {u"00015"_s, {}, {}, {}, u"トリケセルショリワアリマセン"_s},  // 取り消せる処理はありません
        {u"00016"_s, title, u"貸出"_s, {}, u"グリトグラノカシダシヲトリケシマシタ"_s},  // %1の%2を取り消しました
        {u"00017"_s, {}, {}, {}, u"トショワコレイジョーカリラレマセン"_s},  // 図書はこれ以上借りられません
        {u"00018"_s,
         pupil,
         u"2"_s,
         {},
         u"アオキ、ソラサン、カリテイルホンワアリマセン、ニサツカリラレマス"_s},  // %1さん　借りている本はありません　%2冊借りられます
        {u"00019"_s,
         title,
         pupil,
         {},
         u"グリトグラワアオキ、ソラサンニカシダシチューデス"_s},                  // %1は%2さんに貸出中です
        {u"00020"_s, {}, {}, {}, u"カシダシサッスーノジョーゲンニナリマシタ"_s},  // 貸出冊数の上限になりました
        {u"00021"_s, u"貸出"_s, {}, {}, u"カシダシガメンヲクリアシマシタ"_s},    // %1画面をクリアしました
        {u"00022"_s, pupil, {}, {}, u"アオキ、ソラサン、イチジカシダシデス"_s},  // %1さん　一時貸出です
        {u"00023"_s, {}, {}, {}, u"イマワツカエナイバーコードデス"_s},  // 今は使えないバーコードです
        {u"00070"_s,
         {},
         {},
         {},
         u"トーロクサレテイルリヨーシャデワアリマセン"_s},  // 登録されている利用者ではありません
        {u"00071"_s,
         {},
         {},
         {},
         u"リヨーシャカードデモホンノバーコードデモアリマセン"_s},  // 利用者カードでも本のバーコードでもありません
        {u"00072"_s, {}, {}, {}, u"コノホンワカシダシチューデワアリマセン"_s},  // この本は貸出中ではありません
        {u"00105"_s, title, {}, {}, u"グリトグラノカシダシヲトリケシマスカ"_s},  // %1の貸出を取り消しますか
        {u"00108"_s, {}, {}, {}, u"カシダシサッスーノジョーゲンニタッシテイマス"_s},  // 貸出冊数の上限に達しています
        {u"00109"_s,
         {},
         {},
         {},
         u"キンタイシュツボンノカシダシサッスーノジョーゲンニタッシテイマス"_s},  // 禁帯出本の貸出冊数の上限に達しています
        {u"00110"_s, {}, {}, {}, u"コレイジョーエンチョーデキマセン"_s},  // これ以上延長できません
        {u"00111"_s,
         {},
         {},
         {},
         u"キンタイシュツボンワコレイジョーエンチョーデキマセン"_s},  // 禁帯出本はこれ以上延長できません
        {u"00112"_s, title, {}, {}, u"グリトグラヲカシダシマシタ"_s},  // %1を貸し出しました
        {u"00113"_s, {}, {}, {}, u"トリオキボンガアリマス"_s},         // 取置本があります
        {u"00114"_s,
         {},
         {},
         {},
         u"ヨヤクサレテイルホンデス、トリオキダナエオイテクダサイ"_s},  // 予約されている本です　取置棚へ置いてください
        {u"00115"_s,
         {},
         {},
         {},
         u"エンタイシテイルホンガアルノデカリラレマセン"_s},  // 延滞している本があるので借りられません
        {u"00118"_s, {}, {}, {}, u"カシダシモエンチョーモシマセンデシタ"_s},  // 貸出も延長もしませんでした
        {u"00119"_s, {}, {}, {}, u"カリテイルホンデス、エンチョーシマスカ"_s},  // 借りている本です　延長しますか
        {u"00120"_s, title, {}, {}, u"グリトグラノカシダシヲエンチョーシマシタ"_s},  // %1の貸出を延長しました
        {u"00122"_s, {}, {}, {}, u"コノホンワカシダシチューデス"_s},                 // この本は貸出中です
        {u"00123"_s,
         {},
         {},
         {},
         u"ホカノヒトニカシダシチューデス、ヘンキャクシテカシダシマスカ"_s},  // 他の人に貸出中です　返却して貸し出しますか
        {u"00124"_s,
         title,
         {},
         {},
         u"グリトグラヲヘンキャクショリシテカシダシマシタ"_s},          // %1を返却処理して貸し出しました
        {u"00127"_s, {}, {}, {}, u"カシダシマセンデシタ"_s},            // 貸出しませんでした
        {u"00130"_s, {}, {}, {}, u"エンタイシテイルホンガアリマス"_s},  // 延滞している本があります
        {u"00137"_s,
         {},
         {},
         {},
         u"ヨヤクサレテイルホンデス、ヨヤクヲユーセンシマスカ"_s},  // 予約されている本です　予約を優先しますか
        {u"00139"_s, {}, {}, {}, u"ヨヤクノトリオキボンデス"_s},  // 予約の取置本です
        {u"00144"_s,
         {},
         {},
         {},
         u"サキニリヨーシャカードヲヨミトッテクダサイ"_s},  // 先に利用者カードを読み取ってください
        {u"00161"_s,
         {},
         {},
         {},
         u"エンタイシテイルホンガアリマス、カシダシマスカ"_s},  // 延滞している本があります　貸し出しますか
        {u"00162"_s,
         {},
         {},
         {},
         u"エンタイシテイルホンガアルノデカシダセマセン"_s},  // 延滞している本があるので貸し出せません
        {u"00163"_s,
         {},
         {},
         {},
         u"エンタイシテイルホンガアリマス、ヘンキャクシテクダサイ"_s},  // 延滞している本があります　返却してください
        {u"00164"_s, {}, {}, {}, u"キンタイシュツノホンデス"_s},                  // 禁帯出の本です
        {u"00165"_s, {}, {}, {}, u"キンタイシュツノホンデス、カシダシマスカ"_s},  // 禁帯出の本です　貸し出しますか
        {u"00166"_s, {}, {}, {}, u"キンタイシュツノホンワカシダセマセン"_s},  // 禁帯出の本は貸し出せません
        {u"00167"_s, {}, {}, {}, u"スデニカリテイルホンデス"_s},              // すでに借りている本です
        {u"00168"_s, {}, {}, {}, u"ヨヤクヲユーセンシテトリオキマス"_s},      // 予約を優先して取り置きます
        {u"00169"_s,
         {},
         {},
         {},
         u"ヨヤクサレテイルホンナノデカシダセマセン"_s},  // 予約されている本なので貸し出せません
        {u"00188"_s, {}, {}, {}, u"ジョセキサレタホンデス、カシダシマスカ"_s},  // 除籍された本です　貸し出しますか
        {u"00190"_s, {}, {}, {}, u"ジョセキサレタホンワカシダセマセン"_s},  // 除籍された本は貸し出せません
        {u"00193"_s, {}, {}, {}, u"ジョセキサレタホンデス"_s},              // 除籍された本です
        {u"00194"_s, {}, {}, {}, u"エンタイシテイタホンデス"_s},            // 延滞していた本です
        {u"00195"_s, {}, {}, {}, u"カシダシチューノホンナノデカシダセマセン"_s},  // 貸出中の本なので貸し出せません
        {u"00196"_s, {}, {}, {}, u"フメイノトーロクヲカイジョシマシタ"_s},  // 不明の登録を解除しました
        {u"00197"_s, {}, {}, {}, u"フメイノホンデス、カシダシマスカ"_s},  // 不明の本です　貸し出しますか
        {u"00198"_s, {}, {}, {}, u"フメイノホンワカシダセマセン"_s},      // 不明の本は貸し出せません
        {u"00199"_s, {}, {}, {}, u"フメイヲカイジョシテカシダシマシタ"_s},  // 不明を解除して貸し出しました
        {u"00200"_s, {}, {}, {}, u"フンシツノトーロクヲカイジョシマシタ"_s},  // 紛失の登録を解除しました
        {u"00201"_s, {}, {}, {}, u"フンシツノホンデス、カシダシマスカ"_s},  // 紛失の本です　貸し出しますか
        {u"00202"_s, {}, {}, {}, u"フンシツノホンワカシダセマセン"_s},      // 紛失の本は貸し出せません
        {u"00203"_s, {}, {}, {}, u"フンシツヲカイジョシテカシダシマシタ"_s},  // 紛失を解除して貸し出しました
        {u"00204"_s, {}, {}, {}, u"トリオキヲシューリョーシテカシダシマシタ"_s},  // 取り置きを終了して貸し出しました
        {u"00205"_s,
         {},
         {},
         {},
         u"スデニカリテイルホンナノデイチジカシダシデキマセン"_s},  // すでに借りている本なので一時貸出できません
        {u"00206"_s, {}, {}, {}, u"イチジカシダシチューノホンデス"_s},  // 一時貸出中の本です
        {u"00207"_s,
         {},
         {},
         {},
         u"イチジカシダシチューノホンデス、ツージョーノカシダシニシマスカ"_s},  // 一時貸出中の本です　通常の貸出にしますか
        {u"00210"_s, {}, {}, {}, u"ヘンキャクシマシタ"_s},             // 返却しました
        {u"00211"_s, title, {}, {}, u"グリトグラヲトリケシマシタ"_s},  // %1を取り消しました
        {u"00212"_s, {}, {}, {}, u"コノホンワカシダシチューデス"_s},   // この本は貸出中です
        {u"00213"_s, pupil, {}, {}, u"コノホンワアオキ、ソラサンニカシダシチューデス"_s},  // この本は%1さんに貸出中です
        {u"00214"_s, {}, {}, {}, u"コノカシダシヲトリケシマスカ"_s},          // この貸出を取り消しますか
        {u"00215"_s, {}, {}, {}, u"カシダシマシタ"_s},                        // 貸し出しました
        {u"00216"_s, {}, {}, {}, u"カシダシヲエンチョーシマシタ"_s},          // 貸出を延長しました
        {u"00217"_s, {}, {}, {}, u"ヘンキャクショリヲシテカシダシマシタ"_s},  // 返却処理をして貸し出しました
    };
    // Gathers the codes of the rows as they are tested. Sets are compared later, so neither the
    // order of the rows nor that of the query matters.
    QSet<QString> listed;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code.toStdString());
        listed.insert(r.code);
        // The wording comes from the stored message and not from the comments above, so editing a
        // message in the database can fail its row although the reading code is unchanged.
        const QString text = cfGetMsg(QStringLiteral("V"), r.code, r.p1, r.p2, r.p3);
        // Compared as UTF-8 std::string, which gtest can print itself. The message text is added
        // because the kana alone do not show which wording was read.
        EXPECT_EQ(voice::kanaReading(text).toStdString(), r.kana.toStdString()) << text.toStdString();
    }
    // A new announcement needs its row here.
    QSet<QString> stored;
    auto q = cfMkQuery();
    // The kind has to be the same V that is passed to cfGetMsg above; without the filter, codes of
    // other kinds would count as announcements lacking a row.
    q->setSql(QStringLiteral("select msg_cd from message_mst where msg_syu = 'V'"));
    for (q->open(); !q->eof(); q->next()) stored.insert(q->str(QStringLiteral("msg_cd")));
    // Equality works both ways: a stored message without a row fails, and so does a row whose code
    // is gone from the table. Codes are compared as text, so their leading zeros count.
    EXPECT_EQ(stored, listed);
}

// Real synthesis into memory: the kanji text comes out as long as its kana (espeak-ng's own
// reading of the kanji, "Chinese letter" five times, is well over twice as long). The samples
// vary a little from run to run, so lengths are compared, not bytes.
TEST(Reading, KanjiSoundsAsItsKanaDoes) {
    const QByteArray kanji = voice::synthesize(QStringLiteral("図書館で本を借りる"));
    // This is the reading that the kana test expects for the same title, so a clear difference in
    // length means that the kanji reached the engine unconverted.
    const QByteArray kana = voice::synthesize(QStringLiteral("トショカンデホンヲカリル"));
    // Needed before the comparison: if synthesis failed for both texts, two empty results would be
    // equally long and the next check would pass.
    EXPECT_GT(kanji.size(), voice::sampleRate() / 2 * 2);  // over half a second
    // The tolerance is 5% of the kana version, so 40000 bytes would allow 2000 either way.
    EXPECT_NEAR(double(kanji.size()), double(kana.size()), kana.size() * 0.05);
}

TEST(EspeakVoice, AnnouncementsWaitTheirTurnUntilCancelled) {
    std::vector<QByteArray> played;
    // The callback stands in for the audio output and records what the queue starts. It holds a
    // reference to the list, which is therefore declared before the queue and outlives it.
    voice::TSpeechQueue queue([&](const QByteArray& pcm) { played.push_back(pcm); });
    queue.add("first");
    queue.add("second");
    queue.add("third");
    EXPECT_EQ(played, (std::vector<QByteArray>{"first"}));  // the second does not cut the first short
    // 16 is 5 + 6 + 5, the bytes of all three texts, so the one being played is counted along with
    // the two that wait.
    EXPECT_EQ(queue.waitingBytes(), 16);
    // The queue learns from finished() that playing has ended and starts the next one itself; the
    // third still waits.
    queue.finished();
    EXPECT_EQ(played, (std::vector<QByteArray>{"first", "second"}));
    // Cancelling drops the waiting third as well as the second, which is playing, so the third
    // never appears in the list.
    queue.clear();
    EXPECT_FALSE(queue.busy());
    queue.finished();  // the end of the cancelled one starts nothing
    // With nothing playing, add() starts the sound at once, which shows that the late finished()
    // has not upset the queue.
    queue.add("next");
    EXPECT_EQ(played, (std::vector<QByteArray>{"first", "second", "next"}));
    queue.finished();
    EXPECT_FALSE(queue.busy());
}

TEST(EspeakVoice, InstalledEngineIsFoundAndSpeaks) {
    // The factory is global and an earlier test may have set one, so it is cleared first;
    // otherwise the check for no voice could fail.
    setVoiceFactory(nullptr);
    EXPECT_FALSE(cfVoiceExists());
    voice::installEspeakVoice();
    EXPECT_TRUE(cfVoiceExists());
    cpVoiceCreate();
    cpVoiceGo(QStringLiteral("テスト"), 0, false);
    // cpVoiceGo keeps the text it was last given in this global, which shows that the call went
    // through without anyone having to listen.
    EXPECT_EQ(pstrBeforeString, QStringLiteral("テスト"));
    cpVoiceCancel();
    cpVoiceFree();
    EXPECT_EQ(pobjVoice, nullptr);
    setVoiceFactory(nullptr);
}

TEST(EspeakVoice, OnlyAWorkstationSetUpForSpeechGetsTheEngine) {
    // The expected result of the last case depends on the machine: without an audio output the
    // engine must not be installed even though speech is switched on.
    const bool audio = !QMediaDevices::defaultAudioOutput().isNull();
    struct Case {
        const char* name;
        QString ini;
        bool installed;
    } cases[] = {
        {"no setting", QString(), false},
        {"switched off", QStringLiteral("[Voice]\nSpeech=0\n"), false},
        {"switched on, needs an audio output", QStringLiteral("[Voice]\nSpeech=1\n"), audio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round, so that cfVoiceExists can only report what this round's call
        // installed.
        setVoiceFactory(nullptr);
        // The ini has to be written before the call below, which decides by the setting it finds
        // there.
        test::writeIni(c.ini);
        EXPECT_EQ(voice::installEspeakVoiceIfSetUp(), c.installed);
        EXPECT_EQ(cfVoiceExists(), c.installed);
    }
    // Leaves neither a factory nor voice settings behind for the tests that follow.
    setVoiceFactory(nullptr);
    test::writeIni(QString());
}
