#include "search/Search.h"

#include "search/BookFindSyosai.h"

namespace bokla {

void registerSearchScreens() { registerBookFindSyosaiScreen(); }

}  // namespace bokla
