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

// A copy scanned back (mode 2). refusalCode: a message code (I/00020) to show; refusal: a
// text to show; both empty when the copy was marked back.
struct TIllLendScan {
    QString refusalCode, refusal;
};
TIllLendScan cfIllLendReturnScan(int lendId, const QString& accn);
// Every book of the lending is back (ret_read 1 or 3) and there is one.
bool cfIllLendAllBack(int lendId);
// The returned lending completed: the copies free again (a copy reported missing and scanned
// marked missing), the lending finished, the inspection confirmed at the server (up to three
// times); committed only when the server said "ok".
TIllResult cfIllInspectLendReturn(const TIllSettings& s, int lendId);
// A lent lending cancelled at the server (up to three times), then its copies freed and its
// rows deleted; nothing changes when the server refuses.
TIllResult cfIllCancelLentLend(const TIllSettings& s, int lendId);
// "クリア": every book of the pending lending out, the lending kept. One copy out.
bool cfIllClearPendingLend(int lendId);
bool cfIllRemoveLendBook(int lendId, int detailNo);

}  // namespace bokla
