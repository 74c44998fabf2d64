#include "circulation/Circulation.h"

#include "circulation/M_Use_Limit.h"
#include "circulation/Rental.h"

namespace bokla {

void registerCirculationScreens() {
    registerUseLimitScreen();
    registerRentalScreen();
}

}  // namespace bokla
