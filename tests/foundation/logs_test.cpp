#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/DbError.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

// A database server that is gone: the address answers TCP and then says nothing, as a
// server behind a dead network does. Counts the connections it was offered.
// Listens on a loopback address no other test uses: a test running beside it that tries
// 127.0.0.2 must not count as one of its connections.
class SilentServer {
public:
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(qEnvironmentVariable("BOKLA_PGPORT", QStringLiteral("55432")).toUInt()));
        ::inet_pton(AF_INET, "127.0.0.77", &a.sin_addr);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 64) == 0;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~SilentServer() {
        for (int c : accepted) ::close(c);
        ::close(fd);
    }
    int connections() {
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) accepted.push_back(c);
        return int(accepted.size());
    }
    int fd = -1;
    bool ok = false;
    std::vector<int> accepted;
};

// The error log's kept connection and the settings file are put back by scope.
struct LogScope {
    LogScope() {
        test::writeIni(QString());
        cpCloseSysErrLog();
        QFile::remove(cfLocalLogPath());
        QFile::remove(GetPath() + QStringLiteral("BoklaLog.1.txt"));
    }
    ~LogScope() {
        test::writeIni(QString());
        cpCloseSysErrLog();
    }
};

int errRows(const QString& text) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select count(*) from syserr_log where naiyo = :t"));
    q->bind(QStringLiteral("t"), text);
    q->open();
    return q->value(0).toInt();
}

// Records which server session wrote each error row, for as long as it lives.
struct SessionRecorder {
    SessionRecorder() {
        test::exec(QStringLiteral(
            "create table if not exists t_errlog_pid (pid integer);"
            "create or replace function t_errlog_pid() returns trigger language plpgsql as "
            "$$ begin insert into t_errlog_pid values (pg_backend_pid()); return new; end $$;"
            "create trigger t_errlog_pid after insert on syserr_log for each row execute function t_errlog_pid()"));
    }
    ~SessionRecorder() {
        test::exec(
            QStringLiteral("drop trigger if exists t_errlog_pid on syserr_log; drop table if exists t_errlog_pid"));
    }
    int sessions() { return test::scalar(QStringLiteral("select count(distinct pid) from t_errlog_pid")).toInt(); }
};

}  // namespace

TEST(ErrorLog, KeepsOneConnectionForItsRows) {
    LogScope scope;
    SessionRecorder recorder;
    QObject sender;
    for (int i = 0; i < 5; ++i) cpSetSysErrLog2(&sender, QStringLiteral("again"));
    EXPECT_EQ(errRows(QStringLiteral("again")), 5);
    EXPECT_EQ(recorder.sessions(), 1);  // not one session per row

    // A server restart ends the kept session: the next row opens a fresh one.
    test::exec(
        QStringLiteral(
            "select pg_terminate_backend(pid) from pg_stat_activity where usename = current_user and datname = '") +
        test::dbName() + QStringLiteral("' and pid <> pg_backend_pid()"));
    cpSetSysErrLog2(&sender, QStringLiteral("after restart"));
    EXPECT_EQ(errRows(QStringLiteral("after restart")), 1);
    EXPECT_EQ(recorder.sessions(), 2);
    EXPECT_FALSE(QFileInfo::exists(cfLocalLogPath()));
}

TEST(ErrorLog, ServerGoneRowsGoToTheLocalLogWithoutWaitingEach) {
    LogScope scope;
    SilentServer gone;
    ASSERT_TRUE(gone.ok);
    test::writeIni(QStringLiteral("[Login]\r\ndbServer=127.0.0.77\r\n"));
    QObject sender;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 5; ++i) {
        db::DbError cause(QStringLiteral("08S01"), QStringLiteral("lost ") + QString::number(i));
        EXPECT_NO_THROW(cpSetSysErrLog(&sender, cause));
    }
    std::printf("five error rows with the server gone: %lld ms\n", timer.elapsed());
    cpCloseSysErrLog();
    EXPECT_EQ(gone.connections(), 1);  // one try, then the rows go straight to the file

    const QString local = QString::fromUtf8(test::readFile(cfLocalLogPath()));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(local.contains(QStringLiteral("DbError\u051E\u051Elost ") + QString::number(i)));
    EXPECT_EQ(local.count(QLatin1Char('\n')), 5);  // one line per row
    EXPECT_TRUE(local.contains(QStringLiteral("syserr_log\t001\t")));
    EXPECT_EQ(QFileInfo(cfLocalLogPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Back on the right server, the rows go to the table again.
    test::writeIni(QString());
    cpCloseSysErrLog();  // lets the hung connect end
    cpSetSysErrLog2(&sender, QStringLiteral("server back"));
    EXPECT_EQ(errRows(QStringLiteral("server back")), 1);
}

TEST(OperationLog, FailedRowsKeepTheLocalLogSmall) {
    LogScope scope;
    db::Connection* saved = pconMain;
    db::Connection closed;
    struct Restore {
        db::Connection*& p;
        db::Connection* v;
        ~Restore() { p = v; }
    } restore{pconMain, saved};
    pconMain = &closed;
    const QString big = QString(100 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 25; ++i)
        EXPECT_NO_THROW(cpSetOpaLog(nullptr, big + QStringLiteral("\r\n") + QString::number(i)));
    const QFileInfo current(cfLocalLogPath());
    const QFileInfo older(GetPath() + QStringLiteral("BoklaLog.1.txt"));
    ASSERT_TRUE(current.exists());
    ASSERT_TRUE(older.exists());
    EXPECT_LE(current.size(), 1024 * 1024);
    EXPECT_LE(older.size(), 1024 * 1024);
    // The newest row is kept whole, its line ends written as text.
    EXPECT_TRUE(test::readFile(cfLocalLogPath()).contains(QByteArray("x\\r\\n24\t")));
}

namespace {
struct RefusedOperationLog {
    RefusedOperationLog() {
        test::exec(QStringLiteral(
            "create table if not exists t_opa_work (id integer);"
            "create or replace function t_opa_refuse() returns trigger language plpgsql as"
            " $$ begin raise exception 'log refused'; end $$;"
            "create trigger t_opa_refuse before insert on operation_log for each row execute function t_opa_refuse()"));
    }
    ~RefusedOperationLog() {
        test::exec(QStringLiteral("drop trigger if exists t_opa_refuse on operation_log;"
                                  " drop function if exists t_opa_refuse(); drop table if exists t_opa_work"));
    }
};
}  // namespace

// A row the server refuses inside a unit of work goes to the local log; the work is kept.
TEST(OperationLog, ARefusedRowInsideAUnitOfWorkKeepsTheWork) {
    LogScope scope;
    RefusedOperationLog refused;
    {
        db::Transaction t(*pconMain);
        test::exec(QStringLiteral("insert into t_opa_work values (1)"));
        EXPECT_NO_THROW(cpSetOpaLog(nullptr, QStringLiteral("refused row")));
        test::exec(QStringLiteral("insert into t_opa_work values (2)"));
        t.commit();
    }
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from t_opa_work")).toInt(), 2);
    EXPECT_TRUE(test::readFile(cfLocalLogPath()).contains(QByteArray("refused row")));
}
