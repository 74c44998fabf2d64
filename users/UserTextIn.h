#pragma once
// The bulk user import screen: a roster file read into a list, its columns tied to user
// columns, rows corrected or struck out, the rows without error imported. The list and the
// choices are kept per workstation between visits.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "users/RosterFile.h"
#include "users/UserTextInData.h"

namespace bokla {

class TfUserTextIn : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUserTextIn(QWidget* owner = nullptr);
    ~TfUserTextIn() override;

    bool pblnInitialize = true;
    int mLoadFlg = 0;
    int mintUserIdKeta = 0;
    int mintClassKeta = 0;
    // The grid's columns: entries 2 to 26 hold the assignments of fields 1 to 25.
    QVector<TGridColumnClass> maryGridCol;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildTop();
    void buildGrid();
    void buildBottom();
    void pInitStringGrid();
    void pInitControlOnSetGridValue();
    void pSetComboboxItem(QComboBox* c);
    void pSetComboBoxPropertyAll();
    void pSetComboBoxProperty(int selector);
    void pCheckGridAllValue();
    void pCheckGridAllRowStatus();
    void pSetGridValue(const QString& path);
    void refreshGrid();
    void refreshCounters();
    int leftColumn() const;  // the data column (2..) at the left of the visible ones

    void btFilePathClick();
    void cboItemSelectorChange(int selector);
    void sgDataTopLeftChanged();
    void sgDataClick(int row, int col);
    void sgDataFixedCellClick(int row);
    void btReCountClick();
    void pReCheck();  // the re-check without its own progress dialog
    void chkOverWriteClick();
    void edtOverWriteExit();
    void pDropOverwrite();
    void btnClearClick();
    void btInClick();
    void BackImg1Click();

    TUserTextInSaved state() const;
    bool pSave(bool report);
    void pLoad();
    TRosterOptions options() const;
    bool step(const std::function<void()>& f);

    TRoster mRoster;
    TRosterCheck mCheck;
    TRosterMasters mMasters;
    int mAllCount = 0;  // 読込件数
    int mConfirmNo = 0;

    QRadioButton* rdoNormal = nullptr;
    QRadioButton* rdoAnnuus = nullptr;
    QRadioButton* rbtTextSjis = nullptr;
    QRadioButton* rbtTextUTF8 = nullptr;
    QPushButton* btFilePath = nullptr;
    QLineEdit* edtFilePath = nullptr;
    QPushButton* btnClear = nullptr;
    QComboBox* cboItemSelector[6] = {};
    QTableWidget* sgData = nullptr;
    QScrollBar* sbColumns = nullptr;
    QPushButton* btReCount = nullptr;
    QCheckBox* chkDigit = nullptr;
    QCheckBox* chkOverWrite = nullptr;
    QLabel* lblOverWrite = nullptr;
    QLineEdit* edtOverWrite = nullptr;
    QComboBox* cboKindUser = nullptr;
    QPushButton* btIn = nullptr;
    QLabel* lblAllCount = nullptr;
    QLabel* lblErrorCount = nullptr;
    QLabel* lblDeleteCount = nullptr;
    QWidget* pnlLegendTaken = nullptr;
};

void registerUserTextInScreen();

}  // namespace bokla
