#pragma once

namespace bokla {

// Registers the user search dialog for the screens that offer it and the pupils' kana
// keyboard search under its navigation code.
void registerReserveScreens();

}  // namespace bokla
