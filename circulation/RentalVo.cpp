#include "circulation/RentalVo.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "circulation/RentalMsgBox.h"
#include "circulation/VoiceGuide.h"
#include "foundation/FuncPCTK.h"

namespace bokla {

TfRentalVo::TfRentalVo(QWidget* owner, const QString& userId) : TfRental(owner, userId) {
    setObjectName(QStringLiteral("fRentalVo"));
    setWindowTitle(QStringLiteral("貸出（音声）"));
    // An empty panel in the form's colour beneath the user and book parts.
    QWidget* panel4 = cfFilledPanel(this, "Panel4", QColor(253, 245, 230), QRect(272, 210, 1009, 177));
    panel4->lower();
    imgBackGround->lower();
}

TfRentalVo::~TfRentalVo() = default;

// Counts, then the overdue state, then the hold shelf, then the request for books.
void TfRentalVo::userLoaded(const QString& userId, const QString&) {
    loadUser();
    pShowRentalCount(true);
    if (mLooseState == 2) {
        cpPlayProgramWave(QStringLiteral("sc.wav"));
        NGSound->start();
        counterPop(rmAutoClose, QStringLiteral("00115"), -1);
    } else if (mLooseState == 1) {
        cpPlayProgramWave(QStringLiteral("sc.wav"));
        OKSound->start();
        counterPop(rmAutoClose, QStringLiteral("00163"), -1);
    }
    pShowTorioki(userId, true);
    edtSno->clear();
    if (mLooseState == 2) {
        askNext(edtSno);  // the focus stays in the user field
    } else {
        edtBno->setFocus();
        cpVoiceGoMsg(lendLimitReached() ? QStringLiteral("00017") : QStringLiteral("00014"), false);
    }
    pShowSpKikan();
}

void TfRentalVo::pShowRentalCount(bool speak) {
    const TRentalCount c = TfRental::pShowRentalCount();
    if (speak)
        cpVoiceGoPrompt(cfCountPrompt(cfVoiceReading(lblUserName->text(), lblUserNameYomi->text()), c.openOrdinary,
                                      mUseLimitRec.rental_cnt, mLooseState, c.baseCnt));
}

// Only an announced or confirmed notice shows the panel here; with speaking off (after a
// loan) it is filled the same way, silently.
void TfRentalVo::pShowTorioki(const QString& userId, bool speak) {
    pnlTorioki->hide();
    QStringList readings;
    const QStringList titles = pGetToriokiTitles(userId, &readings);
    const int type = mSettings.msgtype_rese_wait;
    if (titles.isEmpty() || type < 0 || type > 2) return;
    pnlTorioki->show();
    const int mode = type == 0 ? rmAutoClose : rmNotice;
    if (speak)
        counterPop(mode, QStringLiteral("00113"), -1);
    else
        cfRentalMsgBoxCode(this, mode, QStringLiteral("00113"), -1);
    if (speak) cpPlayProgramWave(QStringLiteral("sb.wav"));
    fillTorioki(titles);
    if (!speak || mintTitleRead != 1) return;
    QString all;
    for (int i = 0; i < titles.size(); ++i) all += cfVoiceReading(titles[i], readings.value(i)) + QStringLiteral("　");
    cpVoiceGoMsg(QStringLiteral("00007"), false, all);
}

void TfRentalVo::lent(const QString& userId, const TRentalDecision&) { pShowTorioki(userId, false); }

// The award window stays unshown in speech mode: the award is said after the loan's prompt.
void TfRentalVo::loanDone(const QString& userId, const TRentalDecision& d) {
    if (mintPrivLevel != 0 || !mSumFlg || d.extension) return;
    for (const TCommendHit& h : bokla::pChkCommend(userId, QDate::currentDate())) {
        if (mSettings.award_time == 0) continue;
        cpPlayProgramWave(QStringLiteral("sa.wav"));
        cpVoiceGoText(cfCommendSpeech(h.commend_flg, h.msg1, h.msg2, h.msg3), false);
        edtBno->setFocus();
    }
}

}  // namespace bokla
