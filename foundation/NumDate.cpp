/*
 * Converts and checks numbers, dates and codes held as text: ISBNs, page counts, Japanese era
 * dates, publication years, times, rounded amounts and running numbers. The era functions share
 * mNengouList, which is loaded from m_nengou on first use and must stay in order of start date;
 * cfGetPubyearSort reads that table through the caller's query instead. Whole numbers in text go
 * through readInt, which the page, era, rounding and numbering functions build on. Unusable input
 * is reported as empty text, false or 0, while cpConvWareki and cfChkWareki can also throw
 * std::invalid_argument.
 */
#include "foundation/NumDate.h"

#include <QRegularExpression>
#include <QTime>
#include <stdexcept>

#include "foundation/Queries.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"

namespace bokla {

// Oldest era first. eraOf and cfChkWareki take the neighbour at i + 1 as the next era, so the
// order matters.
QList<TNengouRec> mNengouList;

namespace {

const QString kDigits = QStringLiteral("0123456789");

// A whole number in decimal digits with an optional sign, as the platform reads it.
bool readInt(const QString& text, qint64& value) {
    // Blanks, decimals and empty text fail here and leave value untouched. Digits too many for
    // qint64 pass the pattern but fail in the conversion.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch()) return false;
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok;
}

int digitAt(const QString& s, int i) { return s.at(i).unicode() - u'0'; }

void ensureNengou() {
    // A filled list is not read again, so later changes to the table are not seen through this
    // call.
    if (mNengouList.isEmpty()) cpReadNengou();
}

// Index of the newest era that has begun on the date, -1 before the first era.
int eraOf(const QDate& date) {
    ensureNengou();
    // Searched from the newest, so the first era that started on or before the date is the right
    // one.
    for (int i = int(mNengouList.size()) - 1; i >= 0; --i)
        if (mNengouList.at(i).start_date <= date) return i;
    return -1;
}

int eraByName(const QString& name) {
    ensureNengou();
    for (int i = 0; i < mNengouList.size(); ++i)
        if (mNengouList.at(i).nengou == name) return i;
    return -1;
}

// Shortest decimal text of a number (up to 15 significant digits).
QString numberText(double value) { return QString::number(value, 'g', 15); }

QString last(const QString& s, int n) { return s.right(n); }

}  // namespace

// Only numbers starting with 978 have a ten-digit form; others give an empty text. The thirteenth
// digit may be missing and is not checked, as the new check digit is worked out from the nine
// digits of the body.
QString cfISBN13To10(const QString& isbn) {
    const QString d = cfPicupStr(isbn, kDigits);
    if ((d.size() != 12 && d.size() != 13) || !d.startsWith(QStringLiteral("978"))) return QString();
    const QString body = d.mid(3, 9);
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += digitAt(body, i) * (10 - i);
    // The result runs from 1 to 11, with 10 written X and 11 written 0. Body 410101001 sums to 63,
    // 63 % 11 is 8, and the check digit is 3.
    const int check = 11 - sum % 11;
    return body + (check == 10 ? QStringLiteral("X") : check == 11 ? QStringLiteral("0") : QString::number(check));
}

// Nine digits are enough, because the old check digit is not carried over.
QString cfISBN10To13(const QString& isbn) {
    const QString d = cfPicupStr(isbn, kDigits);
    if (d.size() != 9 && d.size() != 10) return QString();
    const QString body = QStringLiteral("978") + d.left(9);
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += digitAt(body, i) * (i % 2 == 0 ? 1 : 3);
    // 978410101001 sums to 56 and gets check digit 4. A sum ending in 0 gives 10 here, which is
    // written 0.
    const int check = 10 - sum % 10;
    return body + QString::number(check == 10 ? 0 : check);
}

bool cfConvISBN(const QString& text, QString& isbn10, QString& isbn13) {
    // Cleared first so that both are empty whenever false is returned. For that reason text must
    // not be the same object as either output.
    isbn10.clear();
    isbn13.clear();
    const QString s = cfPicupStr(cfZenToHank(text).toUpper(), QStringLiteral("0123456789X"));
    if (s.size() == 9 || s.size() == 10) {
        // Each form is derived from the other, so both come back with a newly computed check digit
        // even when the one entered was wrong.
        isbn13 = cfISBN10To13(s);
        if (isbn13.isEmpty()) return false;
        isbn10 = cfISBN13To10(isbn13);
        return true;
    }
    if (s.size() == 12 || s.size() == 13) {
        isbn10 = cfISBN13To10(s);
        if (isbn10.isEmpty()) return false;
        isbn13 = cfISBN10To13(isbn10);
        return true;
    }
    return false;
}

// The units are all brought to P and then stripped from both ends: "全250頁" becomes "全250P", "250P"
// and 250. A text with a unit and no number gives 0.
int cfGetRealPage(const QString& text) {
    if (cfJTrim(text).isEmpty()) return 0;
    QString s = cfZenToHank(text);
    s.remove(QLatin1Char(' '));
    for (const char* unit : {"枚", "ﾍﾟｰｼﾞ", "頁", "場面", "p"}) s.replace(QString::fromUtf8(unit), QStringLiteral("P"));
    s = s.toUpper();
    s.replace(QStringLiteral("PAGE"), QStringLiteral("P"));
    s.remove(QStringLiteral("全"));
    if (s.startsWith(QLatin1Char('P'))) {
        while (s.startsWith(QLatin1Char('P'))) s.remove(0, 1);
        if (s.isEmpty()) return 0;
    }
    if (s.endsWith(QLatin1Char('P'))) {
        while (s.endsWith(QLatin1Char('P'))) s.chop(1);
        if (s.isEmpty()) return 0;
    }
    qint64 n = 0;
    // fCommaStr regroups the number, so equality means the commas are thousands separators:
    // "1,234" is 1234. "10,20" would regroup to "1,020" and is therefore read as a list.
    if (s == fCommaStr(s)) {
        QString plain = s;
        plain.remove(QLatin1Char(','));
        return readInt(plain, n) ? int(n) : 0;
    }
    QStringList items;
    cpSplit(s, QStringLiteral(","), items);
    // The largest item of a list counts, here 20. Items that are not whole numbers are passed
    // over, and with none above zero the result is 0.
    qint64 best = 0;
    for (const QString& item : items)
        if (readInt(item, n) && n > best) best = n;
    return int(best);
}

// Makes a sort key of year and month, plus the day if given. The query is closed and its SQL
// replaced, so the caller must not be reading from it. Any failure, the database's included, gives
// an empty key.
QString cfGetPubyearSort(db::Query& query, const QString& text) {
    if (text.isEmpty()) return QString();
    try {
        struct Era {
            QString name;
            int startYear;
        };
        QList<Era> eras;
        query.close();
        query.clearSql();
        query.addLine(QStringLiteral("SELECT start_date"));
        query.addLine(QStringLiteral(", nengou"));
        query.addLine(QStringLiteral("FROM m_nengou"));
        query.addLine(QStringLiteral("ORDER BY start_date"));
        query.open();
        for (; !query.eof(); query.next())
            eras.append(
                {query.str(QStringLiteral("nengou")), query.value(QStringLiteral("start_date")).toDate().year()});
        query.close();

        QString s = cfZenToHank(text);
        s.remove(QStringLiteral("西暦"));
        for (const char* sep : {"/", "年", "月"}) s.replace(QString::fromUtf8(sep), QStringLiteral("."));
        s.remove(QStringLiteral("日"));
        int offset = 0;
        for (const Era& e : eras) {
            // An empty name is skipped because every text contains it, which would shift the year
            // of all dates.
            if (!e.name.isEmpty() && s.contains(e.name)) {
                s.remove(e.name);
                // Year 1 is the starting year itself. With 平成 starting in 1989 the offset is 1988,
                // so "平成5年3月" gives 1993 and the key "199303".
                offset = e.startYear - 1;
            }
        }
        // "1993年3月" and "平成5年" end with a separator: read them as year (and month).
        while (s.endsWith(QLatin1Char('.'))) s.chop(1);

        QStringList items;
        cpSplit(s, QStringLiteral("."), items);
        QList<qint64> nums;
        for (const QString& item : items) {
            qint64 n = 0;
            // An empty part fails as well, so two separators in a row give no key.
            if (!readInt(item.trimmed(), n) || n < 0) return QString();
            nums << n;
        }
        if (nums.isEmpty() || nums.size() > 3) return QString();
        QString year = last(QStringLiteral("0000") + items.at(0).trimmed(), 4);
        // A missing month is "00", which sorts "199300" before every month of 1993.
        const QString month =
            nums.size() >= 2 ? last(QStringLiteral("00") + items.at(1).trimmed(), 2) : QStringLiteral("00");
        const QString day = nums.size() == 3 ? last(QStringLiteral("00") + items.at(2).trimmed(), 2) : QString();
        if (offset > 0) year = last(QStringLiteral("0000") + QString::number(year.toLongLong() + offset), 4);
        return year + month + day;
    } catch (...) {
        return QString();
    }
}

// Appends to the list, so it is meant for an empty one. The fields are filled by position in the
// order of TNengouRec.
void cpReadNengou() {
    QueryPtr q = cfMkQuery();
    q->openSql(QStringLiteral("select * from m_nengou order by start_date"));
    for (; !q->eof(); q->next())
        mNengouList.append({q->value(QStringLiteral("start_date")).toDate(), q->str(QStringLiteral("nengou")),
                            q->str(QStringLiteral("alpha"))});
}

// Mode 1 fills the era fields from date; any other mode fills date from them. Before the first era
// the name is empty and year is the western year. When it throws, date is unchanged.
void cpConvWareki(int mode, QDate& date, QString& nengou, int& year, int& month, int& day) {
    if (mode == 1) {
        const int i = eraOf(date);
        if (i >= 0) {
            nengou = mNengouList.at(i).nengou;
            // The starting year counts as 1: with an era begun in 1989, 1993 is year 5.
            year = date.year() - mNengouList.at(i).start_date.year() + 1;
        } else {
            nengou.clear();
            year = date.year();
        }
        month = date.month();
        day = date.day();
        return;
    }
    const int i = eraByName(nengou);
    if (i < 0) throw std::invalid_argument("unknown era");
    // The result is checked as a calendar date only, not for lying within the era; cfChkWareki
    // tests that.
    const QDate d(mNengouList.at(i).start_date.year() + year - 1, month, day);
    if (!d.isValid()) throw std::invalid_argument("invalid date");
    date = d;
}

void cpGetNengouList(QStringList& list) {
    ensureNengou();
    // Newest era first, added after whatever list already holds.
    for (int i = int(mNengouList.size()) - 1; i >= 0; --i) list << mNengouList.at(i).nengou;
}

bool cfChkWareki(const QString& nengou, const QString& year, const QString& month, const QString& day) {
    qint64 y = 0;
    // Only a year that is not a number throws; a bad month or day just gives false.
    if (!readInt(year.trimmed(), y)) throw std::invalid_argument("year is not a number");
    if (y > 99 || y < 1) return false;
    const int i = eraByName(nengou);
    if (i < 0) return false;
    qint64 m = 0;
    qint64 d = 0;
    if (!readInt(month.trimmed(), m) || !readInt(day.trimmed(), d)) return false;
    const QDate date(mNengouList.at(i).start_date.year() + int(y) - 1, int(m), int(d));
    // Month and day are tested again in their full width, since the conversion to int could turn a
    // huge number into a valid one.
    if (!date.isValid() || m < 1 || m > 12 || d < 1) return false;
    if (date < mNengouList.at(i).start_date) return false;
    if (i == mNengouList.size() - 1) return true;
    // The start day of the next era no longer belongs to this one: if the next begins on
    // 2019-05-01, 平成31年4月30日 is accepted and 5月1日 is not. The newest era has no end.
    return date < mNengouList.at(i + 1).start_date;
}

QString cfDateToWarekiAlpha(const QDate& date) {
    const int i = eraOf(date);
    const QString tail = QStringLiteral(".%1.%2").arg(date.month()).arg(date.day());
    // Before the first era a blank stands in place of the era letter, followed by the western
    // year.
    if (i < 0) return QStringLiteral(" ") + QString::number(date.year()) + tail;
    const TNengouRec& e = mNengouList.at(i);
    return e.alpha + QString::number(date.year() - e.start_date.year() + 1) + tail;
}

int cfGetNendo(bool calendarYear, const QDate& today) {
    // The business year starts in April: 2024-03-31 belongs to 2023 and 2024-04-01 to 2024.
    if (!calendarYear && today.month() <= 3) return today.year() - 1;
    return today.year();
}

bool cfTryStrToDate(const QString& text, QDate& date) {
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    int y = m.captured(1).toInt();
    if (m.captured(1).size() <= 2) {
        // Two-digit years fall within fifty years of this year.
        const int now = QDate::currentDate().year();
        // The current century is tried first, then moved by one if needed. In 2025 the window is
        // 1975 to 2074, so 74 gives 2074 and 75 gives 1975.
        y += now / 100 * 100;
        if (y > now + 49)
            y -= 100;
        else if (y < now - 50)
            y += 100;
    }
    const QDate d(y, m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    date = d;
    return true;
}

void cpConvDateStr(const QString& text, QString& half, QString& year, QString& iso) {
    half = cfZenToHank(text);
    // Text that is no date is left in iso in its converted form, with year empty; an empty year is
    // how a caller can tell the two cases apart.
    iso = half;
    year.clear();
    QDate d;
    if (cfTryStrToDate(half, d)) {
        iso = d.toString(QStringLiteral("yyyy-MM-dd"));
        year = d.toString(QStringLiteral("yyyy"));
    }
}

bool cfTime_Chk(const QString& text) {
    // Blanks around the colon count as no time entered and are accepted.
    if (text == QStringLiteral("  :  ")) return true;
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt())
        .isValid();
}

// Cuts the decimal text rather than the binary value: 0.29 * 100 is stored slightly below 29 but
// prints as "29", so the result is 29 where a cast would give 28.
qint64 cpKirisute(double value) {
    const QString s = numberText(value);
    const int dot = int(s.indexOf(QLatin1Char('.')));
    qint64 n = 0;
    return readInt(dot < 0 ? s : s.left(dot), n) ? n : 0;
}

qint64 cpKiriage(double value) {
    const qint64 whole = cpKirisute(value);
    // 1.2 gives 2, while -1.5 stays at -1, which is already the larger whole number.
    return value > double(whole) ? whole + 1 : whole;
}

qint64 cpSisha(double value) {
    const QString s = numberText(value);
    const int dot = int(s.indexOf(QLatin1Char('.')));
    qint64 n = 0;
    if (dot < 0) return readInt(s, n) ? n : 0;
    const qint64 whole = cpKirisute(value);
    // The first decimal alone decides: 2.45 gives 2 and 2.5 gives 3. 1.005 * 100 is stored just
    // below 100.5 but prints as "100.5" and gives 101.
    const QChar first = dot + 1 < s.size() ? s.at(dot + 1) : QLatin1Char('0');
    return first >= QLatin1Char('5') && first <= QLatin1Char('9') ? whole + 1 : whole;
}

// Existing commas are dropped before regrouping, and text that is no whole number becomes "0".
// cfGetRealPage relies on this exact form.
QString fCommaStr(const QString& number) {
    QString s = number;
    s.remove(QLatin1Char(','));
    qint64 n = 0;
    if (!readInt(s, n)) n = 0;
    QString digits = QString::number(n < 0 ? -n : n);
    // Inserted from the right so that the positions still to come do not shift: 1234567 becomes
    // "1234,567", then "1,234,567".
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// Raises the number behind the prefix and keeps the width: "A009" gives "A010". Width 0 means the
// length of code. A code without digits, or with other characters after them, gives an empty text.
QString cfIncNumStr(const QString& code, int width) {
    if (width == 0) width = int(code.size());
    int p = 0;
    while (p < code.size() && !(code.at(p) >= QLatin1Char('0') && code.at(p) <= QLatin1Char('9'))) ++p;
    const QString prefix = code.left(p);
    qint64 tail = 0;
    if (!readInt(code.mid(p), tail)) return QString();
    const QString next = QString::number(tail + 1);
    const int room = width - int(prefix.size());
    // The number may not outgrow its room: "A999" at width 4 gives an empty text, at width 5
    // "A1000".
    if (room < 1 || next.size() > room) return QString();
    return prefix + next.rightJustified(room, QLatin1Char('0'));
}

// Only ASCII digits count, so full-width ones must be converted beforehand.
bool cfChkNumKeta(const QString& text, int length) {
    if (text.size() != length) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Like cfChkNumKeta, but the signs - / = are accepted at any position.
bool cfChkAccnKeta(const QString& text, int length) {
    if (text.size() != length) return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('/') ||
              c == QLatin1Char('=')))
            return false;
    return true;
}

}  // namespace bokla
