#include "holdings/Holdings.h"

#include "holdings/BookTextIn.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    cpRegisterScreen(302, cfScreenOf<TfBookTextIn>());
}

}  // namespace bokla
