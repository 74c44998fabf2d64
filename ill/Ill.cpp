/*
 * Fills the function pointer pfIllAfterRestore with the restore step and registers two screens
 * under codes 412 and 413.
 */
#include "ill/Ill.h"

#include "admin/RestoreRun.h"
#include "ill/IllDataRestore.h"
#include "ill/InterlibLoan.h"
#include "ill/PrIllGenbo.h"
#include "shell/Navigation.h"

namespace bokla {

void registerIllScreens() {
    pfIllAfterRestore = cfIllRestoreAfterDbRestore;
    cpRegisterScreen(412, cfScreenOf<TfInterlibLoan>());
    cpRegisterScreen(413, cfScreenOf<TfPrIllGenbo>());
}

}  // namespace bokla
