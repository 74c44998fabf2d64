/*
 * Defines the shared state of the signed-in library and operator.
 */
#include "foundation/Session.h"

namespace bokla {

QString pstrLibCode;
TAuthoperate precAuthoperate;
QList<TAcsLibrary> paryAcsLibrary;

}  // namespace bokla
