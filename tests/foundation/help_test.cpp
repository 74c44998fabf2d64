/*
 * Checks how a form's help page is found and shown, and also the marking of rich text and the
 * dropping of pending keys. Most help tests set the proxy row or the manual address, call
 * cpShowHelp on a form named fRental, then look at the addresses caught by the hook, the request
 * HttpPeer saw and the form's help window. An online page that answers goes to the browser; an
 * HTTP error or a dead address leads to the local PDF, and a missing or unreadable PDF to a
 * message. HelpFixture resets the shared settings these tests change.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/Help.h"
#include "foundation/HelpView.h"
#include "foundation/Scramble.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// One-request-at-a-time HTTP peer on the loopback, answering with a fixed status.
class HttpPeer {
public:
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back. Listening begins before the constructor returns, so a client that connects at
    // once is queued even if the thread has not reached accept.
    explicit HttpPeer(int status) : mStatus(status) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        ::listen(mFd, 4);
        // Started in the body and not in the initialiser list: serve() uses mMutex and mLast,
        // which are declared after mThread and would not exist yet.
        mThread = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept that serve() is blocked in; it returns a negative value and the
    // loop ends. Without that the join could wait for ever, and a thread left unjoined would end
    // the program.
    ~HttpPeer() {
        mStop = true;
        ::shutdown(mFd, SHUT_RDWR);
        ::close(mFd);
        mThread.join();
    }
    int port() const { return mPort; }
    QString lastRequest() {
        std::lock_guard<std::mutex> l(mMutex);
        return mLast;
    }

private:
    void serve() {
        while (!mStop) {
            const int c = ::accept(mFd, nullptr, nullptr);
            if (c < 0) return;
            QByteArray req;
            char buf[4096];
            // A request can arrive in pieces, so reading goes on to the blank line that ends the
            // headers. A client that hangs up earlier is recorded with what came so far.
            while (!req.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, n);
            }
            {
                // Stored before the answer goes out, so a test that has its answer also finds its
                // request in lastRequest().
                std::lock_guard<std::mutex> l(mMutex);
                mLast = QString::fromLatin1(req);
            }
            const QByteArray body("%PDF-1.4\n");
            const QByteArray resp = "HTTP/1.1 " + QByteArray::number(mStatus) +
                                    " X\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body;
            ::send(c, resp.constData(), size_t(resp.size()), 0);
            ::close(c);
        }
    }
    int mStatus;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    QString mLast;
};

// Rewrites the network row of library 001, with the password encoded, and then has it fetched
// again so that the cached settings follow the update.
void setProxy(const QString& addr, const QString& port, const QString& user, const QString& password, int basic) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("update m_network set proxy_addr = :a, proxy_port = :p, proxy_user = :u, "
                             "proxy_password = :w, proxy_basic = :b where lib_id = '001'"));
    q->bind(QStringLiteral("a"), addr);
    q->bind(QStringLiteral("p"), port);
    q->bind(QStringLiteral("u"), user);
    q->bind(QStringLiteral("w"), cfEncodeString(password));
    q->bind(QStringLiteral("b"), basic);
    q->exec();
    cfGetM_Network(true);
}

void setManualBase(const QString& base) {
    test::writeIni(QStringLiteral("[Help]\r\nManualBaseUrl=") + base + QStringLiteral("\r\n"));
}

// The local page of the form fRental: a real PDF with the text, or an empty file, which no
// reader loads.
void writeLocalPage(const QString& text) {
    QDir().mkpath(GetPath() + QStringLiteral("Help"));
    const QString file = cfHelpLocalFile(QStringLiteral("Rental"));
    QFile::remove(file);
    if (text.isEmpty()) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        return;
    }
    // The painter is declared after the writer, so it is destroyed first and ends the drawing
    // while the writer still exists; the file is complete when the function returns.
    QPdfWriter w(file);
    QPainter p(&w);
    p.drawText(QPointF(200, 200), text);
}

// The text the form's help window shows, empty when it shows none.
QString shownText(QWidget* form) {
    TfHelpView* v = cfHelpWindowOf(form);
    if (!v || !v->isVisible()) return QString();
    auto* pdf = v->findChild<QPdfView*>(QStringLiteral("pdfView"));
    if (!pdf || !pdf->document()) return QString();
    QString text;
    for (int i = 0; i < pdf->document()->pageCount(); ++i) text += pdf->document()->getAllText(i).text();
    return text.trimmed();
}

// A closed loopback port: nothing answers.
QString deadBase() {
    // The peer serves only to learn a port number to stay clear of: the result is port 1, or 2 if
    // the peer itself had 1.
    HttpPeer p(200);
    return QStringLiteral("http://127.0.0.1:%1").arg(p.port() == 1 ? 2 : 1);
}
}  // namespace

struct Opened {
    std::vector<QUrl> urls;
};

// The hook notes each address in place of opening a browser. It captures this, so TearDown has to
// clear it before the fixture is gone.
struct HelpFixture : ::testing::Test {
    Opened opened;
    void SetUp() override {
        pstrLibCode = QStringLiteral("001");
        setOpenDocumentHook([this](const QUrl& u) {
            opened.urls.push_back(u);
            return true;
        });
        // The leading minus turns the proxy off, as the proxy test below shows.
        setProxy(QString(), QStringLiteral("-0"), QString(), QString(), 0);
    }
    void TearDown() override {
        setOpenDocumentHook({});
        test::writeIni(QString());
        QFile::remove(cfHelpLocalFile(QStringLiteral("Rental")));
    }
};

TEST(Help, PageNames) {
    struct Case {
        const char* form;
        const char* page;
    };
    // One leading f or F is dropped, so fM_Use_Limit gives M_Use_Limit; TestForm begins with T and
    // stays whole.
    for (const Case& c :
         {Case{"fM_Use_Limit", "M_Use_Limit"}, Case{"FRental", "Rental"}, Case{"TestForm", "TestForm"}, Case{"", ""}})
        EXPECT_EQ(cfHelpPageName(QString::fromLatin1(c.form)), QString::fromLatin1(c.page));
}

TEST_F(HelpFixture, OnlineManualOpensInTheBrowser) {
    HttpPeer peer(200);
    // The base ends in a slash, yet the path must come out with no doubled slash at the joint.
    setManualBase(QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()));
    QWidget form;
    form.setObjectName(QStringLiteral("fRental"));
    cpShowHelp(&form);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].path(), QStringLiteral("/v7/manual/Rental.pdf"));
    EXPECT_TRUE(peer.lastRequest().startsWith(QLatin1String("GET /v7/manual/Rental.pdf HTTP/1.1")));
}

TEST_F(HelpFixture, HttpErrorFallsBackToTheLocalFile) {
    HttpPeer peer(404);
    setManualBase(QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    test::MsgRecorder rec;
    QWidget form;
    form.setObjectName(QStringLiteral("fRental"));
    cpShowHelp(&form);
    EXPECT_TRUE(opened.urls.empty());
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("ヘルプファイルが存在しません。"));

    writeLocalPage(QStringLiteral("Rental page"));
    setManualBase(deadBase());
    cpShowHelp(&form);
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_EQ(shownText(&form), QStringLiteral("Rental page"));
    EXPECT_EQ(rec.calls.size(), 1u);
}

// Without a manual address nothing goes on the network: a proxy that would see any request
// sees none, and the local page opens (or its absence is told) at once.
TEST_F(HelpFixture, NoManualAddressOpensTheLocalPageWithoutTheNetwork) {
    // One peer stands for all the cases and lastRequest() keeps what it saw, so a request made in
    // any of them also fails the cases after it.
    HttpPeer proxy(200);
    setProxy(QStringLiteral("127.0.0.1"), QString::number(proxy.port()), QString(), QString(), 0);
    struct Case {
        const char* name;
        QString ini;
    };
    const Case cases[] = {
        {"no [Help] section", QString()},
        {"an empty address", QStringLiteral("[Help]\r\nManualBaseUrl=\r\n")},
        {"blanks only", QStringLiteral("[Help]\r\nManualBaseUrl=   \r\n")},
    };
    writeLocalPage(QStringLiteral("Rental page"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        form.setObjectName(QStringLiteral("fRental"));
        test::writeIni(c.ini);
        opened.urls.clear();
        test::MsgRecorder rec;
        EXPECT_TRUE(cfHelpOnlineAddress(QStringLiteral("Rental")).isEmpty());
        cpShowHelp(&form);
        EXPECT_TRUE(opened.urls.empty());
        EXPECT_EQ(shownText(&form), QStringLiteral("Rental page"));
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_TRUE(proxy.lastRequest().isEmpty()) << proxy.lastRequest().toStdString();
    }
    // A file that is no PDF is told with the second message, and no window stays.
    writeLocalPage(QString());
    QWidget form;
    form.setObjectName(QStringLiteral("fRental"));
    test::MsgRecorder rec;
    cpShowHelp(&form);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("ヘルプファイルのオープンに失敗しました。"));
    EXPECT_EQ(cfHelpWindowOf(&form), nullptr);
}

TEST_F(HelpFixture, ProxyWithPreemptiveBasicAuthentication) {
    HttpPeer proxy(200);
    setProxy(QStringLiteral(" 127.0.0.1 "), QString::number(proxy.port()), QStringLiteral("tosho"),
             QStringLiteral("pw1"), 1);
    // Names under .invalid do not resolve, so true can only come by way of the proxy. That also
    // shows that the blanks round its address are dropped.
    EXPECT_TRUE(cfHelpOnlineReachable(QStringLiteral("http://manual.invalid/v7/manual/Rental.pdf")));
    const QString req = proxy.lastRequest();
    EXPECT_TRUE(req.startsWith(QLatin1String("GET http://manual.invalid/v7/manual/Rental.pdf"))) << req.toStdString();
    // HttpPeer is set to 200 and never asks for credentials with a 407, so the header must be
    // there unasked. The password was stored through cfEncodeString and has to come back as plain
    // pw1 before the base64 step.
    EXPECT_TRUE(
        req.contains(QLatin1String("Proxy-Authorization: Basic ") + QLatin1String(QByteArray("tosho:pw1").toBase64())));
    // A port that begins with a minus sign: no proxy, so the unknown host fails.
    setProxy(QStringLiteral("127.0.0.1"), QStringLiteral("-") + QString::number(proxy.port()), QString(), QString(), 0);
    EXPECT_FALSE(cfHelpOnlineReachable(QStringLiteral("http://manual.invalid/v7/manual/Rental.pdf")));
    setProxy(QStringLiteral("127.0.0.1"), QStringLiteral("80a"), QString(), QString(), 0);
    // A port that is no number fails the check outright. The address asked for here is a live peer
    // that would answer 200, so a fallback to a direct connection would give true.
    EXPECT_FALSE(cfHelpOnlineReachable(QStringLiteral("http://127.0.0.1:%1/x").arg(proxy.port())));
}

namespace {
struct Marked {
    int pos;
    bool bold;
    QColor fg;
    QColor bg;
};
Marked at(QTextEdit& e, int pos) {
    QTextCursor c(e.document());
    c.setPosition(pos + 1);  // the format of the character at pos
    const QTextCharFormat f = c.charFormat();
    return {pos, f.fontWeight() == QFont::Bold, f.foreground().color(), f.background().color()};
}
}  // namespace

TEST(RichEdit, HighlightEveryOccurrenceOrPart) {
    QTextEdit e;
    // 保存 stands at 1 and again at 8, SAVE covers 14 to 17 and save 21 to 24. Position 5 lies
    // between the first two matches and must stay plain.
    e.setPlainText(QStringLiteral("「保存」を押すと保存します。SAVE と save"));
    cpRichEditHighlight(&e, QStringLiteral("保存"), Qt::blue);
    EXPECT_TRUE(at(e, 1).bold);
    EXPECT_EQ(at(e, 1).fg, QColor(Qt::blue));
    EXPECT_TRUE(at(e, 8).bold);
    EXPECT_FALSE(at(e, 5).bold);
    // Not case-sensitive; only the part inside the phrase.
    cpRichEditHighlight(&e, QStringLiteral("save"), Qt::red, QStringLiteral("av"));
    EXPECT_FALSE(at(e, 14).bold);  // "S" of "SAVE"
    EXPECT_TRUE(at(e, 15).bold);
    EXPECT_FALSE(at(e, 17).bold);
    EXPECT_TRUE(at(e, 22).bold);  // "a" of "save"
    EXPECT_EQ(at(e, 22).fg, QColor(Qt::red));
    QTextEdit e2;
    e2.setPlainText(QStringLiteral("保存"));
    // The phrase is found but the part is not inside it, so nothing is marked, not even the
    // phrase.
    cpRichEditHighlight(&e2, QStringLiteral("保存"), Qt::blue, QStringLiteral("削除"));
    EXPECT_FALSE(at(e2, 0).bold);
}

TEST(RichEdit, BackColorIsCaseSensitive) {
    QTextEdit e;
    e.setPlainText(QStringLiteral("F5 f5 F5"));
    cpRichEditBackColor(&e, QStringLiteral("F5"), Qt::white, Qt::darkBlue);
    EXPECT_EQ(at(e, 0).bg, QColor(Qt::darkBlue));
    EXPECT_EQ(at(e, 0).fg, QColor(Qt::white));
    EXPECT_NE(at(e, 3).bg, QColor(Qt::darkBlue));
    EXPECT_EQ(at(e, 6).bg, QColor(Qt::darkBlue));
}

TEST(KeyBuffer, PendingKeystrokesAreThrownAway) {
    QLineEdit edit;
    edit.show();
    for (QChar ch : QStringLiteral("1234567")) {
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QString(ch)));
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QString(ch)));
    }
    // postEvent only queues, so 14 events are waiting here; without this call processEvents would
    // type 1234567 into the field.
    cpClearKeyBuffer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(edit.text().isEmpty());
    // A key that comes after the clearing must still arrive: the call drops what is waiting and
    // blocks nothing later.
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9")));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("9"));
}
