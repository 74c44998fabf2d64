#pragma once
// Window style of the screens and the system fonts, filled once by the main form.
#include <QString>

class QObject;

namespace bokla {

struct TWindowVar {
    int WindowT = 0;
    int WindowL = 0;
    int WindowH = 768;
    int WindowW = 1024;
    unsigned WindowC = 0xCBD9DF;  // $BBGGRR
    QString WindowFn = QStringLiteral("MS UI Gothic");
    int WindowFs = 10;
    int WindowPo = 1;
    int WinBdStyle = 0;  // 0 none, 3 dialog
    QObject* WinOwner = nullptr;
};
extern TWindowVar precWindowVar;
extern QString pstrSystemCFontName;
extern QString pstrSystemTxFontName;

}  // namespace bokla
