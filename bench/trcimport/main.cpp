// A TRC MARC delivery of many records (deterministic from the seed) read into the work tables
// and imported into the catalogue through the routines the import screen calls, against a
// bare COPY (psql's \copy) of the rows the import made: records, authors, MARC texts, copies.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "marcimport/trc/TrcImport.h"
#include "marcimport/trc/TrcWork.h"
#include "shell/StartUpFunc.h"

using namespace bokla;
using namespace bokla::trc;

namespace {

QString line(const char* key, const QString& value) { return QLatin1String(key) + QLatin1Char(' ') + value; }

QStringList delivery(int records, quint32 seed) {
    QRandomGenerator rng(seed);
    const QStringList words = {"ほし", "そら", "うみ", "もり", "ねこ", "いぬ", "はな", "かぜ", "やま", "かわ", "まち", "ゆき"};
    const QStringList roles = {"著", "文", "絵", "作", "監修"};
    QStringList l;
    for (int i = 1; i <= records; ++i) {
        const QString w1 = words.at(int(rng.bounded(quint32(words.size())))), w2 = words.at(int(rng.bounded(quint32(words.size()))));
        const int author = int(rng.bounded(500u));
        l << QStringLiteral("***MB") << line("080A0001", QStringLiteral("BT%1").arg(i, 6, 10, QLatin1Char('0')))
          << line("010A0001", QStringLiteral("4-%1").arg(100000000 + i))
          << line("251A0001", QStringLiteral("%1と%2のおはなし %3").arg(w1, w2).arg(i))
          << line("551A0001", QStringLiteral("ホシ ト ソラ ノ オハナシ %1").arg(i))
          << line("251F0001", QStringLiteral("作家%1‖%2").arg(author).arg(roles.at(author % roles.size())))
          << line("751A0001", QStringLiteral("サッカ%1").arg(author))
          << line("270B0001", QStringLiteral("出版社%1").arg(i % 40)) << line("270D0001", QStringLiteral("%1").arg(2000 + i % 25))
          << line("275A0001", QStringLiteral("%1p").arg(24 + i % 200)) << line("275B0001", QStringLiteral("22cm"))
          << line("360B0001", QStringLiteral("\\%1").arg(800 + i % 2000))
          << line("650A0001", QStringLiteral("ホシ")) << line("650B0001", QStringLiteral("星"))
          << line("677C0001", QStringLiteral("%1").arg(100 + i % 800)) << QStringLiteral("***ML")
          << line("907A0001", QStringLiteral("%1").arg(50000000 + i));
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("records"), 5000}, {QStringLiteral("seed"), 20261219}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    int rc = 0;
    try {
        bench::Database database(QStringLiteral("bench_trcimport"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        db::Query(main).execSql(QStringLiteral("update m_library set accnsize = 8 where id = '001'"));
        cfGetM_Library(true);
        const int records = std::max(1, a.value(QStringLiteral("records")));
        const QStringList lines = delivery(records, quint32(a.value(QStringLiteral("seed"))));
        const QString key = QStringLiteral("BENCH-TRC");

        QElapsedTimer t;
        t.start();
        const TTrcReadResult read = cfReadTrcIntoWork(key, pstrLibCode, lines, {}, cfTrcSettings(TTrcFormat::Delivery, false));
        const double readMs = double(t.nsecsElapsed()) / 1e6;
        if (read.calls != records || !read.skipped.isEmpty()) throw std::runtime_error("delivery not read whole");
        TTrcImportOptions o;
        o.local = {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("01"), QDate(2026, 12, 1)};
        t.start();
        const TTrcImportResult imported = cfTrcImport(key, pstrLibCode, o);
        const double importMs = double(t.nsecsElapsed()) / 1e6;
        if (imported.written != records) throw std::runtime_error("titles not imported");

        // The rows the import made, written out, then loaded by COPY into empty twins.
        const QStringList tables = {"book", "book_writer", "book_keyword", "book_marc", "book_local"};
        QString out, in;
        for (const QString& table : tables) {
            db::Query(main).execSql(QStringLiteral("create table bare_%1 (like %1 including defaults)").arg(table));
            const QString file = home.filePath(table + QStringLiteral(".copy"));
            out += QStringLiteral("\\copy (select * from %1 where book_id in (select book_id from book where jpno like 'BT%%')) to '%2'\n")
                       .arg(table, file)
                       .replace(QStringLiteral("%%"), QStringLiteral("%"));
            in += QStringLiteral("\\copy bare_%1 from '%2'\n").arg(table, file);
        }
        // psql logs in as the program does; each script is one transaction.
        const bench::PgClient pg;
        auto psql = [&](const QString& script) {
            const QString file = home.filePath(QStringLiteral("script.sql"));
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(script.toUtf8()) < 0) throw std::runtime_error("script not written");
            f.close();
            if (!pg.run(QStringLiteral("psql"),
                        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-v"),
                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), database.name()},
                        file, QString()))
                throw std::runtime_error("psql failed");
        };
        psql(out);
        t.start();
        psql(in);
        const double copyMs = double(t.nsecsElapsed()) / 1e6;

        std::printf("trcimport: %d records with one copy each, seed %d\n", records, a.value(QStringLiteral("seed")));
        bench::line("delivery read into work tables", {readMs}, copyMs);
        bench::line("work list imported", {importMs}, copyMs);
        bench::line("read and import", {readMs + importMs}, copyMs);
        bench::line("bare COPY of the resulting rows", {copyMs}, copyMs);
        pconMain = nullptr;
    } catch (const std::exception& e) {
        pconMain = nullptr;
        std::fprintf(stderr, "bench_trcimport: %s\n", e.what());
        rc = 1;
    }
    return rc;
}
