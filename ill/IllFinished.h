#pragma once
// The finished lendings (status 3) and borrowings (status 2): listed by period, deleted from
// the list (a finished borrowing's copies leave the catalogue with it, in one transaction)
// and printed as a list with a barcode picture per book.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include "ill/IllBorrow.h"

class QWidget;

namespace bokla {

struct TIllFinishedRow {
    int id = 0;
    QString date, returnDate;  // the rental (borrow) date and the return date, "yyyy/mm/dd"
    QString libId, libName;
    int bookCnt = 0;
};
// Null dates are open bounds.
QVector<TIllFinishedRow> cfIllFinishedRows(bool borrow, const QDate& from, const QDate& to);

struct TIllFinishedBook {
    QString accn, title, seikyu, writers, barcode;
};
// A lending's books with title and call number from its stored line; a borrowing's from
// the stored columns.
QVector<TIllFinishedBook> cfIllFinishedBooks(bool borrow, int id);

// The finished lending taken off the list; false when it is not a valid finished one.
bool cfIllDeleteFinishedLend(int id);
// The finished borrowing taken off the list with its copies out of the catalogue; nothing
// changes when one copy cannot be taken out.
TIllOutcome cfIllDeleteFinishedBorrow(int id);

// The list templates.
QString cfIllFinishedTemplate(bool borrow);
// Fills a new report with the lendings (borrowings): each starts a page, 23 books a page
// with the header on each, the count after the last book. The caller shows and releases it.
void cpFillIllFinishedList(QWidget* owner, int& id, bool borrow, const QVector<TIllFinishedRow>& rows,
                           const QDateTime& printed);

}  // namespace bokla
