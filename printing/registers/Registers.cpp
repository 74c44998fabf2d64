#include "printing/registers/Registers.h"

#include "shell/Navigation.h"

namespace bokla {

void registerRegisterScreens() {
}

}  // namespace bokla
