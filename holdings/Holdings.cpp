#include "holdings/Holdings.h"

#include "holdings/Waste.h"
#include "holdings/BookTextIn.h"
#include "holdings/BookCheck_Cond.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    cpRegisterScreen(411, cfScreenOf<TfWaste>());
    cpRegisterScreen(302, cfScreenOf<TfBookTextIn>());
    registerInventoryScreens();
}

}  // namespace bokla
