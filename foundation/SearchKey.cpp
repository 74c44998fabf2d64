/*
 * Folds text into one search form and keeps nine key lists per book built from it, so that a LIKE
 * pattern can find a word by its start, middle, end or whole. The folding is done by normalise;
 * its callers differ in where the replacement rules and delete characters come from: a fresh read,
 * a captured copy, the globals or the caller's own connection. Rebuilding keys goes page by page:
 * read the books, read their child rows, compose in memory, write back in one statement. Stored
 * keys and searched words must be folded by the same rules, or they no longer meet. The rules
 * belong to pstrLibCode, which has to be set before they are read.
 */
#include "foundation/SearchKey.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

// Used by cfMkStr2 alone. Neither cache records its library, so a change of pstrLibCode needs a
// call with reload.
QString mCutList;
QList<TExpressionRecord> mExpression;

// The order here is the order of the entries in the key. The names go into the select as they
// stand, so each must be a column of book.
const QStringList C_ARY_SKTITLE = {
    QStringLiteral("title1"),      QStringLiteral("title1_yomi"),    QStringLiteral("title_kanji"),
    QStringLiteral("sub_title"),   QStringLiteral("sub_title_yomi"), QStringLiteral("serise"),
    QStringLiteral("serise_yomi"), QStringLiteral("serise2"),        QStringLiteral("serise2_yomi"),
    QStringLiteral("serise3"),     QStringLiteral("serise3_yomi"),   QStringLiteral("chuki"),
    QStringLiteral("naiyou"),      QStringLiteral("naiyou_yomi")};
const QStringList C_ARY_SKPUBLICA = {QStringLiteral("publica"), QStringLiteral("publica_yomi"),
                                     QStringLiteral("hanbaisya"), QStringLiteral("hanbaisya_yomi")};
const QStringList C_ARY_SKNAIYOU = {QStringLiteral("naiyou"), QStringLiteral("naiyou_yomi")};
const QStringList C_ARY_SKINTRODUCTION = {QStringLiteral("introduction")};

namespace {

// The order by id matters: the rules are applied one after another, so a later rule works on the
// result of the earlier ones.
QList<TExpressionRecord> readExpressions() {
    QList<TExpressionRecord> rules;
    auto q = cfMkQuery();
    q->addLine(QStringLiteral("select id,d_name,r_name "));
    q->addLine(QStringLiteral("  from m_kind_expression "));
    q->addLine(QStringLiteral(" where lib_id = :lib_id"));
    q->addLine(QStringLiteral("   and use_flg = 1"));
    q->addLine(QStringLiteral(" order by id"));
    q->bind(QStringLiteral("lib_id"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) rules.append({q->str(QStringLiteral("d_name")), q->str(QStringLiteral("r_name"))});
    return rules;
}

// Without a library row the result is empty and normalise deletes nothing but the blanks.
QString libraryDelstr(bool requery) {
    db::Table& lib = cfGetM_Library(requery);
    return lib.eof() ? QString() : lib.str(QStringLiteral("delstr"));
}

QString normalise(const QString& text, const QList<TExpressionRecord>& rules, const QString& delstr) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s = s.toUpper();
    s = cfHankToZen(s);
    s = cfKanaToHira(s);
    // An empty d_name has to be skipped: QString::replace would insert r_name around every
    // character.
    for (const TExpressionRecord& r : rules)
        if (!r.d_name.isEmpty()) s.replace(r.d_name, r.r_name);
    // The delete characters are brought to full-width upper case like the text; a half-width "-"
    // would not be found in it otherwise.
    const QString cut = cfHankToZen(cfZenToHank(delstr).toUpper());
    // Steps by whole characters: a surrogate pair is removed as a unit, since removing its halves
    // one by one would damage other characters that share a half.
    for (int i = 0; i < cut.size();) {
        const int n = (cut.at(i).isHighSurrogate() && i + 1 < cut.size()) ? 2 : 1;
        s.remove(cut.mid(i, n));
        i += n;
    }
    // Comes last, so the rules can still match text with blanks, and blanks brought in by an
    // r_name go too.
    s.remove(u'　');
    return s;
}

}  // namespace

QString cfMkStrWith(const QString& text, const QList<TExpressionRecord>& rules, const QString& delstr) {
    return normalise(text, rules, delstr);
}

// Only the rules are queried at each call; the delete characters come from the settings cache
// without a re-read.
QString cfMkStr(const QString& text) { return normalise(text, readExpressions(), libraryDelstr(false)); }

// Both captures are filled when the reader is made, not when it is called. It owns its copies, so
// it may outlive this call, but it does not notice later changes to the rules.
std::function<QString(const QString&)> cfMkStrReader() {
    return [rules = readExpressions(), delstr = libraryDelstr(false)](const QString& text) {
        return normalise(text, rules, delstr);
    };
}

QString cfMkStr2(const QString& text, bool reload) {
    if (reload) {
        mCutList = libraryDelstr(true);
        mExpression.clear();
    }
    // An empty list counts as not loaded, so a library without rules is queried again at each
    // call.
    if (mExpression.isEmpty()) mExpression = readExpressions();
    return normalise(text, mExpression, mCutList);
}

// The backquotes mark where an entry starts and ends; the LIKE patterns rely on them. Two entries
// in a row read `Ａ``Ｂ`.
QString cfKeyWord(const QString& word) { return QLatin1Char('`') + word + QLatin1Char('`'); }

// A backquote directly beside the word ties it to that edge of an entry; a % between them leaves
// the edge open. For the entry `ＡＢＣ`, mode 1 with ＡＢ gives %`ＡＢ%`% and matches, mode 3 with ＢＣ
// gives %`%ＢＣ`% and matches, while mode 4 with ＡＢ gives %`ＡＢ`% and does not.
QString cfMkLikePattern(const QString& word, int mode) {
    QString prefix;
    QString suffix;
    switch (mode) {
    case 1:
        prefix = QStringLiteral("%`");
        suffix = QStringLiteral("%`%");
        break;
    case 2:
        prefix = QStringLiteral("%`%");
        suffix = QStringLiteral("%`%");
        break;
    case 3:
        prefix = QStringLiteral("%`%");
        suffix = QStringLiteral("`%");
        break;
    case 4:
        prefix = QStringLiteral("%`");
        suffix = QStringLiteral("`%");
        break;
    default:
        return QString();
    }
    // Only the word is escaped; the % signs around it must stay wildcards.
    return prefix + cfLikeEscape(word) + suffix;
}

// A pattern of a known mode always holds its backquotes, so an empty one can only mean an unknown
// mode. The leading blank lets the result follow a column name directly.
QString cfMkLikeWord(const QString& word, int mode) {
    const QString p = cfMkLikePattern(word, mode);
    return p.isEmpty() ? QString() : QStringLiteral(" like ") + cfAddQuote(p);
}

namespace {

// What the nine keys of one book are made of: its own columns and its child rows in seq order.
struct TKeySource {
    QHash<QString, QString> book;                                 // empty: no such book
    QList<QPair<QString, QString>> keywords, writers, studylist;  // key and reading key / title and reading
    QStringList aboutwriter;
};

// Each member is a run of cfKeyWord entries and ends up in the sk_ column that writeKeys pairs it
// with.
struct TSearchKeys {
    QString title, publica, keyword, auth, studylist, naiyou, introduction, aboutwriter, kenmei;
};

// naiyou and naiyou_yomi stand in both the title and the naiyou list, so duplicates are dropped to
// select each column once. The three names added at the end serve the auth and kenmei keys.
const QStringList& bookKeyColumns() {
    static const QStringList cols = [] {
        QStringList c;
        for (const QStringList* l : {&C_ARY_SKTITLE, &C_ARY_SKPUBLICA, &C_ARY_SKNAIYOU, &C_ARY_SKINTRODUCTION})
            for (const QString& n : *l)
                if (!c.contains(n)) c << n;
        c << QStringLiteral("writer_kanji") << QStringLiteral("keyword") << QStringLiteral("keyword_yomi");
        return c;
    }();
    return cols;
}

// Texts of the book, the study list and the writer notes go through norm here. Keywords and writer
// names are read from key columns and are taken as they are. Example: title1 "Ab" and title1_yomi
// "あぶ", with the other columns empty and no rule touching them, give the title key `ＡＢ``あぶ`.
TSearchKeys composeKeys(const TKeySource& src, const std::function<QString(const QString&)>& norm) {
    auto normalisedList = [&](const QStringList& columns) {
        QString key;
        for (const QString& c : columns) {
            const QString v = src.book.value(c);
            // The test is on the raw text, so a value made up only of delete characters still adds
            // an empty entry.
            if (!v.isEmpty()) key += cfKeyWord(norm(v));
        }
        return key;
    };
    TSearchKeys k;
    k.title = normalisedList(C_ARY_SKTITLE);
    k.publica = normalisedList(C_ARY_SKPUBLICA);
    k.naiyou = normalisedList(C_ARY_SKNAIYOU);
    k.introduction = normalisedList(C_ARY_SKINTRODUCTION);
    k.kenmei = normalisedList({QStringLiteral("keyword"), QStringLiteral("keyword_yomi")});
    // Both halves of a keyword are written even when empty, unlike the writers below.
    for (const auto& [key, yomi] : src.keywords) k.keyword += cfKeyWord(key) + cfKeyWord(yomi);
    for (const auto& [name, yomi] : src.writers)
        for (const QString& v : {name, yomi})
            if (!v.isEmpty()) k.auth += cfKeyWord(v);
    // Tested after folding, so a name that folds to nothing adds no entry.
    const QString kanji = norm(src.book.value(QStringLiteral("writer_kanji")));
    if (!kanji.isEmpty()) k.auth += cfKeyWord(kanji);
    for (const auto& [title, yomi] : src.studylist)
        for (const QString& v : {title, yomi})
            if (!v.isEmpty()) k.studylist += cfKeyWord(norm(v));
    for (const QString& v : src.aboutwriter)
        if (!v.isEmpty()) k.aboutwriter += cfKeyWord(norm(v));
    // An empty list is written as the empty text, not NULL.
    for (QString* v : {&k.title, &k.publica, &k.keyword, &k.auth, &k.studylist, &k.naiyou, &k.introduction,
                       &k.aboutwriter, &k.kenmei})
        if (v->isNull()) *v = QStringLiteral("");
    return k;
}

// The child rows of the keys: part 1 keywords, 2 writers, 3 study list, 4 about the writer.
QString childKeySql(const QString& where) {
    // One arg call fills all four %1, so the caller's condition applies to each table. The first
    // select names the columns for the whole union, and the null in the last keeps the column
    // count equal. The part numbers must agree with addChildKey, and sorting by seq fixes the
    // order of the entries.
    return QStringLiteral(
               "select book_id, 1 as part, seq, keyword_key as a, keyword_yomi_key as b from book_keyword where %1"
               " union all select book_id, 2, seq, writer_name_key, writer_namey_key from book_writer where %1"
               " union all select book_id, 3, seq, title, title_yomi from book_studylist where %1"
               " union all select book_id, 4, seq, aboutwriter, null from book_aboutwriter where %1"
               " order by book_id, part, seq")
        .arg(where);
}

// The default branch takes part 4, which has no reading, so b is ignored there.
void addChildKey(TKeySource& src, int part, const QString& a, const QString& b) {
    switch (part) {
    case 1:
        src.keywords.append({a, b});
        break;
    case 2:
        src.writers.append({a, b});
        break;
    case 3:
        src.studylist.append({a, b});
        break;
    default:
        src.aboutwriter.append(a);
        break;
    }
}

// The nine keys of the books in one statement.
void writeKeys(db::Connection& conn, const QList<QPair<int, TSearchKeys>>& keys) {
    // The one-letter names must match the column list of json_to_recordset in the update; a new
    // key needs a change in both and in the set list.
    QJsonArray rows;
    for (const auto& [id, k] : keys)
        rows.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("t"), k.title},
                                {QStringLiteral("p"), k.publica},
                                {QStringLiteral("k"), k.keyword},
                                {QStringLiteral("a"), k.auth},
                                {QStringLiteral("s"), k.studylist},
                                {QStringLiteral("n"), k.naiyou},
                                {QStringLiteral("i"), k.introduction},
                                {QStringLiteral("w"), k.aboutwriter},
                                {QStringLiteral("m"), k.kenmei}});
    db::Query u(conn);
    // The join on book_id touches only books present in the JSON. The whole page travels as one
    // bound value, so quotes in a title need no escaping in the SQL.
    u.setSql(QStringLiteral("update book b set sk_title = v.t, sk_publica = v.p, sk_keyword = v.k, sk_auth = v.a,"
                            " sk_studylist = v.s, sk_naiyou = v.n, sk_introduction = v.i, sk_aboutwriter = v.w,"
                            " sk_kenmei = v.m from json_to_recordset(cast(:rows as json)) as v(id int, t text, p text,"
                            " k text, a text, s text, n text, i text, w text, m text) where b.book_id = v.id"));
    u.bind(QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    u.exec();
}

}  // namespace

void cpUpdSearchKeyWord(int bookId, const std::function<QString(const QString&)>& mkStr) {
    cpUpdSearchKeyWords(*pconMain, {bookId}, mkStr);
}

void cpUpdSearchKeyWords(db::Connection& conn, const QList<int>& bookIds,
                         const std::function<QString(const QString&)>& mkStr) {
    if (bookIds.isEmpty()) return;
    // Without a normaliser the library's rules are read once, on this connection.
    std::function<QString(const QString&)> norm = mkStr;
    if (!norm) {
        QList<TExpressionRecord> rules;
        db::Query q(conn);
        // The same selection and order as readExpressions, but on conn, so changes made earlier in
        // the caller's transaction count.
        q.setSql(QStringLiteral(
            "select d_name, r_name from m_kind_expression where lib_id = :lib and use_flg = 1 order by id"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        for (; !q.eof(); q.next()) rules.append({q.str(QStringLiteral("d_name")), q.str(QStringLiteral("r_name"))});
        q.setSql(QStringLiteral("select delstr from m_library where id = :lib"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        // The capture copies delstr at once, because q ends with this block while norm lives on.
        norm = [rules, delstr = q.eof() ? QString() : q.str(QStringLiteral("delstr"))](const QString& v) {
            return normalise(v, rules, delstr);
        };
    }
    // Limits the memory and the size of one update: 2500 ids run as pages of 1000, 1000 and 500.
    constexpr qsizetype kPage = 1000;
    for (qsizetype from = 0; from < bookIds.size(); from += kPage) {
        QStringList ids;
        for (qsizetype i = from; i < std::min(bookIds.size(), from + kPage); ++i) ids << QString::number(bookIds.at(i));
        // A PostgreSQL array literal such as {3,7,12}, bound as a single value, so the statement
        // text is the same for any number of ids.
        const QString idArray = QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
        const QString where = QStringLiteral("book_id = any(cast(:ids as int[]))");
        QHash<int, TKeySource> sources;
        {
            db::Query q(conn);
            q.setSql(QStringLiteral("select book_id, ") + bookKeyColumns().join(QStringLiteral(", ")) +
                     QStringLiteral(" from book where ") + where);
            q.bind(QStringLiteral("ids"), idArray);
            q.open();
            for (; !q.eof(); q.next()) {
                // Creates the entry on first sight. An id given twice within a page still yields
                // one row and one entry.
                TKeySource& src = sources[q.i32(QStringLiteral("book_id"))];
                for (const QString& c : bookKeyColumns()) src.book.insert(c, q.str(c));
            }
        }
        // None of the page's ids exist; later pages may still have some.
        if (sources.isEmpty()) continue;
        {
            db::Query q(conn);
            q.setSql(childKeySql(where));
            q.bind(QStringLiteral("ids"), idArray);
            q.open();
            for (; !q.eof(); q.next()) {
                // Uses find, not the subscript, so a child row without a book read above cannot
                // create an empty book.
                auto it = sources.find(q.i32(QStringLiteral("book_id")));
                if (it != sources.end())
                    addChildKey(*it, q.i32(QStringLiteral("part")), q.str(QStringLiteral("a")),
                                q.str(QStringLiteral("b")));
            }
        }
        QList<QPair<int, TSearchKeys>> keys;
        // The hash gives no fixed order, which does no harm as the update matches rows by id.
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) keys.append({it.key(), composeKeys(*it, norm)});
        writeKeys(conn, keys);
    }
}

}  // namespace bokla
