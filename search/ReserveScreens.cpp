#include "search/ReserveScreens.h"

#include "search/SearchUser.h"

namespace bokla {

void registerReserveScreens() { registerSearchUserDialog(); }

}  // namespace bokla
