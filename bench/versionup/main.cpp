// The schema upgrade of the older-version fixture grown to N copies, then the upgrade
// check on the up-to-date database R times (what every login pays). Baseline: one
// round trip of "select 1" on the same connection.
//   bench_versionup [--books N] [--runs R] [--seed S]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Func.h"
#include "shell/VersionUp.h"

using namespace bokla;

namespace {
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

template <typename F>
std::vector<double> timed(int runs, F f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

void line(const char* name, const std::vector<double>& ms, double baseline) {
    const double med = percentile(ms, 0.5);
    std::printf("%-28s median %10.3f ms  p95 %10.3f ms  ratio %8.1f\n", name, med, percentile(ms, 0.95),
                baseline > 0 ? med / baseline : 0.0);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int books = 100000;
    int runs = 50;
    int seed = 1;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--books")) books = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs")) runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed")) seed = args[i + 1].toInt();
    }
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    QString src = qEnvironmentVariable("BOKLA_SOURCE_DIR", QStringLiteral(BOKLA_SOURCE_DIR_FALLBACK));
    if (!src.endsWith(QLatin1Char('/'))) src += QLatin1Char('/');
    QFile fixture(src + QStringLiteral("tests/shell/data/older-database.sql"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_versionup: no fixture %s\n", qPrintable(fixture.fileName()));
        return 1;
    }
    const QString name = QStringLiteral("bench_versionup_%1").arg(QCoreApplication::applicationPid());
    db::Connection adminConn;
    try {
        adminConn.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        db::Query admin(adminConn);
        admin.execSql(QStringLiteral("create database ") + name +
                      QStringLiteral(" owner boklauser template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'"));
        int rc = 0;
        {
            db::Connection con;
            con.open(cfDbConnecString(QString(), name));
            pconMain = &con;
            pstrLibCode = QStringLiteral("001");
            db::Query q(con);
            q.execSql(QString::fromUtf8(fixture.readAll()));
            // Deterministic copies: class marks from the seed.
            q.setSql(QStringLiteral("insert into book_local (lib_id, accn, book_id, class_mark) "
                                    "select '001', lpad((g + 10)::text, 10, '0'), g, ((g * :seed) % 1000)::text "
                                    "from generate_series(1, :n) g"));
            q.bind(QStringLiteral("seed"), seed * 7919);
            q.bind(QStringLiteral("n"), books);
            q.exec();
            q.execSql(QStringLiteral("analyze"));
            std::printf("books %d, runs %d, seed %d\n", books, runs, seed);
            const auto baseline = timed(std::max(runs, 20), [&] { q.openSql(QStringLiteral("select 1")); });
            line("select 1 round trip", baseline, 0);
            const auto first = timed(1, [] { cpDataBaseVersionUp(); });
            line("upgrade of older database", first, percentile(baseline, 0.5));
            const auto check = timed(runs, [] { cpDataBaseVersionUp(); });
            line("check, up to date", check, percentile(baseline, 0.5));
            pconMain = nullptr;
        }
        admin.execSql(QStringLiteral("drop database ") + name + QStringLiteral(" with (force)"));
        return rc;
    } catch (const std::exception& e) {
        pconMain = nullptr;
        std::fprintf(stderr, "bench_versionup: %s\n", e.what());
        try {
            db::Query admin(adminConn);
            admin.execSql(QStringLiteral("drop database if exists ") + name + QStringLiteral(" with (force)"));
        } catch (const std::exception&) {
        }
        return 1;
    }
}
