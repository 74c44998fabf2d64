/*
 * Takes a lending through its way back and undoes lendings that are not wanted. Scans set ret_read
 * on the books of a returned lending (len_status 2); cfIllLendAllBack tells when all are scanned,
 * and cfIllInspectLendReturn reports to the server, frees the copies and closes the lending with
 * status 3. Cancelling works on status 1 and also asks the server first, while clearing a lending
 * or removing a book works on status 0 and stays local. lendLock serves these steps as row lock
 * and status check in one.
 */
#include "ill/IllLendReturn.h"

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"

namespace bokla {

namespace {

// statuses is spliced into the SQL, so pass fixed lists such as "2" and no outside text. The lock
// lasts as long as the caller's transaction, which must be open already.
bool lendLock(int lendId, const QString& statuses) {
    QueryPtr q = cfIllSql(
        QStringLiteral("select id from ill_lend where id = :id and len_status in (%1) and valid_flg = 1 for update")
            .arg(statuses));
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    return !q->eof();
}

// The copies of the lending (or of one of its books) free again.
void lendFreeCopies(int lendId, int detailNo = 0) {
    // detailNo 0 stands for the whole lending, as detail numbers start at 1. The copies are found
    // through ill_lend_book, so this has to run before lendDeleteBooks.
    QueryPtr q =
        cfIllSql(QStringLiteral("update book_local set ill_flg = null, ill_lib_id = null, ill_lib_name = null,"
                                " ill_term_date = null, ill_barcode = null, ill_return_date = null, updtime = now()"
                                " where lib_id = :lib and accn in (select accn from ill_lend_book where id = :id%1)")
                     .arg(detailNo ? QStringLiteral(" and detailno = :no") : QString()));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), lendId);
    if (detailNo) q->bind(QStringLiteral("no"), detailNo);
    q->exec();
}

void lendDeleteBooks(int lendId, int detailNo = 0) {
    QueryPtr q = cfIllSql(QStringLiteral("delete from ill_lend_book where id = :id%1")
                              .arg(detailNo ? QStringLiteral(" and detailno = :no") : QString()));
    q->bind(QStringLiteral("id"), lendId);
    if (detailNo) q->bind(QStringLiteral("no"), detailNo);
    q->exec();
}

}  // namespace

// Gives 0 when no valid lending of status 1 or 2 holds the copy. It takes no lock; the scan tests
// the status again.
int cfIllSeekLending(const QString& accn) {
    QueryPtr q = cfMkQuery();
    q->setSql(
        QStringLiteral("select l.id from ill_lend l join ill_lend_book b on b.id = l.id where l.len_status in (1, 2)"
                       " and l.valid_flg = 1 and b.accn = :accn order by l.id desc limit 1"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return q->eof() ? 0 : q->i32(QStringLiteral("id"));
}

TIllLendReturnFacts cfReadIllLendReturnFacts(int lendId, const QString& accn) {
    TIllLendReturnFacts f;
    // A wrong status is noted and does not end the read, so the check can still tell a copy the
    // library does not own from one that is not lent.
    f.returned = lendLock(lendId, QStringLiteral("2"));
    // The joins give one row in any case. If the lending lists the copy twice, the lowest detail
    // number is taken; if not at all, detailno comes back null, the case fChkIllLendReturn tests
    // as detail number 0.
    QueryPtr q = cfIllSql(QStringLiteral(
        "select exists (select 1 from book_local where lib_id = :lib and accn = :accn and valid_flg = 1) as own,"
        "       b.detailno, b.ret_read"
        "  from (select 1) one"
        "  left join (select detailno, ret_read from ill_lend_book where id = :id and accn = :accn"
        "              order by detailno limit 1 for update) b on true"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    f.ownCopy = q->value(QStringLiteral("own")).toBool();
    f.detailNo = q->i32(QStringLiteral("detailno"));
    f.retRead = q->i32(QStringLiteral("ret_read"));
    return f;
}

TIllOutcome fChkIllLendReturn(const TIllLendReturnFacts& f) {
    TIllOutcome o;
    o.clearField = true;
    if (!f.ownCopy)
        o.code = QStringLiteral("00020");
    else if (!f.returned || f.detailNo == 0)
        o.message = QStringLiteral("この資料コードは貸出されていません。");
    else if (f.retRead == 1 || f.retRead == 3)
        o.message = QStringLiteral("この資料コードは処理されています。");
    else
        o.ok = true;
    return o;
}

void pSetIllLendReturn(int lendId, const TIllLendReturnFacts& f) {
    QueryPtr u = cfIllSql(
        QStringLiteral("update ill_lend_book set ret_read = :r, updtime = now() where id = :id and detailno = :no"));
    // 0 becomes 1 (back) and 2 becomes 3 (back though the partner reported it missing), so the
    // report is not lost. The check has already refused 1 and 3, so a second scan does not get
    // here.
    u->bind(QStringLiteral("r"), f.retRead == 2 ? 3 : 1);
    u->bind(QStringLiteral("id"), lendId);
    u->bind(QStringLiteral("no"), f.detailNo);
    u->exec();
}

TIllOutcome cfIllLendReturnScan(int lendId, const QString& accn) {
    return cfIllScanUnit([&] {
        const TIllLendReturnFacts f = cfReadIllLendReturnFacts(lendId, accn);
        const TIllOutcome o = fChkIllLendReturn(f);
        if (o.ok) pSetIllLendReturn(lendId, f);
        return o;
    });
}

// n > 0 keeps a lending without books from passing as complete, since 0 == 0 would hold. With
// three books at 1, 3 and 2, n is 3 and back is 2, so the answer is false.
bool cfIllLendAllBack(int lendId) {
    QueryPtr q =
        cfIllQueryById(QStringLiteral("select count(*) as n, count(*) filter (where ret_read in (1, 3)) as back"
                                      " from ill_lend_book where id = :id"),
                       lendId);
    const int n = q->i32(QStringLiteral("n"));
    return n > 0 && n == q->i32(QStringLiteral("back"));
}

TIllOutcome cfIllInspectLendReturn(const TIllSettings& s, int lendId) {
    TIllOutcome out;
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("2"))) {
        out.message = QStringLiteral("この資料コードは処理されています。");
        return out;
    }
    QueryPtr head = cfIllSql(QStringLiteral("select ill_code from ill_lend where id = :id"));
    head->bind(QStringLiteral("id"), lendId);
    head->open();
    const QString code = head->str(QStringLiteral("ill_code"));
    QueryPtr books =
        cfIllSql(QStringLiteral("select accn, ret_read from ill_lend_book where id = :id order by detailno"));
    books->bind(QStringLiteral("id"), lendId);
    books->open();
    QStringList accns, missing;
    for (; !books->eof(); books->next()) {
        accns << books->str(QStringLiteral("accn"));
        // missing is a subset of accns: for ret_read 1, 3, 1 the server gets all three numbers,
        // and the second one is also kept for the missing mark.
        if (books->i32(QStringLiteral("ret_read")) == 3) missing << accns.back();
    }
    // The copies are written once the server has the inspection: while it is asked only the
    // lending is held, and a workstation scanning one of its copies is not kept waiting.
    return cfIllSendAndCommit<TIllRetLendReturnInspect>(
        t,
        [&](TIllRetLendReturnInspect& r) {
            cfIllLendReturnInspect(s, code, int(accns.size()), accns.join(QLatin1Char('\n')), r);
        },
        [&] {
            // The unknown_flg set here is what pSetIllLendCopy clears when the copy is lent again.
            // The inserted text ends in a comma because the ill_flg assignment follows it
            // directly.
            for (const QString& accn : accns) {
                // Reported missing by the partner and found here all the same: the copy is marked missing.
                QueryPtr u = cfIllSql(
                    QStringLiteral("update book_local set %1 ill_flg = null, ill_lib_id = null,"
                                   " ill_lib_name = null, ill_term_date = null, ill_barcode = null,"
                                   " ill_return_date = null, updtime = now()"
                                   " where lib_id = :lib and accn = :accn and valid_flg = 1")
                        .arg(missing.contains(accn)
                                 ? QStringLiteral("unknown_flg = 1, unknown_date = current_date, sync_flg = 1,")
                                 : QString()));
                u->bind(QStringLiteral("lib"), pstrLibCode);
                u->bind(QStringLiteral("accn"), accn);
                u->exec();
            }
            // Status 3 takes the lending out of the open ones that cfReadIllLendFacts looks for,
            // so it no longer blocks its copies, and brings it into the finished list.
            QueryPtr l = cfIllSql(QStringLiteral("update ill_lend set inspect_date = current_date, len_status = 3,"
                                                 " updtime = now() where id = :id"));
            l->bind(QStringLiteral("id"), lendId);
            l->exec();
        });
}

TIllOutcome cfIllCancelLentLend(const TIllSettings& s, int lendId) {
    TIllOutcome out;
    db::Transaction t(cfMainConnection());
    // Locked first: the local rows go in the same transaction as soon as the server cancelled.
    if (!lendLock(lendId, QStringLiteral("1"))) {
        out.message = QStringLiteral("他館貸出中データにありません。");
        return out;
    }
    QueryPtr head =
        cfIllSql(QStringLiteral("select ill_code, (select count(*) from ill_lend_book b where b.id = l.id) as n"
                                " from ill_lend l where id = :id"));
    head->bind(QStringLiteral("id"), lendId);
    head->open();
    const QString code = head->str(QStringLiteral("ill_code"));
    const int n = head->i32(QStringLiteral("n"));
    TIllRetLendCancel r;
    // When the server does not cancel, the function leaves before the commit, and lending, books
    // and marks stay as they were.
    if (!cfIllTryThrice(r, [&](TIllRetLendCancel& reply) { cfIllLendCancel(s, code, n, reply); })) {
        out.message = cfIllErrMessage(r.strRetStatus, r.strRetMessage);
        return out;
    }
    lendFreeCopies(lendId);
    lendDeleteBooks(lendId);
    QueryPtr d = cfIllSql(QStringLiteral("delete from ill_lend where id = :id"));
    d->bind(QStringLiteral("id"), lendId);
    d->exec();
    t.commit();
    out.ok = true;
    return out;
}

// Unlike cfIllCancelPendingLend this keeps the ill_lend row, so the pending lending can be filled
// again under the same id.
bool cfIllClearPendingLend(int lendId) {
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("0"))) return false;
    lendFreeCopies(lendId);
    lendDeleteBooks(lendId);
    t.commit();
    return true;
}

// detailNo must not be 0, which both helpers take as the whole lending. The remaining books keep
// their numbers. True means the lending was pending, not that a book was found.
bool cfIllRemoveLendBook(int lendId, int detailNo) {
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("0"))) return false;
    lendFreeCopies(lendId, detailNo);
    lendDeleteBooks(lendId, detailNo);
    t.commit();
    return true;
}

}  // namespace bokla
