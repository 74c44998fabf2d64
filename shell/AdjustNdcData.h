#pragma once
// The one-time class-mark repair of the listed installations.
#include <QStringList>

class QWidget;

namespace bokla {

// The installations it applies to: [NdcAdjust] "Code1".."Code37" of the settings file,
// each library code stored scrambled (cfEncodeString).
QStringList cfNdcAdjustCodes();
// Half-width class marks of every record and of the current library's copies, their
// call-number and spine-label texts rebuilt; once per database (m_library_yobi.smallint_4),
// only where m_library's license_key is listed. One transaction: an error leaves the
// database as it was and passes to the caller.
void cpAdjustNdcData(QWidget* owner);

}  // namespace bokla
