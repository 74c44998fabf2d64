// Hostile peers across a namespace link, and the workstations that talk to them, for the
// network test of outside replies:
//   net_peers fakes ADDRESS        -> "ill URL" and "sync URL": an inter-library-loan server
//                                    that trickles, listening on ADDRESS, and an online
//                                    catalogue whose data reply floods, on the loopback (for a
//                                    TLS front), until standard input ends; then "asked N"
//                                    (connections the trickling server took)
//   net_peers ill-lend URL LIMIT   -> "lend ID OTHER", "asking", then "sent ok|failed MS TEXT":
//                                    a lending of the copies 39990011 and 39990012 sent to URL,
//                                    each request limited to LIMIT ms in all
//   net_peers ill-scan LEND ACCN   -> "scanned MS TEXT": a second workstation scans ACCN into
//                                    the lending LEND, timed from the scan alone
//   net_peers sync URL             -> "synced MS GROWN_MB lock-free|lock-held": one pass of the
//                                    sync tool against the service at URL, its peak memory
//                                    growth and whether its lock was given back
// The workstations use the connection their program folder names (BOKLA_HOME).
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "ill/IllLend.h"
#include "ill/IllOutcome.h"
#include "ill/InterLibLoanRental.h"
#include "tests/fakes/FakeHttp.h"
#include "tests/fakes/ZipBomb.h"
#include "tests/fakes/opalix/OpalixFake.h"
#include "tools/sync/OpalixDbSync/DBSyncFunc.h"
#include "tools/sync/OpalixDbSync/Unit1.h"

using namespace bokla;

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The folder's connection as the program's main one.
bool openMain(db::Connection& main) {
    try {
        cpLoadDatasourceCredentials();
        main.open(cfDbConnecString(QString(), QString()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "net_peers: %s\n", e.what());
        return false;
    }
    pconMain = &main;
    pstrLibCode = QStringLiteral("001");
    precAuthoperate.id = 1;
    cfGetM_Library(true);
    return true;
}

QString outcome(const TIllOutcome& o) { return o.ok ? QStringLiteral("ok") : cfIllOutcomeText(o); }

int runFakes(const QString& address) {
    fakes::setFakeAddress(address.toLatin1());
    fakes::StallingPeer ill(fakes::StallingPeer::TrickleUnsized);
    const QString illUrl = ill.baseUrl() + QLatin1Char('/');
    // The sync service speaks https to any other computer: the test's TLS front on this
    // host's own address passes its connections on to the loopback.
    fakes::setFakeAddress("127.0.0.1");
    fakes::OpalixFake sync;
    sync.setScript([](const fakes::OpalixFake::TSeen& r, int) {
        using R = fakes::OpalixFake::TReply;
        return r.word == "m30" && r.number == 2 ? R{R::Flood, QByteArray(), -1} : fakes::OpalixFake::defaultReply(r);
    });
    if (ill.port() == 0 || sync.port() == 0) return 1;
    say(QStringLiteral("ill ") + illUrl);
    say(QStringLiteral("sync ") + sync.host());
    for (std::string line; std::getline(std::cin, line);) {}
    say(QStringLiteral("asked %1").arg(ill.accepted()));
    return 0;
}

int illLend(const QString& url, int limitMs) {
    db::Connection main;
    if (!openMain(main)) return 1;
    const int lend = cfIllNewPendingLend();
    cpIllSetLendPartner(lend, QStringLiteral("S002"), QStringLiteral("となり小学校"), QDate::currentDate().addDays(30));
    for (const char* accn : {"39990011", "39990012"}) {
        const TIllOutcome added = cfIllLendAddCopy(lend, QLatin1String(accn), QLatin1String(accn));
        if (!added.ok) {
            say(QStringLiteral("refused ") + outcome(added));
            return 1;
        }
    }
    say(QStringLiteral("lend %1 %2").arg(lend).arg(cfIllNewPendingLend()));
    pintIllTotalTimeoutMs = limitMs;
    TIllSettings s;
    s.pstrIllURL = url;
    s.pstrLicenseKey = QStringLiteral("S001");
    s.pstrLibPasswd = QStringLiteral("pw");
    s.pstrProtocolVersion = QStringLiteral("1.1");
    s.pstrProxyUse = QStringLiteral("0");
    say(QStringLiteral("asking"));
    QElapsedTimer t;
    t.start();
    const TIllLendExec done = cfIllExecuteLend(s, QStringLiteral("ボクラ小学校"), lend);
    say(QStringLiteral("sent %1 %2 %3").arg(done.ok ? "ok" : "failed").arg(t.elapsed()).arg(outcome(done)));
    return 0;
}

int illScan(int lend, const QString& accn) {
    db::Connection main;
    if (!openMain(main)) return 1;
    QElapsedTimer t;
    t.start();
    const TIllOutcome scanned = cfIllLendAddCopy(lend, accn, accn);
    say(QStringLiteral("scanned %1 %2").arg(t.elapsed()).arg(outcome(scanned)));
    return 0;
}

int sync(const QString& url) {
    db::Connection main;
    if (!openMain(main)) return 1;
    cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync_m30"), QStringLiteral("On"), 2);
    cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("SyncServiceHost"), url, 2);
    dbsync::cpSetSyncTimeout(2000);
    // The pauses between attempts are the tool's own (minutes), not the link's: not waited here.
    dbsync::cpSetSyncWait([](int) {});
    fakes::resetPeakRss();
    const qint64 before = fakes::peakRssKb();
    QElapsedTimer t;
    t.start();
    dbsync::cpSyncRunSteps();
    const qint64 ms = t.elapsed();
    const qint64 grownMb = (fakes::peakRssKb() - before) / 1024;
    // The lock of the pass, tried from a connection of its own.
    db::Connection other;
    other.open(cfDbConnecString(QString(), QString()));
    db::Query q(other);
    q.openSql(QStringLiteral("select pg_try_advisory_lock(hashtext('bokla online catalogue sync'))"));
    const bool free = q.value(0).toBool();
    say(QStringLiteral("synced %1 %2 %3").arg(ms).arg(grownMb).arg(free ? "lock-free" : "lock-held"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("fakes") && a.size() == 3) return runFakes(a[2]);
    if (mode == QLatin1String("ill-lend") && a.size() == 4) return illLend(a[2], a[3].toInt());
    if (mode == QLatin1String("ill-scan") && a.size() == 4) return illScan(a[2].toInt(), a[3]);
    if (mode == QLatin1String("sync") && a.size() == 3) return sync(a[2]);
    std::fprintf(stderr, "usage: net_peers fakes ADDRESS | ill-lend URL LIMIT_MS | ill-scan LEND ACCN | sync URL\n");
    return 2;
}
