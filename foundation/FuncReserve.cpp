/*
 * Keeps the queues in reserve and the copies set aside in them (put_accn) in step when a copy is
 * freed, a queue is reordered, a user's reservations are cancelled or records are split or merged.
 * Each public call that changes the queues opens a TWorkUnit, runs its statements on one
 * connection and commits at the end; the helpers in the unnamed namespaces open none and count on
 * the caller's. A shelf row has a copy but no user. setAside creates one when nobody is waiting,
 * and reordering and merging delete it once its copy has gone to another row. New ids and queue
 * numbers are MAX + 1, so they are read only after the lock is taken in the same transaction.
 */
#include "foundation/FuncReserve.h"

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

QueryPtr on(db::Connection& conn, const QString& sql) {
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(sql);
    return q;
}

// Gives a typed null for an empty string, so the column becomes NULL and not ''. The queue queries
// find rows without a copy by put_accn IS NULL and would miss an empty string.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }

// Goes into a statement only when firstSortNo is not -1, the same test bindQueue makes before it
// binds :first; the two must stay in step.
const QString kSortFrom = QStringLiteral("\r\n   AND sort_no     >= :first");

void bindQueue(db::Query& q, int bookId, int firstSortNo) {
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("book"), bookId);
    if (firstSortNo != -1) q.bind(QStringLiteral("first"), firstSortNo);
}

// Status 1 means the reservation now has a copy, 0 that it lost one. Only rows under this client's
// key are touched, and a reservation that is not on the list changes nothing.
void markWorkList(db::Connection& conn, int reserveId, int status) {
    auto w =
        on(conn, QStringLiteral("UPDATE tmp_reserve_kanri_list\r\n   SET reserve_status = :st"
                                "\r\n WHERE lib_id     = :lib\r\n   AND client_key = :ck\r\n   AND reserve_id = :id"));
    w->bind(QStringLiteral("st"), status);
    w->bind(QStringLiteral("lib"), pstrLibCode);
    w->bind(QStringLiteral("ck"), cfGetClientKey());
    w->bind(QStringLiteral("id"), reserveId);
    w->exec();
}

// A reservation without a user that keeps the copy on the shelf, at the end of the queue,
// with the copy's columns; no row when the copy does not exist.
int insertShelfReservation(db::Connection& conn, int bookId, const QString& accn) {
    // Both lists grow in one loop, so the n-th l_ column of the INSERT meets the n-th book_local
    // column of the SELECT. As the names come from the table, each l_ column needs a column of the
    // same name in book_local.
    QStringList target, source;
    for (const QString& c : cfReserveSnapshotColumns(conn).copy) {
        target << db::quoteIdent(QStringLiteral("l_") + c);
        source << QStringLiteral("book_local.") + db::quoteIdent(c);
    }
    // The lock comes before both MAX + 1 reads and lasts until the transaction ends. Without it
    // another workstation could read the same id or queue number before this row is committed.
    cpLockReserveIds(conn);
    const int newId = cfNextReserveId(conn);
    const int newSort = cfNextReserveSortNo(conn, bookId);
    // The row takes its book_id from the copy, while bookId only chose the queue number, so both
    // must mean the same title. Selecting from book_local makes an unknown accn insert nothing and
    // return 0.
    auto ins = on(conn, QStringLiteral("INSERT\r\n  INTO reserve (lib_id, id, book_id, sort_no, put_accn, ") +
                            target.join(QStringLiteral(", ")) +
                            QStringLiteral(", valid_flg, instime, updtime)\r\n SELECT :lib, :id, book_local.book_id,"
                                           " :sort, :accn, ") +
                            source.join(QStringLiteral(", ")) +
                            QStringLiteral(", 1, NOW(), NOW()\r\n   FROM book_local\r\n  WHERE book_local.lib_id = :lib"
                                           "\r\n    AND book_local.accn   = :accn"));
    ins->bind(QStringLiteral("lib"), pstrLibCode);
    ins->bind(QStringLiteral("id"), newId);
    ins->bind(QStringLiteral("sort"), newSort);
    ins->bind(QStringLiteral("accn"), accn);
    return int(ins->exec());
}

// Looks for a valid reservation, not yet lent and without a copy, and falls back to a shelf row
// only when there is none and keepWhenNone is set. It must run inside an open work unit, because
// the lock behind a shelf row's numbers has to last until the commit. The work list is marked only
// for a reservation that gets the copy, not for a new shelf row.
int setAside(db::Connection& conn, int bookId, const QString& accn, int firstSortNo, bool keepWhenNone, bool workList) {
    auto find = on(conn, QStringLiteral("SELECT id\r\n  FROM reserve\r\n WHERE lib_id      =  :lib"
                                        "\r\n   AND book_id     =  :book") +
                             (firstSortNo != -1 ? kSortFrom : QString()) +
                             QStringLiteral("\r\n   AND rental_date IS NULL\r\n   AND put_accn    IS NULL"
                                            "\r\n   AND valid_flg   =  1\r\n ORDER BY sort_no"));
    bindQueue(*find, bookId, firstSortNo);
    find->open();
    // Only the first row found is used: with reservations waiting at 2 and 5, firstSortNo 3 picks
    // the one at 5 and -1 the one at 2.
    if (!find->eof()) {
        const int id = find->i32(QStringLiteral("id"));
        auto upd = on(conn, QStringLiteral("UPDATE reserve\r\n   SET put_accn = :accn\r\n WHERE lib_id = :lib"
                                           "\r\n   AND id     = :id"));
        upd->bind(QStringLiteral("accn"), accn);
        upd->bind(QStringLiteral("lib"), pstrLibCode);
        upd->bind(QStringLiteral("id"), id);
        const int n = int(upd->exec());
        if (workList) markWorkList(conn, id, 1);
        return n;
    }
    if (!keepWhenNone) return 0;
    return insertShelfReservation(conn, bookId, accn);
}

}  // namespace

// The key is a pair of hashes, one for 'reserve' and one for the library code, so different
// libraries normally do not wait for each other. The lock function returns void; counting over it
// gives the statement one ordinary number as its result.
QString cfLockReserveIdsSql(const QString& lib) {
    return QStringLiteral(
               "select count(*) from (select pg_advisory_xact_lock(hashtext('reserve'), hashtext(%1))) locked")
        .arg(lib);
}

// Both texts go in through one arg call, which replaces them in a single pass, so a %1 inside
// lockRows would stay as it is.
QString cfLockReserveIdsAfterSql(const QString& lib, const QString& lockRows) {
    // The count gives its one row only once every row is locked; the lock is taken for it.
    return QStringLiteral("select pg_advisory_xact_lock(hashtext('reserve'), hashtext(%1))"
                          " from (select count(*) from (%2) rows_held) held")
        .arg(lib, lockRows);
}

// PostgreSQL releases this lock at commit or rollback. Called with no transaction open, it would
// be gone as soon as the statement ends and would protect nothing that follows.
void cpLockReserveIds(db::Connection& conn) {
    auto lock = on(conn, cfLockReserveIdsSql(QStringLiteral(":lib")));
    lock->bind(QStringLiteral("lib"), pstrLibCode);
    lock->open();
}

// Cancelled rows count too, so an id is not given out again while its row exists. An empty table
// gives 1. The outer brackets let the text stand as one value inside a larger statement.
QString cfNextReserveIdSql(const QString& lib) {
    return QStringLiteral("(select coalesce(max(id), 0) + 1 from reserve where lib_id = %1)").arg(lib);
}

// Cancelled rows do not count: with valid rows at 1 and 2 and a cancelled one at 3, the next
// number is 3 again. A title without valid rows starts at 1.
QString cfNextReserveSortNoSql(const QString& lib, const QString& book) {
    return QStringLiteral("(select coalesce(max(sort_no), 0) + 1 from reserve"
                          " where lib_id = %1 and book_id = %2 and valid_flg = 1)")
        .arg(lib, book);
}

// Reads the number without reserving it: a second call before the row is inserted gives the same
// id.
int cfNextReserveId(db::Connection& conn) {
    auto q = on(conn, QStringLiteral("select ") + cfNextReserveIdSql(QStringLiteral(":lib")));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->value(0).toInt();
}

int cfNextReserveSortNo(db::Connection& conn, int bookId) {
    auto q =
        on(conn, QStringLiteral("select ") + cfNextReserveSortNoSql(QStringLiteral(":lib"), QStringLiteral(":book")));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    return q->value(0).toInt();
}

TReserveSnapshotColumns cfReserveSnapshotColumns(db::Connection& conn) {
    TReserveSnapshotColumns cols;
    // The condition lets no row through, but the result still describes its columns, and only
    // their names are needed.
    auto q = on(conn, QStringLiteral("select * from reserve where false"));
    q->open();
    for (const QString& name : q->fieldNames()) {
        // insertShelfReservation quotes these names, which makes their case count, so they fit
        // columns whose names are lower case in the database. Columns with neither prefix are left
        // out.
        const QString n = name.toLower();
        if (n.startsWith(QLatin1String("u_")))
            cols.user << n.mid(2);
        else if (n.startsWith(QLatin1String("l_")))
            cols.copy << n.mid(2);
    }
    return cols;
}

// The query passed in only supplies the connection. The unit holds the search, the update or
// insert and the work list mark together, so they are committed as one.
int cfSetReservePutAccn(db::Query& query, int bookId, const QString& accn, int firstSortNo, bool keepWhenNone,
                        bool workList) {
    db::Connection& conn = query.connection();
    TWorkUnit unit(conn);
    const int n = setAside(conn, bookId, accn, firstSortNo, keepWhenNone, workList);
    unit.commit();
    return n;
}

// Reads the open queue, lists the copies it holds in queue order and gives the k-th copy to the
// k-th reservation. With A none, B c1, C none and D c2, the result is A c1, B c2, C none, D none;
// A, B and D changed, so it returns 3.
int cfReorderReservePutAccn(db::Query& query, int bookId, int firstSortNo, bool workList) {
    db::Connection& conn = query.connection();
    TWorkUnit unit(conn);
    const QString from =
        QStringLiteral("\r\n  FROM reserve\r\n WHERE lib_id      =  :lib\r\n   AND book_id     =  :book") +
        (firstSortNo != -1 ? kSortFrom : QString());
    auto queue =
        on(conn, QStringLiteral("SELECT id\r\n     , sort_no\r\n     , user_id\r\n     , put_accn") + from +
                     QStringLiteral("\r\n   AND rental_date IS NULL\r\n   AND valid_flg   =  1\r\n ORDER BY sort_no"));
    bindQueue(*queue, bookId, firstSortNo);
    queue->open();
    QVector<TReserveOrder> orders;
    bool shelfRow = false;
    for (; !queue->eof(); queue->next()) {
        TReserveOrder o;
        o.intId = queue->i32(QStringLiteral("id"));
        o.strPutAccn = queue->str(QStringLiteral("put_accn"));
        // A shelf row takes part in the dealing like any other row and may lose its copy; the
        // clean-up further down runs only when one was seen here.
        if (queue->str(QStringLiteral("user_id")).isEmpty()) shelfRow = true;
        orders.push_back(o);
    }
    // Nothing has been written at this point, so leaving without a commit loses nothing.
    if (orders.isEmpty()) return 0;

    // Uses the same conditions and order as the queue read, narrowed to rows with a copy, so there
    // are never more copies than reservations. It is read in full before the first update, which
    // would change what it finds.
    auto copies = on(conn, QStringLiteral("SELECT sort_no\r\n     , put_accn") + from +
                               QStringLiteral("\r\n   AND put_accn    IS NOT NULL\r\n   AND rental_date IS NULL"
                                              "\r\n   AND valid_flg   =  1\r\n ORDER BY sort_no"));
    bindQueue(*copies, bookId, firstSortNo);
    copies->open();
    for (int k = 0; !copies->eof() && k < orders.size(); copies->next(), ++k)
        orders[k].strNewPutAccn = copies->str(QStringLiteral("put_accn"));

    int changed = 0;
    for (const TReserveOrder& o : orders) {
        // Rows that keep their copy, or stay without one, are neither written nor counted.
        if (o.strNewPutAccn == o.strPutAccn) continue;
        // Rows are updated one by one, so for a moment two of them can hold the same copy: in the
        // example A already has c1 while B still does. It is settled only when the loop has ended.
        auto upd = on(conn, QStringLiteral(" UPDATE reserve\r\n    SET put_accn = :accn\r\n  WHERE lib_id      =  :lib"
                                           "\r\n    AND id          =  :id\r\n    AND rental_date IS NULL"
                                           "\r\n    AND valid_flg   =  1"));
        upd->bind(QStringLiteral("accn"), textOrNull(o.strNewPutAccn));
        upd->bind(QStringLiteral("lib"), pstrLibCode);
        upd->bind(QStringLiteral("id"), o.intId);
        upd->exec();
        if (workList) markWorkList(conn, o.intId, o.strNewPutAccn.isEmpty() ? 0 : 1);
        ++changed;
    }

    if (shelfRow) {
        // A row without user and without copy serves nobody. The condition has no lower limit on
        // sort_no, so it covers the whole title even when only the queue's tail was reordered.
        const QString orphans =
            QStringLiteral("reserve.lib_id = :lib AND reserve.book_id = :book AND reserve.user_id IS NULL"
                           " AND reserve.rental_date IS NULL AND reserve.put_accn IS NULL AND reserve.valid_flg = 1");
        // The work list goes first, because its sub-select finds the entries through the reserve
        // rows that the next statement deletes.
        if (workList) {
            auto del = on(conn, QStringLiteral("DELETE\r\n  FROM tmp_reserve_kanri_list\r\n WHERE lib_id     =  :lib"
                                               "\r\n   AND client_key =  :ck\r\n   AND reserve_id IN (SELECT reserve.id"
                                               " FROM reserve WHERE ") +
                                    orphans + QStringLiteral(")\r\n   AND book_id    =  :book"));
            del->bind(QStringLiteral("lib"), pstrLibCode);
            del->bind(QStringLiteral("ck"), cfGetClientKey());
            del->bind(QStringLiteral("book"), bookId);
            del->exec();
        }
        auto del = on(conn, QStringLiteral("DELETE\r\n  FROM reserve\r\n WHERE ") + orphans);
        del->bind(QStringLiteral("lib"), pstrLibCode);
        del->bind(QStringLiteral("book"), bookId);
        del->exec();
    }
    unit.commit();
    return changed;
}

// Works in two steps: reservations holding a copy are cancelled one at a time so that each copy
// can be passed on, then one statement cancels what is left of the user's valid rows.
int cfCancelUserReservePut(db::Query& query, const QString& userId) {
    db::Connection& conn = query.connection();
    TWorkUnit unit(conn);
    auto held = on(
        conn, QStringLiteral("SELECT book_id\r\n     , id\r\n     , sort_no\r\n     , put_accn\r\n  FROM reserve"
                             "\r\n WHERE lib_id      =  :lib\r\n   AND user_id     =  :uid"
                             "\r\n   AND rental_date IS NULL\r\n   AND put_accn    IS NOT NULL"
                             "\r\n   AND valid_flg   =  1\r\n ORDER BY book_id\r\n        , id\r\n        , sort_no"));
    held->bind(QStringLiteral("lib"), pstrLibCode);
    held->bind(QStringLiteral("uid"), userId);
    held->open();
    // The rows are copied out first, because the cancelling clears the put_accn and valid_flg that
    // this query selects by, while the copy and queue place are still needed afterwards.
    QVector<TReserveBook> books;
    for (; !held->eof(); held->next())
        books.push_back({held->i32(QStringLiteral("book_id")), held->i32(QStringLiteral("id")),
                         held->i32(QStringLiteral("sort_no")), held->str(QStringLiteral("put_accn"))});

    // Shared start of both cancelling statements; the caller adds either one id or the user. Copy
    // and valid flag change in the same statement, so no cancelled row keeps a copy.
    const QString cancel =
        QStringLiteral("UPDATE reserve\r\n   SET put_accn  = NULL\r\n     , updtime   = current_timestamp"
                       "\r\n     , valid_flg = 0\r\n WHERE lib_id = :lib");
    int cancelled = 0;
    for (const TReserveBook& b : books) {
        auto upd = on(conn, cancel + QStringLiteral("\r\n   AND id     = :id"));
        upd->bind(QStringLiteral("lib"), pstrLibCode);
        upd->bind(QStringLiteral("id"), b.intReserveId);
        cancelled += int(upd->exec());
        // Runs after the cancel, so this row is no longer valid and cannot be given its own copy
        // back. The search starts at its old place: if 4 is cancelled, a reservation waiting at 2
        // is passed over and one at 5 is taken. With nobody behind it the copy becomes a shelf
        // row.
        setAside(conn, b.intBookId, b.strPutAccn, b.intSortNo, true, false);
    }
    // The test on valid_flg leaves out the rows cancelled in the loop, so none is counted twice.
    auto rest = on(conn, cancel + QStringLiteral("\r\n   AND user_id   = :uid\r\n   AND valid_flg = 1"));
    rest->bind(QStringLiteral("lib"), pstrLibCode);
    rest->bind(QStringLiteral("uid"), userId);
    cancelled += int(rest->exec());
    unit.commit();
    return cancelled;
}

// Valid rows are numbered from 1 in their old order, without looking at rows the new record
// already has. Valid rows at 2 and 5 with a cancelled one at 3 become 1 and 2, and the cancelled
// one keeps 3. The rows left on the old record are not renumbered.
bool cfMoveReserveBook(int oldBookId, const QString& accn, int newBookId) {
    db::Connection& conn = *pconMain;
    TWorkUnit unit(conn);
    auto rows = on(conn, QStringLiteral("select lib_id, id, valid_flg   from reserve  where lib_id = :lib"
                                        "\r\n   and book_id = :book\r\n   and put_accn = :accn\r\n order by sort_no "));
    rows->bind(QStringLiteral("lib"), pstrLibCode);
    rows->bind(QStringLiteral("book"), oldBookId);
    rows->bind(QStringLiteral("accn"), accn);
    rows->open();
    int position = 0;
    for (; !rows->eof(); rows->next()) {
        const bool valid = rows->i32(QStringLiteral("valid_flg")) == 1;
        // Cancelled rows move with their old place in the queue.
        auto upd = on(conn, QStringLiteral("update reserve\r\n   set book_id = :book") +
                                (valid ? QStringLiteral("\r\n     , sort_no = :sort") : QString()) +
                                QStringLiteral("\r\n     , updtime = current_timestamp\r\n where lib_id = :lib"
                                               "\r\n   and id = :id"));
        upd->bind(QStringLiteral("book"), newBookId);
        if (valid) upd->bind(QStringLiteral("sort"), ++position);
        upd->bind(QStringLiteral("lib"), rows->str(QStringLiteral("lib_id")));
        upd->bind(QStringLiteral("id"), rows->i32(QStringLiteral("id")));
        upd->exec();
    }
    unit.commit();
    return position > 0;
}

namespace {
// "( book_id = :bN [and put_accn = :aN] )" joined by " or ", with its values.
QString listCondition(const QVector<TReserveTougouList>& list) {
    // An entry for record 5 without a copy and one for record 7 with a copy give :b0, :b1 and :a1,
    // but no :a0. bindList makes the same test and must use the same numbering.
    QStringList terms;
    for (int i = 0; i < list.size(); ++i) {
        QString t = QStringLiteral("    ( book_id = :b%1").arg(i);
        if (!list[i].accn.isEmpty()) t += QStringLiteral("  and put_accn = :a%1").arg(i);
        terms << t + QStringLiteral(" )\r\n");
    }
    return terms.join(QStringLiteral(" or "));
}

void bindList(db::Query& q, const QVector<TReserveTougouList>& list) {
    for (int i = 0; i < list.size(); ++i) {
        q.bind(QStringLiteral("b%1").arg(i), list[i].book_id);
        if (!list[i].accn.isEmpty()) q.bind(QStringLiteral("a%1").arg(i), list[i].accn);
    }
}
}  // namespace

// Builds one queue in this order: users with a copy, those waiting, then copies still on the
// shelf. With two holders, shelf copies c1 to c3 and one waiting, the holders get 1 and 2, the
// waiting one gets 3 and c1, the rows of c2 and c3 get 4 and 5, and c1's old shelf row is deleted.
bool cfReserveTougou(int newBookId, const QVector<TReserveTougouList>& list) {
    if (list.isEmpty()) return false;
    db::Connection& conn = *pconMain;
    TWorkUnit unit(conn);
    const QString cond = listCondition(list);
    const QString head = QStringLiteral("select lib_id, id, put_accn  \r\n  from reserve \r\n where lib_id = :lib"
                                        "\r\n   and (") +
                         cond + QStringLiteral(")");
    // Keeps lent and cancelled rows out of each read. Queues of different records use the same
    // numbers, so two first places tie on sort_no and instime decides between them.
    const QString tail =
        QStringLiteral("\r\n   and rental_date is null \r\n   and valid_flg = 1 \r\n order by sort_no, instime ");
    auto read = [&](const QString& extra) {
        auto q = on(conn, head + extra + tail);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        bindList(*q, list);
        // Only the read that compares with the first entry has this parameter.
        if (q->hasParameter(QStringLiteral("first"))) q->bind(QStringLiteral("first"), list.first().book_id);
        q->open();
        return q;
    };
    int counter = 0;
    // Gives the row the next place in the new queue, so the order of the calls is the order of the
    // queue. An invalid QVariant leaves put_accn as it is.
    auto place = [&](const QString& lib, int id, const QVariant& putAccn) {
        auto u = on(conn, QStringLiteral("update reserve\r\n   set book_id = :book\r\n     , sort_no = :sort") +
                              (putAccn.isValid() ? QStringLiteral("\r\n     , put_accn = :accn") : QString()) +
                              QStringLiteral("\r\n     , updtime = current_timestamp\r\n where lib_id = :lib"
                                             "\r\n   and id = :id"));
        u->bind(QStringLiteral("book"), newBookId);
        u->bind(QStringLiteral("sort"), ++counter);
        if (putAccn.isValid()) u->bind(QStringLiteral("accn"), putAccn);
        u->bind(QStringLiteral("lib"), lib);
        u->bind(QStringLiteral("id"), id);
        u->exec();
    };

    // Must be read before the first place call, which overwrites the book_id it compares.
    const bool result = !read(QStringLiteral("\r\n   and book_id <> :first"))->eof();

    auto holders = read(QStringLiteral("\r\n   and user_id is not null \r\n   and put_accn is not null "));
    for (; !holders->eof(); holders->next())
        place(holders->str(QStringLiteral("lib_id")), holders->i32(QStringLiteral("id")), QVariant());

    QVector<TToriokiOnlyList> shelf;
    auto shelfRows = read(QStringLiteral("\r\n   and user_id is null \r\n   and put_accn is not null "));
    for (; !shelfRows->eof(); shelfRows->next())
        shelf.push_back({shelfRows->str(QStringLiteral("lib_id")), shelfRows->i32(QStringLiteral("id")),
                         shelfRows->str(QStringLiteral("put_accn"))});

    // An entry that names a copy adds nobody here, since its put_accn test cannot hold for a row
    // without one.
    auto waiting = read(QStringLiteral("\r\n   and put_accn is null "));
    for (int n = 0; !waiting->eof(); waiting->next(), ++n) {
        QVariant copy;
        if (n < shelf.size()) {
            copy = shelf[n].put_accn;
            // The emptied put_accn tells the last loop that this copy has a new holder and its
            // shelf row can go.
            shelf[n].put_accn.clear();
        }
        place(waiting->str(QStringLiteral("lib_id")), waiting->i32(QStringLiteral("id")), copy);
    }

    for (const TToriokiOnlyList& s : shelf) {
        if (!s.put_accn.isEmpty()) {
            place(s.lib_id, s.id, QVariant());
            continue;
        }
        auto d = on(conn, QStringLiteral("delete from reserve\r\n where lib_id = :lib\r\n   and id = :id"));
        d->bind(QStringLiteral("lib"), s.lib_id);
        d->bind(QStringLiteral("id"), s.id);
        d->exec();
    }

    // Cancelled rows of the listed records are deleted, not moved. The rows placed above are
    // valid, so this cannot touch them even when the new record is itself in the list.
    auto cancelled = on(conn, QStringLiteral("delete from reserve\r\n where lib_id = :lib\r\n   and (") + cond +
                                  QStringLiteral(")\r\n   and valid_flg = 0 "));
    cancelled->bind(QStringLiteral("lib"), pstrLibCode);
    bindList(*cancelled, list);
    cancelled->exec();
    unit.commit();
    return result;
}

}  // namespace bokla
