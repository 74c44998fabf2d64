#pragma once

namespace bokla {

// Registers the catalogue search screens under their navigation codes (the pupils' kana
// search, the detailed search) and the user search dialog for the screens that offer it.
void registerSearchScreens();

}  // namespace bokla
