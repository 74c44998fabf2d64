/*
 * Carries a borrowing from the inter-library-loan server through fetch, scanning, acceptance and
 * return. Its state is brw_status: 0 when fetched, 1 once accepted, 2 once returned, and the same
 * scan marks brw_read in state 0 and ret_read in state 1. Scans only set marks; acceptance turns
 * marked books into catalogue copies through illBookEnter, and the return closes loans and stamps
 * the copies. Steps that change the status first lock the borrowing row with the status they
 * expect, so two workstations cannot both carry out one step.
 */
#include "ill/IllBorrow.h"

#include <QDate>
#include <QTime>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/FuncIll.h"
#include "foundation/db/Table.h"
#include "ill/IllBook.h"

namespace bokla {

namespace {

// cfIllAcceptBorrow parses the term date back from this text with the same pattern, so the two
// must be changed together.
QString borrowDateText(const QVariant& v) {
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
}

// An invalid date is stored as NULL, so it does not stop the fetch.
void borrowBindDate(const QueryPtr& q, const QString& name, const QDate& d) {
    if (d.isValid())
        q->bind(name, d);
    else
        q->bindNull(name, QMetaType::QDate);
}

// The texts a scan may stand for: as read, and less its check character.
QStringList borrowCandidates(const QString& scanned) {
    // A scan of 1234567 gives 1234567 and 123456. There is always a first entry, though it may be
    // empty; a single character gets no second one, since cutting it would leave nothing.
    const QString t = cfZenToHank(scanned).trimmed();
    QStringList c{t};
    if (t.size() > 1) c << t.left(t.size() - 1);
    return c;
}

// Must run inside the caller's transaction, which holds the row lock. A second workstation waits
// here; once the first commits a new status, the condition no longer matches and it gets false.
bool borrowLock(int borrowId, int status) {
    QueryPtr q = cfIllSql(
        QStringLiteral("select id from ill_borrow where id = :id and brw_status = :st and valid_flg = 1 for update"));
    q->bind(QStringLiteral("id"), borrowId);
    q->bind(QStringLiteral("st"), status);
    q->open();
    return !q->eof();
}

}  // namespace

TIllOutcome cfIllFetchBorrowings(const TIllSettings& s) {
    TIllOutcome out;
    TIllRetBorrowList list;
    // The list is asked for at most three times, each time into a fresh object so that nothing of
    // a failed reply remains.
    for (int i = 0; i < 3; ++i) {
        list = TIllRetBorrowList();
        cfIllBorrowList(s, list);
        if (list.strRetStatus.compare(QLatin1String("e12"), Qt::CaseInsensitive) == 0) {
            out.ok = true;  // nothing addressed to the school
            return out;
        }
        if (cfIllStatusOk(list.strRetStatus)) break;
    }
    if (!cfIllStatusOk(list.strRetStatus)) {
        out.message = cfIllErrMessage(list.strRetStatus, list.strRetMessage);
        return out;
    }
    db::Connection& conn = cfMainConnection();
    db::Transaction t(conn);
    QString failed;
    for (const QString& code : list.sltIllCode) {
        // A code already stored is passed over, which lets the fetch be repeated without doubling
        // borrowings. Only valid rows count.
        QueryPtr known = cfIllSql(QStringLiteral("select 1 from ill_borrow where ill_code = :code and valid_flg = 1"));
        known->bind(QStringLiteral("code"), code);
        known->open();
        if (!known->eof()) continue;
        TIllRetBorrow b;
        cfIllBorrow(s, code, b);
        // A reply that is not "ok" carries no books to trust: the code waits for the next fetch.
        if (!cfIllStatusOk(b.strRetStatus)) {
            cpSetSysErrLog2(nullptr, QStringLiteral("borrow.php for %1 answered %2").arg(code, b.strRetStatus));
            // Holds just the last failure's message; the loop goes on so that one bad reply does
            // not hold back the rest.
            failed = cfIllErrMessage(b.strRetStatus, b.strRetMessage);
            continue;
        }
        // The lender is read from the first book line, so without lines there is nothing to store;
        // a later fetch asks for the code again.
        if (b.sltData.isEmpty()) continue;
        const QString illCode = b.strIllCode.isEmpty() ? code : b.strIllCode;
        // The id lock lasts until the commit below, so another workstation storing a borrowing
        // waits at this point.
        const int id = cfIllNewId(conn, QStringLiteral("ill_borrow"));
        const QString first = b.sltData.front();
        QueryPtr ins =
            cfIllSql(QStringLiteral("insert into ill_borrow (id, ill_code, len_lib_id, len_lib_name, rental_date,"
                                    " term_date, brw_status, valid_flg) values (:id, :code, :lid, :lname, :ren,"
                                    " :term, 0, 1)"));
        ins->bind(QStringLiteral("id"), id);
        ins->bind(QStringLiteral("code"), illCode);
        ins->bind(QStringLiteral("lid"), cfIllGetField(first, 2));
        ins->bind(QStringLiteral("lname"), cfIllGetField(first, 3));
        borrowBindDate(ins, QStringLiteral("ren"), cfIllStrToDate(b.strRentalDate));
        borrowBindDate(ins, QStringLiteral("term"), cfIllStrToDate(b.strTermDate));
        ins->exec();
        // Numbers the books from 1 in the order received; detailno ties the book row to its log
        // row.
        int no = 0;
        for (const QString& line : b.sltData) {
            ++no;
            QueryPtr book =
                cfIllSql(QStringLiteral("insert into ill_borrow_book (id, detailno, accn, barcode, title, seikyu,"
                                        " book_detail, brw_read, ret_read) values (:id, :no, :accn, :bar, :title,"
                                        " :seikyu, :detail, 0, 0)"));
            book->bind(QStringLiteral("id"), id);
            book->bind(QStringLiteral("no"), no);
            book->bind(QStringLiteral("accn"), cfIllGetField(line, 6));
            book->bind(QStringLiteral("bar"), cfIllGetField(line, 7));
            // Title and seikyu are cut to 50 and 8 characters. book_detail keeps the whole line,
            // from which acceptance builds the catalogue entry.
            book->bind(QStringLiteral("title"), cfIllGetField(line, 11).left(50));
            book->bind(QStringLiteral("seikyu"), cfIllGetField(line, 24).left(8));
            book->bind(QStringLiteral("detail"), line);
            book->exec();
            // On false the error is already logged. Throwing skips the commit, so no borrowing is
            // stored without its log rows.
            if (!cfIllAddBorrowLog(illCode, no, line))
                throw std::runtime_error("the borrowed book's log row was not written");
        }
    }
    // One commit covers the whole fetch. It is reached also when single replies failed, so ok can
    // be false although new borrowings were stored.
    t.commit();
    out.ok = failed.isEmpty();
    out.message = failed;
    return out;
}

// Gives the lowest id among the open borrowings that hold the book, or 0. The order of the tries
// matters: a barcode hit wins over an accession number, and the shortened text comes last because
// it may equal another book's number.
int cfIllSeekBorrowing(const QString& scanned) {
    const QStringList c = borrowCandidates(scanned);
    if (c.front().isEmpty()) return 0;
    const struct {
        const char* column;
        QString value;
    } tries[] = {{"barcode", c.front()}, {"accn", c.front()}, {"accn", c.value(1)}};
    for (const auto& t : tries) {
        // A one-character scan has no shortened form, and an empty value could match rows whose
        // column is empty.
        if (t.value.isEmpty()) continue;
        QueryPtr q = cfMkQuery();
        q->setSql(
            QStringLiteral("select b.id from ill_borrow b join ill_borrow_book k on k.id = b.id"
                           " where b.brw_status in (0, 1) and b.valid_flg = 1 and k.%1 = :v order by b.id limit 1")
                .arg(QLatin1String(t.column)));
        q->bind(QStringLiteral("v"), t.value);
        q->open();
        if (!q->eof()) return q->i32(QStringLiteral("id"));
    }
    return 0;
}

QVector<TIllBorrowBookRow> cfIllBorrowBooks(int borrowId) {
    QueryPtr q = cfIllQueryById(
        QStringLiteral("select detailno, accn, barcode, title, seikyu, brw_read, ret_read from ill_borrow_book"
                       " where id = :id order by detailno"),
        borrowId);
    // The values below fill TIllBorrowBookRow by position, so their order must follow its fields.
    QVector<TIllBorrowBookRow> out;
    for (; !q->eof(); q->next())
        out.append({q->i32(QStringLiteral("detailno")), q->str(QStringLiteral("accn")),
                    q->str(QStringLiteral("barcode")), q->str(QStringLiteral("title")),
                    q->str(QStringLiteral("seikyu")), q->i32(QStringLiteral("brw_read")),
                    q->i32(QStringLiteral("ret_read"))});
    return out;
}

TIllBorrowHead cfIllBorrowHead(int borrowId) {
    QueryPtr q = cfIllQueryById(
        QStringLiteral("select id, brw_status, ill_code, len_lib_id, len_lib_name, rental_date, term_date, borrow_date"
                       " from ill_borrow where id = :id"),
        borrowId);
    TIllBorrowHead h;
    if (q->eof()) return h;
    h.id = borrowId;
    h.brwStatus = q->i32(QStringLiteral("brw_status"));
    h.illCode = q->str(QStringLiteral("ill_code"));
    h.lenLibId = q->str(QStringLiteral("len_lib_id"));
    h.lenLibName = q->str(QStringLiteral("len_lib_name"));
    h.rentalDate = borrowDateText(q->value(QStringLiteral("rental_date")));
    h.termDate = borrowDateText(q->value(QStringLiteral("term_date")));
    h.borrowDate = borrowDateText(q->value(QStringLiteral("borrow_date")));
    return h;
}

// Needs an open transaction, since both row locks must last until the mark is written. It gathers
// facts and leaves the judging to fChkIllBorrowScan.
TIllBorrowScanFacts cfReadIllBorrowScanFacts(int borrowId, const QString& scanned) {
    TIllBorrowScanFacts f;
    QueryPtr lock = cfIllSql(QStringLiteral("select brw_status, coalesce(ill_code, '') as ill_code,"
                                            " coalesce(len_lib_id, '') as len_lib_id from ill_borrow"
                                            " where id = :id and brw_status in (0, 1) and valid_flg = 1 for update"));
    lock->bind(QStringLiteral("id"), borrowId);
    lock->open();
    // Facts left as constructed stand for no match; the check reads detailNo 0 as a book that is
    // not borrowed.
    if (lock->eof()) return f;
    f.brwStatus = lock->i32(QStringLiteral("brw_status"));
    f.illCode = lock->str(QStringLiteral("ill_code"));
    f.lenLibId = lock->str(QStringLiteral("len_lib_id"));
    // The book by its barcode, else its number, else the number less a check character; held
    // against a second workstation scanning it. The library's own copy of that number with it.
    const QStringList c = borrowCandidates(scanned);
    // The sort puts a barcode hit first, then the full number, then the shortened one, and limit 1
    // takes the best. The lock names k alone because PostgreSQL refuses for update on the nullable
    // side of a left join.
    QueryPtr q = cfIllSql(QStringLiteral(
        "select k.detailno, k.accn, k.brw_read, k.ret_read, bl.accn is not null as own,"
        "       coalesce(bl.ill_flg, 0) as ill_flg, coalesce(bl.ill_lib_id, '') as ill_lib_id,"
        "       coalesce(bl.unknown_flg, 0) as unknown_flg,"
        "       (select coalesce(accnsize, 0) from m_library where id = :lib) as accnsize"
        "  from ill_borrow_book k"
        "  left join book_local bl on bl.lib_id = :lib and bl.accn = k.accn and bl.valid_flg = 1"
        " where k.id = :id and (k.barcode = :t or k.accn = :t or k.accn = :t1)"
        " order by case when k.barcode = :t then 0 when k.accn = :t then 1 else 2 end, k.detailno limit 1"
        " for update of k"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), borrowId);
    q->bind(QStringLiteral("t"), c.front());
    // A one-character scan has no shortened form, so :t1 repeats :t and adds no match.
    q->bind(QStringLiteral("t1"), c.value(1, c.front()));
    q->open();
    // An empty scan is turned away even if a row with an empty barcode or number matched it.
    if (c.front().isEmpty() || q->eof()) return f;
    f.detailNo = q->i32(QStringLiteral("detailno"));
    f.accn = q->str(QStringLiteral("accn"));
    f.brwRead = q->i32(QStringLiteral("brw_read"));
    f.retRead = q->i32(QStringLiteral("ret_read"));
    f.ownCopy = q->value(QStringLiteral("own")).toBool();
    f.ownIllFlg = q->i32(QStringLiteral("ill_flg"));
    f.ownLender = q->str(QStringLiteral("ill_lib_id"));
    f.ownUnknown = q->i32(QStringLiteral("unknown_flg"));
    f.accnSize = q->i32(QStringLiteral("accnsize"));
    return f;
}

// Decides from the facts alone, without touching the database. found goes with a mark to be
// written, ok says that the book was taken as good; a refused book has found without ok. An empty
// mark makes pSetIllBorrowMark write nothing.
TIllOutcome fChkIllBorrowScan(const TIllBorrowScanFacts& f, TIllBorrowMark& mark) {
    TIllOutcome o;
    mark = TIllBorrowMark();
    if (f.detailNo == 0) {
        o.message = QStringLiteral("この資料コードは借入していません。");
        return o;
    }
    if (f.brwStatus == 1) {
        // Only 1 stops the scan: a book set to 2 by cpIllBorrowBookMissing can be scanned again
        // and goes back to 1.
        if (f.retRead == 1) {
            o.message = QStringLiteral("返却処理をしています。");
            return o;
        }
        // Just a notice: the book is still marked for return.
        if (f.ownCopy && f.ownUnknown != 0) o.notice = QStringLiteral("不明本です。貸出館に連絡してください。");
        mark = {QStringLiteral("ret_read"), 1, 3};
        o.ok = o.found = true;
        return o;
    }
    // Values 2 and 3 do not stop here, so a refused book is judged anew on the next scan, for
    // example after the copy holding its number is gone.
    if (f.brwRead == 1) {
        o.message = QStringLiteral("借入処理をしています。");
        o.clearField = true;
        return o;
    }
    o.found = true;
    // A refusal writes a mark as well, so the book no longer counts as unread. With accnSize 7 a
    // number of 8 characters gets 3.
    if (f.accn.size() != f.accnSize) {
        o.message = QStringLiteral("蔵書番号の桁数が違うため借入登録ができません。");
        mark = {QStringLiteral("brw_read"), 3, 1};
    } else if (f.ownCopy && (f.ownIllFlg <= 1 || f.ownLender != f.lenLibId)) {
        // An own copy, or a copy borrowed from another school, holds the number.
        o.message = QStringLiteral("蔵書番号が重複しているため借入登録ができません。");
        mark = {QStringLiteral("brw_read"), 2, 1};
    } else {
        // A copy borrowed earlier from this same lender is no clash, because illBookReplaceable
        // clears it away on acceptance.
        mark = {QStringLiteral("brw_read"), 1, 1};
        o.ok = true;
    }
    return o;
}

void pSetIllBorrowMark(int borrowId, const TIllBorrowScanFacts& f, const TIllBorrowMark& mark) {
    if (mark.column.isEmpty()) return;
    // A column name cannot be bound, so it is picked from two literals; a text other than ret_read
    // means brw_read.
    QueryPtr u = cfIllSql(
        QStringLiteral("update ill_borrow_book set %1 = :v, updtime = now() where id = :id and detailno = :no")
            .arg(mark.column == QLatin1String("ret_read") ? QStringLiteral("ret_read") : QStringLiteral("brw_read")));
    u->bind(QStringLiteral("v"), mark.value);
    u->bind(QStringLiteral("id"), borrowId);
    u->bind(QStringLiteral("no"), f.detailNo);
    u->exec();
    // The check hands out log steps 1 and 3, so the log row gets a time stamp and the value is not
    // stored in it.
    cfIllUpdBorrowLog(f.illCode, f.detailNo, mark.logStep, mark.value);
}

// Reading, judging and writing share one cfIllScanUnit call, because the locks taken while reading
// must still hold when the mark is written.
TIllOutcome cfIllBorrowScan(int borrowId, const QString& scanned) {
    return cfIllScanUnit([&] {
        const TIllBorrowScanFacts f = cfReadIllBorrowScanFacts(borrowId, scanned);
        TIllBorrowMark mark;
        const TIllOutcome o = fChkIllBorrowScan(f, mark);
        pSetIllBorrowMark(borrowId, f, mark);
        return o;
    });
}

namespace {
// set and when go into the statement as text, so they must be literals that use the aliases k and
// b. When the condition fails no row changes and the caller is not told.
void borrowSetRead(int borrowId, int detailNo, const char* set, const char* when) {
    db::Transaction t(cfMainConnection());
    QueryPtr u = cfIllSql(QStringLiteral("update ill_borrow_book k set %1, updtime = now() from ill_borrow b"
                                         " where b.id = k.id and k.id = :id and k.detailno = :no and %2")
                              .arg(QLatin1String(set), QLatin1String(when)));
    u->bind(QStringLiteral("id"), borrowId);
    u->bind(QStringLiteral("no"), detailNo);
    u->exec();
    t.commit();
}
}  // namespace

// Clears the mark of the current stage: with brw_status 1 ret_read becomes 0 and brw_read stays,
// with 0 it is the other way round. A returned borrowing is not touched.
void cpIllBorrowBookUnread(int borrowId, int detailNo) {
    borrowSetRead(borrowId, detailNo,
                  "ret_read = case when b.brw_status = 1 then 0 else k.ret_read end,"
                  " brw_read = case when b.brw_status = 0 then 0 else k.brw_read end",
                  "b.brw_status in (0, 1)");
}

// Applies to a book of an accepted borrowing whose ret_read is 1; an unscanned book stays at 0.
// cfIllReturnBorrow reports the 2 as 不明.
void cpIllBorrowBookMissing(int borrowId, int detailNo) {
    borrowSetRead(borrowId, detailNo, "ret_read = 2", "b.brw_status = 1 and k.ret_read = 1");
}

// Books marked 2 or 3 count as dealt with: of three fetched books with brw_read 0, 1 and 3 the
// result is 1. An aggregate without group by returns one row, so an unknown id gives 0 and needs
// no end check.
int cfIllBorrowUnreadCount(int borrowId) {
    QueryPtr q =
        cfIllQueryById(QStringLiteral("select count(*) filter (where (b.brw_status = 0 and k.brw_read = 0)"
                                      " or (b.brw_status = 1 and k.ret_read = 0)) as n"
                                      " from ill_borrow b join ill_borrow_book k on k.id = b.id where b.id = :id"),
                       borrowId);
    return q->i32(QStringLiteral("n"));
}

// An early return leaves the transaction uncommitted, so one book that cannot be entered also
// undoes the catalogue entries of the books before it.
TIllOutcome cfIllAcceptBorrow(const TIllSettings& s, int borrowId, const TIllAcceptChoice& c) {
    TIllOutcome out;
    db::Transaction t(cfMainConnection());
    if (!borrowLock(borrowId, 0)) {
        out.message = QStringLiteral("借入処理をしています。");
        return out;
    }
    const TIllBorrowHead h = cfIllBorrowHead(borrowId);
    QueryPtr q =
        cfIllSql(QStringLiteral("select detailno, accn, brw_read, book_detail from ill_borrow_book where id = :id"
                                " order by detailno"));
    q->bind(QStringLiteral("id"), borrowId);
    q->open();
    QStringList accns;
    int count = 0;
    for (; !q->eof(); q->next()) {
        ++count;
        const int read = q->i32(QStringLiteral("brw_read"));
        // Only books marked 1 enter the catalogue. Those with 0, 2 or 3 are still logged with
        // their value and reported to the server.
        if (read == 1) {
            bool entered = false;
            try {
                // Errors arrive as exceptions and are caught here so that the user gets a message.
                // An empty term date parses to an invalid QDate, which is stored as NULL.
                entered = cfIllAddBorrowBook(s.pstrLicenseKey, q->str(QStringLiteral("book_detail")), c.renId,
                                             QDate::fromString(h.termDate, QStringLiteral("yyyy/MM/dd")), c.openFlg,
                                             c.possessId, c.putplaceId);
            } catch (const std::exception& e) {
                cpSetSysErrLog(nullptr, e);
            }
            if (!entered) {
                out.message = QStringLiteral("書誌・所蔵の追加に失敗しました。");
                return out;  // rolled back
            }
        }
        accns << q->str(QStringLiteral("accn"));
        cfIllUpdBorrowLog(h.illCode, q->i32(QStringLiteral("detailno")), 2, read);
    }
    // Written ahead of the request, so the new status shares the fate of the catalogue entries in
    // the same transaction.
    QueryPtr u =
        cfIllSql(QStringLiteral("update ill_borrow set borrow_date = current_date, brw_status = 1, updtime = now()"
                                " where id = :id"));
    u->bind(QStringLiteral("id"), borrowId);
    u->exec();
    // t is not committed here but handed over with the request, which gets the book count and the
    // accession numbers, one to a line.
    return cfIllSendAndCommit<TIllRetBorrowInspect>(
        t, [&](TIllRetBorrowInspect& r) { cfIllBorrowInspect(s, h.illCode, count, accns.join(QLatin1Char('\n')), r); });
}

TIllOutcome cfIllReturnBorrow(const TIllSettings& s, const QString& ownName, int borrowId) {
    TIllOutcome out;
    db::Transaction t(cfMainConnection());
    if (!borrowLock(borrowId, 1)) {
        out.message = QStringLiteral("返却処理をしています。");
        return out;
    }
    const TIllBorrowHead h = cfIllBorrowHead(borrowId);
    // Taken once, so the loans closed by this return carry the same date and time, whichever book
    // they belong to.
    const QDate today = QDate::currentDate();
    const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    const QVector<TIllBorrowBookRow> books = cfIllBorrowBooks(borrowId);
    QStringList lines;
    // Numbers the lines from 1, as size() is read before the new line is added. A book marked 2 is
    // reported as 不明, otherwise the field is a full-width space.
    for (const TIllBorrowBookRow& b : books)
        lines << cfMakeIllReturnData(int(lines.size()) + 1, h.illCode, h.lenLibId, s.pstrLicenseKey, ownName, b.accn,
                                     b.barcode, b.retRead == 2 ? QStringLiteral("不明") : QStringLiteral("　"));
    const auto ask = [&](TIllRetBorrowReturn& r) {
        cfIllBorrowReturn(s, h.illCode, int(books.size()), lines.join(QLatin1Char('\n')), r);
    };
    // The loans, reservations and copies are written once the server has the return: nothing
    // of them is held while it is asked.
    return cfIllSendAndCommit<TIllRetBorrowReturn>(t, ask, [&] {
        for (const TIllBorrowBookRow& b : books) {
            // A pupil still holding the copy: the loan is closed now, the book goes back to its school.
            QueryPtr r = cfIllSql(
                QStringLiteral("update rental set return_date = :d, edit_date = :d, return_time = :t,"
                               " updtime = now() where lib_id = :lib and accn = :accn and return_date is null"));
            r->bind(QStringLiteral("d"), today);
            r->bind(QStringLiteral("t"), now);
            r->bind(QStringLiteral("lib"), pstrLibCode);
            r->bind(QStringLiteral("accn"), b.accn);
            r->exec();
            // Reservations still waiting would have no copy to wait for once the book has left.
            // Those with a rental_date are left alone.
            QueryPtr res = cfIllSql(QStringLiteral(
                "update reserve set valid_flg = 0, updtime = now() where lib_id = :lib and valid_flg = 1 and rental_date is null"
                " and book_id in (select book_id from book_local where lib_id = :lib and accn = :accn)"));
            res->bind(QStringLiteral("lib"), pstrLibCode);
            res->bind(QStringLiteral("accn"), b.accn);
            res->exec();
            // The lender and barcode conditions keep another copy with the same number from being
            // stamped, and a date already set is kept. cfIllDelBorrowBook later looks for this
            // date.
            QueryPtr bl =
                cfIllSql(QStringLiteral("update book_local set ill_return_date = current_date, updtime = now()"
                                        " where lib_id = :lib and accn = :accn and ill_flg = 2 and ill_lib_id = :len"
                                        " and ill_barcode = :bar and ill_return_date is null"));
            bl->bind(QStringLiteral("lib"), pstrLibCode);
            bl->bind(QStringLiteral("accn"), b.accn);
            bl->bind(QStringLiteral("len"), h.lenLibId);
            bl->bind(QStringLiteral("bar"), b.barcode);
            bl->exec();
            // Step 4 stores the mark in ret_kbn, 2 for a missing book, with the return time.
            cfIllUpdBorrowLog(h.illCode, b.detailNo, 4, b.retRead);
        }
        // Status 2 ends the borrowing for the scans, since seeking and scanning accept 0 and 1
        // only.
        QueryPtr u =
            cfIllSql(QStringLiteral("update ill_borrow set return_date = current_date, brw_status = 2, updtime = now()"
                                    " where id = :id"));
        u->bind(QStringLiteral("id"), borrowId);
        u->exec();
    });
}

// Limited to status 0, when acceptance has not yet entered copies that would need undoing. The log
// rows remain. With the row gone the code is unknown again, so the next fetch brings the borrowing
// back if the server still lists it.
bool cfIllDeleteUnacceptedBorrow(int borrowId) {
    db::Transaction t(cfMainConnection());
    if (!borrowLock(borrowId, 0)) return false;
    // The books go first so that none is left without its head, an order that also suits a foreign
    // key.
    for (const char* s : {"delete from ill_borrow_book where id = :id", "delete from ill_borrow where id = :id"}) {
        QueryPtr q = cfIllSql(QString::fromLatin1(s));
        q->bind(QStringLiteral("id"), borrowId);
        q->exec();
    }
    t.commit();
    return true;
}

}  // namespace bokla
