// The installer start of an update medium: starts the update tool beside it elevated.
#include <QApplication>
#include <QLocale>

#include "shell/VersionUpWarning.h"
#include "tools/update/Wake.h"

BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("インストーラ起動"));
    QLocale::setDefault(QLocale::c());
    bokla::update::TfWakeup form;
    form.exec();
    return form.patcherExit == -1 ? 1 : form.patcherExit;
}
