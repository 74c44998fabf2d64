// Writes the database dump of a backup archive to standard output, for a restore script
// that pipes it into psql. Runs only with the system's database password in PGPASSWORD.
//   BoklaUnpack archive-path
// The archive password comes in BOKLA_ARCHIVE_PASSWORD (scrambled, as stored); without
// it the installation's backup password is used. Nothing is written on any failure, and
// the exit code is then 1, so the script sees the failure.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>

#include "foundation/Func.h"
#include "platform/archive/DumpFilter.h"
#include "platform/archive/Zip.h"

namespace {
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i) diff |= unsigned(char(a[i] ^ (i < b.size() ? b[i] : 0)));
    return diff == 0;
}

int run(const QStringList& args) {
    using namespace bokla;
    if (!qEnvironmentVariableIsSet("PGPASSWORD")) return 1;
    cpLoadDatasourceCredentials();
    if (!sameSecret(qgetenv("PGPASSWORD"), cfDecodeString(pstrDatasourcePass).toUtf8())) return 1;
    if (args.size() < 2 || args.at(1).isEmpty()) return 1;
    QString stored = qEnvironmentVariable("BOKLA_ARCHIVE_PASSWORD");
    if (stored.isEmpty()) stored = archive::backupPasswordStored();
    QByteArray data;
    if (archive::zipReadFirstEntry(args.at(1), cfDecodeString(stored), data) != archive::ZipStatus::Ok) return 1;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    // The whole entry is split before the first line goes out.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n') continue;
        lines << data.mid(start, i - start);
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < data.size()) lines << data.mid(start);
    data.clear();
    archive::DumpFilter filter;
    for (const QByteArray& l : lines) {
        const QByteArray out = filter.line(l) + '\n';
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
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
