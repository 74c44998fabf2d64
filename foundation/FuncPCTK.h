#pragma once
// Speech output: the speaking object, the last announcement, and the engine behind them.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace bokla {

// One speech object of the engine. Go returns at once, and its text waits behind the one
// being spoken until Cancel; BusyWait returns when the engine has finished speaking. The
// text may carry readings (cfVoiceReading): the engine says the reading of such a piece.
// Pause/Active and VoiceOff/VoiceOn act on a screen reader's own reading where the engine
// has one.
class TVoice {
public:
    virtual ~TVoice() = default;
    virtual void Go(const QString& text, int mode) = 0;
    virtual void Cancel() = 0;
    virtual void BusyWait() = 0;
    virtual void Pause() {}
    virtual void Active() {}
    virtual void VoiceOff() {}
    virtual void VoiceOn() {}
};

// Makes a speech object; throws when the engine is not there. Without a factory no
// engine is installed. The program block installs the real engine, tests a recorder.
using TVoiceFactory = std::function<std::unique_ptr<TVoice>()>;
void setVoiceFactory(TVoiceFactory factory);

extern TVoice* pobjVoice;       // the speaking object; null: no speech
extern TVoice* pobjVoicePause;  // exists while an engine is installed
extern QString pstrBeforeString;

bool cfVoiceExists();
void cpVoiceCreate();
void cpVoiceFree();
void cpVoicePause(bool pause);
void cpVoiceResume(bool resume);
// Speaks message V/text when the text is five characters that read as a whole number
// other than -1, else the text; callers that know which it is say so with cpVoiceGoText
// or cpVoiceGoMsg.
void cpVoiceGo2(const QString& text, int notUsed, bool wait, const QString& p1 = QString(),
                const QString& p2 = QString(), const QString& p3 = QString());
void cpVoiceCancel2();
void cpVoiceGo(const QString& text, int notUsed, bool wait, const QString& p1 = QString(),
               const QString& p2 = QString(), const QString& p3 = QString());
void cpVoiceCancel();
void cpVoiceRepeat();

// Speaks the text as it is, even when it looks like a message code (a title of five
// digits is a title).
void cpVoiceGoText(const QString& text, bool wait);
// Speaks message V/code with %1 to %3, whatever the code looks like.
void cpVoiceGoMsg(const QString& code, bool wait, const QString& p1 = QString(), const QString& p2 = QString(),
                  const QString& p3 = QString());

// The text with its stored reading attached: the engine speaks the reading, while the
// remembered announcement keeps both. Use it as a text to speak or as a message's %1.
// An empty reading gives the text unchanged.
QString cfVoiceReading(const QString& text, const QString& reading);
// An announcement cut into pieces: plain texts, and texts with an attached reading.
struct TVoicePiece {
    QString text;
    QString reading;
    bool hasReading = false;
};
std::vector<TVoicePiece> cfVoicePieces(const QString& spoken);
// The written text of an announcement, readings left out.
QString cfVoiceWrittenText(const QString& spoken);

}  // namespace bokla
