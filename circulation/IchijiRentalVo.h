#pragma once
// The temporary-loan counter of speech mode: every step is said; "1111" cancels the last
// temporary loan made here.
#include "circulation/IchijiRental.h"

namespace bokla {

class TfIchijiRentalVo : public TfIchijiRental {
    Q_OBJECT
public:
    explicit TfIchijiRentalVo(QWidget* owner = nullptr);
    ~TfIchijiRentalVo() override;

protected:
    bool speechGuided() const override { return true; }
    void userLoaded(const QString& userId, const QString& group) override;
};

}  // namespace bokla
