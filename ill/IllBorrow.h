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

namespace bokla {

// The outcome of a unit that talks to the server: ok, or the text for the librarian.
struct TIllResult {
    bool ok = false;
    QString message;
};

// The request of a unit sent up to three times (ask fills a fresh reply). On "ok" onOk does the unit's last
// writes and t commits; otherwise nothing is kept and the result carries the centre's message.
template <class Reply, class Ask>
TIllResult cfIllSendAndCommit(db::Transaction& t, Ask ask, const std::function<void()>& onOk = {}) {
    Reply r;
    TIllResult out;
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
TIllResult cfIllFetchBorrowings(const TIllSettings& s);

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

// One book scanned at arrival (status 0) or for the return (status 1). refusal: the text to
// show, the field's text selected; notice: shown, the scan counts; found: a book of the
// borrowing was hit (the counts change).
struct TIllBorrowScan {
    QString refusal, notice;
    bool found = false;
};
TIllBorrowScan cfIllBorrowScan(int borrowId, const QString& scanned);
// A click on a book: column 0 undoes a scan or a missing mark; missing (status 1, read) marks
// it to be returned as missing.
void cpIllBorrowBookUnread(int borrowId, int detailNo);
void cpIllBorrowBookMissing(int borrowId, int detailNo);
// The books still to scan (brw_read 0 while arriving, ret_read 0 while borrowed).
int cfIllBorrowUnreadCount(int borrowId);

// The choices of the acceptance dialog.
struct TIllAcceptChoice {
    QString renId = QStringLiteral("1");  // "1" not for loan, "0" lendable
    int openFlg = 1;                       // 1 hidden from search
    QString possessId, putplaceId;
};
// Enters every read book as a borrowed copy, logs it, marks the borrowing borrowed and
// confirms it at the server (up to three times); committed only when the server said "ok".
TIllResult cfIllAcceptBorrow(const TIllSettings& s, int borrowId, const TIllAcceptChoice& c);
// Closes the copies' open loans and reservations, marks them returned, sends the return
// (up to three times) and ends the borrowing; committed only when the server said "ok".
TIllResult cfIllReturnBorrow(const TIllSettings& s, const QString& ownName, int borrowId);
// An unaccepted borrowing deleted with its books, in one transaction; false when it is no
// longer unaccepted.
bool cfIllDeleteUnacceptedBorrow(int borrowId);

}  // namespace bokla
