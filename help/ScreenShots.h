#pragma once
// Pictures of the screens for their manual pages, drawn offscreen on the installation's
// database.
#include <QHash>
#include <QImage>
#include <QString>
#include <memory>

class QDialog;

namespace bokla::help {

// What a screen shows in its heading: the title label (lblTitle), else the window title.
QString cfScreenCaption(const QDialog* screen);

// A registered screen opened as the menu opens it: created and shown (a screen builds its
// controls at its first showing) and its posted start work done; a dialog it opens on its
// own meanwhile is closed again. Null when the code opens nothing.
std::unique_ptr<QDialog> cfOpenScreen(int code);

// The shown screen drawn at its own size. A picture that holds (nearly) one colour only is
// no picture: null then.
QImage cfDrawScreen(QDialog* screen);

// The page name (form name without its leading "f") -> picture, of every registered
// screen with a help button. Message boxes the screens raise meanwhile are answered with
// their default and not shown.
QHash<QString, QImage> cfDrawRegisteredScreens();

// The dialogs with a help button that screens open on a record (the record and holding
// editors, the record detail), drawn on the first copy of the collection; empty without one.
QHash<QString, QImage> cfDrawRecordDialogs();

}  // namespace bokla::help
