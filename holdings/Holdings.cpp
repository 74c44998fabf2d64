#include "holdings/Holdings.h"

#include "holdings/Waste.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    cpRegisterScreen(411, cfScreenOf<TfWaste>());
}

}  // namespace bokla
