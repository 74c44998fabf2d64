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
};
// ownProgram: the running start-up program's file name (moving placement only).
TPlaceTarget cfPlaceTarget(const QString& fileName, TPlaceMode mode, const QString& ownProgram = QString());

// A name inside a cabinet that stays inside the folder it is expanded into: relative, no
// "..", no drive, no empty part.
bool cfIsSafeEntryName(const QString& name);

// Raised by the expansion and the placement; what() is for the log, text() for the operator.
class TUpdateError : public std::runtime_error {
public:
    TUpdateError(const std::string& why, const QString& text = QString()) : std::runtime_error(why), mText(text) {}
    const QString& text() const { return mText; }
    // The files of a failed placement could not all be put back.
    bool restoreFailed = false;

private:
    QString mText;
};

// The entry names of a cabinet, "/" between folders; throws when it is not a cabinet.
QStringList cfCabEntries(const QString& cab);
// Expands the whole cabinet into folder (which exists). A cabinet with an unsafe name is
// refused before anything is written; throws.
void cpExpandCab(const QString& cab, const QString& folder);
// True when the cabinet carries the vendor's signature, checked against the chain kept with
// the installation; report gets the checker's words.
bool cfVerifyCab(const QString& cab, QString* report = nullptr);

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

// The whole update from a cabinet: (step 2) leftovers and a fresh "BoklaV72", (step 3) the
// signature (a cabinet that fails is deleted) and the expansion, (step 4) the placement of
// its files and of its cabinet-named folder. A failure puts every file back and throws.
// programToStart as TPlacement's; step is told each step as it begins.
void cpApplyCab(const QString& programFolder, const QString& cab, TPlaceMode mode, const QString& ownProgram = QString(),
                QString* programToStart = nullptr, const std::function<void(int)>& step = {});

}  // namespace bokla::update
