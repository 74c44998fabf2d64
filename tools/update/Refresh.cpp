/*
 * Asks the update server for a newer version and, if there is one, fetches its cabinet into the
 * incoming folder; nothing is installed here. TRefreshRun::run leads: it fills params from the
 * database and the computer, lets arguments override them, then calls versionCheck, which asks
 * through checkRequest, parses the answer and calls download. Client wraps one curl handle and
 * turns curl results into two exception types, which decide whether a request is tried again.
 * versionCheck ends its failures in log rows and errorFlag, which run reads afterwards.
 */
#include "tools/update/Refresh.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "shell/VersionUpWarning.h"
#include "tools/common/FuncWinVer.h"
#include "tools/update/CabPlace.h"

namespace bokla::update {

namespace {

const QString kDash = QStringLiteral("　－　");

// The transfer failed on the connection (what a socket error is to the server's peer).
class TSocketError : public std::runtime_error {
public:
    // timedOut is what checkRequest goes by: a time-out is tried again, another connection failure
    // is not.
    TSocketError(const std::string& why, bool timeout) : std::runtime_error(why), timedOut(timeout) {}
    bool timedOut;
};
// Anything else that stops a request: a refused status, a bad address.
class THttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void row(const QString& kino, const QString& naiyo, const std::exception* e = nullptr) {
    // A log that cannot be written must not stop the update check.
    try {
        cpSetVerUpLog(kino, naiyo, e);
    } catch (const std::exception&) {}
}

// A curl write callback: returning anything but the number of bytes handed over makes curl stop
// with a write error, which perform reports as a TSocketError.
size_t toBody(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<QByteArray*>(out);
    // The answer is a few lines; a huge one is not the server's.
    if (body->size() > 4 * 1024 * 1024) return 0;
    body->append(data, qsizetype(size * count));
    return size * count;
}

// The download's file, cut at its cap: the announced size is an upper bound too.
struct TSink {
    // Borrowed: download opens and closes the file, and it must stay open while the transfer runs.
    QFile* file;
    qint64 cap;
    qint64 written = 0;
    // Tells download that the cap stopped the transfer and not, for example, a full disk; curl
    // reports both as a write error.
    bool over = false;
};

size_t toFile(char* data, size_t size, size_t count, void* out) {
    auto* sink = static_cast<TSink*>(out);
    const qint64 n = qint64(size * count);
    // A block that would pass the cap is dropped whole. With a cap of 1000 and 900 written, a
    // block of 200 makes 1100, so the file stays at 900 and the transfer stops; a block of 100
    // still fits.
    if (sink->written + n > sink->cap) {
        sink->over = true;
        return 0;
    }
    sink->written += n;
    // A short or failed write gives a count other than n, and curl then ends the transfer.
    return size_t(sink->file->write(data, n));
}

// http only to this computer (the tests' server); anything else speaks https.
bool isLoopbackHttp(const QUrl& u) {
    if (u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return false;
    const QString host = u.host();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || host.startsWith(QLatin1String("127."));
}

// Throws instead of returning a result, so versionCheck cannot go on by accident. An empty address
// has no scheme and is refused here too.
void requireSafeAddress(const QString& address) {
    const QUrl u(address.trimmed());
    if (u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 || isLoopbackHttp(u)) return;
    throw THttpError("the update server is asked only over https: " + address.toStdString());
}

// Owns the curl handle and the header list. Options stay set between calls of perform, so download
// can send two requests through one Client and change only what differs.
struct Client {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    QByteArray url, proxy, user, password;
    ~Client() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
    // A copy would free the same handle and list twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Client(const TRefreshParams& p, int timeoutMs) {
        if (!h) throw THttpError("cannot create the HTTP client");
        // Keeps curl from using signals for its time-outs, which would act on the whole process.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Any setting other than exactly "1.1" means HTTP 1.0.
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                         p.protocol == QLatin1String("1.1") ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        // An empty string switches proxies off, including those curl would take from environment
        // variables; only the settings below can name one.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        if (p.proxyUse == QLatin1String("1")) {
            headers = curl_slist_append(headers, "Connection: Keep-Alive");
            headers = curl_slist_append(headers, "Proxy-Connection: Keep-Alive");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            // readSettings also gives proxyUse "1" for an empty port. In that case the keep-alive
            // headers are sent, but the connection is direct.
            if (!p.proxyPort.isEmpty() && !p.proxyPort.startsWith(QLatin1Char('-'))) {
                proxy = p.proxyAddr.toUtf8();
                user = p.proxyUser.toUtf8();
                password = p.proxyPassword.toUtf8();
                curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
                curl_easy_setopt(h, CURLOPT_PROXYPORT, p.proxyPort.trimmed().toLong());
                if (!user.isEmpty()) {
                    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.constData());
                    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.constData());
                    // With CURLAUTH_ANY curl first asks the proxy which methods it offers and then
                    // picks one, at the price of an extra round trip.
                    curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                                     p.proxyBasic == QLatin1String("1") ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
                }
            }
        }
    }

    // One request; throws TSocketError for a failed transfer, THttpError for the rest.
    void perform(const QString& address, bool head, bool follow) {
        url = QUrl(address).toEncoded();
        if (address.trimmed().isEmpty() || url.isEmpty()) throw THttpError("no address to ask");
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        // The method is set at each call, because download sends a HEAD and then a GET through the
        // same handle.
        curl_easy_setopt(h, CURLOPT_NOBODY, head ? 1L : 0L);
        if (!head) curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        // A redirect must not step down to plain http.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Plain http after a redirect is allowed only if the first address was itself http to this
        // computer.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isLoopbackHttp(QUrl(address)) ? "http,https" : "https");
        const CURLcode rc = curl_easy_perform(h);
        const std::string why = std::string(curl_easy_strerror(rc)) + " (" + url.toStdString() + ")";
        // Write errors count as connection failures, so a callback that stops the transfer ends up
        // there as well. Whatever is not listed, such as a bad certificate or a file over the size
        // limit, becomes a THttpError.
        switch (rc) {
        case CURLE_OK:
            break;
        case CURLE_OPERATION_TIMEDOUT:
            throw TSocketError(why, true);
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WRITE_ERROR:
            throw TSocketError(why, false);
        default:
            throw THttpError(why);
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // A redirect counts as an error only for a GET that does not follow it. A 302 thus stops
        // the version request, but passes the HEAD in download, whose GET then follows it.
        if (status >= 400 || (status >= 300 && !follow && !head))
            throw THttpError("HTTP status " + std::to_string(status) + " (" + url.toStdString() + ")");
    }

    QString effectiveUrl() const {
        char* u = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &u);
        return u ? QString::fromUtf8(u) : QString::fromUtf8(url);
    }
};

// Encodes "&" and "=" too, so a library name like "A&B" goes out as "A%26B" and cannot split the
// request into wrong fields. The result is plain ASCII, so Latin-1 loses nothing.
QString enc(const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }

}  // namespace

int cfVersionToInt3(const QString& version) {
    if (!version.contains(QLatin1Char('.'))) return 0;
    const QStringList parts = version.split(QLatin1Char('.')).mid(0, 3);
    int n = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok) return 0;
        n = n * 100 + v;
    }
    return n;
}

// For "Ver=7.2.15<br>1048576<br>" the version runs from 4 up to the break at 10 and the size from
// 14 up to the break at 21. True means only that the key was found: the size may be empty and
// neither text is checked. Both outputs are cleared first, so no old value survives a false.
bool cfParseVersionAnswer(const QString& answer, QString& version, QString& size) {
    version.clear();
    size.clear();
    // From the very first character: an answer that begins with the key counts too.
    const qsizetype at = answer.indexOf(QLatin1String("Ver="));
    if (at < 0) return false;
    const qsizetype start = at + 4;
    const qsizetype br1 = answer.indexOf(QLatin1String("<br>"), start);
    if (br1 < 0) {
        version = answer.mid(start);
        return true;
    }
    version = answer.mid(start, br1 - start);
    const qsizetype br2 = answer.indexOf(QLatin1String("<br>"), br1 + 4);
    size = br2 < 0 ? answer.mid(br1 + 4) : answer.mid(br1 + 4, br2 - br1 - 4);
    return true;
}

// The field order is fixed, and an empty value still sends its key, as in "FW=". The form that is
// not encoded is for the log only.
QString cfCheckRequest(const TRefreshParams& p, bool encoded) {
    const QList<QPair<const char*, QString>> fields = {
        {"ID", p.libraryId}, {"IP", p.ip}, {"PC", p.pc}, {"OS", p.os}, {"FW", p.fw}, {"UN", p.un},
        {"UA", p.ua},        {"PT", p.pt}, {"PV", p.pv}, {"SV", p.sv}, {"DB", p.db}, {"LN", p.libraryName}};
    QString r;
    for (const auto& f : fields) {
        if (!r.isEmpty()) r += QLatin1Char('&');
        r += QLatin1String(f.first) + QLatin1Char('=') + (encoded ? enc(f.second) : f.second);
    }
    return r;
}

qint64 TRefreshRun::maxDownloadBytes() const {
    bool ok = false;
    const qint64 mb =
        cfIni_WR(QStringLiteral("Update"), QStringLiteral("MaxDownloadMB"), QString(), 1).trimmed().toLongLong(&ok);
    // A missing, unreadable, zero or negative setting falls back to the default. The factor
    // applies to either: 200 gives 209715200 bytes.
    return (ok && mb > 0 ? mb : kDefaultMaxDownloadMB) * 1024 * 1024;
}

void TRefreshRun::readSettings() {
    db::Connection con;
    con.open(cfDbConnecString(QString(), QString()));
    row(QStringLiteral("200"), QStringLiteral("ネットワーク設定取得") + kDash + QStringLiteral("開始"));
    db::Query q(con);
    // The installation's server addresses are those of the network settings.
    q.setSql(QStringLiteral("SELECT * FROM m_network order by lib_id"));
    q.open();
    // Each row overwrites the one before, so the last by lib_id stays; without rows params keeps
    // what it had.
    for (; !q.eof(); q.next()) {
        params.checkAddress = q.str(QStringLiteral("versionup_sv_version_uri")).trimmed();
        params.downloadAddress = q.str(QStringLiteral("versionup_sv_download_uri")).trimmed();
        params.protocol = q.str(QStringLiteral("protocol"));
        const QString port = q.str(QStringLiteral("proxy_port")).trimmed();
        bool ok = port.isEmpty();
        const int portNo = ok ? 0 : port.toInt(&ok);
        // An empty port counts as 0 and gives "1"; "-1" or "abc" gives "0".
        params.proxyUse = (!ok || portNo < 0) ? QStringLiteral("0") : QStringLiteral("1");
        if (params.proxyUse == QLatin1String("1")) {
            params.proxyAddr = q.str(QStringLiteral("proxy_addr"));
            params.proxyPort = q.str(QStringLiteral("proxy_port"));
            params.proxyUser = q.str(QStringLiteral("proxy_user"));
            params.proxyPassword = cfDecodeString(q.str(QStringLiteral("proxy_password")));
            params.proxyBasic = q.str(QStringLiteral("proxy_basic"));
        } else {
            // Clears what an earlier row may have set, so that no old proxy user or password stays
            // behind.
            params.proxyAddr.clear();
            params.proxyPort = QStringLiteral("0");
            params.proxyUser.clear();
            params.proxyPassword.clear();
            params.proxyBasic = QStringLiteral("0");
        }
    }
    q.close();
    q.setSql(QStringLiteral("SELECT * FROM m_library order by id"));
    q.open();
    // Here too the last row wins; its license key becomes the ID sent with both requests.
    for (; !q.eof(); q.next()) {
        params.libraryId = q.str(QStringLiteral("license_key"));
        params.libraryName = q.str(QStringLiteral("libname"));
    }
    q.close();
    con.close();
    row(QStringLiteral("300"), QStringLiteral("ネットワーク設定取得") + kDash + QStringLiteral("終了"));
}

void TRefreshRun::collectComputer() {
    params.ip = cfGetLocalIP();
    params.pc = winsys::hostName();
    cfGetUserName(params.un);
    cfGetAdminText(params.ua);
    // Nothing is collected for this field, so it goes out empty.
    params.fw.clear();
    cfGetOsText(params.os);
    params.pt = GetPath();
    // The version of the main program, not of this tool; it is sent with the check and with the
    // download.
    cfGetVersionText(cfMainProgramFile(), 2, params.pv);
    params.sv = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    params.db = pstrDBNameMain;
}

void TRefreshRun::run(const QStringList& args) {
    // Turns true only when the run reaches its end. It says nothing about the check itself, which
    // errorFlag tells.
    blnResult = false;
    errorFlag = false;
    try {
        // Without a usable database the run ends before its first log row, with blnResult still
        // false.
        if (!cfServerAndDBConnectTest2() || cfDataBaseNameInitialize(QString()) == -1) return;
    } catch (const std::exception&) {
        return;
    }
    row(QStringLiteral("100"), QStringLiteral("アップデートチェック開始"));
    try {
        cpLoadDatasourceCredentials();
        readSettings();
    } catch (const std::exception& e) {
        row(QStringLiteral("400"), QStringLiteral("ネットワーク設定取得") + kDash + QStringLiteral("NG"), &e);
    }
    collectComputer();
    // Library key, check address and download address, in this order; an empty argument keeps the
    // setting. This must come after readSettings, which would overwrite them.
    if (args.size() > 0 && !args.at(0).isEmpty()) params.libraryId = args.at(0);
    if (args.size() > 1 && !args.at(1).isEmpty()) params.checkAddress = args.at(1);
    if (args.size() > 2 && !args.at(2).isEmpty()) params.downloadAddress = args.at(2);
    versionCheck();
    if (errorFlag)
        row(QStringLiteral("899"), QStringLiteral("エラーの為アップデートをチェックできませんでした"));
    else
        row(QStringLiteral("806"), QStringLiteral("アップデートチェック正常完了"));
    try {
        cpTrimLogs();
    } catch (const std::exception&) {}
    blnResult = true;
}

QString TRefreshRun::checkRequest() {
    // The readable form is what the log gets; only the encoded one is sent.
    const QString plain = params.checkAddress + QLatin1Char('?') + cfCheckRequest(params, false);
    const QString sent = params.checkAddress + QLatin1Char('?') + cfCheckRequest(params, true);
    QString answer;
    row(QStringLiteral("501"), QStringLiteral("通信開始") + kDash + params.checkAddress);
    // At most five tries, and only a time-out leads to the next. A THttpError is not caught here
    // and goes up to versionCheck.
    for (int attempt = 0; attempt < 5; ++attempt) {
        row(QStringLiteral("502"), QStringLiteral("通信開始") + kDash + QStringLiteral("createHTTP"));
        // A fresh handle for each try, so nothing of a timed-out connection is used again.
        Client c(params, checkTimeoutMs);
        QByteArray body;
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, toBody);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
        // Limits the whole request and not just the connecting, so five tries can take about five
        // times checkTimeoutMs.
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(checkTimeoutMs));
        row(QStringLiteral("503"), QStringLiteral("通信開始") + kDash + QStringLiteral("createHTTP - END"));
        row(QStringLiteral("504"), QStringLiteral("通信開始") + kDash + QStringLiteral("wkHttp.Get - ") + plain);
        try {
            c.perform(sent, false, false);
        } catch (const TSocketError& e) {
            errorFlag = true;
            if (!e.timedOut) return answer;
            // Holds no "Ver=", so after five time-outs the parser finds no version and nothing is
            // downloaded.
            answer = QStringLiteral("<BODY>Sync Ng");
            row(QStringLiteral("507"), QStringLiteral("通信開始") + kDash + QStringLiteral("NG"), &e);
            continue;
        }
        row(QStringLiteral("505"), QStringLiteral("通信開始") + kDash + QStringLiteral("wkHttp.Get - END"));
        answer = QString::fromUtf8(body);
        row(QStringLiteral("506"), QStringLiteral("通信開始") + kDash + QStringLiteral("StreamToString"));
        row(QStringLiteral("506"), QStringLiteral("通信開始") + kDash + answer);
        break;
    }
    return answer;
}

void TRefreshRun::download(const QString& url, const QString& file, qint64 cap) {
    row(QStringLiteral("801"), QStringLiteral("通信開始") + kDash + url);
    row(QStringLiteral("802"), QStringLiteral("通信開始") + kDash + QStringLiteral("createHTTP"));
    Client c(params, checkTimeoutMs);
    row(QStringLiteral("803"), QStringLiteral("通信開始") + kDash + QStringLiteral("createHTTP - END"));
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(checkTimeoutMs));
    // A HEAD under the short time-out comes first: a refused or unreachable address throws here,
    // before the local file is made.
    c.perform(url, true, false);
    row(QStringLiteral("804"), QStringLiteral("通信開始") + kDash + QStringLiteral("Open"));
    // The transfer ends when the server stops sending for the stall time, and at the latest
    // after the whole time allowed.
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(downloadTotalMs));
    // Acts on the length the server announces; a body of unannounced length is caught by toFile.
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap));
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl takes whole seconds, so the time is rounded up: 1500 ms gives 2. The lower bound of 1
    // matters because 0 would switch the stall check off.
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, long(qMax(1, (downloadStallMs + 999) / 1000)));
    curl_easy_setopt(c.h, CURLOPT_BUFFERSIZE, 1048576L);
    row(QStringLiteral("805"), QStringLiteral("通信開始") + kDash + c.effectiveUrl());
    QDir().mkpath(QFileInfo(file).absolutePath());
    row(QStringLiteral("806"), QStringLiteral("通信開始") + kDash + QStringLiteral("TFileStream.Create"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw THttpError("cannot create " + file.toStdString());
    TSink sink{&out, cap};
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &sink);
    row(QStringLiteral("807"), QStringLiteral("通信開始") + kDash + QStringLiteral("wkHTTP.Get"));
    try {
        c.perform(url, false, true);
        row(QStringLiteral("807"), QStringLiteral("通信開始") + kDash + QStringLiteral("wkHTTP.Get - END"));
    } catch (const std::exception& e) {
        errorFlag = true;
        row(QStringLiteral("808"), QStringLiteral("通信開始") + kDash + QStringLiteral("NG"), &e);
    }
    // Closing writes out what is still buffered, and versionCheck measures the file right after.
    out.close();
    if (sink.over) {
        QFile::remove(file);
        throw THttpError("the download goes past its " + std::to_string(cap) + " bytes; cut there");
    }
}

void TRefreshRun::versionCheck() {
    try {
        row(QStringLiteral("500"), QStringLiteral("ダウンロード") + kDash + QStringLiteral("バージョンチェック開始"));
        requireSafeAddress(params.checkAddress);
        const QString answer = checkRequest();
        row(QStringLiteral("600"), QStringLiteral("ダウンロード") + kDash + QStringLiteral("バージョン取得"));
        QString version, sizeText;
        cfParseVersionAnswer(answer, version, sizeText);
        // No valid version, or none newer than the installed one, is the ordinary quiet end: no
        // error is set here.
        if (!cfIsVersionText(version) || cfCompareVersions(version, cfInstalledVersion(GetPath())) <= 0) return;
        if (!version.startsWith(QLatin1Char('7'))) {
            row(QStringLiteral("800"),
                QStringLiteral("ダウンロード") + kDash + QStringLiteral("ファイルのダウンロードなし"));
            return;
        }
        const QString name = kCabPrefix + version;
        row(QStringLiteral("700"),
            QStringLiteral("ダウンロード") + kDash + QStringLiteral("ダウンロードファイル：") + name);
        // The version names a file: it must stay a plain name in the incoming folder.
        if (!cfIsSafeEntryName(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            throw THttpError("the offered version is not a file name: " + version.toStdString());
        // The announced size does double duty: it caps the transfer and is the exact length the
        // finished file must have.
        bool sizeOk = false;
        const qint64 size = sizeText.trimmed().toLongLong(&sizeOk);
        if (!sizeOk) throw THttpError("the announced size is not a number: " + sizeText.toStdString());
        const qint64 most = maxDownloadBytes();
        if (size <= 0 || size > most)
            throw THttpError("the announced size " + std::to_string(size) + " is not between 1 and " +
                             std::to_string(most));
        requireSafeAddress(params.downloadAddress);
        const QString folder = GetPath() + kIncomingFolder;
        QDir().mkpath(folder);
        const QString cab = folder + QLatin1Char('/') + name + QStringLiteral(".cab");
        if (QFileInfo::exists(cab)) {
            // A cabinet already there ends this run either way. One shorter than announced is
            // removed, so that the next run can fetch it anew.
            if (QFileInfo(cab).size() < size) {
                row(QStringLiteral("803"),
                    QStringLiteral("ダウンロード") + kDash + QStringLiteral("ファイルの削除処理"));
                QFile::remove(cab);
            }
            return;
        }
        // The file gets its .cab name only after all checks, so a half-done download is never
        // taken for a cabinet, neither by the test above nor by a search for *.cab.
        const QString tmp = folder + QLatin1Char('/') + name + QStringLiteral(".tmp");
        QFile::remove(tmp);
        row(QStringLiteral("801"),
            QStringLiteral("ダウンロード") + kDash + QStringLiteral("ファイルのダウンロード開始"));
        const QString url = params.downloadAddress + QStringLiteral("?DL=") + enc(name) + QStringLiteral("&ID=") +
                            enc(params.libraryId) + QStringLiteral("&PV=") + enc(params.pv);
        download(url, tmp, size);
        // Nothing downloaded is kept unless it is whole, signed by the installation's update
        // signer and of the version the server named.
        const qint64 got = QFileInfo(tmp).size();
        // Also catches a transfer that broke off, since download only logs that.
        if (got != size) {
            QFile::remove(tmp);
            throw THttpError("the cabinet is not of its announced size: " + std::to_string(got) + " of " +
                             std::to_string(size));
        }
        try {
            // The folder and what was unpacked into it are deleted when expand goes out of scope,
            // whether the check passes or throws.
            QTemporaryDir expand(folder + QStringLiteral("/check-XXXXXX"));
            if (!expand.isValid())
                throw THttpError("cannot make a folder to check the cabinet in " + folder.toStdString());
            cpCheckCab(GetPath(), tmp, expand.path(), version);
        } catch (const std::exception&) {
            QFile::remove(tmp);
            throw;
        }
        // QFile::rename does not replace an existing file; if a cabinet of that name has appeared
        // meanwhile, it stays and the new download is dropped.
        if (!QFile::rename(tmp, cab)) {
            QFile::remove(tmp);
            throw THttpError("cannot rename the downloaded cabinet to " + cab.toStdString());
        }
        row(QStringLiteral("802"),
            QStringLiteral("ダウンロード") + kDash + QStringLiteral("ファイルのダウンロード完了☆"));
    } catch (const std::exception& e) {
        // Makes run close with the error row instead of the success row.
        errorFlag = true;
        row(QStringLiteral("804"),
            QStringLiteral("ダウンロード") + kDash + QStringLiteral("×××ファイルのダウンロード失敗×"));
        row(QStringLiteral("805"), QStringLiteral("ダウンロード") + kDash, &e);
    }
}

}  // namespace bokla::update
