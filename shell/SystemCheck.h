#pragma once
// Start-up checks: single instance, database server, database naming, school set-up;
// the connection tests that other units use too.
#include <QString>
#include <functional>

class QWidget;

namespace bokla {

// > 0 when the program may start; 0 or less when it must close (the user was told why).
int cfSystemCheck(QWidget* owner);
// True in a centre-server installation.
bool ProgramIsCenterServer();

bool cfDataBaseCheck(QWidget* owner = nullptr);
// 1 ok, 0 stop, -1 the server did not answer.
int cfDataBaseServerCheck(QWidget* owner, QString& server);
// 1 ok, 0 cancelled, -1 three failures.
int cfConnectTest3(const QString& server);
// 30 seconds in steps of 100 ms unless the progress dialog is cancelled; false when cancelled.
bool cfRetryWait();
void cpMoveSoundFiles(const QString& sourceFolder, const QString& destFolder);

// The clock of the retry waits: sleeps the given milliseconds. Tests put a fake in.
using TRetrySleep = std::function<void(int ms)>;
void cpSetRetrySleep(TRetrySleep sleep);

// An information box with an OK button over the owner (texts of the start-up checks).
void cpStartupInfo(QWidget* owner, const QString& text);
// The start-up dialogs on their first activation: the form style, centred on the screen.
void cpStartupDialogStyle(QWidget* dialog);

// Connection tests.
bool cfServerAndDBConnectTest(const QString& server, QString& code);
bool cfServerAndDBConnectTest2();
bool cfServerConnecTest(const QString& server);
bool cfDataBaseConnectTest(const QString& server);
QString cfGetIPAdress(const QString& name);
QString cfGetHostName(const QString& address);

}  // namespace bokla
