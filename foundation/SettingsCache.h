#pragma once
// Cached settings rows; reading a field costs no database access.
#include <QString>

#include "foundation/db/Table.h"

namespace bokla {

db::Table& cfGetMasterAdo(const QString& tableName, bool requery);
db::Table& cfGetM_Library(bool requery = false);
db::Table& cfGetM_Library_Yobi(bool requery = false);
db::Table& cfGetM_Network(bool requery = false);
void cpCloseM_Library();
void cpCloseM_Library_Yobi();
void cpCloseM_Network();
db::Table& cfGetAuthoperateAdo(const QString& tableName, bool requery);
db::Table& cfGetAuthoperateYobiAdo(const QString& tableName, bool requery);
db::Table& cfGetM_Authoperate(bool requery = false);
db::Table& cfGetM_Authoperate_Yobi(bool requery = false);
void cpCloseM_Authoperate();
void cpCloseM_Authoperate_Yobi();
void cpCloseAllCaches();
// The libraries the operator may work for (paryAcsLibrary).
void cpGetAcsLibrary(int operatorId);

}  // namespace bokla
