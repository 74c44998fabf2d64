/*
 * Ties navigation codes 402, 404 and 405 to the screens TfLoose, TfPrGenbo and TfPrRenRetList,
 * passing cpRegisterScreen a cfScreenOf result for each.
 */
#include "printing/registers/Registers.h"

#include "printing/registers/Loose.h"
#include "printing/registers/PrGenbo.h"
#include "printing/registers/PrRenRetList.h"
#include "shell/Navigation.h"

namespace bokla {

void registerRegisterScreens() {
    cpRegisterScreen(402, cfScreenOf<TfLoose>());
    cpRegisterScreen(404, cfScreenOf<TfPrGenbo>());
    cpRegisterScreen(405, cfScreenOf<TfPrRenRetList>());
}

}  // namespace bokla
