#pragma once

namespace bokla {

// Registers the catalogue search screens under their navigation codes.
void registerSearchScreens();

}  // namespace bokla
