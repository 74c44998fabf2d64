#pragma once
// The temporary-loan counter: a user card, then book labels lent as temporary loans (due on
// the loan date, or after the group's period in mode 1), with no limits, counts, overdue test
// or extension; the list shows the user's open temporary loans only.
#include "circulation/CounterForm.h"

namespace bokla {

class TfIchijiRental : public TfLendForm {
    Q_OBJECT
public:
    explicit TfIchijiRental(QWidget* owner = nullptr);
    ~TfIchijiRental() override;

protected:
    void FormCreate() override;
    void resetScreen() override { IchijiImgClick(); }
    bool showsExtensions() const override { return false; }
    TRentalDecision decide(const TRentalScan& scan, const TRentalAnswers& answers) override;
    void userLoaded(const QString& userId, const QString& group) override;
    void lent(const QString&, const TRentalDecision&) override {}
    void showCounts() override { pClearRentalCount(); }

private:
    void IchijiImgClick();
};

void registerIchijiRentalScreen();

}  // namespace bokla
