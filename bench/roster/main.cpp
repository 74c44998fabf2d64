// The bulk user import of a school's roster workbook: the file read, the masters loaded, every
// cell checked, the list saved and every pupil imported in one transaction, through the
// routines the import screen calls; against a bare COPY of the same rows into m_user on the
// same server. Two sizes (--pupils, --large; half the runs at the larger) and the cost of a
// row at the larger against the smaller. The workbook is generated from the seed (EDUCOM layout: number, grade, class,
// attendance number, name and reading).
#include <libpq-fe.h>
#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "foundation/Func2.h"
#include "foundation/SearchKey.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "users/UserTextInData.h"

using namespace bokla;

namespace {

// One record feeds both the workbook and the bare COPY, so the two sides of the comparison carry
// the same pupils.
struct Pupil {
    QString id, name, yomi;
    int grade = 1, cls = 1, attend = 1;
};

// Paired by index with the readings below: entry 3 here is read as entry 3 there. Adding a name
// means adding its reading at the same place and raising the bound of 10 in pupils().
const char16_t* const kSurnames[] = {u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤",
                                     u"渡辺", u"山本", u"中村", u"小林", u"加藤"};
const char16_t* const kSurnameYomi[] = {u"サトウ",   u"スズキ",   u"タカハシ", u"タナカ",   u"イトウ",
                                        u"ワタナベ", u"ヤマモト", u"ナカムラ", u"コバヤシ", u"カトウ"};
// Paired with kGivenYomi in the same way; the bound for these is 8.
const char16_t* const kGiven[] = {u"太郎", u"花子", u"一郎", u"陽菜", u"蓮", u"結衣", u"大翔", u"葵"};
const char16_t* const kGivenYomi[] = {u"タロウ", u"ハナコ", u"イチロウ", u"ヒナ",
                                      u"レン",   u"ユイ",   u"ヒロト",   u"アオイ"};

// The same seed gives the same pupils, and each pupil takes exactly two draws, so a smaller roster
// is the beginning of a larger one made from the same seed.
QVector<Pupil> pupils(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QVector<Pupil> v;
    QHash<QPair<int, int>, int> attend;
    for (int i = 0; i < n; ++i) {
        Pupil p;
        // Ids run from 30000000, so they begin with 3 for up to ten million pupils; the deletes
        // between the runs pick the rows out by that digit.
        p.id = QStringLiteral("%1").arg(30000000 + i, 8, 10, QLatin1Char('0'));
        const int s = int(rng.bounded(10u)), g = int(rng.bounded(8u));
        p.name = QString::fromUtf16(kSurnames[s]) + QStringLiteral("　") + QString::fromUtf16(kGiven[g]);
        p.yomi = QString::fromUtf16(kSurnameYomi[s]) + QStringLiteral("　") + QString::fromUtf16(kGivenYomi[g]);
        // The grade changes with every pupil and the class after every six: pupils 0 to 5 are
        // grades 1 to 6 of class 1, 6 to 11 the same grades of class 2, and pupil 12 is back in
        // grade 1, class 1.
        p.grade = 1 + i % 6;
        p.cls = 1 + (i / 6) % 2;
        // A class not met before starts from the hash's default 0, so its first pupil gets number
        // 1; pupil 12 gets number 2.
        p.attend = ++attend[{p.grade, p.cls}];
        v << p;
    }
    return v;
}

// Row 0 holds the headings and pupil r goes into row r + 1. The column numbers written here have
// to match the positions of the headings in head.
void writeWorkbook(const QString& path, const QVector<Pupil>& v) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "名簿");
    const char* head[18] = {"利用者番号", "", "学年", "組", "出席番号", "", "", "",     "",
                            "",           "", "",     "",   "",         "", "", "氏名", "氏名ヨミ"};
    // Columns with an empty heading get no cell at all, neither here nor in the pupils' rows.
    for (int c = 0; c < 18; ++c)
        if (*head[c]) worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    for (int r = 0; r < v.size(); ++r) {
        const Pupil& p = v[r];
        const lxw_row_t row = lxw_row_t(r + 1);
        worksheet_write_string(ws, row, 0, p.id.toUtf8().constData(), nullptr);
        worksheet_write_number(ws, row, 2, p.grade, nullptr);
        worksheet_write_number(ws, row, 3, p.cls, nullptr);
        worksheet_write_number(ws, row, 4, p.attend, nullptr);
        worksheet_write_string(ws, row, 16, p.name.toUtf8().constData(), nullptr);
        worksheet_write_string(ws, row, 17, p.yomi.toUtf8().constData(), nullptr);
    }
    // The cells only become a file on closing, so a full disk or a bad path shows up here; the
    // call also frees the workbook.
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook not written");
}

void exec(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.execSql(sql);
}

// The same rows as the import writes them, as one COPY in one transaction.
double bareCopy(PGconn* pg, const QVector<Pupil>& v) {
    // The search keys and the whole text are made before the timer starts, so the figure holds
    // only the transaction itself, from begin to commit.
    const auto key = cfMkStrReader();
    QByteArray data;
    for (const Pupil& p : v) {
        // The fields stand in the order of the column list in the copy statement below; change
        // both together. Nothing is escaped, which works because no generated value holds a tab, a
        // line break or a backslash.
        const QString row = QStringList{QStringLiteral("001"),
                                        p.id,
                                        QStringLiteral("01"),
                                        QStringLiteral("00%1").arg(5 + p.grade),
                                        QString::number(p.cls),
                                        QString::number(p.attend),
                                        p.name,
                                        key(p.name),
                                        p.yomi,
                                        key(p.yomi),
                                        QStringLiteral("2026-04-01"),
                                        QStringLiteral("1"),
                                        QStringLiteral("1"),
                                        QStringLiteral("0")}
                                .join(QLatin1Char('\t'));
        data += row.toUtf8() + '\n';
    }
    QElapsedTimer t;
    t.start();
    // The result is cleared before the throw so that it does not leak; the message belongs to the
    // connection and outlives it.
    auto run = [pg](const char* sql, ExecStatusType want) {
        PGresult* r = PQexec(pg, sql);
        const bool ok = PQresultStatus(r) == want;
        PQclear(r);
        if (!ok) throw std::runtime_error(PQerrorMessage(pg));
    };
    run("begin", PGRES_COMMAND_OK);
    run("copy m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, user_name, user_name_key, user_name_yomi,"
        " user_name_yomi_key, up_date, zaigaku_flg, valid_flg, new_student_flg) from stdin",
        PGRES_COPY_IN);
    // Success here only means that the data was handed over. Whether the server took the rows is
    // known from the result fetched next.
    if (PQputCopyData(pg, data.constData(), int(data.size())) != 1 || PQputCopyEnd(pg, nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(pg));
    // One result is enough: the PQexec of the commit discards whatever is left of the copy before
    // it sends its own command.
    PGresult* r = PQgetResult(pg);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(pg));
    run("commit", PGRES_COMMAND_OK);
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMap<QString, int> a = bench::intArgs({{QStringLiteral("pupils"), 2000},
                                                 {QStringLiteral("large"), 20000},
                                                 {QStringLiteral("runs"), 7},
                                                 {QStringLiteral("seed"), 20261217}});
    const QString templ = bench::textArg(QStringLiteral("template"), QStringLiteral("bokla_bench_template"));
    QTemporaryDir home;
    qputenv("BOKLA_HOME", home.path().toUtf8());
    int rc = 0;
    // Declared outside the try so that the connection is closed after a failure as well.
    PGconn* pg = nullptr;
    try {
        bench::Database database(QStringLiteral("bench_roster"), templ);
        db::Connection main;
        main.open(database.connectionString());
        pconMain = &main;
        pstrLibCode = QStringLiteral("001");
        const QByteArray conninfo =
            QStringLiteral("dbname=%1 user=%2 password=%3")
                .arg(database.name(), cfDecodeString(pstrDatasourceId), cfDecodeString(pstrDatasourcePass))
                .toUtf8();
        // A failed connection still gives an object, which holds the error text and needs
        // PQfinish, hence the test of the status and not of the pointer.
        pg = PQconnectdb(conninfo.constData());
        if (PQstatus(pg) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(pg));

        // One size: the figure lines, and the median of all steps and of the bare COPY.
        auto measure = [&](int n, int runs) {
            const QVector<Pupil> roster = pupils(n, quint32(a.value(QStringLiteral("seed"))));
            // Both sizes use this path; the larger workbook replaces the smaller one.
            const QString path = home.filePath(QStringLiteral("roster.xlsx"));
            writeWorkbook(path, roster);
            std::vector<double> readMs, checkMs, importMs, totalMs, copyMs;
            QElapsedTimer t;
            for (int run = 0; run < runs; ++run) {
                TRoster r;
                QString why;
                t.start();
                if (cfReadRoster(path, rkEducom, rcSjis, {}, r, why) != TReadResult::Read)
                    throw std::runtime_error(why.toStdString());
                const double read = double(t.nsecsElapsed()) / 1e6;
                // The heading row is among the records: 2000 pupils make 2001.
                if (r.records.size() != n + 1) throw std::runtime_error("rows missing from the workbook");
                t.start();
                pSetSeimei(r);
                // The masters are loaded anew in each run, and their time counts towards the
                // check.
                const TRosterMasters m = cfLoadRosterMasters();
                const TRosterCheck c = pCheckGridAllValue(r, m, {});
                if (!fExecuteCheck(r, c).isEmpty()) throw std::runtime_error("the roster has errors");
                const double check = double(t.nsecsElapsed()) / 1e6;
                t.start();
                TUserTextInSaved s;
                s.roster = r;
                s.hasList = true;
                pSave(s);
                TUserTextInRun ex;
                ex.nendo = 2026;
                ex.defaultKind = QStringLiteral("01");
                ex.caption = QStringLiteral("利用者取込（一括）");
                // Fewer pupils than generated would make the import look faster than it is, so the
                // run stops instead.
                if (fExecuteAll(r, m, ex) != n) throw std::runtime_error("pupils missing after the import");
                const double import = double(t.nsecsElapsed()) / 1e6;
                readMs.push_back(read);
                checkMs.push_back(check);
                importMs.push_back(import);
                totalMs.push_back(read + check + import);
                // The imported pupils have to go before the COPY inserts the same ids; the second
                // delete below clears the COPY's rows for the next run's import.
                exec(main, QStringLiteral("delete from m_user where lib_id = '001' and id like '3%'"));
                exec(main, QStringLiteral("delete from operation_log"));
                copyMs.push_back(bareCopy(pg, roster));
                exec(main, QStringLiteral("delete from m_user where lib_id = '001' and id like '3%'"));
            }
            // The median COPY is the base against which all five lines of this size are set.
            const double base = bench::percentile(copyMs, 0.5);
            std::printf("roster: %d pupils in one .xlsx sheet, %d runs, seed %d\n", n, runs,
                        a.value(QStringLiteral("seed")));
            bench::line("read the workbook", readMs, base);
            bench::line("masters and every cell checked", checkMs, base);
            bench::line("list saved and pupils imported", importMs, base);
            bench::line("workbook to users, all steps", totalMs, base);
            bench::line("bare COPY of the same rows", copyMs, base);
            return std::pair{bench::percentile(totalMs, 0.5), base};
        };
        const int small = std::max(1, a.value(QStringLiteral("pupils")));
        // Not raised to a minimum: a value no larger than --pupils, such as 0, leaves out the
        // second size and the comparison.
        const int large = a.value(QStringLiteral("large"));
        const int runs = std::max(1, a.value(QStringLiteral("runs")));
        const auto [smallMs, smallCopy] = measure(small, runs);
        if (large > small) {
            // Whole-number halving: 7 runs become 3, and a single run would become 0 without the
            // lower limit.
            const auto [largeMs, largeCopy] = measure(large, std::max(1, runs / 2));
            // Time per row at the larger size over that at the smaller. With 400 ms for 2000
            // pupils and 4400 ms for 20000, it is 0.22 / 0.20 = 1.10; 1.00 means that the cost
            // grows in step with the rows.
            std::printf("per row, %d pupils against %d: all steps %.2f, bare COPY %.2f\n", large, small,
                        (largeMs / large) / (smallMs / small), (largeCopy / large) / (smallCopy / small));
            // The goals are only printed; missing one leaves the exit code at 0.
            std::printf(
                "goal at %d pupils: all steps %.1fx the bare COPY (goal at most 10x), per row %.2f (goal at most 1.2)\n",
                large, largeMs / largeCopy, (largeMs / large) / (smallMs / small));
        }
        pconMain = nullptr;
    } catch (const std::exception& e) {
        // The connection was destroyed when the exception left the try block, so the global
        // pointer must not keep its address.
        pconMain = nullptr;
        std::fprintf(stderr, "bench_roster: %s\n", e.what());
        rc = 1;
    }
    // Still null when the failure came before the connection was tried, for instance while the
    // database was being made.
    if (pg) PQfinish(pg);
    return rc;
}
