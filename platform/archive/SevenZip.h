#pragma once
// The console archiver "7zz", run as a process with an argument vector.
#include <QString>
#include <QStringList>

namespace bokla::archive {

struct SevenZipResult {
    bool started = false;
    int exitCode = -1;
    QString message;  // what the archiver wrote; a wrong password adds "Password Error"
};

// The archiver program: [Archive] "SevenZip" of the settings file, default "7zz".
QString sevenZipProgram();

// Runs the archiver. A password never goes on the command line: it is answered on the
// archiver's prompt through its standard input ("a" gets "-p" so that it asks for one).
// Names after "--" are never read as switches. Extraction ("x", "e") first lists the archive and refuses entries with absolute paths
// or "..".
SevenZipResult runSevenZip(const QStringList& args, const QString& password, const QString& workDir = QString());

// Splits a command line of the console archiver's form: blanks separate, double quotes
// group, a doubled double quote inside quotes is one double quote.
QStringList splitCommandLine(const QString& line);

// The same, each token marked when it began with a double quote: a quoted token is a
// name, whatever its text ("-sdel" included), never a switch.
struct CommandToken {
    QString text;
    bool quoted = false;
};
QList<CommandToken> splitCommandTokens(const QString& line);

}  // namespace bokla::archive
