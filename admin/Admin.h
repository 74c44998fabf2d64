#pragma once

namespace bokla {

// Registers every administration screen under its navigation code.
void registerAdminScreens();

}  // namespace bokla
