#pragma once
// The promotion wizard's small dialogs: the start number of attendance numbers, the class
// carried up, one corrected cell, a roster row linked to a pupil or a new id, a pupil who
// moved in, the first-years registered in advance and the books still held by leavers. None
// of them writes; each hands its answer back. Also the wizard's progress dialog.
#include <QStringList>
#include <QVector>
#include <stdexcept>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "users/SinkyuSelect.h"

namespace bokla {

class TfWaitMes;

// A cancel pressed on the progress dialog: thrown from count(), so that the running
// transaction is rolled back.
struct TSinkyuCancelled : std::runtime_error {
    TSinkyuCancelled() : std::runtime_error("promotion: cancelled by the operator") {}
};

// The progress dialog of one step of the wizard, closed on every way out; quiet (no dialog)
// while the wizard sets itself up.
class TSinkyuProgress {
public:
    TSinkyuProgress(QWidget* form, const QString& task, bool cancellable = false, bool quiet = false);
    ~TSinkyuProgress();
    // Shows the count; throws TSinkyuCancelled once the operator pressed cancel.
    void count(int n, int total, const QString& label);
    bool cancelled() const;
    void end();

private:
    TfWaitMes* mWait = nullptr;
    TfWaitMes* mOwn = nullptr;
    bool mOpen = false;
};

// A grade box of the wizard: the valid grades below 99 by id (without the first or the last
// when asked), behind the lead item when one is given; the id is the item's data.
void cpSinkyuFillGrades(QComboBox* c, bool withoutFirst, bool withoutLast, const QString& lead);

// 開始番号指定
class TfSinkyu_Renban : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_Renban(QWidget* owner);
    int pfGetStartNo() const { return mStartNo; }
    QLineEdit* edtStartNo = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void btExecClick();
    int mStartNo = -1;
};

// クラス持上り処理
class TfSinkyu_Mochiagari : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_Mochiagari(QWidget* owner);
    QString pfGetGrade() const { return mGrade; }
    QString pfGetClass() const { return mClass; }
    QComboBox* cboGrade = nullptr;
    QComboBox* cboClass = nullptr;

private:
    QString mGrade, mClass;
};

// 修正画面: one value of a list cell.
class TfSinkyu_TextInInput : public TfBaseForm {
    Q_OBJECT
public:
    TfSinkyu_TextInInput(QWidget* owner, const QString& msg, const QString& input);
    QString pOutputStr;
    QLabel* lblMsg = nullptr;
    QLineEdit* edtValue = nullptr;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void btOkClick();
    QString pInputStr;
};

// The one-value question of both roster pages: the new value, or empty for none.
QString cfSinkyuAskValue(QWidget* owner, const QString& msg, const QString& value);

// [不一致]となった利用者の対応
class TfSinkyu_SelectUser : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_SelectUser(QWidget* owner);
    void ppSetItem(const QString& word);
    void ppSetUserId(const QString& id) { mUserId = id; }
    TUserInfo pfGetUserInfo() const { return mInfo; }

    QString mUserName, mGradeId, mGradeName, mClassName, mAttendNo;
    QStringList mArrSinkyuUser;

    QLineEdit* edtUserId = nullptr;
    QLineEdit* edtWord = nullptr;
    QTableWidget* sgData = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void padId();
    void btSelectUserClick();
    void btSearchClick();
    void sgDataDblClick(int row);
    int mLength = 0;
    QString mUserId;
    TUserInfo mInfo;
    QVector<TSinkyuCandidate> mRows;
    QLabel* lblUserId = nullptr;
    QLabel* lblMaxUserId = nullptr;
    QLabel* lblGradeMaxUserId = nullptr;
    QLabel* lblNenKumiBan = nullptr;
    QLineEdit* edtUserName = nullptr;
};

// 転入生登録
struct TTennyuInfo {
    QString UserId, KindUser1, KindUser1Nm, UserNm, UserNmYomi;
    int Sex = 0;
};
class TfSinkyu_AddTennyu : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_AddTennyu(QWidget* owner);
    void ppSetGrade(const QString& grade) { mstrGrade = grade; }
    void ppSetUserId(const QStringList& ids) { mlstUserId = ids; }
    TTennyuInfo pfGetTennyuInfo() const { return mrecTennyuInfo; }

    QLineEdit* edtUserId = nullptr;
    QLineEdit* edtUserNm = nullptr;
    QLineEdit* edtUserNmYomi = nullptr;
    QComboBox* cboKindUser = nullptr;
    QComboBox* cboSex = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void padId();
    void btTorokuClick();
    int mLength = 0;
    QString mstrGrade;
    QStringList mlstUserId;
    TTennyuInfo mrecTennyuInfo;
    QLabel* lblUserId = nullptr;
    QLabel* lblMaxUserId = nullptr;
    QLabel* lblGradeMaxUserId = nullptr;
};

// 新1年生事前登録の処理: pProc 0 no answer, 1 register for real, 2 delete all.
class TfSinkyu_NewStd : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_NewStd(QWidget* owner);
    int pProc = 0;
    QVector<TPreRegisteredClass> parrClass;
    QTableWidget* dbgNewStd = nullptr;
    QScrollBar* scrNewStd = nullptr;
    QVector<QPushButton*> tabs;

protected:
    void FormShow() override;

private:
    void selectEntry(int entry);
    void placeTabs();
    int mSelected = 0;
};

// 卒業生・転出生へ貸出している本の処理
class TfSinkyu_Tensyutu : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSinkyu_Tensyutu(QWidget* owner);
    QString puser_id;
    bool pCancel = true;
    int pCheckNo = -1;
    QTableWidget* dgRental = nullptr;
    QTableWidget* dgTorioki = nullptr;
    QRadioButton* rbtUnknown = nullptr;
    QRadioButton* rbtLost = nullptr;
    QRadioButton* rbtReturn = nullptr;
    QPushButton* btTensyutu = nullptr;

protected:
    void FormShow() override;

private:
    void btRentalListClick();
    QLabel* lblGuide = nullptr;
    QWidget* pnlRental = nullptr;
    QWidget* pnlTorioki = nullptr;
    QWidget* pnlChoice = nullptr;
    QPushButton* btRentalList = nullptr;
};

}  // namespace bokla
