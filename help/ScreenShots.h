#pragma once
// Pictures of the screens for their manual pages, drawn offscreen on the installation's
// database.
#include <QHash>
#include <QImage>
#include <QString>

class QDialog;

namespace bokla::help {

// Every screen the subsystems register, by navigation code.
void cpRegisterAllScreens();

// What a screen shows in its heading: the title label (lblTitle), else the window title.
QString cfScreenCaption(const QDialog* screen);

// The screen drawn at its own size, after its first showing. A picture that holds
// (nearly) one colour only is no picture: null then.
QImage cfDrawScreen(QDialog* screen);

// The page name (form name without its leading "f") -> picture, of every registered
// screen with a help button. Message boxes the screens raise meanwhile are answered with
// their default and not shown.
QHash<QString, QImage> cfDrawRegisteredScreens();

}  // namespace bokla::help
