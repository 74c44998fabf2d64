#pragma once
// ISBNs, page counts, publication-year keys, Japanese eras, school years, rounding,
// number texts, numbered codes and digit checks.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace bokla {

namespace db {
class Query;
}

QString cfISBN13To10(const QString& isbn);
QString cfISBN10To13(const QString& isbn);
bool cfConvISBN(const QString& text, QString& isbn10, QString& isbn13);
int cfGetRealPage(const QString& text);
// Runs its era statement on the query passed in; any failure gives the empty key.
QString cfGetPubyearSort(db::Query& query, const QString& text);

struct TNengouRec {
    QDate start_date;
    QString nengou;
    QString alpha;
};
// The era table in start_date order, loaded from m_nengou on first use, kept for the run.
extern QList<TNengouRec> mNengouList;
void cpReadNengou();
// mode 1: date -> era name, era year, month, day; any other mode: the reverse
// (throws std::invalid_argument for an impossible date or an unknown era).
void cpConvWareki(int mode, QDate& date, QString& nengou, int& year, int& month, int& day);
void cpGetNengouList(QStringList& list);
// Throws std::invalid_argument when the year text is not a number.
bool cfChkWareki(const QString& nengou, const QString& year, const QString& month, const QString& day);
QString cfDateToWarekiAlpha(const QDate& date);
int cfGetNendo(bool calendarYear, const QDate& today = QDate::currentDate());

// Reads a date in the short date format (year/month/day, separator "/").
bool cfTryStrToDate(const QString& text, QDate& date);
void cpConvDateStr(const QString& text, QString& half, QString& year, QString& iso);
bool cfTime_Chk(const QString& text);

qint64 cpSisha(double value);
qint64 cpKiriage(double value);
qint64 cpKirisute(double value);
QString fCommaStr(const QString& number);
// Empty when the code has no numeric tail, or when the next number no longer fits
// the width (a code never wraps round to one that already exists).
QString cfIncNumStr(const QString& code, int width);
bool cfChkNumKeta(const QString& text, int length);
bool cfChkAccnKeta(const QString& text, int length);

}  // namespace bokla
