#pragma once
// The speech engine of the workstation: espeak-ng with its Japanese voice, played
// through the default audio output; texts are read into kana first (Reading.h).
#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>

#include "foundation/FuncPCTK.h"

namespace bokla::voice {

// 16-bit mono samples of the announcement at sampleRate(), said as kanaReading gives it;
// throws when the engine cannot start.
QByteArray synthesize(const QString& text);
int sampleRate();

// Announcements wait their turn: a new one plays when the one before has ended, and only
// Cancel cuts them short (screens cancel before a prompt that must interrupt).
class TSpeechQueue {
public:
    explicit TSpeechQueue(std::function<void(const QByteArray&)> play) : mPlay(std::move(play)) {}
    void add(QByteArray pcm);                          // plays at once when nothing is playing
    void finished();                                   // the one playing has ended: the next one starts
    void clear();                                      // what plays and what waits is dropped
    bool busy() const { return !mCurrent.isEmpty(); }  // empty samples are never queued
    qint64 waitingBytes() const;                       // samples still to play, the one playing included

private:
    std::function<void(const QByteArray&)> mPlay;
    std::deque<QByteArray> mWaiting;
    QByteArray mCurrent;  // the one playing
};

// Every speech object speaks through the one output of the workstation, so Cancel of any
// object stops what plays, and an object freed right after Go does not silence its text.
class EspeakVoice : public TVoice {
public:
    EspeakVoice();  // throws when espeak-ng, its voice "ja" or the MeCab dictionary is missing
    void Go(const QString& text, int mode) override;
    void Cancel() override;
    void BusyWait() override;
};

// Makes the espeak engine the one cfVoiceExists and cpVoiceCreate use.
void installEspeakVoice();

// The settings ask for speech: [Voice] "Speech" of the settings file is "1" (off unless set).
bool speechWanted();
// The workstation is set up for speech: it is wanted and there is an audio output to play it on.
bool speechSetUp();
// Installs the engine only on a workstation set up for speech; true when installed.
// Elsewhere no engine is installed, so every message is shown in its box.
bool installEspeakVoiceIfSetUp();

}  // namespace bokla::voice
