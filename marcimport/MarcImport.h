#pragma once

namespace bokla {

// Registers the MARC import and bibliographic update screens under their
// navigation codes.
void registerMarcImportScreens();

}  // namespace bokla
