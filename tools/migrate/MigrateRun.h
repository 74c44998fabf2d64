#pragma once
// A conversion run without its window: the older backup's dumps read into records, the
// work database rebuilt and written, the first adjustment pass, the copy into the live
// database, the final pass and the flag file; and the run of a newer (V6) backup.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "tools/migrate/V5Dump.h"
#include "tools/migrate/WorkDb.h"

namespace bokla {
class TfWaitMes;  // db::Connection comes with WorkDb.h
class TWorkDataBaseLock;
}

namespace bokla::migrate {

class TMigrateRun;

// One of the readers, in reading order.
struct TReaderDef {
    QString dump;
    QString caption;
    std::function<void(TMigrateRun&, const QStringList& lines)> read;  // empty: not built yet
};
const QList<TReaderDef>& cfReaderTable();
// The writers in writing order (caption, table, columns).
const QList<TWriterDef>& cfWriterTable();

// Where the run shows its progress (the progress form; nothing in tests).
struct TRunProgress {
    std::function<void(const QString& caption)> step;  // a step of the total bar
    std::function<void(int k, int n)> line;            // the line bar
};

class TMigrateRun {
public:
    TMigrateRun(db::Connection& live, db::Connection& work);
    ~TMigrateRun();

    // Options of the older backup's page: width -1 when the accession numbers stay as read.
    int mintAccnPlus = -1;
    QString accnFill;
    bool renumberLoanIds = false;
    TRunProgress progress;
    TfWaitMes* wait = nullptr;
    QString convZip;  // empty: the program folder's
    QString workDbName;

    // The library row's default label and call-number patterns (0: none named).
    int labelPatternCode = 0;
    int askmarcPatternCode = 0;

    // Records by target table (a map: a reader's array stays put while others grow).
    std::map<QString, TRecords> records;
    TRecords& rec(const QString& table) { return records[table]; }

    // Converted operators whose password the login keypad cannot type ("id　name"), for the
    // end of a run.
    QStringList untypeablePasswords;

    // Code widths of the current masters (master_mng), read by readAll.
    QHash<QString, int> codeWidth;
    // The code brought to its master's width; an empty code stays empty unless fillEmpty.
    QString widen(const QString& master, const QString& code, bool fillEmpty = false) const;
    QString fPadAccn(const QString& accn) const;
    static QString fNowText();
    // Codes met in this run; true when new (an empty code is never new).
    bool addCode(const QString& list, const QString& code);
    // Placeholder masters for codes their dump lacks (a "名称未定:" row).
    void fEnsureKindUser1(const QString& code);
    void fEnsureGrade(const QString& code);
    void fEnsureClass(const QString& code);
    void fEnsureSimple(const QString& table, const QString& code);  // estimate, recept, present, possess, loss
    void fEnsurePutplace(const QString& possess, const QString& place);

    // Reads every dump of the table of readers; false after a reported failure (E/00001
    // shown, error log row).
    bool readAll(const TV5Archive& archive);
    // The transfer: work database rebuilt, writers, width setting, passes, copy, flag file.
    // false after a reported failure; the live database changed only by a completed copy.
    bool fTransferData(const QList<TWriterDef>& writers = cfWriterTable());

    // The newer backup: its archive restored into the work database, passes, copy, schema
    // upgrade, flag file. false after a reported failure; the work database emptied either way.
    bool runV6(const QString& archivePath);

    // The server's lock on the work database for the rest of the run: a converter, a restore
    // or a book-table import on another PC holding it refuses this one (I/91710 shown, false).
    bool fTakeServerLock();
    // The steps of a final pass cut short, run again from the one it stopped at (with the
    // newer backup's schema upgrade after them); then the flag file. false after a reported
    // failure; true also when none was pending.
    bool fResumeFinalPass();

private:
    void fail(const std::exception& e);
    db::Connection& mLive;
    db::Connection& mWork;
    QHash<QString, QSet<QString>> mCodes;
    std::unique_ptr<TWorkDataBaseLock> mServerLock;
};

// The single run of this program: a second start, or a second click during a run, is refused.
bool cfTakeMigrateLock();

}  // namespace bokla::migrate
