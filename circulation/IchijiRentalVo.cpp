/*
 * Speaks the user's name, from its label and reading, and then a second message once a user scan
 * has been loaded as a temporary-loan user.
 */
#include "circulation/IchijiRentalVo.h"

#include <QLabel>

#include "foundation/FuncPCTK.h"

namespace bokla {

TfIchijiRentalVo::TfIchijiRentalVo(QWidget* owner) : TfIchijiRental(owner) {
    setObjectName(QStringLiteral("fIchijiRentalVo"));
    setWindowTitle(QStringLiteral("一時貸出（音声）"));
}

TfIchijiRentalVo::~TfIchijiRentalVo() = default;

void TfIchijiRentalVo::userLoaded(const QString& userId, const QString& group) {
    // The base call comes first, so the list is filled and the book field has the focus before
    // anything is said.
    TfIchijiRental::userLoaded(userId, group);
    cpVoiceGoMsg(QStringLiteral("00022"), false, cfVoiceReading(lblUserName->text(), lblUserNameYomi->text()));
    cpVoiceGoMsg(QStringLiteral("00014"), false);
}

}  // namespace bokla
