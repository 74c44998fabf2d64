// The dump checker of restores: the line splitter and the guard that refuses what pg_dump
// never writes, for a database and for the tables only of a MARC package. The first byte
// also picks the chunk size, so lines are cut across chunks.
#include <QByteArray>
#include <QList>

#include "platform/archive/DumpGuard.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {
QList<QByteArray> splitLines(const char* bytes, qsizetype size, qsizetype chunk, bokla::archive::DumpGuard* guard) {
    QList<QByteArray> lines;
    bokla::archive::LineSplitter split([&](const QByteArray& line) {
        lines.append(QByteArray(line.constData(), line.size()));  // the line is valid during the call only
        if (guard) guard->line(line);
        return true;
    });
    for (qsizetype at = 0; at < size; at += chunk) split.feed(bytes + at, qMin(chunk, size - at));
    split.finish();
    return lines;
}
}  // namespace

BOKLA_FUZZ_TARGET(dumpguard) {
    if (size == 0) return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype n = qsizetype(size);
    bokla::archive::DumpGuard guard;
    const QList<QByteArray> chunked = splitLines(bytes, n, chunk, &guard);
    guard.complete();
    guard.reason();
    // The tables-only check refuses more, never less.
    bokla::archive::DumpGuard tables(bokla::archive::DumpObjects::TablesOnly);
    splitLines(bytes, n, chunk, &tables);
    if (tables.complete() && !guard.complete()) __builtin_trap();
    tables.reason();
    // how the stream is cut into chunks must not change its lines
    if (chunked != splitLines(bytes, n, n, nullptr)) __builtin_trap();
    return 0;
}
