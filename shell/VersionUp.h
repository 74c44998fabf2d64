#pragma once
// The schema upgrade: brings a database made or restored by an earlier version up to
// the tables, columns, indexes and rows this program expects. Safe to run any number
// of times; each step commits on its own, so a failed run resumes where it stopped.
#include <QString>
#include <functional>

namespace bokla {

namespace db {
class Query;
}

// A table of that (lower-cased) name in schema public. Never raises: false on an error.
bool cfCheckTableExists(db::Query& query, const QString& table);
// A column of that table of schema public (names lower-cased). Never raises.
bool cfCheckColumnExists(db::Query& query, const QString& table, const QString& column);
// ALTER TABLE ... ADD COLUMN, then the follow-up statement when given. False at the
// first error (a failed ALTER skips the follow-up); never raises.
bool cfAddColumn(db::Query& query, const QString& table, const QString& column, const QString& type,
                 const QString& followUp);

// The steps on pconMain for the library pstrLibCode. A database error ends the
// run and passes on; the steps committed before it stay.
void cpDataBaseVersionUp();

// Number of steps; a test seam called after each step's work, before its commit.
constexpr int kVersionUpSteps = 19;
extern std::function<void(int step)> pfVersionUpStepDone;

// The function of the trigger that stores an empty loss_id of book_local as NULL; a restore
// drops it with the tables, as the dump brings it again.
extern const char* const kNotWithdrawnFunction;

// The marker row (verup_log) that shows the discount reset of "setup/ver.reg" was done.
extern const char* const kDiscountResetMarker;

}  // namespace bokla
