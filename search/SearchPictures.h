#pragma once
// The search screens' banner and hand-over; their picture buttons come from the screen kit.
#include <QString>

#include "foundation/WidgetFwd.h"

namespace bokla {

// The banner of a search screen: the text at the right of its top line, large and bold.
QLabel* cfSearchBanner(QWidget* screen, const QString& text);
// Leaves the screen for another one: the main form opens the code once it has closed.
void cpSearchLeaveTo(QDialog* screen, int menu, int form);

}  // namespace bokla
