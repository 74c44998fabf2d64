/*
 * Ties the navigation codes 411, 302 and 305 to their screens and has registerInventoryScreens add
 * its own in the same pass.
 */
#include "holdings/Holdings.h"

#include "holdings/Waste.h"
#include "holdings/BookTextIn.h"
#include "holdings/BookCheck_Cond.h"
#include "holdings/LocalReplUp.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    cpRegisterScreen(411, cfScreenOf<TfWaste>());
    cpRegisterScreen(302, cfScreenOf<TfBookTextIn>());
    registerInventoryScreens();
    cpRegisterScreen(305, cfScreenOf<TfLocalReplUp>());
}

}  // namespace bokla
