#include "circulation/RentalStateVo.h"

#include <QPushButton>

#include "circulation/VoiceGuide.h"
#include "foundation/FuncPCTK.h"

namespace bokla {

TfRentalStateVo::TfRentalStateVo(QWidget* owner) : TfRentalState(owner) {
    setObjectName(QStringLiteral("fRentalStateVo"));
    setWindowTitle(QStringLiteral("本の貸出状況（音声）"));
    KaniImgV6->setObjectName(QStringLiteral("KaniImgV6"));
}

TfRentalStateVo::~TfRentalStateVo() = default;

// A copy on loan is said with its borrower where names are shown; a copy lent to another
// school is only shown.
void TfRentalStateVo::shown(const TRentalStateResult& r) {
    if (r.kind != TRentalStateKind::OnLoan) return;
    cpVoiceGoPrompt(cfOnLoanPrompt(mSettings.priv_chk, mintTitleRead, cfVoiceReading(r.data.title1, r.titleYomi),
                                   cfVoiceReading(r.data.user_name, r.userNameYomi)));
}

}  // namespace bokla
