/*
 * Runs a library's stock inventory as a screen of five steps: start, scanning, lists, missing
 * books, finish. Its state lies in the database: tenken holds the scanned numbers, tenken_ob the
 * places to check, and book_local.check_flg the mark on a copy, so an interrupted inventory can be
 * taken up again. Numbers come from the scan field, a text file or a handheld terminal, are
 * normalised, and then recorded singly by cfSetTenken or in bulk by recordTenkenSlice, which must
 * have the same effect. Automatic marks touch copies without a scan. Finishing clears the tables.
 */
#include "holdings/BookCheck_Cond.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/TextFile.h"
#include "foundation/WaitMes.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "holdings/BookTextInRead.h"
#include "holdings/HandyTusin.h"
#include "holdings/TenChk.h"
#include "holdings/TenFileIn.h"
#include "holdings/TenFlgSet.h"
#include "holdings/TenkenList.h"
#include "platform/handheld/HandyTerminal.h"
#include "shell/Navigation.h"
#include "shell/StartUpFunc.h"

namespace bokla {

namespace {

// The settings section in which FormClose keeps the first page's options and FormCreate finds them
// again.
const QString kCheckSection = QStringLiteral("BookCheck_Cond");

// Withdrawn is one thing everywhere: a loss_id that is neither null nor empty.
const QString kPopulation = QStringLiteral(
    " bl.lib_id = :lib and COALESCE(bl.ill_flg, 0) <> 2 and bl.valid_flg = 1 and nullif(bl.loss_id, '') is null ");

// An empty scope adds nothing, which means the whole library. The brackets keep an "or" inside the
// condition from escaping the "and" chain it is appended to.
QString inScope(const TTenkenScope& scope) {
    const QString cond = cfTenkenScopeSql(scope);
    return cond.isEmpty() ? QString() : QStringLiteral(" and (") + cond + QStringLiteral(") ");
}

// Prepares a query with the library and scope parameters bound. Parameters of the caller's own,
// such as the period's, still have to be bound before it is run.
QueryPtr scoped(const QString& sql, const TTenkenScope& scope) {
    QueryPtr q = cfMkQuery(false);
    q->setSql(sql);
    if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
    cpBindTenkenScope(*q, scope);
    return q;
}

// The two dates are bound when the text holds :st or :ed, which period() adds for a filled-in
// date. The SQL must be a count(*), which yields one row even when nothing matches, so the value
// is read without an eof test.
int countOf(const QString& sql, const TTenkenScope& scope, const QString& st = {}, const QString& ed = {}) {
    QueryPtr q = scoped(sql, scope);
    if (q->hasParameter(QStringLiteral("st")))
        q->bind(QStringLiteral("st"), QDate::fromString(st, QStringLiteral("yyyy/MM/dd")));
    if (q->hasParameter(QStringLiteral("ed")))
        q->bind(QStringLiteral("ed"), QDate::fromString(ed, QStringLiteral("yyyy/MM/dd")));
    q->open();
    return q->value(0).toInt();
}

// Both ends are inclusive and either may be open. With a start and no end the result is one
// clause, column >= :st; with neither it is empty and the caller's query is not limited by date.
// The parameter names are the ones countOf and pAutoCheckSet look for.
QString period(const QString& column, const QString& st, const QString& ed) {
    QString s;
    if (!st.isEmpty()) s += QStringLiteral(" and ") + column + QStringLiteral(" >= :st");
    if (!ed.isEmpty()) s += QStringLiteral(" and ") + column + QStringLiteral(" <= :ed");
    return s;
}

// Refers to the outer query's copy as bl, so it can be put only into statements that give
// book_local that alias.
const QString kOpenLoan =
    QStringLiteral("exists(select 1 from rental r where r.lib_id = bl.lib_id and r.accn = bl.accn and r.valid_flg = 1"
                   " and r.return_date is null)");

// The English locale is named outright, so 12345 becomes "12,345件" whatever locale the program
// runs with.
QString fmt(int n) { return QLocale(QLocale::English).toString(n) + QStringLiteral("件"); }

}  // namespace

// Reads the chosen places in two passes: the rows are first collected with their ids normalised,
// then those that a more exact row replaces are left out. An empty result means that no place was
// chosen and the whole library is checked.
TTenkenScope cfReadTenkenScope() {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select possess_id, putplace_id from tenken_ob where lib_id = :lib order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    TTenkenScope rows;
    while (!q->eof()) {
        TTenkenPlace p{q->str(QStringLiteral("possess_id")), q->str(QStringLiteral("putplace_id"))};
        // The text NULL is stored for copies whose place is blank. It is brought to one spelling
        // because the second pass compares ids exactly, and "null" beside "NULL" would count as
        // two places.
        if (p.possess_id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
            p.possess_id = QStringLiteral("NULL");
        if (p.putplace_id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
            p.putplace_id = QStringLiteral("NULL");
        rows << p;
        q->next();
    }
    // One row of a place without a shelf takes the whole place; several rows of a place name shelves.
    TTenkenScope scope;
    for (const TTenkenPlace& p : rows) {
        int same = 0;
        for (const TTenkenPlace& o : rows) same += o.possess_id == p.possess_id;
        // Rows (A, none), (A, 1) and (A, 2) leave shelves 1 and 2 of A, since the first row would
        // otherwise widen the scope to all of A. A single row (A, none) has same = 1 and is kept.
        if (same > 1 && p.putplace_id.isEmpty()) continue;
        scope << p;
    }
    return scope;
}

// Counts the copies in the scope: 1 asks for the checked ones, 2 for the unchecked ones, another
// value for both together. A null check_flg counts as unchecked. If the count fails, the error is
// logged and 0 is returned.
int fTenAllData(int intFlg) {
    const TTenkenScope scope = cfReadTenkenScope();
    QString sql = QStringLiteral("select count(*) from book_local bl where") + kPopulation + inScope(scope);
    if (intFlg == 1) sql += QStringLiteral(" and bl.check_flg = 1");
    if (intFlg == 2) sql += QStringLiteral(" and ((bl.check_flg is null) or (bl.check_flg = 0))");
    try {
        return countOf(sql, scope);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return 0;
    }
}

QString fTenPlaceCaption() {
    QueryPtr q = cfMkQuery(false);
    // A shelf id has meaning within its place, so the shelf is joined on both ids. A place stored
    // as the text NULL is compared as an empty string, which is how its shelves are filed.
    q->setSql(QStringLiteral(
        "select t.possess_id, t.putplace_id, p.kind_name as poss_name, s.kind_name as put_name from tenken_ob t"
        " left join m_possess p on p.lib_id = t.lib_id and p.id = t.possess_id"
        " left join m_putplace s on s.lib_id = t.lib_id and s.id = t.putplace_id"
        "  and s.possess_id = case when upper(t.possess_id) = 'NULL' then '' else t.possess_id end"
        " where t.lib_id = :lib order by t.possess_id, t.putplace_id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // No row, or a first row with neither id, means that no place was chosen.
    if (q->eof() || (q->isNull(QStringLiteral("possess_id")) && q->isNull(QStringLiteral("putplace_id"))))
        return QStringLiteral("場所：全て");
    // The place name is taken from the first row, while the shelves are gathered from all rows in
    // the loop below.
    const bool blankPlace =
        q->str(QStringLiteral("possess_id")).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0;
    QString caption =
        QStringLiteral("場所：") + (blankPlace ? QStringLiteral("空白") : q->str(QStringLiteral("poss_name")));
    // A row without a shelf stands for the whole place, so there is no shelf list to add.
    if (q->isNull(QStringLiteral("putplace_id")) || q->str(QStringLiteral("putplace_id")).isEmpty()) return caption;
    QStringList shelves;
    while (!q->eof()) {
        const QString id = q->str(QStringLiteral("putplace_id"));
        shelves << (id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QStringLiteral("空白")
                                                                                : q->str(QStringLiteral("put_name")));
        q->next();
    }
    return caption + QStringLiteral("／排架場所：") + shelves.join(QStringLiteral("，"));
}

// The two dates limit the received copies and nothing else. Some figures follow the chosen places
// and others the whole library, so they need not add up with one another.
TTenkenCounts cfTenkenCounts(const QString& st, const QString& ed) {
    const TTenkenScope scope = cfReadTenkenScope();
    const QString pop = QStringLiteral("select count(*) from book_local bl where") + kPopulation;
    const QString sc = inScope(scope);
    TTenkenCounts c;
    // Counted with an empty scope: the library's whole stock, whatever places are chosen.
    c.zousyo = countOf(pop, {});
    c.taisyo = countOf(pop + sc, scope);
    c.tenChk = countOf(pop + sc + QStringLiteral(" and bl.check_flg = 1"), scope);
    // Derived and not queried, so checked and unchecked always add up to the target. With 900
    // copies in the scope and 850 marked, 50 remain.
    c.tenNot = c.taisyo - c.tenChk;
    // Copies on open loan to a reader and copies lent to another library are joined by "or" in one
    // condition, so a copy that meets both is counted once.
    c.ren = countOf(pop + sc + QStringLiteral(" and (") + kOpenLoan +
                        QStringLiteral(" or COALESCE(bl.ill_flg, 0) in (1, 3))"),
                    scope);
    // Scans flagged as errors, and scans whose number has no copy at all. The places play no part,
    // because an unregistered number belongs to none.
    c.err =
        countOf(QStringLiteral("select count(*) from tenken t where t.lib_id = :lib and t.input_cnt = 0 and"
                               " (t.ten_accn_flg = 1 or not exists(select 1 from book_local b where b.lib_id = t.lib_id"
                               " and b.accn = t.accn))"),
                {});
    // Every copy received in the period counts, withdrawn or made invalid since.
    c.rece = countOf(QStringLiteral("select count(*) from book_local bl where bl.lib_id = :lib and"
                                    " COALESCE(bl.ill_flg, 0) <> 2") +
                         sc + period(QStringLiteral("bl.rece_date"), st, ed),
                     scope, st, ed);
    // Counts scanned numbers whose copy is still marked missing, in other words missing books that
    // have turned up, not all missing books.
    c.unknown =
        countOf(QStringLiteral("select count(*) from tenken t where t.lib_id = :lib and t.input_cnt = 0 and"
                               " exists(select 1 from book_local b where b.lib_id = t.lib_id and b.accn = t.accn"
                               " and b.unknown_flg > 0 and COALESCE(b.ill_flg, 0) <> 2)"),
                {});
    c.record = countOf(QStringLiteral("select count(*) from tenken where lib_id = :lib and input_cnt = 0"), {});
    return c;
}

namespace {

// The scan file's numbers read from its text one at a time, each made a string only when its
// slice is taken: the list of a whole file would take many times its size.
class TenkenNumbers {
public:
    // Keeps a view and copies nothing, so the decoded text must outlive this object and stay
    // unchanged.
    explicit TenkenNumbers(QStringView text) : mText(text) {}
    // Moves the reading position on by one number, and returns false at the end of the text with
    // "number" left as it was.
    bool next(QString& number) {
        QStringView line;
        if (!cfNextTenkenLine(mText, mAt, line)) return false;
        number = line.toString();
        return true;
    }
    // Walks the text with a position of its own, so counting does not disturb next().
    int count() const {
        int n = 0;
        qsizetype at = 0;
        for (QStringView line; cfNextTenkenLine(mText, at, line);) ++n;
        return n;
    }

private:
    QStringView mText;
    // The position in the text at which next() goes on.
    qsizetype mAt = 0;
};

}  // namespace

namespace {

// A slice of numbers a transaction (kTenkenSlice): the progress moves between slices, and a
// failing slice is tried again one number at a time.
// Numbers a tenth of the copies or more (and a thousand at least) are matched by reading the
// copies and scans whole, not one index probe a number: the planner cannot count the distinct
// numbers of the text.
bool tenkenByHash(qsizetype numbers, double copies) { return numbers >= std::max(1000.0, copies / 10); }

// One slice of a file's numbers recorded as the scans one by one would record them (with
// renumber off): a copy outside the scope refused at every line, a number seen again keeping
// its row, and only its first line marking the copy. Returns how many lines were refused.
int recordTenkenSlice(db::Connection& conn, const QStringList& accns, const TTenkenScope& scope, double copies) {
    // Needs a non-empty list of normalised numbers and an open transaction of the caller. The
    // order of the list matters: it decides the row numbers the scans get.
    const QString cond = cfTenkenScopeSql(scope);
    db::Query q(conn);
    // With 50000 copies the limit is 5000 numbers, with 3000 copies it is the floor of 1000. An
    // unknown table size arrives as zero or less and gives the floor too.
    const bool byHash = tenkenByHash(accns.size(), copies);
    // s: each number once, at its first line, with its count of lines. A large slice is grouped
    // here and sent with its counts (the server would hash the whole text again); a small one is
    // grouped by the server, whose low estimate of the numbers keeps the copies probed by index.
    QString numbers, counts, s;
    if (byHash) {
        // "set local" lasts until the transaction ends, so later work on the connection has its
        // usual planner settings again. Without nested loops the planner has to join the large
        // sets by hashing or sorting.
        q.execSql(QStringLiteral("set local enable_nestloop = off"));
        q.execSql(QStringLiteral("set local jit = off"));
        // The slice's numbers and copies held in memory, not spilled to temporary files.
        q.execSql(QStringLiteral("set local work_mem = '64MB'"));
        // Keyed by views of accns, which outlives the grouping.
        QHash<QStringView, qsizetype> seen;
        seen.reserve(accns.size());
        std::vector<int> lines;
        lines.reserve(size_t(accns.size()));
        // An estimate from the length of the first number plus a separator. Longer numbers still
        // fit, at the cost of the string growing.
        numbers.reserve(accns.size() * (accns.constFirst().size() + 1));
        for (const QString& accn : accns) {
            // Holds the number's position in "lines" counted from 1, so the 0 of a fresh entry
            // means not seen yet. For A, B, A it gives A = 1 and B = 2, lines becomes 2, 1, and
            // the numbers sent are A and B.
            qsizetype& at = seen[QStringView(accn)];
            if (at > 0) {
                ++lines[size_t(at - 1)];
                continue;
            }
            // The position is taken after the push, so it already counts from 1. The entries of
            // "lines" and of "numbers" are added together and must stay in step.
            lines.push_back(1);
            at = qsizetype(lines.size());
            if (!numbers.isEmpty()) numbers += QLatin1Char('\n');
            numbers += accn;
        }
        // A file of numbers each scanned once (the usual one) needs no counts.
        if (qsizetype(lines.size()) == accns.size()) {
            // The ordinality n numbers the entries as sent. Repeats were removed above, so n runs
            // 1, 2, 3 without holes.
            s = QStringLiteral("select u.accn::varchar as accn, u.n, 1 as lines"
                               " from unnest(string_to_array(:accns, E'\\n')) with ordinality u(accn, n)");
        } else {
            counts.reserve(qsizetype(lines.size()) * 2);
            // One count for each distinct number, in the same order as "numbers". The server
            // unnests the two arrays side by side and pairs their entries by position.
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i) counts += QLatin1Char('\n');
                // Small counts are by far the usual case, and a single character spares a
                // temporary string for each.
                if (lines[i] < 10)
                    counts += QChar(u'0' + lines[i]);
                else
                    counts += QString::number(lines[i]);
            }
            s = QStringLiteral(
                "select u.accn::varchar as accn, u.n, u.lines::integer as lines from unnest(string_to_array(:accns, E'\\n'),"
                " string_to_array(:lines, E'\\n')) with ordinality u(accn, lines, n)");
        }
    } else {
        numbers = accns.join(QLatin1Char('\n'));
        // Here repeats are still in the text, so n is the line of first appearance and may skip:
        // A, B, A, C gives 1, 2 and 4. Row numbers therefore come from row_number() over n and not
        // from n itself.
        s = QStringLiteral("select u.accn::varchar as accn, min(u.n) as n, count(*) as lines"
                           " from unnest(string_to_array(:accns, E'\\n')) with ordinality u(accn, n) group by u.accn");
    }
    // A large slice's numbers come in first-line order 1, 2, 3...: with none refused or scanned
    // before, that order is the row numbering itself and needs no sort.
    const QString gapless =
        byHash
            ? QStringLiteral(
                  "   select :lib, 0, x.last + f.n, f.accn, case when f.found then 0 else 1 end from f, x where not x.gaps"
                  "   union all")
            : QString();
    // k: a number's earlier scan, if any; f: each number once with its copy (whether it is in the
    // scope read in the same pass) and its earlier scan.
    q.setSql(
        QStringLiteral("with s as materialized (") + s +
        QStringLiteral(
            "),"
            " k as (select distinct on (t.accn) t.accn, t.input_cnt, t.row_id, COALESCE(t.ten_accn_flg, 0) as flag"
            "   from tenken t join s on s.accn = t.accn where t.lib_id = :lib order by t.accn, t.input_cnt, t.row_id),"
            " f as materialized (select s.accn, s.n, s.lines, b.accn is not null as found,"
            "   case when b.accn is not null then ") +
        (cond.isEmpty() ? QStringLiteral("true") : QStringLiteral("COALESCE((") + cond + QStringLiteral("), false)")) +
        QStringLiteral(" end as inscope, COALESCE(b.check_flg, 0) as check_flg,"
                       "   k.accn is not null as known, k.input_cnt, k.row_id, k.flag"
                       "   from s left join book_local b on b.lib_id = :lib and b.accn = s.accn"
                       "     and COALESCE(b.ill_flg, 0) <> 2 and b.valid_flg = 1"
                       "   left join k on k.accn = s.accn),"
                       " x as (select COALESCE((select row_id from tenken where lib_id = :lib and input_cnt = 0"
                       "                       order by row_id desc limit 1), 0) as last,"
                       "   exists (select 1 from f where f.inscope is false or f.known) as gaps),"
                       " ins as (insert into tenken (lib_id, input_cnt, row_id, accn, ten_accn_flg)") +
        gapless +
        QStringLiteral(
            "   select :lib, 0, x.last + row_number() over (order by f.n), f.accn, case when f.found then 0 else 1 end"
            "   from f, x where ") +
        (byHash ? QStringLiteral("x.gaps and ") : QString()) +
        QStringLiteral(
            "f.inscope is not false and not f.known),"
            " upd as (update tenken t set ten_accn_flg = case when f.found then 0 else 1 end from f"
            "   where f.known and f.inscope is not false and t.lib_id = :lib and t.input_cnt = f.input_cnt and t.row_id = f.row_id"
            "     and t.ten_accn_flg is distinct from case when f.found then 0 else 1 end),"
            // A mark already right is not written again.
            " mark as (update book_local b set check_flg = case when f.found then 1 else 0 end from f"
            "   where f.inscope is not false and b.lib_id = :lib and b.accn = f.accn and (not f.found or b.valid_flg = 1)"
            "     and b.check_flg is distinct from case when f.found then 1 else 0 end"
            "     and (not f.known or (f.found and (f.flag = 1 or (f.flag = 0 and f.check_flg = 0)))"
            "          or (not f.found and f.flag = 0)))"
            " select COALESCE(sum(f.lines), 0)::integer as refused from f where f.inscope is false"));
    // In the statement above, inscope has three values: true, false for a copy outside the places,
    // and null for a number without a usable copy. "is not false" therefore lets unregistered
    // numbers through, to be stored with ten_accn_flg 1. COALESCE turns an undecided place
    // condition into false, as null would make a registered copy look unregistered.
    q.bind(QStringLiteral("lib"), pstrLibCode);
    // The inserting and updating parts of the statement run to their end although the last select
    // does not read them, and all parts see the tables as they were before it. So "k" holds
    // earlier scans and not rows inserted by this slice.
    q.bind(QStringLiteral("accns"), numbers);
    // The :lines parameter is in the text only when some number came more than once.
    if (!counts.isEmpty()) q.bind(QStringLiteral("lines"), counts);
    cpBindTenkenScope(q, scope);
    // New rows go on from the last row_id. With 40 as the last and three new numbers they get 41,
    // 42, 43; if the second is out of scope, row_number() closes the hole and the other two get 41
    // and 42.
    q.open();
    // Sums lines and not numbers: a copy outside the places that was scanned three times adds 3,
    // as three single scans would.
    return q.i32(QStringLiteral("refused"));
}

}  // namespace

// Returns true when the whole file was gone through, even if some numbers were refused for lying
// outside the places. On false, the numbers recorded before the failure stay in the table.
// refusedOut is set to the count on success and is 0 otherwise.
bool Exec_Tenken(QWidget* owner, const QString& path, int* refusedOut) {
    if (refusedOut) *refusedOut = 0;
    // The file is read whole within the settings' cap: an inventory holds one short number a line.
    const TPickedFile file = cfReadPickedFile(path);
    QString code = file.code, p1 = file.p1, why = file.why, text;
    // The whole text has to decode before anything is recorded, so a file in another encoding is
    // turned away as a whole instead of leaving half its numbers in the table.
    if (file.ok() && !cfDecodeTextStrict(file.bytes, false, text, why)) {
        code = QStringLiteral("00615");
        p1 = QStringLiteral("Shift-JIS");
        why = path + QStringLiteral(": ") + why;
    }
    if (!code.isEmpty()) {
        cpSetSysErrLog2(owner, QStringLiteral("inventory file refused: ") + why);
        cfMsgBox(owner, QStringLiteral("I"), code, mtInformation, mbOK, QStringLiteral("OK"), p1);
        return false;
    }
    // The text decoded once, by the check above.
    TenkenNumbers numbers(text);
    // A first pass over the text, because the progress display and the loop below need the total
    // before the first slice.
    const int total = numbers.count();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TfWaitMes wait(owner);
    // "refused" counts numbers outside the places, "recorded" those taken in, "kept" those known
    // to be committed. failedAt is the position of the failing number counted from 1, with 0 for
    // no failure.
    int refused = 0, recorded = 0, kept = 0, failedAt = 0;
    try {
        const TTenkenScope scope = cfReadTenkenScope();
        // The planner's own row estimate, which costs no table scan. It decides how the numbers
        // are matched and has no influence on what is recorded.
        const double copies =
            cfGetSqlValue(QString(),
                          QStringLiteral("select reltuples from pg_class where oid = to_regclass('book_local')"))
                .toDouble();
        wait.pStart(owner, QStringLiteral("取込中"), false);
        QueryPtr q = cfMkQuery(false);
        db::Connection& conn = q->connection();
        // A slice of numbers a transaction, recorded by one statement. A slice the database refuses is
        // recorded again number by number, each in a savepoint: the failing number stops the intake and
        // every number before it stays recorded.
        QString number;
        QStringList slice, accns;
        // Stops after the slice in which a number failed; the numbers behind it are not read.
        for (int from = 0; from < total && failedAt == 0; from += kTenkenSlice) {
            wait.pSetCount(from + 1, total, QStringLiteral("処理中"));
            slice.clear();
            accns.clear();
            slice.reserve(std::min(kTenkenSlice, total - from));
            accns.reserve(slice.capacity());
            // The loop also ends when the text runs out, so a short last slice needs no special
            // case.
            for (int i = from; i < total && i < from + kTenkenSlice && numbers.next(number); ++i) slice << number;
            // Normalised with the same arguments as in cpTenData_Set, so a number from a file and
            // one from the scan field are stored alike.
            slice = cfMkAccn2List(slice, 0, true);
            // Blank numbers are left out of what is sent but stay in "slice", from which positions
            // and the recorded count are worked out.
            for (const QString& accn : slice)
                if (!accn.trimmed().isEmpty()) accns << accn;
            try {
                db::Transaction tx(conn);
                const int out = accns.isEmpty() ? 0 : recordTenkenSlice(conn, accns, scope, copies);
                // The counters move after the commit. If the commit throws, the slice has added
                // nothing to them, and the second attempt below can count it afresh.
                tx.commit();
                refused += out;
                recorded += int(slice.size()) - out;
                kept = recorded;
                continue;
            } catch (const std::exception& e) {
                cpSetSysErrLog(owner, e);
            }
            // Reached after the failed attempt, whose transaction ended with its block. The whole
            // slice is gone through again, one number at a time.
            db::Transaction tx(conn);
            for (qsizetype i = 0; i < slice.size(); ++i) {
                // Set before the attempt and put back to 0 after success, so a break leaves it on
                // the number that failed. In the first slice, i = 4 gives 5.
                failedAt = from + int(i) + 1;
                try {
                    db::Savepoint line(conn, QStringLiteral("tenken_line"));
                    // Here -1 means that the copy lies outside the places. It is counted and does
                    // not stop the intake.
                    if (cfSetTenken(*q, slice[i], false, scope) == -1)
                        ++refused;
                    else
                        ++recorded;
                    // After an error PostgreSQL refuses further work in a transaction until it
                    // goes back to a savepoint. Ending the savepoint unreleased undoes this one
                    // number and leaves the transaction fit for the commit below.
                    line.release();
                } catch (const std::exception& e) {
                    cpSetSysErrLog(owner, e);
                    break;
                }
                failedAt = 0;
            }
            // Also reached after a break, so the numbers before the failing one are committed.
            tx.commit();
            kept = recorded;
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(owner, e);
        // Catches errors outside the single attempts, such as reading the places or opening a
        // transaction. The position is then the first one not accounted for: with 200 kept and 3
        // refused it is 204. It must not stay 0, or the failure would pass as success.
        if (failedAt == 0) failedAt = kept + refused + 1;
    }
    // Both paths come through here, so the wait window and the cursor are put back after a failure
    // too, and before any message box is shown.
    wait.pEnd();
    QApplication::restoreOverrideCursor();
    if (failedAt != 0) {
        cpSetSysErrLog2(owner, QStringLiteral("inventory intake of %1 stopped at number %2").arg(path).arg(failedAt));
        cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00617"), mtError, mbOK, QStringLiteral("OK"),
                 QString::number(failedAt), QString::number(kept));
        return false;
    }
    if (refusedOut) *refusedOut = refused;
    if (refused > 0)
        cfMsgBox2(owner, QString::number(refused) + QStringLiteral("件の蔵書番号が点検対象外のため破棄されました。"),
                  QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
    return true;
}

namespace {

int box(QWidget* owner, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons = mbOK,
        const QString& def = QStringLiteral("OK")) {
    return cfMsgBox2(owner, text, type == mtError ? QStringLiteral("E") : QStringLiteral("I"), QString(), type, buttons,
                     def);
}

}  // namespace

// A null backend means that this machine has no way to reach the terminal. The user is told here,
// whereas fHandyImport returns false without a message.
bool fCheckHandyKankyo(QWidget* owner) {
    if (cfHandyBackend()) return true;
    box(owner,
        QStringLiteral(
            "USBドライバがインストールされていません。\r\n使用環境が整っていないのでハンディターミナルから取り込めません。"),
        mtInformation);
    return false;
}

// Settles a file left by an earlier run, fetches the new one, takes it in, keeps a copy, and last
// offers to clear the terminal. The order protects the scans: a received file is removed after its
// numbers are in, and the terminal is cleared after the file is kept. Returns false when the user
// stops or a stage fails.
bool fHandyImport(QWidget* owner, const QString& folder) {
    THandyBackend* terminal = cfHandyBackend();
    if (!terminal) return false;
    const QString local = QDir(folder).filePath(kHandyLocalFile);
    try {
        if (QFile::exists(local)) {
            const int answer = box(
                owner, QStringLiteral("前回取り込めなかったデータが存在します。\r\n再実行してから処理を続行しますか？"),
                mtConfirmation, mbYesNoCancel, QStringLiteral("Yes"));
            if (answer == mrYes) {
                // If this fails, the leftover stays in place and will be offered again at the next
                // run.
                if (!Exec_Tenken(owner, local)) {
                    box(owner,
                        QStringLiteral(
                            "点検データ再取込処理に失敗しました。\r\n端末受信データは残っていますので再取込可能ですが"
                            "\r\n予期せぬエラーが考えられます。"),
                        mtError);
                    return false;
                }
                // Removed as soon as its numbers are in, so that the new file can take its name
                // and the same data is not offered again.
                QFile::remove(local);
                box(owner, QStringLiteral("前回未処理データを正常に取込しました。\r\n引き続き処理を行います。"),
                    mtInformation);
            } else if (answer == mrNo) {
                // Answering No gives up the earlier data: the file is deleted without being
                // recorded.
                QFile::remove(local);
            }
        }
        // Any answer but OK ends the import before the terminal is touched.
        if (box(owner,
                QStringLiteral(
                    "ハンディターミナルの点検データを取込します。\r\nハンディターミナルを置き台にセットしてください。"),
                mtInformation, mbOKCancel, QStringLiteral("OK")) != mrOk) {
            box(owner, QStringLiteral("取込処理を中止しました。"), mtInformation);
            return false;
        }
        // A leftover kept by Cancel above stays for the next run: this fetch lands beside it.
        const bool leftover = QFile::exists(local);
        // The terminal's file arrives under a fixed name, so fetching into the same folder would
        // collide with the leftover. The subfolder keeps the two apart.
        const QString fetchFolder = leftover ? QDir(folder).filePath(QStringLiteral("TENKEN_HANDY_TMP")) : folder;
        if (leftover) QDir().mkpath(fetchFolder);
        const QString fetched = QDir(fetchFolder).filePath(kHandyLocalFile);
        bool fetchedOk = false;
        {
            TfHandyTusin tusin(owner, *terminal, fetchFolder);
            // Option 0 fetches the data and option 1, further down, clears it from the terminal.
            tusin.m_intOption = 0;
            cpPopupParent(&tusin, owner);
            tusin.exec();
            // Copied out because the dialog is destroyed at the end of this block, before the file
            // is read.
            fetchedOk = tusin.m_blnSyoriKekkaFlg;
        }
        if (!fetchedOk) {
            box(owner,
                QStringLiteral("取込処理が正常に終了しませんでした。\r\nハンディターミナルの設定を確認して下さい。"),
                mtError);
            return false;
        }
        // A transfer can end well and still bring no file, so this is told as information and not
        // as an error.
        if (!QFile::exists(fetched)) {
            box(owner, QStringLiteral("既定のフォルダに点検データがありません。"), mtInformation);
            return false;
        }
        if (!Exec_Tenken(owner, fetched)) {
            box(owner,
                QStringLiteral("点検データ取込処理に失敗しました。\r\n受信データは残っていますので再取込可能ですが"
                               "\r\n予期せぬエラーが考えられます。"),
                mtError);
            return false;
        }
        // An empty result means that the file could not be moved. The throw leads to the error box
        // and skips the offer to clear the terminal, which then still holds the data.
        if (Tenken_Move(fetched, QDir(folder).filePath(kHandyKeepFolder)).isEmpty())
            throw std::runtime_error("the fetched inventory file could not be kept");
        QFile::remove(fetched);
        if (box(owner,
                QStringLiteral(
                    "点検データの取込処理が正常に完了しました。\r\nハンディターミナルの点検データを削除しますか？"),
                mtConfirmation, mbYesNo, QStringLiteral("No")) == mrYes) {
            // Its outcome is not looked at: the numbers are in and kept either way.
            TfHandyTusin tusin(owner, *terminal, folder);
            tusin.m_intOption = 1;
            cpPopupParent(&tusin, owner);
            tusin.exec();
        }
        return true;
    } catch (const std::exception& e) {
        cpErrorBox(owner, e);
        return false;
    }
}

// Recomputes the automatic marks from nothing: marks on copies without a scan are taken away, then
// set again by the options. Running it again with other options therefore leaves no marks of the
// old ones. Copies that have a scan are not touched.
void pAutoCheckSet(const TTenkenAuto& o) {
    const TTenkenScope scope = cfReadTenkenScope();
    // Shared by both updates, so that what is cleared and what may be set are the same copies:
    // those in stock, in the chosen places, and without a scan.
    const QString base =
        QStringLiteral(" where") + kPopulation + inScope(scope) +
        QStringLiteral(" and not exists(select 1 from tenken t where t.lib_id = bl.lib_id and t.accn = bl.accn)");
    QueryPtr any = cfMkQuery(false);
    // Both updates belong to one unit, so a failure in the second does not leave the automatic
    // marks cleared. The query "any" is there to supply the connection.
    TWorkUnit unit(any->connection());
    QueryPtr off = scoped(QStringLiteral("update book_local bl set check_flg = 0") + base +
                              QStringLiteral(" and bl.check_flg = 1"),
                          scope);
    off->exec();
    // The chosen conditions are joined by "or", so one that fits is enough. With loans and
    // receipts both on, a copy is marked if it is on loan, lent to another library or received in
    // the period.
    QStringList terms;
    if (o.renC) terms << kOpenLoan << QStringLiteral("COALESCE(bl.ill_flg, 0) in (1, 3)");
    // Requires a return that is recorded, with its date in the period. The closing bracket ends
    // the exists() after the date clauses.
    if (o.ret)
        terms << QStringLiteral("exists(select 1 from rental r where r.lib_id = bl.lib_id and r.accn = bl.accn and"
                                " r.valid_flg = 1 and r.return_date is not null") +
                     period(QStringLiteral("r.return_date"), o.start, o.end) + QStringLiteral(")");
    // period() starts its clauses with " and", so "true" gives them something to follow. Without
    // dates this would hold for all copies, which is why NextImageClick asks for a start or an end
    // first.
    if (o.rece)
        terms << QStringLiteral("(true") + period(QStringLiteral("bl.rece_date"), o.start, o.end) + QStringLiteral(")");
    // With no option chosen the clearing above is the whole job.
    if (!terms.isEmpty()) {
        QueryPtr on = scoped(QStringLiteral("update book_local bl set check_flg = 1") + base +
                                 QStringLiteral(" and COALESCE(bl.check_flg, 0) = 0 and (") +
                                 terms.join(QStringLiteral(" or ")) + QStringLiteral(")"),
                             scope);
        // A parameter exists only for a date that was given. The format is strict, and fDateCheck
        // brings typed dates into it beforehand.
        if (on->hasParameter(QStringLiteral("st")))
            on->bind(QStringLiteral("st"), QDate::fromString(o.start, QStringLiteral("yyyy/MM/dd")));
        if (on->hasParameter(QStringLiteral("ed")))
            on->bind(QStringLiteral("ed"), QDate::fromString(o.end, QStringLiteral("yyyy/MM/dd")));
        on->exec();
    }
    unit.commit();
}

// Brings scans and marks back into agreement when the screen opens, for instance after copies were
// registered while the inventory was interrupted. The scan rows are corrected first, because the
// second update accepts only scans whose error flag is 0.
void pCheckFlgRepair() {
    const TTenkenScope scope = cfReadTenkenScope();
    // Takes in copies that are not marked yet, so neither update touches a copy already checked.
    // Withdrawn copies are included here, unlike in kPopulation.
    const QString where =
        QStringLiteral(" where bl.lib_id = :lib and COALESCE(bl.ill_flg, 0) <> 2 and bl.valid_flg = 1") +
        inScope(scope) + QStringLiteral(" and COALESCE(bl.check_flg, 0) <> 1");
    QueryPtr any = cfMkQuery(false);
    TWorkUnit unit(any->connection());
    // Scanned before the copy was registered: the scan row is no error any more.
    scoped(
        QStringLiteral("update tenken t set ten_accn_flg = 0 where t.lib_id = :lib and t.ten_accn_flg = 1 and exists("
                       "select 1 from book_local bl") +
            where + QStringLiteral(" and bl.accn = t.accn)"),
        scope)
        ->exec();
    // A number scanned as an error and registered since has just had its flag set to 0, and so
    // gets its mark here in the same run.
    scoped(QStringLiteral("update book_local bl set check_flg = 1") + where +
               QStringLiteral(" and exists(select 1 from tenken t where t.lib_id = bl.lib_id and t.accn = bl.accn"
                              " and t.ten_accn_flg = 0)"),
           scope)
        ->exec();
    unit.commit();
}

// Ends an inventory for the library: marks, current scans, chosen places and the missing-book work
// table go in one transaction, so a failure leaves all four as they were. The places are gone
// afterwards, and a caption showing them has to be read again.
void cpTenkenClear() {
    QueryPtr q = cfMkQuery(false);
    db::Transaction tx(q->connection());
    // The first statement passes over marks that are already 0 and so avoids rewriting the whole
    // stock.
    for (const char* sql :
         {"update book_local set check_flg = 0 where lib_id = :lib and check_flg <> 0",
          "delete from tenken where lib_id = :lib and input_cnt = 0", "delete from tenken_ob where lib_id = :lib",
          "delete from tenken_humei where lib_id = :lib"}) {
        q->setSql(QString::fromLatin1(sql));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->exec();
    }
    tx.commit();
}

bool cfTenkenIllLent(const QString& accn) {
    // The lending tables know no library: the library's own copy must be the one marked lent.
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select count(*) from book_local where lib_id = :lib and accn = :accn and valid_flg = 1"
                             " and COALESCE(ill_flg, 0) in (1, 3)"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    // The lending status is asked only when the library's own copy carries the mark, since &&
    // stops at a count of 0.
    return q->value(0).toInt() > 0 && cfGetIllLendStatus(accn) != 0;
}

QString Tenken_Move(const QString& file, const QString& folder) {
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) return QString();
    const QString stem = QStringLiteral("TENKEN_HANDY_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral("_");
    int last = 0;
    // Finds the day's highest number by reading the three characters after the stem: "007" gives
    // 7, and the new file gets 008. A gap left by a deleted file is not filled again.
    for (const QString& name : dir.entryList({stem + QStringLiteral("*.txt")}, QDir::Files))
        last = std::max(last, name.mid(stem.size(), 3).toInt());
    // Ends at 999, as the name has three digits. After that the result is empty and the file stays
    // where it is.
    for (int n = last + 1; n < 1000; ++n) {
        const QString target = dir.filePath(stem + QStringLiteral("%1.txt").arg(n, 3, 10, QLatin1Char('0')));
        if (QFile::exists(target)) continue;
        // A rename can fail where source and target lie on different drives; copying and then
        // removing is the second way. The move counts as done when both of these steps succeed.
        if (QFile::rename(file, target)) return target;
        if (QFile::copy(file, target) && QFile::remove(file)) return target;
        return QString();
    }
    return QString();
}

// ---- the screen ----

namespace {

struct TTenkenMark {
    // The text that is searched for, in UTF-8. It may include brackets that are needed to find the
    // right spot but are not to be bold.
    const char* phrase;
    const char* part;  // the bold words inside the phrase; null: the whole phrase
    bool red;
};

// A read-only guidance text whose phrases are drawn bold (blue, or red where marked).
QTextEdit* tenkenGuide(QWidget* page, const char* name, const QStringList& lines, const QRect& r,
                       std::initializer_list<TTenkenMark> marks) {
    auto* t = cfPlaced<QTextEdit>(page, name, r);
    t->setReadOnly(true);
    t->setFrameShape(QFrame::NoFrame);
    // A click on the text must not take the focus from the scan field, where the next number is
    // expected.
    t->setFocusPolicy(Qt::NoFocus);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->viewport()->setAutoFillBackground(false);
    // The text goes in before the marks, because the highlighting looks up its phrases in what is
    // already there.
    t->setPlainText(lines.join(QLatin1Char('\n')));
    for (const TTenkenMark& m : marks)
        cpRichEditHighlight(t, QString::fromUtf8(m.phrase), m.red ? QColor(Qt::red) : QColor(Qt::blue),
                            m.part ? QString::fromUtf8(m.part) : QString());
    return t;
}

}  // namespace

// Builds the frame, the step bar and all five pages once. Moving between steps then only changes
// the visible page in pShowProcess, so input on a page survives going back and forth. Loading of
// settings and data waits for FormCreate.
TfBookCheck_Cond::TfBookCheck_Cond(QWidget* parent) : TfBaseForm(parent) {
    setObjectName(QStringLiteral("fBookCheck_Cond"));
    setWindowTitle(QStringLiteral("蔵書点検"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    THeadingStyle style;
    style.onBack = [this] { BackImageClick(); };
    lblTitle = cfAddScreenHeading(this, windowTitle(), style).title;
    // The step bar: the current step white on blue with its marker, the others grey on green.
    const char* steps[5] = {"点検開始", "蔵書読取", "出力処理", "不明処理", "点検終了"};
    // Five cells of 160 pixels at a pitch of 170, starting at x = 16, 186, 356, 526 and 696.
    // Marker and caption share the index with the page they belong to.
    for (int i = 0; i < 5; ++i) {
        mStepMark[i] = cfPlacedLabel(this, QStringLiteral("imgStep%1").arg(i + 1), QStringLiteral("▼"),
                                     QRect(16 + i * 170, 52, 160, 14));
        mStepMark[i]->setAlignment(Qt::AlignCenter);
        mStep[i] = cfPlacedLabel(this, QStringLiteral("lblStep%1").arg(i + 1), QString::fromUtf8(steps[i]),
                                 QRect(16 + i * 170, 66, 160, 22));
        mStep[i]->setAlignment(Qt::AlignCenter);
        mStep[i]->setAutoFillBackground(true);
    }
    mPages = cfPlaced<QStackedWidget>(this, nullptr, QRect(0, 90, 1024, 678));
    // The object names count from 1 and the stack from 0. The order of adding fixes the page index
    // that pShowProcess selects, so it must follow the steps.
    for (int i = 1; i <= 5; ++i) {
        auto* page = cfPlaced<QWidget>(mPages, QStringLiteral("pnlBookCheck%1").arg(i));
        mPages->addWidget(page);
    }
    buildPage1(mPages->widget(0));
    buildPage2(mPages->widget(1));
    buildPage3(mPages->widget(2));
    buildPage4(mPages->widget(3));
    buildPage5(mPages->widget(4));
}

// Builds both faces of the start page in the same place: one guide and button for a new inventory,
// another guide and two buttons for one that can be resumed. pShowProcess shows the set that fits.
void TfBookCheck_Cond::buildPage1(QWidget* p) {
    // The header panel of the first page only.
    cfPlacedLabel(p, "pnlHeader",
                  QStringLiteral("蔵書点検は、蔵書が無くなっていないか・返却をせずに書架に戻されていないか・正しい\n"
                                 "書架に配架されているかを確認するための機能です。"),
                  QRect(20, 0, 960, 40));
    redInfoStart = tenkenGuide(
        p, "redInfoStart",
        {QStringLiteral("[次へ]ボタンを押すと、「蔵書読取」画面に進みます。"),
         QStringLiteral(
             "蔵書点検を開始します。開始する前に[今すぐバックアップ]ボタンを押して必ずバックアップを取ってください。")},
        QRect(20, 460, 980, 44), {{"次へ", nullptr, false}, {"今すぐバックアップ", nullptr, false}});
    // Lies on the same spot as redInfoStart, so the two must not be visible together.
    redInfoResume = tenkenGuide(
        p, "redInfoResume",
        {QStringLiteral("[最初から]ボタンを押すと、データをクリアして最初から蔵書点検を始めます。"),
         QStringLiteral("[続きから]ボタンを押すと、前回中断した続きから蔵書点検を始めます。"),
         QStringLiteral(
             "点検中のデータがあります。最初にバックアップを行い、中断したところからはじめる場合は「続きから」ボタンを押してください。"),
         QStringLiteral("最初から始める場合は[最初から]ボタンを押してください。")},
        QRect(20, 460, 980, 84),
        {{"[最初から]", "最初から", false}, {"[続きから]", "続きから", false}, {"「続きから」", "続きから", false}});
    tenkenGuide(
        p, "redInfo1",
        {QStringLiteral("場所を指定して点検する場合は[点検場所の設定]ボタンを押して点検場所を選んでください。"),
         QStringLiteral("（例：高学年図書館のみ点検を行う場合や、特定の配架場所ごとに分けて点検を行う場合など）"),
         QStringLiteral("必要に応じて、下記の設定を変更してください。よろしければ[次へ]ボタンを押してください。")},
        QRect(20, 40, 980, 50), {{"点検場所の設定", nullptr, false}, {"次へ", nullptr, false}});
    QGroupBox* g = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　点検場所　"), QRect(20, 90, 980, 70));
    cfPlacedButton(g, "btTenSet", QStringLiteral("点検場所の設定"), QRect(10, 25, 140, 32));
    connect(g->findChild<QPushButton*>(QStringLiteral("btTenSet")), &QPushButton::clicked, this,
            [this] { btTenSetClick(); });
    // The text is a placeholder until FormCreate puts in the chosen places.
    lblTaisyou =
        cfPlacedLabel(g, "lblTaisyou", QStringLiteral("場所：すべて／排架場所：すべて"), QRect(170, 25, 790, 32));
    QGroupBox* a =
        cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　指定した期間中の自動処理設定　"), QRect(20, 170, 980, 120));
    new QLabel(QStringLiteral("期間："), a);
    edtSt = cfDateField(a, "edtSt", QRect(60, 25, 110, 28));
    cfCalendarButton(a, "btnCalendar1", edtSt, QRect(172, 25, 28, 28));
    (new QLabel(QStringLiteral("～"), a))->setGeometry(205, 25, 20, 28);
    edtEd = cfDateField(a, "edtEd", QRect(230, 25, 110, 28));
    cfCalendarButton(a, "btnCalendar2", edtEd, QRect(342, 25, 28, 28));
    chkRet = cfPlaced<QCheckBox>(a, "chkRet", QStringLiteral("返却された本を自動的に点検済にする。"),
                                 QRect(10, 60, 500, 24));
    chkRece =
        cfPlaced<QCheckBox>(a, "chkRece", QStringLiteral("受入本を自動的に点検済にする。"), QRect(10, 86, 500, 24));
    QGroupBox* b = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　バックアップ　"), QRect(20, 300, 980, 80));
    QPushButton* backup = cfPlacedButton(b, "btBackup", QStringLiteral("今すぐバックアップ"), QRect(10, 30, 160, 32));
    (new QLabel(QStringLiteral("バックアップ保存先"), b))->setGeometry(190, 30, 130, 32);
    edtBackupFolder = cfPlaced<QLineEdit>(b, "edtBackupFolder", QRect(320, 30, 520, 32));
    // Read-only, so the folder changes through the folder dialog and a mistyped path cannot be
    // entered.
    edtBackupFolder->setReadOnly(true);
    QPushButton* sel = cfPlacedButton(b, "btSelectDirectory", QStringLiteral("参照"), QRect(850, 30, 80, 32));
    // The backup handlers serve this page and the fourth one; each button passes its own page's
    // folder field.
    connect(backup, &QPushButton::clicked, this, [this] { btBackupClick(edtBackupFolder); });
    connect(sel, &QPushButton::clicked, this, [this] { btSelectDirectoryClick(edtBackupFolder); });
    QGroupBox* s = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　特別な自動処理の設定　"), QRect(20, 390, 980, 60));
    chkRenC = cfPlaced<QCheckBox>(s, "chkRenC", QStringLiteral("貸出中の本を点検済とみなす。"), QRect(10, 25, 500, 24));
    NextImage1 = cfPictureButton(p, "NextImage1", QStringLiteral("i8_tugihe.gif"), QStringLiteral("次へ"));
    NextImage1->setGeometry(880, 600, 120, 50);
    // Has the same rectangle as NextImage1, as the two take turns by whether scans exist.
    NextImage0 = cfPictureButton(p, "NextImage0", QStringLiteral("i8_tsudukikara.gif"), QStringLiteral("続きから"));
    NextImage0->setGeometry(880, 600, 120, 50);
    StartImage = cfPictureButton(p, "StartImage", QStringLiteral("i8_saisyokara.gif"), QStringLiteral("最初から"));
    StartImage->setGeometry(750, 600, 120, 50);
    for (TPictureButton* b2 : {NextImage0, NextImage1, StartImage})
        connect(b2, &QPushButton::clicked, this, [this, b2] { NextImageClick(b2); });
}

// Builds the scanning page: the scan field, the two bulk intakes, the list of scans and the nine
// figures. List and figures stay empty until refreshList fills them when the page is shown.
void TfBookCheck_Cond::buildPage2(QWidget* p) {
    cfWrappedLabel(p, nullptr, QStringLiteral("本の蔵書バーコードラベルを、つぎつぎに読み取ってください。"),
                   QRect(20, 0, 960, 36));
    tenkenGuide(
        p, "redInfo2",
        {QStringLiteral(
             "※点検リストの背景がピンク色の本は点検リストの状態の項目を確認してください。「不明本」「紛失本」の場合、"
             "本が見つかったことをお知らせしています。「貸出中」の場合、返却処理がされていないことを"
             "お知らせしています。「エラー」の場合、登録されていないバーコードを読み取ったことをお知らせしています。"
             "バーコードを読みまちがえた時は、その行の一番左の列にある「取消」の文字を押してください。"),
         QStringLiteral(
             "[次へ]ボタンを押すと、「出力処理」画面に進みます。[前へ]ボタンを押すと、「点検開始」画面に戻ります。"),
         QStringLiteral("[次へ][前へ][戻る]ボタンを押して画面を移動しても、点検リストは消えません。"),
         QStringLiteral("ファイル取込またはハンディターミナルで蔵書点検を行う場合は"),
         QStringLiteral("[ファイル取込]・[ハンディから取込]ボタンを押してください。")},
        QRect(20, 546, 640, 132),
        {{"「取消」", "取消", true},
         {"次へ", nullptr, false},
         {"前へ", nullptr, false},
         {"[戻る]", "戻る", false},
         {"消えません", nullptr, true},
         {"[ファイル取込]", "ファイル取込", false},
         {"[ハンディから取込]", "ハンディから取込", false}});
    tenkenGuide(
        p, "redInfoCnt",
        {QStringLiteral(
             "・「蔵書冊数」は除籍本・無効本を除いた蔵書の数です。分類別統計の冊数とは期間の差で異なる可能性があります。"),
         QStringLiteral(
             "・「点検対象の冊数」は点検場所に排架されている蔵書の数です。点検場所を限定すると蔵書冊数とは異なる数が表示されます。"),
         QStringLiteral("・「未点検の冊数」は、「点検対象の冊数」から、点検済みの本を引いた冊数です。"),
         QStringLiteral(
             "・「エラーの件数」は、未使用の蔵書バーコードが読込まれた件数です。読取に間違えが無いかご確認ください。"),
         QStringLiteral(
             "・「読取った総数」は、点検リストに読込まれた本の総数です。エラーの数も含まれるので、蔵書冊数と異なる場合があります。"),
         QStringLiteral(
             "・「貸出中の冊数」は現時点の冊数です。「蔵書読取」画面を開く日時によって変ります。設定によって点検済の冊数も日時によって変わります。")},
        QRect(670, 400, 340, 200),
        {{"除籍本・無効本を除いた", nullptr, true},
         {"分類別統計の冊数とは期間の差で異なる可能性があります", nullptr, true},
         {"未使用の蔵書バーコードが読込まれた件数", nullptr, true},
         {"点検リストに読込まれた本の総数", nullptr, true}});
    (new QLabel(QStringLiteral("蔵書番号"), p))->setGeometry(20, 40, 80, 30);
    edtAccn = cfPlaced<QLineEdit>(p, "edtAccn", QRect(100, 40, 240, 30));
    // Keeps an input method from composing the characters, so a scanner's keystrokes arrive as
    // they are sent.
    edtAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    QPushButton* fileIn = cfPlacedButton(p, "btFileIn", QStringLiteral("ファイルから取込"), QRect(360, 40, 160, 30));
    connect(fileIn, &QPushButton::clicked, this, [this] { btFileInClick(); });
    QPushButton* handy =
        cfPlacedButton(p, "btHandyImport", QStringLiteral("ハンディから取込"), QRect(530, 40, 160, 30));
    connect(handy, &QPushButton::clicked, this, [this] { btHandyImportClick(); });
    // the list leaves room below it for the whole guide
    QGroupBox* g = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　点検リスト　"), QRect(20, 80, 640, 460));
    dgTenList = new QTableWidget(0, 8, g);
    dgTenList->setObjectName(QStringLiteral("dgTenList"));
    dgTenList->setGeometry(8, 22, 624, 430);
    dgTenList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Striped rows; a row whose state needs a look keeps its own pink.
    dgTenList->setItemDelegate(new TGridStripeDelegate(dgTenList, QColor(), QColor(201, 201, 201), true));
    // The columns after the first stand in the order of "cols" in refreshList, shifted by one for
    // the cancel column.
    dgTenList->setHorizontalHeaderLabels(
        {QStringLiteral("取消"), QStringLiteral("蔵書番号"), QStringLiteral("書名"), QStringLiteral("請求記号"),
         QStringLiteral("場所"), QStringLiteral("排架場所"), QStringLiteral("取込日時"), QStringLiteral("状態")});
    dgTenList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(dgTenList, &QTableWidget::cellClicked, this, [this](int row, int col) { dgTenListCellClick(row, col); });
    // Names, captions and the values in pCnt_Show are matched by position. A new figure has to be
    // put at the same place in all three lists, and mCount must have room for it.
    const char* names[9] = {"lblZousyoCnt", "lblTaisyoCnt", "lblTenChk",     "lblTenNotCnt",  "lblRenCnt",
                            "lblErrCnt",    "lblReceCnt",   "lblUnknownCnt", "lblRecordCount"};
    const char* captions[9] = {"蔵書の冊数",   "点検対象の冊数",   "点検済みの冊数", "未点検の冊数", "貸出中の冊数",
                               "エラーの件数", "期間中の受入冊数", "不明本の冊数",   "読取った総数"};
    for (int i = 0; i < 9; ++i) {
        (new QLabel(QString::fromUtf8(captions[i]), p))->setGeometry(680, 80 + i * 34, 160, 30);
        mCount[i] = cfPlaced<QLabel>(p, names[i], QRect(840, 80 + i * 34, 140, 30));
        mCount[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* next = cfPictureButton(p, "NextImage2", QStringLiteral("i8_tugihe.gif"), QStringLiteral("次へ"));
    next->setGeometry(880, 600, 120, 50);
    auto* prev = cfPictureButton(p, "PrevImage2", QStringLiteral("i8_maehe.gif"), QStringLiteral("前へ"));
    prev->setGeometry(750, 600, 120, 50);
    connect(next, &QPushButton::clicked, this, [this, next] { NextImageClick(next); });
    connect(prev, &QPushButton::clicked, this, [this] { PrevImageClick(); });
}

// Builds the page with the three printed lists. Printing changes nothing in the inventory, so the
// user may come back to it as often as needed.
void TfBookCheck_Cond::buildPage3(QWidget* p) {
    cfWrappedLabel(p, nullptr, QStringLiteral("点検にもれがないか、帳票を出力して確認しましょう。"),
                   QRect(20, 0, 960, 36));
    tenkenGuide(
        p, "redInfo3",
        {QStringLiteral(
             "ボタンを押すと、各種リストの印刷画面が表示されます。印刷画面にある[印刷]ボタンを押すことで用紙に印刷できます。"),
         QStringLiteral(
             "[次へ]ボタンを押すと、「不明処理」画面に進みます。[前へ]ボタンを押すと、「蔵書読取」画面に戻ります。")},
        QRect(20, 270, 980, 50), {{"[印刷]", "印刷", false}, {"次へ", nullptr, false}, {"前へ", nullptr, false}});
    QGroupBox* g = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　リストを印刷する　"), QRect(20, 50, 980, 200));
    // One row a button: object name, caption, note and the handler as a member pointer, so the
    // loop below can lay out and connect all three alike.
    const struct {
        const char* name;
        const char* caption;
        const char* note;
        void (TfBookCheck_Cond::*click)();
    } lists[] = {
        {"btTenList", "点検済リスト", "点検済の本を印刷します。", &TfBookCheck_Cond::btTenListClick},
        {"btNotList", "未点検リスト", "在架本なのに点検されていない本を印刷します。",
         &TfBookCheck_Cond::btNotListClick},
        {"btErrList", "点検エラーリスト", "登録されていないのに点検された本の蔵書番号一覧を印刷します。",
         &TfBookCheck_Cond::btErrListClick},
    };
    // The rows are 50 pixels apart, at y = 30, 80 and 130 in the box. Another list needs a larger
    // box and a higher loop limit as well.
    for (int i = 0; i < 3; ++i) {
        QPushButton* b =
            cfPlacedButton(g, lists[i].name, QString::fromUtf8(lists[i].caption), QRect(10, 30 + 50 * i, 160, 36));
        (new QLabel(QString::fromUtf8(lists[i].note), g))->setGeometry(180, 30 + 50 * i, 700, 36);
        connect(b, &QPushButton::clicked, this, lists[i].click);
    }
    auto* next = cfPictureButton(p, "NextImage3", QStringLiteral("i8_tugihe.gif"), QStringLiteral("次へ"));
    next->setGeometry(880, 600, 120, 50);
    auto* prev = cfPictureButton(p, "PrevImage3", QStringLiteral("i8_maehe.gif"), QStringLiteral("前へ"));
    prev->setGeometry(750, 600, 120, 50);
    connect(next, &QPushButton::clicked, this, [this, next] { NextImageClick(next); });
    connect(prev, &QPushButton::clicked, this, [this] { PrevImageClick(); });
}

// Builds the page that turns unchecked books into missing ones. Its backup box repeats that of the
// first page, since this step changes many copies at once.
void TfBookCheck_Cond::buildPage4(QWidget* p) {
    tenkenGuide(
        p, "redInfo4",
        {QStringLiteral(
             "不明処理を行う前に、[今すぐバックアップ]ボタンを押して、もう一度バックアップを行ってください。"),
         QStringLiteral(
             "[不明処理]ボタンを押してください。ボタンを押すと、未点検リストにある本をすべて不明本にします。"),
         QStringLiteral("不明台帳を印刷したい場合は[不明台帳]ボタンを押してください。"),
         QStringLiteral("ボタンを押すと、今回の蔵書点検で不明になった本を含めた不明台帳を印刷します。"),
         QStringLiteral(
             "[次へ]ボタンを押すと、「点検終了」画面に進みます。[前へ]ボタンを押すと、「出力処理」画面に戻ります。")},
        QRect(20, 250, 980, 110),
        {{"今すぐバックアップ", nullptr, false},
         {"[不明処理]", "不明処理", false},
         {"[不明台帳]", "不明台帳", false},
         {"次へ", nullptr, false},
         {"前へ", nullptr, false}});
    QGroupBox* g = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　不明処理　"), QRect(20, 10, 480, 90));
    QPushButton* humei = cfPlacedButton(g, "btHumei", QStringLiteral("不明処理"), QRect(10, 30, 160, 36));
    (new QLabel(QStringLiteral("点検されなかった本を全て不明にします。"), g))->setGeometry(180, 30, 290, 36);
    connect(humei, &QPushButton::clicked, this, [this] { btHumeiClick(); });
    QGroupBox* d = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　台帳出力　"), QRect(520, 10, 480, 90));
    QPushButton* daicho = cfPlacedButton(d, "btHumeiDaicho", QStringLiteral("不明台帳"), QRect(10, 30, 160, 36));
    (new QLabel(QStringLiteral("不明台帳を印刷します。"), d))->setGeometry(180, 30, 290, 36);
    connect(daicho, &QPushButton::clicked, this, [this] { btHumeiDaichoClick(); });
    QGroupBox* b = cfPlaced<QGroupBox>(p, nullptr, QStringLiteral("　バックアップ　"), QRect(20, 110, 980, 80));
    QPushButton* backup = cfPlacedButton(b, "btBackup2", QStringLiteral("今すぐバックアップ"), QRect(10, 30, 160, 32));
    // Starts with the same folder as the first page but is a field of its own; choosing another
    // folder here does not change the one there.
    edtBackupFolder2 = cfPlaced<QLineEdit>(b, "edtBackupFolder2", QRect(320, 30, 520, 32));
    edtBackupFolder2->setReadOnly(true);
    QPushButton* sel = cfPlacedButton(b, "btSelectDirectory2", QStringLiteral("参照"), QRect(850, 30, 80, 32));
    connect(backup, &QPushButton::clicked, this, [this] { btBackupClick(edtBackupFolder2); });
    connect(sel, &QPushButton::clicked, this, [this] { btSelectDirectoryClick(edtBackupFolder2); });
    auto* next = cfPictureButton(p, "NextImage4", QStringLiteral("i8_tugihe.gif"), QStringLiteral("次へ"));
    next->setGeometry(880, 600, 120, 50);
    auto* prev = cfPictureButton(p, "PrevImage4", QStringLiteral("i8_maehe.gif"), QStringLiteral("前へ"));
    prev->setGeometry(750, 600, 120, 50);
    connect(next, &QPushButton::clicked, this, [this, next] { NextImageClick(next); });
    connect(prev, &QPushButton::clicked, this, [this] { PrevImageClick(); });
}

// The last page has no way forward except the finish button, which clears the inventory. Going
// back leaves the data as it is.
void TfBookCheck_Cond::buildPage5(QWidget* p) {
    tenkenGuide(
        p, "redInfo5",
        {QStringLiteral(
             "お疲れ様です。蔵書点検が終わりました！右下にある[完了]ボタンを押せば、作業中に使用した点検データをクリアし、"
             "メニュー画面に戻ります。"),
         QStringLiteral("[前へ]ボタンを押すと、「不明処理」画面に戻ります。"),
         QStringLiteral("[完了]ボタンを押すと、作業中に使用した点検データをクリアしてメニュー画面に戻ります。")},
        QRect(20, 0, 980, 90), {{"完了", nullptr, false}, {"前へ", nullptr, false}});
    auto* end = cfPictureButton(p, "EndImage", QStringLiteral("i8_kanryou.gif"), QStringLiteral("完了"));
    end->setGeometry(880, 600, 120, 50);
    auto* prev = cfPictureButton(p, "PrevImage5", QStringLiteral("i8_maehe.gif"), QStringLiteral("前へ"));
    prev->setGeometry(750, 600, 120, 50);
    connect(end, &QPushButton::clicked, this, [this] { EndImageClick(); });
    connect(prev, &QPushButton::clicked, this, [this] { PrevImageClick(); });
}

// Prepares the data after the constructor has built the controls. pCheckFlgRepair runs before the
// first page is shown, so marks and scan flags already agree when the user goes on.
void TfBookCheck_Cond::FormCreate() {
    TfBaseForm::FormCreate();
    // -1 stands for a screen that has just been opened; pShowProcess and NextImageClick treat it
    // like the first page.
    pintProcess = -1;
    const QString folder = cfGetUserDataPath() + QStringLiteral("tenkenBackup");
    QDir().mkpath(folder);
    edtBackupFolder->setText(folder);
    edtBackupFolder2->setText(folder);
    // The filter tints these three fields while they have the focus.
    for (QLineEdit* f : {edtAccn, edtSt, edtEd}) f->installEventFilter(this);
    pCheckFlgRepair();
    pShowPlaceCaption();
    // Scans normalise with the library's current number settings.
    cfGetM_Library(true);
    // A missing setting reads as "0" and so as off; any other value than "0" switches the option
    // on.
    auto flag = [](const char* key) {
        return cfIni_WR(kCheckSection, QLatin1String(key), QStringLiteral("0"), 1) != QLatin1String("0");
    };
    chkRet->setChecked(flag("chkRet"));
    chkRece->setChecked(flag("chkRece"));
    chkRenC->setChecked(flag("chkRenC"));
    // FormClose writes an empty date as a mask of @ signs. These become blanks here, and a value
    // without a digit is taken as an empty field.
    auto date = [](const char* key) {
        QString v =
            cfIni_WR(kCheckSection, QLatin1String(key), QString(), 1).replace(QLatin1Char('@'), QLatin1Char(' '));
        if (!v.contains(QRegularExpression(QStringLiteral("\\d")))) v.clear();  // the empty field
        return v;
    };
    edtSt->setText(date("edtSt"));
    edtEd->setText(date("edtEd"));
    pShowProcess();
}

void TfBookCheck_Cond::btHandyImportClick() {
    if (fCheckHandyKankyo(this) && fHandyImport(this, GetPath())) {
        // The list is read again after a failure too, because an intake that stopped midway has
        // recorded the numbers before the stop.
        refreshList();
        cfMsgBox2(this, QStringLiteral("点検データの取込が完了しました。"), QStringLiteral("I"), QString(),
                  mtInformation, mbOK, QStringLiteral("OK"));
    } else {
        refreshList();
    }
}

void TfBookCheck_Cond::btTenListClick() { cpTenkenListShow(this, TTenkenList::Checked); }
void TfBookCheck_Cond::btNotListClick() { cpTenkenListShow(this, TTenkenList::NotChecked); }
void TfBookCheck_Cond::btErrListClick() { cpTenkenListShow(this, TTenkenList::Errors); }
void TfBookCheck_Cond::btHumeiDaichoClick() { cpTenkenListShow(this, TTenkenList::Missing); }

void TfBookCheck_Cond::dgTenListCellClick(int row, int col) {
    // The first column holds the cancel word. A click on another cell does nothing but select the
    // row.
    if (col == 0 && dgTenList->rowCount() > 0) btClearClick(row);
}

// The field is emptied before the number is recorded, so the next scan does not get appended to
// this one.
void TfBookCheck_Cond::edtAccnKeyDown() {
    const QString text = edtAccn->text();
    edtAccn->clear();
    cpTenData_Set(text);
}

bool TfBookCheck_Cond::eventFilter(QObject* o, QEvent* e) {
    // The scan field and the period fields are light pink while typed into (edtStEnter,
    // edtStExit and the scan field's own).
    auto* field = qobject_cast<QLineEdit*>(o);
    if (field && (field == edtAccn || field == edtSt || field == edtEd) &&
        (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        QPalette pal = field->palette();
        pal.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? QColor(255, 182, 193) : QColor(Qt::white));
        field->setPalette(pal);
    }
    // The event goes on to the base class in any case; the tint is only an addition to the normal
    // focus handling.
    return TfBaseForm::eventFilter(o, e);
}

void TfBookCheck_Cond::FormActivate() {
    // Read before the base handler runs, so that the announcement is spoken at the first
    // activation and not each time the window comes back to the front.
    const bool first = !blnActivated;
    TfBaseForm::FormActivate();
    if (!first) return;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書点検"));
}

void TfBookCheck_Cond::pShowPlaceCaption() {
    QString caption = fTenPlaceCaption();
    const QFontMetrics fm(lblTaisyou->font());
    // Too wide for the label: four characters off at a time, then the ellipsis.
    if (fm.horizontalAdvance(caption) > lblTaisyou->width()) {
        QString cut = caption;
        // Ends with an empty text at the latest, in which case the ellipsis alone is shown.
        while (!cut.isEmpty() && fm.horizontalAdvance(cut + QStringLiteral("・・・")) > lblTaisyou->width())
            cut.chop(std::min<qsizetype>(4, cut.size()));
        caption = cut + QStringLiteral("・・・");
    }
    lblTaisyou->setText(caption);
}

void TfBookCheck_Cond::btSelectDirectoryClick(QLineEdit* folder) {
    QString start = folder->text();
    if (!start.isEmpty() && !start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
    const QString d = QFileDialog::getExistingDirectory(this, QStringLiteral("バックアップ先の指定"), start);
    // An empty answer means that the dialog was cancelled, and the folder stays as it was.
    if (!d.isEmpty()) folder->setText(d);
}

void TfBookCheck_Cond::FormClose() {
    // 9 is set by EndImageClick after the inventory has been finished. Saving then would carry the
    // options of the finished inventory into the next one.
    if (pintProcess != 9) {
        cfIni_WR(kCheckSection, QStringLiteral("chkRet"),
                 chkRet->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), 2);
        cfIni_WR(kCheckSection, QStringLiteral("chkRece"),
                 chkRece->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), 2);
        cfIni_WR(kCheckSection, QStringLiteral("chkRenC"),
                 chkRenC->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), 2);
        QString st = cfDateFieldText(edtSt), ed = cfDateFieldText(edtEd);
        // An empty date is stored as a mask, which the reader in FormCreate turns back into an
        // empty field.
        cfIni_WR(kCheckSection, QStringLiteral("edtSt"), st.isEmpty() ? QStringLiteral("@@@@/@@/@@") : st, 2);
        cfIni_WR(kCheckSection, QStringLiteral("edtEd"), ed.isEmpty() ? QStringLiteral("@@@@/@@/@@") : ed, 2);
    }
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書管理メニュー"));
}

void TfBookCheck_Cond::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // The scan field keeps the focus: Enter records the number there.
    if (edtAccn->hasFocus() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Marks the key as used, so that Enter does not also trigger something else on the form.
        key = 0;
        edtAccnKeyDown();
        return;
    }
    // While the scan field has the focus, other keys belong to it and do not act as shortcuts of
    // the form. F12 is let through.
    if (edtAccn->hasFocus() && key != Qt::Key_F12) return;
    TfBaseForm::FormKeyDown(key, shift);
}

// Tells whether an inventory is under way, judged by scans in the current set, input_cnt 0. Chosen
// places or automatic marks alone do not count.
bool TfBookCheck_Cond::hasScans() const {
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("select count(*) from tenken where lib_id = :lib and input_cnt = 0"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->value(0).toInt() > 0;
}

TTenkenAuto TfBookCheck_Cond::options() const {
    // Filled by position, so the order must follow the declaration of TTenkenAuto. Two
    // neighbouring flags swapped here would compile and mark the wrong copies.
    return {chkRet->isChecked(), chkRece->isChecked(), chkRenC->isChecked(), cfDateFieldText(edtSt),
            cfDateFieldText(edtEd)};
}

// Brings the whole screen in line with pintProcess; the click handlers change the number and then
// call this.
void TfBookCheck_Cond::pShowProcess() {
    // Clamps the step to a page: -1 gives page 0 and a value above 4 gives page 4.
    const int page = std::min(pintProcess < 0 ? 0 : pintProcess, 4);
    // Holds back painting while title, step bar and page change, so the user does not see them
    // switch one by one.
    setUpdatesEnabled(false);
    const char* titles[5] = {"蔵書点検", "蔵書点検（蔵書読取）", "蔵書点検（出力処理）", "蔵書点検（不明処理）",
                             "蔵書点検（点検終了）"};
    if (lblTitle) lblTitle->setText(QString::fromUtf8(titles[page]));
    for (int i = 0; i < 5; ++i) {
        const bool current = i == page;
        mStepMark[i]->setVisible(current);
        QPalette pal = mStep[i]->palette();
        pal.setColor(QPalette::Window, current ? QColor(0x44, 0x77, 0x9C) : QColor(0xDC, 0xFA, 0xF4));
        pal.setColor(QPalette::WindowText, current ? QColor(Qt::white) : QColor(0x3B, 0x3B, 0x3B));
        mStep[i]->setPalette(pal);
    }
    mPages->setCurrentIndex(page);
    if (page == 0) {
        // Asked afresh at each showing, because scans may have been added or cleared since the
        // page was last visible.
        const bool scans = hasScans();
        NextImage1->setVisible(!scans);
        NextImage0->setVisible(scans);
        StartImage->setVisible(scans);
        redInfoStart->setVisible(!scans);
        redInfoResume->setVisible(scans);
    }
    setUpdatesEnabled(true);
    // The scanning page is read from the database when it appears, which shows the automatic marks
    // just set. The focus goes to the scan field so that scanning can begin at once.
    if (page == 1) {
        refreshList();
        edtAccn->setFocus();
    }
}

bool TfBookCheck_Cond::fDateCheck(QLineEdit* field) {
    const QString text = cfDateFieldText(field);
    QDate d = QDate::fromString(text, QStringLiteral("yyyy/MM/dd"));
    // Also accepts a month or day without its leading zero. The field is then rewritten as
    // yyyy/MM/dd, the only form in which countOf and pAutoCheckSet read it.
    if (!d.isValid()) d = QDate::fromString(text, QStringLiteral("yyyy/M/d"));
    if (!d.isValid()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QStringLiteral("OK"));
        field->setFocus();
        return false;
    }
    field->setText(d.toString(QStringLiteral("yyyy/MM/dd")));
    return true;
}

// Leaving the first page does the real work: it checks the dates, clears an earlier inventory if
// asked to, and sets the automatic marks. Between the later pages it merely counts up. The step
// changes after that work, so an error leaves the user on the same page.
void TfBookCheck_Cond::NextImageClick(QObject* sender) {
    try {
        if (pintProcess <= 0) {
            // The loan option looks at the present state and needs no period; returns and receipts
            // do.
            if (chkRet->isChecked() || chkRece->isChecked()) {
                if (cfDateFieldText(edtSt).isEmpty() && cfDateFieldText(edtEd).isEmpty()) {
                    cfMsgBox2(this, QStringLiteral("開始日、または、終了日のどちらかを入力してください。"),
                              QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
                    return;
                }
                // An end left empty is allowed and stays open. The first wrong date stops here
                // with the focus in its field.
                for (QLineEdit* f : {edtSt, edtEd})
                    if (!cfDateFieldText(f).isEmpty() && !fDateCheck(f)) return;
            }
            // Starting over deletes the scans, so it is confirmed with No as the default. Without
            // scans there is nothing to lose and no question.
            if (sender == StartImage && hasScans()) {
                if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00212"), mtInformation, mbYesNo,
                             QStringLiteral("No")) != mrYes)
                    return;
                TfWaitMes wait(this);
                wait.pStart(this, QStringLiteral("取消中"), false);
                cpTenkenClear();
                wait.pEnd();
                // The clearing has also removed the chosen places, so the caption goes back to the
                // whole library.
                pShowPlaceCaption();
            }
            // Runs for a resumed inventory too, since loans, returns and the options may have
            // changed in the meantime.
            pAutoCheckSet(options());
            pintProcess = 1;
        } else if (pintProcess < 4) {
            ++pintProcess;
        }
        pShowProcess();
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
                 QString::fromUtf8(e.what()));
    }
}

void TfBookCheck_Cond::PrevImageClick() {
    // Stops at the first page. From there the Next button sets the automatic marks anew with the
    // options as they stand then.
    pintProcess = std::max(0, pintProcess - 1);
    pShowProcess();
}

// Asks first, with Cancel as the default, because the scans cannot be brought back. On an error
// the screen stays open with pintProcess unchanged, so finishing can be tried again.
void TfBookCheck_Cond::EndImageClick() {
    if (cfMsgBox2(QStringLiteral("この処理を完了させると点検リストはクリアされます。よろしいですか？"),
                  QStringLiteral("I"), QString(), mtInformation, mbYes | mbCancel, QStringLiteral("Cancel")) != mrYes)
        return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("完了処理中"), false);
    try {
        cpTenkenClear();
        cfIni_WR(kCheckSection, QString(), QString(), 4);
    } catch (const std::exception& e) {
        wait.pEnd();
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
                 QString::fromUtf8(e.what()));
        return;
    }
    wait.pEnd();
    // Must be set before close(), since FormClose reads it to decide whether to save the options.
    pintProcess = 9;
    close();
}

void TfBookCheck_Cond::btTenSetClick() {
    TfTenChk dlg(this);
    dlg.exec();
    // The caption is read again when the dialog reports a change; otherwise the places are as
    // before.
    if (dlg.TenChk_flg == 1) pShowPlaceCaption();
}

// Backs up the database into the folder of the given field. Missing folders are refused before the
// wait window opens, and an error during the work is kept as text for the one message at the end.
void TfBookCheck_Cond::btBackupClick(QLineEdit* folder) {
    if (folder->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QStringLiteral("OK"),
                 QStringLiteral("バックアップ保存先"));
        return;
    }
    const QString work = cfGetTmpDbDataIoDir();
    if (!QDir(work).exists()) {
        cfMsgBox2(this, QStringLiteral("テンポラリフォルダの作成に失敗しました。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("処理中"), true);
    // The time down to the second is part of the name, so backups made one after another do not
    // overwrite each other.
    const QString name =
        QStringLiteral("BoklaV7R1_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString error;
    // Stays -1 if the purge or the backup throws, which leads to the failure message below.
    int result = -1;
    try {
        cpPurgeHistory();
        result = cfDataBaseBackup(this, folder->text(), name, false, &wait, error);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        error = QString::fromUtf8(e.what());
    }
    wait.pEnd();
    const QFileInfo archive(QDir(folder->text()).filePath(name + QStringLiteral(".kzp7")));
    // Tested before the result: an archive of 50000 bytes or less is taken as a failed backup even
    // if the call reported success.
    if (archive.exists() && archive.size() <= 50000) {
        cfMsgBox2(
            this,
            QStringLiteral("バックアップが失敗した可能性があります。\r\n起動中のアプリケーションを終了いただくか、"
                           "パソコンを再起動してください。"),
            QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
    } else if (result == -1) {
        // The specific error is shown if there is one, otherwise a general text.
        cfMsgBox2(this, error.isEmpty() ? QStringLiteral("バックアップファイルが作成できません。") : error,
                  QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"));
    } else if (result == 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00146"), mtInformation, mbOK, QStringLiteral("OK"));
    } else {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
                 QStringLiteral("バックアップ"));
    }
    // The working folder is removed after success and failure alike, so that temporary data does
    // not pile up.
    if (QDir(work).exists()) cpDeleteDirectory(work);
}

// Records one number from the scan field, then warns if the copy is out on loan. The warning does
// not undo the scan; the row stays in the list. A number that is blank after normalising is
// ignored without a message.
void TfBookCheck_Cond::cpTenData_Set(const QString& strAccn) {
    const QString accn = cfMkAccn2(strAccn, 0, true);
    if (accn.trimmed().isEmpty()) return;
    try {
        QueryPtr q = cfMkQuery(false);
        // The places are read for each scan, so a change made in between takes effect at once. The
        // third argument is true here and false in the file intake.
        if (cfSetTenken(*q, accn, true, cfReadTenkenScope()) == -1) {
            cfMsgBox2(this, QStringLiteral("点検対象外の蔵書番号です。"), QStringLiteral("E"), QStringLiteral("00001"),
                      mtInformation, mbOK, QStringLiteral("OK"));
            return;
        }
        // The list is brought up to date before the loan messages, so the new row can already be
        // seen behind the box.
        refreshList();
        q->setSql(QStringLiteral("select count(*) from rental where lib_id = :lib and accn = :accn and valid_flg = 1"
                                 " and return_date is null"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->open();
        // The reader's loan is tested first and the lending to another library after it, so at
        // most one message appears.
        if (q->value(0).toInt() > 0)
            cfMsgBox2(this, QStringLiteral("貸出中本です。返却処理を行った後もう一度点検してください。"),
                      QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
        else if (cfTenkenIllLent(accn))
            cfMsgBox2(this,
                      QStringLiteral("他館へ貸出中の本です。相互貸借の返却処理を行った後もう一度点検してください。"),
                      QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QStringLiteral("OK"),
                 QString::fromUtf8(e.what()));
    }
    // Runs after an error as well, so the figures show what the database holds even if the list
    // could not be read.
    pCnt_Show();
}

void TfBookCheck_Cond::refreshList() {
    QueryPtr q = cfMkQuery(false);
    // The joins are outer ones, so an unregistered number keeps its row with empty title and
    // place. The first fitting state wins: a copy that is both lost and on loan shows as lost, and
    // the error flag is looked at last. The newest scan comes first, by falling row_id.
    q->setSql(QStringLiteral(
        "select t.accn, b.title1, bl.askmarc_str, p.kind_name as poss_name, s.kind_name as put_name,"
        " to_char(t.instime, 'YYYY/MM/DD HH24:MI:SS') as instime,"
        " case when nullif(bl.loss_id, '') is not null then '除籍' when bl.lost_id > 0 then '紛失'"
        "  when bl.unknown_flg > 0 then '不明'"
        "  when exists(select 1 from rental r where r.lib_id = t.lib_id and r.accn = t.accn and r.valid_flg = 1"
        "   and r.return_date is null) then '貸出中'"
        "  when COALESCE(bl.ill_flg, 0) in (1, 3) then '他館貸出中' when COALESCE(bl.ill_flg, 0) = 2 then '借入中'"
        "  when t.ten_accn_flg = 1 then 'エラー' else '' end as state"
        " from tenken t left join book_local bl on bl.lib_id = t.lib_id and bl.accn = t.accn and bl.valid_flg = 1"
        " left join book b on b.book_id = bl.book_id"
        " left join m_possess p on p.lib_id = bl.lib_id and p.id = bl.hon_possess_id and p.valid_flg = 1"
        " left join m_putplace s on s.lib_id = bl.lib_id and s.possess_id = bl.hon_possess_id and s.id = bl.hon_putplace_id"
        "  and s.valid_flg = 1"
        " where t.lib_id = :lib and t.input_cnt = 0 order by t.row_id desc"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // Set before filling, which also drops rows left from a longer list.
    dgTenList->setRowCount(q->recordCount());
    int row = 0;
    const char* cols[7] = {"accn", "title1", "askmarc_str", "poss_name", "put_name", "instime", "state"};
    while (!q->eof()) {
        auto* cancel = new QTableWidgetItem(QStringLiteral("取消"));
        cancel->setTextAlignment(Qt::AlignCenter);
        dgTenList->setItem(row, 0, cancel);
        const bool pink =
            !q->str(QStringLiteral("state")).isEmpty() && q->str(QStringLiteral("state")) != QLatin1String("不明");
        // Column c of the query goes to column c + 1 of the table, as column 0 holds the cancel
        // word.
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(q->str(QLatin1String(cols[c])));
            if (pink) item->setBackground(QColor(0xFF, 0x66, 0xB3));
            dgTenList->setItem(row, c + 1, item);
        }
        ++row;
        q->next();
    }
    pCnt_Show();
}

// Handles its own errors, so callers can end with it without a guard.
void TfBookCheck_Cond::pCnt_Show() {
    try {
        const TTenkenAuto o = options();
        const TTenkenCounts c = cfTenkenCounts(o.start, o.end);
        // In the order of mCount. The last value is the number of rows in the list and not the
        // counted record field, so it agrees with what the user sees.
        const int values[9] = {
            c.zousyo, c.taisyo, c.tenChk, c.tenNot, c.ren, c.err, c.rece, c.unknown, dgTenList->rowCount()};
        for (int i = 0; i < 9; ++i) mCount[i]->setText(fmt(values[i]));
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        // Empty figures are better than old ones that would pass for current.
        for (QLabel* l : mCount) l->clear();
    }
}

// Takes one scan back: the copy's mark is cleared and the scan row deleted in one transaction, so
// neither is left without the other.
void TfBookCheck_Cond::btClearClick(int row) {
    // The number is read from the table's second column; a row without an item there gives an
    // empty one.
    const QString accn = dgTenList->item(row, 1) ? dgTenList->item(row, 1)->text() : QString();
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00211"), mtInformation, mbYesNo, QStringLiteral("No")) ==
        mrYes) {
        QueryPtr q = cfMkQuery(false);
        db::Transaction tx(q->connection());
        q->setSql(
            QStringLiteral("update book_local set check_flg = 0 where lib_id = :lib and accn = :accn and valid_flg = 1"
                           " and COALESCE(ill_flg, 0) <> 2"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
        q->setSql(QStringLiteral("delete from tenken where lib_id = :lib and input_cnt = 0 and accn = :accn"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
        tx.commit();
    }
    // Without its scan the copy is open to the automatic marks again. One that is on loan, for
    // example, is marked once more if that option is on.
    pAutoCheckSet(options());
    refreshList();
}

void TfBookCheck_Cond::btFileInClick() {
    TfTenFileIn dlg(this);
    dlg.exec();
    // Read again however the dialog ended, since a file may have been taken in partly.
    refreshList();
}

void TfBookCheck_Cond::btHumeiClick() {
    TfTenFlgSet dlg(this);
    // Counted before the dialog opens, so the user sees how many unchecked copies would become
    // missing.
    dlg.pintFumei = fTenAllData(2);
    // Both are needed: the dialog accepted and its own result true.
    if (dlg.exec() != QDialog::Accepted || !dlg.fResult()) return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("不明処理中"), false);
    const bool ok = cfTenkenHumei(this);
    wait.pEnd();
    // The figures are renewed after success and failure, while the message appears on success
    // alone.
    pCnt_Show();
    if (ok)
        cfMsgBox2(this, QStringLiteral("不明処理が完了しました。"), QStringLiteral("I"), QString(), mtInformation, mbOK,
                  QStringLiteral("OK"));
}

}  // namespace bokla

namespace bokla {

// Ties menu code 401 to this screen. It has to run before a screen is created by that code; the
// factory hands a new dialog to its caller, with the given widget as parent.
void registerInventoryScreens() {
    cpRegisterScreen(401, [](QWidget* o, const QString&) -> QDialog* { return new TfBookCheck_Cond(o); });
}

}  // namespace bokla
