#include "circulation/IchijiRental.h"

#include "circulation/IchijiRentalVo.h"

#include <QLineEdit>

#include "shell/Navigation.h"

namespace bokla {

TfIchijiRental::TfIchijiRental(QWidget* owner)
    : TfLendForm(owner, ncIchiji, 2, QStringLiteral("一時貸出"),
                 {QStringLiteral("i8_ichijikashidashi_V6A_bg.png"), QStringLiteral("i8_ichijikashidashi_V6B_bg.png"),
                  QStringLiteral("i8_ichijikashidashiA_bg.png"), QStringLiteral("i8_ichijikashidashiB_bg.png"),
                  QStringLiteral("i8_ichijikashidashiC_bg.png"), QStringLiteral("i8_ichijikashidashiD_bg.png")}) {
    setObjectName(QStringLiteral("fIchijiRental"));
}

TfIchijiRental::~TfIchijiRental() = default;

void TfIchijiRental::FormCreate() {
    TfLendForm::FormCreate();
    IchijiImgClick();
}

// The list in memory and the hidden group stay as they are; only the grid is emptied.
void TfIchijiRental::IchijiImgClick() { lendReset(); }

TRentalDecision TfIchijiRental::decide(const TRentalScan& scan, const TRentalAnswers& answers) {
    return fChkIchijiRental(scan, mSettings, answers);
}

void TfIchijiRental::userLoaded(const QString&, const QString&) {
    // The user scan read them for this kind of loan.
    maryRentalData = mUserRead.list;
    pInitGrid(true);
    pShowGrid();
    mUseLimitRec = mUserRead.limits;
    edtBno->setFocus();
    edtSno->clear();
    pClearRentalCount();
    pShowSpKikan();
}

void registerIchijiRentalScreen() {
    // No user is handed over to this screen.
    cpRegisterScreen(ncIchiji, cfScreenOf<TfIchijiRental>(), cfScreenOf<TfIchijiRentalVo>());
}

}  // namespace bokla
