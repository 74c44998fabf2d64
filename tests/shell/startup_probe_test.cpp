#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSocketNotifier>
#include <QTest>

#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "foundation/WaitMes.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/SystemCheck.h"
#include "tests/shell/ShellTest.h"
#include "tests/shell/startup_support.h"

using namespace bokla;

namespace {
// A database server that accepts connections and never answers, on an address of its own
// and the port of the data source. An earlier connection is dropped when the next one
// comes, so the probes given up on end at once.
class SilentServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fWaitMes) fWaitMes = new TfWaitMes();
        const quint16 port = quint16(cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port")).toUInt());
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
        ASSERT_EQ(::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
        ASSERT_EQ(::listen(mListen, 64), 0);
        mNotifier = std::make_unique<QSocketNotifier>(mListen, QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [this] {
            const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (!mSockets.empty()) dropLast();
            mSockets.push_back(fd);
        });
        test::writeIni(QStringLiteral("[Login]\ndbServer=127.0.0.3\n[Luncher]\nBackup=ON\n"));
    }
    void TearDown() override {
        mNotifier.reset();
        if (!mSockets.empty()) dropLast();
        if (mListen >= 0) ::close(mListen);
        cpSetProbeBound(0);
        cpSetRetryClock(nullptr, nullptr);
        test::writeIni(QString());
        pblnNormalVer = true;
    }
    void dropLast() {
        if (mSockets.back() >= 0) ::close(mSockets.back());
        mSockets.back() = -1;
    }
    bool waitForConnection(size_t count, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (mSockets.size() < count && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
        return mSockets.size() >= count;
    }
    // The client of the last connection still waits for the server's answer.
    bool lastStillWaiting() {
        QApplication::processEvents();
        if (mSockets.empty() || mSockets.back() < 0) return false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(mSockets.back(), buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) continue;  // what the client sent: nobody answers it
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    int mListen = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::vector<int> mSockets;
};
}  // namespace

TEST_F(SilentServer, MenuAnswersKeysWhileTheStatusBarProbeWaits) {
    test::makeOperator(51, QStringLiteral("係P"), QString(),
                       {{1, -1, 0},
                        {2, -1, 0},
                        {3, -1, 0},
                        {4, -1, 1},
                        {5, -1, 0},
                        {6, -1, 1},
                        {7, -1, 0},
                        {4, 1, 1},
                        {4, 2, 1},
                        {6, 1, 1},
                        {6, 2, 1}});
    precAuthoperate = TAuthoperate{51, QStringLiteral("001"), 1, QStringLiteral("係P")};
    ASSERT_TRUE(cfGetMenuButton(51));
    cfGetMenuDivButton(51, 4);
    cfGetMenuDivButton(51, 6);
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(4);
    m.lblBackup->setText(QStringLiteral("-"));
    QMetaObject::invokeMethod(&m, "Timer1Timer");
    ASSERT_TRUE(waitForConnection(1));
    ASSERT_TRUE(lastStillWaiting());

    QElapsedTimer t;
    t.start();
    QTest::keyClicks(&m, QStringLiteral("6"));
    const qint64 answered = t.elapsed();
    EXPECT_EQ(pintDispMenu, 6);
    // The main connection serves the screens meanwhile.
    EXPECT_EQ(test::scalar(QStringLiteral("select 1")).toInt(), 1);
    EXPECT_TRUE(lastStillWaiting()) << "the key was answered only after the probe";
    RecordProperty("key_answer_ms", int(answered));

    // The server goes away: the probe fails and the warning is empty.
    dropLast();
    QElapsedTimer w;
    w.start();
    while (m.lblBackup->text() == QLatin1String("-") && w.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(m.lblBackup->text().isEmpty());
}

TEST_F(SilentServer, RetrySeriesKeepsItsCadence) {
    // Waits cost no real time; the probes (given up after 300 ms each) do.
    cpSetProbeBound(300);
    QElapsedTimer real;
    real.start();
    auto slept = std::make_shared<qint64>(0);
    const auto now = [&real, slept] { return real.elapsed() + *slept; };
    cpSetRetryClock(now, [slept](int ms) { *slept += ms; });
    const qint64 start = now();
    qint64 errorShownAt = -1;
    test::MsgRecorder rec;
    test::DialogDriver dialogs;
    dialogs.actions[QStringLiteral("fSystemError")] = [&](QDialog* d) {
        errorShownAt = now() - start;
        test::DialogDriver::click(d, "btnYes");
    };
    dialogs.actions[QStringLiteral("fServerSet")] = [](QDialog* d) { test::DialogDriver::click(d, "btnCancel"); };
    EXPECT_FALSE(cfDataBaseCheck(nullptr));
    // Ten series of three attempts reached the server.
    EXPECT_EQ(mSockets.size(), size_t(30));
    // The nine waits of 30 seconds count from each series' start: the slow attempts of
    // the first nine series do not add to the four and a half minutes (without that, 9 x
    // 3 x 300 ms would come on top). The message comes after the last series.
    EXPECT_GE(errorShownAt, 9 * 30000);
    EXPECT_LT(errorShownAt, 9 * 30000 + 3 * 300 + 3000);
    RecordProperty("error_dialog_at_ms", int(errorShownAt));
    EXPECT_EQ(dialogs.seen, (std::vector<QString>{QStringLiteral("fSystemError"), QStringLiteral("fServerSet")}));
}

TEST_F(SilentServer, OneConnectionTestIsBounded) {
    cpSetProbeBound(500);
    QString code;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(cfServerAndDBConnectTest(QStringLiteral("127.0.0.3"), code));
    RecordProperty("bounded_test_ms", int(t.elapsed()));
    EXPECT_EQ(code, QStringLiteral("00060"));
    EXPECT_TRUE(lastStillWaiting());  // given up on, not answered
}
