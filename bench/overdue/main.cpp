// The overdue screen's work on a school's data: the extraction into the work table with its
// list read back, against a bare select of the same open overdue loans; and the reminder
// letters (two a page) filled and written as PDF, in seconds per 100 pages. The data set is
// generated from a seed: pupils in grades and classes, copies, years of returned loans,
// waiting reservations and the overdue loans.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/Loose.h"
#include "printing/registers/LoosePrint.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"

using namespace bokla;

namespace {

// Runs one set-up statement on a query of its own. The texts are built with arg(), so nothing is
// bound.
void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Stands for the current day: the latest term date to be extracted and the date on the letters.
// The generated term dates run from 2026-09-17 to 2026-11-15, so the open loans all fall before
// it.
const QDate kCutoff(2026, 11, 30);

// Fills the emptied database in dependency order. Overdue loan g sits on copy g, so copies must
// not be below loans. In the texts "g % 12", with a blank, is the SQL remainder, while "%1" is a
// place that arg() fills: without the blank, arg() would take the remainder for a place.
void generate(db::Connection& c, int pupils, int copies, int history, int loans, quint32 seed) {
    db::Query s(c);
    // setseed accepts -1 to 1, and the last three digits of the seed give 0 to 0.999: 20261217
    // becomes 0.217. It holds for this session, so the inserts must run on the same connection and
    // in the same order to draw the same random numbers.
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    // Twelve pupils in a row cover six grades with two classes each, and the next twelve get the
    // next attendance number. Pupil 13 is B000013 in grade 006, class 2, number 2.
    exec(c,
         QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name,"
                        " valid_flg, zaigaku_flg) select '001', 'B' || lpad(g::text, 6, '0'), '01',"
                        " lpad((6 + (g % 12) / 2)::text, 3, '0'), (1 + g % 2)::text, 1 + g / 12, 1 + g % 2,"
                        " '児童 ' || g, 1, 1 from generate_series(1, %1) g")
             .arg(pupils));
    // One title for each copy. The repeated text, 0 to 12 times, varies the title length.
    exec(c, QStringLiteral("insert into book (book_id, title1, vol_mark, naiyou, valid_flg)"
                           " select 500000 + g, '延滞の本 ' || g || repeat('の話', (random() * 12)::int),"
                           " case when g % 7 = 0 then '上' end, null, 1 from generate_series(1, %1) g")
                .arg(copies));
    // Copy g belongs to title 500000 + g, so joining copies to titles neither drops nor multiplies
    // a loan.
    exec(c, QStringLiteral(
                "insert into book_local (lib_id, accn, book_id, valid_flg, ren_id, lost_id, unknown_flg, class_mark)"
                " select '001', lpad((60000000 + g)::text, 8, '0'), 500000 + g, 1,"
                " case when g % 50 = 0 then '1' else '0' end, 0, 0, '913' from generate_series(1, %1) g")
                .arg(copies));
    // Years of returned loans, then the overdue ones on distinct copies.
    exec(c, QStringLiteral(
                "insert into rental (lib_id, id, accn, user_id, rental_date, term_date, return_date, rental_flg,"
                " valid_flg, sync_flg) select '001', 100000 + g, lpad((60000000 + 1 + g % %2)::text, 8, '0'),"
                " 'B' || lpad((1 + g % %3)::text, 6, '0'), date '2022-04-01' + g % 1600,"
                " date '2022-04-08' + g % 1600, date '2022-04-05' + g % 1600, 1, 1, 0"
                " from generate_series(1, %1) g")
                .arg(history)
                .arg(copies)
                .arg(pupils));
    // These rows set no return_date, which is what tells them from the history above. Each
    // fortieth has rental_flg 2 and is left out by the bare select: of 2000 loans 50 go and 1950
    // stay. The ids start above 900000, clear of the history's as long as that has no more than
    // 800000 rows.
    exec(c,
         QStringLiteral(
             "insert into rental (lib_id, id, accn, user_id, rental_date, term_date, rental_flg, valid_flg, sync_flg)"
             " select '001', 900000 + g, lpad((60000000 + g)::text, 8, '0'),"
             " 'B' || lpad((1 + (random() * (%2 - 1))::int)::text, 6, '0'),"
             " date '2026-11-01' - g % 60, date '2026-11-15' - g % 60, case when g % 40 = 0 then 2 else 1 end, 1, 1"
             " from generate_series(1, %1) g")
             .arg(loans)
             .arg(pupils));
    // Reserves each third title, one reservation for five loans: 2000 loans give 400, on titles
    // 500003 to 501200. As 3 * (loans / 5) stays below loans, these titles have a copy among the
    // overdue loans.
    exec(c, QStringLiteral(
                "insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, valid_flg)"
                " select '001', 700000 + g, 500000 + g * 3, 'B' || lpad((1 + g % %2)::text, 6, '0'), now(), 1, 1"
                " from generate_series(1, %1) g")
                .arg(std::max(1, loans / 5))
                .arg(pupils));
    // Gives the planner statistics on the new rows. Without them the timings could reflect plans
    // chosen from wrong row estimates.
    exec(c, QStringLiteral("analyze"));
}

// Counts the pages with the external pdfinfo tool, which must be on the path. The caller takes 0
// as failure: it comes back when the tool does not start, prints no page line or prints no number.
int pdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(120000);
    // The label is six characters long, hence mid(6): "Pages:   12" gives 12.
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("Pages:"))) return l.mid(6).trimmed().toInt();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is built, so this must come first. Offscreen
    // lets the bench run without a display, and a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("loans"), 2000},
                                                 {QStringLiteral("pupils"), 700},
                                                 {QStringLiteral("copies"), 30000},
                                                 {QStringLiteral("history"), 150000},
                                                 {QStringLiteral("runs"), 20},
                                                 {QStringLiteral("seed"), 20261217}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    // The folder is deleted with its content when main returns, so the template copy and the PDFs
    // leave nothing behind.
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    QDir().mkpath(cfGetXlsPath());
    QFile::copy(bench::sourceDir() + QStringLiteral("templates/") + QString::fromUtf8(kLetterTemplate),
                cfGetXlsPath() + QString::fromUtf8(kLetterTemplate));

    int rc = 0;
    try {
        // Declared before the connection and so destroyed after it: the connection is gone by the
        // time the database object is torn down.
        bench::Database database(QStringLiteral("bench_overdue"), templ);
        db::Connection main;
        main.open(database.connectionString());
        // The extraction calls below are given no connection, so the session's globals must be set
        // before them.
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        const int loans = a.value(QStringLiteral("loans")), pupils = std::max(2, a.value(QStringLiteral("pupils")));
        // Raises the copies to the number of loans where fewer were asked for, as each overdue
        // loan needs its own copy.
        generate(main, pupils, std::max(loans, a.value(QStringLiteral("copies"))), a.value(QStringLiteral("history")),
                 loans, quint32(a.value(QStringLiteral("seed"))));

        TLooseCond cond;
        cond.termDate = kCutoff;
        cond.nenKumiSort = true;
        const QString ws = QStringLiteral("BENCH");
        db::Query bare(main);
        // Both the baseline and a check on the extraction. A missing rental_flg counts as 1, an
        // open loan, and the cutoff day itself is included.
        bare.setSql(QStringLiteral(
            "select rental.id, rental.accn, rental.user_id, rental.rental_date, rental.term_date from rental"
            " where rental.lib_id = :lib and rental.term_date <= :term and coalesce(rental.rental_flg, 1) <> 2"
            " and rental.valid_flg = 1 and rental.return_date is null"));
        std::vector<double> extractMs, bareMs;
        QElapsedTimer t;
        int found = 0, bareRows = 0;
        TLooseRows rows;
        // At least one round, so that rows is filled for the letters. Both ways are timed in turn
        // within a round, so a slow spell of the machine touches both.
        for (int i = 0; i < std::max(1, a.value(QStringLiteral("runs"))); ++i) {
            t.start();
            found = cpFillLooseList(cond, ws);
            rows = cfReadLooseList(ws, cfLooseListSort(cond));
            extractMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            bare.bind(QStringLiteral("lib"), pstrLibCode);
            bare.bind(QStringLiteral("term"), kCutoff);
            bare.open();
            bareRows = bare.recordCount();
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // A ratio means something only when both sides found the same loans, so a difference ends
        // the bench. It compares the last round.
        if (found != bareRows || rows.size() != found) throw std::runtime_error("extraction and bare select disagree");

        // The letters: filled and written as PDF a few times.
        TLetterOpt opt;
        opt.today = kCutoff;
        opt.commentUp = QStringLiteral("図書室の本の返却日が過ぎています。");
        opt.commentDown = QStringLiteral("早めに返してください。");
        std::vector<double> fillMs, pdfSecPer100;
        int pages = 0;
        for (int i = 0; i < 3; ++i) {
            const QString pdf = home.filePath(QStringLiteral("letters.pdf"));
            // A file left from the round before could otherwise be counted as this round's result
            // if the writing failed.
            QFile::remove(pdf);
            t.start();
            // Opening the template counts as part of the filling time.
            const int id = cfOpenLooseReport(nullptr, cfGetXlsPath() + QString::fromUtf8(kLetterTemplate),
                                             QStringLiteral("督促状2面"), false);
            cpFillLetters2(id, rows, opt);
            fillMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            const bool written = XlsReportOutFile(id, pdf);
            // Taken before the release and the page count, so that neither adds to the writing
            // time.
            const double sec = double(t.nsecsElapsed()) / 1e9;
            // Released before the result is looked at, so that the throw below does not leave the
            // report open.
            XlsReportRelease(id);
            if (!written) throw std::runtime_error("letters not written");
            pages = pdfPages(pdf);
            if (pages <= 0) throw std::runtime_error("letters PDF unreadable");
            // 3 s for 150 pages gives 2.0 s per 100. The check above keeps the divisor above zero.
            pdfSecPer100.push_back(sec * 100.0 / pages);
        }
        const double bm = bench::percentile(bareMs, 0.5);
        std::printf("overdue: %d overdue loans of %d pupils, %d returned loans, seed %d\n", found, pupils,
                    a.value(QStringLiteral("history")), a.value(QStringLiteral("seed")));
        bench::line("extraction + list read", extractMs, bm);
        bench::line("bare select of the same loans", bareMs, bm);
        // The bare select does nothing like the filling, so no baseline is passed.
        bench::line("letters filled (2 a page)", fillMs, 0);
        std::printf("%-34s median %10.3f s per 100 pages (%d pages)\n", "letters written as PDF",
                    bench::percentile(pdfSecPer100, 0.5), pages);
        pconMain = nullptr;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the connection, so the global would point at a dead
        // object.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_overdue: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
