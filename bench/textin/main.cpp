// A supplier's delivery file read into the import rows with every row checked, then every row
// registered as a record and a copy in one run, through the routines the import screen calls.
// Each step against a bare COPY (psql \copy) of exactly the rows it wrote, into tables made like
// its own (their indexes too, no triggers): the read step's work rows, the register step's
// records, copies, writers and keywords; both also against the older baseline, a bare COPY of
// the file's rows into a table of 35 text columns. The file is generated from the seed
// (deterministic), written in code page 932 as suppliers send it. Two sizes (--rows, --large;
// half the runs at the larger), the cost per row of the larger against the smaller, and the
// peak memory of the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/resource.h>

#include "bench/BenchSupport.h"
#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRead.h"
#include "holdings/BookTextInRegist.h"
#include "shell/StartUpFunc.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// The lines of a delivery: accession numbers from base, titles, authors and publishers from
// small vocabularies, every tenth line followed by a keyword line.
QStringList delivery(int rows, int base, quint32 seed) {
    QRandomGenerator rng(seed);
    static const QStringList words = {QStringLiteral("ふしぎな"), QStringLiteral("森の"), QStringLiteral("星空"),
                                      QStringLiteral("ねこ"),     QStringLiteral("図鑑"), QStringLiteral("物語"),
                                      QStringLiteral("むかし"),   QStringLiteral("科学"), QStringLiteral("冒険")};
    static const QStringList places = {QStringLiteral("図書室"), QStringLiteral("書庫")};
    QStringList lines;
    for (int i = 0; i < rows; ++i) {
        QStringList f(35);
        f[0] = QStringLiteral("2024/%1/%2")
                   .arg(1 + int(rng.bounded(12)), 2, 10, QLatin1Char('0'))
                   .arg(1 + int(rng.bounded(28)), 2, 10, QLatin1Char('0'));
        f[2] = QString::number(base + i).rightJustified(8, QLatin1Char('0'));
        f[3] = words.at(int(rng.bounded(quint32(words.size())))) + words.at(int(rng.bounded(quint32(words.size())))) +
               QString::number(i);
        f[4] = QStringLiteral("ホン");
        f[6] = i % 3 == 0 ? QStringLiteral("たのしい本//第%1集").arg(i % 7) : QString();
        f[8] = QString::number(1 + i % 5);
        f[9] = QString::number(100 + int(rng.bounded(800)));
        f[10] = QStringLiteral("ヤ");
        f[12] = QStringLiteral("978-4-%1").arg(i, 8, 10, QLatin1Char('0'));
        f[13] = QStringLiteral("やまだ　はなこ%1//すずき　たろう").arg(i % 50);
        f[14] = QStringLiteral("ヤマダ ハナコ//スズキ タロウ");
        f[15] = QStringLiteral("出版社%1").arg(i % 40);
        f[17] = places.at(i % 2);
        f[18] = QStringLiteral("書店");
        f[19] = QStringLiteral("公費");
        f[20] = QString::number(1990 + i % 35);
        f[21] = QString::number(800 + int(rng.bounded(2000)));
        f[22] = QStringLiteral("22cm");
        f[23] = QStringLiteral("%1p").arg(32 + i % 300);
        lines << f.join(QLatin1Char('\t'));
        if (i % 10 == 0)
            lines
                << QStringLiteral("\tm20_keyword\t%1\t%2").arg(words.at(i % words.size()), QStringLiteral("ケンメイ"));
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("rows"), 2000},
                                                 {QStringLiteral("large"), 50000},
                                                 {QStringLiteral("runs"), 2},
                                                 {QStringLiteral("seed"), 20261217}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());

    int rc = 0;
    try {
        bench::Database database(QStringLiteral("bench_textin"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        exec(main, QStringLiteral("update m_library set accnsize = 8 where id = '001'"));
        QStringList cols;
        for (int i = 0; i < 35; ++i) cols << QStringLiteral("f%1 text").arg(i);
        exec(main, QStringLiteral("create table bench_bare (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")"));
        // psql with its commands, as one session.
        const bench::PgClient pg;
        auto psqlRun = [&](const QStringList& commands) {
            QStringList args{QStringLiteral("-X"), QStringLiteral("-q"),
                             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                             QStringLiteral("-d"), database.name()};
            for (const QString& c : commands) args << QStringLiteral("-c") << c;
            if (!pg.run(QStringLiteral("psql"), args, QProcess::nullDevice(), QString()))
                throw std::runtime_error("psql failed");
        };
        // The commands' own time by psql's timing, so the start of psql and its login (some
        // 50 ms, as much as the COPY of 2,000 rows) is not counted in the baseline.
        auto psqlTimed = [&](const QStringList& commands) {
            const QString out = home.filePath(QStringLiteral("timing.txt"));
            QStringList args{
                QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-d"), database.name(),      QStringLiteral("-c"), QStringLiteral("\\timing on")};
            for (const QString& c : commands) args << QStringLiteral("-c") << c;
            if (!pg.run(QStringLiteral("psql"), args, QProcess::nullDevice(), out))
                throw std::runtime_error("psql failed");
            QFile f(out);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("psql timing not written");
            double ms = 0;
            int timed = 0;
            for (const QByteArray& l : f.readAll().split('\n')) {
                if (!l.startsWith("Time: ")) continue;
                ms += l.mid(6).split(' ').value(0).toDouble();
                ++timed;
            }
            if (timed != commands.size()) throw std::runtime_error("psql timing: a command without its time");
            return ms;
        };
        const QStringList written = {QStringLiteral("book"), QStringLiteral("book_local"),
                                     QStringLiteral("book_writer"), QStringLiteral("book_keyword")};
        const QStringList stored = {QStringLiteral("tmp_book_textin")};
        for (const QString& w : written + stored)
            exec(main, QStringLiteral("create table bench_w_%1 (like %1 including all)").arg(w));
        // The rows of the tables that match where, written out, then timed as a bare COPY into
        // the bench's copies of those tables.
        auto bareCopyOf = [&](const QStringList& tables, const QString& where, int run) {
            QStringList out, in;
            for (const QString& w : tables) {
                const QString f = home.filePath(QStringLiteral("w_%1_%2.tsv").arg(w).arg(run));
                out << QStringLiteral("\\copy (select * from %1 where %2) to '%3'").arg(w, where, f);
                in << QStringLiteral("\\copy bench_w_%1 from '%2'").arg(w, f);
            }
            psqlRun(out);
            for (const QString& w : tables) exec(main, QStringLiteral("truncate bench_w_") + w);
            return psqlTimed(in);
        };
        struct Figures {
            double read, reg, copy, storedCopy, writtenCopy;
        };
        int base = 50000000;
        // One size: the figure lines, and the medians of the two steps and of the bare COPY.
        auto measure = [&](int rows, int runs) {
            std::vector<double> readMs, registerMs, totalMs, copyMs, storedMs, writtenMs;
            QElapsedTimer t;
            for (int run = 0; run < runs; ++run) {
                base += 1000000;
                const QStringList lines = delivery(rows, base, quint32(a.value(QStringLiteral("seed")) + run));
                const QString file = home.filePath(QStringLiteral("nouhin%1.txt").arg(run));
                {
                    QFile f(file);
                    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("delivery file not written");
                    f.write(cfToSysCodePage(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
                }
                TTextInChecker chk;
                TTextInRegister reg(chk);
                t.start();
                {
                    QFile f(file);
                    f.open(QIODevice::ReadOnly);
                    const QStringList read = cfTextInLines(f.readAll(), file, false);
                    chk.pReadLibrary();
                    chk.pRequeryMasters();
                    pSetGridValue(
                        read, {}, [&](TTextInRow& r) { chk.pCheckAll(r); }, {}, {},
                        [&](const QList<TTextInRow>& batch) { chk.pPrefetch(batch); });
                }
                const double readTime = double(t.nsecsElapsed()) / 1e6;
                storedMs.push_back(bareCopyOf(stored, QStringLiteral("true"), run));
                db::Query before(main);
                before.openSql(QStringLiteral("select coalesce(max(book_id), 0) from book"));
                const int lastBefore = before.value(0).toInt();
                before.close();
                t.start();
                const TTextInRunResult res = cpRegisterAllRows(chk, reg, false);
                const double registerTime = double(t.nsecsElapsed()) / 1e6;
                if (res.registered != rows) throw std::runtime_error("not every row registered");
                readMs.push_back(readTime);
                registerMs.push_back(registerTime);
                totalMs.push_back(readTime + registerTime);

                // What the step wrote, as a bare COPY into tables like its own.
                writtenMs.push_back(bareCopyOf(written, QStringLiteral("book_id > %1").arg(lastBefore), run));

                // The same rows as a bare COPY.
                const QString tsv = home.filePath(QStringLiteral("bare%1.tsv").arg(run));
                {
                    QFile f(tsv);
                    f.open(QIODevice::WriteOnly);
                    for (const QString& l : lines)
                        if (!l.contains(QLatin1String("m20_keyword"))) f.write(l.toUtf8() + '\n');
                }
                copyMs.push_back(psqlTimed({QStringLiteral("\\copy bench_bare from '%1'").arg(tsv)}));
            }
            const double bare = bench::percentile(copyMs, 0.5);
            const double bareStored = bench::percentile(storedMs, 0.5);
            const double bareWritten = bench::percentile(writtenMs, 0.5);
            std::printf("%d rows a file, %d runs\n", rows, int(totalMs.size()));
            bench::line("bare COPY of the work rows stored", storedMs, bareStored);
            bench::line("read and check, to that", readMs, bareStored);
            bench::line("bare COPY of what was registered", writtenMs, bareWritten);
            bench::line("register all rows, to that", registerMs, bareWritten);
            std::printf("older baseline, the file's rows as 35 text columns:\n");
            bench::line("bare COPY of the file's rows", copyMs, bare);
            bench::line("read and check", readMs, bare);
            bench::line("register all rows", registerMs, bare);
            bench::line("read, check and register", totalMs, bare);
            return Figures{bench::percentile(readMs, 0.5), bench::percentile(registerMs, 0.5), bare, bareStored,
                           bareWritten};
        };
        const int small = std::max(1, a.value(QStringLiteral("rows")));
        const int large = a.value(QStringLiteral("large"));
        const int runs = std::max(1, a.value(QStringLiteral("runs")));
        const Figures s = measure(small, runs);
        if (large > small) {
            const Figures l = measure(large, std::max(1, runs / 2));
            auto perRow = [&](double big, double little) { return (big / large) / (little / small); };
            std::printf("per row, %d rows against %d: read and check %.2f, register %.2f, bare COPY of the work rows"
                        " %.2f, of what was registered %.2f, of the file's rows %.2f\n",
                        large, small, perRow(l.read, s.read), perRow(l.reg, s.reg), perRow(l.storedCopy, s.storedCopy),
                        perRow(l.writtenCopy, s.writtenCopy), perRow(l.copy, s.copy));
        }
        struct rusage use {};
        getrusage(RUSAGE_SELF, &use);
        std::printf("peak memory %.1f MB\n", double(use.ru_maxrss) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_textin: %s\n", e.what());
        rc = 1;
    }
    pconMain = nullptr;
    return rc;
}
