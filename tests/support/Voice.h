#pragma once
// A recording speech engine: what is asked of the engine, and the sounds played, in order.
#include <QFileInfo>
#include <QString>
#include <memory>
#include <vector>

#include "foundation/PlayWave.h"
#include "foundation/FuncPCTK.h"

namespace bokla::test {

// Speech as a list of what was asked of the engine.
struct VoiceLog {
    std::vector<QString> calls;  // "Go:" and the text, "Cancel", ..., "♪" and a sound file's name
    std::vector<QString> spoken() const {
        std::vector<QString> out;
        for (const QString& c : calls)
            if (c.startsWith(QLatin1String("Go:"))) out.push_back(c.mid(3));
        return out;
    }
};

class RecordingVoice : public TVoice {
public:
    explicit RecordingVoice(VoiceLog& log) : mLog(log) {}
    void Go(const QString& text, int) override { mLog.calls.push_back(QStringLiteral("Go:") + text); }
    void Cancel() override { mLog.calls.push_back(QStringLiteral("Cancel")); }
    void BusyWait() override { mLog.calls.push_back(QStringLiteral("BusyWait")); }
    void Pause() override { mLog.calls.push_back(QStringLiteral("Pause")); }
    void Active() override { mLog.calls.push_back(QStringLiteral("Active")); }

private:
    VoiceLog& mLog;
};

// Installs the recording engine with the paused object (an engine "installed").
inline void installRecordingVoice(VoiceLog& log) {
    setVoiceFactory([&log] { return std::make_unique<RecordingVoice>(log); });
    cpVoicePause(true);
}
inline void removeVoice() {
    cpVoiceFree();
    cpVoiceResume(true);
    setVoiceFactory(nullptr);
    pstrBeforeString.clear();
}

// The recording engine for one scope; speaking is on with speaking = true.
struct VoiceGuard {
    VoiceLog log;
    explicit VoiceGuard(bool speaking = false) {
        installRecordingVoice(log);
        if (speaking) cpVoiceCreate();
    }
    ~VoiceGuard() { removeVoice(); }
};

// The sounds played go into the log as "♪" and the file's name, instead of to the device.
struct SoundGuard {
    explicit SoundGuard(VoiceLog& log) {
        setPlayWaveHook(
            [&log](const QString& file) { log.calls.push_back(QStringLiteral("♪") + QFileInfo(file).fileName()); });
    }
    ~SoundGuard() { setPlayWaveHook({}); }
};

}  // namespace bokla::test
