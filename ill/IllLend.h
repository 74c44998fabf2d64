#pragma once
// The lending rules: a pending lending made, given its partner school, cancelled or dropped
// when left empty, and a copy added to it. Adding a copy reads the copy's facts in one
// statement with the lending and the copy locked, decides without SQL in the order the
// screen asks, and writes in the caller's transaction.
#include <QDate>
#include <QString>

#include "ill/IllOutcome.h"

namespace bokla {

// A new pending lending of today, its id taken under the lock; returns the id.
int cfIllNewPendingLend();
// The partner school and the planned return date of a pending lending (an invalid date: none).
void cpIllSetLendPartner(int lendId, const QString& code, const QString& name, const QDate& termDate);
// A pending lending cancelled: its copies free again, its books and the row deleted, in one
// transaction; false when it is no longer pending.
bool cfIllCancelPendingLend(int lendId);
// A pending lending left with no partner school and no book is removed; true when it was.
bool cfIllDropEmptyLend(int lendId);

// The accession number made of a scanned text the way the screen's code fields make it;
// empty when the text makes none.
QString cfIllScanAccn(const QString& scanned);

// What adding a copy to a pending lending depends on.
struct TIllLendFacts {
    bool found = false;     // a valid copy of the library
    bool onLoan = false;    // an open loan of the copy (any library)
    bool reserved = false;  // an open reservation of its book
    bool inThisLending = false;
    int lent = 0;     // the copy's mark while its lending is open: 1 lent, 3 to be lent (else 0)
    int illFlg = 0;   // 2: borrowed from another school
    int newest = -1;  // status (0, 1, 2) of the newest open lending holding the copy; -1 none
    int books = 0;    // books of this lending, and its highest detail number
    int topDetailNo = 0;
    int unknown = 0, lost = 0;
    QString lossId;
};
// The lending and then the copy locked (the order every workstation takes them), then the
// facts read in one statement, so that a loan or a lending committed meanwhile is seen.
// Throws when the lending is no longer pending.
TIllLendFacts cfReadIllLendFacts(int lendId, const QString& accn);
// The checks in the screen's order; ok with a notice for a missing, lost or withdrawn copy.
TIllOutcome fChkIllLendCopy(const TIllLendFacts& f);
// The copy added as allowed: a missing or lost copy made lendable, the book appended and the
// copy marked (ill_flg 3). No checks; in the caller's transaction.
void pSetIllLendCopy(int lendId, const QString& accn, const QString& barcode, const TIllLendFacts& f);
// Read, decide and write in one transaction, so two workstations never put one copy into two
// lendings or a lending past 100 books.
TIllOutcome cfIllLendAddCopy(int lendId, const QString& accn, const QString& barcode);

}  // namespace bokla
