#pragma once
// Accession-number maintenance: numbers that begin or end with a blank or an underscore (left
// by a conversion from other software) repaired when the librarian agrees, with the copy's
// loans, reservations and book-list entries; the rest listed to be carried over or deleted,
// and the copies whose numbers hold the same core shown beside them.
#include <QString>
#include <QVector>

#include "foundation/BaseForm.h"

class QLabel;
class QTableWidget;

namespace bokla {

struct TLocalMenteRow {
    QString accn;
    QString isbn, title1, subTitle, writerlist, publica, pubyear;
};

// One number changed by the repair.
struct TAccnRepair {
    QString oldAccn, newAccn;
};

// How many copies of the current library the repair would change (copies borrowed from
// another school never are).
int cfAccnRepairCount();
// The repair in one transaction: a blank at either end removed where the shorter number is
// free, then a blank left at an end turned into "_"; the copy's loans, reservations and
// book-list entries follow each number, and each change is written to the operation log.
QVector<TAccnRepair> cfRepairAccns(QObject* sender);
// The copies whose number begins or ends with " ", "　" or "_".
QVector<TLocalMenteRow> cfProblemAccns();
// The copies whose number contains the core of accn (its marks at both ends removed); the
// core is matched as text, never as a pattern.
QVector<TLocalMenteRow> cfRelatedAccns(const QString& accn);
// Deletes the copy and its book-list entries in one transaction (its loans stay as history).
void cpDeleteLocal(const QString& accn);

class TfLocalMente : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalMente(QWidget* owner = nullptr);
    enum { colNo = 0, colAccn = 1, colHikitugi = 2, colDelete = 3 };
    const QVector<TLocalMenteRow>& rows() const { return mRows; }

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void pLoad();
    void gridCellClick(int row, int col);
    QVector<TLocalMenteRow> mRows;
    QTableWidget* DBGrid2 = nullptr;
    QLabel* lblRecordCount = nullptr;
};

class TfLocalMenteDetail : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLocalMenteDetail(QWidget* owner = nullptr);
    QString pstrAccn;
    bool pblnInitialize = true;

protected:
    void FormActivate() override;

private:
    QTableWidget* DBGrid2 = nullptr;
    QLabel* lblRecordCount = nullptr;
};

// The grid of either list, filled.
void cpShowLocalMenteRows(QTableWidget* grid, const QVector<TLocalMenteRow>& rows, bool withButtons);

}  // namespace bokla
