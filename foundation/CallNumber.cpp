/*
 * Builds a copy's call-number text and spine-label text from its marks and acceptance date.
 * marks() first gathers the inputs into a TMarks; factor() and separator() then translate the
 * numeric codes of a pattern row into pieces of text, which askMarcText and labelMarcText string
 * together. The free functions read the pattern on each call through db::Query, while
 * TCallNumberPatterns holds it as JSON for repeated use. Both routes run the same templates, so
 * their texts agree.
 */
#include "foundation/CallNumber.h"

#include <QJsonDocument>
#include <stdexcept>

#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

struct TMarks {
    QString classMark;
    QString authMark;
    QString volMark;
    QString western;  // acceptance year, western
    QString era;      // era name + two-digit year of the era
};

// An empty date is allowed and leaves both year pieces empty; other text must parse or the call
// throws.
TMarks marks(const QString& classMark, const QString& authMark, const QString& volMark, const QString& date) {
    TMarks m{classMark, authMark, volMark, QString(), QString()};
    if (date.isEmpty()) return m;
    QDate d;
    if (!cfTryStrToDate(date, d)) throw std::invalid_argument(("not a date: " + date).toStdString());
    QString nengou;
    int year = 0;
    int month = 0;
    int day = 0;
    cpConvWareki(1, d, nengou, year, month, day);
    // Pads a single-digit era year, so 6 gives "06".
    m.era = nengou + (year < 10 ? QStringLiteral("0") : QString()) + QString::number(year);
    // Taken from the text rather than the parsed date, so it relies on the year standing in the
    // first four characters.
    m.western = date.left(4);
    return m;
}

// Factor codes: 2 class mark, 3 author mark, 5 volume mark, 6 western year, 7 era year;
// the others (none, separate-shelving mark, book mark) give nothing.
QString factor(int code, const QString& classText, const TMarks& m) {
    switch (code) {
    case 2:
        // The class mark comes as its own argument because labelMarcText may pass a shortened one
        // instead of m.classMark.
        return classText;
    case 3:
        return m.authMark;
    case 5:
        return m.volMark;
    case 6:
        return m.western;
    case 7:
        return m.era;
    default:
        return QString();
    }
}

QString separator(int code) {
    switch (code) {
    case 1:
        return QStringLiteral(" ");
    case 2:
        return QStringLiteral("/");
    case 3:
        return QStringLiteral("-");
    default:
        return QString();
    }
}

// Opens the flagged rows in id order; callers read just the first, so the lowest id wins if
// several are flagged. The table name is joined into the SQL because an identifier cannot be a
// bound parameter.
QueryPtr defaultPattern(db::Connection& conn, const QString& libId, const QString& table) {
    auto q = std::make_unique<db::Query>(conn);
    q->addLine(QStringLiteral("select * "));
    q->addLine(QStringLiteral("  from ") + table + QLatin1Char(' '));
    q->addLine(QStringLiteral(" where lib_id = :lib_id"));
    q->addLine(QStringLiteral("   and defautflag = 1"));
    q->addLine(QStringLiteral(" order by id"));
    q->bind(QStringLiteral("lib_id"), libId);
    q->open();
    return q;
}

// Null or non-numeric text gives the fallback rather than 0, which matters for print_ndc, where 0
// is a real setting.
int intValue(const QVariant& v, int fallback) {
    if (v.isNull()) return fallback;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

int intField(const db::Query& q, const QString& field, int fallback = 0) {
    return q.hasField(field) ? intValue(q.value(field), fallback) : fallback;
}

// The default pattern row of :lib in table, as a JSON text (null when none).
QString patternColumn(const QString& table, const QString& name) {
    // The limit is needed because PostgreSQL raises an error when a scalar subquery returns more
    // than one row.
    return QStringLiteral(
               "(select to_jsonb(p)::text from %1 p where p.lib_id = :lib and p.defautflag = 1 order by p.id limit 1) as %2")
        .arg(table, name);
}

// A pattern row as the JSON text of patternColumn; empty for none.
QJsonObject patternRow(const QVariant& json) {
    if (json.isNull()) return {};
    return QJsonDocument::fromJson(json.toString().toUtf8()).object();
}

// Mirrors the db::Query overload so that the templates below accept either row type. A value may
// be a JSON number or a string; JSON null or a missing key gives the fallback.
int intField(const QJsonObject& row, const QString& field, int fallback = 0) {
    const QJsonValue v = row.value(field);
    if (v.isDouble()) return v.toInt(fallback);
    return v.isString() ? intValue(v.toString(), fallback) : fallback;
}

template <class Row>
QString askMarcText(const Row& q, const TMarks& m) {
    QString text;
    // Five factors with four separators between them. With factor1 = 2, stop1 = 3, factor2 = 3 and
    // the rest 0, class "913" and author "N" give "913-N". A separator is added even when the
    // factor beside it is empty.
    for (int i = 1; i <= 5; ++i) {
        text += factor(intField(q, QStringLiteral("factor%1").arg(i)), m.classMark, m);
        if (i < 5) text += separator(intField(q, QStringLiteral("stop%1").arg(i)));
    }
    return text;
}

template <class Row>
QString labelMarcText(const Row& q, const TMarks& m) {
    // Values 0 to 2 keep the first 1 to 3 characters of the class mark: 2 cuts "913.6" to "913".
    // Anything else, including the default 3, prints it whole.
    const int printNdc = intField(q, QStringLiteral("print_ndc"), 3);
    const QString cut = (printNdc >= 0 && printNdc <= 2) ? m.classMark.left(printNdc + 1) : m.classMark;
    const bool apart = intField(q, QStringLiteral("ndc_marc")) == 1 && intField(q, QStringLiteral("ndc_marc1")) == 1;
    // At most three lines are built; a step of 0 or a missing one gives an empty label.
    const int steps = qMin(intField(q, QStringLiteral("step")), 3);
    QString text;
    for (int n = 1; n <= steps; ++n) {
        if (n > 1) text += QStringLiteral("\\n");
        // With both flags at 1, a class mark at the left of the first line loses its first
        // character and escapes the print_ndc cut: "913.6" gives "13.6".
        const QString leftClass = (n == 1 && apart) ? m.classMark.mid(1) : cut;
        text += factor(intField(q, QStringLiteral("factorleft%1").arg(n)), leftClass, m);
        text += separator(intField(q, QStringLiteral("stop%1").arg(n)));
        text += factor(intField(q, QStringLiteral("factorright%1").arg(n)), cut, m);
    }
    return text;
}

}  // namespace

QString cfMakeAskMarc(const QString& classMark, const QString& authMark, const QString& volMark,
                      const QString& acceptDate) {
    auto probe = cfMkQuery();  // the main connection, as every screen's
    return cfMakeAskMarc(probe->connection(), pstrLibCode, classMark, authMark, volMark, acceptDate);
}

QString cfMakeLabelMarc(const QString& classMark, const QString& authMark, const QString& volMark,
                        const QString& acceptDate) {
    auto probe = cfMkQuery();
    return cfMakeLabelMarc(probe->connection(), pstrLibCode, classMark, authMark, volMark, acceptDate);
}

QString cfMakeAskMarc(db::Connection& conn, const QString& libId, const QString& classMark, const QString& authMark,
                      const QString& volMark, const QString& acceptDate) {
    const TMarks m = marks(classMark, authMark, volMark, acceptDate);
    auto q = defaultPattern(conn, libId, QStringLiteral("m_askmarc"));
    return q->eof() ? QString() : askMarcText(*q, m);
}

QString cfMakeLabelMarc(db::Connection& conn, const QString& libId, const QString& classMark, const QString& authMark,
                        const QString& volMark, const QString& acceptDate) {
    const TMarks m = marks(classMark, authMark, volMark, acceptDate);
    auto q = defaultPattern(conn, libId, QStringLiteral("m_bk_label"));
    return q->eof() ? QString() : labelMarcText(*q, m);
}

// The caller's statement must bind :lib, which both subqueries use.
QString cfCallNumberPatternColumns() {
    return patternColumn(QStringLiteral("m_askmarc"), kAskMarcPatternColumn) + QStringLiteral(", ") +
           patternColumn(QStringLiteral("m_bk_label"), kLabelPatternColumn);
}

TCallNumberPatterns::TCallNumberPatterns(const QVariant& askMarcRow, const QVariant& labelRow)
    : mAskMarc(patternRow(askMarcRow)), mLabel(patternRow(labelRow)) {}

TCallNumberPatterns::TCallNumberPatterns(db::Connection& conn, const QString& libId) {
    db::Query q(conn);
    q.setSql(QStringLiteral("select ") + cfCallNumberPatternColumns());
    q.bind(QStringLiteral("lib"), libId);
    q.open();
    // A select without a from clause yields exactly one row, so the columns can be read without an
    // eof check.
    mAskMarc = patternRow(q.value(kAskMarcPatternColumn));
    mLabel = patternRow(q.value(kLabelPatternColumn));
}

void TCallNumberPatterns::make(const QString& classMark, const QString& authMark, const QString& volMark,
                               const QString& acceptDate, QString& askMarc, QString& label) const {
    const TMarks m = marks(classMark, authMark, volMark, acceptDate);  // a bad date throws, pattern or not
    askMarc = mAskMarc.isEmpty() ? QString() : askMarcText(mAskMarc, m);
    label = mLabel.isEmpty() ? QString() : labelMarcText(mLabel, m);
}

QString TCallNumberPatterns::label(const QString& classMark, const QString& authMark, const QString& volMark,
                                   const QString& acceptDate) const {
    const TMarks m = marks(classMark, authMark, volMark, acceptDate);
    return mLabel.isEmpty() ? QString() : labelMarcText(mLabel, m);
}

}  // namespace bokla
