#pragma once
// The user-group picker: the current library's groups as a check list; returns the chosen
// ids and names ("全て" and no ids when every group is chosen).
#include <QDialog>
#include <QString>

class QListWidget;

namespace bokla {

class TfAuthUserSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfAuthUserSelect(QWidget* owner = nullptr);
    ~TfAuthUserSelect() override;

    void ppSetKindUserId(const QString& ids);
    QString pfGetKindUserId() const { return mstrKindUserId; }
    // Empty when the picker was closed without a choice.
    QString pfGetKindUserName() const { return mstrKindUserName; }

    void btOKClick();
    void btCloseClick();
    void checkAll(bool on);

    QListWidget* clstKindUser = nullptr;

protected:
    void done(int r) override;

private:
    QString mstrKindUserId;
    QString mstrKindUserName;
    bool mClosedLogged = false;
    bool mCheckColumnChecked = false;  // the click was on the item's box itself
};

}  // namespace bokla
