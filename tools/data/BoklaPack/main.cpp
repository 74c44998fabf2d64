// Packs a database dump read from standard input into a backup archive:
//   pg_dump ... | BoklaPack folder name      ->  folder/name.kzp7
// The archive key comes in BOKLA_ARCHIVE_PASSWORD (scrambled, as stored), never on the
// command line; without it the installation's archive password is used. The plain dump
// lies only in an owner-only work folder below "tmpdbdataio", removed in every case (a
// killed run's folder goes at the next start). A dump that did not finish writes no
// archive, and the exit code is then 1.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/Func.h"
#include "platform/archive/WorkDir.h"
#include "platform/archive/Zip.h"

namespace {
int run(const QStringList& args) {
    using namespace bokla;
    if (args.size() < 3 || args.at(1).isEmpty() || args.at(2).isEmpty()) return 1;
    const QString folder = args.at(1);
    const QString name = args.at(2);
    if (!archive::isSafeEntryName(name)) return 1;
    archive::WorkDir work;
    if (!work.isValid()) return 1;
    const QString dump = work.filePath(name);
    if (!archive::createOwnerOnlyFile(dump)) return 1;
    QFile out(dump);
    if (!out.open(QIODevice::WriteOnly)) return 1;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
    QByteArray tail;
    qint64 total = 0;
    while (true) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) break;
        if (out.write(chunk) != chunk.size()) return 1;
        total += chunk.size();
        tail = (tail + chunk).right(256);
    }
    out.close();
    // pg_dump ends a finished dump with this line; anything else is a broken backup.
    if (total == 0 || !tail.contains("PostgreSQL database dump complete")) return 1;
    QString stored = qEnvironmentVariable("BOKLA_ARCHIVE_PASSWORD");
    if (stored.isEmpty()) stored = archive::backupPasswordStored();
    const QString made = work.filePath(QStringLiteral("archive.kzp7"));
    if (archive::zipFiles(made, {{name, dump}}, cfDecodeString(stored), archive::ZipCrypt::Aes256) !=
        archive::ZipStatus::Ok)
        return 1;
    const QString target = QDir(folder).filePath(name + QStringLiteral(".kzp7"));
    QFile::remove(target);
    if (QFile::rename(made, target)) return 0;
    if (QFile::copy(made, target)) return 0;
    QFile::remove(target);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (...) {
        return 1;
    }
}
