/*
 * Carries out one sync run from start to exit code. cfSyncMain makes sure that the run may happen
 * here, opens the connection and publishes it through pconMain; cpSyncRunSteps then takes the
 * database lock, fills the shared prSync from m_network and m_library, and runs the passes. prSync
 * must be filled before the passes, because they build their lines from it. A run that is not
 * wanted or not possible ends quietly, with a log entry for some of the reasons.
 */
#include "tools/sync/OpalixDbSync/Unit1.h"

#include <QString>
#include <QUrl>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc_d01.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc_m05.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc_m30.h"

namespace bokla::dbsync {

namespace {
// Each row overwrites the one before, so the row with the highest lib_id decides. The proxy fields
// are emptied for every row, so that none is carried over from an earlier one.
void readNetwork() {
    try {
        auto q = cfMkQuery();
        q->openSql(QStringLiteral("SELECT * FROM m_network ORDER BY lib_id"));
        for (; !q->eof(); q->next()) {
            prSync.protocol = q->str(QStringLiteral("protocol"));
            bool ok = true;
            const QString portText = q->str(QStringLiteral("proxy_port")).trimmed();
            // The port text decides the proxy switch: 8080 or an empty text, taken as 0, gives 1;
            // abc or -1 gives 0.
            const int port = portText.isEmpty() ? 0 : portText.toInt(&ok);
            prSync.proxySwitch = ok && port >= 0 ? QStringLiteral("1") : QStringLiteral("0");
            prSync.proxyAddr.clear();
            prSync.proxyPort = QStringLiteral("0");
            prSync.proxyUser.clear();
            prSync.proxyPassword.clear();
            prSync.proxyBasic = QStringLiteral("0");
            if (prSync.proxySwitch == QLatin1String("1")) {
                prSync.proxyAddr = q->str(QStringLiteral("proxy_addr")).trimmed();
                prSync.proxyPort = portText;
                if (q->hasField(QStringLiteral("proxy_user")))
                    prSync.proxyUser = q->str(QStringLiteral("proxy_user")).trimmed();
                if (q->hasField(QStringLiteral("proxy_password")))
                    prSync.proxyPassword = cfDecodeString(q->str(QStringLiteral("proxy_password")).trimmed());
                if (q->hasField(QStringLiteral("proxy_basic")))
                    prSync.proxyBasic =
                        q->i32(QStringLiteral("proxy_basic")) == 1 ? QStringLiteral("1") : QStringLiteral("0");
            }
            prSync.baseUrl = cfCurrentDataAddress(q->str(QStringLiteral("sync3_uri")).trimmed());
        }
    } catch (const std::exception& e) {
        // What was read so far is used; the reason goes to the log.
        cpSetSysErrLog(nullptr, e);
    }
}

// Here too the last row wins. Errors are not caught: without the account the run stops, and
// cfSyncMain returns 1.
void readLibrary() {
    auto q = cfMkQuery();
    q->openSql(QStringLiteral("SELECT id, license_key, passwd FROM m_library ORDER BY id"));
    for (; !q->eof(); q->next()) {
        prSync.libId = q->str(QStringLiteral("id"));
        prSync.serviceId = q->str(QStringLiteral("license_key"));
        prSync.servicePassword = q->str(QStringLiteral("passwd"));
    }
}
}  // namespace

namespace {
// One run at a time over the whole database, whichever workstation starts it: the mutex
// keeps this computer's second start away, this lock another computer's run.
class TRunLock {
public:
    TRunLock() {
        auto q = cfMkQuery();
        // The try form returns at once instead of waiting for the other run. The lock belongs to
        // the database session, and the unlock must use the same text.
        q->openSql(QStringLiteral("select pg_try_advisory_lock(hashtext('bokla online catalogue sync'))"));
        mHeld = q->value(0).toBool();
    }
    ~TRunLock() {
        if (!mHeld) return;
        // An exception must not leave a destructor, as it would end the program.
        try {
            auto q = cfMkQuery();
            q->openSql(QStringLiteral("select pg_advisory_unlock(hashtext('bokla online catalogue sync'))"));
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
        }
    }
    bool held() const { return mHeld; }

private:
    bool mHeld = false;
};
}  // namespace

void cpSyncRunSteps() {
    const TRunLock lock;
    if (!lock.held()) return;
    prSync = TSyncSettings();
    readNetwork();
    readLibrary();
    prSync.pc = cfGetOwnHostName();
    prSync.ip = cfGetLocalAddress();
    if (fIsSyncOff()) return;
    // Nothing is built in: without its address nothing goes out, and the log says why.
    if (prSync.baseUrl.isEmpty()) {
        cpSyncNotice(QStringLiteral("91304"));
        return;
    }
    if (!cfSyncAddressAllowed(prSync.baseUrl)) {
        cpSyncNotice(QStringLiteral("91306"), QUrl(prSync.baseUrl).host());
        return;
    }
    const QString host = cfSyncServiceHost();
    // Without an allowed host the request and finish calls are left out, but the passes still run.
    const bool calls = !host.isEmpty() && cfSyncAddressAllowed(host + QLatin1Char('/'));
    if (host.isEmpty())
        cpSyncNotice(QStringLiteral("91305"));
    else if (!calls)
        cpSyncNotice(QStringLiteral("91306"), QUrl(host).host());
    const QString open = cfGetSyncReqTime();
    // A request still open from an earlier run is finished first if nothing is left unsent.
    if (calls && open != kNoRequest && cfGetUnsentCount() == 0) cfSyncFinish();
    const QString asked = calls ? cfGetSyncRequest() : kNoRequest;
    const QString stored = cfGetSyncReqTime();
    // Together the last two tests mean strictly later than the stored request, compared as text.
    // Storing the new time keeps the same request from flagging everything again on the next run;
    // the resets must come before the passes, which send only flagged rows.
    if (asked != kNoRequest && asked >= stored && asked != stored) {
        cpSetSyncReqTime(asked);
        pResetD01();
        pResetM30();
        pResetM05();
    }
    pSyncD01();
    pSyncM05();
    pSyncM30();
    if (calls) cfSyncFinish();
}

// Returns 1 only when the steps throw; a run that ends before them returns 0.
int cfSyncMain() {
    if (!cfMutexTake(QStringLiteral("BoklaSync"))) return 0;
    pblnSyncDetailLog = false;
    if (cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1).trimmed().isEmpty()) return 0;
    try {
        if (!cfServerAndDBConnectTest2()) return 0;
        if (cfDataBaseNameInitialize(QString()) == -1) return 0;
        QString kind;
        cfGetServerClientKbn(kind);
        if (ProgramIsCenterServer() && kind.toUpper() == QLatin1String("1")) {
            cfMsgBox2(QStringLiteral("センターサーバー機ではこの機能は使えません。"), QString(), QString(),
                      mtInformation, mbOK, QString());
            return 0;
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        return 0;
    }
    db::Connection con;
    try {
        cpLoadDatasourceCredentials();
        con.open(cfDbConnecString(QString(), QString()));
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QString::fromUtf8(e.what()));
        return 0;
    }
    // pconMain points to a local object, so it is set back to null before con goes out of scope.
    // The run lock is released earlier, inside cpSyncRunSteps, while the connection is still open.
    pconMain = &con;
    int rc = 0;
    try {
        cpSyncRunSteps();
    } catch (const std::exception& e) {
        // No box: nobody is there to close it, and a waiting box would keep every later run away.
        cpSetSysErrLog(nullptr, e);
        rc = 1;
    }
    pconMain = nullptr;
    return rc;
}

}  // namespace bokla::dbsync
