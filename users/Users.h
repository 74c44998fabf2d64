#pragma once

namespace bokla {

// Registers the user screens under their navigation codes (the register, 501).
void registerUsersScreens();

}  // namespace bokla
