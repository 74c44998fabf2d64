#include "platform/voice/EspeakVoice.h"

#include <espeak-ng/speak_lib.h>

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <stdexcept>

#include "foundation/Func.h"

namespace bokla::voice {

namespace {
int gRate = 0;  // 0 not tried, -1 failed

int collect(short* wav, int count, espeak_EVENT* events) {
    if (wav && count > 0 && events && events->user_data)
        static_cast<QByteArray*>(events->user_data)
            ->append(reinterpret_cast<const char*>(wav), qsizetype(count) * qsizetype(sizeof(short)));
    return 0;
}

void ensureEngine() {
    if (gRate == 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, 0);
        if (rate <= 0 || espeak_SetVoiceByName("ja") != EE_OK) {
            gRate = -1;
        } else {
            espeak_SetSynthCallback(collect);
            gRate = rate;
        }
    }
    if (gRate < 0) throw std::runtime_error("espeak-ng with the voice \"ja\" is not available");
}
}  // namespace

int sampleRate() {
    ensureEngine();
    return gRate;
}

QByteArray synthesize(const QString& text) {
    ensureEngine();
    QByteArray pcm;
    if (text.trimmed().isEmpty()) return pcm;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR rc = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                         espeakCHARS_UTF8, nullptr, &pcm);
    if (rc != EE_OK) throw std::runtime_error("speech synthesis failed");
    return pcm;
}

namespace {
struct Output {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QBuffer> buffer;
    QByteArray pcm;

    void stop() {
        if (sink) sink->stop();
        sink.reset();
        buffer.reset();
    }
    void play(QByteArray samples) {
        stop();
        pcm = std::move(samples);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || pcm.isEmpty()) return;  // nowhere to play: silent
        QAudioFormat fmt;
        fmt.setSampleRate(gRate);
        fmt.setChannelCount(1);
        fmt.setSampleFormat(QAudioFormat::Int16);
        buffer = std::make_unique<QBuffer>(&pcm);
        buffer->open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(device, fmt);
        sink->start(buffer.get());
    }
    void wait() {
        if (!sink) return;
        // The played length plus a margin, so a stuck output device cannot hang the program.
        const qint64 limit = gRate > 0 ? pcm.size() * 1000 / (2 * gRate) + 2000 : 2000;
        QElapsedTimer t;
        t.start();
        while (sink && sink->state() == QAudio::ActiveState && t.elapsed() < limit) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            QThread::msleep(5);
        }
    }
};
Output& output() {
    // Kept to the end of the process: audio objects must not outlive the application's teardown.
    static Output* o = new Output;
    return *o;
}
}  // namespace

EspeakVoice::EspeakVoice() { ensureEngine(); }

void EspeakVoice::Go(const QString& text, int) { output().play(synthesize(text)); }

void EspeakVoice::Cancel() { output().stop(); }

void EspeakVoice::BusyWait() { output().wait(); }

void installEspeakVoice() {
    setVoiceFactory([]() -> std::unique_ptr<TVoice> { return std::make_unique<EspeakVoice>(); });
}

bool speechSetUp() {
    if (cfIni_WR(QStringLiteral("Voice"), QStringLiteral("Speech"), QStringLiteral("0"), 1).trimmed() != QLatin1String("1"))
        return false;
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool installEspeakVoiceIfSetUp() {
    if (!speechSetUp()) return false;
    installEspeakVoice();
    return true;
}

}  // namespace bokla::voice
