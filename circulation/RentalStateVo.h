#pragma once
// The book-status counter of speech mode: the outcome of each lookup is said.
#include "circulation/RentalState.h"

namespace bokla {

class TfRentalStateVo : public TfRentalState {
    Q_OBJECT
public:
    explicit TfRentalStateVo(QWidget* owner = nullptr);
    ~TfRentalStateVo() override;

protected:
    bool speechGuided() const override { return true; }
    void shown(const TRentalStateResult& r) override;
};

}  // namespace bokla
