#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "foundation/db/RowSet.h"

namespace bokla::db {

class Connection;

// A statement with named parameters ":name" (":: casts and literals are left alone),
// typed binding and forward reading by field name. A query opened with open() keeps
// its result in memory, so first()/next() and edits work like a client dataset.
class Query {
public:
    explicit Query(Connection& conn);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() const { return *mConn; }
    void setConnection(Connection& c);

    void setSql(const QString& sql);
    const QString& sql() const { return mSql; }
    void addLine(const QString& line);  // appends line + "\r\n"
    void clearSql() { setSql(QString()); }
    // Never keeps the statement prepared: the server plans it afresh for each run's values.
    // For searches whose best plan depends on the words (a short word against a long one),
    // where a generic plan after a few runs would be many times slower.
    void planForValues(bool on = true) { mPlanForValues = on; }
    // Statements (their parameters among the query's own) sent ahead of the query's in the
    // same request, as one transaction when none is open: the query's statement begins after
    // they ended, so it reads what their locks waited for. Outside a transaction the lead
    // and the query's statement are kept prepared, by the server under names of the layer,
    // and the request is their EXECUTEs (nothing parsed or planned again a run).
    void setLead(const QString& lead) { mLead = lead; }
    // Tables the statement names only to read them (a write that reads a setting with it):
    // its run does not count as writing them, so their caches are not read again for it.
    void setReadsOnly(const QStringList& tables) { mReadsOnly = tables; }

    // Parameter names in order of first appearance.
    QStringList parameterNames() const { return mParamNames; }
    bool hasParameter(const QString& name) const;
    // Binding: the QVariant's type decides the SQL type; a null QVariant of a type
    // (QVariant(QMetaType::fromType<int>())) binds a typed NULL, an invalid one a text NULL.
    void bind(const QString& name, const QVariant& value);
    // Each value of the map under its name.
    void bind(const QVariantMap& values);
    void bindNull(const QString& name, QMetaType::Type type = QMetaType::QString);
    void bindNumeric(const QString& name, const QString& decimalText);
    void clearParams();  // every parameter to NULL

    // Runs a statement without a result set; returns rows affected.
    qint64 exec();
    qint64 execSql(const QString& sql) {
        setSql(sql);
        return exec();
    }
    // Runs a query and holds its rows; the cursor is on the first row (eof() when none). A text
    // of several statements is one request, run as one transaction when none is open, each
    // statement seeing what was committed before it began; the rows held are the last
    // statement's that gives rows.
    void open();
    void openSql(const QString& sql) {
        setSql(sql);
        open();
    }
    void close();
    bool isOpen() const { return mOpen; }
    qint64 rowsAffected() const { return mRowsAffected; }

    // Navigation over the held rows.
    bool eof() const;
    bool bof() const { return mPos <= 0; }
    bool isEmpty() const { return mRows.rowCount() == 0; }
    int recordCount() const { return mRows.rowCount(); }
    int recNo() const { return mPos + 1; }  // 1-based
    void first();
    void last();
    bool next();  // moves on; false when past the last row
    void prior();
    void moveTo(int row);

    // Reading the current row.
    QVariant value(const QString& field) const;
    QVariant value(int column) const;
    QString str(const QString& field) const { return value(field).toString(); }
    qlonglong i64(const QString& field) const { return value(field).toLongLong(); }
    int i32(const QString& field) const { return value(field).toInt(); }
    bool isNull(const QString& field) const { return value(field).isNull(); }
    bool hasField(const QString& field) const { return mRows.columnIndex(field) >= 0; }
    QStringList fieldNames() const { return mRows.columns; }
    const RowSet& rowSet() const { return mRows; }

    // Updatable rows through the table's primary key. The table is taken from a
    // single-table "select ... from name" unless set.
    void setUpdateTable(const QString& table) { mUpdTable = table; }
    void edit() {}
    void setValue(const QString& field, const QVariant& value);
    void post();    // writes the changed fields of the current row
    void cancel();  // drops unposted changes
    void deleteRow();

private:
    struct Param;
    Param& param(const QString& name);
    void prepareText();
    void classify(const QList<QStringList>& heads, bool dollar);
    void execute(bool wantRows);
    void executeOn(void* dbc, bool wantRows);
    void executeAfterLead(void* dbc, bool wantRows);
    void run(void* stmt, const QString* directText, bool wantRows);  // prepared when no text
    void fetchAll(void* stmt);
    QString resolveUpdateTable() const;

    Connection* mConn;
    QString mSql;
    QString mOdbcSql;
    QStringList mParamNames;         // unique names
    std::vector<int> mPlaceholders;  // index into mParamNames for each "?"
    std::vector<qsizetype> mMarks;   // where each "?" stands in mOdbcSql
    std::vector<std::unique_ptr<Param>> mParams;
    bool mReusable = false;        // one plain statement: prepared once per connection
    bool mPlanForValues = false;   // never kept prepared
    bool mMayWrite = false;        // not a plain query
    bool mChangesMeaning = false;  // DDL: prepared statements of every connection may mean otherwise
    bool mChangesSession = false;  // settings: this connection's may
    bool mRollsBackToSavepoint = false;
    QStringList mReadsOnly;
    QString mLead;
    RowSet mRows;
    int mPos = 0;
    bool mOpen = false;
    qint64 mRowsAffected = 0;
    QString mUpdTable;
    QList<QPair<int, QVariant>> mPending;
};

// Primary-key columns of a table, in column order; throws when it has none.
QStringList primaryKeyColumns(Connection& conn, const QString& table);
// The columns of a table (or a view), in order; read once per connection until the schema
// is changed through one of the program's connections.
QStringList tableColumns(Connection& conn, const QString& table);
// A table or column name quoted as an identifier.
QString quoteIdent(const QString& name);

}  // namespace bokla::db
