#pragma once

namespace bokla {

// Registers the register and list screens under their navigation codes.
void registerRegisterScreens();

}  // namespace bokla
