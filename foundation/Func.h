#pragma once
// Factories on the shared connections, statements, settings caches, settings file,
// program folders, messages, logs.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

class QObject;
class QWidget;

namespace bokla {

struct TAuthoperate {
    int id = 0;
    QString lib_id;
    int kind = 0;
    QString auth_name;
};

struct TAcsLibrary {
    QString id;
    QString name;
};

// Window style of the screens, filled once by the main form.
struct TWindowVar {
    int WindowT = 0;
    int WindowL = 0;
    int WindowH = 768;
    int WindowW = 1024;
    unsigned WindowC = 0xCBD9DF;  // $BBGGRR
    QString WindowFn = QStringLiteral("MS UI Gothic");
    int WindowFs = 10;
    int WindowPo = 1;
    int WinBdStyle = 0;           // 0 none, 3 dialog
    QObject* WinOwner = nullptr;
};
extern TWindowVar precWindowVar;
extern QString pstrSystemCFontName;
extern QString pstrSystemTxFontName;

// Shared connections, owned by the main form (or a tool's block, or a test).
extern db::Connection* pconMain;
extern db::Connection* pconMarcDb;

extern QString pstrLibCode;
extern TAuthoperate precAuthoperate;
extern QList<TAcsLibrary> paryAcsLibrary;

using QueryPtr = std::unique_ptr<db::Query>;
using TablePtr = std::unique_ptr<db::Table>;

QueryPtr cfMkQuery(bool marc = false);
QueryPtr cfMkUpdQuery();
TablePtr cfMkTable(bool marc = false);

// First column of the first row: 0 when no row, a null QVariant when null. Without a
// statement the rows of the table are counted. Table names must be plain identifiers
// (DbError 42602 otherwise); values go in as named parameters of the statement.
QVariant cfGetSqlValue(const QString& table, const QString& statement = QString());
QVariant cfGetSqlValue(const QString& table, const QString& statement, const QVariantMap& params);
void cpExecuteSQL(const QString& statement);
// Deletes this workstation's rows (client_key bound) of a work table; the condition may
// use named parameters (":book_id") given in params.
void cpDeleteTmp(const QString& table, const QString& condition = QString());
void cpDeleteTmp(const QString& table, const QString& condition, const QVariantMap& params);
void cpSetClientKeyFilter(db::Table& table, const QString& condition = QString());
void cpClearParams(db::Query& query);
QVariant cfGetCodeLen(const QString& master);

// Cached settings rows; reading a field costs no database access.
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
void cpGetAcsLibrary(int operatorId);

// Settings file "BOKLALogin.ini" (modes: 1 read, 2 write, 3 delete key, 4 erase section).
QString cfIni_WR(const QString& section, const QString& key, const QString& value, int mode);

// Program folders, each with a trailing "/". GetPath is BOKLA_HOME when set.
QString GetPath();
QString cfGetXlsPath();
QString cfGetSoundPath();
QString cfGetUserDataPath();
QString cfGetImagePath(int set);
void cpAppendTextFile(const QString& fileName, const QStringList& lines, bool systemCodePage);
void cpPlayWave(const QString& fileName);
// Tests hear the sounds here instead of the sound device: the hook gets each file that
// cpPlayWave would play (after the check that it exists).
using TPlayWaveHook = std::function<void(const QString& fileName)>;
void setPlayWaveHook(TPlayWaveHook hook);
QString cfGetOSVersion();

// The process-wide short date format, "yyyy/MM/dd" (and time "hh:mm:ss").
QString cfDateStr(const QDate& d);
// A date read from the database in that format, empty for NULL.
QString cfDateText(const QVariant& v);
QString cfDateTimeStr(const QDateTime& dt);

// Operation and error logs. They never throw: a row that cannot be written goes to
// standard error and to the local log file (size-capped, one older generation kept).
void cpSetOpaLog(const QObject* sender, const QString& text);
void cpSetSysErrLog(const QObject* sender, const std::exception& error);
void cpSetSysErrLog2(const QObject* sender, const QString& text);
// Closes the error log's own connection (kept between rows).
void cpCloseSysErrLog();
// "BoklaLog.txt" in the program folder; the older generation is "BoklaLog.1.txt".
QString cfLocalLogPath();
QString cfClassName(const QObject* sender);

}  // namespace bokla

#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
