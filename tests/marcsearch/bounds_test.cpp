// Peers that never finish: a silent one, one that trickles a byte every half second, one
// that sends headers without end. Every call ends within its bound, and a cancel ends it
// at once, from the calling thread's flag or from the progress dialog's button.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/WaitMes.h"
#include "marcsearch/PeerCall.h"
#include "marcsearch/ReplyBounds.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/marcsearch/MarcTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {
const QString kIsbn = QStringLiteral("9784000000001");

struct Peer {
    const char* name;
    std::function<std::unique_ptr<void, void (*)(void*)>(QString& url)> start;
};

template <class P>
std::unique_ptr<void, void (*)(void*)> own(P* p) {
    return {p, [](void* v) { delete static_cast<P*>(v); }};
}

std::vector<Peer> peers() {
    return {
        {"a service that answers nothing",
         [](QString& url) {
             auto* p = new fakes::SilentListener;
             url = QStringLiteral("http://127.0.0.1:%1/marc/search").arg(p->port());
             return own(p);
         }},
        {"a service that trickles one byte every half second",
         [](QString& url) {
             auto* p = new fakes::StallingPeer(fakes::StallingPeer::Trickle);
             url = p->baseUrl() + QStringLiteral("/marc/search");
             return own(p);
         }},
        {"a service that sends endless headers",
         [](QString& url) {
             auto* p = new fakes::StallingPeer(fakes::StallingPeer::EndlessHeaders);
             url = p->baseUrl() + QStringLiteral("/marc/search");
             return own(p);
         }},
    };
}
}  // namespace

TEST_F(SorvikFixture, EveryCallEndsWithinItsBound) {
    // One second per attempt, two for the whole plan: the plan's bound cuts the attempts.
    writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=1\r\nReadTimeout=1\r\nTryTimeout=1\r\nTotalTimeout=2\r\n"));
    for (const Peer& p : peers()) {
        SCOPED_TRACE(p.name);
        TArgs a;
        const auto peer = p.start(a.url);
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(callEx(a, kIsbn).isEmpty());
        EXPECT_TRUE(callEx2(a, QStringLiteral("ぐりとぐら")).isEmpty());
        EXPECT_TRUE(callEx3(a, kIsbn).isEmpty());
        // Three calls of at most two seconds each, with room for a loaded machine.
        EXPECT_LT(t.elapsed(), 3 * 2000 + 4000);
        EXPECT_FALSE(accessLog().isEmpty());
        clearLog();
    }
    // Without settings a silent service holds a call under 30 s in all.
    writeIni(QString());
    const sorvik::TSorvikBounds b = sorvik::cfSorvikBounds();
    EXPECT_LT(b.totalSec, 30);
    EXPECT_LE(b.trySec, b.totalSec);
    EXPECT_LT(cfSorvikCallBoundMs(), 30000);
}

TEST_F(SorvikFixture, TheCancelFlagEndsACallAtOnce) {
    writeIni(QString());  // the defaults: 25 s for the plan
    for (const Peer& p : peers()) {
        SCOPED_TRACE(p.name);
        TArgs a;
        const auto peer = p.start(a.url);
        int32_t flag = 0;
        std::thread canceller([&flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
        });
        QElapsedTimer t;
        t.start();
        sorvikSetCancelFlag(&flag);
        EXPECT_TRUE(callEx(a, kIsbn).isEmpty());
        sorvikSetCancelFlag(nullptr);
        canceller.join();
        EXPECT_LT(t.elapsed(), 5000);
    }
}

// The screen's side: the call runs on a worker, the progress dialog shows with its cancel
// button, and a click on it gives the screen back at once.
TEST_F(SorvikFixture, TheProgressDialogsCancelGivesTheScreenBack) {
    writeIni(QString());
    fakes::StallingPeer peer(fakes::StallingPeer::Trickle);
    TArgs a;
    a.url = peer.baseUrl() + QStringLiteral("/marc/search");
    bool dialogSeen = false;
    // The cancel is clicked once the dialog shows it, however late that is.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* wait = qobject_cast<TfWaitMes*>(w);
            if (!wait || !wait->isVisible() || !wait->BitBtn1->isVisible()) continue;
            dialogSeen = true;
            poll.stop();
            wait->BitBtn1->click();
        }
    });
    poll.start();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const QString r = cfRunPeerCall<QString>(
        nullptr, QStringLiteral("検索中"), cfSorvikCallBoundMs(),
        [a, ended](const int32_t* cancel) {
            sorvikSetCancelFlag(cancel);
            const QString got = callEx(a, kIsbn);
            sorvikSetCancelFlag(nullptr);
            *ended = true;
            return got;
        },
        QStringLiteral("stopped"));
    poll.stop();
    EXPECT_EQ(r, QStringLiteral("stopped"));
    EXPECT_TRUE(dialogSeen);
    // The worker's own call ends too, through the flag.
    for (int i = 0; i < 1200 && !*ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(*ended);
    // A quick call shows no dialog and gives its result.
    EXPECT_EQ(cfRunPeerCall<int>(nullptr, QStringLiteral("検索中"), 1000, [](const int32_t*) { return 7; }), 7);
}

// A reply nested or grown past what a record needs is refused before any document is built.
TEST(ReplyBounds, DeepOrLargeRepliesAreRefused) {
    QString deep = QStringLiteral("<marcsearch_block>");
    for (int i = 0; i < 200000; ++i) deep += QStringLiteral("<a>");
    for (int i = 0; i < 200000; ++i) deep += QStringLiteral("</a>");
    deep += QStringLiteral("</marcsearch_block>");
    struct Case {
        const char* name;
        QString text;
        bool refused;
    } cases[] = {
        {"a record",
         QStringLiteral(
             "<marcsearch_block><status>g000</status><m23_book><m23_title>x</m23_title></m23_book></marcsearch_block>"),
         false},
        {"200,000 nested elements", deep, true},
        {"200,001 flat elements",
         QStringLiteral("<r>") + QStringLiteral("<a/>").repeated(200000) + QStringLiteral("</r>"), true},
        {"more than 8 M characters",
         QStringLiteral("<r>") + QString(8 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("</r>"), true},
        {"no XML at all", QStringLiteral("not a document"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!cfReplyOverBounds(c.text).isEmpty(), c.refused);
        EXPECT_EQ(sorvik::cfIsReplyDocument(QStringList{c.text}),
                  !c.refused && c.text.startsWith(QLatin1String("<marcsearch")));
    }
}
