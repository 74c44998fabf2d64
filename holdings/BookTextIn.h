#pragma once
// 蔵書テキスト取込: suppliers' holdings files read into the workstation's import rows, shown
// with their check results, corrected, changed in bulk and registered one by one or all at once.
#include <QList>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "holdings/BookTextInCheck.h"
#include "holdings/BookTextInRegist.h"
#include "holdings/TextInRow.h"

namespace bokla {

class TfBookTextIn : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookTextIn(QWidget* owner = nullptr);
    ~TfBookTextIn() override;

    int mintDataType = 0;
    int mintPrevOldNewPage = 0;

    // The read of a chosen file on the active text tab (what 参照読込 does after the dialog).
    void pReadFile(const QString& path);

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    struct TTab {
        QLineEdit* path = nullptr;
        QCheckBox* split = nullptr;
        QCheckBox* biko = nullptr;
        QCheckBox* digit = nullptr;
        QRadioButton* sjis = nullptr;
        QRadioButton* utf8 = nullptr;
    };
    QWidget* buildTextTab(TTab& t, bool extended);
    QWidget* buildArchiveTab();
    void buildGrids(QWidget* host);
    void buildButtons(QWidget* host);
    void pLoadExtOptions();
    void pSaveExtOptions();
    void pctMainChange(int index);
    void btFilePathClick();
    void btnCheckAllClick();
    void btnClearClick();
    void btnSearchClick(bool errors);
    void btnErrorSearchClick() { btnSearchClick(true); }
    void btnReplUpClick();
    void btnTorikomiAllClick();
    void DBGridCellClick(int row, int column, bool fixed);
    void pDisplayCount();
    void pDropDataTypeRow();
    void pRefresh();
    void pPaintRow(int row);
    void cellEdited(int row, const QString& column, const QString& value);
    // The options of the text tab used last.
    TTab& lastTab() { return mintPrevOldNewPage == 1 ? mNew : mOld; }
    void pSyncOptions();
    bool extendedActive() const;

    TTextInChecker mChk;
    TTextInRegister mReg{mChk};
    QList<TTextInRow> mRows;
    bool mFilling = false;
    bool mTextTabShown = false;

    QTabWidget* pctMain = nullptr;
    TTab mOld, mNew;
    QLineEdit* edtFilePathBookTbl = nullptr;
    class TBookTableTab* mArchiveTab = nullptr;
    QPair<int, int> mArchiveCount{0, 0};  // archive rows listed, with errors
    QComboBox* cmbDataTypeN = nullptr;
    QCheckBox *chkPossessN = nullptr, *chkReceptN = nullptr, *chkEstimateN = nullptr, *chkISBNN = nullptr,
              *chkWriterN = nullptr, *chkNdcUpdate = nullptr;
    QTableWidget* DBFix = nullptr;  // with DBGrid: the rows of qryBookTextIn (qryBookTableIn on the archive tab)
    QTableWidget* DBGrid = nullptr;
    QLabel *lblAllCount = nullptr, *lblErrorCount = nullptr, *lblWorningCount = nullptr, *lblWorningCaption = nullptr;
    QPushButton *btnErrorSearch = nullptr, *btnWorningSearch = nullptr, *btnClear = nullptr, *btnReplUp = nullptr,
                *btnTorikomiAll = nullptr;
};

}  // namespace bokla
