/*
 * Decides at start-up whether the program may run: no other instance, a reachable database server
 * and a school that is set up. cfSystemCheck leads to cfDataBaseCheck and on to
 * cfDataBaseServerCheck, which repeats cfConnectTest3 with waits in between and opens the set-up
 * dialogs where needed. Each connection test is a probe on a worker thread while an event loop
 * keeps the screens alive, so a silent server costs no more than the bound. The loops share the
 * LoopFlg of the wait dialog as their cancel signal, and gOwner as the parent of dialogs and
 * messages.
 */
#include "shell/SystemCheck.h"

#include <QDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>

#include "foundation/BaseForm.h"

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/winsys/WinSys.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/SchoolSet.h"
#include "shell/ServerSet.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemError.h"

namespace bokla {

namespace {
const QString kError = QStringLiteral("エラー");

// Both parts belong together: sleeping must move now forward, or retryWaitUntil would not come to
// its end.
struct RetryClock {
    std::function<qint64()> now;
    TRetrySleep sleep;
};

RetryClock realClock() {
    // Started once at the first use, so clocks made later count from the same moment.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return {[] { return started.elapsed(); }, [](int ms) { QThread::msleep(ulong(ms)); }};
}

// The clock that the waits use. It is not locked, so it should be exchanged only while no wait is
// running.
RetryClock& retryClock() {
    static RetryClock c = realClock();
    return c;
}

// Ten series of tests have nine waits between them: 9 times 30 seconds is four and a half minutes.
constexpr int kRetryWaitMs = 30000;
constexpr int kDefaultProbeBoundMs = 3000;
// 0 or less stands for the default bound.
int gProbeBoundMs = 0;

// Waits until the clock reaches the deadline, in steps of 100 ms; false when cancelled.
bool retryWaitUntil(qint64 deadline);

// A probe on a worker thread: the stage tells how far it got when the caller gave up.
struct ProbeJob {
    // The result may be read only at stage 2; before that the worker may still be writing it.
    std::atomic<int> stage{0};  // 0 resolving, 1 connecting, 2 done
    TServerProbe result;
};

// Remembered from the last check, so that messages deeper down have a parent without passing it
// along.
QWidget* gOwner = nullptr;

// Uses the dialog that fWaitMes already names, else one made here. That one is made once and taken
// again should fWaitMes become null.
TfWaitMes* waitDialog() {
    if (!fWaitMes) {
        static TfWaitMes* own = new TfWaitMes();
        fWaitMes = own;
    }
    return fWaitMes;
}

bool cancelled() { return !waitDialog()->LoopFlg; }

void info(const QString& text) { cpStartupInfo(gOwner, text); }

// Puts the waiting dbnamexx.zip in the place of dbname.zip; cpMoveFileTo replaces an existing one.
void moveDbNameXx() {
    const QString xx = GetPath() + QStringLiteral("dbnamexx.zip");
    if (QFileInfo::exists(xx)) cpMoveFileTo(xx, cfGetAppPath(), QStringLiteral("dbname.zip"));
}
}  // namespace

void cpStartupInfo(QWidget* owner, const QString& text) {
    cfMsgBox2(owner, text, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
}

void cpStartupDialogStyle(QWidget* dialog) {
    cpInitializeFormStyle(dialog);
    // Styled first, so the centring uses the final size. On a screen of 1920 x 1080 at the origin
    // a dialog of 400 x 200 goes to 959 - 199 = 760 and 539 - 99 = 440.
    if (QScreen* s = QGuiApplication::primaryScreen()) dialog->move(s->geometry().center() - dialog->rect().center());
}

void cpSetRetrySleep(TRetrySleep sleep) {
    if (!sleep) {
        retryClock() = realClock();
        return;
    }
    // Time is simulated here: both functions share this sum, which grows only by the sleeps asked
    // for. With a sleep that returns at once, a wait of 30 seconds is 300 steps that take no real
    // time.
    auto total = std::make_shared<qint64>(0);
    retryClock() = {[total] { return *total; },
                    [total, sleep](int ms) {
                        *total += ms;
                        sleep(ms);
                    }};
}

void cpSetRetryClock(std::function<qint64()> now, TRetrySleep sleep) {
    // One function alone would mix two clocks, so the real one is used unless both are given.
    if (now && sleep)
        retryClock() = {std::move(now), std::move(sleep)};
    else
        retryClock() = realClock();
}

void cpSetProbeBound(int ms) { gProbeBoundMs = ms; }
int cfProbeBound() { return gProbeBoundMs > 0 ? gProbeBoundMs : kDefaultProbeBoundMs; }

// Returns 1 when the program may go on, 0 when another instance is in the way and -1 when the
// database check failed or was cancelled.
int cfSystemCheck(QWidget* owner) {
    gOwner = owner;
    cpLoadDatasourceCredentials();
    // Both names are tested before any message, so that the user gets one message that covers both
    // programs.
    const bool deskFree = cfMutexFree(QStringLiteral("BoklaDesk"));
    const bool storeFree = cfMutexFree(QStringLiteral("BoklaV5R2_BookStore"));
    if (!deskFree && !storeFree) {
        info(QStringLiteral("Bokla関連のソフトウェアが既に起動しています"));
        return 0;
    }
    if (!deskFree) {
        info(QStringLiteral("Boklaが既に起動しています"));
        return 0;
    }
    if (!storeFree) {
        info(QStringLiteral("Varnokが既に起動しています"));
        return 0;
    }
    // Into the folder the sound player reads.
    cpMoveSoundFiles(GetPath(), cfGetSoundPath());
    if (!cfDataBaseCheck(owner)) return -1;
    // Taken last, so a failed check leaves the name free. Of two programs started together, the
    // one that comes second here gets 0 without a message.
    return cfMutexTake(QStringLiteral("BoklaDesk")) ? 1 : 0;
}

void cpMoveSoundFiles(const QString& sourceFolder, const QString& destFolder) {
    for (const QString& mask : {QStringLiteral("*.wav"), QStringLiteral("*.mid")}) {
        QStringList files;
        // False stands for a missing or unreadable folder; an empty list merely does nothing
        // below.
        if (!cfGetFileList(nullptr, files, sourceFolder, mask)) continue;
        // The destination is created only when there is something to move.
        if (!files.isEmpty()) QDir().mkpath(destFolder);
        for (const QString& f : files) cpMoveFileTo(QDir(sourceFolder).filePath(f), destFolder, f);
    }
}

bool cfDataBaseCheck(QWidget* owner) {
    if (owner) gOwner = owner;
    QString server;
    // 0 means the user gave up and has been told, 1 means ready. The rest, -1, leads to one more
    // chance to choose a server.
    const int r = cfDataBaseServerCheck(gOwner, server);
    if (r == 0) return false;
    if (r == 1) return true;
    TfServerSet dlg(gOwner);
    dlg.exec();
    if (dlg.cfCancel()) {
        info(QStringLiteral("データベース接続がキャンセルされたため、Boklaが起動できません。"));
        return false;
    }
    // A completed dialog is accepted as the answer; the server check is not run again.
    return true;
}

int cfDataBaseServerCheck(QWidget* owner, QString& server) {
    if (owner) gOwner = owner;
    TfWaitMes* w = waitDialog();
    const QString task = QStringLiteral("データベース確認中");
    w->pStart(gOwner, task, true);
    const QString configured = cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1);
    // This only looks at the name: it must resolve or be a dotted address. Whether the server
    // answers is tested further down.
    if (configured.isEmpty() || !cfServerConnecTest(cfCheckLocalHost(configured))) {
        // The progress dialog is ended while the server dialog is open and started again
        // afterwards, which is why every way out below calls pEnd.
        w->pEnd();
        TfServerSet dlg(gOwner);
        dlg.exec();
        w->pStart(gOwner, task, true);
        if (dlg.cfCancel()) {
            w->pEnd();
            info(QStringLiteral("データベース接続がキャンセルされたため、Boklaが起動できません。"));
            return 0;
        }
    }
    // Read again, since the server dialog may have stored another server.
    server = cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    // The 30 seconds count from the start of the failed series, so slow failures do not
    // stretch the series beyond its four and a half minutes.
    qint64 seriesStart = retryClock().now();
    TLoginRefusal refusal = TLoginRefusal::None;
    const auto refused = [&] {
        // Why, instead of retrying what cannot succeed.
        w->pEnd();
        info(cfLoginRefusalText(cfLoginRefusalCode(refusal)));
        return -1;
    };
    if (cfConnectTest3(server, &refusal) != 1) {
        if (refusal != TLoginRefusal::None) return refused();
        bool ok = false;
        // The first series ran above, so n starts at 2, and the message counts in the same way.
        for (int n = 2; n <= 10 && !ok; ++n) {
            // The label is in a layout; the retry text replaces the task line in place.
            w->Mes->setText(QStringLiteral("接続に失敗しました。\r\n") + QStringLiteral("30") +
                            QStringLiteral("秒後にリトライします。"));
            w->repaint();
            QCoreApplication::processEvents();
            // Three probes of 3 seconds each use up 9 seconds, which leaves 21 to wait; a series
            // longer than 30 seconds is followed by the next one at once. Cancelling returns -1,
            // so cfDataBaseCheck then offers the server dialog.
            if (cancelled() || !retryWaitUntil(seriesStart + kRetryWaitMs)) {
                w->pEnd();
                return -1;
            }
            seriesStart = retryClock().now();
            w->Mes->setText(QStringLiteral("ただいまリトライ") + QString::number(n) + QStringLiteral("回目です。"));
            w->repaint();
            if (cfConnectTest3(server, &refusal) == 1) {
                ok = true;
                break;
            }
            // A refusal can also turn up during the retries and ends them at once.
            if (refusal != TLoginRefusal::None) return refused();
            QCoreApplication::processEvents();
            if (cancelled()) {
                w->pEnd();
                return -1;
            }
        }
        if (!ok) {
            QCoreApplication::processEvents();
            w->pEnd();
            info(QStringLiteral("通信が不安定です。ネットワークケーブル等の接続機器の確認をお願いします。"));
            TfSystemError err(gOwner);
            err.exec();
            return -1;
        }
    }
    // -1 means that no school is set up yet; the dialog needs the server that was just tested.
    if (cfDataBaseNameInitialize(QString()) == -1) {
        w->pEnd();
        TfSchoolSet dlg(gOwner);
        dlg.cpGetServerName(server);
        dlg.exec();
        w->pStart(gOwner, task, true);
        if (dlg.cfCancel()) {
            w->pEnd();
            info(QStringLiteral("学校設定がキャンセルされたため、Boklaが起動できません。"));
            return 0;
        }
        // Only after a successful set-up, so a cancelled one leaves the former dbname.zip in
        // place.
        moveDbNameXx();
    }
    w->pEnd();
    return 1;
}

// Up to three tests without a pause: 1 connected, 0 cancelled, -1 failed. refusal is written only
// when the server turned the client away, so the caller must set it to None beforehand.
int cfConnectTest3(const QString& server, TLoginRefusal* refusal) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (cancelled()) return 0;
        QString code;
        if (cfServerAndDBConnectTest(server, code)) return 1;
        // Turned away: the same answer would come again.
        for (TLoginRefusal r : {TLoginRefusal::NotAllowed, TLoginRefusal::Certificate}) {
            // Other codes, such as "00059" for an unresolved name and "00060" for no connection,
            // let the next try go ahead.
            if (code != cfLoginRefusalCode(r)) continue;
            if (refusal) *refusal = r;
            return -1;
        }
    }
    QCoreApplication::processEvents();
    return -1;
}

// Waits the full 30 seconds from now, whereas the server check counts from the start of its last
// series.
bool cfRetryWait() { return retryWaitUntil(retryClock().now() + kRetryWaitMs); }

namespace {
bool retryWaitUntil(qint64 deadline) {
    // The time left is measured anew at each step: 250 ms are slept as 100, 100 and 50. Short
    // steps keep the cancel button responsive, and a deadline already past skips the loop.
    for (qint64 left = deadline - retryClock().now(); left > 0; left = deadline - retryClock().now()) {
        QCoreApplication::processEvents();
        if (cancelled()) return false;
        retryClock().sleep(int(qMin<qint64>(100, left)));
    }
    QCoreApplication::processEvents();
    return !cancelled();
}
}  // namespace

bool cfServerConnecTest(const QString& server) {
    // An empty name stands for this machine and needs no resolving.
    if (server.isEmpty()) return true;
    // Three dots are taken as an address, of which only the form is checked; other names are
    // resolved.
    const QString r = server.count(QLatin1Char('.')) == 3 ? cfGetHostName(server) : cfGetIPAdress(server);
    return !r.startsWith(kError);
}

QString cfGetIPAdress(const QString& name) {
    const QString a = winsys::resolveIPv4(name);
    return a.isEmpty() ? kError : a;
}

// There is no reverse lookup: a well-formed address is returned as its own name.
QString cfGetHostName(const QString& address) { return winsys::isDottedIPv4(address) ? address : kError; }

// Works on its arguments alone and sets no global, so it can run on a worker thread; callers take
// over normalVer themselves. Failures end up in reason and refusal instead of being thrown.
TServerProbe cfRunServerProbe(const QString& server, const QString& connectionString, const QString& marker,
                              const QString& adminConnectionString) {
    TServerProbe r;
    r.resolved = cfServerConnecTest(server);
    if (!r.resolved) return r;
    try {
        db::Connection con;
        bool viaAdmin = false;
        try {
            con.open(connectionString);
        } catch (const std::exception& e) {
            // A centre school's role may connect to its own database only.
            if (adminConnectionString.isEmpty() ||
                !QString::fromUtf8(e.what()).contains(QLatin1String("CONNECT privilege")))
                throw;
            con.open(adminConnectionString);
            viaAdmin = true;
        }
        db::Query q(con);
        q.setSql(QStringLiteral("select datname from pg_database where datname = :marker "));
        q.bind(QStringLiteral("marker"), marker);
        q.open();
        // No row means that there is no marker database, hence a normal server.
        r.normalVer = q.eof();
        q.close();
        // Being turned away from the main database is expected only where the marker exists.
        // Without it the probe counts as failed, though normalVer is already true, so callers must
        // look at connected first.
        if (viaAdmin && r.normalVer) throw std::runtime_error("the role may not open the main database");
        con.close();
        // Set last, so an exception at any earlier step leaves it false.
        r.connected = true;
    } catch (const std::exception& e) {
        // A server that does not answer: the caller reports it with its message code.
        r.reason = QString::fromUtf8(e.what());
        r.refusal = cfLoginRefusal(r.reason);
    }
    return r;
}

// The match is on English wording, so a server or library with translated messages gives None and
// is treated as not answering.
TLoginRefusal cfLoginRefusal(const QString& reason) {
    // libpq's words: the server's rules turn this host or role away.
    if (reason.contains(QLatin1String("pg_hba.conf rejects connection")) ||
        reason.contains(QLatin1String("no pg_hba.conf entry")))
        return TLoginRefusal::NotAllowed;
    // The server is not the one whose certificate is installed (or has no TLS at all):
    // nothing is sent to it.
    if (reason.contains(QLatin1String("certificate verify failed")) ||
        reason.contains(QLatin1String("does not match host name")) ||
        reason.contains(QLatin1String("root certificate file")) ||
        reason.contains(QLatin1String("server does not support SSL")))
        return TLoginRefusal::Certificate;
    return TLoginRefusal::None;
}

QString cfLoginRefusalCode(TLoginRefusal refusal) {
    switch (refusal) {
    case TLoginRefusal::NotAllowed:
        return QStringLiteral("90061");
    case TLoginRefusal::Certificate:
        return QStringLiteral("90062");
    case TLoginRefusal::None:
        break;
    }
    // Empty for None; cfServerAndDBConnectTest then uses its general code.
    return QString();
}

// Literal texts: no database is reached to read message_mst (the same rows are there).
QString cfLoginRefusalText(const QString& code) {
    if (code == QLatin1String("90061"))
        return QStringLiteral("このパソコンは、サーバーへの接続を許可されていません。"
                              "サーバーの管理者に、このパソコンから接続できるよう設定を依頼してください。");
    if (code == QLatin1String("90062"))
        return QStringLiteral(
            "サーバーの証明書が、このパソコンに入っている証明書と違うため、接続を中止しました。"
            "サーバーのセットアップで作られた証明書を、このパソコンのプログラムフォルダーに入れてください。");
    return QString();
}

TServerProbe cfProbeServer(const QString& server) {
    // Credentials and globals are read on the calling thread; the worker gets finished texts.
    cpLoadDatasourceCredentials();
    const QString cs = cfDbConnecString(server, pstrDBNameStem);
    const QString admin = cfDbConnecString(server, QStringLiteral("postgres"));
    const QString marker = pstrDBNameStem + QStringLiteral("999");
    // Shared, because the worker may go on after this function has given up and returned.
    auto job = std::make_shared<ProbeJob>();
    QThreadPool::globalInstance()->start([job, server, cs, marker, admin] {
        TServerProbe r;
        r.resolved = cfServerConnecTest(server);
        if (r.resolved) {
            // Marks the name as resolved, so that a caller who gives up later can tell a slow
            // server from an unknown name.
            job->stage.store(1);
            // The empty server name skips a second resolving.
            r = cfRunServerProbe(QString(), cs, marker, admin);
            r.resolved = true;
        }
        job->result = r;
        // The release makes the result visible to whoever reads stage 2 with acquire.
        job->stage.store(2, std::memory_order_release);
    });
    // The events go on (screens, the progress dialog's cancel button) while the probe runs.
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer t;
    t.start();
    const int bound = cfProbeBound();
    // The references stay valid, as timer and loop both end with this function.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job->stage.load(std::memory_order_acquire) == 2 || t.elapsed() >= bound) loop.quit();
    });
    poll.start(5);
    // A probe that is already done needs no loop.
    if (job->stage.load(std::memory_order_acquire) != 2) loop.exec();
    // Tested once more, so a result that arrives just at the bound is still used.
    if (job->stage.load(std::memory_order_acquire) == 2) return job->result;
    // Given up: the worker ends on the connection's own login timeout.
    TServerProbe late;
    // connected stays false, so cfServerAndDBConnectTest reports "00059" when the name was never
    // resolved and "00060" otherwise.
    late.resolved = job->stage.load() >= 1;
    return late;
}

bool cfServerAndDBConnectTest(const QString& server, QString& code) {
    code.clear();
    const TServerProbe p = cfProbeServer(server);
    if (!p.resolved) {
        code = QStringLiteral("00059");
        return false;
    }
    if (!p.connected) {
        code = cfLoginRefusalCode(p.refusal);
        // Refusals keep their own code and are logged with the server's words; a plain failure to
        // connect gets the general code and no log entry.
        if (code.isEmpty())
            code = QStringLiteral("00060");
        else
            cpSetSysErrLog2(nullptr, QStringLiteral("cfServerAndDBConnectTest: ") + p.reason);
        return false;
    }
    // Reached only after a connection, so a failed test keeps the former value.
    pblnNormalVer = p.normalVer;
    return true;
}

bool cfServerAndDBConnectTest2() {
    QString code;
    // Tests the server of the settings file; the code is dropped, as only yes or no is wanted.
    return cfServerAndDBConnectTest(
        cfCheckLocalHost(cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1)), code);
}

// Gives no message code and logs nothing, unlike cfServerAndDBConnectTest.
bool cfDataBaseConnectTest(const QString& server) {
    const TServerProbe p = cfProbeServer(server);
    if (p.connected) pblnNormalVer = p.normalVer;
    return p.connected;
}

}  // namespace bokla
