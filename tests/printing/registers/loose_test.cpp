// The overdue extraction into the work table and the three overdue actions on the real
// database: which loans are listed, what a row carries, workstations apart, names hidden,
// and an action that finds its loan returned meanwhile changing nothing.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "tests/printing/registers/LooseTest.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// These strings are the client_key values under which the tests extract into tmp_loose_list. Two
// are needed so that one workstation's rows can be checked while the other extracts or acts.
const QString kWs = QStringLiteral("OVERDUE-TEST-A");
const QString kOther = QStringLiteral("OVERDUE-TEST-B");

// The column name is pasted into the SQL text as an identifier, so callers pass literals only. The
// result stays a QVariant because the tests must tell a NULL date from a filled one.
QVariant loanValue(int id, const char* column) {
    return scalar(
        QStringLiteral("select %1 from rental where lib_id = '001' and id = %2").arg(QLatin1String(column)).arg(id));
}
// Both texts go into one arg call, which replaces %1 and %2 in a single pass; a percent sign in
// the accession number is therefore not taken for a placeholder. The number lands between quotes
// unescaped and must not contain a quote itself.
QVariant copyValue(const QString& accn, const char* column) {
    return scalar(QStringLiteral("select %1 from book_local where lib_id = '001' and accn = '%2'")
                      .arg(QLatin1String(column), accn));
}

}  // namespace

// Each case starts from a default overdue loan and the default condition and changes just what its
// name says. The loan is edited before it is inserted, the condition before the extraction, and
// the result is judged by the one rental id.
TEST(LooseExtraction, WhichLoansAreListed) {
    struct Case {
        const char* name;
        // Edits the loan before addOverdue writes it to the database.
        std::function<void(OverdueLoan&)> loan;
        std::function<void(TLooseCond&)> cond;
        bool listed;
        // Runs after the insert, for states that are set by SQL on the existing rows. It is empty
        // in most cases, hence the test before the call.
        std::function<void(OverdueLoan&)> after = {};
    };
    const auto none = [](TLooseCond&) {};
    // The chosen day is inclusive: a due date equal to kCutoff is listed, kCutoff plus one day is
    // not. The filter cases come in pairs, one that keeps the loan and one that drops it, so a
    // condition that is ignored makes one of the two fail.
    const Case cases[] = {
        {"due three days before the chosen day", [](OverdueLoan&) {}, none, true},
        {"due on exactly the chosen day", [](OverdueLoan& o) { o.term = kCutoff; }, none, true},
        {"due the day after", [](OverdueLoan& o) { o.term = kCutoff.addDays(1); }, none, false},
        {"borrower without m_user row", [](OverdueLoan& o) { o.userId = QStringLiteral("ZZ-NO-SUCH-USER"); }, none,
         false},
        {"copy missing", [](OverdueLoan& o) { o.copy.unknown = 1; }, none, false},
        {"copy lost", [](OverdueLoan& o) { o.copy.lost = 1; }, none, false},
        {"copy withdrawn", [](OverdueLoan& o) { o.copy.lossId = QStringLiteral("01"); }, none, false},
        {"missing and lost flags NULL count as 0", [](OverdueLoan&) {}, none, true,
         [](OverdueLoan& o) {
             // In SQL a comparison such as unknown_flg = 0 is not true for NULL, so a plain filter
             // would drop this copy. The case demands that both columns read as 0 when empty.
             exec(QStringLiteral(
                      "update book_local set unknown_flg = null, lost_id = null where lib_id = '001' and accn = '%1'")
                      .arg(o.accn));
         }},
        {"loan already returned", [](OverdueLoan&) {}, none, false,
         [](OverdueLoan& o) {
             // Only the return date is filled here. The copy and the valid flag stay as they were,
             // so the date alone must keep the loan off the list.
             exec(QStringLiteral("update rental set return_date = date '2026-11-29' where lib_id = '001' and id = %1")
                      .arg(o.rentalId));
         }},
        {"loan not valid", [](OverdueLoan&) {}, none, false,
         [](OverdueLoan& o) {
             // The return date stays empty, so the loan would still look open if the extraction
             // did not test valid_flg as well.
             exec(QStringLiteral("update rental set valid_flg = 0 where lib_id = '001' and id = %1").arg(o.rentalId));
         }},
        {"copy borrowed from another school", [](OverdueLoan& o) { o.copy.illFlg = 2; }, none, true},
        {"temporary loan, option at its default", [](OverdueLoan& o) { o.rentalFlg = 2; }, none, false},
        {"rental_flg NULL is an ordinary loan", [](OverdueLoan& o) { o.rentalFlg = QVariant(); }, none, true},
        {"temporary loan, counted too", [](OverdueLoan& o) { o.rentalFlg = 2; },
         [](TLooseCond& c) { c.ichijiRental = 1; }, true},
        {"temporary loan, only them", [](OverdueLoan& o) { o.rentalFlg = 2; },
         [](TLooseCond& c) { c.ichijiRental = 2; }, true},
        {"ordinary loan, only temporary ones", [](OverdueLoan&) {}, [](TLooseCond& c) { c.ichijiRental = 2; }, false},
        {"user group chosen", [](OverdueLoan&) {},
         [](TLooseCond& c) {
             // The chosen groups are alternatives. This list keeps the loan while '02' alone in
             // the next case drops it, so the match comes from '01', which stands second on
             // purpose to show that the position does not matter.
             c.kindUserIds = {QStringLiteral("02"), QStringLiteral("01")};
         },
         true},
        {"other user group chosen", [](OverdueLoan&) {}, [](TLooseCond& c) { c.kindUserIds = {QStringLiteral("02")}; },
         false},
        {"group id with a quote stays a value", [](OverdueLoan&) {},
         [](TLooseCond& c) { c.kindUserIds = {QStringLiteral("01' or '1'='1")}; }, false},
        {"grade chosen", [](OverdueLoan&) {}, [](TLooseCond& c) { c.gradeId = QStringLiteral("006"); }, true},
        {"other grade chosen", [](OverdueLoan&) {}, [](TLooseCond& c) { c.gradeId = QStringLiteral("007"); }, false},
        {"grade 空 白, pupil without grade", [](OverdueLoan& o) { o.user.grade.clear(); },
         [](TLooseCond& c) { c.gradeId = QStringLiteral("NULL"); }, true},
        {"grade 空 白, pupil with a grade", [](OverdueLoan&) {},
         [](TLooseCond& c) { c.gradeId = QStringLiteral("NULL"); }, false},
        {"class chosen, other class", [](OverdueLoan&) {}, [](TLooseCond& c) { c.classId = QStringLiteral("2"); },
         false},
        {"special-class mode, first item, pupil in one", [](OverdueLoan& o) { o.user.spclass = QStringLiteral("001"); },
         [](TLooseCond& c) { c.spClassMode = true; }, true},
        {"special-class mode, first item, pupil in none", [](OverdueLoan&) {},
         [](TLooseCond& c) { c.spClassMode = true; }, false},
        {"special-class mode, 空 白, pupil in none", [](OverdueLoan&) {},
         [](TLooseCond& c) {
             // In special-class mode an unset id means pupils in some special class, while the
             // text "NULL" means pupils in none. The text is a marker in the condition, not a
             // database NULL.
             c.spClassMode = true;
             c.spClassId = QStringLiteral("NULL");
         },
         true},
        {"special-class mode, 空 白, pupil in one", [](OverdueLoan& o) { o.user.spclass = QStringLiteral("001"); },
         [](TLooseCond& c) {
             // The same condition as in the case before, with a pupil who is in class 001: the
             // "NULL" choice must now drop the loan.
             c.spClassMode = true;
             c.spClassId = QStringLiteral("NULL");
         },
         false},
        {"special-class mode ignores the grade combo", [](OverdueLoan& o) { o.user.spclass = QStringLiteral("001"); },
         [](TLooseCond& c) {
             // The default pupil is in grade 006, as the grade cases above show, so grade 007
             // would drop the loan if it still took part. The special class 001 matches, and that
             // alone decides.
             c.spClassMode = true;
             c.spClassId = QStringLiteral("001");
             c.gradeId = QStringLiteral("007");
         },
         true},
    };
    // The test rows are created inside the loop, so each case has its own loan and user and a
    // change made for one case does not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        removeLooseRowsAtEnd(rows, kWs);
        OverdueLoan o;
        c.loan(o);
        addOverdue(rows, o);
        if (c.after) c.after(o);
        TLooseCond cond = cutoffCond();
        c.cond(cond);
        cpFillLooseList(cond, kWs);
        // Only this loan's id is looked up, so other overdue loans in the database do not
        // influence the result.
        EXPECT_EQ(listed(kWs, o.rentalId), c.listed);
    }
}

// One loan has every field filled and is compared column by column. The second has no grade, class
// or number and shows what the work table holds in their place.
TEST(LooseExtraction, RowCarriesTheLoanTheBorrowerAndTheWaitingReservations) {
    TestRows rows;
    removeLooseRowsAtEnd(rows, kWs);
    OverdueLoan o;
    o.user.name = QStringLiteral("延滞　花子");
    // The number goes in as an integer and is expected back as the text "7"; a missing one comes
    // back as an empty text, not as 0.
    o.user.attendNo = 7;
    o.copy.renId = QStringLiteral("1");
    addOverdue(rows, o);
    // These two columns belong to the book, not to the copy or the loan. They are written directly
    // so that the extraction has to fetch them through the book id.
    exec(QStringLiteral("update book set naiyou = '第一話', vol_mark = '上' where book_id = %1").arg(o.bookId));
    // Two waiting reservations count; one lent, one without a user and one invalid do not.
    rows.addReservation(o.bookId, rows.addUser(), QString());
    rows.addReservation(o.bookId, rows.addUser(), QString());
    rows.addReservation(o.bookId, QString(), QString());
    // The last argument, 0, makes this the invalid reservation. It has a user and no loan date, so
    // nothing but its validity can exclude it.
    rows.addReservation(o.bookId, rows.addUser(), QString(), 0);
    // This one is created like a waiting reservation and becomes a lent one through the
    // rental_date set in the next statement. The expected count is thus 2 out of five.
    const int lent = rows.addReservation(o.bookId, rows.addUser(), QString());
    exec(QStringLiteral("update reserve set rental_date = date '2026-11-01' where lib_id = '001' and id = %1")
             .arg(lent));
    // Grade and class are cleared and the number is NULL. The ids must come back as "0" while the
    // name and number texts stay empty.
    OverdueLoan noGrade;
    noGrade.user.grade.clear();
    noGrade.user.classId.clear();
    noGrade.user.attendNo = QVariant();
    addOverdue(rows, noGrade);

    cpFillLooseList(cutoffCond(), kWs);
    // The sort is derived from the same condition as the extraction, because the order_no check at
    // the end compares the reading order with the numbers given while filling.
    TLooseRows list = cfReadLooseList(kWs, cfLooseListSort(cutoffCond()));
    // Both pointers refer to elements inside the list, so the list must not be changed while they
    // are in use.
    const TLooseRow* r = nullptr;
    const TLooseRow* bare = nullptr;
    for (const TLooseRow& x : list) {
        if (x.rental_id == o.rentalId) r = &x;
        if (x.rental_id == noGrade.rentalId) bare = &x;
    }
    // These checks have to be fatal: the lines below dereference both pointers, and a missing row
    // would crash the test program instead of failing one test.
    ASSERT_NE(r, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(r->accn, o.accn);
    EXPECT_EQ(r->title1, QStringLiteral("延滞の本"));
    EXPECT_EQ(r->user_name, QStringLiteral("延滞　花子"));
    EXPECT_EQ(r->attend_no, QStringLiteral("7"));
    EXPECT_EQ(r->term_date, o.term);
    EXPECT_EQ(r->grade_id, QStringLiteral("006"));
    EXPECT_EQ(r->grade_name, QStringLiteral("１年"));
    EXPECT_EQ(r->class_name, QStringLiteral("１"));
    EXPECT_EQ(r->spclass_id, QStringLiteral("0"));
    EXPECT_EQ(r->naiyo, QStringLiteral("第一話"));
    EXPECT_EQ(r->vol_mark, QStringLiteral("上"));
    EXPECT_EQ(r->ren_id, QStringLiteral("1"));
    EXPECT_EQ(r->reserve_cnt, 2);
    EXPECT_EQ(bare->grade_id, QStringLiteral("0"));
    EXPECT_EQ(bare->class_id, QStringLiteral("0"));
    EXPECT_TRUE(bare->grade_name.isEmpty());
    EXPECT_TRUE(bare->attend_no.isEmpty());
    // The captions of the three actions are stored in the work table itself, so they are checked
    // there with SQL rather than through the row structure.
    EXPECT_EQ(
        countOf(QStringLiteral("select count(*) from tmp_loose_list where client_key = '%1' and rental_id = %2"
                               " and return_caption = '返却' and unknown_caption = '不明' and lost_caption = '紛失'")
                    .arg(kWs)
                    .arg(o.rentalId)),
        1);
    // order_no numbers the rows from 1 in the list's order.
    for (int i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].order_no, i + 1);
}

// The same loan is extracted twice, first without and then with the right to names. The second
// pass proves that the name was withheld by the condition and was not missing from the data.
TEST(LooseExtraction, OperatorWithoutPrivacyRightSeesNoNames) {
    TestRows rows;
    removeLooseRowsAtEnd(rows, kWs);
    OverdueLoan o;
    o.user.name = QStringLiteral("見せない　名前");
    addOverdue(rows, o);
    TLooseCond c = cutoffCond();
    c.privChk = false;
    cpFillLooseList(c, kWs);
    // Without this fatal check an empty list would also give a count of 0 below, and the test
    // would pass without showing anything.
    ASSERT_TRUE(listed(kWs, o.rentalId));
    // The count covers all rows of the workstation, not just the test's loan. A NULL name is not
    // counted either, since NULL <> '' is not true in SQL.
    EXPECT_EQ(
        countOf(
            QStringLiteral("select count(*) from tmp_loose_list where client_key = '%1' and user_name <> ''").arg(kWs)),
        0);
    c.privChk = true;
    cpFillLooseList(c, kWs);
    EXPECT_EQ(scalar(QStringLiteral("select user_name from tmp_loose_list where client_key = '%1' and rental_id = %2")
                         .arg(kWs)
                         .arg(o.rentalId))
                  .toString(),
              QStringLiteral("見せない　名前"));
}

// The two conditions differ only in the grade, 006 against 007, and each loan fits exactly one of
// them. A row turning up under the wrong key therefore betrays a mix-up at once.
TEST(LooseExtraction, TwoWorkstationsNeverSeeEachOthersRows) {
    TestRows rows;
    removeLooseRowsAtEnd(rows, kWs);
    removeLooseRowsAtEnd(rows, kOther);
    OverdueLoan first, second;
    second.user.grade = QStringLiteral("007");
    addOverdue(rows, first);
    addOverdue(rows, second);
    TLooseCond a = cutoffCond(), b = cutoffCond();
    a.gradeId = QStringLiteral("006");
    b.gradeId = QStringLiteral("007");
    // The other workstation extracts on a connection of its own.
    db::Connection other;
    // The connection string is built for the test database's name, so both connections work on the
    // same tables.
    other.open(cfDbConnecString(QString(), dbName()));
    cpFillLooseList(a, kWs);
    cpFillLooseList(other, b, kOther);
    cpFillLooseList(a, kWs);  // extracting again replaces only its own rows
    EXPECT_TRUE(listed(kWs, first.rentalId));
    EXPECT_FALSE(listed(kWs, second.rentalId));
    EXPECT_TRUE(listed(kOther, second.rentalId));
    EXPECT_FALSE(listed(kOther, first.rentalId));
    for (const TLooseRow& r : cfReadLooseList(kWs, cfLooseListSort(a))) EXPECT_NE(r.rental_id, second.rentalId);
    // One workstation ending a loan takes only its own row away.
    cpFillLooseList(b, kWs);
    // The second loan now stands on both lists. That is the starting point needed to show that the
    // action removes the row of one key only.
    ASSERT_TRUE(listed(kWs, second.rentalId));
    EXPECT_TRUE(
        cfLooseActionExecute(*pconMain, TLooseAction::Return, second.rentalId, second.accn, second.userId, kWs));
    EXPECT_FALSE(listed(kWs, second.rentalId));
    // The loan is returned by now, yet the other list still shows it: the work table is a snapshot
    // that stays until that workstation extracts again or acts itself.
    EXPECT_TRUE(listed(kOther, second.rentalId));
}

TEST(LooseExtraction, OrdersOfTheList) {
    TestRows rows;
    removeLooseRowsAtEnd(rows, kWs);
    // Pupil 1: grade 006 class 2, due late; pupil 2: grade 006 class 1, two loans due early and late.
    OverdueLoan a, b1, b2;
    a.user.classId = QStringLiteral("2");
    a.term = kCutoff.addDays(-1);
    b1.term = kCutoff.addDays(-5);
    b2.term = kCutoff.addDays(-1);
    addOverdue(rows, a);
    // Pupil 2 is created once and the id is given to both loans before they are inserted, so that
    // both belong to the same borrower.
    b2.userId = b1.userId = rows.addUser(b1.user);
    addOverdue(rows, b1);
    addOverdue(rows, b2);
    struct Case {
        const char* name;
        std::function<void(TLooseCond&)> set;
        QList<int> order;
    };
    // The table is built after the inserts because it copies the rental ids. By date, b1 (five
    // days before the cutoff) leads; a and b2 are both due one day before it, so the user decides.
    // By class, both loans of class 1 come before the one of class 2.
    const Case cases[] = {
        {"by due date, then user", [](TLooseCond&) {}, {b1.rentalId, a.rentalId, b2.rentalId}},
        {"by grade, class and number",
         [](TLooseCond& c) { c.nenKumiSort = true; },
         {b1.rentalId, b2.rentalId, a.rentalId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLooseCond cond = cutoffCond();
        c.set(cond);
        cpFillLooseList(cond, kWs);
        // Only the three test loans are collected, so other rows in the list may stand between
        // them without disturbing the comparison.
        QList<int> mine;
        for (const TLooseRow& r : cfReadLooseList(kWs, cfLooseListSort(cond)))
            if (r.rental_id == a.rentalId || r.rental_id == b1.rentalId || r.rental_id == b2.rentalId)
                mine << r.rental_id;
        EXPECT_EQ(mine, c.order);
    }
}

// Each test gets a fresh overdue loan that is already extracted under kWs. The tests then reopen,
// change or lock that loan and press an action through run or on connections of their own.
class LooseAction : public ::testing::Test {
protected:
    TestRows rows;
    OverdueLoan o;
    void SetUp() override {
        removeLooseRowsAtEnd(rows, kWs);
        addOverdue(rows, o);
        // A reporter entered beforehand shows whether an action left unknown_user_id alone or
        // wrote to it. With an empty column the two could not be told apart.
        exec(QStringLiteral("update book_local set unknown_user_id = 'EARLIER' where lib_id = '001' and accn = '%1'")
                 .arg(o.accn));
        cpFillLooseList(cutoffCond(), kWs);
        // A fatal failure in SetUp makes Google Test skip the test body, so no action runs on a
        // loan that is not listed.
        ASSERT_TRUE(listed(kWs, o.rentalId));
    }
    // Runs the action on the main connection. The result is true when the action ended the loan
    // and false when it found nothing to end.
    bool run(TLooseAction a) { return cfLooseActionExecute(*pconMain, a, o.rentalId, o.accn, o.userId, kWs); }
};

TEST_F(LooseAction, EachActionClosesTheLoanAndMarksTheCopy) {
    struct Case {
        const char* name;
        TLooseAction action;
        int unknown, lost;
        // nullptr stands for the borrower's own id, which is known only at run time. The other two
        // actions must leave the earlier reporter in place.
        const char* reporter;
    };
    const Case cases[] = {
        {"返却", TLooseAction::Return, 0, 0, "EARLIER"},
        {"不明", TLooseAction::Unknown, 1, 0, "EARLIER"},
        {"紛失", TLooseAction::Lost, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one loan, so it is reopened before each. sync_flg goes back to 0 so that
        // the 1 checked later can come only from the action.
        exec(
            QStringLiteral(
                "update rental set return_date = null, return_time = null, sync_flg = 0 where lib_id = '001' and id = %1")
                .arg(o.rentalId));
        exec(QStringLiteral("update book_local set unknown_flg = 0, lost_id = 0, unknown_date = null, lost_date = null,"
                            " unknown_user_id = 'EARLIER', sync_flg = 0 where lib_id = '001' and accn = '%1'")
                 .arg(o.accn));
        // A successful action removes the row from the work table, so the reopened loan must be
        // extracted again before the next case.
        cpFillLooseList(cutoffCond(), kWs);
        ASSERT_TRUE(run(c.action));
        EXPECT_FALSE(loanValue(o.rentalId, "return_date").isNull());
        // The time is stored as text with two digits on each side: "09:05" matches, "9:05" does
        // not. The same count also checks that the loan is flagged for synchronisation.
        EXPECT_EQ(countOf(QStringLiteral("select count(*) from rental where lib_id = '001' and id = %1"
                                         " and return_time ~ '^[0-2][0-9]:[0-5][0-9]$' and sync_flg = 1")
                              .arg(o.rentalId)),
                  1);
        EXPECT_EQ(copyValue(o.accn, "unknown_flg").toInt(), c.unknown);
        EXPECT_EQ(copyValue(o.accn, "lost_id").toInt(), c.lost);
        // A date is expected exactly where its flag is set. After Unknown, unknown_date is filled
        // and lost_date is NULL; after Return both are NULL.
        EXPECT_EQ(copyValue(o.accn, "unknown_date").isNull(), c.unknown == 0);
        EXPECT_EQ(copyValue(o.accn, "lost_date").isNull(), c.lost == 0);
        EXPECT_EQ(copyValue(o.accn, "unknown_user_id").toString(),
                  c.reporter ? QString::fromUtf8(c.reporter) : o.userId);
        // Return changes nothing on the copy in this setup, so its sync_flg stays 0. The other two
        // actions write a flag and a date and must set it to 1.
        EXPECT_EQ(copyValue(o.accn, "sync_flg").toInt(), c.action == TLooseAction::Return ? 0 : 1);
        EXPECT_FALSE(listed(kWs, o.rentalId));
        // Ended for good: the next extraction does not bring it back.
        cpFillLooseList(cutoffCond(), kWs);
        EXPECT_FALSE(listed(kWs, o.rentalId));
    }
}

TEST_F(LooseAction, LoanNoLongerOpenChangesNothing) {
    struct Case {
        const char* name;
        // An SQL statement with %1 for the rental id. It is run after the extraction, so the list
        // still offers a loan that can no longer be ended.
        const char* change;
    };
    const Case cases[] = {
        {"returned at the counter", "update rental set return_date = date '2026-11-29', return_time = '09:00'"
                                    " where lib_id = '001' and id = %1"},
        {"loan invalidated", "update rental set valid_flg = 0 where lib_id = '001' and id = %1"},
        {"copy row gone",
         "delete from book_local where lib_id = '001' and accn = (select accn from rental where lib_id = '001' and id = %1)"},
    };
    // The case that deletes the copy has to stay last, because the reset at the end of the loop
    // restores the loan but not the copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QString::fromUtf8(c.change).arg(o.rentalId));
        for (TLooseAction a : {TLooseAction::Return, TLooseAction::Unknown, TLooseAction::Lost}) EXPECT_FALSE(run(a));
        // A refused action leaves the work row in place too; the stale entry goes with the next
        // extraction.
        EXPECT_TRUE(listed(kWs, o.rentalId));
        if (QString::fromUtf8(c.name) != QStringLiteral("copy row gone")) {
            EXPECT_EQ(copyValue(o.accn, "unknown_flg").toInt(), 0);
            EXPECT_EQ(copyValue(o.accn, "lost_id").toInt(), 0);
            EXPECT_EQ(copyValue(o.accn, "unknown_user_id").toString(), QStringLiteral("EARLIER"));
        } else {
            // With no copy left to read, the loan itself is checked. The action must not close the
            // loan when it cannot mark the copy, so either both changes take effect or neither
            // does.
            EXPECT_TRUE(loanValue(o.rentalId, "return_date").isNull());
        }
        exec(
            QStringLiteral(
                "update rental set return_date = null, return_time = null, valid_flg = 1 where lib_id = '001' and id = %1")
                .arg(o.rentalId));
    }
}

// Another workstation's return is in flight (its row locked, not committed) when the action
// starts: the action waits for it, then finds the loan returned and changes nothing.
TEST_F(LooseAction, ReturnCommittedBetweenCheckAndUpdateLeavesEverythingAsItWas) {
    // The lock has to be held by a different session than the one that waits for it, hence one
    // connection for the counter and one for the action.
    db::Connection counter, mine;
    counter.open(cfDbConnecString(QString(), dbName()));
    mine.open(cfDbConnecString(QString(), dbName()));
    auto t = std::make_unique<db::Transaction>(counter);
    db::Query ret(counter);
    ret.setSql(QStringLiteral(
        "update rental set return_date = date '2026-11-29', return_time = '10:15' where lib_id = '001' and id = :id"));
    ret.bind(QStringLiteral("id"), o.rentalId);
    // The update must have hit the row, because the row lock it takes is what the action is to run
    // into. The lock lasts until the commit further down.
    ASSERT_EQ(ret.exec(), 1);

    // -1 means that the action has not finished; it then becomes 1 for success or 0 for refusal.
    std::atomic<int> result{-1};
    std::thread action(
        [&] { result = cfLooseActionExecute(mine, TLooseAction::Lost, o.rentalId, o.accn, o.userId, kWs) ? 1 : 0; });
    // Wait until the action stands behind the row lock.
    bool waiting = false;
    // Polls up to 500 times with 20 ms between, so about ten seconds at most. Committing before
    // the action waits would test an ordinary returned loan instead of the race.
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = countOf(QStringLiteral("select count(*) from pg_locks where not granted")) > 0;
        if (!waiting) QThread::msleep(20);
    }
    // This check is deliberately not fatal: leaving here would skip the join, and destroying a
    // thread that is still joinable terminates the program.
    EXPECT_TRUE(waiting);
    t->commit();
    action.join();
    EXPECT_EQ(result.load(), 0);
    // The counter's time must survive; a different value would mean that the action had
    // overwritten the return after its wait.
    EXPECT_EQ(loanValue(o.rentalId, "return_time").toString(), QStringLiteral("10:15"));
    EXPECT_EQ(copyValue(o.accn, "lost_id").toInt(), 0);
    EXPECT_EQ(copyValue(o.accn, "unknown_user_id").toString(), QStringLiteral("EARLIER"));
    EXPECT_TRUE(listed(kWs, o.rentalId));
}

// Two workstations press an action on the same loan at once, again and again: exactly one
// of them ends it, and the copy carries the winner's mark only.
TEST_F(LooseAction, TwoWorkstationsOnOneLoanEndItOnce) {
    db::Connection a, b;
    a.open(cfDbConnecString(QString(), dbName()));
    b.open(cfDbConnecString(QString(), dbName()));
    // Which thread comes first depends on scheduling, so the race is repeated 20 times, with the
    // loan and the copy reset before each round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        exec(QStringLiteral("update rental set return_date = null, return_time = null where lib_id = '001' and id = %1")
                 .arg(o.rentalId));
        exec(QStringLiteral("update book_local set unknown_flg = 0, lost_id = 0 where lib_id = '001' and accn = '%1'")
                 .arg(o.accn));
        std::atomic<int> unknownWon{0}, lostWon{0};
        std::thread ta(
            [&] { unknownWon = cfLooseActionExecute(a, TLooseAction::Unknown, o.rentalId, o.accn, o.userId, kWs); });
        // Nothing is extracted under kOther in this test, so a win on this side does not depend on
        // the loan being listed there.
        std::thread tb(
            [&] { lostWon = cfLooseActionExecute(b, TLooseAction::Lost, o.rentalId, o.accn, o.userId, kOther); });
        ta.join();
        tb.join();
        // A sum of 0 would mean that both backed off, 2 that both ended the loan. The flags below
        // must then equal the two results, for example 1 and 0 when Unknown won.
        EXPECT_EQ(unknownWon + lostWon, 1);
        EXPECT_EQ(copyValue(o.accn, "unknown_flg").toInt(), unknownWon.load());
        EXPECT_EQ(copyValue(o.accn, "lost_id").toInt(), lostWon.load());
        EXPECT_FALSE(loanValue(o.rentalId, "return_date").isNull());
    }
}

TEST(LooseComments, SavedPerLibraryAsTyped) {
    TestRows rows;
    const QString lib = rows.addLibrary();
    const QString old = pstrLibCode;
    // The library code is a global that other tests use as well, so it is put back. The old value
    // is captured by copy, because the local variable is destroyed before rows.
    rows.onCleanup([old] { pstrLibCode = old; });
    // Removes any row stored under the new id, so that reading starts without one and the first
    // save has to create it.
    exec(QStringLiteral("delete from m_library where id = '%1'").arg(lib));
    pstrLibCode = lib;
    QString up, down;
    cpGetLooseComments(up, down);
    EXPECT_TRUE(up.isEmpty() && down.isEmpty());
    // The text contains a quote and a second SQL statement. It must be stored as plain text, and
    // the save must create the library's one row.
    cpSaveLooseComments(QStringLiteral("返却をお願いします'); drop table rental; --"), QString());
    EXPECT_EQ(
        countOf(
            QStringLiteral("select count(*) from m_library where id = '%1' and kind = 1 and sync_flg = 1").arg(lib)),
        1);
    // This save meets an existing row and has to update it. The hundred characters take 300 bytes
    // in UTF-8, so a limit counted in bytes would cut the text.
    cpSaveLooseComments(QString(100, QChar(u'あ')), QStringLiteral("下段"));
    cpGetLooseComments(up, down);
    EXPECT_EQ(up, QString(100, QChar(u'あ')));
    EXPECT_EQ(down, QStringLiteral("下段"));
    EXPECT_EQ(countOf(QStringLiteral("select count(*) from m_library where id = '%1'").arg(lib)), 1);
    cpSaveLooseComments(QStringLiteral("a'b"), QString());
    cpGetLooseComments(up, down);
    EXPECT_EQ(up, QStringLiteral("a'b"));
    // The empty text must replace the lower comment saved before. Qt treats a null and an empty
    // QString as equal here, so either may come back.
    EXPECT_EQ(down, QString());
}
