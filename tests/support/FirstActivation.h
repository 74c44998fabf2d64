#pragma once
// A screen that shows the progress dialog while it fills itself in its first activation,
// opened by its navigation code and run modally as the program does: once open it is the
// active window, and a key the window system delivers to the focused window reaches one
// of its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <memory>

#include "foundation/BaseForm.h"
#include "foundation/WaitMes.h"
#include "shell/Navigation.h"
#include "tests/search/SearchTest.h"
#include "tests/support/Typing.h"

namespace bokla::test {

namespace firstactivation {
// Counts the keys that reach a control of one window.
class KeysSeen : public QObject {
public:
    explicit KeysSeen(QWidget* window) : mWindow(window) {}
    int keys = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::KeyPress && w && mWindow && w->window() == mWindow) ++keys;
        return false;
    }

private:
    QPointer<QWidget> mWindow;
};

inline bool settle(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
}  // namespace firstactivation

// The program's one progress dialog is in place, as in the program.
inline void expectTakesKeysAfterFirstActivation(int code) {
    TfWaitMes wait;
    TfWaitMes* const before = fWaitMes;
    fWaitMes = &wait;
    std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    bool active = false, modal = false, typed = false;
    // The screen itself, not the progress dialog above it while it activates.
    whenModal<TfBaseForm>([&](TfBaseForm* s) {
        firstactivation::settle([&] { return s->blnActivated && !wait.isVisible(); }, 10000);
        // Whatever activation the window system still has to deliver is delivered.
        firstactivation::settle([&] { return QGuiApplication::focusWindow() == s->windowHandle(); }, 3000);
        active = QApplication::activeWindow() == s;
        modal = QApplication::activeModalWidget() == s;
        firstactivation::KeysSeen seen(s);
        qApp->installEventFilter(&seen);
        if (QWindow* w = QGuiApplication::focusWindow()) queueKey(w, Qt::Key_1, QStringLiteral("1"));
        typed = firstactivation::settle([&] { return seen.keys > 0; }, 3000);
        qApp->removeEventFilter(&seen);
        if (s->isVisible()) s->reject();
    });
    screen->exec();
    screen.reset();
    fWaitMes = before;
    EXPECT_TRUE(active);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(typed);
}

}  // namespace bokla::test
