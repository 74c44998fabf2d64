// The bulk holdings update on a school's copies: one item (the equipment number) changed for every listed
// copy in batches of 100, each batch committed alone, and the class marks rewritten copy by copy (a leading
// K dropped), in milliseconds per 1,000 copies, against one bare UPDATE of the same rows in one transaction.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "holdings/LocalReplUpRules.h"

using namespace bokla;

namespace {

void replUpExec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Returns the accession numbers of the library's copies, highest first. The caller must have
// removed the older copies, or they would be in the list too.
QStringList replUpGenerate(db::Connection& c, int copies) {
    const int titles = std::max(1, copies / 2);
    replUpExec(
        c, QStringLiteral("insert into book (book_id, title1, title1_yomi, class_mark, valid_flg) select 700000 + g,"
                          " '一括変更の本 ' || g, 'ｲｯｶﾂ ' || g, 'K913', 1 from generate_series(1, %1) g")
               .arg(titles));
    // Two copies to a title. One mark in three starts without the K, but this mix is overwritten
    // before the mark runs.
    replUpExec(c, QStringLiteral(
                      "insert into book_local (lib_id, accn, book_id, valid_flg, class_mark, auth_mark, vol_mark,"
                      " rece_date, price, unknown_flg, lost_id) select '001', lpad((80000000 + g)::text, 8, '0'),"
                      " 700000 + 1 + g % %2, 1, case when g % 3 = 0 then '913' else 'K913' end, 'ア', (g % 5)::text,"
                      " date '2012-04-01' + (g / 30), 1000 + g % 2000, 0, 0 from generate_series(1, %1) g")
                      .arg(copies)
                      .arg(titles));
    replUpExec(c, QStringLiteral("analyze"));
    db::Query q(c);
    // The numbers all have eight digits, so sorting them as text also sorts them by value.
    q.openSql(QStringLiteral("select accn from book_local where lib_id = '001' order by accn desc"));
    QStringList accns;
    for (; !q.eof(); q.next()) accns << q.str(QStringLiteral("accn"));
    return accns;
}

// Times come in already scaled to 1,000 copies. A baseline of zero prints the ratio as 0.0.
void replUpFigure(const char* name, const std::vector<double>& msPer1000, double baseline) {
    const double med = bench::percentile(msPer1000, 0.5);
    std::printf("%-36s median %10.2f ms/1000 copies  p99 %10.2f  ratio %7.1f\n", name, med,
                bench::percentile(msPer1000, 0.99), baseline > 0 ? med / baseline : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is built, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs(
        {{QStringLiteral("copies"), 20000}, {QStringLiteral("small"), 2000}, {QStringLiteral("runs"), 5}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());

    int rc = 0;
    try {
        bench::Database database(QStringLiteral("bench_replup"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        // Leaves the generated copies as the library's whole stock, so the bare UPDATE, limited by
        // library alone, hits exactly the listed rows.
        replUpExec(main, QStringLiteral("delete from book_local where lib_id = '001'"));
        const QStringList accns = replUpGenerate(main, std::max(1, a.value(QStringLiteral("copies"))));
        // Scales a run over the full list: with 20000 copies a millisecond counts as 0.05. At
        // least one copy is generated, so the divisor is not zero.
        const double per1000 = 1000.0 / double(accns.size());
        const int runs = std::max(1, a.value(QStringLiteral("runs")));

        std::vector<double> bareMs, itemMs, markMs, markSmallMs;
        QElapsedTimer t;
        db::Query bare(main);
        bare.setSql(QStringLiteral("update book_local set old_accn = :v, sync_flg = 1, updtime = now()"
                                   " where lib_id = :lib"));
        for (int i = 0; i < runs; ++i) {
            // The value changes each round, and its B differs from the R of the item change, so
            // the check after the loop can't be met by what the bare UPDATE wrote.
            const QString value = QStringLiteral("B%1").arg(i);
            t.start();
            {
                db::Transaction tr(main);
                bare.bind(QStringLiteral("v"), value);
                bare.bind(QStringLiteral("lib"), pstrLibCode);
                if (bare.exec() != accns.size()) throw std::runtime_error("bare update missed rows");
                // The commit is inside the timed span, since the batches pay for theirs as well.
                tr.commit();
            }
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6 * per1000);

            TReplUpChange ch;
            // Item 17 is stored in old_accn, the column the bare UPDATE writes and the check below
            // counts.
            ch.item = 17;
            ch.value = QStringLiteral("R%1").arg(i);
            t.start();
            const int batches = cpReplUpExecute(ch, accns);
            itemMs.push_back(double(t.nsecsElapsed()) / 1e6 * per1000);
            // Rounds up: 20000 copies make 200 batches and 20050 make 201, the last one half full.
            if (batches != (int(accns.size()) + 99) / 100) throw std::runtime_error("wrong batch count");
        }
        db::Query check(main);
        // Looks for the last round's value, R4 with five runs. A copy that was skipped would still
        // carry the B value of that round.
        check.openSql(QStringLiteral("select count(*) as n from book_local where lib_id = '001' and old_accn = 'R%1'")
                          .arg(runs - 1));
        if (check.i32(QStringLiteral("n")) != accns.size()) throw std::runtime_error("item change missed copies");
        // The per-copy rewriting is slower: fewer runs, the marks put back between them.
        // At two sizes, the first copies of the list and all of them, to show the cost grows with the rows.
        const QStringList few = accns.mid(0, std::clamp(a.value(QStringLiteral("small")), 1, int(accns.size())));
        for (int i = 0; i < std::max(1, runs / 2); ++i) {
            // Goes over pointers because the address decides further down which figures the time
            // belongs to. That works even when both lists have the same length.
            for (const QStringList* list : {&few, &accns}) {
                // The run before has already taken the K away, so each run needs it back to have
                // work to do. It is done for the whole library before the clock starts, which
                // gives both sizes the same starting state.
                replUpExec(main, QStringLiteral("update book_local set class_mark = 'K913' where lib_id = '001'"));
                TReplUpChange ch;
                ch.item = 7;
                ch.dropK = true;
                t.start();
                cpExecMarkEdit(ch, *list);
                (list == &few ? markSmallMs : markMs)
                    .push_back(double(t.nsecsElapsed()) / 1e6 * 1000.0 / double(list->size()));
            }
        }
        const double base = bench::percentile(bareMs, 0.5);
        std::printf("replup: %d copies listed, %d runs\n", int(accns.size()), runs);
        replUpFigure("bare UPDATE, one statement", bareMs, base);
        replUpFigure("one item, batches of 100", itemMs, base);
        // The temporary text lives until the call has returned, so the pointer stays valid while
        // the line is printed.
        replUpFigure(qPrintable(QStringLiteral("class mark K dropped, %1 copies").arg(few.size())), markSmallMs, base);
        replUpFigure(qPrintable(QStringLiteral("class mark K dropped, %1 copies").arg(accns.size())), markMs, base);
        // Near 1 when a copy costs the same in a long list as in a short one; a zero median for
        // the short list prints 0.0.
        std::printf("per copy at %d against %d: ratio %.2f\n", int(accns.size()), int(few.size()),
                    bench::percentile(markSmallMs, 0.5) > 0
                        ? bench::percentile(markMs, 0.5) / bench::percentile(markSmallMs, 0.5)
                        : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_replup: %s\n", e.what());
        rc = 1;
    }
    // Both ways out pass here, after the connection it pointed to has been destroyed.
    pconMain = nullptr;
    return rc;
}
