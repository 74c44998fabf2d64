#include "holdings/Holdings.h"

#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
}

}  // namespace bokla
