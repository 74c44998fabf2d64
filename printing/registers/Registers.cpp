#include "printing/registers/Registers.h"

#include "printing/registers/Loose.h"
#include "printing/registers/PrGenbo.h"
#include "shell/Navigation.h"

namespace bokla {

void registerRegisterScreens() {
    cpRegisterScreen(402, cfScreenOf<TfLoose>());
    cpRegisterScreen(404, cfScreenOf<TfPrGenbo>());
}

}  // namespace bokla
