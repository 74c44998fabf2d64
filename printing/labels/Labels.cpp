/*
 * Ties three navigation codes to the label screens they open, one factory per screen class, in a
 * single registration call.
 */
#include "printing/labels/Labels.h"

#include "printing/labels/PrBarLocal.h"
#include "printing/labels/PrBarUser.h"
#include "printing/labels/PrLocalLabel.h"
#include "shell/Navigation.h"

namespace bokla {

void registerLabelScreens() {
    cpRegisterScreen(303, cfScreenOf<TfPrBarLocal>());
    cpRegisterScreen(503, cfScreenOf<TfPrBarUser>());
    cpRegisterScreen(304, cfScreenOf<TfPrLocalLabel>());
}

}  // namespace bokla
