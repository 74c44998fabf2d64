#include "holdings/Holdings.h"

#include "holdings/Waste.h"
#include "holdings/BookTextIn.h"
#include "holdings/LocalReplUp.h"
#include "shell/Navigation.h"

namespace bokla {

void registerHoldingsScreens() {
    cpRegisterScreen(411, cfScreenOf<TfWaste>());
    cpRegisterScreen(302, cfScreenOf<TfBookTextIn>());
    cpRegisterScreen(305, cfScreenOf<TfLocalReplUp>());
}

}  // namespace bokla
