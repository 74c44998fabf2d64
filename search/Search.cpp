/*
 * Registers the search module's screens and its user search dialog, handing each to its own
 * registration routine in turn.
 */
#include "search/Search.h"

#include "search/BookFindKani.h"
#include "search/BookFindSyosai.h"
#include "search/ReserveKanri.h"
#include "search/SearchUser.h"

namespace bokla {

void registerSearchScreens() {
    registerBookFindSyosaiScreen();
    registerBookFindKaniScreen();
    registerSearchUserDialog();
    registerReserveKanriScreen();
}

}  // namespace bokla
