/*
 * Ties six navigation codes to the reading forms by handing cpRegisterScreen each code with what
 * cfScreenOf yields for the form type, so a screen is reachable through navigation after
 * registerReadingScreens has run.
 */
#include "printing/reading/Reading.h"

#include "printing/reading/BookList.h"
#include "printing/reading/PrReading.h"
#include "printing/reading/PrAward.h"
#include "printing/reading/PrCalc.h"
#include "printing/reading/PrCalcNdc.h"
#include "printing/reading/PrReadingList.h"
#include "shell/Navigation.h"

namespace bokla {

void registerReadingScreens() {
    cpRegisterScreen(408, cfScreenOf<TfPrReading>());
    cpRegisterScreen(414, cfScreenOf<TfBookList>());
    cpRegisterScreen(406, cfScreenOf<TfPrCalc>());
    cpRegisterScreen(407, cfScreenOf<TfPrAward>());
    cpRegisterScreen(409, cfScreenOf<TfPrReadingList>());
    cpRegisterScreen(410, cfScreenOf<TfPrCalcNdc>());
}

}  // namespace bokla
