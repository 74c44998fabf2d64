#pragma once
// The template of the code-master screens: one master table of the current library in a
// grid, a code proposed for every new row, use counts per row, add, save, cancel, delete.
#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/ScreenKit.h"

class QTableView;
class QPushButton;
class QLabel;
class QKeyEvent;

namespace bokla {

// The code proposed after the library's greatest code (empty: the library has none yet).
QString cfMasterNewCode(const QString& greatest, int codeLen);
// A typed code as it is stored: trimmed and zero-padded to the code length (0: as typed).
QString cfMasterCodeText(const QString& typed, int codeLen);
// A typed date of a date column, its suffix ("から") and the mask's blanks allowed; false when the
// text is no date. An empty mask gives a null date.
bool cfMasterParseDate(const QString& text, const QString& suffix, QDate& d);
// A date as its column shows it: "yyyy/mm/dd" and the suffix, empty for none.
QString cfMasterDateText(const QDate& d, const QString& suffix);

using TMasterRow = QHash<QString, QVariant>;

// Fixed: shown only; Number: a typed integer; Note: a memo shown by its first 255 characters;
// Date: a typed date shown with its suffix (onText).
enum class TMasterColKind { Code, Name, Fixed, Number, Note, Flag, Count, Delete, Date };

struct TMasterColumn {
    TMasterColKind kind;
    QString title;
    int width;
    QString field;    // the column (Flag: the flag column; Count: the count's name)
    QString onText;   // Flag: shown when the flag is 1; Date: the suffix
    QString offText;  // Flag: shown otherwise
    Qt::Alignment align = Qt::AlignLeft;
    QColor background = QColor();  // the cells' own colour; none: the grid's stripes
};

// How a member's rows are keyed, added and saved; the defaults are those of the code masters.
struct TMasterPolicy {
    QStringList keys{QStringLiteral("id")};  // the key columns after lib_id; the first is the code
    bool newRows = true;                     // rows may be added (F6, Down past the last row)
    bool stampUpdtime = true;                // a save sets updtime
    bool keepRefused = false;                // a refused save keeps the row in edit as typed (else it is dropped)
    bool enterMovesOn = true;                // Enter in the grid goes on to the next cell
    bool editOnKeystroke = false;            // the first keystroke in a cell starts the row's edit
    QStringList calculated;                  // fields MastTableCalcFields sets; never written
};

class TfMasterForm;

// The screen's data set: the library's rows in code order, one row in edit or insert.
class TMastTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum State { dsBrowse, dsEdit, dsInsert };
    explicit TMastTable(TfMasterForm* form);
    void open();
    void close();
    State state() const { return mState; }
    int editRow() const { return mEditRow; }
    int count() const { return int(mRows.size()); }
    const TMasterRow& row(int r) const { return mRows[r]; }
    // The row as it was read or last saved (the old code of a changed row).
    const TMasterRow& savedRow() const { return mSaved; }
    // Sets one column of a row, starting its edit first.
    bool setField(int r, const QString& field, const QVariant& v);
    // Starts the edit of a row when none is in edit.
    void edit(int r);
    // Appends a row with the template's initial values; false when the screen refuses.
    bool append();
    // Saves the row in edit or insert; false when refused (the change is then dropped)
    // or when the database refused it (the row stays in edit).
    bool post();
    void cancel();
    // Deletes a row with the screen's own statements in one transaction.
    bool remove(int r);
    void refreshCounts();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    void afterEdit();
    void afterPost();
    void afterCancel();
    void changed();

private:
    void beginEditOf(int r);
    void dropEdit();
    TfMasterForm* mForm;
    QVector<TMasterRow> mRows;
    QVector<QHash<QString, int>> mCounts;
    TMasterRow mSaved;
    int mEditRow = -1;
    State mState = dsBrowse;
};

class TfMasterForm : public TfBaseForm {
    Q_OBJECT
public:
    // A screen of the template; table and name column as its member defines them.
    TfMasterForm(QWidget* owner, const QString& table, const QString& nameField);
    ~TfMasterForm() override;

    TMastTable* MastTable = nullptr;
    const QString& tableName() const { return mTable; }
    const QString& nameField() const { return mNameField; }
    const QVector<TMasterColumn>& columns() const { return mColumns; }
    const TMasterPolicy& policy() const { return mPolicy; }
    int mintCode_len = 0;
    QString mstrEditID;
    int mintValidFlg = 1;

    // The member's rules; the defaults are those of the plain members.
    virtual bool MastTableNewRecord(TMasterRow& row);
    // The calculated fields of a row read from the table.
    virtual void MastTableCalcFields(TMasterRow& row) {}
    virtual void MastTableBeforeEdit(const TMasterRow& row);
    // Decides a save; false refuses it (the member has shown its message).
    virtual bool MastTableBeforePost(TMasterRow& row, bool inserting);
    // Further writes of a save, in its transaction, after the row's own statement.
    virtual void MastTableAfterPostWrite(const TMasterRow& row, bool inserting) {}
    virtual void MastTableAfterPost(const TMasterRow& row, bool inserting);
    // The use check of a delete; false stops it (the pending change is then dropped).
    virtual bool DeleteCheck(const TMasterRow& row);
    // Statements of a delete before the row's own, in its transaction.
    virtual void DeleteWrite(const TMasterRow& row) {}
    virtual void MastTableAfterDelete(const TMasterRow& row) {}
    // A use count of a row's code, by the count's name.
    virtual int CalcCount(const QString& name, const QString& code) { return 0; }
    // Whether the grid may delete rows (F7 and the delete column).
    virtual bool canDelete() const { return true; }

    void btAppendClick();
    void btPostClick();
    void btCancelClick();
    void btDeleteClick();
    void btModeChangeClick();

protected:
    // Set by the member's constructor before the first showing.
    void setColumns(const QVector<TMasterColumn>& columns) { mColumns = columns; }
    void setPolicy(const TMasterPolicy& policy) { mPolicy = policy; }
    void setHeadingStyle(const THeadingStyle& style) { mHeadingStyle = style; }
    void setInfo(const QString& heading, const QStringList& lines);
    void setMenuOnClose(const QString& spoken, const QString& menu) {
        mSpoken = spoken;
        mMenu = menu;
    }
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void done(int r) override;
    // The form's key preview: sees every key of the form and its controls first.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // The refusal of a member: message, then the pending change dropped.
    void refuse(const QString& code, int count, const QString& action);
    // I/00006 while valid enrolled users carry the code, else I/00007 while other users do.
    bool refuseWhileUsersCarry(const QString& column, const QString& code, const QString& action);
    // Builds the controls; members add theirs afterwards.
    void buildScreen();
    QWidget* buttonPanel() const { return mButtons; }

    QTableView* DBGrid1 = nullptr;
    QPushButton* btAppend = nullptr;
    QPushButton* btPost = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btModeChange = nullptr;
    QPushButton* imgBack = nullptr;
    QPushButton* HelpImg = nullptr;
    QLabel* lblRecordCount = nullptr;

private:
    friend class TMastTable;
    bool FormCloseQuery();
    // Accepts the keys it used; the rest go on to the control.
    void pFormKey(QKeyEvent* e);
    void DBGrid1CellClick(const QModelIndex& index);
    void DBGrid1EditButtonClick();
    void commitEditor();
    void moveToNextColumn();

    QString mTable;
    QString mNameField;
    QVector<TMasterColumn> mColumns;
    TMasterPolicy mPolicy;
    THeadingStyle mHeadingStyle;
    QString mHeading;
    QStringList mInfo;
    QString mSpoken;
    QString mMenu;
    QWidget* mButtons = nullptr;
    bool pblnInitialize = true;
    bool mEditMode = false;
    bool mPosting = false;
};

}  // namespace bokla
