#pragma once
// The adjustments after a conversion: the first pass on the work database before the copy,
// the final pass on the live database after it, and the user-id upper-casing the table
// writers call.
#include <QString>
#include <QStringList>
#include <functional>

namespace bokla {
class TfWaitMes;
namespace db {
class Connection;
class Query;
}  // namespace db
}  // namespace bokla

namespace bokla::migrate {

// 0 done; -999 m_library has no row (or, first pass, cannot be read); -601..-621 the
// failing step. The error text is set only when a step fails.
int cfFirstAdjustPass(db::Connection& con, TfWaitMes* wait, QString& errorText);
// 0 done; -999 m_library has no row; -701..-706 the failing step. source: 5 or 6. From
// firstStep on (1: all); every step may run again over its own result. While the database
// carries the mark of a final pass, the mark follows each step done and goes at the end.
int cfFinalAdjustPass(db::Connection& con, TfWaitMes* wait, QString& errorText, int source, int firstStep = 1);
// Before the copy: the publication-year sort keys of the work database's books, with the
// live database's eras, as the final pass makes them. The final pass then finds them right
// and leaves the live rows alone (an update of one goes through every index of the live
// table). A failure is only logged: the final pass writes them as ever.
void cpPresetPubyearSort(db::Connection& work, db::Connection& live);

// The mark of a final pass still to run on the live database: one row (source version, next
// step) that the copy writes together with the copied data, so a run cut short is known at
// the next start.
extern const char* const kFinalPassMarkTable;
// The mark's table, made when missing (it stays empty until a copy fills it).
void cpPrepareFinalPassMark(db::Connection& live);
// The step an unfinished final pass goes on from (0: none is pending) and its source version.
int cfPendingFinalPass(db::Connection& live, int& source);

// The step names of both passes, in order (the progress caption is "n/total name").
const QStringList& cfFirstPassStepNames();
const QStringList& cfFinalPassStepNames();

// kind 0 all, 1 rental, 2 reserve, 3 book_local: the rows changed, -1 after a database error.
int cfUpperUserIdRefs(db::Connection& con, const QString& libId, int kind);
// Users whose id differs from its upper case: one of each group (the newest) takes the
// upper-case id when no user has it. The groups handled, -1 after a database error.
int cfUpperUserIds(db::Connection& con, const QString& libId);

// After cfUpperUserIds: a loan's, reservation's, holding's or history row's user id that no user
// has any more follows its user to the upper-case id that user now has (the same mapping, so a
// reference never changes person). The rows changed, -1 after a database error.
// Only the tables named when some are (of rental, reserve, book_local, m_user_history).
int cfFollowUserIds(db::Connection& con, const QString& libId, const QStringList& only = {});

// The address the final pass writes into kyoiku_system_uri ([Migrate] "ProductSiteUri").
QString cfProductSiteUri();
// The old version's password of its server-administration operator ([Migrate]
// "ServerAdminPassword", digits, default "99") and the digit appended to it until no operator
// has it ([Migrate] "ServerAdminPasswordFiller", default "9").
QString cfServerAdminDefaultPassword();
// A converted password with its letters "A" and "B" made the digits "0" and "1".
QString cfPasswdDigits(const QString& passwd);
QChar cfServerAdminPasswordFiller();

// A step of a pass, as the tests see it: the library, the connection and the error text.
struct TAdjustContext {
    db::Connection& con;
    QString libId;
    QString licenseKey;
    QString delstr;
    int source = 5;
    int serverAdminId = 99;  // handed from step 4 to step 7 of the first pass
    TfWaitMes* wait = nullptr;
    QString caption;  // "n/total name" of the running step, for a step's own progress
};
using TAdjustStep = std::function<void(TAdjustContext&)>;
// Test seam: a step replaced by another (pass 1 or 2, step number from 1); empty restores.
void cpReplaceAdjustStep(int pass, int step, TAdjustStep replacement);

}  // namespace bokla::migrate
