// Loan limits of a group with the special period, user-id letter case, operators' spare rows.
#include <gtest/gtest.h>

#include "foundation/FuncLoan.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

// Each case rewrites the three dates of one group row and asks cpGetUseLimit for a given day. Both
// ends of the period count as inside: 2024/07/20 and 2024/08/31 give 10 and 3, while 2024/07/19
// and 2024/09/01 give 2 and 7. Missing dates are not treated alike: a null start means started, a
// null end means ended, and a null return date turns the special period off.
TEST(UseLimit, SpecialPeriodBoundaries) {
    struct Case {
        const char* name;
        // The dates for the table use hyphens because they go into SQL date literals; today uses
        // slashes, the form cpGetUseLimit takes. A nullptr becomes an SQL null.
        const char* start;
        const char* end;
        const char* term;
        const char* today;
        int rentalCnt;
        int rentalCnt2;
    };
    // Normal counts 2 and 7, special counts 10 and 3.
    const Case cases[] = {
        {"first day of the period", "2024-07-20", "2024-08-31", "2024-09-05", "2024/07/20", 10, 3},
        {"last day of the period", "2024-07-20", "2024-08-31", "2024-09-05", "2024/08/31", 10, 3},
        {"the day after", "2024-07-20", "2024-08-31", "2024-09-05", "2024/09/01", 2, 7},
        {"the day before", "2024-07-20", "2024-08-31", "2024-09-05", "2024/07/19", 2, 7},
        {"no return date: never", "2024-07-20", "2024-08-31", nullptr, "2024/08/01", 2, 7},
        {"no start: started", nullptr, "2024-08-31", "2024-09-05", "2024/01/01", 10, 3},
        {"no end: ended", "2024-07-20", nullptr, "2024-09-05", "2024/08/01", 2, 7},
    };
    TestRows rows;
    const QString group = rows.addGroup(QStringLiteral("特別"), true);
    // Set once outside the loop, because the cases differ only in their dates.
    exec(QStringLiteral("update m_use_limit set sp_rental_cnt = 10, sp_rental_cnt2 = 3 where kind_user_id = '%1'")
             .arg(group));
    // Yields an SQL expression, not a bare value: "2024-07-20" becomes date '2024-07-20' and
    // nullptr becomes null. That is why the first three placeholders of the update stand without
    // quotes and the group id has them.
    auto lit = [](const char* d) {
        return d ? QStringLiteral("date '%1'").arg(QLatin1String(d)) : QStringLiteral("null");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("update m_use_limit set sp_start_date = %1, sp_end_date = %2, sp_term_date = %3"
                            " where kind_user_id = '%4'")
                 .arg(lit(c.start), lit(c.end), lit(c.term), group));
        // A new record for each case, so that no count left from the case before can meet the
        // expectations.
        TUseLimitRec r;
        cpGetUseLimit(group, r, QString::fromLatin1(c.today));
        EXPECT_EQ(r.rental_cnt, c.rentalCnt);
        EXPECT_EQ(r.rental_cnt2, c.rentalCnt2);
        // The return date is reported outside the period too: on 2024/09/01 the counts are the
        // normal ones, yet 2024/09/05 is still expected here.
        EXPECT_EQ(r.sp_term_date,
                  c.term ? QString::fromLatin1(c.term).replace(QLatin1Char('-'), QLatin1Char('/')) : QString());
    }
}

// Inside the period a null special count means 0; it does not fall back to the group's normal
// count.
TEST(UseLimit, EmptySpecialCountsLendNothingInThePeriod) {
    TestRows rows;
    const QString group = rows.addGroup(QStringLiteral("空"), true);
    exec(QStringLiteral(
             "update m_use_limit set sp_rental_cnt = null, sp_rental_cnt2 = null, sp_start_date = '2024-07-20',"
             " sp_end_date = '2024-08-31', sp_term_date = '2024-09-05' where kind_user_id = '%1'")
             .arg(group));
    TUseLimitRec r;
    cpGetUseLimit(group, r, QStringLiteral("2024/08/01"));
    EXPECT_EQ(r.rental_cnt, 0);
    EXPECT_EQ(r.rental_cnt2, 0);
    // The update above does not touch these three, so they come from the row as addGroup made it,
    // and the null special counts must leave them alone.
    EXPECT_EQ(r.rental_date, 7);
    EXPECT_EQ(r.rental_date2, 1);
    EXPECT_EQ(r.reserve_cnt, 5);
    EXPECT_EQ(r.sp_start_date, QStringLiteral("2024/07/20"));
}

// An empty group id is answered with the first group, an unknown one with zeros. The record is
// reused on purpose: the second call has to overwrite the 2 left by the first.
TEST(UseLimit, FirstGroupOrNothing) {
    TUseLimitRec r;
    cpGetUseLimit(QString(), r);
    EXPECT_EQ(r.rental_cnt, 2);  // the demo library's group "01"
    cpGetUseLimit(QStringLiteral("NOGROUP"), r);
    EXPECT_EQ(r.rental_cnt, 0);
    EXPECT_EQ(r.rental_date, 0);
    EXPECT_TRUE(r.sp_term_date.isEmpty());
}

// An id is reported only for an upper-case input whose lower-case form exists. "Ab12" gives
// nothing, although both ab12 and AB12 are in the table at that point.
TEST(UserIdCase, OtherCaseAndUpperCase) {
    TestRows rows;
    const QString twin = rows.addUser({.id = QStringLiteral("ab12")});
    rows.addUser({.id = QStringLiteral("AB12")});
    rows.addUser({.id = QStringLiteral("CD34")});
    struct Case {
        const char* name;
        const char* id;
        const char* other;
    };
    const Case cases[] = {
        {"digits only: no query", "1234", ""},
        {"mixed case", "Ab12", ""},
        {"upper case with a lower-case twin", "AB12", "ab12"},
        {"upper case alone", "CD34", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfGetUserIdOtherCase(QString::fromLatin1(c.id)), QString::fromLatin1(c.other));
    }
    // The twin ab12 is about to become AB12, so the row already holding that id has to go first.
    exec(QStringLiteral("delete from m_user where lib_id = '001' and id = 'AB12'"));
    // The result is the number of users changed: 1 for the twin, 0 for an id nobody has.
    EXPECT_EQ(cfUpdUserIdUpper(twin), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = 'AB12'")).toInt(), 1);
    EXPECT_EQ(cfUpdUserIdUpper(QStringLiteral("nobody")), 0);
}

// Completion fills only what is empty. The operator without a row gets his 25 in columns 1, 2, 3
// and 8; the one with 3 and 4 keeps them, gets his 15 in column 3, and column 8 gets the 4 of
// column 2.
TEST(OperatorSpare, RowsAreCompletedOnce) {
    TestRows rows;
    const int fresh = rows.addOperator(QStringLiteral("新人"), 25);
    const int partial = rows.addOperator(QStringLiteral("途中"), 15);
    exec(QStringLiteral("insert into m_authoperate_yobi (id, smallint_1, smallint_2) values (%1, 3, 4)").arg(partial));
    cpInitAuthoperateYobi(-1);
    auto row = [](int id) {
        // concat_ws leaves nulls out, so a column that stayed empty would shorten the text and
        // fail the comparison.
        return scalar(QStringLiteral("select concat_ws('|', smallint_1, smallint_2, smallint_3, smallint_4, smallint_5,"
                                     " smallint_8) from m_authoperate_yobi where id = %1")
                          .arg(id))
            .toString();
    };
    EXPECT_EQ(row(fresh), QStringLiteral("25|25|25|0|0|25"));
    EXPECT_EQ(row(partial), QStringLiteral("3|4|15|0|0|4"));
    // The snapshot includes updtime, so a repeated run that rewrote a row with equal values but a
    // new time would show as well. Sorting by id keeps the text independent of row order.
    const QString all = scalar(QStringLiteral("select string_agg(concat_ws('|', id, smallint_1, smallint_2, smallint_3,"
                                              " smallint_4, smallint_5, smallint_8, updtime), ';' order by id)"
                                              " from m_authoperate_yobi"))
                            .toString();
    cpInitAuthoperateYobi(-1);
    cpInitAuthoperateYobi(9999);
    cpInitAuthoperateYobi(fresh);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(concat_ws('|', id, smallint_1, smallint_2, smallint_3,"
                                    " smallint_4, smallint_5, smallint_8, updtime), ';' order by id)"
                                    " from m_authoperate_yobi"))
                  .toString(),
              all);
}
