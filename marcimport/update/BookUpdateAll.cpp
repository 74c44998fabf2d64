/*
 * Drives the bulk SV number screen, where queued titles are looked up by ISBN one at a time.
 * Opening runs FormCreate, which checks for TRC records, the service settings and a probe lookup
 * in that order and starts the queue only when all three pass. Each tick then calls fReallocOne,
 * which handles one title and refreshes the counters. The button only adds titles to the queue;
 * the lookups themselves happen in the ticks. The service URL fetched at opening is kept in
 * mstrGetSvnoUrl and used by every later step.
 */
#include "marcimport/update/BookUpdateAll.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "marcimport/update/QueueRules.h"

namespace bokla {

namespace {
// Asked at every opening to see that the service answers.
const QString kProbeIsbn = QStringLiteral("4863891695");
}  // namespace

TfBookUpdateAll::TfBookUpdateAll(QWidget* owner)
    : TfMarcQueueForm(
          owner, QStringLiteral("fBookUpdateAll"), QStringLiteral("蔵書書誌更新(一括)"),
          {QStringLiteral("ISBNから引当しなおしを全蔵書に関して自動的に行います。"),
           QStringLiteral("誤ったISBNであれば、誤った書誌データで上書きされますので"),
           QStringLiteral("十分注意して下さい。"),
           QStringLiteral(
               "SorvikMARC以外のMARCを取り込んだなどでSorvikMARCナンバー（SVナンバー）が付与されていないデータに対してISBNを基にSVナンバーの引当を行います。"),
           QStringLiteral(
               "ダウンロードはこの画面を開いている間のみ行われます。メニューから抜け出た時は「中断」され、再びメニューに戻った時に続きから継続されます。"),
           QStringLiteral("また、同一書誌のダウンロードは1日1回ですのでご注意ください。")}) {
    lbl_NotApply = addCounter(QStringLiteral("再引当の未実行書誌数"), "lbl_NotApply");
    lbl_WaitApply = addCounter(QStringLiteral("再引当の待機中書誌数"), "lbl_WaitApply");
    lbl_FinApply = addCounter(QStringLiteral("再引当の完了書誌数"), "lbl_FinApply");
    lbl_NoIsbn = addCounter(QStringLiteral("再引当用のISBNがない書誌数"), "lbl_NoIsbn");
    btnDownload =
        cfPlacedButton(this, "btnDownload", QStringLiteral("SVナンバーをダウンロードする"), QRect(690, 310, 300, 50));
    connect(btnDownload, &QPushButton::clicked, this, &TfBookUpdateAll::btnDownloadClick);
    pnl_execISBN = cfPlaced<QWidget>(this, "pnl_execISBN", QRect(40, 560, 950, 80));
    cfPlacedLabel(pnl_execISBN, nullptr, QStringLiteral("実行中　ＩＳＢＮ"), QRect(0, 0, 140, 30));
    lblSVNO3 = cfPlacedLabel(pnl_execISBN, "lblSVNO3", QString(), QRect(150, 0, 300, 30));
    cfPlacedLabel(pnl_execISBN, nullptr, QStringLiteral("書名"), QRect(0, 40, 140, 30));
    lblSVNO4 = cfPlacedLabel(pnl_execISBN, "lblSVNO4", QString(), QRect(150, 40, 800, 30));
    pnl_execISBN->hide();
}

void TfBookUpdateAll::FormCreate() {
    TfMarcQueueForm::FormCreate();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書書誌更新　一括"));
    lblSVNO3->clear();
    lblSVNO4->clear();
    pnl_execISBN->hide();
    // With no TRC records the opening ends here, before any service call, and the queue is not
    // started.
    if (!cfHasTrcRecords()) return pShowNoData(QStringLiteral("対象のデータはありません"));
    // Without the service no probe goes out at opening: the button tells why.
    if (!cfSvnoServiceSetUp()) {
        fShowCount();
        return;
    }
    // Set before startQueue, because fReallocOne passes this URL to every lookup.
    mstrGetSvnoUrl = cfSvnoLookupUrl();
    if (!fGetSvno(mstrGetSvnoUrl, kProbeIsbn).ok)
        return pShowNoData(QStringLiteral("インターネットの接続に失敗しました"));
    fShowCount();
    startQueue(QStringLiteral("SVNODownloadFastSync"));
}

void TfBookUpdateAll::btnDownloadClick() {
    if (!pServiceAsked(cfSvnoServiceSetUp())) return;
    try {
        // An exception while queueing ends in an error box, so it does not leave the click
        // handler.
        cpQueueSvno();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

int TfBookUpdateAll::fShowCount() {
    const TSvnoCounts c = cfSvnoCounts();
    lbl_NotApply->setText(counted(c.notApplied));
    lbl_WaitApply->setText(counted(c.waiting));
    lbl_FinApply->setText(counted(c.finished));
    lbl_NoIsbn->setText(counted(c.noIsbn));
    pnl_noData->setText(QStringLiteral("ダウンロード対象はありません。"));
    // The two panels exclude each other on the waiting count: 0 shows the no-data text and hides
    // the running title, 3 does the reverse.
    pnl_noData->setVisible(c.waiting == 0);
    pnl_execISBN->setVisible(c.waiting != 0);
    return 0;
}

bool TfBookUpdateAll::tick() { return fReallocOne() == 0; }

// 0 to go on; 1 when the service failed and the queue waits for the next opening.
int TfBookUpdateAll::fReallocOne() {
    QApplication::processEvents();
    // The callback fills the labels while cfReallocOne is still running, and processEvents lets
    // them repaint before the call returns.
    const TSvnoStep s = cfReallocOne(mstrGetSvnoUrl, [this](const TSvnoStep& step) {
        lblSVNO3->setText(step.isbn);
        lblSVNO4->setText(step.title);
        QApplication::processEvents();
    });
    // A box appears only for a title that was taken, has an ISBN and got a failed answer; a step
    // that took nothing stays silent.
    if (s.took && !s.isbn.isEmpty() && !s.answer.ok)
        cfMsgBox2(this, s.answer.text, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK,
                  QStringLiteral("OK"));
    fShowCount();
    // Only a service fault gives 1 and makes tick return false. A failed answer for a single title
    // was shown above and the queue goes on.
    return s.answer.serviceFault ? 1 : 0;
}

}  // namespace bokla
