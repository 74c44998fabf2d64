#pragma once
// The sync tool's run settings, its transport to the online catalogue service (requests,
// reply codes, retries, the full re-send calls), the key-list walk, the settings-file
// times, the marker files, the detail log and the value rules of the rows it sends.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace bokla {
namespace db {
class Query;
}

namespace dbsync {

// What the run reads from m_network and m_library; every request reads it.
struct TSyncSettings {
    QString baseUrl;
    QString protocol;
    QString proxySwitch = QStringLiteral("0");
    QString proxyAddr;
    QString proxyPort = QStringLiteral("0");
    QString proxyUser;
    QString proxyPassword;  // turned back from its stored form only here, never logged
    QString proxyBasic = QStringLiteral("0");
    QString libId;
    QString serviceId;
    QString servicePassword;
    QString sv = QStringLiteral("(local)");
    QString db = QStringLiteral("boklav2");
    QString pc;
    QString ip;
};
extern TSyncSettings prSync;
// The detail log; off in the shipped tool.
extern bool pblnSyncDetailLog;

// The waits between requests (seconds) and the read time-out of a request; tests shorten them.
void cpSetSyncWait(std::function<void(int)> wait);
void cpSyncWait(int seconds);
void cpSetSyncTimeout(int ms);
// Unaccepted data requests in a row after which a pass gives up until the next run.
constexpr int kMaxRefusedBatches = 3;

// The service's sync host ([Luncher] "SyncServiceHost") and its former second host name
// ([Luncher] "SyncServiceHost2"), each without a trailing "/"; empty when not set (no
// host is built in).
QString cfSyncServiceHost();
QString cfSyncServiceHost2();
// The default data address (empty without a sync host), and a configured address with the
// four former ones replaced.
QString cfDefaultDataAddress();
QString cfCurrentDataAddress(const QString& configured);

// ---- Row values.
QString cfEscapeValue(const QString& text);
QString cfEscapeField(const QString& text);
// cfEscapeField, then the service's percent-encoding.
QByteArray cfEncodeData(const QString& text);
QString cfRepairDate(const QString& text, const QString& fallback);
QString cfYomiKey(const QString& text);
// A stored reading as the catalogue searches it: width, kana, the key rules, then escaped.
QString cfReadingKey(const QString& text);
QString cfFieldStr(const db::Query& q, const QString& column, const QString& fallback);
QString cfFieldInt(const db::Query& q, const QString& column, const QString& fallback);
QString cfFieldDate(const db::Query& q, const QString& column, const QString& fallback);
QString cfFieldDateTime(const db::Query& q, const QString& column, const QString& fallback);
// A text value between single quotes, escaped.
QString cfText(const QString& text);
// kind TAB key TAB values LF.
QString cfRecordLine(const QString& kind, const QString& key, const QStringList& values);
// kind "_clear" TAB key LF.
QString cfClearLine(const QString& kind, const QString& key);

// ---- Transport.
// The largest reply any request of the service needs: [Archive] "MaxSyncReplyKB".
qsizetype cfSyncReplyCap();
// A reply's bytes as they arrive; a reply past the cap is refused and nothing beyond the
// cap is kept.
class TReplySink {
public:
    explicit TReplySink(qsizetype cap) : mCap(cap) {}
    // False once the reply is over the cap: the transfer stops.
    bool add(const char* data, qsizetype n);
    bool over() const { return mOver; }
    const QByteArray& bytes() const { return mBytes; }
    void clear() {
        mBytes.clear();
        mOver = false;
    }

private:
    qsizetype mCap;
    QByteArray mBytes;
    bool mOver = false;
};
// The service accepts the password only over TLS; plain HTTP only to this computer.
bool cfSyncAddressAllowed(const QString& address);
// Writes the message of the code (kind I) to the error log; the tool runs unattended.
void cpSyncNotice(const QString& code, const QString& p1 = QString());
// A value of a query string or form, percent-encoded.
QString cfFormValue(const QString& value);
// The address of a pass's request: "/dbsync4.php" of the base address replaced by
// "/dbsync4_" + word + "_" + number + ".php", then the query.
QString cfRequestAddress(const QString& word, int number, const QString& queryTail);
// The form body; the data field is left out when the name is empty.
QByteArray cfRequestBody(const QString& field, const QString& data);
// Posts with up to five attempts; the reply text, possibly empty.
QString cfPostSync(const QString& address, const QByteArray& body);
QString fSyncRequest(const QString& word, int number, const QString& queryTail, const QString& field,
                     const QString& data);
// -1, or the code of the last marker found.
int cfReplyCode(const QString& reply);
// The request time of a full re-send the service asks for, or "0000/01/01 00:00:00".
QString cfGetSyncRequest();
// The request time in a request-check reply: after "<BODY>" and "SYNC ", or the whole text.
QString cfParseSyncRequest(const QString& reply);
// A request time as the service gives it: "yyyy/MM/dd HH:mm:ss" and a real date and time.
bool cfIsSyncRequestTime(const QString& time);
// The request time of a request-check reply as read: the time, or "0000/01/01 00:00:00"
// when it asks for nothing; a reply whose time is not of the service's form asks for
// nothing (malformed set).
QString cfSyncRequestFromReply(const QByteArray& raw, bool* malformed = nullptr);
// 0 when the service took the finish call (and SyncReqDateTime is reset), -1 otherwise.
int cfSyncFinish();
int cfGetUnsentCount();
QString cfGetOwnHostName();
QString cfGetLocalAddress();

inline const QString kNoRequest = QStringLiteral("0000/01/01 00:00:00");
void cpSyncLog(const QString& text);
void cpSetLastSyncTime();
QString cfGetSyncReqTime();
void cpSetSyncReqTime(const QString& time);
void cpCreateSizeMarker(const QString& text);
void cpDeleteSizeMarker(const QString& text);
bool fIsSyncOff();

// ---- The shared sequence of a pass.
// Authentication of a pass: true on code 0; otherwise the markers are set and false.
bool cfSyncAuth(const QString& word);
// Walks the keys of a work table (key, has a live row) in key order: true with the range
// low,high (high "AF" style: after set, the range is everything after low) when a gap is found.
struct TKeyRange {
    QString low = QStringLiteral("0");
    QString high;
    bool after = false;
    QString text() const { return after ? QStringLiteral("AF,") + low : low + QLatin1Char(',') + high; }
};
bool cfFindKeyRange(const std::vector<std::pair<QString, bool>>& keys, TKeyRange& range);
using TKeyList = std::vector<std::pair<QString, bool>>;
// The same walk fed one key at a time, so that a work table is read in pages.
class TKeyWalk {
public:
    // False once the range is complete: no further key is needed.
    bool feed(const QString& key, bool live);
    // After the last key fed: true with the range when a gap was found.
    bool finish(TKeyRange& range);

private:
    TKeyRange mRange;
    bool mInGap = false;
    bool mDone = false;
};
// Reads the keys of a work table in key order, page by page, and gives each to feed until
// feed returns false.
using TKeyReader = std::function<void(const std::function<bool(const QString&, bool)>& feed)>;
// Keys of a work table read in one page.
constexpr int kKeyPage = 5000;
// The reader of a work table's keys in pages of kKeyPage: sql holds "%1" for the condition
// after the last row read and binds :page; order: the columns of the key order; key: the
// column fed; a row is live when its column "live" is not null.
TKeyReader cfKeyPages(const QString& sql, const QStringList& order, const QString& key);
// Key-list steps until no gap is left (true), waiting 15 seconds after each; a step the
// service does not accept ends the phase (false) and its keys stay for the next run.
bool cfKeyListPhase(const QString& word, const QString& field, const TKeyReader& keys,
                    const std::function<void(const TKeyRange&)>& remove);
// One batch of a data phase: its lines, its row count, and the flag clearing of exactly
// those rows, run only when the service accepted them.
struct TBatch {
    QString lines;
    int rows = 0;
    std::function<void()> clear;
};
// Data requests of at most one batch each until a fetch finds nothing, then the end-of-data
// request; waitSeconds after each request. A batch the service does not accept stays
// flagged; after kMaxRefusedBatches of them in a row the phase ends. Returns the code of
// the end-of-data reply (-1 when it was never sent). once: a single request (places).
int cfDataPhase(const QString& word, const QString& field, const std::function<bool(TBatch&)>& fetch, int waitSeconds,
                bool once = false);
// The pass's pending check (a query of one boolean or count); a failure means no work.
bool cfPassPending(const QString& word, const QString& sql);
// A reset of the flags of the library (:lib bound); errors go to the log only.
void cpResetFlags(const QString& sql);
bool cfHasIllFlag();
// The rows of a batch: library, key and the change time read with them ("upd_text").
struct TSentKeys {
    QStringList libs, keys, updtimes;
    void add(const db::Query& q, const QString& keyColumn);
};
// sync_flg 0 on exactly the rows sent that were not changed since they were read.
void cpClearSent(const QString& table, const QString& keyColumn, const QString& keyType, const TSentKeys& sent);
// Detail-log line of the pass's end and the last sync time.
void cpEndPass(const QString& word, int code);

}  // namespace dbsync
}  // namespace bokla
