#pragma once
#include <QString>
#include <stdexcept>

namespace bokla::db {

// A database error with the SQLSTATE of the first diagnostic record.
class DbError : public std::runtime_error {
public:
    DbError(const QString& sqlState, const QString& message, int nativeError = 0);

    const QString& sqlState() const { return mSqlState; }
    const QString& message() const { return mMessage; }
    int nativeError() const { return mNative; }

    bool isDuplicateKey() const { return mSqlState == QLatin1String("23505"); }
    // Class 08: the connection is gone (or never came). A server-ended session reports
    // 57P01..57P03 first; the layer then gives the class-08 record that follows it.
    bool isConnectionError() const { return mSqlState.startsWith(QLatin1String("08")); }

private:
    QString mSqlState;
    QString mMessage;
    int mNative;
};

}  // namespace bokla::db
