/*
 * Builds the ODBC connection strings and supplies small helpers for SQL quoting, LIKE patterns,
 * host names and odbc.ini lookups. The data-source user and password sit in globals in scrambled
 * form; cpLoadDatasourceCredentials replaces the built-in values from the settings, so it has to
 * run before cfDbConnecString or cfDbConnecStringMarc if the settings are to count. Those two
 * decode the globals through commonPart, while cfDbConnecStringAs takes its user and password from
 * the caller.
 */
#include "foundation/Func2.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/IniFile.h"
#include "foundation/db/Connection.h"

namespace bokla {

QString pstrDBNameAdmin = QStringLiteral("postgres");
QString pstrDBNameMain = QStringLiteral("tosho");
QString pstrDBNameMarc = QStringLiteral("marcdb");
QString pstrDBNameTemp = QStringLiteral("toshotmp");
QString pstrDBNameCheck = QStringLiteral("toshochk");
QString pstrDBNameMarcTemp = QStringLiteral("marcdbtmp");
QString pstrDatasourceId = cfEncodeString(QStringLiteral("bokla"));
// No built-in password: each server's role has its own. Without one in the settings the
// driver's libpq takes it from the account's password file (PGPASSFILE, ~/.pgpass).
QString pstrDatasourcePass = cfEncodeString(QString());

// The default user is encoded before it is passed in because whatever cfIni_WR returns goes
// through cfDecodeLocal.
void cpLoadDatasourceCredentials() {
    // Kept in the settings file in the built-in sequence (read before any database is
    // reached); held in the current one like every scrambled global.
    pstrDatasourceId = cfEncodeString(cfDecodeLocal(
        cfIni_WR(QStringLiteral("Database"), QStringLiteral("User"), cfEncodeLocal(QStringLiteral("bokla")), 1)));
    pstrDatasourcePass =
        cfEncodeString(cfDecodeLocal(cfIni_WR(QStringLiteral("Database"), QStringLiteral("Password"), QString(), 1)));
}

namespace {
QString serverOrConfigured(const QString& server) {
    if (!server.isEmpty()) return server;
    // A configured "(LOCAL)" becomes empty in cfCheckLocalHost and so ends up as "localhost". A
    // server passed in by the caller skips this translation.
    const QString s = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    return s.isEmpty() ? QStringLiteral("localhost") : s;
}

// Every value braced where ODBC would read it as syntax: a typed server name or a
// password holding ";" stays one value and adds no attribute.
QString esc(const QString& v) { return db::Connection::odbcValue(v); }

// Ends without a semicolon, so callers go on with ";DATABASE=".
QString commonPart(const QString& server, const QString& user, const QString& password) {
    QString s;
    const QString srv = serverOrConfigured(server);
    if (!srv.isEmpty()) s += QStringLiteral("Server=") + esc(srv) + QLatin1Char(';');
    s += QStringLiteral("Provider=MSDASQL.1");
    s += QStringLiteral(";Password=") + esc(password);
    s += QStringLiteral(";Persist Security Info=True");
    s += QStringLiteral(";User ID=") + esc(user);
    return s;
}
QString commonPart(const QString& server) {
    return commonPart(server, cfDecodeString(pstrDatasourceId), cfDecodeString(pstrDatasourcePass));
}
}  // namespace

QString cfDbConnecStringAs(const QString& server, const QString& database, const QString& user,
                           const QString& password) {
    return commonPart(server, user, password) + QStringLiteral(";DATABASE=") + esc(database) +
           QStringLiteral(";Data Source=tosho;");
}

// Returns the password of the first line whose user field equals user or is "*"; host, port and
// database are not compared. An unreadable file or no match gives an empty string.
QString cfPasswordFilePassword(const QString& user) {
    QString path = qEnvironmentVariable("PGPASSFILE");
    if (path.isEmpty()) path = QDir::homePath() + QStringLiteral("/.pgpass");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    while (!f.atEnd()) {
        // host:port:database:user:password, ":" and "\\" escaped with "\\".
        const QString line = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (line.startsWith(QLatin1Char('#'))) continue;
        QStringList fields{QString()};
        // Only the first four unescaped colons separate fields, so "h:5432:d:u:a:b" gives the
        // password "a:b". A backslash at the very end of the line stands for itself.
        for (int i = 0; i < line.size(); ++i) {
            QChar c = line[i];
            if (c == QLatin1Char('\\') && i + 1 < line.size())
                c = line[++i];
            else if (c == QLatin1Char(':') && fields.size() < 5) {
                fields << QString();
                continue;
            }
            fields.last() += c;
        }
        // Lines with fewer than five fields, blank ones included, are passed over.
        if (fields.size() == 5 && (fields[3] == user || fields[3] == QLatin1String("*"))) return fields[4];
    }
    return QString();
}

QString cfDbConnecString(const QString& server, const QString& database) {
    return commonPart(server) + QStringLiteral(";DATABASE=") + esc(database.isEmpty() ? pstrDBNameMain : database) +
           QStringLiteral(";Data Source=tosho;");
}

// Uses the MARC database name as the data source too, where the other strings name tosho.
QString cfDbConnecStringMarc(const QString& server) {
    return commonPart(server) + QStringLiteral(";DATABASE=") + esc(pstrDBNameMarc) + QStringLiteral(";Data Source=") +
           esc(pstrDBNameMarc) + QLatin1Char(';');
}

// An empty result means this machine; the comparison ignores case, and other names come back
// unchanged.
QString cfCheckLocalHost(const QString& server) {
    const QString u = server.toUpper();
    if (u == QLatin1String("LOCAL") || u == QLatin1String("(LOCAL)") || u == QLatin1String("LOCALHOST") ||
        u == QLatin1String("(LOCALHOST)"))
        return QString();
    return server;
}

// The data sources live in the odbc.ini that unixODBC reads (ODBCINI, or ODBCSYSINI's).
QString cfGetOdbcDsnValue(const QString& dsn, const QString& valueName) {
    if (cfGetProcessorArchitecture().isEmpty()) return QString();
    QString path = qEnvironmentVariable("ODBCINI");
    if (path.isEmpty()) {
        // ODBCINI names the file itself, ODBCSYSINI only its directory, with /etc as the fallback.
        const QString sys = qEnvironmentVariable("ODBCSYSINI", QStringLiteral("/etc"));
        path = sys + QStringLiteral("/odbc.ini");
    }
    IniFile ini(path);
    if (!ini.load()) return QString();
    return ini.value(dsn, valueName, QString());
}

// Translates Qt's names to the Windows-style ones, x86_64 to AMD64; others are just upper-cased,
// so arm64 gives ARM64.
QString cfGetProcessorArchitecture() {
    const QString a = QSysInfo::currentCpuArchitecture();
    if (a == QLatin1String("x86_64")) return QStringLiteral("AMD64");
    if (a == QLatin1String("i386")) return QStringLiteral("x86");
    return a.toUpper();
}

// Doubles each single quote, the SQL way of writing one inside a literal: O'Neil becomes
// 'O''Neil'.
QString cfAddQuote(const QString& text, bool) {
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Returns a finished quoted literal. Mode 0 matches the text at the end of a value, 1 at the
// start, others anywhere: "50%" in mode 1 becomes '50\%%'.
QString cfAddLikeQuote(const QString& text, int mode) {
    QString t = text;
    t.replace(QLatin1Char('%'), QLatin1String("\\%"));
    t.replace(QLatin1Char('_'), QLatin1String("\\_"));
    if (mode == 0)
        t = QLatin1Char('%') + t;
    else if (mode == 1)
        t = t + QLatin1Char('%');
    else
        t = QLatin1Char('%') + t + QLatin1Char('%');
    return cfAddQuote(t, false);
}

// Makes wildcards in the text match themselves: "a_b" becomes "a\_b".
QString cfLikeEscape(const QString& text) {
    QString t = text;
    // The escape character itself first, or a backslash in the text would escape the next one.
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('%'), QLatin1String("\\%"));
    t.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return t;
}

// Uses the modes of cfAddLikeQuote but adds no quotes, so the result suits a bound parameter
// rather than SQL text.
QString cfLikePattern(const QString& text, int mode) {
    const QString t = cfLikeEscape(text);
    if (mode == 0) return QLatin1Char('%') + t;
    if (mode == 1) return t + QLatin1Char('%');
    return QLatin1Char('%') + t + QLatin1Char('%');
}

QString cfGetClientKey() { return cfGetCompName(); }

// Like a NetBIOS name: the host's first label, upper case, at most 15 characters.
QString cfGetCompName() {
    QString name = QSysInfo::machineHostName();
    const int dot = int(name.indexOf(QLatin1Char('.')));
    // Position 0 is left out so that a name starting with a dot is not cut to nothing; "desk1.lan"
    // ends up as "DESK1".
    if (dot > 0) name = name.left(dot);
    return name.left(15).toUpper();
}

// Gives the host name as Qt reports it, neither cut nor upper-cased, unlike cfGetCompName.
QString cfGetLocalIP() { return QSysInfo::machineHostName(); }

}  // namespace bokla
