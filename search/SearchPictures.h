#pragma once
// The picture buttons of the search screens: a picture of an image set of the installation
// and its pressed twin, shown while the button is held down.
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace bokla {

// A flat picture button named name; caption stands in while the picture file is missing.
// pressed: the pressed picture's file, empty for the picture's name + "_oshi".
QPushButton* cfSearchPictureButton(QWidget* parent, const char* name, int imageSet, const QString& file,
                                   const QString& caption, const QString& pressed = QString());
// Shows the picture (up) or the pressed one (down).
void cpShowSearchPicture(QPushButton* button, bool down);
// The banner of a search screen: the text at the right of its top line, large and bold.
QLabel* cfSearchBanner(QWidget* screen, const QString& text);
// Leaves the screen for another one: the main form opens the code once it has closed.
void cpSearchLeaveTo(QDialog* screen, int menu, int form);

// The pressed twin of a picture file: "i7_maenope-ji.gif" -> "i7_maenope-ji_oshi.gif".
QString cfPressedPicture(const QString& file);

}  // namespace bokla
