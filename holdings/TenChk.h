#pragma once
// The place dialog of the stock inventory: every place, one place, or shelves of one place.
#include "holdings/TenkenDialog.h"

class QComboBox;
class QListWidget;

namespace bokla {

class TfTenChk : public TTenkenLoggedDialog {
    Q_OBJECT
public:
    explicit TfTenChk(QWidget* parent = nullptr);
    int TenChk_flg = 0;  // 1 after OK

    void btSetClick();

private:
    void fillPutplace(bool tickAll);
    void cboPossessChange() { fillPutplace(true); }
    QString placeId() const;  // empty for "全て", "NULL" for "空白"
    QComboBox* cboPossess = nullptr;
    QListWidget* clsPutplace = nullptr;
};

// Stale rows (a place or shelf since deleted) removed from the library's scope.
void cpTenChkRemoveStale();
// Writes the scope of the library in one transaction: place empty for every place; shelves
// empty or all ticked for the whole place.
void cpTenChkWrite(const QString& place, const QStringList& shelves, bool allTicked);

}  // namespace bokla
