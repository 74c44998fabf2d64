#pragma once
// Gives a user a new number and carries the loans, reservations and holding marks over.
#include "foundation/BaseForm.h"

class QLineEdit;

namespace bokla {

class TfUser_Transfer : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUser_Transfer(QWidget* owner = nullptr);
    int pint_user_id_length = 0;
    bool pblnTransferExecute = false;
    QString pstrOldUserId;
    QString pstrNreUserId;

protected:
    void FormCreate() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void btn_SearchClick();
    void btn_HikitsugiClick();
    QLineEdit* edt_id_old = nullptr;
    QLineEdit* edt_id_new = nullptr;
};

}  // namespace bokla
