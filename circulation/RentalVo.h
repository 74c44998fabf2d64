#pragma once
// The loan counter of speech mode: every step of a loan is said, so that a pupil can follow
// it by ear; the award is said instead of shown, and "1111" cancels the last loan.
#include "circulation/Rental.h"

namespace bokla {

class TfRentalVo : public TfRental {
    Q_OBJECT
public:
    explicit TfRentalVo(QWidget* owner = nullptr, const QString& userId = QString());
    ~TfRentalVo() override;

protected:
    bool speechGuided() const override { return true; }
    void userLoaded(const QString& userId, const QString& group) override;
    void lent(const QString& userId, const TRentalDecision& d) override;
    int afterLoanRead(const TRentalDecision&) const override { return -1; }  // the twins read their own way
    void loanDone(const QString& userId, const TRentalDecision& d) override;

private:
    void pShowRentalCount(bool speak);
    void pShowTorioki(const QString& userId, bool speak);
};

}  // namespace bokla
