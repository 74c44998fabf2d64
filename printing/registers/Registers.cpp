#include "printing/registers/Registers.h"

#include "printing/registers/Loose.h"
#include "shell/Navigation.h"

namespace bokla {

void registerRegisterScreens() {
    cpRegisterScreen(402, cfScreenOf<TfLoose>());
}

}  // namespace bokla
