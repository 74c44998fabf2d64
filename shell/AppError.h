#pragma once
// The application-wide handler of errors that no screen caught.
#include <QApplication>
#include <exception>

class QAbstractItemView;
class QModelIndex;

namespace bokla {

// An exception that leaves an event handler or slot ends in pAppException; Qt gives no
// other portable place to catch it than the application's notify().
class TBoklaApplication : public QApplication {
    Q_OBJECT
public:
    // Names the application "Bokla" and sets the Japanese locale (numbers without group
    // separators) for every program of the system.
    TBoklaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
    // The message loop; the lost-connection exit ends it.
    int run();
    bool running() const { return mRunning; }

private:
    bool mRunning = false;
};

// Qt's own texts (file, print and save dialogs, standard buttons) in Japanese: Qt's
// translations of the system (Debian's qt6-translations-l10n), else a "translations"
// folder of the program. False when none was found. Called by TBoklaApplication.
bool cpLoadQtTranslations();
// What a list of Qt's file dialog shows as a file's modified time: "yyyy/MM/dd HH:mm", as the
// program writes dates (the application sets it on every file dialog it shows).
QString cfFileDialogDate(const QAbstractItemView* view, const QModelIndex& index);

// Duplicate key: message I/00179. Lost connection: its message, then the program ends.
// Anything else: written to syserr_log and shown; the program goes on.
void pAppException(QObject* sender, const std::exception& error);
// The program is ending after a lost connection.
bool cfAppTerminating();
// Ends the program in order: the main form's close sequence, then the message loop.
void cpAppTerminate();
// Forgets an ending that did not end the process (a test run goes on).
void cpAppTerminateReset();

}  // namespace bokla
