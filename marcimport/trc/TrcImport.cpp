/*
 * Imports the titles and copies held in a workstation's work tables into the catalogue, inside one
 * transaction. Titles are taken in work-number order, 500 to a page: those whose accession and
 * MARC numbers meet nothing are gathered and inserted together, the others go through the update
 * rules one at a time, and under the book-only policy all of them do. Written titles are flagged
 * and at the end removed from the work tables, while refused ones stay there. The import does not
 * call the pre-checks itself, so the caller must run them beforehand.
 */
#include "marcimport/trc/TrcImport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla::trc {

namespace {

// A function-local static, so it exists as soon as the setter or the import asks for it. It stays
// empty until a hook is set, which is why the import tests it before calling.
std::function<void(int)>& titleHook() {
    static std::function<void(int)> h;
    return h;
}

// The copies of the list that count: this workstation's, of the library, not excluded.
const QString kListed = QStringLiteral("client_key = :ck and lib_id = :lib and coalesce(torikomi_flg, 0) <> -1");

// Runs one or more statements with named parameters. Parameters the text does not name are
// skipped, so callers can pass the full map from keys() or localParams() to any statement. open
// must be true when rows are read back, for "insert ... returning" too.
QueryPtr run(const QString& sql, const QVariantMap& params, bool open) {
    QueryPtr q = open ? cfMkQuery() : cfMkUpdQuery();
    q->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        if (q->hasParameter(it.key())) q->bind(it.key(), it.value());
    if (open)
        q->open();
    else
        q->exec();
    return q;
}

int count(const QString& sql, const QString& ck, const QString& lib) {
    return run(sql, {{QStringLiteral("ck"), ck}, {QStringLiteral("lib"), lib}}, true)->value(0).toInt();
}

// The columns of target that work has too, in target's order, without those named.
QStringList shared(const QString& target, const QString& work, const QStringList& without) {
    // Kept for the life of the process, as the same pairs are asked for repeatedly; a column added
    // to a table meanwhile is not noticed.
    static QHash<QString, QStringList> cache;
    const QString key = target + QLatin1Char('/') + work;
    if (!cache.contains(key)) {
        QueryPtr q = run(QStringLiteral("select t.column_name from information_schema.columns t"
                                        "  join information_schema.columns w on w.table_schema = t.table_schema"
                                        "   and w.table_name = :work and w.column_name = t.column_name"
                                        " where t.table_schema = current_schema() and t.table_name = :target"
                                        " order by t.ordinal_position"),
                         {{QStringLiteral("target"), target}, {QStringLiteral("work"), work}}, true);
        QStringList cols;
        for (; !q->eof(); q->next()) cols << q->str(QStringLiteral("column_name"));
        cache.insert(key, cols);
    }
    QStringList cols = cache.value(key);
    for (const QString& w : without) cols.removeAll(w);
    return cols;
}

using TMkStr = std::function<QString(const QString&)>;

// One title on its way into the catalogue. workId is its number in the work tables, not the
// catalogue's book_id. mkStr points to a function owned by cfTrcImport, which outlives it, and
// stays null where only the parameters are wanted.
struct TTitle {
    QString ck, lib;
    int workId = 0;
    QString accn, jpno;
    const TMkStr* mkStr = nullptr;  // the search-key normaliser of the whole import
};

// With exists false the other fields keep their defaults and mean nothing. shared says that
// another copy in the same library uses the same record, so the record must outlive this holding.
struct TLocalCheck {
    bool exists = false;
    int bookId = 0;
    bool shared = false;
    bool borrowed = false;
};

// The current library's holding with this accession number, locked for the import.
TLocalCheck fChkLocal(const QString& lib, const QString& accn) {
    // The row lock of "for update" lasts until the import's transaction ends, so the holding
    // cannot be changed by another connection before the writes that rely on what is read here.
    // The uses subquery counts this copy as well, hence the test for more than 1.
    TLocalCheck c;
    QueryPtr q =
        run(QStringLiteral(
                "select book_id, coalesce(ill_flg, 0) as ill_flg,"
                "       (select count(*) from book_local o where o.lib_id = l.lib_id and o.book_id = l.book_id) as uses"
                "  from book_local l where lib_id = :lib and accn = :accn for update"),
            {{QStringLiteral("lib"), lib}, {QStringLiteral("accn"), accn}}, true);
    if (q->eof()) return c;
    c.exists = true;
    c.bookId = q->i32(QStringLiteral("book_id"));
    c.borrowed = q->i32(QStringLiteral("ill_flg")) == 2;
    c.shared = q->i32(QStringLiteral("uses")) > 1;
    return c;
}

// The first book with this MARC number (never for an empty one).
bool fChkBook(const QString& jpno, int& bookId) {
    // Titles without a number have nothing in common, so matching them here would overwrite an
    // unrelated record.
    if (jpno.isEmpty()) return false;
    QueryPtr q = run(QStringLiteral("select book_id from book where jpno = :jpno order by edit_kind, book_id limit 1"),
                     {{QStringLiteral("jpno"), jpno}}, true);
    if (q->eof()) return false;
    bookId = q->i32(QStringLiteral("book_id"));
    return true;
}

// The book of a holding with this accession number in any library.
bool fChkBook2(const QString& accn, int& bookId) {
    // The join drops holdings whose book row is gone, so the result can be false although a
    // holding has the number; fUpdOneData relies on that for its missing-record case. Of several
    // libraries the lowest lib_id wins.
    QueryPtr q = run(QStringLiteral("select b.book_id from book_local l join book b on b.book_id = l.book_id"
                                    " where l.accn = :accn order by l.lib_id limit 1"),
                     {{QStringLiteral("accn"), accn}}, true);
    if (q->eof()) return false;
    bookId = q->i32(QStringLiteral("book_id"));
    return true;
}

// The book's child rows, MARC text and this library's reviews; the book row unless kept.
void pDelBook(int bookId, const QString& lib, bool keepBook) {
    // All the deletes go out as one text. With keepBook the book row survives under its number for
    // rewriteBook to fill; otherwise it goes last, after the rows that point to it. Reviews of
    // other libraries stay, as those libraries may use the same record.
    QString sql;
    for (const char* t : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                          "book_studylist", "book_writer"})
        sql += QStringLiteral("delete from ") + QLatin1String(t) + QStringLiteral(" where book_id = :id; ");
    sql += QStringLiteral("delete from book_review where book_id = :id and lib_id = :lib; ");
    if (!keepBook) sql += QStringLiteral("delete from book where book_id = :id; ");
    run(sql, {{QStringLiteral("id"), bookId}, {QStringLiteral("lib"), lib}}, false);
}

// wid selects the work row and bid the catalogue row; the two numberings are unrelated. Callers
// that need only lib and accn pass 0 as the book.
QVariantMap keys(const TTitle& t, int bookId) {
    return {{QStringLiteral("ck"), t.ck},
            {QStringLiteral("wid"), t.workId},
            {QStringLiteral("bid"), bookId},
            {QStringLiteral("lib"), t.lib},
            {QStringLiteral("accn"), t.accn}};
}

// A new book row from the work title; extra: columns set by the import (name, SQL value).
void insertBook(const TTitle& t, int bookId, const QList<QPair<QString, QString>>& extra) {
    // Columns in extra are left out of the copied list, since an insert may name a column only
    // once. Their values are put into the SQL text as they are, so extra must hold fixed
    // expressions such as now(), not data.
    QStringList names, values;
    for (const auto& [n, v] : extra) {
        names << n;
        values << v;
    }
    const QStringList cols =
        shared(QStringLiteral("book"), QStringLiteral("tmp_marcbook"), names + QStringList{"book_id"});
    run(QStringLiteral("insert into book (%1, book_id, %2) select %1, :bid, %3 from tmp_marcbook"
                       " where client_key = :ck and book_id = :wid")
            .arg(cols.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
        keys(t, bookId), false);
}

// Every column the work title gives (not null) over the book row.
void rewriteBook(const TTitle& t, int bookId) {
    // input_date and instime are left out and so keep the book's first entry; valid_flg, edit_kind
    // and updtime are set by the statement itself and must not be assigned twice.
    const QStringList cols = shared(QStringLiteral("book"), QStringLiteral("tmp_marcbook"),
                                    {"book_id", "input_date", "instime", "updtime", "valid_flg", "edit_kind"});
    QStringList sets;
    // For a column c this gives "c = coalesce(w.c, b.c)", so a null in the work row leaves the
    // book's value.
    for (const QString& c : cols)
        sets << c + QStringLiteral(" = coalesce(w.") + c + QStringLiteral(", b.") + c + QLatin1Char(')');
    run(QStringLiteral("update book b set %1, valid_flg = 1, edit_kind = 0, updtime = now() from tmp_marcbook w"
                       " where b.book_id = :bid and w.client_key = :ck and w.book_id = :wid")
            .arg(sets.join(QStringLiteral(", "))),
        keys(t, bookId), false);
}

// The inserts of the child rows and MARC texts of work titles: bid is the book number of a
// work row w, join what gives it, order what comes before w.seq.
QString childInserts(const QString& bid, const QString& join, const QString& where, const QString& order) {
    // Builds the SQL text only; the caller runs it with its own parameters. For one title bid is
    // ":bid" and order is empty, giving "order by w.seq"; for a page they are "m.bid" and "m.bid,
    // ", giving "order by m.bid, w.seq", which keeps each book's rows in sequence.
    QString sql;
    for (const char* name : {"aboutwriter", "contents", "item", "keyword", "studylist", "writer"}) {
        const QString target = QStringLiteral("book_") + QLatin1String(name);
        const QString work = QStringLiteral("tmp_marcbook_") + QLatin1String(name);
        const QStringList all = shared(target, work, {});
        QStringList extraNames{"book_id"}, extraValues{bid};
        // These are set only where both tables have the column, and the second shared() call then
        // takes them out of the copied columns.
        for (const char* c : {"valid_flg", "instime", "updtime"}) {
            if (!all.contains(QLatin1String(c))) continue;
            extraNames << QLatin1String(c);
            extraValues << (qstrcmp(c, "valid_flg") == 0 ? QStringLiteral("1") : QStringLiteral("now()"));
        }
        const QStringList cols = shared(target, work, extraNames);
        sql += QStringLiteral("insert into %1 (%2, %3) select %4, %5 from %6 w%7 where %8 order by %9w.seq; ")
                   .arg(target, cols.join(QStringLiteral(", ")), extraNames.join(QStringLiteral(", ")),
                        QStringLiteral("w.") + cols.join(QStringLiteral(", w.")),
                        extraValues.join(QStringLiteral(", ")), work, join, where, order);
    }
    sql += QStringLiteral(
               "insert into book_marc (book_id, marc_kind, jpno, marc, instime) select %1, w.marc_kind, w.jpno, w.marc,"
               " now() from tmp_marcbook_marc w%2 where %3; ")
               .arg(bid, join, where);
    return sql;
}

// The child rows and the MARC text of the work title under the book, in one round trip.
void addChildren(const TTitle& t, int bookId) {
    // This only inserts, so old child rows must be gone first: both callers run pDelBook or create
    // the book before it.
    run(childInserts(QStringLiteral(":bid"), QString(), QStringLiteral("w.client_key = :ck and w.book_id = :wid"),
                     QString()),
        keys(t, bookId), false);
}

// The common local information bound; what was not given (the U format) stays null.
QVariantMap localParams(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    QVariantMap p = keys(t, bookId);
    // Empty texts and an invalid date are bound as nulls that still carry their type, so an id
    // column receives null rather than an empty text.
    const QVariant noText(QMetaType::fromType<QString>());
    p.insert(QStringLiteral("est"), li.estimateId.isEmpty() ? noText : QVariant(li.estimateId));
    p.insert(QStringLiteral("rec"), li.receptId.isEmpty() ? noText : QVariant(li.receptId));
    p.insert(QStringLiteral("pos"), li.possessId.isEmpty() ? noText : QVariant(li.possessId));
    p.insert(QStringLiteral("put"), li.putplaceId.isEmpty() ? noText : QVariant(li.putplaceId));
    p.insert(QStringLiteral("rdate"),
             li.receDate.isValid() ? QVariant(li.receDate) : QVariant(QMetaType::fromType<QDate>()));
    return p;
}

// The columns a new holding takes from the import rather than from its work row.
const QStringList kLocalSet = {"estimate_id", "recept_id", "hon_possess_id", "hon_putplace_id", "rece_date",
                               "lib_id",      "accn",      "book_id",        "sync_flg",        "valid_flg",
                               "input_date",  "instime",   "updtime"};

void insertLocal(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    const QStringList& set = kLocalSet;
    const QStringList cols = shared(QStringLiteral("book_local"), QStringLiteral("tmp_marcbook_local"), set);
    const QVariantMap p = localParams(t, bookId, li);
    run(QStringLiteral(
            "insert into book_local (%1, %2) select %1, :est, :rec, :pos, :put, :rdate, :lib, :accn, :bid, 1, 1,"
            " current_date, now(), now() from tmp_marcbook_local where client_key = :ck and book_id = :wid")
            .arg(cols.join(QStringLiteral(", ")), set.join(QStringLiteral(", "))),
        p, false);
}

// The copy's call-number and label texts and its loan class go with the local information.
void rewriteLocal(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    // The values from localParams overwrite the old ones even when they are null; only the two
    // texts and ren_id fall back to the holding's own. The work row is found by work number, the
    // holding by library and accession number.
    const QVariantMap p = localParams(t, bookId, li);
    run(QStringLiteral(
            "update book_local h set book_id = :bid, estimate_id = :est, recept_id = :rec, hon_possess_id = :pos,"
            " rece_date = :rdate, hon_putplace_id = :put, askmarc_str = coalesce(w.askmarc_str, h.askmarc_str),"
            " label_str = coalesce(w.label_str, h.label_str), ren_id = coalesce(w.ren_id, h.ren_id),"
            " valid_flg = 1, sync_flg = 1, updtime = now() from tmp_marcbook_local w"
            " where h.lib_id = :lib and h.accn = :accn and w.client_key = :ck and w.book_id = :wid"),
        p, false);
}

// A reservation counts while its rental_date is null and its put_accn names this copy. oldBook is
// the record the copy belongs to now, not the one it would move to.
bool setAside(const TTitle& t, int oldBook) {
    return run(QStringLiteral("select count(*) from reserve where lib_id = :lib and book_id = :bid and put_accn = :accn"
                              " and rental_date is null"),
               keys(t, oldBook), true)
               ->value(0)
               .toInt() > 0;
}

const QList<QPair<QString, QString>> kNewBook = {
    {"input_date", "current_date"}, {"valid_flg", "1"}, {"edit_kind", "0"}, {"instime", "now()"}, {"updtime", "now()"}};

// Policies 0 and 1, and every U-format title.
bool fUpdOneData(const TTitle& t, const TTrcImportOptions& o) {
    // Every refusal returns before the first write, so a false result leaves the catalogue as it
    // was. The MARC number is tried before the accession number, so the record found may differ
    // from the one the holding belongs to; rewriteLocal then moves the holding.
    const TLocalCheck local = fChkLocal(t.lib, t.accn);
    if (local.borrowed) return false;
    if (local.exists && (o.format == TTrcFormat::U || o.policy == TTrcPolicy::Keep)) return false;
    int bookId = 0;
    bool newBook = false;
    if (fChkBook(t.jpno, bookId) || fChkBook2(t.accn, bookId)) {
        // A copy set aside for a reservation of its record does not move to another record.
        if (local.exists && bookId != local.bookId && setAside(t, local.bookId)) return false;
        // The child rows are cleared but the book row is kept, so the record keeps its number and
        // the holdings of other libraries still point to it.
        pDelBook(bookId, t.lib, true);
        rewriteBook(t, bookId);
    } else {
        if (local.exists) {
            // The holding's record is missing: the holding goes, with what is left of its record.
            run(QStringLiteral("delete from book_local where lib_id = :lib and accn = :accn"), keys(t, 0), false);
            // With shared set, other copies of this library still carry the record number, so what
            // is left under it stays.
            if (!local.shared) pDelBook(local.bookId, t.lib, false);
        }
        bookId = cfInsertNewBook(*pconMain, [&](int id) { insertBook(t, id, kNewBook); });
        newBook = true;
    }
    addChildren(t, bookId);
    cpUpdSearchKeyWord(bookId, *t.mkStr);
    // In the new-book branch the old holding has just been deleted; going by local.exists alone
    // would run an update that matches no row, and the copy would be lost.
    const bool holdingStays = local.exists && !newBook;
    if (holdingStays)
        rewriteLocal(t, bookId, o.local);
    else
        insertLocal(t, bookId, o.local);
    return true;
}

// Policy 2: the record of the existing holding is made again from the work title, same id.
bool fUpdBookData(const TTitle& t) {
    const TLocalCheck local = fChkLocal(t.lib, t.accn);
    // This policy creates no holding: a title whose accession number the library does not have is
    // refused.
    if (!local.exists || local.borrowed) return false;
    // The dates are read before pDelBook removes the row. insertBook stamps the new row with the
    // current date and time, and the update further down puts the old values back. If the
    // holding's record is missing, the current ones are used.
    QueryPtr old = run(
        QStringLiteral("select coalesce(input_date, current_date) as input_date, coalesce(instime, now()) as instime"
                       "  from book where book_id = :bid"),
        keys(t, local.bookId), true);
    const QVariant inputDate = old->eof() ? QVariant(QDate::currentDate()) : old->value(QStringLiteral("input_date"));
    const QVariant instime =
        old->eof() ? QVariant(QDateTime::currentDateTime()) : old->value(QStringLiteral("instime"));
    pDelBook(local.bookId, t.lib, false);
    insertBook(t, local.bookId,
               {{"input_date", "current_date"}, {"instime", "now()"}, {"updtime", "now()"}, {"edit_kind", "0"}});
    addChildren(t, local.bookId);
    run(QStringLiteral("update book set input_date = :d, instime = :i where book_id = :bid"),
        {{QStringLiteral("d"), inputDate}, {QStringLiteral("i"), instime}, {QStringLiteral("bid"), local.bookId}},
        false);
    // The holding keeps its record number and its own data; only the sync flag and the time
    // change.
    run(QStringLiteral("update book_local set sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"),
        keys(t, 0), false);
    cpUpdSearchKeyWord(local.bookId, *t.mkStr);
    return true;
}

}  // namespace

void setTrcImportTitleHook(std::function<void(int)> hook) { titleHook() = std::move(hook); }

int fCntAccnSpace(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(*) from tmp_marcbook_local where ") + kListed +
                     QStringLiteral(" and coalesce(accn, '') = ''"),
                 ck, lib);
}

// Counts numbers, not copies: three copies with 00012 give 1. Blank ones are left out, as
// fCntAccnSpace reports them.
int fCntAccnSonzai(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(*) from (select accn from tmp_marcbook_local where ") + kListed +
                     QStringLiteral(" and coalesce(accn, '') <> '' group by accn having count(*) > 1) d"),
                 ck, lib);
}

int fCntBookSonzai(const QString& ck, const QString& lib) {
    const QString listedTitle =
        QStringLiteral("select b.book_id, b.jpno, b.title1 from tmp_marcbook b where b.client_key = :ck and exists ("
                       "select 1 from tmp_marcbook_local l where l.client_key = b.client_key and l.book_id = b.book_id"
                       " and l.lib_id = :lib and coalesce(l.torikomi_flg, 0) <> -1)");
    // Two listed titles with the same MARC number but different title1 count as 2. "is distinct
    // from" also takes a null title and a filled one as different, where "<>" would give null and
    // miss the pair.
    return count(QStringLiteral("with t as (") + listedTitle +
                     QStringLiteral(") select count(*) from t where coalesce(t.jpno, '') <> '' and exists ("
                                    "select 1 from t o where o.jpno = t.jpno and o.book_id <> t.book_id"
                                    " and o.title1 is distinct from t.title1)"),
                 ck, lib);
}

// Stops at the first check that fails and returns its message; an empty text means that none did.
QString cfTrcPreCheck(const QString& ck, const QString& lib) {
    const QString crlf = QStringLiteral("\r\n");
    if (fCntAccnSpace(ck, lib) > 0)
        return QStringLiteral("取込対象に蔵書番号が未設定のデータがあるため実行できません。") + crlf +
               QStringLiteral("蔵書番号未設定を取り除いてください。");
    if (fCntAccnSonzai(ck, lib) > 0)
        return QStringLiteral("取込対象に重複している蔵書番号があるため実行できません。") + crlf +
               QStringLiteral("蔵書番号の重複を取り除いてください。");
    if (fCntBookSonzai(ck, lib) > 0)
        return QStringLiteral("取込対象にMARC №が同じで書名が異なるデータがあります。") + crlf +
               QStringLiteral("正しくない蔵書を取り除いてください。");
    return QString();
}

// Counts titles, not copies: a title with two listed copies counts once.
int cfTrcTitlesToImport(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(distinct book_id) from tmp_marcbook_local where ") + kListed, ck, lib);
}

namespace {

struct TWorkTitle {
    int workId = 0;
    QString jpno, accn, classMark, authMark, volMark, receDate;
};

// The work numbers of a page lie between its first and its last: bounding a statement by them
// lets it read only the page's work rows by their key.
const QString kPageRange = QStringLiteral(" and w.book_id between :lo and :hi");

// Gives a PostgreSQL array literal: 3, 5 and 8 become "{3,5,8}" and an empty list "{}"; the
// statements cast it to int[].
QString intArray(const QList<int>& v) {
    QStringList t;
    for (int i : v) t << QString::number(i);
    return QLatin1Char('{') + t.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The accession numbers (any library) and MARC numbers of a page that the catalogue has
// already: a title that meets one goes through the rules one title at a time.
QSet<QString> cfMetInCatalogue(const QList<TWorkTitle>& page) {
    // The letters a and j keep the two kinds of number apart in one set: accession number 123 is
    // "a123" and MARC number 123 is "j123". The caller builds its lookups with the same letters.
    QStringList accns, jpnos;
    for (const TWorkTitle& t : page) {
        accns << t.accn;
        if (!t.jpno.isEmpty()) jpnos << t.jpno;
    }
    QueryPtr q = run(
        QStringLiteral("select 'a' || l.accn as k from book_local l where l.accn = any(cast(:accns as text[]))"
                       " union select 'j' || b.jpno from book b where b.jpno = any(cast(:jpnos as text[]))"),
        {{QStringLiteral("accns"), cfTextArrayLiteral(accns)}, {QStringLiteral("jpnos"), cfTextArrayLiteral(jpnos)}},
        true);
    QSet<QString> met;
    for (; !q->eof(); q->next()) met.insert(q->str(QStringLiteral("k")));
    return met;
}

// The copies' call-number and label texts and loan class, a page at once, before any of them
// is written: a holding made from the work row takes them.
void cpSetPageTexts(const QString& ck, const QList<TWorkTitle>& page, const TCallNumberPatterns& patterns,
                    const TTrcImportOptions& o) {
    // The texts are worked out here and sent as one JSON value, so a full page takes one update
    // instead of one per title.
    QJsonArray rows;
    for (const TWorkTitle& t : page) {
        QString ask, label;
        patterns.make(t.classMark, t.authMark, t.volMark, t.receDate, ask, label);
        rows.append(
            QJsonObject{{QStringLiteral("wid"), t.workId}, {QStringLiteral("a"), ask}, {QStringLiteral("l"), label}});
    }
    // ren_id is set whatever the options say, which also keeps the set list from being empty; a
    // text that is not to be edited stays as the work row has it.
    QStringList sets{QStringLiteral("ren_id = '0'")};
    if (o.editAskmarc) sets << QStringLiteral("askmarc_str = v.a");
    if (o.editLabel) sets << QStringLiteral("label_str = v.l");
    run(QStringLiteral("update tmp_marcbook_local w set ") + sets.join(QStringLiteral(", ")) +
            QStringLiteral(" from json_to_recordset(cast(:rows as json)) as v(wid int, a text, l text)"
                           " where w.client_key = :ck and w.book_id = v.wid") +
            kPageRange,
        {{QStringLiteral("ck"), ck},
         {QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))},
         {QStringLiteral("lo"), page.first().workId},
         {QStringLiteral("hi"), page.last().workId}},
        false);
}

// New titles that meet nothing in the catalogue, written together: records under the next
// free numbers in work order, their child rows and MARC texts, their copies, their search keys.
// Returns the work numbers written.
QList<int> cpWriteNewTitles(const QString& ck, const QString& lib, const QList<TWorkTitle>& titles,
                            const TTrcImportOptions& o, const TMkStr& mkStr) {
    // The titles must come in ascending work number, because the first and last become :lo and :hi
    // of kPageRange and rows outside that range would be left out. The empty case returns here,
    // since first() needs an element.
    if (titles.isEmpty()) return {};
    QList<int> wids, bids;
    QStringList accns;
    for (const TWorkTitle& t : titles) {
        wids << t.workId;
        accns << t.accn;
    }
    QStringList names, values;
    for (const auto& [n, v] : kNewBook) {
        names << n;
        values << v;
    }
    const QStringList bookCols =
        shared(QStringLiteral("book"), QStringLiteral("tmp_marcbook"), names + QStringList{"book_id"});
    // Numbers taken by another workstation first are passed over (after waiting for its
    // commit): what this statement wrote goes again and the titles are numbered afresh.
    for (int attempt = 0;; ++attempt) {
        if (attempt > 20)
            throw db::DbError(QStringLiteral("23505"), QStringLiteral("no free record numbers after 20 tries"));
        const int first =
            run(QStringLiteral("select coalesce(max(book_id), 0) + 1 from book"), {}, true)->value(0).toInt();
        bids.clear();
        for (qsizetype i = 0; i < wids.size(); ++i) bids << first + int(i);
        QueryPtr ins =
            run(QStringLiteral(
                    "insert into book (%1, book_id, %2) select %3, m.bid, %4 from tmp_marcbook w"
                    " join unnest(cast(:wids as int[]), cast(:bids as int[])) m(wid, bid) on w.book_id = m.wid"
                    " where w.client_key = :ck%5 order by m.bid on conflict (book_id) do nothing returning book_id")
                    .arg(bookCols.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")),
                         QStringLiteral("w.") + bookCols.join(QStringLiteral(", w.")),
                         values.join(QStringLiteral(", ")), kPageRange),
                {{QStringLiteral("ck"), ck},
                 {QStringLiteral("wids"), intArray(wids)},
                 {QStringLiteral("bids"), intArray(bids)},
                 {QStringLiteral("lo"), wids.first()},
                 {QStringLiteral("hi"), wids.last()}},
                true);
        // Say 101 to 103 are tried and another workstation has 102. Two rows come back instead of
        // three, so 101 and 103 are deleted and the next round starts above the highest number
        // then found. Keeping them would leave a title without its record.
        if (ins->recordCount() == wids.size()) break;
        QList<int> mine;
        for (; !ins->eof(); ins->next()) mine << ins->i32(QStringLiteral("book_id"));
        run(QStringLiteral("delete from book where book_id = any(cast(:ids as int[]))"),
            {{QStringLiteral("ids"), intArray(mine)}}, false);
    }
    // The three arrays are matched by position, so entry i of wids, bids and accns must belong to
    // the same title.
    const QString join = QStringLiteral(
        " join unnest(cast(:wids as int[]), cast(:bids as int[]), cast(:accns as text[])) m(wid, bid, accn) on w.book_id = m.wid");
    QString sql = childInserts(QStringLiteral("m.bid"), join, QStringLiteral("w.client_key = :ck") + kPageRange,
                               QStringLiteral("m.bid, "));
    const QStringList& set = kLocalSet;
    const QStringList localCols = shared(QStringLiteral("book_local"), QStringLiteral("tmp_marcbook_local"), set);
    sql += QStringLiteral(
               "insert into book_local (%1, %2) select w.%3, :est, :rec, :pos, :put, :rdate, :lib, m.accn, m.bid, 1, 1,"
               " current_date, now(), now() from tmp_marcbook_local w%4 where w.client_key = :ck%5 order by m.bid")
               .arg(localCols.join(QStringLiteral(", ")), set.join(QStringLiteral(", ")),
                    localCols.join(QStringLiteral(", w.")), join, kPageRange);
    // The wid, bid and accn in this map are fillers that the text does not name, so run() skips
    // them.
    QVariantMap p = localParams(TTitle{ck, lib}, 0, o.local);
    p.insert(QStringLiteral("wids"), intArray(wids));
    p.insert(QStringLiteral("bids"), intArray(bids));
    p.insert(QStringLiteral("accns"), cfTextArrayLiteral(accns));
    p.insert(QStringLiteral("lo"), wids.first());
    p.insert(QStringLiteral("hi"), wids.last());
    run(sql, p, false);
    cpUpdSearchKeyWords(*pconMain, bids, mkStr);
    return wids;
}

}  // namespace

TTrcImportResult cfTrcImport(const QString& ck, const QString& lib, const TTrcImportOptions& o,
                             const std::function<bool(int, int)>& progress) {
    TTrcImportResult result;
    // Leaving without the commit, by cancelling or by an exception, gives up what was written so
    // far, so the catalogue never keeps half an import.
    db::Transaction tx(*pconMain);
    // The catalogue and work tables grow inside this one transaction, where no statistics see
    // the new rows: a plan cached for the sizes at the start (a scan of a "small" table) would
    // cost more with every title, so each statement is planned for the sizes it meets.
    run(QStringLiteral("set local plan_cache_mode = force_custom_plan"), {}, false);
    QList<TWorkTitle> titles;
    {
        // The order by work number is what kPageRange relies on, both for a page and for the
        // titles gathered from it.
        QueryPtr q =
            run(QStringLiteral("select b.book_id, b.jpno, l.accn, l.class_mark, l.auth_mark, l.vol_mark,"
                               "       to_char(l.rece_date, 'YYYY/MM/DD') as rece_date"
                               "  from tmp_marcbook b join tmp_marcbook_local l"
                               "    on l.client_key = b.client_key and l.book_id = b.book_id"
                               " where b.client_key = :ck and l.lib_id = :lib and coalesce(l.torikomi_flg, 0) <> -1"
                               " order by b.book_id"),
                {{QStringLiteral("ck"), ck}, {QStringLiteral("lib"), lib}}, true);
        for (; !q->eof(); q->next())
            titles.append({q->i32(QStringLiteral("book_id")), q->str(QStringLiteral("jpno")),
                           q->str(QStringLiteral("accn")), q->str(QStringLiteral("class_mark")),
                           q->str(QStringLiteral("auth_mark")), q->str(QStringLiteral("vol_mark")),
                           q->str(QStringLiteral("rece_date"))});
    }
    const int total = int(titles.size());
    const TMkStr mkStr = cfMkStrReader();
    const TCallNumberPatterns patterns(*pconMain, lib);
    constexpr qsizetype kPage = 500;
    QSet<QString> seen;  // accession and MARC numbers of the titles handled so far
    int n = 0;
    for (qsizetype from = 0; from < titles.size(); from += kPage) {
        // 1200 titles give pages of 500, 500 and 200, as mid stops at the end of the list.
        const QList<TWorkTitle> page = titles.mid(from, kPage);
        cpSetPageTexts(ck, page, patterns, o);
        // Under the book-only policy no title is gathered, so the lookup would serve nothing.
        const QSet<QString> met = o.policy == TTrcPolicy::BookOnly ? QSet<QString>() : cfMetInCatalogue(page);
        QList<TWorkTitle> fresh;
        QList<int> written;
        // This can run several times in a page, once before each title that goes through the
        // rules; fresh is emptied so that no title is inserted twice.
        auto writeFresh = [&] {
            written += cpWriteNewTitles(ck, lib, fresh, o, mkStr);
            fresh.clear();
        };
        for (const TWorkTitle& w : page) {
            // Counted before the title is handled: a gathered title is reported here although its
            // rows are written later.
            ++n;
            if (progress && !progress(n, total)) {
                // The counts of earlier pages are dropped, as their rows go with the rollback.
                result = {};
                result.cancelled = true;
                return result;  // the transaction rolls back
            }
            if (titleHook()) titleHook()(w.workId);
            // met was read at the start of the page, and seen adds the titles handled since. If
            // two titles of a page share a MARC number, the first can be gathered, but the second
            // goes through the rules, where it finds the first one's record.
            const QString a = QStringLiteral("a") + w.accn, j = QStringLiteral("j") + w.jpno;
            const bool meets =
                met.contains(a) || seen.contains(a) || (!w.jpno.isEmpty() && (met.contains(j) || seen.contains(j)));
            seen.insert(a);
            if (!w.jpno.isEmpty()) seen.insert(j);
            if (o.policy != TTrcPolicy::BookOnly && !meets) {
                fresh << w;
                continue;
            }
            // What it meets may be one of the titles before it: those are written first.
            writeFresh();
            const TTitle t{ck, lib, w.workId, w.accn, w.jpno, &mkStr};
            if (o.policy == TTrcPolicy::BookOnly ? fUpdBookData(t) : fUpdOneData(t, o)) written << w.workId;
        }
        writeFresh();
        result.written += int(written.size());
        // Flag 1 marks a written title for the clean-up after the loop; refused titles are not
        // flagged here and so stay in the work tables.
        if (!written.isEmpty())
            run(QStringLiteral(
                    "update tmp_marcbook_local w set torikomi_flg = 1 where client_key = :ck and book_id = any(cast(:w as int[]))") +
                    kPageRange +
                    QStringLiteral(
                        "; update tmp_marcbook w set torikomi_flg = 1 where client_key = :ck and book_id = any(cast(:w as int[]))") +
                    kPageRange,
                {{QStringLiteral("ck"), ck},
                 {QStringLiteral("w"), intArray(written)},
                 {QStringLiteral("lo"), page.first().workId},
                 {QStringLiteral("hi"), page.last().workId}},
                false);
    }
    result.refused = total - result.written;
    // What was written leaves the work tables.
    QString clean = QStringLiteral(
        "delete from tmp_marcbook_local where client_key = :ck and lib_id = :lib and torikomi_flg = 1;"
        " delete from tmp_marcbook b where client_key = :ck and torikomi_flg = 1 and not exists (select 1 from"
        " tmp_marcbook_local l where l.client_key = b.client_key and l.book_id = b.book_id and l.lib_id = :lib);");
    for (const char* c : {"writer", "keyword", "studylist", "aboutwriter", "marc"})
        clean +=
            QStringLiteral(
                " delete from tmp_marcbook_%1 c where client_key = :ck and not exists (select 1 from tmp_marcbook b"
                " where b.client_key = c.client_key and b.book_id = c.book_id);")
                .arg(QLatin1String(c));
    // The order matters: copies go first, then flagged titles with no copy of this library left,
    // then the rows whose title is gone. The deletes run before the commit, so work tables and
    // catalogue change together.
    run(clean, {{QStringLiteral("ck"), ck}, {QStringLiteral("lib"), lib}}, false);
    tx.commit();
    return result;
}

}  // namespace bokla::trc
