/*
 * Runs SQL text with ":name" parameters over ODBC and holds the whole result in memory as a
 * scrollable, editable row set. Setting the text parses it once into "?" marks, parameter names
 * and flags about what the statement may change. exec() and open() both go through execute(),
 * which picks a direct, prepared or kept statement, makes a lost session again and tells the
 * connection what ran. Rows are copied out before the handle is released, so moving and reading
 * need no cursor. Edits wait in mPending until post() writes them by primary key; moving to
 * another row drops them.
 */
#include "foundation/db/Query.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <utility>

#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Odbc.h"
#include "foundation/db/StatementCache.h"

namespace bokla::db {

using namespace odbc;

// One entry for each distinct name, however many marks the name fills in the text. An entry never
// bound holds an invalid QVariant and is sent as NULL.
struct Query::Param {
    QVariant value;
    bool numeric = false;  // value is a decimal text bound as NUMERIC
};

namespace {

// A digit may continue a name but not start one, so ":1" is not a parameter, while ":_a1" is.
// Letters are Unicode letters, not just ASCII.
bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// One bound placeholder's buffers; alive until the statement has run.
struct Bound {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    QByteArray bytes;
    std::u16string wide;
    qlonglong i64 = 0;
    double dbl = 0;
    unsigned char bit = 0;
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
    SQL_TIMESTAMP_STRUCT ts{};
    // Length in bytes, or SQL_NULL_DATA. The driver reads it through a pointer when the statement
    // runs, not when it is bound.
    SQLLEN ind = 0;
    // Points into this same object or into its bytes or wide buffer. A Bound must therefore not be
    // moved or copied once prepareBound() has filled it; the callers size their vector once and
    // fill the elements in place.
    void* ptr = nullptr;
    SQLLEN bufLen = 0;
};

// Chooses the C type, the SQL type and the buffer from the type of the QVariant, not from the
// column it is meant for. The SQL type later decides the cast in the text and is part of the key
// of a kept statement. A NULL takes the same path as a value, so a typed NULL is still sent with
// its type; an invalid QVariant falls to the default case and goes as a text NULL.
void prepareBound(Bound& b, const QVariant& v, bool numeric) {
    const int type = v.metaType().id();
    const bool isNull = !v.isValid() || v.isNull();
    if (numeric) {
        b.cType = SQL_C_CHAR;
        b.sqlType = SQL_NUMERIC;
        b.bytes = v.toString().toLatin1();
        b.columnSize = 38;
        // Digits after the point: "12.50" has size 5 and its point at 2, so 5 - 2 - 1 = 2. Without
        // a point indexOf() gives -1 and the sum would be the whole length, which the next line
        // sets back to 0.
        b.digits = SQLSMALLINT(qMax<qsizetype>(0, b.bytes.size() - b.bytes.indexOf('.') - 1));
        if (!b.bytes.contains('.')) b.digits = 0;
        b.ptr = b.bytes.data();
        b.bufLen = b.bytes.size();
        b.ind = isNull ? SQL_NULL_DATA : b.bytes.size();
        return;
    }
    switch (type) {
    case QMetaType::Bool:
        b.cType = SQL_C_BIT;
        b.sqlType = SQL_BIT;
        b.bit = v.toBool() ? 1 : 0;
        b.ptr = &b.bit;
        b.columnSize = 1;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        b.cType = SQL_C_SBIGINT;
        b.sqlType = (type == QMetaType::LongLong || type == QMetaType::ULongLong) ? SQL_BIGINT : SQL_INTEGER;
        // The narrower types go as SQL_INTEGER only when the value fits in 32 bits. An unsigned
        // 3000000000 is above INT32_MAX and goes as SQL_BIGINT, so it is cast to int8 instead of
        // failing as int4.
        if (b.sqlType == SQL_INTEGER && (v.toLongLong() > INT32_MAX || v.toLongLong() < INT32_MIN))
            b.sqlType = SQL_BIGINT;
        b.i64 = v.toLongLong();
        b.ptr = &b.i64;
        b.columnSize = 19;
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.dbl = v.toDouble();
        b.ptr = &b.dbl;
        b.columnSize = 15;
        break;
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        b.cType = SQL_C_TYPE_DATE;
        b.sqlType = SQL_TYPE_DATE;
        b.date = {SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
        b.ptr = &b.date;
        b.columnSize = 10;
        break;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        b.cType = SQL_C_TYPE_TIME;
        b.sqlType = SQL_TYPE_TIME;
        // The ODBC time structure has no fraction, so milliseconds of a QTime are dropped here.
        b.time = {SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())};
        b.ptr = &b.time;
        b.columnSize = 8;
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.sqlType = SQL_TYPE_TIMESTAMP;
        // The fraction counts nanoseconds: 123 ms becomes 123000000. The date and time parts are
        // sent as they stand in the QDateTime, without any change of time zone.
        b.ts = {SQLSMALLINT(d.year()),           SQLUSMALLINT(d.month()),  SQLUSMALLINT(d.day()),
                SQLUSMALLINT(t.hour()),          SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second()),
                SQLUINTEGER(t.msec()) * 1000000u};
        b.ptr = &b.ts;
        b.columnSize = 26;
        b.digits = 6;
        break;
    }
    case QMetaType::QByteArray:
        b.cType = SQL_C_BINARY;
        b.sqlType = SQL_LONGVARBINARY;
        b.bytes = v.toByteArray();
        if (b.bytes.isEmpty()) b.bytes.reserve(1);
        b.ptr = b.bytes.data();
        b.bufLen = b.bytes.size();
        // An empty array is a value and not a NULL: its indicator is 0, while the declared column
        // size is kept at 1 or more.
        b.columnSize = qMax<SQLULEN>(1, b.bytes.size());
        b.ind = b.bytes.size();
        break;
    default: {
        const QString s = v.toString();
        b.cType = SQL_C_WCHAR;
        b.wide = s.toStdU16String();
        // The length is counted in UTF-16 units: 4000 still go as SQL_WVARCHAR, 4001 as
        // SQL_WLONGVARCHAR. Crossing that limit also changes the type signature, so the same query
        // then uses another kept statement.
        b.sqlType = b.wide.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        b.ptr = b.wide.data();
        b.bufLen = SQLLEN(b.wide.size() * sizeof(char16_t));
        b.columnSize = qMax<SQLULEN>(1, b.wide.size());
        b.ind = b.bufLen;
        break;
    }
    }
    // Must come last: the cases above may have put a length into the indicator, and NULL has to
    // win over it. For fixed-size types the length does not matter, and 0 just says that there is
    // a value.
    if (isNull)
        b.ind = SQL_NULL_DATA;
    else if (b.cType != SQL_C_WCHAR && b.cType != SQL_C_BINARY && b.cType != SQL_C_CHAR)
        b.ind = 0;
}

// Reads a text column in pieces, since SQLGetData continues where the previous call on the same
// column stopped. NULL gives an invalid QVariant, an empty text an empty QString.
QVariant readText(SQLHSTMT stmt, SQLUSMALLINT col) {
    QString out;
    SQLWCHAR buf[4096];
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt, col, SQL_C_WCHAR, buf, sizeof(buf), &ind);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, stmt, "get text");
        if (ind == SQL_NULL_DATA) return QVariant();
        qsizetype chars;
        // A truncated piece fills the buffer except for its terminating zero, and ind then tells
        // what was left before this call. With two-byte units, a text of 5000 reports 10000 bytes
        // against a buffer of 8192, so 4095 units are taken; the second call reports 1810 bytes
        // and gives the other 905.
        if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof(buf))))
            chars = qsizetype(sizeof(buf) / sizeof(SQLWCHAR)) - 1;
        else
            chars = qsizetype(ind / SQLLEN(sizeof(SQLWCHAR)));
        out += fromW(buf, chars);
        if (rc == SQL_SUCCESS) break;
    }
    return out;
}

// Works as readText() does, but binary pieces carry no terminator, so a truncated one fills the
// whole buffer. A value of 20000 bytes arrives as 8192, 8192 and 3616.
QVariant readBinary(SQLHSTMT stmt, SQLUSMALLINT col) {
    QByteArray out;
    char buf[8192];
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt, col, SQL_C_BINARY, buf, sizeof(buf), &ind);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, stmt, "get binary");
        if (ind == SQL_NULL_DATA) return QVariant();
        qsizetype n = (ind == SQL_NO_TOTAL || ind > SQLLEN(sizeof(buf))) ? qsizetype(sizeof(buf)) : qsizetype(ind);
        out.append(buf, n);
        if (rc == SQL_SUCCESS) break;
    }
    return out;
}

// Reads a value of fixed size in one call. Returns false on NULL, when out keeps what the caller
// put there; the C type given must match the size of T.
template <typename T>
bool readFixed(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, T& out) {
    SQLLEN ind = 0;
    check(SQLGetData(stmt, col, cType, &out, sizeof(T), &ind), SQL_HANDLE_STMT, stmt, "get value");
    return ind != SQL_NULL_DATA;
}

// Turns one column of the current row into a QVariant by its SQL type. NULL of any type becomes a
// null QVariant, and types without a case of their own are read as text.
QVariant readColumn(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT type) {
    switch (type) {
    case SQL_BIT: {
        unsigned char v = 0;
        return readFixed(stmt, col, SQL_C_BIT, v) ? QVariant(v != 0) : QVariant();
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        SQLINTEGER v = 0;
        return readFixed(stmt, col, SQL_C_SLONG, v) ? QVariant(int(v)) : QVariant();
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        return readFixed(stmt, col, SQL_C_SBIGINT, v) ? QVariant(qlonglong(v)) : QVariant();
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double v = 0;
        return readFixed(stmt, col, SQL_C_DOUBLE, v) ? QVariant(v) : QVariant();
    }
    // Read as text so that whole numbers stay exact: "42" becomes the integer 42 and "42.50" the
    // double 42.5. A whole number too long for 64 bits fails toLongLong() and falls through to
    // double; text that is no number at all is returned unchanged.
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
        const QVariant t = readText(stmt, col);
        if (t.isNull()) return t;
        const QString s = t.toString();
        bool ok = false;
        if (!s.contains(QLatin1Char('.'))) {
            const qlonglong i = s.toLongLong(&ok);
            if (ok) return i;
        }
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : t;
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        if (!readFixed(stmt, col, SQL_C_TYPE_DATE, d)) return QVariant();
        return QDate(d.year, d.month, d.day);
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        if (!readFixed(stmt, col, SQL_C_TYPE_TIME, t)) return QVariant();
        return QTime(t.hour, t.minute, t.second);
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!readFixed(stmt, col, SQL_C_TYPE_TIMESTAMP, t)) return QVariant();
        // Nanoseconds are cut to milliseconds, not rounded: a fraction of 123456000 gives 123. A
        // timestamp with microseconds therefore does not come back exactly as it is stored.
        return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000)));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return readBinary(stmt, col);
    default:
        return readText(stmt, col);
    }
}

// Frees the handle when the scope ends, also when an exception leaves it. To hand the handle on,
// the owner must set h to null first, as executeOn() does with std::exchange.
struct Stmt {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ~Stmt() {
        if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

}  // namespace

Query::Query(Connection& conn) : mConn(&conn) {}
Query::~Query() = default;

// Drops the rows and pending edits, which belong to the old connection. The text and the bound
// values stay, so the query can be run again at once.
void Query::setConnection(Connection& c) {
    close();
    mConn = &c;
}

// Values already bound survive a new text where the parameter name stays the same; see
// prepareText().
void Query::setSql(const QString& sql) {
    close();
    mSql = sql;
    prepareText();
}

// Parses the whole text so far again with each line, so parameters of earlier lines can be bound
// before later lines are added. It also closes the query, which loses any rows it held.
void Query::addLine(const QString& line) { setSql(mSql + line + QStringLiteral("\r\n")); }

namespace {
// What a statement's text holds: the driver's text with "?" for each ":name", the names,
// and its first keywords. Parsed once per text (and thread): screens build the same
// queries again for every scan.
struct ParsedSql {
    QString odbcSql;
    QStringList names;              // unique, in order of first appearance
    std::vector<int> placeholders;  // index into names for each "?"
    std::vector<qsizetype> marks;   // where each "?" stands in odbcSql
    QList<QStringList> heads;       // the first two keywords of each statement
    bool dollar = false;            // dollar quotes, which are not parsed here
};

// Goes through the text once, character by character. Quotes and comments are copied whole, so a
// colon or semicolon inside them counts for nothing. For "where a = :x and b = :X or c = :y" it
// gives names x and y, placeholders 0, 0, 1 and marks 10, 20, 29.
ParsedSql parseSql(const QString& s) {
    ParsedSql p;
    QString& out = p.odbcSql;
    out.reserve(s.size());
    const qsizetype n = s.size();
    // There is at least one entry, even for an empty text; classify() skips entries without words.
    p.heads.append(QStringList());
    bool semicolon = false;  // a ";" seen: anything but a comment after it starts a statement
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        const bool comment = (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) ||
                             (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*'));
        if (!comment && !c.isSpace()) {
            if (c == QLatin1Char(';')) {
                // Only noted here; the new entry is made by the next real character. So "select 1;
                // -- done" counts as one statement and "select 1; select 2" as two.
                semicolon = true;
            } else if (semicolon) {
                semicolon = false;
                p.heads.append(QStringList());
            }
            if (c == QLatin1Char('$')) p.dollar = true;
            QStringList& words = p.heads.last();
            // The loop does not jump over a word it has taken, so the test of the character before
            // keeps the "e" of "select" from counting as a word of its own. The colon test keeps
            // the type name in "::text" out.
            if (words.size() < 2 && identStart(c) &&
                (i == 0 || (!identPart(s[i - 1]) && s[i - 1] != QLatin1Char(':')))) {
                qsizetype j = i + 1;
                while (j < n && identPart(s[j])) ++j;
                words << s.mid(i, j - i).toLower();
            }
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Copy a quoted literal or identifier whole (doubled quotes stay inside).
            const qsizetype start = i;
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    // A doubled quote is part of the literal: in 'it''s' the scan passes both and
                    // stops at the last one. If the closing quote is missing, the rest of the text
                    // is copied.
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out += s.mid(start, i - start + 1);
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out += s.mid(i, stop - i);
            // Stops just before the line break, which the next turn copies as an ordinary
            // character. An apostrophe in a comment thus cannot open a literal.
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += s.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char(':')) {
            // Both colons are taken together, otherwise the second one in "x::date" would start a
            // parameter named date.
            if (i + 1 < n && s[i + 1] == QLatin1Char(':')) {
                out += QLatin1String("::");
                ++i;
                continue;
            }
            // A colon straight after a letter, digit or underscore is no parameter: the one in
            // "a[1:n]" is copied as it stands.
            if (i + 1 < n && identStart(s[i + 1]) && (i == 0 || !identPart(s[i - 1]))) {
                qsizetype j = i + 1;
                while (j < n && identPart(s[j])) ++j;
                const QString name = s.mid(i + 1, j - i - 1);
                int idx = -1;
                for (int k = 0; k < p.names.size(); ++k)
                    if (p.names[k].compare(name, Qt::CaseInsensitive) == 0) idx = k;
                // Names are one parameter regardless of case, and the spelling seen first is kept.
                if (idx < 0) {
                    idx = int(p.names.size());
                    p.names << name;
                }
                p.placeholders.push_back(idx);
                // The position is noted before the "?" is added, so it is the index of the mark
                // itself. withCasts() relies on this, and so need not search for marks, which
                // could also find a "?" inside a literal.
                p.marks.push_back(out.size());
                out += QLatin1Char('?');
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return p;
}

ParsedSql parsedSql(const QString& sql) {
    // One table for each thread, so no lock is needed. The parse depends on nothing but the text,
    // so an entry cannot go out of date; the table is emptied before a new text would take it past
    // 512. Callers get a copy, which stays valid after that.
    thread_local QHash<QString, ParsedSql> seen;
    const auto it = seen.constFind(sql);
    if (it != seen.constEnd()) return it.value();
    if (seen.size() >= 512) seen.clear();
    return seen.insert(sql, parseSql(sql)).value();
}
}  // namespace

// Rebuilds everything derived from mSql. The old names and values are set aside first, because the
// members are overwritten before the values are carried over.
void Query::prepareText() {
    const QStringList oldNames = mParamNames;
    std::vector<std::unique_ptr<Param>> oldParams = std::move(mParams);
    const ParsedSql p = parsedSql(mSql);
    mOdbcSql = p.odbcSql;
    mParamNames = p.names;
    mPlaceholders = p.placeholders;
    mMarks = p.marks;
    mParams.clear();
    for (const QString& name : mParamNames) {
        auto param = std::make_unique<Param>();
        // This match is exact, unlike the lookup in param(): going from ":id" to ":ID" starts with
        // an unbound value.
        const int old = int(oldNames.indexOf(name));
        if (old >= 0 && oldParams[old]) *param = *oldParams[old];
        mParams.push_back(std::move(param));
    }
    classify(p.heads, p.dollar);
}

// Sets the flags execute() and executeOn() act on, from the first words alone. Unknown words fall
// on the careful side: they count as writing and as changing what prepared texts mean. So "create
// table" sets mMayWrite and mChangesMeaning, while "truncate" sets only the first.
void Query::classify(const QList<QStringList>& heads, bool dollar) {
    static const QSet<QString> reusable = {QStringLiteral("select"), QStringLiteral("insert"),
                                           QStringLiteral("update"), QStringLiteral("delete"),
                                           QStringLiteral("with"),   QStringLiteral("values")};
    // "with" is left out because such a statement can hold an insert, update or delete. A query
    // starting with it therefore counts as writing and is not repeated outside a transaction after
    // a lost session.
    static const QSet<QString> readOnly = {
        QStringLiteral("select"),  QStringLiteral("values"),   QStringLiteral("show"),    QStringLiteral("savepoint"),
        QStringLiteral("release"), QStringLiteral("rollback"), QStringLiteral("begin"),   QStringLiteral("start"),
        QStringLiteral("commit"),  QStringLiteral("end"),      QStringLiteral("explain"), QStringLiteral("table")};
    // Everything else (DDL, do, call ...) may change what a prepared text means; emptying a
    // table does not (a search empties its result table every time).
    static const QSet<QString> keepsMeaning = {
        QStringLiteral("select"),   QStringLiteral("insert"),   QStringLiteral("update"),     QStringLiteral("delete"),
        QStringLiteral("with"),     QStringLiteral("values"),   QStringLiteral("savepoint"),  QStringLiteral("release"),
        QStringLiteral("rollback"), QStringLiteral("begin"),    QStringLiteral("start"),      QStringLiteral("commit"),
        QStringLiteral("end"),      QStringLiteral("show"),     QStringLiteral("lock"),       QStringLiteral("analyze"),
        QStringLiteral("vacuum"),   QStringLiteral("explain"),  QStringLiteral("copy"),       QStringLiteral("notify"),
        QStringLiteral("listen"),   QStringLiteral("unlisten"), QStringLiteral("fetch"),      QStringLiteral("move"),
        QStringLiteral("close"),    QStringLiteral("declare"),  QStringLiteral("checkpoint"), QStringLiteral("table"),
        QStringLiteral("truncate")};
    // Settings of the session: only this connection's statements may mean otherwise.
    static const QSet<QString> session = {QStringLiteral("set"), QStringLiteral("reset"), QStringLiteral("discard"),
                                          QStringLiteral("deallocate")};
    // Only a single statement without a dollar sign is kept prepared. A dollar body is not parsed,
    // so its semicolons and words could be taken for statements of their own.
    mReusable = heads.size() == 1 && !dollar && reusable.contains(heads[0].value(0));
    mMayWrite = false;
    mChangesMeaning = false;
    mChangesSession = false;
    mRollsBackToSavepoint = false;
    // One statement is enough to set a flag for the whole text: "select 1; set x = 1" may write
    // and changes the session.
    for (const QStringList& words : heads) {
        const QString first = words.value(0);
        if (first.isEmpty()) continue;
        mMayWrite = mMayWrite || !readOnly.contains(first);
        if (session.contains(first))
            mChangesSession = true;
        else if (!keepsMeaning.contains(first))
            mChangesMeaning = true;
        // The second keyword is needed here: a plain "rollback" ends the transaction, while
        // "rollback to" goes back to a savepoint within it.
        mRollsBackToSavepoint =
            mRollsBackToSavepoint || (first == QLatin1String("rollback") && words.value(1) == QLatin1String("to"));
    }
}

bool Query::hasParameter(const QString& name) const {
    for (const QString& p : mParamNames)
        if (p.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Ignores case and throws 07009 for a name the text does not have. The reference holds until the
// text is set again, which builds new entries.
Query::Param& Query::param(const QString& name) {
    for (int k = 0; k < mParamNames.size(); ++k)
        if (mParamNames[k].compare(name, Qt::CaseInsensitive) == 0) return *mParams[k];
    throw DbError(QStringLiteral("07009"), QStringLiteral("unknown parameter :") + name);
}

// Every key must be a parameter of the text. Binding goes in key order and stops at the first
// unknown one, so the values before it are already set.
void Query::bind(const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) bind(it.key(), it.value());
}

// Clears the numeric mark as well, or a value bound after bindNumeric() would still be sent as
// decimal text.
void Query::bind(const QString& name, const QVariant& value) {
    Param& p = param(name);
    p.value = value;
    p.numeric = false;
}

// Keeps the type with the NULL, so that a date NULL still gets its "::date" cast in the text.
void Query::bindNull(const QString& name, QMetaType::Type type) { bind(name, QVariant(QMetaType(type))); }

// The text goes to the server as NUMERIC without passing through a double, so "0.10" keeps both
// its value and its two decimals.
void Query::bindNumeric(const QString& name, const QString& decimalText) {
    Param& p = param(name);
    p.value = decimalText;
    p.numeric = true;
}

// Sets every parameter to NULL but keeps the names, which belong to the text.
void Query::clearParams() {
    for (auto& p : mParams) {
        p->value = QVariant();
        p->numeric = false;
    }
}

namespace {
// A session the server ended reports its own state (57P01...); what the caller must know
// is that the connection is gone.
bool sessionLost(const DbError& e, SQLHDBC dbc) {
    if (e.isConnectionError() || e.sqlState().startsWith(QLatin1String("57P0"))) return true;
    // Asked only when the SQLSTATE does not already tell; if the driver cannot answer, the
    // connection counts as alive.
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}
}  // namespace

// The common path of exec() and open(): run, recover from a lost session where nothing can be half
// done, then tell the connection what the statement changed. These notes come only after success,
// since an error leaves the method before them.
void Query::execute(bool wantRows) {
    // A session lost before, whose reconnect failed: tried again now.
    if (!mConn->isOpen() && mConn->lost()) mConn->reconnect();
    if (!mConn->isOpen()) throw DbError(QStringLiteral("08003"), QStringLiteral("connection is not open"));
    close();
    const bool inTrans = mConn->inTransaction();
    // Nothing is half done when the statement runs outside a transaction and only reads,
    // or opens the transaction: that alone is run again on a new session.
    const bool repeatable = inTrans ? mConn->mTransStatements == 0 && !mConn->transactionFailed() : !mMayWrite;
    auto dbc = static_cast<SQLHDBC>(mConn->handle());
    try {
        executeOn(dbc, wantRows);
    } catch (const DbError& e) {
        // Inside a transaction the server now refuses everything up to a rollback.
        mConn->statementFailed();
        // An error while mReconnecting is set goes straight up, so a statement run during a
        // reconnect cannot start another one.
        if (!sessionLost(e, dbc) || mConn->mReconnecting) throw;
        mConn->reconnect();  // 08001 when the server cannot be reached
        // Class 08 lets the caller see through isConnectionError() that the work must start over,
        // although the connection works again. An update that comes third in a transaction ends
        // here, because its first two statements went with the old session.
        if (!repeatable)
            throw DbError(QStringLiteral("08S01"),
                          QStringLiteral("the connection was lost and made again; the unit of work was rolled back: ") +
                              e.message(),
                          e.nativeError());
        // The failure noted above belonged to the session that is gone; the repeat starts without
        // it.
        mConn->mFailed = false;
        try {
            // Takes the handle anew, because dbc was read before the reconnect. A second failure
            // is not repeated again.
            executeOn(mConn->handle(), wantRows);
        } catch (const DbError&) {
            mConn->statementFailed();
            throw;
        }
    }
    mConn->statementRan();
    if (mChangesSession) mConn->sessionSet(mSql);
    if (mRollsBackToSavepoint) mConn->savepointRolledBack();
    // A text that does both takes the first branch. Changed settings concern only this connection,
    // so clearing its own cache is enough.
    if (mChangesMeaning)
        schemaChanged();
    else if (mChangesSession)
        mConn->statementCache().clear();
    // Texts that only read are not searched for watched tables, which spares the common select
    // this work.
    if (mMayWrite) {
        const QList<int> watched = watchedTablesIn(mSql, mReadsOnly);
        if (!watched.isEmpty()) mConn->wroteWatchedTables(watched);
    }
}

namespace {
// The parameter types a prepared statement was made for (its text casts them).
QString typeSignature(const std::vector<Bound>& bound) {
    QString sig;
    sig.reserve(int(bound.size()) * 8);
    for (const Bound& b : bound)
        sig += QLatin1Char('|') + QString::number(b.cType) + QLatin1Char(',') + QString::number(b.sqlType);
    return sig;
}

// The cast the driver writes after a parameter of this type when it runs a statement
// directly; a statement it prepares gets none, so the text carries them itself (a date
// parameter in ":d + 7" stays a date), the same for both.
const char* parameterCast(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_INTEGER:
        return "::int4";
    case SQL_BIGINT:
        return "::int8";
    case SQL_SMALLINT:
        return "::int2";
    case SQL_NUMERIC:
        return "::numeric";
    case SQL_TYPE_DATE:
        return "::date";
    case SQL_TYPE_TIME:
        return "::time";
    case SQL_TYPE_TIMESTAMP:
        return "::timestamp";
    // Text, doubles, booleans and binary values go without a cast, so the server takes their type
    // from the context.
    default:
        return nullptr;
    }
}

// first: the value of the text's first mark in bound.
QString withCasts(const QString& sql, const std::vector<qsizetype>& marks, const std::vector<Bound>& bound,
                  size_t first = 0) {
    QString out;
    out.reserve(sql.size() + qsizetype(marks.size()) * 8);
    qsizetype from = 0;
    for (size_t i = 0; i < marks.size() && first + i < bound.size(); ++i) {
        // Copies up to and including the mark, then adds the cast. With a date, "where d = ? + 7"
        // has its mark at 10 and becomes "where d = ?::date + 7".
        out += QStringView(sql).mid(from, marks[i] + 1 - from);
        from = marks[i] + 1;
        if (const char* cast = parameterCast(bound[first + i].sqlType)) out += QLatin1String(cast);
    }
    out += QStringView(sql).mid(from);
    return out;
}

// The server's answer to a kept statement whose table changed its columns since.
bool planOutdated(const DbError& e) {
    // The state alone is not enough, as 0A000 stands for any feature the server does not support.
    return e.sqlState() == QLatin1String("0A000") &&
           e.message().contains(QLatin1String("cached plan must not change result type"));
}

// Errors of running a statement the server has prepared (constraints, values, a trigger's
// exception, a deadlock), as against errors of preparing it.
bool ranError(const DbError& e) {
    static const QStringList classes = {QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("40"),
                                        QStringLiteral("P0")};
    // The first two characters are the class: "23505" is a run error, "42P01" is not.
    return classes.contains(e.sqlState().left(2));
}

// Parameters are numbered from 1. The driver keeps only the addresses and reads the values at
// execution, so bound must stay alive and in place until run() has returned.
void bindAll(SQLHSTMT stmt, std::vector<Bound>& bound) {
    for (size_t i = 0; i < bound.size(); ++i) {
        Bound& b = bound[i];
        check(SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.columnSize, b.digits,
                               b.ptr, b.bufLen, &b.ind),
              SQL_HANDLE_STMT, stmt, "bind");
    }
}
}  // namespace

// Sends mLead and the query as one request, so the lead costs no round trip of its own. Each of
// the two parts goes either as its own text or as "execute" of a statement prepared under a name,
// independently of the other.
void Query::executeAfterLead(void* dbcHandle, bool wantRows) {
    auto dbc = static_cast<SQLHDBC>(dbcHandle);
    const ParsedSql lead = parsedSql(mLead);
    // The values of the lead's marks, then of the query's, one a mark.
    const size_t leadMarks = lead.placeholders.size();
    // Full size from the start: growing the vector later would move the elements, and their ptr
    // would point to the old place.
    std::vector<Bound> bound(leadMarks + mPlaceholders.size());
    for (size_t i = 0; i < leadMarks; ++i) {
        // The lead has no values of its own. Its names are looked up in this query, and one the
        // query does not have throws 07009.
        const Param& p = param(lead.names[lead.placeholders[i]]);
        prepareBound(bound[i], p.value, p.numeric);
    }
    for (size_t i = 0; i < mPlaceholders.size(); ++i) {
        const Param& p = *mParams[mPlaceholders[i]];
        prepareBound(bound[leadMarks + i], p.value, p.numeric);
    }
    // Each statement as the server prepares it: a parameter a mark, as the driver numbers
    // them for a kept statement (a name used twice would have to be of one type in both
    // places, which the server may deduce otherwise and refuse).
    struct Part {
        const QString* sql;
        const std::vector<qsizetype>* marks;
        size_t first;  // its first value in bound
        QString serverText, name;
    };
    Part parts[] = {{&lead.odbcSql, &lead.marks, 0, {}, {}}, {&mOdbcSql, &mMarks, leadMarks, {}, {}}};
    // Writes each part with the server's own numbering, which starts at $1 in both, while first
    // leads to the right values: "where d = ? + 7" becomes "where d = $1::date + 7". The casts are
    // in the text, so other parameter types give another text and another prepared statement.
    for (Part& part : parts) {
        qsizetype from = 0;
        for (size_t i = 0; i < part.marks->size(); ++i) {
            const qsizetype at = (*part.marks)[i];
            part.serverText += QStringView(*part.sql).mid(from, at - from);
            part.serverText += QLatin1Char('$') + QString::number(i + 1);
            if (const char* cast = parameterCast(bound[part.first + i].sqlType)) part.serverText += QLatin1String(cast);
            from = at + 1;
        }
        part.serverText += QStringView(*part.sql).mid(from);
    }
    // Prepared on the second run, only outside a transaction: a failed prepare or run then
    // spoils nothing, and is run again from the text.
    StatementCache& cache = mConn->statementCache();
    cache.sync();
    if (cache.capacity() > 0 && !mPlanForValues && !mConn->inTransaction()) {
        for (Part& part : parts) {
            // The stored name may be empty, which records that preparing this text failed before;
            // the part then goes as text without a new try. The prefix "lead" in the ranBefore()
            // key keeps these counts apart from those of executeOn().
            const auto it = cache.serverStatements.constFind(part.serverText);
            if (it != cache.serverStatements.constEnd()) {
                part.name = *it;
            } else if (cache.ranBefore(QStringLiteral("lead") + QChar(0) + part.serverText)) {
                part.name = QStringLiteral("bokla_lead_%1").arg(++cache.serverNames);
                Stmt prepare;
                check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &prepare.h), SQL_HANDLE_DBC, dbc, "alloc stmt");
                const QString text = QStringLiteral("prepare ") + part.name + QStringLiteral(" as ") + part.serverText;
                // A failed prepare is not an error for the caller: the text itself is run instead
                // and reports whatever is wrong with it.
                if (!SQL_SUCCEEDED(SQLExecDirectW(prepare.h, const_cast<SQLWCHAR*>(toW(text)), SQL_NTS)))
                    part.name.clear();
                cache.serverStatements.insert(part.serverText, part.name);
            }
        }
    }
    // At most two turns: the second has no names left, so its error goes up.
    for (int attempt = 1;; ++attempt) {
        QString text;
        bool named = false;
        for (const Part& part : parts) {
            if (!text.isEmpty()) text += QStringLiteral(";\r\n");
            if (part.name.isEmpty()) {
                text += withCasts(*part.sql, *part.marks, bound, part.first);
                continue;
            }
            named = true;
            QStringList args;
            // Builds for instance "execute bokla_lead_1(?::int4, ?)". The marks of both parts stay
            // in the order of bound, so one bindAll() serves the whole text.
            for (size_t i = 0; i < part.marks->size(); ++i) {
                const char* cast = parameterCast(bound[part.first + i].sqlType);
                args << (cast ? QStringLiteral("?") + QLatin1String(cast) : QStringLiteral("?"));
            }
            text += QStringLiteral("execute ") + part.name +
                    (args.isEmpty() ? QString()
                                    : QStringLiteral("(") + args.join(QStringLiteral(", ")) + QStringLiteral(")"));
        }
        Stmt stmt;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.h), SQL_HANDLE_DBC, dbc, "alloc stmt");
        bindAll(stmt.h, bound);
        try {
            run(stmt.h, &text, wantRows);
            return;
        } catch (const DbError& e) {
            // Gone from the session (a deallocate) or outdated by a change of a table: the
            // request was rolled back whole, and runs again with the texts themselves.
            if (!named || attempt > 1 || (e.sqlState() != QLatin1String("26000") && !planOutdated(e))) throw;
            // The error does not say which part it came from, so both names are given up, in the
            // cache too. A later run can then prepare them again.
            for (Part& part : parts) {
                if (!part.name.isEmpty()) cache.serverStatements.remove(part.serverText);
                part.name.clear();
            }
        }
    }
}

// Sends a text directly on its first run and prepares it from the second on, so that a query used
// once does not pay for the extra prepare. Anything with a lead goes the other way.
void Query::executeOn(void* dbcHandle, bool wantRows) {
    if (!mLead.isEmpty()) {
        executeAfterLead(dbcHandle, wantRows);
        return;
    }
    auto dbc = static_cast<SQLHDBC>(dbcHandle);
    std::vector<Bound> bound(mPlaceholders.size());
    for (size_t i = 0; i < mPlaceholders.size(); ++i) {
        const Param& p = *mParams[mPlaceholders[i]];
        prepareBound(bound[i], p.value, p.numeric);
    }
    StatementCache& cache = mConn->statementCache();
    cache.sync();
    // The key joins the text and its parameter types. It stays empty when the statement must not
    // be kept: not reusable, planned for its values, or no room in the cache.
    const QString key =
        mReusable && !mPlanForValues && cache.capacity() > 0 ? mOdbcSql + QChar(0) + typeSignature(bound) : QString();
    void* keptHandle = key.isEmpty() ? nullptr : cache.take(key);
    if (!keptHandle && (key.isEmpty() || !cache.ranBefore(key))) {
        Stmt stmt;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.h), SQL_HANDLE_DBC, dbc, "alloc stmt");
        bindAll(stmt.h, bound);
        const QString text = withCasts(mOdbcSql, mMarks, bound);
        run(stmt.h, &text, wantRows);
        return;
    }
    for (int attempt = 1;; ++attempt) {
        Stmt stmt;
        // Stmt now owns the kept handle. Each way out must either give it back to the cache or let
        // the destructor free it, as a stale one is.
        stmt.h = static_cast<SQLHSTMT>(attempt == 1 ? keptHandle : nullptr);
        const bool kept = stmt.h != SQL_NULL_HSTMT;
        try {
            if (!kept) {
                check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.h), SQL_HANDLE_DBC, dbc, "alloc stmt");
                const QString text = withCasts(mOdbcSql, mMarks, bound);
                check(SQLPrepareW(stmt.h, const_cast<SQLWCHAR*>(toW(text)), SQL_NTS), SQL_HANDLE_STMT, stmt.h,
                      "prepare");
            }
            bindAll(stmt.h, bound);
            run(stmt.h, nullptr, wantRows);
        } catch (const DbError& e) {
            // A statement the server no longer has as prepared (another program's DDL) is
            // prepared again, where no transaction was spoilt by the failure. An error of
            // the run itself leaves the prepared statement as it was, so that a retry (a
            // duplicate key) costs one round trip, not a new prepare.
            const bool stale = planOutdated(e) || e.sqlState() == QLatin1String("26000");
            // Decides whether the prepared statement survived the error. A kept one goes back
            // unless it is stale or the session may be ending; a new one only if the error came
            // from the run, such as 23505, which shows that preparing it worked.
            if (kept ? !stale && !e.isConnectionError() && !e.sqlState().startsWith(QLatin1String("57"))
                     : ranError(e)) {
                // Closes the cursor and drops the bound addresses before the handle goes back,
                // because they point into bound, which ends with this call.
                SQLFreeStmt(stmt.h, SQL_CLOSE);
                SQLFreeStmt(stmt.h, SQL_RESET_PARAMS);
                cache.give(key, std::exchange(stmt.h, nullptr));
            }
            // Continuing ends the scope of stmt, which frees the stale handle; the second turn
            // starts from a null one and prepares the text anew. Inside a transaction the error
            // goes up, as the server refuses everything until a rollback.
            if (kept && attempt == 1 && stale && !mConn->inTransaction()) continue;
            throw;
        }
        SQLFreeStmt(stmt.h, SQL_CLOSE);
        SQLFreeStmt(stmt.h, SQL_RESET_PARAMS);
        cache.give(key, std::exchange(stmt.h, nullptr));
        return;
    }
}

// With a text it is executed directly, with null the handle must already be prepared. Reads all
// results of the request, then leaves the query on its first row.
void Query::run(void* h, const QString* directText, bool wantRows) {
    auto stmt = static_cast<SQLHSTMT>(h);
    SQLRETURN rc =
        directText ? SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(toW(*directText)), SQL_NTS) : SQLExecute(stmt);
    check(rc, SQL_HANDLE_STMT, stmt, "execute");
    mRowsAffected = 0;
    mRows = RowSet();
    bool haveRows = false;
    // ODBC answers SQL_NO_DATA when an update or delete touched no row; there are no results to
    // read then, and the count stays 0.
    if (rc != SQL_NO_DATA) {
        for (;;) {
            SQLSMALLINT cols = 0;
            check(SQLNumResultCols(stmt, &cols), SQL_HANDLE_STMT, stmt, "columns");
            if (cols > 0) {
                // A text of several statements keeps the rows of the last one that gives rows
                // (the earlier ones take locks for it).
                mRows = RowSet();
                fetchAll(stmt);
                haveRows = true;
            } else {
                SQLLEN count = 0;
                // The driver may report -1 for a count it does not know, so only positive ones are
                // added. Two updates of 2 and 3 rows give 5.
                if (SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count > 0) mRowsAffected += count;
            }
            SQLRETURN more = SQLMoreResults(stmt);
            if (more == SQL_NO_DATA) break;
            check(more, SQL_HANDLE_STMT, stmt, "more results");
        }
    }
    // Once any statement gave rows, their number replaces the summed counts.
    if (haveRows) mRowsAffected = mRows.rowCount();
    mPos = 0;
    mOpen = wantRows;
    if (!wantRows) mRows = RowSet();
}

// Appends to mRows, so the caller must hand it an empty one. All rows are read at once, and the
// statement is free for its next use afterwards.
void Query::fetchAll(void* h) {
    auto stmt = static_cast<SQLHSTMT>(h);
    SQLSMALLINT cols = 0;
    check(SQLNumResultCols(stmt, &cols), SQL_HANDLE_STMT, stmt, "columns");
    std::vector<SQLSMALLINT> types(cols);
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(stmt, SQLUSMALLINT(c), name, 256, &nameLen, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, stmt, "describe");
        // nameLen is the full length of the name even when it was cut. The buffer holds 255
        // characters and the terminator, so a name of 300 is read as 255.
        mRows.columns << fromW(name, qMin<SQLSMALLINT>(nameLen, 255));
        types[c - 1] = type;
    }
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, stmt, "fetch");
        QList<QVariant> row;
        row.reserve(cols);
        // Columns are read from left to right, since SQLGetData need not support going back to an
        // earlier one.
        for (SQLSMALLINT c = 1; c <= cols; ++c) row << readColumn(stmt, SQLUSMALLINT(c), types[c - 1]);
        mRows.rows << row;
    }
}

// Returns the rows affected or, for a text that gives rows, how many there were; the rows
// themselves are not kept.
qint64 Query::exec() {
    execute(false);
    return mRowsAffected;
}

void Query::open() { execute(true); }

// Keeps the text and the bound values, so open() can follow directly. Nothing on the server needs
// closing, as the rows are a copy.
void Query::close() {
    mOpen = false;
    mRows = RowSet();
    mPos = 0;
    mPending.clear();
}

// Also true for an empty or closed query, where both sides are 0.
bool Query::eof() const { return mPos >= mRows.rowCount(); }
void Query::first() {
    mPos = 0;
    mPending.clear();
}
void Query::last() {
    // On an empty result the position is 0, and eof() remains true.
    mPos = qMax(0, mRows.rowCount() - 1);
    mPending.clear();
}
// Goes one past the last row and no further: with 3 rows the position runs 0, 1, 2, 3, and at 3
// the result is false. prior() leads from there back to the last row.
bool Query::next() {
    mPending.clear();
    if (mPos < mRows.rowCount()) ++mPos;
    return mPos < mRows.rowCount();
}
void Query::prior() {
    mPending.clear();
    if (mPos > 0) --mPos;
}
void Query::moveTo(int row) {
    mPending.clear();
    // The row count itself is allowed and means past the end; a negative row becomes 0.
    mPos = qBound(0, row, mRows.rowCount());
}

QVariant Query::value(const QString& field) const {
    const int c = mRows.columnIndex(field);
    if (c < 0) throw DbError(QStringLiteral("42703"), QStringLiteral("field not found: ") + field);
    // A value set but not yet posted is shown in place of the stored one.
    for (const auto& p : mPending)
        if (p.first == c) return p.second;
    if (eof()) throw DbError(QStringLiteral("24000"), QStringLiteral("no current row for field ") + field);
    return mRows.rows[mPos][c];
}

// Reads the stored row only; a value given to setValue() shows here after post().
QVariant Query::value(int column) const {
    if (eof() || column < 0 || column >= mRows.columns.size())
        throw DbError(QStringLiteral("24000"), QStringLiteral("no such column or row"));
    return mRows.rows[mPos][column];
}

// A table set in mUpdTable wins. Otherwise the text must name a single table right after "from",
// followed by where, order, a semicolon, a line break or the end: "select a from orders where id =
// 1" gives orders. The word join anywhere in the text refuses it.
QString Query::resolveUpdateTable() const {
    if (!mUpdTable.isEmpty()) return mUpdTable;
    static const QRegularExpression re(
        QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_\\.]*)\\s*(?:$|where\\b|order\\b|;|\\r|\\n)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(mSql);
    if (!m.hasMatch() ||
        mSql.contains(QRegularExpression(QStringLiteral("\\bjoin\\b"), QRegularExpression::CaseInsensitiveOption)))
        throw DbError(QStringLiteral("HY000"), QStringLiteral("query is not updatable: ") + mSql);
    return m.captured(1);
}

namespace {
// The first column of a catalogue query on the table bound as :t.
QStringList catalogueNames(Connection& conn, const QString& sql, const QString& table) {
    Query q(conn);
    q.setSql(sql);
    q.bind(QStringLiteral("t"), table);
    q.open();
    QStringList names;
    for (; !q.eof(); q.next()) names << q.value(0).toString();
    return names;
}
}  // namespace

// Gives the columns in table order, asking the server once and then answering from the
// connection's cache. to_regclass() gives NULL for an unknown table, so no names come back and
// 42P01 is thrown; that result is not cached, and a table made later is found.
QStringList tableColumns(Connection& conn, const QString& table) {
    StatementCache& cache = conn.statementCache();
    cache.sync();
    const QString key = table.toLower();
    const auto it = cache.columns.constFind(key);
    if (it != cache.columns.constEnd()) return it.value();
    const QStringList names =
        catalogueNames(conn,
                       QStringLiteral("select a.attname::text from pg_attribute a where a.attrelid = to_regclass(:t)"
                                      " and a.attnum > 0 and not a.attisdropped order by a.attnum"),
                       table);
    if (names.isEmpty()) throw DbError(QStringLiteral("42P01"), QStringLiteral("table not found: ") + table);
    cache.columns.insert(key, names);
    return names;
}

// Asks the catalogue on each call. A key of several columns comes in the order of the table's
// columns; a table without a primary key throws, because its rows could not be addressed one by
// one.
QStringList primaryKeyColumns(Connection& conn, const QString& table) {
    const QStringList keys = catalogueNames(
        conn,
        QStringLiteral(
            "select a.attname::text from pg_index i join pg_attribute a on a.attrelid = i.indrelid "
            "and a.attnum = any(i.indkey) where i.indrelid = to_regclass(:t) and i.indisprimary order by a.attnum"),
        table);
    if (keys.isEmpty()) throw DbError(QStringLiteral("HY000"), QStringLiteral("table has no primary key: ") + table);
    return keys;
}

// Changes neither the row nor the database until post(). The edit belongs to the current row,
// which is why every move clears mPending.
void Query::setValue(const QString& field, const QVariant& v) {
    const int c = mRows.columnIndex(field);
    if (c < 0) throw DbError(QStringLiteral("42703"), QStringLiteral("field not found: ") + field);
    if (eof()) throw DbError(QStringLiteral("24000"), QStringLiteral("no current row"));
    for (auto& p : mPending)
        if (p.first == c) {
            // Setting a field twice replaces the first value, so the update names each column only
            // once.
            p.second = v;
            return;
        }
    mPending.append({c, v});
}

void Query::cancel() { mPending.clear(); }

namespace {
// Identifiers written into update statements come from the catalogue or our own SQL;
// quote them anyway so a column name can never change the statement.
QString ident(const QString& name) {
    QString n = name;
    n.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}
}  // namespace

// Quotes each part between dots by itself, so "Public.Orders" becomes "public"."orders" in quotes.
// Lower case comes first because PostgreSQL folds unquoted names that way but takes quoted ones
// literally.
QString quoteIdent(const QString& name) {
    QStringList parts = name.split(QLatin1Char('.'));
    for (auto& p : parts) p = ident(p.toLower());
    return parts.join(QLatin1Char('.'));
}

// Writes the pending edits of the current row as one update by primary key, through a query of its
// own so that the rows and position here stay. Two edits on orders give: update "orders" set "qty"
// = :v0, "note" = :v1 where "id" = :k0.
void Query::post() {
    if (mPending.isEmpty()) return;
    const QString table = resolveUpdateTable();
    const QStringList keys = primaryKeyColumns(*mConn, table);
    QStringList sets, where;
    Query u(*mConn);
    for (int i = 0; i < mPending.size(); ++i)
        sets << ident(mRows.columns[mPending[i].first]) + QStringLiteral(" = :v") + QString::number(i);
    for (int k = 0; k < keys.size(); ++k) where << ident(keys[k]) + QStringLiteral(" = :k") + QString::number(k);
    u.setSql(QStringLiteral("update ") + quoteIdent(table) + QStringLiteral(" set ") + sets.join(QStringLiteral(", ")) +
             QStringLiteral(" where ") + where.join(QStringLiteral(" and ")));
    for (int i = 0; i < mPending.size(); ++i) u.bind(QStringLiteral("v") + QString::number(i), mPending[i].second);
    for (int k = 0; k < keys.size(); ++k) {
        const int c = mRows.columnIndex(keys[k]);
        if (c < 0) throw DbError(QStringLiteral("HY000"), QStringLiteral("key column not selected: ") + keys[k]);
        // Takes the key from the stored row, not from mPending, so that an edit of the key column
        // itself still finds the row under its old key.
        u.bind(QStringLiteral("k") + QString::number(k), mRows.rows[mPos][c]);
    }
    // When this throws, the edits are still pending and the row in memory is unchanged; both are
    // touched only after the update has reached exactly one row.
    if (u.exec() != 1) throw DbError(QStringLiteral("HY000"), QStringLiteral("row to update was not found"));
    for (const auto& p : mPending) mRows.rows[mPos][p.first] = p.second;
    mPending.clear();
}

void Query::deleteRow() {
    if (eof()) throw DbError(QStringLiteral("24000"), QStringLiteral("no current row"));
    const QString table = resolveUpdateTable();
    const QStringList keys = primaryKeyColumns(*mConn, table);
    QStringList where;
    Query d(*mConn);
    for (int k = 0; k < keys.size(); ++k) where << ident(keys[k]) + QStringLiteral(" = :k") + QString::number(k);
    d.setSql(QStringLiteral("delete from ") + quoteIdent(table) + QStringLiteral(" where ") +
             where.join(QStringLiteral(" and ")));
    for (int k = 0; k < keys.size(); ++k)
        d.bind(QStringLiteral("k") + QString::number(k), mRows.rows[mPos][mRows.columnIndex(keys[k])]);
    d.exec();
    // Removed in memory only after the server has deleted it. The position stays, so the following
    // row becomes current, or eof() turns true if it was the last.
    mRows.rows.removeAt(mPos);
    mPending.clear();
}

}  // namespace bokla::db
