/*
 * Drives the speech functions against a fake engine that logs each call to gCalls, then compares
 * the log with the expected list. The tests also watch pstrBeforeString, which must hold the last
 * text spoken and stay as it was when nothing is said. An Engine puts the fake factory in place
 * and takes it out again, but speech starts only after cpVoiceCreate. All of this state is global,
 * so a test that speaks needs its own Engine.
 */
#include <gtest/gtest.h>

#include "foundation/FuncPCTK.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
std::vector<QString> gCalls;

// Go logs its text behind the three characters "Go:", which StoredReadingRidesWithItsText strips
// again with mid(3). Its int argument is dropped, so the log cannot show which value was passed.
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
    // Runs also when an ASSERT leaves a test early, so the voice object, the pause object and the
    // factory do not reach the next test. cpVoiceResume(true) is what drops pobjVoicePause. Calls
    // logged here stay in gCalls until the next Engine clears it.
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
    // The factory is set but cpVoiceCreate has not run, so even a text with the wait flag must
    // leave no trace.
    cpVoiceGo2(QStringLiteral("こんにちは"), 0, true);
    cpVoiceCancel2();
    cpVoiceRepeat();
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(pstrBeforeString.isEmpty());
}

TEST(Speech, EngineTest) {
    setVoiceFactory(nullptr);
    EXPECT_FALSE(cfVoiceExists());
    // The same failure shows in two ways: cfVoiceExists turns the exception into false, while
    // cpVoiceCreate lets it through and leaves pobjVoice null.
    setVoiceFactory([]() -> std::unique_ptr<TVoice> { throw std::runtime_error("no engine"); });
    EXPECT_FALSE(cfVoiceExists());
    EXPECT_THROW(cpVoiceCreate(), std::runtime_error);
    EXPECT_EQ(pobjVoice, nullptr);
    // Declared only here because its constructor would replace the factories tested above.
    Engine e;
    EXPECT_TRUE(cfVoiceExists());
    // The check itself reaches the engine and leaves one Cancel in the log.
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Cancel")}));
}

TEST(Speech, MessageCodesAndPlainTexts) {
    Engine e;
    cpVoiceCreate();
    struct Case {
        QString text;
        QString spoken;  // empty: nothing spoken
    };
    // cpVoiceGo2 has to guess. "00010" is five digits, so it is looked up and the last argument is
    // put into its message. "1234" is too short and "ABCDE" is no number, so both are said as they
    // stand.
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
        // A marker that no case speaks: it tells "left alone" apart from "cleared" when a case
        // stays silent.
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
    // Pausing works before cpVoiceCreate, and its Pause is the first entry of the log checked
    // below.
    cpVoicePause(true);
    EXPECT_NE(pobjVoicePause, nullptr);
    cpVoiceCreate();
    cpVoiceRepeat();  // nothing spoken yet
    cpVoiceGo(QStringLiteral("Bokla起動　"), 0, true);
    cpVoiceRepeat();
    // The wait flag adds BusyWait after the first Go. The repeat says the text again without
    // waiting, and the repeat before any speech left no entry.
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Pause"), QStringLiteral("Go:Bokla起動　"),
                                            QStringLiteral("BusyWait"), QStringLiteral("Go:Bokla起動　")}));
    gCalls.clear();
    // The flag picks the pair of calls: true gives Pause and Active and manages pobjVoicePause,
    // false gives VoiceOff and VoiceOn.
    cpVoiceResume(true);
    EXPECT_EQ(pobjVoicePause, nullptr);
    cpVoicePause(false);
    cpVoiceResume(false);
    EXPECT_EQ(gCalls,
              (std::vector<QString>{QStringLiteral("Active"), QStringLiteral("VoiceOff"), QStringLiteral("VoiceOn")}));
}

// A title or a notice text is handed over as a text and said as it is, even when it is five
// digits; a message code is named as such.
TEST(Speech, TextsAndMessageCodesSaidAsTheCallerSays) {
    Engine e;
    cpVoiceCreate();
    struct Case {
        const char* name;
        std::function<void()> say;
        QString spoken;  // empty: nothing spoken
    };
    // "12345" comes in three roles: as a text it is spoken, guessed as a code it is silent, and as
    // the %1 of message 00112 it goes into the sentence unchanged.
    const std::vector<Case> cases = {
        {"a title of five digits as a text", [] { cpVoiceGoText(QStringLiteral("12345"), false); },
         QStringLiteral("12345")},
        {"a text that looks like a code", [] { cpVoiceGoText(QStringLiteral("00010"), false); },
         QStringLiteral("00010")},
        {"the same title guessed as a code: no such message", [] { cpVoiceGo2(QStringLiteral("12345"), 0, false); },
         QString()},
        {"a code named as a code", [] { cpVoiceGoMsg(QStringLiteral("00010"), false, QStringLiteral("貸出")); },
         QStringLiteral("貸出です　")},
        {"a title of five digits as the message's %1",
         [] { cpVoiceGoMsg(QStringLiteral("00112"), false, QStringLiteral("12345")); },
         QStringLiteral("12345を貸し出しました　")},
        {"a code without a message", [] { cpVoiceGoMsg(QStringLiteral("99999"), false); }, QString()},
        {"an empty text", [] { cpVoiceGoText(QString(), false); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        pstrBeforeString = QStringLiteral("前");
        c.say();
        if (c.spoken.isEmpty()) {
            EXPECT_TRUE(gCalls.empty());
            EXPECT_EQ(pstrBeforeString, QStringLiteral("前"));
        } else {
            EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Go:") + c.spoken}));
            EXPECT_EQ(pstrBeforeString, c.spoken);
        }
    }
    gCalls.clear();
    cpVoiceGoText(QStringLiteral("12345"), true);
    EXPECT_EQ(gCalls, (std::vector<QString>{QStringLiteral("Go:12345"), QStringLiteral("BusyWait")}));
}

// A stored reading travels with its text through the message, the engine and the repeat.
TEST(Speech, StoredReadingRidesWithItsText) {
    Engine e;
    cpVoiceCreate();
    // The reading is carried inside the string itself, so filling the message must keep its marks
    // for the engine and for the repeat.
    const QString title = cfVoiceReading(QStringLiteral("図書館戦争"), QStringLiteral("トショカンセンソウ"));
    cpVoiceGoMsg(QStringLiteral("00112"), false, title);
    // Must stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_EQ(gCalls.size(), 1u);
    const QString spoken = gCalls.front().mid(3);
    EXPECT_EQ(spoken, title + QStringLiteral("を貸し出しました　"));
    EXPECT_EQ(pstrBeforeString, spoken);
    EXPECT_EQ(cfVoiceWrittenText(spoken), QStringLiteral("図書館戦争を貸し出しました　"));
    const std::vector<TVoicePiece> pieces = cfVoicePieces(spoken);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].hasReading);
    EXPECT_EQ(pieces[0].text, QStringLiteral("図書館戦争"));
    EXPECT_EQ(pieces[0].reading, QStringLiteral("トショカンセンソウ"));
    EXPECT_FALSE(pieces[1].hasReading);
    EXPECT_EQ(pieces[1].text, QStringLiteral("を貸し出しました　"));
    cpVoiceRepeat();
    EXPECT_EQ(gCalls.back(), QStringLiteral("Go:") + spoken);

    // Five digits with a reading are still a text, never a code.
    gCalls.clear();
    // Without the reading, cpVoiceGo2 takes "12345" for a code that has no message and says
    // nothing. One logged call therefore proves it was taken as a text.
    cpVoiceGo2(cfVoiceReading(QStringLiteral("12345"), QStringLiteral("イチニサンヨンゴ")), 0, false);
    EXPECT_EQ(gCalls.size(), 1u);

    struct Case {
        const char* name;
        QString spoken;
        QString written;
    };
    // U+FFF9 and U+FFFB are Unicode's interlinear annotation anchor and terminator. Neither may
    // show up in the written text, even when the marks are incomplete: 本, an anchor and です give
    // 本です.
    const std::vector<Case> cases = {
        {"no reading given", cfVoiceReading(QStringLiteral("本"), QString()), QStringLiteral("本")},
        {"marks inside the text are dropped",
         cfVoiceReading(QStringLiteral("本") + QChar(0xFFFB), QStringLiteral("ホン")), QStringLiteral("本")},
        {"an anchor never closed", QStringLiteral("本") + QChar(0xFFF9) + QStringLiteral("です"),
         QStringLiteral("本です")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfVoiceWrittenText(c.spoken), c.written);
    }
}
