// The conversion of a whole school's older backup, as the converter runs it: the archive
// opened, every dump read, the work database rebuilt and written, both adjustment passes and
// the copy into the live database. Against a bare COPY of the converted rows of the main
// tables into empty tables of the same columns and indexes on the same server (and, for
// comparison, without the indexes). Two sizes (--small and --whole are divisors of the whole
// school: 300 pupils, 4,000 records, 5,000 copies, a school year of loans; --whole 0 skips
// it) and the cost of a row at the whole size against the small.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "tests/tools/migrate/SchoolArchive.h"
#include "tools/migrate/MigrateRun.h"

using namespace bokla;

namespace {

// The converted tables that carry the school's rows.
const char* const kMainTables[] = {"m_user",       "m_user_history", "book",       "book_writer",
                                   "book_keyword", "book_item",      "book_local", "rental",
                                   "reserve",      "m_writername",   "m_calen"};

// Throws with the connection's message unless the result has the wanted status. A COPY answers
// PGRES_COPY_OUT or PGRES_COPY_IN instead of PGRES_COMMAND_OK, so its callers must pass that
// status. The message belongs to the connection, not the result, so it can still be read after
// PQclear.
void run(PGconn* pg, const QString& sql, ExecStatusType want = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(pg, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == want;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(pg));
}

// The converted rows of the main tables, as COPY text, and their count.
QList<QPair<QString, QByteArray>> copyOut(PGconn* pg, qint64& rows) {
    QList<QPair<QString, QByteArray>> out;
    // Starts again from zero on each call, so the caller holds the rows of one run, not a sum over
    // the runs.
    rows = 0;
    for (const char* t : kMainTables) {
        run(pg, QStringLiteral("copy %1 to stdout").arg(QLatin1String(t)), PGRES_COPY_OUT);
        QByteArray data;
        char* buf = nullptr;
        int n = 0;
        // Each successful call hands over exactly one row, so counting calls counts rows. The
        // buffer is allocated by libpq and has to go back through PQfreemem once its bytes are
        // appended.
        while ((n = PQgetCopyData(pg, &buf, 0)) > 0) {
            data.append(buf, n);
            ++rows;
            PQfreemem(buf);
        }
        // After the last row the COPY's closing result is still waiting on the connection; it is
        // taken here before the next table's statement.
        PGresult* r = PQgetResult(pg);
        PQclear(r);
        out.append({QLatin1String(t), data});
    }
    return out;
}

// The same rows into bare tables of the same columns (and, when asked, the live tables'
// indexes), in one transaction.
double bareCopy(PGconn* pg, const QList<QPair<QString, QByteArray>>& tables, bool indexes) {
    // The tables are made before the clock starts and dropped after it stops. The drop also frees
    // the names: each run calls this twice, with and without indexes, and a leftover bare_ table
    // would make the second create fail.
    for (const auto& t : tables)
        run(pg, QStringLiteral("create table bare_%1 (like %1%2)")
                    .arg(t.first, indexes ? QStringLiteral(" including indexes") : QString()));
    QElapsedTimer timer;
    timer.start();
    // Timed from begin through commit, so index upkeep and the commit itself count as part of the
    // bare COPY.
    run(pg, QStringLiteral("begin"));
    for (const auto& t : tables) {
        run(pg, QStringLiteral("copy bare_%1 from stdin").arg(t.first), PGRES_COPY_IN);
        if (PQputCopyData(pg, t.second.constData(), int(t.second.size())) != 1 || PQputCopyEnd(pg, nullptr) != 1)
            throw std::runtime_error(PQerrorMessage(pg));
        // Queuing the data proves nothing about the rows; a row the server rejects shows up only
        // in this result.
        PGresult* r = PQgetResult(pg);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) throw std::runtime_error(PQerrorMessage(pg));
    }
    run(pg, QStringLiteral("commit"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    for (const auto& t : tables) run(pg, QStringLiteral("drop table bare_%1").arg(t.first));
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("small"), 10},
                                                 {QStringLiteral("whole"), 1},
                                                 {QStringLiteral("runs"), 3},
                                                 {QStringLiteral("seed"), 20261219}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    // A failure is printed, never shown.
    QString failure;
    // The hook answers OK at once, so a message never waits for a user, and keeps only the latest
    // text for the exceptions thrown below. It refers to a local variable, so it is taken off
    // again before main returns.
    setMsgBoxHook([&failure](const MsgBoxCall& c) {
        failure = c.kind + c.code + QStringLiteral(" ") + c.text;
        return mrOk;
    });
    int rc = 0;
    PGconn* pg = nullptr;
    try {
        // Both databases are declared before the connections live and work, so those connections
        // are destroyed first when the block is left.
        bench::Database database(QStringLiteral("bench_migrate"), templ);
        bench::Database workDatabase(QStringLiteral("bench_migrate_tmp"));
        // As the installation makes its work database.
        QProcess p;
        // Creating the extension and granting the wrapper need a superuser, hence superpsql.
        // ON_ERROR_STOP makes psql exit with an error when a command fails, which the exit code
        // check below relies on.
        p.start(bench::sourceDir() + QStringLiteral("scripts/pg-local"),
                {QStringLiteral("superpsql"), QStringLiteral("-d"), workDatabase.name(), QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                 QStringLiteral("create extension if not exists postgres_fdw"), QStringLiteral("-c"),
                 QStringLiteral("grant usage on foreign data wrapper postgres_fdw to boklauser")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            throw std::runtime_error(p.readAllStandardError().toStdString());
        db::Connection live, work;
        live.open(database.connectionString());
        work.open(workDatabase.connectionString());
        pconMain = &live;
        pstrLibCode = QStringLiteral("001");
        pstrDBNameTemp = workDatabase.name();
        const QByteArray conninfo =
            QStringLiteral("dbname=%1 user=%2 password=%3")
                .arg(database.name(), cfDecodeString(pstrDatasourceId), cfDecodeString(pstrDatasourcePass))
                .toUtf8();
        // PQconnectdb gives back an object even when connecting fails, with the reason in it. It
        // therefore needs the status check, and PQfinish in either case, which is why pg is
        // declared outside the try block.
        pg = PQconnectdb(conninfo.constData());
        if (PQstatus(pg) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(pg));

        // One size: the figure lines; the median conversion, the bare COPY and the rows.
        struct Figures {
            double convertMs, copyMs;
            qint64 rows;
        };
        // Builds one school from the seed, writes it as an archive and converts that archive in
        // every run, so runs of a size differ only in timing.
        auto measure = [&](int divisor, int runs) {
            const test::TSchoolSize size = test::cfSchoolSize(divisor);
            const test::TSchool school = test::cfMakeSchool(size, quint32(a.value(QStringLiteral("seed"))));
            const QString kzp = home.filePath(QStringLiteral("school.kzp"));
            test::cpWriteSchoolArchive(school, kzp);
            qint64 dumpRows = 0;
            for (const auto& d : school.dumps) dumpRows += d.second.size();
            std::vector<double> readMs, transferMs, totalMs, copyMs, plainMs;
            // The stages of the writing the run names on its total bar.
            const QStringList stageNames{QStringLiteral("データ調整中・・・"), QStringLiteral("データ転送中・・・"),
                                         QStringLiteral("データ最終調整中・・・")};
            // Slot 0 is the time before the first caption; slots 1 to 3 follow the captions in
            // stageNames.
            std::vector<double> stageMs[4];
            qint64 rows = 0;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                migrate::TMigrateRun conversion(live, work);
                conversion.workDbName = workDatabase.name();
                conversion.convZip = QStringLiteral(BOKLA_CONV_ZIP);
                migrate::TV5Archive archive;
                archive.open(kzp, QString());
                if (!conversion.readAll(archive))
                    throw std::runtime_error(("reading failed: " + failure).toStdString());
                const double read = double(t.nsecsElapsed()) / 1e6;
                // The clock restarts here, so reading and writing are measured apart and added up
                // for the total.
                t.start();
                double stageStart = 0;
                int stage = 0;
                // A new caption closes the stage before it. Captions at 40, 70 and 200 ms with the
                // end at 230 give stages of 40, 30, 130 and 30 ms. An unknown caption has index
                // -1, so next is 0 and it is ignored, as is a repeated one.
                conversion.progress.step = [&](const QString& caption) {
                    const int next = int(stageNames.indexOf(caption)) + 1;
                    if (next <= stage) return;
                    const double now = double(t.nsecsElapsed()) / 1e6;
                    stageMs[stage].push_back(now - stageStart);
                    stageStart = now;
                    stage = next;
                };
                if (!conversion.fTransferData())
                    throw std::runtime_error(("conversion failed: " + failure).toStdString());
                const double transfer = double(t.nsecsElapsed()) / 1e6;
                // No caption follows the last stage, so the end of the transfer closes it,
                // provided its caption was seen.
                if (stage == 3) stageMs[3].push_back(transfer - stageStart);
                readMs.push_back(read);
                transferMs.push_back(transfer);
                totalMs.push_back(read + transfer);
                // Read after the clock has been taken, so it adds nothing to the conversion. Both
                // bare copies load this same data.
                const auto converted = copyOut(pg, rows);
                copyMs.push_back(bareCopy(pg, converted, true));
                plainMs.push_back(bareCopy(pg, converted, false));
            }
            // The median COPY with indexes is the yardstick handed to every line below.
            const double base = bench::percentile(copyMs, 0.5);
            std::printf(
                "migrate: %d pupils, %d staff, %d records, %d copies, %lld loans; %lld dump rows, %lld rows in the main tables;"
                " %d runs, seed %d\n",
                size.pupils, size.staff, size.records, size.copies, static_cast<long long>(school.loans.size()),
                static_cast<long long>(dumpRows), static_cast<long long>(rows), runs, a.value(QStringLiteral("seed")));
            bench::line("archive opened, every dump read", readMs, base);
            bench::line("written, adjusted, copied to live", transferMs, base);
            const char* const stageLines[] = {"  work database written", "  first adjustment pass",
                                              "  copied into live", "  final adjustment pass"};
            // A stage whose caption never came has no samples and is left out.
            for (int k = 0; k < 4; ++k)
                if (!stageMs[k].empty()) bench::line(stageLines[k], stageMs[k], base);
            bench::line("whole conversion", totalMs, base);
            bench::line("bare COPY of the main tables", copyMs, base);
            bench::line("  the same without indexes", plainMs, base);
            return Figures{bench::percentile(totalMs, 0.5), base, rows};
        };
        // At least one run, so that the medians have a sample. The whole size gets half as many:
        // with the default 3, the small school runs three times and the whole one once.
        const int runs = std::max(1, a.value(QStringLiteral("runs")));
        const Figures small = measure(std::max(1, a.value(QStringLiteral("small"))), runs);
        if (a.value(QStringLiteral("whole")) > 0) {
            const Figures whole = measure(a.value(QStringLiteral("whole")), std::max(1, runs / 2));
            // Milliseconds per row at the whole size divided by the same at the small one. For
            // example, 12,000 ms for 100,000 rows against 1,000 ms for 10,000 gives 0.12 / 0.10 =
            // 1.20; a value near 1 means the cost grows in step with the rows.
            std::printf("per row, %lld rows against %lld: conversion %.2f, bare COPY %.2f\n",
                        static_cast<long long>(whole.rows), static_cast<long long>(small.rows),
                        (whole.convertMs / double(whole.rows)) / (small.convertMs / double(small.rows)),
                        (whole.copyMs / double(whole.rows)) / (small.copyMs / double(small.rows)));
        }
        // Cleared while live still exists, as it is destroyed at the end of this block.
        pconMain = nullptr;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed live if it was open, so the global must not keep
        // pointing at it.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_migrate: %s\n", e.what());
        rc = 1;
    }
    // Still null when the failure came before the connection was made.
    if (pg) PQfinish(pg);
    setMsgBoxHook({});
    return rc;
}
