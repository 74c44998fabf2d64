#include "holdings/Holdings.h"

#include "holdings/BookCheck_Cond.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    registerInventoryScreens();
}

}  // namespace bokla
