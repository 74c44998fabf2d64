// Title searches of the MARC database dialog ("部分一致" contains, "前方一致" begins with) on a
// generated "marcdb" of N marc rows (deterministic from the seed), through the routine the
// dialog calls: the query, the count and the first page written into this workstation's
// list, then the list read back for the grid. Each search runs with the installation's
// indexes and once more with index scans switched off (the plain condition), and the two
// lists must be the same. Baseline: one marc row read by its number.
//   bench_marcdb [--rows N] [--runs R] [--seed S] [--template DB]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/BenchSupport.h"
#include "catalogue/CandidateList.h"
#include "catalogue/SelectMdb.h"
#include "foundation/Func.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// Titles made of words of a children's library with a made-up name in front, readings in
// katakana with large forms only (as MARC readings are written), a subtitle on some rows.
void generate(db::Connection& marc, int rows, int seed) {
    db::Query s(marc);
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    exec(marc, QStringLiteral(R"(
create temporary table words (n int, w text, r text);
insert into words select row_number() over () - 1, w, translate(r, 'ァィゥェォャュョッ', 'アイウエオヤユヨツ') from (values
 ('宇宙','ウチュウ'),('恐竜','キョウリュウ'),('図鑑','ズカン'),('冒険','ボウケン'),('物語','モノガタリ'),('魔法','マホウ'),
 ('科学','カガク'),('歴史','レキシ'),('日本','ニホン'),('世界','セカイ'),('動物','ドウブツ'),('植物','ショクブツ'),
 ('昆虫','コンチュウ'),('料理','リョウリ'),('学校','ガッコウ'),('友だち','トモダチ'),('探偵','タンテイ'),('忍者','ニンジャ'),
 ('海','ウミ'),('山','ヤマ'),('森','モリ'),('星','ホシ'),('月','ツキ'),('猫','ネコ'),('犬','イヌ'),('電車','デンシャ'),
 ('図書館','トショカン'),('算数','サンスウ'),('地図','チズ'),('音楽','オンガク'),('絵本','エホン'),('ふしぎ','フシギ'),
 ('ひみつ','ヒミツ'),('はじめて','ハジメテ'),('ちいさな','チイサナ'),('おおきな','オオキナ'),('王さま','オウサマ'),
 ('妖精','ヨウセイ'),('季節','キセツ'),('天気','テンキ'),('地球','チキュウ'),('環境','カンキョウ'),('機械','キカイ'),
 ('宝石','ホウセキ'),('迷路','メイロ'),('工作','コウサク'),('手紙','テガミ'),('家族','カゾク'),('野球','ヤキュウ'),
 ('サッカー','サッカー'),('ロボット','ロボット'),('プログラミング','プログラミング'),('キャンプ','キャンプ'),
 ('おばけ','オバケ'),('ことば','コトバ'),('からだ','カラダ'),('戦争','センソウ'),('平和','ヘイワ'),('未来','ミライ'),
 ('伝記','デンキ'),('昔話','ムカシバナシ'),('なぞなぞ','ナゾナゾ'),('おりがみ','オリガミ'),('川','カワ')) v(w, r);
create temporary table rnd as
 select g, (random() * 63)::int a, (random() * 63)::int b, (random() * 63)::int c, random() sub,
        chr(12450 + (random() * 80)::int) || chr(12450 + (random() * 80)::int) || chr(12450 + (random() * 80)::int) nm
   from generate_series(1, %1) g;
insert into marc (tg001, tg010a, tg251a, tg551a, tg251b, tg561a, tg251f, tg270b, tg270d, tg281a, tg360c)
 select lpad(g::text, 10, '0'), '978-4-' || lpad((g % 100000)::text, 5, '0') || '-' || (g % 1000)::text || '-0',
        r.nm || 'と' || a.w || 'の' || b.w || case when g % 7 = 0 then '　' || (g % 40 + 1)::text else '' end,
        r.nm || 'ト' || a.r || 'ノ' || b.r,
        case when r.sub < 0.3 then c.w || 'をさがせ' end, case when r.sub < 0.3 then c.r || 'ヲサガセ' end,
        '作者' || (g % 5000)::text || '∥著', '出版社' || (g % 300)::text, (1990 + g % 35)::text || '.' || (1 + g % 12)::text,
        case when g % 5 = 0 then 'シリーズ' || b.w end, (500 + g % 30 * 100)::text
   from rnd r join words a on a.n = r.a join words b on b.n = r.b join words c on c.n = r.c;
drop table rnd; drop table words;
analyze marc;)").arg(rows));
}

// A database made as the installation makes its MARC database; dropped at the end.
struct MarcDatabase {
    QString name = QStringLiteral("marcdb_bench_%1").arg(QCoreApplication::applicationPid());
    MarcDatabase() {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(bench::sourceDir() + QStringLiteral("scripts/pg-local"), {QStringLiteral("createdb"), name, QStringLiteral("--force")});
        p.waitForFinished(300000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(("cannot create the MARC database: " + p.readAll()).toStdString());
    }
    ~MarcDatabase() {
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto args = bench::intArgs({{QStringLiteral("rows"), 500000}, {QStringLiteral("runs"), 15}, {QStringLiteral("seed"), 7}});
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
        marc.open(cfDbConnecString(QString(), marcDb->name));
        pconMarcDb = &marc;
        QElapsedTimer t;
        t.start();
        generate(marc, rows, args[QStringLiteral("seed")]);
        std::printf("marcdb: %d marc rows generated in %.1f s, %d runs a search, seed %d\n", rows, t.elapsed() / 1000.0,
                    runs, args[QStringLiteral("seed")]);
        // A name fragment of one row: a rare word.
        db::Query rare(marc);
        rare.openSql(QStringLiteral("select substr(tg251a, 1, 3) from marc where tg001 = lpad('%1', 10, '0')").arg(rows / 2));
        const QString rareWord = rare.value(0).toString();
        const struct {
            const char* name;
            QString title;
            int kind;
        } searches[] = {
            {"contains, 3 characters, common", QStringLiteral("図書館"), 1},
            {"contains, 3 characters, rare", rareWord, 1},
            {"contains, two words", QStringLiteral("恐竜 図鑑"), 1},
            {"contains, reading in half width", QStringLiteral("ｷｮｳﾘｭｳ"), 1},
            {"contains, 2 characters", QStringLiteral("宇宙"), 1},
            {"contains, 1 character", QStringLiteral("猫"), 1},
            {"contains, no match", QStringLiteral("存在しない書名"), 1},
            {"begins with", rareWord.left(2), 2},
        };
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
        std::vector<double> allIndexed;
        for (const auto& s : searches) {
            std::vector<double> indexed, plain;
            TMdbSearch found, plainFound;
            QStringList withIndex, without;
            for (int i = 0; i < runs; ++i) {
                t.start();
                found = cfSearchMdb(s.title, s.kind);
                withIndex = listed();
                indexed.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            exec(marc, QStringLiteral("set enable_bitmapscan = off"));
            exec(marc, QStringLiteral("set enable_indexscan = off"));
            for (int i = 0; i < std::max(1, runs / 5); ++i) {
                t.start();
                plainFound = cfSearchMdb(s.title, s.kind);
                without = listed();
                plain.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            exec(marc, QStringLiteral("reset enable_bitmapscan"));
            exec(marc, QStringLiteral("reset enable_indexscan"));
            if (withIndex != without || found.hits != plainFound.hits)
                throw std::runtime_error(std::string("the indexed search lists other rows: ") + s.name);
            std::printf("%s: \"%s\", %d hits, %d listed\n", s.name, qPrintable(s.title), found.hits, found.listed);
            bench::line("  first page, indexes", indexed, base);
            bench::line("  first page, no index scans", plain, base);
            allIndexed.insert(allIndexed.end(), indexed.begin(), indexed.end());
        }
        bench::line("contains and begins with, all", allIndexed, base);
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
