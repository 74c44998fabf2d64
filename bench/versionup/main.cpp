// The schema upgrade of the older-version fixture grown to N copies, then the upgrade
// check on the up-to-date database R times (what every login pays). Baseline: one
// round trip of "select 1" on the same connection.
//   bench_versionup [--books N] [--runs R] [--seed S]
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "bench/BenchSupport.h"
#include "shell/VersionUp.h"

using namespace bokla;

namespace {
using bench::line;
using bench::percentile;
using bench::timed;

}  // namespace

// The order of the steps is the measurement: old schema, bulk rows, baseline, the one real
// upgrade, then the repeated checks. The upgrade changes the database, so it can be timed once in
// a run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto args =
        bench::intArgs({{QStringLiteral("books"), 100000}, {QStringLiteral("runs"), 50}, {QStringLiteral("seed"), 1}});
    const int books = args[QStringLiteral("books")];
    const int runs = args[QStringLiteral("runs")];
    const int seed = args[QStringLiteral("seed")];
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    QFile fixture(bench::sourceDir() + QStringLiteral("tests/shell/data/older-database.sql"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_versionup: no fixture %s\n", qPrintable(fixture.fileName()));
        return 1;
    }
    try {
        bench::Database database(QStringLiteral("bench_versionup"));
        db::Connection con;
        con.open(database.connectionString());
        // cpDataBaseVersionUp takes no connection, so the global one has to be set before it is
        // called.
        pconMain = &con;
        pstrLibCode = QStringLiteral("001");
        db::Query q(con);
        q.execSql(QString::fromUtf8(fixture.readAll()));
        // Deterministic copies: class marks from the seed.
        q.setSql(QStringLiteral("insert into book_local (lib_id, accn, book_id, class_mark) "
                                "select '001', lpad((g + 10)::text, 10, '0'), g, ((g * :seed) % 1000)::text "
                                "from generate_series(1, :n) g"));
        // With seed 1 the factor is 7919, so row g = 3 gets class mark 23757 % 1000 = 757 and accn
        // 0000000013.
        q.bind(QStringLiteral("seed"), seed * 7919);
        q.bind(QStringLiteral("n"), books);
        q.exec();
        // Gives the planner statistics on the rows just inserted, so the timings do not depend on
        // when autovacuum happens to run.
        q.execSql(QStringLiteral("analyze"));
        std::printf("books %d, runs %d, seed %d\n", books, runs, seed);
        // At least 20 samples even with --runs 1, since the median of this baseline is what both
        // later lines are compared with.
        const auto baseline = timed(std::max(runs, 20), [&] { q.openSql(QStringLiteral("select 1")); });
        line("select 1 round trip", baseline, 0);
        const auto first = timed(1, [] { cpDataBaseVersionUp(); });
        line("upgrade of older database", first, percentile(baseline, 0.5));
        // Has to follow the upgrade above; otherwise the first sample would be the upgrade itself.
        const auto check = timed(runs, [] { cpDataBaseVersionUp(); });
        line("check, up to date", check, percentile(baseline, 0.5));
        pconMain = nullptr;
        con.close();
        return 0;
    } catch (const std::exception& e) {
        // The connection went out of scope with the try block, so the pointer to it is cleared
        // before anything else is done.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_versionup: %s\n", e.what());
        return 1;
    }
}
