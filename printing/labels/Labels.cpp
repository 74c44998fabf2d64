#include "printing/labels/Labels.h"

#include "shell/Navigation.h"

namespace bokla {

void registerLabelScreens() {
}

}  // namespace bokla
