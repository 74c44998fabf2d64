#pragma once
// The small archive "dbname.zip" of the centre-server settings file.
#include <QString>

namespace bokla {

// Packs "BOKLADB.ini" of the folder into "dbname.zip" in the same folder (traditional ZIP
// encryption, the current archive password, no folder in the entry name). Both arguments
// are that folder with a trailing "/". The caller checks for the archive afterwards.
void cpMakeDbNameZip(const QString& sourceFolder, const QString& destFolder);

}  // namespace bokla
