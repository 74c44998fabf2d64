#include "circulation/Circulation.h"

#include "circulation/M_Use_Limit.h"
#include "circulation/Rental.h"
#include "circulation/Return.h"

namespace bokla {

void registerCirculationScreens() {
    registerUseLimitScreen();
    registerRentalScreen();
    registerReturnScreen();
}

}  // namespace bokla
