#pragma once

namespace bokla {

// Registers the holdings screens under their navigation codes.
void registerHoldingsScreens();

}  // namespace bokla
