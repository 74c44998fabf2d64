#include "printing/reading/Reading.h"

#include "printing/reading/PrReading.h"
#include "shell/Navigation.h"

namespace bokla {

void registerReadingScreens() {
    cpRegisterScreen(408, cfScreenOf<TfPrReading>());
}

}  // namespace bokla
