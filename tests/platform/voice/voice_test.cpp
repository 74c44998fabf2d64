#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "platform/voice/EspeakVoice.h"
#include "platform/voice/Reading.h"
#include "tests/support/TestDb.h"

using namespace bokla;

TEST(EspeakVoice, SynthesizesJapaneseIntoMemory) {
    const QByteArray pcm = voice::synthesize(QStringLiteral("ほんをかえします"));
    EXPECT_GT(voice::sampleRate(), 0);
    // Well over a tenth of a second of 16-bit samples.
    EXPECT_GT(pcm.size(), voice::sampleRate() / 10 * 2);
    EXPECT_TRUE(voice::synthesize(QString()).isEmpty());
}

// What espeak-ng is given: kana only, so it never says "Chinese letter".
TEST(Reading, TextsBecomeTheKanaEspeakSays) {
    struct Case {
        const char* name;
        QString text;
        QString kana;
    };
    const std::vector<Case> cases = {
        {"a title with kanji", QStringLiteral("図書館で本を借りる"), QStringLiteral("トショカンデホンヲカリル")},
        {"a pupil's name, full-width space between the names", QStringLiteral("山田　花子"), QStringLiteral("ヤマダ、ハナコ")},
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
        {"a counter the table lacks keeps the dictionary's reading", QStringLiteral("第3章"), QStringLiteral("ダイサンショー")},
        {"a time", QStringLiteral("10:30"), QStringLiteral("ジュージサンジュップン")},
        {"Latin letters by their Japanese names", QStringLiteral("CDとDVDの本"), QStringLiteral("シーディートディーブイディーノホン")},
        {"full-width letters and digits", QStringLiteral("ＡＢＣ１２３"), QStringLiteral("エービーシーヒャクニジューサン")},
        {"a mark between words is a pause", QStringLiteral("ハリー・ポッターと賢者の石"),
         QStringLiteral("ハリー、ポッタートケンジャノイシ")},
        {"marks with a name, a range of numbers", QStringLiteral("50%と1〜3年生"),
         QStringLiteral("ゴジューパーセントトイチカラサンネンセイ")},
        {"five digits are a number", QStringLiteral("12345"), QStringLiteral("イチマンニセンサンビャクヨンジューゴ")},
        {"a leading zero: a code, said digit by digit", QStringLiteral("00012"), QStringLiteral("ゼロゼロゼロイチニ")},
        {"a stored reading is said instead of the text", cfVoiceReading(QStringLiteral("日本"), QStringLiteral("ニホン")),
         QStringLiteral("ニホン")},  // the dictionary alone says ニッポン
        {"a stored half-width reading inside a prompt",
         cfVoiceReading(QStringLiteral("十二国記"), QStringLiteral("ｼﾞｭｳﾆｺｸｷ")) + QStringLiteral("を貸し出しました　"),
         QStringLiteral("ジュウニコクキヲカシダシマシタ")},
        {"a kanji without any reading is left out", QStringLiteral("鬱の本"), QStringLiteral("ノホン")},
        {"only marks", QStringLiteral("（　）"), QString()},
        {"an empty text", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice::kanaReading(c.text), c.kana);
    }
}

// Real synthesis into memory: the kanji text comes out as long as its kana (espeak-ng's own
// reading of the kanji, "Chinese letter" five times, is well over twice as long). The samples
// vary a little from run to run, so lengths are compared, not bytes.
TEST(Reading, KanjiSoundsAsItsKanaDoes) {
    const QByteArray kanji = voice::synthesize(QStringLiteral("図書館で本を借りる"));
    const QByteArray kana = voice::synthesize(QStringLiteral("トショカンデホンヲカリル"));
    EXPECT_GT(kanji.size(), voice::sampleRate() / 2 * 2);  // over half a second
    EXPECT_NEAR(double(kanji.size()), double(kana.size()), kana.size() * 0.05);
}

TEST(EspeakVoice, AnnouncementsWaitTheirTurnUntilCancelled) {
    std::vector<QByteArray> played;
    voice::TSpeechQueue queue([&](const QByteArray& pcm) { played.push_back(pcm); });
    queue.add("first");
    queue.add("second");
    queue.add("third");
    EXPECT_EQ(played, (std::vector<QByteArray>{"first"}));  // the second does not cut the first short
    EXPECT_EQ(queue.waitingBytes(), 16);
    queue.finished();
    EXPECT_EQ(played, (std::vector<QByteArray>{"first", "second"}));
    queue.clear();
    EXPECT_FALSE(queue.busy());
    queue.finished();  // the end of the cancelled one starts nothing
    queue.add("next");
    EXPECT_EQ(played, (std::vector<QByteArray>{"first", "second", "next"}));
    queue.finished();
    EXPECT_FALSE(queue.busy());
}

TEST(EspeakVoice, InstalledEngineIsFoundAndSpeaks) {
    setVoiceFactory(nullptr);
    EXPECT_FALSE(cfVoiceExists());
    voice::installEspeakVoice();
    EXPECT_TRUE(cfVoiceExists());
    cpVoiceCreate();
    cpVoiceGo(QStringLiteral("テスト"), 0, false);
    EXPECT_EQ(pstrBeforeString, QStringLiteral("テスト"));
    cpVoiceCancel();
    cpVoiceFree();
    EXPECT_EQ(pobjVoice, nullptr);
    setVoiceFactory(nullptr);
}

TEST(EspeakVoice, OnlyAWorkstationSetUpForSpeechGetsTheEngine) {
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
        setVoiceFactory(nullptr);
        test::writeIni(c.ini);
        EXPECT_EQ(voice::installEspeakVoiceIfSetUp(), c.installed);
        EXPECT_EQ(cfVoiceExists(), c.installed);
    }
    setVoiceFactory(nullptr);
    test::writeIni(QString());
}
