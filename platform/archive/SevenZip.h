#pragma once
// The console archiver "7zz", run as a process with an argument vector.
#include <QString>
#include <QStringList>

#include "platform/archive/Limits.h"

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

// What the archiver's technical listing of an archive ("l -ba -slt") lets an extraction into
// the folder out write: every entry's "Path" safe (no absolute path, no ".."), the entries'
// count and declared "Size"s within the caps. flat: the "e" command, which unpacks every
// entry by its file name alone.
struct TSevenZipListing {
    enum Verdict { Fits, Unsafe, OverLimits } verdict = Fits;
    QString unsafePath;  // the first refused path (Unsafe)
    QStringList files;   // absolute paths the listed entries unpack to (Fits)
};
// The same check a line at a time, so that the listing of an archive of millions of entries
// is stopped at the first entry past the caps and never held whole.
class TSevenZipListingCheck {
public:
    TSevenZipListingCheck(bool flat, const QString& out, const TArchiveLimits& limits);
    // One line of the listing, without its line break; false once the verdict is not Fits.
    bool line(QStringView l);
    // A line longer than any real listing line (a name is at most a path's length): refused.
    bool tooLong() { return refuse(TSevenZipListing::OverLimits); }
    // The verdict after the last line.
    const TSevenZipListing& finish();

private:
    bool entry(qint64 declared);
    bool refuse(TSevenZipListing::Verdict v, const QString& path = QString());
    bool mFlat;
    QString mOut;
    TUnpackBudget mBudget;
    QString mPath;  // the entry whose size line has not come yet
    TSevenZipListing mResult;
};
TSevenZipListing checkSevenZipListing(const QString& listing, bool flat, const QString& out,
                                      const TArchiveLimits& limits);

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
