#pragma once
// The candidate lists of the MARC-source and own-collection dialogs (work tables
// tmp_search_marc and tmp_search_marc2: this workstation's rows in list order), the grids
// that show them and the navigator of the list dialogs.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/ScreenKit.h"
#include "foundation/WidgetFwd.h"
#include "foundation/db/RowSet.h"

class QLayout;

namespace bokla {

// Rows a search lists at the most.
inline constexpr int kCandidateMax = 300;

struct TCandidateRow {
    QString jpno;
    QString title1, sub_title, serise, writerlist, publica, pubyear, price;
};

// Replaces this workstation's rows of the list table (sortno from 1), as one unit of work.
void cpWriteCandidates(const QString& table, const QList<TCandidateRow>& rows);
// This workstation's rows, ordered by sortno.
db::RowSet cfReadCandidates(const QString& table);

// A grid column: its caption and the text of a row.
struct TGridColumn {
    QString caption;
    std::function<QString(const db::RowSet& rows, int row)> text;
};
// A field's text; long texts show their first 255 characters.
TGridColumn cfFieldColumn(const QString& caption, const QString& field);
// The same text for every row (the "詳細" cells).
TGridColumn cfFixedColumn(const QString& caption, const QString& text);

// "種別" (edit_kind as its text) and "最終更新日" (updtime as "yyyy/mm/dd") of a record's row.
TGridColumn cfEditKindColumn();
TGridColumn cfUpdDateColumn();

// A read-only grid in stripes, whole rows selected.
QTableWidget* cfMkCandidateGrid(QWidget* parent, const QString& name);
void cpFillCandidateGrid(QTableWidget* grid, const db::RowSet& rows, const QList<TGridColumn>& columns);

// "検索" of the search dialogs: with nothing to look for I/00043 and the focus on
// focusWhenNothing; otherwise the search runs under the busy cursor with "検索中です" in
// count, an error shown by the dialog.
void cpRunCandidateSearch(QWidget* dialog, QLabel* count, bool nothing, QWidget* focusWhenNothing,
                          const std::function<void()>& search);
// The count label: I/00044 with the rows listed when they are all the hits, else I/00184 with both.
QString cfCandidateCountText(int hits, int listed);

// "#,##0".
QString cfFormatCount(int n);
// The kind text of edit_kind: "マーク", "修正", "独自", empty for other values.
QString cfEditKindText(const QVariant& editKind);

// The two reset boxes of the record choices, both ticked: "ISBNを初期化する" (cbIsbn) and
// "MARC №を初期化する" (cbSvno).
struct TResetBoxes {
    QCheckBox* cbIsbn = nullptr;
    QCheckBox* cbSvno = nullptr;
    TResetBoxes(QWidget* parent, QLayout* layout);
    void setEnabled(bool on);
};

// The base of the list dialogs: a grid with its navigator, filled once on the first
// activation; F2 to F5 move in the grid.
class TfCandidateForm : public TfBaseForm {
    Q_OBJECT
public:
    TfCandidateForm(QWidget* owner, const QString& name, const QString& caption);

protected:
    // The first showing does the work of the first activation: the dialog is modal, the two
    // come together.
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    // The filling of the first activation.
    virtual void pFirstActivate() {}

    bool pblnInitialize = true;
    QTableWidget* grid = nullptr;
    TGridNavigator* nav = nullptr;
};

}  // namespace bokla
