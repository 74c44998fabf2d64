#pragma once
// The shared connections and the statements made on them.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

// Shared connections, owned by the main form (or a tool's block, or a test).
extern db::Connection* pconMain;
extern db::Connection* pconMarcDb;

// The main connection; DbError 08003 when there is none.
db::Connection& cfMainConnection();

using QueryPtr = std::unique_ptr<db::Query>;
using TablePtr = std::unique_ptr<db::Table>;

QueryPtr cfMkQuery(bool marc = false);
QueryPtr cfMkUpdQuery();
TablePtr cfMkTable(bool marc = false);

// First column of the first row: 0 when no row, a null QVariant when null. Without a
// statement the rows of the table are counted. Table names must be plain identifiers
// (DbError 42602 otherwise); values go in as named parameters of the statement.
QVariant cfGetSqlValue(const QString& table, const QString& statement = QString());
QVariant cfGetSqlValue(const QString& table, const QString& statement, const QVariantMap& params);
void cpExecuteSQL(const QString& statement);
// Deletes this workstation's rows (client_key bound) of a work table; the condition may
// use named parameters (":book_id") given in params.
void cpDeleteTmp(const QString& table, const QString& condition = QString());
void cpDeleteTmp(const QString& table, const QString& condition, const QVariantMap& params);
// The same on a connection of the caller's, for a given workstation's key.
void cpDeleteTmp(db::Connection& conn, const QString& table, const QString& clientKey);
void cpSetClientKeyFilter(db::Table& table, const QString& condition = QString());
void cpClearParams(db::Query& query);
// A text[] literal for one bound parameter: every value quoted, a null string as NULL.
QString cfTextArrayLiteral(const QStringList& values);
QVariant cfGetCodeLen(const QString& master);

}  // namespace bokla
