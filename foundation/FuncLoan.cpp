/*
 * Records loans and answers the questions around them: whether a copy can be lent, what a scanned
 * code means, what state copies are in, how many copies and users there are, and which limits
 * apply. Statements are put together from fixed texts with bound values, and some conditions are
 * also offered as SQL fragments so that a larger statement can carry them. A loan is written by
 * cfInsertRental, which fits the caller's guard and extra reads into a cached insert and tries
 * again when the loan id is taken. Use limits come from a query row or from JSON, and both ways
 * end in one reader. Most lookups are for the library in pstrLibCode, which must be set first.
 */
#include "foundation/FuncLoan.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <QRegularExpression>
#include <iterator>
#include <optional>
#include <vector>

#include "foundation/Barcode.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

// Values are bound; only fixed names of the program go into the text, and those are checked.
QString checkedColumn(const QString& column) {
    // A dot is allowed so that a name may carry a table alias, as in "a.book_id". A leading digit,
    // a blank or a quote is refused with an exception before the name reaches the statement.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (!re.match(column).hasMatch())
        throw db::DbError(QStringLiteral("42602"), QStringLiteral("invalid column name: ") + column);
    return column;
}

QueryPtr query(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    return q;
}

// The column each loan value fills, with the type the database converts the text to.
struct InfoColumn {
    // A pointer to member lets one loop test, name and bind the loan values without a branch for
    // each.
    QString TRentalInfo::*field;
    const char* column;
    const char* type;
};
// The position in this table is also the bit number in the cache key of rentalInsertSql, and the
// bit after the last row marks holdUser. A value of TRentalInfo without a row here is not written
// to the loan. The names go into the statement unchecked, so they must stay fixed program text.
const InfoColumn kInfoColumns[] = {
    {&TRentalInfo::rentaldate, "rental_date", "date"},
    {&TRentalInfo::rentaltime, "rental_time", "varchar"},
    {&TRentalInfo::termdate, "term_date", "date"},
    {&TRentalInfo::returndate, "return_date", "date"},
    {&TRentalInfo::editdate, "edit_date", "date"},
    {&TRentalInfo::rental_cond, "rental_cond", "varchar"},
    {&TRentalInfo::return_cond, "return_cond", "varchar"},
    {&TRentalInfo::extendcnt, "extend_cnt", "integer"},
    {&TRentalInfo::ren_possess_id, "ren_possess_id", "varchar"},
    {&TRentalInfo::ret_possess_id, "ret_possess_id", "varchar"},
    {&TRentalInfo::returntime, "return_time", "varchar"},
    {&TRentalInfo::rental_flg, "rental_flg", "smallint"},
};

// The insert as one statement: the user and copy rows are joined to a single row, so a
// missing user or copy gives NULL copies and the values keep their column types.
QString buildRentalInsertSql(const QStringList& columns, const TRentalInfo& info, bool holdUser,
                             QStringList& boundInfo) {
    // The loan keeps a snapshot of the user and the copy: a rental column u_x is filled from
    // m_user.x and l_x from book_local.x. Adding such a column to rental is enough to have it
    // filled, provided the source table has the column without the prefix.
    QStringList userCols, holdingCols;
    for (const QString& name : columns) {
        const QString n = name.toLower();
        if (n.startsWith(QLatin1String("u_")))
            userCols << n.mid(2, 100);
        else if (n.startsWith(QLatin1String("l_")))
            holdingCols << n.mid(2, 100);
    }
    QStringList target{QStringLiteral("lib_id"),  QStringLiteral("id"),        QStringLiteral("accn"),
                       QStringLiteral("user_id"), QStringLiteral("valid_flg"), QStringLiteral("sync_flg")};
    // The id is the library's next one, drawn by the statement itself; a taken one (another
    // workstation's loan at the same moment) writes nothing and the caller tries the next.
    QStringList source{QStringLiteral(":lib"),
                       QStringLiteral("(select coalesce(max(id), 0) from rental where lib_id = :lib) + :skip"),
                       QStringLiteral(":accn"),
                       QStringLiteral(":uid"),
                       QStringLiteral("1"),
                       QStringLiteral("1")};
    for (const InfoColumn& c : kInfoColumns) {
        // An empty value is left out of the statement altogether, so the column gets its database
        // default rather than an empty text that the cast to date or integer would refuse.
        if ((info.*c.field).isEmpty()) continue;
        // The prefix keeps these parameters apart from lib, accn, uid and skip.
        const QString p = QStringLiteral("i_") + QLatin1String(c.column);
        target << QLatin1String(c.column);
        source << QStringLiteral("cast(:%1 as %2)").arg(p, QLatin1String(c.type));
        boundInfo << p;
    }
    target << QStringLiteral("user_id_2");
    source << QStringLiteral(":uid2");
    for (const QString& c : userCols) {
        target << db::quoteIdent(QStringLiteral("u_") + c);
        source << QStringLiteral("u.") + db::quoteIdent(c);
    }
    for (const QString& c : holdingCols) {
        target << db::quoteIdent(QStringLiteral("l_") + c);
        source << QStringLiteral("l.") + db::quoteIdent(c);
    }
    // With holdUser the select starts from m_user, so a missing user gives no row and no loan, and
    // the key-share lock keeps the user from being deleted until the transaction ends. Without it
    // the select starts from a constant row, so exactly one row comes out whether or not user and
    // copy exist. In both forms a taken id returns no row instead of raising an error.
    // cfInsertRental searches this text for its "for key share", "on conflict" and "returning id"
    // parts, so changes here must be matched there.
    return QStringLiteral("insert into rental (") + target.join(QStringLiteral(", ")) +
           QStringLiteral(")\r\n select ") + source.join(QStringLiteral(", ")) +
           (holdUser ? QStringLiteral("\r\n  from m_user u"
                                      "\r\n  left join book_local l on l.lib_id = :lib and l.accn = :accn"
                                      "\r\n where u.lib_id = :lib and u.id = :uid"
                                      "\r\n for key share of u")
                     : QStringLiteral("\r\n  from (select 1) one"
                                      "\r\n  left join m_user u on u.lib_id = :lib and u.id = :uid"
                                      "\r\n  left join book_local l on l.lib_id = :lib and l.accn = :accn")) +
           QStringLiteral("\r\n on conflict (lib_id, id) do nothing returning id");
}

// The text depends only on the table's columns and the values given: made once for each.
QString rentalInsertSql(const TRentalInfo& info, bool holdUser, QStringList& boundInfo) {
    struct Made {
        QStringList columns;
        unsigned given = 0;
        QString sql;
        QStringList boundInfo;
    };
    // Each thread has its own list, so no lock is needed. Every entry holds a reference to its
    // column list, which keeps that memory from being reused; an equal address below therefore
    // does mean the same list.
    thread_local std::vector<Made> made;
    const QStringList columns = db::tableColumns(*pconMain, QStringLiteral("rental"));
    unsigned given = 0;
    for (size_t i = 0; i < std::size(kInfoColumns); ++i)
        if (!(info.*kInfoColumns[i].field).isEmpty()) given |= 1u << i;
    // The twelve loan values take bits 0 to 11, so this is bit 12. For example, a loan with only
    // rentaldate and termdate given has the key 1 + 4 = 5, and 4101 with holdUser.
    if (holdUser) given |= 1u << std::size(kInfoColumns);
    // The column list is shared with the connection's copy until the schema changes.
    for (const Made& m : made)
        if (m.given == given && m.columns.constData() == columns.constData()) {
            boundInfo = m.boundInfo;
            return m.sql;
        }
    // Entries made for an older column list are never matched again; emptying the list at 16 keeps
    // them from piling up.
    if (made.size() >= 16) made.clear();
    Made m{columns, given, QString(), {}};
    m.sql = buildRentalInsertSql(columns, info, holdUser, m.boundInfo);
    made.push_back(m);
    boundInfo = m.boundInfo;
    return m.sql;
}

QString countSql(const QString& head, const QStringList& conditions, const QString& tail) {
    QString sql = head;
    for (const QString& c : conditions) sql += c;
    return sql + tail;
}

// Optional "column = value" lines of the counts; the values are bound as :v1, :v2.
QStringList optionalConditions(const QString& c1, const QString& c2 = QString()) {
    // Each placeholder belongs to its own column, so a second column without a first gives a
    // condition on :v2 alone. An empty column name adds no condition, and its value is then
    // ignored.
    QStringList out;
    if (!c1.isEmpty()) out << QStringLiteral("\r\n   and ") + checkedColumn(c1) + QStringLiteral(" = :v1");
    if (!c2.isEmpty()) out << QStringLiteral("\r\n   and ") + checkedColumn(c2) + QStringLiteral(" = :v2");
    return out;
}

// A value whose column was left empty has no placeholder in the text, so it is bound only when the
// parameter exists.
int runCount(const QString& sql, const QString& libId, const QString& v1, const QString& v2) {
    auto q = query(sql);
    q->bind(QStringLiteral("lib"), libId);
    if (q->hasParameter(QStringLiteral("v1"))) q->bind(QStringLiteral("v1"), v1);
    if (q->hasParameter(QStringLiteral("v2"))) q->bind(QStringLiteral("v2"), v2);
    q->open();
    return q->eof() ? 0 : q->value(0).toInt();
}

const QString kBookLocalCountHead =
    QStringLiteral("select count(accn) as cnt \r\n  from book_local \r\n where lib_id = :lib");
// coalesce lets a copy with a null ill_flg count as not borrowed; without it the comparison would
// give null and the copy would drop out.
const QString kBookLocalCountTail =
    QStringLiteral("\r\n   and COALESCE(ill_flg, 0) <> 2\r\n   and valid_flg = 1\r\n   and loss_id is null ");
const QString kBookLocalLossTail =
    QStringLiteral("\r\n   and COALESCE(ill_flg, 0) <> 2\r\n   and valid_flg = 1\r\n   and loss_id is not null ");
const QString kUserCountHead = QStringLiteral("select count(id) as cnt \r\n  from m_user \r\n where lib_id = :lib");

// A loan is open while it is valid and has no return date.
bool hasOpenLoan(const QString& accn) {
    auto q = query(QStringLiteral("select accn \r\n  from rental \r\n where lib_id = :lib\r\n   and accn = :accn "
                                  "\r\n   and return_date is null\r\n   and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof();
}

// Asks for the row alone, whatever its valid_flg, because it has to tell a user who is gone from a
// loan id that was taken.
bool userExists(const QString& userId) {
    auto q = query(QStringLiteral("select 1 from m_user where lib_id = :lib and id = :uid"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->open();
    return !q->eof();
}

}  // namespace

// A copy is set aside when a valid reservation of the library names it in put_accn.
bool cfIsSetAside(const QString& accn) {
    auto q = query(QStringLiteral("select put_accn \r\n  from reserve \r\n where lib_id = :lib"
                                  "\r\n   and put_accn = :accn \r\n   and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof();
}

int cfInsertRental(const QString& accn, const QString& userId, const TRentalInfo& info) {
    return cfInsertRental(accn, userId, info, TRentalInsertRead{});
}

// Returns the new loan's id, or 0 when the guard did not hold or, with holdUser, the user does not
// exist. Other failures come as DbError, including a clash with an open loan of the same copy. The
// extra reads travel in the same statement as the insert, so they cost no further round trip.
int cfInsertRental(const QString& accn, const QString& userId, const TRentalInfo& info, const TRentalInsertRead& read) {
    QStringList boundInfo;
    QString sql = rentalInsertSql(info, read.holdUser, boundInfo);
    const bool guarded = !read.guard.isEmpty();
    const bool reads = !read.columns.isEmpty() || !read.ctes.isEmpty() || guarded;
    // The guard becomes part of the insert's own condition. The holdUser form already has a where
    // clause, so it is added with "and" before the lock; the other form has none, so it gets a
    // "where" before "on conflict". Only this copy of the text changes, not the cached one.
    if (guarded) {
        static const QString kHold = QStringLiteral("\r\n for key share of u");
        static const QString kConflict = QStringLiteral("\r\n on conflict");
        if (read.holdUser)
            sql.replace(kHold, QStringLiteral("\r\n   and ") + read.guard + kHold);
        else
            sql.replace(kConflict, QStringLiteral("\r\n where ") + read.guard + kConflict);
    }
    // The insert moves into a CTE named ins and the caller's reads follow it. read.ctes is
    // appended directly after the closing bracket and read.columns directly after ins.id, so each
    // must begin with its own comma. By PostgreSQL's rules the whole statement works on one
    // snapshot: reads of rental do not see the new loan, which is visible only through ins. The
    // guard is repeated in the outer select, where the aliases u and l do not exist, so it must be
    // an expression that stands by itself.
    if (reads) {
        static const QString kReturning = QStringLiteral(" returning id");
        Q_ASSERT(sql.endsWith(kReturning));
        // With a guard the statement gives its row whether or not it wrote.
        sql = QStringLiteral("with ins as (") + sql.chopped(kReturning.size()) + QStringLiteral(" returning *)") +
              read.ctes + QStringLiteral(" select ins.id") + read.columns +
              (guarded ? QStringLiteral(", ") + read.guard +
                             QStringLiteral(" as insert_guard from (select 1) one left join ins on true")
                       : QStringLiteral(" from ins"));
    }
    auto ins = query(sql);
    // The added texts may use :lib, :accn and :uid without binding them, as these are bound below.
    if (reads && read.bind) read.bind(*ins);
    ins->bind(QStringLiteral("lib"), pstrLibCode);
    ins->bind(QStringLiteral("accn"), accn);
    ins->bind(QStringLiteral("uid"), userId);
    // user_id_2 holds the user id as cfCryptStr returns it, beside the plain one in user_id.
    ins->bind(QStringLiteral("uid2"), cfCryptStr(userId, cfUserIdCryptKey(), true));
    // The condition is the same as in buildRentalInsertSql, so exactly the parameters present in
    // the text are bound.
    for (const InfoColumn& c : kInfoColumns)
        if (!(info.*c.field).isEmpty()) ins->bind(QStringLiteral("i_") + QLatin1String(c.column), info.*c.field);

    // A failed statement aborts an open transaction; the savepoint keeps it usable for the
    // retry. Set before the first read, the driver sends it with the transaction's BEGIN.
    std::optional<db::Savepoint> sp;
    // Outside a transaction a failed statement undoes only itself, so no savepoint is needed.
    if (pconMain->inTransaction()) sp.emplace(*pconMain, QStringLiteral("bokla_rental_insert"));

    // A taken id is read again with the next attempt's maximum; one refused by the server
    // (a trigger, say) is passed over.
    int skip = 1;
    // With a highest id of 40 the first attempt asks for 40 + 1. If another workstation has just
    // taken 41, nothing is written and the next attempt reads 41 and asks for 42 with skip still
    // 1. Only a duplicate-key error raises skip, so the id after the refused one is tried. The
    // eleventh failed attempt is the last.
    for (int attempt = 1;; ++attempt) {
        ins->bind(QStringLiteral("skip"), skip);
        try {
            ins->open();
            // The outer select starts from a constant row, so there is a row to read even when
            // nothing was inserted. A guard that gives null counts as failed, just as it does in
            // the insert's condition.
            if (guarded && !ins->value(QStringLiteral("insert_guard")).toBool()) {
                if (sp) sp->release();
                if (read.guardFailed) *read.guardFailed = true;
                return 0;
            }
            // Without a guard a skipped insert gives no row; with one it gives a row whose id is
            // null. Both have to be tested.
            if (!ins->eof() && !ins->value(0).isNull()) {
                if (sp) sp->release();
                // read.take gets the query while it still stands on the result row, before it is
                // destroyed on return.
                if (reads && read.take) read.take(*ins);
                return ins->value(0).toInt();
            }
            // Nothing written: a taken id, or the borrower gone by the time the row was held.
            if (read.holdUser && !userExists(userId)) {
                if (sp) sp->release();
                return 0;
            }
            // This error is caught just below, where the attempt count makes it pass on to the
            // caller after the rollback.
            if (attempt > 10)
                throw db::DbError(QStringLiteral("23505"),
                                  QStringLiteral("no free loan id after %1 tries").arg(attempt));
        } catch (const db::DbError& e) {
            // Rolling back comes before the decision to throw, so the caller's transaction stays
            // usable in either case.
            if (sp) sp->rollback();
            // Another id cannot help when the copy already has an open loan, so that clash is
            // passed on at once, as is any error other than a duplicate key.
            if (!e.isDuplicateKey() || cfIsOpenLoanClash(e) || attempt > 10) throw;
            ++skip;
        }
    }
}

// Recognises the clash by the name rental_one_open_loan in the error message, so renaming that
// constraint in the database means changing it here. Exceptions of other types give false.
bool cfIsOpenLoanClash(const std::exception& e) {
    const auto* d = dynamic_cast<const db::DbError*>(&e);
    return d && d->isDuplicateKey() && d->message().contains(QLatin1String("rental_one_open_loan"));
}

namespace {
// The id as stored of a valid user whose id matches under the given condition.
bool findUser(const QString& condition, const QString& userId, QString& storedId) {
    // Cleared first, so a failed search leaves an empty id rather than the caller's earlier one.
    storedId.clear();
    auto q = query(QStringLiteral("select id \r\n  from m_user \r\n where lib_id = :lib\r\n   and ") + condition +
                   QStringLiteral("\r\n   and valid_flg = 1 "));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), userId);
    q->open();
    if (q->eof()) return false;
    storedId = q->str(QStringLiteral("id"));
    return true;
}
}  // namespace

bool cfChkUserId(const QString& userId, QString& storedId) {
    return findUser(QStringLiteral("id = :id"), userId, storedId);
}

// storedId returns the spelling in the table, which later exact lookups need. If several ids
// differ only in case, no order is set and any of them may come back.
bool cfGetUserIdNoCase(const QString& userId, QString& storedId) {
    return findUser(QStringLiteral("UPPER(id) = UPPER(:id)"), userId, storedId);
}

namespace {
// A valid copy of the library that is not part of a closed or unreceived borrowing.
QString lendableCopySelect() {
    // The left joins give nulls for a copy that was never borrowed from elsewhere, and coalesce
    // turns them into -1, which each list accepts. A copy with several borrowing rows passes as
    // soon as one of them meets all three conditions.
    return QStringLiteral(
        "select book_local.accn \r\n  from book_local "
        "\r\n  left join ill_borrow_book on book_local.accn = ill_borrow_book.accn "
        "\r\n  left join ill_borrow on ill_borrow_book.id = ill_borrow.id "
        "\r\n where book_local.lib_id = :lib\r\n   and book_local.accn = :accn\r\n   and book_local.valid_flg = 1 "
        "\r\n   and coalesce(ill_borrow.brw_status,-1) in(-1,1) "
        "\r\n   and coalesce(ill_borrow_book.brw_read,-1) in(-1,1,2,3) "
        "\r\n   and coalesce(ill_borrow_book.ret_read,-1) in(-1,0) ");
}
}  // namespace

// The same test as mode 1 of cfChkAccn as a boolean expression. It needs only :lib and :accn, both
// bound by cfInsertRental, so it can serve as the guard there.
QString cfLendableCopySql() { return QStringLiteral("exists (") + lendableCopySelect() + QLatin1Char(')'); }

// Mode 0 asks only for a valid copy, mode 1 for a lendable one; any other mode is false without a
// query.
bool cfChkAccn(const QString& accn, int mode) {
    QString sql;
    if (mode == 0) {
        sql = QStringLiteral("select accn \r\n  from book_local \r\n where lib_id = :lib\r\n   and accn = :accn"
                             "\r\n   and valid_flg = 1 ");
    } else if (mode == 1) {
        sql = lendableCopySelect();
    } else {
        return false;
    }
    auto q = query(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof();
}

// Returns 1 for a copy, 2 for a user and 0 for neither. Copies are tried first, so a code that
// fits both counts as a copy. userId gets the stored id with 2 and is emptied with 0, but with 1
// it keeps what the caller had in it.
int cfChkBarcodeKind(const QString& code, QString& userId) {
    const QString trimmed = code.trimmed();
    if (cfChkAccn(cfMkAccn(trimmed, 0, true), 1)) return 1;
    if (cfGetUserIdNoCase(cfBarcodeToUserId(trimmed, false, 0, true), userId)) return 2;
    userId.clear();
    return 0;
}

namespace {
// The tail decides between copies in stock and withdrawn ones; the column conditions are the same
// for both.
int countBookLocal(const QString& tail, const QString& libId, const QString& c1, const QString& v1,
                   const QString& c2 = QString(), const QString& v2 = QString()) {
    return runCount(countSql(kBookLocalCountHead, optionalConditions(c1, c2), tail), libId, v1, v2);
}
}  // namespace

// An empty column counts all copies of the library in stock; otherwise only those where the column
// equals the value.
int cfCntBookLocal(const QString& libId, const QString& column, const QString& value) {
    return countBookLocal(kBookLocalCountTail, libId, column, value);
}

int cfCntBookLocal2(const QString& libId, const QString& column, const QString& value, const QString& column2,
                    const QString& value2) {
    return countBookLocal(kBookLocalCountTail, libId, column, value, column2, value2);
}

int cfCntBookLocalLoss(const QString& libId, const QString& column, const QString& value) {
    return countBookLocal(kBookLocalLossTail, libId, column, value);
}

int cfCntBookLocalLoss2(const QString& libId, const QString& column, const QString& value, const QString& column2,
                        const QString& value2) {
    return countBookLocal(kBookLocalLossTail, libId, column, value, column2, value2);
}

// Counts users with both valid_flg and zaigaku_flg at 1; cfCntUserInvalid negates the pair, so a
// user with either flag at 0 is counted there.
int cfCntUser(const QString& libId, const QString& column, const QString& value) {
    return runCount(countSql(kUserCountHead, optionalConditions(column),
                             QStringLiteral("\r\n   and valid_flg = 1 \r\n   and zaigaku_flg = 1 ")),
                    libId, value, QString());
}

int cfCntUserInvalid(const QString& libId, const QString& column, const QString& value) {
    return runCount(countSql(kUserCountHead, optionalConditions(column),
                             QStringLiteral("\r\n   and not (valid_flg = 1 and zaigaku_flg = 1) ")),
                    libId, value, QString());
}

int cfCntPutplace(const QString& libId, const QString& possessId) {
    return runCount(QStringLiteral("select count(id) as cnt \r\n  from m_putplace \r\n where lib_id = :lib"
                                   "\r\n   and possess_id = :v1"),
                    libId, possessId, QString());
}

// Works in passes: the copies are read first, then each gets its state, with later passes looking
// only at copies still on accnOnShelf. Nothing here sets that starting value, so it has to be the
// default of TAccnListInfo. The left join keeps copies without a matching m_possess row; those
// with one are listed only if its search_flg is 1. Each copy costs up to three further queries.
void cpGetAccnList(int bookId, typAccnListInfo& list, bool includeWithdrawn) {
    list.clear();
    QString sql = QStringLiteral(
        "select a.accn \r\n     , a.unknown_flg \r\n     , a.lost_id \r\n     , a.loss_id \r\n     , a.ren_id "
        "\r\n  from book_local a"
        "\r\n       left join m_possess b on b.lib_id = a.lib_id and a.hon_possess_id = b.id "
        "\r\n where a.lib_id = :lib\r\n   and a.book_id = :book\r\n   and a.open_flg = 0 \r\n   and a.valid_flg = 1 "
        "\r\n   and (b.id is null or b.search_flg = 1) ");
    // An empty reason is no withdrawal, as everywhere a copy's state is shown.
    if (!includeWithdrawn) sql += QStringLiteral("\r\n   and (a.loss_id is null or a.loss_id = '') ");
    sql += QStringLiteral("\r\n order by a.accn");
    auto q = query(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    for (; !q->eof(); q->next()) {
        TAccnListInfo e;
        e.accn = q->str(QStringLiteral("accn"));
        e.unknown_flg = q->i32(QStringLiteral("unknown_flg"));
        e.lost_id = q->i32(QStringLiteral("lost_id"));
        e.loss_id = q->str(QStringLiteral("loss_id"));
        e.ren_id = q->str(QStringLiteral("ren_id"));
        list.push_back(e);
    }
    // A loan wins over every other state; the other school's lending is asked only of
    // copies not lent here, the hold shelf and missing marks only of copies still free.
    for (TAccnListInfo& e : list) {
        if (hasOpenLoan(e.accn)) {
            // A lent copy is plainly lent only when its ren_id is "0"; any other value marks it as
            // restricted.
            e.flg = e.ren_id != QLatin1String("0") ? accnLentRestricted : accnLent;
        } else {
            const int ill = cfGetIllLendStatus(e.accn);
            if (ill == 1)
                e.flg = accnIllLent1;
            else if (ill == 3)
                e.flg = accnIllLent3;
        }
    }
    for (TAccnListInfo& e : list)
        if (e.flg == accnOnShelf && cfIsSetAside(e.accn)) e.flg = accnSetAside;
    // Runs last, so a copy that is set aside keeps that state even if it also carries a missing
    // mark. A withdrawal reason can occur here only when includeWithdrawn let such copies in.
    for (TAccnListInfo& e : list)
        if (e.flg == accnOnShelf && (e.unknown_flg != 0 || e.lost_id != 0 || !e.loss_id.isEmpty())) e.flg = accnMissing;
}

// Here the hold shelf wins over a loan: a copy both lent and set aside gives 2, whereas
// cpGetAccnList would show it as lent.
int cfGetAccnStatus(const QString& accn) {
    const bool lent = hasOpenLoan(accn);
    if (cfIsSetAside(accn)) return 2;
    return lent ? 1 : 0;
}

// A scalar subquery with :accn as its only parameter. It gives null when the copy is not in such a
// lending, and the limit keeps several matching lendings from raising an error.
QString cfIllLentSql() {
    return QStringLiteral("(select x.ill_flg from book_local x join ill_lend_book y on x.accn = y.accn"
                          "   join ill_lend z on y.id = z.id"
                          "  where x.accn = :accn and x.ill_flg in (1, 3) and z.len_status in (0, 1, 2) limit 1)");
}

// coalesce around the subquery always yields one row, so it is read without an end test; 0 means
// not lent to another school.
int cfGetIllLendStatus(const QString& accn) {
    auto q = query(QStringLiteral("select coalesce(") + cfIllLentSql() + QStringLiteral(", 0) as ill_flg"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return q->i32(QStringLiteral("ill_flg"));
}

// The condition on brw_status removes rows without a borrowing, so in effect the left joins act as
// inner ones.
bool cfChkIllBorrow(const QString& accn) {
    auto q = query(QStringLiteral(
        "select book_local.accn "
        "\r\nfrom ((book_local left join ill_borrow_book on book_local.accn = ill_borrow_book.accn) "
        "\r\nleft join ill_borrow on ill_borrow_book.id = ill_borrow.id) "
        "\r\nwhere (book_local.accn = :accn) \r\nand (book_local.ill_flg = 2) \r\nand (ill_borrow.brw_status = 1) "));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return !q->eof();
}

// The change date is taken from the copy's updtime, so the copy must be updated before this call
// if the log is to carry the time of that change.
void cpSetStatusChangeLog(const QString& accn, const QString& userId, int renId, int retId, int beState, int naiyoId) {
    db::Table& yobi = cfGetM_Library_Yobi(false);
    // From level 3 on nothing is logged; this is the same setting by which cpPurgeHistory clears
    // the log. Without a settings row the change is logged.
    if (yobi.recordCount() > 0 && yobi.fieldByName(QStringLiteral("smallint_3")).toInt() >= 3) return;
    auto q = query(QStringLiteral(
        "insert into book_local_statuschange_log (\r\n       lib_id\r\n     , change_date\r\n     , ren_id"
        "\r\n     , ret_id\r\n     , accn\r\n     , user_id\r\n     , be_state\r\n     , naiyo_id\r\n) values ("
        "\r\n       :lib\r\n     , (select updtime    \r\n          from book_local "
        "\r\n         where lib_id = :lib           and accn = :accn)"
        "\r\n     , :ren\r\n     , :ret\r\n     , :accn\r\n     , :uid\r\n     , :be\r\n     , :naiyo\r\n);"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("ren"), renId);
    q->bind(QStringLiteral("ret"), retId);
    q->bind(QStringLiteral("uid"), userId);
    q->bind(QStringLiteral("be"), beState);
    q->bind(QStringLiteral("naiyo"), naiyoId);
    q->exec();
}

// Each statement touches the copy only if its own mark is set, so a copy without marks keeps its
// updtime and is not queued for the sync.
void cpClearLostFlg(const QString& accn) {
    // The online catalogue shows the copy's marks, so a cleared copy is sent again.
    const QString where = QStringLiteral(" where lib_id = :lib   and accn = :accn");
    const QString statements[] = {
        QStringLiteral("update book_local\r\n   set lost_id = 0\r\n      ,lost_date = null"
                       "\r\n      ,unknown_user_id = null\r\n      ,updtime = now()\r\n      ,sync_flg = 1\r\n") +
            where + QStringLiteral("\r\n   and lost_id <> 0 "),
        QStringLiteral("update book_local\r\n   set unknown_flg = 0\r\n      ,unknown_date = null"
                       "\r\n      ,updtime = now()\r\n      ,sync_flg = 1\r\n") +
            where + QStringLiteral("\r\n   and unknown_flg <> 0 "),
    };
    // Both marks go together or not at all; inside a caller's transaction that one holds.
    std::unique_ptr<db::Transaction> own;
    if (!pconMain->inTransaction()) own = std::make_unique<db::Transaction>(*pconMain);
    for (const QString& sql : statements) {
        auto q = query(sql);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
    }
    if (own) own->commit();
}

// The texts must share one fixed-width format with the year first, or their order is not the order
// of the dates. Both ends count, so a period ending today is still active, and without a term date
// it is never active.
bool cfSpecialPeriodActive(const QString& start, const QString& end, const QString& term, const QString& today) {
    // Text comparison: an empty start counts as started, an empty end as ended.
    return start <= today && end >= today && !term.isEmpty();
}

namespace {
// The limits of one m_use_limit row, its columns read by name.
void useLimitFromRow(const std::function<QVariant(const QString&)>& field, TUseLimitRec& rec, const QString& today) {
    // The ten limits by name, then the overrides in order of precedence.
    struct Limit {
        const char* column;
        int TUseLimitRec::*field;
    };
    static const Limit kLimits[] = {
        {"rental_date", &TUseLimitRec::rental_date},   {"rental_cnt", &TUseLimitRec::rental_cnt},
        {"extend_cnt", &TUseLimitRec::extend_cnt},     {"extend_date", &TUseLimitRec::extend_date},
        {"reserve_cnt", &TUseLimitRec::reserve_cnt},   {"rental_date2", &TUseLimitRec::rental_date2},
        {"rental_cnt2", &TUseLimitRec::rental_cnt2},   {"extend_cnt2", &TUseLimitRec::extend_cnt2},
        {"extend_date2", &TUseLimitRec::extend_date2}, {"reserve_cnt2", &TUseLimitRec::reserve_cnt2},
    };
    // A null column becomes 0.
    for (const Limit& l : kLimits) rec.*l.field = field(QLatin1String(l.column)).toInt();
    rec.sp_start_date = cfDateText(field(QStringLiteral("sp_start_date")));
    rec.sp_end_date = cfDateText(field(QStringLiteral("sp_end_date")));
    rec.sp_term_date = cfDateText(field(QStringLiteral("sp_term_date")));

    // The caller may pass the day to judge by; an empty one means this computer's current date.
    const QString now = today.isEmpty() ? cfDateStr(QDate::currentDate()) : today;
    struct Override {
        bool applies;
        int TUseLimitRec::*field;
        const char* column;
    };
    const bool special = cfSpecialPeriodActive(rec.sp_start_date, rec.sp_end_date, rec.sp_term_date, now);
    // The normal counts are already in rec and are overwritten here. With a rental_cnt of 3 and an
    // sp_rental_cnt of 10 the result is 10 during the period and 3 outside it; a null special
    // count gives 0. The other limits are unaffected.
    const Override overrides[] = {
        {special, &TUseLimitRec::rental_cnt, "sp_rental_cnt"},
        {special, &TUseLimitRec::rental_cnt2, "sp_rental_cnt2"},
    };
    for (const Override& o : overrides)
        if (o.applies) rec.*o.field = field(QLatin1String(o.column)).toInt();
}
}  // namespace

// An empty groupId takes the first row by kind_user_id. With no matching row rec keeps its default
// values, and nothing of an earlier call remains.
void cpGetUseLimit(const QString& groupId, TUseLimitRec& rec, const QString& today) {
    rec = TUseLimitRec();
    QString sql = QStringLiteral("select * \r\n  from m_use_limit \r\n where lib_id = :lib");
    if (!groupId.isEmpty()) sql += QStringLiteral("\r\n   and kind_user_id = :grp");
    sql += QStringLiteral("\r\n  order by kind_user_id ");
    auto q = query(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    if (!groupId.isEmpty()) q->bind(QStringLiteral("grp"), groupId);
    q->open();
    if (q->eof()) return;
    useLimitFromRow([&](const QString& c) { return q->value(c); }, rec, today);
}

// Makes the same choice of row as cpGetUseLimit, as a subquery whose text goes to
// cpUseLimitFromJson. groupExpr is SQL, such as a column or a placeholder, and is put in at both
// places unquoted, so it must not be typed text. A null or empty group takes the first row.
QString cfUseLimitRowSql(const QString& groupExpr) {
    return QStringLiteral("(select row_to_json(m)::text from m_use_limit m where m.lib_id = :lib"
                          " and (coalesce(%1, '') = '' or m.kind_user_id = %1) order by m.kind_user_id limit 1)")
        .arg(groupExpr);
}

// Empty or unreadable JSON gives an empty object, which leaves the defaults just as a missing row
// does in cpGetUseLimit.
void cpUseLimitFromJson(const QString& json, TUseLimitRec& rec, const QString& today) {
    rec = TUseLimitRec();
    const QJsonObject row = QJsonDocument::fromJson(json.toUtf8()).object();
    if (row.isEmpty()) return;
    useLimitFromRow(
        [&](const QString& c) -> QVariant {
            // useLimitFromRow asks only for numbers and dates, so each string can be read as a
            // date. The first ten characters are the day, which drops any time part.
            const QJsonValue v = row.value(c);
            if (v.isNull() || v.isUndefined()) return QVariant();
            // Dates come as ISO text.
            if (v.isString()) return QDate::fromString(v.toString().left(10), Qt::ISODate);
            return v.toVariant();
        },
        rec, today);
}

// Searches only for an id with letters, all in upper case: "123" and "Ab1" return empty at once,
// while "AB1" can find "ab1". Of several spellings the one updated last is returned.
QString cfGetUserIdOtherCase(const QString& userId) {
    if (userId.toLower() == userId.toUpper() || userId != userId.toUpper()) return QString();
    auto q = query(QStringLiteral("SELECT id\r\n  FROM m_user\r\n WHERE lib_id    = :lib\r\n   AND UPPER(id) = :id"
                                  "\r\n ORDER BY updtime DESC"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), userId);
    q->open();
    // The upper-case id itself matches the condition too and has to be passed over.
    for (; !q->eof(); q->next())
        if (q->str(QStringLiteral("id")) != userId) return q->str(QStringLiteral("id"));
    return QString();
}

// Returns the number of rows changed, 0 when the library has no user with exactly this id.
int cfUpdUserIdUpper(const QString& userId) {
    auto q = query(QStringLiteral("UPDATE m_user\r\n   SET id = UPPER(id)"
                                  "\r\n WHERE lib_id = :lib\r\n   AND id     = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), userId);
    return int(q->exec());
}

// Makes sure each selected operator has a complete m_authoperate_yobi row, adding a missing row or
// filling single null columns. Values already set are left alone, so repeated calls do no harm. An
// operatorId of -1 means all operators.
void cpInitAuthoperateYobi(int operatorId) {
    QString sql = QStringLiteral(
        "SELECT m_authoperate.id      AS auth_id\r\n     , m_authoperate_yobi.id AS authyobi_id"
        "\r\n     , m_authoperate_yobi.smallint_1\r\n     , m_authoperate_yobi.smallint_2"
        "\r\n     , m_authoperate_yobi.smallint_3\r\n     , m_authoperate_yobi.smallint_4"
        "\r\n     , m_authoperate_yobi.smallint_5\r\n     , m_authoperate_yobi.smallint_8"
        "\r\n  FROM m_authoperate\r\n       LEFT JOIN m_authoperate_yobi ON (m_authoperate.id = m_authoperate_yobi.id)");
    if (operatorId != -1) sql += QStringLiteral("\r\n WHERE m_authoperate.id = :id");
    sql += QStringLiteral("\r\n ORDER BY m_authoperate.id");
    auto q = query(sql);
    // Operator 9999 is served by the row of operator 1.
    if (operatorId != -1) q->bind(QStringLiteral("id"), operatorId == 9999 ? 1 : operatorId);
    q->open();

    auto exec = [](const QString& statement, int id) {
        auto s = query(statement);
        s->bind(QStringLiteral("id"), id);
        s->exec();
    };
    for (; !q->eof(); q->next()) {
        const int id = q->i32(QStringLiteral("auth_id"));
        // The insert sets all the columns checked below, so the rest of the loop is not needed for
        // this operator.
        if (q->isNull(QStringLiteral("authyobi_id"))) {
            exec(QStringLiteral(
                     "INSERT\r\n  INTO m_authoperate_yobi (id, smallint_1, smallint_2, smallint_3, smallint_4,"
                     " smallint_5, smallint_8, instime, updtime)\r\n SELECT id, popup_time, popup_time p2,"
                     " popup_time p3, 0, 0, popup_time p8, NOW(), NOW()\r\n   FROM m_authoperate\r\n  WHERE id = :id"),
                 id);
            continue;
        }
        auto pt = query(QStringLiteral("select popup_time\r\n  from m_authoperate\r\n where id = :id"));
        pt->bind(QStringLiteral("id"), id);
        pt->open();
        const int popup = pt->eof() ? 0 : pt->i32(QStringLiteral("popup_time"));
        // Each missing value in this order; the return-completion time follows the return time as stored.
        const struct {
            const char* column;
            QString set;
        } fills[] = {
            {"smallint_1", QStringLiteral("   set smallint_1 = ") + QString::number(popup)},
            {"smallint_2", QStringLiteral("   set smallint_2 = ") + QString::number(popup)},
            {"smallint_3", QStringLiteral("   set smallint_3 = ") + QString::number(popup)},
            {"smallint_4", QStringLiteral("   set smallint_4 = 0")},
            {"smallint_5", QStringLiteral("   set smallint_5 = 0")},
            {"smallint_8", QStringLiteral("   set smallint_8 = smallint_2 ")},
        };
        // The nulls are judged on the row as first read, while smallint_8 copies what the database
        // holds by then. With a popup_time of 5 and both smallint_2 and smallint_8 null, both
        // become 5; with smallint_2 already 3, smallint_8 becomes 3. Filling smallint_8 earlier
        // would copy the null.
        for (const auto& f : fills)
            if (q->isNull(QLatin1String(f.column)))
                exec(QStringLiteral("update m_authoperate_yobi \r\n") + f.set + QStringLiteral("\r\n where id = :id"),
                     id);
    }
}

}  // namespace bokla
