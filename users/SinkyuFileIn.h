#pragma once
// Step 1 of the promotion wizard by roster file: the new class roster read into the
// promotion list, each row matched with a pupil, rows corrected, struck out or linked by
// hand, and the matched pupils placed in the new school year.
#include <QVector>
#include <QWidget>
#include <functional>

#include "foundation/WidgetFwd.h"
#include "users/RosterFile.h"
#include "users/SinkyuData.h"
#include "users/UserTextInData.h"

namespace bokla {

class TSinkyuProgress;

// The stored rows of one list of the library (1 the promotion list, 3 the first-years).
void cpSinkyuDeleteStoredRows(int state);
// Runs an import of the wizard and says how it ended: I/00077 cancelled, I/00049 failed
// (logged), I/00050 done. True when done.
bool cfSinkyuRunImport(QWidget* form, TSinkyuProgress& wait, const std::function<void()>& run);
// Stores a list with its settings; a failure is logged and, when asked, reported.
bool cfSinkyuStoreList(QWidget* form, const TSinkyuSaved& s, bool report);

class TSinkyuFileInPage : public QWidget {
    Q_OBJECT
public:
    explicit TSinkyuFileInPage(QWidget* form);

    // Boxes filled from the masters, the kind boxes from the item list.
    void pInitialize(int excelVersion);
    // Showing the page: the stored list and its settings loaded.
    void pShowing();
    int rowCount() const { return mList.roster.records.size(); }
    // Rows not struck out: the pupils still to be placed.
    int liveCount() const;
    // Stores the list and its settings; false (reported when asked) on failure.
    bool pStore(bool report);
    // Empties the list and deletes its stored rows.
    void pDropList();

    std::function<void(bool blocked)> onBlockNext;
    QHBoxLayout* navRow = nullptr;

    QRadioButton* rbtFileIn[6] = {};  // standard, EDUCOM, デジタル校務, Suzuki, schooloffice, システムディ
    QRadioButton* rbtFileInSjis = nullptr;
    QRadioButton* rbtFileInUtf8 = nullptr;
    QComboBox* cboFileInKindUser = nullptr;
    QComboBox* cboFileInGrade = nullptr;
    QComboBox* cboFileInClass = nullptr;
    QComboBox* cboFileInItem[6] = {};
    QLineEdit* edtFileInFile = nullptr;
    QTableWidget* stgFileIn = nullptr;
    QScrollBar* sbFileInColumns = nullptr;
    QPushButton* btFileInRead = nullptr;
    QPushButton* btFileInClear = nullptr;
    QPushButton* btFileInExec = nullptr;
    QLabel* lblFileInAllCount = nullptr;
    QLabel* lblFileInErrorCount = nullptr;
    QLabel* lblFileInDeleteCount = nullptr;
    QLabel* lblFileInDuplicate = nullptr;
    QLabel* lblFileInUnKnown = nullptr;
    bool pblnWheelMoveing = false;

    const TSinkyuList& list() const { return mList; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int kind() const;
    void rbtFileInClick();
    void btFileInReadClick();
    void stgFileInClick(int row, int col);
    void stgFileInFixedCellClick(int row, int col);
    void cboFileInItemChange(int box);
    void stgFileInTopLeftChanged();
    void btFileInClearClick();
    void btFileInExecClick();
    void pCheck();
    void pRefresh();
    void pSetKindBoxes();
    TSinkyuRun runSettings() const;
    TSinkyuSaved state() const;
    int leftColumn() const;

    QWidget* mForm;
    TSinkyuList mList;
    TSinkyuCheck mCheck;
    TRosterMasters mMasters;
    int mExcel = 0;
    int mClassLen = 0;
};

}  // namespace bokla
