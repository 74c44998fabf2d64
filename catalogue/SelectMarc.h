#pragma once
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "foundation/db/RowSet.h"
// Title search at the MARC web service: up to 300 records listed in tmp_search_marc2; the
// chosen record's MARC number goes back to the caller, which fetches it by number.

namespace bokla {

// What the two MARC title searches share: the title field, the list of tmp_search_marc2
// repositioned on the last choice at every showing, the count label and the choice.
class TfMarcTitleSearch : public TfBaseForm {
    Q_OBJECT
public:
    // Out: the chosen record's number after a double click; empty when left without a choice.
    QString pSvno;

protected:
    TfMarcTitleSearch(QWidget* owner, const QString& name);
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    // The list shown again from the table; the row of that number becomes current.
    void pShowList(const QString& current = QString());
    // "検索": the trimmed title written back; empty shows I/00043, otherwise the search runs
    // under the busy cursor with "検索中です" shown.
    void pRunSearch(const std::function<void(const QString&)>& search);
    // lblCnt: I/00044 with the rows listed when they are all the hits, else I/00184 with both.
    void pShowCount(int hits, int listed);

    QVBoxLayout* lay = nullptr;
    QLabel* lblMsg = nullptr;
    QLabel* lblCnt = nullptr;
    QLineEdit* edtTitle = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    QPushButton* btClear = nullptr;
    QPushButton* btCancel = nullptr;
    db::RowSet mRows;

private:
    void DBGrid1DblClick(int row);
};

class TfSelectMarc : public TfMarcTitleSearch {
    Q_OBJECT
public:
    explicit TfSelectMarc(QWidget* owner = nullptr);
    // The search: the list rebuilt from the service's reply; true when a list was built.
    bool fSearchMarcByIsbnSvno(const QString& intitle);

protected:
    void FormCreate() override;

private:
    void btSearchClick();
    QPushButton* btSearch = nullptr;
};

}  // namespace bokla
