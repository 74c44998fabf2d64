// The reading-trend statistics of a school's year: the class statistics by NDC class and by
// month (statement and aggregation into lines with subtotals), the personal statistic by
// NDC class, the holdings statistics by NDC class and the title ranking (all copies, and
// those of one year of acceptance), against a bare aggregate of the same loan rows. The data set is generated from a seed: pupils in grades and classes, copies
// with class marks, a year of returned loans placed at loan time.
#include <QApplication>

#include "bench/BenchSupport.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "printing/reading/PrCalcNdc.h"
#include "printing/reading/Ranking.h"
#include "printing/reading/ReadingTrend.h"

using namespace bokla;
using bench::timed;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Both ends count as inside the period. The generated loan dates are 2025-04-01 plus 0 to 364
// days, so the last possible one is exactly kTo and no generated loan falls outside the year.
const QDate kFrom(2025, 4, 1), kTo(2026, 3, 31);

// Fills the tables in dependency order: the loans join m_user and take accession numbers from the
// copies, so both must exist first. Pupil g gets its grade from g % 6, its class from (g / 6) % 2
// and its number from g / 12, so no two pupils share grade, class and number: pupil 1 is grade
// 007, class 1, number 1, and pupil 13 is the same class, number 2.
void generate(db::Connection& c, int pupils, int copies, int loans, quint32 seed) {
    db::Query s(c);
    // setseed accepts -1 to 1 and holds for the session, so the loans' random() calls must run on
    // this same connection. Only the last three digits of the seed matter: 20261219 gives 0.219,
    // as does any seed ending in 219.
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    // Six grades of two classes, numbered in class.
    exec(c,
         QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name,"
                        " valid_flg, zaigaku_flg) select '001', 'S' || lpad(g::text, 6, '0'), '01',"
                        " lpad((6 + g % 6)::text, 3, '0'), (1 + (g / 6) % 2)::text, 1 + g / 12, 1 + g % 2,"
                        " '児童 ' || g, 1, 1 from generate_series(1, %1) g")
             .arg(pupils));
    // One record for each copy, tied by the same g in the next insert, so a title's loans are
    // those of its single copy.
    exec(c, QStringLiteral("insert into book (book_id, title1, real_page, valid_flg)"
                           " select 600000 + g, '統計の本 ' || g, 32 + g % 300, 1 from generate_series(1, %1) g")
                .arg(copies));
    // The class marks repeat every twelve copies and include an empty one and both 'E' and 'e'.
    // Array subscripts start at 1 in PostgreSQL, hence 1 + g % 12. The acceptance dates run
    // through 3650 days from 2015-04-01 and then start over.
    exec(c, QStringLiteral(
                "insert into book_local (lib_id, accn, book_id, valid_flg, ren_id, lost_id, unknown_flg, class_mark,"
                " rece_date, price)"
                " select '001', lpad((70000000 + g)::text, 8, '0'), 600000 + g, 1, '0', 0, 0,"
                " (array['913', '933', 'E', '480', '210', '726', '007', '159', '367', '519', '', 'e'])[1 + g % 12],"
                " date '2015-04-01' + g % 3650, 800 + g % 2000 from generate_series(1, %1) g")
                .arg(copies));
    // A year of returned loans, the placement copied from the pupil as the counter does.
    exec(c, QStringLiteral(
                "insert into rental (lib_id, id, accn, user_id, rental_date, term_date, return_date, rental_flg,"
                " valid_flg, sync_flg, u_grade_id, u_class_id)"
                " select '001', 200000 + g, lpad((70000000 + 1 + (random() * (%2 - 1))::int)::text, 8, '0'), u.id,"
                " d, d + 7, d + 5, case when g % 50 = 0 then 2 else 1 end, 1, 0, u.grade_id, u.class_id"
                " from (select g, date '2025-04-01' + (random() * 364)::int as d,"
                "              'S' || lpad((1 + (random() * (%3 - 1))::int)::text, 6, '0') as uid"
                "         from generate_series(1, %1) g) x"
                " join m_user u on u.lib_id = '001' and u.id = x.uid")
                .arg(loans)
                .arg(copies)
                .arg(pupils));
    // Gives the planner statistics on the rows just inserted; without them the plans, and so the
    // timings, could rest on stale estimates.
    exec(c, QStringLiteral("analyze"));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because the constructor loads the platform
    // plugin. Offscreen lets the run work without a display, and a value already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("pupils"), 600},
                                                 {QStringLiteral("loans"), 60000},
                                                 {QStringLiteral("copies"), 12000},
                                                 {QStringLiteral("runs"), 15},
                                                 {QStringLiteral("seed"), 20261219}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    int rc = 0;
    try {
        // Declared before the connection, so on leaving the block, by an exception too, the
        // connection is destroyed first.
        bench::Database database(QStringLiteral("bench_statistics"), templ);
        db::Connection main;
        main.open(database.connectionString());
        // The trend and holdings calls below are handed no connection or library, so these session
        // globals are set before them.
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        // Twelve pupils are the fewest that put one in each of the six grades' two classes. At
        // least one run is needed for a median.
        const int pupils = std::max(12, a.value(QStringLiteral("pupils"))),
                  runs = std::max(1, a.value(QStringLiteral("runs")));
        generate(main, pupils, std::max(10, a.value(QStringLiteral("copies"))), a.value(QStringLiteral("loans")),
                 quint32(a.value(QStringLiteral("seed"))));

        // The bare aggregate: the same loan rows counted per loan-time class and first class-mark character.
        db::Query bare(main);
        // Leaves out rental_flg 2 and counts a null flag as 1. Of the default 60000 generated
        // loans, each fiftieth has flag 2, so 1200 drop out and 58800 are counted.
        bare.setSql(
            QStringLiteral("select rental.u_grade_id, rental.u_class_id, substr(book_local.class_mark, 1, 1), count(*)"
                           "  from rental inner join book_local on book_local.lib_id = rental.lib_id"
                           "       and book_local.accn = rental.accn"
                           " where rental.lib_id = :lib and rental.rental_date >= :f and rental.rental_date <= :t"
                           "   and coalesce(rental.rental_flg, 1) <> 2 and rental.valid_flg = 1"
                           " group by 1, 2, 3"));
        qint64 bareLoans = 0;
        const std::vector<double> bareMs = timed(runs, [&] {
            bare.bind(QStringLiteral("lib"), pstrLibCode);
            bare.bind(QStringLiteral("f"), kFrom);
            bare.bind(QStringLiteral("t"), kTo);
            bare.open();
            // Reset in each run, or the sum would grow with the number of runs and the comparison
            // below would fail.
            bareLoans = 0;
            for (; !bare.eof(); bare.next()) bareLoans += bare.value(3).toLongLong();
        });
        TTrendCond cond;
        cond.from = kFrom;
        cond.to = kTo;
        cond.startMonth = kFrom;
        TTrendLines lines;
        const std::vector<double> classNdc = timed(runs, [&] { lines = cfGetTrendLines(TTrendKind::ClassNdc, cond); });
        // The last line's counts[12] has to equal the bare count before anything is printed, so
        // the ratios compare work on the same loans. The empty test comes first because back()
        // needs an element. Only this statistic is checked against the bare count.
        if (lines.isEmpty() || lines.back().counts[12] != bareLoans)
            throw std::runtime_error("the class statistic and the bare aggregate disagree");
        // Taken now, since the later runs overwrite lines.
        const int classLines = int(lines.size());
        const std::vector<double> classMonth =
            timed(runs, [&] { lines = cfGetTrendLines(TTrendKind::ClassMonth, cond); });
        // A copy, so that cond keeps the loan-time setting for the personal statistic.
        TTrendCond now = cond;
        now.nowClass = true;
        const std::vector<double> classNow = timed(runs, [&] { lines = cfGetTrendLines(TTrendKind::ClassNdc, now); });
        const std::vector<double> personNdc =
            timed(runs, [&] { lines = cfGetTrendLines(TTrendKind::PersonNdc, cond); });
        const int personLines = int(lines.size());
        TCalcNdcCond hold;
        hold.from = kFrom;
        hold.to = kTo;
        TCalcNdcRec total;
        const std::vector<double> holdings = timed(runs, [&] { cfGetCalcNdcRows(hold, total); });
        TBookRankCond rank;
        rank.from = kFrom;
        rank.to = kTo;
        rank.cntFrom = QStringLiteral("1");
        const QString ws = QStringLiteral("bench-ranking");
        const std::vector<double> titles = timed(runs, [&] { cpFillBookRanking(main, rank, ws); });
        // The loan period set above stays in force. The acceptance year covers day offsets 1827 to
        // 2191 of the 3650, which is 365 copies in each full cycle, or 1095 of the default 12000;
        // with fewer than 1827 copies none qualifies.
        rank.receUse = true;  // the copies received in one of the ten years
        rank.receFrom = QDate(2020, 4, 1);
        rank.receTo = QDate(2021, 3, 31);
        const std::vector<double> titlesReceived = timed(runs, [&] { cpFillBookRanking(main, rank, ws); });
        // Both rankings were filled under the same ws, so one call covers them.
        cpDeleteRankingRows(main, ws);

        const double bm = bench::percentile(bareMs, 0.5);
        std::printf("statistics: %d pupils, %lld counted loans of a year, %d class lines, %d personal lines, seed %d\n",
                    pupils, bareLoans, classLines, personLines, a.value(QStringLiteral("seed")));
        bench::line("bare aggregate of the same loans", bareMs, bm);
        bench::line("class by NDC class (loan time)", classNdc, bm);
        bench::line("class by NDC class (current)", classNow, bm);
        bench::line("class by month", classMonth, bm);
        bench::line("personal by NDC class", personNdc, bm);
        // The base is 0 here because this statistic is about holdings, and the loan aggregate's
        // median is no like-for-like measure for it.
        bench::line("holdings by NDC class", holdings, 0);
        bench::line("title ranking", titles, bm);
        bench::line("title ranking, one year of acceptance", titlesReceived, bm);
        pconMain = nullptr;
    } catch (const std::exception& e) {
        // The connection is already destroyed when the handler runs, so the global would otherwise
        // keep pointing at it.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_statistics: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
