// The exports of libSorvikLink.so against the loopback fake of the MARC web service.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "tests/fakes/FakeHttp.h"
#include "tests/marcsearch/MarcTest.h"

using namespace bokla;
using namespace bokla::test;
using fakes::MarcServiceFake;
using Mode = fakes::MarcServiceFake::TMode;

namespace {
const QString kOne = QStringLiteral("9784000000001");

QByteArray fileBytes(const QString& path) { return readFile(path); }

// The saved reply: a byte-order mark, then the reply's lines each ended by CR LF.
QByteArray savedForm(const QByteArray& reply) {
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& l : sorvik::cfReplyLines(reply)) out += l.toUtf8() + "\r\n";
    return out;
}

// Proxy variables of the environment, set by a test and put back afterwards.
struct ProxyEnv {
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};
    std::vector<std::pair<bool, QByteArray>> saved;
    ProxyEnv(const QByteArray& proxy, const QByteArray& bypass) {
        for (const char* n : kNames) {
            saved.emplace_back(qEnvironmentVariableIsSet(n), qgetenv(n));
            qunsetenv(n);
        }
        if (!proxy.isEmpty()) qputenv("http_proxy", proxy);
        if (!bypass.isEmpty()) qputenv("no_proxy", bypass);
    }
    ~ProxyEnv() {
        for (size_t i = 0; i < saved.size(); ++i)
            saved[i].first ? qputenv(kNames[i], saved[i].second) : qunsetenv(kNames[i]);
    }
};
}  // namespace

using SorvikExports = SorvikFixture;

TEST_F(SorvikExports, DirectRecordSearchSavesTheReply) {
    const QString path = callEx(direct(), kOne);
    ASSERT_EQ(path, sorvik::cfReplyFilePath());
    EXPECT_TRUE(
        path.endsWith(QStringLiteral("/tmp/") + QFileInfo(path).dir().dirName() + QStringLiteral("/marc_log.txt")));
    EXPECT_EQ(fileBytes(path), savedForm(MarcServiceFake::canned(QStringLiteral("isbn-9784000000001.xml"))));
    // Successful calls leave no log entry.
    EXPECT_TRUE(accessLog().isEmpty());
    // The second reply replaces the first under the same path.
    EXPECT_EQ(callEx(direct(), QString(), QStringLiteral("1000001")), path);
    EXPECT_EQ(callEx(direct(), QStringLiteral("9784000000002")), path);
    EXPECT_EQ(fileBytes(path), savedForm(MarcServiceFake::canned(QStringLiteral("isbn-9784000000002.xml"))));
    // A reply with a byte-order mark, CR line ends and capitals is saved in the same form.
    EXPECT_EQ(callEx(direct(), QStringLiteral("9784000000004")), path);
    EXPECT_EQ(fileBytes(path), savedForm(MarcServiceFake::canned(QStringLiteral("isbn-9784000000004.xml"))));
    EXPECT_EQ(getErrMsg(u(QStringLiteral("E0001")))[0], u'\0');
    EXPECT_EQ(getErrMsg(nullptr)[0], u'\0');
}

TEST_F(SorvikExports, Routes) {
    fakes::ProxyFake proxy("proxyuser", "p@ss:wd");
    struct Case {
        const char* name;
        QString protocol, use, host, port, user, password, basic;
        bool plain;
        bool found;
        int challenges;
        QStringList log;
    };
    const QString ph = QStringLiteral("127.0.0.1");
    const QString pp = QString::number(proxy.port());
    const QString dead = QString::number(fakes::deadPort());
    const QString u1 = QStringLiteral("proxyuser"), pw = QStringLiteral("p@ss:wd"), one = QStringLiteral("1"),
                  zero = QStringLiteral("0"), v11 = QStringLiteral("1.1");
    const std::vector<Case> cases{
        {"direct: host, port and credentials are not read", v11, zero, ph, dead, u1, pw, one, false, true, 0, {}},
        {"proxy, basic at once", v11, one, ph, pp, u1, pw, one, false, true, 0, {}},
        {"proxy, credentials after the challenge", v11, one, ph, pp, u1, pw, zero, false, true, 1, {}},
        {"proxy over HTTP/1.0", QStringLiteral("1.0"), one, ph, pp, u1, pw, one, false, true, 0, {}},
        {"proxy, wrong password",
         v11,
         one,
         ph,
         pp,
         u1,
         QStringLiteral("wrong"),
         one,
         false,
         false,
         1,
         {"searchDataEx Nazo ? 1"}},
        {"proxy, no user name", v11, one, ph, pp, QString(), pw, one, false, false, 1, {"searchDataEx Nazo ? 1"}},
        {"the plain form has no credentials", v11, one, ph, pp, u1, pw, one, true, false, 1, {"searchData Nazo ? 1"}},
        {"proxy port that is no number",
         v11,
         one,
         ph,
         QStringLiteral("80a"),
         u1,
         pw,
         one,
         false,
         false,
         0,
         {"searchDataEx Nazo ? 1"}},
        {"proxy that refuses", v11, one, ph, dead, u1, pw, one, false, false, 0, {"searchDataEx Error 1"}},
    };
    int challengesBefore = 0;
    size_t proxied = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        TArgs a = direct();
        a.protocol = c.protocol;
        a.use = c.use;
        a.host = c.host;
        a.port = c.port;
        a.user = c.user;
        a.password = c.password;
        a.basic = c.basic;
        const size_t servedBefore = service.seen().size();
        const QString r = c.plain ? callPlain(a, kOne) : callEx(a, kOne);
        EXPECT_EQ(!r.isEmpty(), c.found);
        EXPECT_EQ(service.seen().size() - servedBefore, c.found ? 1u : 0u);
        EXPECT_EQ(proxy.challenges() - challengesBefore, c.challenges);
        challengesBefore = proxy.challenges();
        EXPECT_EQ(accessLog(), c.log);
        const auto seen = proxy.requests();
        if (c.found && c.use == one) {
            ASSERT_GT(seen.size(), proxied);
            const fakes::THttpRequest& last = seen.back();
            EXPECT_EQ(last.version, c.protocol == v11 ? "HTTP/1.1" : "HTTP/1.0");
            EXPECT_EQ(last.header("connection"), "Keep-Alive");
            EXPECT_EQ(last.header("proxy-connection"), "Keep-Alive");
            EXPECT_EQ(last.header("proxy-authorization"), "Basic " + QByteArray("proxyuser:p@ss:wd").toBase64());
        }
        if (c.use == zero) EXPECT_EQ(seen.size(), proxied);
        proxied = seen.size();
    }
}

TEST_F(SorvikExports, DiscoveredRoutes) {
    fakes::ProxyFake open{QByteArray(), QByteArray()};
    fakes::ProxyFake guarded("u", "p");
    const QByteArray dead = "127.0.0.1:" + QByteArray::number(fakes::deadPort());
    struct Case {
        const char* name;
        QByteArray proxy, bypass;
        bool found;
        QStringList log;
    };
    const std::vector<Case> cases{
        {"no proxy set: one direct route", QByteArray(), QByteArray(), true, {}},
        {"\"proxy:port;\" is two routes, the second direct",
         dead + ";",
         QByteArray(),
         true,
         {"searchDataEx Error 0-1"}},
        {"a discovered proxy is used without credentials",
         "http://127.0.0.1:" + QByteArray::number(guarded.port()),
         QByteArray(),
         false,
         {"searchDataEx Nazo ? 0-1"}},
        {"a discovered proxy that wants none",
         "http://127.0.0.1:" + QByteArray::number(open.port()) + "/",
         QByteArray(),
         true,
         {}},
        {"the bypass list makes the route direct", dead, "localhost,127.0.0.1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        ProxyEnv env(c.proxy, c.bypass);
        TArgs a = direct();
        a.mode = 1;
        a.user = QStringLiteral("u");
        a.password = QStringLiteral("p");
        a.basic = QStringLiteral("1");
        EXPECT_EQ(!callEx(a, kOne).isEmpty(), c.found);
        EXPECT_EQ(accessLog(), c.log);
    }
    EXPECT_EQ(open.requests().size(), 1u);
    ASSERT_EQ(guarded.requests().size(), 1u);
    EXPECT_TRUE(guarded.requests()[0].header("proxy-authorization").isEmpty());
}

TEST_F(SorvikExports, TimeOutsAreRetriedOnTheRoute) {
    // The silent attempts are meant to time out: the shortest read time-out will do.
    writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=1\r\n"));
    service.queue(Mode::Silent, 4);
    EXPECT_FALSE(callEx(direct(), kOne).isEmpty());
    EXPECT_EQ(accessLog(), (QStringList{"searchDataEx TimeOut Retry 1", "searchDataEx TimeOut Retry 2",
                                        "searchDataEx TimeOut Retry 3", "searchDataEx TimeOut Retry 4"}));
    EXPECT_EQ(service.connectionCount(), 5);
}

TEST_F(SorvikExports, DiscoveredRouteTimeOutsCarryTheRouteIndex) {
    ProxyEnv env{QByteArray(), QByteArray()};
    writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=1\r\n"));
    service.queue(Mode::Silent, 2);
    TArgs a = direct();
    a.mode = 1;
    EXPECT_FALSE(callEx(a, kOne).isEmpty());
    EXPECT_EQ(accessLog(), (QStringList{"searchDataEx TimeOut Retry 0-1", "searchDataEx TimeOut Retry 0-2"}));
}

TEST_F(SorvikExports, FiveTimeOutsGiveUp) {
    // Every attempt is meant to time out: the shortest read time-out will do.
    writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=1\r\n"));
    fakes::SilentListener silent;
    TArgs a = direct();
    a.url = QStringLiteral("http://127.0.0.1:%1/marc/search").arg(silent.port());
    writeFile(sorvik::cfReplyFilePath(), "older reply");
    EXPECT_TRUE(callEx2(a, QStringLiteral("ぐら")).isEmpty());
    EXPECT_EQ(silent.accepted(), 5);
    QStringList expected;
    for (int n = 1; n <= 5; ++n) expected << QStringLiteral("searchDataEx2 TimeOut Retry %1").arg(n);
    EXPECT_EQ(accessLog(), expected);
    // An older reply file stays as it was.
    EXPECT_EQ(readFile(sorvik::cfReplyFilePath()), "older reply");
}

TEST_F(SorvikExports, RefusedConnectionGivesUpAtOnce) {
    TArgs a = direct();
    a.url = QStringLiteral("http://127.0.0.1:%1/marc/search").arg(fakes::deadPort());
    EXPECT_TRUE(callEx3(a, kOne).isEmpty());
    EXPECT_EQ(accessLog(), QStringList{QStringLiteral("searchDataEx3 Error 1")});
}

TEST_F(SorvikExports, RepliesThatAreNoAnswer) {
    struct Case {
        const char* name;
        Mode mode;
        QString isbn;
        bool saved;
    };
    const std::vector<Case> cases{
        {"server error status", Mode::ServerError, kOne, false},
        {"an HTML page", Mode::HtmlPage, kOne, false},
        {"body shorter than its length", Mode::Truncated, kOne, false},
        {"body cut without a length", Mode::TruncatedNoLength, kOne, false},
        {"a reply far larger than any reply document", Mode::Oversized, kOne, false},
        {"hit count that is a word", Mode::Normal, QStringLiteral("9784000000009"), false},
        {"a blank line ends the check", Mode::Normal, QStringLiteral("9784000000003"), true},
        {"no hit is an answer", Mode::Normal, QStringLiteral("9784000000000"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        QFile::remove(sorvik::cfReplyFilePath());
        service.queue(c.mode);
        const QString r = callEx(direct(), c.isbn);
        EXPECT_EQ(!r.isEmpty(), c.saved);
        EXPECT_EQ(QFile::exists(sorvik::cfReplyFilePath()), c.saved);
        EXPECT_EQ(accessLog(), c.saved ? QStringList() : QStringList{QStringLiteral("searchDataEx Nazo ? 1")});
    }
    // The title search has no count check, but an HTML page is still no reply.
    service.queue(Mode::HtmlPage);
    EXPECT_TRUE(callEx2(direct(), QStringLiteral("ぐら")).isEmpty());
}

TEST_F(SorvikExports, ServiceErrorReplyIsHandedOver) {
    TArgs a = direct();
    a.pwd = QStringLiteral("other");
    const QString path = callEx(a, kOne);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(readFile(path), savedForm(MarcServiceFake::canned(QStringLiteral("error-auth.xml"))));
    a.url = service.lookupUrl();
    EXPECT_EQ(callEx3(a, kOne), QStringLiteral("ERROR:22\r\n"));
}

TEST_F(SorvikExports, RequestEncodingReachesTheService) {
    fakes::MarcServiceFake odd("L&01", "p&w#d=1 +%");
    TArgs a;
    a.url = odd.searchUrl();
    a.id = QStringLiteral("L&01");
    a.pwd = QStringLiteral("p&w#d=1 +%");
    EXPECT_FALSE(callEx(a, QStringLiteral(" 9784000000001 ")).isEmpty());
    EXPECT_FALSE(callPlain(a, QString(), QStringLiteral("1000001")).isEmpty());
    EXPECT_FALSE(callEx(a, QStringLiteral("   "), QStringLiteral("1000001")).isEmpty());
    EXPECT_FALSE(callEx2(a, QString()).isEmpty());
    const QString title = QStringLiteral("  ぐりと ぐら & なかま ");
    const QString titlePath = callEx2(a, title);
    a.url = odd.lookupUrl();
    EXPECT_EQ(callEx3(a, kOne), QStringLiteral("SVNO:1000001\r\n"));

    const auto seen = odd.seen();
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.field(s.path == "/marc/svno" ? "id" : "LibraryId"), "L&01");
        EXPECT_EQ(s.field(s.path == "/marc/svno" ? "pw" : "LibraryPwd"), "p&w#d=1 +%");
    }
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].field("Qc1"), "ISBN");
    EXPECT_EQ(seen[0].field("Qw1"), "9784000000001");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].field("Qc1"), "SVNO");
    EXPECT_EQ(seen[1].field("Qw1"), "1000001");
    // A blank ISBN is an ISBN search with an empty word: the service finds nothing.
    EXPECT_EQ(seen[2].field("Qc1"), "ISBN");
    EXPECT_TRUE(seen[2].has("Qw1") && seen[2].field("Qw1").isEmpty());
    EXPECT_FALSE(seen[3].has("Qc1") || seen[3].has("Qw1"));
    EXPECT_EQ(seen[4].field("Qw1"), title.trimmed().toUtf8());
    EXPECT_EQ(readFile(titlePath), savedForm(MarcServiceFake::canned(QStringLiteral("title-guri.xml"))));
    EXPECT_EQ(seen[5].method, "POST");
    EXPECT_EQ(seen[5].field("isbn"), kOne.toUtf8());
    // The raw bytes: the space of a title is "+", its "&" and the UTF-8 bytes are "%" codes.
    EXPECT_TRUE(odd.requests()[4].target.endsWith("&Qc1=BNAME&Qw1=%E3%81%90%E3%82%8A%E3%81%A8+%E3%81%90%E3%82%89+%26+"
                                                  "%E3%81%AA%E3%81%8B%E3%81%BE"));
}

TEST_F(SorvikExports, NullTextsAreEmpty) {
    const QString url = service.searchUrl();
    const QString id = QStringLiteral("L0001"), pwd = QStringLiteral("pw");
    const QString r = q(searchDataEx(u(url), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u(id),
                                     u(pwd), nullptr, nullptr, nullptr));
    ASSERT_FALSE(r.isEmpty());
    ASSERT_FALSE(service.seen().empty());
    EXPECT_EQ(service.seen().back().field("Qc1"), "SVNO");
    EXPECT_EQ(service.requests().back().version, "HTTP/1.0");
}

TEST_F(SorvikExports, ReplyFolderIsTheUsersOwn) {
    const QString dir = QFileInfo(sorvik::cfReplyFilePath()).path();
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    ASSERT_FALSE(callEx(direct(), kOne).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in the folder's place is not followed.
    const QString elsewhere = homeDir() + QStringLiteral("elsewhere");
    QDir().mkpath(elsewhere);
    QDir(dir).removeRecursively();
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(dir).constData()), 0);
    EXPECT_TRUE(callEx(direct(), kOne).isEmpty());
    EXPECT_EQ(accessLog(), QStringList{QStringLiteral("searchDataEx Nazo ? 1")});
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    ::unlink(QFile::encodeName(dir).constData());
}

TEST_F(SorvikExports, AccessLogKeepsItsEncoding) {
    TArgs a = direct();
    a.url = QStringLiteral("http://127.0.0.1:%1/x").arg(fakes::deadPort());
    const QString path = sorvik::cfAccessLogPath(QDate::currentDate());
    writeFile(path, "\xEF\xBB\xBF"
                    "2026/01/01 00:00:00: 前の行\r\n");
    callEx(a, kOne);
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                 "2026/01/01 00:00:00: 前の行\r\n"));
    EXPECT_TRUE(bytes.endsWith(": searchDataEx Error 1\r\n"));
    // Without the switch file nothing is written.
    QFile::remove(homeDir() + QStringLiteral("SorvikAccess.txt"));
    clearLog();
    callEx(a, kOne);
    EXPECT_FALSE(QFile::exists(path));
}
