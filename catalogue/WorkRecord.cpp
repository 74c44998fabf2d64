#include "catalogue/WorkRecord.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncMark.h"
#include "foundation/NumDate.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

TClientKeyHook gClientKeyHook;

const QString& column(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!re.match(name).hasMatch())
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("invalid column name: ") + name);
    return name;
}

// "column = :v0, ..." for the values, which go to params.
QString setList(const QVariantMap& values, QVariantMap& params) {
    QStringList sets;
    int i = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        const QString p = QStringLiteral("v%1").arg(i);
        sets << column(it.key()) + QStringLiteral(" = :") + p;
        params.insert(p, it.value());
    }
    return sets.join(QStringLiteral(", "));
}

void updateRow(const QString& table, const QString& where, const QVariantMap& values) {
    if (values.isEmpty()) return;
    QVariantMap params;
    const QString sets = setList(values, params);
    cfWorkQuery(QStringLiteral("update ") + table + QStringLiteral(" set ") + sets + QStringLiteral(" where ") + where,
                params)
        ->exec();
}

// Columns of a table in their order, without the ones named.
QStringList columnsOf(const QString& table, const QStringList& without);

// The columns a stored table and its work table share, by name; worked out once per call
// site's list, as the catalog is read once (a record's hundred columns cost a search each).
QStringList sharedColumns(const QString& stored, const QStringList& without) {
    static QHash<QString, QStringList> cache;
    const QString key =
        pconMain->connectionString() + QLatin1Char('\n') + stored + QLatin1Char('\n') + without.join(QLatin1Char(','));
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QStringList work = columnsOf(QStringLiteral("tmp_") + stored, {});
    QStringList out;
    for (const QString& c : columnsOf(stored, without))
        if (work.contains(c)) out << c;
    // A table not there yet is asked again next time.
    if (!work.isEmpty() && !out.isEmpty()) cache.insert(key, out);
    return out;
}

QStringList columnsOf(const QString& table, const QStringList& without) {
    // The catalog is read once per table and database: the schema does not change while the
    // program runs (the upgrade runs before any screen opens).
    static QHash<QString, QStringList> cache;
    const QString key = pconMain->connectionString() + QLatin1Char('\n') + table;
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        QueryPtr q = cfMkQuery();
        q->setSql(
            QStringLiteral("select column_name from information_schema.columns"
                           " where table_schema = current_schema() and table_name = :t order by ordinal_position"));
        q->bind(QStringLiteral("t"), table);
        q->open();
        QStringList all;
        for (; !q->eof(); q->next()) all << q->str(QStringLiteral("column_name"));
        // A table not there yet is asked again next time.
        if (all.isEmpty()) return all;
        it = cache.insert(key, all);
    }
    QStringList out;
    for (const QString& c : *it)
        if (!without.contains(c)) out << c;
    return out;
}

// One unit of work, or a part of the caller's when it has one open.
struct WorkUnit {
    std::optional<db::Transaction> own;
    WorkUnit() {
        if (!pconMain->inTransaction()) own.emplace(*pconMain);
    }
    void commit() {
        if (own) own->commit();
    }
};

}  // namespace

QueryPtr cfWorkQuery(const QString& sql, const QVariantMap& params) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(sql);
    if (q->hasParameter(QStringLiteral("ck"))) q->bind(QStringLiteral("ck"), cfWorkClientKey());
    if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        if (q->hasParameter(it.key())) q->bind(it.key(), it.value());
    return q;
}

QString cfWorkStatementText(const QString& key, const std::function<QString(bool& keep)>& make) {
    static QHash<QString, QString> cache;
    const QString full = pconMain->connectionString() + QLatin1Char('\n') + key;
    if (auto it = cache.constFind(full); it != cache.constEnd()) return *it;
    bool keep = true;
    QString text = make(keep);
    if (keep) {
        if (cache.size() >= 256) cache.clear();
        cache.insert(full, text);
    }
    return text;
}

QString cfWorkClientKey() { return gClientKeyHook ? gClientKeyHook() : cfGetClientKey(); }
void setWorkClientKeyHook(TClientKeyHook hook) { gClientKeyHook = std::move(hook); }

TRecordHooks& recordHooks() {
    static TRecordHooks h{cpConvPrice, cfConvAuthMarc, cfGetWriterDivName};
    return h;
}

namespace {

// Work rows are a workstation's scratch, filled again by its next scan: a statement that
// writes only them and commits by itself does not wait for the disk (a server crash loses
// at most that change). In a caller's transaction the caller's commit decides. A part of a
// with clause (empty when none) that the statement must read: "from" + kNoWait.
QString noWaitPart() {
    return pconMain->inTransaction()
               ? QString()
               : QStringLiteral("no_wait as (select set_config('synchronous_commit', 'off', true))");
}
const QString kNoWait = QStringLiteral(" no_wait");

// The reset: data-modifying parts of a with clause, then the statement that writes the copy row.
QStringList clearParts(bool freshDefaults, const QStringList& emptied) {
    static const QStringList kept = {QStringLiteral("input_date"),     QStringLiteral("rece_date"),
                                     QStringLiteral("hon_possess_id"), QStringLiteral("hon_putplace_id"),
                                     QStringLiteral("estimate_id"),    QStringLiteral("present_id"),
                                     QStringLiteral("recept_id")};
    // One statement, one round trip: the child rows deleted, the title row and the copy row
    // reset in place (an upsert to the columns' defaults, which a new row gets as well).
    QStringList parts;
    const QString noWait = noWaitPart();
    if (!noWait.isEmpty()) parts << noWait;
    QStringList children = {QStringLiteral("tmp_book_aboutwriter"), QStringLiteral("tmp_book_contents"),
                            QStringLiteral("tmp_book_item"),        QStringLiteral("tmp_book_keyword"),
                            QStringLiteral("tmp_book_marc"),        QStringLiteral("tmp_book_studylist"),
                            QStringLiteral("tmp_book_writer")};
    // The search result list belongs to the search screens and may not be installed yet.
    if (!columnsOf(QStringLiteral("tmp_book_find_list"), {}).isEmpty())
        children.prepend(QStringLiteral("tmp_book_find_list"));
    for (const QString& c : children) parts << QStringLiteral("d_%1 as (delete from %1 where client_key = :ck)").arg(c);

    auto defaults = [](const QStringList& columns) {
        QStringList sets;
        for (const QString& c : columns) sets << c + QStringLiteral(" = default");
        return sets;
    };
    QStringList bookSets =
        defaults(columnsOf(QStringLiteral("tmp_book"), {QStringLiteral("client_key"), QStringLiteral("book_id"),
                                                        QStringLiteral("input_date"), QStringLiteral("valid_flg")}));
    bookSets << QStringLiteral("input_date = current_date") << QStringLiteral("valid_flg = 1");
    parts
        << QStringLiteral(
               "b as (insert into tmp_book (client_key, book_id, input_date, valid_flg) values (:ck, 1, current_date, 1)"
               " on conflict (client_key, book_id) do update set ") +
               bookSets.join(QStringLiteral(", ")) + QLatin1Char(')');

    // The copy row: ren_id '0', sync_flg 1, valid_flg 1; the acceptance values kept, or set
    // afresh (input and receipt dates today); the ones named emptied.
    QStringList notReset = {QStringLiteral("client_key"), QStringLiteral("lib_id"), QStringLiteral("ren_id"),
                            QStringLiteral("sync_flg"), QStringLiteral("valid_flg")};
    QStringList insertCols = {QStringLiteral("client_key"), QStringLiteral("lib_id"), QStringLiteral("ren_id"),
                              QStringLiteral("sync_flg"), QStringLiteral("valid_flg")};
    QStringList insertValues = {QStringLiteral(":ck"), QStringLiteral(":lib"), QStringLiteral("'0'"),
                                QStringLiteral("1"), QStringLiteral("1")};
    QStringList localSets = {QStringLiteral("ren_id = '0'"), QStringLiteral("sync_flg = 1"),
                             QStringLiteral("valid_flg = 1")};
    for (const QString& k : kept) {
        if (emptied.contains(k)) {
            insertCols << k;
            insertValues << QStringLiteral("null");
            localSets << k + QStringLiteral(" = null");
            notReset << k;
        } else if (freshDefaults && (k == QLatin1String("input_date") || k == QLatin1String("rece_date"))) {
            insertCols << k;
            insertValues << QStringLiteral("current_date");
            localSets << k + QStringLiteral(" = current_date");
            notReset << k;
        } else if (!freshDefaults) {
            notReset << k;  // kept as it is
        }
    }
    localSets = defaults(columnsOf(QStringLiteral("tmp_book_local"), notReset)) + localSets;
    const QString local = QStringLiteral("insert into tmp_book_local (") + insertCols.join(QStringLiteral(", ")) +
                          QStringLiteral(") select ") + insertValues.join(QStringLiteral(", ")) +
                          (noWait.isEmpty() ? QString() : QStringLiteral(" from") + kNoWait) +
                          QStringLiteral(" on conflict (client_key, lib_id) do update set ") +
                          localSets.join(QStringLiteral(", "));
    parts << local;
    return parts;
}

// The record's child tables the work record copies.
const char* const kRecordChildren[] = {"book_aboutwriter", "book_contents",  "book_item",  "book_keyword",
                                       "book_marc",        "book_studylist", "book_writer"};

// The title columns the work record takes from a stored record.
QStringList recordColumns() {
    return sharedColumns(QStringLiteral("book"), {QStringLiteral("client_key"), QStringLiteral("book_id"),
                                                  QStringLiteral("instime"), QStringLiteral("updtime")});
}

// The stored record's child rows copied into the work record: parts of a with clause.
QStringList childCopies() {
    QStringList parts;
    for (const char* child : kRecordChildren) {
        const QString stored = QString::fromLatin1(child);
        const QString c =
            sharedColumns(stored, {QStringLiteral("book_id"), QStringLiteral("instime"), QStringLiteral("updtime")})
                .join(QStringLiteral(", "));
        parts
            << QStringLiteral(
                   "i_%1 as (insert into tmp_%1 (client_key, book_id, %2) select :ck, 1, %2 from %1 where book_id = :id)")
                   .arg(stored, c);
    }
    return parts;
}

// The copy's values derived from the record's (columns of kMarkSources).
QVariantMap marksOf(const db::Query& b) {
    QString price = b.str(QStringLiteral("price"));
    double withTax = 0, beforeTax = 0;
    recordHooks().convPrice(price, withTax, beforeTax);
    return {{QStringLiteral("auth_mark"), recordHooks().convAuthMarc(b.str(QStringLiteral("writerlist_yomi")))},
            {QStringLiteral("vol_mark"), cfHankToZen(b.str(QStringLiteral("vol_mark")))},
            {QStringLiteral("price"), qlonglong(withTax)},
            {QStringLiteral("zeinuki_price"), qlonglong(beforeTax)},
            {QStringLiteral("class_mark"), b.value(QStringLiteral("class_mark"))}};
}

}  // namespace

void pClearWorkRecord(bool freshDefaults) { cpClearWorkRecordExcept(freshDefaults, {}); }

namespace {
// The reset's statement, with select after it when not empty.
QString clearText(bool freshDefaults, const QStringList& emptied, const QString& select) {
    const QString key =
        QStringLiteral("reset%1%2\n").arg(freshDefaults ? 1 : 0).arg(pconMain->inTransaction() ? 1 : 0) +
        emptied.join(QLatin1Char(',')) + QLatin1Char('\n') + select;
    return cfWorkStatementText(key, [&](bool& keep) {
        QStringList parts = clearParts(freshDefaults, emptied);
        // The search result list may not be installed yet: the text is made again then.
        keep = !columnsOf(QStringLiteral("tmp_book_find_list"), {}).isEmpty();
        const QString local = parts.takeLast();
        if (select.isEmpty())
            return QStringLiteral("with ") + parts.join(QStringLiteral(", ")) + QLatin1Char(' ') + local;
        parts << QStringLiteral("l as (") + local + QLatin1Char(')');
        return QStringLiteral("with ") + parts.join(QStringLiteral(", ")) + QLatin1Char(' ') + select;
    });
}
}  // namespace

void cpClearWorkRecordExcept(bool freshDefaults, const QStringList& emptied) {
    cfWorkQuery(clearText(freshDefaults, emptied, QString()))->exec();
}

QueryPtr cfClearWorkRecordThen(const QString& select, const QVariantMap& params, const QStringList& emptied) {
    QueryPtr q = cfWorkQuery(clearText(false, emptied, select), params);
    q->open();
    return q;
}

void pSetTmpBookFromBook(int bookId) {
    const QVariantMap keys = {{QStringLiteral("id"), bookId}};
    WorkUnit t;
    const QString list = recordColumns().join(QStringLiteral(", "));
    // Two statements: the work child rows emptied and the title row taken over, then the
    // child rows copied (and the title row made when there was none).
    QStringList first;
    for (const char* child : kRecordChildren)
        first << QStringLiteral("d_%1 as (delete from tmp_%1 where %2)").arg(QLatin1String(child), kWorkBookWhere);
    first << QStringLiteral("u as (update tmp_book set (") + list + QStringLiteral(") = (select ") + list +
                 QStringLiteral(" from book where book_id = :id) where ") + kWorkBookWhere +
                 QStringLiteral(" and exists (select 1 from book where book_id = :id) returning 1)");
    QueryPtr u = cfWorkQuery(QStringLiteral("with ") + first.join(QStringLiteral(", ")) +
                                 QStringLiteral(" select count(*) as n from u"),
                             keys);
    u->open();
    const bool updated = u->i32(QStringLiteral("n")) > 0;
    QStringList second = childCopies();
    if (!updated)
        second << QStringLiteral("n as (insert into tmp_book (client_key, book_id, ") + list +
                      QStringLiteral(") select :ck, 1, ") + list + QStringLiteral(" from book where book_id = :id)");
    // The copy's marks come from the record's values, which the title row now holds.
    QueryPtr b = cfWorkQuery(QStringLiteral("with ") + second.join(QStringLiteral(", ")) + QStringLiteral(" select ") +
                                 kMarkSources + QStringLiteral(" from book where book_id = :id"),
                             keys);
    b->open();
    if (b->eof()) {
        b = cfWorkQuery(QStringLiteral("select ") + kMarkSources + QStringLiteral(" from tmp_book where ") +
                        kWorkBookWhere);
        b->open();
    }
    if (!b->eof()) cpSetWorkLocal(marksOf(*b));
    t.commit();
}

void cpLoadBookIntoClearWork(int bookId, const db::Query& record) {
    QVariantMap params = {{QStringLiteral("id"), bookId}};
    const QString noWait = noWaitPart();
    // One statement: the title row taken over, the child rows copied, the copy's marks set.
    const QString head = cfWorkStatementText(QStringLiteral("load\n") + noWait, [&](bool& keep) {
        const QString list = recordColumns().join(QStringLiteral(", "));
        keep = !list.isEmpty();
        QStringList parts = childCopies();
        if (!noWait.isEmpty()) parts << noWait;
        parts << QStringLiteral("u as (update tmp_book set (") + list + QStringLiteral(") = (select ") + list +
                     QStringLiteral(" from book where book_id = :id) where ") + kWorkBookWhere +
                     QStringLiteral(" and exists (select 1 from book where book_id = :id))");
        return QStringLiteral("with ") + parts.join(QStringLiteral(", ")) +
               QStringLiteral(" update tmp_book_local set ");
    });
    cfWorkQuery(head + setList(marksOf(record), params) +
                    (noWait.isEmpty() ? QString() : QStringLiteral(" from") + kNoWait) + QStringLiteral(" where ") +
                    kWorkLocalWhere,
                params)
        ->exec();
}

void cpSetWorkBook(const QVariantMap& values) { updateRow(QStringLiteral("tmp_book"), kWorkBookWhere, values); }
void cpSetWorkLocal(const QVariantMap& values) { updateRow(QStringLiteral("tmp_book_local"), kWorkLocalWhere, values); }

void cpAppendWorkRow(const QString& table, const QVariantMap& values) {
    QStringList cols = {QStringLiteral("client_key"), QStringLiteral("book_id")};
    QStringList marks = {QStringLiteral(":ck"), QStringLiteral("1")};
    QVariantMap params;
    int i = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        const QString p = QStringLiteral("v%1").arg(i);
        cols << column(it.key());
        marks << QLatin1Char(':') + p;
        params.insert(p, it.value());
    }
    cfWorkQuery(QStringLiteral("insert into ") + column(table) + QStringLiteral(" (") +
                    cols.join(QStringLiteral(", ")) + QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) +
                    QLatin1Char(')'),
                params)
        ->exec();
}

QVariant cfWorkBookValue(const QString& c) {
    QueryPtr q =
        cfWorkQuery(QStringLiteral("select ") + column(c) + QStringLiteral(" from tmp_book where ") + kWorkBookWhere);
    q->open();
    return q->eof() ? QVariant() : q->value(0);
}

QVariant cfWorkLocalValue(const QString& c) {
    QueryPtr q = cfWorkQuery(QStringLiteral("select ") + column(c) + QStringLiteral(" from tmp_book_local where ") +
                             kWorkLocalWhere);
    q->open();
    return q->eof() ? QVariant() : q->value(0);
}

QStringList cfWorkSharedColumns(const QString& stored, const QStringList& without) {
    return sharedColumns(stored, without);
}

QVariantMap cfIsbnColumns(const QString& raw) {
    const QString isbn = cfPicupStr(raw, QStringLiteral("0123456789X"));
    if (isbn.size() == 10) return {{QStringLiteral("isbn"), isbn}, {QStringLiteral("isbn13"), cfISBN10To13(isbn)}};
    if (isbn.size() == 13) return {{QStringLiteral("isbn13"), isbn}, {QStringLiteral("isbn"), cfISBN13To10(isbn)}};
    return {};
}

void cpUpdateColumns(const QString& table, const QString& where, const QVariantMap& values, const QVariantMap& params) {
    if (values.isEmpty()) return;
    static QHash<QString, QHash<QString, QString>> types;
    const QString key = pconMain->connectionString() + QLatin1Char('\n') + table;
    if (!types.contains(key)) {
        QueryPtr t = cfMkQuery();
        t->setSql(QStringLiteral("select column_name, data_type from information_schema.columns"
                                 " where table_schema = current_schema() and table_name = :t"));
        t->bind(QStringLiteral("t"), table);
        t->open();
        QHash<QString, QString> h;
        for (; !t->eof(); t->next())
            h.insert(t->str(QStringLiteral("column_name")), t->str(QStringLiteral("data_type")));
        types.insert(key, h);
    }
    const QHash<QString, QString>& h = types[key];
    QStringList sets;
    QVariantMap all = params;
    int i = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        if (!h.contains(it.key()))
            throw db::DbError(QStringLiteral("42703"),
                              QStringLiteral("no column ") + it.key() + QStringLiteral(" in ") + table);
        const QString type = h.value(it.key());
        const QString p = QStringLiteral("u%1").arg(i);
        const bool text = type == QLatin1String("text") || type.startsWith(QLatin1String("character"));
        QVariant v = it.value();
        if (!text && v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed();
            v = t.isEmpty() ? QVariant() : QVariant(t);
        }
        sets << it.key() + QStringLiteral(" = cast(:") + p + QStringLiteral(" as ") + type + QLatin1Char(')');
        all.insert(p, v.isNull() ? QVariant(QString()) : v);
        if (v.isNull()) all.insert(p, QVariant(QMetaType::fromType<QString>()));
    }
    cfWorkQuery(QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QStringLiteral(", ")) +
                    QStringLiteral(" where ") + where,
                all)
        ->exec();
}

int cfGetNewBookId(db::Connection& conn) {
    db::Query q(conn);
    q.openSql(QStringLiteral("select coalesce(max(book_id), 0) + 1 from book"));
    return q.value(0).toInt();
}

int cfInsertNewBook(db::Connection& conn, const std::function<void(int)>& insert) {
    db::Savepoint sp(conn, QStringLiteral("new_book_id"));
    for (int attempt = 0;; ++attempt) {
        const int id = cfGetNewBookId(conn);
        try {
            insert(id);
            sp.release();
            return id;
        } catch (const db::DbError& e) {
            sp.rollback();
            if (e.sqlState() != QLatin1String("23505") || attempt >= 20) throw;
        }
    }
}

}  // namespace bokla
