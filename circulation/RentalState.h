#pragma once
// The book-status counter: a scanned label shows who has the copy, or which school has it,
// or says in a pop-up that it waits on the hold shelf or is not lent. It writes nothing.
#include "circulation/CounterForm.h"

namespace bokla {

// The row shown; all texts.
struct TRentalStateData {
    QString accn;
    QString title1;
    QString user_name;   // the borrower, or the borrowing school
    QString grade_name;  // grade, class and (at privacy level 0) number; CR LF after the class
    QString rentaldate;
    QString termdate;
    QString extendcnt;
};

// What is known of a copy: lent to another school, lent, set aside for a reservation, or none.
enum class TRentalStateKind { IllLent, OnLoan, SetAside, Free };
struct TRentalStateResult {
    TRentalStateKind kind = TRentalStateKind::Free;
    TRentalStateData data;  // for IllLent and OnLoan
    QString groupId;        // the borrower's kind_user1_id
    // The stored readings of the title and of the borrower's name (a copy on loan), spoken
    // by the speech-guided screen.
    QString titleYomi;
    QString userNameYomi;
};
TRentalStateResult cfGetRentalState(const QString& accn, int privLevel);

class TfRentalState : public TfCounterForm {
    Q_OBJECT
public:
    explicit TfRentalState(QWidget* owner = nullptr);
    ~TfRentalState() override;

    const TRentalStateData& data() const { return mData; }

protected:
    void FormCreate() override;
    void resetScreen() override { RenStatImgClick(); }
    void scanEntered(QLineEdit*) override { edtBnoKeyDown(); }
    bool ichijiMode() const override { return mSettings.ichiji_mode != 0; }
    // A copy's state has been shown (the twin says it).
    virtual void shown(const TRentalStateResult&) {}

    TRentalSettings mSettings;

private:
    void buildPanels();
    void RenStatImgClick();
    void pInitGrid();
    void pShowGrid();
    void edtBnoKeyDown();
    void showCopy(const QString& code);

    TRentalStateData mData;

    QLineEdit* edtBno = nullptr;
    QTableWidget* DrawGrid1 = nullptr;
};

void registerRentalStateScreen();

}  // namespace bokla
