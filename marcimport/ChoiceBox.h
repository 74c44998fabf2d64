#pragma once
// A titled box of radio buttons side by side, as the import screens offer their format choices.
#include <QRect>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QWidget;

namespace bokla {

// The buttons are named name + index, stand at x0, x0 + step … on one row and take the ids 0, 1 …
// of group, made here and owned by form.
QGroupBox* cfChoiceBox(QWidget* parent, QWidget* form, QButtonGroup*& group, const char* name, const QString& title,
                       const QStringList& items, const QRect& r, int x0, int step);

}  // namespace bokla
