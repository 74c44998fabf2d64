#pragma once
// Speech output: the speaking object, the last announcement, and the engine behind them.
#include <QString>
#include <functional>
#include <memory>

namespace bokla {

// One speech object of the engine. Go returns at once; BusyWait returns when the
// engine has finished speaking. Pause/Active and VoiceOff/VoiceOn act on a screen
// reader's own reading where the engine has one.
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
void cpVoiceGo2(const QString& text, int notUsed, bool wait, const QString& p1 = QString(),
                const QString& p2 = QString(), const QString& p3 = QString());
void cpVoiceCancel2();
void cpVoiceGo(const QString& text, int notUsed, bool wait, const QString& p1 = QString(),
               const QString& p2 = QString(), const QString& p3 = QString());
void cpVoiceCancel();
void cpVoiceRepeat();

}  // namespace bokla
