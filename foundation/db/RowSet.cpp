#include "foundation/db/RowSet.h"

#include "foundation/db/DbError.h"

namespace bokla::db {

int RowSet::columnIndex(const QString& name) const {
    // Names equal but for case are of one length (the comparison folds code unit by code
    // unit): the length rules out most columns of a wide row before the comparison.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].size() == name.size() && columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant RowSet::value(int row, const QString& field) const {
    const int c = columnIndex(field);
    if (c < 0) throw DbError(QStringLiteral("42703"), QStringLiteral("field not found: ") + field);
    if (row < 0 || row >= rows.size())
        throw DbError(QStringLiteral("24000"), QStringLiteral("no current row for field ") + field);
    return rows[row][c];
}

}  // namespace bokla::db
