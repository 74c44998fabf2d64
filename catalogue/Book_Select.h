#pragma once
// Registration: the work record's MARC number belongs to stored records, none of them
// equal. The copy joins one of them (as it is, or overwriting its titles), or the record
// is registered as an own record.
#include "catalogue/CandidateList.h"
#include "foundation/BaseForm.h"
#include "foundation/db/RowSet.h"

class QRadioButton;
class QPushButton;

namespace bokla {

class TfBook_Select : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_Select(QWidget* owner = nullptr);
    void In_jpno(const QString& jpno) { mstrJpno = jpno; }
    // 1: closed without a choice (戻る or the close box).
    int canFlg = 1;
    // 1 register as an own record, 2 a stored record was chosen, 0 nothing.
    int Out_BookKind() const { return mintBookKind; }
    // The chosen book_id as text; empty otherwise.
    QString Out_BookId() const { return mstrBookId; }
    // The chosen record's titles are overwritten by the work record's.
    bool Out_OverWriteFlg() const { return mblnOverWrite; }
    // Own record: clear its ISBNs; give it a new local MARC number.
    bool Out_IsbnCheckFlg() const { return mIsbnCheck; }
    bool Out_MarcNoCheckFlg() const { return mMarcNoCheck; }

protected:
    void FormShow() override;
    void reject() override;

private:
    void pClearOut();
    void pOpenList();
    void pSetKind();
    void DBGridCellClick(int row, int column);

    QString mstrJpno;
    int mintBookKind = 0;
    QString mstrBookId;
    bool mblnOverWrite = false;
    bool mIsbnCheck = false;
    bool mMarcNoCheck = false;

    QRadioButton* rdoSyusei = nullptr;
    QRadioButton* rdoDokuji = nullptr;
    QWidget* pnlDokuji = nullptr;
    TResetBoxes* mBoxes = nullptr;
    QPushButton* btUp = nullptr;
    QTableWidget* DBGrid = nullptr;
    db::RowSet mRows;
};

}  // namespace bokla
