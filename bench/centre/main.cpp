// A centre server: one PostgreSQL with the databases of many schools, a counter at each
// school lending and returning at the same moment, against one counter alone on the same
// server in the same run. Each counter is a process of its own with one connection (a
// workstation: the program's routines work on one main connection per process).
//   bench_centre [--schools 50] [--copies 20000] [--users 1000] [--loans 200] [--interval-ms 1000]
//                [--pooler 1 [--pooler-port N]]
// Each counter scans a loan and its return every interval (0: back to back, a stress run).
// --pooler 1: through pgbouncer started for the run on the loopback (bench/centre/Pooler.h).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/centre/CounterScan.h"
#include "bench/centre/Pooler.h"
#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "circulation/ReturnRules.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// A school: pupils in classes, a year's open loans (some overdue), years of returned loans,
// waiting reservations; deterministic from the seed.
void generate(db::Connection& c, int copies, int users, int seed) {
    db::Query s(c);
    s.openSql(QStringLiteral("select setseed(%1)").arg(double(seed % 1000) / 1000.0));
    const int titles = std::max(1, copies / 3);
    const int open = copies / 10;
    exec(c,
         QStringLiteral("insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name,"
                        " user_name_yomi, up_date, zaigaku_flg, valid_flg, student_no)"
                        " select '001', 'B' || lpad(g::text, 7, '0'), '01', lpad((7 + g % 6)::text, 3, '0'),"
                        " (1 + g % 4)::text, 1 + g % 40, 1 + g % 2, '利用者' || g, 'リヨウシャ' || g, '2026-04-01',"
                        " 1, 1, g::text from generate_series(1, %1) g")
             .arg(users));
    exec(c, QStringLiteral("insert into book (book_id, title1, title1_yomi, valid_flg)"
                           " select 1000 + g, '本' || g, 'ホン' || g, 1 from generate_series(1, %1) g")
                .arg(titles));
    exec(c, QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark,"
                           " rece_date, price, ren_id, open_flg, lost_id, unknown_flg, label_str)"
                           " select '001', lpad((30000000 + g)::text, 8, '0'), 1001 + (g % %2), 1, '01',"
                           " (100 + (random() * 800)::int)::text, date '2018-04-01' + (g % 3000),"
                           " (random() * 3000)::int, case when g % 17 = 0 then '1' else '0' end, 0, 0, 0, 'L' || g"
                           " from generate_series(1, %1) g")
                .arg(copies)
                .arg(titles));
    // Returned loans of five years, then the open loans of the first copies, one in eight overdue.
    exec(c, QStringLiteral("insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date,"
                           " return_date, extend_cnt, rental_flg, valid_flg, sync_flg, l_ren_id)"
                           " select '001', g, lpad((30000000 + 1 + (random() * (%2 - 1))::int)::text, 8, '0'),"
                           " 'B' || lpad((1 + (random() * (%3 - 1))::int)::text, 7, '0'),"
                           " date '2021-12-01' + (g % 1800), '10:00', date '2021-12-15' + (g % 1800),"
                           " date '2021-12-10' + (g % 1800), 0, 1, 1, 0, '0' from generate_series(1, %1) g")
                .arg(copies * 2)
                .arg(copies)
                .arg(users));
    exec(c, QStringLiteral("insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date,"
                           " extend_cnt, rental_flg, valid_flg, sync_flg, l_ren_id)"
                           " select '001', %3 + g, lpad((30000000 + g)::text, 8, '0'),"
                           " 'B' || lpad((1 + (random() * (%2 - 1))::int)::text, 7, '0'),"
                           " date '2026-12-01' - (g % 10), '10:00',"
                           " case when g % 8 = 0 then date '2026-11-20' else date '2027-03-01' end, 0, 1, 1, 1, '0'"
                           " from generate_series(1, %1) g")
                .arg(open)
                .arg(users)
                .arg(copies * 2));
    exec(c, QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, valid_flg)"
                           " select '001', g, 1001 + (random() * (%2 - 1))::int,"
                           " 'B' || lpad((1 + (random() * (%3 - 1))::int)::text, 7, '0'), now(), 1, 1"
                           " from generate_series(1, %1) g")
                .arg(std::max(1, copies / 100))
                .arg(titles)
                .arg(users));
    // Counters lend the overdue and the waiting alike (announcements only), and no limit stops them.
    exec(c, QStringLiteral("update m_use_limit set rental_cnt = 10000, rental_cnt2 = 10000 where lib_id = '001'"));
    exec(c, QStringLiteral("analyze"));
}

constexpr int kWarmUp = 3;

// The counter process: loans and returns on one school's database, after "go" on stdin.
// Prints "L ms" per loan and "R ms" per return.
int counter(const QString& connStr, int copies, int users, int loans, int first, int intervalMs, int offsetMs) {
    db::Connection main;
    main.open(connStr);
    pconMain = &main;
    pstrLibCode = QStringLiteral("001");
    TRentalSettings settings;
    settings.loose_rental = 1;
    settings.msgtype_ren_rese = 3;
    settings.msgtype_me_ren = 3;
    settings.msgtype_other_ren = 3;
    const TReturnSettings rs = cfReadReturnSettings(false);
    const int privLevel = cfGetPrivLevel();
    const int open = copies / 10;
    const int free = copies - open;
    QElapsedTimer t;
    const QDate today(2026, 12, 10);
    // One loan and return of index i (free copies, each scanned once: 7919 is prime to their count).
    auto cycle = [&](int i, double& lm, double& rm) {
        const int n = open + 1 + int((qint64(first + i) * 7919) % free);
        const QString accn = QStringLiteral("%1").arg(30000000 + n, 8, 10, QLatin1Char('0'));
        const QString card = QStringLiteral("B%1").arg(1 + (first * 31 + i * 7) % users, 7, 10, QLatin1Char('0'));
        t.start();
        const bench::TCounterLoan r = bench::lendAtCounter(card, accn, settings, today, QStringLiteral("10:15"));
        lm = double(t.nsecsElapsed()) / 1e6;
        if (!r.lent) throw std::runtime_error("loan refused: " + r.refusal.toStdString());
        t.start();
        const TReturnResult back =
            pSetReturn(accn, rs, privLevel, QStringLiteral("2026/12/10"), QStringLiteral("10:30"));
        rm = double(t.nsecsElapsed()) / 1e6;
        if (!back.returned) throw std::runtime_error("no open loan to return");
    };
    // A counter that has been open a while: its caches and prepared statements are warm.
    double lm = 0, rm = 0;
    for (int i = 0; i < kWarmUp; ++i) cycle(loans + i, lm, rm);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    // A scan every interval, the counters' phases spread over it; a late cycle starts at once.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < loans; ++i) {
        const qint64 wait = offsetMs + qint64(i) * intervalMs - clock.elapsed();
        if (wait > 0) QThread::msleep(quint64(wait));
        cycle(i, lm, rm);
        std::printf("L %.3f\nR %.3f\n", lm, rm);
    }
    std::fflush(stdout);
    pconMain = nullptr;
    return 0;
}

struct Counter {
    std::unique_ptr<QProcess> proc;
    std::vector<double> loanMs, returnMs;
};

// Starts one counter process per database, lets them all go at once, collects the figures.
// The database name, not the connection string, goes on the command line: no password there.
std::vector<Counter> runCounters(const QStringList& dbNames, int port, int copies, int users, int loans, int first,
                                 int intervalMs) {
    std::vector<Counter> cs(size_t(dbNames.size()));
    const QString self = QCoreApplication::applicationFilePath();
    for (int i = 0; i < dbNames.size(); ++i) {
        cs[size_t(i)].proc = std::make_unique<QProcess>();
        QProcess& p = *cs[size_t(i)].proc;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(self, {QStringLiteral("--counter"), dbNames[i], QStringLiteral("--port"), QString::number(port),
                       QStringLiteral("--copies"), QString::number(copies), QStringLiteral("--users"),
                       QString::number(users), QStringLiteral("--loans"), QString::number(loans),
                       QStringLiteral("--first"), QString::number(first + i * (loans + kWarmUp)),
                       QStringLiteral("--interval-ms"), QString::number(intervalMs), QStringLiteral("--offset-ms"),
                       QString::number(qint64(intervalMs) * i / dbNames.size())});
    }
    for (Counter& c : cs) {
        if (!c.proc->waitForStarted(60000)) throw std::runtime_error("counter did not start");
        while (!c.proc->canReadLine())
            if (!c.proc->waitForReadyRead(120000)) throw std::runtime_error("counter not ready");
        if (c.proc->readLine().trimmed() != "ready") throw std::runtime_error("counter not ready");
    }
    for (Counter& c : cs) c.proc->write("go\n");
    for (Counter& c : cs) c.proc->waitForBytesWritten(10000);
    for (Counter& c : cs) {
        if (!c.proc->waitForFinished(1800000) || c.proc->exitStatus() != QProcess::NormalExit ||
            c.proc->exitCode() != 0)
            throw std::runtime_error("a counter failed");
        for (const QByteArray& l : c.proc->readAll().split('\n')) {
            if (l.startsWith("L "))
                c.loanMs.push_back(l.mid(2).toDouble());
            else if (l.startsWith("R "))
                c.returnMs.push_back(l.mid(2).toDouble());
        }
        if (int(c.loanMs.size()) != loans) throw std::runtime_error("a counter's figures are missing");
    }
    return cs;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    auto o = bench::intArgs({{QStringLiteral("schools"), 50},
                             {QStringLiteral("copies"), 20000},
                             {QStringLiteral("users"), 1000},
                             {QStringLiteral("loans"), 200},
                             {QStringLiteral("first"), 0},
                             {QStringLiteral("port"), 0},
                             {QStringLiteral("pooler"), 0},
                             {QStringLiteral("pooler-port"), 0},
                             {QStringLiteral("interval-ms"), 1000},
                             {QStringLiteral("offset-ms"), 0},
                             {QStringLiteral("seed"), 20261217}});
    const QString counterDb = bench::textArg(QStringLiteral("counter"), QString());
    try {
        const QString port = o["port"] > 0 ? QStringLiteral("Port=%1;").arg(o["port"]) : QString();
        if (!counterDb.isEmpty())
            return counter(cfDbConnecString(QString(), counterDb) + port, o["copies"], o["users"], o["loans"],
                           o["first"], o["interval-ms"], o["offset-ms"]);

        const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
        QElapsedTimer made;
        made.start();
        // The first school generated, the others copies of it (a fresh school each).
        std::vector<std::unique_ptr<bench::Database>> schools;
        schools.push_back(std::make_unique<bench::Database>(QStringLiteral("bench_centre001"), templ));
        {
            db::Connection c;
            c.open(schools[0]->connectionString());
            generate(c, o["copies"], o["users"], o["seed"]);
        }
        for (int i = 2; i <= o["schools"]; ++i)
            schools.push_back(std::make_unique<bench::Database>(
                QStringLiteral("bench_centre%1").arg(i, 3, 10, QLatin1Char('0')), schools[0]->name()));
        QStringList names;
        for (const auto& s : schools) names << s->name();
        std::unique_ptr<bench::Pooler> pooler;
        if (o["pooler"]) {
            const int serverPort =
                qEnvironmentVariableIntValue("BOKLA_PGPORT") > 0 ? qEnvironmentVariableIntValue("BOKLA_PGPORT") : 55432;
            o["port"] = o["pooler-port"] > 0 ? o["pooler-port"] : bench::freeLoopbackPort(serverPort + 1000);
            // The pooler logs in for the counters: the settings' password, else the password file's.
            const QString user = cfDecodeString(pstrDatasourceId);
            QString pass = cfDecodeString(pstrDatasourcePass);
            if (pass.isEmpty()) pass = cfPasswordFilePassword(user);
            pooler = std::make_unique<bench::Pooler>(serverPort, o["port"], user, pass);
        }
        std::printf("centre: %d schools of %d copies, %d users; %d loans and returns per counter, one every %d ms%s"
                    " (set up in %.0f s)\n",
                    o["schools"], o["copies"], o["users"], o["loans"], o["interval-ms"],
                    pooler ? " through pgbouncer" : "", double(made.elapsed()) / 1000.0);
        std::fflush(stdout);

        // One counter alone, then every school's counter at once (other copies of the same schools).
        const std::vector<Counter> single =
            runCounters({names[0]}, o["port"], o["copies"], o["users"], o["loans"], 0, o["interval-ms"]);
        const double sMed = bench::percentile(single[0].loanMs, 0.5), s99 = bench::percentile(single[0].loanMs, 0.99);
        const double sRet = bench::percentile(single[0].returnMs, 0.5);
        const std::vector<Counter> all =
            runCounters(names, o["port"], o["copies"], o["users"], o["loans"], o["loans"] + kWarmUp, o["interval-ms"]);
        std::printf("%-26s median %8.3f ms  p99 %8.3f ms  return median %8.3f ms\n", "single counter (loan)", sMed, s99,
                    sRet);
        double worst = 0;
        std::vector<double> pooled;
        for (size_t i = 0; i < all.size(); ++i) {
            const double med = bench::percentile(all[i].loanMs, 0.5), p99 = bench::percentile(all[i].loanMs, 0.99);
            worst = std::max(worst, p99 / s99);
            pooled.insert(pooled.end(), all[i].loanMs.begin(), all[i].loanMs.end());
            std::printf(
                "counter %03zu (loan)         median %8.3f ms  p99 %8.3f ms  p99 ratio %5.2f  return median %8.3f ms\n",
                i + 1, med, p99, p99 / s99, bench::percentile(all[i].returnMs, 0.5));
        }
        std::printf("%-26s median %8.3f ms  p99 %8.3f ms  p99 ratio %5.2f\n", "all counters (loan)",
                    bench::percentile(pooled, 0.5), bench::percentile(pooled, 0.99),
                    bench::percentile(pooled, 0.99) / s99);
        std::printf("worst counter p99 / single p99: %.2f (goal <= 3.00: %s)\n", worst,
                    worst <= 3.0 ? "met" : "NOT met");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_centre: %s\n", e.what());
        return 1;
    }
}
