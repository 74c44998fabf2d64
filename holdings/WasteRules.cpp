/*
 * Keeps the confirmation list in tmp_waste, separately per library and workstation key, and writes
 * withdrawals to book_local. chk_list_st reduces the list to a state: 0 empty, 1 none withdrawn, 2
 * all withdrawn, 3 mixed. The add rules, the check before a run and the run itself take that state
 * as an argument, so a caller reads it first and passes the same value on. The check functions
 * only return decisions or refusals and leave messages to the caller. The last functions serve a
 * single copy: its header, its loans and its own withdrawal.
 */
#include "holdings/WasteRules.h"

#include <QHash>
#include <QVariant>

#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "search/ReserveShelf.h"

namespace bokla {

namespace {

// Bounds the number list of one statement: 250 copies go out as batches of 100, 100 and 50.
constexpr int kBatchSize = 100;

const QString kMixedText = QStringLiteral(
    "確認リストに除籍と除籍以外のデータが混在しています。\r\n確認リストをクリアしてからリストに追加してください。");
const QString kAskWithdrawn = QStringLiteral(
    "除籍のデータをリストに追加します。\r\n現在の確認リストのデータをすべて除外しますがよろしいですか？");
const QString kAskOthers = QStringLiteral(
    "除籍以外のデータをリストに追加します。\r\n現在の確認リストのデータをすべて除外しますがよろしいですか？");

// The statements below use :lib and :ck without binding them, so they depend on cfCopyListSql for
// both values.
QueryPtr sql(const QString& text) { return cfCopyListSql(text); }

// The condition is written for the alias bl, so a statement using it must name book_local bl. The
// plain update in cpWasteExecute has no alias and calls cfCopyWithdrawnSql() without one.
QString w() { return cfCopyWithdrawnSql(QStringLiteral("bl")); }

// Every hold of the withdrawn copy ends as a hold taken off the shelf does: the reservation waits for another copy,
// a hold without a reserver goes.
void closeHolds(const QString& accn) {
    // Each pass cancels until the call reports that nothing was done. The limit of 100 keeps the
    // loop finite if it went on reporting success.
    for (int guard = 0; guard < 100; ++guard)
        if (!fUpdateReserveCancelStatus(*pconMain, accn, -1).done) return;
}

// Whether the copies (not withdrawn) are on loan or on the hold shelf, in the given order.
QVector<TWasteBusyCopy> busyCopies(const QStringList& accns) {
    QVector<TWasteBusyCopy> out;
    for (int from = 0; from < accns.size(); from += kBatchSize) {
        const QStringList batch = accns.mid(from, kBatchSize);
        // cfAccnInList puts the batch's values into p while it builds the text, so p can be bound
        // only after the statement is put together.
        QVariantMap p;
        auto q =
            sql(QStringLiteral(
                    "select bl.accn,"
                    "\r\n       exists (select 1 from rental r where r.lib_id = bl.lib_id and r.accn = bl.accn"
                    " and r.valid_flg = 1 and r.rental_date is not null and r.return_date is null) as on_loan,"
                    "\r\n       exists (select 1 from reserve rs where rs.lib_id = bl.lib_id and rs.put_accn = bl.accn"
                    " and rs.rental_date is null and rs.valid_flg = 1) as held"
                    "\r\n  from book_local bl where bl.lib_id = :lib and bl.valid_flg = 1 and not ") +
                w() + QStringLiteral(" and bl.accn in ") + cfAccnInList(batch, p));
        q->bind(p);
        q->open();
        // The query has no order, so its rows are first collected by number and then picked in the
        // order of the batch.
        QHash<QString, TWasteBusyCopy> found;
        for (; !q->eof(); q->next()) {
            TWasteBusyCopy c{q->str(QStringLiteral("accn")), q->value(QStringLiteral("on_loan")).toBool(),
                             q->value(QStringLiteral("held")).toBool()};
            // Copies that are neither on loan nor held are dropped, so an empty result means that
            // nothing stands in the way.
            if (c.onLoan || c.held) found.insert(c.accn, c);
        }
        for (const QString& a : batch)
            if (found.contains(a)) out.push_back(found.value(a));
    }
    return out;
}

// The listed copies in grid order (newest first): the ones a run changes.
QStringList listedAccns() {
    // The join leaves out listed numbers whose copy is no longer valid; the grid's query does the
    // same, so a run touches what the user sees.
    auto q = sql(QStringLiteral("select t.accn from tmp_waste t"
                                "\r\n  join book_local bl on bl.lib_id = t.lib_id and bl.accn = t.accn"
                                "\r\n where t.lib_id = :lib and t.client_key = :ck and bl.valid_flg = 1"
                                "\r\n order by t.row_no desc"));
    return cfOpenAccns(*q);
}

// Gives one word for a copy's state. The tests run from weakest to strongest and each hit
// overwrites the one before: a lost copy with an open loan reads 貸出, and once it has a withdrawal
// reason it reads 除籍 whatever else holds.
QString stateWord(const db::Query& q) {
    QString s = QStringLiteral("在架");
    if (q.str(QStringLiteral("ren_id")) == QLatin1String("1")) s = QStringLiteral("禁帯");
    if (q.i32(QStringLiteral("unknown_flg")) != 0) s = QStringLiteral("不明");
    if (q.i32(QStringLiteral("lost_id")) == 1) s = QStringLiteral("紛失");
    // The loan comes from a left join, so a copy never lent has a null ren_row and null dates.
    // Only an existing loan with a start and no return counts as 貸出.
    if (!q.isNull(QStringLiteral("rental_date")) && q.isNull(QStringLiteral("return_date")) &&
        !q.isNull(QStringLiteral("ren_row")))
        s = QStringLiteral("貸出");
    if (!q.isNull(QStringLiteral("reserve_id"))) s = QStringLiteral("取置");
    if (!q.str(QStringLiteral("loss_id")).isEmpty()) s = QStringLiteral("除籍");
    return s;
}

// Future dates are barred unless the library's settings row says otherwise: no row or a smallint_7
// of 0 means barred, another value allows them.
bool restrictsFuture() {
    db::Table& yobi = cfGetM_Library_Yobi(true);
    if (yobi.recordCount() == 0) return true;
    yobi.first();
    return yobi.i32(QStringLiteral("smallint_7")) == 0;
}

}  // namespace

// Counts the listed copies and those of them not withdrawn. Of 5 listed, 5 open gives 1, none open
// gives 2 and 2 open gives 3.
int chk_list_st() {
    auto q =
        sql(QStringLiteral("select count(*) as n,"
                           "\r\n       count(*) filter (where not (") +
            w() +
            QStringLiteral(")) as open_n"
                           "\r\n  from tmp_waste t"
                           // Only the valid copies: those the grid shows and a run changes.
                           "\r\n  join book_local bl on bl.lib_id = t.lib_id and bl.accn = t.accn and bl.valid_flg = 1"
                           "\r\n where t.lib_id = :lib and t.client_key = :ck"));
    q->open();
    const int n = q->i32(QStringLiteral("n"));
    const int open = q->i32(QStringLiteral("open_n"));
    // Must come first: with an empty list open equals n as well, and the next test would report
    // state 1.
    if (n == 0) return 0;
    if (open == n) return 1;
    if (open == 0) return 2;
    return 3;
}

// A scanned copy follows the conditions' rule, but an empty list takes no withdrawn copy.
TWasteAddDecision fChkListCtlScan(int listState, bool copyWithdrawn, bool illBorrowed) {
    // Tested before the list state, because a copy borrowed from another library is refused
    // whatever the list holds.
    if (illBorrowed) return {waRefuse, QStringLiteral("相互貸借での借入本は追加できません。")};
    // This is where a scan differs from the conditions, which may fill an empty list with
    // withdrawn copies.
    if (listState == 0 && copyWithdrawn) return {waRefuse, QStringLiteral("除籍のデータをリストに追加できません。")};
    return fChkListCtlCond(listState, copyWithdrawn);
}

// Decides from the list's state and the side the new copies are on. An empty list or the same side
// accepts; the opposite side asks, since the present rows would have to go first.
TWasteAddDecision fChkListCtlCond(int listState, bool selectsWithdrawn) {
    switch (listState) {
    case 0:
        return {};
    case 1:
        // The last value names the side to delete after a Yes: false removes the copies that are
        // not withdrawn, true in the case below removes the withdrawn ones.
        if (selectsWithdrawn) return {waAsk, kAskWithdrawn, false};
        return {};
    case 2:
        if (!selectsWithdrawn) return {waAsk, kAskOthers, true};
        return {};
    // State 3 is refused whichever side is added; the user has to clear the list first.
    default:
        return {waRefuse, kMixedText};
    }
}

TWasteCopy cfWasteCopy(const QString& accn) {
    // Only valid copies: the grid and the run see no other.
    auto q =
        sql(QStringLiteral("select ") + w() +
            QStringLiteral(" as withdrawn, coalesce(bl.ill_flg, 0) as ill_flg"
                           "\r\n  from book_local bl where bl.lib_id = :lib and bl.accn = :accn and bl.valid_flg = 1"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    // An unknown number and an invalid copy both come back with found false, so the caller cannot
    // tell them apart.
    if (q->eof()) return {};
    // An ill_flg of 2 marks the borrowed copy; cfWasteSelect leaves out the same value.
    return {true, q->value(QStringLiteral("withdrawn")).toBool(), q->i32(QStringLiteral("ill_flg")) == 2};
}

// Looks at tmp_waste alone, so a listed number counts even when its copy has become invalid and
// the grid no longer shows it.
bool cfWasteListed(const QString& accn) {
    auto q = sql(QStringLiteral("select 1 from tmp_waste where lib_id = :lib and client_key = :ck and accn = :accn"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof();
}

int cpWasteAdd(const QStringList& accns) {
    db::Transaction t(*pconMain);
    // Only this workstation writes its rows; the lock keeps a second window of it in order.
    auto lock = sql(QStringLiteral("select pg_advisory_xact_lock(hashtext('tmp_waste:' || :lib || ':' || :ck))"));
    // The lock lasts until the transaction ends, so no other adder for this key can read the same
    // highest row_no in between.
    lock->open();
    auto q = sql(QStringLiteral(
        "insert into tmp_waste (lib_id, client_key, row_no, accn)"
        "\r\nselect :lib, :ck, (select coalesce(max(row_no), 0) + 1 from tmp_waste where lib_id = :lib and client_key = :ck), :accn"
        "\r\n where not exists (select 1 from tmp_waste x where x.lib_id = :lib and x.client_key = :ck and x.accn = :accn)"));
    // exec() gives 1 for an inserted row and 0 for one already listed. Each insert sees those
    // before it: with rows 1 to 3 present, adding X, X, Y stores X as 4 and Y as 5 and returns 2.
    int added = 0;
    for (const QString& a : accns) {
        q->bind(QStringLiteral("accn"), a);
        added += int(q->exec());
    }
    t.commit();
    return added;
}

// Removes in batches under one transaction, so the whole removal takes effect together. Numbers
// that are not listed are ignored and an empty list deletes nothing.
void cpWasteRemove(const QStringList& accns) {
    db::Transaction t(*pconMain);
    for (int from = 0; from < accns.size(); from += kBatchSize) {
        const QStringList batch = accns.mid(from, kBatchSize);
        QVariantMap p;
        auto q = sql(QStringLiteral("delete from tmp_waste where lib_id = :lib and client_key = :ck and accn in ") +
                     cfAccnInList(batch, p));
        q->bind(p);
        q->exec();
    }
    t.commit();
}

// Deletes one side of the list. With false the test is "not exists", so rows whose number has no
// copy in book_local go too.
void cpWasteRemoveByState(bool withdrawn) {
    auto q =
        sql(QStringLiteral("delete from tmp_waste t where t.lib_id = :lib and t.client_key = :ck"
                           "\r\n   and ") +
            QString(withdrawn ? QString() : QStringLiteral("not ")) +
            QStringLiteral("exists (select 1 from book_local bl where bl.lib_id = t.lib_id and bl.accn = t.accn and ") +
            w() + QStringLiteral(")"));
    q->exec();
}

// Limited to this workstation's key, so the lists of other workstations stay.
void cpWasteClear() { sql(QStringLiteral("delete from tmp_waste where lib_id = :lib and client_key = :ck"))->exec(); }

bool fCheckDefault(const TWasteCond& c) { return cfCopyCondDefault(c); }

// One slot of either kind is enough to turn the whole selection to withdrawn copies. The names are
// compared as text with the group names of the condition editor, so both must be changed together.
bool cfWasteCondsWithdrawn(const std::array<TOtherCondIO, 7>& conds) {
    for (const auto& s : conds)
        if (s.rdoGroupName == QStringLiteral("除籍事由") || s.rdoGroupName == QStringLiteral("除籍処理日")) return true;
    return false;
}

// Restricts the selection to exactly one side. The list rules depend on it: they judge a whole
// selection by the single flag c.withdrawn.
QString fGetAccnSQLWhere(const TWasteCond& c, QVariantMap& p) {
    return cfCopyCondSQLWhere(c, c.withdrawn ? wrWithdrawnOnly : wrNotWithdrawn, p);
}

QStringList cfWasteSelect(const TWasteCond& c) {
    QVariantMap p;
    // Built before the statement because it also fills p with the values its text refers to.
    const QString tail = fGetAccnSQLWhere(c, p);
    // The text goes on with "and", so kCopyCondFrom has to end within a where clause. Grouping by
    // the number gives each copy once even when a join yields several rows for it.
    auto q = sql(QStringLiteral("select book_local.accn") + QLatin1String(kCopyCondFrom) +
                 QStringLiteral(" and book_local.valid_flg = 1 and coalesce(book_local.ill_flg, 0) <> 2\r\n") + tail +
                 QStringLiteral(" group by book_local.accn order by book_local.accn"));
    q->bind(p);
    return cfOpenAccns(*q);
}

// Reads the list for the grid, newest addition first. The loan shown is the valid one with the
// highest id, and the left join keeps copies that were never lent. b, ps and pp are not joined in
// the text here, so kCopyPlaceJoins has to supply them.
QVector<TWasteRow> cfWasteRows() {
    auto q =
        sql(QStringLiteral(
                "select t.row_no, bl.accn, bl.rece_date, bl.ren_id, coalesce(bl.unknown_flg, 0) as unknown_flg,"
                "\r\n       coalesce(bl.lost_id, 0) as lost_id, coalesce(bl.loss_id, '') as loss_id, b.title1,"
                "\r\n       coalesce(ps.kind_name, '') as possess_nm, coalesce(pp.kind_name, '') as putplace_nm,"
                "\r\n       r.id as ren_row, r.rental_date, r.return_date,"
                "\r\n       (select min(rs.id) from reserve rs where rs.lib_id = bl.lib_id and rs.put_accn = bl.accn"
                "\r\n           and rs.rental_date is null and rs.valid_flg = 1) as reserve_id"
                "\r\n  from tmp_waste t"
                "\r\n  join book_local bl on bl.lib_id = t.lib_id and bl.accn = t.accn") +
            QLatin1String(kCopyPlaceJoins) +
            QStringLiteral("\r\n  left join rental r on r.lib_id = bl.lib_id and r.id = (select max(x.id) from rental x"
                           " where x.lib_id = bl.lib_id and x.accn = bl.accn and x.valid_flg = 1)"
                           "\r\n where t.lib_id = :lib and t.client_key = :ck and bl.valid_flg = 1"
                           "\r\n order by t.row_no desc"));
    q->open();
    QVector<TWasteRow> rows;
    for (; !q->eof(); q->next()) {
        TWasteRow r;
        r.rowNo = q->i32(QStringLiteral("row_no"));
        r.accn = q->str(QStringLiteral("accn"));
        r.title1 = q->str(QStringLiteral("title1")).left(255);
        r.receDate = cfDateText(q->value(QStringLiteral("rece_date")));
        r.rentalDate = cfDateText(q->value(QStringLiteral("rental_date")));
        r.returnDate = cfDateText(q->value(QStringLiteral("return_date")));
        r.basho = cfCopyBasho(q->str(QStringLiteral("possess_nm")), q->str(QStringLiteral("putplace_nm")));
        // Reads the query's current row, so it has to run before next().
        r.jyotai = stateWord(*q);
        rows.push_back(r);
    }
    return rows;
}

// Compares with the database's current date, not the workstation's clock. Today is not in the
// future, as the test is strictly greater. The date must have passed cfDate_Chk, since an unusable
// value would fail in the cast.
bool cfWasteFutureDate(const QString& date) {
    if (!restrictsFuture()) return false;
    auto q = sql(QStringLiteral("select cast(:d as date) > current_date as later"));
    q->bind(QStringLiteral("d"), cfCopyCondDate(date));
    q->open();
    return q->value(QStringLiteral("later")).toBool();
}

// Returns an empty refusal when the run may go on. A true third value sends the focus to the date
// field.
TWasteRefusal fChkWasteExec(TWasteMode mode, int listState, const QString& reasonId, const QString& date) {
    const QString bad = QStringLiteral("00013");
    switch (mode) {
    case wmWithdraw:
        // Without a reason the copies would stay "not withdrawn" with a date: refused.
        if (reasonId.isEmpty()) return {QString(), QStringLiteral("除籍事由が登録されていません。")};
        // When all listed copies are withdrawn already, the date may stay empty: the run then
        // changes the reason and keeps the dates. In the other states a date is required.
        if (listState != 2 && date.isEmpty()) return {bad, QString(), true};
        // The format test has to come before the future test, which casts the text to a date in
        // the database.
        if (!date.isEmpty() && !cfDate_Chk(date)) return {bad, QString(), true};
        if (!date.isEmpty() && cfWasteFutureDate(date))
            return {QString(), QStringLiteral("未来の日付が入力されています。"), true};
        return {};
    case wmUndo:
        // State 1 holds nothing to undo, and state 3 below is refused because the undo has no
        // filter to pick out the withdrawn copies.
        if (listState == 1) return {QString(), QStringLiteral("除籍解除できるデータが確認リストにありません。")};
        if (listState == 3)
            return {QString(), QStringLiteral("除籍データと除籍以外のデータが混在しているため、処理ができません。")};
        return {};
    case wmChangeDate:
        // Needs a purely withdrawn list; otherwise copies without a reason would get a withdrawal
        // date.
        if (listState != 2) return {QString(), QStringLiteral("除籍データがないため、処理ができません。")};
        if (date.isEmpty() || !cfDate_Chk(date)) return {bad, QString(), true};
        return {};
    }
    return {};
}

// Applies the chosen change to all listed copies and returns the number of batches, not of copies.
// It does no checking itself, so fChkWasteExec must have passed with the same arguments. The list
// is left in place.
int cpWasteExecute(TWasteMode mode, int listState, const QString& reasonId, const QString& date) {
    QString set;
    QString extra;
    switch (mode) {
    case wmWithdraw:
        // With an empty date the column is left out of the update, so existing withdrawal dates
        // survive a change of reason.
        set = QStringLiteral("loss_id = :reason") + (date.isEmpty() ? QString() : QStringLiteral(", loss_date = :d"));
        // A mixed list: only the copies that are not withdrawn yet.
        if (listState == 3) extra = QStringLiteral(" and not (") + cfCopyWithdrawnSql() + QStringLiteral(")");
        break;
    case wmUndo:
        set = QStringLiteral("loss_id = null, loss_date = null");
        break;
    case wmChangeDate:
        set = QStringLiteral("loss_date = :d");
        break;
    }
    // One transaction spans all batches and is committed after the last, so the updates and the
    // cancelled holds become visible together.
    db::Transaction t(*pconMain);
    const QStringList accns = listedAccns();
    int batches = 0;
    for (int from = 0; from < accns.size(); from += kBatchSize) {
        const QStringList batch = accns.mid(from, kBatchSize);
        QVariantMap p;
        auto q = sql(QStringLiteral("update book_local set ") + set +
                     QStringLiteral(", sync_flg = 1, updtime = now()\r\n where lib_id = :lib and valid_flg = 1") +
                     extra + QStringLiteral(" and accn in ") + cfAccnInList(batch, p));
        // Which parameters exist depends on the mode: undo has neither, the date change only :d,
        // and a withdrawal :reason with or without :d.
        if (q->hasParameter(QStringLiteral("reason"))) q->bind(QStringLiteral("reason"), reasonId);
        if (q->hasParameter(QStringLiteral("d"))) q->bind(QStringLiteral("d"), cfCopyCondDate(date));
        q->bind(p);
        q->exec();
        // Holds are closed only on withdrawal, in the same transaction; undoing a withdrawal later
        // does not bring them back.
        if (mode == wmWithdraw)
            for (const QString& a : batch) closeHolds(a);
        ++batches;
    }
    t.commit();
    return batches;
}

// Only reads, so it can be asked before the run. Withdrawn copies in a mixed list are not
// reported.
QVector<TWasteBusyCopy> cfWasteListBusy() { return busyCopies(listedAccns()); }

// No value means not busy, but also withdrawn, invalid or unknown, as the query leaves those out.
std::optional<TWasteBusyCopy> cfWasteCopyBusy(const QString& accn) {
    const auto busy = busyCopies({accn});
    if (busy.isEmpty()) return std::nullopt;
    return busy.front();
}

// A copy can be both at once, for instance on loan with a hold still open on it: "貸出中・取置中".
QString cfWasteBusyText(const TWasteBusyCopy& c) {
    QStringList words;
    if (c.onLoan) words << QStringLiteral("貸出中");
    if (c.held) words << QStringLiteral("取置中");
    return words.join(QStringLiteral("・"));
}

// One busy copy gets a message with its number and state; several get the count and a list.
// Expects at least one entry, as btListItemLossClick makes sure before calling.
TWasteBusyQuestion cfWasteBusyQuestion(const QVector<TWasteBusyCopy>& busy) {
    if (busy.size() == 1) return {QStringLiteral("00611"), busy.front().accn, cfWasteBusyText(busy.front())};
    // A long list names its first copies; the count tells the rest.
    constexpr int kNamed = 10;
    QStringList lines;
    for (int i = 0; i < busy.size() && i < kNamed; ++i)
        lines << QStringLiteral("%1：%2").arg(busy[i].accn, cfWasteBusyText(busy[i]));
    // With 13 busy copies, ten are named and this line says "ほか3冊"; with exactly ten it is left
    // out.
    if (busy.size() > kNamed) lines << QStringLiteral("ほか%1冊").arg(busy.size() - kNamed);
    return {QStringLiteral("00612"), QString::number(busy.size()), lines.join(QStringLiteral("\r\n"))};
}

// Decides what the loan history may show about borrowers. A missing level hides everything, as
// does a level above 0. Level 0 with a check value of 1 shows the columns and the name; level 0
// with a check value of 0 or none shows the columns without the name.
TLoanHistoryView cfLoanHistoryView(std::optional<int> privLevel, std::optional<int> privChk) {
    TLoanHistoryView v;
    v.userColumns = privLevel.has_value() && *privLevel <= 0;
    v.name = v.userColumns && privChk.has_value() && *privChk != 0;
    return v;
}

// The book is joined from the left, so a copy without a book record is still found, with no title.
// Validity is not tested, unlike in the list queries.
TLocalWasteHeader cfLocalWasteHeader(const QString& accn) {
    auto q = sql(QStringLiteral("select bl.accn, bl.book_id, bl.rece_date, b.jpno, b.title1 from book_local bl"
                                "\r\n  left join book b on b.book_id = bl.book_id"
                                "\r\n where bl.lib_id = :lib and bl.accn = :accn"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    TLocalWasteHeader h;
    if (q->eof()) return h;
    h.found = true;
    h.accn = q->str(QStringLiteral("accn"));
    h.bookId = q->i32(QStringLiteral("book_id"));
    h.receDate = cfDateText(q->value(QStringLiteral("rece_date")));
    h.jpno = q->str(QStringLiteral("jpno"));
    h.title1 = q->str(QStringLiteral("title1"));
    return h;
}

// Lists the loans of one copy, or with duplicates those of every copy of the book. Both end days
// count: lent on the 1st and returned on the 3rd gives 3 days. The validity tests stand in the
// join conditions, so a loan whose user is no longer valid keeps its row and loses only the name
// and group columns.
QVector<TLoanRow> cfLocalWasteLoans(int bookId, const QString& accn, bool duplicates) {
    auto q =
        sql(QStringLiteral(
                "select r.rental_date, r.return_date, (r.return_date - r.rental_date) + 1 as days, r.user_id,"
                "\r\n       u.user_name, g.grade_name, c.class_name, u.sex, k.kind_name"
                "\r\n  from rental r"
                "\r\n  join book_local bl on bl.lib_id = r.lib_id and bl.accn = r.accn"
                "\r\n  left join m_user u on u.lib_id = r.lib_id and u.id = r.user_id and u.valid_flg = 1"
                "\r\n  left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id and g.valid_flg = 1"
                "\r\n  left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id and c.valid_flg = 1"
                "\r\n  left join m_kind_user1 k on k.lib_id = u.lib_id and k.id = u.kind_user1_id and k.valid_flg = 1"
                "\r\n where bl.lib_id = :lib and bl.book_id = :book") +
            (duplicates ? QString() : QStringLiteral(" and bl.accn = :accn")) +
            QStringLiteral("\r\n order by r.rental_date desc, r.user_id"));
    q->bind(QStringLiteral("book"), bookId);
    // The statement contains :accn only in this case, so it is bound only then.
    if (!duplicates) q->bind(QStringLiteral("accn"), accn);
    q->open();
    QVector<TLoanRow> rows;
    for (; !q->eof(); q->next()) {
        TLoanRow r;
        r.rentalDate = cfDateText(q->value(QStringLiteral("rental_date")));
        r.returnDate = cfDateText(q->value(QStringLiteral("return_date")));
        r.days = q->str(QStringLiteral("days"));
        r.userId = q->str(QStringLiteral("user_id"));
        r.userName = q->str(QStringLiteral("user_name"));
        r.gradeName = q->str(QStringLiteral("grade_name"));
        r.className = q->str(QStringLiteral("class_name"));
        const int sex = q->i32(QStringLiteral("sex"));
        // Other values, including a missing user, give an empty text.
        r.sexStr = sex == 1 ? QStringLiteral("男") : sex == 2 ? QStringLiteral("女") : QString();
        r.kindName = q->str(QStringLiteral("kind_name"));
        rows.push_back(r);
    }
    return rows;
}

// Check for withdrawing a single copy, in order: one copy in view, a usable date, a date not
// barred as future, a reason. Unlike the check for the whole list, the date is required in every
// case.
TWasteRefusal fChkItemLoss(int duplicateTotal, bool duplicatesShown, const QString& reasonId, const QString& date) {
    // Showing duplicates is no obstacle by itself: with a total of 1 the check goes on.
    if (duplicatesShown && duplicateTotal > 1) return {QStringLiteral("00029")};
    if (date.isEmpty() || !cfDate_Chk(date)) return {QStringLiteral("00013"), QString(), true};
    if (cfWasteFutureDate(date)) return {QString(), QStringLiteral("未来の日付が入力されています。"), true};
    if (reasonId.isEmpty()) return {QString(), QStringLiteral("除籍事由が登録されていません。")};
    return {};
}

// Expects fChkItemLoss to have passed, since reason and date are written unconditionally. The
// copy's holds are closed in the same transaction, as in a run over the list.
void cpItemLoss(const QString& accn, const QString& reasonId, const QString& date) {
    db::Transaction t(*pconMain);
    auto q = sql(QStringLiteral("update book_local set loss_id = :reason, loss_date = :d, sync_flg = 1, updtime = now()"
                                "\r\n where lib_id = :lib and accn = :accn"));
    q->bind(QStringLiteral("reason"), reasonId);
    q->bind(QStringLiteral("d"), cfCopyCondDate(date));
    q->bind(QStringLiteral("accn"), accn);
    q->exec();
    closeHolds(accn);
    t.commit();
}

}  // namespace bokla
