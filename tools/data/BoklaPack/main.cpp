// Packs a database dump read from standard input into a backup archive:
//   pg_dump ... | BoklaPack folder name      ->  folder/name.kzp7
// The archive key comes in BOKLA_ARCHIVE_PASSWORD (scrambled, as stored), never on the
// command line; without it the installation's archive password is used. The dump is
// compressed and encrypted as it comes in, into an archive in an owner-only work folder below
// "tmpdbdataio" (removed in every case; a killed run's folder goes at the next start), moved
// into place only when whole. A dump that did not finish writes no archive, and the exit code
// is then 1.
#include <algorithm>
#include <cstdio>

#include <QDir>
#include <QFile>

#include "foundation/Scramble.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/WorkDir.h"
#include "platform/archive/Zip.h"
#include "tools/data/PipeTool.h"

namespace {
int run(const QStringList& args) {
    using namespace bokla;
    if (args.size() < 3 || args.at(1).isEmpty() || args.at(2).isEmpty()) return 1;
    const QString folder = args.at(1);
    const QString name = args.at(2);
    if (!archive::isSafeEntryName(name)) return 1;
    archive::WorkDir work;
    if (!work.isValid()) return 1;
    const QString stored = pipetool::storedKey();
    QByteArray tail;
    qint64 total = 0;
    const archive::ZipReader read = [&](char* data, qint64 size) -> qint64 {
        const size_t n = std::fread(data, 1, size_t(size), stdin);
        if (n > 0) {
            total += qint64(n);
            tail.append(data + (n > 512 ? n - 512 : 0), qsizetype(std::min<size_t>(n, 512)));
            if (tail.size() > 1024) tail = tail.right(512);
            return qint64(n);
        }
        // pg_dump ends a finished dump with its end line; anything else is a broken backup.
        if (std::ferror(stdin) || total == 0 || !archive::dumpIsComplete(tail.right(512))) return -1;
        return 0;
    };
    const QString made = work.filePath(QStringLiteral("archive.kzp7"));
    if (archive::zipStream(made, name, read, cfDecodeLocal(stored), archive::ZipCrypt::Aes256, archive::kBackupLevel) !=
        archive::ZipStatus::Ok)
        return 1;
    const QString target = QDir(folder).filePath(name + QStringLiteral(".kzp7"));
    QFile::remove(target);
    if (!QFile::rename(made, target) && !QFile::copy(made, target)) {
        QFile::remove(target);
        return 1;
    }
    archive::ownerOnly(target);
    return 0;
}
}  // namespace

int main(int argc, char** argv) { return bokla::pipetool::main(argc, argv, run); }
