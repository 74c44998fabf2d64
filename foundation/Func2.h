#pragma once
// Connection strings, SQL quoting, workstation identity and stored-text scrambling.
#include <QString>

namespace bokla {

// Database names and credentials, set at start-up. The credentials are held scrambled
// (cfEncodeString) and turned back only while a connection string is built.
extern QString pstrDBNameAdmin;
extern QString pstrDBNameMain;
extern QString pstrDBNameMarc;
extern QString pstrDBNameTemp;
extern QString pstrDBNameCheck;
extern QString pstrDBNameMarcTemp;
extern QString pstrDatasourceId;
extern QString pstrDatasourcePass;

// Reads the database user and password from the settings file ([Database] "User",
// "Password", stored scrambled), with the installation defaults.
void cpLoadDatasourceCredentials();

QString cfDbConnecString(const QString& server, const QString& database);
// The same for another role than the installation's (a centre school's own login).
QString cfDbConnecStringAs(const QString& server, const QString& database, const QString& user,
                           const QString& password);
// The password of USER in the account's password file (PGPASSFILE, else ~/.pgpass), which
// libpq takes when the settings give none; empty when there is none.
QString cfPasswordFilePassword(const QString& user);
QString cfCheckLocalHost(const QString& server);
QString cfDbConnecStringMarc(const QString& server);
QString cfGetOdbcDsnValue(const QString& dsn, const QString& valueName);
QString cfGetProcessorArchitecture();

QString cfAddQuote(const QString& text, bool flag = false);
QString cfAddLikeQuote(const QString& text, int mode);
// Typed text as literal characters of a LIKE pattern (backslash the escape character).
QString cfLikeEscape(const QString& text);
// The pattern of cfAddLikeQuote unquoted, for a bound parameter, every typed character
// literal (a backslash too): mode 0 ends with, 1 begins with, any other contains.
QString cfLikePattern(const QString& text, int mode);

QString cfGetClientKey();
QString cfGetCompName();
QString cfGetLocalIP();

}  // namespace bokla
