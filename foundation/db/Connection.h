#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace bokla::db {

class StatementCache;

// One ODBC connection. Accepts ODBC connection strings and the ADO-style ones the
// program builds ("Provider=...;User ID=...;Data Source=tosho;"), translating the keys.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setConnectionString(const QString& s) { mConnStr = s; }
    const QString& connectionString() const { return mConnStr; }

    void open();  // with connectionString()
    void open(const QString& connectionString);
    void close();
    bool isOpen() const;
    bool connected() const { return isOpen(); }

    void beginTransaction();
    // Throws (and rolls back) when a statement of the transaction failed and no savepoint
    // was rolled back to since: the driver undoes nothing by itself, so the server would
    // roll the whole transaction back while the commit looked like a success.
    void commit();
    void rollback();
    bool inTransaction() const { return mInTrans; }
    // A statement failed inside the open transaction; only a rollback (to a savepoint) helps.
    bool transactionFailed() const { return mInTrans && mFailed; }

    // Statements are prepared once per SQL text and parameter types (when a text runs the
    // second time) and kept for reuse, the least recently used dropped past this many (0:
    // none kept). A schema change through any of the program's connections, a setting of
    // the session and a new session drop them.
    void setStatementCacheSize(int n);
    int cachedStatements() const;
    StatementCache& statementCache() { return *mCache; }  // the layer's own

    // After the server ended the session or the link broke (a restart of the server), the
    // layer connects again once, with the same string and the session settings made here:
    // a query outside a transaction, or the first statement of a transaction, then runs
    // again on the new session; anything else throws, the server having rolled the unit
    // of work back. When the connect fails, DbError 08001 says the server cannot be
    // reached, and the next statement tries again.
    // Whether the last reconnect failed (no session until one succeeds).
    bool lost() const { return mLost; }

    // Seconds a connect may wait for the server (set before open()).
    void setLoginTimeout(int seconds) { mLoginTimeout = seconds; }

    // ODBC keys from an ADO-style string (values may be braced); an ODBC string passes
    // through unchanged.
    static QString toOdbcString(const QString& connectionString);
    // A value braced when it holds a character ODBC reads as syntax, so it stays one value.
    static QString odbcValue(const QString& value);
    // The ODBC string with libpq's keepalives and TCP user time-out added to the pqopt the
    // string or its data source gives.
    static QString withLinkChecks(const QString& odbcString);

    void* handle() const { return mDbc; }  // SQLHDBC

private:
    friend class Query;
    void endTransaction(bool commit);
    void openHandle();
    // A new session for one that was lost; the transaction in hand, if any, goes on in the
    // new session as failed (only a rollback ends it). Throws 08001 when it cannot connect.
    void reconnect();
    void statementRan() {
        if (mInTrans) ++mTransStatements;
    }
    void sessionSet(const QString& sql) {
        if (!mInTrans && !mSessionSets.contains(sql) && mSessionSets.size() < 32) mSessionSets << sql;
    }
    // What the layer's queries tell the connection.
    void statementFailed() {
        mFailed = mInTrans;
        mReleases.clear();  // nothing more may run before a rollback, which ends them anyway
    }
    void savepointRolledBack() { mFailed = false; }
    void wroteWatchedTables(const QList<int>& tables);
    QString mConnStr;
    void* mDbc = nullptr;
    bool mOpen = false;
    bool mInTrans = false;
    bool mFailed = false;
    int mLoginTimeout = 10;
    bool mLost = false;
    bool mReconnecting = false;
    int mTransStatements = 0;  // statements run in the open transaction
    QStringList mSessionSets;  // "set ..." statements made outside transactions, replayed on a reconnect
    std::unique_ptr<StatementCache> mCache;
    QList<int> mWatchedInTrans;  // watched tables this transaction may have written
    friend class Savepoint;
    QStringList mReleases;  // released savepoints whose release goes with the next one
};

// A savepoint in the connection's open transaction, for work that goes on after a statement
// fails: rollback() undoes what followed it (the savepoint stays set, so the work may be
// tried again), release() keeps it. Rolled back to and released unless released. The
// release itself is sent with the next savepoint, or left to the transaction's end.
class Savepoint {
public:
    Savepoint(Connection& c, const QString& name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void rollback();
    void release();

private:
    Connection& mConn;
    QString mName;
    bool mDone = false;
};

// Runs body in a savepoint when the connection is in a transaction (else as it is); false
// when body raised a DbError, whose work is then undone and the transaction still usable.
bool runGuarded(Connection& c, const std::function<void()>& body);

// How often a statement run through this program's connections may have changed the table:
// a statement other than a query that names it, and the end of a transaction that ran one.
// Caches of settings rows compare it to skip re-reading what nothing here changed.
quint64 tableWriteCount(const QString& table);
// Counts a committed write made by no connection of this layer (a COPY stream of a libpq
// session) as if one of them had made it.
void noteTablesWritten(const QStringList& tables);

// Rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& mConn;
    bool mDone = false;
};

}  // namespace bokla::db
