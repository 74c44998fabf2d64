// The main application's calls: arguments from the library's settings rows.
#include <QDirIterator>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/Scramble.h"
#include "marcsearch/SorvikCall.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/marcsearch/MarcTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {
void setNetwork(const QString& uri, const QString& addr, const QString& port, const QString& user,
                const QString& password, int basic) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("update m_network set marc_uri = :m, protocol = '1.1', proxy_addr = :a, proxy_port = :p, "
                             "proxy_user = :u, proxy_password = :w, proxy_basic = :b where lib_id = '001'"));
    q->bind(QStringLiteral("m"), uri);
    q->bind(QStringLiteral("a"), addr);
    q->bind(QStringLiteral("p"), port);
    q->bind(QStringLiteral("u"), user);
    q->bind(QStringLiteral("w"), cfEncodeString(password));
    q->bind(QStringLiteral("b"), basic);
    q->exec();
}

void setLibrary(const QString& key, const QString& passwd) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("update m_library set license_key = :k, passwd = :p where id = '001'"));
    q->bind(QStringLiteral("k"), key);
    q->bind(QStringLiteral("p"), passwd);
    q->exec();
}

// Every byte the library wrote below the program folder.
QByteArray everythingWritten() {
    QByteArray all;
    QDirIterator it(homeDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) all += readFile(it.next());
    return all;
}
}  // namespace

struct SorvikCalls : SorvikFixture {
    void SetUp() override {
        SorvikFixture::SetUp();
        pstrLibCode = QStringLiteral("001");
        setLibrary(QStringLiteral("L0001"), QStringLiteral("pw"));
    }
    void TearDown() override {
        setNetwork(QString(), QString(), QStringLiteral("-0"), QString(), QString(), 0);
        setLibrary(QString(), QString());
        cfGetM_Network(true);
        cfGetM_Library(true);
        SorvikFixture::TearDown();
    }
};

TEST_F(SorvikCalls, SettingsDecideTheRoute) {
    fakes::ProxyFake proxy("proxyuser", "p&ss w");
    const QString port = QString::number(proxy.port());
    struct Case {
        const char* name;
        QString port, user, password;
        int basic;
        bool found;
        size_t proxied;
    };
    const std::vector<Case> cases{
        {"port beginning with a minus: direct", QStringLiteral("-") + port, QString(), QString(), 0, true, 0},
        {"empty port: direct", QString(), QString(), QString(), 0, true, 0},
        {"proxy with basic authentication", port, QStringLiteral(" proxyuser "), QStringLiteral("p&ss w"), 1, true, 1},
        {"proxy answering the challenge", port, QStringLiteral("proxyuser"), QStringLiteral("p&ss w"), 0, true, 2},
        {"proxy with a wrong password", port, QStringLiteral("proxyuser"), QStringLiteral("secret-Wrong"), 1, false, 1},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNetwork(service.searchUrl(), QStringLiteral(" 127.0.0.1 "), c.port, c.user, c.password, c.basic);
        const TSorvikArgs a = cfSorvikArgs();
        EXPECT_EQ(a.proxyPassword, c.port.startsWith(QLatin1Char('-')) || c.port.isEmpty() ? QString() : c.password);
        EXPECT_EQ(!cfSorvikSearchEx(QStringLiteral("9784000000001"), QString()).isEmpty(), c.found);
        EXPECT_EQ(proxy.requests().size() - before, c.proxied);
        before = proxy.requests().size();
    }
    // The failed call is logged without any secret.
    EXPECT_EQ(accessLog(), QStringList{QStringLiteral("searchDataEx Nazo ? 1")});
    const QByteArray written = everythingWritten();
    EXPECT_FALSE(written.contains("secret-Wrong"));
    EXPECT_FALSE(written.contains("p&ss w"));
}

TEST_F(SorvikCalls, TitleSearchAndLookupTakeTheLibrarysAccount) {
    setNetwork(service.searchUrl(), QString(), QStringLiteral("-0"), QString(), QString(), 0);
    const QString path = cfSorvikSearchEx2(QStringLiteral("ぐりと ぐら & なかま"));
    EXPECT_EQ(readFile(path).mid(3, 5), "<?xml");
    EXPECT_EQ(cfSorvikSearchEx3(service.lookupUrl(), QStringLiteral("9784000000001")),
              QStringLiteral("SVNO:1000001\r\n"));
    setLibrary(QStringLiteral("L0001"), QStringLiteral("other"));
    EXPECT_EQ(cfSorvikSearchEx3(service.lookupUrl(), QStringLiteral("9784000000001")), QStringLiteral("ERROR:22\r\n"));
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].field("LibraryId"), "L0001");
    EXPECT_EQ(seen[0].field("Qw1"), QStringLiteral("ぐりと ぐら & なかま").toUtf8());
    EXPECT_EQ(seen[2].field("pw"), "other");
}
