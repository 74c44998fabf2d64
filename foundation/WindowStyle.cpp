/*
 * Defines the shared window style and the two system font names.
 */
#include "foundation/WindowStyle.h"

namespace bokla {

TWindowVar precWindowVar;
QString pstrSystemCFontName = QStringLiteral("MS UI Gothic");
QString pstrSystemTxFontName = QStringLiteral("MS UI Gothic");

}  // namespace bokla
