/*
 * Builds the common screen of a MARC queue and drives it with a timer that has to be started anew
 * after each tick. The derived screen adds its counters, calls startQueue once it is ready and
 * does its work in tick(), whose result decides whether Timer1 runs again. Read1Keyword_active is
 * set while a tick is under way, and mStopped, set on leaving the screen, keeps a tick still
 * running at that moment from restarting the timer.
 */
#include "marcimport/update/QueueForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"

namespace bokla {

TfMarcQueueForm::TfMarcQueueForm(QWidget* owner, const QString& name, const QString& caption, const QStringList& notes)
    : TfBaseForm(owner) {
    setObjectName(name);
    setWindowTitle(caption);
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    THeadingStyle style;
    style.onBack = [this] {
        Timer1->stop();
        mStopped = true;
        close();
    };
    cfAddScreenHeading(this, caption, style);
    for (int i = 0; i < notes.size(); ++i) {
        QLabel* l = cfPlacedLabel(this, nullptr, notes[i], QRect(40, 70 + i * 28, 950, 26));
        l->setObjectName(QStringLiteral("lblNote") + QString::number(i + 1));
        l->setWordWrap(true);
    }
    cfPlacedLabel(this, nullptr, QStringLiteral("現在の状況"), QRect(40, 272, 300, 26));
    auto* box = cfPlaced<QGroupBox>(this, "grpCount", QRect(40, 300, 620, 240));
    frmCount = box;
    pnl_noData = cfPlacedLabel(this, "pnl_noData", QStringLiteral("ダウンロード対象はありません。"), QRect());
    pnl_noData->setAlignment(Qt::AlignCenter);
    pnl_noData->setAutoFillBackground(true);
    pnl_noData->setGeometry(40, 560, 620, 60);
    pnl_noData->setFrameShape(QFrame::Panel);
    pnl_noData->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &TfMarcQueueForm::Timer1Timer);
}

// Lines are stacked 38 pixels apart from y = 30, so the first three counters sit at 30, 68 and
// 106, in the order of the calls.
QLabel* TfMarcQueueForm::addCounter(const QString& caption, const char* name) {
    const int y = 30 + mCounters++ * 38;
    cfPlacedLabel(frmCount, nullptr, caption, QRect(24, y, 380, 30));
    QLabel* l = cfPlacedLabel(frmCount, name, counted(0), QRect(410, y, 190, 30));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QString TfMarcQueueForm::counted(int n) { return QString::number(n) + QStringLiteral("冊 "); }

void TfMarcQueueForm::pShowNoData(const QString& text) {
    QFont f = pnl_noData->font();
    f.setPointSize(20);
    pnl_noData->setFont(f);
    pnl_noData->setGeometry(frmCount->geometry().adjusted(1, 1, -1, -1));
    pnl_noData->setText(text);
    pnl_noData->show();
    pnl_noData->raise();
}

bool TfMarcQueueForm::running() const { return Timer1->isActive() || Read1Keyword_active; }

void TfMarcQueueForm::startQueue(const QString& iniKey) {
    const QString fast = cfIni_WR(QStringLiteral("Login"), iniKey, QString(), 1);
    // Only the length of the text counts: an empty value or "1" gives 3000 ms, a text of four or
    // more characters 300 ms.
    Timer1->setInterval(fast.size() < 4 ? 3000 : 300);
    Read1Keyword_active = false;
    mStopped = false;
    Timer1->start();
}

bool TfMarcQueueForm::pServiceAsked(bool setUp) {
    if (!setUp) cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91902"), mtInformation, mbOK, QString());
    return setUp;
}

void TfMarcQueueForm::Timer1Timer() {
    if (Read1Keyword_active) return;
    QApplication::processEvents();
    Read1Keyword_active = true;
    // Stopped for the length of the tick, so the interval runs from the end of one title to the
    // start of the next, however long the lookup takes.
    Timer1->stop();
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{Read1Keyword_active};
    // Stays false when tick() throws, so after the error box the queue rests until startQueue is
    // called again.
    bool goOn = false;
    try {
        goOn = tick();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    if (goOn && !mStopped) Timer1->start();
}

void TfMarcQueueForm::FormClose() {
    Timer1->stop();
    mStopped = true;
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

}  // namespace bokla
