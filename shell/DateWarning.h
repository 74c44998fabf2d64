#pragma once
class QWidget;

namespace bokla {

// The machine-date check at start-up: false when the user chose not to start.
bool cfCheckSystemDate(QWidget* owner);
// Saves the run time at close.
void cpSetSaveDateTime();

}  // namespace bokla
