/*
 * Declares a grid model that holds its own RowSet and optional captions, so what a grid shows does
 * not depend on the query that read the rows staying open.
 */
#pragma once
#include <QAbstractTableModel>

#include "foundation/db/RowSet.h"

namespace bokla::db {

// A read-only grid model over an in-memory result.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRowSet(const RowSet& rows);
    const RowSet& rowSet() const { return mRows; }
    void setHeaders(const QStringList& captions) { mHeaders = captions; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    RowSet mRows;
    // Matched by column position; a list shorter than the columns leaves the rest showing their
    // RowSet names.
    QStringList mHeaders;
};

}  // namespace bokla::db
