// The developer's test records: a record and its copy written together or not at all, the next
// record id each time, a user, and a loan due the given days later or refused in words.
#include <gtest/gtest.h>

#include "admin/Unit1.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Puts the last six digits of the millisecond clock behind the head, so that repeated runs rarely
// meet each other's rows: at 1714521600123 "TD" becomes "TD600123". Smaller remainders are not
// padded, and the numbers come round again after 1000 seconds.
QString stamped(const char* head) {
    return QLatin1String(head) + QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000);
}

// The record is found through its copy, so the book_local row must go last; deleted earlier, the
// subselect would find nothing and the record would stay behind.
void removeCopy(const QString& accn) {
    exec(QStringLiteral("delete from rental where accn = ") + cfAddQuote(accn));
    exec(QStringLiteral("delete from book where book_id in (select book_id from book_local where accn = %1)")
             .arg(cfAddQuote(accn)));
    exec(QStringLiteral("delete from book_local where accn = ") + cfAddQuote(accn));
}

}  // namespace

TEST(TestData, RecordsTakeTheNextIdAndACopyThatCannotBeWrittenTakesItsRecordBack) {
    TTestBook first;
    first.accn = stamped("TD");
    // On an empty table coalesce gives 0, and the first record is then expected to take id 1.
    const int before = scalar(QStringLiteral("select coalesce(max(book_id), 0) from book")).toInt();
    const int id = cfMakeTestBook(first);
    EXPECT_EQ(id, before + 1);
    TTestBook second = first;
    second.accn = first.accn + QStringLiteral("b");
    EXPECT_EQ(cfMakeTestBook(second), id + 1);
    // The same number again: the copy's key refuses it and its record goes back with it.
    EXPECT_THROW(cfMakeTestBook(first), std::exception);
    // A record left by the refused copy would have raised the highest id to id + 2.
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(max(book_id), 0) from book")).toInt(), id + 1);
    // The doubled backslashes make the expected text hold a backslash and the letter n, not a line
    // break.
    EXPECT_EQ(
        scalar(QStringLiteral("select label_str from book_local where accn = ") + cfAddQuote(first.accn)).toString(),
        QStringLiteral("E\\nル\\n"));
    removeCopy(first.accn);
    removeCopy(second.accn);
}

TEST(TestData, ALoanIsDueTheDaysAfterItsDayOrRefusedInWords) {
    TTestBook book;
    book.accn = stamped("TL");
    cfMakeTestBook(book);
    TTestUser user;
    user.id = stamped("U");
    cpMakeTestUser(user);
    struct Case {
        const char* name;
        QString userId, accn, refusal;
    } cases[] = {
        {"no such user", QStringLiteral("NOBODY-X"), book.accn, QStringLiteral("利用者番号がない")},
        {"no such copy", user.id, QStringLiteral("NO-COPY-X"), QStringLiteral("所蔵がない")},
        {"lent", user.id, book.accn, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRental r;
        r.userId = c.userId;
        r.accn = c.accn;
        // The number of days is not set here, so the one TTestRental starts with applies: from 1
        // May to 8 May is seven days.
        r.date = QDate(2024, 5, 1);
        QString refusal;
        const int id = cfMakeTestRental(r, refusal);
        EXPECT_EQ(refusal, c.refusal);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(scalar(QStringLiteral(
                                 "select to_char(term_date, 'YYYY/MM/DD') from rental where lib_id = %1 and id = %2")
                                 .arg(cfAddQuote(pstrLibCode))
                                 .arg(id))
                          .toString(),
                      QStringLiteral("2024/05/08"));
        }
    }
    // The loan names both the copy and the user, so it goes first, inside removeCopy, and the user
    // after it.
    removeCopy(book.accn);
    exec(QStringLiteral("delete from m_user where id = ") + cfAddQuote(user.id));
}
