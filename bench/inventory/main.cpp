// An inventory file taken in: every number normalised and recorded as a scan, a transaction a
// slice of numbers, against a bare bulk load of the same numbers into a table of one column (the
// file's text split by the server, one statement and commit a slice as the intake commits; COPY
// itself is not reachable through ODBC). Each figure is the median of the runs, with their least
// and most, so one noisy run does not decide.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "holdings/BookCheck_Cond.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// The same lines, a slice of them a statement, each statement its own transaction.
void bareLoad(db::Connection& c, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the inventory file");
    const QByteArray bytes = f.readAll();
    db::Query bulk(c);
    bulk.setSql(QStringLiteral("insert into bench_copy (accn) select btrim(l, E' \\r') from"
                               " unnest(string_to_array(:text, E'\\n')) l where btrim(l, E' \\r') <> ''"));
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = from;
        for (int lines = 0; end < bytes.size() && lines < kTenkenSlice; ++lines) {
            const qsizetype nl = bytes.indexOf('\n', end);
            end = nl < 0 ? bytes.size() : nl + 1;
        }
        bulk.bind(QStringLiteral("text"), QString::fromLatin1(bytes.constData() + from, end - from));
        bulk.exec();
        from = end;
    }
}

void figure(const char* name, std::vector<double> ms, double baseline) {
    std::sort(ms.begin(), ms.end());
    const double med = bench::percentile(ms, 0.5);
    std::printf("%-34s median %10.3f ms  min %10.3f ms  max %10.3f ms  ratio %6.1f\n", name, med, ms.front(), ms.back(),
                baseline > 0 ? med / baseline : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs(
        {{QStringLiteral("scans"), 50000}, {QStringLiteral("small"), 2000}, {QStringLiteral("runs"), 5}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    int rc = 0;
    try {
        bench::Database database(QStringLiteral("bench_inventory"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        const int scans = std::max(1, a.value(QStringLiteral("scans")));
        // Nine in ten numbers are copies of the library, the rest unregistered.
        exec(main, QStringLiteral("insert into book (book_id, title1, valid_flg) values (800001, '点検の本', 1)"));
        exec(main,
             QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, ren_id, lost_id, unknown_flg)"
                            " select '001', lpad((70000000 + g)::text, 8, '0'), 800001, 1, '0', 0, 0"
                            " from generate_series(1, %1) g where g % 10 <> 0")
                 .arg(scans));
        exec(main, QStringLiteral("create table bench_copy (accn varchar(20))"));
        exec(main, QStringLiteral("analyze"));
        // Each size a file of its own, the first numbers of the largest.
        const int small = std::clamp(a.value(QStringLiteral("small")), 1, scans);
        double perRow[2] = {0, 0};
        const int sizes[2] = {small, scans};
        std::printf("inventory: up to %d numbers in one file, nine in ten of them copies of the library\n", scans);
        for (int s = 0; s < 2; ++s) {
            const int size = sizes[s];
            const QString file = home.filePath(QStringLiteral("tenken%1.txt").arg(size));
            {
                QFile f(file);
                if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the inventory file");
                for (int g = 1; g <= size; ++g) f.write(QByteArray::number(70000000 + g) + "\r\n");
            }
            std::vector<double> intakeMs, copyMs;
            QElapsedTimer t;
            // A first run of each, not counted, so both start warm.
            for (int i = -1; i < std::max(1, a.value(QStringLiteral("runs"))); ++i) {
                // Each run from the same tables: the scans of the last run gone and their space
                // reclaimed, as the bare load's table is emptied by truncate.
                exec(main, QStringLiteral("delete from tenken where lib_id = '001'"));
                exec(main, QStringLiteral("update book_local set check_flg = 0 where lib_id = '001'"));
                exec(main, QStringLiteral("vacuum tenken"));
                exec(main, QStringLiteral("vacuum book_local"));
                t.start();
                if (!Exec_Tenken(nullptr, file)) throw std::runtime_error("the inventory file was not taken in");
                if (i >= 0) intakeMs.push_back(double(t.nsecsElapsed()) / 1e6);
                exec(main, QStringLiteral("truncate bench_copy"));
                t.start();
                bareLoad(main, file);
                if (i >= 0) copyMs.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            db::Query check(main);
            check.openSql(QStringLiteral("select count(*) from tenken where lib_id = '001'"));
            if (check.value(0).toInt() != size) throw std::runtime_error("not every number was recorded");
            const double base = bench::percentile(copyMs, 0.5);
            perRow[s] = bench::percentile(intakeMs, 0.5) / size;
            std::printf("-- %d numbers\n", size);
            figure("inventory file taken in", intakeMs, base);
            figure("bare bulk load of the same numbers", copyMs, base);
        }
        std::printf("per number at %d against %d: ratio %.2f\n", scans, small,
                    perRow[0] > 0 ? perRow[1] / perRow[0] : 0.0);
        pconMain = nullptr;
    } catch (const std::exception& e) {
        pconMain = nullptr;
        std::fprintf(stderr, "bench_inventory: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
