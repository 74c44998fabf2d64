#pragma once
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "foundation/db/RowSet.h"
// Own-collection search: an accession number chooses its record at once; the readings of
// title, author and keyword list up to 300 records that have a valid copy in the library.

namespace bokla {

struct TLocalSearch {
    int hits = 0;
    int listed = 0;
};

// The record of the library's valid copy with that accession number (not one borrowed
// from another school); -1 when there is none.
int cfLocalBookIdByAccn(const QString& accn);
// The words of a reading field, each normalised like the stored search keys.
QStringList cfLocalWords(const QString& field);
// Records with a valid copy in the library whose title key holds every title word, or
// whose author key every author word, or whose keyword key every keyword word (only the
// filled fields count); each record once, by record number. Replaces this workstation's
// rows of tmp_search_marc (jpno = book_id).
TLocalSearch cfSearchLocal(const QString& title, const QString& author, const QString& keyword);

class TfSelectLocal : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectLocal(QWidget* owner = nullptr);
    // In: 1 from the record editor (the book-number entry is shown), 0 from the allocation screen.
    int pblnBookId = 0;
    // Out: the chosen book_id, -1 when none.
    int pBook_id = -1;
    bool pblnInitialize = true;

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildFields();
    void buildList();
    void edtAccnKeyDown();
    void edtBookidKeyDown();
    void btSearchClick();
    void pShowList();
    void DBGrid1DblClick(int row);
    void DBGrid2CellClick(int row, int column);

    QLabel* lblMsg = nullptr;
    QLabel* lblCnt = nullptr;
    QLineEdit* edtAccn = nullptr;
    QLineEdit* edtTitle = nullptr;
    QLineEdit* edtAuth = nullptr;
    QLineEdit* edtKeyword = nullptr;
    QLabel* lblBookiId = nullptr;
    QLineEdit* edtBookid = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btClear = nullptr;
    QPushButton* btCancel = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    db::RowSet mRows;
};

}  // namespace bokla
