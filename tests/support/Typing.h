#pragma once
// Keys as a keyboard or a barcode scanner sends them: through the window system's queue,
// so a wait that leaves user input aside leaves them for later, as on a real desktop.
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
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

// The librarian puts the cursor in the field, then the scanner types the code and Enter.
inline void scanInto(QLineEdit* field, const QString& code) {
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace bokla::test
