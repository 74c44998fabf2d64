// Loan data maintenance: the extraction by the user of the copy's library and inclusive days,
// the deletions by the last extraction, and the take-back of a return, which a later loan of
// the copy blocks (from two connections too).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <thread>

#include "admin/RentalDataMente.h"
#include "foundation/Func2.h"
#include "foundation/MasterList.h"
#include "foundation/db/DbError.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The open flag decides whether the row has a return date: with false the loan counts as returned
// three days after the loan day, so 2024-02-29 gives 2024-03-03 across the leap day.
int loan(TestRows& rows, const QString& accn, const QString& user, const QDate& day, bool open) {
    return rows.addLoan({accn, user, open, 1, day});
}

// Keeps the order of the rows, so comparing the result with a QList checks the sort order as well
// as the contents.
QList<int> ids(const QVector<TRentalMenteRow>& rows) {
    QList<int> out;
    for (const TRentalMenteRow& r : rows) out << r.id;
    return out;
}

// A loan is out as long as return_date is null; the library code is part of the key, so the query
// names it beside the id.
bool returnedLoan(int id) {
    return !scalar(QStringLiteral("select return_date from rental where lib_id = %1 and id = %2")
                       .arg(cfAddQuote(pstrLibCode))
                       .arg(id))
                .isNull();
}

}  // namespace

TEST(RentalMente, ExtractionByGradeClassAndInclusiveDays) {
    TestRows rows;
    // The second user differs in grade and class from the default one, who is in grade 006 and
    // class 1; the grade cases below rely on that difference.
    UserRow second;
    second.grade = QStringLiteral("007");
    second.classId = QStringLiteral("2");
    const QString u1 = rows.addUser({}), u2 = rows.addUser(second);
    const QString a = rows.addCopy({}), b = rows.addCopy({});
    const int l1 = loan(rows, a, u1, QDate(2024, 2, 29), false);  // returned 03/03
    const int l2 = loan(rows, b, u2, QDate(2024, 3, 1), false);   // returned 03/04
    const int l3 = loan(rows, a, u2, QDate(2024, 3, 10), true);
    // The borrower u1 is in grade 006, yet a grade condition must miss this loan, because the user
    // is looked up through the copy's library and there is no such copy. Added after l3, it is
    // still expected before it.
    const int gone = loan(rows, QStringLiteral("NO-SUCH-COPY"), u1, QDate(2024, 3, 2), false);
    struct Case {
        const char* name;
        // Filled by position: grade, class, first and last loan day, first and last return day. An
        // empty slot sets no condition, so {{}, {}, from, to} limits the loan days alone.
        TRentalMenteCond cond;
        QList<int> expected;
    } cases[] = {
        {"no condition: every loan of the library, a vanished copy too", {}, {l1, l2, gone, l3}},
        {"a loan day range takes both ends", {{}, {}, QDate(2024, 2, 29), QDate(2024, 3, 1)}, {l1, l2}},
        {"grade of the copy's library user", {QStringLiteral("007")}, {l2, l3}},
        {"grade and class", {QStringLiteral("006"), QStringLiteral("1")}, {l1}},
        {"a vanished copy never meets a grade", {QStringLiteral("006")}, {l1}},
        {"return days", {{}, {}, {}, {}, QDate(2024, 3, 4), QDate(2024, 3, 4)}, {l2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(cfRentalMenteRows(c.cond, 0, true)), c.expected);
    }
    const QVector<TRentalMenteRow> shown = cfRentalMenteRows({}, 0, false);
    EXPECT_TRUE(shown[0].userName.isEmpty()) << "names only for an operator who may see them";
    EXPECT_EQ(shown[0].className, QStringLiteral("１組"));
    EXPECT_EQ(shown[0].ban, QStringLiteral("1番"));
    EXPECT_EQ(shown[0].title, QStringLiteral("テストの本"));
    // Row 3 is l3, the one loan still out, so it has no return date to show.
    EXPECT_TRUE(shown[3].returnDate.isEmpty());
    // Protection level 1 and more: by loan day, then number.
    EXPECT_EQ(ids(cfRentalMenteRows({}, 1, false)).first(), l1);
}

TEST(RentalMente, BulkDeletionTakesTheConditionAndTheStateAndNothingElse) {
    TestRows rows;
    const QString u = rows.addUser({});
    const QString a = rows.addCopy({}), b = rows.addCopy({}), c = rows.addCopy({});
    const int returned = loan(rows, a, u, QDate(2024, 5, 1), false);
    const int out = loan(rows, b, u, QDate(2024, 5, 1), true);
    const int later = loan(rows, c, u, QDate(2024, 6, 1), true);
    // The range covers the loans of 1 May, one returned and one out, and leaves out the one of 1
    // June. Each deletion below therefore has exactly one row to take.
    const TRentalMenteCond may{{}, {}, QDate(2024, 5, 1), QDate(2024, 5, 31)};
    // With false the deletion takes the loans still out, with true the returned ones: this call
    // removes the open loan of 1 May and leaves the returned one for the next call.
    EXPECT_EQ(fDeleteExtracted(nullptr, may, false), 1);
    EXPECT_EQ(ids(cfRentalMenteRows({}, 0, true)), (QList<int>{returned, later}));
    EXPECT_EQ(fDeleteExtracted(nullptr, may, true), 1);
    EXPECT_EQ(ids(cfRentalMenteRows({}, 0, true)), QList<int>{later});
    // Both deletions must have logged their condition, recognised here by its last day,
    // 2024/05/31.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from operation_log where naiyo like '一括削除実行条件(%2024/05/31%'"))
            .toInt(),
        2);
    (void)out;
}

TEST(RentalMente, ATakeBackIsRefusedUnlessItIsTheCopysLastLoan) {
    TestRows rows;
    const QString u = rows.addUser({});
    const QString a = rows.addCopy({}), b = rows.addCopy({});
    const int first = loan(rows, a, u, QDate(2024, 5, 1), false);
    const int second = loan(rows, a, u, QDate(2024, 5, 8), false);
    // The later loan blocks the take-back although it has been returned itself: what counts is
    // that it came later, not that it is open.
    EXPECT_EQ(cfTakeBackReturn(nullptr, first), TTakeBack::NotLatest) << "returned again later";
    EXPECT_EQ(cfTakeBackReturn(nullptr, second), TTakeBack::Done);
    EXPECT_FALSE(returnedLoan(second));

    // Returned, then lent again and still out: taking the return back would lend it twice.
    const int back = loan(rows, b, u, QDate(2024, 5, 1), false);
    const int again = loan(rows, b, u, QDate(2024, 5, 9), true);
    EXPECT_EQ(cfTakeBackReturn(nullptr, back), TTakeBack::NotLatest);
    EXPECT_TRUE(returnedLoan(back));
    EXPECT_FALSE(returnedLoan(again));
    // No loan has this number, which is reported as Gone and kept apart from a refusal.
    EXPECT_EQ(cfTakeBackReturn(nullptr, 987654), TTakeBack::Gone);
}

// Two workstations: one takes back the return while the other lends the copy again. Whatever
// the order, the copy ends with at most one open loan.
TEST(RentalMente, TakeBackAndANewLoanFromTwoConnectionsNeverLendTwice) {
    TestRows rows;
    const QString u = rows.addUser({});
    const QString a = rows.addCopy({});
    // Which side wins is up to the scheduler, so the race is run repeatedly to give both orders a
    // chance.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Clears what the round before left, including the row the thread inserted, so that each
        // round starts from a single returned loan.
        exec(QStringLiteral("delete from rental where accn = ") + cfAddQuote(a));
        const int id = loan(rows, a, u, QDate(2024, 5, 1), false);
        const QString lib = pstrLibCode;
        std::thread other([&] {
            // The thread needs a connection of its own: only two separate sessions can compete for
            // the copy in the database.
            db::Connection c;
            c.open(pconMain->connectionString());
            db::Query q(c);
            q.setSql(
                QStringLiteral("insert into rental (lib_id, id, accn, user_id, rental_date, term_date, valid_flg)"
                               " select :lib, max(id) + 1000, :accn, :user, date '2024-05-20', date '2024-05-27', 1"
                               "   from rental where lib_id = :lib"));
            q.bind(QStringLiteral("lib"), lib);
            q.bind(QStringLiteral("accn"), a);
            q.bind(QStringLiteral("user"), u);
            // An exception that left the thread's function would end the whole test program, so
            // the refusal is caught inside it.
            try {
                q.exec();
            } catch (const db::DbError&) {
                // refused by the one-open-loan rule: the take-back came first
            }
        });
        // Either outcome is fine, so the result is ignored. A DbError is caught because leaving
        // the scope before the join would destroy a running thread, which terminates the program.
        try {
            cfTakeBackReturn(nullptr, id);
        } catch (const db::DbError&) {}
        other.join();
        EXPECT_LE(
            scalar(QStringLiteral("select count(*) from rental where return_date is null and accn = ") + cfAddQuote(a))
                .toInt(),
            1);
    }
    // The thread's insert did not go through rows, so the last round's loans are deleted by hand.
    exec(QStringLiteral("delete from rental where accn = ") + cfAddQuote(a));
}

TEST(RentalMente, TheScreenExtractsAndTakesBackAReturnAfterTheQuestion) {
    AdminScreens screens;
    MsgRecorder boxes;
    TestRows rows;
    const QString u = rows.addUser({});
    const QString a = rows.addCopy({});
    const int id = loan(rows, a, u, QDate(2024, 5, 1), false);
    Screen s(709);
    ASSERT_TRUE(s.form);
    auto* grid = s.child<QTableWidget>("dbgRLRentalList");
    EXPECT_EQ(grid->rowCount(), 0);
    // Nothing has been extracted yet, so there is no condition the bulk deletion could use.
    EXPECT_FALSE(s.child<QPushButton>("btnRentalDel")->isEnabled());
    s.child<QLineEdit>("edtRentalDateFrom")->setText(QStringLiteral("2024/05/01"));
    s.child<QLineEdit>("edtRentalDateTo")->setText(QStringLiteral("2024/05/01"));
    s.child<QPushButton>("btnFind")->click();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, TfRentalDataMente::colReturn)->text(), QStringLiteral("削除"));
    EXPECT_TRUE(s.child<QPushButton>("btnAllDel")->isEnabled());

    // The answer must be in place before the click, since the question is asked while the signal
    // is being handled.
    boxes.answer = [](const MsgBoxCall&) { return mrYes; };
    emit grid->cellClicked(0, TfRentalDataMente::colReturn);
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("返却を削除してもよろしいですか？"));
    EXPECT_FALSE(returnedLoan(id));
    EXPECT_TRUE(grid->item(0, TfRentalDataMente::colReturn)->text().isEmpty());

    // A click on the empty return cell of a loan that is out does nothing.
    boxes.calls.clear();
    emit grid->cellClicked(0, TfRentalDataMente::colReturn);
    EXPECT_TRUE(boxes.calls.empty());

    // The bulk deletion takes the last extraction, not the fields changed since.
    s.child<QLineEdit>("edtRentalDateFrom")->setText(QStringLiteral("2030/01/01"));
    // The take-back left the loan open, so the button for loans still out applies to it. The new
    // first day, 2030/01/01, would exclude a loan of 2024/05/01; that the row goes shows the
    // stored condition was used.
    emit s.child<QPushButton>("btnRentalDel")->clicked();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where lib_id = %1 and id = %2")
                         .arg(cfAddQuote(pstrLibCode))
                         .arg(id))
                  .toInt(),
              0);
    EXPECT_EQ(grid->rowCount(), 0);
}
