#pragma once
#include <QString>
#include <memory>

namespace bokla::db {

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

    void open();                              // with connectionString()
    void open(const QString& connectionString);
    void close();
    bool isOpen() const;
    bool connected() const { return isOpen(); }

    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return mInTrans; }

    // Seconds a connect may wait for the server (set before open()).
    void setLoginTimeout(int seconds) { mLoginTimeout = seconds; }

    // ODBC keys from an ADO-style string (values may be braced); an ODBC string passes
    // through unchanged.
    static QString toOdbcString(const QString& connectionString);
    // A value braced when it holds a character ODBC reads as syntax, so it stays one value.
    static QString odbcValue(const QString& value);

    void* handle() const { return mDbc; }     // SQLHDBC

private:
    void endTransaction(bool commit);
    QString mConnStr;
    void* mDbc = nullptr;
    bool mOpen = false;
    bool mInTrans = false;
    int mLoginTimeout = 10;
};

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
