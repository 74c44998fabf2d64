#pragma once
// The operators and their rights: number, name and keypad password (kept as a hash), the
// behaviour of the circulation and search screens, the loan/return design, the first menu
// and the 64 menu rights (7 groups and their 57 items).
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// Menu captions of the rights boxes: group g (1..7) and its items 1..n.
QString cfMenuGroupCaption(int group);
QString cfMenuItemCaption(int group, int item);
int cfMenuItemCount(int group);

// A right: (group, item), item -1 for the group itself.
using TRightKey = QPair<int, int>;
using TRights = QMap<TRightKey, bool>;

// The display rules of the settings lists.
int cfPopupTimeIndex(const QVariant& stored);  // "0.0".."5.0"; other values show "0.0"
int cfPopupTimeValue(int index);
int cfThreeWayIndex(const QVariant& stored);  // 0 ﾎﾟｯﾌﾟｱｯﾌﾟ, 1 確認 (stored 1 or 2), 2 何もしない
int cfThreeWayValue(int index);               // 0, 1, 3
// A check-box column: 1 shows unticked, anything else ticked; ticked stores 0.
bool cfTickedOf(const QVariant& stored);

// Whether a rights box is offered: new operators see every box, existing ones the boxes they
// have a row for; some items depend on the protection level and the MARC source whatever the
// mode. Hidden boxes keep their ticks.
bool cfRightBoxVisible(int group, int item, int privLevel, int marcSelect, bool newMode, bool hasRow);

// A group is usable when its box and at least one of its item boxes are ticked.
bool cfGroupUsable(const TRights& rights, int group);

// The checks before a save, in order; ok or the refusal to show.
struct TOperatorCheck {
    bool ok = true;
    QString code;  // message I code; empty with text
    QString param;
    QString text;            // a plain text refusal (cfMsgBox2)
    bool rightsTab = false;  // the rights tab is brought to front
};
TOperatorCheck cfCheckOperatorInput(bool passwordSet, bool existing, int id, const TRights& rights, int firstMenu);

// Operators 1 and 99 and the logged-in operator are never deleted.
bool cfOperatorDeletable(int id, int loggedIn);
// The numbers 1..99 not used by any operator (every library), ascending.
QList<int> cfFreeOperatorIds();

// An operator as the screen saves it. passwd is the stored form (a hash).
struct TOperatorRecord {
    int id = 0;
    QString passwd;
    QString pin;  // the digits of a password chosen in this edit (kept for the save only), else empty
    QString auth_name;
    QVariantMap main;  // m_authoperate setting columns
    QVariantMap yobi;  // m_authoperate_yobi smallint_1..8
    TRights rights;    // all 64 entries
};
// Each in one transaction; a failure rolls everything back and raises. False (nothing
// written) when pin is another operator's password: checked under a lock that every save of
// a new password takes, so two workstations cannot both save the same one.
bool cpInsertOperator(const TOperatorRecord& r);
bool cpUpdateOperator(const TOperatorRecord& r);
// False (nothing deleted) for an operator that may not be deleted.
bool cpDeleteOperator(int id);

class TfM_Authoperate : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Authoperate(QWidget* owner = nullptr);

    QString mstrPassword;  // stored form of the password being edited
    QString mstrPin;       // its digits when chosen in this edit, until it is saved
    QString mstrKindUserId;
    int mintPrivLevel = 0;
    int mintMarcSelect = 0;
    bool mHenkouFlg = false;
    QList<int> mlstId;
    bool mNewMode = false;
    int mId = 0;  // the operator shown in existing mode

    void pInitComboboxListId();
    void pInitializeItem(bool newMode);
    void pSelectOperator(int row);
    void btNewAddClick();
    void btPasswordClick();
    void btSearchUserListClick();
    void imgInsClick();
    void imgUpdClick();
    void imgDelClick();
    void pChanged();
    bool fInputCheck();
    TRights rights() const;
    int selectedTile() const;
    void pSelectTile(int n);

    QTableWidget* DBGrid1 = nullptr;
    QPushButton* btNewAdd = nullptr;
    QPushButton* imgIns = nullptr;
    QPushButton* imgUpd = nullptr;
    QPushButton* imgDel = nullptr;
    QPushButton* btPassword = nullptr;
    QPushButton* btSearchUserList = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtPassDummy = nullptr;
    QLineEdit* edtMsgReseReturn = nullptr;
    QComboBox* cboId = nullptr;
    QLabel* lblId = nullptr;
    QLabel* lblSearchUserList = nullptr;
    QComboBox* cboFirstMenu = nullptr;
    QFrame* pnlGuide = nullptr;
    QTabWidget* pnlEnv = nullptr;
    QCheckBox* chkMenu(int group, int item) const;  // item -1: the group box

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildList();
    void buildSettings(QWidget* page);
    void buildRights(QWidget* page);
    void refreshList();
    void pSetItem(int id);
    void pSetMenuCheckbox(int id);
    void pSetTab2CheckBoxProperty(const QMap<TRightKey, bool>& rows);
    void pOfferButtons();
    TOperatorRecord record() const;
    void dbError(const std::exception& e);
    void pinTakenMeanwhile();
    QWidget* control(const QString& name) const;
    QMap<TRightKey, QCheckBox*> mBoxes;
    QFrame* mTiles[6] = {};
    bool mLoading = false;
    bool mActivated = false;
};

}  // namespace bokla
