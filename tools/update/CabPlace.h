#pragma once
// Update cabinets: their signature, their expansion into "BoklaV72" and the placement of the
// expanded files into the program folder by the packaged names. Every placement can be
// undone: what it replaced is kept in "BoklaV7Recover", what it added is remembered.
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace bokla::update {

// The folders of an update, under the program folder.
inline const QString kIncomingFolder = QStringLiteral("BoklaV71");
inline const QString kExpandFolder = QStringLiteral("BoklaV72");
inline const QString kRecoverFolder = QStringLiteral("BoklaV7Recover");
inline const QString kCabPrefix = QStringLiteral("BoklaV");

// Moving: the start-up program at logon; copying: the update tool.
enum class TPlaceMode { Move, Copy };

// Where one packaged file goes: a folder relative to the program folder ("" the folder
// itself) and the installed name; not placed when placed is false.
struct TPlaceTarget {
    bool placed = false;
    QString folder;
    QString name;
    bool uninstaller = false;  // always moved, never kept for recovery
    bool pendingSelf = false;  // the start-up program's own new version
    bool program = false;      // a program or a shared library: placed runnable
};
// ownProgram: the running start-up program's file name (moving placement only).
TPlaceTarget cfPlaceTarget(const QString& fileName, TPlaceMode mode, const QString& ownProgram = QString());

// A name inside a cabinet that stays inside the folder it is expanded into: relative, no
// "..", no drive, no empty part.
bool cfIsSafeEntryName(const QString& name);

// Raised by the expansion and the placement; what() is for the log, text() for the operator
// (or code, a message of kind I, when it has one).
class TUpdateError : public std::runtime_error {
public:
    TUpdateError(const std::string& why, const QString& text = QString(), const QString& code = QString())
        : std::runtime_error(why), mText(text), mCode(code) {}
    const QString& text() const { return mText; }
    const QString& code() const { return mCode; }
    // The files of a failed placement could not all be put back.
    bool restoreFailed = false;

private:
    QString mText;
    QString mCode;
};
// A message of kind I of the update tools, from the table when it can be read.
QString cfUpdateMessage(const QString& code);
// What the operator reads of an update error; fallback when it names nothing.
QString cfUpdateErrorText(const TUpdateError& e, const QString& fallback);

// Versions compared part by part as numbers, a missing part counting as 0: -1, 0 or 1.
int cfCompareVersions(const QString& a, const QString& b);
// Dot-separated decimal numbers, such as "7.1.0".
bool cfIsVersionText(const QString& version);
// The version a cabinet's name gives ("BoklaV7.1.6.cab": "7.1.6"); empty when it gives none.
QString cfCabNameVersion(const QString& cab);
// The version of an expanded cabinet: the version text of the BoklaDesk it carries, else the
// first line of its "BoklaVersion.txt"; empty when it has neither.
QString cfExpandedVersion(const QString& folder);
// The version text of the main program in the program folder; empty without one.
QString cfInstalledVersion(const QString& programFolder);
// The cabinet of the folder whose name gives the newest version; empty when there is none.
QString cfNewestCab(const QString& folder);

// The entry names of a cabinet, "/" between folders; throws when it is not a cabinet.
QStringList cfCabEntries(const QString& cab);
// Expands the whole cabinet into folder (which exists). A cabinet with an unsafe name is
// refused before anything is written; throws.
void cpExpandCab(const QString& cab, const QString& folder);
// The checks of a cabinet before anything of it is placed: the signature of the update
// signer pinned in the program folder (a cabinet that fails is deleted), the expansion into
// folder, and its signed version, which must equal expectedVersion (what its name or the
// update server said) and be newer than the installed one. Throws; returns the version.
QString cpCheckCab(const QString& programFolder, const QString& cab, const QString& folder,
                   const QString& expectedVersion);

// One placement run. Every file placed is recorded, in memory and in a journal in the
// recovery folder, so that rollback() puts the program folder back as it was: replaced
// files from the recovery folder, added files removed. A run cut off (the program killed,
// the power gone) is put back by the next placement before it starts.
class TPlacement {
public:
    TPlacement(const QString& programFolder, TPlaceMode mode, const QString& ownProgram = QString());
    // Places the files (not the folders) of source; throws at the first file that cannot
    // be placed, with "以下のファイルの展開に失敗しました。" and its name as text().
    void placeFolder(const QString& source);
    // False when a file could not be put back (the recovery folder then stays).
    bool rollback();
    // The placement stands: the recovery folder goes.
    void commit();
    // The start-up program's own name when its new version was left as a pending copy.
    QString programToStart() const { return mStart; }
    int placedCount() const { return int(mDone.size()); }

private:
    void placeOne(const QString& source, const QString& fileName);
    QString journalPath() const;
    struct Done {
        QString target;
        QString kept;  // its former content in the recovery folder; empty when it was new
        bool repeat;   // the path was placed before in this run
    };
    void journal(const Done& d);
    QString mProgram;
    QString mRecover;
    TPlaceMode mMode;
    QString mOwn;
    QString mStart;
    std::vector<Done> mDone;
};

// Puts back what a cut-off placement left (its journal in "BoklaV7Recover"); true when there
// was one and everything went back.
bool cfRecoverInterruptedPlacement(const QString& programFolder);
// The same at a program's start, before anything else and whatever version the folder now
// reports: the folder is the old version again. Left alone while an updater other than the
// caller (its mutex ownMutex) runs. 0 nothing to do, 1 put back, -1 not all.
int cpFinishInterruptedUpdate(const QString& programFolder, const QString& ownMutex = QString());
// The verup_log row of what cpFinishInterruptedUpdate did (none for 0).
void cpLogFinishedUpdate(int result);

// Told at each point of a placement: "start", "file" after each file (with the target's name
// and the count placed), "end" before the journal goes. Tests cut a placement off there.
inline std::function<void(const char* point, const QString& name, int placed)> gPlacementProbe;

// The whole update from a cabinet: (step 2) leftovers and a fresh "BoklaV72", (step 3) the
// checks of cpCheckCab with the version of the cabinet's name, (step 4) the placement of
// its files and of its cabinet-named folder. A failure puts every file back and throws.
// programToStart as TPlacement's; step is told each step as it begins.
void cpApplyCab(const QString& programFolder, const QString& cab, TPlaceMode mode,
                const QString& ownProgram = QString(), QString* programToStart = nullptr,
                const std::function<void(int)>& step = {});

}  // namespace bokla::update
