#include "marcimport/trc/TrcImport.h"

#include <QHash>
#include <QStringList>

#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla::trc {

namespace {

std::function<void(int)>& titleHook() {
    static std::function<void(int)> h;
    return h;
}

// The copies of the list that count: this workstation's, of the library, not excluded.
const QString kListed = QStringLiteral("client_key = :ck and lib_id = :lib and coalesce(torikomi_flg, 0) <> -1");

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

struct TTitle {
    QString ck, lib;
    int workId = 0;
    QString accn, jpno;
    const TMkStr* mkStr = nullptr;  // the search-key normaliser of the whole import
};

struct TLocalCheck {
    bool exists = false;
    int bookId = 0;
    bool shared = false;
    bool borrowed = false;
};

// The current library's holding with this accession number, locked for the import.
TLocalCheck fChkLocal(const QString& lib, const QString& accn) {
    TLocalCheck c;
    QueryPtr q = run(QStringLiteral("select book_id, coalesce(ill_flg, 0) as ill_flg,"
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
    if (jpno.isEmpty()) return false;
    QueryPtr q = run(QStringLiteral("select book_id from book where jpno = :jpno order by edit_kind, book_id limit 1"),
                     {{QStringLiteral("jpno"), jpno}}, true);
    if (q->eof()) return false;
    bookId = q->i32(QStringLiteral("book_id"));
    return true;
}

// The book of a holding with this accession number in any library.
bool fChkBook2(const QString& accn, int& bookId) {
    QueryPtr q = run(QStringLiteral("select b.book_id from book_local l join book b on b.book_id = l.book_id"
                                    " where l.accn = :accn order by l.lib_id limit 1"),
                     {{QStringLiteral("accn"), accn}}, true);
    if (q->eof()) return false;
    bookId = q->i32(QStringLiteral("book_id"));
    return true;
}

// The book's child rows, MARC text and this library's reviews; the book row unless kept.
void pDelBook(int bookId, const QString& lib, bool keepBook) {
    QString sql;
    for (const char* t : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc", "book_studylist",
                          "book_writer"})
        sql += QStringLiteral("delete from ") + QLatin1String(t) + QStringLiteral(" where book_id = :id; ");
    sql += QStringLiteral("delete from book_review where book_id = :id and lib_id = :lib; ");
    if (!keepBook) sql += QStringLiteral("delete from book where book_id = :id; ");
    run(sql, {{QStringLiteral("id"), bookId}, {QStringLiteral("lib"), lib}}, false);
}

QVariantMap keys(const TTitle& t, int bookId) {
    return {{QStringLiteral("ck"), t.ck}, {QStringLiteral("wid"), t.workId}, {QStringLiteral("bid"), bookId},
            {QStringLiteral("lib"), t.lib}, {QStringLiteral("accn"), t.accn}};
}

// A new book row from the work title; extra: columns set by the import (name, SQL value).
void insertBook(const TTitle& t, int bookId, const QList<QPair<QString, QString>>& extra) {
    QStringList names, values;
    for (const auto& [n, v] : extra) {
        names << n;
        values << v;
    }
    const QStringList cols = shared(QStringLiteral("book"), QStringLiteral("tmp_marcbook"), names + QStringList{"book_id"});
    run(QStringLiteral("insert into book (%1, book_id, %2) select %1, :bid, %3 from tmp_marcbook"
                       " where client_key = :ck and book_id = :wid")
            .arg(cols.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
        keys(t, bookId), false);
}

// Every column the work title gives (not null) over the book row.
void rewriteBook(const TTitle& t, int bookId) {
    const QStringList cols = shared(QStringLiteral("book"), QStringLiteral("tmp_marcbook"),
                                    {"book_id", "input_date", "instime", "updtime", "valid_flg", "edit_kind"});
    QStringList sets;
    for (const QString& c : cols) sets << c + QStringLiteral(" = coalesce(w.") + c + QStringLiteral(", b.") + c + QLatin1Char(')');
    run(QStringLiteral("update book b set %1, valid_flg = 1, edit_kind = 0, updtime = now() from tmp_marcbook w"
                       " where b.book_id = :bid and w.client_key = :ck and w.book_id = :wid")
            .arg(sets.join(QStringLiteral(", "))),
        keys(t, bookId), false);
}

// The child rows and the MARC text of the work title under the book, in one round trip.
void addChildren(const TTitle& t, int bookId) {
    QString sql;
    for (const char* name : {"aboutwriter", "contents", "item", "keyword", "studylist", "writer"}) {
        const QString target = QStringLiteral("book_") + QLatin1String(name);
        const QString work = QStringLiteral("tmp_marcbook_") + QLatin1String(name);
        const QStringList all = shared(target, work, {});
        QStringList extraNames{"book_id"}, extraValues{":bid"};
        for (const char* c : {"valid_flg", "instime", "updtime"}) {
            if (!all.contains(QLatin1String(c))) continue;
            extraNames << QLatin1String(c);
            extraValues << (qstrcmp(c, "valid_flg") == 0 ? QStringLiteral("1") : QStringLiteral("now()"));
        }
        const QStringList cols = shared(target, work, extraNames);
        sql += QStringLiteral("insert into %1 (%2, %3) select %2, %4 from %5 where client_key = :ck and book_id = :wid order by seq; ")
                   .arg(target, cols.join(QStringLiteral(", ")), extraNames.join(QStringLiteral(", ")),
                        extraValues.join(QStringLiteral(", ")), work);
    }
    sql += QStringLiteral("insert into book_marc (book_id, marc_kind, jpno, marc, instime)"
                          " select :bid, marc_kind, jpno, marc, now() from tmp_marcbook_marc where client_key = :ck and book_id = :wid");
    run(sql, keys(t, bookId), false);
}

// The common local information bound; what was not given (the U format) stays null.
QVariantMap localParams(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    QVariantMap p = keys(t, bookId);
    const QVariant noText(QMetaType::fromType<QString>());
    p.insert(QStringLiteral("est"), li.estimateId.isEmpty() ? noText : QVariant(li.estimateId));
    p.insert(QStringLiteral("rec"), li.receptId.isEmpty() ? noText : QVariant(li.receptId));
    p.insert(QStringLiteral("pos"), li.possessId.isEmpty() ? noText : QVariant(li.possessId));
    p.insert(QStringLiteral("put"), li.putplaceId.isEmpty() ? noText : QVariant(li.putplaceId));
    p.insert(QStringLiteral("rdate"), li.receDate.isValid() ? QVariant(li.receDate) : QVariant(QMetaType::fromType<QDate>()));
    return p;
}

void insertLocal(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    const QStringList set = {"estimate_id", "recept_id",  "hon_possess_id", "hon_putplace_id", "rece_date", "lib_id", "accn",
                             "book_id",     "sync_flg",   "valid_flg",      "input_date",      "instime",   "updtime"};
    const QStringList cols = shared(QStringLiteral("book_local"), QStringLiteral("tmp_marcbook_local"), set);
    const QVariantMap p = localParams(t, bookId, li);
    run(QStringLiteral("insert into book_local (%1, %2) select %1, :est, :rec, :pos, :put, :rdate, :lib, :accn, :bid, 1, 1,"
                       " current_date, now(), now() from tmp_marcbook_local where client_key = :ck and book_id = :wid")
            .arg(cols.join(QStringLiteral(", ")), set.join(QStringLiteral(", "))),
        p, false);
}

// The copy's call-number and label texts and its loan class go with the local information.
void rewriteLocal(const TTitle& t, int bookId, const TTrcLocalInfo& li) {
    const QVariantMap p = localParams(t, bookId, li);
    run(QStringLiteral("update book_local h set book_id = :bid, estimate_id = :est, recept_id = :rec, hon_possess_id = :pos,"
                       " rece_date = :rdate, hon_putplace_id = :put, askmarc_str = coalesce(w.askmarc_str, h.askmarc_str),"
                       " label_str = coalesce(w.label_str, h.label_str), ren_id = coalesce(w.ren_id, h.ren_id),"
                       " valid_flg = 1, sync_flg = 1, updtime = now() from tmp_marcbook_local w"
                       " where h.lib_id = :lib and h.accn = :accn and w.client_key = :ck and w.book_id = :wid"),
        p, false);
}

bool setAside(const TTitle& t, int oldBook) {
    return run(QStringLiteral("select count(*) from reserve where lib_id = :lib and book_id = :bid and put_accn = :accn"
                              " and rental_date is null"),
               keys(t, oldBook), true)
               ->value(0)
               .toInt() > 0;
}

const QList<QPair<QString, QString>> kNewBook = {{"input_date", "current_date"}, {"valid_flg", "1"}, {"edit_kind", "0"},
                                                 {"instime", "now()"},          {"updtime", "now()"}};

// Policies 0 and 1, and every U-format title.
bool fUpdOneData(const TTitle& t, const TTrcImportOptions& o) {
    const TLocalCheck local = fChkLocal(t.lib, t.accn);
    if (local.borrowed) return false;
    if (local.exists && (o.format == TTrcFormat::U || o.policy == TTrcPolicy::Keep)) return false;
    int bookId = 0;
    bool newBook = false;
    if (fChkBook(t.jpno, bookId) || fChkBook2(t.accn, bookId)) {
        // A copy set aside for a reservation of its record does not move to another record.
        if (local.exists && bookId != local.bookId && setAside(t, local.bookId)) return false;
        pDelBook(bookId, t.lib, true);
        rewriteBook(t, bookId);
    } else {
        if (local.exists) {
            // The holding's record is missing: the holding goes, with what is left of its record.
            run(QStringLiteral("delete from book_local where lib_id = :lib and accn = :accn"), keys(t, 0), false);
            if (!local.shared) pDelBook(local.bookId, t.lib, false);
        }
        bookId = cfInsertNewBook(*pconMain, [&](int id) { insertBook(t, id, kNewBook); });
        newBook = true;
    }
    addChildren(t, bookId);
    cpUpdSearchKeyWord(bookId, *t.mkStr);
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
    if (!local.exists || local.borrowed) return false;
    QueryPtr old = run(QStringLiteral("select coalesce(input_date, current_date) as input_date, coalesce(instime, now()) as instime"
                                      "  from book where book_id = :bid"),
                       keys(t, local.bookId), true);
    const QVariant inputDate = old->eof() ? QVariant(QDate::currentDate()) : old->value(QStringLiteral("input_date"));
    const QVariant instime = old->eof() ? QVariant(QDateTime::currentDateTime()) : old->value(QStringLiteral("instime"));
    pDelBook(local.bookId, t.lib, false);
    insertBook(t, local.bookId, {{"input_date", "current_date"}, {"instime", "now()"}, {"updtime", "now()"}, {"edit_kind", "0"}});
    addChildren(t, local.bookId);
    run(QStringLiteral("update book set input_date = :d, instime = :i where book_id = :bid"),
        {{QStringLiteral("d"), inputDate}, {QStringLiteral("i"), instime}, {QStringLiteral("bid"), local.bookId}}, false);
    run(QStringLiteral("update book_local set sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"), keys(t, 0),
        false);
    cpUpdSearchKeyWord(local.bookId, *t.mkStr);
    return true;
}

}  // namespace

void setTrcImportTitleHook(std::function<void(int)> hook) { titleHook() = std::move(hook); }

int fCntAccnSpace(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(*) from tmp_marcbook_local where ") + kListed + QStringLiteral(" and coalesce(accn, '') = ''"),
                 ck, lib);
}

int fCntAccnSonzai(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(*) from (select accn from tmp_marcbook_local where ") + kListed +
                     QStringLiteral(" and coalesce(accn, '') <> '' group by accn having count(*) > 1) d"),
                 ck, lib);
}

int fCntBookSonzai(const QString& ck, const QString& lib) {
    const QString listedTitle = QStringLiteral(
        "select b.book_id, b.jpno, b.title1 from tmp_marcbook b where b.client_key = :ck and exists ("
        "select 1 from tmp_marcbook_local l where l.client_key = b.client_key and l.book_id = b.book_id"
        " and l.lib_id = :lib and coalesce(l.torikomi_flg, 0) <> -1)");
    return count(QStringLiteral("with t as (") + listedTitle +
                     QStringLiteral(") select count(*) from t where coalesce(t.jpno, '') <> '' and exists ("
                                    "select 1 from t o where o.jpno = t.jpno and o.book_id <> t.book_id"
                                    " and o.title1 is distinct from t.title1)"),
                 ck, lib);
}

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

int cfTrcTitlesToImport(const QString& ck, const QString& lib) {
    return count(QStringLiteral("select count(distinct book_id) from tmp_marcbook_local where ") + kListed, ck, lib);
}

TTrcImportResult cfTrcImport(const QString& ck, const QString& lib, const TTrcImportOptions& o,
                             const std::function<bool(int, int)>& progress) {
    TTrcImportResult result;
    db::Transaction tx(*pconMain);
    // The catalogue and work tables grow inside this one transaction, where no statistics see
    // the new rows: a plan cached for the sizes at the start (a scan of a "small" table) would
    // cost more with every title, so each statement is planned for the sizes it meets.
    run(QStringLiteral("set local plan_cache_mode = force_custom_plan"), {}, false);
    QueryPtr titles = run(QStringLiteral("select b.book_id, b.jpno, l.accn, l.class_mark, l.auth_mark, l.vol_mark,"
                                         "       to_char(l.rece_date, 'YYYY/MM/DD') as rece_date"
                                         "  from tmp_marcbook b join tmp_marcbook_local l"
                                         "    on l.client_key = b.client_key and l.book_id = b.book_id"
                                         " where b.client_key = :ck and l.lib_id = :lib and coalesce(l.torikomi_flg, 0) <> -1"
                                         " order by b.book_id"),
                          {{QStringLiteral("ck"), ck}, {QStringLiteral("lib"), lib}}, true);
    const int total = titles->recordCount();
    const TMkStr mkStr = cfMkStrReader();
    const TCallNumberPatterns patterns(*pconMain, lib);
    int n = 0;
    for (; !titles->eof(); titles->next()) {
        ++n;
        if (progress && !progress(n, total)) {
            result = {};
            result.cancelled = true;
            return result;  // the transaction rolls back
        }
        TTitle t{ck, lib, titles->i32(QStringLiteral("book_id")), titles->str(QStringLiteral("accn")),
                 titles->str(QStringLiteral("jpno")), &mkStr};
        if (titleHook()) titleHook()(t.workId);
        QString ask, label;
        patterns.make(titles->str(QStringLiteral("class_mark")), titles->str(QStringLiteral("auth_mark")),
                      titles->str(QStringLiteral("vol_mark")), titles->str(QStringLiteral("rece_date")), ask, label);
        // The copy's texts come first: the holding written from the work row takes them.
        QVariantMap texts = {{QStringLiteral("ck"), ck}, {QStringLiteral("wid"), t.workId}};
        QStringList sets{QStringLiteral("ren_id = '0'")};
        if (o.editAskmarc) {
            texts.insert(QStringLiteral("ask"), ask);
            sets << QStringLiteral("askmarc_str = :ask");
        }
        if (o.editLabel) {
            texts.insert(QStringLiteral("label"), label);
            sets << QStringLiteral("label_str = :label");
        }
        run(QStringLiteral("update tmp_marcbook_local set ") + sets.join(QStringLiteral(", ")) +
                QStringLiteral(" where client_key = :ck and book_id = :wid"),
            texts, false);
        const bool written = o.policy == TTrcPolicy::BookOnly ? fUpdBookData(t) : fUpdOneData(t, o);
        written ? ++result.written : ++result.refused;
        if (written)
            run(QStringLiteral("update tmp_marcbook_local set torikomi_flg = 1 where client_key = :ck and book_id = :wid;"
                               " update tmp_marcbook set torikomi_flg = 1 where client_key = :ck and book_id = :wid"),
                texts, false);
    }
    // What was written leaves the work tables.
    QString clean = QStringLiteral(
        "delete from tmp_marcbook_local where client_key = :ck and lib_id = :lib and torikomi_flg = 1;"
        " delete from tmp_marcbook b where client_key = :ck and torikomi_flg = 1 and not exists (select 1 from"
        " tmp_marcbook_local l where l.client_key = b.client_key and l.book_id = b.book_id and l.lib_id = :lib);");
    for (const char* c : {"writer", "keyword", "studylist", "aboutwriter", "marc"})
        clean += QStringLiteral(" delete from tmp_marcbook_%1 c where client_key = :ck and not exists (select 1 from tmp_marcbook b"
                                " where b.client_key = c.client_key and b.book_id = c.book_id);")
                     .arg(QLatin1String(c));
    run(clean, {{QStringLiteral("ck"), ck}, {QStringLiteral("lib"), lib}}, false);
    tx.commit();
    return result;
}

}  // namespace bokla::trc
