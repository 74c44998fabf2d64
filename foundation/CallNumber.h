#pragma once
// Call-number and spine-label texts of a holding, composed by the library's default
// patterns (m_askmarc, m_bk_label) from its class mark, author mark, volume mark and
// acceptance date ("yyyy/mm/dd" or empty).
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace bokla {

namespace db {
class Connection;
}

// Empty when the library has no default call-number pattern. A date that is not a
// date throws std::invalid_argument.
QString cfMakeAskMarc(const QString& classMark, const QString& authMark, const QString& volMark,
                      const QString& acceptDate);
// The label's lines joined by the two characters backslash and n; empty when the
// library has no default label pattern.
QString cfMakeLabelMarc(const QString& classMark, const QString& authMark, const QString& volMark,
                        const QString& acceptDate);
// The same on a given connection for a given library (the background update's own).
QString cfMakeAskMarc(db::Connection& conn, const QString& libId, const QString& classMark, const QString& authMark,
                      const QString& volMark, const QString& acceptDate);
QString cfMakeLabelMarc(db::Connection& conn, const QString& libId, const QString& classMark, const QString& authMark,
                        const QString& volMark, const QString& acceptDate);

// The default patterns of the library :lib as two columns of a caller's select, named
// kAskMarcPatternColumn and kLabelPatternColumn (each the row as JSON text, null when none),
// so that a statement the caller runs anyway reads them.
QString cfCallNumberPatternColumns();
inline const QString kAskMarcPatternColumn = QStringLiteral("askmarc_pattern");
inline const QString kLabelPatternColumn = QStringLiteral("label_pattern");

// The library's two default patterns read once, for the texts of many copies in one job: the
// same texts as cfMakeAskMarc and cfMakeLabelMarc, which read them every call.
class TCallNumberPatterns {
public:
    TCallNumberPatterns(db::Connection& conn, const QString& libId);
    // From the columns of cfCallNumberPatternColumns as a caller's statement read them.
    TCallNumberPatterns(const QVariant& askMarcRow, const QVariant& labelRow);
    void make(const QString& classMark, const QString& authMark, const QString& volMark, const QString& acceptDate,
              QString& askMarc, QString& label) const;
    // The label text alone (a rebuild of every copy's label).
    QString label(const QString& classMark, const QString& authMark, const QString& volMark,
                  const QString& acceptDate) const;

private:
    QJsonObject mAskMarc, mLabel;  // empty: the library has no such pattern
};

}  // namespace bokla
