/*
 * A background thread runs a poll loop that accepts clients, opens a matching loopback connection
 * to the target port for each and copies bytes both ways. restore() opens the listening socket and
 * a wake pipe and hands the listener to that thread, which alone touches the relayed sockets;
 * cut() wakes the thread through the pipe and joins it. Whether the relay is running is judged by
 * mThread.joinable() alone, so cut() and restore() belong on one controlling thread.
 */
#pragma once
// A TCP relay on loopback in front of the test server: the program's connection goes
// through it, and the test cuts the link (every relayed connection closed, new ones
// refused) and brings it back on the same port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bokla::test {

class LinkRelay {
public:
    explicit LinkRelay(int targetPort) : mTarget(targetPort) { restore(); }
    ~LinkRelay() { cut(); }
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    int port() const { return mPort; }

    void cut() {
        if (!mThread.joinable()) return;
        const char c = 0;
        (void)!::write(mWake[1], &c, 1);
        mThread.join();
        ::close(mWake[0]);
        ::close(mWake[1]);
    }

    void restore() {
        if (mThread.joinable()) return;
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Connections closed by cut() can linger on the port, and without this option they could
        // make the next bind to it fail.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // mPort is 0 the first time, so the system picks a free port; the number read back below
        // is bound again after a cut, which keeps port() valid.
        sockaddr_in a = loopback(mPort);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0) {
            ::close(listener);
            throw std::runtime_error("relay: cannot listen");
        }
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        if (::pipe(mWake) != 0) throw std::runtime_error("relay: no pipe");
        mThread = std::thread([this, listener] { run(listener); });
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void run(int listener) {
        std::vector<int> fds;  // pairs: client, server
        for (;;) {
            std::vector<pollfd> p{{mWake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            // The pipe is looked at before any traffic, so a cut drops whatever is still waiting
            // to be relayed.
            if (p[0].revents) break;
            if (p[1].revents & POLLIN) {
                const int client = ::accept(listener, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a = loopback(mTarget);
                if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    fds.push_back(client);
                    fds.push_back(server);
                } else {
                    if (client >= 0) ::close(client);
                    ::close(server);
                }
            }
            std::vector<size_t> dead;
            // p was built before the accept above, so p[i] matches fds[i - 2] and a pair just
            // added waits for the next poll.
            for (size_t i = 2; i < p.size(); ++i) {
                if (!p[i].revents) continue;
                const size_t k = i - 2;
                // The two ends of a pair are neighbours, so flipping the lowest bit finds the
                // other one: 4 gives 5, and 5 gives 4.
                const int peer = fds[k ^ 1];
                char buf[65536];
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                bool ok = n > 0;
                for (ssize_t off = 0; ok && off < n;) {
                    const ssize_t w = ::send(peer, buf + off, size_t(n - off), MSG_NOSIGNAL);
                    ok = w > 0;
                    off += w;
                }
                if (!ok) dead.push_back(k & ~size_t(1));
            }
            for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
                // Both ends may fail in one round and list their pair twice; the -1 marks keep the
                // descriptors from being closed a second time.
                if (*it + 1 >= fds.size() || fds[*it] < 0) continue;
                ::close(fds[*it]);
                ::close(fds[*it + 1]);
                fds[*it] = fds[*it + 1] = -1;
            }
            std::vector<int> alive;
            for (int fd : fds)
                if (fd >= 0) alive.push_back(fd);
            fds.swap(alive);
        }
        for (int fd : fds) ::close(fd);
        ::close(listener);
    }

    int mTarget;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

}  // namespace bokla::test
