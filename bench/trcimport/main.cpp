// A TRC MARC delivery of many records (deterministic from the seed) read into the work tables
// and imported into the catalogue through the routines the import screen calls, against a
// bare COPY (psql's \copy) of the rows the import made (records, authors, keywords, MARC
// texts, copies) into tables with the same indexes; at two sizes, for the cost per row.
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

// Joins key and value with one space, so line("650B0001", "星") gives "650B0001 星". It adds no line
// end, because the delivery is a list with one entry a line.
QString line(const char* key, const QString& value) { return QLatin1String(key) + QLatin1Char(' ') + value; }

// Draws three numbers for a record, in the order first word, second word, author. The seed
// therefore fixes the whole text, and a smaller delivery is the beginning of a larger one with the
// same seed. An extra draw inside the loop would change all the records after it, and the figures
// could no longer be compared with earlier runs.
QStringList delivery(int records, quint32 seed) {
    QRandomGenerator rng(seed);
    const QStringList words = {"ほし", "そら", "うみ", "もり", "ねこ", "いぬ",
                               "はな", "かぜ", "やま", "かわ", "まち", "ゆき"};
    const QStringList roles = {"著", "文", "絵", "作", "監修"};
    QStringList l;
    for (int i = 1; i <= records; ++i) {
        const QString w1 = words.at(int(rng.bounded(quint32(words.size())))),
                      w2 = words.at(int(rng.bounded(quint32(words.size()))));
        const int author = int(rng.bounded(500u));
        // Most fields follow from i alone. Record 42 gets the number BT000042, publisher 42 % 40 =
        // 2, year 2000 + 42 % 25 = 2017, 24 + 42 = 66 pages and a price of 842. The role depends
        // on the author number (author 7 has role 7 % 5 = 2, 絵), so one author keeps one role
        // throughout. The BT prefix must stay, since runSize picks out the imported books by it.
        l << QStringLiteral("***MB") << line("080A0001", QStringLiteral("BT%1").arg(i, 6, 10, QLatin1Char('0')))
          << line("010A0001", QStringLiteral("4-%1").arg(100000000 + i))
          << line("251A0001", QStringLiteral("%1と%2のおはなし %3").arg(w1, w2).arg(i))
          << line("551A0001", QStringLiteral("ホシ ト ソラ ノ オハナシ %1").arg(i))
          << line("251F0001", QStringLiteral("作家%1‖%2").arg(author).arg(roles.at(author % roles.size())))
          << line("751A0001", QStringLiteral("サッカ%1").arg(author))
          << line("270B0001", QStringLiteral("出版社%1").arg(i % 40))
          << line("270D0001", QStringLiteral("%1").arg(2000 + i % 25))
          << line("275A0001", QStringLiteral("%1p").arg(24 + i % 200)) << line("275B0001", QStringLiteral("22cm"))
          << line("360B0001", QStringLiteral("\\%1").arg(800 + i % 2000)) << line("650A0001", QStringLiteral("ホシ"))
          << line("650B0001", QStringLiteral("星")) << line("677C0001", QStringLiteral("%1").arg(100 + i % 800))
          << QStringLiteral("***ML") << line("907A0001", QStringLiteral("%1").arg(50000000 + i));
    }
    return l;
}

// The three times are in milliseconds. The copy figure is the sum over the copied tables.
struct TFigures {
    int records = 0;
    double read = 0, import = 0, copy = 0;
};

// One size in a database of its own: the delivery read and imported, then the rows the import
// made written out and timed as a bare COPY into empty tables made like the catalogue's (with
// their indexes), by psql's own timing (without the start of psql and its login).
TFigures runSize(int records, quint32 seed, const QString& templ, const QString& home) {
    // The order of declaration matters here: the database is declared before the connection and so
    // is destroyed after it.
    bench::Database database(QStringLiteral("bench_trcimport"), templ);
    db::Connection main;
    main.open(database.connectionString());
    pconMain = &main;
    // Clears the global pointer on every way out, a throw included. It is declared after the
    // connection, so it runs before the connection it points to is destroyed.
    struct Detach {
        ~Detach() { pconMain = nullptr; }
    } detach;
    pstrLibCode = QStringLiteral("001");
    db::Query(main).execSql(QStringLiteral("update m_library set accnsize = 8 where id = '001'"));
    // The row was changed by plain SQL just above, so the cached settings are read again before
    // the import routines use them.
    cfGetM_Library(true);
    // The lines are built before the timer starts, so generating them is not counted as reading.
    const QStringList lines = delivery(records, seed);
    const QString key = QStringLiteral("BENCH-TRC");
    TFigures f;
    f.records = records;
    QElapsedTimer t;
    t.start();
    const TTrcReadResult read =
        cfReadTrcIntoWork(key, pstrLibCode, lines, {}, cfTrcSettings(TTrcFormat::Delivery, false));
    f.read = double(t.nsecsElapsed()) / 1e6;
    // A delivery read in part would give a flattering time, so a wrong count or one skipped entry
    // ends the run instead of being measured.
    if (read.calls != records || !read.skipped.isEmpty()) throw std::runtime_error("delivery not read whole");
    TTrcImportOptions o;
    // A fixed date rather than today's keeps the imported rows the same from run to run.
    o.local = {QStringLiteral("001"), QStringLiteral("001"), QStringLiteral("01"), QDate(2026, 12, 1)};
    // Starting the timer again sets it back to zero, which leaves the reading and the check above
    // out of the import time.
    t.start();
    const TTrcImportResult imported = cfTrcImport(key, pstrLibCode, o);
    f.import = double(t.nsecsElapsed()) / 1e6;
    if (imported.written != records) throw std::runtime_error("titles not imported");

    const bench::PgClient pg;
    // Runs the commands in one psql session, one -c for each, and stops at the first that fails. A
    // failure becomes an exception, so no figure is printed from a partly loaded table.
    auto psql = [&](const QStringList& commands, const QString& out) {
        QStringList args{QStringLiteral("-X"), QStringLiteral("-q"),
                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-d"), database.name()};
        // Timing is wanted just when there is a file to catch it. The switch has to come before
        // the commands, as psql works through its -c arguments in order.
        if (!out.isEmpty()) args << QStringLiteral("-c") << QStringLiteral("\\timing on");
        for (const QString& c : commands) args << QStringLiteral("-c") << c;
        if (!pg.run(QStringLiteral("psql"), args, QProcess::nullDevice(), out)) throw std::runtime_error("psql failed");
    };
    const QStringList tables = {"book", "book_writer", "book_keyword", "book_marc", "book_local"};
    QStringList out, in;
    for (const QString& table : tables) {
        db::Query(main).execSql(QStringLiteral("create table bare_%1 (like %1 including all)").arg(table));
        const QString file = home + QStringLiteral("/%1.copy").arg(table);
        // The subselect on jpno keeps rows that came with the template out of the comparison. The
        // doubled percent signs are reduced to one after the arguments are filled in, so the
        // pattern psql sees is 'BT%'.
        out << QStringLiteral(
                   "\\copy (select * from %1 where book_id in (select book_id from book where jpno like 'BT%%')) to '%2'")
                   .arg(table, file)
                   .replace(QStringLiteral("%%"), QStringLiteral("%"));
        in << QStringLiteral("\\copy bare_%1 from '%2'").arg(table, file);
    }
    // Writing the rows out is preparation and is not timed; the empty path leaves the timing
    // switch off.
    psql(out, QString());
    const QString timing = home + QStringLiteral("/timing.txt");
    psql(in, timing);
    QFile tf(timing);
    if (!tf.open(QIODevice::ReadOnly)) throw std::runtime_error("psql timing not written");
    int timed = 0;
    for (const QByteArray& l : tf.readAll().split('\n'))
        if (l.startsWith("Time: ")) {
            // From "Time: 12.345 ms" the first six characters are dropped and the text up to the
            // next space is taken, 12.345. For long commands psql adds a second form in brackets
            // after the milliseconds, which this ignores.
            f.copy += l.mid(6).split(' ').value(0).toDouble();
            ++timed;
        }
    // One time is due for each table. Too few would make the baseline too small and the import
    // look slower than it is.
    if (timed != tables.size()) throw std::runtime_error("psql timing: a command without its time");
    return f;
}

// Every line is given the COPY time as its comparison figure, the COPY line itself included, which
// therefore compares with itself.
void print(const TFigures& f) {
    std::printf("trcimport: %d records with one copy each\n", f.records);
    bench::line("delivery read into work tables", {f.read}, f.copy);
    bench::line("work list imported", {f.import}, f.copy);
    bench::line("read and import", {f.read + f.import}, f.copy);
    bench::line("bare COPY of the resulting rows", {f.copy}, f.copy);
    std::printf("%-34s %.2f ms a record; goal: read and import <= 10x the bare COPY\n", "",
                (f.read + f.import) / f.records);
}

// The cost of a record at the larger size against the smaller (1.0: it does not grow).
void growth(const TFigures& small, const TFigures& large) {
    // Divides the cost of one record at the large size by that at the small. With 100 ms for 500
    // records and 1100 ms for 5000 it is 0.22 / 0.20 = 1.1, within the goal of 1.2.
    auto perRow = [&](double l, double s) { return (l / large.records) / (s / small.records); };
    std::printf(
        "per row, %d records against %d: read %.2f, import %.2f, read and import %.2f, bare COPY %.2f; goal <= 1.2\n",
        large.records, small.records, perRow(large.read, small.read), perRow(large.import, small.import),
        perRow(large.read + large.import, small.read + small.import), perRow(large.copy, small.copy));
}

}  // namespace

// --records N (5,000): the size measured, against N/10 for the cost per row; --large 1 adds
// ten times N (50,000, some minutes).
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs(
        {{QStringLiteral("records"), 5000}, {QStringLiteral("large"), 0}, {QStringLiteral("seed"), 20261219}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    // Set before the first database is opened, so that whatever looks up this variable finds the
    // temporary directory. The directory lives until the end of main and also holds the copy
    // files.
    qputenv("BOKLA_HOME", home.path().toUtf8());
    try {
        // At least 10, because the small run takes a tenth: 10 gives 1 record, while anything
        // lower would give 0 and a division by zero in the cost per row.
        const int records = std::max(10, a.value(QStringLiteral("records")));
        const quint32 seed = quint32(a.value(QStringLiteral("seed")));
        std::printf("trcimport: seed %u\n", seed);
        const TFigures small = runSize(records / 10, seed, templ, home.path());
        print(small);
        const TFigures main = runSize(records, seed, templ, home.path());
        print(main);
        growth(small, main);
        if (a.value(QStringLiteral("large")) != 0) {
            const TFigures large = runSize(records * 10, seed, templ, home.path());
            print(large);
            growth(main, large);
        }
    } catch (const std::exception& e) {
        // Figures of the sizes already finished stay printed; the exit code tells a script that
        // the run was incomplete.
        std::fprintf(stderr, "bench_trcimport: %s\n", e.what());
        return 1;
    }
    return 0;
}
