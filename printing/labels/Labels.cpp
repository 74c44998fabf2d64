#include "printing/labels/Labels.h"

#include "printing/labels/PrBarLocal.h"
#include "shell/Navigation.h"

namespace bokla {

void registerLabelScreens() { cpRegisterScreen(303, cfScreenOf<TfPrBarLocal>()); }

}  // namespace bokla
