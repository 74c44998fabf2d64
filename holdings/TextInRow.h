#pragma once
// One row of a supplier's holdings file as it stands in tmp_book_textin: its text columns,
// its check flags and counts.
#include <QHash>
#include <QString>
#include <QStringList>

namespace bokla {

// Text columns of a data line, by field number (an empty name: the field is not stored).
extern const QStringList C_TEXTIN_FIELDS;
// Every text column of the work table, the fields first, then book_kind, media, book_keyword.
extern const QStringList C_TEXTIN_TEXTS;
// The flag columns, in the order of the row check.
extern const QStringList C_TEXTIN_FLAGS;

struct TTextInRow {
    int rowNo = 0;
    QHash<QString, QString> text;
    QHash<QString, int> flag;
    int worning_count = 0;
    int error_count = 0;

    QString operator[](const QString& column) const { return text.value(column); }
    int flg(const QString& column) const { return flag.value(column); }
};

}  // namespace bokla
