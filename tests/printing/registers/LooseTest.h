#pragma once
// Overdue loans as the overdue tests need them: a borrower placed in a grade, class or
// special class, a copy, an open loan due on a given day; the work rows of a workstation
// removed at the end.
#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>

#include "printing/registers/Loose.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// The day the tests extract for; every loan's due date is set against it.
inline const QDate kCutoff(2026, 11, 30);

struct OverdueLoan {
    UserRow user;
    CopyRow copy;
    QString title = QStringLiteral("延滞の本");
    QDate term = kCutoff.addDays(-3);
    QVariant rentalFlg = 1;
    QString userId;  // filled: the borrower's number; set beforehand for a user without m_user row
    QString accn;
    int bookId = 0;
    int rentalId = 0;
};

// Stores the loan (and the user unless userId is given); returns the loan id.
inline int addOverdue(TestRows& rows, OverdueLoan& o) {
    if (o.userId.isEmpty()) o.userId = rows.addUser(o.user);
    if (o.copy.bookId == 0) o.copy.bookId = rows.addBook(o.title);
    o.bookId = o.copy.bookId;
    o.accn = rows.addCopy(o.copy);
    LoanRow l;
    l.accn = o.accn;
    l.userId = o.userId;
    l.rentalFlg = o.rentalFlg;
    l.rentalDate = o.term.addDays(-14);
    o.rentalId = rows.addLoan(l);
    exec(QStringLiteral("update rental set term_date = date '%1' where lib_id = '001' and id = %2")
             .arg(o.term.toString(Qt::ISODate))
             .arg(o.rentalId));
    return o.rentalId;
}

inline void removeLooseRowsAtEnd(TestRows& rows, const QString& clientKey) {
    rows.onCleanup(
        [clientKey] { exec(QStringLiteral("delete from tmp_loose_list where client_key = '%1'").arg(clientKey)); });
}

inline int countOf(const QString& sql) { return scalar(sql).toInt(); }

inline bool listed(const QString& clientKey, int rentalId) {
    return countOf(QStringLiteral("select count(*) from tmp_loose_list where client_key = '%1' and rental_id = %2")
                       .arg(clientKey)
                       .arg(rentalId)) == 1;
}

inline TLooseCond cutoffCond() {
    TLooseCond c;
    c.termDate = kCutoff;
    return c;
}

}  // namespace bokla::test
