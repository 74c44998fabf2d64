#pragma once
// Login on the keypad, operator passwords and the operator's menu rights.
#include <QList>
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TOpemenu {
    int menudiv_id = 0;
    int menu_id = 0;
    bool valid_flg = false;
};

extern QList<TOpemenu> paryMenuButton;
extern QList<TOpemenu> paryMenu001Button;
extern QList<TOpemenu> paryMenu002Button;
extern QList<TOpemenu> paryMenu003Button;
extern QList<TOpemenu> paryMenu004Button;
extern QList<TOpemenu> paryMenu005Button;
extern QList<TOpemenu> paryMenu006Button;
extern QList<TOpemenu> paryMenu007Button;
// The item-rights array of group 1-7 (null for another number).
QList<TOpemenu>* cfMenuDivArray(int group);

// The login screen is showing (the main form's F5 repeat is off meanwhile).
extern bool pblnLoginShowing;

constexpr int kMaintenanceOperatorId = 9999;
constexpr int kPasswordMaxDigits = 11;

// The digit a keypad button appends: the button marked n gives n - 1, the one marked 0 gives 9.
QChar cfKeypadDigit(int face);

// Mode "passwd": by password (also the maintenance password); mode "id": by operator id.
bool cfCheckLogin(const QString& mode, const QString& value);
bool cfGetMenuButton(int operatorId);
bool cfGetMenuDivButton(int operatorId, int group);
bool cfGetOpeMenuValid(int operatorId, int group, int item);
// Whether the logged-in operator may open the screen of a navigation code (group x 100 +
// item): the maintenance login always, others with the group's right and the item's (the
// screens of groups 1 and 2 share their group's one item). Read afresh from m_opemenu.
bool cfMayOpenScreen(int code);
// -1 no automatic login; 0 the configured operator is set. Only an operator without the
// right to the system administration group, and only while the settings file is the
// user's own and writable by nobody else.
int fAutoLogin();
bool cfSettingsFileOwnerOnly();
constexpr int kAdminMenuGroup = 7;

// Operator passwords are kept as salted hashes.
QString cfHashPassword(const QString& digits);
// Also accepts a stored value from before hashing (plain digits), compared in constant time.
bool cfVerifyPassword(const QString& stored, const QString& digits);
// The operator (login_id null) whose password the digits are; 0 when none. A plain stored
// password that matches is replaced by its hash.
int cfFindOperatorByPassword(const QString& digits);
enum class TSetPasswordResult { Ok, Duplicate, NoOperator, Empty };
// Stores the keypad digits as the operator's password, refusing one that another operator has.
TSetPasswordResult cfSetOperatorPassword(int operatorId, const QString& digits);
// The maintenance login: [Maintenance] "PasswordHash" of the settings file when set,
// else the installation default.
bool cfIsMaintenancePassword(const QString& digits);
void cpSetMaintenancePassword(const QString& digits);

// Runs once a login has set the library: the schema upgrade, then the one-time NDC
// adjustment. Both arrive with their own units.
void cpAfterLibrarySet(QWidget* mainForm);

class TfLogin : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfLogin(QWidget* owner = nullptr);
    ~TfLogin() override;

    bool mblnActivate = false;
    bool mblnAutoLogin = false;
    QString mstrPassword;

    // The OK action; withSender false is the automatic login (no password, no dialogs).
    void pOk(bool withSender);
    void pPressDigit(int face);
    void pClear();

    QLabel* lblSys = nullptr;
    QLabel* lblSyncLastCnt = nullptr;
    QFrame* pnlSyncWarning1 = nullptr;
    QFrame* pnlSyncWarning2 = nullptr;
    QPushButton* btnNum[10] = {};  // tags 1..10: faces "1".."9", "0"
    QPushButton* btnOk = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnEnd = nullptr;
    QLabel* imgInput[8] = {};
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* timSyncCheck = nullptr;

protected:
    void FormCreate() override;
    void FormClose() override;
    void FormShow() override;
    void FormActivate() override;
    // Enter is OK, Esc clears the digits, 0-9 press the keypad, F12 is the end button.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void pSpeak(const QString& text, bool wait);
    void pShowIndicators();
    void pSyncCheck(bool all);
    QLabel* mBack = nullptr;
};

}  // namespace bokla
