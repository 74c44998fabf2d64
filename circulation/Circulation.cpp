#include "circulation/Circulation.h"

#include "circulation/M_Use_Limit.h"

namespace bokla {

void registerCirculationScreens() { registerUseLimitScreen(); }

}  // namespace bokla
