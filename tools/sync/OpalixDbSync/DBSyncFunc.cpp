/*
 * Carries local changes to a web service over HTTP and clears the local marks of what the service
 * took. cfSyncAuth sends step 1 of a word, cfDataPhase steps 2 and 3, cfKeyListPhase step 4; their
 * requests run through fSyncRequest, cfPostSync and httpCall, and cfReplyCode turns the reply text
 * into a number, 0 meaning accepted. Rows are cleared or removed after that 0, so a lost request
 * leaves them to be sent again. Address, credentials and proxy come from the shared prSync, which
 * must be filled before the first request. Failures are mostly logged and returned as codes, not
 * thrown.
 */
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <thread>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "platform/archive/Limits.h"
#include "shell/VersionUp.h"

namespace bokla::dbsync {

TSyncSettings prSync;
bool pblnSyncDetailLog = false;

namespace {
// The section name as the settings file spells it: with another spelling the stored hosts, times
// and switches would no longer be found.
const QString kLuncher = QStringLiteral("Luncher");
std::function<void(int)> gWait;
// Kept above zero by cpSetSyncTimeout, because libcurl takes 0 as no limit at all.
int gTimeoutMs = 60000;

// libcurl hands the body over in pieces of size * n bytes; out is the sink that httpCall set as
// write data.
size_t collect(char* data, size_t size, size_t n, void* out) {
    // Returning less than given stops the transfer: a reply past its cap is never kept.
    return static_cast<TReplySink*>(out)->add(data, qsizetype(size * n)) ? size * n : 0;
}

// The callers treat these differently: TimedOut is tried again by all three request loops, Failed
// by cfPostSync alone, SocketError and TooLarge by none.
enum class TCall { Ok, TimedOut, SocketError, Failed, TooLarge };

// One request with a fresh client (GET when body is null), its reply within the cap and
// the whole exchange within the time-out.
TCall httpCall(const QString& address, const QByteArray* body, TReplySink& reply) {
    // The callers reuse one sink for all attempts; without this the part of a reply cut off by a
    // time-out would stand before the next one.
    reply.clear();
    // Tested before a client is made, since the address or the body carries the service password.
    if (!cfSyncAddressAllowed(address)) {
        cpSetSysErrLog2(
            nullptr,
            QStringLiteral("OpalixDbSync: the service address is neither https nor this computer; nothing sent"));
        // Given as a socket error so that no caller tries again: the address would be the same on
        // the next attempt.
        return TCall::SocketError;
    }
    CURL* h = curl_easy_init();
    if (!h) return TCall::Failed;
    const TSyncSettings& s = prSync;
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Without this libcurl may use signals for its time-outs, which does not go together with
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(gTimeoutMs));
    // Refuses a reply by its announced length, before the body is read; a reply that announces
    // none is counted piece by piece in collect.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cfSyncReplyCap()));
    // A redirect target would not have passed cfSyncAddressAllowed. A 3xx answer therefore ends as
    // Failed through the status test below.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     s.protocol == QLatin1String("1.1") ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_slist* headers = nullptr;
    const bool proxy = s.proxySwitch == QLatin1String("1");
    headers = curl_slist_append(headers, proxy ? "Connection: Keep-Alive" : "Connection: Close");
    if (proxy) headers = curl_slist_append(headers, "Proxy-Connection: Keep-Alive");
    headers = curl_slist_append(headers, body ? "Content-Type: application/x-www-form-urlencoded"
                                              : "Content-Type: text/html; charset=utf-8");
    headers = curl_slist_append(headers, "Content-Encoding: UTF-8");
    headers = curl_slist_append(headers, "Accept-Charset: UTF-8");
    headers = curl_slist_append(headers, "Accept-Encoding: UTF-8");
    // A header name with nothing after its colon makes libcurl leave out the header it would add
    // itself: here Accept, and Expect, which can hold a larger POST back until the server answers.
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    QByteArray proxyHost, proxyUser, proxyPass;
    // The switch alone is not enough: with an empty or negative port the request goes out
    // directly.
    if (proxy && !s.proxyPort.isEmpty() && !s.proxyPort.startsWith(QLatin1Char('-'))) {
        proxyHost = s.proxyAddr.toUtf8();
        curl_easy_setopt(h, CURLOPT_PROXY, proxyHost.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, s.proxyPort.toLong());
        if (!s.proxyUser.isEmpty()) {
            proxyUser = s.proxyUser.toUtf8();
            proxyPass = s.proxyPassword.toUtf8();
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPass.constData());
            // Basic at once when asked for; otherwise after the proxy's challenge.
            curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                             s.proxyBasic == QLatin1String("1") ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
        }
    } else {
        // The empty string turns off even a proxy named in the environment variables, which
        // libcurl would otherwise use.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes, so the body must live until curl_easy_perform
        // returns; the size is given because they would otherwise be measured up to the first zero
        // byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body->size()));
    }
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The header list belongs to the caller and is read during the transfer, so it is freed only
    // after curl_easy_perform.
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    // Must come first: a transfer stopped by collect ends with a write error, which would
    // otherwise count as Failed and be tried again by cfPostSync.
    if (reply.over() || rc == CURLE_FILESIZE_EXCEEDED) return TCall::TooLarge;
    if (rc == CURLE_OPERATION_TIMEDOUT) return TCall::TimedOut;
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR)
        return TCall::SocketError;
    // The callers read the sink on Ok alone, so the text of an error page does not reach
    // cfReplyCode.
    if (rc != CURLE_OK || status < 200 || status >= 300) return TCall::Failed;
    return TCall::Ok;
}

// Three significant digits: 60000 ms gives "60", 1500 ms gives "1.5".
QString timeoutSeconds() { return QString::number(gTimeoutMs / 1000.0, 'g', 3); }

// For the log: "PW=abc&SV=1" has its value from 3 up to the "&" at 6 and becomes
// "PW=********&SV=1". The first "&" is the right end because cfFormValue encodes those inside the
// password; with no "&" the rest of the text is masked.
QString maskedBody(const QByteArray& body) {
    QString b = QString::fromUtf8(body);
    const int start = int(b.indexOf(QLatin1String("PW=")));
    if (start >= 0) {
        const int end = int(b.indexOf(QLatin1Char('&'), start));
        b.replace(start + 3, (end < 0 ? int(b.size()) : end) - start - 3, QStringLiteral("********"));
    }
    return b;
}

// A blank entry counts like a missing one. The last argument 1 reads the entry; the setters
// further down pass 2 to write it.
QString luncher(const QString& key, const QString& fallback) {
    const QString v = cfIni_WR(kLuncher, key, QString(), 1).trimmed();
    return v.isEmpty() ? fallback : v;
}

// The paths appended later begin with a slash, so those at the end are removed, however many there
// are.
QString hostOf(const QString& key, const QString& fallback) {
    QString h = luncher(key, fallback);
    while (h.endsWith(QLatin1Char('/'))) h.chop(1);
    return h;
}

}  // namespace

// Lets a caller choose its statement first, as cfGetUnsentCount does: naming a column the table
// lacks would fail the whole query.
bool cfHasIllFlag() {
    auto q = cfMkQuery();
    return cfCheckColumnExists(*q, QStringLiteral("book_local"), QStringLiteral("ill_flg"));
}

// The statement's first column answers, either as a count or as a boolean. A failed query is
// logged and returned as false, the same as nothing to do.
bool cfPassPending(const QString& word, const QString& sql) {
    bool pending = false;
    try {
        auto q = cfMkQuery();
        q->openSql(sql);
        pending = q->value(0).toInt() > 0 || q->value(0).toBool();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    if (!pending && pblnSyncDetailLog) cpSyncLog(word + QStringLiteral(" 実行なし"));
    return pending;
}

// The statement must have a parameter :lib, which takes the library id. A failure is only logged;
// the caller does not learn of it.
void cpResetFlags(const QString& sql) {
    try {
        auto q = cfMkQuery();
        q->setSql(sql);
        q->bind(QStringLiteral("lib"), prSync.libId);
        q->exec();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
}

// The three lists must stay equally long, as cpClearSent pairs them by position. The row needs
// lib_id, the key column and upd_text, the update time in the form updtime::text gives; a null
// time stays a null string.
void TSentKeys::add(const db::Query& q, const QString& keyColumn) {
    libs << q.str(QStringLiteral("lib_id"));
    keys << q.str(keyColumn);
    updtimes << (q.isNull(QStringLiteral("upd_text")) ? QString() : q.str(QStringLiteral("upd_text")));
}

// Clears a row's mark only if its update time is still the one read for sending. A row read at
// 10:00:00 and changed at 10:00:05, while the request was under way, keeps its mark and goes
// again. "is not distinct from" lets two null times match, which "=" would not. Table, key column
// and type are put into the statement as text, so they must be fixed names from the code.
void cpClearSent(const QString& table, const QString& keyColumn, const QString& keyType, const TSentKeys& sent) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral(
                  "update %1 t set sync_flg = 0"
                  "  from unnest(cast(:libs as text[]), cast(:keys as %3[]), cast(:upds as text[])) as s(lib, k, upd)"
                  " where t.lib_id = s.lib and t.%2 = s.k and t.updtime::text is not distinct from s.upd")
                  .arg(table, keyColumn, keyType));
    q->bind(QStringLiteral("libs"), cfTextArrayLiteral(sent.libs));
    q->bind(QStringLiteral("keys"), cfTextArrayLiteral(sent.keys));
    q->bind(QStringLiteral("upds"), cfTextArrayLiteral(sent.updtimes));
    q->exec();
}

void cpSetSyncWait(std::function<void(int)> wait) { gWait = std::move(wait); }
// Blocks the calling thread for the whole time unless cpSetSyncWait has put a function in its
// place.
void cpSyncWait(int seconds) {
    if (gWait) {
        gWait(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
void cpSetSyncTimeout(int ms) { gTimeoutMs = ms > 0 ? ms : 60000; }

QString cfSyncServiceHost() { return hostOf(QStringLiteral("SyncServiceHost"), QString()); }
QString cfSyncServiceHost2() { return hostOf(QStringLiteral("SyncServiceHost2"), QString()); }
// cfRequestAddress replaces the "/dbsync4.php" at the end by the script of a step, so the two must
// change together.
QString cfDefaultDataAddress() {
    const QString host = cfSyncServiceHost();
    return host.isEmpty() ? QString() : host + QStringLiteral("/dbsync4/dbsync4.php");
}

// Exact comparison of two hosts with two paths, four addresses at most: the second host with
// "/dbsync2/dbsync2.php" becomes the first host with "/dbsync4/dbsync4.php". Another address, or
// one with a query behind it, is returned unchanged.
QString cfCurrentDataAddress(const QString& configured) {
    const QString current = cfDefaultDataAddress();
    if (current.isEmpty()) return configured;
    for (const QString& host : {cfSyncServiceHost(), cfSyncServiceHost2()}) {
        if (host.isEmpty()) continue;
        for (const char* path : {"/dbsync2/dbsync2.php", "/dbsync3/dbsync3.php"})
            if (configured == host + QLatin1String(path)) return current;
    }
    return configured;
}

// ---- Row values.

QString cfEscapeValue(const QString& text) {
    // Has to run before the line ends are replaced, or it would widen the brackets of the "<BR>"
    // just inserted. CR LF is replaced before the single characters so that it gives one "<BR>"
    // and not two: "a<b\r\nc" becomes "a＜b<BR>c".
    QString t = cfEscapeField(text);
    t.replace(QLatin1Char('\''), QStringLiteral("’"));
    t.replace(QLatin1String("\r\n"), QLatin1String("<BR>"));
    t.replace(QLatin1Char('\r'), QLatin1String("<BR>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<BR>"));
    return t;
}

// Swaps the signs that have a meaning in forms and markup for wide forms, one character for one.
// None of the results is itself replaced, so a second run over the same text changes nothing.
QString cfEscapeField(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('='), QStringLiteral("＝"));
    t.replace(QLatin1Char('<'), QStringLiteral("＜"));
    t.replace(QLatin1Char('>'), QStringLiteral("＞"));
    t.replace(QLatin1Char(';'), QStringLiteral("；"));
    t.replace(QLatin1Char('&'), QStringLiteral("＆"));
    t.replace(QLatin1Char('"'), QStringLiteral("”"));
    return t;
}

// Characters from 0x21 to 0x7F go as they are, except those listed; all others go as "%XX" for
// each UTF-8 byte. A blank gives "%20", the tab and line feed of a record line "%09" and "%0A",
// and "あ" (bytes E3 81 82) "%E3%81%82".
QByteArray cfEncodeData(const QString& text) {
    static const QString encoded = QStringLiteral("*<>#%\"{}|\\^[]`");
    const QString t = cfEscapeField(text);
    QByteArray out;
    out.reserve(t.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        const char16_t u = c.unicode();
        if (u >= 0x21 && u <= 0x80 && !encoded.contains(c) && u != 0x80) {
            out.append(char(u));
            continue;
        }
        // Every other character as its UTF-8 bytes; a surrogate pair as one character.
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < t.size()) one += t.at(++i);
        for (const char b : one.toUtf8()) {
            out.append('%');
            out.append(hex[(uchar(b) >> 4) & 0xF]);
            out.append(hex[uchar(b) & 0xF]);
        }
    }
    return out;
}

// Reads the ASCII digits from left to right as four for the year, two for the month, two for the
// day, and ignores separators and further digits. "2021" gives 2021/01/01, "2021/10/5" gives
// 2021/10/05. "2021/4/5" leaves "45" for the month, which is no date, so the fallback is returned,
// as it is for a text without digits.
QString cfRepairDate(const QString& text, const QString& fallback) {
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (digits.isEmpty()) return fallback;
    QString year, month = QStringLiteral("01"), day = QStringLiteral("01");
    if (digits.size() > 4) {
        year = digits.left(4);
        digits = digits.mid(4);
    } else {
        // Up to four digits are a year alone, filled with zeros on the left: "85" becomes 0085,
        // not 1985.
        year = digits.rightJustified(4, QLatin1Char('0'));
        digits.clear();
    }
    if (!digits.isEmpty()) {
        if (digits.size() <= 2) {
            month = digits.rightJustified(2, QLatin1Char('0'));
            digits.clear();
        } else {
            month = digits.left(2);
            digits = digits.mid(2);
        }
    }
    if (!digits.isEmpty()) day = digits.size() <= 2 ? digits.rightJustified(2, QLatin1Char('0')) : digits.left(2);
    const QDate d(year.toInt(), month.toInt(), day.toInt());
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : fallback;
}

// Brings spellings of one reading to one key: "ヴァージョン" loses its long mark, then "ヴァ" becomes "バ"
// and the small "ョ" becomes "ヨ", giving "バジヨン".
QString cfYomiKey(const QString& text) {
    QString t = text;
    static const QString removed = QStringLiteral("\u3000，＞＝＜＃「」、（）！？／＊・～＿－ー");
    t.removeIf([](QChar c) { return removed.contains(c); });
    static const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"。", u"．"},   {u"ヂ", u"ジ"},  {u"ヅ", u"ズ"},  {u"ヴァ", u"バ"}, {u"ヴィ", u"ビ"}, {u"ヴェ", u"ベ"},
        {u"ヴォ", u"ボ"}, {u"ヴ", u"ブ"},  {u"①", u"１"},   {u"②", u"２"},    {u"③", u"３"},    {u"④", u"４"},
        {u"⑤", u"５"},    {u"⑥", u"６"},   {u"⑦", u"７"},   {u"⑧", u"８"},    {u"⑨", u"９"},    {u"⑩", u"１０"},
        {u"⑪", u"１１"},  {u"⑫", u"１２"}, {u"⑬", u"１３"}, {u"⑭", u"１４"},  {u"⑮", u"１５"},  {u"⑯", u"１６"},
        {u"⑰", u"１７"},  {u"⑱", u"１８"}, {u"⑲", u"１９"}, {u"⑳", u"２０"},  {u"ァ", u"ア"},   {u"ィ", u"イ"},
        {u"ゥ", u"ウ"},   {u"ェ", u"エ"},  {u"ォ", u"オ"},  {u"ッ", u"ツ"},   {u"ャ", u"ヤ"},   {u"ュ", u"ユ"},
        {u"ョ", u"ヨ"},   {u"ハ", u"ワ"},  {u"ヲ", u"オ"}};
    // The pairs run in table order over the whole text. "ヴァ" must come before "ヴ" and "ァ", or it
    // would end as "ブア" instead of "バ".
    for (const auto& [from, to] : pairs) t.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    t.remove(QChar(0x3000));
    return t;
}

// The conversions go first because the table in cfYomiKey holds katakana but no hiragana or
// half-width forms; the escaping goes last, on the finished key.
QString cfReadingKey(const QString& text) { return cfEscapeValue(cfYomiKey(cfHiraToKana(cfHankToZen(text)))); }

// The fallback stands for null alone; an empty text is returned as empty. Nothing is escaped here,
// so the result still needs cfText where it goes into a record line.
QString cfFieldStr(const db::Query& q, const QString& column, const QString& fallback) {
    const QVariant v = q.value(column);
    return v.isNull() || !v.isValid() ? fallback : v.toString();
}

// Goes through the text and back, so " 007 " becomes "7". A text that is no whole number, such as
// "12.0", gives the fallback.
QString cfFieldInt(const db::Query& q, const QString& column, const QString& fallback) {
    const QVariant v = q.value(column);
    if (v.isNull() || !v.isValid()) return fallback;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    return ok ? QString::number(n) : fallback;
}

// Real date types are formatted directly, a time of day being dropped; other values go through
// cfRepairDate as text.
QString cfFieldDate(const db::Query& q, const QString& column, const QString& fallback) {
    const QVariant v = q.value(column);
    if (v.isNull() || !v.isValid()) return fallback;
    if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime().date().toString(QStringLiteral("yyyy/MM/dd"));
    return cfRepairDate(v.toString(), fallback);
}

// Unlike cfFieldDate this tries no repair: a value Qt cannot turn into a valid date and time gives
// the fallback.
QString cfFieldDateTime(const db::Query& q, const QString& column, const QString& fallback) {
    const QVariant v = q.value(column);
    if (v.isNull() || !v.isValid()) return fallback;
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : fallback;
}

// Inner single quotes have become "’" in cfEscapeValue, so the enclosing pair stays the only one:
// "d'or" gives 'd’or'.
QString cfText(const QString& text) { return QLatin1Char('\'') + cfEscapeValue(text) + QLatin1Char('\''); }

// Joins the values as they come, without quoting or escaping; texts must have gone through cfText,
// or a comma in one would read as a separator.
QString cfRecordLine(const QString& kind, const QString& key, const QStringList& values) {
    return kind + QLatin1Char('\t') + key + QLatin1Char('\t') + values.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString cfClearLine(const QString& kind, const QString& key) {
    return kind + QStringLiteral("_clear\t") + key + QLatin1Char('\n');
}

// ---- Transport.

qsizetype cfSyncReplyCap() { return qsizetype(archive::archiveLimits().maxSyncReplyBytes); }

// Comparing with the room left avoids a sum that could overflow. With a cap of 10 and 8 bytes
// held, 2 more are taken; 3 more empty the sink, and from then on further data is refused as well.
bool TReplySink::add(const char* data, qsizetype n) {
    if (mOver || n > mCap - mBytes.size()) {
        mOver = true;
        mBytes.clear();
        return false;
    }
    mBytes.append(data, n);
    return true;
}

bool cfSyncAddressAllowed(const QString& address) {
    const QUrl u(address);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty()) return false;
    if (scheme == QLatin1String("https")) return true;
    const QString host = u.host().toLower();
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

void cpSyncNotice(const QString& code, const QString& p1) {
    QString text;
    try {
        text = cfGetMsg(QStringLiteral("I"), code, p1);
    } catch (const std::exception&) {
        // The message table out of reach: the code still says what happened.
    }
    // An empty text is treated like a failed lookup: the log row then holds the code, such as
    // I/91300, and p1 if there is one.
    if (text.isEmpty())
        text = QStringLiteral("OpalixDbSync: I/") + code + (p1.isEmpty() ? QString() : QStringLiteral(" ") + p1);
    cpSetSysErrLog2(nullptr, text);
}

// Encodes without swapping characters, unlike cfEncodeData, so ids and passwords arrive exactly as
// stored. The encoded form is pure ASCII, which makes the Latin-1 conversion lossless.
QString cfFormValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// For word "loan" and number 2, "/dbsync4.php" at the end of the base address becomes
// "/dbsync4_loan_2.php". A base address without that name is left as it is. The tail comes after
// the ID, so it must begin with "&".
QString cfRequestAddress(const QString& word, int number, const QString& queryTail) {
    QString a = prSync.baseUrl;
    a.replace(QLatin1String("/dbsync4.php"), QStringLiteral("/dbsync4_%1_%2.php").arg(word).arg(number));
    return a + QStringLiteral("?ID=") + cfFormValue(prSync.serviceId) + queryTail;
}

// An empty field name leaves just the credentials, as the authentication and closing steps send
// them.
QByteArray cfRequestBody(const QString& field, const QString& data) {
    QByteArray body =
        (QStringLiteral("PW=") + cfFormValue(prSync.servicePassword) + QStringLiteral("&SV=") + cfFormValue(prSync.sv) +
         QStringLiteral("&DB=") + cfFormValue(prSync.db) + QStringLiteral("&PC=") + cfFormValue(prSync.pc) +
         QStringLiteral("&IP=") + cfFormValue(prSync.ip))
            .toUtf8();
    if (!field.isEmpty()) body += '&' + field.toUtf8() + '=' + cfEncodeData(data);
    // Costs no data: cfEncodeData has already turned blanks and line ends into "%20" and "%0A".
    return body.trimmed();
}

// Makes up to five attempts, which at 60 seconds each can take five minutes. Returns the service's
// text, the refusal text set below after a time-out, or an empty string when nothing usable came;
// it does not tell these apart for the caller, who asks cfReplyCode.
QString cfPostSync(const QString& address, const QByteArray& body) {
    QString reply;
    TReplySink raw(cfSyncReplyCap());
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (pblnSyncDetailLog) {
            cpSyncLog(QStringLiteral("PostURL="));
            cpSyncLog(address);
            cpSyncLog(QStringLiteral("PostData="));
            cpSyncLog(maskedBody(body));
        }
        const TCall r = httpCall(address, &body, raw);
        if (r == TCall::Ok) {
            reply = QString::fromUtf8(raw.bytes());
            if (pblnSyncDetailLog) {
                cpSyncLog(QStringLiteral("レスポンスデータ="));
                cpSyncLog(reply);
            }
            // A reply without a known marker is noted but still returned and not tried again; the
            // caller sees -1 and takes nothing as sent.
            if (cfReplyCode(reply) == -1) cpSyncNotice(QStringLiteral("91302"));
            return reply;
        }
        if (r == TCall::TooLarge) {
            // A peer that floods once floods again: no further attempt, nothing taken as sent.
            cpSyncNotice(QStringLiteral("91300"), QString::number(cfSyncReplyCap() / 1024));
            return QString();
        }
        if (r == TCall::TimedOut) {
            // The service's own refusal text, which cfReplyCode reads as 9; other failures leave
            // the reply empty, which it reads as -1.
            reply = QStringLiteral("<BODY>Sync Ng");
            continue;
        }
        // Empty on the first attempt, but still the refusal text if an earlier attempt timed out.
        if (r == TCall::SocketError) return reply;
    }
    // The reply is filled here only if an attempt timed out, so five plain failures write no
    // time-out notice.
    if (!reply.isEmpty()) cpSyncNotice(QStringLiteral("91301"), timeoutSeconds());
    return reply;
}

QString fSyncRequest(const QString& word, int number, const QString& queryTail, const QString& field,
                     const QString& data) {
    return cfPostSync(cfRequestAddress(word, number, queryTail), cfRequestBody(field, data));
}

// Looks for the markers anywhere in the text, respecting case, and the last match in table order
// wins: a reply with both "Sync Ok" and "Sync Ng" gives 9. No match, as with an empty reply, gives
// -1.
int cfReplyCode(const QString& reply) {
    int code = -1;
    static const std::pair<const char*, int> markers[] = {
        {"Sync Ok", 0}, {"Sync Ng", 9}, {"Auth Ok Recv", 0}, {"Auth Ok RRcv", 1}, {"Auth Ok Wait", 8}};
    for (const auto& [marker, value] : markers)
        if (reply.contains(QLatin1String(marker))) code = value;
    return code;
}

// Returns kNoRequest for every failure, so the caller cannot tell "none" from "not reached"; the
// difference is in the error log. Only time-outs are tried again.
QString cfGetSyncRequest() {
    const QString host = cfSyncServiceHost();
    if (host.isEmpty()) return kNoRequest;
    const QString address = host + QStringLiteral("/dbsync4/dbsync4_sync_req.php?ID=") + cfFormValue(prSync.serviceId) +
                            QStringLiteral("&PW=") + cfFormValue(prSync.servicePassword);
    TReplySink raw(cfSyncReplyCap());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const TCall r = httpCall(address, nullptr, raw);
        if (r == TCall::TimedOut) continue;
        if (r == TCall::TooLarge) cpSyncNotice(QStringLiteral("91300"), QString::number(cfSyncReplyCap() / 1024));
        if (r != TCall::Ok) return kNoRequest;
        if (pblnSyncDetailLog) {
            cpSyncLog(QStringLiteral("レスポンスデータ="));
            cpSyncLog(QString::fromUtf8(raw.bytes()));
        }
        bool malformed = false;
        const QString time = cfSyncRequestFromReply(raw.bytes(), &malformed);
        if (malformed) cpSyncNotice(QStringLiteral("91303"));
        return time;
    }
    cpSyncNotice(QStringLiteral("91301"), timeoutSeconds());
    return kNoRequest;
}

// Upper-cases first so that tags and words match in any case. "<body>Sync 2024/05/01
// 10:00:00</body>" is cut after the 6 characters of "<BODY>", before "</BODY>" and after the 5 of
// "SYNC ", leaving the time. Without a body tag the whole reply is used. The form of the time is
// not tested here; cfSyncRequestFromReply does that.
QString cfParseSyncRequest(const QString& reply) {
    QString t = reply.trimmed().toUpper();
    const int body = int(t.indexOf(QLatin1String("<BODY>")));
    if (body >= 0) {
        t = t.mid(body + 6);
        const int end = int(t.indexOf(QLatin1String("</BODY>")));
        if (end >= 0) t = t.left(end);
    }
    const int sync = int(t.indexOf(QLatin1String("SYNC ")));
    if (sync >= 0) t = t.mid(sync + 5);
    t = t.trimmed();
    return !t.isEmpty() && t != QLatin1String("NONE") && t != kNoRequest ? t : kNoRequest;
}

// Both tests are needed: the pattern fixes the width and admits ASCII digits only, the conversion
// refuses times that do not exist, such as 2024/02/30.
bool cfIsSyncRequestTime(const QString& time) {
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    return form.match(time).hasMatch() && QDateTime::fromString(time, QStringLiteral("yyyy/MM/dd HH:mm:ss")).isValid();
}

// malformed, which may be null, separates "no request" from a reply that was no time; the return
// value is kNoRequest for both.
QString cfSyncRequestFromReply(const QByteArray& raw, bool* malformed) {
    const QString time = cfParseSyncRequest(QString::fromUtf8(raw));
    // The time goes into the settings file: nothing but the service's own form is taken.
    const bool bad = time != kNoRequest && !cfIsSyncRequestTime(time);
    if (malformed) *malformed = bad;
    return bad ? kNoRequest : time;
}

// Tells the service that its request is done and, once accepted, resets the stored request time.
// Returns 0 then and -1 otherwise, also when no host is set.
int cfSyncFinish() {
    const QString host = cfSyncServiceHost();
    if (host.isEmpty()) return -1;
    const QString address = host + QStringLiteral("/dbsync4/dbsync4_sync_fin.php?ID=") + cfFormValue(prSync.serviceId) +
                            QStringLiteral("&PW=") + cfFormValue(prSync.servicePassword) + QStringLiteral("&DT=") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    TReplySink raw(cfSyncReplyCap());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const TCall r = httpCall(address, nullptr, raw);
        if (r == TCall::TimedOut) continue;
        if (r == TCall::TooLarge) cpSyncNotice(QStringLiteral("91300"), QString::number(cfSyncReplyCap() / 1024));
        // An answer that refuses the call keeps the request open for the next run.
        if (r != TCall::Ok || cfReplyCode(QString::fromUtf8(raw.bytes())) == 9) return -1;
        cpSetSyncReqTime(kNoRequest);
        return 0;
    }
    cpSyncNotice(QStringLiteral("91301"), timeoutSeconds());
    return -1;
}

// Adds the marked valid loans and the marked valid books: 3 and 2 give 5. A null sync_flg counts
// as not marked. With the ill_flg column, books with the value 2 and their loans are left out, a
// loan finding its book by library and accn. A failed query gives 0, the same as nothing waiting.
int cfGetUnsentCount() {
    try {
        const bool ill = cfHasIllFlag();
        auto q = cfMkQuery();
        q->setSql(
            ill ? QStringLiteral(
                      "select (select count(*) from rental r join book_local b on b.lib_id = r.lib_id and b.accn = r.accn"
                      "         where r.valid_flg = 1 and coalesce(b.ill_flg, 0) <> 2 and coalesce(r.sync_flg, 0) <> 0)"
                      "     + (select count(*) from book_local where valid_flg = 1 and coalesce(ill_flg, 0) <> 2"
                      "         and coalesce(sync_flg, 0) <> 0)")
                : QStringLiteral(
                      "select (select count(*) from rental where valid_flg = 1 and coalesce(sync_flg, 0) <> 0)"
                      "     + (select count(*) from book_local where valid_flg = 1 and coalesce(sync_flg, 0) <> 0)"));
        q->open();
        return q->value(0).toInt();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return 0;
    }
}

QString cfGetOwnHostName() { return QSysInfo::machineHostName(); }

QString cfGetLocalAddress() {
    QString found = QStringLiteral("127.0.0.1");
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces without an address, whose pointer is null and must be
        // tested before the family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (QLatin1String(text).startsWith(QLatin1String("127."))) continue;
        found = QString::fromLatin1(text);
        break;
    }
    ::freeifaddrs(list);
    return found;
}

// One file per month, opened and closed for each line, with "§" between date, time and text. If
// the file cannot be opened the line is dropped silently, so logging does not stop a pass.
void cpSyncLog(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = GetPath() + QStringLiteral("log/");
    QDir().mkpath(folder);
    QFile f(folder + now.toString(QStringLiteral("yyyyMM")) + QStringLiteral("_log.txt"));
    if (!f.open(QIODevice::Append)) return;
    f.write(cfToSysCodePage(now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("§") +
                            now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("§") + text +
                            QStringLiteral("\r\n")));
    f.flush();
}

void cpSetLastSyncTime() {
    cfIni_WR(kLuncher, QStringLiteral("LastSyncTime"),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), 2);
}

// Turns a missing entry into kNoRequest, so callers have one value to compare with.
QString cfGetSyncReqTime() {
    const QString t = cfIni_WR(kLuncher, QStringLiteral("SyncReqDateTime"), QString(), 1);
    return t.isEmpty() ? kNoRequest : t;
}

void cpSetSyncReqTime(const QString& time) { cfIni_WR(kLuncher, QStringLiteral("SyncReqDateTime"), time, 2); }

// The name alone carries the information: the file is empty, and an existing one is left
// untouched.
void cpCreateSizeMarker(const QString& text) {
    QFile f(GetPath() + QStringLiteral("DbSyncSize_") + text + QStringLiteral(".txt"));
    if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
}

void cpDeleteSizeMarker(const QString& text) {
    QFile::remove(GetPath() + QStringLiteral("DbSyncSize_") + text + QStringLiteral(".txt"));
}

// Only the exact text "On" switches it on; a missing entry or "on" counts as off.
bool fIsSyncOff() { return cfIni_WR(kLuncher, QStringLiteral("Sync_m30"), QString(), 1) != QLatin1String("On"); }

// Sends step 1 with the credentials alone. Only code 0 lets the pass go on; the codes 1 and 8 for
// the other "Auth Ok" answers return false as well.
bool cfSyncAuth(const QString& word) {
    if (pblnSyncDetailLog) cpSyncLog(word + QStringLiteral(" 認証開始---------------------------"));
    const QString reply = fSyncRequest(word, 1, QString(), QString(), QString());
    const int code = reply.isEmpty() ? -1 : cfReplyCode(reply);
    if (code != 0) {
        if (pblnSyncDetailLog) cpSyncLog(QStringLiteral("×") + word + QStringLiteral(" 認証NG"));
        // Code 9 also stands for time-outs, which cfPostSync answers with the refusal text.
        if (code == 9)
            cpCreateSizeMarker(QStringLiteral("0"));
        else
            cpDeleteSizeMarker(QStringLiteral("99"));
        return false;
    }
    if (pblnSyncDetailLog) cpSyncLog(word + QStringLiteral(" 認証OK"));
    return true;
}

// Finds the first run of keys that are not live; the keys must come in ascending order. With 1
// live, 2 and 3 gone, 5 live, low follows the live keys to 1, the gap opens at 2, and 5 becomes
// high. Returns false once the range is closed, so that the reader can stop.
bool TKeyWalk::feed(const QString& key, bool live) {
    if (mDone) return false;
    if (!mInGap) {
        if (live)
            mRange.low = key;
        else if (mRange.high.isEmpty())
            mInGap = true;
    } else if (live) {
        mRange.high = key;
        mDone = true;
    }
    return !mDone;
}

// A gap still open at the last key has no upper bound, which after records; a gap at the very
// first key leaves low empty. Returns false when there was no gap.
bool TKeyWalk::finish(TKeyRange& range) {
    if (mInGap && !mDone) mRange.after = true;
    range = mRange;
    return mInGap;
}

bool cfFindKeyRange(const std::vector<std::pair<QString, bool>>& keys, TKeyRange& range) {
    TKeyWalk walk;
    for (const auto& [key, live] : keys)
        if (!walk.feed(key, live)) break;
    return walk.finish(range);
}

// The statement needs %1 for the condition, :page for the row limit, a table alias t, and the
// order columns, the key and "live" among its results. It must sort by the columns in order, and
// these must be unique together, or rows equal to a page's last one would be skipped. The reader
// holds copies of its arguments, so it can be called later and repeatedly.
TKeyReader cfKeyPages(const QString& sql, const QStringList& order, const QString& key) {
    return [sql, order, key](const std::function<bool(const QString&, bool)>& feed) {
        // In pages: the memory is a page's, whatever the size of the work table.
        QStringList cols, binds;
        for (const QString& c : order) {
            cols << QStringLiteral("t.") + c;
            binds << QLatin1Char(':') + c;
        }
        // For lib_id and accn this gives "where (t.lib_id, t.accn) > (:lib_id, :accn)", a
        // comparison of whole rows that continues right after the last one read.
        const QString after = QStringLiteral("where (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") > (") +
                              binds.join(QStringLiteral(", ")) + QLatin1Char(')');
        auto q = cfMkQuery();
        QVariantList last;
        for (bool first = true;; first = false) {
            q->setSql(sql.arg(first ? QString() : after));
            for (qsizetype i = 0; !first && i < order.size(); ++i) q->bind(order[i], last[i]);
            q->bind(QStringLiteral("page"), kKeyPage);
            q->open();
            int rows = 0;
            for (; !q->eof(); q->next(), ++rows) {
                last.clear();
                for (const QString& c : order) last << q->value(c);
                // A null in "live" marks a key that is gone. When feed has seen enough, the
                // remaining pages are not read.
                if (!feed(q->str(key), !q->isNull(QStringLiteral("live")))) return;
            }
            // A page that is not full was the last; if the rows end exactly with a page, one more,
            // empty, is read.
            if (rows < kKeyPage) return;
        }
    };
}

// Handles one range per round and then walks the keys from the start again, until no gap is left
// (true) or something fails (false). remove must really take away the keys of the range, or the
// next walk finds the same gap and the loop does not end.
bool cfKeyListPhase(const QString& word, const QString& field, const TKeyReader& keys,
                    const std::function<void(const TKeyRange&)>& remove) {
    for (;;) {
        TKeyRange range;
        bool found = false;
        try {
            TKeyWalk walk;
            keys([&walk](const QString& key, bool live) { return walk.feed(key, live); });
            found = walk.finish(range);
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
            cpSyncWait(15);
            return false;
        }
        if (!found) {
            cpSyncWait(15);
            return true;
        }
        const QString reply = fSyncRequest(word, 4, QStringLiteral("&RF=0"), field, range.text());
        // The keys go only once the service has taken the range: otherwise its notice would be lost.
        const bool taken = cfReplyCode(reply) == 0;
        if (taken) {
            try {
                remove(range);
            } catch (const std::exception& e) {
                cpSetSysErrLog(nullptr, e);
                cpSyncWait(15);
                return false;
            }
        }
        cpSyncWait(15);
        if (!taken) return false;
    }
}

// Sends batch after batch as step 2 until fetch has no rows, then closes with step 3 and returns
// the code of that reply. A fetch that throws is logged and ends the phase the same way. With once
// set, it returns after a single batch without the closing step.
int cfDataPhase(const QString& word, const QString& field, const std::function<bool(TBatch&)>& fetch, int waitSeconds,
                bool once) {
    int refused = 0;
    for (;;) {
        TBatch batch;
        bool fetched = false;
        try {
            fetched = fetch(batch) && batch.rows > 0;
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
            fetched = false;
        }
        if (!fetched) {
            const QString reply = fSyncRequest(word, 3, QString(), QString(), QString());
            cpSyncWait(waitSeconds);
            return reply.isEmpty() ? -1 : cfReplyCode(reply);
        }
        const QString reply = fSyncRequest(word, 2, QStringLiteral("&RF=0"), field, batch.lines);
        const int code = cfReplyCode(reply);
        if (code == 0) {
            // Counts refusals in a row, so one accepted batch starts the count again; this limit
            // keeps a batch that is refused every time from looping forever.
            refused = 0;
            try {
                // Runs only after the service has accepted the lines. If it fails, the error is
                // logged and the loop goes on, and fetch may hand over the same rows again.
                batch.clear();
            } catch (const std::exception& e) {
                cpSetSysErrLog(nullptr, e);
            }
        } else {
            ++refused;
        }
        cpSyncWait(waitSeconds);
        if (once) return code;
        if (refused >= kMaxRefusedBatches) return -1;
    }
}

// The time is stored whatever the code, so LastSyncTime tells when a pass last ended, not when one
// last succeeded.
void cpEndPass(const QString& word, int code) {
    if (pblnSyncDetailLog)
        cpSyncLog(code == 0 ? QStringLiteral("☆") + word + QStringLiteral(" 同期OK")
                            : QStringLiteral("×") + word + QStringLiteral(" 同期NG"));
    cpSetLastSyncTime();
}

}  // namespace bokla::dbsync
