#include "printing/reading/Reading.h"

#include "printing/reading/BookList.h"
#include "printing/reading/PrReading.h"
#include "shell/Navigation.h"

namespace bokla {

void registerReadingScreens() {
    cpRegisterScreen(408, cfScreenOf<TfPrReading>());
    cpRegisterScreen(414, cfScreenOf<TfBookList>());
}

}  // namespace bokla
