#pragma once
// The speech engine of the workstation: espeak-ng with its Japanese voice, played
// through the default audio output.
#include <QByteArray>
#include <QString>
#include <memory>

#include "foundation/FuncPCTK.h"

namespace bokla::voice {

// Every speech object speaks through the one output of the workstation, so a new
// announcement or a Cancel of any object cuts the one playing, and an object freed right
// after Go does not silence its text.
// 16-bit mono samples of the text at sampleRate(); throws when the engine cannot start.
QByteArray synthesize(const QString& text);
int sampleRate();

class EspeakVoice : public TVoice {
public:
    EspeakVoice();  // throws when espeak-ng or its voice "ja" is missing
    void Go(const QString& text, int mode) override;
    void Cancel() override;
    void BusyWait() override;
};

// Makes the espeak engine the one cfVoiceExists and cpVoiceCreate use.
void installEspeakVoice();

// The workstation is set up for speech: [Voice] "Speech" of the settings file is "1"
// (off unless set) and there is an audio output to play it on.
bool speechSetUp();
// Installs the engine only on a workstation set up for speech; true when installed.
// Elsewhere no engine is installed, so every message is shown in its box.
bool installEspeakVoiceIfSetUp();

}  // namespace bokla::voice
