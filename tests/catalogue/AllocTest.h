#pragma once
// The allocation dialogs' tests: dialogs driven as their caller opens them (exec, steps run
// inside the modal loop), typing, clicks on grid cells, rows of the MARC database.
#include <QApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "tests/catalogue/CatalogueTest.h"
#include "tests/shell/ShellTest.h"
#include "tests/support/Typing.h"

namespace bokla::test {

template <class T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Typed into the field after it took the focus.
inline void typeInField(QWidget* w, const QString& text) {
    w->setFocus();
    typeInto(w, text);
}

// A button pressed from the keyboard: focus, then the space bar.
inline void press(QWidget* dialog, const char* button) {
    auto* b = child<QPushButton>(dialog, button);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
}

inline QPoint cellPoint(QTableWidget* g, int row, int column) {
    return g->visualItemRect(g->item(row, column)).center();
}
inline void clickCell(QTableWidget* g, int row, int column) {
    g->scrollToItem(g->item(row, column));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, row, column));
}
// A double click as the window system sends it: press, release, the double-click event
// (a second press), release.
inline void doubleClickCell(QTableWidget* g, int row, int column) {
    g->scrollToItem(g->item(row, column));
    QWidget* vp = g->viewport();
    const QPoint p = cellPoint(g, row, column);
    QTest::mousePress(vp, Qt::LeftButton, {}, p);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dbl);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, p);
}
// The next action in the dialog's own event loop, once the present step has returned (for
// actions that open a further modal dialog).
template <class F>
void later(QObject* context, F f) {
    QMetaObject::invokeMethod(context, f, Qt::QueuedConnection);
}

// The driver's steps did not close the dialog: it is closed so that the run goes on, and
// the test fails.
class HangGuard {
public:
    explicit HangGuard(QDialog& d) {
        mTimer.setSingleShot(true);
        QObject::connect(&mTimer, &QTimer::timeout, &d, [&d] {
            ADD_FAILURE() << "the dialog was still open: " << d.metaObject()->className();
            for (QWidget* w = QApplication::activeModalWidget(); w && w != &d; w = QApplication::activeModalWidget())
                static_cast<QDialog*>(w)->reject();
            d.reject();
        });
        mTimer.start(60000);
    }

private:
    QTimer mTimer;
};

// exec() as the caller calls it, closed by the guard when the steps leave it open.
inline int execGuarded(QDialog& d) {
    HangGuard guard(d);
    return d.exec();
}

inline QStringList column(QTableWidget* g, int c) {
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << (g->item(r, c) ? g->item(r, c)->text() : QString());
    return out;
}

}  // namespace bokla::test
