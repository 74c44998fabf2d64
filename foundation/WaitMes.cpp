#include "foundation/WaitMes.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace bokla {

TfWaitMes* fWaitMes = nullptr;

TfWaitMes::TfWaitMes(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fWaitMes"));
    setWindowTitle(QStringLiteral("Bokla <処理中...>"));
    // Single border, no title-bar buttons: the user ends the work only by the cancel button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(463, 332);
    // Shown without a loop of its own, but no other window takes keys or clicks while the
    // work runs: pSetCount lets only the cancel button act, never a screen's handler.
    setWindowModality(Qt::ApplicationModal);
    auto* lay = new QVBoxLayout(this);
    Mes = new QLabel(QStringLiteral("ただいま検索中です。"), this);
    Mes->setObjectName(QStringLiteral("Mes"));
    Mes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Mes->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    HitRec = new QLabel(this);
    HitRec->setObjectName(QStringLiteral("HitRec"));
    Label1 = new QLabel(QStringLiteral("しばらくお待ちください..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    pnlCancelBase = new QFrame(this);
    pnlCancelBase->setObjectName(QStringLiteral("pnlCancelBase"));
    auto* cl = new QHBoxLayout(pnlCancelBase);
    BitBtn1 = new QPushButton(QStringLiteral("中 止"), pnlCancelBase);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    cl->addStretch();
    cl->addWidget(BitBtn1);
    cl->addStretch();
    lay->addStretch();
    lay->addWidget(Mes);
    lay->addWidget(HitRec);
    lay->addWidget(Label1);
    lay->addStretch();
    lay->addWidget(pnlCancelBase);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { LoopFlg = false; });
}

void TfWaitMes::pStart(QWidget* form, const QString& task, bool cancellable) {
    TfWaitMes* self = fWaitMes ? fWaitMes : this;
    if (self != this) {
        self->pStart(form, task, cancellable);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(QStringLiteral("Bokla <") + (form ? form->windowTitle() : QString()) + QLatin1Char(' ') + task +
                   QStringLiteral(" ...>"));
    pnlCancelBase->setVisible(cancellable);
    Mes->setText(QStringLiteral("ただいま") + task + QStringLiteral("です。"));
    HitRec->clear();
    // Above the form without belonging to it: screens come and go, the dialog stays.
    mOver = form ? form->window() : nullptr;
    if (form && form->window()) {
        winId();
        form->window()->winId();
        if (windowHandle()) windowHandle()->setTransientParent(form->window()->windowHandle());
    }
    // Armed before it shows: a cancel clicked while the first events are processed stays.
    LoopFlg = true;
    show();
    raise();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString cfWaitMesCountText(int current, int total, const QString& label) {
    const QLocale en(QLocale::English);
    if (total != 0) return label + QStringLiteral("：") + en.toString(current) + QLatin1Char('/') + en.toString(total);
    return label + QStringLiteral("：") + en.toString(current) + QStringLiteral("件");
}

void TfWaitMes::pSetCount(int current, int total, const QString& label) {
    TfWaitMes* self = fWaitMes ? fWaitMes : this;
    self->HitRec->setText(cfWaitMesCountText(current, total, label));
    self->HitRec->repaint();
    QCoreApplication::processEvents();
}

void TfWaitMes::pEnd() {
    TfWaitMes* self = fWaitMes ? fWaitMes : this;
    self->hide();
    self->pGiveBackActivation();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TfWaitMes::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    LoopFlg = true;
}

void TfWaitMes::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    const QWidget* top = QApplication::activeModalWidget();
    if (e->type() != QEvent::ActivationChange) return;
    if (!isActiveWindow() && isVisible() && (!top || top == this)) activateWindow();
    // A window system's activation of the dialog can arrive after the dialog is hidden
    // again (a short wait in a screen's first activation): the hidden dialog would then
    // keep the keys, and the screen under it would take none.
    else if (isActiveWindow() && !isVisible())
        pGiveBackActivation();
}

void TfWaitMes::pGiveBackActivation() {
    if (isVisible()) return;
    const bool holdsFocus = QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == windowHandle();
    if (!holdsFocus && QApplication::activeWindow() != this) return;
    // After the event that made the hidden dialog active: its window is not replaced
    // while the window system still delivers to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) return;
            QWidget* to = QApplication::activeModalWidget();
            if (!to || to == this) to = mOver;
            // The window system keeps sending keys to the window it last focused in the
            // program, even a hidden one: a new window for the dialog ends that, and the
            // keys go to the window the user sees focused.
            if (windowHandle() && QGuiApplication::focusWindow() == windowHandle()) destroy(true, true);
            if (to && to->isVisible() && to != this) to->activateWindow();
        },
        Qt::QueuedConnection);
}

TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace bokla
