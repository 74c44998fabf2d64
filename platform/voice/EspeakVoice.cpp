/*
 * Turns text into 16-bit samples with espeak-ng and plays them one after another through a single
 * process-wide Output. Go synthesizes on the calling thread and hands the samples to a
 * TSpeechQueue, which calls Output::start when idle. When the sink drains or fails, a queued call
 * to ended() frees it and lets the queue start the next text, so the queue advances only while
 * events are processed; BusyWait does that itself. The engine state and the Output have no lock.
 */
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

#include "foundation/SettingsFile.h"
#include "platform/voice/Reading.h"

namespace bokla::voice {

namespace {
// Otherwise the engine's sample rate in Hz. A failure is remembered too, so later calls throw
// without another attempt.
int gRate = 0;  // 0 not tried, -1 failed

// espeak-ng calls this during espeak_Synth with a block of samples; user_data is the array
// synthesize passed in. Returning 0 lets synthesis go on.
int collect(short* wav, int count, espeak_EVENT* events) {
    if (wav && count > 0 && events && events->user_data)
        static_cast<QByteArray*>(events->user_data)
            ->append(reinterpret_cast<const char*>(wav), qsizetype(count) * qsizetype(sizeof(short)));
    return 0;
}

void ensureEngine() {
    if (gRate == 0) {
        // In synchronous mode espeak_Synth returns after the callbacks have run, which is why
        // synthesize can hand out a pointer to a local array.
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
    const QString kana = kanaReading(text);
    if (kana.isEmpty()) return pcm;
    const QByteArray utf8 = kana.toUtf8();
    // The size counts the terminating zero as well.
    const espeak_ERROR rc =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm);
    if (rc != EE_OK) throw std::runtime_error("speech synthesis failed");
    return pcm;
}

void TSpeechQueue::add(QByteArray pcm) {
    // busy() is judged by mCurrent being non-empty, so an empty array would be played while the
    // queue looked idle.
    if (pcm.isEmpty()) return;
    if (busy()) {
        mWaiting.push_back(std::move(pcm));
        return;
    }
    mCurrent = std::move(pcm);
    mPlay(mCurrent);
}

void TSpeechQueue::finished() {
    // Has to come first: add() below would otherwise find the queue busy and put the next text
    // behind the others.
    mCurrent.clear();
    if (mWaiting.empty()) return;
    QByteArray next = std::move(mWaiting.front());
    mWaiting.pop_front();
    add(std::move(next));
}

void TSpeechQueue::clear() {
    mWaiting.clear();
    mCurrent.clear();
}

qint64 TSpeechQueue::waitingBytes() const {
    qint64 n = mCurrent.size();
    for (const QByteArray& b : mWaiting) n += b.size();
    return n;
}

namespace {
struct Output {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QBuffer> buffer;
    QByteArray pcm;
    QObject context;     // receiver of the deferred end of a played text
    quint64 played = 0;  // which play an end belongs to, so a late end of a cancelled one is ignored
    TSpeechQueue queue{[this](const QByteArray& samples) { start(samples); }};

    void stopSink() {
        // stop() changes the state and could signal an end, so the connections go first. The sink
        // is then freed before the buffer it reads from.
        if (sink) {
            sink->disconnect();
            sink->stop();
        }
        sink.reset();
        buffer.reset();
    }
    void cancel() {
        queue.clear();
        stopSink();
        // Makes an end already posted stale: if play 4 is cancelled, played becomes 5 and ended(4)
        // returns without touching the queue.
        ++played;
    }
    void start(const QByteArray& samples) {
        stopSink();
        const quint64 id = ++played;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {  // nowhere to play: silent, and the next one may go
            // Posted, not called directly: ended() would re-enter the queue from inside add() and
            // nest deeper with each waiting text.
            QMetaObject::invokeMethod(
                &context, [this, id] { ended(id); }, Qt::QueuedConnection);
            return;
        }
        // The buffer reads this member through a pointer, so it may change only after stopSink()
        // has released the old buffer.
        pcm = samples;
        QAudioFormat fmt;
        fmt.setSampleRate(gRate);
        fmt.setChannelCount(1);
        fmt.setSampleFormat(QAudioFormat::Int16);
        buffer = std::make_unique<QBuffer>(&pcm);
        buffer->open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(device, fmt);
        QObject::connect(sink.get(), &QAudioSink::stateChanged, &context, [this, id](QAudio::State state) {
            // Drained (idle) or stopped by an error: the sink goes once the signal has returned.
            if (state == QAudio::IdleState ||
                (state == QAudio::StoppedState && sink && sink->error() != QAudio::NoError))
                QMetaObject::invokeMethod(
                    &context, [this, id] { ended(id); }, Qt::QueuedConnection);
        });
        sink->start(buffer.get());
    }
    void ended(quint64 id) {
        if (id != played) return;
        // Must precede finished(), which may start the next text at once; the other way round, the
        // new sink would be stopped.
        stopSink();
        queue.finished();
    }
    // Mono 16-bit sound takes two bytes a sample: at 22050 Hz, 88200 waiting bytes last 2000 ms,
    // so the limit is 4000 ms. It is fixed on entry.
    void wait() {
        // What is still to play plus a margin, so a stuck output device cannot hang the program.
        const qint64 limit = gRate > 0 ? queue.waitingBytes() * 1000 / (2 * gRate) + 2000 : 2000;
        QElapsedTimer t;
        t.start();
        while (queue.busy() && t.elapsed() < limit) {
            // Delivers the posted ended() calls, without which busy() would never turn false. User
            // input stays pending until a later event loop.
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

EspeakVoice::EspeakVoice() {
    ensureEngine();
    if (!readingAvailable()) throw std::runtime_error("MeCab with the UTF-8 IPA dictionary is not available");
}

// Synthesis comes before the queue is touched, so an exception leaves what plays and waits as it
// was. The mode is ignored.
void EspeakVoice::Go(const QString& text, int) { output().queue.add(synthesize(text)); }

void EspeakVoice::Cancel() { output().cancel(); }

void EspeakVoice::BusyWait() { output().wait(); }

void installEspeakVoice() {
    setVoiceFactory([]() -> std::unique_ptr<TVoice> { return std::make_unique<EspeakVoice>(); });
}

bool speechWanted() {
    return cfIni_WR(QStringLiteral("Voice"), QStringLiteral("Speech"), QStringLiteral("0"), 1).trimmed() ==
           QLatin1String("1");
}

// The setting is tested first, so no audio device is looked up when speech is off.
bool speechSetUp() { return speechWanted() && !QMediaDevices::defaultAudioOutput().isNull(); }

// True does not mean the engine works: it is first started when an EspeakVoice is made, and that
// may throw.
bool installEspeakVoiceIfSetUp() {
    if (!speechSetUp()) return false;
    installEspeakVoice();
    return true;
}

}  // namespace bokla::voice
