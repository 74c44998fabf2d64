#pragma once
// The lending side after the lending went out: a returned lending inspected copy by copy and
// completed at the server, a lent lending cancelled through the server, and the pending
// lending's books removed one by one or all at once. One transaction per unit.
#include <QString>

#include "ill/FuncIll.h"
#include "ill/IllBorrow.h"

namespace bokla {

// The lent or returned lending (status 1 or 2) holding the copy; 0 when none.
int cfIllSeekLending(const QString& accn);

// What a copy scanned back into a returned lending (mode 2) depends on.
struct TIllLendReturnFacts {
    bool ownCopy = false;   // a valid copy of the library with the number
    bool returned = false;  // the lending is returned and not yet inspected (locked)
    int detailNo = 0;       // its book with the number (locked); 0 none
    int retRead = 0;
};
// The lending locked, then its book with the number read and locked with the copy, in one
// statement.
TIllLendReturnFacts cfReadIllLendReturnFacts(int lendId, const QString& accn);
// The checks in the screen's order; every refusal clears the field.
TIllOutcome fChkIllLendReturn(const TIllLendReturnFacts& f);
// The book marked back (a book reported missing: missing and back), in the caller's transaction.
void pSetIllLendReturn(int lendId, const TIllLendReturnFacts& f);
// Read, decide and write in one transaction.
TIllOutcome cfIllLendReturnScan(int lendId, const QString& accn);
// Every book of the lending is back (ret_read 1 or 3) and there is one.
bool cfIllLendAllBack(int lendId);
// The returned lending completed: the copies free again (a copy reported missing and scanned
// marked missing), the lending finished, the inspection confirmed at the server (up to three
// times); committed only when the server said "ok".
TIllOutcome cfIllInspectLendReturn(const TIllSettings& s, int lendId);
// A lent lending cancelled at the server (up to three times), then its copies freed and its
// rows deleted; nothing changes when the server refuses.
TIllOutcome cfIllCancelLentLend(const TIllSettings& s, int lendId);
// "クリア": every book of the pending lending out, the lending kept. One copy out.
bool cfIllClearPendingLend(int lendId);
bool cfIllRemoveLendBook(int lendId, int detailNo);

}  // namespace bokla
