// The library's rules without a peer: request texts, route lists, the reply checks.
#include <gtest/gtest.h>

#include "marcsearch/SorvikProtocol.h"
#include "marcsearch/proxyunit.h"

using namespace bokla::sorvik;

TEST(SorvikRequest, RecordSearchQueryAndForm) {
    struct Case {
        const char* name;
        QString isbn, marcNo, pwd;
        bool post;
        QByteArray expected;  // query after "?" or the form body
    };
    const QByteArray fixed = "&Version=1.0.1&Operation=E1&Start=1&Count=99";
    const std::vector<Case> cases{
        {"ISBN wins over the MARC number, trimmed", QStringLiteral(" 9784000000001 "), QStringLiteral("1000001"),
         QStringLiteral("pw"), false, "LibraryId=L0001&LibraryPwd=pw" + fixed + "&Qc1=ISBN&Qw1=9784000000001"},
        {"blank ISBN is an ISBN search with an empty word", QStringLiteral("   "), QStringLiteral("1000001"),
         QStringLiteral("pw"), false, "LibraryId=L0001&LibraryPwd=pw" + fixed + "&Qc1=ISBN&Qw1="},
        {"empty ISBN searches the MARC number", QString(), QStringLiteral(" 1000001 "), QStringLiteral("pw"), false,
         "LibraryId=L0001&LibraryPwd=pw" + fixed + "&Qc1=SVNO&Qw1=1000001"},
        // & -> %26, # -> %23, = -> %3D, space -> +; !$'()*-.@_ stay.
        {"password with & # = and a space", QStringLiteral("1"), QString(), QStringLiteral("a&b#c=d e!$'()*-.@_~"),
         false, "LibraryId=L0001&LibraryPwd=a%26b%23c%3Dd+e!$'()*-.@_%7E" + fixed + "&Qc1=ISBN&Qw1=1"},
        // The posted values are query-encoded first, then form-encoded: % -> %25, + -> %2B, ! -> %21.
        {"form post encodes the encoded values", QStringLiteral("1"), QString(), QStringLiteral("a&b c!"), true,
         "LibraryId=L0001&LibraryPwd=a%2526b%2Bc%21" + fixed + "&Qc1=ISBN&Qw1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRequest r = cfRecordSearchRequest(QStringLiteral("http://h/s"), QStringLiteral("L0001"), c.pwd, c.isbn,
                                                 c.marcNo, c.post);
        EXPECT_EQ(r.post, c.post);
        if (c.post) {
            EXPECT_EQ(r.url, "http://h/s");
            EXPECT_EQ(r.body, c.expected);
        } else {
            EXPECT_EQ(r.url, "http://h/s?" + c.expected);
        }
    }
}

TEST(SorvikRequest, TitleSearchAndLookup) {
    const QByteArray fixed = "&Version=1.0.0&Operation=ES&Start=1&Count=300";
    EXPECT_EQ(cfTitleSearchRequest(QStringLiteral("u"), QStringLiteral("L&1"), QStringLiteral("p#"), QString()).url,
              "u?LibraryId=L%261&LibraryPwd=p%23" + fixed);
    // ぐ = E3 81 90; the blanks at both ends go, the inner ones become "+".
    EXPECT_EQ(cfTitleSearchRequest(QStringLiteral("u"), QStringLiteral("L"), QStringLiteral("p"),
                                   QStringLiteral(" ぐ ら & x "))
                  .url,
              "u?LibraryId=L&LibraryPwd=p" + fixed + "&Qc1=BNAME&Qw1=%E3%81%90+%E3%82%89+%26+x");
    const TRequest lookup = cfMarcNoLookupRequest(QStringLiteral("u"), QStringLiteral("L=1"), QStringLiteral("p&w"),
                                                  QStringLiteral("978 1"));
    EXPECT_TRUE(lookup.post);
    EXPECT_EQ(lookup.url, "u?id=L%3D1");
    EXPECT_EQ(lookup.body, "pw=p%2526w&isbn=978%2B1");
    // Library ids of the system code page: ア is 83 41 in code page 932.
    EXPECT_EQ(cfQueryEncode(cfAnsiBytes(QStringLiteral("ア"))), "%83A");
}

TEST(SorvikRoutes, ProxyListAndBypass) {
    struct Case {
        const char* name;
        QString proxy, bypass, url;
        QStringList hosts, ports;
    };
    const QString url = QStringLiteral("http://marc.sorvik.example.jp/search");
    const std::vector<Case> cases{
        {"two proxies in order",
         QStringLiteral("proxy1:8080;proxy2:3128"),
         QString(),
         url,
         {QStringLiteral("proxy1"), QStringLiteral("proxy2")},
         {QStringLiteral("8080"), QStringLiteral("3128")}},
        {"a final semicolon adds the direct route",
         QStringLiteral("proxy1:8080;"),
         QString(),
         url,
         {QStringLiteral("proxy1"), QString()},
         {QStringLiteral("8080"), QString()}},
        {"blanks separate too",
         QStringLiteral("proxy1:8080  proxy2:3128"),
         QString(),
         url,
         {QStringLiteral("proxy1"), QStringLiteral("proxy2")},
         {QStringLiteral("8080"), QStringLiteral("3128")}},
        {"an empty entry between two semicolons",
         QStringLiteral("a:1;;b:2"),
         QString(),
         url,
         {QStringLiteral("a"), QString(), QStringLiteral("b")},
         {QStringLiteral("1"), QString(), QStringLiteral("2")}},
        {"no port", QStringLiteral("proxy1"), QString(), url, {QStringLiteral("proxy1")}, {QString()}},
        {"no scheme prefix is known",
         QStringLiteral("socks=proxy:1080"),
         QString(),
         url,
         {QStringLiteral("socks=proxy")},
         {QStringLiteral("1080")}},
        {"empty list is direct whatever the bypass",
         QStringLiteral("  "),
         QStringLiteral("*"),
         url,
         {QString()},
         {QString()}},
        {"*.domain bypasses every host of it",
         QStringLiteral("proxy1:8080;proxy2:1"),
         QStringLiteral("<local>;*.example.jp"),
         url,
         {QString()},
         {QString()}},
        {"a plain word matches anywhere in the host",
         QStringLiteral("proxy1:8080"),
         QStringLiteral("sorvik"),
         url,
         {QString()},
         {QString()}},
        {"the match is case-sensitive",
         QStringLiteral("proxy1:8080"),
         QStringLiteral("SORVIK"),
         url,
         {QStringLiteral("proxy1")},
         {QStringLiteral("8080")}},
        {"a bypass entry that is no expression is passed over",
         QStringLiteral("proxy1:8080"),
         QStringLiteral("(;[x"),
         url,
         {QStringLiteral("proxy1")},
         {QStringLiteral("8080")}},
        {"an empty bypass entry bypasses nothing",
         QStringLiteral("proxy1:8080"),
         QStringLiteral("other.jp;"),
         url,
         {QStringLiteral("proxy1")},
         {QStringLiteral("8080")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList hosts{QStringLiteral("old")}, ports{QStringLiteral("old")};
        cpParseProxyList(c.proxy, c.bypass, c.url, hosts, ports);
        EXPECT_EQ(hosts, c.hosts);
        EXPECT_EQ(ports, c.ports);
    }
}

TEST(SorvikRoutes, DiscoveryModesFromTheEnvironment) {
    struct EnvGuard {
        QByteArray names[4]{"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
        QByteArray saved[4];
        bool had[4]{};
        EnvGuard() {
            for (int i = 0; i < 4; ++i) {
                had[i] = qEnvironmentVariableIsSet(names[i].constData());
                saved[i] = qgetenv(names[i].constData());
                qunsetenv(names[i].constData());
            }
        }
        ~EnvGuard() {
            for (int i = 0; i < 4; ++i)
                had[i] ? qputenv(names[i].constData(), saved[i]) : qunsetenv(names[i].constData());
        }
    } guard;
    QStringList hosts, ports;
    const QString url = QStringLiteral("http://marc.example.jp/s");
    EXPECT_FALSE(getProxyList(1, url, hosts, ports));
    EXPECT_FALSE(getProxyList(2, url, hosts, ports));
    EXPECT_TRUE(hosts.isEmpty());
    ASSERT_TRUE(getProxyList(3, url, hosts, ports));
    EXPECT_EQ(hosts, QStringList{QString()});
    // Scheme, credentials and path of the variable are not part of the route.
    qputenv("http_proxy", "http://user:secret@proxy1:8080/");
    ASSERT_TRUE(getProxyList(3, url, hosts, ports));
    EXPECT_EQ(hosts, QStringList{QStringLiteral("proxy1")});
    EXPECT_EQ(ports, QStringList{QStringLiteral("8080")});
    qputenv("no_proxy", "localhost,.example.jp");
    ASSERT_TRUE(getProxyList(3, url, hosts, ports));
    EXPECT_EQ(hosts, QStringList{QString()});
}

TEST(SorvikReply, LinesAndRecordCheck) {
    EXPECT_EQ(cfReplyLines("\xEF\xBB\xBF"
                           "a\nb\r\nc\rd"),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(cfReplyLines("a\n\nb\n"), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(cfReplyLines(QByteArray()).isEmpty());

    struct Case {
        const char* name;
        QByteArray reply;
        bool ok;
        QString status;
        int hits;
        QStringList marcNo;
    };
    const std::vector<Case> cases{
        {"status, count and codes",
         "<status>g000</status>\n<hit_count> 2 </hit_count>\n<m23_book svno=\"1\">\n"
         "<m23_code>A1</m23_code>\n<m23_code>A2</m23_code>\n<m23_book svno=\"2\"><m23_code>B1</m23_code>",
         true,
         "g000",
         2,
         {"A1", "B1"}},
        {"a code before any record is not taken",
         "<m23_code>X</m23_code>\n<m23_book svno=\"1\">\n<m23_code>A</m23_code>",
         true,
         "",
         0,
         {"A"}},
        {"a hit count that is a word fails", "<status>g000</status>\n<hit_count>one</hit_count>", false, "g000", 0, {}},
        {"a hit count closed on the next line fails", "<hit_count>3\n</hit_count>", false, "", 0, {}},
        {"nothing after a blank line is read", "<status>e1</status>\n\n<hit_count>x</hit_count>", true, "e1", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSearchData1 d;
        EXPECT_EQ(cfCheckSearchReply(cfReplyLines(c.reply), d), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(d.StatusCode, c.status);
        EXPECT_EQ(d.hitCnt, c.hits);
        EXPECT_EQ(d.MarcNo, c.marcNo);
    }
}

TEST(SorvikReply, ReplyDocument) {
    struct Case {
        const char* name;
        QByteArray reply;
        bool ok;
    };
    const std::vector<Case> cases{
        {"reply document", "<?xml version=\"1.0\"?>\n<marcsearch_block><status>g000</status></marcsearch_block>", true},
        {"root name in mixed case", "<MarcSearch_Block/>", true},
        {"an HTML page", "<html><body><status>g000</status></body></html>", false},
        {"a truncated document", "<marcsearch_block><status>g000</status><m23_book", false},
        {"plain text", "ERROR:25", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfIsReplyDocument(cfReplyLines(c.reply)), c.ok);
    }
}
