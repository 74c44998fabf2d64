// The accession register (A) of a school's copies: extracted and written as CSV, and
// extracted, filled and written as PDF, in seconds per 1,000 rows, against a bare select of
// the same rows, at two sizes (--small and --copies) with the per-row ratio between them, and
// the process's peak memory. The copies are generated from a seed: titles with writers and
// publishers, sources and receive days spread over years, a few missing, lost and withdrawn copies.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>
#include <sys/resource.h>

#include "bench/BenchSupport.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/PrGenbo.h"
#include "printing/registers/PrGenboOut.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Runs once for each size on the same database, so it first clears what the earlier size left.
// Copies refer to titles and sources by number, and the ranges used below must match.
void generate(db::Connection& c, int copies, quint32 seed) {
    // Takes the library's other copies too, so the register holds the generated ones alone.
    exec(c, QStringLiteral("delete from book_local where lib_id = '001'"));
    // Titles use the ids from 600001 on, and the range cleared holds a million, enough for three
    // million copies at three to a title.
    exec(c, QStringLiteral("delete from book where book_id > 600000 and book_id <= 600000 + 1000000"));
    db::Query s(c);
    // Seeded again at each call, so a size gets the same data whatever ran before it.
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    // 100000 copies share 33333 titles. The lower bound of 1 keeps the remainder by titles,
    // further down, from dividing by zero.
    const int titles = std::max(1, copies / 3);
    // The second call finds the twelve sources already there, hence the conflict clause. Their ids
    // B1 to B12 are the ones the copies draw from.
    exec(c, QStringLiteral("insert into m_recept (lib_id, id, kind_name) select '001', 'B' || g, '書店' || g"
                           " from generate_series(1, 12) g on conflict do nothing"));
    exec(c,
         QStringLiteral(
             "insert into book (book_id, title1, title1_yomi, writerlist, writerlist_yomi, publica, pubyear,"
             " isbn13, naiyou, valid_flg) select 600000 + g, '台帳の本 ' || g || repeat('の話', (random() * 8)::int),"
             " 'ﾀﾞｲﾁｮｳ ' || g, '著者' || (g % 900) || '∥著', 'ﾁｮｼｬ', '出版社' || (g % 40), (1990 + g % 35)::text,"
             " '978' || lpad(g::text, 10, '0'), case when g % 5 = 0 then '各巻の内容' end, 1"
             " from generate_series(1, %1) g")
             .arg(titles));
    // Copy g gets title 600001 + g % titles, which always exists, and forty copies share a receive
    // day. Withdrawn, missing and lost marks fall on multiples of 53, 97 and 131 and can meet on
    // one copy: of 10000 copies 188, 103 and 76 are marked, two of them twice, so 365 drop out and
    // 9635 stay in the register.
    exec(c, QStringLiteral(
                "insert into book_local (lib_id, accn, book_id, valid_flg, recept_id, rece_date, price, askmarc_str,"
                " note, unknown_flg, lost_id, loss_id) select '001', lpad((70000000 + g)::text, 8, '0'),"
                " 600000 + 1 + g % %2, 1, 'B' || (1 + (random() * 11)::int), date '2010-04-01' + (g / 40),"
                " 500 + (random() * 3000)::int, '913' || chr(12450 + g % 40), case when g % 17 = 0 then '寄贈' end,"
                " case when g % 97 = 0 then 1 else 0 end, case when g % 131 = 0 then 1 else 0 end,"
                " case when g % 53 = 0 then '01' end from generate_series(1, %1) g")
                .arg(copies)
                .arg(titles));
    // Needed after each refill, as statistics from the earlier size would mislead the planner.
    exec(c, QStringLiteral("analyze"));
}

// Takes seconds per 1,000 rows, so figures of different sizes can be compared. The ratio is the
// median over the baseline, and 0.0 where there is no baseline.
void figure(const char* name, const std::vector<double>& secPer1000, double baseline) {
    const double med = bench::percentile(secPer1000, 0.5);
    std::printf("%-30s median %9.4f s/1000 rows  p95 %9.4f  ratio %8.1f\n", name, med,
                bench::percentile(secPer1000, 0.95), baseline > 0 ? med / baseline : 0.0);
}

// The process's peak resident memory since the last reset, in MB.
double peakMb() {
    // The kernel gives the value in kB: "VmHWM:  204800 kB" yields 204800 and so 200 MB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    // Reached when the status file can't be read or lacks the line. On Linux ru_maxrss is in kB as
    // well, so the same division applies.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// This process's processor time, in seconds: on a loaded machine the wall time says less.
double cpuSeconds() {
    // User and system time of the process's threads together. The database server is a process of
    // its own, so its work is not in here.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Memory the earlier steps freed goes back to the system first, so that the peak is the PDF's.
void resetPeak() {
    // Must come before the reset: the new peak starts from the memory resident at that moment, and
    // unused heap would be counted in it.
    malloc_trim(0);
    // Writing 5 makes the kernel set the peak back to the present resident size. If the file can't
    // be opened, the peak goes on counting from earlier.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// What one size hands back for the comparison at the end. rows is the length of the register,
// which is below the number of copies generated once some are marked.
struct Figures {
    int rows = 0;
    double pdfSeconds = 0;  // the whole register, median
    double pdfPer1000 = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("copies"), 100000},
                                                 {QStringLiteral("small"), 10000},
                                                 {QStringLiteral("runs"), 5},
                                                 {QStringLiteral("seed"), 20261217}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    QDir().mkpath(cfGetXlsPath());
    QDir().mkpath(cfGetUserDataPath());
    const TLedgerLayout layout = cfLedgerLayout(TLedgerKind::LibA);
    QFile::copy(bench::sourceDir() + QStringLiteral("templates/") + layout.templateFile,
                cfGetXlsPath() + layout.templateFile);

    int rc = 0;
    try {
        // The connection comes after the database so that it is destroyed first.
        bench::Database database(QStringLiteral("bench_registers"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        TLedgerCond cond;  // register A: every copy not withdrawn, neither missing nor lost
        db::Query bare(main);
        // The baseline reads three columns and does no formatting. Its conditions must select the
        // same copies as cond, since the row counts are compared below; a null mark counts as not
        // set.
        bare.setSql(
            QStringLiteral("select book_local.accn, book.title1, book_local.price from book_local"
                           " inner join book on book.book_id = book_local.book_id where book_local.lib_id = :lib"
                           " and book_local.valid_flg = 1 and book_local.loss_id is null"
                           " and coalesce(book_local.unknown_flg, 0) = 0 and coalesce(book_local.lost_id, 0) = 0"));
        const int runs = std::max(1, a.value(QStringLiteral("runs")));
        // Does the whole measurement for one size: refill, select and CSV in turn, then the PDF
        // runs. It replaces the library's copies, so the two sizes can't be interleaved.
        const auto measure = [&](int copies) {
            generate(main, copies, quint32(a.value(QStringLiteral("seed"))));
            std::vector<double> bareS, csvS, pdfS;
            QElapsedTimer t;
            int rows = 0;
            for (int i = 0; i < runs; ++i) {
                t.start();
                bare.bind(QStringLiteral("lib"), pstrLibCode);
                bare.open();
                rows = bare.recordCount();
                // The closing is timed too, and the result is not held in memory while the CSV is
                // made.
                bare.close();
                // Seconds per 1,000 rows: 0.05 s for 9635 rows is about 0.0052. The lower bound
                // covers an empty register.
                bareS.push_back(double(t.nsecsElapsed()) / 1e9 * 1000.0 / std::max(1, rows));

                t.start();
                TLedgerData data;
                fGetLedgerData(cond, data);
                // Stops before a ratio is printed for two different sets of rows.
                if (data.rows.size() != rows) throw std::runtime_error("register and bare select disagree");
                cpWriteLedgerLines(home.filePath(QStringLiteral("register.CSV")),
                                   cfLedgerTextLines(TLedgerKind::LibA, data, QStringLiteral(","), 0), false);
                csvS.push_back(double(t.nsecsElapsed()) / 1e9 * 1000.0 / std::max(1, rows));
            }
            // The PDF takes long at full size: fewer runs. Its pages go to the file as they are filled.
            resetPeak();
            // Read after the reset, so that giving memory back is not counted as PDF work.
            const double cpu0 = cpuSeconds();
            // Half the runs rounded down, but at least one: 5 gives 2 and 1 gives 1.
            for (int i = 0; i < std::max(1, runs / 2); ++i) {
                const QString pdf = home.filePath(QStringLiteral("register.pdf"));
                QFile::remove(pdf);
                t.start();
                TLedgerData data;
                // Extracted anew in each run, so the PDF figure covers selecting, filling and
                // writing, as the CSV figure does.
                fGetLedgerData(cond, data);
                const int id = cfOpenLedgerReport(nullptr, layout);
                // The order matters: begin on the path, fill, finish on the same path, release.
                if (!XlsReportOutFileBegin(id, pdf)) throw std::runtime_error("register PDF not begun");
                TLedgerPrintOpt opt;
                // A fixed day keeps the printed content the same from one run of the bench to the
                // next.
                opt.today = QDate(2026, 12, 17);
                opt.libName = QStringLiteral("台帳小学校");
                cpFillLedgerPrint(id, TLedgerKind::LibA, data, opt);
                const bool written = XlsReportOutFile(id, pdf);
                XlsReportRelease(id);
                if (!written) throw std::runtime_error("register PDF not written");
                pdfS.push_back(double(t.nsecsElapsed()) / 1e9 * 1000.0 / std::max(1, rows));
            }
            // Mean processor time of one PDF run; the divisor must stay equal to the loop's number
            // of rounds. The wall time printed beside it is a median.
            const double cpu = (cpuSeconds() - cpu0) / std::max(1, runs / 2);
            const double base = bench::percentile(bareS, 0.5);
            std::printf("registers: register A of %d copies (%d generated), seed %d\n", rows, copies,
                        a.value(QStringLiteral("seed")));
            figure("bare select", bareS, base);
            figure("register A to CSV", csvS, base);
            figure("register A to PDF", pdfS, base);
            Figures f;
            f.rows = rows;
            f.pdfPer1000 = bench::percentile(pdfS, 0.5);
            // Scales back to the whole register: 2 s per 1,000 rows and 9635 rows make 19.27 s.
            f.pdfSeconds = f.pdfPer1000 * rows / 1000.0;
            // The peak is read before the next size is generated, so it belongs to this size's PDF
            // runs.
            std::printf("register A to PDF: %.1f s for the register (processor %.1f s), peak memory %.0f MB\n",
                        f.pdfSeconds, cpu, peakMb());
            return f;
        };
        const int large = std::max(1, a.value(QStringLiteral("copies")));
        // large is at least 1, which keeps the clamp's bounds in order. A small size above the
        // large one is cut down to it.
        const int small = std::clamp(a.value(QStringLiteral("small")), 1, large);
        const Figures s1 = measure(small);
        const Figures s2 = measure(large);
        // A ratio near 1 means the time grows in step with the rows; well above 1, the larger
        // register costs more for each row.
        std::printf("register A to PDF per row: %d rows %.4f s/1000, %d rows %.4f s/1000, ratio %.2f\n", s1.rows,
                    s1.pdfPer1000, s2.rows, s2.pdfPer1000, s1.pdfPer1000 > 0 ? s2.pdfPer1000 / s1.pdfPer1000 : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_registers: %s\n", e.what());
        rc = 1;
    }
    // Reached after success and failure alike. The connection lived in the try block and no longer
    // exists here.
    pconMain = nullptr;
    return rc;
}
