#pragma once
// Keys as a keyboard or a barcode scanner sends them: through the window system's queue,
// so a wait that leaves user input aside leaves them for later, as on a real desktop.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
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

// Characters as key presses with their text (Japanese too), sent to the widget at once.
inline void sendChars(QWidget* w, const QString& text) {
    for (QChar c : text) {
        const int k = c.unicode() < 128 ? QChar(c).toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

}  // namespace bokla::test
