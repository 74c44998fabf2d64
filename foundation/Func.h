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
