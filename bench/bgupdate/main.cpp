// The background update over a database of N books (each with a writer, a TOOLi-S record
// and a copy): B batches of the search-key step that rewrite every book, B batches over
// books already up to date, B batches of the author/volume step, and the longest gap of a
// 1 ms timer on the UI thread while the thread runs its batches one after the other.
// Baselines: a "select 1" round trip, and the timer's longest gap with no thread running.
//   bench_bgupdate [--books N] [--batches B] [--seed S]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "bench/BenchSupport.h"
#include "shell/BookAutoUpdate.h"

using namespace bokla;

namespace {
using bench::percentile;

void line(const char* name, const std::vector<double>& ms, double baseline) { bench::line(name, ms, baseline); }

// Throws when the file cannot be opened, so a missing schema or data file ends the run through the
// handler in main with exit code 1 instead of filling the database only in part.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("no file " + path).toStdString());
    return QString::fromUtf8(f.readAll());
}

// Milliseconds per batch, books per second over all of them.
std::vector<double> batches(int count, int books, const std::function<bool()>& batch, double& booksPerSecond) {
    std::vector<double> ms;
    QElapsedTimer all;
    all.start();
    // The result of batch() is dropped, so all count batches run and are timed, even when there is
    // nothing left to update.
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        batch();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Counts no more books than the database holds: with 1000 books and ten batches of, say, 300,
    // the figure uses 1000 and not 3000. The time divided by still covers all the batches.
    booksPerSecond = double(std::min(books, count * tBookAutoUpdate::kBatchSize)) / (double(all.nsecsElapsed()) / 1e9);
    return ms;
}

// Longest gap between ticks of a 1 ms timer while runs() says to go on.
double longestGap(const std::function<bool()>& goOn) {
    QElapsedTimer t;
    t.start();
    // Starting from here and not from the first tick makes the wait for that first tick count as a
    // gap too.
    qint64 last = t.nsecsElapsed();
    double worst = 0;
    QTimer tick;
    // The default coarse timer type lets Qt shift the ticks, and that shift would be measured as a
    // gap.
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    // The handler runs on this thread, inside processEvents below. Whatever holds the thread up,
    // goOn() included, therefore delays the next tick and shows as a longer gap. An undisturbed
    // run gives about 1 ms, not 0.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        worst = std::max(worst, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    while (goOn()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return worst;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto args = bench::intArgs(
        {{QStringLiteral("books"), 100000}, {QStringLiteral("batches"), 10}, {QStringLiteral("seed"), 1}});
    const int books = args[QStringLiteral("books")];
    const int count = args[QStringLiteral("batches")];
    const int seed = args[QStringLiteral("seed")];
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    const QString src = bench::sourceDir();
    try {
        // Declared outside the inner block so that the connections, the query and the worker in it
        // are destroyed before the database object.
        bench::Database database(QStringLiteral("bench_bgupdate"));
        {
            const QString connStr = database.connectionString();
            db::Connection con;
            con.open(connStr);
            // The global points at a local object, so it has to be cleared on both ways out of the
            // block.
            pconMain = &con;
            pstrLibCode = QStringLiteral("001");
            db::Query q(con);
            q.execSql(readAll(src + QStringLiteral("db/schema.sql")));
            // entryList gives bare file names sorted by name. The scripts run in that order, and
            // the folder has to be put in front again.
            for (const QString& f :
                 QDir(src + QStringLiteral("db/data")).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
                q.execSql(readAll(src + QStringLiteral("db/data/") + f));
            q.execSql(readAll(src + QStringLiteral("tests/shell/data/bgupdate-standin-tables.sql")));
            // The generated catalogue replaces the demo library's.
            q.execSql(QStringLiteral(
                "delete from rental; delete from reserve; delete from book_local; delete from book_marc; "
                "delete from book_writer; delete from book"));
            // Its own call-number pattern in place of the installed one.
            q.execSql(QStringLiteral("delete from m_askmarc where lib_id = '001'"));
            q.execSql(QStringLiteral(
                "insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4, factor5, "
                "stop1, stop2, stop3, stop4) values ('001', 1, 1, 2, 3, 5, 0, 0, 1, 1, 0, 0)"));
            // The series number g is the book_id here and in the three inserts below, which pairs
            // each book with one writer, one record and one copy. With seed 1, book 1 gets 7919 %
            // 997 = 940 in its title.
            q.setSql(QStringLiteral(
                "insert into book (book_id, title1, title1_yomi, publica, publica_yomi, writer_kanji, keyword) "
                "select g, 'ほんのなまえ第' || ((g * :seed) % 997) || '巻', 'ホンノナマエ', 'ぼくら書房', 'ボクラショボウ', "
                "'作者' || (g % 500), 'どうぶつ' from generate_series(1, :n) g"));
            q.bind(QStringLiteral("seed"), seed * 7919);
            q.bind(QStringLiteral("n"), books);
            q.exec();
            // Uses the same g % 500 as writer_kanji above, so books 1 and 501 share a writer in
            // both tables.
            q.setSql(QStringLiteral("insert into book_writer (book_id, seq, writer_name_key, writer_namey_key) "
                                    "select g, 1, 'さっか' || (g % 500), 'サッカ' from generate_series(1, :n) g"));
            q.bind(QStringLiteral("n"), books);
            q.exec();
            // The doubled backslashes reach the server as \r\n, and the E prefix makes it read
            // them as line ends. The last digit runs from 1 to 9: book 8 gets 9, book 9 gets 1.
            q.setSql(QStringLiteral(
                "insert into book_marc (book_id, marc_kind, marc, instime) "
                "select g, 'TID', E'***MB   1\\r\\n***ML   1\\r\\n910A     ｻ\\r\\n911A     ' || (g % 9 + 1), now() "
                "from generate_series(1, :n) g"));
            q.bind(QStringLiteral("n"), books);
            q.exec();
            // Book 42 gets the accn 0000000042 and, with seed 1, the class mark 332598 % 1000 =
            // 598.
            q.setSql(
                QStringLiteral("insert into book_local (lib_id, accn, book_id, class_mark, rece_date) "
                               "select '001', lpad(g::text, 10, '0'), g, ((g * :seed) % 1000)::text, date '2020-04-01' "
                               "from generate_series(1, :n) g"));
            q.bind(QStringLiteral("seed"), seed * 7919);
            q.bind(QStringLiteral("n"), books);
            q.exec();
            // Gives the planner statistics on the freshly loaded tables before anything is timed.
            q.execSql(QStringLiteral("analyze"));
            std::printf("books %d, batches %d, seed %d\n", books, count, seed);

            std::vector<double> base;
            for (int i = 0; i < 50; ++i) {
                QElapsedTimer t;
                t.start();
                q.openSql(QStringLiteral("select 1"));
                base.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            // The median keeps a few slow round trips among the 50 from shifting the baseline.
            const double roundTrip = percentile(base, 0.5);
            line("select 1 round trip", base, 0);

            // This worker is never started as a thread. Its steps are called directly on this
            // thread, with the connection passed in.
            tBookAutoUpdate worker(QStringLiteral("001"), connStr);
            db::Connection own;
            own.open(connStr);
            auto reset = [&] {
                q.execSql(QStringLiteral("update m_library_yobi set varchar_2 = null, varchar_3 = null, date_1 = null, "
                                         "date_5 = null, integer_1 = null, integer_2 = null where id = '001'"));
            };
            double rate = 0;
            reset();
            auto ms = batches(
                count, books, [&] { return worker.fBookAutoUpdate_SkItem(own); }, rate);
            line("search keys, every book written", ms, roundTrip);
            std::printf("%-34s %10.1f books/s\n", "  throughput", rate);
            // Only the m_library_yobi row goes back. The books keep what the first pass wrote, and
            // that is what makes this pass differ.
            reset();
            ms = batches(
                count, books, [&] { return worker.fBookAutoUpdate_SkItem(own); }, rate);
            line("search keys, books up to date", ms, roundTrip);
            std::printf("%-34s %10.1f books/s\n", "  throughput", rate);
            // Sets this one column only; the others stay as the pass before left them.
            q.execSql(QStringLiteral("update m_library_yobi set varchar_3 = '7.0.19' where id = '001'"));
            ms = batches(
                count, books, [&] { return worker.fBookAutoUpdate_Auth_Vol(own); }, rate);
            line("author and volume marks", ms, roundTrip);
            std::printf("%-34s %10.1f books/s\n", "  throughput", rate);
            own.close();

            // The UI thread: idle, then with the thread's runs one after the other.
            QElapsedTimer idleFor;
            idleFor.start();
            const double idle = longestGap([&] { return idleFor.elapsed() < 2000; });
            // Done once for the whole series: each later run finds the row as the previous run
            // left it.
            reset();
            int runs = 0;
            std::unique_ptr<tBookAutoUpdate> running;
            std::vector<double> starts;
            // Called between rounds of events, this starts the runs one by one: it waits while a
            // thread works, starts the next when it has finished, and ends after count runs. With
            // two batches it goes start, wait, start, wait, stop.
            const double busy = longestGap([&] {
                if (running && !running->isFinished()) return true;
                if (runs == count) return false;
                QElapsedTimer t;
                t.start();
                // The assignment destroys the previous thread object, which Qt allows only once
                // that thread has finished; the isFinished() check above ensures it. The measured
                // start includes this destruction.
                running = std::make_unique<tBookAutoUpdate>(QStringLiteral("001"), connStr);
                running->start(QThread::LowPriority);
                starts.push_back(double(t.nsecsElapsed()) / 1e6);
                ++runs;
                return true;
            });
            // longestGap returns only after the last thread has finished, so it can be destroyed
            // here.
            running.reset();
            line("thread start on the UI thread", starts, 0);
            // idle stays 0 if no tick arrived, hence the guard on the division.
            std::printf("%-34s %10.3f ms  idle %10.3f ms  ratio %8.1f\n", "UI thread longest gap, thread runs", busy,
                        idle, idle > 0 ? busy / idle : 0.0);
            pconMain = nullptr;
        }
        return 0;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the connection, so the global must not keep its address.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_bgupdate: %s\n", e.what());
        return 1;
    }
}
