#pragma once
// Several records of the own collection share an ISBN: the operator picks one.
#include "catalogue/CandidateList.h"
#include "foundation/db/RowSet.h"

class QLabel;
class QPushButton;

namespace bokla {

class TfSelectIsbn : public TfCandidateForm {
    Q_OBJECT
public:
    explicit TfSelectIsbn(QWidget* owner = nullptr);
    // In: the ISBN in both forms (an empty one matches no record).
    QString pIsbn10;
    QString pIsbn13;
    // Out: the chosen book_id, -1 when none was chosen.
    int pBookId = -1;

protected:
    void pFirstActivate() override;

private:
    void cellClicked(int row, int column);
    void choose(int row);
    db::RowSet mRows;
    QLabel* lblCnt = nullptr;
    QPushButton* btCancel = nullptr;
};

}  // namespace bokla
