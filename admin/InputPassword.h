#pragma once
// The password keypad: ten digit keys (or the keyboard's digits), OK, clear and leave. For a
// new password it refuses one that any operator already has; for an existing operator it
// checks that the digits are that operator's password. Passwords are compared with the
// stored hashes only.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace bokla {

constexpr int kKeypadMaxDigits = 8;

// Whether some operator (any library) already has the digits as password.
bool cfPasswordInUse(const QString& digits);
// Whether the digits are the password of the operator (empty id: the logged-in one) of the
// logged-in operator's library.
bool cfPasswordOfOperator(const QString& id, const QString& digits);

class TfInputPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfInputPassword(QWidget* owner = nullptr);

    void ppSetDuplicateCheck(int flag) { mDuplicateCheckFlg = flag; }
    void ppSetId(const QString& id) { mId = id; }
    // The digits entered; empty when the keypad was left.
    QString pfGetPassword() const { return mstrPassword; }

    void pPressKey(int tag);  // 1..10 digits, 13 OK, 14 clear, 15 leave
    QString entered() const { return mstrPassword; }

    QPushButton* imgButton[10] = {};
    QPushButton* imgButtonOK = nullptr;
    QPushButton* imgButtonClear = nullptr;
    QPushButton* imgButtonEnd = nullptr;
    QLabel* imgPw[kKeypadMaxDigits] = {};

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void pShowIndicators();
    void pOk();
    QString mstrPassword;
    int mDuplicateCheckFlg = 0;
    QString mId;
    bool pblnInitialize = true;
    QLabel* mBack = nullptr;
};

}  // namespace bokla
