// The whole restore run of the restore screen against plain psql loading the same dump:
//   bench_restore-screen [--copies N] [--runs N] [--template NAME] [--stages 1]
// makes a library of N copies (titles a third of that, a user per 30 copies, two returned
// loans per copy; deterministic), backs it up once, then times psql loading the plain dump
// into an empty database against TRestoreRun::fExecuteRestore (the load into the work
// database, the copy into the live one in one transaction, the schema upgrade, the sync
// marks; the screen's pauses left out), and the checked load alone. One line per figure:
// name, median, p95, ratio to psql; --stages 1 adds the stages of the last restore run.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "admin/RestoreRun.h"
#include "bench/BenchSupport.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"

using namespace bokla;

namespace {

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

void generate(db::Connection& c, int copies) {
    const int titles = std::max(1, copies / 3), users = std::max(1, copies / 30);
    exec(c, QStringLiteral("select setseed(0.42)"));
    exec(c, QStringLiteral(
                "insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name,"
                " user_name_yomi, up_date, zaigaku_flg, valid_flg, student_no, note)"
                " select '001', 'B' || lpad(g::text, 7, '0'), '01', lpad((7 + g % 6)::text, 3, '0'),"
                " (1 + g % 4)::text, 1 + g % 40, 1 + g % 2, '利用者' || g, 'リヨウシャ' || g, '2026-04-01', 1, 1,"
                " g::text, md5(random()::text) from generate_series(1, %1) g")
                .arg(users));
    exec(c, QStringLiteral(
                "insert into book (book_id, title1, title1_yomi, publica, writer_kanji, valid_flg, sk_title)"
                " select 1000 + g, '本の題名' || g || md5(g::text), 'ホンノダイメイ' || g, '出版社' || (g % 300),"
                " '著者' || (g % 5000), 1, '`本の題名' || g || '`' from generate_series(1, %1) g")
                .arg(titles));
    exec(c,
         QStringLiteral("insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark,"
                        " rece_date, price, ren_id, open_flg, lost_id, unknown_flg, note, label_str)"
                        " select '001', lpad((30000000 + g)::text, 8, '0'), 1001 + (g % %2), 1, '01',"
                        " (100 + (random() * 800)::int)::text, date '2020-04-01' + (g % 1500), (random() * 3000)::int,"
                        " '0', 0, 0, 0, md5(g::text), 'L' || g from generate_series(1, %1) g")
             .arg(copies)
             .arg(titles));
    exec(c, QStringLiteral(
                "insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date,"
                " return_date, return_time, extend_cnt, rental_flg, valid_flg, sync_flg, l_ren_id)"
                " select '001', g, lpad((30000000 + 1 + (g * 7) % %1)::text, 8, '0'),"
                " 'B' || lpad((1 + g % %2)::text, 7, '0'), d, '10:00', d + 7, d + (g % 9), '10:30', 0, 1, 1, 0, '0'"
                " from (select g, date '2026-11-30' - (g % 1500) as d from generate_series(1, %3) g) t")
                .arg(copies)
                .arg(users)
                .arg(copies * 2));
    exec(c,
         QStringLiteral("update m_library_yobi set varchar_2 = '7.0.14', varchar_3 = '7.0.19', varchar_4 = '7.0.20'"));
}

std::vector<double> measure(int runs, const std::function<void()>& setUp, const std::function<bool()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (setUp) setUp();
        QElapsedTimer t;
        t.start();
        if (!body()) throw std::runtime_error("a run failed");  // the reason is printed above
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

int run() {
    const QMap<QString, int> a = bench::intArgs(
        {{QStringLiteral("copies"), 100000}, {QStringLiteral("runs"), 3}, {QStringLiteral("stages"), 0}});
    const int copies = std::max(1, a.value(QStringLiteral("copies"))),
              runs = std::max(1, a.value(QStringLiteral("runs")));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack"),
                GetPath() + QStringLiteral("BoklaUnpack"));
    // Message boxes would wait for a click: the reason goes to the output instead.
    setMsgBoxHook([](const MsgBoxCall& c) {
        std::fprintf(stderr, "message %s%s: %s\n", qPrintable(c.kind), qPrintable(c.code), qPrintable(c.text));
        return mrOk;
    });
    bench::Database live(QStringLiteral("bench_restore"),
                         bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template")));
    db::Connection main;
    main.open(live.connectionString());
    pconMain = &main;
    pstrDBNameMain = live.name();
    pstrDBNameTemp = live.name() + QStringLiteral("tmp");
    pstrLibCode = QStringLiteral("001");
    generate(main, copies);

    QString error;
    if (cfDataBaseBackup(nullptr, GetPath() + QStringLiteral("backups"), QStringLiteral("b"), false, nullptr, error) !=
        1)
        throw std::runtime_error("the backup failed");
    const QString archive = GetPath() + QStringLiteral("backups/b.kzp7");

    // The same dump as plain SQL, and psql loading it.
    const bench::PgClient pg;
    const QString dumpFile = GetPath() + QStringLiteral("plain.sql");
    if (!pg.run(QStringLiteral("pg_dump"),
                {QStringLiteral("--format=plain"), QStringLiteral("--encoding=utf8"),
                 QStringLiteral("--dbname=") + live.name()},
                QString(), dumpFile))
        throw std::runtime_error("pg_dump failed");
    db::Connection admin;
    admin.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    const QString plain = live.name() + QStringLiteral("_plain");
    auto emptyPlain = [&] {
        exec(admin, QStringLiteral("drop database if exists ") + plain + QStringLiteral(" with (force)"));
        exec(admin, QStringLiteral("create database ") + plain +
                        QStringLiteral(
                            " owner boklauser template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C.UTF-8'"));
    };
    const std::vector<double> psql = measure(runs, emptyPlain, [&] {
        return pg.run(QStringLiteral("psql"),
                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("--dbname=") + plain},
                      dumpFile, QString());
    });
    // The checked load into an empty database alone: the part of the run before the copy.
    const std::vector<double> load =
        measure(runs, emptyPlain, [&] { return cfRestoreArchive(archive, plain, QString(), error) == 1; });
    TRestoreRun::pauseMs = 0;
    // The stages of a run, told apart by the progress texts that open them.
    const QList<QPair<QString, QString>> stageNames = {
        {QString(), QStringLiteral("emptying the work database, checked load")},
        {QStringLiteral("\x01"), QStringLiteral("copy into the live database")},
        {QStringLiteral("テーブルバージョンアップ中"), QStringLiteral("schema upgrade")},
        {QStringLiteral("巻記号、著者記号更新中"), QStringLiteral("pending updates, sync marks, commit")},
        {QStringLiteral("相互貸借データ確認中"), QStringLiteral("after the commit (marks, work database emptied)")}};
    std::vector<double> stageMs(stageNames.size(), 0.0);
    const std::vector<double> restore = measure(runs, nullptr, [&] {
        TRestoreRun r(nullptr, nullptr);
        QElapsedTimer t;
        t.start();
        int stage = 0;
        double since = 0;
        auto enter = [&](int next) {
            const double now = double(t.nsecsElapsed()) / 1e6;
            stageMs[size_t(stage)] = now - since;
            since = now;
            stage = next;
        };
        r.onProgress = [&](const QString& text) {
            if (stage == 0 && text.isEmpty()) enter(1);  // the load is over
            for (int i = 2; i < int(stageNames.size()); ++i)
                if (i > stage && text == stageNames.at(i).first) enter(i);
            return true;
        };
        const bool ok = r.fExecuteRestore(archive) == 1;
        enter(stage);
        return ok;
    });
    db::Query check(main);
    check.openSql(QStringLiteral("select count(*) from book_local"));
    std::printf("restore-screen: %d copies (%d in the live database after the restore), dump %.1f MB\n", copies,
                check.value(0).toInt(), double(QFileInfo(dumpFile).size()) / (1024 * 1024));
    check.close();
    const double base = bench::percentile(psql, 0.5);
    bench::line("psql alone, plain dump", psql, base);
    bench::line("checked load alone", load, base);
    bench::line("restore run", restore, base);
    if (a.value(QStringLiteral("stages")) != 0)
        for (int i = 0; i < int(stageNames.size()); ++i)
            std::printf("  stage %-48s %9.1f ms  ratio %5.2f\n", qPrintable(stageNames.at(i).second),
                        stageMs[size_t(i)], base > 0 ? stageMs[size_t(i)] / base : 0.0);
    pconMain = nullptr;
    main.close();
    // The work database and the plain load go with the run.
    for (const QString& d : {plain, pstrDBNameTemp})
        exec(admin, QStringLiteral("drop database if exists ") + d + QStringLiteral(" with (force)"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_restore-screen: %s\n", e.what());
        return 1;
    }
}
