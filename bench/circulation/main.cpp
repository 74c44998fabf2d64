// Loan insert with its user and copy snapshots against a bare one-row insert and commit on
// the same connection, on a generated library (deterministic from the seed).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Func.h"
#include "foundation/FuncLoan.h"

using namespace bokla;

namespace {

struct Options {
    int copies = 100000;
    int users = 20000;
    int loans = 2000;
    quint32 seed = 20260401;
    QString templ = QStringLiteral("bokla_bench_template");
};

Options parse(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--copies")) o.copies = v.toInt();
        else if (k == QLatin1String("--users")) o.users = v.toInt();
        else if (k == QLatin1String("--loans")) o.loans = v.toInt();
        else if (k == QLatin1String("--seed")) o.seed = v.toUInt();
        else if (k == QLatin1String("--template")) o.templ = v;
    }
    return o;
}

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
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
    exec(*pconMain, QStringLiteral(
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
    exec(*pconMain, QStringLiteral(
                        "insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark,"
                        " rece_date, price, ren_id, open_flg, lost_id, unknown_flg, note, label_str)"
                        " select '001', lpad((30000000 + g)::text, 8, '0'), 1001 + (g %% %2), 1, '01',"
                        " (100 + (random() * 800)::int)::text, date '2020-04-01' + (g %% 1500), (random() * 3000)::int,"
                        " case when g %% 17 = 0 then '1' else '0' end, 0, 0, 0, md5(g::text), 'L' || g"
                        " from generate_series(1, %1) g")
                        .arg(o.copies)
                        .arg(std::max(1, o.copies / 3))
                        .replace(QStringLiteral("%%"), QStringLiteral("%")));
    exec(*pconMain, QStringLiteral("create table bench_bare (lib_id varchar(10), id integer, accn varchar(20),"
                                   " user_id varchar(20), primary key (lib_id, id))"));
    exec(*pconMain, QStringLiteral("analyze"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
        std::vector<double> loanMs, bareMs;
        TRentalInfo info;
        info.rentaldate = QStringLiteral("2026/12/01");
        info.rentaltime = QStringLiteral("10:00");
        info.termdate = QStringLiteral("2026/12/08");
        info.editdate = info.rentaldate;
        info.extendcnt = QStringLiteral("0");
        info.rental_flg = QStringLiteral("1");
        db::Query bare(main);
        bare.setSql(QStringLiteral("insert into bench_bare (lib_id, id, accn, user_id) values (:lib, :id, :accn, :uid)"));
        QElapsedTimer t;
        // Alternating the two spreads the machine's noise over both.
        for (int i = 0; i < o.loans; ++i) {
            const QString accn = QStringLiteral("%1").arg(30000001 + int(rng.bounded(quint32(o.copies))), 8, 10, QLatin1Char('0'));
            const QString uid = QStringLiteral("B%1").arg(1 + int(rng.bounded(quint32(o.users))), 7, 10, QLatin1Char('0'));
            t.start();
            {
                db::Transaction tr(main);
                cfInsertRental(accn, uid, info);
                tr.commit();
            }
            loanMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            {
                db::Transaction tr(main);
                bare.bind(QStringLiteral("lib"), QStringLiteral("001"));
                bare.bind(QStringLiteral("id"), i + 1);
                bare.bind(QStringLiteral("accn"), accn);
                bare.bind(QStringLiteral("uid"), uid);
                bare.exec();
                tr.commit();
            }
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const int rows = cfGetSqlValue(QString(), QStringLiteral("select count(*) from rental")).toInt();
        if (rows != o.loans) throw std::runtime_error("loan rows missing");
        const double lm = percentile(loanMs, 0.5), l95 = percentile(loanMs, 0.95);
        const double bm = percentile(bareMs, 0.5), b95 = percentile(bareMs, 0.95);
        std::printf("circulation: %d copies, %d users, %d loans, seed %u\n", o.copies, o.users, o.loans, o.seed);
        std::printf("%-34s median %8.3f ms  p95 %8.3f ms  ratio %5.2f\n", "cfInsertRental (with snapshots)", lm, l95,
                    lm / bm);
        std::printf("%-34s median %8.3f ms  p95 %8.3f ms  ratio %5.2f\n", "bare one-row insert + commit", bm, b95, 1.0);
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
