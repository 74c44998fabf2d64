/*
 * Builds the search requests, sends them over one or more routes and turns the reply into a
 * result. cfRunPlan first fixes the thread's deadline and cancel flag, which the attempts consult,
 * then picks the routes; a route gets repeated attempts only while they time out. A reply is split
 * into lines and checked as its kind of search requires, then either saved to the user's reply
 * file, whose path is the result, or returned as text. A failed search ends as an empty string
 * and, when logging is switched on, its failed attempts are noted in a daily log.
 */
#include "marcsearch/SorvikProtocol.h"

#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <mutex>

#include "foundation/IniFile.h"
#include "marcsearch/ReplyBounds.h"
#include "marcsearch/proxyunit.h"

namespace bokla::sorvik {

namespace {
// Only timeouts use up these attempts; any other failure leaves the route at once.
constexpr int kAttemptsPerRoute = 5;
// A reply larger than this is no reply document of the service.
constexpr qsizetype kMaxReplyBytes = 32 * 1024 * 1024;

// The plan of this thread's call: its deadline and its cancel flag.
struct TPlanState {
    QElapsedTimer started;
    qint64 totalMs = 0;
    const int32_t* cancel = nullptr;
    qint64 remainingMs() const { return totalMs - started.elapsed(); }
    // Another thread may set the flag while this one reads it, so the read is atomic; relaxed
    // order is enough because no other data depends on it.
    bool cancelled() const { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }
    bool over() const { return cancelled() || remainingMs() <= 0; }
};
thread_local TPlanState tPlan;
thread_local const int32_t* tCancel = nullptr;

// curl calls this during the transfer, also while no data flows; a non-zero return aborts it with
// CURLE_ABORTED_BY_CALLBACK.
int progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return tPlan.cancelled() ? 1 : 0; }

bool blank(QChar c) { return c.unicode() <= 0x20; }

QString trimBlanks(const QString& s) {
    int b = 0, e = int(s.size());
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Bytes outside letters, digits and keep become a percent sign and two upper-case hex digits, a
// space becomes "+". Byte 0x26, "&", gives hex[2] and hex[6], so "%26". The zero byte is tested
// apart because strchr would find the terminator of keep and let it through.
QByteArray percentEncode(const QByteArray& bytes, const char* keep) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(keep, c))) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QByteArray queryValue(const QString& text) { return cfQueryEncode(cfAnsiBytes(text)); }

QByteArray formBody(const QList<std::pair<QByteArray, QByteArray>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += cfFormEncode(name) + '=' + cfFormEncode(value);
    }
    return body;
}

// A missing, non-numeric, zero or negative entry gives def, so no time limit can be switched off
// by the settings. The file is loaded anew on every call.
int iniSeconds(const QString& key, int def) {
    IniFile ini(cfProgramFolder() + QStringLiteral("BOKLALogin.ini"));
    ini.load();
    bool ok = false;
    const int v = ini.value(QStringLiteral("Sorvik"), key, QString::number(def)).trimmed().toInt(&ok);
    return ok && v > 0 ? v : def;
}

QString userName() {
    const uid_t uid = geteuid();
    QString name;
    if (const passwd* pw = getpwuid(uid)) name = QString::fromLocal8Bit(pw->pw_name);
    // The name becomes a folder name: no slash and no leading dot may pass, so "..", for instance,
    // falls back to the numeric user id.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    if (!safe.match(name).hasMatch()) name = QString::number(uid);
    return name;
}

enum class TOutcome { Result, TimeOut, SocketError, Failure };

struct Sink {
    QByteArray data;
    qsizetype headerBytes = 0;
};

// Headers past this are no reply of the service.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

size_t headerLine(char*, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    sink->headerBytes += qsizetype(n);
    // Returning fewer bytes than were offered makes curl abort the transfer; send then reports
    // Failure.
    return sink->headerBytes > kMaxHeaderBytes ? 0 : n;
}

size_t collect(char* p, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->data.size() + qsizetype(n) > kMaxReplyBytes) return 0;
    sink->data.append(p, qsizetype(n));
    return n;
}

// Owns the curl handle and its header list. curl does not copy the list, so it must live until the
// transfer is over; both are freed together on every way out of send.
struct Curl {
    CURL* h = nullptr;
    curl_slist* headers = nullptr;
    Curl() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        h = curl_easy_init();
    }
    ~Curl() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
    void header(const char* line) { headers = curl_slist_append(headers, line); }
};

bool isFileExport(TExport e) { return e != TExport::searchData3 && e != TExport::searchDataEx3; }
bool isRecordSearch(TExport e) { return e == TExport::searchData || e == TExport::searchDataEx; }

struct TRoute {
    QString host;
    QString port;
    bool withCredentials = false;
};

// Sends the request once over the route; the body on success.
TOutcome send(const TCall& call, const TRoute& route, QByteArray& body) {
    Curl c;
    if (!c.h) return TOutcome::Failure;
    Sink sink;
    curl_easy_setopt(c.h, CURLOPT_URL, call.request.url.constData());
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_HTTP_VERSION, call.http11 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &sink);
    // A silent, trickling or endless server must not hold the caller: every wait is bounded,
    // the attempt as a whole too, and never past the plan's deadline; the cancel flag stops it.
    const TSorvikBounds b = cfSorvikBounds();
    // With a try limit of 10 seconds and 4 seconds left in the plan, the attempt gets 4000 ms.
    // Zero or less must return here, as curl takes a zero timeout as no limit.
    const qint64 attemptMs = std::min<qint64>(qint64(b.trySec) * 1000, tPlan.remainingMs());
    if (attemptMs <= 0) return TOutcome::TimeOut;
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, long(std::min<qint64>(qint64(b.connectSec) * 1000, attemptMs)));
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(attemptMs));
    // These two work together: less than 1 byte a second for readSec seconds ends the transfer as
    // a timeout, even when the attempt's own limit is not reached.
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, long(b.readSec));
    // Without this curl never calls the progress function and the cancel flag would go unseen.
    curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, progress);
    if (call.request.post) {
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE, long(call.request.body.size()));
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, call.request.body.constData());
        c.header("Content-Type: application/x-www-form-urlencoded");
    }
    QByteArray host, user, password;
    if (route.host.isEmpty()) {
        // The empty string switches proxies off, including those curl would take from environment
        // variables such as http_proxy.
        curl_easy_setopt(c.h, CURLOPT_PROXY, "");
    } else {
        bool ok = false;
        const long port = route.port.toLong(&ok);
        if (!ok || port <= 0 || port > 65535) return TOutcome::Failure;
        host = route.host.toUtf8();
        curl_easy_setopt(c.h, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(c.h, CURLOPT_PROXYPORT, port);
        curl_easy_setopt(c.h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        c.header("Connection: Keep-Alive");
        c.header("Proxy-Connection: Keep-Alive");
        if (route.withCredentials && !call.proxy.user.isEmpty()) {
            user = call.proxy.user.toUtf8();
            password = call.proxy.password.toUtf8();
            curl_easy_setopt(c.h, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(c.h, CURLOPT_PROXYPASSWORD, password.constData());
            // Basic alone is sent at once; otherwise the proxy's challenge decides.
            curl_easy_setopt(c.h, CURLOPT_PROXYAUTH,
                             call.proxy.basic == QLatin1String("1") ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
        }
    }
    // The route alone decides, not the no_proxy variable curl would read.
    curl_easy_setopt(c.h, CURLOPT_NOPROXY, "");
    if (c.headers) curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    const CURLcode rc = curl_easy_perform(c.h);
    switch (rc) {
    case CURLE_OK: {
        long status = 0;
        curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
        // curl reports success for an HTTP error page too, so the status is checked here.
        // Redirects are not followed by default, so a 302 counts as Failure as well.
        if (status < 200 || status > 299) return TOutcome::Failure;
        body = std::move(sink.data);
        return TOutcome::Result;
    }
    case CURLE_OPERATION_TIMEDOUT:
        return TOutcome::TimeOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return TOutcome::Failure;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return TOutcome::SocketError;
    default:
        return TOutcome::Failure;
    }
}

// path is filled before the file is written, so it means something only when the result is true.
// QSaveFile puts the new file in place on commit; after a failed write the previous reply file
// stays whole.
bool writeReplyFile(const QStringList& lines, QString& path) {
    path = cfReplyFilePath();
    if (path.isEmpty()) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray data("\xEF\xBB\xBF");
    for (const QString& l : lines) data += l.toUtf8() + "\r\n";
    return f.write(data) == data.size() && f.commit();
}

// One attempt after the reply arrived: check, save, result. False fails the attempt.
bool takeReply(const TCall& call, const QByteArray& body, QString& result) {
    const QStringList lines = cfReplyLines(body);
    if (isRecordSearch(call.exp)) {
        TSearchData1 data;
        if (!cfCheckSearchReply(lines, data)) return false;
    }
    if (!isFileExport(call.exp)) {
        // A lookup reply is not checked as XML, and an empty one still counts as an answer. Line
        // breaks come out as CR LF, whatever the service sent.
        result = lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        return true;
    }
    // A proxy's or portal's page is no reply: the next route may still reach the service.
    if (!cfIsReplyDocument(lines)) return false;
    return writeReplyFile(lines, result);
}

// Up to five attempts on one route; true when the route gave an answer (maybe empty).
bool tryRoute(const TCall& call, const TRoute& route, const QString& prefix, QString& result) {
    const QString name = cfExportName(call.exp);
    for (int n = 1; n <= kAttemptsPerRoute && !tPlan.over(); ++n) {
        // The log number is prefix plus attempt: "2" on the route from the arguments, "0-2" for
        // the second attempt on the first proxy of a list.
        const QString no = prefix + QString::number(n);
        QByteArray body;
        const TOutcome o = send(call, route, body);
        // A reply that arrives but is refused by takeReply falls through to the last log line and
        // ends the route without a retry.
        if (o == TOutcome::Result && takeReply(call, body, result)) return true;
        if (o == TOutcome::TimeOut) {
            cpSorvikLog(name + QStringLiteral(" TimeOut Retry ") + no);
            continue;
        }
        cpSorvikLog(name + (o == TOutcome::SocketError ? QStringLiteral(" Error ") : QStringLiteral(" Nazo ? ")) + no);
        return false;
    }
    return false;
}
}  // namespace

QString cfExportName(TExport e) {
    switch (e) {
    case TExport::searchData:
        return QStringLiteral("searchData");
    case TExport::searchDataEx:
        return QStringLiteral("searchDataEx");
    case TExport::searchData2:
        return QStringLiteral("searchData2");
    case TExport::searchDataEx2:
        return QStringLiteral("searchDataEx2");
    case TExport::searchData3:
        return QStringLiteral("searchData3");
    case TExport::searchDataEx3:
        return QStringLiteral("searchDataEx3");
    }
    return QString();
}

QByteArray cfQueryEncode(const QByteArray& bytes) { return percentEncode(bytes, "!$'()*-.@_"); }
QByteArray cfFormEncode(const QByteArray& text) { return percentEncode(text, "*-._"); }

QByteArray cfAnsiBytes(const QString& text) {
    QStringEncoder enc("windows-31j");
    return enc.isValid() ? QByteArray(enc.encode(text)) : text.toLocal8Bit();
}

TRequest cfRecordSearchRequest(const QString& url, const QString& id, const QString& pwd, const QString& isbn,
                               const QString& marcNo, bool post) {
    const bool byIsbn = !isbn.isEmpty();
    const QList<std::pair<QByteArray, QByteArray>> fields{
        {"LibraryId", queryValue(id)},
        {"LibraryPwd", queryValue(pwd)},
        {"Version", "1.0.1"},
        {"Operation", "E1"},
        {"Start", "1"},
        {"Count", "99"},
        {"Qc1", byIsbn ? "ISBN" : "SVNO"},
        {"Qw1", queryValue(trimBlanks(byIsbn ? isbn : marcNo))},
    };
    TRequest r;
    r.post = post;
    if (post) {
        r.url = url.toUtf8();
        r.body = formBody(fields);
        return r;
    }
    QByteArray q;
    for (const auto& [name, value] : fields) q += (q.isEmpty() ? "" : "&") + name + '=' + value;
    r.url = url.toUtf8() + '?' + q;
    return r;
}

TRequest cfTitleSearchRequest(const QString& url, const QString& id, const QString& pwd, const QString& title) {
    // Id and password are encoded too, so that "&" or "#" in them cannot change the query.
    QByteArray q = "LibraryId=" + queryValue(id) + "&LibraryPwd=" + queryValue(pwd) +
                   "&Version=1.0.0&Operation=ES&Start=1&Count=300";
    // The title goes out as UTF-8, id and password as windows-31j bytes; an empty title sends no
    // search condition at all.
    if (!title.isEmpty()) q += "&Qc1=BNAME&Qw1=" + cfQueryEncode(trimBlanks(title).toUtf8());
    TRequest r;
    r.url = url.toUtf8() + '?' + q;
    return r;
}

TRequest cfMarcNoLookupRequest(const QString& url, const QString& id, const QString& pwd, const QString& isbn) {
    TRequest r;
    r.post = true;
    r.url = url.toUtf8() + "?id=" + queryValue(id);
    r.body = formBody({{"pw", queryValue(pwd)}, {"isbn", queryValue(isbn)}});
    return r;
}

// Splits at CR, LF or CR LF after dropping a UTF-8 byte-order mark. "a\r\n\r\nb\r\n" gives "a",
// "", "b": an empty line within the text is kept, but the final break adds none.
QStringList cfReplyLines(const QByteArray& body) {
    QByteArrayView bytes(body);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    const QString text = QString::fromUtf8(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

// Reads the reply line by line with plain text search, up to the first empty line. Only a
// hit_count without its closing tag or without a whole number makes it false; a reply with no
// hit_count at all passes.
bool cfCheckSearchReply(const QStringList& lines, TSearchData1& data) {
    data = TSearchData1();
    bool armed = false;
    const auto between = [](const QString& line, QLatin1String open, QLatin1String close, QString& out) {
        // Callers have checked that the line contains open; otherwise the -1 of indexOf would give
        // a wrong start. For "<hit_count>12</hit_count>" b is 11 and e is 13, so out is "12".
        const qsizetype b = line.indexOf(open) + open.size();
        const qsizetype e = line.indexOf(close, b);
        if (e < 0) return false;
        out = line.mid(b, e - b);
        return true;
    };
    for (const QString& line : lines) {
        if (line.isEmpty()) break;
        QString v;
        if (line.contains(QLatin1String("<status>"))) {
            between(line, QLatin1String("<status>"), QLatin1String("</status>"), v);
            data.StatusCode = v;
        }
        if (line.contains(QLatin1String("<hit_count>"))) {
            bool ok = between(line, QLatin1String("<hit_count>"), QLatin1String("</hit_count>"), v);
            if (ok) data.hitCnt = v.trimmed().toInt(&ok);
            if (!ok) return false;
        }
        // Each m23_book line allows one m23_code to be taken, the first that follows or stands on
        // the same line; later codes of that book are skipped.
        if (line.contains(QLatin1String("m23_book svno="))) armed = true;
        if (armed && line.contains(QLatin1String("<m23_code>")) &&
            between(line, QLatin1String("<m23_code>"), QLatin1String("</m23_code>"), v)) {
            data.MarcNo << v;
            armed = false;
        }
    }
    return true;
}

bool cfIsReplyDocument(const QStringList& lines) {
    const QString text = lines.join(QLatin1Char('\n'));
    // A reply nested or grown past what a record needs is no reply of the service.
    if (!cfReplyOverBounds(text).isEmpty()) return false;
    QXmlStreamReader xml(text);
    bool rootSeen = false;
    // Reads on to the end after the root was found, so that a reply cut off in the middle is
    // refused through hasError.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && !rootSeen) {
            if (xml.name().compare(QLatin1String("marcsearch_block"), Qt::CaseInsensitive) != 0) return false;
            rootSeen = true;
        }
    }
    return rootSeen && !xml.hasError();
}

// BOKLA_HOME wins over the folder of the running program. The result ends in a slash, so callers
// append names directly.
QString cfProgramFolder() {
    QString p = qEnvironmentVariable("BOKLA_HOME");
    if (p.isEmpty()) {
        p = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                         : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (!QCoreApplication::instance()) p = QFileInfo(p).path();
    }
    p = QDir::fromNativeSeparators(p);
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString cfUserFolder(const QString& base) {
    const QString parent = cfProgramFolder() + base;
    if (!QDir().mkpath(parent)) return QString();
    const QString dir = parent + QLatin1Char('/') + userName();
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    // Another user of the machine must neither read the replies nor plant a link here.
    struct stat st {};
    // lstat does not follow links, so a link in place of the folder fails the directory test. The
    // result of mkdir can go unchecked because these tests also cover a folder that existed
    // already or could not be made.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return QString();
    // An existing folder with mode 0755 gives 0755 & 077 = 055, so it is narrowed to 0700; if that
    // fails no path is returned.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return QString();
    return dir + QLatin1Char('/');
}

QString cfReplyFilePath() {
    const QString dir = cfUserFolder(QStringLiteral("tmp"));
    // The name is fixed, so each saved reply replaces the user's previous one; read it before the
    // next search.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("marc_log.txt");
}

QString cfAccessLogPath(const QDate& day) {
    const QString dir = cfUserFolder(QStringLiteral("SorvikLog"));
    return dir.isEmpty()
               ? QString()
               : dir + QStringLiteral("SorvikLog") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

// Does nothing unless SorvikAccess.txt exists in the program folder. The day's file is read whole,
// one line is added and it is written back whole, which also turns its line ends into CR LF.
void cpSorvikLog(const QString& text) {
    try {
        if (!QFile::exists(cfProgramFolder() + QStringLiteral("SorvikAccess.txt"))) return;
        const QDateTime now = QDateTime::currentDateTime();
        const QString path = cfAccessLogPath(now.date());
        if (path.isEmpty()) return;
        QByteArray old;
        QFile in(path);
        if (in.exists()) {
            if (!in.open(QIODevice::ReadOnly)) return;
            old = in.readAll();
            in.close();
        }
        // The file keeps the encoding it was read in: its byte-order mark, else code page 932.
        QByteArray bom;
        QStringConverter::Encoding enc = QStringConverter::Utf8;
        bool ansi = false;
        if (old.startsWith("\xEF\xBB\xBF")) {
            bom = old.left(3);
        } else if (old.startsWith("\xFF\xFE")) {
            bom = old.left(2);
            enc = QStringConverter::Utf16LE;
        } else if (old.startsWith("\xFE\xFF")) {
            bom = old.left(2);
            enc = QStringConverter::Utf16BE;
        } else {
            // A new or empty log has no mark and so lands here too: it is written as code page
            // 932.
            ansi = true;
        }
        const QByteArray content = old.mid(bom.size());
        QString textAll = ansi ? QStringDecoder("windows-31j").decode(content) : QStringDecoder(enc).decode(content);
        QStringList lines = cfReplyLines(textAll.toUtf8());
        lines << now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) + QStringLiteral(": ") + text;
        QString out;
        for (const QString& l : lines) out += l + QStringLiteral("\r\n");
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        // The encoder writes no byte-order mark of its own by default, so the one cut off above is
        // put back.
        const QByteArray data = bom + (ansi ? QByteArray(QStringEncoder("windows-31j").encode(out))
                                            : QByteArray(QStringEncoder(enc).encode(out)));
        if (f.write(data) == data.size()) f.commit();
    } catch (...) {
        // Logging never fails a search.
    }
}

// A key missing from the settings keeps the default of TSorvikBounds. send calls this for every
// attempt, so a changed limit takes effect at the next one, except the total, which is fixed at
// the plan's start.
TSorvikBounds cfSorvikBounds() {
    TSorvikBounds b;
    b.connectSec = iniSeconds(QStringLiteral("ConnectTimeout"), b.connectSec);
    b.readSec = iniSeconds(QStringLiteral("ReadTimeout"), b.readSec);
    b.trySec = iniSeconds(QStringLiteral("TryTimeout"), b.trySec);
    b.totalSec = iniSeconds(QStringLiteral("TotalTimeout"), b.totalSec);
    return b;
}

void cpSetCancelFlag(const int32_t* flag) { tCancel = flag; }

QString cfRunPlan(const TCall& call) {
    tPlan.started.start();
    tPlan.totalMs = qint64(cfSorvikBounds().totalSec) * 1000;
    tPlan.cancel = tCancel;
    QString result;
    if (call.proxy.mode != 1) {
        TRoute route;
        if (call.proxy.use == QLatin1String("1")) {
            route.host = call.proxy.host;
            route.port = call.proxy.port;
            route.withCredentials = call.proxy.credentials;
        }
        // result may hold a file path even when the route failed, so it counts only when tryRoute
        // is true.
        return tryRoute(call, route, QString(), result) ? result : QString();
    }
    const QString url = QString::fromUtf8(call.request.url);
    // The modes are tried in this order, and the proxies of each in list order, until a route
    // gives a non-empty result. They share one deadline, so slow early routes leave less time for
    // later ones. An empty answer, final in the branch above, here moves on to the next route.
    for (const int mode : {1, 2, 3}) {
        QStringList hosts, ports;
        if (!getProxyList(mode, url, hosts, ports)) continue;
        for (int i = 0; i < hosts.size() && !tPlan.over(); ++i) {
            // hosts and ports are read by the same index, so both lists must have the same length.
            // Routes found this way never carry the proxy user and password.
            const TRoute route{hosts[i], ports[i], false};
            if (tryRoute(call, route, QString::number(i) + QLatin1Char('-'), result) && !result.isEmpty())
                return result;
        }
    }
    return QString();
}

}  // namespace bokla::sorvik
