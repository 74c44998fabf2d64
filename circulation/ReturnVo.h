#pragma once
// The return counter of speech mode: each return is said, so that a pupil can return books
// by ear; "1111" undoes the latest return.
#include "circulation/Return.h"

namespace bokla {

class TfReturnVo : public TfReturn {
    Q_OBJECT
public:
    explicit TfReturnVo(QWidget* owner = nullptr);
    ~TfReturnVo() override;

protected:
    bool speechGuided() const override { return true; }
    bool undoScanned(QLineEdit* field) override;
};

}  // namespace bokla
