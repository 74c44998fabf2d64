#pragma once
// The loan-limit master: one row of m_use_limit per user group, edited in a grid.
#include <QDate>
#include <QVariant>

#include "admin/MasterForm.h"

class QTableWidget;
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

// The loan-limit master on the master template: one row per user group, keyed by kind_user_id,
// no rows added or deleted, a refused row kept in edit as typed.
class TfM_Use_Limit : public TfMasterForm {
    Q_OBJECT
public:
    explicit TfM_Use_Limit(QWidget* owner = nullptr);
    ~TfM_Use_Limit() override;

    void MastTableCalcFields(TMasterRow& row) override;
    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    // Saves are not logged one by one.
    void MastTableAfterPost(const TMasterRow&, bool) override {}
    bool canDelete() const override { return false; }

protected:
    void FormCreate() override;

private:
    void buildAbout();
    void buildGrid();
    void buildLegend();

    QTableWidget* DBGrid2 = nullptr;
    QTextEdit* redInfo2 = nullptr;
};

void registerUseLimitScreen();

}  // namespace bokla
