// The label text of N copies rebuilt after a change of the library's spine-label pattern
// (saved and rebuilt in one transaction, as the style editor does), against a bare UPDATE
// of the same rows that writes a text made in SQL; at a small size and at the full one, with
// the cost per copy of the full size to the small one.
//   bench_labels [--copies N] [--small N] [--runs R] [--template DB]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "printing/labels/SelectBkLabel.h"

using namespace bokla;

namespace {

struct TFigures {
    std::vector<double> bare, rebuild;
};

// The library's copies made anew, then runs of the bare update and of the pattern save.
TFigures measure(db::Connection& con, int copies, int runs) {
    {
        db::Query q(con);
        q.execSql(
            QStringLiteral("delete from rental; delete from reserve; delete from book_local where lib_id = '001'"));
        q.setSql(QStringLiteral("insert into book_local (lib_id, accn, class_mark, auth_mark, vol_mark, rece_date)"
                                " select '001', lpad(i::text, 8, '0'), (100 + i % 900)::text || '.' || (i % 10)::text,"
                                " chr(12450 + i % 40), (i % 12)::text, date '2000-04-01' + (i % 9000)"
                                " from generate_series(1, :n) as i"));
        q.bind(QStringLiteral("n"), copies);
        q.exec();
        q.execSql(QStringLiteral("analyze book_local"));
    }
    TFigures f;
    for (int r = 0; r < runs; ++r) {
        {
            QElapsedTimer t;
            t.start();
            db::Transaction tr(con);
            db::Query q(con);
            q.execSql(QStringLiteral("update book_local set label_str = left(class_mark, %1) || '\\n' || auth_mark"
                                     " || '\\n' || vol_mark where lib_id = '001'")
                          .arg(r % 2 + 1));
            tr.commit();
            f.bare.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        TBkLabelRec p;
        p.intId = 1;
        p.intDefautFlag = 1;
        p.intFactorLeft1 = 2;
        p.intStop1 = r % 2 == 0 ? 2 : 1;
        p.intFactorRight1 = 7;
        p.intFactorLeft2 = 3;
        p.intFactorLeft3 = 5;
        p.intStep = 3;
        p.intFrameOut = 1;
        p.intPrintNDC = r % 3;
        QElapsedTimer t;
        t.start();
        const qint64 n = cfSaveBkLabel(p);
        f.rebuild.push_back(double(t.nsecsElapsed()) / 1e6);
        if (n != copies) std::fprintf(stderr, "bench_labels: %lld copies read, %d expected\n", qlonglong(n), copies);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto args = bench::intArgs(
        {{QStringLiteral("copies"), 100000}, {QStringLiteral("small"), 2000}, {QStringLiteral("runs"), 3}});
    const int copies = args[QStringLiteral("copies")];
    const int small = std::clamp(args[QStringLiteral("small")], 1, copies);
    const int runs = std::max(1, args[QStringLiteral("runs")]);
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    try {
        const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
        bench::Database database(QStringLiteral("bench_labels"), templ);
        db::Connection con;
        con.open(database.connectionString());
        pconMain = &con;
        pstrLibCode = QStringLiteral("001");
        const TFigures few = measure(con, small, runs);
        const TFigures all = measure(con, copies, runs);
        std::printf("copies %d and %d, runs %d\n", small, copies, runs);
        bench::line("bare update, small", few.bare, 0);
        bench::line("label texts rebuilt, small", few.rebuild, bench::percentile(few.bare, 0.5));
        bench::line("bare update", all.bare, 0);
        bench::line("pattern saved, label texts rebuilt", all.rebuild, bench::percentile(all.bare, 0.5));
        const double perCopySmall = bench::percentile(few.rebuild, 0.5) / small;
        const double perCopy = bench::percentile(all.rebuild, 0.5) / copies;
        std::printf("rebuild per copy, %d to %d copies: %.2f\n", copies, small,
                    perCopySmall > 0 ? perCopy / perCopySmall : 0.0);
        pconMain = nullptr;
    } catch (const std::exception& e) {
        pconMain = nullptr;
        std::fprintf(stderr, "bench_labels: %s\n", e.what());
        return 1;
    }
    return 0;
}
