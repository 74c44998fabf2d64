/*
 * Presents a held RowSet to Qt views as a flat grid: setRowSet() swaps the rows inside a model
 * reset, after which views ask for the counts, cells and headers again.
 */
#include "foundation/db/QueryModel.h"

#include <QDate>
#include <QDateTime>

namespace bokla::db {

void QueryModel::setRowSet(const RowSet& rows) {
    // The swap must stay between the two reset calls: views discard their old indexes there, which
    // may lie outside the new rows.
    beginResetModel();
    mRows = rows;
    endResetModel();
}

int QueryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mRows.rowCount(); }
int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mRows.columns.size());
}

QVariant QueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mRows.rowCount() || index.column() >= mRows.columns.size()) return {};
    const QVariant& v = mRows.rows[index.row()][index.column()];
    if (role == Qt::DisplayRole) {
        // Dates show in the system's one date format.
        if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        return v;
    }
    // Unformatted, so this role yields a QDate where the display role yields text such as
    // 2001/02/03.
    if (role == Qt::EditRole) return v;
    return {};
}

QVariant QueryModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    if (section < mHeaders.size()) return mHeaders[section];
    if (section < mRows.columns.size()) return mRows.columns[section];
    return {};
}

}  // namespace bokla::db
