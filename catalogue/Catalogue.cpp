/*
 * Registers the catalogue's screens with the navigation by calling registerDnBookScreen.
 */
#include "catalogue/Catalogue.h"

#include "catalogue/DnBook.h"

namespace bokla {

void registerCatalogueScreens() { registerDnBookScreen(); }

}  // namespace bokla
