// Network settings: the warnings and the saved row, and the connection-test chain against
// loopback peers (test page, MARC service, TOOLi-S, the online catalogue's check page and
// the sync endpoint), through a Basic proxy too.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>

#include "admin/Network.h"
#include "foundation/MsgBox.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "tests/admin/AdminTest.h"
#include "tests/fakes/CheckPageFake.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/fakes/tooli/TooliFake.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A web page of three lines.
class PageFake : public fakes::FakeHttpServer {
public:
    // The listener runs from construction, so baseUrl() can be written into the settings row
    // before a screen opens.
    explicit PageFake(int status = 200) : mStatus(status) { start(); }
    // Stopped here and not left to the base class, because answer() and mStatus belong to this
    // class and are gone by the time a base destructor runs.
    ~PageFake() override { stop(); }

protected:
    // The target is ignored, so one class serves as both the test page and the MARC service. The
    // body has three line ends, which the chain test finds again in the memo as " 3行受信しました。".
    bool answer(const fakes::THttpRequest&, QByteArray& response) override {
        response = fakes::httpResponse(mStatus, "<html>\n<body>ok</body>\n</html>\n", "text/html");
        return true;
    }
    int mStatus;
};

// The sync endpoint's test scripts: the status script answers the status body; the send
// script accepts a buffer of at most maxKb kB.
class SyncFake : public fakes::FakeHttpServer {
public:
    SyncFake() { start(); }
    ~SyncFake() override { stop(); }
    // Tests assign this between runs, before the test button is clicked; maxKb is atomic.
    QByteArray statusBody = "<HTML><BODY>Sync Ok</BODY></HTML>";
    std::atomic<int> maxKb{2048};

protected:
    bool answer(const fakes::THttpRequest& r, QByteArray& response) override {
        QByteArray body;
        // The two script names are what cfSyncTestAddress() makes out of the stored endpoint:
        // dbsync4.php becomes dbsync4_m30_11.php for the status and dbsync4_m30_12.php for a send.
        if (r.target.contains("/dbsync4/dbsync4_m30_11.php?ID=")) {
            body = statusBody;
        } else if (r.target.contains("/dbsync4/dbsync4_m30_12.php?ID=")) {
            // BF has to be the last parameter, since everything behind "&BF=" is converted as one
            // number: "...&BF=256" gives 256.
            const int bf = r.target.mid(r.target.indexOf("&BF=") + 4).toInt();
            // The announced size must really arrive: for BF=256 the body needs at least 262144
            // bytes. A shorter one gets the same "Wait" as a buffer above maxKb, so the screen
            // cannot pass by just naming a size.
            const bool whole = r.body.size() >= bf * 1024;
            body = bf <= maxKb && whole ? "<BODY>Auth Ok Recv</BODY>" : "<BODY>Auth Ok Wait</BODY>";
        } else {
            // An address built wrongly ends here as a 404 instead of being taken for one of the
            // scripts.
            response = fakes::httpResponse(404, "");
            return true;
        }
        response = fakes::httpResponse(200, "<HTML>\r\n" + body + "\r\n</HTML>", "text/html");
        return true;
    }
};

// The installation's test account of the sync tests (none is built in).
const QString kAccount = QStringLiteral("[NetworkTest]\r\nID=lib4711\r\nPassword=t0ken\r\n");

// The members exist before SetUp() runs, so the check page's host is known when the settings are
// written. The snapshot is declared first and therefore destroyed last, after the fakes, the
// recorder and the screens.
class NetworkScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // With 1 the MARC test fetches the address in marc_uri. TooliSearchAsTheMarcTest sets 0,
        // which puts the TOOLi-S search in its place.
        exec(QStringLiteral("update m_library set marc_select = 1 where id = '001'"));
        writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=") + check.host() + QStringLiteral("\r\n") + kAccount);
        // Settings are cached once read, so each change of the file is followed by this, or a
        // value from an earlier test could still be used.
        cpCloseAllCaches();
    }
    void TearDown() override {
        // An empty settings file keeps the check host and the test account from reaching the next
        // test.
        writeIni(QString());
        cpCloseAllCaches();
    }
    TableSnapshot snapshot{"m_network", "m_library", "operation_log"};
    AdminScreens screens;
    MsgRecorder recorder;

public:
    // Public because the arrange functions of ChainStopsAtTheFirstFailure reach the fakes through
    // a NetworkScreen&. Access to protected members through a base reference is refused in a
    // derived test class.
    fakes::CheckPageFake check{sourceDir()};
    PageFake page;
    PageFake marc;
    SyncFake sync;

protected:
    // Points the row at the fakes with everything switched to run: HTTP 1.0, the catalogue in use
    // (sync3_flag 0) and the proxy off. A port with "-" in front means the proxy is off and the
    // number is just kept. Call it before opening the screen, which takes its fields from this
    // row.
    void storeAddresses(const QString& port = QStringLiteral("-0")) {
        exec(
            QStringLiteral(
                "update m_network set kyoiku_system_uri = '%1/test.html', marc_uri = '%2/marc', sync3_uri = '%3/dbsync4/dbsync4.php',"
                " proxy_addr = '', proxy_port = '%4', sync3_flag = 0, protocol = '1.0' where lib_id = '001'")
                .arg(page.baseUrl(), marc.baseUrl(), sync.baseUrl(), port));
    }
};

QString memoOf(Screen& s) { return s.child<QPlainTextEdit>("memTestResult")->toPlainText(); }

}  // namespace

// A plain TEST without the fixture, so it has to write the settings, drop the caches and empty the
// file again by itself.
TEST(NetworkRules, RepliesAddressesAndWarnings) {
    struct Reply {
        const char* name;
        QString text;
        bool accepted;
    } replies[] = {
        {"sync ok", "<HTML><BODY>Sync Ok</BODY>", true},
        {"received", "<BODY>Auth Ok Recv 2048</BODY>", true},
        {"received again", "<BODY>Auth Ok RRcv</BODY>", true},
        {"wait", "<BODY>Auth Ok Wait</BODY>", false},
        {"refused", "<BODY>Sync Ng</BODY>", false},
        {"no body", "Sync Ok", false},
        {"unclosed body", "<BODY>Sync Ok", false},
        {"too short", "<BODY>Sync</BODY>", false},
    };
    // The words count only inside a closed BODY: "Sync Ok" alone and a BODY without its end tag
    // are both refused. "Auth Ok" is not enough either, because "Auth Ok Wait" is the refusal that
    // makes the chain try a smaller buffer.
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fServer_Res_mxx(r.text), r.accepted);
    }
    // The five signs = < > ; & turn into their full-width forms and the letters between them stay.
    EXPECT_EQ(fSqlStrConv1(QStringLiteral("a=b<c>d;e&f")), QStringLiteral("a＝b＜c＞d；e＆f"));
    // Neither a host nor an account of the service is built in.
    writeIni(QString());
    cpCloseAllCaches();
    EXPECT_EQ(cfSyncTestId(), QString());
    EXPECT_EQ(cfSyncTestPassword(), QString());
    // With no service host in the settings there is nothing to compare with, so even an old
    // dbsync2 path is used as stored.
    EXPECT_EQ(cfCurrentSyncEndpoint(QStringLiteral("https://sync2.bokla.example/dbsync2/dbsync2.php")),
              QStringLiteral("https://sync2.bokla.example/dbsync2/dbsync2.php"));
    // The first host ends in a slash and the second does not. The addresses expected below have a
    // single slash either way.
    writeIni(
        QStringLiteral(
            "[Luncher]\r\nSyncServiceHost=https://sync.school.test/\r\nSyncServiceHost2=https://sync2.school.test\r\n") +
        kAccount);
    cpCloseAllCaches();
    // The extension is found in any letter case and replaced: dbsync4.PHP with script 12 gives
    // dbsync4_m30_12.php, then the ID from the settings, then the extra parameters unchanged.
    EXPECT_EQ(cfSyncTestAddress(QStringLiteral("https://h/dbsync4/dbsync4.PHP"), 12, QStringLiteral("&BF=256")),
              QStringLiteral("https://h/dbsync4/dbsync4_m30_12.php?ID=lib4711&BF=256"));
    // Older endpoint paths on the service's hosts become the current endpoint.
    struct Endpoint {
        const char* name;
        QString stored, used;
    } endpoints[] = {
        {"second host, oldest path", "https://sync2.school.test/dbsync2/dbsync2.php",
         "https://sync.school.test/dbsync4/dbsync4.php"},
        {"first host over http", "http://sync.school.test/dbsync3/dbsync3.php",
         "https://sync.school.test/dbsync4/dbsync4.php"},
        {"another host", "http://127.0.0.1:9/dbsync3/dbsync3.php", "http://127.0.0.1:9/dbsync3/dbsync3.php"},
        {"current path kept", "https://sync2.school.test/dbsync4/dbsync4.php",
         "https://sync2.school.test/dbsync4/dbsync4.php"},
    };
    // Host and path both decide. An old path on either service host moves to the first host over
    // https, whatever scheme was stored. The current path stays where it is, even on the second
    // host, and a foreign host is left alone even with an old path.
    for (const Endpoint& e : endpoints) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(cfCurrentSyncEndpoint(e.stored), e.used);
    }
    writeIni(QString());
    cpCloseAllCaches();
    struct Url {
        const char* name;
        QString text;
        bool warns;
    } urls[] = {{"http", "http://a/b", false},
                {"https accepted", "https://a/b", false},
                {"no scheme", "a/b", true},
                {"upper case", "HTTP://a", true},
                {"empty", "", false}};
    for (const Url& u : urls) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(cfUrlWarns(u.text), u.warns);
    }
}

TEST_F(NetworkScreen, SavesTheRowAndReopensAsSaved) {
    Screen s(707);
    ASSERT_TRUE(s.form);
    auto* f = static_cast<TfNetwork*>(s.form.get());
    f->editDoki_URI->setText(QStringLiteral("https://sync.bokla.example/dbsync4/dbsync4.php"));
    f->editMARC_URI->setText(QStringLiteral("https://marc.example/search"));
    EXPECT_TRUE(f->lblChui[1]->isHidden());
    // The proxy is switched on before its fields are filled in, because the port field is disabled
    // while it is off, as the reopened screen shows at the end.
    f->rbtnUseProxy->click();
    f->editProxyAddress->setText(QStringLiteral("proxy.school"));
    f->editProxyPort->setText(QStringLiteral("8080"));
    f->cbxProxyBasic->click();
    f->editProxyUser->setText(QStringLiteral("teacher"));
    // The quote would end an SQL literal early if it were not escaped, and the password has to
    // come back with both signs intact after reopening.
    f->editProxyPassword->setText(QStringLiteral("p'w&1"));
    f->rbtnHTTP1_1->click();
    f->btSetting->click();
    // I00015 is the message after a successful save; the refusals in the next test show an error
    // code instead.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00015"));
    // Joined into one text so that a single comparison covers seven columns. A null in one of them
    // would make the whole text null and fail the test.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select sync3_uri || ' ' || marc_uri || ' ' || proxy_addr || ' ' || proxy_port || ' ' || proxy_user"
                   " || ' ' || proxy_basic || ' ' || protocol from m_network where lib_id = '001'"))
            .toString(),
        QStringLiteral(
            "https://sync.bokla.example/dbsync4/dbsync4.php https://marc.example/search proxy.school 8080 teacher 1 1.1"));
    // The proxy password is not stored as typed.
    const QString stored =
        scalar(QStringLiteral("select proxy_password from m_network where lib_id = '001'")).toString();
    EXPECT_NE(stored, QStringLiteral("p'w&1"));
    // The stored form must be reversible, since the screen shows the password again and the proxy
    // needs it in plain form.
    EXPECT_EQ(cfDecodeString(stored), QStringLiteral("p'w&1"));
    // Off with port 80 keeps the port behind "-".
    f->editProxyPort->setText(QStringLiteral("80"));
    // One column holds both the switch and the number: "8080" is on, "-80" is off with 80
    // remembered. On reopening, "-80" selects the no-proxy button and shows 80 without the sign in
    // a disabled field.
    f->rbtnNoUseProxy->click();
    f->btSetting->click();
    EXPECT_EQ(scalar(QStringLiteral("select proxy_port from m_network where lib_id = '001'")).toString(),
              QStringLiteral("-80"));
    // Closed first, so the second screen can have its values from the saved row alone.
    s.close();
    Screen again(707);
    auto* g = static_cast<TfNetwork*>(again.form.get());
    EXPECT_TRUE(g->rbtnNoUseProxy->isChecked());
    EXPECT_EQ(g->editProxyPort->text(), QStringLiteral("80"));
    EXPECT_FALSE(g->editProxyPort->isEnabled());
    EXPECT_EQ(g->editProxyPassword->text(), QStringLiteral("p'w&1"));
}

TEST_F(NetworkScreen, BlockingWarningsRefuseSavingAndTesting) {
    // Each case fills in the form and names the code that the save button must give. I00015 means
    // the entry is let through; the others must block both saving and testing.
    struct Case {
        const char* name;
        std::function<void(TfNetwork*)> enter;
        QString code;
    } cases[] = {
        {"sync address without scheme",
         [](TfNetwork* f) { f->editDoki_URI->setText(QStringLiteral("sync.example/x.php")); }, "E00002"},
        {"cleared warning address keeps its warning",
         [](TfNetwork* f) {
             // cfUrlWarns() is false for an empty text, yet the field was wrong a moment before,
             // and clearing it does not lift the warning. The save is still refused.
             f->editMARC_URI->setText(QStringLiteral("ftp://x"));
             f->editMARC_URI->clear();
         },
         "E00002"},
        {"proxy with http://",
         [](TfNetwork* f) {
             f->rbtnUseProxy->click();
             f->editProxyAddress->setText(QStringLiteral("http://proxy"));
             f->editProxyPort->setText(QStringLiteral("8080"));
         },
         "E00002"},
        {"port 65001",
         [](TfNetwork* f) {
             f->rbtnUseProxy->click();
             f->editProxyAddress->setText(QStringLiteral("proxy"));
             // The screen's upper limit lies below TCP's own 65535, so 65001 is already too high.
             f->editProxyPort->setText(QStringLiteral("65001"));
         },
         "E00002"},
        {"port 00000",
         [](TfNetwork* f) {
             f->rbtnUseProxy->click();
             f->editProxyAddress->setText(QStringLiteral("proxy"));
             // Five digits and not empty, but the number is zero, which is no usable port.
             f->editProxyPort->setText(QStringLiteral("00000"));
         },
         "E00002"},
        {"proxy on without address", [](TfNetwork* f) { f->rbtnUseProxy->click(); }, "E"},
        {"the test page only warns", [](TfNetwork* f) { f->editKyoikuSystem_URI->setText(QStringLiteral("x")); },
         "I00015"},
        {"port not checked with the proxy off",
         [](TfNetwork* f) {
             f->rbtnNoUseProxy->click();
             // The same field with a number far above the limit saves here, because the port is
             // checked only while the proxy is on.
             f->editProxyPort->setText(QStringLiteral("99999"));
         },
         "I00015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that end in I00015 do save, so every case starts again from the same row. Its
        // empty addresses raise no warning of their own.
        exec(QStringLiteral(
            "update m_network set marc_uri = '', sync3_uri = '', proxy_addr = '', proxy_port = '-0' where lib_id = '001'"));
        // With the row just written this is "-0", so a single changed column shows up as a
        // different text after the refused save.
        const QString before =
            scalar(QStringLiteral("select proxy_port || marc_uri || sync3_uri from m_network where lib_id = '001'"))
                .toString();
        Screen s(707);
        auto* f = static_cast<TfNetwork*>(s.form.get());
        c.enter(f);
        // Cleared after the entries, so the code read next comes from the save button.
        recorder.calls.clear();
        f->btSetting->click();
        EXPECT_EQ(recorder.lastCode(), c.code);
        if (c.code != QLatin1String("I00015")) {
            EXPECT_EQ(
                scalar(QStringLiteral("select proxy_port || marc_uri || sync3_uri from m_network where lib_id = '001'"))
                    .toString(),
                before);
            recorder.calls.clear();
            f->btTest->click();
            // The result group comes into view when a chain starts; still hidden means that no
            // test was begun.
            EXPECT_TRUE(f->grpTestResult->isHidden());
        }
    }
}

TEST_F(NetworkScreen, ChainRunsEveryTestAndFindsTheBufferSize) {
    storeAddresses();
    // Sends begin at 2048 kB and halve until one is accepted, so 256 makes four sends. With the
    // status request that is five sync requests. The protocol line appears eight times in all:
    // five for these and three for the page requests before them.
    sync.maxKb = 256;
    Screen s(707);
    auto* f = static_cast<TfNetwork*>(s.form.get());
    // A changed field must be saved first.
    f->editKyoikuSystem_URI->setText(page.baseUrl() + QStringLiteral("/other.html"));
    f->btTest->click();
    EXPECT_EQ(recorder.calls.back().text,
              QStringLiteral("設定が変更されています。\n先に「設定」ボタンにより保存する必要があります。"));
    EXPECT_TRUE(f->grpTestResult->isHidden());
    // The check compares the fields with the saved values, so typing the stored address back is
    // enough and no save is needed.
    f->editKyoikuSystem_URI->setText(page.baseUrl() + QStringLiteral("/test.html"));
    f->btTest->click();
    // I00019 closes a chain that passed, I00136 one that failed.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    const QString m = memoOf(s);
    const QString endpoint = sync.baseUrl() + QStringLiteral("/dbsync4/dbsync4.php");
    EXPECT_TRUE(m.startsWith(QString(80, QLatin1Char('-')) + QStringLiteral("\n通信テスト開始\n")));
    for (const QString& line :
         {QStringLiteral(" 3行受信しました。"), QStringLiteral(" プロトコルは HTTP 1.0です。"),
          QStringLiteral(" MARC URI「") + marc.baseUrl() + QStringLiteral("/marc」のアクセスを開始しました。"),
          QStringLiteral(" 最新バージョンのチェックを開始しました。"),
          QStringLiteral("　同期情報の受信を完了しました。"), QStringLiteral("同期バッファサイズは 256ｋＢ です。")})
        EXPECT_TRUE(m.contains(line)) << line.toStdString();
    // One status request and the sends of 2048, 1024, 512 and 256 kB, each with its protocol line.
    EXPECT_EQ(m.count(QStringLiteral(" プロトコルは HTTP 1.0です。")), 3 + 5);
    const auto requests = sync.requests();
    // An ASSERT, because the first and the fifth request are read by index below.
    ASSERT_EQ(requests.size(), 5u);
    // The protocol column of the row governs what goes over the wire and not just the line in the
    // memo.
    EXPECT_EQ(requests[0].version, QByteArray("HTTP/1.0"));
    for (const auto& r : requests) {
        EXPECT_TRUE(r.target.contains("?ID=lib4711"));
        // Nothing of the installation goes out: no server, database, computer or address.
        for (const char* field : {"SV=", "DB=", "PC=", "IP="}) EXPECT_FALSE(r.body.contains(field)) << field;
        // The ID travels in the address and the password in the body, so the password does not
        // appear in the request line.
        EXPECT_TRUE(r.body.startsWith("PW=t0ken"));
    }
    // The fifth request is the send that was accepted, and its size is the one reported in the
    // memo.
    EXPECT_TRUE(requests[4].target.endsWith("&BF=256"));
    // This key is "1" after a run that could not reach the test page and "0" once that page was
    // read, even if a later step fails. The cases of ChainStopsAtTheFirstFailure show both.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Help"), QStringLiteral("file"), QString(), 1), QStringLiteral("0"));
    EXPECT_EQ(check.requests(), 1);
    // A second run appends to the memo of this opening.
    f->btTest->click();
    EXPECT_EQ(memoOf(s).count(QStringLiteral("通信テスト開始")), 2);
    Q_UNUSED(endpoint);
}

TEST_F(NetworkScreen, TestAccountComesFromTheSettings) {
    storeAddresses();
    // The check host is written again because this text replaces the whole file. Without it the
    // chain would end at the version check, before the sync endpoint.
    writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=") + check.host() +
             QStringLiteral("\r\n[NetworkTest]\r\nID=school7\r\nPassword=s&cret\r\n"));
    Screen s(707);
    auto* f = static_cast<TfNetwork*>(s.form.get());
    f->btTest->click();
    const auto requests = sync.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests[0].target.contains("?ID=school7"));
    // The body is made of form fields, where a bare "&" would begin the next field and cut the
    // password to "s". It is therefore sent as %26.
    EXPECT_TRUE(requests[0].body.startsWith("PW=s%26cret"));
    EXPECT_FALSE(requests[0].body.contains("t0ken"));
}

// Without a test account nothing goes to the sync endpoint: the memo says why and the chain fails.
TEST_F(NetworkScreen, NoTestAccountSendsNothing) {
    storeAddresses();
    // No account at all, an ID without a password and a password without an ID: half an account
    // counts as none.
    for (const QString& account : {QString(), QStringLiteral("[NetworkTest]\r\nID=lib4711\r\n"),
                                   QStringLiteral("[NetworkTest]\r\nPassword=t0ken\r\n")}) {
        SCOPED_TRACE(account.toStdString());
        writeIni(QStringLiteral("[Luncher]\r\nSyncCheckHost=") + check.host() + QStringLiteral("\r\n") + account);
        // The screen of the previous round has read the settings, so the caches must go before the
        // next one opens.
        cpCloseAllCaches();
        Screen s(707);
        auto* f = static_cast<TfNetwork*>(s.form.get());
        recorder.calls.clear();
        f->btTest->click();
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00136"));
        EXPECT_TRUE(memoOf(s).endsWith(QStringLiteral("　") + cfGetMsg(QStringLiteral("I"), QStringLiteral("91050")) +
                                       QLatin1Char('\n')))
            << memoOf(s).right(120).toStdString();
        // The fake's list grows over all rounds, so one request in any of them would be seen here.
        EXPECT_TRUE(sync.requests().empty());
    }
}

TEST_F(NetworkScreen, ChainStopsAtTheFirstFailure) {
    // The count of sync requests tells how far the chain got: 0 if it ended before the endpoint, 1
    // if the status was refused, 6 if every send was. Those are the status and the sends of 2048,
    // 1024, 512, 256 and 128 kB; a limit of 64 is below the smallest size tried.
    struct Case {
        const char* name;
        std::function<void(NetworkScreen&)> arrange;
        QString lastLine;
        int syncRequests;
        QString helpFile;
    } cases[] = {
        {"test page missing",
         [](NetworkScreen& t) {
             exec(
                 QStringLiteral("update m_network set kyoiku_system_uri = 'http://127.0.0.1:%1/x' where lib_id = '001'")
                     .arg(fakes::deadPort()));
             Q_UNUSED(t);
         },
         " 見えた場合はProxy設定が間違っています。ブラウザの設定と同じものを設定してください。", 0, "1"},
        {"status refused", [](NetworkScreen& t) { t.sync.statusBody = "<BODY>Auth Ok Wait</BODY>"; },
         "　ネットワーク管理者にご相談下さい。", 1, "0"},
        {"every buffer refused", [](NetworkScreen& t) { t.sync.maxKb = 64; }, "　ネットワーク管理者にご相談下さい。", 6,
         "0"},
        {"no online catalogue: ends after the version line",
         [](NetworkScreen&) { exec(QStringLiteral("update m_network set sync3_flag = 1 where lib_id = '001'")); },
         " 最新バージョンのチェックを開始しました。", 0, "0"},
        // No check host is built in (last: the settings stay so).
        {"no check host",
         [](NetworkScreen&) {
             // The account stays and the check host goes, so it is the version check that fails.
             // The loop does not put the host back, hence the last place in the table.
             writeIni(kAccount);
             cpCloseAllCaches();
         },
         QStringLiteral(" ") + cfGetMsg(QStringLiteral("I"), QStringLiteral("91051")), 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything goes back to a passing setup, including sync3_flag, so a case differs from it
        // just by its own arrange step. That step follows these lines and comes before the screen
        // opens.
        storeAddresses();
        sync.statusBody = "<BODY>Sync Ok</BODY>";
        sync.maxKb = 2048;
        c.arrange(*this);
        // The fake counts over the whole test, so the requests of one case are the difference.
        const size_t before = sync.requests().size();
        Screen s(707);
        auto* f = static_cast<TfNetwork*>(s.form.get());
        recorder.calls.clear();
        f->btTest->click();
        // The name is part of the logic: the case starting with "no online" is the one that passes
        // although nothing goes to the endpoint. Renaming it would turn its expected code into a
        // failure.
        const bool passed = c.syncRequests == 0 && QString::fromUtf8(c.name).startsWith(QLatin1String("no online"));
        EXPECT_EQ(recorder.lastCode(), passed ? QStringLiteral("I00019") : QStringLiteral("I00136"));
        // Comparing the end of the memo, and not just looking for the line, shows that no later
        // step wrote anything.
        EXPECT_TRUE(memoOf(s).endsWith(c.lastLine + QLatin1Char('\n'))) << memoOf(s).right(120).toStdString();
        EXPECT_EQ(int(sync.requests().size() - before), c.syncRequests);
        EXPECT_EQ(cfIni_WR(QStringLiteral("Help"), QStringLiteral("file"), QString(), 1), c.helpFile);
    }
    // These are the two sync failures and the run without the catalogue. The first case stops
    // before the check page and the last has no host to ask.
    EXPECT_EQ(check.requests(), 3);  // the three runs that reached the check page
}

TEST_F(NetworkScreen, RequestsGoThroughTheProxyWithBasic) {
    storeAddresses(QStringLiteral("0"));
    fakes::ProxyFake proxy("teacher", "pw1");
    // The port has no "-", which switches the proxy on. The password is stored encoded, in the
    // form the screen itself saves, because it is decoded before use.
    exec(QStringLiteral("update m_network set proxy_addr = '127.0.0.1', proxy_port = '%1', proxy_user = 'teacher',"
                        " proxy_password = '%2', proxy_basic = 1 where lib_id = '001'")
             .arg(proxy.port())
             .arg(cfEncodeString(QStringLiteral("pw1"))));
    Screen s(707);
    auto* f = static_cast<TfNetwork*>(s.form.get());
    f->cbxZousyoDokiData->click();  // the page tests only
    f->btTest->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019")) << memoOf(s).toStdString();
    const auto via = proxy.requests();
    ASSERT_GE(via.size(), 3u);
    EXPECT_EQ(proxy.challenges(), 0);  // credentials sent with the first request
    // A request to a proxy names the whole address in its first line, whereas a direct one carries
    // just the path. This shows that the page was really asked for through the proxy.
    EXPECT_TRUE(via[0].target.startsWith("http://127.0.0.1:"));
}

TEST_F(NetworkScreen, TooliSearchAsTheMarcTest) {
    storeAddresses();
    // The row still holds a MARC address, but with 0 the field shows the fixed TOOLi-S text and
    // cannot be edited.
    exec(QStringLiteral("update m_library set marc_select = 0 where id = '001'"));
    struct Case {
        const char* name;
        QString status;
        bool passes;
    } cases[] = {{"completed", "0", true}, {"too many hits", "1004", true}, {"refused account", "2001", false}};
    // Too many hits passes as well: the service accepted the account and ran the search, which is
    // all that a connection test has to show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<fakes::TooliFake>();
        fake->status = c.status;
        // Declared before the screen and so removed after it; the screen has this backend for its
        // whole life. A new fake per case also makes the last check count the calls of that case
        // alone.
        fakes::TooliBackendScope backend(fake);
        Screen s(707);
        auto* f = static_cast<TfNetwork*>(s.form.get());
        EXPECT_EQ(f->editMARC_URI->text(), QStringLiteral("TOOLi-S接続"));
        EXPECT_TRUE(f->editMARC_URI->isReadOnly());
        f->cbxZousyoDokiData->click();
        recorder.calls.clear();
        f->btTest->click();
        EXPECT_EQ(recorder.lastCode(), c.passes ? QStringLiteral("I00019") : QStringLiteral("I00136"));
        EXPECT_EQ(memoOf(s).contains(QStringLiteral(" 正常に完了しました。")), c.passes);
        EXPECT_EQ(memoOf(s).contains(QStringLiteral(" ・TOOLiユーザーIDとパスワード")), !c.passes);
        EXPECT_FALSE(fake->calls.empty());
    }
}

// A host that takes the connection and never answers: the screen goes on answering under
// the progress dialog, and its cancel ends the test there and then, the host still silent.
TEST_F(NetworkScreen, CancelEndsTheTestAgainstASilentHost) {
    // Closing in the destructor covers the ASSERT lines below too, which leave the test early when
    // they fail.
    struct Silent {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ~Silent() { ::close(fd); }
    } silent;
    // The port stays zero, so bind() picks a free one, and getsockname() reads back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent.fd, 4), 0);  // the system accepts; nobody reads or writes
    socklen_t len = sizeof a;
    ::getsockname(silent.fd, reinterpret_cast<sockaddr*>(&a), &len);
    storeAddresses();
    exec(QStringLiteral("update m_network set kyoiku_system_uri = 'http://127.0.0.1:%1/test.html' where lib_id = '001'")
             .arg(ntohs(a.sin_port)));
    Screen s(707);
    auto* f = static_cast<TfNetwork*>(s.form.get());
    bool cancelled = false;
    // btTest->click() does not return until the chain has ended, so the dialog can be reached only
    // from a timer running inside that call. If the screen stopped handling events while waiting,
    // the timer would not fire and the test would hang on the silent host.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* wait = qobject_cast<TfWaitMes*>(w);
            // The flag keeps later ticks from clicking again while the dialog is closing, and
            // afterwards proves that the dialog was seen at all.
            if (!wait || !wait->isVisible() || cancelled) continue;
            cancelled = true;
            // A click through the window system's queue, as the librarian's mouse gives it.
            using Async = QWindowSystemInterface::AsynchronousDelivery;
            // The event needs the button's centre twice: relative to the dialog's window and on
            // the screen.
            const QPointF at = wait->BitBtn1->mapTo(wait, QPointF(wait->BitBtn1->rect().center()));
            const QPointF global = wait->mapToGlobal(at);
            QWindow* win = wait->windowHandle();
            // Asynchronous delivery only queues the event; it is handled once the waiting code
            // processes window system events. Press and release differ in the state of the
            // buttons: left held down, then none.
            QWindowSystemInterface::handleMouseEvent<Async>(win, at, global, Qt::LeftButton, Qt::LeftButton,
                                                            QEvent::MouseButtonPress);
            QWindowSystemInterface::handleMouseEvent<Async>(win, at, global, Qt::NoButton, Qt::LeftButton,
                                                            QEvent::MouseButtonRelease);
        }
    });
    poll.start(20);
    f->btTest->click();
    EXPECT_TRUE(cancelled);
    // A cancelled test counts as a failed one and not as a run without a result.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00136"));
    EXPECT_TRUE(memoOf(s).contains(QStringLiteral(" Webのアクセスに失敗しました。")));
    EXPECT_EQ(sync.requests().size(), 0u);  // the chain stopped there
}
