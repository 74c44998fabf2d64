// The inter-library-loan test server as a program on the loopback, so that two demo schools
// on this computer can lend to each other (scripts/ill-demo starts it):
//   BoklaIllFake PORT < schools
// Each line of standard input is one school: code, password, name and reading, separated by
// TABs (passwords never on the command line). The first is the server's own account; every
// school is on the list that school.php gives. Runs until it gets SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <QByteArray>
#include <QList>
#include <memory>

#include "tests/fakes/ill/IllServerFake.h"

int main(int argc, char** argv) {
    const int port = argc == 2 ? std::atoi(argv[1]) : -1;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: BoklaIllFake PORT < schools (code TAB password TAB name TAB reading)\n");
        return 2;
    }
    QList<QList<QByteArray>> schools;
    for (std::string line; std::getline(std::cin, line);) {
        const QList<QByteArray> f = QByteArray::fromStdString(line).trimmed().split('\t');
        if (f.size() != 4 || f[0].isEmpty() || f[1].isEmpty()) {
            std::fprintf(stderr, "BoklaIllFake: a school line is code, password, name and reading, TAB-separated\n");
            return 2;
        }
        schools.append(f);
    }
    if (schools.isEmpty()) {
        std::fprintf(stderr, "BoklaIllFake: no school given\n");
        return 2;
    }
    // Blocked before the server's thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto server = std::make_unique<bokla::fakes::IllServerFake>(schools[0][0], schools[0][1], port);
    if (server->port() != port) {
        std::fprintf(stderr, "BoklaIllFake: port %d on 127.0.0.1 is taken\n", port);
        return 1;
    }
    for (int i = 0; i < schools.size(); ++i) {
        if (i > 0) server->addAccount(schools[i][0], schools[i][1]);
        server->addSchool(QByteArray::number(i + 1), schools[i][0], schools[i][2], schools[i][3]);
    }
    std::printf("BoklaIllFake: %s (%d schools); Ctrl+C ends it\n", server->url().toUtf8().constData(),
                int(schools.size()));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
