#include <gtest/gtest.h>

#include "foundation/FuncPCTK.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
std::vector<QString> gCalls;

class Recorder : public TVoice {
public:
    void Go(const QString& text, int) override { gCalls.push_back(QStringLiteral("Go:") + text); }
    void Cancel() override { gCalls.push_back(QStringLiteral("Cancel")); }
    void BusyWait() override { gCalls.push_back(QStringLiteral("BusyWait")); }
    void Pause() override { gCalls.push_back(QStringLiteral("Pause")); }
    void Active() override { gCalls.push_back(QStringLiteral("Active")); }
    void VoiceOff() override { gCalls.push_back(QStringLiteral("VoiceOff")); }
    void VoiceOn() override { gCalls.push_back(QStringLiteral("VoiceOn")); }
};

struct Engine {
    Engine() {
        gCalls.clear();
        pstrBeforeString.clear();
        setVoiceFactory([] { return std::make_unique<Recorder>(); });
    }
    ~Engine() {
        cpVoiceFree();
        cpVoiceResume(true);
        setVoiceFactory(nullptr);
        pstrBeforeString.clear();
    }
};
}  // namespace

TEST(Speech, NothingWithoutTheSpeakingObject) {
    Engine e;
    cpVoiceGo2(QStringLiteral("こんにちは"), 0, true);
    cpVoiceCancel2();
    cpVoiceRepeat();
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(pstrBeforeString.isEmpty());
}

TEST(Speech, EngineTest) {
    setVoiceFactory(nullptr);
    EXPECT_FALSE(cfVoiceExists());
    setVoiceFactory([]() -> std::unique_ptr<TVoice> { throw std::runtime_error("no engine"); });
    EXPECT_FALSE(cfVoiceExists());
    EXPECT_THROW(cpVoiceCreate(), std::runtime_error);
    EXPECT_EQ(pobjVoice, nullptr);
    Engine e;
    EXPECT_TRUE(cfVoiceExists());
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Cancel")}));
}

TEST(Speech, MessageCodesAndPlainTexts) {
    Engine e;
    cpVoiceCreate();
    struct Case {
        QString text;
        QString spoken;  // empty: nothing spoken
    };
    const std::vector<Case> cases = {
        {QStringLiteral("00010"), QStringLiteral("蔵書検索メニューです　")},
        {QStringLiteral("1234"), QStringLiteral("1234")},
        {QStringLiteral("ABCDE"), QStringLiteral("ABCDE")},
        {QStringLiteral("-0001"), QStringLiteral("-0001")},  // reads as -1: a text
        {QStringLiteral("99999"), QString()},                // no such message
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        pstrBeforeString = QStringLiteral("前");
        cpVoiceGo2(c.text, 0, false, QStringLiteral("蔵書検索メニュー"));
        if (c.spoken.isEmpty()) {
            EXPECT_TRUE(gCalls.empty()) << c.text.toStdString();
            EXPECT_EQ(pstrBeforeString, QStringLiteral("前"));
        } else {
            EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Go:") + c.spoken})) << c.text.toStdString();
            EXPECT_EQ(pstrBeforeString, c.spoken);
        }
    }
}

TEST(Speech, WaitRepeatAndPause) {
    Engine e;
    cpVoicePause(true);
    EXPECT_NE(pobjVoicePause, nullptr);
    cpVoiceCreate();
    cpVoiceRepeat();  // nothing spoken yet
    cpVoiceGo(QStringLiteral("Bokla起動　"), 0, true);
    cpVoiceRepeat();
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Pause"), QStringLiteral("Go:Bokla起動　"),
                                            QStringLiteral("BusyWait"), QStringLiteral("Go:Bokla起動　")}));
    gCalls.clear();
    cpVoiceResume(true);
    EXPECT_EQ(pobjVoicePause, nullptr);
    cpVoicePause(false);
    cpVoiceResume(false);
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Active"), QStringLiteral("VoiceOff"), QStringLiteral("VoiceOn")}));
}
