#pragma once
// The bulk holdings update: a workstation's change list built by scans and conditions, then one change item
// applied to every listed copy, or the listed invalid copies deleted.
#include <array>

#include "foundation/WidgetFwd.h"
#include "holdings/CopyCondForm.h"
#include "holdings/LocalReplUpRules.h"

namespace bokla {

class TfLocalReplUp : public TfCopyCondForm {
    Q_OBJECT
public:
    explicit TfLocalReplUp(QWidget* owner = nullptr);

    // list page
    QWidget* pnlSelectBook = nullptr;
    QLineEdit* edtAccn = nullptr;
    QPushButton* btChangeListAdd = nullptr;
    QCheckBox* chkillFlg = nullptr;
    QCheckBox *chkUnknown = nullptr, *chkLost = nullptr, *chkLoss = nullptr;
    QPushButton *btListAdd = nullptr, *btListDel = nullptr, *btListClear = nullptr, *btConditionClear = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QLabel* lblGridCount = nullptr;
    QPushButton* NextImage1 = nullptr;
    // change page
    QWidget* pnlReplExec = nullptr;
    QLineEdit* edtItemName = nullptr;
    QButtonGroup* rbtExecSel = nullptr;
    QComboBox *cboSelect = nullptr, *cboSelect2 = nullptr, *cboInsert = nullptr;
    QLineEdit *edtStr = nullptr, *edtDate = nullptr, *edtSetDate = nullptr;
    QWidget* grpReceDate = nullptr;
    QRadioButton *rbtDateSet = nullptr, *rbtSameAsInput = nullptr;
    QLabel *lblStr = nullptr, *lblRentalOK = nullptr, *lblSetDate = nullptr;
    QCheckBox *chkDelK = nullptr, *chkNdcCut = nullptr, *chkAuthRemake = nullptr, *chkAuthCut = nullptr;
    QPushButton *btUpdLabel_Str = nullptr, *btUpdAskmarc_Str = nullptr;
    // the top band and the bottom bands of both pages, coloured by the loan-in mode
    QFrame *pnlTop = nullptr, *pnlBottom = nullptr, *pnlExecBottom = nullptr;
    QPushButton* btExecute = nullptr;
    QFrame* pnlDeleteOK = nullptr;
    QWidget* pnlReplTitle = nullptr;
    QCheckBox* chkRemoveExec = nullptr;
    QPushButton *btDeleteExec = nullptr, *PrevImage2 = nullptr, *InitImage = nullptr;

    QStringList mlstAccn;

protected:
    void FormActivate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* fNewPage(const char* name);
    void buildListPage();
    void buildExecPage();
    void fref_tbl();
    void pAddOne();
    TReplUpCond fCond() const;
    bool fInputCheck();
    void btConditionAddClick(int n);
    void btConditionClearClick();
    void btListAddClick();
    void btListDelClick();
    void btListClearClick();
    void NextImageClick();
    void rbtExecSelClick(int item);
    void btExecuteClick();
    void btDeleteExecClick();
    void pExecMarkEdit(TReplUpChange& ch);
    void btUpdLabel_StrClick(bool label);
    void sgDataDblClick(int row);
    // Asks whether call numbers and labels are recomputed too, as the settings offer it.
    void pAskRecompute(TReplUpChange& ch);
    void pSetMarkOptions();
    void pColorPanels();
    void pSelectAccn(const QString& accn);
    // The work with the progress dialog (cancel asked between batches); a failure is logged and goes on.
    // False when the cancel stopped it: the run was rolled back and the librarian told so.
    bool pRunWithProgress(const QString& task, const std::function<void(const TReplUpProgress&)>& work);
    // "I" "00015" with the count and the operation log.
    void pReportUpdated();
    bool pblnInitialize = true;
};

}  // namespace bokla
