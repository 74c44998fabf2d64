/*
 * Gathers the registration calls of twelve screen groups, each declared by its own folder's
 * header, into one routine.
 */
#include "app/Screens.h"

#include "admin/Admin.h"
#include "catalogue/Catalogue.h"
#include "circulation/Circulation.h"
#include "holdings/Holdings.h"
#include "ill/Ill.h"
#include "marcimport/MarcImport.h"
#include "marcimport/trc/TrcMarcIn.h"
#include "printing/labels/Labels.h"
#include "printing/reading/Reading.h"
#include "printing/registers/Registers.h"
#include "search/Search.h"
#include "users/Users.h"

namespace bokla {

// BoklaDesk calls this before it builds the main form. A new group of screens needs its call here
// to be registered along with the others.
void cpRegisterAllScreens() {
    registerCirculationScreens();
    registerSearchScreens();
    registerAdminScreens();
    registerUsersScreens();
    registerCatalogueScreens();
    registerHoldingsScreens();
    registerLabelScreens();
    registerRegisterScreens();
    registerReadingScreens();
    registerIllScreens();
    registerMarcImportScreens();
    registerTrcScreens();
}

}  // namespace bokla
