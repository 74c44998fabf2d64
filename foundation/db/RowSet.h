#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace bokla::db {

// A result held in memory: column names and rows of values (a null is an invalid-typed
// QVariant of the column's type, isNull() true).
class RowSet {
public:
    QStringList columns;
    QList<QList<QVariant>> rows;

    int columnIndex(const QString& name) const;  // case-insensitive, -1 when missing
    int rowCount() const { return int(rows.size()); }
    // Throws DbError("42703") for an unknown field.
    QVariant value(int row, const QString& field) const;
};

}  // namespace bokla::db
