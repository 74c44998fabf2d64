/*
 * Keeps a per-workstation list of copies in tmp_local_replup, then changes or deletes the copies
 * whose numbers it is handed. Scans and conditions fill the list; cfReplUpList and cfReplUpRows
 * read it back, newest first. The changing functions take the numbers as an argument instead of
 * reading the list table, and work through them in one transaction that a cancel abandons.
 * cpReplUpExecute writes one value to the copies, cpExecMarkEdit derives a new mark for each copy,
 * and cpReplUpDelete removes invalid ones. None of them calls fChkReplUpExec, so input has to be
 * checked before they run.
 */
#include "holdings/LocalReplUpRules.h"

#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QVariant>

#include "foundation/Barcode.h"
#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Table.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/FuncMark.h"
#include "foundation/FuncReserve.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "holdings/WasteRules.h"

namespace bokla {

namespace {

// Shared by fSQLExecuteCheck and the slices of fCheckAllInvalid. It also sets how often a cancel
// can take effect in inBatches, because progress is asked once after each batch.
constexpr int kBatchSize = 100;

// The statements below name :lib and :ck but bind neither here, so they rely on cfCopyListSql to
// supply both. Use this helper for new statements on the list rather than a bare query.
QueryPtr sql(const QString& text) { return cfCopyListSql(text); }

// Runs work over the numbers in batches of 100, all in one transaction: a refusal anywhere, a cancel or a
// workstation lost part-way leaves every copy as it was. Returns the batches run, 0 when progress stopped it.
int inBatches(const QStringList& accns, const std::function<bool(int, int)>& progress,
              const std::function<void(const QStringList&)>& work, const std::function<void()>& last = {}) {
    // An empty list also returns 0, so a caller that reads 0 as a cancel has to rule out an empty
    // list first.
    int batches = 0;
    QStringList batch;
    db::Transaction t(*pconMain);
    for (int i = 0; i < accns.size(); ++i) {
        batch << accns[i];
        // The position is passed counting from 1. With 250 numbers the work runs at 100, 200 and
        // 250, the last time with the 50 left over.
        if (!fSQLExecuteCheck(i + 1, accns.size())) continue;
        work(batch);
        ++batches;
        batch.clear();
        // Progress is told of the final batch too, but its refusal is ignored there, since the
        // work is already complete. An earlier refusal leaves without the commit, and the
        // transaction rolls back as it goes out of scope.
        if (progress && !progress(i + 1, accns.size()) && i + 1 < accns.size()) return 0;
    }
    // Runs inside the transaction, so that work which buffers rows across batches can write the
    // remainder before the commit. A cancelled run never gets here.
    if (last) last();
    t.commit();
    return batches;
}

// Turns the literal choice NULL, in upper or lower case, into a null string, which cpReplUpExecute
// then stores as a database null. Other ids pass through unchanged.
QString nullable(const QString& id) {
    return id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QString() : id;
}

}  // namespace

bool fCheckDefault(const TReplUpCond& c) { return cfCopyCondDefault(c); }

// Returns only the SQL text; the values it names are put into p, and the caller must bind p to the
// same statement. The text is a tail to be appended after kCopyCondFrom.
QString fGetAccnSQLWhere(const TReplUpCond& c, QVariantMap& p) {
    return cfCopyCondSQLWhere(c, c.withdrawn ? wrAll : wrNotWithdrawn, p);
}

// Gives the next free row number: 1 for an empty list, 8 when the highest is 7. Nothing is
// reserved by the call, so read it in the same transaction as the write that uses it.
int fGet_last_rowno() {
    auto q = sql(QStringLiteral(
        "select coalesce(max(row_no), 0) + 1 as n from tmp_local_replup where lib_id = :lib and client_key = :ck"));
    q->open();
    return q->i32(QStringLiteral("n"));
}

// Returns an empty string when the copy was added, otherwise a message code: 00021 for no number,
// 00055 for one already listed, 00020 when no copy fits the mode. The early returns drop the
// transaction before anything has been written.
QString cpReplUpAddScan(const QString& accn, bool illMode) {
    if (accn.isEmpty()) return QStringLiteral("00021");
    db::Transaction t(*pconMain);
    auto listed = sql(QStringLiteral(
        "select 1 from tmp_local_replup where lib_id = :lib and client_key = :ck and accn = :a for update"));
    listed->bind(QStringLiteral("a"), accn);
    listed->open();
    if (!listed->eof()) return QStringLiteral("00055");
    // The copy has to match the mode both ways. With illMode on, only ill_flg 2 passes; with it
    // off, null and the other states pass and 2 is refused, with the same code as an unknown
    // number.
    auto copy = sql(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :a"
                                   " and (coalesce(ill_flg, 0) = 2) = :ill"));
    copy->bind(QStringLiteral("a"), accn);
    copy->bind(QStringLiteral("ill"), illMode);
    copy->open();
    if (copy->eof()) return QStringLiteral("00020");
    auto ins = sql(QStringLiteral("insert into tmp_local_replup (lib_id, client_key, row_no, accn)"
                                  " values (:lib, :ck, :row, :a) on conflict do nothing"));
    ins->bind(QStringLiteral("row"), fGet_last_rowno());
    ins->bind(QStringLiteral("a"), accn);
    ins->exec();
    t.commit();
    return QString();
}

// Adds the copies that meet the conditions and are not yet listed, in one statement, and returns
// how many rows were inserted. Unlike a scan, a copy already listed is skipped without a message.
int cpReplUpAddByCond(const TReplUpCond& c, bool illMode) {
    QVariantMap p;
    const QString tail = fGetAccnSQLWhere(c, p);
    db::Transaction t(*pconMain);
    // Two workstations share no rows, but one workstation's own adds must not interleave.
    auto lock =
        sql(QStringLiteral("select pg_advisory_xact_lock(hashtext('tmp_local_replup:' || :lib || ':' || :ck))"));
    // The lock must be held before fGet_last_rowno is read below; otherwise two adds could start
    // from the same base and give out the same row numbers. It belongs to the transaction and is
    // released when that ends.
    lock->open();
    // Row numbers continue from the current end in order of accn: with a base of 8, three new
    // copies get 8, 9 and 10. The grouping folds a copy that the joins return several times into
    // one row, and it takes effect before row_number counts.
    auto q = sql(QStringLiteral("insert into tmp_local_replup (lib_id, client_key, row_no, accn)"
                                "\r\nselect book_local.lib_id, :ck, row_number() over (order by book_local.accn)"
                                " + :base - 1, book_local.accn") +
                 QLatin1String(kCopyCondFrom) +
                 QStringLiteral(" and (coalesce(book_local.ill_flg, 0) = 2) = :ill\r\n") + tail +
                 QStringLiteral(" and not exists (select 1 from tmp_local_replup x where x.lib_id = :lib"
                                " and x.client_key = :ck and x.accn = book_local.accn)"
                                "\r\n group by book_local.lib_id, book_local.accn order by book_local.accn"));
    q->bind(p);
    q->bind(QStringLiteral("base"), fGet_last_rowno());
    q->bind(QStringLiteral("ill"), illMode);
    const int n = int(q->exec());
    t.commit();
    return n;
}

// Uses the same condition text as the add but has no loan-in test, so listed copies of either mode
// are taken off. The remaining rows keep their numbers; gaps do no harm, because only the order
// and the maximum are used.
int cpReplUpRemoveByCond(const TReplUpCond& c) {
    QVariantMap p;
    const QString tail = fGetAccnSQLWhere(c, p);
    db::Transaction t(*pconMain);
    auto q = sql(QStringLiteral("delete from tmp_local_replup where lib_id = :lib and client_key = :ck"
                                " and accn in (select book_local.accn") +
                 QLatin1String(kCopyCondFrom) + tail + QStringLiteral(")"));
    q->bind(p);
    const int n = int(q->exec());
    t.commit();
    return n;
}

// An empty number clears the workstation's whole list. A caller that means to remove a single row
// must make sure the number is not empty.
void fdel_row(const QString& accn) {
    auto q =
        sql(accn.isEmpty() ? QStringLiteral("delete from tmp_local_replup where lib_id = :lib and client_key = :ck")
                           : QStringLiteral("delete from tmp_local_replup where lib_id = :lib and client_key = :ck"
                                            " and accn = :a"));
    if (!accn.isEmpty()) q->bind(QStringLiteral("a"), accn);
    q->exec();
}

// Reads the list table alone, without looking at book_local, so a number whose copy has since gone
// is still returned. The order matches the rows of cfReplUpRows.
QStringList cfReplUpList() {
    auto q = sql(QStringLiteral("select accn from tmp_local_replup where lib_id = :lib and client_key = :ck"
                                " order by row_no desc"));
    return cfOpenAccns(*q);
}

QVector<TReplUpRow> cfReplUpRows() {
    // The inner join to book_local leaves out listed numbers that no longer have a copy, so there
    // can be fewer rows than cfReplUpList has numbers. The aliases b, ps and pp come from
    // kCopyPlaceJoins, and distinct folds repeats that the joins may bring.
    auto q = sql(
        QStringLiteral("select distinct t.row_no, t.color_flg, bl.accn, bl.rece_date, bl.ren_id, bl.valid_flg,"
                       "\r\n       b.isbn, b.isbn13, b.title1, ps.kind_name as possess_nm, pp.kind_name as putplace_nm"
                       "\r\n  from book_local bl"
                       "\r\n  join tmp_local_replup t on t.lib_id = bl.lib_id and t.accn = bl.accn") +
        QLatin1String(kCopyPlaceJoins) +
        QStringLiteral("\r\n where t.lib_id = :lib and t.client_key = :ck order by t.row_no desc"));
    q->open();
    QVector<TReplUpRow> rows;
    for (; !q->eof(); q->next()) {
        TReplUpRow r;
        r.rowNo = q->i32(QStringLiteral("row_no"));
        // The flag is set by cpReplUpAccnChanged, so it marks rows whose number was changed while
        // they stood in the list.
        r.colored = q->i32(QStringLiteral("color_flg")) == 1;
        r.accn = q->str(QStringLiteral("accn"));
        r.receDate = cfDateText(q->value(QStringLiteral("rece_date")));
        r.renId = q->str(QStringLiteral("ren_id"));
        r.validFlg = q->i32(QStringLiteral("valid_flg"));
        r.isbn = q->str(QStringLiteral("isbn"));
        r.isbn13 = q->str(QStringLiteral("isbn13"));
        r.title1 = q->str(QStringLiteral("title1")).left(255);
        r.basho = cfCopyBasho(q->str(QStringLiteral("possess_nm")), q->str(QStringLiteral("putplace_nm")));
        rows << r;
    }
    return rows;
}

bool cfReplUpHasIll() {
    auto q = sql(QStringLiteral("select 1 from tmp_local_replup t join book_local bl on bl.lib_id = t.lib_id"
                                " and bl.accn = t.accn where t.lib_id = :lib and t.client_key = :ck"
                                " and bl.ill_flg = 2 limit 1"));
    q->open();
    return !q->eof();
}

// False also for a number that has no copy, so a caller need not test for existence first.
bool cfReplUpEditable(const QString& accn) {
    // An own copy has no inter-library state: null or 0 (1 to 3 are the lending and borrowing states).
    auto q =
        sql(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :a and coalesce(ill_flg, 0) = 0"));
    q->bind(QStringLiteral("a"), accn);
    q->open();
    return !q->eof();
}

// True at each full hundred and at the last item, which is where a batch has to be run. The count
// starts at 1: of 250 items, 100, 200 and 250 answer true.
bool fSQLExecuteCheck(int taken, int total) { return taken % kBatchSize == 0 || taken == total; }

// True only when at least one copy is invalid and none is valid. An empty list therefore gives
// false, and numbers without a copy count on neither side.
bool fCheckAllInvalid(const QStringList& accns) {
    qint64 invalid = 0, valid = 0;
    // Slicing keeps the number of bound values per statement small. For 250 numbers the slices
    // start at 0, 100 and 200, and mid shortens the last one to 50.
    for (int i = 0; i < accns.size(); i += kBatchSize) {
        QVariantMap p;
        const QString list = cfAccnInList(accns.mid(i, kBatchSize), p);
        auto q = sql(QStringLiteral("select count(*) filter (where valid_flg = 0) as i,"
                                    " count(*) filter (where valid_flg = 1) as v"
                                    " from book_local where lib_id = :lib and accn in ") +
                     list);
        q->bind(p);
        q->open();
        invalid += q->value(QStringLiteral("i")).toLongLong();
        valid += q->value(QStringLiteral("v")).toLongLong();
    }
    return invalid > 0 && valid == 0;
}

// Keeps the list in step after a copy was renumbered. The row takes the next free row number,
// which puts it first in the newest-first order, and is flagged for colouring. If the old number
// is not listed, nothing changes.
void cpReplUpAccnChanged(const QString& oldAccn, const QString& newAccn) {
    db::Transaction t(*pconMain);
    auto q = sql(QStringLiteral("update tmp_local_replup set accn = :n, row_no = :row, color_flg = 1"
                                " where lib_id = :lib and client_key = :ck and accn = :o"));
    q->bind(QStringLiteral("row"), fGet_last_rowno());
    q->bind(QStringLiteral("n"), newAccn);
    q->bind(QStringLiteral("o"), oldAccn);
    q->exec();
    t.commit();
}

// Returns an empty string when the change may run, otherwise a message code or, for a future date,
// the message text itself. Callers have to be ready to show both kinds.
QString fChkReplUpExec(const TReplUpChange& ch) {
    auto dateOk = [](const QString& d) { return d.trimmed().isEmpty() || cfDate_Chk(d); };
    switch (ch.item) {
    case 1:
    case 2:
        // Value 0 returns the copy to normal, and cpReplUpExecute then ignores the date, so
        // whatever stands in the date field is accepted. A state set without a date is accepted
        // too.
        if (ch.value == QLatin1String("0") || ch.date.trimmed().isEmpty()) return QString();
        if (!cfDate_Chk(ch.date)) return QStringLiteral("00013");
        if (cfWasteFutureDate(ch.date)) return QStringLiteral("未来の日付が入力されています。");
        return QString();
    case 12:
        // With sameAsInput the date comes from the copy's own columns, so the typed value is not
        // looked at.
        return ch.sameAsInput || dateOk(ch.value) ? QString() : QStringLiteral("00013");
    case 19:
    case 20:
        return dateOk(ch.value) ? QString() : QStringLiteral("00013");
    case 21:
    case 22:
    case 24:
        // An empty field is allowed because it is written as a database null, which clears the
        // column.
        return ch.value.isEmpty() || cfInt_Chk(ch.value) ? QString() : QStringLiteral("00014");
    default:
        return QString();
    }
}

// Builds the set clauses once from the change item, then applies them batch by batch. Returns the
// number of batches run, not the number of copies changed; 0 means cancelled or an empty list.
int cpReplUpExecute(const TReplUpChange& ch, const QStringList& accns, const std::function<bool(int, int)>& progress) {
    // The set clause on book_local and the one on book, values bound.
    QString local, book;
    // Holds only the values of the set clauses. Each batch works on its own copy of the map,
    // because cfAccnInList adds that batch's numbers to it.
    QVariantMap v;
    const QString nil;
    // An empty entry becomes a null that still carries its type, so clearing a field stores a
    // database null rather than an empty string.
    auto text = [&](const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); };
    // Text that is not a number would become 0 here without an error, which is why fChkReplUpExec
    // has to pass the entry first.
    auto integer = [&](const QString& s) {
        return s.trimmed().isEmpty() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(s.trimmed().toLongLong());
    };
    // The insert modes of a text column; a class mark keeps 50 characters whatever the mode.
    auto insert = [&](const char* column, bool cut) {
        const QString c = QLatin1String(column);
        // Mode 1 puts the value in front, mode 2 behind, anything else replaces. With a stored 913
        // and the value R, the results are R913, 913R and R. The coalesce matters because joining
        // text to a null gives null and would lose the new value.
        QString e = ch.insertMode == 1   ? QStringLiteral("cast(:v as text) || coalesce(%1, '')").arg(c)
                    : ch.insertMode == 2 ? QStringLiteral("coalesce(%1, '') || cast(:v as text)").arg(c)
                                         : QStringLiteral("cast(:v as text)");
        // The cut comes after the joining, so in mode 1 it is the end of the old text that drops
        // off, and in mode 2 the end of the added text.
        if (cut) e = QStringLiteral("left(") + e + QStringLiteral(", 50)");
        v[QStringLiteral("v")] = ch.value;
        return c + QStringLiteral(" = ") + e;
    };
    switch (ch.item) {
    case 0:
        // Undoes the unknown, lost and loss states together and makes the copy valid again. The
        // dates and unknown_user_id are cleared in the same statement, so no remnant of an earlier
        // state stays behind.
        local = QStringLiteral("unknown_flg = 0, unknown_date = null, lost_id = 0, lost_date = null,"
                               " unknown_user_id = null, loss_id = null, loss_date = null, valid_flg = 1");
        break;
    case 1:
    case 2: {
        const bool normal = ch.value == QLatin1String("0");
        local = ch.item == 1 ? QStringLiteral("unknown_flg = :v, unknown_date = :d")
                             : QStringLiteral("lost_id = :v, lost_date = :d");
        v[QStringLiteral("v")] = ch.value.toInt();
        // Returning to normal discards the date given in the change, so a state of 0 is not stored
        // with a leftover date.
        v[QStringLiteral("d")] = normal ? cfCopyCondDate(QString()) : cfCopyCondDate(ch.date);
        break;
    }
    case 4:
        local = QStringLiteral("valid_flg = :v");
        v[QStringLiteral("v")] = ch.value.toInt();
        break;
    case 5:
        local = QStringLiteral("ren_id = :v");
        v[QStringLiteral("v")] = ch.value;
        break;
    case 6:
        local = QStringLiteral("open_flg = :v");
        v[QStringLiteral("v")] = ch.value.toInt();
        break;
    case 7:
        local = insert("class_mark", true);
        book = QStringLiteral("class_mark = left(") +
               (ch.insertMode == 1   ? QStringLiteral("cast(:v as text) || coalesce(book.class_mark, '')")
                : ch.insertMode == 2 ? QStringLiteral("coalesce(book.class_mark, '') || cast(:v as text)")
                                     : QStringLiteral("cast(:v as text)")) +
               QStringLiteral(", 50)");
        break;
    case 8:
        local = QStringLiteral("auth_mark = :v"), v[QStringLiteral("v")] = text(ch.value);
        break;
    case 9:
        local = QStringLiteral("vol_mark = :v"), v[QStringLiteral("v")] = text(ch.value);
        break;
    case 10:
        local = QStringLiteral("label_str = :v"), v[QStringLiteral("v")] = ch.value;
        break;
    case 11:
        local = QStringLiteral("askmarc_str = :v"), v[QStringLiteral("v")] = ch.value;
        break;
    case 12:
        // The registration date: a copy read from an archive has no instime, input_date holds it.
        if (ch.sameAsInput)
            local = QStringLiteral("rece_date = coalesce(input_date, cast(instime as date))");
        else
            local = QStringLiteral("rece_date = :v"), v[QStringLiteral("v")] = cfCopyCondDate(ch.value);
        break;
    case 13:
    case 14:
    case 15:
        local = QLatin1String(ch.item == 13   ? "recept_id"
                              : ch.item == 14 ? "estimate_id"
                                              : "present_id") +
                QStringLiteral(" = :v");
        v[QStringLiteral("v")] = text(nullable(ch.value));
        break;
    case 16:
        local = QStringLiteral("hon_possess_id = :v, hon_putplace_id = :w");
        v[QStringLiteral("v")] = text(nullable(ch.value));
        v[QStringLiteral("w")] = text(nullable(ch.value2));
        break;
    case 17:
        local = QStringLiteral("old_accn = :v"), v[QStringLiteral("v")] = text(ch.value);
        break;
    case 18:
        local = insert("note", false);
        break;
    case 19:
        local = QStringLiteral("input_date = :v"), v[QStringLiteral("v")] = cfCopyCondDate(ch.value);
        break;
    case 20:
        local = QStringLiteral("cond_date = :v"), v[QStringLiteral("v")] = cfCopyCondDate(ch.value);
        break;
    case 21:
        local = QStringLiteral("price = :v, zeinuki_price = null");
        v[QStringLiteral("v")] = integer(ch.value);
        break;
    case 22:
        // Items 22 to 24 belong to the title, so the copy's set clause stays empty and the batch
        // below only marks the copies as changed.
        book = QStringLiteral("price = :v"), v[QStringLiteral("v")] = text(ch.value);
        break;
    case 23:
        book = QStringLiteral("vol_mark = :v"), v[QStringLiteral("v")] = text(ch.value);
        break;
    case 24:
        book = QStringLiteral("real_page = :v"), v[QStringLiteral("v")] = integer(ch.value);
        break;
    default:
        // Thrown before the transaction opens, so an item number with no case, such as 3, changes
        // nothing.
        throw std::invalid_argument("no change item");
    }
    (void)nil;
    // The call number and label are made from the class mark, author mark, volume mark and
    // rece_date. Only the four items that change one of these can make the stored texts out of
    // date.
    const bool recompute =
        (ch.recomputeAskmarc || ch.recomputeLabel) && (ch.item == 7 || ch.item == 8 || ch.item == 9 || ch.item == 12);
    return inBatches(accns, progress, [&](const QStringList& batch) {
        QVariantMap p = v;
        const QString list = cfAccnInList(batch, p);
        if (!book.isEmpty()) {
            // A title with several copies in the batch is updated once, as the subquery only names
            // its book_id. Title rows are shared between libraries, so the change shows for the
            // other libraries' copies as well.
            auto q = sql(QStringLiteral("update book set ") + book +
                         QStringLiteral(", updtime = now() where book_id in (select book_id from book_local"
                                        " where lib_id = :lib and accn in ") +
                         list + QStringLiteral(")"));
            // The map may hold names that this statement does not use, so only the parameters it
            // contains are bound. Item 24, for example, has :v in the title's statement but not in
            // the copies' one.
            for (auto it = p.cbegin(); it != p.cend(); ++it)
                if (q->hasParameter(it.key())) q->bind(it.key(), it.value());
            q->exec();
        }
        // Runs for title-only changes too, so that sync_flg is raised on the listed copies
        // whichever table the value went to.
        auto q = sql(QStringLiteral("update book_local set ") +
                     (local.isEmpty() ? QString() : local + QStringLiteral(", ")) +
                     QStringLiteral("sync_flg = 1, updtime = now() where lib_id = :lib and accn in ") + list);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            if (q->hasParameter(it.key())) q->bind(it.key(), it.value());
        q->exec();
        // The book lists show the copy as its validity stands.
        if (ch.item == 4) {
            auto l = sql(QStringLiteral("update book_list set valid_flg = :v, updtime = now() where lib_id = :lib"
                                        " and accn in ") +
                         list);
            l->bind(p);
            l->exec();
        }
        // Has to follow the update, because it reads the marks back from the database. It finds
        // the transaction already open and works inside it, so a failure there undoes the batch as
        // well.
        if (recompute) cpReplUpRecompute(batch, ch.recomputeAskmarc, ch.recomputeLabel);
    });
}

// Tells the derived mark edits from plain value changes. cpExecMarkEdit throws when this is false,
// so test it first to choose between that function and cpReplUpExecute.
bool fReplUpMarkEdit(const TReplUpChange& ch) {
    return (ch.item == 7 && (ch.dropK || ch.ndcCut)) || (ch.item == 8 && (ch.authRemake || ch.authCut));
}

// Gives 0 when there is no such row or its length is null, and 0 means that no cut is made.
int fGetNdcLen() {
    auto q = sql(QStringLiteral("select coalesce(max(len), 0) as n from m_lib_class where lib_id = :lib and id = 1"));
    q->open();
    return q->i32(QStringLiteral("n"));
}

// The K goes before the cut, so that it does not use up one of the digits: K913.6 with a length of
// 3 gives 913, while cutting first would leave 91. One K at most is dropped. classMarksInDatabase
// expresses the same rule in SQL, so change both together.
QString cfReplUpClassMark(const QString& mark, bool dropK, bool cut, int ndcLen) {
    QString m = mark;
    if (dropK && m.startsWith(QLatin1Char('K'), Qt::CaseInsensitive)) m.remove(0, 1);
    if (cut && ndcLen > 0) m = m.left(ndcLen);
    return m;
}

namespace {

// The texts of a batch of copies, each null made empty: an array's null would write no text.
QString arrayOfTexts(QStringList texts) {
    for (QString& t : texts)
        if (t.isNull()) t = QStringLiteral("");
    return cfTextArrayLiteral(texts);
}

// The class marks rewritten by the database itself, a few thousand copies a statement in list
// order: a K dropped and the cut to the class digits are text functions of the mark. The title
// takes the mark of its copy listed last; a copy listed again starts a new statement, so that it is
// rewritten again as it now stands. The call number and label, when asked, are made from the
// rewritten rows the statement returns and written by one statement of arrays.
int classMarksInDatabase(const TReplUpChange& ch, const QStringList& accns, int ndcLen,
                         const std::function<bool(int, int)>& progress) {
    // Progress is asked only after a full statement, so a cancel here takes effect every 2000
    // copies instead of every 100.
    constexpr int kStatementCopies = 2000;
    // As the copy-by-copy rule: a null mark becomes empty; K in either case (and the Kelvin sign,
    // which folds to k) dropped.
    QString mark = QStringLiteral("coalesce(bl.class_mark, '')");
    if (ch.dropK)
        mark = QStringLiteral("case when left(%1, 1) in ('K', 'k', '\u212A') then substr(%1, 2) else %1 end").arg(mark);
    // Wraps the expression that drops the K, which keeps the order of cfReplUpClassMark: drop
    // first, then cut.
    if (ch.ndcCut && ndcLen > 0) mark = QStringLiteral("left(%1, %2)").arg(mark).arg(ndcLen);
    const bool recompute = ch.recomputeAskmarc || ch.recomputeLabel;
    // The ordinality gives each number its place in the list; sorting by it downwards under
    // distinct on picks the last listed copy of each title. For copies of one title at places 1
    // and 5, the mark of place 5 is used. The title update runs although nothing reads from it,
    // since PostgreSQL carries out a data-changing with clause in any case.
    auto rewrite =
        sql(QStringLiteral("with l as (select a, o from unnest(cast(:accns as text[])) with ordinality as l(a, o)),"
                           " c as (select bl.accn, bl.book_id, l.o, %1 as cm from book_local bl join l on bl.accn = l.a"
                           "       where bl.lib_id = :lib for update of bl),"
                           " t as (update book b set class_mark = s.cm, updtime = current_timestamp"
                           "       from (select distinct on (book_id) book_id, cm from c where book_id is not null"
                           "             order by book_id, o desc) s where b.book_id = s.book_id)"
                           " update book_local bl set class_mark = c.cm, sync_flg = 1, updtime = current_timestamp"
                           " from c where bl.lib_id = :lib and bl.accn = c.accn"
                           " returning bl.accn, bl.class_mark, bl.auth_mark, bl.vol_mark, bl.rece_date")
                .arg(mark));
    // The three arrays are paired by position, so they must have the same length and order. A text
    // that was not asked for keeps its stored value through the case.
    auto texts = sql(
        QStringLiteral("update book_local bl set askmarc_str = case when :am then r.ask else bl.askmarc_str end,"
                       " label_str = case when :lm then r.lab else bl.label_str end"
                       " from unnest(cast(:a as text[]), cast(:ask as text[]), cast(:lab as text[])) as r(a, ask, lab)"
                       " where bl.lib_id = :lib and bl.accn = r.a"));
    // Built only when texts are to be remade, and once for the whole run rather than for each
    // copy.
    std::optional<TCallNumberPatterns> patterns;
    db::Transaction t(*pconMain);
    if (recompute) patterns.emplace(*pconMain, pstrLibCode);
    QStringList batch;
    QSet<QString> inBatch;
    const auto run = [&] {
        if (batch.isEmpty()) return;
        rewrite->bind(QStringLiteral("accns"), cfTextArrayLiteral(batch));
        rewrite->open();
        QStringList a, ask, lab;
        for (; !rewrite->eof(); rewrite->next()) {
            if (!recompute) continue;
            QString callNumber, label;
            patterns->make(rewrite->str(QStringLiteral("class_mark")), rewrite->str(QStringLiteral("auth_mark")),
                           rewrite->str(QStringLiteral("vol_mark")),
                           cfDateText(rewrite->value(QStringLiteral("rece_date"))), callNumber, label);
            a << rewrite->str(QStringLiteral("accn"));
            ask << callNumber;
            lab << label;
        }
        // The result is closed before the next statement runs, as the same query object is bound
        // and opened again for the following batch.
        rewrite->close();
        if (!a.isEmpty()) {
            texts->bind(QStringLiteral("am"), ch.recomputeAskmarc);
            texts->bind(QStringLiteral("lm"), ch.recomputeLabel);
            texts->bind(QStringLiteral("a"), cfTextArrayLiteral(a));
            texts->bind(QStringLiteral("ask"), arrayOfTexts(ask));
            texts->bind(QStringLiteral("lab"), arrayOfTexts(lab));
            texts->exec();
        }
        batch.clear();
        inBatch.clear();
    };
    int batches = 0;
    for (int i = 0; i < accns.size(); ++i) {
        // One update changes a row only once, so a repeated number needs a statement of its own. A
        // mark KK9 listed twice becomes K9 and then 9, just as if the copies were taken one by
        // one.
        if (inBatch.contains(accns[i])) run();
        batch << accns[i];
        inBatch.insert(accns[i]);
        if (fSQLExecuteCheck(i + 1, accns.size())) ++batches;  // counted as the batches of the other changes
        // Collects until the statement is full or the list ends. With 2500 different copies,
        // statements run at 2000 and 2500, while the count returned is 25.
        if (batch.size() < kStatementCopies && i + 1 < accns.size()) continue;
        run();
        if (progress && !progress(i + 1, accns.size()) && i + 1 < accns.size()) return 0;
    }
    t.commit();
    return batches;
}

}  // namespace

// Item 7 is done by the database in large statements. Item 8 needs the reading of each title
// converted in code, so its copies are read, computed and written back. Both return batches of a
// hundred, or 0 after a cancel.
int cpExecMarkEdit(const TReplUpChange& ch, const QStringList& accns, const std::function<bool(int, int)>& progress) {
    if (!fReplUpMarkEdit(ch)) throw std::invalid_argument("no mark option");
    if (ch.item == 7) return classMarksInDatabase(ch, accns, ch.ndcCut ? fGetNdcLen() : 0, progress);
    int authLen = 1;
    // Called once with no reading and its result dropped, before the calls for single copies,
    // which pass false. Keep it ahead of the batches.
    if (ch.authRemake) cfConvAuthMarc2(QString(), true);
    // A setting that is absent or not a number reads as 0 and is raised to 1, so the cut always
    // leaves at least the first character of a mark.
    if (ch.authCut) authLen = std::max(1, cfGetM_Library(true).str(QStringLiteral("auth_len")).toInt());
    // The author marks are remade from the titles' readings copy by copy: the copies written a thousand at a
    // time by one statement, the values as rows of one JSON text. A copy listed again is written before it is
    // read again.
    QJsonArray rows;
    // Numbers whose new values wait in rows and are not in the database yet. It is filled and
    // emptied together with rows; a copy found in it must not be read before a flush.
    QSet<QString> pending;
    const auto flush = [&] {
        if (rows.isEmpty()) return;
        // The any(array(...)) condition hands the database the keys to look up, while bl.accn =
        // r.a pairs each copy with its own row of values. A JSON null for the author mark arrives
        // as a database null.
        auto local = sql(QStringLiteral(
            "with r as (select * from json_to_recordset(cast(:rows as json))"
            " as r(a text, au text, ask text, lab text))"
            " update book_local bl set sync_flg = 1, updtime = current_timestamp, auth_mark = r.au,"
            " askmarc_str = case when :am then r.ask else bl.askmarc_str end,"
            " label_str = case when :lm then r.lab else bl.label_str end"
            " from r where bl.lib_id = :lib and bl.accn = any(array(select r.a from r)) and bl.accn = r.a"));
        local->bind(QStringLiteral("am"), ch.recomputeAskmarc);
        local->bind(QStringLiteral("lm"), ch.recomputeLabel);
        local->bind(QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        local->exec();
        rows = QJsonArray();
        pending.clear();
    };
    return inBatches(
        accns, progress,
        [&](const QStringList& batch) {
            // Only earlier batches can be waiting at this point. A number that stands twice within
            // one batch yields two identical rows, because both are computed from the same values
            // read.
            for (const QString& accn : batch)
                if (pending.contains(accn)) {
                    flush();
                    break;
                }
            // The batch's copies read at once, then taken in list order; each title looked up by its key (a join
            // would read the whole table for a hundred copies).
            auto r = sql(
                QStringLiteral("select bl.accn, bl.class_mark, bl.auth_mark, bl.vol_mark, bl.rece_date,"
                               " (select b.writerlist_yomi from book b where b.book_id = bl.book_id) as writerlist_yomi"
                               " from book_local bl where bl.lib_id = :lib"
                               " and bl.accn = any(array(select json_array_elements_text(cast(:list as json))))"
                               " for update of bl"));
            r->bind(QStringLiteral("list"),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(batch)).toJson(QJsonDocument::Compact)));
            r->open();
            struct Copy {
                QString cm, au, vm, rd, yomi;
            };
            // The query returns the copies in no fixed order, so they are held by number and then
            // taken in the order of the list.
            QHash<QString, Copy> copies;
            for (; !r->eof(); r->next())
                copies.insert(r->str(QStringLiteral("accn")),
                              {r->str(QStringLiteral("class_mark")), r->str(QStringLiteral("auth_mark")),
                               r->str(QStringLiteral("vol_mark")), cfDateText(r->value(QStringLiteral("rece_date"))),
                               r->str(QStringLiteral("writerlist_yomi"))});
            for (const QString& accn : batch) {
                const auto found = copies.constFind(accn);
                if (found == copies.cend()) continue;  // gone meanwhile
                pending.insert(accn);
                QString au = found->au;
                // Remaking comes before cutting, so with both options the cut applies to the new
                // mark. With the cut alone, the stored mark is shortened.
                if (ch.authRemake) au = cfConvAuthMarc2(found->yomi, false);
                if (ch.authCut) au = au.left(authLen);
                // An empty author mark is written as null, as cpReplUpExecute does for a cleared
                // one. The new mark, not the stored one, goes into the call number and label.
                rows.append(QJsonObject{
                    {QStringLiteral("a"), accn},
                    {QStringLiteral("au"), au.isEmpty() ? QJsonValue() : QJsonValue(au)},
                    {QStringLiteral("ask"),
                     ch.recomputeAskmarc ? cfMakeAskMarc(found->cm, au, found->vm, found->rd) : QString()},
                    {QStringLiteral("lab"),
                     ch.recomputeLabel ? cfMakeLabelMarc(found->cm, au, found->vm, found->rd) : QString()}});
            }
            // Checked once per batch, so the buffer can pass 1000 by less than one batch. What is
            // left under the limit is written by the flush handed to inBatches as its last step,
            // before the commit.
            if (rows.size() >= 1000) flush();
        },
        flush);
}

// Remakes the call number, the label or both from the marks as they now stand in the database.
// With neither asked for, the copies would still be marked as changed.
int cpReplUpRecompute(const QStringList& accns, bool askmarc, bool label,
                      const std::function<bool(int, int)>& progress) {
    auto work = [&](const QStringList& batch) {
        QVariantMap p;
        const QString list = cfAccnInList(batch, p);
        // The rows are locked as they are read, so the marks cannot change between the reading and
        // the writing of the texts made from them.
        auto r = sql(QStringLiteral("select accn, class_mark, auth_mark, vol_mark, rece_date from book_local"
                                    " where lib_id = :lib and accn in ") +
                     list + QStringLiteral(" for update"));
        r->bind(p);
        r->open();
        auto u = sql(QStringLiteral("update book_local set askmarc_str = case when :am then :a else askmarc_str end,"
                                    " label_str = case when :lm then :l else label_str end,"
                                    " sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"));
        for (; !r->eof(); r->next()) {
            const QString cm = r->str(QStringLiteral("class_mark")), au = r->str(QStringLiteral("auth_mark")),
                          vm = r->str(QStringLiteral("vol_mark")),
                          rd = cfDateText(r->value(QStringLiteral("rece_date")));
            u->bind(QStringLiteral("am"), askmarc);
            u->bind(QStringLiteral("lm"), label);
            u->bind(QStringLiteral("a"), askmarc ? cfMakeAskMarc(cm, au, vm, rd) : QString());
            u->bind(QStringLiteral("l"), label ? cfMakeLabelMarc(cm, au, vm, rd) : QString());
            u->bind(QStringLiteral("accn"), r->str(QStringLiteral("accn")));
            u->exec();
        }
    };
    // Inside a running batch the caller's transaction holds the work.
    if (pconMain->inTransaction()) {
        // Takes the numbers in one go, without slicing them or asking progress, and returns 1. A
        // caller with its own transaction should therefore pass a list of batch size, as
        // cpReplUpExecute does.
        work(accns);
        return 1;
    }
    return inBatches(accns, progress, work);
}

// Returns the number of copies deleted. Numbers that are unknown, valid or already deleted earlier
// in the list are passed over and not counted.
int cpReplUpDelete(const QStringList& accns, const std::function<bool(int, int)>& progress) {
    int deleted = 0;
    const int batches = inBatches(accns, progress, [&](const QStringList& batch) {
        for (const QString& accn : batch) {
            // Validity is tested again here under a row lock, whatever the caller checked before,
            // so a copy made valid in the meantime is kept.
            auto f = sql(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :a"
                                        " and valid_flg = 0 for update"));
            f->bind(QStringLiteral("a"), accn);
            f->open();
            if (f->eof()) continue;  // a valid copy is never deleted
            const int bookId = f->i32(QStringLiteral("book_id"));
            // Both counts are taken before the copy is deleted. The copy is invalid, so it is
            // missing from e but included in allc: with one more valid copy in this library, e is
            // 1 and allc is 2.
            auto cnt = sql(QStringLiteral("select count(*) filter (where lib_id = :lib and valid_flg = 1) as e,"
                                          " count(*) as allc from book_local where book_id = :b"));
            cnt->bind(QStringLiteral("b"), bookId);
            cnt->open();
            const qint64 e = cnt->value(QStringLiteral("e")).toLongLong();
            const qint64 all = cnt->value(QStringLiteral("allc")).toLongLong();
            auto run = [&](const QString& text) {
                auto q = sql(text);
                if (q->hasParameter(QStringLiteral("a"))) q->bind(QStringLiteral("a"), accn);
                if (q->hasParameter(QStringLiteral("b"))) q->bind(QStringLiteral("b"), bookId);
                q->exec();
            };
            run(QStringLiteral("delete from rental where lib_id = :lib and accn = :a"));
            // While a valid copy remains here, reservations not yet lent out are only detached
            // from the deleted copy. With none left, nothing here could meet them, and the
            // library's reservations for the title are deleted.
            if (e > 0)
                run(QStringLiteral("update reserve set put_accn = null, updtime = now() where lib_id = :lib"
                                   " and put_accn = :a and rental_date is null"));
            else
                run(QStringLiteral("delete from reserve where lib_id = :lib and book_id = :b"));
            run(QStringLiteral("delete from book_local where lib_id = :lib and accn = :a"));
            run(QStringLiteral("delete from book_list where lib_id = :lib and accn = :a"));
            if (e > 0) {
                // Comes after the copy's row is gone, so that the reservations just detached are
                // dealt out among the copies that remain.
                db::Query redeal(*pconMain);
                cfReorderReservePutAccn(redeal, bookId, -1, false);
            }
            // The title goes only when no library keeps a copy of it (pDeleteBook).
            if (all <= 1) {
                // These tables are cleared by book_id with no library condition, which fits only
                // because the copy just deleted was the last one anywhere. A new table holding
                // title data needs its name added here.
                for (const char* t : {"book", "book_aboutwriter", "book_contents", "book_item", "book_keyword",
                                      "book_marc", "book_studylist", "book_writer"})
                    run(QStringLiteral("delete from %1 where book_id = :b").arg(QLatin1String(t)));
                run(QStringLiteral("delete from book_review where book_id = :b"));
            }
            ++deleted;
        }
    });
    // After a cancel the deletions counted so far have been rolled back, so 0 is returned in place
    // of the count.
    return batches > 0 ? deleted : 0;
}

}  // namespace bokla
