#pragma once
// Start-up checks: single instance, database server, database naming, school set-up;
// the connection tests that other units use too.
#include <QString>
#include <QtGlobal>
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
// Logins the server turns away for good: trying again does not help.
enum class TLoginRefusal { None, NotAllowed, Certificate };
// 1 ok, 0 cancelled, -1 three failures, or one refusal (told through refusal when given).
int cfConnectTest3(const QString& server, TLoginRefusal* refusal = nullptr);
// 30 seconds in steps of 100 ms unless the progress dialog is cancelled; false when cancelled.
bool cfRetryWait();
void cpMoveSoundFiles(const QString& sourceFolder, const QString& destFolder);

// The clock of the retry waits: sleeps the given milliseconds. Tests put a fake in; with
// only a sleep the clock is the sum of the sleeps.
using TRetrySleep = std::function<void(int ms)>;
void cpSetRetrySleep(TRetrySleep sleep);
// A clock of milliseconds and its sleep (both null: the real ones).
void cpSetRetryClock(std::function<qint64()> now, TRetrySleep sleep);

// An information box with an OK button over the owner (texts of the start-up checks).
void cpStartupInfo(QWidget* owner, const QString& text);
// The start-up dialogs on their first activation: the form style, centred on the screen.
void cpStartupDialogStyle(QWidget* dialog);

// A connection test runs on a worker thread, so the screens keep answering while a server
// that accepts and never replies holds it; the caller waits at most the probe bound.
struct TServerProbe {
    bool resolved = false;   // the name resolved (or is empty: this computer)
    bool connected = false;  // the database "tosho" of the server opened
    bool normalVer = false;  // no database "tosho999" on the server
    TLoginRefusal refusal = TLoginRefusal::None;
    QString reason;  // the driver's words, for the error log
};
// Whether the driver's message of a failed login is a refusal by the server's rules (this
// PC, this role) or a server certificate that is not the one installed.
TLoginRefusal cfLoginRefusal(const QString& reason);
// The message code of a refusal ("90061" this PC is not allowed, "90062" the server's
// certificate; empty: none), and the text of such a code (empty for any other code).
QString cfLoginRefusalCode(TLoginRefusal refusal);
QString cfLoginRefusalText(const QString& code);
// Off the UI thread: reads and writes no globals.
// A role that may not open that database (a centre school's own) looks for the marker
// through adminConnectionString (the database "postgres") instead.
TServerProbe cfRunServerProbe(const QString& server, const QString& connectionString, const QString& marker,
                              const QString& adminConnectionString = QString());
// Probes the server while processing events; a probe that outlasts the bound failed.
TServerProbe cfProbeServer(const QString& server);
// The bound of one connection test in ms (0: the default of 3 seconds). Tests shorten it.
void cpSetProbeBound(int ms);
int cfProbeBound();

// Connection tests.
bool cfServerAndDBConnectTest(const QString& server, QString& code);
bool cfServerAndDBConnectTest2();
bool cfServerConnecTest(const QString& server);
bool cfDataBaseConnectTest(const QString& server);
QString cfGetIPAdress(const QString& name);
QString cfGetHostName(const QString& address);

}  // namespace bokla
