// Writes the database dump of a backup archive to standard output, for a restore that
// pipes it into psql.
//   BoklaUnpack archive-path
// The archive key comes in BOKLA_ARCHIVE_PASSWORD (scrambled, as stored), never on the
// command line; without it the installation's archive password is used (then the former
// built-in one, for an archive written before the installation had its own). The entry must be
// encrypted. The dump streams out line by line with Unix line ends, OID clauses of older
// servers removed, within the size limit of a restore. On any failure the output stops and
// the exit code is 1, so the reader never takes a cut dump for a whole one.
#include <cstdio>

#include "foundation/Scramble.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/Zip.h"
#include "tools/data/PipeTool.h"

namespace {
bool put(QByteArray& out) {
    const bool ok = std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
    out.truncate(0);  // the buffer is kept for the next chunk
    return ok;
}

int run(const QStringList& args) {
    using namespace bokla;
    if (args.size() < 2 || args.at(1).isEmpty()) return 1;
    const QString stored = pipetool::storedKey();
    archive::DumpFilter filter;
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray out;
    out.reserve(2 * kChunk);
    bool writeFailed = false;
    archive::LineSplitter split([&](const QByteArray& line) {
        out += filter.line(line);
        out += '\n';
        if (out.size() >= kChunk && !put(out)) writeFailed = true;
        return !writeFailed;
    });
    bool delivered = false;
    auto unpack = [&](const QString& key) {
        return archive::zipStreamFirstEntry(
            args.at(1), cfDecodeLocal(key),
            [&](const char* d, qsizetype n) {
                delivered = true;
                return split.feed(d, n);
            },
            true);
    };
    archive::ZipStatus s = unpack(stored);
    // An archive of the time before the installation had a password of its own.
    if (s == archive::ZipStatus::WrongPassword && !delivered && qEnvironmentVariableIsEmpty("BOKLA_ARCHIVE_PASSWORD"))
        s = unpack(archive::legacyBackupPasswordStored());
    if (s != archive::ZipStatus::Ok || !split.finish() || !put(out)) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) { return bokla::pipetool::main(argc, argv, run); }
