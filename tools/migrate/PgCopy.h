#pragma once
// A libpq session of the converter's own, for what ODBC cannot carry: the rows of a table
// streamed from one database into another with COPY, never held whole by the converter.
#include <QString>
#include <QStringList>
#include <functional>

struct pg_conn;

namespace bokla::migrate {

struct TDbLink;

class TPgSession {
public:
    // Throws with libpq's reason when it cannot connect (the password is passed as a
    // parameter of the connect, never in a text).
    TPgSession(const TDbLink& link, const QString& database);
    ~TPgSession();
    TPgSession(const TPgSession&) = delete;
    TPgSession& operator=(const TPgSession&) = delete;

    // One statement, its parameters bound ($1, $2 ...); throws with the server's reason.
    void exec(const QString& sql, const QStringList& params = {});
    // The first column of a query's rows (null as empty).
    QStringList column(const QString& sql);

private:
    friend bool cfCopyRows(TPgSession&, const QString&, TPgSession&, const QString&,
                           const std::function<bool(qint64)>&);
    pg_conn* mPg = nullptr;
};

// Runs copyOut ("COPY ... TO STDOUT") on from and copyIn ("COPY ... FROM STDIN", the same
// format) on to, passing every row across. beforeRow(k) is asked before the k-th row (from
// 0); when it says no, the copy into to is aborted, the one out of from cancelled, and the
// result is false. Throws with the reason of either server (to's transaction then failed).
bool cfCopyRows(TPgSession& from, const QString& copyOut, TPgSession& to, const QString& copyIn,
                const std::function<bool(qint64)>& beforeRow);

}  // namespace bokla::migrate
