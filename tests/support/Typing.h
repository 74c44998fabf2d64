#pragma once
// Keys as a keyboard or a barcode scanner sends them: through the window system's queue,
// so a wait that leaves user input aside leaves them for later, as on a real desktop.
#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace bokla::test {

inline void queueKey(QWindow* window, int key, const QString& text = QString(),
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, mods, text);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, mods, text);
}

// A scan: the characters (ASCII letters and digits), then Enter.
inline void queueScan(QWindow* window, const QString& code) {
    for (QChar c : code) queueKey(window, c.toUpper().unicode(), QString(c));
    queueKey(window, Qt::Key_Return, QStringLiteral("\r"));
}

// Typed text: ASCII by keys, anything else as the input method's committed text.
inline void typeInto(QWidget* w, const QString& text) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(w, text);
        return;
    }
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

}  // namespace bokla::test
