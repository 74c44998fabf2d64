// Title searches of the MARC database dialog ("部分一致" contains, "前方一致" begins with) on a
// generated "marcdb" of N marc rows of children's and school books (deterministic from the
// seed), through the routine the dialog calls: the query, the count and the first page
// written into this workstation's list, then the list read back for the grid. Every search
// is held against its plain condition (the LIKEs alone, index scans off): the same count and
// the same first 300 numbers. Then the query shapes weighed for the first page. Baseline:
// one marc row read by its number.
//   bench_marcdb [--rows N] [--runs R] [--seed S] [--jobs J] [--template DB] [--keep 1]
// (--keep 1 leaves the generated MARC database for a look at its plans.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/marcdb/MarcRecords.h"
#include "catalogue/CandidateList.h"
#include "catalogue/SelectMdb.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "shell/ShortPieces.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Loads the generated records in batches with the installation's indexes dropped, then
// makes those indexes again from their own definitions, `jobs` at once, as a bulk load would.
void generate(db::Connection& marc, int rows, int seed, int jobs) {
    const QStringList indexes = bench::dropIndexes(marc, QStringLiteral("marc"));
    const QStringList columns = bench::MarcRecords::columns();
    QStringList fields;
    for (int i = 0; i < columns.size(); ++i) fields << QStringLiteral("f[%1]").arg(i + 1);
    bench::ParallelLoad load(
        marc.connectionString(),
        QStringLiteral("insert into marc (%1) select %2 from (select string_to_array(l, chr(9), '') f"
                       " from string_to_table(:rows, chr(10)) l) s")
            .arg(columns.join(QLatin1Char(',')), fields.join(QLatin1Char(','))),
        jobs);
    bench::MarcRecords records{quint64(seed)};
    QElapsedTimer phase;
    phase.start();
    QStringList batch;
    for (int serial = 1; serial <= rows; ++serial) {
        batch << records.next(serial).values.join(QLatin1Char('\t'));
        if (batch.size() == 5000 || serial == rows) {
            load.add({{QStringLiteral("rows"), batch.join(QLatin1Char('\n'))}});
            batch.clear();
        }
    }
    load.finish();
    const double loaded = double(phase.restart()) / 1000.0;
    bench::execParallel(marc.connectionString(), indexes, jobs, {QStringLiteral("set maintenance_work_mem = '256MB'")});
    const double indexed = double(phase.restart()) / 1000.0;
    exec(marc, QStringLiteral("vacuum analyze marc"));
    std::printf("marcdb: rows loaded in %.1f s, %d indexes made in %.1f s (%d at once), vacuum and analyze %.1f s\n",
                loaded, int(indexes.size()), indexed, jobs, double(phase.elapsed()) / 1000.0);
}

// A database made as the installation makes its MARC database; dropped at the end.
struct MarcDatabase {
    QString name = QStringLiteral("marcdb_bench_%1").arg(QCoreApplication::applicationPid());
    MarcDatabase() {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(bench::sourceDir() + QStringLiteral("scripts/pg-local"),
                {QStringLiteral("createdb"), name, QStringLiteral("--force")});
        p.waitForFinished(300000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(("cannot create the MARC database: " + p.readAll()).toStdString());
    }
    bool keep = false;
    ~MarcDatabase() {
        if (keep) {
            std::printf("marcdb: %s kept\n", qPrintable(name));
            return;
        }
        try {
            db::Connection admin;
            admin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
            exec(admin, QStringLiteral("drop database if exists ") + name + QStringLiteral(" with (force)"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_marcdb: %s not dropped: %s\n", qPrintable(name), e.what());
        }
    }
};

QStringList listed() {
    QStringList out;
    const db::RowSet r = cfReadCandidates(QStringLiteral("tmp_search_marc2"));
    for (int i = 0; i < r.rowCount(); ++i) out << r.value(i, QStringLiteral("jpno")).toString();
    return out;
}

struct Search {
    const char* name;
    QString title;
    int kind;
};

// The plain condition of the search (no index keys) with index scans off: every matching
// number in number order, to hold the dialog's list and count against.
QStringList reference(db::Connection& marc, const Search& s) {
    const TMdbCondition c = cfMdbCondition(s.title, s.kind, false);
    exec(marc, QStringLiteral("set enable_bitmapscan = off"));
    exec(marc, QStringLiteral("set enable_indexscan = off"));
    db::Query q(marc);
    q.setSql(QStringLiteral("select tg001 from marc where ") + c.where + QStringLiteral(" order by tg001"));
    q.bind(c.params);
    q.open();
    exec(marc, QStringLiteral("reset enable_bitmapscan"));
    exec(marc, QStringLiteral("reset enable_indexscan"));
    QStringList out;
    for (; !q.eof(); q.next()) out << q.value(0).toString();
    return out;
}

// Runs one search as the dialog does, checks it against the plain condition and prints it.
std::vector<double> measure(db::Connection& marc, const Search& s, int runs, double base) {
    std::vector<double> indexed, plain;
    TMdbSearch found;
    QStringList shown, all;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.start();
        found = cfSearchMdb(s.title, s.kind);
        shown = listed();
        indexed.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < std::max(1, runs / 5); ++i) {
        t.start();
        all = reference(marc, s);
        plain.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (found.hits != all.size() || shown != all.mid(0, kCandidateMax))
        throw std::runtime_error(std::string("the search lists other rows than its plain condition: ") + s.name);
    const bool pieces = cfMdbSearchCondition(s.title, s.kind).where.contains(QLatin1String(kShortPiecesFunction));
    std::printf("%s: \"%s\", %d hits, %d listed, the same as the plain condition; %s\n", s.name, qPrintable(s.title),
                found.hits, found.listed, pieces ? "short pieces looked up" : "no short-piece lookup");
    bench::line("  first page, indexes", indexed, base);
    bench::line("  plain condition, no index scans", plain, base);
    const double ratio = bench::percentile(indexed, 0.5) / bench::percentile(plain, 0.5);
    std::printf("  goal: no slower than the plain condition: %.2f of it (%s)\n", ratio,
                ratio <= 1.0 ? "met" : "MISSED");
    return indexed;
}

// The query alone in the plan shapes weighed for the first page, taken in turn: a window
// count over whole rows, a limited query and a count when it is full, the numbers read once
// (the dialog's); then the dialog's with parallel workers allowed on marc.
void compareShapes(db::Connection& marc, const Search& s, int runs, double base) {
    const TMdbCondition c = cfMdbSearchCondition(s.title, s.kind);
    const QString page =
        QStringLiteral("tg001, tg251a, tg281a, tg251f, tg270b, tg270d, tg360c from marc where ") + c.where;
    auto run = [&](const QString& sql) {
        db::Query q(marc);
        q.planForValues();  // as the dialog runs it: a kept generic plan would weigh the plan, not the shape
        q.setSql(sql);
        for (auto it = c.params.cbegin(); it != c.params.cend(); ++it)
            if (q.hasParameter(it.key())) q.bind(it.key(), it.value());
        q.open();
        return q.recordCount();
    };
    const QString window =
        QStringLiteral("select count(*) over () as hit_count, ") + page + QStringLiteral(" order by tg001 limit 300");
    const std::vector<std::pair<const char*, std::function<void()>>> shapes = {
        {"  window count, whole rows", [&] { run(window); }},
        {"  limited query, then a count",
         [&] {
             if (run(QStringLiteral("select ") + page + QStringLiteral(" order by tg001 limit 301")) > kCandidateMax)
                 run(QStringLiteral("select count(*) from marc where ") + c.where);
         }},
        {"  numbers once (the dialog's)", [&] { run(cfMdbFirstPageSql(c.where)); }},
    };
    std::vector<std::vector<double>> ms(shapes.size());
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < shapes.size(); ++k) {
            t.start();
            shapes[k].second();
            ms[k].push_back(double(t.nsecsElapsed()) / 1e6);
        }
    std::printf("query shapes for \"%s\"\n", qPrintable(s.title));
    for (size_t k = 0; k < shapes.size(); ++k) bench::line(shapes[k].first, ms[k], base);
    exec(marc, QStringLiteral("alter table marc reset (parallel_workers)"));
    std::vector<double> parallel;
    for (int i = 0; i < runs; ++i) {
        t.start();
        run(cfMdbFirstPageSql(c.where));
        parallel.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    exec(marc, QStringLiteral("alter table marc set (parallel_workers = 0)"));
    bench::line("  the dialog's, parallel workers", parallel, base);
}

// The table and its indexes on disk.
void printSizes(db::Connection& marc) {
    db::Query q(marc);
    q.openSql(QStringLiteral(
        "select c.relname, pg_relation_size(c.oid) from pg_class c where c.oid = 'marc'::regclass"
        " or c.oid in (select indexrelid from pg_index where indrelid = 'marc'::regclass) order by c.relname"));
    for (; !q.eof(); q.next())
        std::printf("  size of %-20s %8.1f MB\n", qPrintable(q.value(0).toString()), q.value(1).toDouble() / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    const auto args = bench::intArgs({{QStringLiteral("rows"), 500000},
                                      {QStringLiteral("runs"), 15},
                                      {QStringLiteral("seed"), 7},
                                      {QStringLiteral("keep"), 0},
                                      {QStringLiteral("jobs"), 4}});
    QString templ = QStringLiteral("bokla_bench_template");
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i)
        if (a[i] == QLatin1String("--template")) templ = a[i + 1];
    const int rows = args[QStringLiteral("rows")], runs = args[QStringLiteral("runs")];
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    int rc = 0;
    db::Connection admin, main, marc;
    std::optional<MarcDatabase> marcDb;
    const QString mainName = QStringLiteral("bench_marcdb_main_%1").arg(QCoreApplication::applicationPid());
    try {
        admin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        exec(admin, QStringLiteral("drop database if exists ") + mainName);
        exec(admin, QStringLiteral("create database ") + mainName + QStringLiteral(" template ") + templ);
        main.open(cfDbConnecString(QString(), mainName));
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        marcDb.emplace();
        marcDb->keep = args[QStringLiteral("keep")] != 0;
        marc.open(cfDbConnecString(QString(), marcDb->name));
        pconMarcDb = &marc;
        QElapsedTimer t;
        t.start();
        generate(marc, rows, args[QStringLiteral("seed")], std::max(1, args[QStringLiteral("jobs")]));
        std::printf("marcdb: %d marc rows generated in %.1f s, %d runs a search, seed %d\n", rows, t.elapsed() / 1000.0,
                    runs, args[QStringLiteral("seed")]);
        printSizes(marc);
        // What a librarian types at the allocation desk: a distinctive title word or two,
        // a kanji of one or two characters, a reading in katakana (small kana and half
        // width as typed), the start of a title, a title that is not there. The words are
        // fixed, so their hits follow from where the generator ranks them ("新幹線",
        // "ぼうけん" among the middle, "猫", "宇宙", "恐竜", "歴史" higher, "日本" first).
        const Search searches[] = {
            {"contains, a title word", QStringLiteral("新幹線"), 1},
            {"contains, a word in hiragana", QStringLiteral("ぼうけん"), 1},
            {"contains, two words", QStringLiteral("恐竜 図鑑"), 1},
            {"contains, two common words", QStringLiteral("日本 歴史"), 1},
            {"contains, 1 kanji", QStringLiteral("猫"), 1},
            {"contains, 2 kanji", QStringLiteral("宇宙"), 1},
            {"contains, reading, small kana", QStringLiteral("キョウリュウ"), 1},
            {"contains, reading in half width", QStringLiteral("ｶﾌﾞﾄﾑｼ"), 1},
            {"contains, no hit", QStringLiteral("ハリー・ポッター"), 1},
            {"begins with", QStringLiteral("はじめての"), 2},
        };
        // The most frequent word of the vocabulary, on its own line: few would search it.
        const Search common = {"contains, the most common word", QStringLiteral("日本"), 1};
        std::vector<double> baseline;
        db::Query one(marc);
        one.setSql(QStringLiteral("select tg001, tg251a from marc where tg001 = :no"));
        for (int i = 0; i < runs * 4; ++i) {
            t.start();
            one.bind(QStringLiteral("no"), QStringLiteral("%1").arg(1 + (i * 7919) % rows, 10, 10, QLatin1Char('0')));
            one.open();
            baseline.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const double base = bench::percentile(baseline, 0.5);
        bench::line("one marc row by its number", baseline, base);
        std::vector<double> all;
        for (const Search& s : searches) {
            const std::vector<double> ms = measure(marc, s, runs, base);
            all.insert(all.end(), ms.begin(), ms.end());
        }
        bench::line("all searches above", all, base);
        measure(marc, common, runs, base);
        compareShapes(marc, searches[4], runs, base);
        compareShapes(marc, common, runs, base);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_marcdb: %s\n", e.what());
        rc = 1;
    }
    pconMain = nullptr;
    pconMarcDb = nullptr;
    main.close();
    marc.close();
    marcDb.reset();
    try {
        exec(admin, QStringLiteral("drop database if exists ") + mainName + QStringLiteral(" with (force)"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_marcdb: %s not dropped: %s\n", qPrintable(mainName), e.what());
    }
    return rc;
}
