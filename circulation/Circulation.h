#pragma once

namespace bokla {

// Registers every circulation screen under its navigation code.
void registerCirculationScreens();

}  // namespace bokla
