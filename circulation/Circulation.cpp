/*
 * Gathers the registration calls of the use limit, loan, return, temporary loan and loan status
 * screens behind one function.
 */
#include "circulation/Circulation.h"

#include "circulation/IchijiRental.h"
#include "circulation/M_Use_Limit.h"
#include "circulation/Rental.h"
#include "circulation/RentalState.h"
#include "circulation/Return.h"

namespace bokla {

void registerCirculationScreens() {
    registerUseLimitScreen();
    registerRentalScreen();
    registerReturnScreen();
    registerIchijiRentalScreen();
    registerRentalStateScreen();
}

}  // namespace bokla
