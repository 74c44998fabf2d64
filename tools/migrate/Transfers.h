#pragma once
// The per-table readers (old dump lines into records) and the column lists of the writers.
#include <QStringList>

#include "tools/migrate/WorkDb.h"

namespace bokla::migrate {

class TMigrateRun;

// The writer of a work table (columns empty: not built yet).
TWriterDef cfWriterDef(const QString& table);

// Grades, classes, user groups and users with their previous-year history.
void readM14Authuser(TMigrateRun& run, const QStringList& lines);
void readM01Grade(TMigrateRun& run, const QStringList& lines);
void readM02Class(TMigrateRun& run, const QStringList& lines);
void readM22User(TMigrateRun& run, const QStringList& lines);
// A class name without the "組" the old version kept in it (the screens add their own).
QString cfClassName(const QString& oldName);

// Funding sources, suppliers, donors, storage places, shelf locations, author roles and
// withdrawal reasons.
void readM03Resource(TMigrateRun& run, const QStringList& lines);
void readM04Receive(TMigrateRun& run, const QStringList& lines);
void readM37Present(TMigrateRun& run, const QStringList& lines);
void readM05Location(TMigrateRun& run, const QStringList& lines);
void readM31Bookshelf(TMigrateRun& run, const QStringList& lines);
void readM36Writerdiv(TMigrateRun& run, const QStringList& lines);
void readM06Cause(TMigrateRun& run, const QStringList& lines);

// Loans (with their returns merged) and reservations.
void readD01Lend(TMigrateRun& run, const QStringList& lines);
void readD02Return(TMigrateRun& run, const QStringList& lines);
void readD03Reserve(TMigrateRun& run, const QStringList& lines);
// Bibliographic records: titles completed by later dumps, keywords, authors, contents items
// and the author-name list.
void readM25Writer(TMigrateRun& run, const QStringList& lines);
void readJ23Book1(TMigrateRun& run, const QStringList& lines);
void readJ23Book2(TMigrateRun& run, const QStringList& lines);
void readJ23Book3(TMigrateRun& run, const QStringList& lines);
void readJ23Book4(TMigrateRun& run, const QStringList& lines);
void readJ23Book6(TMigrateRun& run, const QStringList& lines);
void readM20Keyword(TMigrateRun& run, const QStringList& lines);
void readM24Bookwriter(TMigrateRun& run, const QStringList& lines);
void readM27Item(TMigrateRun& run, const QStringList& lines);
// The edit kind of a MARC number: "NN" 0, "NX" 1, anything else 2.
int cfEditKind(const QString& jpno);

// Operators and their menu rights through the fixed old-to-current menu table.
void readM18Authoperate(TMigrateRun& run, const QStringList& lines);
void readM42Opemenu(TMigrateRun& run, const QStringList& lines);
// Whether the login keypad can type a password (1 to 11 digits).
bool cfKeypadTypeable(const QString& digits);
// The operators whose password, with the old letters made digits, the keypad cannot type:
// "id　name" each, in record order.
QStringList cfUntypeablePasswords(const TRecords& operators);
// The same of the operators a database holds (passwords not yet hashed, as a newer backup
// brings them).
QStringList cfUntypeableStoredPasswords(db::Connection& con);
// The menu table: current (group, item) from old (group, item); (0, 0) where a side has none.
struct TMenuConv {
    int group, item, oldGroup, oldItem;
};
const QList<TMenuConv>& cfMenuConv();

// The library row (with its margins per layout and class-mark length) and the certificates.
void readM13Library(TMigrateRun& run, const QStringList& lines);
void readM54Award(TMigrateRun& run, const QStringList& lines);
// The library row's default patterns, once both pattern dumps are read.
void cpApplyDefaultPatterns(TMigrateRun& run);

// NDC class names, call-number and spine-label patterns (the first of each the default).
void readM07Ndcbig(TMigrateRun& run, const QStringList& lines);
void readM07bNdcmid(TMigrateRun& run, const QStringList& lines);
void readM08Ndc(TMigrateRun& run, const QStringList& lines);
void readM39Askmarc(TMigrateRun& run, const QStringList& lines);
void readM38Label(TMigrateRun& run, const QStringList& lines);

// Loan-award messages and the closed-day calendar.
void readM19Commend(TMigrateRun& run, const QStringList& lines);
void readM10Calendar(TMigrateRun& run, const QStringList& lines);

// Holdings, with placeholder masters for the codes they name.
void readM30Collection(TMigrateRun& run, const QStringList& lines);
// Label texts: a backslash doubled before "n" loses one, until none is.
QString cfLabelText(const QString& value);

// Completes a loan or reservation before it is written: a returned loan without a return
// time returns at its loan time, the accession number padded, the scrambled user id.
void cpCompleteLoanRecord(const TMigrateRun& run, TRecord& r, bool loan);
// The holding's accession number padded.
void cpCompleteHolding(const TMigrateRun& run, TRecord& r);
// A date of an old dump ("yyyy/mm/dd…" from 1900 on; else empty) and its time "hh:mm".
QString cfOldDate(const QString& value);
QString cfOldTime(const QString& value);

// Conversions the readers share: the old valid flag "0" is valid; a sync flag above 0 is "1".
QString cfOldValid(const QString& old);
QString cfOldSync(const QString& old);
// The old flags stored inverted: "0" gives "1", "1" gives "0", anything else nothing.
QString cfOldInverted(const QString& old);

}  // namespace bokla::migrate
