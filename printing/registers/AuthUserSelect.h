#pragma once
// The user-group choice ("利用者選択"): every user group of the library as a check list.
#include <QDialog>
#include <QString>

class QListWidget;

namespace bokla {

class TfAuthUserSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfAuthUserSelect(QWidget* owner);

    // Ticks the listed groups (ids joined by ","); an empty list ticks every group.
    void ppSetKindUserId(const QString& ids);
    // After "OK": the ticked ids joined by ",", empty when every group was ticked; empty
    // after "閉じる".
    QString pfGetKindUserId() const { return mIds; }
    // After "OK": the ticked names joined by ",", "全て" for every group; empty after "閉じる".
    QString pfGetKindUserName() const { return mNames; }

    QListWidget* clstKindUser = nullptr;

private:
    void pSetAll(bool on);
    void btnOkClick();
    QString mIds, mNames;
};

}  // namespace bokla
