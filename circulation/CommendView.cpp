/*
 * Shows a fixed-size award window that places itself and closes by timer. cfShowCommend stores the
 * texts, picture path, time and position in the window's public fields before show(), because
 * showEvent reads them once, at the first showing. The window deletes itself on closing, so the
 * returned pointer is good only until then.
 */
#include "circulation/CommendView.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "foundation/BaseForm.h"

namespace bokla {

TfCommendView::TfCommendView(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fCommendView"));
    setWindowTitle(QStringLiteral("貸出表彰"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(592, 398);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, cfWinColor(0xCBD9DF));
    setPalette(pal);
    imgSample = new QLabel(this);
    imgSample->setObjectName(QStringLiteral("imgSample"));
    imgSample->setGeometry(rect());
    imgSample->setScaledContents(true);
    imgSample->hide();
    const int y[3] = {120, 180, 240};
    QLabel** labels[3] = {&lblMsg1, &lblMsg2, &lblMsg3};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = new QLabel(this);
        (*labels[i])->setObjectName(QStringLiteral("lblMsg%1").arg(i + 1));
        (*labels[i])->setGeometry(40, y[i], 512, 50);
        (*labels[i])->setAlignment(Qt::AlignCenter);
        QFont f = (*labels[i])->font();
        f.setPointSize(24);
        (*labels[i])->setFont(f);
    }
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QDialog::close);
}

void TfCommendView::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A second show after a hide returns here, so it neither moves the window nor restarts the
    // timer.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    move(fmleft, fmTop);
    Timer1->start(pintTimer);
    lblMsg1->setText(pstrMsg1);
    lblMsg2->setText(pstrMsg2);
    lblMsg3->setText(pstrMsg3);
    QPixmap pm;
    // A blank path, a missing file or an unreadable picture leaves imgSample hidden, and the three
    // lines stand on the plain background.
    if (!pstrFileName.trimmed().isEmpty() && QFileInfo::exists(pstrFileName) && pm.load(pstrFileName)) {
        imgSample->setPixmap(pm);
        imgSample->show();
        imgSample->lower();
    }
}

TfCommendView* cfShowCommend(QWidget* screen, const QString& file, const QString& msg1, const QString& msg2,
                             const QString& msg3, int timeMs) {
    if (timeMs <= 0) return nullptr;
    auto* w = new TfCommendView(screen);
    w->pstrFileName = file;
    w->pstrMsg1 = msg1;
    w->pstrMsg2 = msg2;
    w->pstrMsg3 = msg3;
    w->pintTimer = timeMs;
    QWidget* top = screen ? screen->window() : nullptr;
    // When the screen's window has a parent, the parent's window gives the corner: with it at 100,
    // 50 the award opens at 100, 50.
    if (top && top->parentWidget()) top = top->parentWidget()->window();
    if (top) {
        w->fmTop = top->y();
        w->fmleft = top->x();
    }
    w->show();
    return w;
}

}  // namespace bokla
