#include "shell/DateWarning.h"

namespace bokla {

bool cfCheckSystemDate(QWidget*) { return true; }
void cpSetSaveDateTime() {}

}  // namespace bokla
