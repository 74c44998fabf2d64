// The holdings pass of the sync tool on changed holdings, sent to the loopback service:
//   bench_sync [--rows N] [--runs N] [--template NAME]
// makes N holdings (each with its record, two keywords and a writer), flags them all, and
// times the whole pass (fetch, lines, requests, flags cleared) against reading the same
// rows with their child rows alone. One line per figure: name, median, p95, ratio; the
// rows a second of the pass; and the peak memory of the run against its goal. The run is
// a process of its own (this program again, "--pass DATABASE"), so that the figure is the
// tool's and not the service's, which keeps every request it was sent.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/opalix/OpalixFake.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"
#include "tools/sync/OpalixDbSync/Unit1.h"

using namespace bokla;

namespace {
void generate(db::Query& q, int rows) {
    q.execSql(QStringLiteral("insert into book (book_id, jpno, title1, title1_yomi, publica, pubyear, class_mark)"
                             " select 800000 + i, 'JP' || i, '学校の本 ' || i, 'ガッコウノホン', '出版社' || (i % 50),"
                             "        (1990 + i % 30)::text || '.' || (1 + i % 12), (i % 1000)::text"
                             "   from generate_series(1, %1) i")
                  .arg(rows));
    q.execSql(QStringLiteral("insert into book_keyword (book_id, seq, keyword, keyword_yomi, keyword_yomi_key)"
                             " select 800000 + i, s, 'キーワード' || s, 'きーわーど', 'きーわーど　' || s"
                             "   from generate_series(1, %1) i, generate_series(1, 2) s")
                  .arg(rows));
    q.execSql(QStringLiteral(
                  "insert into book_writer (book_id, seq, writer_name, writer_namey, writer_namey_key, writerdiv_id)"
                  " select 800000 + i, 1, '作者' || (i % 300), 'さくしゃ', 'さくしゃ', 1"
                  "   from generate_series(1, %1) i")
                  .arg(rows));
    q.execSql(QStringLiteral(
                  "insert into book_local (lib_id, accn, book_id, valid_flg, sync_flg, class_mark, rece_date, price)"
                  " select '001', 'B' || lpad(i::text, 7, '0'), 800000 + i, 1, 0, (i % 1000)::text,"
                  "        date '2010-04-01' + (i % 4000), 1000 + i % 2000"
                  "   from generate_series(1, %1) i")
                  .arg(rows));
    q.execSql(QStringLiteral("analyze book; analyze book_local; analyze book_keyword; analyze book_writer"));
}

// Reading the same rows in the pass's pages, without building or sending anything.
void readAlone(db::Query& q, int rows) {
    QString last = QStringLiteral("B");
    for (int read = 0; read < rows;) {
        q.setSql(QStringLiteral("select b.*, k.* from book_local b left join book k on k.book_id = b.book_id"
                                " where (b.lib_id, b.accn) > ('001', :last) and b.accn like 'B%'"
                                " order by b.lib_id, b.accn limit 500"));
        q.bind(QStringLiteral("last"), last);
        q.open();
        if (q.eof()) break;
        QStringList ids;
        for (; !q.eof(); q.next()) {
            ids << q.str(QStringLiteral("book_id"));
            last = q.str(QStringLiteral("accn"));
            ++read;
        }
        for (const char* t : {"book_keyword", "book_writer", "book_item"}) {
            q.setSql(
                QStringLiteral("select * from %1 where book_id = any(cast(:ids as integer[])) order by book_id, seq")
                    .arg(QLatin1String(t)));
            q.bind(QStringLiteral("ids"), cfTextArrayLiteral(ids));
            q.open();
        }
    }
}
// The tool's memory for a run, whatever the size of the tables.
constexpr long kPeakGoalMb = 256;

// One run of the tool in a process of its own on the database; its peak resident MB, as
// the run itself reads it at its end (the peak a parent is told covers its own memory too).
long runPass(const QString& database) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--pass"), database});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("the run failed");
    bool ok = false;
    const long kb = p.readAllStandardOutput().trimmed().toLong(&ok);
    if (!ok) throw std::runtime_error("the run told no peak");
    return kb / 1024;
}

int pass(const QString& database) {
    try {
        cpLoadDatasourceCredentials();
        dbsync::cpSetSyncWait([](int) {});
        db::Connection con;
        con.open(cfDbConnecString(QString(), database));
        pconMain = &con;
        dbsync::cpSyncRunSteps();
        pconMain = nullptr;
        std::printf("%lld\n", static_cast<long long>(fakes::peakRssKb()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && QByteArray(argv[1]) == "--pass") return pass(QString::fromLocal8Bit(argv[2]));
    const auto args = bench::intArgs({{QStringLiteral("rows"), 100000}, {QStringLiteral("runs"), 3}});
    const int rows = args[QStringLiteral("rows")], runs = std::max(1, args[QStringLiteral("runs")]);
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    fakes::OpalixFake service;
    cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync_m30"), QStringLiteral("On"), 2);
    cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("SyncServiceHost"), service.host(), 2);
    dbsync::cpSetSyncWait([](int) {});
    try {
        cpLoadDatasourceCredentials();
        bench::Database database(QStringLiteral("bench_sync"),
                                 bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template")));
        db::Connection con;
        con.open(database.connectionString());
        pconMain = &con;
        db::Query q(con);
        generate(q, rows);
        q.execSql(
            QStringLiteral("update m_network set sync3_uri = '%1', proxy_port = '-0'").arg(service.dataAddress()));
        q.execSql(QStringLiteral("update m_library set license_key = 'BENCH', passwd = 'bench'"));
        std::vector<double> pass, read;
        long peak = 0;
        for (int r = 0; r < runs; ++r) {
            q.execSql(QStringLiteral("update rental set sync_flg = 0; update m_possess set sync_flg = 0;"
                                     " update book_local set sync_flg = case when accn like 'B%' then 1 else 0 end"));
            QElapsedTimer t;
            t.start();
            peak = std::max(peak, runPass(database.name()));
            pass.push_back(double(t.nsecsElapsed()) / 1e6);
            const int left = q.execSql(QStringLiteral("update book_local set sync_flg = sync_flg where sync_flg = 1"));
            if (left != 0) throw std::runtime_error("holdings left flagged after the pass");
            t.restart();
            readAlone(q, rows);
            read.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const double base = bench::percentile(read, 0.5);
        bench::line("read the holdings alone", read, base);
        bench::line("holdings pass to the service", pass, base);
        std::printf("%-34s %10.0f rows/s  (%d holdings, %d requests)\n", "holdings pass",
                    rows / (bench::percentile(pass, 0.5) / 1000.0), rows, int(service.seen().size()) / runs);
        std::printf("%-34s %10ld MB   goal <= %ld MB  %s\n", "peak memory of the run", peak, kPeakGoalMb,
                    peak <= kPeakGoalMb ? "met" : "NOT MET");
        pconMain = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
    return 0;
}
