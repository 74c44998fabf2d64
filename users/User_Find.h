#pragma once
// Jump to a user by number or by part of the name or reading.
#include <QVector>

#include "foundation/BaseForm.h"
#include "users/UserData.h"

class QLineEdit;
class QTableWidget;

namespace bokla {

class TfUser_Find : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfUser_Find(QWidget* owner = nullptr);
    bool In_ValidDisp_flg = false;
    QString Out_strUser_Id;
    QString Out_strGrade_Id;
    QString Out_strClass_Id;
    int Out_intNewStudentFlg = -1;

protected:
    void FormCreate() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void normaliseId();
    void btn_SearchClick();
    void take(int row);
    QLineEdit* editUserId = nullptr;
    QLineEdit* edt_user_name = nullptr;
    QTableWidget* grd_List = nullptr;
    QVector<TUserFindRow> mRows;
};

}  // namespace bokla
