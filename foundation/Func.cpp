
/*
 * Turns Qt dates and times into fixed-format text, with a NULL database value becoming an empty
 * string.
 */
#include <QDateTime>
#include <QVariant>

namespace bokla {

QString cfDateStr(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }
QString cfDateText(const QVariant& v) { return v.isNull() ? QString() : cfDateStr(v.toDate()); }
QString cfDateTimeStr(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")); }

}  // namespace bokla
