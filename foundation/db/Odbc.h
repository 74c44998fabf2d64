#pragma once
// Internal helpers of the ODBC layer.
#include <sql.h>
#include <sqlext.h>

#include <QString>

namespace bokla::db::odbc {

SQLHENV environment();
// Throws DbError built from the diagnostics of the handle when rc is not a success.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what);
QString fromW(const SQLWCHAR* s, qsizetype len = -1);
const SQLWCHAR* toW(const QString& s);

}  // namespace bokla::db::odbc
