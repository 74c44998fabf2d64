#pragma once
// The process-wide date and time formats.
#include <QString>

class QDate;
class QDateTime;
class QVariant;

namespace bokla {

// The process-wide short date format, "yyyy/MM/dd" (and time "hh:mm:ss").
QString cfDateStr(const QDate& d);
// A date read from the database in that format, empty for NULL.
QString cfDateText(const QVariant& v);
QString cfDateTimeStr(const QDateTime& dt);

}  // namespace bokla

// Until every unit includes what it uses.
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/DbError.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
