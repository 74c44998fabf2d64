/*
 * Runs the network settings screen: loads the library's m_network row into the controls, warns
 * while the user types, saves the row and tests the connections. The test functions take their
 * HTTP settings from the controls through settings() and pass them by value to cfNetGet or
 * cfNetPost, which both end in one curl routine. Testing starts once the warnings are clear and
 * the controls match the stored row, so the settings tested are the settings saved. The tests run
 * in a fixed order, stop at the first failure and write their progress to the result memo. The
 * sync tests go further: they post to step pages derived from the sync address and look for an
 * acceptance phrase in the reply's BODY.
 */
#include "admin/Network.h"

#include <curl/curl.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QUrl>
#include <stdexcept>

#include "catalogue/FuncTOOLi.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "marcsearch/PeerCall.h"
#include "shell/FuncSync.h"

namespace bokla {

namespace {

// Starts with a slash because it is appended to a host from which syncHost has removed the
// trailing ones.
const QString kCurrentPath = QStringLiteral("/dbsync4/dbsync4.php");

// The service's hosts and the test account are the installation's settings; none is built in.
QString setting(const QString& section, const QString& key) { return cfIni_WR(section, key, QString(), 1).trimmed(); }

// A host from the Luncher section without trailing slashes, so that a path can be appended
// directly. An unset key gives an empty string, which callers take as no service configured.
QString syncHost(const QString& key) {
    QString h = setting(QStringLiteral("Luncher"), key);
    while (h.endsWith(QLatin1Char('/'))) h.chop(1);
    return h;
}

// Owns one curl handle and its header list and frees both on every return path of perform. The
// list has to live until the transfer is over, because curl keeps only a pointer to it.
struct Curl {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Curl() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

// curl's write callback, called once for each piece received. The limit is tested before
// appending, so the body can pass 8,388,608 bytes by at most one piece; later pieces are dropped.
// The full size is still returned, because a smaller number would make curl abort the transfer
// with a write error.
size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* body = static_cast<QByteArray*>(out);
    if (body->size() < 8 * 1024 * 1024) body->append(data, qsizetype(size * count));
    return size * count;
}

// A transfer ends as soon as the caller stops waiting for it.
int stopWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes curl abort the transfer. The flag is read atomically because it may
    // be set while the transfer runs; relaxed order is enough, since no other data depends on it.
    // A null flag means that the transfer cannot be cancelled.
    return cancel && __atomic_load_n(static_cast<const int32_t*>(cancel), __ATOMIC_RELAXED) ? 1 : 0;
}

// Does one blocking request: a GET when post is null, otherwise a POST of those bytes. Failure to
// start, a transport error and a status outside 200 to 299 each come back as a reply with an error
// text, not as an exception. Redirects are not followed, curl's default, so a 301 counts as a
// failure too.
TNetReply perform(const TNetSettings& s, const QString& url, const QByteArray* post, const QByteArray& contentType,
                  const int32_t* cancel) {
    TNetReply r;
    Curl c;
    if (!c.h) {
        r.error = QStringLiteral("curl could not be started");
        return r;
    }
    const QByteArray u = url.toUtf8();
    // The strings handed to curl here are copied by it, unlike the POST body, which it reads in
    // place.
    QByteArray body, proxy, user, pass;
    curl_easy_setopt(c.h, CURLOPT_URL, u.constData());
    curl_easy_setopt(c.h, CURLOPT_HTTP_VERSION, s.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // Keeps curl from using signals for its time-outs, which is required in a program with several
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, 15L);
    // Limits the whole transfer, connecting included. The wait in pRequest is set a little longer,
    // so this limit normally ends a slow request first and its curl error text reaches the log.
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
    // Limits the addresses typed on the screen to web requests; curl would otherwise also accept
    // schemes such as file or ftp.
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (cancel) {
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, const_cast<int32_t*>(cancel));
        // curl calls the progress callback only when progress is switched on, so without this line
        // cancelling would have no effect.
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    }
    if (s.useProxy) {
        proxy = s.proxyAddr.toUtf8();
        curl_easy_setopt(c.h, CURLOPT_PROXY, proxy.constData());
        // The options are passed as variable arguments and curl reads a long here, hence the
        // casts.
        curl_easy_setopt(c.h, CURLOPT_PROXYPORT, long(s.proxyPort));
        if (!s.proxyUser.isEmpty()) {
            user = s.proxyUser.toUtf8();
            pass = s.proxyPassword.toUtf8();
            curl_easy_setopt(c.h, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(c.h, CURLOPT_PROXYPASSWORD, pass.constData());
            // Basic from the first request on, or only when the proxy asks.
            curl_easy_setopt(c.h, CURLOPT_PROXYAUTH, s.proxyBasic ? long(CURLAUTH_BASIC) : long(CURLAUTH_ANY));
        }
    } else {
        // An empty proxy string switches proxies off altogether. Leaving the option unset would
        // let curl take a proxy from environment variables such as http_proxy, and the choice made
        // on the screen would not hold.
        curl_easy_setopt(c.h, CURLOPT_PROXY, "");
    }
    if (post) {
        // Replaces the form content type that curl would set for a POST by itself.
        c.headers = curl_slist_append(c.headers, QByteArray("Content-Type: " + contentType).constData());
        c.headers = curl_slist_append(c.headers, "Connection: Close");
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        // curl does not copy this data, so the caller's byte array must stay unchanged until the
        // transfer returns. The explicit size below keeps curl from measuring the body up to its
        // first zero byte.
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, post->constData());
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE, long(post->size()));
    }
    const CURLcode rc = curl_easy_perform(c.h);
    // This covers transport errors only. A 404 page is a successful transfer for curl, so the
    // status is judged separately below.
    if (rc != CURLE_OK) {
        r.error = QString::fromUtf8(curl_easy_strerror(rc));
        return r;
    }
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &r.status);
    QStringDecoder cp932("windows-31j");
    // Pages are read as Japanese Windows text. If Qt has no such decoder, Latin-1 keeps at least
    // the ASCII parts intact, and those are what fServer_Res_mxx searches.
    r.text = cp932.isValid() ? cp932.decode(body) : QString::fromLatin1(body);
    r.ok = r.status >= 200 && r.status < 300;
    if (!r.ok) r.error = QStringLiteral("HTTP status %1").arg(r.status);
    return r;
}

// Reduces an address to scheme, host and port in lower case so that two addresses can be compared
// by server. The port is added only when it is written out: Host:8080 gives host:8080, while an
// address with an explicit 443 differs from the same one without it.
QString hostOf(const QString& url) {
    const QUrl u(url);
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() +
           (u.port() > 0 ? QStringLiteral(":%1").arg(u.port()) : QString());
}

}  // namespace

// Fetches a page and blocks until it is finished. Setting the integer behind cancel to non-zero
// ends the transfer early; null means it runs to its end or its time-out.
TNetReply cfNetGet(const TNetSettings& s, const QString& url, const int32_t* cancel) {
    return perform(s, url, nullptr, QByteArray(), cancel);
}

// Posts the body as it is, so the caller encodes it to suit the content type. The call blocks,
// which is why passing only a pointer to the body is enough.
TNetReply cfNetPost(const TNetSettings& s, const QString& url, const QByteArray& body, const QByteArray& contentType,
                    const int32_t* cancel) {
    return perform(s, url, &body, contentType, cancel);
}

bool cfUrlWarns(const QString& text) {
    // https is accepted as well: the services are reached encrypted where they offer it.
    return !text.isEmpty() && !text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"));
}

// Replaces five characters by their full-width forms and leaves all others alone.
// fTestServer_IO_m30 puts the result into a name=value body without further encoding, where a
// plain & or = would be taken for a separator: a=1&b becomes a＝1＆b.
QString fSqlStrConv1(const QString& in_str) {
    QString s = in_str;
    s.replace(QLatin1Char('='), QStringLiteral("＝"));
    s.replace(QLatin1Char('<'), QStringLiteral("＜"));
    s.replace(QLatin1Char('>'), QStringLiteral("＞"));
    s.replace(QLatin1Char(';'), QStringLiteral("；"));
    s.replace(QLatin1Char('&'), QStringLiteral("＆"));
    return s;
}

// Maps a stored sync address of an earlier generation to the current endpoint. This happens only
// if its path is the dbsync2 or dbsync3 script, in any letter case, and its server is one of the
// two configured hosts. Everything else is returned unchanged, so an address of another server
// keeps working as entered. The m_network row itself is not touched.
QString cfCurrentSyncEndpoint(const QString& stored) {
    const QString host = syncHost(QStringLiteral("SyncServiceHost"));
    if (host.isEmpty()) return stored;
    const QString path = QUrl(stored).path().toLower();
    if (path != QLatin1String("/dbsync2/dbsync2.php") && path != QLatin1String("/dbsync3/dbsync3.php")) return stored;
    const QString h = hostOf(stored);
    // A match with either host leads to the first one: a dbsync3 address on SyncServiceHost2
    // becomes SyncServiceHost plus /dbsync4/dbsync4.php.
    for (const QString& service : {host, syncHost(QStringLiteral("SyncServiceHost2"))}) {
        if (service.isEmpty()) continue;
        // Older addresses were written with http as well.
        if (h == hostOf(service) ||
            h == hostOf(QString(service).replace(QLatin1String("https://"), QLatin1String("http://"))))
            return host + kCurrentPath;
    }
    return stored;
}

QString cfSyncTestId() { return setting(QStringLiteral("NetworkTest"), QStringLiteral("ID")); }
QString cfSyncTestPassword() { return setting(QStringLiteral("NetworkTest"), QStringLiteral("Password")); }

// Builds the address of one test step by inserting the step before .php, so dbsync4.php with step
// 11 becomes dbsync4_m30_11.php, followed by the encoded test ID. An address without .php gets
// only the query. urlOpt is appended as it is and therefore has to start with & and be encoded
// already.
QString cfSyncTestAddress(const QString& endpoint, int stp, const QString& urlOpt) {
    QString a = endpoint;
    a.replace(QRegularExpression(QStringLiteral("\\.php"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("_m30_%1.php").arg(stp));
    return a + QStringLiteral("?ID=") + QString::fromLatin1(QUrl::toPercentEncoding(cfSyncTestId())) + urlOpt;
}

// Decides whether the sync service accepted a request, by how the text between the BODY tags
// begins. The tags and phrases must match in letter case. For <BODY>Sync Ok</BODY> b is 0 and e is
// 13, so the 7 characters from position 6 are taken: Sync Ok. Further text after the phrase is
// allowed, but a blank before it counts as a refusal.
bool fServer_Res_mxx(const QString& RecvStr) {
    const int b = RecvStr.indexOf(QLatin1String("<BODY>"));
    const int e = b < 0 ? -1 : RecvStr.indexOf(QLatin1String("</BODY>"), b + 6);
    if (b < 0 || e < 0) return false;
    const QString body = RecvStr.mid(b + 6, e - b - 6);
    for (const char* ok : {"Sync Ok", "Auth Ok Recv", "Auth Ok RRcv"})
        if (body.startsWith(QLatin1String(ok))) return true;
    return false;  // "Sync Ng", "Auth Ok Wait", too short or anything else
}

// ---- the screen ----

TfNetwork::TfNetwork(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fNetwork"));
    setWindowTitle(QStringLiteral("ネットワーク設定"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    buildControls();
}

// Creates the controls and connects them. The signals are connected last, so the handlers run only
// when all the controls they touch exist.
void TfNetwork::buildControls() {
    auto edit = [this](const char* name, const QString& caption, int y, int max, QLineEdit*& e) {
        cfPlacedLabel(this, nullptr, caption, QRect(16, y, 120, 24));
        e = cfPlaced<QLineEdit>(this, name, QRect(140, y, 460, 24));
        e->setMaxLength(max);
    };
    edit("editMARC_URI", QStringLiteral("MARC URL"), 70, 500, editMARC_URI);
    edit("editDoki_URI", QStringLiteral("同期 URL"), 100, 500, editDoki_URI);
    edit("editKyoikuSystem_URI", QStringLiteral("テストURL"), 130, 500, editKyoikuSystem_URI);
    // These two addresses are not shown. Their hidden fields carry the stored values from loading
    // to saving, so that the update writes back what was read.
    edit("editVerup_URI", QString(), 0, 500, editVerup_URI);
    edit("editVerupDownload_URI", QString(), 0, 500, editVerupDownload_URI);
    editVerup_URI->hide();
    editVerupDownload_URI->hide();
    // Entry 0 is unused so that the index equals the number in the label's name. 1 to 5 belong to
    // the address fields, 6 and 7 to the proxy, 8 and 9 are the notes about Opalix.
    const char16_t* warnings[10] = {
        nullptr,
        u"URLは「http://」が必要です",
        u"URLは「http://」が必要です",
        u"URLは「http://」が必要です",
        u"URLは「http://」が必要です",
        u"URLは「http://」が必要です",
        u"Proxyは「http://」が不要です",
        u"Portは1～65000の数字です",
        u"このテストはインターネットの接続をテストするもので、Opalixの通信テストがOKでも契約がないとご利用いただけませんのでご注意ください。",
        u"Opalixをご契約の場合は必ず、全項目のテストをお願いします。"};
    // The notes 8 and 9 share one place, since opalixClick shows just one of them at a time.
    const int ys[10] = {0, 70, 100, 130, 0, 0, 220, 250, 420, 420};
    for (int i = 1; i <= 9; ++i) {
        lblChui[i] = cfPlacedLabel(this, QStringLiteral("lblChui%1").arg(i), QString::fromUtf16(warnings[i]),
                                   QRect(i >= 8 ? 16 : 610, ys[i], i >= 8 ? 990 : 400, 24));
        lblChui[i]->setStyleSheet(QStringLiteral("color: red;"));
        lblChui[i]->setWordWrap(true);
    }
    cfPlacedLabel(this, nullptr, QStringLiteral("Proxy"), QRect(16, 164, 60, 24));
    // A pair of radio buttons of their own group.
    auto pair = [this](QRadioButton*& a, const char* an, const QString& ac, QRadioButton*& b, const char* bn,
                       const QString& bc, int x, int y) {
        a = cfPlacedRadio(this, an, ac, QRect(x, y, 100, 24));
        b = cfPlacedRadio(this, bn, bc, QRect(x + 104, y, 100, 24));
        // Radio buttons with the same parent exclude one another by default. Without a group for
        // each pair, choosing an HTTP version would clear the proxy choice.
        auto* g = new QButtonGroup(this);
        g->addButton(a);
        g->addButton(b);
    };
    pair(rbtnUseProxy, "rbtnUseProxy", QStringLiteral("する"), rbtnNoUseProxy, "rbtnNoUseProxy",
         QStringLiteral("しない"), 80, 164);
    grpProxySetting =
        cfPlaced<QGroupBox>(this, "grpProxySetting", QStringLiteral("Proxy設定"), QRect(16, 190, 590, 150));
    auto field = [this](const char* lname, const QString& caption, const char* name, int y, int max, QLabel*& l,
                        QLineEdit*& e) {
        l = cfPlacedLabel(grpProxySetting, lname, caption, QRect(10, y, 110, 24));
        e = cfPlaced<QLineEdit>(grpProxySetting, name, QRect(124, y, 300, 24));
        e->setMaxLength(max);
    };
    field("Label7", QStringLiteral("アドレス"), "editProxyAddress", 24, 500, Label7, editProxyAddress);
    field("Label8", QStringLiteral("ポート"), "editProxyPort", 54, 5, Label8, editProxyPort);
    // Admits digits only, so a minus sign cannot be typed here; the stored port uses it as the
    // mark for an unused proxy. The range is checked in portChanged.
    editProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), editProxyPort));
    cbxProxyBasic = cfPlaced<QCheckBox>(grpProxySetting, "cbxProxyBasic", QStringLiteral("　BASIC認証を使用する"),
                                        QRect(430, 24, 150, 24));
    field("lblProxyUser", QStringLiteral("ユーザー"), "editProxyUser", 84, 200, lblProxyUser, editProxyUser);
    field("lblProxyPassword", QStringLiteral("パスワード"), "editProxyPassword", 114, 200, lblProxyPassword,
          editProxyPassword);
    editProxyPassword->setEchoMode(QLineEdit::Password);
    pair(rbtnHTTP1_0, "rbtnHTTP1_0", QStringLiteral("HTTP/1.0"), rbtnHTTP1_1, "rbtnHTTP1_1", QStringLiteral("HTTP/1.1"),
         16, 350);
    cbxUseOpalix = cfPlaced<QCheckBox>(this, "cbxUseOpalix", QStringLiteral("　Opalixを使う(お申し込みの方のみ)"),
                                       QRect(16, 380, 400, 24));
    // Each entry holds the address of a member pointer, so the loop can both create the box and
    // store it in its member.
    const struct {
        const char* name;
        const char* caption;
        QCheckBox** box;
    } tests[] = {{"cbxKyoikuSystem", " テストページ接続", &cbxKyoikuSystem},
                 {"cbxMarcSearch", " MARC検索サーバー接続", &cbxMarcSearch},
                 {"cbxOpalix", " Opalixホームページ接続", &cbxOpalix},
                 {"cbxVersionUp", " バージョンアップサーバー接続", &cbxVersionUp},
                 {"cbxZousyoDokiData", " 蔵書同期データ送信テスト", &cbxZousyoDokiData}};
    int x = 16;
    for (const auto& t : tests) {
        *t.box = cfPlaced<QCheckBox>(this, t.name, QString::fromUtf8(t.caption), QRect(x, 450, 195, 24));
        x += 200;
    }
    btSetting = cfPlaced<QPushButton>(this, "btSetting", QStringLiteral("設定"), QRect(640, 300, 160, 40));
    btTest = cfPlaced<QPushButton>(this, "btTest", QStringLiteral("通信テスト"), QRect(820, 300, 160, 40));
    // Keeps Enter in an input field from pressing one of these buttons.
    for (QPushButton* b : {btSetting, btTest}) b->setAutoDefault(false);
    grpTestResult = cfPlaced<QGroupBox>(this, "grpTestResult", QStringLiteral("テスト結果"), QRect(16, 480, 990, 270));
    memTestResult = cfPlaced<QPlainTextEdit>(grpTestResult, "memTestResult", QRect(8, 20, 974, 240));
    memTestResult->setReadOnly(true);

    // With marc_select 0 the field shows a fixed text instead of an address. Checking it would
    // raise warning 1, and fCheckData would then block both saving and testing.
    connect(editMARC_URI, &QLineEdit::textChanged, this, [this] {
        if (mintMarcSelect != 0) urlChanged(editMARC_URI, 1);
    });
    connect(editDoki_URI, &QLineEdit::textChanged, this, [this] { urlChanged(editDoki_URI, 2); });
    connect(editKyoikuSystem_URI, &QLineEdit::textChanged, this, [this] { urlChanged(editKyoikuSystem_URI, 3); });
    connect(editVerup_URI, &QLineEdit::textChanged, this, [this] { urlChanged(editVerup_URI, 4); });
    connect(editVerupDownload_URI, &QLineEdit::textChanged, this, [this] { urlChanged(editVerupDownload_URI, 5); });
    connect(editProxyAddress, &QLineEdit::textChanged, this, [this] { proxyChanged(); });
    connect(editProxyPort, &QLineEdit::textChanged, this, [this] { portChanged(); });
    // clicked is sent for the user's action and not for setChecked, so code that sets these boxes
    // has to call the handlers itself, as fGetNetworkSetting does.
    connect(rbtnUseProxy, &QRadioButton::clicked, this, [this] { proxyRadio(); });
    connect(rbtnNoUseProxy, &QRadioButton::clicked, this, [this] { proxyRadio(); });
    connect(cbxProxyBasic, &QCheckBox::clicked, this, [this] { basicClick(); });
    for (QCheckBox* c : {cbxUseOpalix, cbxKyoikuSystem, cbxMarcSearch, cbxOpalix, cbxVersionUp, cbxZousyoDokiData})
        connect(c, &QCheckBox::clicked, this, [this, c] { opalixClick(c); });
    connect(btSetting, &QPushButton::clicked, this, [this] { btSettingClick(); });
    connect(btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
}

void TfNetwork::FormCreate() {
    TfBaseForm::FormCreate();
    // The row is loaded only after the controls were reset, because loading leaves them as they
    // are when the library has no row.
    if (fInitControl()) fGetNetworkSetting();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("ネットワーク設定"));
}

void TfNetwork::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

// Logs an exception and shows it to the user. A database error supplies its own message text;
// others are shown by what(), read as UTF-8.
void TfNetwork::error(const std::exception& e) {
    cpSetSysErrLog(this, e);
    const auto* dbError = dynamic_cast<const db::DbError*>(&e);
    cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             dbError ? dbError->message() : QString::fromUtf8(e.what()));
}

// Puts the screen into its state before loading: fields empty, proxy group disabled, all five
// tests ticked, warnings hidden.
bool TfNetwork::fInitControl() {
    try {
        // Reaches the fields inside the proxy group and the hidden ones too, since the search
        // covers all descendants. The change handlers this triggers ignore an empty address or
        // port.
        for (QLineEdit* e : findChildren<QLineEdit*>()) e->clear();
        cbxUseOpalix->setChecked(false);
        rbtnHTTP1_0->setChecked(true);
        grpProxySetting->setEnabled(false);
        Label7->setEnabled(false);
        Label8->setEnabled(false);
        cbxProxyBasic->setChecked(false);
        for (QCheckBox* c : {cbxKyoikuSystem, cbxMarcSearch, cbxOpalix, cbxVersionUp, cbxZousyoDokiData})
            c->setChecked(true);
        grpTestResult->hide();
        // Note 8 stays visible because it is the one that goes with Opalix switched off, the state
        // set above.
        for (int i = 1; i <= 9; ++i)
            if (i != 8) lblChui[i]->hide();
        memTestResult->clear();
        return true;
    } catch (const std::exception& e) {
        error(e);
        return false;
    }
}

// Fills the controls from the library's m_network row. No row is not an error: the reset state
// then remains.
bool TfNetwork::fGetNetworkSetting() {
    try {
        // Has to be known before the MARC field is filled, because that field's change handler
        // depends on it.
        mintMarcSelect = cfGetM_Library(true).i32(QStringLiteral("marc_select"));
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral(
            "select lib_id, marc_uri, kyoiku_system_uri, versionup_sv_version_uri, versionup_sv_download_uri,"
            " proxy_addr, proxy_port, protocol, sync3_uri, sync3_flag, proxy_user, proxy_password, proxy_basic"
            " from m_network where lib_id = :lib"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        if (q->eof()) return true;
        if (mintMarcSelect != 0) {
            editMARC_URI->setText(q->str(QStringLiteral("marc_uri")));
            editMARC_URI->setReadOnly(false);
        } else {
            editMARC_URI->setText(QStringLiteral("TOOLi-S接続"));
            editMARC_URI->setReadOnly(true);
        }
        editDoki_URI->setText(q->str(QStringLiteral("sync3_uri")));
        editKyoikuSystem_URI->setText(q->str(QStringLiteral("kyoiku_system_uri")));
        editVerup_URI->setText(q->str(QStringLiteral("versionup_sv_version_uri")));
        editVerupDownload_URI->setText(q->str(QStringLiteral("versionup_sv_download_uri")));
        editProxyAddress->setText(q->str(QStringLiteral("proxy_addr")));
        editProxyUser->setText(q->str(QStringLiteral("proxy_user")));
        editProxyPassword->setText(cfDecodeString(q->str(QStringLiteral("proxy_password"))));
        // The flag is stored inverted: 0 means that Opalix is used. Only the off case needs the
        // handler, which disables and clears the sync test; the reset has already left the state
        // for the on case.
        if (q->i32(QStringLiteral("sync3_flag")) != 0) {
            cbxUseOpalix->setChecked(false);
            opalixClick(cbxUseOpalix);
        } else {
            cbxUseOpalix->setChecked(true);
        }
        (q->str(QStringLiteral("protocol")) == QLatin1String("1.0") ? rbtnHTTP1_0 : rbtnHTTP1_1)->setChecked(true);
        // One column holds both the port and whether the proxy is used, a leading minus meaning
        // unused. 8080 gives proxy on with port 8080, -8080 gives proxy off with 8080 still shown,
        // and -0 gives proxy off with an empty field. portText writes the same form back.
        const QString port = q->str(QStringLiteral("proxy_port"));
        if (!port.startsWith(QLatin1Char('-'))) {
            rbtnUseProxy->setChecked(true);
            editProxyPort->setText(port);
            cbxProxyBasic->setChecked(q->i32(QStringLiteral("proxy_basic")) == 1);
        } else {
            rbtnNoUseProxy->setChecked(true);
            const QString p = port.mid(1);
            editProxyPort->setText(p == QLatin1String("0") ? QString() : p);
            cbxProxyBasic->setChecked(q->i32(QStringLiteral("proxy_basic")) == 1);
        }
        // The address and port were set while the radio buttons may still have had their earlier
        // state, so the enabled state and both proxy warnings are worked out again here.
        proxyRadio();
        return true;
    } catch (const std::exception& e) {
        error(e);
        return false;
    }
}

void TfNetwork::urlChanged(QLineEdit* edit, int label) {
    const QString t = edit->text();
    if (t.isEmpty()) return;  // the label stays as it was
    lblChui[label]->setVisible(cfUrlWarns(t));
}

// The proxy address is expected without a scheme, the reverse of the other addresses. The warning
// applies only while the proxy is in use.
void TfNetwork::proxyChanged() {
    lblChui[6]->setVisible(editProxyAddress->text().startsWith(QLatin1String("http://")) && rbtnUseProxy->isChecked());
}

// Warns outside 1 to 65000, so 0 and 65001 warn and 65000 does not. An empty port is left to
// btSettingClick, which asks for it on saving.
void TfNetwork::portChanged() {
    if (rbtnNoUseProxy->isChecked() || editProxyPort->text().isEmpty()) return;
    const int n = editProxyPort->text().toInt();
    lblChui[7]->setVisible(n <= 0 || n > 65000);
}

// Enables the proxy controls to match the radio buttons and brings the dependent states up to
// date. Switching the proxy off hides its two warnings, since fCheckData would otherwise refuse to
// save because of values that are not in use.
void TfNetwork::proxyRadio() {
    const bool on = rbtnUseProxy->isChecked();
    grpProxySetting->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{Label7, Label8, editProxyAddress, editProxyPort, cbxProxyBasic})
        w->setEnabled(on);
    basicClick();
    if (on) {
        proxyChanged();
        portChanged();
    } else {
        lblChui[6]->hide();
        lblChui[7]->hide();
    }
}

// The user and password fields need both the proxy and the Basic box. They are only disabled, not
// cleared, so their values are still saved and come back when the box is ticked again.
void TfNetwork::basicClick() {
    const bool on = cbxProxyBasic->isChecked() && rbtnUseProxy->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblProxyUser, editProxyUser, lblProxyPassword, editProxyPassword})
        w->setEnabled(on);
}

// Chooses between the two notes: 9, which asks for all tests, shows while Opalix is on and a test
// is unticked; otherwise 8 shows. Switching Opalix off also clears and disables the sync test.
// Switching it on again enables that box but leaves it unticked, so note 9 appears until the user
// ticks it.
void TfNetwork::opalixClick(QCheckBox* sender) {
    bool all = true;
    for (QCheckBox* c : {cbxKyoikuSystem, cbxMarcSearch, cbxOpalix, cbxVersionUp, cbxZousyoDokiData})
        all = all && c->isChecked();
    const bool note8 = !cbxUseOpalix->isChecked() || all;
    lblChui[8]->setVisible(note8);
    lblChui[9]->setVisible(!note8);
    if (sender == cbxUseOpalix) {
        cbxZousyoDokiData->setEnabled(cbxUseOpalix->isChecked());
        if (!cbxUseOpalix->isChecked()) cbxZousyoDokiData->setChecked(false);
    }
}

// The warning labels themselves hold the result of the input checks: saving and testing are
// allowed while those for the MARC, sync and proxy address and the port are hidden. isHidden looks
// at the label's own flag and so gives the right answer even while the form is not on screen.
bool TfNetwork::fCheckData() const {
    return lblChui[1]->isHidden() && lblChui[2]->isHidden() && lblChui[6]->isHidden() && lblChui[7]->isHidden();
}

// The port in its stored form: 8080 with the proxy in use, -8080 without it, and -0 when there is
// no port to keep.
QString TfNetwork::portText() const {
    if (rbtnUseProxy->isChecked()) return editProxyPort->text();
    return QStringLiteral("-") + (editProxyPort->text().isEmpty() ? QStringLiteral("0") : editProxyPort->text());
}

// Writes the controls to the library's row. Columns and conversions must stay in step with
// fCheckSettingSaved, or the test button would keep reporting unsaved changes.
bool TfNetwork::fSaveSetting() {
    try {
        auto q = cfMkQuery(false);
        q->setSql(
            QStringLiteral("update m_network set %1 sync3_uri = :sync, kyoiku_system_uri = :test,"
                           " versionup_sv_version_uri = :ver, versionup_sv_download_uri = :dl, proxy_addr = :addr,"
                           " proxy_port = :port, proxy_user = :user, proxy_password = :pass, proxy_basic = :basic,"
                           " protocol = :protocol, sync3_flag = :flag, updtime = now() where lib_id = :lib")
                .arg(mintMarcSelect != 0 ? QStringLiteral("marc_uri = :marc,") : QString()));
        // With marc_select 0 the field holds only a display text, so marc_uri is left out of the
        // statement and the parameter must not be bound either.
        if (mintMarcSelect != 0) q->bind(QStringLiteral("marc"), editMARC_URI->text());
        q->bind(QStringLiteral("sync"), editDoki_URI->text());
        q->bind(QStringLiteral("test"), editKyoikuSystem_URI->text());
        q->bind(QStringLiteral("ver"), editVerup_URI->text());
        q->bind(QStringLiteral("dl"), editVerupDownload_URI->text());
        q->bind(QStringLiteral("addr"), editProxyAddress->text());
        q->bind(QStringLiteral("port"), portText());
        q->bind(QStringLiteral("user"), editProxyUser->text());
        q->bind(QStringLiteral("pass"), cfEncodeString(editProxyPassword->text()));
        q->bind(QStringLiteral("basic"), cbxProxyBasic->isChecked() ? 1 : 0);
        q->bind(QStringLiteral("protocol"), rbtnHTTP1_0->isChecked() ? QStringLiteral("1.0") : QStringLiteral("1.1"));
        q->bind(QStringLiteral("flag"), cbxUseOpalix->isChecked() ? 0 : 1);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->exec();
        // Reached only when the update went through; an exception skips it.
        cpCloseM_Network();
        return true;
    } catch (const std::exception& e) {
        error(e);
        return false;
    }
}

// Compares the controls with the stored row, using the same conversions as loading and saving. The
// password is compared decoded. Database errors are not caught here but in btTestClick.
bool TfNetwork::fCheckSettingSaved() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select * from m_network where lib_id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    if (q->eof()) return true;
    if (mintMarcSelect != 0 && q->str(QStringLiteral("marc_uri")) != editMARC_URI->text()) return false;
    const std::pair<const char*, QLineEdit*> texts[] = {{"sync3_uri", editDoki_URI},
                                                        {"kyoiku_system_uri", editKyoikuSystem_URI},
                                                        {"versionup_sv_version_uri", editVerup_URI},
                                                        {"versionup_sv_download_uri", editVerupDownload_URI},
                                                        {"proxy_addr", editProxyAddress},
                                                        {"proxy_user", editProxyUser}};
    for (const auto& t : texts)
        if (q->str(QLatin1String(t.first)) != t.second->text()) return false;
    return q->str(QStringLiteral("proxy_port")) == portText() &&
           cfDecodeString(q->str(QStringLiteral("proxy_password"))) == editProxyPassword->text() &&
           q->i32(QStringLiteral("proxy_basic")) == (cbxProxyBasic->isChecked() ? 1 : 0) &&
           q->str(QStringLiteral("protocol")) ==
               (rbtnHTTP1_0->isChecked() ? QLatin1String("1.0") : QLatin1String("1.1")) &&
           q->i32(QStringLiteral("sync3_flag")) == (cbxUseOpalix->isChecked() ? 0 : 1);
}

void TfNetwork::btSettingClick() {
    // Empty fields are checked here because the change handlers raise no warning for them. Without
    // a proxy both may stay empty.
    if (rbtnUseProxy->isChecked()) {
        if (editProxyAddress->text().isEmpty()) {
            cfMsgBox2(this, QStringLiteral("Proxyアドレスが入力されていません。"), QStringLiteral("E"), QString(),
                      mtError, mbOK, QString());
            editProxyAddress->setFocus();
            return;
        }
        if (editProxyPort->text().isEmpty()) {
            cfMsgBox2(this, QStringLiteral("Portは1～65000の数字で入力してください。"), QStringLiteral("E"), QString(),
                      mtError, mbOK, QString());
            editProxyPort->setFocus();
            return;
        }
    }
    if (!fCheckData()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00002"), mtError, mbOK, QString());
        return;
    }
    if (!fSaveSetting()) return;
    cpSetOpaLog(this, windowTitle() +
                          cfGetMsg(QStringLiteral("I"), QStringLiteral("00015"), QStringLiteral("ネットワーク設定")));
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00015"), mtInformation, mbOK, QString(),
             QStringLiteral("ネットワーク設定"));
}

// Refuses to start while a warning is showing or a control differs from the stored row. An
// exception ends like a failed test, with the error shown first.
void TfNetwork::btTestClick() {
    if (!fCheckData()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00002"), mtError, mbOK, QString());
        return;
    }
    try {
        if (!fCheckSettingSaved()) {
            cfMsgBox2(this,
                      QStringLiteral("設定が変更されています。\n先に「設定」ボタンにより保存する必要があります。"),
                      QStringLiteral("E"), QString(), mtError, mbOK, QString());
            return;
        }
        if (fTusinTest()) {
            cpSetOpaLog(this, windowTitle() +
                                  cfGetMsg(QStringLiteral("I"), QStringLiteral("00019"), QStringLiteral("通信テスト")));
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
                     QStringLiteral("通信テスト"));
        } else {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00136"), mtInformation, mbOK, QString(),
                     QStringLiteral("通信テスト"));
        }
    } catch (const std::exception& e) {
        error(e);
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00136"), mtInformation, mbOK, QString(),
                 QStringLiteral("通信テスト"));
    }
}

void TfNetwork::memo(const QString& line) {
    // Text is inserted at the cursor, which the user may have moved by clicking into the memo, so
    // it is set to the end first.
    memTestResult->moveCursor(QTextCursor::End);
    memTestResult->insertPlainText(line + QLatin1Char('\n'));
    memTestResult->verticalScrollBar()->setValue(memTestResult->verticalScrollBar()->maximum());
}

// Copies the connection settings out of the controls, so that a request works on its own values
// while the screen stays alive. The proxy fields are filled only when the proxy is in use; TOOLi's
// settings in fTestMarc rely on that.
TNetSettings TfNetwork::settings() const {
    TNetSettings s;
    s.http10 = rbtnHTTP1_0->isChecked();
    s.useProxy = rbtnUseProxy->isChecked();
    if (s.useProxy) {
        s.proxyAddr = editProxyAddress->text();
        s.proxyPort = editProxyPort->text().toInt();
        s.proxyUser = editProxyUser->text();
        s.proxyPassword = editProxyPassword->text();
        s.proxyBasic = cbxProxyBasic->isChecked();
    }
    return s;
}

// Runs the ticked tests and returns false at the first failure, leaving out the rest. The memo is
// not cleared between runs; the dashed line separates them. Sending sync data is tried only after
// the status request was accepted.
bool TfNetwork::fTusinTest() {
    grpTestResult->show();
    memo(QString(80, QLatin1Char('-')));
    memo(QStringLiteral("通信テスト開始"));
    if (cbxKyoikuSystem->isChecked() && !fTestInternet()) return false;
    if (cbxMarcSearch->isChecked() && !fTestMarc()) return false;
    if (cbxOpalix->isChecked() && !fTestOpalix()) return false;
    if (cbxVersionUp->isChecked() && !fTestVersionUp()) return false;
    if (cbxZousyoDokiData->isChecked() && cbxZousyoDokiData->isEnabled() && (!fTestDokiData() || !fTestDokiData2()))
        return false;
    return true;
}

namespace {
QString protocolLine(const TNetSettings& s) {
    return s.http10 ? QStringLiteral(" プロトコルは HTTP 1.0です。") : QStringLiteral(" プロトコルは HTTP 1.1です。");
}
// Counts a last line without a line break as well: an empty text gives 0, a\nb gives 2 and a\nb\n
// also gives 2.
int lineCount(const QString& text) {
    if (text.isEmpty()) return 0;
    int n = int(text.count(QLatin1Char('\n')));
    if (!text.endsWith(QLatin1Char('\n'))) ++n;
    return n;
}
}  // namespace

// Runs a request under a waiting notice and hands it the flag by which it can be cancelled. The
// request should capture what it needs by value and leave the controls alone.
TNetReply TfNetwork::pRequest(const std::function<TNetReply(const int32_t*)>& request) {
    TNetReply stopped;
    stopped.error = QStringLiteral("the request was cancelled");
    // The transfer's own time-out is 60 s; the wait ends a little after it.
    return cfRunPeerCall<TNetReply>(this, QStringLiteral("通信テスト中"), 65000, request, stopped);
}

// Fetches a page and writes the start, the protocol and, on success, the number of lines received.
// The failure text is left to the caller, because the advice differs from test to test.
TNetReply TfNetwork::pGetPage(const QString& address, const QString& startLine) {
    memo(startLine);
    const TNetSettings s = settings();
    memo(protocolLine(s));
    const TNetReply r = pRequest([s, address](const int32_t* cancel) { return cfNetGet(s, address, cancel); });
    if (r.ok) {
        memo(QStringLiteral(" %1行受信しました。").arg(lineCount(r.text)));
        memo(QStringLiteral(" 受信を完了しました。"));
    }
    return r;
}

void TfNetwork::failLines(const QString& address) {
    memo(QStringLiteral(" Webのアクセスに失敗しました。"));
    memo(QStringLiteral(" ブラウザで「") + address + QStringLiteral("」が見えるか確認して下さい。"));
    memo(QStringLiteral(" 見えなかった場合はこのパソコンはインターネットに接続されていません。"));
    memo(QStringLiteral(" ネットワーク管理者にご相談ください。"));
    memo(QStringLiteral(" 見えた場合はProxy設定が間違っています。ブラウザの設定と同じものを設定してください。"));
}

// Fetches the test page. The outcome also goes to the key file of the Help section: 0 when the
// page was reached, 1 when it was not.
bool TfNetwork::fTestInternet() {
    const QString address = editKyoikuSystem_URI->text();
    const TNetReply r = pGetPage(address, QStringLiteral(" ") + address + QStringLiteral("のアクセスを開始しました。"));
    if (r.ok) {
        cfIni_WR(QStringLiteral("Help"), QStringLiteral("file"), QStringLiteral("0"), 2);
        return true;
    }
    failLines(address);
    cfIni_WR(QStringLiteral("Help"), QStringLiteral("file"), QStringLiteral("1"), 2);
    cpSetSysErrLog(this, std::runtime_error(("test page: " + r.error).toStdString()));
    return false;
}

bool TfNetwork::fTestMarc() {
    const TNetSettings s = settings();
    // Writes the advice and the log entry and returns false, so that a caller can return its
    // result directly.
    auto accessFailed = [this](const QString& why) {
        memo(QStringLiteral(" Webのアクセスに失敗しました。"));
        memo(QStringLiteral(" ネットワークで「") + editMARC_URI->text() +
             QStringLiteral(" 」へのアクセス制限が設定されている可能性があります。"));
        memo(QStringLiteral(" ネットワーク管理者にご相談ください。"));
        cpSetSysErrLog(this, std::runtime_error(("MARC service: " + why).toStdString()));
        return false;
    };
    // With an address of its own the MARC service is tested by fetching that page; otherwise a
    // search is sent to TOOLi with the library's account.
    if (mintMarcSelect != 0) {
        const QString address = editMARC_URI->text();
        const TNetReply r =
            pGetPage(address, QStringLiteral(" MARC URI「") + address + QStringLiteral("」のアクセスを開始しました。"));
        return r.ok || accessFailed(r.error);
    }
    memo(QStringLiteral(" TOOLiのアクセスを開始しました。"));
    try {
        TTOOLiSettings t;
        db::Table& lib = cfGetM_Library(true);
        t.strTOOLiUser = lib.str(QStringLiteral("marc_id"));
        t.strTOOLiPass = lib.str(QStringLiteral("marc_pass"));
        t.strProxyUse = s.useProxy ? QStringLiteral("1") : QString();
        t.strProxyAddr = s.proxyAddr;
        t.strProxyPort = QString::number(s.useProxy ? s.proxyPort : 0);
        // The credentials are passed on only when a proxy user is entered.
        if (!s.proxyUser.isEmpty()) {
            t.strProxyUser = s.proxyUser;
            t.strProxyPass = s.proxyPassword;
        }
        t.intProxyBasic = s.proxyBasic ? 1 : 0;
        t.pkg_version = cfTOOLiPkgVersion();
        const TTOOLiRetIchiran r = cfTOOLiSearchIchiran(QStringLiteral("4915512371"), 0, QString(), QString(),
                                                        QString(), QString(), QString(), 0, t);
        // The status code decides, whatever the search found. A refusal points to the account and
        // the proxy settings, while an exception is reported as a failed access.
        if (cfTOOLiCompleted(r.strStatusCode)) {
            memo(QStringLiteral(" 正常に完了しました。"));
            return true;
        }
        const QStringList lines{QStringLiteral(" TOOLiの検索ができません。以下の内容を確認してください。"),
                                QStringLiteral(" ・TOOLiユーザーIDとパスワード"), QStringLiteral(" ・プロキシ設定")};
        for (const QString& l : lines) memo(l);
        cpSetSysErrLog2(this, QStringLiteral("TOOLiネットワーク接続でエラーが発生しました。") + lines.join(QString()));
        return false;
    } catch (const std::exception& e) {
        return accessFailed(QString::fromUtf8(e.what()));
    }
}

bool TfNetwork::fTestOpalix() {
    const QString address = cfSyncCheckAddress();
    // Without a configured check page there is nothing to request, so the test fails at once with
    // its own message.
    if (address.isEmpty()) {
        memo(QStringLiteral(" ") + cfGetMsg(QStringLiteral("I"), QStringLiteral("91051")));
        cpSetSysErrLog(this, std::runtime_error("check page: no host in [Luncher] SyncCheckHost"));
        return false;
    }
    const TNetReply r = pGetPage(address, QStringLiteral(" ") + address + QStringLiteral("のアクセスを開始しました。"));
    if (r.ok) return true;
    failLines(address);
    cpSetSysErrLog(this, std::runtime_error(("check page: " + r.error).toStdString()));
    return false;
}

bool TfNetwork::fTestVersionUp() {
    memo(QStringLiteral(" 最新バージョンのチェックを開始しました。"));
    return true;
}

namespace {
void refusedLines(const std::function<void(const QString&)>& memo, const QString& address) {
    memo(QStringLiteral("　アクセスに失敗しました。"));
    memo(QStringLiteral("　ネットワークで「") + address +
         QStringLiteral("」へのアクセス制限が設定されている可能性があります。"));
    memo(QStringLiteral("　ネットワーク管理者にご相談下さい。"));
}
}  // namespace

// One sync test: its start line, the requests, and on a refusal or an error their lines.
bool TfNetwork::pSyncTest(const QString& kind, const std::function<bool(const QString&)>& run) {
    // The address is mapped for this run only; the field and the stored value stay as they are.
    const QString address = cfCurrentSyncEndpoint(editDoki_URI->text());
    try {
        memo(QStringLiteral("　同期サーバー（") + kind + QStringLiteral("）「") + address +
             QStringLiteral("」のアクセスを開始しました。"));
        // Checked before the first request, so a missing test account gets its own message and is
        // not mistaken for a refusal by the server.
        if (cfSyncTestId().isEmpty() || cfSyncTestPassword().isEmpty()) {
            memo(QStringLiteral("　") + cfGetMsg(QStringLiteral("I"), QStringLiteral("91050")));
            cpSetSysErrLog(this, std::runtime_error("sync test: no test account in [NetworkTest] ID and Password"));
            return false;
        }
        if (run(address)) return true;
        refusedLines([this](const QString& l) { memo(l); }, address);
        return false;
    } catch (const std::exception& e) {
        // Names the check page and not the sync address, as the advice asks the user to open the
        // address in a browser.
        failLines(cfSyncCheckAddress());
        error(e);
        return false;
    }
}

bool TfNetwork::fTestDokiData() {
    return pSyncTest(QStringLiteral("ステータス"), [this](const QString& address) {
        if (!fTestStat_m30(address)) return false;
        memo(QStringLiteral("　同期情報の受信を完了しました。"));
        return true;
    });
}

bool TfNetwork::fTestDokiData2() {
    return pSyncTest(QStringLiteral("送信"), [this](const QString& address) {
        // The sizes are in kilobytes and tried from the largest down; the first one accepted is
        // reported. If 2048 and 1024 are refused and 512 is accepted, the memo shows 512. The test
        // fails only when 128 is refused too.
        for (int size : {2048, 1024, 512, 256, 128}) {
            if (fTestPost_m30(address, size)) continue;  // refused: a smaller buffer
            memo(QStringLiteral("　同期情報の送信を完了しました。"));
            memo(QStringLiteral("同期バッファサイズは %1ｋＢ です。").arg(size));
            return true;
        }
        return false;
    });
}

// Step 11 asks for the status and sends nothing but the test account.
bool TfNetwork::fTestStat_m30(const QString& strArgDokiDataServerURI) {
    return fServer_Res_mxx(fTestServer_IO_m30(strArgDokiDataServerURI, 11, QString(), QString(), QString()));
}

// Returns true when the block was refused, the reverse of fTestStat_m30; the loop in
// fTestDokiData2 relies on this to go on to the next size.
bool TfNetwork::fTestPost_m30(const QString& strArgDokiDataServerURI, int TestSize) {
    const QString block = QStringLiteral("12345678901234567890123456789012");
    // The block has 32 characters, so 2048 kB takes 2048 * 1024 / 32 = 65536 repeats, 2,097,152
    // characters in all. The sizes tried are multiples of 32 bytes, so the division leaves no
    // remainder.
    const QString data = block.repeated(TestSize * 1024 / int(block.size()));
    const QString reply = fTestServer_IO_m30(strArgDokiDataServerURI, 12, QStringLiteral("&BF=%1").arg(TestSize),
                                             QStringLiteral("M30T"), fSqlStrConv1(data));
    return !fServer_Res_mxx(reply);
}

// Posts one test step and returns the reply as a single line for fServer_Res_mxx. The account's ID
// goes into the address and its password into the body. An empty PostName sends no data field.
QString TfNetwork::fTestServer_IO_m30(const QString& strArgDokiDataServerURI, int stp, const QString& url_opt,
                                      const QString& PostName, const QString& PostStr) {
    const TNetSettings s = settings();
    memo(protocolLine(s));
    // Only what the endpoint needs: the test account's password (and the test data); the
    // database server, its name and the workstation stay here.
    QByteArray body = "PW=" + QUrl::toPercentEncoding(cfSyncTestPassword());
    if (!PostName.isEmpty()) body += "&" + PostName.toUtf8() + "=" + PostStr.toUtf8();
    const QString address = cfSyncTestAddress(strArgDokiDataServerURI, stp, url_opt);
    const TNetReply r = pRequest([s, address, body](const int32_t* cancel) {
        return cfNetPost(s, address, body, "text/html; charset=utf-8", cancel);
    });
    // A failed transfer is turned into a refusal in the service's own form, so callers have one
    // kind of answer to check. For fTestDokiData2 a time-out therefore also leads to the next
    // smaller size.
    if (!r.ok) return QStringLiteral("<BODY>Sync Ng</BODY>");
    // Line breaks are removed because the acceptance phrase has to follow the BODY tag directly,
    // and the page may put it on a line of its own.
    return QString(r.text).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

}  // namespace bokla
