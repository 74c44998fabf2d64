#include "printing/reading/Reading.h"

#include "shell/Navigation.h"

namespace bokla {

void registerReadingScreens() {
}

}  // namespace bokla
