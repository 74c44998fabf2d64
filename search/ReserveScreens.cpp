/*
 * Forwards to the two screens' own registration functions, user search first.
 */
#include "search/ReserveScreens.h"

#include "search/BookFindKani.h"
#include "search/SearchUser.h"

namespace bokla {

void registerReserveScreens() {
    registerSearchUserDialog();
    registerBookFindKaniScreen();
}

}  // namespace bokla
