#pragma once
// The bibliographic record editor: a stored record of the library's holdings (holding mode,
// pstrAccn given) or the allocation screen's work record (work-record mode), with its child
// rows and, in holding mode, the holdings that hang on it.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "catalogue/Book_Item_Entry.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The edit kind as an edit of a stored record begins: a TRC, TIS or TID record becomes the
// library's own (2) without MARC number; any other becomes edited (1); an own record stays.
// Reads and writes edit_kind, marc_kind and jpno of the row.
void cpBookEditKind(QVariantMap& row);

// This workstation's author rows of slot 2 hold the record's authors.
void cpLoadBookWriters(int bookId);
void cpClearBookWriters();

struct TBookPost {
    bool refused = false;  // the title is empty: "書名を入力してください。"
    QString jpno;          // the record's MARC number after the post
};
// Posts the changed columns of a stored record in one transaction: the edit-kind rule (unless
// the changes carry edit_kind), texts cleaned, class mark normalised, a new local MARC number
// for an own record without one, the authors of slot 2 written, the holdings flagged for the
// sync and given the author mark (when "remake_writermarc" is "1"), the search keys rebuilt.
TBookPost cpPostBook(int bookId, const QVariantMap& changed);
// The same checks and cleaning on this workstation's work title row (nothing else written).
TBookPost cpPostWorkBook(const QVariantMap& changed);

// Records with a holding of the current library (no borrowed copies), in the order of sort
// index 0 to 3 ("登録日", "書名ヨミ＋巻次", "書名ヨミ＋出版年", "著者ヨミ").
QList<int> cfBookListIds(int sortIndex);

class TfBook : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook(QWidget* owner = nullptr);
    ~TfBook() override;

    QString pstrAccn;
    bool pblnUpdate = false;
    int intActiveTab = 2;
    int intActiveTab2 = 21;
    int intNowSortIndex = 0;

    // The record on screen (0 when none) and whether it is being edited.
    int currentBookId() const { return mBookId; }
    bool editing() const { return mEditing; }

    // Returns false when the post was refused (the record stays in edit).
    bool imgPostClick();
    void BackImg1Click();
    void btLocalEditClick();
    void DBGrid2DblClick();
    void btBookSepClick();
    void btBookIntClick();
    void btSearchClick();
    void cboSortChange(int index);
    void deWriterlistEnter();
    void dePubyearClick();
    void deClass_markClick();
    void childAdd(int tab);
    void childEdit(int tab, int row);
    void childDelete(int tab);
    void pnlTabClick(int tab);  // 1 list, 2 detail
    // The tab handlers of the page strip and of the child-row strip.
    void pnlTabXClick(int tab) { pnlTabClick(tab); }
    void pnlTab2XClick(int index) { intActiveTab2 = 21 + index; }

protected:
    // The first showing does the work of the first activation: the dialog is modal.
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Field {
        QString column;
        QWidget* widget = nullptr;
    };
    bool holdingMode() const { return !mWorkMode; }
    void buildTop();
    void buildList();
    void buildDetail();
    void buildChildTabs(QTabWidget* tabs);
    void buildHoldings(QWidget* parent);
    QLineEdit* addField(QWidget* parent, const QString& column, bool readOnly = false);
    QPlainTextEdit* addMemo(QWidget* parent, const QString& column);
    void pOpenList(int positionOn);
    void pLoadRecord(int bookId);
    void pShowRecord();
    void pLoadChildren();
    void pLoadHoldings(const QString& positionOn = QString());
    void pFieldEdited(const QString& column);
    void pBeginEdit();
    void pEndEdit();
    void pSetColumn(const QString& column, const QVariant& value);
    QString fieldText(const QString& column) const;
    // Asks I/00001 when the record is being edited: false to stay.
    bool pLeaveRecord(bool withNo);
    int childTabOf(TBookChild kind) const;

    bool mWorkMode = false;
    bool pblnInitialize = true;
    bool mLoading = false;
    bool mEditing = false;
    bool mClosing = false;
    // The data sets are plain rows here: tblBook is mRow (tblBookBeforeEdit and
    // tblBookAfterEdit are pBeginEdit, tblBookBeforePost and tblBookAfterPost imgPostClick and
    // pEndEdit, tblBookAfterScroll pLoadRecord), qryBook is mListIds, tblLocal the holdings
    // grid, qryBookItem, qryBookKeyword, qryBookStudyList, qryBookContents and
    // qryBookAboutWriter are mChildRows; the calculated fields (tblBookCalcFields,
    // qryBookCalcFields, tblLocalCalcFields) are filled when the rows are shown.
    int mBookId = 0;
    QVariantMap mRow;      // the record as loaded, with the edits so far
    QVariantMap mChanged;  // the columns edited since the edit began
    QList<Field> mFields;
    QList<int> mListIds;
    QMap<int, QList<QVariantMap>> mChildRows;

    QLabel* lblJpno = nullptr;
    QLabel* lblMarcKind = nullptr;
    QLabel* lblEditKind = nullptr;
    QLabel* lblRecordCount = nullptr;
    QLabel* lblInputDate = nullptr;
    QPushButton* imgPost = nullptr;
    QPushButton* BackImg1 = nullptr;
    QComboBox* cboSort = nullptr;
    QPushButton* btSearch = nullptr;
    QTabWidget* pgMain = nullptr;
    QWidget* tsList = nullptr;
    QWidget* tsDetail = nullptr;
    QTabWidget* pgDetail = nullptr;
    QTableWidget* DBGrid1 = nullptr;  // the list
    QTableWidget* DBGrid2 = nullptr;  // the holdings
    QWidget* pnlLocal = nullptr;
    QPushButton* btLocalEdit = nullptr;
    QPushButton* btBookSep = nullptr;
    QPushButton* btBookInt = nullptr;
    QMap<int, QTableWidget*> mChildGrids;
    QMap<int, QPushButton*> mChildDelete;
};

}  // namespace bokla
