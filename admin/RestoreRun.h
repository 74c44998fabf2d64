#pragma once
// The restore run of the restore screen: a safety backup, the archive loaded into the work
// database through the checked restore, then one transaction on the live database that
// takes the copied rows, the schema upgrade, the pending data updates and the sync marks.
// A failure anywhere before that commit leaves the live database as it was.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace bokla {

class TfWaitMes;
namespace db {
class Connection;
class Query;
}

// Live work tables that the copy does not empty.
extern const QStringList kRestoreKeptWorkTables;
// Tables an older backup may lack: dropped (the schema upgrade makes them again) or emptied.
extern const QStringList kRestoreDroppedWhenMissing;
extern const QStringList kRestoreEmptiedWhenMissing;
// Whether a table of the work database is copied into the live database.
bool cfRestoreCopiesTable(const QString& table);

// The inter-library-loan restore mark of the library (m_library_yobi smallint_5, date_4).
bool cfSetIllRestoreLock(const QString& libId);
bool cfResetIllRestoreLock(const QString& libId, bool done);

// The inter-library-loan part of a restore, set by the inter-library-loan subsystem: true
// when the school's history was restored from the server. Unset: the restore stays due
// and the inter-library-loan screen runs it when it opens.
using TIllAfterRestore = std::function<bool(QWidget* owner, TfWaitMes* progress, const QString& libId)>;
extern TIllAfterRestore pfIllAfterRestore;

// Points of a run that a test may stop at: "load" (while the dump streams into the work
// database), "copy" (rows of a table sent to the live database), "commit" (everything done,
// the commit not yet sent).
extern std::function<void(const char* point)> pfRestoreRunWatch;

// The work database is emptied and filled by the restore and by the book-table import of
// every workstation. Whoever uses it holds this lock of the live database for the time;
// the constructor tries once and never waits.
class TWorkDataBaseLock {
public:
    explicit TWorkDataBaseLock(db::Connection& live);
    ~TWorkDataBaseLock();
    TWorkDataBaseLock(const TWorkDataBaseLock&) = delete;
    TWorkDataBaseLock& operator=(const TWorkDataBaseLock&) = delete;
    bool held() const { return mHeld; }

private:
    db::Connection& mConn;
    QString mName;
    bool mHeld = false;
};
// The refusal while another workstation uses the work database.
extern const QString kWorkDataBaseBusy;

class TRestoreRun {
public:
    TRestoreRun(QWidget* owner, TfWaitMes* progress);

    // Results: 1 done and go on, 0 cancelled, -1 failed; the stage has said why.
    int fExecuteBackup();
    int fExecuteRestore(const QString& archivePath);

    // The copy of the work database into the live one, inside the live transaction that
    // the caller opened: 1 done, -1 failed (the transaction rolled back, the message shown).
    int fCopyDbData();
    bool fRestoreDBVersionCheck(db::Query& qryFrom, db::Query& qryTo);
    // Raises on a database error.
    int fCopyAllTable(db::Query& qryFrom, db::Query& qryTo);
    // The one-time updates whose completion mark the restored data lacks; raises on an error.
    int fRestoreDataUpdate();
    // The work database emptied, made when missing.
    void pCreateTempDataBase(const QString& name);

    // Progress texts go here (the progress dialog by default); false: cancelled.
    std::function<bool(const QString& text)> onProgress;
    // The pause before each follow-up step, in milliseconds.
    static int pauseMs;

private:
    bool progress(const QString& text);
    void pause();
    void fail(const QString& text);
    QWidget* mOwner;
    TfWaitMes* mProgress;
    QString mLibId;
};

}  // namespace bokla
