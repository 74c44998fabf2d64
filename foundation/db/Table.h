#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include "foundation/db/RowSet.h"

namespace bokla::db {

class Connection;
class Query;

// A whole table held in memory with a client-side filter, as the settings caches need:
// reading a field of the filtered row costs no database access; requery() re-reads.
// Filter syntax: "field = value [and field = value ...]", values quoted ('..') or numbers.
class Table {
public:
    explicit Table(Connection& conn);
    ~Table();

    void setTableName(const QString& name) { mName = name; }
    const QString& tableName() const { return mName; }
    void setFilter(const QString& f);
    const QString& filter() const { return mFilter; }
    void setFiltered(bool on);
    bool filtered() const { return mFiltered; }

    void open();
    void close();
    bool active() const { return mOpen; }
    void requery();
    // Re-reads unless nothing was written to the table through this program's connections
    // since the last read and that read is younger than maxAgeMs (changes made elsewhere
    // show after that); true when it re-read.
    bool refresh(int maxAgeMs);

    int recordCount() const { return int(mVisible.size()); }
    bool eof() const { return mPos >= int(mVisible.size()); }
    void first() { mPos = 0; }
    bool next();
    QVariant fieldByName(const QString& field) const;  // throws on no row / unknown field
    QVariant value(const QString& field) const { return fieldByName(field); }
    QString str(const QString& field) const { return fieldByName(field).toString(); }
    int i32(const QString& field) const { return fieldByName(field).toInt(); }
    bool hasField(const QString& field) const { return mRows.columnIndex(field) >= 0; }

    // Writes one field of the current row through the primary key and keeps the cache.
    void setValue(const QString& field, const QVariant& value);

    // Counts database reads; the settings-cache tests check it stays put.
    qint64 readCount() const { return mReads; }

private:
    void load();
    void applyFilter();
    Connection& mConn;
    QString mName;
    QString mFilter;
    bool mFiltered = false;
    bool mOpen = false;
    RowSet mRows;
    std::vector<int> mVisible;
    int mPos = 0;
    qint64 mReads = 0;
    quint64 mWritesAtRead = 0;
    QElapsedTimer mReadAt;
};

}  // namespace bokla::db
