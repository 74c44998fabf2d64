/*
 * Places reservations on book records, reads a record's waiting queue and swaps neighbours in it,
 * working on the reserve table of the current library. fCheckReserve resolves the typed user and
 * tests the limits on the main connection without a lock; fReserve takes the user id so found,
 * repeats the test under the lock and writes. It either hands the user a waiting row whose copy is
 * already put aside or adds a row with the next queue number. cfMoveReserve takes the same lock
 * and relies on the order cfReserveQueue returns. The remaining functions are reads of counts,
 * operator settings and rights.
 */
#include "search/ReserveEntry.h"

#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncReserve.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Prepares a statement with :lib bound to the current library but does not run it; the caller
// binds the rest and opens or executes. The text passed in must therefore name :lib.
QueryPtr on(db::Connection& conn, const QString& sql) {
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    return q;
}

// A user's reservation is open while it is dated, not yet turned into a loan and valid. The text
// starts with "and" and its columns carry no alias, so it can only follow an existing where
// condition in a query level that reads reserve alone.
const QString kOpenUserReserve =
    QStringLiteral("\r\n   and reserve_date is not null\r\n   and rental_date is null\r\n   and valid_flg = 1");

// The duplicate test comes first, so a user who is also at the limit is told that the book is
// already reserved. userId is compared directly with the stored columns and must already be in
// their form.
TReserveRefusal limitRefusal(db::Connection& conn, int bookId, const QString& userId) {
    auto own = on(conn, QStringLiteral("select count(*) from reserve\r\n where lib_id = :lib\r\n   and book_id = :book"
                                       "\r\n   and user_id = :uid") +
                            kOpenUserReserve);
    own->bind(QStringLiteral("book"), bookId);
    own->bind(QStringLiteral("uid"), userId);
    own->open();
    if (own->value(0).toInt() > 0) return TReserveRefusal::AlreadyReserved;
    auto limit = on(
        conn,
        QStringLiteral("select l.reserve_cnt,\r\n       (select count(*) from reserve"
                       "\r\n         where lib_id = :lib\r\n           and user_id = :uid") +
            kOpenUserReserve +
            QStringLiteral(
                ") as open_cnt"
                "\r\n  from m_user u\r\n  join m_use_limit l on l.lib_id = u.lib_id and l.kind_user_id = u.kind_user1_id"
                "\r\n where u.lib_id = :lib\r\n   and u.id = :uid"));
    limit->bind(QStringLiteral("uid"), userId);
    limit->open();
    // No row means that the user is missing or his user kind has no m_use_limit row, and a null
    // count sets no limit; all of these pass. An unknown user is therefore not refused here but by
    // the row counts of the writes in fReserve.
    if (limit->eof() || limit->isNull(QStringLiteral("reserve_cnt"))) return TReserveRefusal::None;
    // open_cnt does not include the reservation being asked for, hence the + 1. With a limit of 3,
    // two open ones pass (3 < 3 is false) and three are refused (3 < 4); a limit of 0 refuses the
    // first.
    if (limit->i32(QStringLiteral("reserve_cnt")) < limit->i32(QStringLiteral("open_cnt")) + 1)
        return TReserveRefusal::OverLimit;
    return TReserveRefusal::None;
}

}  // namespace

QString cfReserveRefusalText(TReserveRefusal r) {
    switch (r) {
    case TReserveRefusal::NoUser:
        return QStringLiteral("利用者が存在しません。");
    case TReserveRefusal::AlreadyReserved:
        return QStringLiteral("既に予約済みの本です。");
    case TReserveRefusal::OverLimit:
        return QStringLiteral("予約総数が制限を越えているため予約できません。");
    case TReserveRefusal::NoCopy:
        return QStringLiteral("この本には予約できる蔵書がありません。");
    case TReserveRefusal::None:
        break;
    }
    return QString();
}

// The answer can be outdated by the time of writing, as nothing is locked here. userId is filled
// even when a limit refuses, and left unset for NoUser.
TReserveCheck fCheckReserve(int bookId, const QString& userId) {
    TReserveCheck c;
    QString stored;
    if (userId.isEmpty() || !cfChkUserId(userId, stored)) {
        c.refusal = TReserveRefusal::NoUser;
        return c;
    }
    c.userId = stored;
    c.refusal = limitRefusal(*pconMain, bookId, stored);
    return c;
}

// Each refusal returns before the commit, and reserveId is set only after it, so a caller sees an
// id only for a row that was written. userId must be the stored form that fCheckReserve gives
// back.
TReserveWrite fReserve(db::Connection& conn, int bookId, const QString& userId) {
    TReserveWrite w;
    TWorkUnit unit(conn);
    // Taken before the limit test and before the id and queue number are read, so that another
    // writer using this lock cannot change what they found before the row is written.
    cpLockReserveIds(conn);
    w.refusal = limitRefusal(conn, bookId, userId);
    if (w.refusal != TReserveRefusal::None) return w;

    const TReserveSnapshotColumns cols = cfReserveSnapshotColumns(conn);
    QStringList userSet, userTarget, userSource, copyTarget, copySource;
    // A snapshot column c of the user is written to u_c from u.c, and one of the copy to l_c from
    // l.c. Target and source are appended in the same step because the insert pairs them by
    // position. The statements put commas around the joined lists, so neither may be empty.
    for (const QString& c : cols.user) {
        userSet << db::quoteIdent(QStringLiteral("u_") + c) + QStringLiteral(" = u.") + db::quoteIdent(c);
        userTarget << db::quoteIdent(QStringLiteral("u_") + c);
        userSource << QStringLiteral("u.") + db::quoteIdent(c);
    }
    for (const QString& c : cols.copy) {
        copyTarget << db::quoteIdent(QStringLiteral("l_") + c);
        copySource << QStringLiteral("l.") + db::quoteIdent(c);
    }
    const QString uid2 = cfCryptStr(userId, cfUserIdCryptKey(), true);

    // A copy already on the hold shelf with nobody to collect it: the user takes that row,
    // its queue number and its copy.
    auto held = on(conn, QStringLiteral("select id from reserve\r\n where lib_id = :lib\r\n   and book_id = :book"
                                        "\r\n   and rental_date is null\r\n   and valid_flg = 1"
                                        "\r\n   and coalesce(user_id, '') = ''\r\n   and put_accn is not null"
                                        "\r\n order by sort_no\r\n limit 1"));
    held->bind(QStringLiteral("book"), bookId);
    held->open();
    // Of several such rows the one with the lowest queue number was chosen. Its sort_no and
    // put_accn are left out of the update, which is how the user inherits both.
    if (!held->eof()) {
        const int id = held->i32(QStringLiteral("id"));
        auto upd = on(conn, QStringLiteral("update reserve\r\n   set user_id = u.id, reserve_date = now(), ") +
                                userSet.join(QStringLiteral(", ")) +
                                QStringLiteral(", user_id_2 = :uid2, updtime = now()\r\n  from m_user u"
                                               "\r\n where u.lib_id = :lib\r\n   and u.id = :uid"
                                               "\r\n   and reserve.lib_id = :lib\r\n   and reserve.id = :id"));
        upd->bind(QStringLiteral("uid"), userId);
        upd->bind(QStringLiteral("uid2"), uid2);
        upd->bind(QStringLiteral("id"), id);
        // The update is joined to m_user, so no changed row means that the user does not exist in
        // this library.
        if (upd->exec() == 0) {
            w.refusal = TReserveRefusal::NoUser;
            return w;
        }
        unit.commit();
        w.reserveId = id;
        w.heldCopyTaken = true;
        return w;
    }

    auto copy =
        on(conn, QStringLiteral("select min(accn) from book_local\r\n where lib_id = :lib\r\n   and book_id = :book"
                                "\r\n   and valid_flg = 1"));
    copy->bind(QStringLiteral("book"), bookId);
    copy->open();
    // An aggregate returns one row even when nothing matches, so a record without a valid copy
    // shows as a null value and not as an empty result.
    if (copy->value(0).isNull()) {
        w.refusal = TReserveRefusal::NoCopy;
        return w;
    }
    const QString accn = copy->value(0).toString();
    // fGetTableMaxId + 1 of the library's ids and of the record's queue numbers
    const int id = cfNextReserveId(conn);
    // Rows already taken up by a loan keep their numbers: the new one comes after them.
    const int sortNo = cfNextReserveSortNo(conn, bookId);
    // The copy with the smallest accn only supplies the l_ columns; put_accn is not among the
    // fixed columns, so the reservation is for the record and not for that copy. The column list
    // and the select list must stay in the same order.
    auto ins = on(
        conn, QStringLiteral("insert into reserve (lib_id, id, book_id, user_id, reserve_date, sort_no, ") +
                  copyTarget.join(QStringLiteral(", ")) + QStringLiteral(", ") + userTarget.join(QStringLiteral(", ")) +
                  QStringLiteral(", user_id_2, valid_flg, instime, updtime)"
                                 "\r\nselect :lib, :id, :book, u.id, now(), :sort, ") +
                  copySource.join(QStringLiteral(", ")) + QStringLiteral(", ") + userSource.join(QStringLiteral(", ")) +
                  QStringLiteral(", :uid2, 1, now(), now()"
                                 "\r\n  from book_local l\r\n  join m_user u on u.lib_id = :lib and u.id = :uid"
                                 "\r\n where l.lib_id = :lib\r\n   and l.accn = :accn"));
    ins->bind(QStringLiteral("id"), id);
    ins->bind(QStringLiteral("book"), bookId);
    ins->bind(QStringLiteral("sort"), sortNo);
    ins->bind(QStringLiteral("uid"), userId);
    ins->bind(QStringLiteral("uid2"), uid2);
    ins->bind(QStringLiteral("accn"), accn);
    // The copy was found just before, so an insert of no rows is taken to mean that the join found
    // no user.
    if (ins->exec() == 0) {
        w.refusal = TReserveRefusal::NoUser;
        return w;
    }
    unit.commit();
    w.reserveId = id;
    return w;
}

// The left join keeps rows without a reserver, which come back with an empty name. With hideNames
// the names are not even read from the database. The id settles the order of equal queue numbers.
QVector<TReserveQueueRow> cfReserveQueue(int bookId, bool hideNames) {
    auto q =
        on(*pconMain,
           QStringLiteral("select r.id, r.sort_no, r.user_id, ") +
               (hideNames ? QStringLiteral("''") : QStringLiteral("coalesce(u.user_name, '')")) +
               QStringLiteral(" as user_name, r.reserve_date, r.put_accn"
                              "\r\n  from reserve r\r\n  left join m_user u on u.lib_id = r.lib_id and u.id = r.user_id"
                              "\r\n where r.lib_id = :lib\r\n   and r.book_id = :book\r\n   and r.rental_date is null"
                              "\r\n   and r.valid_flg = 1\r\n order by r.sort_no, r.id"));
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    QVector<TReserveQueueRow> rows;
    for (; !q->eof(); q->next()) {
        TReserveQueueRow r;
        r.id = q->i32(QStringLiteral("id"));
        r.sort_no = q->i32(QStringLiteral("sort_no"));
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        const QVariant d = q->value(QStringLiteral("reserve_date"));
        if (!d.isNull()) r.reserve_date = cfDateTimeStr(d.toDateTime());
        r.put_accn = q->str(QStringLiteral("put_accn"));
        if (!r.put_accn.isEmpty()) r.put_status = QStringLiteral("取置中");
        rows.push_back(r);
    }
    return rows;
}

// The inner join drops rows without a reserver: a queue of three rows, one of them a held copy
// with no user, counts as two at most.
int cfReserveUserCount(int bookId) {
    auto q = on(*pconMain, QStringLiteral("select count(*) as yoyaku_cnt\r\n  from reserve r"
                                          "\r\n  join m_user u on u.lib_id = r.lib_id and u.id = r.user_id"
                                          "\r\n where r.lib_id = :lib\r\n   and r.book_id = :book"
                                          "\r\n   and r.reserve_date is not null\r\n   and r.rental_date is null"
                                          "\r\n   and r.valid_flg = 1"));
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    return q->value(0).toInt();
}

// Counts the running loans over all valid copies of the record, each loan once however many rows
// the join yields.
int cfRecordRentalCount(int bookId) {
    auto q = on(*pconMain, QStringLiteral("select count(distinct rental.id) as cnt\r\n  from rental"
                                          "\r\n  join book_local on book_local.lib_id = rental.lib_id"
                                          " and book_local.accn = rental.accn"
                                          "\r\n where rental.valid_flg = 1\r\n   and book_local.valid_flg = 1"
                                          "\r\n   and rental.lib_id = :lib\r\n   and book_local.book_id = :book"
                                          "\r\n   and rental.return_date is null"));
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    return q->value(0).toInt();
}

// A missing operator row, a null column and a failed query all give nullopt, and only the failure
// is logged. The column name becomes part of the statement because an identifier cannot be a bound
// value.
std::optional<int> cfOperatorSetting(const char* column) {
    try {
        // The column is the caller's own fixed name.
        auto q = on(
            *pconMain,
            QStringLiteral("select %1 from m_authoperate where lib_id = :lib and id = :op").arg(QLatin1String(column)));
        q->bind(QStringLiteral("op"), precAuthoperate.id);
        q->open();
        if (q->eof() || q->value(0).isNull()) return std::nullopt;
        return q->value(0).toInt();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return std::nullopt;
    }
}

bool cfReserveManageRight() {
    // The operator is looked up in its own library: a right row alone grants nothing.
    auto q = on(*pconMain, QStringLiteral("select coalesce(o.valid_flg, 0) as valid_flg\r\n  from m_opemenu o"
                                          "\r\n  join m_authoperate a on a.id = o.authoperate_id"
                                          "\r\n where a.lib_id = :lib\r\n   and a.id = :op"
                                          "\r\n   and o.menudiv_id = 4\r\n   and o.menu_id = 3"));
    q->bind(QStringLiteral("op"), precAuthoperate.id);
    q->open();
    // No row, a null flag or a value other than 1 denies the right. A failed query is not caught
    // here, unlike in cfOperatorSetting, and reaches the caller.
    return !q->eof() && q->i32(QStringLiteral("valid_flg")) == 1;
}

// Swaps the row with its neighbour in the queue, exchanging both queue number and held copy. If A
// has number 4 with a copy put aside and B has 7 without one, moving A down gives A 7 and no copy,
// and B 4 with the copy. Gaps between numbers do not matter.
bool cfMoveReserve(int bookId, int reserveId, bool up) {
    db::Transaction t(*pconMain);
    cpLockReserveIds(*pconMain);
    const QVector<TReserveQueueRow> queue = cfReserveQueue(bookId, true);
    int i = 0;
    while (i < queue.size() && queue[i].id != reserveId) ++i;
    const int j = up ? i - 1 : i + 1;
    // An id not in the queue leaves i at the queue's size. That must be tested by itself: moving
    // up in a queue of three, i is 3 and j would be 2, a valid index.
    if (i >= queue.size() || j < 0 || j >= queue.size()) return false;
    // A hold without reserver keeps its place: nobody passes it.
    if (queue[i].user_id.isEmpty() || queue[j].user_id.isEmpty()) return false;
    auto upd = on(*pconMain, QStringLiteral("update reserve set sort_no = :sort, put_accn = :accn"
                                            "\r\n where lib_id = :lib\r\n   and id = :id"));
    auto swapTo = [&](const TReserveQueueRow& row, const TReserveQueueRow& place) {
        upd->bind(QStringLiteral("sort"), place.sort_no);
        // An empty copy number goes back as null, because fReserve recognises a held copy by
        // put_accn being not null.
        upd->bind(QStringLiteral("accn"),
                  place.put_accn.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(place.put_accn));
        upd->bind(QStringLiteral("id"), row.id);
        upd->exec();
    };
    // Both calls take their values from the queue read before the first update, so the second
    // still sees the old place of the first row.
    swapTo(queue[i], queue[j]);
    swapTo(queue[j], queue[i]);
    t.commit();
    return true;
}

}  // namespace bokla
