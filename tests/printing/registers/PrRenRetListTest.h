#pragma once
// Loans as the loan and return list tests need them: a borrower, a copy, a loan with its
// date and time, the group it recorded at lending time, and its return.
#include <QDate>
#include <QSet>
#include <QString>
#include <QVariant>

#include "printing/registers/PrRenRetListData.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

struct ListLoan {
    UserRow user;
    CopyRow copy;
    QString title = QStringLiteral("貸出一覧の本");
    QString userId;  // set beforehand for a borrower without m_user row
    QDate lent = QDate(2019, 6, 10);
    QString lentTime = QStringLiteral("10:00");
    QDate returned;  // invalid: still out
    QString returnTime = QStringLiteral("15:00");
    QVariant rentalFlg = 1;
    int valid = 1;
    // The group the loan recorded; empty: the user's own.
    QString uGrade, uClass, uSpClass;
    QString accn;
    int rentalId = 0;
};

inline int addListLoan(TestRows& rows, ListLoan& l) {
    if (l.userId.isEmpty()) l.userId = rows.addUser(l.user);
    if (l.copy.bookId == 0) l.copy.bookId = rows.addBook(l.title);
    if (l.accn.isEmpty()) l.accn = rows.addCopy(l.copy);
    LoanRow r;
    r.accn = l.accn;
    r.userId = l.userId;
    r.rentalFlg = l.rentalFlg;
    r.rentalDate = l.lent;
    r.open = !l.returned.isValid();
    l.rentalId = rows.addLoan(r);
    const auto q = [](const QString& s) {
        return s.isEmpty() ? QStringLiteral("null") : QStringLiteral("'%1'").arg(s);
    };
    exec(QStringLiteral("update rental set rental_time = '%1', valid_flg = %2, u_grade_id = %3, u_class_id = %4,"
                        " u_spclass_id = %5, return_date = %6, return_time = %7 where lib_id = '001' and id = %8")
             .arg(l.lentTime)
             .arg(l.valid)
             .arg(q(l.uGrade.isEmpty() ? l.user.grade : l.uGrade), q(l.uClass.isEmpty() ? l.user.classId : l.uClass),
                  q(l.uSpClass.isEmpty() ? l.user.spclass : l.uSpClass),
                  l.returned.isValid() ? QStringLiteral("date '%1'").arg(l.returned.toString(Qt::ISODate))
                                       : QStringLiteral("null"),
                  l.returned.isValid() ? q(l.returnTime) : QStringLiteral("null"))
             .arg(l.rentalId));
    return l.rentalId;
}

// The accession numbers of the rows, in order, that belong to the given copies.
template <class Rows>
QStringList accnsOf(const Rows& rows, const QSet<QString>& mine) {
    QStringList out;
    for (const auto& r : rows)
        if (mine.contains(r.accn)) out << r.accn;
    return out;
}

inline TRenRetPeriod periodOf(const QDate& from, const QDate& to, const QString& tFrom = {}, const QString& tTo = {}) {
    TRenRetPeriod p;
    p.from = from;
    p.to = to;
    p.timeFrom = tFrom;
    p.timeTo = tTo;
    return p;
}

}  // namespace bokla::test
