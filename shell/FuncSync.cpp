/*
 * Answers whether online sync applies, how many rows wait for it, and what the sync tool needs to
 * connect. The switches come from two places, the [Luncher] settings of the workstation and
 * per-library database rows, and cfLoginSyncDue combines them from the cheapest test to the
 * dearest. The backlog is driven by sync_flg: cpSetSyncFlgAll sets it to 1 and cfGetUnsyncCount
 * counts the valid rows where it is not 0. Database errors in the login check, the count and the
 * marking are logged and not passed on, so the screens calling them carry on.
 */
#include "shell/FuncSync.h"

#include <curl/curl.h>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Query.h"
#include "shell/CenterServerFunc.h"
#include "shell/VersionUp.h"

namespace bokla {

namespace {
// Owns the handle, so the many early returns and the exception path of cfIsSyncUnreachable all
// release it. The handle is null when curl_easy_init fails, which the user of this type must test.
struct Curl {
    CURL* h = curl_easy_init();
    ~Curl() {
        if (h) curl_easy_cleanup(h);
    }
};

// The full size is reported even when nothing is kept, because libcurl treats a smaller number as
// a write error and aborts the transfer. The limit is tested before appending, so the body can
// pass 1 MiB by one block at most.
size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<QByteArray*>(out);
    if (body->size() < 1024 * 1024) body->append(data, qsizetype(size * count));
    return size * count;
}

// An unset key reads as empty, which the callers treat as switched off or not configured.
QString luncher(const QString& key) { return cfIni_WR(QStringLiteral("Luncher"), key, QString(), 1); }

// The value "v" of a library's settings row; def without the row.
int librarySetting(const QString& sql, const QString& libId, int def) {
    // The statement must name its result column "v" and contain the parameter :lib_id.
    auto q = cfMkQuery();
    q->setSql(sql);
    q->bind(QStringLiteral("lib_id"), libId);
    q->open();
    return q->eof() ? def : q->i32(QStringLiteral("v"));
}
}  // namespace

int cfIsSyncUnused() { return cfIsSyncUnused(pstrLibCode); }

int cfIsSyncUnused(const QString& libId) {
    // No network row: the column's default, the service not used.
    return librarySetting(QStringLiteral("SELECT sync3_flag AS v FROM m_network WHERE lib_id = :lib_id"), libId, 1);
}

// The comparison is exact: "on", "1" or a missing entry all count as off.
bool cfIsSyncM30Off() { return luncher(QStringLiteral("Sync_m30")) != QLatin1String("On"); }

bool cfIsSyncOff() { return luncher(QStringLiteral("Sync")) != QLatin1String("On"); }

bool cfIsMarcDbSelect() { return cfIsMarcDbSelect(pstrLibCode); }

bool cfIsMarcDbSelect(const QString& libId) {
    return librarySetting(QStringLiteral("SELECT marc_select AS v FROM m_library WHERE id = :lib_id"), libId, 0) == 2;
}

QString cfSyncCheckAddress() {
    // No host is built in: without one there is no page to check.
    QString host = cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("SyncCheckHost"), QString(), 1).trimmed();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host.isEmpty() ? QString() : host + QStringLiteral("/opcheck/check.html");
}

bool cfIsSyncUnreachable() { return cfIsSyncUnreachable(pstrLibCode); }

// The answer is pessimistic: a missing handle, no configured host, a database error, a failed
// transfer or a status other than 200 all give true. The call blocks while the page is fetched,
// for up to 30 seconds, so it does not belong in a frequent timer.
bool cfIsSyncUnreachable(const QString& libId) {
    try {
        Curl c;
        if (!c.h) return true;
        auto q = cfMkQuery();
        q->addLine(QStringLiteral("SELECT proxy_addr, proxy_port, protocol, proxy_user, proxy_password, proxy_basic"));
        q->addLine(QStringLiteral("  FROM m_network"));
        q->addLine(QStringLiteral(" WHERE lib_id = :lib_id"));
        q->bind(QStringLiteral("lib_id"), libId);
        q->open();
        QByteArray proxy, user, pass;
        // A port beginning with "-", such as "-1", means no proxy, just as a missing row does.
        if (!q->eof() && !q->str(QStringLiteral("proxy_port")).startsWith(QLatin1Char('-'))) {
            proxy = q->str(QStringLiteral("proxy_addr")).toUtf8();
            curl_easy_setopt(c.h, CURLOPT_PROXY, proxy.constData());
            curl_easy_setopt(c.h, CURLOPT_PROXYPORT, q->str(QStringLiteral("proxy_port")).trimmed().toLong());
            if (q->i32(QStringLiteral("proxy_basic")) == 1) {
                // Basic is what the proxy peer speaks; the password is unscrambled only here.
                user = q->str(QStringLiteral("proxy_user")).toUtf8();
                pass = cfDecodeString(q->str(QStringLiteral("proxy_password"))).toUtf8();
                curl_easy_setopt(c.h, CURLOPT_PROXYUSERNAME, user.constData());
                curl_easy_setopt(c.h, CURLOPT_PROXYPASSWORD, pass.constData());
                curl_easy_setopt(c.h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            }
        } else {
            curl_easy_setopt(c.h, CURLOPT_PROXY, "");
        }
        // Read before the query is closed; the row is gone afterwards. A missing row means HTTP
        // 1.1.
        const bool http10 = !q->eof() && q->str(QStringLiteral("protocol")) == QLatin1String("1.0");
        q->close();
        const QByteArray url = cfSyncCheckAddress().toUtf8();
        if (url.isEmpty()) return true;
        QByteArray body;
        curl_easy_setopt(c.h, CURLOPT_URL, url.constData());
        curl_easy_setopt(c.h, CURLOPT_HTTP_VERSION, http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
        // A portal or a moved page is not the service: redirects are not followed.
        curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
        // Keeps libcurl from using signals for its timeouts, which would be a hazard in a program
        // with several threads.
        curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT, 30L);
        // CURLE_OK means just that a reply arrived. An error page such as 404 also ends here with
        // CURLE_OK, hence the separate status test.
        if (curl_easy_perform(c.h) != CURLE_OK) return true;
        long status = 0;
        curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) return true;
        // Without a configured text, status 200 alone is enough.
        const QString expected = luncher(QStringLiteral("SyncCheckText"));
        return !expected.isEmpty() && !QString::fromUtf8(body).contains(expected);
    } catch (const std::exception&) {
        return true;
    }
}

// With all false no network request is made, which lets the login screen repeat the question every
// five seconds. With all true the reachability test stands last, so a library already ruled out by
// its flag or its MARC source costs no request. One library that qualifies is enough and ends the
// search.
bool cfLoginSyncDue(bool all) {
    if (cfIsSyncM30Off() || (all && cfIsSyncOff())) return false;
    try {
        // Nobody is logged in yet: sync is due when any library of the database syncs.
        QStringList libraries;
        auto q = cfMkQuery();
        q->openSql(QStringLiteral("SELECT id FROM m_library ORDER BY id"));
        for (; !q->eof(); q->next()) libraries << q->str(QStringLiteral("id"));
        // The ids are collected and the query closed first, since the checks in the loop run
        // queries of their own.
        q->close();
        for (const QString& lib : libraries) {
            if (cfIsSyncUnused(lib) != 0) continue;
            if (!all || (!cfIsMarcDbSelect(lib) && !cfIsSyncUnreachable(lib))) return true;
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
    }
    return false;
}

// Takes the totals of valid rows and subtracts those with sync_flg 0 or null. With 120 copies and
// 30 loans, of which 110 and 25 are done, the result is 150 - 135 = 15.
int cfGetUnsyncCount() {
    try {
        auto q = cfMkQuery();
        // A database may lack the ill_flg column, and a statement naming it would then fail. Where
        // it exists, copies with the value 2 and their loans are left out of the totals and the
        // done rows alike, so the difference stays consistent.
        const bool ill = cfCheckColumnExists(*q, QStringLiteral("book_local"), QStringLiteral("ill_flg"));
        // The query object was lent to the column check, so its text is cleared before the lines
        // are added.
        q->clearSql();
        if (ill) {
            q->addLine(QStringLiteral(
                "SELECT (SELECT count(*) FROM rental r JOIN book_local b ON b.lib_id = r.lib_id AND b.accn = r.accn"));
            q->addLine(QStringLiteral(
                "         WHERE coalesce(r.valid_flg, 0) = 1 AND coalesce(b.ill_flg, 0) <> 2) AS rentotal"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM rental r JOIN book_local b ON b.lib_id = r.lib_id AND b.accn = r.accn"));
            q->addLine(QStringLiteral("         WHERE coalesce(r.valid_flg, 0) = 1 AND coalesce(b.ill_flg, 0) <> 2"));
            q->addLine(QStringLiteral("           AND coalesce(r.sync_flg, 0) = 0) AS rensync"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM book_local WHERE coalesce(valid_flg, 0) = 1 AND coalesce(ill_flg, 0) <> 2) AS booktotal"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM book_local WHERE coalesce(valid_flg, 0) = 1 AND coalesce(ill_flg, 0) <> 2"));
            q->addLine(QStringLiteral("           AND coalesce(sync_flg, 0) = 0) AS booksync"));
        } else {
            q->addLine(
                QStringLiteral("SELECT (SELECT count(*) FROM rental WHERE coalesce(valid_flg, 0) = 1) AS rentotal"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM rental WHERE coalesce(valid_flg, 0) = 1 AND coalesce(sync_flg, 0) = 0) AS rensync"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM book_local WHERE coalesce(valid_flg, 0) = 1) AS booktotal"));
            q->addLine(QStringLiteral(
                "     , (SELECT count(*) FROM book_local WHERE coalesce(valid_flg, 0) = 1 AND coalesce(sync_flg, 0) = 0) AS booksync"));
        }
        q->open();
        if (q->eof()) return 0;
        return int(q->i64(QStringLiteral("booktotal")) + q->i64(QStringLiteral("rentotal")) -
                   q->i64(QStringLiteral("booksync")) - q->i64(QStringLiteral("rensync")));
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        return 0;
    }
}

// The extern declaration in the header gives this constant external linkage; without it the list
// would be private to this source file. The names are joined into the SQL text, as a bound
// parameter cannot stand for a table.
const QStringList kSyncFlgTables = {QStringLiteral("rental"), QStringLiteral("book_local"),
                                    QStringLiteral("m_possess")};

void cpSetSyncFlgAll() {
    try {
        auto q = cfMkQuery();
        // An exception leaves the loop, so the tables after the failing one are not reached. IS
        // DISTINCT FROM also catches a null sync_flg, which "<> 1" would pass over.
        for (const QString& table : kSyncFlgTables) {
            // A row already marked is not written again.
            q->setSql(
                QStringLiteral("UPDATE ") + table +
                QStringLiteral(
                    " SET sync_flg = 1 WHERE lib_id = :lib_id AND valid_flg = 1 AND sync_flg IS DISTINCT FROM 1"));
            q->bind(QStringLiteral("lib_id"), pstrLibCode);
            q->exec();
        }
    } catch (const std::exception& e) {
        // The restore screen goes on; the reason is in the error log.
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
    }
}

// The server is the argument, else the [Login] "dbServer" setting, else "localhost". The database
// is "tosho" unless the program runs as the centre server, where cfGetDataBaseName is given the
// chance to change it.
void cfSyncConnectString(const QString& server, QString& connectionString) {
    QString srv = server;
    if (srv.isEmpty())
        srv = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    if (srv.isEmpty()) srv = QStringLiteral("localhost");
    QString database = QStringLiteral("tosho");
    if (ProgramIsCenterServer()) cfGetDataBaseName(server, database);
    connectionString = QStringLiteral("Server=") + srv + QStringLiteral(";Provider=MSDASQL.1") +
                       QStringLiteral(";Persist Security Info=False") + QStringLiteral(";User ID=") +
                       cfDecodeString(pstrDatasourceId) + QStringLiteral(";DATABASE=") + database +
                       QStringLiteral(";Data Source=tosho;");
}

QProcessEnvironment cfSyncToolEnvironment() {
    // Starts from the program's own environment, so the tool keeps its search path and locale;
    // insert replaces a PGPASSWORD already there. PostgreSQL's client library reads that variable
    // by itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), cfDecodeString(pstrDatasourcePass));
    return env;
}

}  // namespace bokla
