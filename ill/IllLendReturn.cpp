#include "ill/IllLendReturn.h"

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"

namespace bokla {

namespace {

QueryPtr lendSql(const QString& text) {
    QueryPtr q = cfMkUpdQuery();
    q->setSql(text);
    return q;
}

bool lendLock(int lendId, const QString& statuses) {
    QueryPtr q = lendSql(QStringLiteral("select id from ill_lend where id = :id and len_status in (%1) and valid_flg = 1 for update")
                         .arg(statuses));
    q->bind(QStringLiteral("id"), lendId);
    q->open();
    return !q->eof();
}

// The copies of the lending (or of one of its books) free again.
void lendFreeCopies(int lendId, int detailNo = 0) {
    QueryPtr q = lendSql(QStringLiteral("update book_local set ill_flg = null, ill_lib_id = null, ill_lib_name = null,"
                                    " ill_term_date = null, ill_barcode = null, ill_return_date = null, updtime = now()"
                                    " where lib_id = :lib and accn in (select accn from ill_lend_book where id = :id%1)")
                         .arg(detailNo ? QStringLiteral(" and detailno = :no") : QString()));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), lendId);
    if (detailNo) q->bind(QStringLiteral("no"), detailNo);
    q->exec();
}

void lendDeleteBooks(int lendId, int detailNo = 0) {
    QueryPtr q = lendSql(QStringLiteral("delete from ill_lend_book where id = :id%1")
                         .arg(detailNo ? QStringLiteral(" and detailno = :no") : QString()));
    q->bind(QStringLiteral("id"), lendId);
    if (detailNo) q->bind(QStringLiteral("no"), detailNo);
    q->exec();
}

}  // namespace

int cfIllSeekLending(const QString& accn) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select l.id from ill_lend l join ill_lend_book b on b.id = l.id where l.len_status in (1, 2)"
                             " and l.valid_flg = 1 and b.accn = :accn order by l.id desc limit 1"));
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return q->eof() ? 0 : q->i32(QStringLiteral("id"));
}

TIllLendScan cfIllLendReturnScan(int lendId, const QString& accn) {
    TIllLendScan out;
    db::Transaction t(cfMainConnection());
    QueryPtr own = lendSql(QStringLiteral("select 1 from book_local where lib_id = :lib and accn = :accn and valid_flg = 1"));
    own->bind(QStringLiteral("lib"), pstrLibCode);
    own->bind(QStringLiteral("accn"), accn);
    own->open();
    if (own->eof()) {
        out.refusalCode = QStringLiteral("00020");
        return out;
    }
    if (!lendLock(lendId, QStringLiteral("2"))) {
        out.refusal = QStringLiteral("この資料コードは貸出されていません。");
        return out;
    }
    QueryPtr b = lendSql(QStringLiteral("select detailno, ret_read from ill_lend_book where id = :id and accn = :accn"
                                    " order by detailno limit 1 for update"));
    b->bind(QStringLiteral("id"), lendId);
    b->bind(QStringLiteral("accn"), accn);
    b->open();
    if (b->eof()) {
        out.refusal = QStringLiteral("この資料コードは貸出されていません。");
        return out;
    }
    const int read = b->i32(QStringLiteral("ret_read"));
    if (read == 1 || read == 3) {
        out.refusal = QStringLiteral("この資料コードは処理されています。");
        return out;
    }
    QueryPtr u = lendSql(QStringLiteral("update ill_lend_book set ret_read = :r, updtime = now() where id = :id and detailno = :no"));
    u->bind(QStringLiteral("r"), read == 2 ? 3 : 1);
    u->bind(QStringLiteral("id"), lendId);
    u->bind(QStringLiteral("no"), b->value(QStringLiteral("detailno")));
    u->exec();
    t.commit();
    return out;
}

bool cfIllLendAllBack(int lendId) {
    QueryPtr q = cfIllQueryById(
        QStringLiteral("select count(*) as n, count(*) filter (where ret_read in (1, 3)) as back"
                       " from ill_lend_book where id = :id"),
        lendId);
    const int n = q->i32(QStringLiteral("n"));
    return n > 0 && n == q->i32(QStringLiteral("back"));
}

TIllResult cfIllInspectLendReturn(const TIllSettings& s, int lendId) {
    TIllResult out;
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("2"))) {
        out.message = QStringLiteral("この資料コードは処理されています。");
        return out;
    }
    QueryPtr head = lendSql(QStringLiteral("select ill_code from ill_lend where id = :id"));
    head->bind(QStringLiteral("id"), lendId);
    head->open();
    const QString code = head->str(QStringLiteral("ill_code"));
    QueryPtr books = lendSql(QStringLiteral("select accn, ret_read from ill_lend_book where id = :id order by detailno"));
    books->bind(QStringLiteral("id"), lendId);
    books->open();
    QStringList accns;
    for (; !books->eof(); books->next()) {
        const QString accn = books->str(QStringLiteral("accn"));
        accns << accn;
        // Reported missing by the partner and found here all the same: the copy is marked missing.
        const bool missing = books->i32(QStringLiteral("ret_read")) == 3;
        QueryPtr u = lendSql(QStringLiteral("update book_local set %1 ill_flg = null, ill_lib_id = null, ill_lib_name = null,"
                                        " ill_term_date = null, ill_barcode = null, ill_return_date = null, updtime = now()"
                                        " where lib_id = :lib and accn = :accn and valid_flg = 1")
                             .arg(missing ? QStringLiteral("unknown_flg = 1, unknown_date = current_date, sync_flg = 1,")
                                          : QString()));
        u->bind(QStringLiteral("lib"), pstrLibCode);
        u->bind(QStringLiteral("accn"), accn);
        u->exec();
    }
    QueryPtr l = lendSql(QStringLiteral("update ill_lend set inspect_date = current_date, len_status = 3, updtime = now() where id = :id"));
    l->bind(QStringLiteral("id"), lendId);
    l->exec();
    return cfIllSendAndCommit<TIllRetLendReturnInspect>(t, [&](TIllRetLendReturnInspect& r) {
        cfIllLendReturnInspect(s.pstrIllURL + QStringLiteral("confirm.php"), s.pstrLicenseKey, s.pstrLibPasswd, code,
                               int(accns.size()), accns.join(QLatin1Char('\n')), s.pstrProtocolVersion, s.pstrProxyUse,
                               s.pstrProxyAddr, s.pstrProxyPort, s.pstrProxyUser, s.pstrProxyPassword, s.pintProxyBasic, r);
    });
}

TIllResult cfIllCancelLentLend(const TIllSettings& s, int lendId) {
    TIllResult out;
    db::Transaction t(cfMainConnection());
    // Locked first: the local rows go in the same transaction as soon as the server cancelled.
    if (!lendLock(lendId, QStringLiteral("1"))) {
        out.message = QStringLiteral("他館貸出中データにありません。");
        return out;
    }
    QueryPtr head = lendSql(QStringLiteral("select ill_code, (select count(*) from ill_lend_book b where b.id = l.id) as n"
                                       " from ill_lend l where id = :id"));
    head->bind(QStringLiteral("id"), lendId);
    head->open();
    const QString code = head->str(QStringLiteral("ill_code"));
    const int n = head->i32(QStringLiteral("n"));
    TIllRetLendCancel r;
    if (!cfIllTryThrice(r, [&](TIllRetLendCancel& reply) {
            cfIllLendCancel(s.pstrIllURL + QStringLiteral("cancel.php"), s.pstrLicenseKey, s.pstrLibPasswd, code, n,
                            s.pstrProtocolVersion, s.pstrProxyUse, s.pstrProxyAddr, s.pstrProxyPort, s.pstrProxyUser,
                            s.pstrProxyPassword, s.pintProxyBasic, reply);
        })) {
        out.message = cfIllErrMessage(r.strRetStatus, r.strRetMessage);
        return out;
    }
    lendFreeCopies(lendId);
    lendDeleteBooks(lendId);
    QueryPtr d = lendSql(QStringLiteral("delete from ill_lend where id = :id"));
    d->bind(QStringLiteral("id"), lendId);
    d->exec();
    t.commit();
    out.ok = true;
    return out;
}

bool cfIllClearPendingLend(int lendId) {
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("0"))) return false;
    lendFreeCopies(lendId);
    lendDeleteBooks(lendId);
    t.commit();
    return true;
}

bool cfIllRemoveLendBook(int lendId, int detailNo) {
    db::Transaction t(cfMainConnection());
    if (!lendLock(lendId, QStringLiteral("0"))) return false;
    lendFreeCopies(lendId, detailNo);
    lendDeleteBooks(lendId, detailNo);
    t.commit();
    return true;
}

}  // namespace bokla
