#pragma once
// Loopback peers for the tests of the program's HTTP clients: a small HTTP/1.x server
// that answers one connection at a time, a Basic-authentication forward proxy, and a
// listener that accepts and never answers.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bokla::fakes {

struct THttpRequest {
    QByteArray method;
    QByteArray target;                     // as sent: a path, or an absolute URI to a proxy
    QByteArray version;                    // "HTTP/1.0", "HTTP/1.1"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QByteArray raw;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A whole response with Content-Length and "Connection: close".
QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& contentType = "text/xml; charset=utf-8",
                        const QByteArray& extraHeaders = QByteArray());

// Decodes "+" and "%XX" of a query or form value.
QByteArray percentDecode(const QByteArray& text);
// Splits "a=1&b=2" into decoded names and values, in order.
QList<std::pair<QByteArray, QByteArray>> splitFields(const QByteArray& text);

// A free loopback port on which nothing listens (connections are refused).
int deadPort();

// The IPv4 address the fakes made after this call listen on and name in their addresses: the
// loopback, unless a network test puts them on its own namespace's link.
void setFakeAddress(const QByteArray& ipv4);

class FakeHttpServer {
public:
    // On a free loopback port, or on the given one (a fake run as a program).
    explicit FakeHttpServer(int port = 0);
    virtual ~FakeHttpServer();
    int port() const { return mPort; }
    QString baseUrl() const;
    std::vector<THttpRequest> requests() const;
    int connectionCount() const { return mConnections; }

protected:
    // Starts the accept loop; call at the end of the derived constructor.
    void start();
    // Stops the loop; call first in the derived destructor.
    void stop();
    // Answers one request: the bytes to send; false keeps the connection silent until
    // the client gives up.
    virtual bool answer(const THttpRequest& request, QByteArray& response) = 0;
    // Called once answer()'s bytes have gone: a peer that keeps sending writes on here until
    // send is false (the client has gone, or the server stops). Nothing more by default.
    virtual void sendMore(const std::function<bool(const QByteArray&)>& send) { (void)send; }

private:
    void serve();
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mThread;
    mutable std::mutex mMutex;
    std::vector<THttpRequest> mRequests;
};

// A forward proxy that wants Basic credentials and forwards to loopback peers only.
class ProxyFake : public FakeHttpServer {
public:
    // An empty user name lets every request through.
    ProxyFake(const QByteArray& user, const QByteArray& password);
    ~ProxyFake() override;
    int challenges() const { return mChallenges; }

protected:
    bool answer(const THttpRequest& request, QByteArray& response) override;

private:
    QByteArray mExpected;
    std::atomic<int> mChallenges{0};
};

// Accepts connections and never answers; they are held until the listener goes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return mPort; }
    int accepted() const { return mAccepted; }

private:
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mAccepted{0};
    std::thread mThread;
    std::vector<int> mClients;
};

// A peer that answers but never finishes: Trickle sends a reply's head and then one byte
// of body every half second; EndlessHeaders sends header lines as fast as they are taken;
// TrickleUnsized sends a head without a length and then one byte a quarter second; Flood a
// head without a length and then body bytes as fast as they are taken.
class StallingPeer {
public:
    enum Mode { Trickle, EndlessHeaders, TrickleUnsized, Flood };
    explicit StallingPeer(Mode mode);
    ~StallingPeer();
    int port() const { return mPort; }
    QString baseUrl() const;
    int accepted() const { return mAccepted; }

private:
    void serve(int client);
    Mode mMode;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mAccepted{0};
    std::thread mThread;
    std::vector<std::thread> mClients;
};

}  // namespace bokla::fakes
