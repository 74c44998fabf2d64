#include "ill/Ill.h"

#include "admin/RestoreRun.h"
#include "ill/IllDataRestore.h"

namespace bokla {

void registerIllScreens() { pfIllAfterRestore = cfIllRestoreAfterDbRestore; }

}  // namespace bokla
