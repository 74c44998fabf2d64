// Catalogue searches through the routines the detailed search calls (fill of the result
// table + count), against the bare count of the same records in the same run, on a generated
// catalogue of Japanese titles, authors and keywords (deterministic from the seed).
//   bench_search [--records N] [--copies C] [--runs R] [--jobs J] [--seed S] [--explain 1] [--template DB]
// (C: 3 copies for every 2 records unless given; J: connections loading rows and making indexes.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/SearchKey.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "search/BookFindTable.h"

using namespace bokla;

namespace {

// Words of the generated titles. None holds a measured word (ひみつ, きょうりゅう, 恐竜, 鯨,
// 鷲尾, ふしぎな灯台) or a part of one.
const char16_t* const kLead[] = {u"はじめての", u"たのしい", u"よくわかる", u"ちいさな",  u"おおきな", u"みんなの",
                                 u"しらべる",   u"こどもの", u"まいにちの", u"やさしい",  u"げんきな", u"ぼくの",
                                 u"わたしの",   u"にほんの", u"せかいの",   u"ふるさとの"};
const char16_t* const kNoun[] = {
    u"森",     u"海",       u"空",       u"星",       u"町",     u"学校",     u"友だち", u"動物", u"植物",
    u"魚",     u"鳥",       u"虫",       u"花",       u"季節",   u"歴史",     u"科学",   u"算数", u"料理",
    u"音楽",   u"絵本",     u"冒険",     u"魔法",     u"王さま", u"ねこ",     u"いぬ",   u"くま", u"うさぎ",
    u"きつね", u"ロボット", u"サッカー", u"ピアノ",   u"宇宙",   u"地球",     u"天気",   u"川",   u"山",
    u"電車",   u"図書館",   u"おばけ",   u"にんじゃ", u"パン",   u"おまつり", u"こおり", u"火山"};
const char16_t* const kTail[] = {u"のはなし",   u"ものがたり", u"ずかん",   u"のふしぎ", u"たんけん", u"のれきし",
                                 u"をつくろう", u"とあそぼう", u"のくらし", u"だいすき", u"じてん",   u"のなぞ"};
const char16_t* const kFamily[] = {u"山田", u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤", u"渡辺", u"中村",
                                   u"小林", u"加藤", u"吉田", u"山本", u"松本", u"井上", u"木村", u"林"};
const char16_t* const kGiven[] = {u"太郎", u"花子", u"一郎", u"美咲",   u"健太", u"さくら",
                                  u"翔",   u"陽菜", u"大輔", u"あおい", u"蓮",   u"結衣"};
const char16_t* const kKeyword[] = {u"動物",   u"植物",   u"宇宙", u"歴史", u"料理", u"スポーツ", u"音楽", u"昔話",
                                    u"乗り物", u"からだ", u"環境", u"地理", u"工作", u"ことば",   u"数学"};
const char16_t* const kPublisher[] = {u"ぼくら書房", u"あおぞら出版", u"こども社",
                                      u"みどり書店", u"ひかり館",     u"つばさ出版"};

template <size_t N>
QString pick(const char16_t* const (&words)[N], QRandomGenerator& rng) {
    return QString::fromUtf16(words[rng.bounded(quint32(N))]);
}

// Kanji strung in pairs into the long tail of title words (none of them in a measured word).
const char16_t kTailKanji[] = u"日月火水木金土花草雨雪風雲光音色白黒赤青緑春夏秋冬朝夜王町村道家門力紙文字絵歌話語書読"
                              u"友親新古長高強美楽安明百千万会社世界平和食体育球島湖谷岩砂氷炎雷電車船橋駅旅数算理科"
                              u"技機化歴史神宝玉命愛夢鏡剣城鬼姫祭薬医森林星石心手目天地人子本学生国小年時大";

// The words after a title's lead: the nouns above, the commonest first, then a long tail of
// kanji pairs; drawn with weight 1 / (rank + 2), so that a few words are in many titles and
// most in a few, as in a real catalogue.
class TitleWords {
public:
    explicit TitleWords(quint32 seed) {
        QRandomGenerator rng(seed ^ 0x5eedu);
        for (const char16_t* w : kNoun) mWords << QString::fromUtf16(w);
        const int kanji = int(std::size(kTailKanji)) - 1;
        while (mWords.size() < 4000)
            mWords << QString(QChar(kTailKanji[rng.bounded(kanji)])) + QChar(kTailKanji[rng.bounded(kanji)]);
        double sum = 0;
        for (int r = 0; r < mWords.size(); ++r) mCum.push_back(sum += 1.0 / (r + 2.0));
        for (double& c : mCum) c /= sum;
    }
    const QString& draw(QRandomGenerator& rng) const {
        const auto at = std::upper_bound(mCum.begin(), mCum.end(), rng.generateDouble()) - mCum.begin();
        return mWords[std::min(int(at), int(mWords.size()) - 1)];
    }

private:
    QStringList mWords;
    std::vector<double> mCum;
};

struct Options {
    int records, copies, runs, jobs;
    quint32 seed;
    bool explain;  // print each search's plan with its times
    QString templ;
};

Options parse() {
    const auto a = bench::intArgs({{QStringLiteral("records"), 200000},
                                   {QStringLiteral("copies"), -1},  // 3 for every 2 records
                                   {QStringLiteral("runs"), 30},
                                   {QStringLiteral("jobs"), 4},
                                   {QStringLiteral("seed"), 20260401},
                                   {QStringLiteral("explain"), 0}});
    const int records = a[QStringLiteral("records")], copies = a[QStringLiteral("copies")];
    return {records,
            copies < 0 ? int(qint64(records) * 3 / 2) : copies,
            a[QStringLiteral("runs")],
            std::max(1, a[QStringLiteral("jobs")]),
            quint32(a[QStringLiteral("seed")]),
            a[QStringLiteral("explain")] != 0,
            bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"))};
}

// The library's normalisation rules, read once for the whole catalogue.
struct Rules {
    QList<TExpressionRecord> expressions;
    QString delstr;
} gRules;

void readRules(db::Connection& con) {
    db::Query q(con);
    q.openSql(QStringLiteral(
        "select d_name, r_name from m_kind_expression where lib_id = '001' and use_flg = 1 order by id"));
    for (; !q.eof(); q.next())
        gRules.expressions.append({q.str(QStringLiteral("d_name")), q.str(QStringLiteral("r_name"))});
    gRules.delstr = cfGetM_Library(true).str(QStringLiteral("delstr"));
}

// A key column as the registration builds it: each item normalised, in backquotes. The
// generated items repeat (a few tens of thousands of titles), so each is normalised once.
QString key(const QStringList& items) {
    static QHash<QString, QString> made;
    QString k;
    for (const QString& s : items) {
        if (s.isEmpty()) continue;
        if (const auto it = made.constFind(s); it != made.cend()) {
            k += *it;
            continue;
        }
        const QString one = cfKeyWord(cfMkStrWith(s, gRules.expressions, gRules.delstr));
        if (made.size() < 200000) made.insert(s, one);
        k += one;
    }
    return k;
}

// Rows go in a few thousand at a time, each column as one bound text of its values (an
// array on the server), so the statement has a parameter per column, not per value; the
// batches are written on connections of their own while the next ones are made.
class Batch {
public:
    // columns: name and its SQL type.
    Batch(db::Connection& c, const QString& table, const QList<QPair<QString, QString>>& columns, int workers)
        : mValues(columns.size()), mLoad(c.connectionString(), sql(table, columns), workers) {}
    void add(const QVariantList& row) {
        for (int c = 0; c < mValues.size(); ++c)
            mValues[c] << (row[c].isNull() ? QString(QChar(0x1E)) : row[c].toString());
        if (++mRows >= 5000) flush();
    }
    // The rows added, written.
    void finish() {
        flush();
        mLoad.finish();
    }

private:
    static QString sql(const QString& table, const QList<QPair<QString, QString>>& columns) {
        QStringList names, arrays;
        for (int c = 0; c < columns.size(); ++c) {
            names << columns[c].first;
            arrays << QStringLiteral("string_to_array(:c%1, chr(31), chr(30))::%2[]").arg(c).arg(columns[c].second);
        }
        return QStringLiteral("insert into %1 (%2) select * from unnest(%3)")
            .arg(table, names.join(QStringLiteral(", ")), arrays.join(QStringLiteral(", ")));
    }
    void flush() {
        if (mRows == 0) return;
        QVariantMap binds;
        for (int c = 0; c < mValues.size(); ++c) {
            binds.insert(QStringLiteral("c%1").arg(c), mValues[c].join(QChar(0x1F)));
            mValues[c].clear();
        }
        mLoad.add(std::move(binds));
        mRows = 0;
    }
    QVector<QStringList> mValues;
    int mRows = 0;
    bench::ParallelLoad mLoad;
};

QString isbn10(int n) {
    return QStringLiteral("4-%1-%2-X").arg(n / 10000, 5, 10, QLatin1Char('0')).arg(n % 10000, 4, 10, QLatin1Char('0'));
}
QString isbn13(int n) { return QStringLiteral("978%1X").arg(n, 9, 10, QLatin1Char('0')); }

void generate(db::Connection& con, const Options& o) {
    db::Query q(con);
    q.execSql(QStringLiteral("delete from rental; delete from reserve; delete from book_local; delete from book_writer;"
                             " delete from book_keyword; delete from book"));
    // The rows go into the bare tables; their indexes are made afterwards, several at once
    // (kept up row by row, the trigram and piece indexes took most of the time).
    QStringList indexes = bench::dropIndexes(con, QStringLiteral("book"));
    indexes += bench::dropIndexes(con, QStringLiteral("book_local"));
    readRules(con);
    QElapsedTimer phase;
    phase.start();
    QRandomGenerator rng(o.seed);
    const TitleWords titleWords(o.seed);
    const int rareEvery = std::max(1, o.records / 10);  // about 10 records
    {
        auto col = [](const char* name, const char* type) {
            return qMakePair(QLatin1String(name), QLatin1String(type));
        };
        Batch books(con, QStringLiteral("book"),
                    {col("book_id", "integer"), col("title1", "text"), col("sub_title", "text"), col("publica", "text"),
                     col("pubyear", "text"), col("writerlist", "text"), col("keyword", "text"), col("isbn", "text"),
                     col("isbn13", "text"), col("jpno", "text"), col("sk_title", "text"), col("sk_auth", "text"),
                     col("sk_keyword", "text"), col("sk_publica", "text"), col("valid_flg", "smallint")},
                    o.jobs);
        for (int i = 1; i <= o.records; ++i) {
            QString title = pick(kLead, rng) + titleWords.draw(rng);
            if (i % 10 == 0)
                title += QStringLiteral("のひみつ");  // about 20,000 records
            else
                title += pick(kTail, rng);
            if (i % 200 == 7) title = QStringLiteral("きょうりゅう") + title;          // about 1,000
            if (i % rareEvery == 3) title = QStringLiteral("ふしぎな灯台と") + title;  // about 10
            const QString sub =
                rng.bounded(3) == 0 ? QString::number(1 + rng.bounded(12)) + QStringLiteral("巻") : QString();
            QString family = pick(kFamily, rng);
            if (i % 200 == 17) family = QStringLiteral("鷲尾");  // about 1,000
            const QString given = pick(kGiven, rng);
            const QString author = family + QStringLiteral("　") + given;
            QStringList keywords = {pick(kKeyword, rng)};
            if (i % 200 == 7) keywords << QStringLiteral("恐竜");  // a two-character word, about 1,000
            if (i % 200 == 11) keywords << QStringLiteral("鯨");   // a one-character word, about 1,000
            const QString publisher = pick(kPublisher, rng);
            books.add({i, title, sub.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(sub), publisher,
                       QString::number(1990 + rng.bounded(35)), author + QStringLiteral("／作"),
                       keywords.join(QStringLiteral("　")), isbn10(i), isbn13(i),
                       QStringLiteral("ZZ%1").arg(i, 8, 10, QLatin1Char('0')), key({title, sub}),
                       key({author, family + given}), key(keywords), key({publisher}), 1});
        }
        books.finish();
        Batch copies(con, QStringLiteral("book_local"),
                     {col("lib_id", "text"), col("accn", "text"), col("book_id", "integer"),
                      col("valid_flg", "smallint"), col("hon_possess_id", "text"), col("open_flg", "smallint"),
                      col("loss_id", "text"), col("ren_id", "text"), col("askmarc_str", "text"),
                      col("unknown_flg", "smallint"), col("lost_id", "smallint")},
                     o.jobs);
        for (int n = 1; n <= o.copies; ++n) {
            // Every record a copy, the first ones a second copy as well.
            const int book = n <= o.records ? n : 1 + (n - o.records - 1) % o.records;
            const quint32 r = rng.bounded(100);
            copies.add({QStringLiteral("001"), QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')), book, 1,
                        r < 80 ? QStringLiteral("01") : QStringLiteral("02"), r == 99 ? 1 : 0,
                        r >= 97 && r < 99 ? QVariant(QStringLiteral("01")) : QVariant(QMetaType::fromType<QString>()),
                        r < 5 ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("913 ヤ %1").arg(book % 10),
                        0, 0});
        }
        copies.finish();
    }
    // A few copies borrowed from other schools, some of them returned.
    q.execSql(QStringLiteral("insert into ill_borrow (id, brw_status) select g, case when g % 3 = 0 then 2 else 1 end"
                             " from generate_series(1, 200) g"));
    q.execSql(QStringLiteral("insert into ill_borrow_book (id, detailno, accn, brw_read, ret_read)"
                             " select g, 1, lpad((g * 97)::text, 8, '0'), 1, case when g % 5 = 0 then 1 else 0 end"
                             " from generate_series(1, 200) g"));
    const double loaded = double(phase.restart()) / 1000.0;
    bench::execParallel(con.connectionString(), indexes, o.jobs,
                        {QStringLiteral("set maintenance_work_mem = '256MB'")});
    const double indexed = double(phase.restart()) / 1000.0;
    q.execSql(QStringLiteral("vacuum analyze"));
    std::printf("search: rows loaded in %.1f s, %d indexes made in %.1f s (%d at once), vacuum and analyze %.1f s\n",
                loaded, int(indexes.size()), indexed, o.jobs, double(phase.elapsed()) / 1000.0);
}

struct Search {
    const char* name;
    std::function<TBookFindCond(bool pieceKeys)> cond;
    double goal;   // ms, 0: none
    int goalUpTo;  // the goal holds up to this many records (0: at every size)
};

std::function<TBookFindCond(bool)> words(const char* column, const char16_t* text, int kind) {
    return [=](bool pieceKeys) {
        TBookFindCond c;
        c.pieceKeys = pieceKeys;
        c.addWordRow(QLatin1String(column), cfSplitFindWords(QString::fromUtf16(text)), kind);
        return c;
    };
}

// The library and the condition's values bound to a statement made from the condition.
void bindCond(db::Query& q, const TBookFindCond& c) {
    q.bind(QStringLiteral("lib_id"), pstrLibCode);
    q.bind(c.params);
}

int bareCount(db::Connection& con, const TBookFindCond& c) {
    db::Query q(con);
    q.setSql(QStringLiteral("select count(distinct book.book_id) ") + cfBookFindFromWhere(c.sql));
    bindCond(q, c);
    q.open();
    return q.i32(QStringLiteral("count"));
}

// The count with the indexes of book set aside: what the condition itself selects (given
// its plain form, the LIKEs alone).
int scanCount(db::Connection& con, const TBookFindCond& c) {
    db::Transaction t(con);
    db::Query q(con);
    q.execSql(QStringLiteral("set local enable_bitmapscan = off"));
    q.execSql(QStringLiteral("set local enable_indexscan = off"));
    const int n = bareCount(con, c);
    t.commit();
    return n;
}

void printPlan(db::Connection& con, const TBookFindCond& c) {
    db::Transaction rolledBack(con);  // explain analyze inserts the rows
    db::Query q(con);
    q.execSql(QStringLiteral("set local jit = off"));  // as the fill runs
    q.setSql(QStringLiteral("explain (analyze, buffers) ") + cfBookFindFillSql(c.sql));
    bindCond(q, c);
    q.bind(QStringLiteral("client_key"), QStringLiteral("BENCH-PLAN"));
    q.open();
    for (; !q.eof(); q.next()) std::printf("    %s\n", qPrintable(q.value(0).toString()));
}

// The ways the plan reads book: its indexes, or a scan of the whole table.
QString accessPath(db::Connection& con, const TBookFindCond& c) {
    db::Query q(con);
    q.setSql(QStringLiteral("explain select count(distinct book.book_id) ") + cfBookFindFromWhere(c.sql));
    bindCond(q, c);
    q.open();
    static const QRegularExpression index(
        QStringLiteral("(?:Index Scan on|Index Scan using|Index Only Scan using) (book_[a-z0-9_]+)"));
    QStringList used;
    for (; !q.eof(); q.next()) {
        const QString line = q.value(0).toString();
        QString what;
        if (const QRegularExpressionMatch m = index.match(line);
            m.hasMatch() && !m.captured(1).startsWith(QLatin1String("book_local")))
            what = m.captured(1);
        else if (line.contains(QLatin1String("Seq Scan on book ")))
            what = QStringLiteral("a scan of book");
        if (!what.isEmpty() && !used.contains(what)) used << what;
    }
    return used.isEmpty() ? QStringLiteral("book read by its key") : used.join(QStringLiteral(", "));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    const Options o = parse();
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    int rc = 0;
    try {
        bench::Database database(QStringLiteral("bench_search"), o.templ);
        db::Connection con;
        con.open(database.connectionString());
        pconMain = &con;
        pstrLibCode = QStringLiteral("001");
        QElapsedTimer made;
        made.start();
        generate(con, o);
        const int copies = cfGetSqlValue(QStringLiteral("book_local")).toInt();
        std::printf("search: %d records, %d copies, %d runs each, seed %u (generated in %.0f s)\n", o.records, copies,
                    o.runs, o.seed, double(made.elapsed()) / 1000.0);

        // A record in the middle of the catalogue with a copy that may be found.
        const QString someIsbn =
            cfGetSqlValue(
                QString(),
                QStringLiteral("select isbn from book where book_id = (select min(book_id) from book_local"
                               " where book_id > :mid and valid_flg = 1 and open_flg = 0 and loss_id is null)"),
                {{QStringLiteral("mid"), o.records / 2}})
                .toString();
        const Search searches[] = {
            {"title word, about 10 records", words("book.sk_title", u"ふしぎな灯台", 2), 0, 0},
            {"title word, 1 record in 200", words("book.sk_title", u"キョウリュウ", 2), 50, 200000},
            {"title word, 1 record in 10", words("book.sk_title", u"ひみつ", 2), 0, 0},
            {"two title words (AND)", words("book.sk_title", u"きょうりゅう　ひみつ", 2), 0, 0},
            {"title begins with, 1 in 200", words("book.sk_title", u"きょうりゅう", 1), 50, 200000},
            {"author begins with, 1 in 16", words("book.sk_auth", u"山田", 1), 0, 0},
            {"author begins with, 2 characters, 1 in 200", words("book.sk_auth", u"鷲尾", 1), 50, 200000},
            {"author begins with, 1 character, 1 in 200", words("book.sk_auth", u"鷲", 1), 50, 200000},
            {"2-character keyword, 1 in 200", words("book.sk_keyword", u"恐竜", 2), 50, 200000},
            {"2-character keyword begins with, 1 in 200", words("book.sk_keyword", u"恐竜", 1), 50, 200000},
            {"1-character keyword, 1 in 200", words("book.sk_keyword", u"鯨", 2), 50, 200000},
            {"ISBN, exact",
             [someIsbn](bool) {
                 TBookFindCond c;
                 const QString p = c.bind(someIsbn);
                 c.sql = QStringLiteral(" and (book.isbn = %1 or book.isbn13 = %1) ").arg(p);
                 return c;
             },
             10, 0},
        };
        const QString ws = QStringLiteral("BENCH-SEARCH");
        for (const Search& s : searches) {
            // Each case's first fill replaces the previous case's rows (up to 200,000 at 2,000,000
            // records), as a librarian's next search does; it is one of the warm-up rounds.
            const TBookFindCond c = s.cond(true);
            std::vector<double> fillMs, bareMs;
            int found = -1, bare = -1;
            for (int i = 0; i < o.runs + 2; ++i) {
                QElapsedTimer t;
                t.start();
                cpFillBookFindList(c, ws);
                found = cfCountBookFindList(ws);
                const double f = double(t.nsecsElapsed()) / 1e6;
                t.start();
                bare = bareCount(con, c);
                const double b = double(t.nsecsElapsed()) / 1e6;
                if (i >= 2) {  // two warm-up rounds
                    fillMs.push_back(f);
                    bareMs.push_back(b);
                }
            }
            // The plain condition (no piece keys, as the search was before them), filled the same way.
            const TBookFindCond plain = s.cond(false);
            std::vector<double> plainMs;
            for (int i = 0; i < std::max(3, o.runs / 5); ++i) {
                QElapsedTimer t;
                t.start();
                cpFillBookFindList(plain, ws);
                cfCountBookFindList(ws);
                plainMs.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            const int scanned = scanCount(con, plain);
            std::printf("%s: %d records found (bare count %d, plain condition without indexes %d: %s); served by %s\n",
                        s.name, found, bare, scanned, found == bare && bare == scanned ? "identical" : "DIFFERENT",
                        qPrintable(accessPath(con, c)));
            if (found != bare || bare != scanned) rc = 1;
            const double bm = bench::percentile(bareMs, 0.5);
            bench::line("  fill + count", fillMs, bm);
            bench::line("  bare count(distinct book_id)", bareMs, bm);
            bench::line("  fill + count, plain condition", plainMs, bm);
            if (o.explain) printPlan(con, c);
            // The 50 ms goals are for about 1,000 hits (1 in 200 of 200,000 records).
            if (s.goal > 0 && (s.goalUpTo == 0 || o.records <= s.goalUpTo))
                std::printf("  goal: fill + count under %.0f ms: median %.1f ms, p99 %.1f ms (%s)\n", s.goal,
                            bench::percentile(fillMs, 0.5), bench::percentile(fillMs, 0.99),
                            bench::percentile(fillMs, 0.5) <= s.goal ? "met" : "MISSED");
        }
        db::Query cleanup(con);
        cleanup.execSql(QStringLiteral("delete from tmp_book_find_list"));
        pconMain = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
