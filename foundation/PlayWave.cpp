#include "foundation/PlayWave.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <stdexcept>

namespace bokla {

namespace {
// The sound's length from its WAV header (byte rate at offset 28); 0 when unreadable.
qint64 waveMilliseconds(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = f.read(44);
    if (head.size() < 44 || !head.startsWith("RIFF")) return 0;
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(head.constData() + at); };
    const quint32 byteRate = u32(28);
    return byteRate ? (f.size() - 44) * 1000 / byteRate : 0;
}
}  // namespace

// Plays synchronously, as the counter expects: no key or click is handled meanwhile (they
// wait in the queue, so a scan typed during the sound comes after the current one).
namespace {
TPlayWaveHook gPlayWaveHook;
}

void setPlayWaveHook(TPlayWaveHook hook) { gPlayWaveHook = std::move(hook); }

void cpPlayWave(const QString& fileName) {
    if (!QFileInfo::exists(fileName)) throw std::runtime_error(("file not found: " + fileName).toStdString());
    if (gPlayWaveHook) return gPlayWaveHook(fileName);
    // A PC without a sound device hears nothing: the scan does not wait for the sound's length.
    if (QMediaDevices::audioOutputs().isEmpty()) return;
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
    QEventLoop loop;
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (!effect.isPlaying()) loop.quit();
    });
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error)
            loop.quit();
        else if (effect.status() == QSoundEffect::Ready && !effect.isPlaying())
            effect.play();
    });
    // A device that never reports the end: the sound's own length (and a margin) bounds the
    // wait, 15 s at most.
    const qint64 length = waveMilliseconds(fileName);
    QTimer::singleShot(length > 0 ? int(qMin<qint64>(length + 500, 15000)) : 15000, &loop, &QEventLoop::quit);
    if (effect.status() == QSoundEffect::Ready) effect.play();
    if (effect.status() != QSoundEffect::Error) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace bokla
