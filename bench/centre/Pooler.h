#pragma once
// pgbouncer in front of the private server, on the loopback, with a configuration of its own
// in a temporary folder (session pooling: the program keeps prepared statements on its
// connection). Stopped and its folder removed with the object.
#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

#include "foundation/Func2.h"
#include "foundation/db/Connection.h"

namespace bokla::bench {

// The first port from `from` on that nobody listens on at the loopback (other test clusters
// of the same machine pick theirs at random).
inline int freeLoopbackPort(int from) {
    for (int port = from; port < from + 200; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        ::close(fd);
        if (!taken) return port;
    }
    return from;
}

class Pooler {
public:
    Pooler(int serverPort, int port, const QString& user, const QString& password) : mPort(port) {
        if (!mDir.isValid()) throw std::runtime_error("pooler: no temporary folder");
        // pgbouncer refuses to run as root: it runs as the server's user then.
        const bool root = ::geteuid() == 0;
        const passwd* pg = root ? ::getpwnam("postgres") : nullptr;
        if (root && !pg) throw std::runtime_error("pooler: no user postgres to run pgbouncer");
        const QString ini = mDir.filePath(QStringLiteral("pgbouncer.ini"));
        const QString users = mDir.filePath(QStringLiteral("userlist.txt"));
        auto quoted = [](QString v) {
            return QLatin1Char('"') + v.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        };
        write(users, quoted(user) + QLatin1Char(' ') + quoted(password) + QLatin1Char('\n'));
        write(ini, QStringLiteral("[databases]\n"
                                  "* = host=127.0.0.1 port=%1\n"
                                  "[pgbouncer]\n"
                                  "listen_addr = 127.0.0.1\n"
                                  "listen_port = %2\n"
                                  "unix_socket_dir =\n"
                                  "auth_type = scram-sha-256\n"
                                  "auth_file = %3\n"
                                  "pool_mode = session\n"
                                  "max_client_conn = 300\n"
                                  "default_pool_size = 4\n"
                                  "ignore_startup_parameters = extra_float_digits,options\n"
                                  "logfile = %4\n")
                       .arg(serverPort)
                       .arg(port)
                       .arg(users, mDir.filePath(QStringLiteral("pgbouncer.log"))));
        if (pg) {
            for (const QString& f : {mDir.path(), ini, users})
                if (::chown(QFile::encodeName(f).constData(), pg->pw_uid, pg->pw_gid) != 0)
                    throw std::runtime_error("pooler: cannot hand the folder to postgres");
            mProc.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("postgres"),
                                                    QStringLiteral("--"), QStringLiteral("pgbouncer"), ini});
        } else {
            mProc.start(QStringLiteral("pgbouncer"), {ini});
        }
        if (!mProc.waitForStarted(10000)) throw std::runtime_error("pooler: pgbouncer did not start (installed?)");
        // Ready once a login through it works; a loaded machine may take a while to start it.
        for (int i = 0;; ++i) {
            try {
                db::Connection c;
                c.open(cfDbConnecString(QString(), QStringLiteral("postgres")) + portAttribute());
                break;
            } catch (const std::exception& e) {
                if (i >= 300 || mProc.state() != QProcess::Running) {
                    QFile log(mDir.filePath(QStringLiteral("pgbouncer.log")));
                    const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll().right(600) : QByteArray();
                    throw std::runtime_error(std::string("pooler: no login through pgbouncer: ") + e.what() + "\n" +
                                             said.toStdString());
                }
                QThread::msleep(100);
            }
        }
    }
    ~Pooler() {
        mProc.terminate();
        if (!mProc.waitForFinished(10000)) mProc.kill();
        mProc.waitForFinished(5000);
    }
    // Appended to a connection string of the program: the pooler instead of the server.
    QString portAttribute() const { return QStringLiteral("Port=%1;").arg(mPort); }

private:
    static void write(const QString& path, const QString& text) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            throw std::runtime_error("pooler: cannot write its configuration");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    int mPort;
    QTemporaryDir mDir;
    QProcess mProc;
};

}  // namespace bokla::bench
