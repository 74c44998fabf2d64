#include <gtest/gtest.h>

#include "foundation/FuncPCTK.h"
#include "platform/voice/EspeakVoice.h"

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
