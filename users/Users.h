#pragma once

namespace bokla {

// Registers the user screens under their navigation codes: the register (501), the bulk import (502), the bulk change (505).
void registerUsersScreens();

}  // namespace bokla
