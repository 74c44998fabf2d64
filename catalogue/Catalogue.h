#pragma once

namespace bokla {

// Registers every catalogue screen under its navigation code.
void registerCatalogueScreens();

}  // namespace bokla
