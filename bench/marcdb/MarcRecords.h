#pragma once
// Records of a generated MARC database of children's and school books, deterministic from
// the seed: titles made of a large vocabulary drawn with a skewed (Zipf-like) frequency,
// series (some with a recurring hero), subtitles, readings in katakana (large forms only,
// words apart, as MARC readings are written), authors with roles, publishers, dates.
#include <QString>
#include <QStringList>
#include <random>
#include <vector>

namespace bokla::bench {

struct MarcRecord {
    // In the order of MarcRecords::columns().
    QStringList values;
};

class MarcRecords {
public:
    explicit MarcRecords(quint64 seed);
    ~MarcRecords();
    MarcRecords(const MarcRecords&) = delete;
    MarcRecords& operator=(const MarcRecords&) = delete;

    // The marc columns every record fills (some values empty: no subtitle, no series).
    static const QStringList& columns();
    // The next record; serial counts from 1 and becomes the record number.
    MarcRecord next(int serial);

private:
    struct Impl;
    Impl* d;
};

}  // namespace bokla::bench
