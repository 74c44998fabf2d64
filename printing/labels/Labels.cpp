#include "printing/labels/Labels.h"

#include "printing/labels/PrBarLocal.h"
#include "printing/labels/PrBarUser.h"
#include "shell/Navigation.h"

namespace bokla {

void registerLabelScreens() {
    cpRegisterScreen(303, cfScreenOf<TfPrBarLocal>());
    cpRegisterScreen(503, cfScreenOf<TfPrBarUser>());
}

}  // namespace bokla
