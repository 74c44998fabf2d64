/*
 * Implements the loopback peers over plain sockets, each peer with its own accept thread.
 * FakeHttpServer reads one request per connection, records it and lets the derived class's
 * answer() fill in the bytes; ProxyFake does so by relaying to another local port, while
 * SilentListener and StallingPeer keep clients waiting. readable() and sendUntilStopped() poll in
 * 50 ms slices so that a stop flag ends the wait. Teardown follows one order: set the flag, shut
 * the listening socket, join the accept thread, and only then release what that thread filled.
 */
#include "tests/fakes/FakeHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace bokla::fakes {

namespace {
// Read by listenLoopback() at bind and by baseUrl() at each call, so it is to be set before a fake
// is built and left alone while that fake is in use.
QByteArray& fakeAddress() {
    static QByteArray address = "127.0.0.1";
    return address;
}

// port goes in as the wanted number, 0 for a free one, and comes back as the bound one; on a bad
// address or a failed bind it is 0 and the result is -1.
int listenLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a fixed port be bound again while connections of an earlier run are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, fakeAddress().constData(), &a.sin_addr) != 1) {
        ::close(fd);
        port = 0;
        return -1;
    }
    a.sin_port = htons(quint16(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        port = 0;
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fd, 16);
    return fd;
}

// Waits for data; false when the stop flag is set first.
bool readable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        // A closed peer counts as readable too; the caller learns of it from recv() returning 0.
        if (r > 0) return true;
        if (r < 0) return false;
    }
    return false;
}

bool readRequest(int fd, const std::atomic<bool>& stop, THttpRequest& req) {
    QByteArray data;
    char buf[8192];
    qsizetype headEnd = -1;
    // The blank line may be split over two reads, so the whole buffer is searched each time.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (!readable(fd, stop)) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, n);
    }
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    req.version = first.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines without a name before the colon are skipped, and a repeated header keeps its last
        // value.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without the header this is 0 and the body stays empty.
    const qsizetype length = req.header("content-length").toLongLong();
    QByteArray body = data.mid(headEnd + 4);
    while (body.size() < length) {
        if (!readable(fd, stop)) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        body.append(buf, n);
    }
    req.body = body.left(length);
    req.raw = data.left(headEnd + 4) + req.body;
    return true;
}

void sendAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
    }
}
// Never blocked for good: a client that stops reading lets the stop flag be seen.
bool sendUntilStopped(int fd, const QByteArray& data, const std::atomic<bool>& stop) {
    qsizetype done = 0;
    while (done < data.size() && !stop) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) < 0 || (p.revents & (POLLERR | POLLHUP))) return false;
        if (!(p.revents & POLLOUT)) continue;
        // POLLOUT promises room for some bytes, not for all; without MSG_DONTWAIT a big block
        // could hold the thread here, away from the stop flag.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return false;
        done += n;
    }
    return done == data.size();
}
}  // namespace

QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& contentType,
                        const QByteArray& extraHeaders) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Fake\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

QByteArray percentDecode(const QByteArray& text) {
    // Done before the percent decoding, or an encoded plus would turn into a space: "a+b%2Bc"
    // becomes "a b+c".
    QByteArray plus = text;
    plus.replace('+', ' ');
    return QByteArray::fromPercentEncoding(plus);
}

QList<std::pair<QByteArray, QByteArray>> splitFields(const QByteArray& text) {
    QList<std::pair<QByteArray, QByteArray>> out;
    if (text.isEmpty()) return out;
    for (const QByteArray& f : text.split('&')) {
        // Only the first "=" divides, so "a=1=2" gives "a" and "1=2"; a field without one gets an
        // empty value. As decoding comes after the split, an encoded "&" stays in its value.
        const qsizetype eq = f.indexOf('=');
        out.append({percentDecode(eq < 0 ? f : f.left(eq)), eq < 0 ? QByteArray() : percentDecode(f.mid(eq + 1))});
    }
    return out;
}

void setFakeAddress(const QByteArray& ipv4) { fakeAddress() = ipv4; }

int deadPort() {
    int port = 0;
    const int fd = listenLoopback(port);
    ::close(fd);
    return port;
}

FakeHttpServer::FakeHttpServer(int port) : mPort(port) { mFd = listenLoopback(mPort); }

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
    mThread = std::thread([this] { serve(); });
}

void FakeHttpServer::stop() {
    // A derived destructor calls this before ~FakeHttpServer() does; the second call returns here.
    if (mStop.exchange(true)) return;
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
    if (mThread.joinable()) mThread.join();
}

QString FakeHttpServer::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(fakeAddress())).arg(mPort);
}

std::vector<THttpRequest> FakeHttpServer::requests() const {
    std::lock_guard<std::mutex> l(mMutex);
    return mRequests;
}

void FakeHttpServer::serve() {
    while (!mStop) {
        const int c = ::accept(mFd, nullptr, nullptr);
        if (c < 0) return;
        ++mConnections;
        THttpRequest req;
        if (readRequest(c, mStop, req)) {
            {
                std::lock_guard<std::mutex> l(mMutex);
                // Stored before the reply is sent, so a client that has its answer finds its
                // request in requests().
                mRequests.push_back(req);
            }
            QByteArray response;
            if (answer(req, response)) {
                sendAll(c, response);
                sendMore([this, c](const QByteArray& b) { return sendUntilStopped(c, b, mStop); });
            } else {
                // Silent: hold the connection until the client gives up.
                char buf[256];
                while (readable(c, mStop) && ::recv(c, buf, sizeof buf, 0) > 0) {}
            }
        }
        ::close(c);
    }
}

ProxyFake::ProxyFake(const QByteArray& user, const QByteArray& password)
    : mExpected(user.isEmpty() ? QByteArray() : "Basic " + (user + ':' + password).toBase64()) {
    start();
}

// Stops the thread while this part of the object still exists, since serve() calls the override of
// answer() and that reads mExpected.
ProxyFake::~ProxyFake() { stop(); }

bool ProxyFake::answer(const THttpRequest& request, QByteArray& response) {
    if (!mExpected.isEmpty() && request.header("proxy-authorization") != mExpected) {
        ++mChallenges;
        response = httpResponse(407, QByteArray(), "text/plain", "Proxy-Authenticate: Basic realm=\"fake\"\r\n");
        return true;
    }
    // Absolute form "http://127.0.0.1:port/path?query"; the path is passed on byte for byte.
    const QByteArray prefix = "http://127.0.0.1:";
    const qsizetype slash = request.target.indexOf('/', prefix.size());
    bool portOk = false;
    const int upPort = request.target.mid(prefix.size(), slash - prefix.size()).toInt(&portOk);
    if (!request.target.startsWith(prefix) || slash < 0 || !portOk) {
        response = httpResponse(403, QByteArray(), "text/plain");
        return true;
    }
    QByteArray out = request.method + ' ' + request.target.mid(slash) + ' ' + request.version + "\r\n";
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        // Keys are already lower case. Proxy credentials stay here, and the client's Connection
        // gives way to the "close" added below, which lets the upstream's close mark the end of
        // its reply.
        if (it.key().startsWith("proxy-") || it.key() == "connection") continue;
        out += it.key() + ": " + it.value() + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + request.body;
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(upPort));
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(up);
        response = httpResponse(502, QByteArray(), "text/plain");
        return true;
    }
    sendAll(up, out);
    char buf[8192];
    pollfd p{up, POLLIN, 0};
    // A peer that stays silent for long is given up.
    while (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::recv(up, buf, sizeof buf, 0);
        if (n <= 0) break;
        response.append(buf, n);
    }
    ::close(up);
    return true;
}

SilentListener::SilentListener() {
    mFd = listenLoopback(mPort);
    mThread = std::thread([this] {
        while (!mStop) {
            const int c = ::accept(mFd, nullptr, nullptr);
            if (c < 0) return;
            ++mAccepted;
            mClients.push_back(c);
        }
    });
}

SilentListener::~SilentListener() {
    mStop = true;
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
    // The accept thread fills mClients without a lock, so it must have ended before the list is
    // walked.
    mThread.join();
    for (const int c : mClients) ::close(c);
}

StallingPeer::StallingPeer(Mode mode) : mMode(mode) {
    mFd = listenLoopback(mPort);
    mThread = std::thread([this] {
        while (!mStop) {
            const int c = ::accept(mFd, nullptr, nullptr);
            if (c < 0) return;
            ++mAccepted;
            // One thread per client, so a stalled one does not keep others from being accepted.
            mClients.emplace_back([this, c] { serve(c); });
        }
    });
}

StallingPeer::~StallingPeer() {
    mStop = true;
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
    mThread.join();
    for (std::thread& t : mClients) t.join();
}

QString StallingPeer::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(fakeAddress())).arg(mPort);
}

void StallingPeer::serve(int client) {
    auto send = [this, client](const QByteArray& b) { return sendUntilStopped(client, b, mStop); };
    // The request is taken as far as it came; the answer does not wait for it.
    char buf[4096];
    if (readable(client, mStop)) (void)::recv(client, buf, sizeof buf, MSG_DONTWAIT);
    if (mMode == Trickle) {
        bool ok = send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000000\r\n\r\n");
        for (int i = 0; ok && !mStop; ++i) {
            // The text has 18 characters, so i = 18 starts again at "<".
            ok = send(QByteArray(1, "<marcsearch_block>"[i % 18]));
            // Half a second in slices of 50 ms, so that a stop is noticed between them.
            for (int w = 0; w < 10 && !mStop; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } else if (mMode == TrickleUnsized || mMode == Flood) {
        // HTTP/1.0 with no length: the body ends only when the connection closes, so the client
        // can't tell whether "status:ok" was all.
        bool ok = send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nstatus:ok\n");
        const QByteArray block = mMode == Flood ? QByteArray(64 * 1024, 'x') : QByteArray("x");
        while (ok && !mStop) {
            ok = send(block);
            if (mMode == TrickleUnsized)
                for (int w = 0; w < 5 && !mStop; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } else {
        bool ok = send("HTTP/1.0 200 OK\r\n");
        // The empty line that would end the head is never sent.
        for (qint64 i = 0; ok && !mStop; ++i)
            ok = send("X-Padding-" + QByteArray::number(i) + ": " + QByteArray(200, 'x') + "\r\n");
    }
    ::close(client);
}

}  // namespace bokla::fakes
