#pragma once
// The loan counter: a user card, then book labels; each book is lent, or extended when the
// user has it already, by the loan rules. The list of the user's loans offers cancel,
// force return and lost.
#include "circulation/LoanRules.h"
#include "foundation/BaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace bokla {

class TfRental : public TfBaseForm {
    Q_OBJECT
public:
    // userId: the user number handed over by the opener (may be empty).
    explicit TfRental(QWidget* owner = nullptr, const QString& userId = QString());
    ~TfRental() override;

    QString mstrUserId;  // handed over by the opener

    const TRentalDataList& rentalData() const { return maryRentalData; }

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildUserPart();
    void buildBookPart();
    void buildGrid();
    void buildButtons();
    void buildTorioki();

    void pStartMessage();
    void pOnIdle();
    void RenImgClick();
    void pInitGrid();
    void pShowGrid();
    void pShowSpKikan();
    void pShowRentalCount();
    void pShowTorioki(const QString& userId);
    void edtSnoKeyDown();
    void edtBnoKeyDown();
    void switchToUser(const QString& storedId);
    bool fChkRental(const QString& userId, const QString& accn);
    bool showPop(const TRentalPop& pop);
    void pChkCommend(const QString& userId);
    void DrawGrid1Click(int row, int col);
    void pnlUserSearchClick();
    void leaveTo(int menu, int form);
    void backImgClick();
    void stopClear();
    bool takeModeCode(QLineEdit* field, bool bookField);
    QString takePending(QLineEdit* field);

    TRentalSettings mSettings;
    TRentalDataList maryRentalData;
    TUseLimitRec mUseLimitRec;
    QString mstrDate;
    QString mstrTime;
    int mintPrivLevel = 0;
    int mLooseState = 0;
    bool mSumFlg = false;
    bool mStarted = false;

    QLabel* lblSpKikan = nullptr;
    QLineEdit* edtSno = nullptr;
    QPushButton* pnlUserSearch = nullptr;
    QLabel* lblUserId = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblUserNameYomi = nullptr;
    QLabel* lblGrade = nullptr;
    QLabel* lblkind_user1_id = nullptr;
    QLabel* lblLend_sum = nullptr;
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
    QWidget* pnlTorioki = nullptr;
    QLabel* lblToriokiMsg = nullptr;
    QLabel* lblHoka = nullptr;
    QLabel* imgBackGround = nullptr;
    QTimer* timClear = nullptr;
    QTimer* timIdle = nullptr;
    QTimer* NGSound = nullptr;
    QTimer* OKSound = nullptr;
};

void registerRentalScreen();

}  // namespace bokla
