#pragma once
// One detailed condition on a holding or its bibliographic record, as a slot of the bulk update and the
// withdrawal screen keeps it. The SQL fragments name whitelisted columns only; every typed value is bound:
// a fragment's placeholders are ":@0", ":@1" …, numbered into binds, and the host renames them per slot.
#include <QDialog>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <span>
#include <vector>

#include "foundation/WidgetFwd.h"

namespace bokla {

struct TOtherCondIO {
    int mode = 0;           // 0 nothing to apply, 1 set, 2 deleted
    int rdoGroupIndex = 0;  // item 0 to 40, -1 none
    QString rdoGroupName;   // a slot is filled when not empty
    QString pnlKind;        // "input", "select", "sp"
    int rdoIndex = -1;      // input: 1 range, 2 contains
    QString edtStrFromText, edtStrToText, edtStrText;
    int cboIndex = -1;
    QString cbo_id, cbo_name;
    QString sql1, sql2;
    QVariantList binds;  // the values of :@0, :@1 … in sql1 and sql2
    QString dispCondition;
};

struct TItemDataClass {
    int item = 0;
    QString caption;
    QString pnlKind;  // "input", "select", "sp"
    int ProcNo = 0;   // input: -1 contains or range, -2 contains, -3 dates, -4 integers, -5 class mark
    int MaxLength = 0;
    QString ColNm1, ColNm2;
    bool rangeOffered = true;
};

// The offered items in screen order (items 2 and 15 are not offered): the dialog's maryItem.
const std::vector<TItemDataClass>& cfOtherCondItems();
const TItemDataClass* cfOtherCondItem(int item);

// The list entries of a "select" item: id ("NULL" for the blank entry) and name.
struct TCondEntry {
    QString id, name;
};
std::vector<TCondEntry> cfOtherCondEntries(int item);

// Builds the record of "設定". rdoIndex 1 range (from, to) or 2 contains (text); entry for "select" items.
// Empty result code on success, else the message code ("00013" bad date, "00014" bad integer:
// the dialog's fNumberCheck).
QString cfMakeOtherCond(int item, int rdoIndex, const QString& from, const QString& to, const QString& text,
                        int cboIndex, TOtherCondIO& out);
// The record of "条件削除" and of a cleared slot.
TOtherCondIO cfClearedOtherCond(bool used);
// The " and (…)" lines of the filled slots for a query naming book_local and book; each slot's
// placeholders are renamed apart and its values put into binds.
QString cfOtherCondSQLWhere(std::span<const TOtherCondIO> conds, QVariantMap& binds);
// Does a slot hold a condition (its first SQL part)?
bool cfOtherCondUsed(std::span<const TOtherCondIO> conds);

class TfOtherCond : public QDialog {
    Q_OBJECT
public:
    explicit TfOtherCond(QWidget* parent = nullptr);
    void ppSetOtherCondInfo(const TOtherCondIO& item);
    TOtherCondIO pfGetOtherCondInfo() const { return maryOtherCondInfo; }

    QLineEdit* edtItemName = nullptr;
    QLineEdit* edtStr = nullptr;
    QLineEdit* edtStrFrom = nullptr;
    QLineEdit* edtStrTo = nullptr;
    QLineEdit* edtDateFrom = nullptr;
    QLineEdit* edtDateTo = nullptr;
    QComboBox* cboSelect = nullptr;
    QRadioButton* rdoRange = nullptr;
    QRadioButton* rdoContains = nullptr;
    QStackedWidget* pnlEntry = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void rbtCondSelClick(int item);
    void rdoClick();
    void btAppendClick();
    void btDeleteClick();
    int checkedItem() const;
    bool pblnInitialize = true;
    TOtherCondIO maryOtherCondInfo;
    QButtonGroup* mItems = nullptr;
    std::vector<TCondEntry> mEntries;
};

}  // namespace bokla
