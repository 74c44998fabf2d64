/*
 * Fills, reads and changes tmp_reserve_kanri_list, a work table of open reservations kept per
 * library and client, and keeps it in step with the reserve table as copies go onto and off the
 * hold shelf. fInsertFindDataToTmpTable comes first: the list readers, the list counts and the
 * clearing of all holds work on the rows it left. The shelf changes run in a TWorkUnit under the
 * reservation lock and commit at the end, so an early return commits nothing. List mode 2 stands
 * for holds without a user, which have no queue place to go back to once their copy is released.
 */
#include "search/ReserveShelf.h"

#include "foundation/Func.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/FuncReserve.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Prepares a query without running it. Library and client key are bound here if the text names
// them, so callers bind only their own parameters.
std::unique_ptr<db::Query> shelfOn(db::Connection& conn, const QString& sql) {
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(sql);
    if (q->hasParameter(QStringLiteral("lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
    if (q->hasParameter(QStringLiteral("ck"))) q->bind(QStringLiteral("ck"), cfGetClientKey());
    return q;
}

// An empty text becomes a null that still has the string type, so the column is cleared to NULL
// instead of storing ''.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }

// Grade, class and attendance number; a missing part leaves the others standing.
const QString kNenKumiBan = QStringLiteral(
    "coalesce(g.grade_name, '') || coalesce(c.class_name || '組', '') || coalesce(tmp.attend_no || '番', '')");
// Supplies the aliases g and c that kNenKumiBan needs, and expects the work table as tmp. Outer
// joins keep a row whose grade or class is missing. Joining NULL to a suffix gives NULL, so the
// suffix goes too: class 2 and number 15 without a grade read "2組15番".
const QString kGradeClassJoins =
    QStringLiteral("\r\n  LEFT JOIN m_grade g ON g.lib_id = tmp.lib_id AND g.id = tmp.grade_id"
                   "\r\n  LEFT JOIN m_class c ON c.lib_id = tmp.lib_id AND c.id = tmp.class_id");
// Open reservations with a user, per title: the number of people waiting for it.
const QString kWaitingPerTitle =
    QStringLiteral("\r\n INNER JOIN (SELECT lib_id, book_id, count(*) AS sort_max FROM reserve"
                   " WHERE lib_id = :lib AND user_id IS NOT NULL AND rental_date IS NULL AND valid_flg = 1"
                   " GROUP BY lib_id, book_id) cnt ON cnt.lib_id = tmp.lib_id AND cnt.book_id = tmp.book_id");
// Extractions of several clients share the one table, so a query on it without both keys would mix
// in another workstation's list.
const QString kOwnRows = QStringLiteral("tmp.lib_id = :lib AND tmp.client_key = :ck");

// Changes the list only; the caller updates reserve itself. For a reservation that is not listed,
// it matches no row and does nothing.
void setListStatus(db::Connection& conn, int reserveId, int status) {
    auto q = shelfOn(conn, QStringLiteral("UPDATE tmp_reserve_kanri_list SET reserve_status = :st"
                                          " WHERE lib_id = :lib AND client_key = :ck AND reserve_id = :id"));
    q->bind(QStringLiteral("st"), status);
    q->bind(QStringLiteral("id"), reserveId);
    q->exec();
}

// The remaining rows keep their rowid, so gaps stay in the numbering until the next extraction.
void dropListRow(db::Connection& conn, int reserveId) {
    auto q = shelfOn(conn, QStringLiteral("DELETE FROM tmp_reserve_kanri_list"
                                          " WHERE lib_id = :lib AND client_key = :ck AND reserve_id = :id"));
    q->bind(QStringLiteral("id"), reserveId);
    q->exec();
}

// Tells whether the operator's current list contains the reservation, which decides whether a
// notice has to name the user.
bool listed(db::Connection& conn, int reserveId) {
    auto q = shelfOn(conn, QStringLiteral("SELECT count(*) FROM tmp_reserve_kanri_list"
                                          " WHERE lib_id = :lib AND client_key = :ck AND reserve_id = :id"));
    q->bind(QStringLiteral("id"), reserveId);
    q->open();
    return q->value(0).toInt() > 0;
}

// The statement must name :accn and return a single count.
int countOf(db::Connection& conn, const QString& sql, const QString& accn) {
    auto q = shelfOn(conn, sql);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return q->value(0).toInt();
}

// Takes the copy away but leaves the reservation open with its sort_no, so the user keeps the
// place in the queue. The conditions leave a reservation that has been lent or cancelled
// untouched.
void freeCopy(db::Connection& conn, int reserveId) {
    auto q =
        shelfOn(conn, QStringLiteral("UPDATE reserve SET put_accn = NULL, updtime = current_timestamp"
                                     " WHERE lib_id = :lib AND id = :id AND rental_date IS NULL AND valid_flg = 1"));
    q->bind(QStringLiteral("id"), reserveId);
    q->exec();
}

// Removes the record itself along with its list row, unlike fCancelReservation, which keeps it
// with valid_flg 0. Used for holds without a user.
void deleteReservation(db::Connection& conn, int reserveId) {
    auto q =
        shelfOn(conn, QStringLiteral("DELETE FROM reserve"
                                     " WHERE lib_id = :lib AND id = :id AND rental_date IS NULL AND valid_flg = 1"));
    q->bind(QStringLiteral("id"), reserveId);
    q->exec();
    dropListRow(conn, reserveId);
}

// The grade text is used as it stands and 組 follows the class: "3年", "2" and "105" give "3年2組 利用者
// 105".
QString userPlace(const QString& grade, const QString& cls, const QString& user) {
    return grade + cls + QStringLiteral("組 利用者 ") + user;
}

}  // namespace

int fInsertFindDataToTmpTable(db::Connection& conn, const TReserveListCond& c) {
    const QString columns = QStringLiteral(
        "INSERT INTO tmp_reserve_kanri_list (lib_id, client_key, rowid, reserve_id, sort_no, svno, book_id, title1,"
        " user_id, user_name, grade_id, class_id, spclass_id, attend_no, reserve_status, reserve_date)");
    // The window runs after the WHERE, so this numbers a title's rows within this extraction and
    // not within the whole queue. If a class filter leaves the reservations with sort_no 4 and 7,
    // they are listed as 1 and 2.
    const QString sortNo =
        QStringLiteral("ROW_NUMBER() OVER (PARTITION BY book.jpno ORDER BY book.jpno, reserve.sort_no, reserve.id)");
    QString sql;
    // These rows have no user, so the user columns are filled with NULL and every row gets status
    // 1. The casts give the bare NULLs the types of their columns.
    if (c.mode == 2) {
        sql =
            columns +
            QStringLiteral("\r\nSELECT :lib, :ck, ROW_NUMBER() OVER (ORDER BY book.jpno, reserve.sort_no, reserve.id),"
                           " reserve.id, ") +
            sortNo +
            QStringLiteral(", book.jpno, reserve.book_id, book.title1, NULL, NULL, NULL, NULL, NULL,"
                           " CAST(NULL AS smallint), 1, CAST(NULL AS timestamp)"
                           "\r\n  FROM reserve LEFT JOIN book ON book.book_id = reserve.book_id"
                           "\r\n WHERE reserve.lib_id = :lib AND reserve.valid_flg = 1 AND reserve.rental_date IS NULL"
                           " AND reserve.user_id IS NULL");
    } else {
        // Goes in front of title and queue order when rowid is numbered. The readers of the grid
        // and of the printed lists sort by rowid, so this alone sets their order; the page breaks
        // by class rely on equal classes standing together.
        QString order;
        if (c.mode == 1)
            order = QStringLiteral("m_user.spclass_id, m_user.grade_id, m_user.class_id, m_user.attend_no, ");
        else if (c.nenKumiJyun)
            order = QStringLiteral("m_user.grade_id, m_user.class_id, m_user.attend_no, ");
        QString where;
        // An empty grade or class sets no limit, so with both empty all users' open reservations
        // are taken. By class name, an empty id takes users of any special class but leaves out
        // those without one.
        if (c.mode == 0) {
            if (!c.gradeId.isEmpty()) where += QStringLiteral(" AND m_user.grade_id = :grade");
            if (!c.classId.isEmpty()) where += QStringLiteral(" AND m_user.class_id = :cls");
        } else {
            where = c.spclassId.isEmpty() ? QStringLiteral(" AND m_user.spclass_id IS NOT NULL")
                                          : QStringLiteral(" AND m_user.spclass_id = :sp");
        }
        // The inner join to m_user keeps holds without a user out of these modes. With hideNames
        // an empty text is stored, so the name does not reach the work table at all.
        sql = columns + QStringLiteral("\r\nSELECT :lib, :ck, ROW_NUMBER() OVER (ORDER BY ") + order +
              QStringLiteral("book.jpno, reserve.sort_no, reserve.id), reserve.id, ") + sortNo +
              QStringLiteral(", book.jpno, reserve.book_id, book.title1, m_user.id, ") +
              (c.hideNames ? QStringLiteral("''") : QStringLiteral("m_user.user_name")) +
              QStringLiteral(
                  ", m_user.grade_id, m_user.class_id, m_user.spclass_id, m_user.attend_no,"
                  " CASE WHEN reserve.put_accn IS NULL THEN 0 ELSE 1 END, reserve.reserve_date"
                  "\r\n  FROM reserve LEFT JOIN book ON book.book_id = reserve.book_id"
                  "\r\n INNER JOIN m_user ON m_user.lib_id = reserve.lib_id AND m_user.id = reserve.user_id"
                  "\r\n WHERE reserve.lib_id = :lib AND reserve.valid_flg = 1 AND reserve.rental_date IS NULL") +
              where;
    }
    // Clearing and filling belong to one unit, so a failed insert does not leave the client with
    // an emptied list.
    TWorkUnit unit(conn);
    shelfOn(conn, QStringLiteral("DELETE FROM tmp_reserve_kanri_list WHERE lib_id = :lib AND client_key = :ck"))
        ->exec();
    auto ins = shelfOn(conn, sql);
    // Each condition is in the text only when its filter was chosen, and a parameter the text
    // lacks must not be bound.
    if (ins->hasParameter(QStringLiteral("grade"))) ins->bind(QStringLiteral("grade"), c.gradeId);
    if (ins->hasParameter(QStringLiteral("cls"))) ins->bind(QStringLiteral("cls"), c.classId);
    if (ins->hasParameter(QStringLiteral("sp"))) ins->bind(QStringLiteral("sp"), c.spclassId);
    const int n = int(ins->exec());
    unit.commit();
    return n;
}

// Status comes from the work table but put_accn from the live reservation. With the outer join, a
// row whose reservation has been deleted since stays in the list with no copy number.
QVector<TReserveKanriRow> cfReadReserveKanriList(db::Connection& conn, int mode, bool hideNames) {
    auto q = shelfOn(
        conn, QStringLiteral("SELECT tmp.rowid, tmp.reserve_id, tmp.sort_no, tmp.svno, tmp.title1, tmp.user_id, ") +
                  (hideNames ? QStringLiteral("''") : QStringLiteral("tmp.user_name")) +
                  QStringLiteral(" AS user_name, ") + kNenKumiBan +
                  QStringLiteral(" AS nen_kumi_ban, tmp.reserve_status, tmp.reserve_date, tmp.book_id,"
                                 " r.put_accn\r\n  FROM tmp_reserve_kanri_list tmp") +
                  kGradeClassJoins +
                  QStringLiteral("\r\n  LEFT JOIN reserve r ON r.lib_id = tmp.lib_id AND r.id = tmp.reserve_id"
                                 "\r\n WHERE ") +
                  kOwnRows + QStringLiteral("\r\n ORDER BY tmp.rowid"));
    q->open();
    QVector<TReserveKanriRow> rows;
    for (; !q->eof(); q->next()) {
        TReserveKanriRow r;
        r.rowid = q->i32(QStringLiteral("rowid"));
        r.reserve_id = q->i32(QStringLiteral("reserve_id"));
        r.sort_no = q->i32(QStringLiteral("sort_no"));
        r.svno = q->str(QStringLiteral("svno"));
        r.title1 = q->str(QStringLiteral("title1"));
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        r.nen_kumi_ban = q->str(QStringLiteral("nen_kumi_ban"));
        r.reserve_status = q->i32(QStringLiteral("reserve_status"));
        r.reserve_status_str = r.reserve_status == 0 ? QStringLiteral("予約中") : QStringLiteral("取置中");
        r.reserve_date = cfDateText(q->value(QStringLiteral("reserve_date")));
        r.book_id = q->i32(QStringLiteral("book_id"));
        // The conditional covers the whole "or": no cancel text in mode 2 or without a user. Such
        // a row can still be released through torikesi2, which goes by status alone.
        r.torikesi = mode == 2 || r.user_id.isEmpty() ? QString() : QStringLiteral("取消");
        r.torikesi2 = r.reserve_status == 0 ? QString() : QStringLiteral("取消");
        r.put_accn = q->str(QStringLiteral("put_accn"));
        rows << r;
    }
    return rows;
}

// A held row with a user counts in both r and h. With 3 waiting, 2 held for users and 1 held
// without, the result is r = 5, h = 3, n = 6. The coalesce turns the NULL sum of an empty list
// into 0.
TReserveCounts cfCountYoyakuTorioki(db::Connection& conn) {
    auto q = shelfOn(
        conn, QStringLiteral(
                  "SELECT coalesce(sum(CASE WHEN reserve_status = 0 OR (reserve_status = 1 AND user_id IS NOT NULL)"
                  " THEN 1 ELSE 0 END), 0) AS r, coalesce(sum(CASE WHEN reserve_status = 1 THEN 1 ELSE 0 END), 0) AS h,"
                  " count(*) AS n FROM tmp_reserve_kanri_list tmp WHERE ") +
                  kOwnRows);
    q->open();
    return {q->i32(QStringLiteral("r")), q->i32(QStringLiteral("h")), q->i32(QStringLiteral("n"))};
}

// Counts in reserve itself and not in the work table, so the figure does not depend on what was
// last extracted.
int cfCountReserveNoUser(db::Connection& conn) {
    auto q = shelfOn(conn, QStringLiteral("SELECT count(*) FROM reserve WHERE lib_id = :lib AND user_id IS NULL"
                                          " AND put_accn IS NOT NULL AND rental_date IS NULL AND valid_flg = 1"));
    q->open();
    return q->value(0).toInt();
}

TShelfOutcome fUpdateReserveStatus(db::Connection& conn, const QString& accn, int listMode) {
    TShelfOutcome out;
    TWorkUnit unit(conn);
    // Checked under the lock, so a second workstation scanning the same copy waits and is refused.
    cpLockReserveIds(conn);
    // The three refusals are tried in turn and the first that applies is reported: already held,
    // on loan, lent to another library. Each returns without a commit.
    if (countOf(conn,
                QStringLiteral("SELECT count(*) FROM reserve WHERE lib_id = :lib AND put_accn = :accn"
                               " AND rental_date IS NULL AND valid_flg = 1"),
                accn) > 0) {
        out.refusal << QStringLiteral("既に取置中になっている蔵書番号です。");
        return out;
    }
    // A loan is open while it has no return date, so a copy on the desk whose return was not
    // entered is refused; the second line tells the operator to enter it.
    if (countOf(conn,
                QStringLiteral("SELECT count(*) FROM rental WHERE lib_id = :lib AND accn = :accn"
                               " AND return_date IS NULL AND valid_flg = 1"),
                accn) > 0) {
        out.refusal << QStringLiteral("貸出中の本です。")
                    << QStringLiteral("返却されている場合は返却処理をしてください。");
        return out;
    }
    // An own copy in an open inter-library lending.
    if (countOf(conn,
                QStringLiteral("SELECT count(*) FROM book_local bl"
                               " JOIN ill_lend_book lb ON lb.accn = bl.accn JOIN ill_lend l ON l.id = lb.id"
                               " WHERE bl.lib_id = :lib AND bl.accn = :accn AND bl.ill_flg IN (1, 3)"
                               " AND l.len_status IN (0, 1, 2)"),
                accn) > 0) {
        out.refusal << QStringLiteral("他館に貸出をしている本です。")
                    << QStringLiteral("返却されている場合は返却処理をしてください。");
        return out;
    }
    auto copy = shelfOn(conn, QStringLiteral("SELECT book_id FROM book_local WHERE lib_id = :lib AND accn = :accn"));
    copy->bind(QStringLiteral("accn"), accn);
    copy->open();
    // An unknown copy number gives title 0 instead of stopping here; the later steps then run with
    // 0 and report through the number of rows written.
    const int bookId = copy->eof() ? 0 : copy->i32(QStringLiteral("book_id"));
    auto waiting = shelfOn(conn, QStringLiteral("SELECT count(*) FROM reserve WHERE lib_id = :lib AND book_id = :book"
                                                " AND rental_date IS NULL AND put_accn IS NULL AND valid_flg = 1"));
    waiting->bind(QStringLiteral("book"), bookId);
    waiting->open();
    // Has to be found out before the copy is assigned: afterwards the reservation that took it has
    // a put_accn and would no longer count as waiting.
    const bool somebody = waiting->value(0).toInt() > 0;

    db::Query q(conn);
    const int written = cfSetReservePutAccn(q, bookId, accn, -1, true, true);
    // Nothing was written, so the result carries a missing text in place of a refusal, and done is
    // not set.
    if (written == 0) {
        out.missing = somebody ? QStringLiteral("追加対象の予約データ") : QStringLiteral("取置の追加");
        return out;
    }
    out.notice = QStringLiteral("取置本の追加");
    // With nobody waiting the copy is held without a user. Only mode 2 shows such holds, so only
    // that list has to be built again.
    if (!somebody) {
        out.rebuild = listMode == 2;
    } else {
        // Reads back which reservation took the copy. It runs before the commit, on the same
        // connection, and so sees the assignment just made.
        auto got =
            shelfOn(conn, QStringLiteral("SELECT r.id, r.user_id, g.grade_name, c.class_name FROM reserve r"
                                         " LEFT JOIN m_user u ON u.lib_id = r.lib_id AND u.id = r.user_id"
                                         " LEFT JOIN m_grade g ON g.lib_id = r.lib_id AND g.id = u.grade_id"
                                         " LEFT JOIN m_class c ON c.lib_id = r.lib_id AND c.id = u.class_id"
                                         " WHERE r.lib_id = :lib AND r.book_id = :book AND r.put_accn = :accn"
                                         " AND r.rental_date IS NULL AND r.valid_flg = 1 ORDER BY r.sort_no LIMIT 1"));
        got->bind(QStringLiteral("book"), bookId);
        got->bind(QStringLiteral("accn"), accn);
        got->open();
        // When the reservation is outside the current list, the grid cannot show who the copy is
        // for, so the notice names the user.
        if (!got->eof() && !listed(conn, got->i32(QStringLiteral("id"))))
            out.notice = userPlace(got->str(QStringLiteral("grade_name")), got->str(QStringLiteral("class_name")),
                                   got->str(QStringLiteral("user_id"))) +
                         QStringLiteral(" に取置本の追加");
    }
    // done and the result line follow the commit, so they are set only for a change that has been
    // stored.
    unit.commit();
    out.done = true;
    out.resultLine =
        QStringLiteral("蔵書「") + accn +
        (somebody ? QStringLiteral("」を取置（予約）しました") : QStringLiteral("」を取置（予約なし）しました"));
    return out;
}

TShelfOutcome fUpdateReserveCancelStatus(db::Connection& conn, const QString& accn, int listMode) {
    TShelfOutcome out;
    TWorkUnit unit(conn);
    cpLockReserveIds(conn);
    auto held = shelfOn(
        conn, QStringLiteral("SELECT r.id, r.book_id, r.user_id, r.sort_no, g.grade_name, c.class_name FROM reserve r"
                             " LEFT JOIN m_user u ON u.lib_id = r.lib_id AND u.id = r.user_id"
                             " LEFT JOIN m_grade g ON g.lib_id = r.lib_id AND g.id = u.grade_id"
                             " LEFT JOIN m_class c ON c.lib_id = r.lib_id AND c.id = u.class_id"
                             " WHERE r.lib_id = :lib AND r.put_accn = :accn AND r.rental_date IS NULL"
                             " AND r.valid_flg = 1 ORDER BY r.sort_no LIMIT 1"));
    held->bind(QStringLiteral("accn"), accn);
    held->open();
    // A copy that no open reservation holds ends here, before anything is changed.
    if (held->eof()) {
        out.refusal << QStringLiteral("取置されていない本です。");
        return out;
    }
    const int id = held->i32(QStringLiteral("id"));
    const int bookId = held->i32(QStringLiteral("book_id"));
    const QString user = held->str(QStringLiteral("user_id"));
    const int sortNo = held->i32(QStringLiteral("sort_no"));
    // A hold without a user appears in the mode 2 list only, so the mode answers for it; a user's
    // reservation is looked up in the work table.
    const bool shown = user.isEmpty() ? listMode == 2 : listed(conn, id);
    // A user's reservation outlives its copy and goes back to waiting. A hold without a user
    // exists only for the copy, so it is deleted.
    if (!user.isEmpty()) {
        freeCopy(conn, id);
        if (shown) setListStatus(conn, id, 0);
        // The reservation stays open and takes the next held copy of its queue.
        db::Query q(conn);
        // The re-deal can move copies to other reservations of the title, whose rows then no
        // longer match the list, so it is built again even if this reservation was not shown.
        if (cfReorderReservePutAccn(q, bookId, sortNo, false) > 0) out.rebuild = true;
    } else {
        deleteReservation(conn, id);
    }
    unit.commit();
    out.done = true;
    // A shown reservation gets the short notice and a rebuild. One outside the list is named by
    // grade, class and user, since the operator cannot see it; a hold without a user has nobody to
    // name.
    if (shown) {
        out.notice = QStringLiteral("取置本の取消");
        out.rebuild = true;
    } else if (!user.isEmpty()) {
        out.notice = userPlace(held->str(QStringLiteral("grade_name")), held->str(QStringLiteral("class_name")), user) +
                     QStringLiteral(" の取置本の取消");
    } else {
        out.notice = QStringLiteral("取置本の取消");
    }
    out.resultLine = QStringLiteral("蔵書「") + accn + QStringLiteral("」取置を解除しました");
    return out;
}

// Releases one hold and passes the copy on. fCancelReservation also calls it, within its own unit,
// before it closes the reservation.
void fDeleteSelectToriokiData(db::Connection& conn, bool blnReserveCancel, int reserveId, int listMode) {
    TWorkUnit unit(conn);
    cpLockReserveIds(conn);
    auto r = shelfOn(conn,
                     QStringLiteral("SELECT put_accn, book_id, sort_no FROM reserve WHERE lib_id = :lib AND id = :id"));
    r->bind(QStringLiteral("id"), reserveId);
    r->open();
    // The reservation is gone, so there is nothing to release and nothing is committed.
    if (r->eof()) return;
    // Must be read before freeCopy clears it, or there would be no copy number to pass on.
    const QString putAccn = r->str(QStringLiteral("put_accn"));
    const int bookId = r->i32(QStringLiteral("book_id"));
    const int sortNo = r->i32(QStringLiteral("sort_no"));
    // Also runs for a reservation that is only waiting; it then finds put_accn already empty.
    freeCopy(conn, reserveId);
    setListStatus(conn, reserveId, 0);
    db::Query q(conn);
    // A plain release deals the title's copies again from this place. When the reservation itself
    // is being cancelled, it is still open at this point, so its copy is offered from the next
    // place on: for sort_no 2 the call gets 3. A reservation without a copy has nothing to offer.
    if (listMode == 2 || !blnReserveCancel)
        cfReorderReservePutAccn(q, bookId, sortNo, true);
    else if (!putAccn.isEmpty())
        cfSetReservePutAccn(q, bookId, putAccn, sortNo + 1, false, true);
    unit.commit();
}

void fCancelReservation(db::Connection& conn, int reserveId, int listMode) {
    // One unit: a failed cancel leaves the hold where it was.
    TWorkUnit unit(conn);
    // The release comes first, while the reservation is still valid: freeCopy touches only valid
    // reservations, and the copy has to be passed on from its place in the queue.
    fDeleteSelectToriokiData(conn, true, reserveId, listMode);
    // The record stays in the table with valid_flg 0, which takes it out of the queries here that
    // ask for open reservations.
    auto q = shelfOn(conn, QStringLiteral("UPDATE reserve SET valid_flg = 0, updtime = current_timestamp"
                                          " WHERE lib_id = :lib AND id = :id"));
    q->bind(QStringLiteral("id"), reserveId);
    q->exec();
    // The release above only set the row back to waiting; a cancelled reservation must leave the
    // list altogether.
    dropListRow(conn, reserveId);
    unit.commit();
}

// Looks for another open reservation of the same title further down the queue: one holding a copy
// if held is set, else a user still waiting. The comparison is strict, so the reservation never
// finds itself, and an unknown id gives false.
bool cfLaterReservation(db::Connection& conn, int reserveId, bool held) {
    auto q = shelfOn(conn, QStringLiteral("SELECT count(*) FROM reserve me JOIN reserve r ON r.lib_id = me.lib_id"
                                          " AND r.book_id = me.book_id AND r.sort_no > me.sort_no"
                                          " WHERE me.lib_id = :lib AND me.id = :id AND r.rental_date IS NULL"
                                          " AND r.valid_flg = 1 AND ") +
                               (held ? QStringLiteral("r.put_accn IS NOT NULL")
                                     : QStringLiteral("r.put_accn IS NULL AND r.user_id IS NOT NULL")));
    q->bind(QStringLiteral("id"), reserveId);
    q->open();
    return q->value(0).toInt() > 0;
}

int fDeleteToriokiAllData(db::Connection& conn, int listMode) {
    TWorkUnit unit(conn);
    cpLockReserveIds(conn);
    // The join to reserve skips listed holds that have been lent, cancelled or released since the
    // extraction. The order by title and position matters below, where the first row met for a
    // title is taken as its first hold.
    auto q =
        shelfOn(conn, QStringLiteral("SELECT tmp.reserve_id, tmp.book_id, tmp.sort_no FROM tmp_reserve_kanri_list tmp"
                                     " JOIN reserve r ON r.lib_id = tmp.lib_id AND r.id = tmp.reserve_id WHERE ") +
                          kOwnRows +
                          QStringLiteral(" AND tmp.reserve_status = 1 AND r.rental_date IS NULL AND r.valid_flg = 1"
                                         " AND r.put_accn IS NOT NULL ORDER BY tmp.book_id, tmp.sort_no"));
    q->open();
    // One per listed hold; the per-title list keeps each title's first listed hold.
    struct TReserveTorioki {
        int intId, intBook_id, intSortNo;
    };
    using TReserveToriokiBook = TReserveTorioki;
    // The holds are collected in full before the first write, since the loops below change the
    // same tables this query reads.
    QVector<TReserveTorioki> rows;
    for (; !q->eof(); q->next())
        rows.push_back({q->i32(QStringLiteral("reserve_id")), q->i32(QStringLiteral("book_id")),
                        q->i32(QStringLiteral("sort_no"))});
    // Nothing to release: the caller gets 0 and the unit ends without a commit.
    if (rows.isEmpty()) return 0;
    if (listMode == 2) {
        // Holds without a user are deleted, and no re-deal follows.
        for (const TReserveTorioki& h : rows) deleteReservation(conn, h.intId);
    } else {
        QVector<TReserveToriokiBook> titles;
        for (const TReserveTorioki& h : rows) {
            freeCopy(conn, h.intId);
            setListStatus(conn, h.intId, 0);
            // Keeps one entry per title. Holds of title 7 at positions 1 and 3 and of title 9 at
            // position 2 leave two entries, (7, 1) and (9, 2).
            if (std::none_of(titles.begin(), titles.end(),
                             [&](const TReserveToriokiBook& t) { return t.intBook_id == h.intBook_id; }))
                titles << h;
        }
        // From the list position of the title's first listed hold: announced to the
        // operator, the re-deal may reach reservations outside the list.
        db::Query redeal(conn);
        // Runs only after all listed holds are free. Dealing inside the first loop would hand out
        // copies that the loop then takes away again.
        for (const TReserveToriokiBook& t : titles) cfReorderReservePutAccn(redeal, t.intBook_id, t.intSortNo, true);
    }
    unit.commit();
    // The number of holds released, not of titles.
    return int(rows.size());
}

// Reads the held rows for the notices. The order keeps one user's books together, which the
// printing needs: it opens a new block or slot at each change of user_id. The library's two
// comments come with every row, and sort_max counts all open reservations of the title with a
// user, held ones included.
QVector<TOsiraseRow> cfReadOsiraseRows(db::Connection& conn) {
    auto q = shelfOn(
        conn, QStringLiteral("SELECT tmp.rowid, tmp.reserve_id, tmp.sort_no, cnt.sort_max, book.title1 AS title,"
                             " coalesce(book.vol, '') AS vol, tmp.user_id, tmp.user_name, ") +
                  kNenKumiBan +
                  QStringLiteral(" AS nen_kumi_ban, tmp.reserve_date, tmp.book_id, lib.rese_comment_up,"
                                 " lib.rese_comment_down\r\n  FROM tmp_reserve_kanri_list tmp") +
                  kGradeClassJoins + QStringLiteral("\r\n  LEFT JOIN book ON book.book_id = tmp.book_id") +
                  kWaitingPerTitle + QStringLiteral("\r\n INNER JOIN m_library lib ON lib.id = tmp.lib_id\r\n WHERE ") +
                  kOwnRows +
                  QStringLiteral(" AND tmp.reserve_status = 1\r\n ORDER BY nen_kumi_ban, tmp.user_id, tmp.rowid"));
    q->open();
    QVector<TOsiraseRow> rows;
    for (; !q->eof(); q->next()) {
        TOsiraseRow r;
        r.rowid = q->i32(QStringLiteral("rowid"));
        r.reserve_id = q->i32(QStringLiteral("reserve_id"));
        r.title = q->str(QStringLiteral("title"));
        r.vol = q->str(QStringLiteral("vol"));
        r.sort_max = q->i32(QStringLiteral("sort_max"));
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        r.nen_kumi_ban = q->str(QStringLiteral("nen_kumi_ban"));
        r.reserve_date = cfDateText(q->value(QStringLiteral("reserve_date")));
        r.comment_up = q->str(QStringLiteral("rese_comment_up"));
        r.comment_down = q->str(QStringLiteral("rese_comment_down"));
        rows << r;
    }
    return rows;
}

// A negative status means any status; the parameter is then absent from the text and must not be
// bound.
int cfCountListRows(db::Connection& conn, int status) {
    auto q = shelfOn(conn, QStringLiteral("SELECT count(*) FROM tmp_reserve_kanri_list tmp WHERE ") + kOwnRows +
                               (status >= 0 ? QStringLiteral(" AND tmp.reserve_status = :st") : QString()));
    if (status >= 0) q->bind(QStringLiteral("st"), status);
    q->open();
    return q->value(0).toInt();
}

// Gives two entries in every case, upper then lower, with empty texts if the library has no
// record.
QStringList cfGetOsiraseComment(db::Connection& conn) {
    auto q = shelfOn(conn, QStringLiteral("SELECT rese_comment_up, rese_comment_down FROM m_library WHERE id = :lib"));
    q->open();
    if (q->eof()) return {QString(), QString()};
    return {q->str(QStringLiteral("rese_comment_up")), q->str(QStringLiteral("rese_comment_down"))};
}

// Both comments are written each time, so an emptied field clears the stored text.
void fUpdateOsiraseComment(db::Connection& conn, const QString& up, const QString& down) {
    TWorkUnit unit(conn);
    auto q = shelfOn(
        conn, QStringLiteral("UPDATE m_library SET rese_comment_up = :up, rese_comment_down = :down WHERE id = :lib"));
    q->bind(QStringLiteral("up"), textOrNull(up));
    q->bind(QStringLiteral("down"), textOrNull(down));
    q->exec();
    unit.commit();
}

QVector<TItiranRow> cfReadItiranRows(db::Connection& conn, bool holdsOnly, bool hideNames) {
    // Three parts keep this at one line per listed reservation: the call number is taken from the
    // copy with the lowest number, w holds each title's first waiting position, and due picks the
    // open loan with the earliest return date. The LIMIT 1 in due matters: without it a title with
    // three copies on loan would print each reservation three times.
    auto q = shelfOn(
        conn,
        QStringLiteral("SELECT tmp.rowid, tmp.sort_no, tmp.user_id, ") +
            (hideNames ? QStringLiteral("''") : QStringLiteral("tmp.user_name")) +
            QStringLiteral(" AS user_name, tmp.reserve_status, tmp.reserve_date,"
                           " coalesce(g.id, '-1') AS grade_id, g.grade_name, coalesce(c.id, '-1') AS class_id,"
                           " c.class_name, coalesce(s.id, '-1') AS spclass_id, s.spclass_name,"
                           " coalesce(tmp.title1, '') || coalesce(book.vol, '') AS title, book.naiyou, book.note,"
                           " cnt.sort_max, w.min_sort_no, ") +
            kNenKumiBan +
            QStringLiteral(" AS nen_kumi_ban,"
                           " (SELECT trim(bl.askmarc_str) FROM book_local bl WHERE bl.lib_id = tmp.lib_id"
                           " AND bl.book_id = tmp.book_id ORDER BY bl.accn COLLATE \"C\" LIMIT 1) AS call_number,"
                           " due.accn AS due_accn, due.term_date"
                           "\r\n  FROM tmp_reserve_kanri_list tmp") +
            kGradeClassJoins +
            QStringLiteral("\r\n  LEFT JOIN m_spclass s ON s.lib_id = tmp.lib_id AND s.id = tmp.spclass_id"
                           "\r\n  LEFT JOIN book ON book.book_id = tmp.book_id") +
            kWaitingPerTitle +
            QStringLiteral("\r\n  LEFT JOIN (SELECT book_id, min(sort_no) AS min_sort_no FROM tmp_reserve_kanri_list"
                           " WHERE lib_id = :lib AND client_key = :ck AND reserve_status = 0 GROUP BY book_id) w"
                           " ON w.book_id = tmp.book_id"
                           "\r\n  LEFT JOIN LATERAL (SELECT bl.accn, rt.term_date FROM book_local bl"
                           " JOIN rental rt ON rt.lib_id = bl.lib_id AND rt.accn = bl.accn"
                           " WHERE bl.lib_id = tmp.lib_id AND bl.book_id = tmp.book_id"
                           " AND rt.return_date IS NULL AND rt.valid_flg = 1"
                           " ORDER BY rt.term_date, bl.accn COLLATE \"C\" LIMIT 1) due ON true"
                           "\r\n WHERE ") +
            kOwnRows + (holdsOnly ? QStringLiteral(" AND tmp.reserve_status = 1") : QString()) +
            QStringLiteral("\r\n ORDER BY tmp.rowid"));
    q->open();
    QVector<TItiranRow> rows;
    for (; !q->eof(); q->next()) {
        TItiranRow r;
        r.rowid = q->i32(QStringLiteral("rowid"));
        // Grade, class and special class are not set below, and the page breaks of the printed
        // lists compare them, so they are read here.
        cpReadPupilGroup(*q, r);
        r.title = q->str(QStringLiteral("title"));
        r.naiyou = q->str(QStringLiteral("naiyou"));
        r.note = q->str(QStringLiteral("note"));
        r.call_number = q->str(QStringLiteral("call_number"));
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        r.nen_kumi_ban = q->str(QStringLiteral("nen_kumi_ban"));
        r.reserve_date = cfDateText(q->value(QStringLiteral("reserve_date")));
        r.reserve_status =
            q->i32(QStringLiteral("reserve_status")) == 0 ? QStringLiteral("予約中") : QStringLiteral("取置中");
        r.sort_no = q->i32(QStringLiteral("sort_no"));
        r.sort_max = q->i32(QStringLiteral("sort_max"));
        // True for the first reservation of a title still waiting in this list. If position 1 is
        // held and 2 and 3 wait, the minimum is 2 and only that row qualifies. A title with nobody
        // waiting has no minimum, hence the test for NULL.
        r.first_waiting =
            !q->isNull(QStringLiteral("min_sort_no")) && q->i32(QStringLiteral("min_sort_no")) == r.sort_no;
        // Only the next in line is given the expected return, since the copy due back first would
        // go to that user. For the others due_accn stays empty, and the print tests it to decide
        // whether to fill the two cells.
        if (r.first_waiting && !q->isNull(QStringLiteral("due_accn"))) {
            r.due_date = cfDateText(q->value(QStringLiteral("term_date")));
            r.due_accn = q->str(QStringLiteral("due_accn"));
        }
        rows << r;
    }
    return rows;
}

}  // namespace bokla
