#pragma once
// The prepared statements of one connection, kept for reuse (internal to the ODBC layer).
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <list>

namespace bokla::db {

// Statements that may change what a prepared statement means (DDL, settings) end every
// connection's kept statements; counted process-wide.
quint64 schemaGeneration();
void schemaChanged();

// The tables of tableWriteCount() that a statement's text names (as words), and their count
// moved on. readOnly: names the statement only reads, left out.
QList<int> watchedTablesIn(const QString& sql, const QStringList& readOnly = {});
void noteTableWrites(const QList<int>& tables);

class StatementCache {
public:
    explicit StatementCache(int capacity) : mCapacity(capacity) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept handle for key, taken out while it runs; nullptr when none is kept.
    void* take(const QString& key);
    // Keeps a handle that ran without error, dropping the least recently used past the bound.
    void give(const QString& key, void* stmt);
    // Frees every kept handle (before a disconnect, or after a schema change).
    void clear();
    // Clears when a schema change happened since the handles were prepared.
    void sync();
    // Whether the key ran before. Preparing costs the driver three round trips where a
    // direct run costs one, so a text is prepared the second time it runs: texts made
    // for one run (literals written in) never are.
    bool ranBefore(const QString& key);

    int size() const { return int(mIndex.size()); }
    int capacity() const { return mCapacity; }
    void setCapacity(int n);

    // Column lists of tables (tableColumns), dropped with the handles.
    QHash<QString, QStringList> columns;
    // Leads (Query::setLead) and the statements run after them that the server holds
    // prepared under a name of the layer, by their text (empty: the server would not prepare
    // it); dropped with the handles. serverNames numbers the names, never reused in a session.
    QHash<QString, QString> serverStatements;
    int serverNames = 0;

private:
    struct Entry {
        QString key;
        void* stmt;
    };
    void trim();
    int mCapacity;
    quint64 mGeneration = schemaGeneration();
    std::list<Entry> mLru;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> mIndex;
    QSet<size_t> mRan;  // hashes of keys run once
};

}  // namespace bokla::db
