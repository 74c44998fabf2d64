// The main application's program block.
#include <QApplication>
#include <QFont>
#include <QLocale>

#include "foundation/WaitMes.h"
#include "shell/Main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bokla"));
    // Dates are written "yyyy/MM/dd" everywhere through the foundation's date helpers;
    // the C locale keeps numbers and dates free of the desktop's settings.
    QLocale::setDefault(QLocale::c());
    // The screens name the Windows fonts; the IPA fonts stand in for them.
    QFont::insertSubstitution(QStringLiteral("MS UI Gothic"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("IPAGothic"));

    bokla::TfMain mainForm;
    bokla::TfWaitMes waitMes;
    bokla::fWaitMes = &waitMes;
    QObject::connect(&mainForm, &bokla::TfMain::startupFinished, &app, [](bool) {});
    mainForm.show();
    const int rc = app.exec();
    bokla::fWaitMes = nullptr;
    return rc;
}
