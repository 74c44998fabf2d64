#pragma once
// The loan-limit master: one row of m_use_limit per user group, edited in a grid.
#include <QAbstractTableModel>
#include <QDate>
#include <QVariant>
#include <QVector>

#include "foundation/BaseForm.h"

class QTableView;
class QTableWidget;
class QPushButton;
class QTextEdit;

namespace bokla {

// One m_use_limit row as the screen holds it; a null value is an empty cell.
struct TUseLimitRow {
    QString lib_id;
    QString kind_user_id;
    QString Disp_userKind;
    QVariant values[12];  // rental_date .. sp_rental_cnt2, in the grid's order (kUseLimitFields)
    QDate sp_start_date;
    QDate sp_end_date;
    QDate sp_term_date;
};

// The grid's editable number columns after the group name, in order.
extern const char* const kUseLimitFields[12];

// The text that refuses the row, or empty when it may be saved. The limits first, in the
// grid's order, then the special period: it may not end before it starts, and its return
// date may not lie before its last day.
QString cfCheckUseLimitRow(const TUseLimitRow& row);

// Shown and entered texts of the three special-period dates (suffix "から", "まで" or "").
QString cfUseLimitDateText(const QDate& d, const QString& suffix);
// false when the text is no date; an empty mask gives a null date.
bool cfUseLimitParseDate(const QString& text, QDate& d);

// The screen's data set: the library's rows in kind_user_id order, one row in edit at a time.
class TUseLimitTable : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TUseLimitTable(QObject* parent = nullptr);
    void open(const QString& libId);
    bool editing() const { return mEditRow >= 0; }
    int editRow() const { return mEditRow; }
    const TUseLimitRow& row(int r) const { return mRows[r]; }
    // Saves the row in edit; false (and a message) when a check refuses it.
    bool post(QWidget* msgParent);
    void cancel();
    // Starts the edit of a row (the first keystroke in a cell).
    void edit(int r);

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

private:
    QVector<TUseLimitRow> mRows;
    TUseLimitRow mSaved;
    int mEditRow = -1;
};

class TfM_Use_Limit : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Use_Limit(QWidget* owner = nullptr);
    ~TfM_Use_Limit() override;

    TUseLimitTable* MastTable = nullptr;

protected:
    void FormCreate() override;
    void FormClose() override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildTitle();
    void buildInfo();
    void buildGrid();
    void buildLegend();
    bool FormCloseQuery();
    void FormKeyDown(QKeyEvent* e);
    void btPostClick();
    void btCancelClick();
    void imgBackClick();
    void commitEditor();
    void setButtons(bool editing);

    QTableView* DBGrid1 = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    QPushButton* btPost = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* imgBack = nullptr;
    QPushButton* HelpImg = nullptr;
    QTextEdit* redInfo2 = nullptr;
    bool mMovingBack = false;
};

void registerUseLimitScreen();

}  // namespace bokla
