#pragma once
// The shelf-place tree: storage places at the top, their shelf places below; a shelf place
// is added, renamed or deleted at once, then the tree is read again.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace bokla {

class TfM_Putplace : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Putplace(QWidget* owner = nullptr);

    int mintCode_len = 0;
    // The code for a new shelf place of a storage place (codes run per storage place).
    QString fGetNewId(const QString& strPossess_id);
    void pMakeTreeView();

    void btAppendClick();
    void btEditClick();
    void btDeleteClick();

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void TreeView1Change(QTreeWidgetItem* node);
    void edtPutplaceChange();
    void rebuildAndFocus();
    void log(const QString& code, const QString& action);

    QTreeWidget* TreeView1 = nullptr;
    QLabel* lblPossess = nullptr;
    QLineEdit* edtPutplace = nullptr;
    QPushButton* btAppend = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* imgBack = nullptr;
    bool pblnInitialize = true;
};

}  // namespace bokla
