#pragma once
// The book-list screen: the first tab edits the three category levels and the books of the
// chosen target, the second writes the loan workbook of chosen lists.
#include <QVector>

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "printing/reading/BookListData.h"

namespace bokla {

class TfBookList : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfBookList(QWidget* owner);
    ~TfBookList() override;

    // The category editor, level n = 1..3.
    void btnBookItemNewClick(int n);
    void btnBookItemSaveClick(int n);
    void btnBookItemCancelClick(int n);
    void btnBookItemSortNoClick(int n, bool up);
    void pDeleteBookItem(int n, int row);
    // Saves the pending edits of levels 3, 2 and 1 (those not skipped).
    void pPostPending(int skip = 0);
    // The books of the chosen target.
    void btnBookReadStartClick();
    void pAddScannedBook();
    void pCancelBook(int row);
    void btnBookListDeleteClick();
    void btnBookListSortNoClick(bool up);
    // The output tab.
    void btnAllCheckClick(bool on);
    void btnBookListOutClick();
    QString outputPath() const;

    const QVector<TBookItemRow>& levelRows(int n) const { return mLevel[n].rows; }
    const QVector<TBookListRow>& bookRows() const { return mBooks; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void pTabChanged(int tab) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct TLevel {
        QTableWidget* grid = nullptr;
        QPushButton* btnNew = nullptr;
        QPushButton* btnSave = nullptr;
        QPushButton* btnCancel = nullptr;
        QPushButton* btnUp = nullptr;
        QPushButton* btnDown = nullptr;
        QVector<TBookItemRow> rows;
        bool open = false;
        bool pending = false;  // an unsaved new or changed row
        int pendingRow = -1;
        bool isNew = false;
    };
    void pBuildTab1();
    void pBuildLevel(QWidget* box, int n, int x, int width);
    void pBuildBooks(QWidget* box);
    void pBuildTab2();
    TBookItemParent fParent(int n) const;  // n 4: the books of the current target
    int fCurrentId(int n) const;
    // Reads level n again standing on the id (the first row when it is gone), then the levels below.
    void pOpenLevel(int n, int standOn);
    void pCloseBelow(int n);
    void pFillLevelGrid(int n);
    void pLevelRowChanged(int n);
    void pMarkChosen(int n);
    void pSetLevelButtons(int n);
    void pOpenBooks(int standOn);
    void pSetBookButtons();
    void pResetBookArea();
    void pReReadAll(int standOnBook);
    void pOpenSelLevel(int n);
    void pSelRowChanged(int n);
    void pNewOutputPath();
    void pShowError(const std::exception& e);

    TLevel mLevel[4];  // 1..3 used
    bool mFilling = false;
    QVector<TBookListRow> mBooks;
    bool mBooksOpen = false;
    bool pblnBookListUpdate = false;
    QTableWidget* dbgBookList = nullptr;
    QPushButton* btnBookReadStart = nullptr;
    QLineEdit* edtAccn = nullptr;
    QLabel* lblBookHint = nullptr;  // one line beside the accession field, its font fitted
    QPushButton* btnBookListSortNoUp = nullptr;
    QPushButton* btnBookListSortNoDown = nullptr;
    QPushButton* btnBookListDelete = nullptr;
    // Second tab.
    QTableWidget* dbgSel[4] = {};
    QVector<TBookItemRow> mSelRows[4];
    QPushButton* btnAllCheck = nullptr;
    QPushButton* btnAllNonCheck = nullptr;
    QLineEdit* edtSt = nullptr;
    QLineEdit* edtEd = nullptr;
    QComboBox* cmbGradeNameEx = nullptr;
    QComboBox* cmbClassNameEx = nullptr;
    QPushButton* btnBookListOut = nullptr;
    QLabel* lblOutputInfo = nullptr;
    QString mOutputFile;  // lblOutputFile: the path of the next output
    bool mOutputAllowed = true;
};

}  // namespace bokla
