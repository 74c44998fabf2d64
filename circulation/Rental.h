#pragma once
// The loan counter: a user card, then book labels; each book is lent, or extended when the
// user has it already, by the loan rules. The list of the user's loans offers cancel,
// force return and lost.
#include "circulation/CounterForm.h"

#include <optional>

namespace bokla {

class TfRental : public TfLendForm {
    Q_OBJECT
public:
    // userId: the user number handed over by the opener (may be empty).
    explicit TfRental(QWidget* owner = nullptr, const QString& userId = QString());
    ~TfRental() override;

    QString mstrUserId;  // handed over by the opener

protected:
    void FormShow() override;
    void resetScreen() override;
    bool showsExtensions() const override { return true; }
    TRentalDecision decide(const TRentalScan& scan, const TRentalAnswers& answers) override;
    void userLoaded(const QString& userId, const QString& group) override;
    void lent(const QString& userId, const TRentalDecision& d) override;
    int afterLoanRead(const TRentalDecision& d) const override;
    void showCounts() override;

    void pStartMessage();
    void RenImgClick();
    // The user's list, group limits and overdue state, as the user scan read them.
    void loadUser();
    TRentalCount pShowRentalCount();

    int mLooseState = 0;
    bool mSumFlg = false;
    std::optional<TRentalCounts> mFreshCounts;

private:
    void pShowTorioki(const QStringList& titles);

    bool mStarted = false;
};

void registerRentalScreen();

}  // namespace bokla
