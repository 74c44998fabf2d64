// Counter scans (a user card, then a book) through the routines the loan screen calls, and
// returns of open loans through the routines the return screen calls, each against a bare
// one-row insert and commit on the same connection, on a generated library (deterministic
// from the seed). The loans of titles somebody waits for and the returns that set a copy
// aside are also shown apart, with their round trips to the server (the requests this
// process sent, counted by the kernel on its TCP sockets) and their goals.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "circulation/LoanRules.h"
#include "circulation/RenCommon.h"
#include "circulation/ReturnRules.h"
#include "foundation/Barcode.h"
#include "foundation/FuncLoan.h"

#ifdef BOKLA_COUNTER_SCREEN
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "circulation/Rental.h"
#include "circulation/RentalMsgBox.h"
#include "circulation/Return.h"
#include "foundation/MsgBox.h"
#endif

using namespace bokla;

namespace {

struct Options {
    int copies = 100000;
    int users = 20000;
    int loans = 2000;    // scans measured
    int returns = 2000;  // returns measured, a third of them with a waiting reservation
    int openLoans = 30000;
    int reserves = 5000;
    int historyYears = 5;  // returned loans of past school years
    bool school = true;    // the school's calendar, awards and overdue loans
    quint32 seed = 20260401;
    QString templ = QStringLiteral("bokla_bench_template");
};

Options parse(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--copies"))
            o.copies = v.toInt();
        else if (k == QLatin1String("--users"))
            o.users = v.toInt();
        else if (k == QLatin1String("--loans"))
            o.loans = v.toInt();
        else if (k == QLatin1String("--returns"))
            o.returns = v.toInt();
        else if (k == QLatin1String("--open-loans"))
            o.openLoans = v.toInt();
        else if (k == QLatin1String("--reserves"))
            o.reserves = v.toInt();
        else if (k == QLatin1String("--seed"))
            o.seed = v.toUInt();
        else if (k == QLatin1String("--history-years"))
            o.historyYears = v.toInt();
        else if (k == QLatin1String("--school"))
            o.school = v.toInt() != 0;
        else if (k == QLatin1String("--template"))
            o.templ = v;
    }
    return o;
}

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// This thread's processor time: the client's own share of a step, apart from its waits.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The data segments this process has sent on its TCP sockets: with the client's requests
// sent whole (libpq's TCP_NODELAY, one write a request), one a round trip to the server.
double segmentsSent() {
    quint64 n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    while (const dirent* e = readdir(dir)) {
        const int fd = atoi(e->d_name);
        struct stat st {};
        if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        tcp_info info{};
        socklen_t len = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
            len >= socklen_t(offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out))
            n += info.tcpi_data_segs_out;
    }
    closedir(dir);
    return double(n);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void generate(const Options& o) {
    // setseed makes random() repeat for the same seed.
    db::Query seed(*pconMain);
    seed.openSql(QStringLiteral("select setseed(%1)").arg(double(o.seed % 1000) / 1000.0));
    exec(*pconMain,
         QStringLiteral(
             "insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name,"
             " user_name_yomi, up_date, zaigaku_flg, valid_flg, student_no, note)"
             " select '001', 'B' || lpad(g::text, 7, '0'), '01', lpad((7 + g % 6)::text, 3, '0'),"
             " (1 + g % 4)::text, 1 + g % 40, 1 + g % 2, '利用者' || g, 'リヨウシャ' || g, '2026-04-01', 1, 1,"
             " g::text, md5(random()::text)"
             " from generate_series(1, %1) g")
             .arg(o.users));
    exec(*pconMain, QStringLiteral("insert into book (book_id, title1, title1_yomi, valid_flg)"
                                   " select 1000 + g, '本' || g, 'ホン' || g, 1 from generate_series(1, %1) g")
                        .arg(std::max(1, o.copies / 3)));
    exec(*pconMain,
         QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark,"
                        " rece_date, price, ren_id, open_flg, lost_id, unknown_flg, note, label_str)"
                        " select '001', lpad((30000000 + g)::text, 8, '0'), 1001 + (g %% %2), 1, '01',"
                        " (100 + (random() * 800)::int)::text, date '2020-04-01' + (g %% 1500), (random() * 3000)::int,"
                        " case when g %% 17 = 0 then '1' else '0' end, 0, 0, 0, md5(g::text), 'L' || g"
                        " from generate_series(1, %1) g")
             .arg(o.copies)
             .arg(std::max(1, o.copies / 3))
             .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // Open loans on the first copies, due in the future; waiting reservations on random titles.
    const int openLoans = std::min(o.openLoans, o.copies / 2);
    exec(
        *pconMain,
        QStringLiteral(
            "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, extend_cnt,"
            " rental_flg, valid_flg, sync_flg, l_ren_id)"
            " select '001', g, lpad((30000000 + g)::text, 8, '0'), 'B' || lpad((1 + (random() * (%2 - 1))::int)::text, 7, '0'),"
            " date '2026-12-01' - (g % 10), '10:00', date '2027-03-01', 0, 1, 1, 1,"
            " case when g % 17 = 0 then '1' else '0' end from generate_series(1, %1) g")
            .arg(openLoans)
            .arg(o.users));
    exec(*pconMain,
         QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, valid_flg)"
                        " select '001', g, 1001 + (random() * (%2 - 1))::int,"
                        " 'B' || lpad((1 + (random() * (%3 - 1))::int)::text, 7, '0'), now(), 1, 1"
                        " from generate_series(1, %1) g")
             .arg(o.reserves)
             .arg(std::max(1, o.copies / 3))
             .arg(o.users));
    if (o.school) {
        // A tenth of the open loans overdue; the school calendar of the years the data covers:
        // weekends, the national holidays and the breaks closed, some Saturdays open.
        exec(*pconMain,
             QStringLiteral("update rental set term_date = date '2026-12-03' where lib_id = '001' and id %% 10 = 0")
                 .replace(QStringLiteral("%%"), QStringLiteral("%")));
        exec(*pconMain,
             QStringLiteral(
                 "insert into m_calen (lib_id, sdate, y_flg, sync_flg)"
                 " select '001', d::date,"
                 "        case when extract(isodow from d) = 6 and extract(day from d) <= 7"
                 "               and extract(month from d) not in (8, 12, 1) then 0"
                 "             when extract(isodow from d) >= 6 then 1"
                 "             when to_char(d, 'MM-DD') in ('01-01', '01-02', '01-03', '02-11', '02-23', '03-21',"
                 "                  '04-29', '05-03', '05-04', '05-05', '08-11', '09-23', '11-03', '11-23') then 1"
                 "             when to_char(d, 'MM-DD') between '03-25' and '04-06' then 1"
                 "             when to_char(d, 'MM-DD') between '07-21' and '08-31' then 1"
                 "             when to_char(d, 'MM-DD') >= '12-25' or to_char(d, 'MM-DD') <= '01-07' then 1"
                 "             else 0 end, 1"
                 "   from generate_series(date '2021-04-01', date '2028-03-31', interval '1 day') d"));
        // Awards of the year and of the month, as a school keeps them.
        exec(
            *pconMain,
            QStringLiteral(
                "insert into m_commend (lib_id, id, commend_flg, start_month, rental_cnt, msg1)"
                " values ('001', 1, 1, 4, 50, '50冊'), ('001', 2, 1, 4, 100, '100冊'), ('001', 3, 0, null, 10, '今月10冊')"));
        // Returned loans of the past school years, about twelve per user a year.
        if (o.historyYears > 0)
            exec(*pconMain,
                 QStringLiteral(
                     "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date,"
                     " return_date, return_time, extend_cnt, rental_flg, valid_flg, sync_flg, l_ren_id)"
                     " select '001', 1000000 + g, lpad((30000000 + 1 + (g * 7) % %3)::text, 8, '0'),"
                     " 'B' || lpad((1 + g % %2)::text, 7, '0'), d, '10:00', d + 7, d + (g % 9), '10:30', 0, 1, 1, 0,"
                     " case when g % 17 = 0 then '1' else '0' end"
                     "   from (select g, date '2026-11-30' - (g % (%4 * 365)) as d"
                     "           from generate_series(1, %1) g) t")
                     .arg(o.users * 12 * o.historyYears)
                     .arg(o.users)
                     .arg(o.copies)
                     .arg(o.historyYears));
    }
    exec(*pconMain,
         QStringLiteral("update m_use_limit set rental_cnt = 10000, rental_cnt2 = 10000 where lib_id = '001'"));
    // Returned copies are set aside for the head of the queue (the longer path of a return).
    exec(*pconMain, QStringLiteral("update m_library set auto_keep = 0 where id = '001'"));
    exec(*pconMain, QStringLiteral("create table bench_bare (lib_id varchar(10), id integer, accn varchar(20),"
                                   " user_id varchar(20), primary key (lib_id, id))"));
    // The loans of past years as a school's server keeps them: settled by autovacuum, so that
    // an index that covers a query answers it alone (the generated rows are all new).
    exec(*pconMain, QStringLiteral("vacuum rental"));
    exec(*pconMain, QStringLiteral("analyze"));
}

// One loan as the loan screen's routines make it: the user scan, then the book scan. Kept
// out of line so that a profiler can count its instructions apart. True when it lent;
// waited: the title had live reservations (the decision planned for them).
[[gnu::noinline]] bool lendByRoutine(const QString& card, const QString& accn, const TRentalSettings& settings,
                                     int privLevel, bool& waited) {
    // The user scan: the card with the user row, its hold shelf, loan list, group, limits and
    // counts. The day and time are the clock's, as the screens read it: the due date and the
    // counts then come out of the same calendar for both.
    const QDateTime now = QDateTime::currentDateTime();
    const TLendUserRead u = cfReadLendUser(card, 1, now.date(), true);
    if (!u.found) throw std::runtime_error("user not found");
    const QString uid = u.id;
    TRentalDataList list = u.list;
    const bool sumFlg = u.sumFlg;
    const TUseLimitRec limits = u.limits;
    const QString today = cfDateStr(now.date());
    const int loose = fChkLoose(list, settings.loose_rental, today);
    cfRentalCountText(u.counts, list, limits, loose, privLevel, sumFlg);
    // The book scan: decision (its copy read classifies the code), write, hold shelf, awards,
    // counts.
    TRentalScan scan;
    scan.userId = uid;
    scan.accn = cfMkAccn(accn, 0, true);
    scan.date = today;
    scan.time = now.toString(QStringLiteral("hh:mm"));
    scan.list = &list;
    scan.limits = limits;
    scan.privLevel = privLevel;
    scan.classify = true;
    const TRentalDecision d = fChkRental(scan, settings);
    if (d.unclassified) throw std::runtime_error("copy not found");
    waited = d.reserve.outcome != TReserveOutcome::None;
    if (d.result != TRentalDecision::Lend) return false;
    // The write, then hold shelf, counts and awards after the loan.
    TAfterLoanRead after;
    pSetRental(scan, d, list, after, privLevel == 0 && sumFlg);
    cfRentalCountText(after.counts, list, limits, loose, privLevel, sumFlg);
    return true;
}

}  // namespace

#ifdef BOKLA_COUNTER_SCREEN
// The counter screens as the counter drives them: a scan is typed characters and Enter.
void scan(QLineEdit* field, const QString& code) {
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}

// One loan at the screen: the user's card, then the book. Out of line as lendByRoutine.
[[gnu::noinline]] void lendAtScreen(QLineEdit* sno, QLineEdit* bno, const QString& user, const QString& copy) {
    scan(sno, user);
    scan(bno, copy);
}

// The operator's reactions "do nothing" and no pop-up time, as the routines' settings.
void quietCounter() {
    exec(*pconMain,
         QStringLiteral("update m_authoperate set loose_rental = 1, msgtype_loss = 3, msgtype_lost = 3,"
                        " msgtype_unknown = 3, msgtype_kintai = 3, msgtype_ren_rese = 3, msgtype_me_ren = 3,"
                        " msgtype_other_ren = 3, msgtype_loose = 3, msgtype_rese_wait = 3, msgtype_ret_rese = 3,"
                        " priv_chk = 1 where id = %1")
             .arg(precAuthoperate.id));
    exec(*pconMain, QStringLiteral("delete from m_authoperate_yobi where id = %1").arg(precAuthoperate.id));
    exec(*pconMain, QStringLiteral("insert into m_authoperate_yobi (id, smallint_1, smallint_2, smallint_3, smallint_4,"
                                   " smallint_8) values (%1, 0, 0, 0, 0, 0)")
                        .arg(precAuthoperate.id));
    cfGetM_Authoperate(true);
    cfGetM_Authoperate_Yobi(true);
    // Pop-ups are answered at once: their display time is not the screen's work.
    setRentalMsgBoxHook([](const RentalMsgCall&) { return true; });
    setMsgBoxHook([](const MsgBoxCall&) { return 1; });
}
#endif

int main(int argc, char** argv) {
#ifdef BOKLA_COUNTER_SCREEN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const Options o = parse(app.arguments());
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());

    db::Connection admin;
    const QString dbName = QStringLiteral("bench_circ_%1").arg(QCoreApplication::applicationPid());
    db::Connection main;
    int rc = 0;
    try {
        admin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
        exec(admin, QStringLiteral("drop database if exists ") + dbName);
        exec(admin, QStringLiteral("create database ") + dbName + QStringLiteral(" template ") + o.templ);
        main.open(cfDbConnecString(QString(), dbName));
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        generate(o);

        QRandomGenerator rng(o.seed);
        std::vector<double> loanMs, bareMs, loanCpuMs;
        // The loans of titles with live reservations, and the round trips of each kind.
        std::vector<double> waitedMs, waitedTrips, usualTrips, bareTrips;
        // The usual loans, and the bare commits made right after the loans of each kind (the
        // same moments of the machine's load).
        std::vector<double> usualMs, waitedBareMs, usualBareMs;
        TRentalSettings settings;  // announcements only; a waiting reservation does not stop the loan
        settings.loose_rental = 1;
        settings.msgtype_ren_rese = 3;
        settings.msgtype_me_ren = 3;
        settings.msgtype_other_ren = 3;
        const int privLevel = cfGetPrivLevel();
        const int openLoans = std::min(o.openLoans, o.copies / 2);
        const int free = o.copies - openLoans;
        db::Query bare(main);
        bare.setSql(
            QStringLiteral("insert into bench_bare (lib_id, id, accn, user_id) values (:lib, :id, :accn, :uid)"));
        QElapsedTimer t;
        int lent = 0;
        // Alternating the two spreads the machine's noise over both.
#ifdef BOKLA_COUNTER_SCREEN
        if (precAuthoperate.id <= 0) precAuthoperate.id = 1;
        quietCounter();
        std::vector<double> screenLoanMs, screenReturnMs, screenLoanCpuMs;
        int screenLent = 0;
        auto lendForm = std::make_unique<TfRental>();
        lendForm->show();
        QApplication::setActiveWindow(lendForm.get());
        QCoreApplication::processEvents();
        auto* sno = lendForm->findChild<QLineEdit*>(QStringLiteral("edtSno"));
        auto* bno = lendForm->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        auto* lendGrid = lendForm->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
#endif
        for (int i = 0; i < o.loans; ++i) {
            // Copies not yet lent, each scanned once (7919 is prime to the count of free copies).
            const int n = openLoans + 1 + int((qint64(i) * 7919) % free);
            const QString accn = QStringLiteral("%1").arg(30000000 + n, 8, 10, QLatin1Char('0'));
            const QString card =
                QStringLiteral("B%1").arg(1 + int(rng.bounded(quint32(o.users))), 7, 10, QLatin1Char('0'));
            double cpu = cpuMs();
            bool waited = false;
            const double sent = segmentsSent();
            t.start();
            if (lendByRoutine(card, accn, settings, privLevel, waited)) ++lent;
            loanMs.push_back(double(t.nsecsElapsed()) / 1e6);
            loanCpuMs.push_back(cpuMs() - cpu);
            (waited ? waitedTrips : usualTrips).push_back(segmentsSent() - sent);
            (waited ? waitedMs : usualMs).push_back(loanMs.back());
#ifdef BOKLA_COUNTER_SCREEN
            {
                // Another free copy, scanned at the screen: user card, then the book, until
                // the list shows it first.
                const int m = openLoans + 1 + int((qint64(i + o.loans) * 7919) % free);
                const QString copy = QStringLiteral("%1").arg(30000000 + m, 8, 10, QLatin1Char('0'));
                const QString user =
                    QStringLiteral("B%1").arg(1 + int(rng.bounded(quint32(o.users))), 7, 10, QLatin1Char('0'));
                cpu = cpuMs();
                t.start();
                lendAtScreen(sno, bno, user, copy);
                const double ms = double(t.nsecsElapsed()) / 1e6;
                const double cpuSpent = cpuMs() - cpu;
                if (lendGrid->rowCount() > 1 && lendGrid->item(1, 3) &&
                    lendGrid->item(1, 3)->text() == QStringLiteral(" ") + copy) {
                    ++screenLent;
                    screenLoanMs.push_back(ms);
                    screenLoanCpuMs.push_back(cpuSpent);
                }
            }
#endif
            const double bareSent = segmentsSent();
            t.start();
            {
                db::Transaction tr(main);
                bare.bind(QStringLiteral("lib"), QStringLiteral("001"));
                bare.bind(QStringLiteral("id"), i + 1);
                bare.bind(QStringLiteral("accn"), accn);
                bare.bind(QStringLiteral("uid"), card);
                bare.exec();
                tr.commit();
            }
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6);
            bareTrips.push_back(segmentsSent() - bareSent);
            (waited ? waitedBareMs : usualBareMs).push_back(bareMs.back());
        }
#ifdef BOKLA_COUNTER_SCREEN
        lendForm.reset();
        if (screenLent != o.loans) throw std::runtime_error("the loan screen did not show every loan");
        lent += screenLent;
#endif
        const int rows =
            cfGetSqlValue(QString(), QStringLiteral("select count(*) from rental where return_date is null")).toInt();
        if (rows != openLoans + lent) throw std::runtime_error("loan rows missing");

        // Returns: open loans of the generated set, one copy per title whose book nobody
        // waits for; every third title then gets a waiting reservation.
        QStringList toReturn;
        {
            db::Query pick(main);
            pick.setSql(QStringLiteral(
                "select accn from (select distinct on (l.book_id) r.accn from rental r"
                "  join book_local l on l.lib_id = r.lib_id and l.accn = r.accn"
                " where r.lib_id = '001' and r.return_date is null and r.id <= :open"
                "   and not exists (select 1 from reserve v where v.lib_id = l.lib_id and v.book_id = l.book_id"
                "                     and v.valid_flg = 1 and v.rental_date is null)"
                " order by l.book_id, r.accn) t order by md5(accn) limit :n"));
            pick.bind(QStringLiteral("open"), openLoans);
            pick.bind(QStringLiteral("n"), o.returns);
            pick.open();
            for (; !pick.eof(); pick.next()) toReturn << pick.str(QStringLiteral("accn"));
        }
        QStringList reserved;
        for (int i = 0; i < toReturn.size(); i += 3) reserved << toReturn[i];
        {
            db::Query add(main);
            add.setSql(
                QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, valid_flg)"
                               " select '001', (select coalesce(max(id), 0) from reserve) + n, l.book_id,"
                               "        'B' || lpad((1 + n % :users)::text, 7, '0'), now(), 1, 1"
                               "   from unnest(string_to_array(:accns, ',')) with ordinality as a(accn, n)"
                               "   join book_local l on l.lib_id = '001' and l.accn = a.accn"));
            add.bind(QStringLiteral("users"), o.users);
            add.bind(QStringLiteral("accns"), reserved.join(QLatin1Char(',')));
            add.exec();
            exec(main, QStringLiteral("analyze reserve"));
        }
        std::vector<double> returnMs, reservedMs, returnBareMs, reservedTrips, returnTrips;
        std::vector<double> usualReturnMs, reservedBareMs, usualReturnBareMs;
        int returned = 0;
#ifdef BOKLA_COUNTER_SCREEN
        auto returnForm = std::make_unique<TfReturn>();
        returnForm->show();
        QApplication::setActiveWindow(returnForm.get());
        QCoreApplication::processEvents();
        auto* rbno = returnForm->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        auto* returnGrid = returnForm->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
#endif
        for (int i = 0; i < toReturn.size(); ++i) {
            const QString code = toReturn[i];
#ifdef BOKLA_COUNTER_SCREEN
            // Every other copy comes back at the screen: the scan until the list shows it first.
            if (i % 2 == 1) {
                t.start();
                scan(rbno, code);
                const double ms = double(t.nsecsElapsed()) / 1e6;
                if (!returnGrid->item(1, 2) || returnGrid->item(1, 2)->text() != QStringLiteral(" ") + code)
                    throw std::runtime_error("the return screen did not show the return");
                screenReturnMs.push_back(ms);
                continue;
            }
#endif
            const double sent = segmentsSent();
            t.start();
            {
                // The book field's Enter: mode code, the return (its read classifies the code),
                // the borrower's limits, the list.
                QString mode;
                cpChkModeBarcode(nullptr, code, mode);
                const QString accn = cfMkAccn(code, 0, true);
                const TReturnSettings rs = cfReadReturnSettings(false);
                const QDateTime now = QDateTime::currentDateTime();
                const TReturnResult r =
                    pSetReturn(accn, rs, privLevel, cfDateStr(now.date()), now.toString(QStringLiteral("hh:mm")), true);
                if (r.unclassified) throw std::runtime_error("copy not found");
                if (!r.returned) throw std::runtime_error("no open loan to return");
                ++returned;
                const TUseLimitRec limits = r.limits;  // read with the loan
            }
            const double ms = double(t.nsecsElapsed()) / 1e6;
            returnMs.push_back(ms);
            (i % 3 == 0 ? reservedTrips : returnTrips).push_back(segmentsSent() - sent);
            (i % 3 == 0 ? reservedMs : usualReturnMs).push_back(ms);
            t.start();
            {
                db::Transaction tr(main);
                bare.bind(QStringLiteral("lib"), QStringLiteral("001"));
                bare.bind(QStringLiteral("id"), o.loans + i + 1);
                bare.bind(QStringLiteral("accn"), code);
                bare.bind(QStringLiteral("uid"), QStringLiteral("R"));
                bare.exec();
                tr.commit();
            }
            returnBareMs.push_back(double(t.nsecsElapsed()) / 1e6);
            (i % 3 == 0 ? reservedBareMs : usualReturnBareMs).push_back(returnBareMs.back());
        }
#ifdef BOKLA_COUNTER_SCREEN
        returnForm.reset();
#endif
        db::Query check(main);
        check.setSql(QStringLiteral("select count(*) from reserve where lib_id = '001'"
                                    " and put_accn = any(string_to_array(:accns, ','))"));
        check.bind(QStringLiteral("accns"), reserved.join(QLatin1Char(',')));
        check.open();
        if (check.value(0).toInt() != reserved.size()) throw std::runtime_error("returned copies not set aside");
        const double lm = percentile(loanMs, 0.5), l99 = percentile(loanMs, 0.99);
        const double bm = percentile(bareMs, 0.5), b99 = percentile(bareMs, 0.99);
        std::printf("circulation: %d copies, %d users, %d open loans, %d reservations, %d years of returned loans%s,"
                    " %d scans (%d lent), seed %u\n",
                    o.copies, o.users, openLoans, o.reserves, o.school ? o.historyYears : 0,
                    o.school ? ", school calendar, awards, overdue loans" : "", o.loans, lent, o.seed);
        std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f\n", "user card + book (decision + write)", lm,
                    l99, lm / bm);
        std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f  round trips %.0f\n",
                    "bare one-row insert + commit", bm, b99, 1.0, percentile(bareTrips, 0.5));
        // A goal: p99 at most twice the bare commit's p99, and the round trips that allow it.
        // paired: the bare commits of the same moments, whose p99 ratio is shown besides.
        const auto goal = [](const char* name, const std::vector<double>& ms, double bare99,
                             const std::vector<double>& paired, const std::vector<double>& trips, double maxTrips,
                             double maxRatio) {
            if (ms.empty() || trips.empty()) return;
            const double ratio = percentile(ms, 0.99) / bare99, rt = percentile(trips, 0.5),
                         rtMax = percentile(trips, 1.0);
            std::printf("%-44s %zu: median %8.3f ms  p99 %8.3f ms  p99 ratio %5.2f (%5.2f to the same moments' bare"
                        " commits)  round trips %.0f (at most %.0f)",
                        name, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), ratio,
                        paired.empty() ? 0.0 : percentile(ms, 0.99) / percentile(paired, 0.99), rt, rtMax);
            if (maxRatio > 0)
                std::printf("; goal p99 <= %.0fx, <= %.0f round trips: %s", maxRatio, maxTrips,
                            ratio <= maxRatio && rt <= maxTrips ? "met" : "NOT met");
            std::printf("\n");
        };
        goal("  the usual loans", usualMs, b99, usualBareMs, usualTrips, 3, 2);
        goal("  of them titles with a waiting reservation", waitedMs, b99, waitedBareMs, waitedTrips, 3, 2);
#ifdef BOKLA_COUNTER_SCREEN
        if (!screenLoanMs.empty())
            std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f (to its routine)\n",
                        "loan screen: user card + book to the row", percentile(screenLoanMs, 0.5),
                        percentile(screenLoanMs, 0.99), percentile(screenLoanMs, 0.5) / lm);
        if (!screenLoanCpuMs.empty())
            std::printf("%-44s routine %6.3f ms  screen %6.3f ms\n", "  client processor time of a loan (median)",
                        percentile(loanCpuMs, 0.5), percentile(screenLoanCpuMs, 0.5));
#endif
        if (!returnMs.empty()) {
            const double rb = percentile(returnBareMs, 0.5);
            std::printf("returns: %d of open loans (%d with a waiting reservation)\n", returned, int(reserved.size()));
            std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f\n", "book label returned (write + set-aside)",
                        percentile(returnMs, 0.5), percentile(returnMs, 0.99), percentile(returnMs, 0.5) / rb);
            std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f\n", "  of them with a waiting reservation",
                        percentile(reservedMs, 0.5), percentile(reservedMs, 0.99), percentile(reservedMs, 0.5) / rb);
            std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f\n", "bare one-row insert + commit", rb,
                        percentile(returnBareMs, 0.99), 1.0);
            goal("  the returns nobody waits for", usualReturnMs, percentile(returnBareMs, 0.99), usualReturnBareMs,
                 returnTrips, 0, 0);
            goal("  returns with a waiting reservation", reservedMs, percentile(returnBareMs, 0.99), reservedBareMs,
                 reservedTrips, 2, 2);
#ifdef BOKLA_COUNTER_SCREEN
            if (!screenReturnMs.empty())
                std::printf("%-44s median %8.3f ms  p99 %8.3f ms  ratio %5.2f (to its routine)\n",
                            "return screen: book label to the row", percentile(screenReturnMs, 0.5),
                            percentile(screenReturnMs, 0.99),
                            percentile(screenReturnMs, 0.5) / percentile(returnMs, 0.5));
#endif
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_circulation: %s\n", e.what());
        rc = 1;
    }
    pconMain = nullptr;
    main.close();
    try {
        exec(admin, QStringLiteral("drop database if exists ") + dbName + QStringLiteral(" with (force)"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_circulation: database %s not dropped: %s\n", qPrintable(dbName), e.what());
    }
    return rc;
}
