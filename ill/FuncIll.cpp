/*
 * Runs the inter-library-loan operations against the server and prepares or reads the lines
 * exchanged with it. Each request operation gathers its form fields, and illAsk empties the
 * result, sends them through illRequest and copies the status, message and date; the operation
 * then takes its own values from the parsed reply. illRequest posts through curl, or through
 * pIllExchangeHook when one is set, and hands the bytes to cfIllReadReply. A failed exchange comes
 * back as a reply with its own status, so callers test the status before they use the rest.
 * Outgoing book lines join their fields with a backslash and "t", while received lines are split
 * at real tabs.
 */
#include "ill/FuncIll.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QStringDecoder>
#include <vector>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/SettingsCache.h"
#include "platform/archive/Limits.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "foundation/db/Table.h"
#include "foundation/Scramble.h"
#include "foundation/TextConv.h"

namespace bokla {

// illRequest puts this in the status when the exchange itself fails, so the caller finds it in the
// same field as an answer of the server.
const QString kIllBusyNetwork = QStringLiteral("busy network");
// The leading "d" is a marker, not text: cfIllErrMessage cuts it off and shows the rest unchanged.
const QString kIllBusyMessage =
    QStringLiteral("d正常に通信ができませんでした。インターネットに接続されているか確認してください。");
// Goes with an empty message, so cfIllErrMessage has to test for it before it treats an empty
// message as a missing reply.
const QString kIllNoAddress = QStringLiteral("no address");
// Milliseconds without a byte moving in either direction. illPost raises values below 1 to 1.
int pintIllReadTimeoutMs = 18000;
// Milliseconds for the whole request, however steadily the data flows.
int pintIllTotalTimeoutMs = 60000;
// When set, it replaces illPost: it gets the address without the olcode query and the encoded
// body, and fills the reply bytes. Returning false gives the busy-network reply.
TIllExchange pIllExchangeHook;

// Besides limiting the bytes received, this figure times kIllParseFactor is the memory budget in
// cfIllReadReply, so raising a limit raises both.
qint64 cfIllReplyCap(TIllScript script) {
    const archive::TArchiveLimits l = archive::archiveLimits();
    return script == TIllScript::RestoreData ? l.maxIllRestoreBytes : l.maxIllReplyBytes;
}

namespace {

// The real tab character, at which cfIllGetField splits received lines.
const QString kIllTab = QStringLiteral("\t");
// Joins the fields of outgoing lines. The field functions strip it from their text, since one left
// inside a title would shift the fields after it.
const QString kIllSep = QStringLiteral("\\t");  // backslash and "t"
// Stands for an empty full-width field in an outgoing line; cfIllGetField reads it back as empty.
const QString kIllZenSpace = QStringLiteral("　");

// ---- sending ----

struct TIllCurl {
    // Null when curl cannot create a handle; illPost tests it before setting options.
    CURL* h = curl_easy_init();
    // curl keeps only the pointer to this list, so it has to live until the transfer has ended.
    curl_slist* headers = nullptr;
    ~TIllCurl() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

// The reply as it arrives, refused past its cap.
struct TIllBody {
    QByteArray bytes;
    qint64 cap = 0;
    // Tells a reply cut off by illCollect from other write errors, which curl reports with the
    // same code.
    bool over = false;
};

// curl calls this for each piece received, and a return value smaller than the piece aborts the
// transfer. With a cap of 100 and 90 bytes held, a piece of 20 would make 110: it is refused whole
// and over is set. A reply of exactly the cap is still accepted.
size_t illCollect(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<TIllBody*>(out);
    if (body->bytes.size() + qint64(size * count) > body->cap) {
        body->over = true;
        return 0;
    }
    body->bytes.append(data, qsizetype(size * count));
    return size * count;
}

// The read time-out counted from the last byte that moved: curl's own low-speed check
// averages over the body sent as well, so a silent server held the counter for several times
// the setting.
struct TIllIdle {
    qint64 limitMs = 0;
    // No real byte count is -1, so the first call sees a change and starts the clock.
    curl_off_t seenDown = -1, seenUp = -1;
    QElapsedTimer since;
};

// curl calls this repeatedly during the transfer with the running totals, so two equal pairs mean
// that nothing moved in between. A return value other than 0 aborts the transfer. With a limit of
// 18000, a connection whose last byte moved at second 5 is ended by the first call after second
// 23.
int illIdleCheck(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* idle = static_cast<TIllIdle*>(p);
    if (dlnow != idle->seenDown || ulnow != idle->seenUp || !idle->since.isValid()) {
        idle->seenDown = dlnow;
        idle->seenUp = ulnow;
        idle->since.start();
        return 0;
    }
    return idle->since.elapsed() > idle->limitMs ? 1 : 0;
}

// One POST; false when the exchange failed in any way, with the reason for the error log.
// Nothing of the body goes there: it holds the school's password.
bool illPost(const QString& url, const QString& olcode, const QByteArray& body, const TIllSettings& s, TIllBody& reply,
             QString& why) {
    TIllCurl c;
    if (!c.h) return false;
    // The olcode goes into the query here, in addition to any olcode field in the body.
    const QByteArray target = url.toUtf8() + "?olcode=" + cfIllFormValue(olcode);
    QByteArray proxy, user, pass;
    char error[CURL_ERROR_SIZE] = {};
    // curl writes its detailed reason here. It starts empty so that the log line below can fall
    // back to the general text of the code.
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c.h, CURLOPT_URL, target.constData());
    // An address with another scheme, such as a file address, makes the request fail instead of
    // being opened.
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Only the exact setting "1.0" selects HTTP 1.0; an empty or other value means 1.1.
    curl_easy_setopt(c.h, CURLOPT_HTTP_VERSION,
                     s.pstrProtocolVersion == QLatin1String("1.0") ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed: its 3xx status falls outside the 200 to 299 range tested below
    // and counts as a failure.
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
    // The read time-out: no byte for that long ends the exchange; a peer that keeps sending a
    // little is ended by the time the whole request may take.
    TIllIdle idle;
    idle.limitMs = qMax(1, pintIllReadTimeoutMs);
    // curl calls the progress function only while this option is 0, so without this line
    // illIdleCheck would not run.
    curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, illIdleCheck);
    curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &idle);
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, rounded up: 18000 ms gives 18 and 1500 ms gives 2. A value
    // of 0 would switch the check off, hence the minimum of 1.
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, long(qMax(1, (pintIllReadTimeoutMs + 999) / 1000)));
    // Here too 0 would mean no limit, so a setting of 0 or less becomes 1 ms.
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(qMax(1, pintIllTotalTimeoutMs)));
    // Lets curl refuse a reply whose announced size is already too large; illCollect counts what
    // really arrives.
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(reply.cap));
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, illCollect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &reply);
    if (s.pstrProxyUse == QLatin1String("1")) {
        proxy = s.pstrProxyAddr.toUtf8();
        bool ok = false;
        const int port = s.pstrProxyPort.toInt(&ok, 10);
        curl_easy_setopt(c.h, CURLOPT_PROXY, proxy.constData());
        // A port that is not a number is passed as 0.
        curl_easy_setopt(c.h, CURLOPT_PROXYPORT, long(ok ? port : 0));
        if (!s.pstrProxyUser.isEmpty()) {
            user = s.pstrProxyUser.toUtf8();
            pass = s.pstrProxyPassword.toUtf8();
            curl_easy_setopt(c.h, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(c.h, CURLOPT_PROXYPASSWORD, pass.constData());
            // Basic is forced only when the setting asks for it; otherwise curl chooses among the
            // methods the proxy offers.
            curl_easy_setopt(c.h, CURLOPT_PROXYAUTH, s.pintProxyBasic == 1 ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
        }
    } else {
        curl_easy_setopt(c.h, CURLOPT_PROXY, "");
    }
    // A name with nothing after the colon, as "Accept:" and "Expect:", removes the header curl
    // would add by itself. Without "Expect:" curl could hold back a larger body while it waits for
    // the server to agree.
    for (const char* h :
         {"Connection: Close", "Content-Type: application/x-www-form-urlencoded", "Content-Encoding: UTF-8",
          "Accept:", "Accept-Charset: UTF-8", "Accept-Encoding: UTF-8", "Expect:"})
        c.headers = curl_slist_append(c.headers, h);
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    curl_easy_setopt(c.h, CURLOPT_USERAGENT, "bokla");
    curl_easy_setopt(c.h, CURLOPT_POST, 1L);
    // curl keeps the pointer and does not copy the body, so body must stay unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    const CURLcode rc = curl_easy_perform(c.h);
    // Cut before the query, so the olcode stays out of the error log.
    const QString where = QString::fromUtf8(target.left(target.indexOf('?')));
    // Tested before the general failure: a stop by illCollect also leaves rc different from
    // CURLE_OK, and the log would then name a write error instead of the cap.
    if (reply.over || rc == CURLE_FILESIZE_EXCEEDED) {
        why = QStringLiteral("inter-library-loan reply of %1 over its cap of %2 bytes").arg(where).arg(reply.cap);
        return false;
    }
    if (rc != CURLE_OK) {
        why = QStringLiteral("inter-library-loan request to %1 failed: %2")
                  .arg(where, QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc)));
        return false;
    }
    // curl reports success for any HTTP answer it received in full, so a 404 or 500 shows only in
    // the status.
    long status = 0;
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        why = QStringLiteral("inter-library-loan request to %1 answered HTTP %2").arg(where).arg(status);
        return false;
    }
    return true;
}

using TIllFields = std::vector<std::pair<const char*, QString>>;

// The body "name=value&..." with every value form-encoded, sent; the reply read, or the
// busy-network reply when the exchange failed.
TIllReply illRequest(TIllScript script, const TIllSettings& s, const TIllFields& fields) {
    const QString url = cfIllScriptUrl(s, script);
    QByteArray body;
    // Only the values are encoded; the names are written as they are, so they must stay plain
    // literals.
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += name;
        body += '=';
        body += cfIllFormValue(value);
    }
    // Prepared once for every way the exchange can fail; the missing address changes its status
    // and message below.
    TIllReply failed;
    failed.status = kIllBusyNetwork;
    failed.message = kIllBusyMessage;
    // The address is a setting with no default: without it nothing goes out.
    if (!url.contains(QLatin1String("://"))) {
        // Anything without a scheme counts as no address, including the empty text that
        // cfIllScriptUrl returns for a script not in its table.
        cpSetSysErrLog2(
            nullptr,
            QStringLiteral("no inter-library-loan server address ([InterLibLoan] ILURL): %1 not sent").arg(url));
        // A status of its own and no message, so that cfIllErrMessage chooses its text for this
        // case and not the one for a network failure.
        failed.status = kIllNoAddress;
        failed.message.clear();
        return failed;
    }
    TIllBody reply;
    reply.cap = cfIllReplyCap(script);
    QString why;
    bool sent = false;
    if (pIllExchangeHook) {
        // The hook fills the bytes without passing through illCollect, so the cap is checked once
        // it returns.
        sent = pIllExchangeHook(url, body, reply.bytes) && reply.bytes.size() <= reply.cap;
    } else {
        sent = illPost(url, s.pstrLicenseKey, body, s, reply, why);
    }
    if (!sent) {
        // The reason is empty when the hook failed or curl gave no handle; nothing is logged then.
        if (!why.isEmpty()) cpSetSysErrLog2(nullptr, why);
        return failed;
    }
    return cfIllReadReply(script, reply.bytes);
}

// March 5, 2024 becomes "20240305". An invalid date gives an empty text, so its field is still
// sent, with no value.
QString illDate8(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString(); }

// ---- reading ----

enum class TIllKey { Status, Message, Date, Count, DCount, IlCode, IlCodeList, Next, Lddate, Pldate, Data, SchoolMark };
struct TIllKeyDef {
    const char* text;
    TIllKey key;
    bool word = false;  // recognised by the word alone, the value after the colon
};

// The keys a reply of this script may hold. cfIllReadReply takes the first entry a line begins
// with, so a key that begins like another must stand before the shorter one. Keys missing here are
// not recognised: "count:" in a reply to IllCode is an ordinary line.
std::vector<TIllKeyDef> illKeys(TIllScript s) {
    std::vector<TIllKeyDef> k = {{"status:", TIllKey::Status}, {"errmsg:", TIllKey::Message}, {"date:", TIllKey::Date}};
    switch (s) {
    case TIllScript::School:
        k.push_back({"count:", TIllKey::Count});
        // Without a colon, so any line that begins with "data" is a marker; nothing after the word
        // is used.
        k.push_back({"data", TIllKey::SchoolMark});
        break;
    case TIllScript::IllCode:
        k.push_back({"ilcode:", TIllKey::IlCode});
        break;
    case TIllScript::Lend:
    case TIllScript::LendReturnInspect:
    case TIllScript::BorrowInspect:
    case TIllScript::BorrowReturn:
        k.push_back({"count:", TIllKey::Count});
        break;
    case TIllScript::LendCancel:
        k.push_back({"ilcode:", TIllKey::IlCode});
        k.push_back({"count:", TIllKey::Count});
        break;
    case TIllScript::LendReturnList:
    case TIllScript::BorrowList:
        // The same word as for the other scripts, but its value is read as several codes.
        k.push_back({"ilcode:", TIllKey::IlCodeList});
        break;
    case TIllScript::LendReturn:
        k.push_back({"ilcode:", TIllKey::IlCode});
        k.push_back({"count:", TIllKey::Count});
        k.push_back({"data:", TIllKey::Data});
        break;
    case TIllScript::Borrow:
        k.push_back({"ilcode:", TIllKey::IlCode});
        // For these three, text may stand between the word and the colon: "count (books):3" reads
        // as 3.
        k.push_back({"count", TIllKey::Count, true});
        k.push_back({"lddate", TIllKey::Lddate, true});
        k.push_back({"pldate", TIllKey::Pldate, true});
        k.push_back({"data:", TIllKey::Data});
        break;
    case TIllScript::RestoreData:
        k.push_back({"count:", TIllKey::Count});
        k.push_back({"dcount:", TIllKey::DCount});
        k.push_back({"next:", TIllKey::Next});
        k.push_back({"data:", TIllKey::Data});
        break;
    }
    return k;
}

// Calls line(text) for every line of the body (UTF-8, a leading byte-order mark skipped,
// broken at CR LF, LF or CR, trailing blanks and control characters cut), one at a time:
// the body is never held a second time as text.
template <class Line>
void illEachLine(const QByteArray& body, Line line) {
    // Stateless, so a sequence cut off at the end of one line does not carry over into the next.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const char* p = body.constData();
    qsizetype n = body.size(), i = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < n) {
        qsizetype e = i;
        while (e < n && p[e] != '\r' && p[e] != '\n') ++e;
        // The cut works on bytes. Every byte of a multi-byte UTF-8 character is 128 or more, so no
        // character is split, and the unsigned cast keeps such bytes from comparing as negative.
        // Trailing tabs go too, so empty fields at the end of a book line disappear. A blank line
        // still reaches the callback as an empty text.
        qsizetype end = e;
        while (end > i && static_cast<unsigned char>(p[end - 1]) <= 32) --end;
        line(utf8.decode(QByteArrayView(p + i, end - i)));
        if (e < n && p[e] == '\r' && e + 1 < n && p[e + 1] == '\n') ++e;
        i = e + 1;
    }
}

// What the rows read from a reply may cost in memory, a few times its cap: a reply of
// nothing but short lines is no reply.
struct TIllBudget {
    qint64 left = 0;
    // Charges two bytes for each UTF-16 unit and a flat 64 for the string itself, so a line of 10
    // characters costs 84 and an empty one 64. False once the budget is overdrawn.
    bool keep(const QString& s) {
        left -= 2 * s.size() + 64;
        return left >= 0;
    }
};

// The whole value has to be a number: "12" gives 12, while "12x" or an empty value gives the
// fallback.
int illNumber(const QString& value, int fallback) {
    bool ok = false;
    const int v = value.toInt(&ok, 10);
    return ok ? v : fallback;
}

// A fresh result, the request, and the three fields every reply record has.
template <class R>
TIllReply illAsk(R& ret, TIllScript script, const TIllSettings& s, const TIllFields& fields) {
    // Emptied before the request, so nothing of an earlier call is left in the result when this
    // one fails.
    ret = R();
    const TIllReply r = illRequest(script, s, fields);
    ret.strRetStatus = r.status;
    ret.strRetMessage = r.message;
    ret.strRetDate = r.date;
    return r;
}

// The fields of an operation on the school's account: olcode and passwd, then its own.
TIllFields illAccount(const TIllSettings& s, const TIllFields& more = {}) {
    TIllFields f = {{"olcode", s.pstrLicenseKey}, {"passwd", s.pstrLibPasswd}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// The list of loan codes whose copies are due back (lent or borrowed).
template <class R>
void illCodeList(TIllScript script, const TIllSettings& s, R& ret) {
    const TIllReply r = illAsk(ret, script, s, illAccount(s));
    ret.sltIllCode = r.ilcodes;
}

// The copies of one loan code (lent copies coming back, copies to borrow); the reply for
// what the caller reads beyond count, code and lines.
template <class R>
TIllReply illCodeData(TIllScript script, const TIllSettings& s, const QString& ilcode, R& ret) {
    // Works for any result type that has intCount, strIllCode and sltData besides the three fields
    // illAsk sets.
    const TIllReply r = illAsk(ret, script, s, illAccount(s, {{"ilcode", ilcode}}));
    ret.intCount = r.count;
    ret.strIllCode = r.ilcode;
    ret.sltData = r.data;
    return r;
}

// The check of the copies received, on the lending side ("receipt") or the borrowing side.
template <class R>
void illInspect(TIllScript script, const char* iltype, const TIllSettings& s, const QString& ilcode, int count,
                const QString& data, R& ret) {
    // Both inspections go to the same confirm.php, so iltype is what tells the server which side
    // is checking.
    const TIllReply r = illAsk(ret, script, s,
                               illAccount(s, {{"iltype", QString::fromLatin1(iltype)},
                                              {"ilcode", ilcode},
                                              {"count", QString::number(count)},
                                              {"data", data}}));
    ret.intCount = r.count;
}

}  // namespace

QByteArray cfIllFormValue(const QString& value) {
    // The reserved characters too: a title or password holding "&" or "=" stays one value.
    return value.toUtf8().toPercentEncoding();
}

namespace {
// The split of cfIllSplitItems, each item handed to take as it is found; take returns false
// to stop.
template <class Take>
void illSplitItems(const QString& line, Take take) {
    const qsizetype n = line.size();
    qsizetype p = 0;
    // Code 0 is not a blank, because it ends the line in the loop below. Positions past the end
    // give false, so callers need no check of their own.
    auto blank = [&](qsizetype i) { return i < n && line.at(i).unicode() >= 1 && line.at(i).unicode() <= 32; };
    while (blank(p)) ++p;
    while (p < n && line.at(p).unicode() != 0) {
        QString item;
        // Inside quotes, commas and blanks belong to the item, and two quotes in a row stand for
        // one. A quote that is never closed takes the rest of the line.
        if (line.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (line.at(p) == QLatin1Char('"')) {
                    if (p + 1 < n && line.at(p + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += line.at(p++);
            }
        } else {
            // A bare item ends at a comma, a blank or a control character, so "a b" gives two
            // items, as "a,b" does.
            const qsizetype from = p;
            while (p < n && line.at(p).unicode() > 32 && line.at(p) != QLatin1Char(',')) ++p;
            item = line.mid(from, p - from);
        }
        if (!take(item)) return;
        while (blank(p)) ++p;
        // A comma at the very end stands for one more, empty item: "a," gives "a" and an empty
        // text. Two commas in a row give an empty item as well, since the next round starts on the
        // second comma.
        if (p < n && line.at(p) == QLatin1Char(',')) {
            if (p + 1 >= n && !take(QString())) return;
            do {
                ++p;
            } while (blank(p));
        }
    }
}
}  // namespace

QStringList cfIllSplitItems(const QString& line) {
    QStringList items;
    illSplitItems(line, [&](const QString& item) {
        items << item;
        return true;
    });
    return items;
}

// Reads the body line by line. A line that begins with a key of this script sets its field, and a
// repeated key overwrites the earlier value; other lines count only as data or school rows. The
// stored rows and items share one budget, and when it is overdrawn the whole reply is given up.
TIllReply cfIllReadReply(TIllScript script, const QByteArray& body) {
    TIllReply r;
    const bool restore = script == TIllScript::RestoreData;
    // For the restore, -1 marks a count that was missing or unreadable, which 0 could not be told
    // from.
    if (restore) r.count = r.dcount = -1;
    const std::vector<TIllKeyDef> keys = illKeys(script);
    TIllBudget budget{kIllParseFactor * cfIllReplyCap(script)};
    bool over = false, inData = false, schoolMark = false;
    QStringList schoolLines;  // the lines after the last "data" marker
    illEachLine(body, [&](const QString& line) {
        // The callback cannot stop illEachLine, so the remaining lines are passed over here.
        if (over) return;
        const TIllKeyDef* hit = nullptr;
        for (const TIllKeyDef& k : keys)
            if (line.startsWith(QLatin1String(k.text), Qt::CaseInsensitive)) {
                hit = &k;
                break;
            }
        // Just a further marker is left out, as it starts the list anew.
        if (schoolMark && !(hit && hit->key == TIllKey::SchoolMark)) {
            over = !budget.keep(line);
            schoolLines << line;
        }
        if (!hit) {
            // inData stays set until the end of the body, so plain lines after a later key line
            // are still rows. Plain lines before the first "data:" are dropped.
            if (inData) {
                over = over || !budget.keep(line);
                r.data << line;
            }
            return;
        }
        QString value = line.mid(qsizetype(qstrlen(hit->text)));
        if (hit->word) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            // With no colon the value is empty, which illNumber turns into 0 for the count.
            value = colon < 0 ? QString() : line.mid(colon + 1);
        }
        switch (hit->key) {
        case TIllKey::Status:
            r.status = value;
            break;
        case TIllKey::Message:
            r.message = value;
            break;
        case TIllKey::Date:
            r.date = value;
            break;
        case TIllKey::Count:
            r.count = illNumber(value, restore ? -1 : 0);
            break;
        case TIllKey::DCount:
            r.dcount = illNumber(value, -1);
            break;
        case TIllKey::IlCode:
            r.ilcode = value;
            break;
        case TIllKey::IlCodeList:
            // The splitter skips a tab as a blank, so "A1//A2" gives A1 and A2, and a leading or
            // doubled "//" adds no empty code.
            illSplitItems(QString(value).replace(QStringLiteral("//"), kIllTab), [&](const QString& code) {
                over = over || !budget.keep(code);
                r.ilcodes << code;
                return !over;
            });
            break;
        case TIllKey::Next:
            r.next = value;
            break;
        case TIllKey::Lddate:
            r.lddate = value;
            break;
        case TIllKey::Pldate:
            r.pldate = value;
            break;
        case TIllKey::Data:
            over = over || !budget.keep(value);
            // What follows "data:" on its own line is the first row, and it is kept even when
            // empty.
            r.data << value;
            inData = true;
            break;
        case TIllKey::SchoolMark:
            schoolMark = true;
            // The budget already spent on the dropped lines is not given back.
            schoolLines.clear();
            break;
        }
    });
    // Split only after the whole body is read, because the count may stand after the rows. With a
    // count of 0 or less the lists stay empty even if rows came.
    if (!over && script == TIllScript::School && r.count > 0) {
        for (const QString& line : schoolLines) {
            int j = 0;
            illSplitItems(line, [&](const QString& item) {
                over = !budget.keep(item);
                // The position decides the list: 1,S1,"North, East",n puts 1 in ids, S1 in codes,
                // the quoted text in names and n in yomis. Items after the fourth also go to
                // yomis.
                QStringList& to = j == 0 ? r.ids : j == 1 ? r.codes : j == 2 ? r.names : r.yomis;
                to << item;
                ++j;
                return !over;
            });
            if (over) break;
        }
    }
    if (over) {
        // Not a reply of the server's: the caller sees no status and tells so.
        r = TIllReply();
        // The reset has also cleared the counts, so the mark for a missing count is set again.
        if (restore) r.count = r.dcount = -1;
    }
    return r;
}

// ---- the request operations ----

// Each operation's script under the base address.
QString cfIllScriptUrl(const TIllSettings& s, TIllScript script) {
    static const struct {
        TIllScript script;
        const char* name;
    } kScripts[] = {
        {TIllScript::School, "school.php"},
        {TIllScript::IllCode, "get_ill_code.php"},
        {TIllScript::Lend, "lend.php"},
        {TIllScript::LendCancel, "cancel.php"},
        {TIllScript::LendReturnList, "get_rcp_list.php"},
        {TIllScript::LendReturn, "receipt.php"},
        {TIllScript::LendReturnInspect, "confirm.php"},
        {TIllScript::BorrowList, "get_brw_list.php"},
        {TIllScript::Borrow, "borrow.php"},
        {TIllScript::BorrowInspect, "confirm.php"},
        {TIllScript::BorrowReturn, "return.php"},
        {TIllScript::RestoreData, "restore.php"},
    };
    // The name is appended as it is, so the address has to end with a slash: one ending in "/ill"
    // would give "/illlend.php".
    for (const auto& k : kScripts)
        if (k.script == script) return s.pstrIllURL + QLatin1String(k.name);
    return QString();
}

// Sends no password, unlike the operations built on illAccount. An empty name is left out of the
// request altogether.
void cfIllSchoolSearch(const TIllSettings& s, const QString& olname, TIllRetSchool& ret) {
    TIllFields f = {{"olcode", s.pstrLicenseKey}};
    if (!olname.isEmpty()) f.push_back({"olname", olname});
    const TIllReply r = illAsk(ret, TIllScript::School, s, f);
    ret.intCount = r.count;
    ret.sltId = r.ids;
    ret.sltSCode = r.codes;
    ret.sltSName = r.names;
    ret.sltSYomi = r.yomis;
}

void cfIllGetIllCode(const TIllSettings& s, TIllRetIllCode& ret) {
    // illAsk has already emptied ret and set its status fields when the code is stored. After a
    // failed exchange the code is empty.
    ret.strIllCode = illAsk(ret, TIllScript::IllCode, s, illAccount(s)).ilcode;
}

// The count is sent as given and not compared with data. An invalid date goes out as an empty
// value.
void cfIllLend(const TIllSettings& s, const QString& alcode, const QString& ilcode, int count, const QDate& lendDate,
               const QDate& termDate, const QString& data, TIllRetLend& ret) {
    ret.intCount = illAsk(ret, TIllScript::Lend, s,
                          illAccount(s, {{"alcode", alcode},
                                         {"ilcode", ilcode},
                                         {"count", QString::number(count)},
                                         {"lddate", illDate8(lendDate)},
                                         {"pldate", illDate8(termDate)},
                                         {"data", data}}))
                       .count;
}

void cfIllLendCancel(const TIllSettings& s, const QString& ilcode, int count, TIllRetLendCancel& ret) {
    const TIllReply r =
        illAsk(ret, TIllScript::LendCancel, s, illAccount(s, {{"ilcode", ilcode}, {"count", QString::number(count)}}));
    ret.intCount = r.count;
    ret.strIllCode = r.ilcode;
}

void cfIllLendReturnList(const TIllSettings& s, TIllRetLendReturnList& ret) {
    illCodeList(TIllScript::LendReturnList, s, ret);
}

// The returned reply is not needed, since the lending and due dates are read only for Borrow.
void cfIllLendReturn(const TIllSettings& s, const QString& ilcode, TIllRetLendReturn& ret) {
    illCodeData(TIllScript::LendReturn, s, ilcode, ret);
}

void cfIllLendReturnInspect(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                            TIllRetLendReturnInspect& ret) {
    illInspect(TIllScript::LendReturnInspect, "receipt", s, ilcode, count, data, ret);
}

void cfIllBorrowList(const TIllSettings& s, TIllRetBorrowList& ret) { illCodeList(TIllScript::BorrowList, s, ret); }

void cfIllBorrow(const TIllSettings& s, const QString& ilcode, TIllRetBorrow& ret) {
    const TIllReply r = illCodeData(TIllScript::Borrow, s, ilcode, ret);
    // Both dates stay the server's text; cfIllStrToDate turns eight digits into a date.
    ret.strRentalDate = r.lddate;
    ret.strTermDate = r.pldate;
}

void cfIllBorrowInspect(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                        TIllRetBorrowInspect& ret) {
    illInspect(TIllScript::BorrowInspect, "borrow", s, ilcode, count, data, ret);
}

void cfIllBorrowReturn(const TIllSettings& s, const QString& ilcode, int count, const QString& data,
                       TIllRetBorrowReturn& ret) {
    ret.intCount = illAsk(ret, TIllScript::BorrowReturn, s,
                          illAccount(s, {{"ilcode", ilcode}, {"count", QString::number(count)}, {"data", data}}))
                       .count;
}

// A start of 0 or less is not sent at all. An intCount or intDCount of -1 means the reply held no
// readable number for it, as after a failed read.
void cfIllRestoreData(const TIllSettings& s, int start, TIllRetRestoreData& ret) {
    TIllFields f = illAccount(s);
    if (start > 0) f.push_back({"start", QString::number(start)});
    const TIllReply r = illAsk(ret, TIllScript::RestoreData, s, f);
    ret.intCount = r.count;
    ret.intDCount = r.dcount;
    ret.strRetNextNo = r.next;
    ret.sltData = r.data;
}

// ---- settings ----

bool cfIllServerSetUp() {
    // Only tells whether the setting holds more than blanks; the test for a scheme is made in
    // illRequest when something is sent.
    return !cfIni_WR(QStringLiteral("InterLibLoan"), QStringLiteral("ILURL"), QString(), 1).trimmed().isEmpty();
}

TIllSettings cfGetIllSettings() {
    TIllSettings s;
    s.pstrIllURL = cfIni_WR(QStringLiteral("InterLibLoan"), QStringLiteral("ILURL"), QString(), 1).trimmed();
    db::Table& lib = cfGetM_Library(true);
    // Without a library row the key and password keep their defaults, and the requests are still
    // sent with them.
    if (!lib.eof()) {
        s.pstrLicenseKey = lib.str(QStringLiteral("license_key"));
        s.pstrLibPasswd = lib.str(QStringLiteral("passwd"));
    }
    db::Table& net = cfGetM_Network(true);
    // A direct connection unless the row below names a usable port.
    s.pstrProxyUse = QStringLiteral("0");
    if (!net.eof()) {
        s.pstrProtocolVersion = net.str(QStringLiteral("protocol"));
        // The port decides whether the proxy is used: an empty one, or a negative one such as
        // "-1", means none, and the other proxy fields then keep their defaults.
        const QString port = net.str(QStringLiteral("proxy_port"));
        if (!port.isEmpty() && !port.startsWith(QLatin1Char('-'))) {
            s.pstrProxyUse = QStringLiteral("1");
            s.pstrProxyAddr = net.str(QStringLiteral("proxy_addr")).trimmed();
            s.pstrProxyPort = port.trimmed();
            s.pstrProxyUser = net.str(QStringLiteral("proxy_user")).trimmed();
            // The stored password is encoded; from here on the settings hold it decoded, as
            // illPost passes it to curl.
            s.pstrProxyPassword = cfDecodeString(net.str(QStringLiteral("proxy_password")).trimmed());
            s.pintProxyBasic = net.value(QStringLiteral("proxy_basic")).toInt() == 1 ? 1 : 0;
        }
    }
    return s;
}

// ---- book lines ----

QString cfIllHankField(const QString& text, int limit) {
    if (text.isEmpty()) return text;
    QString s = text;
    // Both forms of the separator go first, as either would break the line into wrong fields.
    s.remove(kIllTab).remove(kIllSep).replace(kIllZenSpace, QStringLiteral("  "));
    s = cfZenToHank(s);
    // Done after the conversion, so a colon that the conversion yields is removed too.
    s.remove(QLatin1Char(':'));
    // The limit counts characters of the converted text; 0 means uncut, as cfIllPubYear needs.
    return limit > 0 ? s.left(limit) : s;
}

QString cfIllZenField(const QString& text, int limit) {
    if (text.isEmpty()) return text;
    QString s = text;
    // The reverse of cfIllHankField: two half-width spaces become one full-width space before the
    // rest is converted. Colons stay here.
    s.remove(kIllTab).remove(kIllSep).replace(QStringLiteral("  "), kIllZenSpace);
    s = cfHankToZen(s);
    return limit > 0 ? s.left(limit) : s;
}

QString cfIllPubYear(const QString& text) {
    const QString s = cfIllHankField(QString(text).remove(kIllTab), 0);
    // "20240305" gives "2024.03.05", "202403" gives "2024.03" and "2024" stays as it is, since mid
    // past the end returns an empty text.
    const QString year = s.mid(0, 4), month = s.mid(4, 2), day = s.mid(6, 2);
    QString r = year;
    if (!month.isEmpty()) r += QLatin1Char('.') + month;
    if (!day.isEmpty()) r += QLatin1Char('.') + day;
    return r;
}

namespace {
// Keeps a field from being empty in the line; the placeholder is a half-width or full-width space
// to match the field.
QString illOr(const QString& value, const QString& placeholder) { return value.isEmpty() ? placeholder : value; }

QString illAuthorEntry(const QString& text) {
    QString s = text;
    // "//" parts the authors in the joined list, so it may not occur within one of them.
    s.remove(kIllTab).remove(QStringLiteral("//"));
    s = cfHankToZen(s);
    // Removed after the conversion, so a half-width comma turned into a full-width one goes as
    // well.
    s.remove(QStringLiteral("，"));
    return s;
}
}  // namespace

// The query is returned unopened; the caller binds its values and runs it.
QueryPtr cfIllSql(const QString& sql) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(sql);
    return q;
}

// The SQL has to name its parameter id. The query is already open on return.
QueryPtr cfIllQueryById(const QString& sql, const QVariant& id) {
    QueryPtr q = cfIllSql(sql);
    q->bind(QStringLiteral("id"), id);
    q->open();
    return q;
}

// Returns with the file started and the page begun, so filling the page and ending both is left to
// the caller, using id.
void cpIllReportBegin(QWidget* owner, int& id, const QString& templateFile, const QString& sheet) {
    id = 0;
    XlsReportCreate(owner, id);
    XlsReportPutFileName(id, cfGetXlsPath() + templateFile);
    XlsReportOptionPutCanvasScale(id, 6);
    XlsReportOptionPutExcelMode(id, 0);
    XlsReportStartFile(id);
    XlsReportPageBegin(id, sheet, QStringLiteral("1"));
    XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
    XlsReportOptionPutViewSaveButtonHide(id, 1);
}

QString cfMakeIllLendData(int detailNo, const QString& illCode, const QString& ownCode, const QString& ownName,
                          const QString& brwCode, const QString& brwName, const QString& accn, const QString& barcode,
                          const QString& isbn13, const QString& isbn, const QString& title, const QString& titleYomi,
                          const QString& volMark, const QString& series, const QString& seriesYomi,
                          const QStringList& authors, const QStringList& authorYomis, const QString& publisher,
                          const QString& publisherYomi, const QString& pubDate, const QString& classMark,
                          const QString& pages, const QString& price, const QString& callNumber) {
    const QString half = QStringLiteral(" ");
    // The first author whole; the next ones while both joined lists stay within their limits.
    QString names, yomis;
    // The two lists may differ in length; value() gives an empty text for the missing partner, so
    // a name and its reading keep the same position.
    const qsizetype entries = qMax(authors.size(), authorYomis.size());
    for (qsizetype i = 0; i < entries; ++i) {
        const QString n = illAuthorEntry(authors.value(i)), y = illAuthorEntry(authorYomis.value(i));
        if (i == 0) {
            names = n;
            yomis = y;
            continue;
        }
        // Name and reading are added as a pair or not at all. With 96 characters of names and a
        // next name of 3, the list would reach 96 + 2 + 3 = 101, over 100, and the loop stops for
        // both lists, even if a later author were short enough.
        const QString nn = names + QStringLiteral("//") + n, yy = yomis + QStringLiteral("//") + y;
        if (nn.size() > 100 || yy.size() > 300) break;
        names = nn;
        yomis = yy;
    }
    // Cut before the list is built, because the next field sends the length of the barcode as
    // sent.
    const QString bar = cfIllHankField(barcode, 15);
    QString yen = cfIllHankField(price, 8);
    // "1,200円" becomes "1200"; a price left empty by this is replaced by the placeholder below.
    yen.remove(QStringLiteral("円")).remove(QLatin1Char(','));
    // The receiver knows a field by its position alone, so the order and number of the 26 entries
    // must stay. illCode, ownCode and ownName go in unchanged, so they must not contain the
    // separator.
    const QStringList f = {QString::number(detailNo),
                           illCode,
                           ownCode,
                           ownName,
                           cfIllHankField(brwCode, 15),
                           cfIllZenField(brwName, 30),
                           accn.left(15),
                           bar,
                           QString::number(bar.size()),
                           illOr(cfIllHankField(isbn13, 13), half),
                           illOr(cfIllHankField(isbn, 10), half),
                           illOr(cfIllZenField(title, 50), kIllZenSpace),
                           illOr(cfIllZenField(titleYomi, 100), kIllZenSpace),
                           illOr(cfIllZenField(volMark, 10), kIllZenSpace),
                           illOr(cfIllZenField(series, 50), kIllZenSpace),
                           illOr(cfIllZenField(seriesYomi, 100), kIllZenSpace),
                           illOr(names, kIllZenSpace),
                           illOr(yomis, kIllZenSpace),
                           illOr(cfIllZenField(publisher, 50), kIllZenSpace),
                           illOr(cfIllZenField(publisherYomi, 100), kIllZenSpace),
                           illOr(cfIllPubYear(pubDate), half),
                           illOr(cfIllHankField(classMark, 10), half),
                           illOr(cfIllHankField(pages, 8), half),
                           illOr(yen, half),
                           illOr(cfIllZenField(callNumber, 8), kIllZenSpace),
                           kIllZenSpace};
    return f.join(kIllSep);
}

QString cfMakeIllReturnData(int detailNo, const QString& illCode, const QString& lenCode, const QString& ownCode,
                            const QString& /*ownName*/, const QString& accn, const QString& barcode,
                            const QString& state) {
    const QString bar = cfIllHankField(barcode, 15);
    // Eight fields, again known by position. Only the state has a placeholder; an empty lenCode or
    // barcode stays empty.
    const QStringList f = {QString::number(detailNo),
                           illCode,
                           cfIllHankField(lenCode, 15),
                           ownCode,
                           accn.left(15),
                           bar,
                           QString::number(bar.size()),
                           illOr(cfIllZenField(state, 8), kIllZenSpace)};
    return f.join(kIllSep);
}

QString cfIllGetField(const QString& line, int n) {
    QStringList parts = line.split(QLatin1Char('\t'));
    // A tab at the end of the line closes the last field and does not open another.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    // Fields count from 0. A missing field and a blank one both give an empty text, so the caller
    // cannot tell them apart.
    if (n < 0 || n >= parts.size()) return QString();
    const QString& v = parts.at(n);
    return v == QLatin1String(" ") || v == kIllZenSpace ? QString() : v;
}

bool cfIllChkDate(const QString& text) { return cfIllStrToDate(text).isValid(); }

QDate cfIllStrToDate(const QString& text) {
    // Takes exactly eight ASCII digits; full-width digits are refused. An impossible day such as
    // "20240230" passes the digit check but gives an invalid QDate.
    if (text.size() != 8) return QDate();
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QDate();
    return QDate(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
}

QString cfIllErrMessage(const QString& status, const QString& message) {
    // A reply without a message is no reply of the server's; no address, nothing was sent.
    if (status == kIllNoAddress) return cfGetMsg(QStringLiteral("I"), QStringLiteral("91402"));
    if (message.isEmpty()) return cfGetMsg(QStringLiteral("I"), QStringLiteral("91401"));
    // The first letter of a message, in either case, says how to show it: "d" is cut off and the
    // rest shown, "e" puts the error text before the rest, so "e12" ends in "ステータス：12". Any other
    // message is shown whole.
    if (message.startsWith(QLatin1Char('d'), Qt::CaseInsensitive)) return message.mid(1);
    if (message.startsWith(QLatin1Char('e'), Qt::CaseInsensitive))
        return QStringLiteral("エラーが発生しました。ステータス：") + message.mid(1);
    return message;
}

// The busy-network and no-address marks and the empty status of a rejected reply all fail this
// test, so it alone tells success.
bool cfIllStatusOk(const QString& status) { return status.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0; }

}  // namespace bokla
