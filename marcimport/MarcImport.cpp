/*
 * Binds numeric navigation codes to the import and update screen classes, so a caller needs only
 * this one function and not the screens' headers.
 */
#include "marcimport/MarcImport.h"

#include "marcimport/MarcDataImport.h"
#include "marcimport/update/BookUpdate.h"
#include "marcimport/update/BookUpdateAll.h"
#include "marcimport/update/SVNOKeywordImport.h"
#include "shell/Navigation.h"

namespace bokla {

void registerMarcImportScreens() {
    cpRegisterScreen(307, cfScreenOf<TfMarcDataImport>());
    cpRegisterScreen(306, cfScreenOf<TfSVNOKeywordImport>());
    // Code 308 is not registered here; the codes are no unbroken range.
    cpRegisterScreen(309, cfScreenOf<TfBookUpdate>());
    cpRegisterScreen(310, cfScreenOf<TfBookUpdateAll>());
}

}  // namespace bokla
