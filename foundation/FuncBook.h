#pragma once
// Bibliographic records: lookup by MARC number, the merge decision for incoming rows with a
// MARC number, the stored MARC text, local MARC numbers, author roles, the sync flag;
// history purge by privacy level and deletion of a record; the shown extent and ISBN texts.
// On pconMain and pstrLibCode.
#include <QString>
#include <QVariant>

namespace bokla {

namespace db {
class Connection;
}

// True when a book has the number; the outs then hold the one with the lowest edit kind.
bool cfGetBookByJpno(const QString& jpno, int& bookId, int& editKind);

// Book actions: 0 use unchanged, 1 new book, 2 update. Holding actions: 1 insert, 2 update.
void cpGetMarcUpdKind(const QString& jpno, bool otherHoldings, bool replacing, int& editKind, bool& deleteOldBook,
                      bool& deleteOldHolding, int& bookId, int& bookAction, int& holdingAction);

void cpSetBookMarc(int bookId, const QString& jpno, const QString& marc, const QString& marcKind);

// "ZZ" + prefix + serial, 20 characters. A number is handed out once, also to workstations
// asking at the same moment. Throws std::invalid_argument when the stored maximum's serial
// is not a number.
QString cfGetNewJpno(const QString& prefix);
QString cfGetNewJpnoOn(db::Connection& conn, const QString& prefix);

QString cfGetWriterDivName(int id);
// The role's id as text; a new name is added with the next id of the whole table; "0" for blank.
QString cfGetWriterDiv(const QString& name);

void cpSetSyncFlgBookLocal(int bookId);

// Removes history as far as the library's privacy level asks (before a backup).
void cpPurgeHistory();
// Moves the library's copies of deletedBookId to targetBookId (flagged for the sync) and
// deletes the record with its child rows, unless another library still has copies of it.
// Returns whether the record was deleted. One transaction.
bool cpDeleteBookData(int targetBookId, int deletedBookId);

// The extent field: "ページ:" and the page count, then "  大きさ:" and the size.
QString cfDetailPageText(const QVariant& page, const QVariant& size);
// The ISBN field: "ISBN10桁:" and the ISBN-10, then "  ISBN13桁:" and the ISBN-13.
QString cfDetailIsbnText(const QVariant& isbn, const QVariant& isbn13);

}  // namespace bokla
