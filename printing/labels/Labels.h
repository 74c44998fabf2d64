#pragma once

namespace bokla {

// Registers the label screens under their navigation codes.
void registerLabelScreens();

}  // namespace bokla
