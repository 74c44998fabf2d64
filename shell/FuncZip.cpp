/*
 * Zips one settings file under a password that is fetched in its stored form and decoded at the
 * moment of packing, using the older ZIP encryption.
 */
#include "shell/FuncZip.h"

#include "foundation/Scramble.h"
#include "platform/archive/Zip.h"
#include "shell/CenterServerFunc.h"

namespace bokla {

void cpMakeDbNameZip(const QString& sourceFolder, const QString& destFolder) {
    archive::zipFiles(destFolder + QStringLiteral("dbname.zip"),
                      {{QStringLiteral("BOKLADB.ini"), sourceFolder + QStringLiteral("BOKLADB.ini")}},
                      cfDecodeLocal(cfGetDbNameZipPassword(false)), archive::ZipCrypt::Traditional);
}

}  // namespace bokla
