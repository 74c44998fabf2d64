#pragma once
// The return counter: book labels come back one per scan; the latest return heads the list
// and each row can be undone. A user card or a mode code switches to another counter screen.
#include "circulation/ReturnRules.h"
#include "foundation/BaseForm.h"
#include "foundation/FuncLoan.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace bokla {

class TfReturn : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfReturn(QWidget* owner = nullptr);
    ~TfReturn() override;

    const ArrayReturnData& returnData() const { return maryReturnData; }

protected:
    void FormCreate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void pOnIdle();
    void RetImgClick();
    void pInitGrid();
    void pShowGrid();
    void pShowSpKikan();
    void edtBnoKeyDown();
    void returnCopy(const QString& code);
    void DrawGrid1Click(int row, int col);
    void leaveTo(int menu, int form, const QString& param = QString());
    void backImgClick();

    TReturnSettings mSettings;
    ArrayReturnData maryReturnData;
    TUseLimitRec mUseLimitRec;
    int mintPrivLevel = 0;

    QLabel* imgBackGround = nullptr;
    QLabel* lblSpKikan = nullptr;
    QLabel* lblUserId = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblUserNameYomi = nullptr;
    QLabel* lblGrade = nullptr;
    QLabel* lblMediaLendBase = nullptr;
    QLabel* lblMediaLendBaseCnt = nullptr;
    QLineEdit* edtBno = nullptr;
    QTableWidget* DrawGrid1 = nullptr;
    QWidget* pnlOperate = nullptr;
    QPushButton* RetImg = nullptr;
    QPushButton* RenImg = nullptr;
    QPushButton* IchijiImg = nullptr;
    QPushButton* RenStatImg = nullptr;
    QPushButton* KaniImg = nullptr;
    QPushButton* backImg = nullptr;
    QTimer* timClear = nullptr;
    QTimer* timIdle = nullptr;
    QTimer* NGSound = nullptr;
    QTimer* OKSound = nullptr;
};

void registerReturnScreen();

}  // namespace bokla
