#pragma once

namespace bokla {

// The backup (705) and restore (706) screens under their navigation codes.
void registerBackupScreens();

}  // namespace bokla
