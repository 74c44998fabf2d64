#pragma once
// Programs that cron or an autostart entry starts need no window for their work: where there
// is no display they run on a core application, and a message box they would show goes to
// the error log instead.
#include <QCoreApplication>
#include <memory>

namespace bokla {

// Qt can open a window here: a platform is named (QT_QPA_PLATFORM) or a display is there
// (DISPLAY, WAYLAND_DISPLAY).
bool cfDisplayAvailable();
// The running application shows no window (no QApplication).
bool cfNoDisplay();
// The core application of a program started without a display, named and set as the
// system's programs are (the C locale).
std::unique_ptr<QCoreApplication> cfMakeCoreApplication(int& argc, char** argv);

}  // namespace bokla
