#pragma once
// The borrowing side of inter-library loan: the lendings partner schools addressed to the
// school fetched from the server, their books scanned on arrival and accepted into the
// catalogue, scanned again and sent back. Every unit is one transaction on pconMain, and a
// request that the server does not answer "ok" leaves the database as it was.
#include <QString>
#include <QVector>
#include <functional>

#include "foundation/db/Connection.h"
#include "ill/FuncIll.h"
#include "ill/IllOutcome.h"

namespace bokla {

// The request of a unit sent up to three times (ask fills a fresh reply). On "ok" onOk does the unit's last
// writes and t commits; otherwise nothing is kept and the result carries the centre's message.
template <class Reply, class Ask>
TIllOutcome cfIllSendAndCommit(db::Transaction& t, Ask ask, const std::function<void()>& onOk = {}) {
    Reply r;
    TIllOutcome out;
    if (!cfIllTryThrice(r, ask)) {
        out.message = cfIllErrMessage(r.strRetStatus, r.strRetMessage);
        return out;
    }
    if (onOk) onOk();
    t.commit();
    out.ok = true;
    return out;
}

// Fetches the new borrowings (status 0) with their books and log rows. A code whose
// borrow.php does not answer "ok" adds nothing and is fetched again next time; the fetch
// then tells it. Up to three tries of the list.
TIllOutcome cfIllFetchBorrowings(const TIllSettings& s);

// The open borrowing (status 0 or 1) holding a book of that barcode, of that number, or of
// that text less its check character; 0 when none.
int cfIllSeekBorrowing(const QString& scanned);

struct TIllBorrowBookRow {
    int detailNo = 0;
    QString accn, barcode, title, seikyu;
    int brwRead = 0, retRead = 0;
};
QVector<TIllBorrowBookRow> cfIllBorrowBooks(int borrowId);

struct TIllBorrowHead {
    int id = 0, brwStatus = -1;
    QString illCode, lenLibId, lenLibName;
    QString rentalDate, termDate, borrowDate;  // "yyyy/mm/dd" or empty
};
TIllBorrowHead cfIllBorrowHead(int borrowId);

// What a book scanned at arrival (status 0) or for the return (status 1) depends on.
struct TIllBorrowScanFacts {
    int brwStatus = -1;  // of the open borrowing; -1 when it is not open
    QString illCode, lenLibId;
    int detailNo = 0;  // the book hit; 0 none
    QString accn;
    int brwRead = 0, retRead = 0;
    bool ownCopy = false;  // a valid copy of the library with the book's number
    int ownIllFlg = 0;
    QString ownLender;
    int ownUnknown = 0;
    int accnSize = 0;  // the library's accession-number length
};
// The borrowing locked, then the book (by barcode, number, or number less its check
// character) locked and read with the library's copy of that number, in one statement.
TIllBorrowScanFacts cfReadIllBorrowScanFacts(int borrowId, const QString& scanned);
// The mark a scan leaves on its book (an empty column: none) and the log step it stamps.
struct TIllBorrowMark {
    QString column;  // "brw_read" or "ret_read"
    int value = 0;
    int logStep = 0;
};
// The scan's checks in the screen's order: refusals (some of which still mark the book as
// unfit), a notice for a copy the catalogue has as missing, found when the counts change.
TIllOutcome fChkIllBorrowScan(const TIllBorrowScanFacts& f, TIllBorrowMark& mark);
// The mark written and the log stamped, in the caller's transaction.
void pSetIllBorrowMark(int borrowId, const TIllBorrowScanFacts& f, const TIllBorrowMark& mark);
// Read, decide and write in one transaction.
TIllOutcome cfIllBorrowScan(int borrowId, const QString& scanned);
// A click on a book: column 0 undoes a scan or a missing mark; missing (status 1, read) marks
// it to be returned as missing.
void cpIllBorrowBookUnread(int borrowId, int detailNo);
void cpIllBorrowBookMissing(int borrowId, int detailNo);
// The books still to scan (brw_read 0 while arriving, ret_read 0 while borrowed).
int cfIllBorrowUnreadCount(int borrowId);

// The choices of the acceptance dialog.
struct TIllAcceptChoice {
    QString renId = QStringLiteral("1");  // "1" not for loan, "0" lendable
    int openFlg = 1;                      // 1 hidden from search
    QString possessId, putplaceId;
};
// Enters every read book as a borrowed copy, logs it, marks the borrowing borrowed and
// confirms it at the server (up to three times); committed only when the server said "ok".
TIllOutcome cfIllAcceptBorrow(const TIllSettings& s, int borrowId, const TIllAcceptChoice& c);
// Closes the copies' open loans and reservations, marks them returned, sends the return
// (up to three times) and ends the borrowing; committed only when the server said "ok".
TIllOutcome cfIllReturnBorrow(const TIllSettings& s, const QString& ownName, int borrowId);
// An unaccepted borrowing deleted with its books, in one transaction; false when it is no
// longer unaccepted.
bool cfIllDeleteUnacceptedBorrow(int borrowId);

}  // namespace bokla
