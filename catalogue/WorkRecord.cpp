#include "catalogue/WorkRecord.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

#include "foundation/Func.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncMark.h"
#include "foundation/NumDate.h"
#include "foundation/TextConv.h"

namespace bokla {

namespace {

TClientKeyHook gClientKeyHook;

const QString& column(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!re.match(name).hasMatch())
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("invalid column name: ") + name);
    return name;
}

void updateRow(const QString& table, const QString& where, const QVariantMap& values) {
    if (values.isEmpty()) return;
    QStringList sets;
    QVariantMap params;
    int i = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        const QString p = QStringLiteral("v%1").arg(i);
        sets << column(it.key()) + QStringLiteral(" = :") + p;
        params.insert(p, it.value());
    }
    cfWorkQuery(QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QStringLiteral(", ")) +
                    QStringLiteral(" where ") + where,
                params)
        ->exec();
}

// Columns of a table in their order, without the ones named.
QStringList columnsOf(const QString& table, const QStringList& without);

// The columns a stored table and its work table share, by name.
QStringList sharedColumns(const QString& stored, const QStringList& without) {
    const QStringList work = columnsOf(QStringLiteral("tmp_") + stored, {});
    QStringList out;
    for (const QString& c : columnsOf(stored, without))
        if (work.contains(c)) out << c;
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
        q->setSql(QStringLiteral("select column_name from information_schema.columns"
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

bool tableExists(const QString& table) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select to_regclass(:t) is not null as e"));
    q->bind(QStringLiteral("t"), table);
    q->open();
    return q->value(QStringLiteral("e")).toBool();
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

QString cfWorkClientKey() { return gClientKeyHook ? gClientKeyHook() : cfGetClientKey(); }
void setWorkClientKeyHook(TClientKeyHook hook) { gClientKeyHook = std::move(hook); }

TRecordHooks& recordHooks() {
    static TRecordHooks h{cpConvPrice, cfConvAuthMarc, cfGetWriterDivName};
    return h;
}

void pClearWorkRecord(bool freshDefaults) {
    WorkUnit t;
    cfWorkQuery(QStringLiteral("delete from tmp_book where ") + kWorkBookWhere)->exec();
    cfWorkQuery(QStringLiteral("insert into tmp_book (client_key, book_id, input_date, valid_flg)"
                               " values (:ck, 1, current_date, 1)"))
        ->exec();
    QStringList children = {QStringLiteral("tmp_book_aboutwriter"), QStringLiteral("tmp_book_contents"),
                            QStringLiteral("tmp_book_item"), QStringLiteral("tmp_book_keyword"),
                            QStringLiteral("tmp_book_marc"), QStringLiteral("tmp_book_studylist"),
                            QStringLiteral("tmp_book_writer")};
    // The search result list belongs to the search screens and may not be installed yet.
    if (tableExists(QStringLiteral("tmp_book_find_list"))) children.prepend(QStringLiteral("tmp_book_find_list"));
    for (const QString& c : children)
        cfWorkQuery(QStringLiteral("delete from ") + c + QStringLiteral(" where client_key = :ck"))->exec();

    static const QStringList kept = {QStringLiteral("input_date"),     QStringLiteral("rece_date"),
                                     QStringLiteral("hon_possess_id"), QStringLiteral("hon_putplace_id"),
                                     QStringLiteral("estimate_id"),    QStringLiteral("present_id"),
                                     QStringLiteral("recept_id")};
    QVariantMap values;
    if (!freshDefaults) {
        QueryPtr q = cfWorkQuery(QStringLiteral("select ") + kept.join(QStringLiteral(", ")) +
                                     QStringLiteral(" from tmp_book_local where ") + kWorkLocalWhere);
        q->open();
        if (!q->eof())
            for (const QString& c : kept) values.insert(c, q->value(c));
    }
    cfWorkQuery(QStringLiteral("delete from tmp_book_local where ") + kWorkLocalWhere)->exec();
    cfWorkQuery(QStringLiteral("insert into tmp_book_local (client_key, lib_id, ren_id, sync_flg, valid_flg)"
                               " values (:ck, :lib, '0', 1, 1)"))
        ->exec();
    if (freshDefaults) {
        cfWorkQuery(QStringLiteral("update tmp_book_local set input_date = current_date, rece_date = current_date where ") +
                        kWorkLocalWhere)
            ->exec();
    } else {
        updateRow(QStringLiteral("tmp_book_local"), kWorkLocalWhere, values);
    }
    t.commit();
}

void pSetTmpBookFromBook(int bookId) {
    const QVariantMap keys = {{QStringLiteral("id"), bookId}};
    WorkUnit t;
    const QStringList cols = sharedColumns(QStringLiteral("book"), {QStringLiteral("client_key"), QStringLiteral("book_id"),
                                                               QStringLiteral("instime"), QStringLiteral("updtime")});
    const QString list = cols.join(QStringLiteral(", "));
    const qint64 n = cfWorkQuery(QStringLiteral("update tmp_book set (") + list + QStringLiteral(") = (select ") + list +
                                     QStringLiteral(" from book where book_id = :id) where ") + kWorkBookWhere +
                                     QStringLiteral(" and exists (select 1 from book where book_id = :id)"),
                                 keys)
                         ->exec();
    if (n == 0)
        cfWorkQuery(QStringLiteral("insert into tmp_book (client_key, book_id, ") + list + QStringLiteral(") select :ck, 1, ") +
                        list + QStringLiteral(" from book where book_id = :id"),
                    keys)
            ->exec();
    for (const char* child : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                              "book_studylist", "book_writer"}) {
        const QString stored = QString::fromLatin1(child);
        const QString work = QStringLiteral("tmp_") + stored;
        cfWorkQuery(QStringLiteral("delete from ") + work + QStringLiteral(" where ") + kWorkBookWhere, keys)->exec();
        const QString c = sharedColumns(stored, {QStringLiteral("book_id"), QStringLiteral("instime"), QStringLiteral("updtime")})
                              .join(QStringLiteral(", "));
        cfWorkQuery(QStringLiteral("insert into ") + work + QStringLiteral(" (client_key, book_id, ") + c +
                        QStringLiteral(") select :ck, 1, ") + c + QStringLiteral(" from ") + stored +
                        QStringLiteral(" where book_id = :id"),
                    keys)
            ->exec();
    }
    QueryPtr b = cfWorkQuery(QStringLiteral("select writerlist_yomi, vol_mark, price, class_mark from tmp_book where ") +
                                 kWorkBookWhere,
                             keys);
    b->open();
    if (!b->eof()) {
        QString price = b->str(QStringLiteral("price"));
        double withTax = 0, beforeTax = 0;
        recordHooks().convPrice(price, withTax, beforeTax);
        cpSetWorkLocal({{QStringLiteral("auth_mark"), recordHooks().convAuthMarc(b->str(QStringLiteral("writerlist_yomi")))},
                        {QStringLiteral("vol_mark"), cfHankToZen(b->str(QStringLiteral("vol_mark")))},
                        {QStringLiteral("price"), qlonglong(withTax)},
                        {QStringLiteral("zeinuki_price"), qlonglong(beforeTax)},
                        {QStringLiteral("class_mark"), b->value(QStringLiteral("class_mark"))}});
    }
    t.commit();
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
    cfWorkQuery(QStringLiteral("insert into ") + column(table) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                    QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                params)
        ->exec();
}

QVariant cfWorkBookValue(const QString& c) {
    QueryPtr q = cfWorkQuery(QStringLiteral("select ") + column(c) + QStringLiteral(" from tmp_book where ") + kWorkBookWhere);
    q->open();
    return q->eof() ? QVariant() : q->value(0);
}

QVariant cfWorkLocalValue(const QString& c) {
    QueryPtr q =
        cfWorkQuery(QStringLiteral("select ") + column(c) + QStringLiteral(" from tmp_book_local where ") + kWorkLocalWhere);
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
