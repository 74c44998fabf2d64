#pragma once
// Outside archives that unpack to far more than they weigh, written in a stream: a block
// compressed once (its dictionary reset, so copies decode alike) is repeated. The sizes the
// headers declare may lie.
#include <QByteArray>
#include <QList>
#include <QString>

namespace bokla::fakes {

struct TBombEntry {
    QByteArray name;
    QByteArray block;  // the bytes repeated
    qint64 repeats = 1;
    qint64 declared = -1;  // the size the headers give; -1: the true one
};

// Writes a ZIP archive (deflate, ZIP64 end records) of the entries; the file's size.
qint64 writeZipBomb(const QString& path, const QList<TBombEntry>& entries);

// The peak memory of this process since the last reset (kB, VmHWM), and the reset.
qint64 peakRssKb();
void resetPeakRss();

}  // namespace bokla::fakes
