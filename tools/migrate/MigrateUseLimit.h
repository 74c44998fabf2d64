#pragma once
// The converter's share in the loan limits, and its mark for the version-up notice.
#include <QString>

namespace bokla {

// Gives every group of the library a limits row with the defaults (special counts empty)
// and drops the rows of groups that are gone; one transaction.
void cpAdjustUseLimitGroups(const QString& libId);
// An older m_use_limit gets the two special-period counts, filled from the normal counts.
// Returns whether the columns were added.
bool cfAddSpRentalCntColumns();
// The empty "versionupexec.txt" in the program folder: the login shows the notice once.
void cpWriteVersionUpMarker();

}  // namespace bokla
