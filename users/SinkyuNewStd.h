#pragma once
// Step 3 of the promotion wizard: the new first-years' roster read into a list, checked,
// corrected and imported as pupils of the new school year. The list and its settings are
// kept when the wizard closes.
#include <QWidget>

#include "foundation/WidgetFwd.h"
#include "users/RosterFile.h"
#include "users/UserTextInData.h"

namespace bokla {

class TSinkyuNewStdPage : public QWidget {
    Q_OBJECT
public:
    explicit TSinkyuNewStdPage(QWidget* form);

    void pInitialize();
    // Showing the page: the overwrite box cleared, the stored list loaded.
    void pShowing();
    bool pStore(bool report);
    // Whether the stored list was loaded into the page: only then may closing store it back.
    bool loaded() const { return mLoaded; }
    int rowCount() const { return mRoster.records.size(); }
    // The confirmation number is being asked: the wizard's buttons only move the focus.
    bool confirmationPending() const;
    void focusOverwrite();

    QHBoxLayout* navRow = nullptr;

    QRadioButton* rbtNewStdSjis = nullptr;
    QRadioButton* rbtNewStdUTF8 = nullptr;
    QComboBox* cboNewStdKindUser = nullptr;
    QComboBox* cboNewStdItem[6] = {};
    QCheckBox* chkNewStdChkDgtCut = nullptr;
    QCheckBox* chkNewStdUserIdOverwrite = nullptr;
    QLabel* lblNewStdKakuninKey = nullptr;
    QLineEdit* edtNewStdKakuninKey = nullptr;
    QLabel* lblNewStdKakuninKeyCheck = nullptr;
    QLineEdit* edtNewStdFile = nullptr;
    QTableWidget* stgNewStd = nullptr;
    QScrollBar* sbNewStdColumns = nullptr;
    QPushButton* btNewStdRead = nullptr;
    QPushButton* btNewStdReRead = nullptr;
    QPushButton* btNewStdClear = nullptr;
    QPushButton* btNewStdExec = nullptr;
    QLabel* lblNewStdAllCount = nullptr;
    QLabel* lblNewStdErrorCount = nullptr;
    QLabel* lblNewStdDeleteCount = nullptr;
    bool pblnWheelMoveing = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void btNewStdReadClick();
    void stgNewStdClick(int row, int col);
    void stgNewStdFixedCellClick(int row);
    void cboNewStdItemChange(int box);
    void btNewStdReReadClick();
    void pReCheck();
    void chkNewStdUserIdOverwriteClick();
    void edtNewStdKakuninKeyExit();
    void btNewStdClearClick();
    void btNewStdExecClick();
    void pCheck();
    void pRefresh();
    void pSetKindBoxes();
    TRosterOptions options() const;
    bool guard();
    int leftColumn() const;

    QWidget* mForm;
    TRoster mRoster;
    TRosterCheck mCheck;
    TRosterMasters mMasters;
    bool mLoading = false;
    bool mLoaded = false;
};

}  // namespace bokla
