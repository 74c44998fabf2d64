/*
 * Runs a one-connection-at-a-time HTTP server on its own thread, so a test can point a client at
 * host() and then look at what it sent. The constructor loads the page, listens on a port the
 * system picks and starts serve(), which reads a request head, records it, sends what answer()
 * chooses for the mode and closes the connection. The destructor ends the loop. mLast is shared
 * under mMutex; the counter and the stop flag are atomic.
 */
#pragma once
// The online catalogue's check host on the loopback: GET "/opcheck/check.html" answers
// the canned page of tests/fakes/data/check.html; the mode stands for the other peers a
// workstation may meet instead (a captive portal's page, a redirect, a missing page).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace bokla::fakes {

class CheckPageFake {
public:
    enum Mode { Service, Portal, Redirect, Missing };
    explicit CheckPageFake(const QString& sourceDir, Mode mode = Service) : mMode(mode) {
        // The path is joined as it stands, so sourceDir must end in a slash. If the file can't be
        // opened, mPage stays empty and Service answers 200 with no body.
        QFile f(sourceDir + QStringLiteral("tests/fakes/data/check.html"));
        if (f.open(QIODevice::ReadOnly)) mPage = f.readAll();
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // sin_port was left 0, so the system chose the port at bind; it is read back here for
        // host().
        socklen_t len = sizeof a;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        ::listen(mFd, 8);
        // Started last, once the port is listening and mPage is set, since serve() uses both.
        mThread = std::thread([this] { serve(); });
    }
    ~CheckPageFake() {
        mStop = true;
        ::shutdown(mFd, SHUT_RDWR);
        ::close(mFd);
        mThread.join();
    }
    QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(mPort); }
    int requests() const { return mRequests; }
    QByteArray lastRequest() {
        std::lock_guard<std::mutex> l(mMutex);
        return mLast;
    }

private:
    QByteArray answer(const QByteArray& request) const {
        const QByteArray line = request.left(request.indexOf("\r\n"));
        // Asked directly or through a proxy (absolute address).
        const bool checkPage = line.startsWith("GET ") && line.contains("/opcheck/check.html HTTP/");
        // extra holds whole header lines, each with its own CRLF, or nothing.
        auto reply = [](const QByteArray& status, const QByteArray& extra, const QByteArray& body) {
            return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n" + extra +
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        };
        switch (mMode) {
        case Portal:
            return reply("200 OK", "", "<html><body>Please sign in to the network</body></html>");
        case Redirect:
            return reply("302 Found", "Location: http://127.0.0.1/portal\r\n", "");
        case Missing:
            return reply("404 Not Found", "", "");
        case Service:
            break;
        }
        return checkPage ? reply("200 OK", "", mPage) : reply("404 Not Found", "", "");
    }
    void serve() {
        while (!mStop) {
            const int c = ::accept(mFd, nullptr, nullptr);
            if (c < 0) return;
            QByteArray req;
            char buf[4096];
            while (!req.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, n);
            }
            {
                std::lock_guard<std::mutex> l(mMutex);
                mLast = req;
            }
            // Counted after mLast is stored and before the reply goes out, so a client that has
            // its answer finds both up to date.
            ++mRequests;
            const QByteArray resp = answer(req);
            ::send(c, resp.constData(), size_t(resp.size()), 0);
            ::close(c);
        }
    }
    Mode mMode;
    QByteArray mPage;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    std::thread mThread;
    std::mutex mMutex;
    QByteArray mLast;
};

}  // namespace bokla::fakes
