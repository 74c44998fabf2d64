/*
 * Hands out queries and tables on the shared main and MARC connections, and runs the small
 * statements many screens need: single values, deletes from work tables and client key filters.
 * The main connection must already be set up by its owner, while the MARC connection is opened
 * here on first use. Table names are checked before they are joined into SQL text, because a name
 * cannot be a bound parameter.
 */
#include "foundation/Queries.h"

#include <QRegularExpression>

#include "foundation/Func2.h"
#include "foundation/db/DbError.h"

namespace bokla {

db::Connection* pconMain = nullptr;
db::Connection* pconMarcDb = nullptr;

db::Connection& cfMainConnection() {
    if (!pconMain) throw db::DbError(QStringLiteral("08003"), QStringLiteral("no main connection"));
    return *pconMain;
}

namespace {
// The connection object must exist, but it need not be open. A connection string set earlier is
// kept; only an empty one is filled in before opening.
db::Connection& marcConnection() {
    if (!pconMarcDb) throw db::DbError(QStringLiteral("08003"), QStringLiteral("no MARC connection"));
    if (!pconMarcDb->isOpen()) {
        if (pconMarcDb->connectionString().isEmpty()) pconMarcDb->setConnectionString(cfDbConnecStringMarc(QString()));
        pconMarcDb->open();
    }
    return *pconMarcDb;
}
}  // namespace

QueryPtr cfMkQuery(bool marc) { return std::make_unique<db::Query>(marc ? marcConnection() : cfMainConnection()); }

QueryPtr cfMkUpdQuery() { return std::make_unique<db::Query>(cfMainConnection()); }

TablePtr cfMkTable(bool marc) { return std::make_unique<db::Table>(marc ? marcConnection() : cfMainConnection()); }

namespace {
// Table names are the program's own; anything else is refused before it reaches SQL.
const QString& checkedIdentifier(const QString& name) {
    // Accepts a plain name or one with a single prefix: "m_class" and "public.m_class" pass,
    // "a.b.c" and "m class" do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (!re.match(name).hasMatch())
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("invalid table name: ") + name);
    return name;
}

}  // namespace

QVariant cfGetSqlValue(const QString& table, const QString& statement) {
    return cfGetSqlValue(table, statement, QVariantMap());
}

QVariant cfGetSqlValue(const QString& table, const QString& statement, const QVariantMap& params) {
    auto q = cfMkQuery(false);
    // The table name is used, and checked, only when the statement is empty.
    q->setSql(statement.isEmpty() ? QStringLiteral("SELECT count(*) FROM ") + checkedIdentifier(table) : statement);
    q->bind(params);
    q->open();
    if (q->eof()) return QVariant(0);
    return q->value(0);
}

void cpExecuteSQL(const QString& statement) {
    auto q = cfMkQuery(false);
    q->execSql(statement);
}

void cpDeleteTmp(const QString& table, const QString& condition) { cpDeleteTmp(table, condition, QVariantMap()); }

void cpDeleteTmp(const QString& table, const QString& condition, const QVariantMap& params) {
    QString sql =
        QStringLiteral("delete from ") + checkedIdentifier(table) + QStringLiteral(" where client_key = :client_key");
    // The brackets keep an "or" in the condition inside this workstation's rows: "a = 1 or b = 2"
    // becomes "client_key = :client_key and (a = 1 or b = 2)".
    if (!condition.isEmpty()) sql += QStringLiteral(" and (") + condition + QLatin1Char(')');
    auto q = cfMkQuery(false);
    q->setSql(sql);
    q->bind(QStringLiteral("client_key"), cfGetClientKey());
    // The caller's values join the same statement as client_key, so params must not use that name
    // for something else.
    q->bind(params);
    q->exec();
}

// Uses only the connection and key it is given, so it works without pconMain.
void cpDeleteTmp(db::Connection& conn, const QString& table, const QString& clientKey) {
    db::Query q(conn);
    q.setSql(QStringLiteral("delete from ") + checkedIdentifier(table) + QStringLiteral(" where client_key = :ck"));
    q.bind(QStringLiteral("ck"), clientKey);
    q.exec();
}

void cpSetClientKeyFilter(db::Table& table, const QString& condition) {
    // Filtering is off while the text is replaced and comes back on once the new text is in place.
    table.setFiltered(false);
    QString f = QStringLiteral("client_key = ") + cfAddQuote(cfGetClientKey());
    if (!condition.isEmpty()) f += QStringLiteral(" and ") + condition;
    table.setFilter(f);
    table.setFiltered(true);
}

void cpClearParams(db::Query& query) { query.clearParams(); }

QVariant cfGetCodeLen(const QString& master) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select code_len from master_mng where mastername = :m"));
    q->bind(QStringLiteral("m"), master);
    q->open();
    if (q->eof()) return QVariant(0);
    return q->value(0);
}

// The values a"b, a null string and an empty string give {"a\"b",NULL,""}; an empty list gives {}.
QString cfTextArrayLiteral(const QStringList& values) {
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        // NULL must stand without quotes, since in quotes PostgreSQL reads it as the four-letter
        // text.
        if (values[i].isNull()) {
            out += QStringLiteral("NULL");
            continue;
        }
        // Inside quotes, commas, braces and blanks are plain text; only the quote and the
        // backslash need the escape below.
        out += QLatin1Char('"');
        for (const QChar ch : values[i]) {
            if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) out += QLatin1Char('\\');
            out += ch;
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

}  // namespace bokla
