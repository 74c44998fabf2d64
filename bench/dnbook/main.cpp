// The allocation of a further copy of a title the library holds: the ISBN scanned and found in
// the own collection, the accession number scanned, the copy registered, the work record
// reset and the copies newer than the recent-copies list's top read, through the routines the allocation screen
// calls; against a bare one-row insert and commit on the same connection, on a generated
// catalogue (deterministic from the seed).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "catalogue/DnBook.h"
#include "catalogue/DnBookAdd.h"
#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Gives the thirteen digits that generate() stores for row g = record, so a scan finds its own
// book: record 42 gives 9784000000042 on both sides.
QString isbnOf(int record) { return QStringLiteral("9784%1").arg(record, 9, 10, QLatin1Char('0')); }

// Loads the catalogue with book ids 1000 + g, so record 42 is book 1042. The steps share one
// connection because setseed governs the later random() calls of its own session.
void generate(db::Connection& c, int records, int copies, quint32 seed) {
    db::Query s(c);
    // setseed takes a value from -1 to 1, so the seed's last three digits become a fraction:
    // 20261217 gives 0.217.
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    exec(
        c,
        QStringLiteral(
            "insert into book (book_id, title1, title1_yomi, writerlist, writerlist_yomi, publica, pubyear,"
            " price, real_page, class_mark, marc_ndc, isbn13, jpno, edit_kind, marc_kind, valid_flg)"
            " select 1000 + g, '本の題名' || g, 'ホン ノ ダイメイ' || g, '著者' || (g % 5000), 'チョシャ' || (g % 5000),"
            " '出版社' || (g % 300), (1980 + g % 45)::text, (500 + (random() * 2500)::int)::text,"
            " 32 + g % 300, (100 + g % 800)::text, (100 + g % 800)::text,"
            " '9784' || lpad(g::text, 9, '0'), 'SV' || g, 0, 'SVK', 1"
            " from generate_series(1, %1) g")
            .arg(records));
    // The name is built by the same expression as writerlist above, so the list and the writer row
    // agree.
    exec(c, QStringLiteral(
                "insert into book_writer (book_id, seq, writer_name, writer_namey, writerdiv_id)"
                " select 1000 + g, 1, '著者' || (g % 5000), 'チョシャ' || (g % 5000), 1 from generate_series(1, %1) g")
                .arg(records));
    exec(c, QStringLiteral(
                "insert into book_keyword (book_id, seq, keyword, keyword_yomi, valid_flg)"
                " select 1000 + g, 1, '件名' || (g % 900), 'ケンメイ' || (g % 900), 1 from generate_series(1, %1) g")
                .arg(records));
    // An md5 text has 32 characters, so forty of them give each book a record of 1280 characters.
    exec(c, QStringLiteral("insert into book_marc (book_id, marc_kind, jpno, marc)"
                           " select 1000 + g, 'SVK', 'SV' || g, repeat(md5(g::text), 40) from generate_series(1, %1) g")
                .arg(records));
    // The modulo keeps book_id within 1001 to 1000 + records, so a copy does not point past the
    // books just made. Accession numbers start at 30000001 and stay clear of the scanned ones,
    // from 40000000, while copies is below ten million.
    exec(c, QStringLiteral(
                "insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark, rece_date,"
                " input_date, price, ren_id, instime)"
                " select '001', lpad((30000000 + g)::text, 8, '0'), 1001 + (g %% %2), 1, '01',"
                " (100 + g %% 800)::text, date '2020-04-01' + (g %% 1500), date '2020-04-01' + (g %% 1500),"
                " (random() * 3000)::int, '0', timestamp '2020-04-01' + g * interval '1 minute'"
                " from generate_series(1, %1) g")
                .arg(copies)
                .arg(records)
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // The two-column primary key means the bare insert also maintains one index.
    exec(
        c,
        QStringLiteral(
            "create table bench_bare (lib_id varchar(10), accn varchar(20), book_id integer, primary key (lib_id, accn))"));
    // Gives the planner statistics on the rows just loaded, so the timed queries are not planned
    // on guesses.
    exec(c, QStringLiteral("analyze"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("records"), 100000},
                                                 {QStringLiteral("copies"), 100000},
                                                 {QStringLiteral("scans"), 500},
                                                 {QStringLiteral("seed"), 20261217}});
    QString templ = QStringLiteral("bokla_bench_template");
    const QStringList args = app.arguments();
    // Stopping one short of the end means a trailing --template without a value is ignored; if it
    // is given twice, the last one wins.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--template")) templ = args[i + 1];
    // Declared outside the try block, so the directory outlives the database and the connection
    // and is removed when main returns.
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());

    int rc = 0;
    try {
        // Declared before the connection, so that the connection is destroyed first on the way
        // out.
        bench::Database database(QStringLiteral("bench_dnbook"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        // The size of 8 matches the eight-digit accession numbers generated and the 8 passed with
        // each scan.
        exec(main, QStringLiteral("update m_library set accnsize = 8, marc_select = 1 where id = '001'"));
        // At least one record is needed: the copies are spread by modulo of this number and the
        // scans draw below it.
        const int records = std::max(1, a.value(QStringLiteral("records")));
        generate(main, records, a.value(QStringLiteral("copies")), quint32(a.value(QStringLiteral("seed"))));

        QRandomGenerator rng(quint32(a.value(QStringLiteral("seed"))));
        const TTOOLiSettings proxy;
        QString memo;
        pClearWorkRecord(true);
        std::vector<double> scanMs, bareMs;
        // Set up once outside the loop, so that a pass binds and executes without setting the text
        // again.
        db::Query bare(main);
        bare.setSql(QStringLiteral("insert into bench_bare (lib_id, accn, book_id) values ('001', :accn, :id)"));
        // The list as the screen opens with it; each registration then reads the copies newer than its top.
        QString newest = cfOpenRecentCopies()->str(QStringLiteral("accn"));
        QElapsedTimer t;
        const int scans = a.value(QStringLiteral("scans"));
        for (int i = 0; i < scans; ++i) {
            // bounded() leaves out its upper limit, so 0 to records - 1 becomes 1 to records, the
            // range of g.
            const int record = 1 + int(rng.bounded(quint32(records)));
            const QString accn = QStringLiteral("%1").arg(40000000 + i, 8, 10, QLatin1Char('0'));
            // The time runs over the lookup, the registration and the recent-copies read together,
            // with the checks between them.
            t.start();
            {
                const TIsbnLookup found = cpLookupIsbn(nullptr, isbnOf(record), kMarcService, true, proxy, memo);
                if (!found.found) throw std::runtime_error("own record not found");
                TAccnCheck check;
                const TAccnAdd added = cpCheckThenAccnAdd(nullptr, accn, 8, false, memo, check);
                if (!check.ok) throw std::runtime_error("accession number refused");
                // The copy must land on the book whose ISBN was scanned. Any other outcome ends
                // the run, so a different path is not timed as this one.
                if (!added.stored || added.mode != TAccnAdd::Reuse || added.bookId != 1000 + record)
                    throw std::runtime_error("copy not filed under its record");
                const QueryPtr recent = cfResetThenRecentCopies(newest, added.setteiFlags);
                if (recent->eof()) throw std::runtime_error("recent copies missing");
                // The new top becomes the starting point of the next pass, so the next read looks
                // for copies newer than this one.
                newest = recent->str(QStringLiteral("accn"));
            }
            scanMs.push_back(double(t.nsecsElapsed()) / 1e6);
            // The baseline runs straight after each scan with the same accession number, so both
            // samples are spread over the same stretch of time.
            t.start();
            {
                // The transaction opens and commits inside the timed part, because the cost of the
                // commit belongs to the baseline.
                db::Transaction tr(main);
                bare.bind(QStringLiteral("accn"), accn);
                bare.bind(QStringLiteral("id"), record);
                bare.exec();
                tr.commit();
            }
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // Generated accession numbers begin with 3 and scanned ones with 4, so this counts the
        // copies registered by the loop.
        const int stored =
            cfGetSqlValue(QString(), QStringLiteral("select count(*) from book_local where accn like '4%'")).toInt();
        if (stored != scans) throw std::runtime_error("copies missing");
        const double bm = bench::percentile(bareMs, 0.5);
        std::printf("allocation: %d records, %d copies, %d scans of held ISBNs, seed %d\n", records,
                    a.value(QStringLiteral("copies")), scans, a.value(QStringLiteral("seed")));
        bench::line("held ISBN scanned to copy registered", scanMs, bm);
        bench::line("bare one-row insert + commit", bareMs, bm);
        // Cleared while the connection still exists, since it is a local of this block.
        pconMain = nullptr;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the connection here, so the global must not keep
        // pointing at it.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_dnbook: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
