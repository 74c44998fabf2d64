// Backup and restore against the raw client programs on the same data:
//   bench_backup [--mb SIZE] [--runs N] [--keep NAME]
// makes a database whose plain dump is about SIZE MB (deterministic rows; with --keep the
// database NAME, made only when it is not there yet and left for the next run), then times
// pg_dump alone against cfDataBaseBackup (both routes), and psql loading the plain dump
// alone against cfRestoreArchive, and reports the restore's peak memory (this process,
// BoklaUnpack, psql) against the dump size. One line per figure: name, median, p95, ratio.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/BenchSupport.h"
#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Query.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"

using namespace bokla;

namespace {
// Opens a connection for this one statement. PostgreSQL cannot drop the database a session is
// connected to, so creating and dropping go through "postgres".
void exec(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.execSql(sql);
}

struct Figure {
    double median = 0, p95 = 0;
};

// Times body alone, in seconds: setUp runs before the timer starts, so making a fresh database
// does not count. runs must be at least 1, since the result reads from the sorted times.
Figure measure(int runs, const std::function<void()>& setUp, const std::function<void()>& body) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (setUp) setUp();
        QElapsedTimer timer;
        timer.start();
        body();
        t.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(t.begin(), t.end());
    // With 3 runs the median is index 1 and p95 index 2 (2.85 cut down), the slowest run. With 4
    // runs the median is index 2, the upper of the two middle times.
    return {t[t.size() / 2], t[std::min(t.size() - 1, size_t(double(t.size()) * 0.95))]};
}

// The ratio divides this median by the baseline's, so 2.00 means twice as long; without a positive
// baseline it prints 0.
void line(const char* name, const Figure& f, double baseline, const char* unit = "s") {
    std::printf("%-34s median %8.3f %s  p95 %8.3f %s  ratio %6.2f\n", name, f.median, unit, f.p95, unit,
                baseline > 0 ? f.median / baseline : 0.0);
    // Shows each figure as soon as it is measured, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

// Reads the peak resident memory Linux keeps for a process: "VmHWM:    1234 kB" gives 1234. A
// process that has gone, or a status without that line, gives 0, which the callers' std::max
// passes over.
qint64 peakKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

qint64 ownPeakKb() { return peakKb(QCoreApplication::applicationPid()); }

int run(int mb, int runs, const QString& keep) {
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (const char* tool : {"BoklaUnpack", "BoklaPack"})
        QFile::link(bin + QString::fromLatin1(tool), GetPath() + QString::fromLatin1(tool));
    // The process id keeps two benchmarks running at once off each other's databases. A kept name
    // replaces only the source; the target is always this run's own.
    const QString stem = QStringLiteral("bench_backup_") + QString::number(QCoreApplication::applicationPid());
    const QString source = keep.isEmpty() ? stem + QStringLiteral("_src") : keep,
                  target = stem + QStringLiteral("_dst");
    const QString admin = QStringLiteral("postgres");
    // "with (force)" ends sessions still connected, which would make the drop fail. template0
    // allows an encoding and locale other than those of template1. The name goes in unquoted.
    auto fresh = [&](const QString& name) {
        exec(admin, QStringLiteral("drop database if exists ") + name + QStringLiteral(" with (force)"));
        exec(admin, QStringLiteral("create database ") + name +
                        QStringLiteral(" owner boklauser template template0 "
                                       "encoding 'UTF8' lc_collate 'C' lc_ctype 'C'"));
    };
    // About 245 bytes a row in the dump; text that compresses like real records do.
    const qint64 rows = qint64(mb) * 1024 * 1024 / 245;
    // A kept database that already exists is used with the rows it has; --mb sizes only a new one.
    bool kept = false;
    if (!keep.isEmpty()) {
        db::Connection c;
        c.open(cfDbConnecString(QString(), admin));
        db::Query q(c);
        q.setSql(QStringLiteral("select 1 from pg_database where datname = :n"));
        q.bind(QStringLiteral("n"), keep);
        q.open();
        kept = !q.eof();
        q.close();
    }
    // fresh() drops what it finds, so it must not run on a kept database. A new one is then
    // filled: --mb 200 gives 855980 rows. The insert's bigint cast is needed because g * 7919
    // leaves the int range after row 271181.
    if (!kept) fresh(source);
    if (!kept)
        exec(
            source,
            QStringLiteral(
                "create table book_bench (id int primary key, grp int, title text, note text, "
                "updtime timestamp); "
                "insert into book_bench select g, g % 97, 'タイトル ' || md5(g::text) || ' ' || (g::bigint * 7919 % 100003), "
                "repeat(md5((g % 5003)::text), 5), timestamp '2020-01-01' + g * interval '1 minute' "
                "from generate_series(1, %1) g; create index book_bench_grp on book_bench (grp)")
                .arg(rows));
    // cfDataBaseBackup is given no database name, so this is set before the backups run.
    pstrDBNameMain = source;

    const bench::PgClient pg;
    const QString dumpFile = GetPath() + QStringLiteral("raw.sql");
    // The baseline for both backup routes. Its dump file stays, to give the dump size and to be
    // loaded by psql below.
    const Figure rawDump = measure(runs, nullptr, [&] {
        pg.run(
            QStringLiteral("pg_dump"),
            {QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8"), QStringLiteral("--dbname=") + source},
            QString(), dumpFile);
    });
    const double dumpMb = double(QFileInfo(dumpFile).size()) / (1024 * 1024);
    std::printf("dump size %.1f MB, %lld rows\n", dumpMb, rows);
    line("pg_dump alone", rawDump, rawDump.median);
    const QString folder = GetPath() + QStringLiteral("backups");
    QString error;
    // The base name "b" has to match the b.kzp7 that the restore opens further down.
    line("backup, zip route",
         measure(runs, nullptr,
                 [&] {
                     if (cfDataBaseBackup(nullptr, folder, QStringLiteral("b"), false, nullptr, error) != 1)
                         std::fprintf(stderr, "backup failed\n");
                 }),
         rawDump.median);
    line("backup, packer route",
         measure(runs, nullptr,
                 [&] {
                     if (cfDataBaseBackup(nullptr, folder, QStringLiteral("b"), true, nullptr, error) != 1)
                         std::fprintf(stderr, "backup failed\n");
                 }),
         rawDump.median);

    // Each run needs an empty target: the dump creates its table, and ON_ERROR_STOP makes psql
    // fail at the first error. -1 loads everything in one transaction, and -X keeps a user's
    // psqlrc out of the timing.
    const Figure rawLoad = measure(
        runs, [&] { fresh(target); },
        [&] {
            pg.run(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("--dbname=") + target},
                   dumpFile, QString());
        });
    line("psql alone, plain dump", rawLoad, rawLoad.median);
    qint64 unpackPeak = 0, psqlPeak = 0;
    // A peak never falls, so this process's earlier work is already in it; only the growth after
    // this point is put down to the restore.
    const qint64 ownBefore = ownPeakKb();
    // The steps of the last run: the archive read and checked (up to the start of the load),
    // the dump streamed into psql, the commit sent, the commit's end and its check.
    QElapsedTimer sinceStart;
    // Indexed by the value of RestoreStep, so the steps stored here must stay below 4. Every run
    // overwrites the times, which leaves those of the last one.
    double stepAt[4] = {0, 0, 0, 0}, endAt = 0;
    // The peaks are read while the restore runs because a child's /proc entry disappears with it.
    // The largest value over all runs is kept.
    gRestoreWatch = [&](RestoreStep step, qint64 unpackPid, qint64 psqlPid, qint64) {
        unpackPeak = std::max(unpackPeak, peakKb(unpackPid));
        psqlPeak = std::max(psqlPeak, peakKb(psqlPid));
        if (step != RestoreStep::Streaming) stepAt[int(step)] = double(sinceStart.nsecsElapsed()) / 1e9;
    };
    line("restore (cfRestoreArchive)",
         measure(
             runs, [&] { fresh(target); },
             [&] {
                 // Restarted in the body, after the fresh target is made, so the step times share
                 // their zero point with the measured time.
                 sinceStart.start();
                 if (cfRestoreArchive(folder + QStringLiteral("/b.kzp7"), target, QString(), error) != 1)
                     std::fprintf(stderr, "restore failed: %s\n", qPrintable(error));
                 endAt = double(sinceStart.nsecsElapsed()) / 1e9;
             }),
         rawLoad.median);
    // Each step is the difference of two marks: Started at 0.4, DumpRead at 2.9, CommitSent at 3.0
    // and the end at 3.5 print 0.4, 2.5, 0.1 and 0.5.
    std::printf(
        "  last restore: read and checked %.3f s, streamed %.3f s, commit sent %.3f s, committed and checked %.3f s\n",
        stepAt[int(RestoreStep::Started)], stepAt[int(RestoreStep::DumpRead)] - stepAt[int(RestoreStep::Started)],
        stepAt[int(RestoreStep::CommitSent)] - stepAt[int(RestoreStep::DumpRead)],
        endAt - stepAt[int(RestoreStep::CommitSent)]);
    // The hook is global but refers to locals of this function, so it is emptied before they go.
    gRestoreWatch = nullptr;
    const qint64 ownPeak = ownPeakKb();
    // The last figure tells whether the caller holds the dump in memory: 20 MB of growth for a 200
    // MB dump prints 0.100, while a value near 1 would mean about the whole dump.
    std::printf("restore peak memory: caller %.1f MB (%.1f MB before), BoklaUnpack %.1f MB, psql %.1f MB; "
                "dump %.1f MB; caller growth / dump %.3f\n",
                ownPeak / 1024.0, ownBefore / 1024.0, unpackPeak / 1024.0, psqlPeak / 1024.0, dumpMb,
                dumpMb > 0 ? (ownPeak - ownBefore) / 1024.0 / dumpMb : 0.0);
    exec(admin, QStringLiteral("drop database if exists ") + target + QStringLiteral(" with (force)"));
    if (keep.isEmpty())
        exec(admin, QStringLiteral("drop database if exists ") + source + QStringLiteral(" with (force)"));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // Lets QApplication start without a display; a platform already chosen in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int mb = 200, runs = 3;
    QString keep;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a.at(i) == QLatin1String("--mb")) mb = a.at(i + 1).toInt();
        if (a.at(i) == QLatin1String("--runs")) runs = a.at(i + 1).toInt();
        if (a.at(i) == QLatin1String("--keep")) keep = a.at(i + 1);
    }
    // The kept database's name goes into statements as it is.
    for (const QChar c : keep)
        if (!(c.isDigit() || c == QLatin1Char('_') || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))) {
            // Capitals are refused too: the server folds an unquoted name to lower case, and the
            // exact comparison with pg_database would then not find the kept database again.
            std::fprintf(stderr, "bench_backup: --keep takes a name of a-z, 0-9 and _\n");
            return 2;
        }
    try {
        // toInt gives 0 for text that is no number, so "--runs x" becomes one run, the least
        // measure() can work with.
        return run(std::max(1, mb), std::max(1, runs), keep);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_backup: %s\n", e.what());
        return 1;
    }
}
