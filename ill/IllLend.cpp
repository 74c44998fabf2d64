/*
 * Builds up a pending lending (len_status 0) and puts copies into it. A scanned text becomes an
 * accession number, and cfIllLendAddCopy then runs three steps inside one cfIllScanUnit
 * transaction: lock and read the facts, decide on them without SQL, write. The lending and the
 * copy stay locked from the read to the commit, so the steps belong in one transaction and in this
 * order. The functions that change or remove a lending test for status 0 in their own SQL, so one
 * that has moved on is left alone.
 */
#include "ill/IllLend.h"

#include "foundation/Barcode.h"
#include "foundation/FuncLoan.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "ill/FuncIll.h"
#include "ill/IllBook.h"

namespace bokla {

namespace {

// Compared with the count before the add: with 99 books the 100th goes in, with 100 the next is
// refused.
const int kMaxLendBooks = 100;

// The row locks of an add: the lending, then every row of the copy.
void lockLendAndCopy(int lendId, const QString& accn) {
    // The status is tested under the lock. The exception below is not caught by cfIllScanUnit,
    // whose handler takes db::DbError, so it reaches the caller and nothing is committed.
    QueryPtr lend = cfIllSql(QStringLiteral("select id from ill_lend where id = :id and len_status = 0 for update"));
    lend->bind(QStringLiteral("id"), lendId);
    lend->open();
    if (lend->eof()) throw std::runtime_error("pending lending not found");
    QueryPtr copy =
        cfIllSql(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn for update"));
    copy->bind(QStringLiteral("lib"), pstrLibCode);
    copy->bind(QStringLiteral("accn"), accn);
    copy->open();
}

}  // namespace

QString cfIllOutcomeText(const TIllOutcome& o) {
    return o.code.isEmpty() ? o.message : cfGetMsg(QStringLiteral("I"), o.code);
}

int pintIllScanLockWaitMs = 2000;

// Runs the unit in a transaction and commits whatever outcome it returns, so a unit must write
// nothing when it refuses. An exception skips the commit.
TIllOutcome cfIllScanUnit(const std::function<TIllOutcome()>& unit) {
    try {
        db::Transaction t(cfMainConnection());
        // The third argument true limits the setting to this transaction, so later work on the
        // same connection keeps its own lock_timeout. The qMax below matters because PostgreSQL
        // takes 0 as no timeout, which would let a scan wait without end.
        QueryPtr wait = cfIllSql(QStringLiteral("select set_config('lock_timeout', :ms, true)"));
        wait->bind(QStringLiteral("ms"), QString::number(qMax(1, pintIllScanLockWaitMs)));
        wait->open();
        const TIllOutcome o = unit();
        t.commit();
        return o;
    } catch (const db::DbError& e) {
        // 55P03 is PostgreSQL's lock_not_available, raised when the wait runs out; it turns into a
        // busy answer for the operator, and other database errors go on to the caller.
        if (e.sqlState() != QLatin1String("55P03")) throw;
        cpSetSysErrLog2(nullptr, QStringLiteral("inter-library-loan scan: a row held elsewhere: ") + e.message());
        TIllOutcome busy;
        busy.code = QStringLiteral("91403");
        return busy;
    }
}

int cfIllNewPendingLend() {
    db::Transaction t(cfMainConnection());
    const int id = cfIllNewId(cfMainConnection(), QStringLiteral("ill_lend"));
    QueryPtr q = cfIllSql(
        QStringLiteral("insert into ill_lend (id, ins_date, len_status, valid_flg) values (:id, current_date, 0, 1)"));
    q->bind(QStringLiteral("id"), id);
    q->exec();
    t.commit();
    return id;
}

// Does nothing, without telling the caller, when the lending is no longer pending. Empty texts are
// stored as null, which cfIllDropEmptyLend treats like an empty code.
void cpIllSetLendPartner(int lendId, const QString& code, const QString& name, const QDate& termDate) {
    QueryPtr q =
        cfIllSql(QStringLiteral("update ill_lend set brw_lib_id = :code, brw_lib_name = :name, term_date = :term,"
                                " updtime = now() where id = :id and len_status = 0"));
    q->bind(QStringLiteral("code"), code.isEmpty() ? QVariant() : QVariant(code));
    q->bind(QStringLiteral("name"), name.isEmpty() ? QVariant() : QVariant(name));
    if (termDate.isValid())
        q->bind(QStringLiteral("term"), termDate);
    else
        q->bindNull(QStringLiteral("term"), QMetaType::QDate);
    q->bind(QStringLiteral("id"), lendId);
    q->exec();
}

bool cfIllCancelPendingLend(int lendId) {
    db::Transaction t(cfMainConnection());
    QueryPtr lock = cfIllSql(QStringLiteral("select id from ill_lend where id = :id and len_status = 0 for update"));
    lock->bind(QStringLiteral("id"), lendId);
    lock->open();
    if (lock->eof()) return false;
    // The order matters: the first statement finds the copies through ill_lend_book, so it has to
    // run before those rows go. It alone has a :lib placeholder, hence the test before the bind.
    for (const char* sql :
         {"update book_local set ill_flg = null, ill_lib_id = null, ill_lib_name = null, ill_term_date = null,"
          " ill_barcode = null, ill_return_date = null, updtime = now()"
          " where lib_id = :lib and accn in (select accn from ill_lend_book where id = :id)",
          "delete from ill_lend_book where id = :id ", "delete from ill_lend where id = :id "}) {
        QueryPtr q = cfIllSql(QLatin1String(sql));
        if (q->sql().contains(QLatin1String(":lib"))) q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), lendId);
        q->exec();
    }
    t.commit();
    return true;
}

// One conditional delete instead of a check and then a delete: a partner or a book already stored
// keeps the row. The returning clause yields a row exactly when something was deleted.
bool cfIllDropEmptyLend(int lendId) {
    QueryPtr q =
        cfIllSql(QStringLiteral("delete from ill_lend l where l.id = :id and l.len_status = 0"
                                " and coalesce(l.brw_lib_id, '') = ''"
                                " and not exists (select 1 from ill_lend_book b where b.id = l.id) returning l.id"));
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    return !q->eof();
}

QString cfIllScanAccn(const QString& scanned) {
    db::Table& lib = cfGetM_Library();
    const int size = lib.eof() ? 0 : lib.value(QStringLiteral("accnsize")).toInt();
    return cfMkAccn(scanned.trimmed(), size, true);
}

// Joining the copy to a one-row select gives a result row even when the library has no such copy;
// found is then false and the other copy columns fall back to their coalesce defaults. newest uses
// -1 for none because 0 is a real status.
TIllLendFacts cfReadIllLendFacts(int lendId, const QString& accn) {
    lockLendAndCopy(lendId, accn);
    // A statement after the locks: it sees what the locks waited for.
    QueryPtr q = cfIllSql(
        QStringLiteral(
            "select bl.accn is not null as found, coalesce(bl.loss_id, '') as loss_id,"
            "       coalesce(bl.unknown_flg, 0) as unknown_flg, coalesce(bl.lost_id, 0) as lost_id,"
            "       coalesce(bl.ill_flg, 0) as ill_flg,"
            "       exists (select 1 from rental r where r.accn = :accn and r.return_date is null) as on_loan,"
            "       exists (select 1 from reserve v where v.lib_id = :lib and v.book_id = bl.book_id"
            "                 and v.rental_date is null and v.valid_flg = 1) as reserved,"
            "       exists (select 1 from ill_lend_book b where b.id = :id and b.accn = :accn) as here,"
            "       coalesce(") +
        cfIllLentSql() +
        QStringLiteral(
            ", 0) as lent,"
            "       coalesce((select l.len_status from ill_lend l where l.valid_flg = 1 and l.len_status in (0, 1, 2)"
            "                    and exists (select 1 from ill_lend_book b where b.id = l.id and b.accn = :accn)"
            "                  order by l.id desc limit 1), -1) as newest,"
            "       (select count(*) from ill_lend_book where id = :id) as books,"
            "       (select coalesce(max(detailno), 0) from ill_lend_book where id = :id) as top"
            "  from (select 1) one"
            "  left join book_local bl on bl.lib_id = :lib and bl.accn = :accn and bl.valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    TIllLendFacts f;
    f.found = q->value(QStringLiteral("found")).toBool();
    f.lossId = q->str(QStringLiteral("loss_id")).trimmed();
    f.unknown = q->i32(QStringLiteral("unknown_flg"));
    f.lost = q->i32(QStringLiteral("lost_id"));
    f.illFlg = q->i32(QStringLiteral("ill_flg"));
    f.onLoan = q->value(QStringLiteral("on_loan")).toBool();
    f.reserved = q->value(QStringLiteral("reserved")).toBool();
    f.inThisLending = q->value(QStringLiteral("here")).toBool();
    f.lent = q->i32(QStringLiteral("lent"));
    f.newest = q->i32(QStringLiteral("newest"));
    f.books = q->i32(QStringLiteral("books"));
    f.topDetailNo = q->i32(QStringLiteral("top"));
    return f;
}

// The first matching reason wins. lent rests on the copy's own mark, newest on the lending rows,
// so a copy listed in an open lending is refused even if its mark is gone.
TIllOutcome fChkIllLendCopy(const TIllLendFacts& f) {
    TIllOutcome o;
    auto refuse = [&o](const QString& text) {
        o.message = text;
        return o;
    };
    if (!f.found) {
        o.code = QStringLiteral("00020");
        return o;
    }
    if (f.onLoan) return refuse(QStringLiteral("他の人に貸出中の本のため、貸出できません。"));
    if (f.reserved) return refuse(QStringLiteral("他の人が予約しているため、貸出できません。"));
    if (f.inThisLending) return refuse(QStringLiteral("貸出をしている本です。貸出できません。"));
    if (f.lent == 1) return refuse(QStringLiteral("他館に貸出中の本です。貸出できません。"));
    if (f.lent == 3) return refuse(QStringLiteral("他館に貸出す本です。貸出できません。"));
    if (f.illFlg == 2) return refuse(QStringLiteral("他館より借入している本です。貸出できません。"));
    if (f.newest == 0) return refuse(QStringLiteral("他館に貸出す本です。貸出できません。"));
    if (f.newest == 1) return refuse(QStringLiteral("他館に貸出中の本です。貸出できません。"));
    if (f.newest == 2) return refuse(QStringLiteral("返却未検品の本です。貸出できません。"));
    if (f.books >= kMaxLendBooks) {
        // Set before refuse, which returns a copy of o and so carries the flag along.
        o.clearField = true;
        return refuse(QStringLiteral("100冊を超える貸出はできません。"));
    }
    o.ok = true;
    // Tested in the same order as in pSetIllLendCopy, so the notice names the state that is reset
    // there. A withdrawn copy is let through with its loss_id untouched.
    if (f.unknown != 0)
        o.notice = QStringLiteral("この本は不明です。不明を自動で貸出可に変更しました。");
    else if (f.lost != 0)
        o.notice = QStringLiteral("この本は紛失です。紛失を自動で貸出可に変更しました。");
    else if (!f.lossId.isEmpty())
        o.notice = QStringLiteral("この本は除籍本です。本の状態を修正してください。");
    return o;
}

void pSetIllLendCopy(int lendId, const QString& accn, const QString& barcode, const TIllLendFacts& f) {
    const char* fix = f.unknown != 0 ? "unknown_flg = 0, unknown_date = null"
                      : f.lost != 0  ? "lost_id = 0, lost_date = null"
                                     : nullptr;
    if (fix) {
        QueryPtr q = cfIllSql(QStringLiteral("update book_local set %1, sync_flg = 1, updtime = now()"
                                             " where lib_id = :lib and accn = :accn")
                                  .arg(QLatin1String(fix)));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("accn"), accn);
        q->exec();
    }
    QueryPtr add = cfIllSql(QStringLiteral("insert into ill_lend_book (id, detailno, accn, barcode, ret_read)"
                                           " values (:id, :no, :accn, :bc, 0)"));
    add->bind(QStringLiteral("id"), lendId);
    // The highest number plus 1, not the count plus 1: with books 1 and 3 left after a removal the
    // new one gets 4, where the count would give 3 a second time. The first book gets 1. The lock
    // on the lending keeps two workstations from taking the same number.
    add->bind(QStringLiteral("no"), f.topDetailNo + 1);
    add->bind(QStringLiteral("accn"), accn);
    add->bind(QStringLiteral("bc"), barcode);
    add->exec();
    QueryPtr mark = cfIllSql(
        QStringLiteral("update book_local set ill_flg = 3, updtime = now() where lib_id = :lib and accn = :accn"));
    mark->bind(QStringLiteral("lib"), pstrLibCode);
    mark->bind(QStringLiteral("accn"), accn);
    mark->exec();
}

TIllOutcome cfIllLendAddCopy(int lendId, const QString& accn, const QString& barcode) {
    return cfIllScanUnit([&] {
        const TIllLendFacts f = cfReadIllLendFacts(lendId, accn);
        const TIllOutcome o = fChkIllLendCopy(f);
        if (o.ok) pSetIllLendCopy(lendId, accn, barcode, f);
        return o;
    });
}

}  // namespace bokla
