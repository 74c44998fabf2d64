/*
 * Joins state and message into what(), as in "23505: duplicate key", and keeps both parts
 * separately.
 */
#include "foundation/db/DbError.h"

namespace bokla::db {

DbError::DbError(const QString& sqlState, const QString& message, int nativeError)
    : std::runtime_error((sqlState + QLatin1String(": ") + message).toStdString()), mSqlState(sqlState),
      mMessage(message), mNative(nativeError) {}

}  // namespace bokla::db
