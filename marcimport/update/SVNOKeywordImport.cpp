/*
 * Shows the keyword counters and runs cfImportNextKeyword once per tick of the base class's timer.
 * The button marks records as waiting in the database and the ticks work them off, so the two meet
 * only through the book table and two members: mSkipped, the records that failed, and
 * mServiceFault, which ends the ticking. Pressing the button clears both and starts the timer
 * again if a service fault had stopped it.
 */
#include "marcimport/update/SVNOKeywordImport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "marcimport/update/QueueRules.h"

namespace bokla {

TfSVNOKeywordImport::TfSVNOKeywordImport(QWidget* owner)
    : TfMarcQueueForm(
          owner, QStringLiteral("fSVNOKeywordImport"), QStringLiteral("SVNOキーワード再引当"),
          {QStringLiteral("MARC NO.からキーワードを取込しなおします。"),
           QStringLiteral("[キーワードをダウンロードする]を押すと、MARCデータを検索し、キーワードがあれば取得します。"),
           QStringLiteral("一度ボタンを押せばこの画面を開いておくだけで動作します。")}) {
    lbl_NotApply = addCounter(QStringLiteral("再引当の未実行書誌数"), "lbl_NotApply");
    lbl_WaitApply = addCounter(QStringLiteral("再引当の待機中書誌数"), "lbl_WaitApply");
    lbl_FinApply = addCounter(QStringLiteral("再引当の完了書誌数"), "lbl_FinApply");
    lbl_NewApply = addCounter(QStringLiteral("１週間以内の再引当数"), "lbl_NewApply");
    lbl_allNN = addCounter(QStringLiteral("修正書誌、独自書誌の数"), "lbl_allNN");
    btnDownload =
        cfPlacedButton(this, "btnDownload", QStringLiteral("キーワードをダウンロードする"), QRect(690, 310, 300, 50));
    connect(btnDownload, &QPushButton::clicked, this, &TfSVNOKeywordImport::btnDownloadClick);
    chk_All = cfPlaced<QCheckBox>(this, "chk_All", QStringLiteral("全書誌のキーワードを再ダウンロードする"),
                                  QRect(690, 370, 320, 30));
    lblSVNO1 = cfPlacedLabel(this, "lblSVNO1", QStringLiteral("実行中ＳＶＮＯ"), QRect(40, 560, 140, 30));
    lblSVNO3 = cfPlacedLabel(this, "lblSVNO3", QString(), QRect(190, 560, 400, 30));
}

void TfSVNOKeywordImport::FormCreate() {
    TfMarcQueueForm::FormCreate();
    lblSVNO3->clear();
    fShowKeywordCount();
    // Without the service nothing starts by itself: the button tells why.
    if (cfMarcServiceSetUp()) startQueue(QStringLiteral("KeywordFastSync"));
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("SVナンバー　キーワード再引当"));
}

void TfSVNOKeywordImport::btnDownloadClick() {
    if (!pServiceAsked(cfMarcServiceSetUp())) return;
    try {
        cpQueueKeywords(chk_All->isChecked());
        // A record that failed earlier is tried again once the librarian asks for it.
        mSkipped.clear();
        if (mServiceFault) {
            mServiceFault = false;
            startQueue(QStringLiteral("KeywordFastSync"));
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    fShowKeywordCount();
}

int TfSVNOKeywordImport::fShowKeywordCount() {
    const TKeywordCounts c = cfKeywordCounts();
    lbl_NotApply->setText(counted(c.notApplied));
    lbl_WaitApply->setText(counted(c.waiting));
    lbl_FinApply->setText(counted(c.finished));
    lbl_NewApply->setText(counted(c.lastWeek));
    lbl_allNN->setText(counted(c.edited));
    // The panel and the two SV-number labels share the same place at y = 560, so they are shown in
    // turn.
    pnl_noData->setVisible(c.waiting == 0);
    lblSVNO1->setVisible(c.waiting != 0);
    lblSVNO3->setVisible(c.waiting != 0);
    return 0;
}

void TfSVNOKeywordImport::pImportNextKeyword() {
    QApplication::processEvents();
    // The callback runs just before the service is asked; processEvents lets the number appear
    // before the call keeps the screen busy.
    const TKeywordStep s = cfImportNextKeyword(this, mSkipped, [this](const TKeywordStep& step) {
        lblSVNO3->setText(step.svno);
        lblSVNO1->show();
        lblSVNO3->show();
        QApplication::processEvents();
    });
    // The failed record still waits in the table and would be picked again as the lowest book_id
    // at every tick, holding up those behind it.
    if (s.outcome == TKeywordStep::RecordFault) mSkipped.insert(s.bookId);
    // The service itself failed: every record would fail alike, so the queue waits.
    if (s.outcome == TKeywordStep::ServiceFault) mServiceFault = true;
    fShowKeywordCount();
}

// Finding nothing to do is no reason to stop: the timer goes on, and records queued later by the
// button or another workstation are picked up by a coming tick.
bool TfSVNOKeywordImport::tick() {
    pImportNextKeyword();
    return !mServiceFault;
}

}  // namespace bokla
