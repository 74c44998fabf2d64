#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

#include "foundation/FuncPCTK.h"
#include "platform/voice/EspeakVoice.h"
#include "tests/support/TestDb.h"

using namespace bokla;

TEST(EspeakVoice, SynthesizesJapaneseIntoMemory) {
    const QByteArray pcm = voice::synthesize(QStringLiteral("ほんをかえします"));
    EXPECT_GT(voice::sampleRate(), 0);
    // Well over a tenth of a second of 16-bit samples.
    EXPECT_GT(pcm.size(), voice::sampleRate() / 10 * 2);
    EXPECT_TRUE(voice::synthesize(QString()).isEmpty());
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
