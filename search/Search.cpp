#include "search/Search.h"

namespace bokla {

void registerSearchScreens() {}

}  // namespace bokla
