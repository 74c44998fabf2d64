#include "marcimport/MarcImport.h"

#include "marcimport/MarcDataImport.h"
#include "shell/Navigation.h"

namespace bokla {

void registerMarcImportScreens() { cpRegisterScreen(307, cfScreenOf<TfMarcDataImport>()); }

}  // namespace bokla
