/*
 * Runs the loan counter on top of the shared lending form, which calls the overrides here as scans
 * come in. After a user scan, userLoaded copies the list, limits and counts from mUserRead into
 * the screen's members and chooses the next input field by the overdue state. For a book, decide
 * applies the loan rules, and lent shows what was read along with the loan. Counts that arrive
 * with a scan or loan wait in mFreshCounts, so the next display needs no query of its own.
 */
#include "circulation/Rental.h"

#include "circulation/RentalVo.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "circulation/CommendView.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Barcode.h"
#include "shell/Navigation.h"

namespace bokla {

TfRental::TfRental(QWidget* owner, const QString& userId)
    : TfLendForm(owner, ncRental, 1, QStringLiteral("貸出"),
                 {QStringLiteral("i8_kashidashi_V6A_bg.png"), QStringLiteral("i8_kashidashi_V6B_bg.png"),
                  QStringLiteral("i8_kashidashiA_bg.png"), QStringLiteral("i8_kashidashiB_bg.png"),
                  QStringLiteral("i8_kashidashiC_bg.png"), QStringLiteral("i8_kashidashiD_bg.png")}),
      mstrUserId(userId) {
    setObjectName(QStringLiteral("fRental"));
}

TfRental::~TfRental() = default;

// A form can be shown more than once, but the start runs the first time only. The zero timer puts
// it off until control is back in the event loop, after the show event.
void TfRental::FormShow() {
    if (mStarted) return;
    mStarted = true;
    QTimer::singleShot(0, this, &TfRental::pStartMessage);
}

void TfRental::pStartMessage() {
    RenImgClick();
    const QString id = mstrUserId.trimmed();
    // Taken once and cleared, so the handed-over user is not scanned a second time.
    mstrUserId.clear();
    if (!id.isEmpty()) {
        // The hand-over is scanned as if the card had been read.
        edtSno->setText(cfBarcodeToUserId(id, false, 0, true));
        pressEnter(edtSno);
    }
}

void TfRental::RenImgClick() {
    lblkind_user1_id->clear();
    lendReset();
}

// Unlike RenImgClick, this also returns the focus to the user field, ready for the next card.
void TfRental::resetScreen() {
    RenImgClick();
    edtSno->setFocus();
}

void TfRental::showCounts() { pShowRentalCount(); }

// The stored counts are dropped after one use; a second call in a row therefore reads the
// database.
TRentalCount TfRental::pShowRentalCount() {
    // Counts read with the user scan or the loan just made are shown once; else read now.
    const TRentalCounts n = mFreshCounts ? *mFreshCounts : cfReadRentalCounts(lblUserId->text(), scanNow().date());
    mFreshCounts.reset();
    const TRentalCount c = cfRentalCountText(n, maryRentalData, mUseLimitRec, mLooseState, mintPrivLevel, mSumFlg);
    showText(lblLend_sum, c.lendSum);
    showText(lblMediaLendBase, c.baseLabel);
    showText(lblMediaLendBaseCnt, c.baseCnt);
    lblMediaLendBaseCnt->setVisible(c.baseCntVisible);
    return c;
}

void TfRental::pShowTorioki(const QStringList& titles) {
    pnlTorioki->hide();
    if (titles.isEmpty()) return;
    pnlTorioki->show();
    // Setting 0 shows a box that closes by itself, 1 and 2 one that must be confirmed, and 3 hides
    // the panel again without a message. Other values leave the panel open with no box.
    switch (mSettings.msgtype_rese_wait) {
    case 0:
        cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00113"), -1);
        break;
    case 1:
    case 2:
        cfRentalMsgBoxCode(this, rmNotice, QStringLiteral("00113"), -1);
        break;
    case 3:
        pnlTorioki->hide();
        break;
    default:
        break;
    }
    fillTorioki(titles);
}

// The list has to be in maryRentalData before fChkLoose runs, since the overdue state is worked
// out from it.
void TfRental::loadUser() {
    maryRentalData = mUserRead.list;
    pInitGrid(true);
    pShowGrid();
    mSumFlg = mUserRead.sumFlg;
    mUseLimitRec = mUserRead.limits;
    mFreshCounts = mUserRead.counts;
    mLooseState = fChkLoose(maryRentalData, mSettings.loose_rental, today());
}

// State 2 sounds the refusal and leaves the focus on the user field; state 1 warns but goes on to
// the book field, as does any other state without a warning. The counts come after loadUser
// because they use the limits and the state it sets.
void TfRental::userLoaded(const QString&, const QString&) {
    pShowTorioki(mUserRead.toriokiTitles);
    loadUser();
    edtSno->clear();
    if (mLooseState == 2) {
        NGSound->start();
        cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00115"), -1);
        edtSno->setFocus();
    } else {
        if (mLooseState == 1) {
            OKSound->start();
            cfRentalMsgBoxCode(this, rmAutoClose, QStringLiteral("00163"), -1);
        }
        edtBno->setFocus();
    }
    pShowRentalCount();
    pShowSpKikan();
}

TRentalDecision TfRental::decide(const TRentalScan& scan, const TRentalAnswers& answers) {
    return bokla::fChkRental(scan, mSettings, answers);
}

// The hold shelf, the counts shown next and the awards, read with the loan.
int TfRental::afterLoanRead(const TRentalDecision& d) const {
    // Gives 1 when the privilege level is 0, mSumFlg is set and the book is newly lent; an
    // extension gives 0.
    return mintPrivLevel == 0 && mSumFlg && !d.extension ? 1 : 0;
}

void TfRental::lent(const QString&, const TRentalDecision&) {
    const TAfterLoanRead& r = mAfterLoan;
    pShowTorioki(r.toriokiTitles);
    // Kept for the next pShowRentalCount, which then shows these counts instead of reading them.
    mFreshCounts = r.counts;
    for (const TCommendHit& h : r.awards)
        cfShowCommend(this, h.image, h.msg1, h.msg2, h.msg3, mSettings.award_time * 100);
}

void registerRentalScreen() {
    // The hand-over value is the user number.
    cpRegisterScreen(ncRental, cfScreenOf<TfRental>(), cfScreenOf<TfRentalVo>());
}

}  // namespace bokla
