/*
 * Tells whether a window can be opened and whether the running application is able to show one,
 * and makes the core application for programs started without a display.
 */
#include "foundation/NoDisplay.h"

#include <QApplication>
#include <QLocale>

namespace bokla {

bool cfDisplayAvailable() {
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(v)) return true;
    return false;
}

// Also true before an application exists, since the cast of a null instance gives null.
bool cfNoDisplay() { return !qobject_cast<QApplication*>(QCoreApplication::instance()); }

std::unique_ptr<QCoreApplication> cfMakeCoreApplication(int& argc, char** argv) {
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bokla"));
    QLocale::setDefault(QLocale::c());
    return app;
}

}  // namespace bokla
