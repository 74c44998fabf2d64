#pragma once
// Copies of the catalogue that inter-library loan makes: a borrowed book entered as a
// temporary holding, a lent or borrowed copy re-created by the data restore; the per-book
// log of borrowed books. On pconMain, inside the caller's transaction.
#include <QDate>
#include <QString>

namespace bokla {

namespace db {
class Connection;
}

// A borrowed book (TAB-form lend line) as a book and a copy with ill_flg 2. A copy of that
// accession number that is not a borrowed copy of the same lender is never replaced: a
// database error rises then as for any other failure. Returns true.
bool cfIllAddBorrowBook(const QString& ownCode, const QString& bookLine, const QString& renId, const QDate& termDate,
                        int openFlg, const QString& possessId, const QString& putplaceId);
// The copy re-created by the restore: kind 1 an own lent copy (partner = the borrower),
// kind 2 a borrowed copy (partner = the lender); for loan, kept out of the search.
bool cfIllRestoreBook(int kind, const QString& ownCode, const QString& bookLine, const QDate& termDate);

// A returned borrowed copy taken out of the catalogue (made invalid with its record) when it
// is the lender's copy with that barcode, marked returned, and no other borrowing lists the
// number; anything else is left as it is. False on a database error.
bool cfIllDelBorrowBook(int borrowId, const QString& accn, const QString& lenCode, const QString& lenBarcode);

// The next id of ill_lend, ill_borrow or ill_borrow_book_log, under a lock held until the
// caller's transaction ends, so two workstations never take the same one.
int cfIllNewId(db::Connection& conn, const QString& table);

// One log row for a fetched book line; false when the insert failed.
bool cfIllAddBorrowLog(const QString& illCode, int detailNo, const QString& bookLine);
// Stamps step 1 to 4 of the book's log row; false when there is none or on a database error.
bool cfIllUpdBorrowLog(const QString& illCode, int detailNo, int step, int value);

}  // namespace bokla
