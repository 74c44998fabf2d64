// The bulk change: building the list by scan and conditions, and the change of every
// listed user with its reservations and loan snapshots.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QRegularExpression>
#include <QTimer>

#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "users/UserReplUp.h"
#include "users/UserReplUpData.h"
#include "users/Users.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Reads the list back from tmp_user_replup, for this library and this client key, so the
// expectations rest on the stored rows and not on what a call returned. The rows come in ascending
// order of id, so a wanted list has to be written in that order too. Numbers of other client keys
// are left out.
QStringList listed() {
    QStringList ids;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id from tmp_user_replup where lib_id = :lib and client_key = :ck order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    for (q->open(); !q->eof(); q->next()) ids << q->str(QStringLiteral("id"));
    return ids;
}

// The list of this workstation empty before and after.
struct EmptyList {
    // The rows lie in a table and outlive a test, so the list is cleared on the way in against
    // leftovers, and again in the destructor, which also runs when an ASSERT ends the test early.
    // Each test declares this object before its TestRows, so it is destroyed after them.
    EmptyList() { cpClearReplUpList(); }
    ~EmptyList() { cpClearReplUpList(); }
};

}  // namespace

TEST(ReplUpList, ConditionsAndScans) {
    EmptyList empty;
    TestRows rows;
    const QString a = rows.addUser({.id = QStringLiteral("73000005"), .grade = QString(), .sex = 0});
    const QString b = rows.addUser({.id = QStringLiteral("73000010"), .grade = QStringLiteral("010"), .sex = 1});
    const QString c = rows.addUser({.id = QStringLiteral("73000090"), .grade = QStringLiteral("010"), .sex = 2});
    // Now the three users differ in what is stored for sex: 0 for a, 1 for b and NULL for c. The
    // case that asks for "0" can then show that NULL is not taken for 0.
    exec(QStringLiteral("update m_user set sex = null where lib_id = '001' and id = '73000090'"));
    // The note holds an underscore and a percent sign, so "0%" and "入_1" both occur in it as plain
    // text.
    exec(QStringLiteral("update m_user set note = '転入_100%' where lib_id = '001' and id = '73000010'"));
    struct Case {
        const char* name;
        TReplUpCond cond;
        QStringList want;
    };
    // Builds a condition from the range 73000000 to 73000099, which holds the three users made
    // here, and then lets the case add to it or overwrite it. Without that range, other users of
    // the database could turn up in the result.
    auto cond = [](auto f) {
        TReplUpCond c;
        c.idFrom = QStringLiteral("73000000");
        c.idTo = QStringLiteral("73000099");
        f(c);
        return c;
    };
    const Case cases[] = {
        {"number range in text order",
         cond([](TReplUpCond& c) {
             // 73000005 and 73000010 lie inside, the upper end included, and 73000090 lies
             // outside. All the numbers have eight digits, so text order and number order agree.
             c.idFrom = QStringLiteral("73000001");
             c.idTo = QStringLiteral("73000010");
         }),
         {a, b}},
        {"reversed range finds nothing",
         cond([](TReplUpCond& c) {
             // The ends are not swapped when the first is the larger: no number is both at least
             // 73000010 and at most 73000009.
             c.idFrom = QStringLiteral("73000010");
             c.idTo = QStringLiteral("73000009");
         }),
         {}},
        {"空 白 grade: only NULL", cond([](TReplUpCond& c) { c.grade = kBlankId; }), {a}},
        {"未指定: sex 0, not NULL", cond([](TReplUpCond& c) { c.sex = QStringLiteral("0"); }), {a}},
        {"note contains a percent sign as a character",
         cond([](TReplUpCond& c) { c.note = QStringLiteral("0%"); }),
         {b}},
        {"note with an underscore that is no wildcard",
         cond([](TReplUpCond& c) { c.note = QStringLiteral("入_1"); }),
         {b}},
        {"a quote in a condition is only a character",
         cond([](TReplUpCond& c) { c.note = QStringLiteral("'); drop table m_user; --"); }),
         {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Adding by conditions extends the list and does not replace it, so each case has to start
        // from an empty one.
        cpClearReplUpList();
        cfAddReplUpByCond(k.cond);
        EXPECT_EQ(listed(), k.want);
    }

    // Scans: unknown and already listed numbers are told; removal by conditions.
    cpClearReplUpList();
    EXPECT_TRUE(cfAddReplUpUser(a).ok);
    const TUserResult twice = cfAddReplUpUser(a);
    // Kind, code and first parameter are joined, so one comparison covers the whole answer: "I",
    // "00027" and "一覧" for a number that is already listed, and below "I00026" with "利用者" for a
    // number that no user has.
    EXPECT_EQ(twice.kind + twice.code + twice.p1, QStringLiteral("I00027一覧"));
    const TUserResult none = cfAddReplUpUser(QStringLiteral("79999999"));
    EXPECT_EQ(none.kind + none.code + none.p1, QStringLiteral("I00026利用者"));
    // User a is already listed by the scan, and this condition matches all three. The list must
    // end with a once, so users already there are passed over and not added twice.
    cfAddReplUpByCond(cond([](TReplUpCond&) {}));
    EXPECT_EQ(listed(), (QStringList{a, b, c}));
    TReplUpCond boys;
    boys.sex = QStringLiteral("1");
    // Removal looks at the listed users and returns how many it took off. Only b has sex 1; a has
    // 0 and c has NULL, so the answer is 1 and the other two stay.
    EXPECT_EQ(cfRemoveReplUpByCond(boys), 1);
    EXPECT_EQ(listed(), (QStringList{a, c}));

    // A user gone from m_user leaves the list when it is opened again.
    exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '%1'").arg(c));
    // The list keeps its own copy of the user name. Renaming a in m_user shows that the refresh
    // brings the copy up to date, besides dropping c, whose user row has just been deleted.
    exec(QStringLiteral("update m_user set user_name = '改名' where lib_id = '001' and id = '%1'").arg(a));
    cpRefreshReplUpList();
    EXPECT_EQ(listed(), QStringList{a});
    EXPECT_EQ(str(QStringLiteral("select user_name from tmp_user_replup where id = '%1'").arg(a)),
              QStringLiteral("改名"));
    EXPECT_EQ(cfRemoveReplUpByCond(TReplUpCond()), 1);  // no condition: the whole list
}

// "%" and "_" in the note condition are characters when users are added by it and when they
// are removed by it: a note that a wildcard would match stays where it is.
TEST(ReplUpList, NoteConditionMatchesWildcardCharactersLiterally) {
    EmptyList empty;
    TestRows rows;
    const QString percent = rows.addUser({.id = QStringLiteral("73200001")});
    const QString under = rows.addUser({.id = QStringLiteral("73200002")});
    const QString plain = rows.addUser({.id = QStringLiteral("73200003")});
    exec(QStringLiteral("update m_user set note = '割引10%' where lib_id = '001' and id = '%1'").arg(percent));
    exec(QStringLiteral("update m_user set note = '班_A' where lib_id = '001' and id = '%1'").arg(under));
    // This is the note that gives a wildcard away. With "%" as a wildcard, "10%" would also find
    // "割引105", and with "_" as one, "班_A" would also find "班XA". Taken literally, neither text
    // occurs here.
    exec(QStringLiteral("update m_user set note = '割引105 班XA' where lib_id = '001' and id = '%1'").arg(plain));
    struct Case {
        const char* name;
        QString note;
        QStringList matched;
    };
    // The last case asks for "%" alone. As a wildcard it would match all three notes; as a
    // character it occurs only in "割引10%".
    for (const Case& k : {Case{"a percent sign", QStringLiteral("10%"), {percent}},
                          Case{"an underscore", QStringLiteral("班_A"), {under}},
                          Case{"both as characters only", QStringLiteral("%"), {percent}}}) {
        SCOPED_TRACE(k.name);
        TReplUpCond c;
        c.idFrom = QStringLiteral("73200000");
        c.idTo = QStringLiteral("73200099");
        c.note = k.note;
        cpClearReplUpList();
        cfAddReplUpByCond(c);
        EXPECT_EQ(listed(), k.matched);
        // Removing by the same condition takes only those rows off the full list.
        cpClearReplUpList();
        // This condition has the number range and no note, so it puts all three users on the list
        // before the removal is tried.
        TReplUpCond all;
        all.idFrom = c.idFrom;
        all.idTo = c.idTo;
        cfAddReplUpByCond(all);
        EXPECT_EQ(cfRemoveReplUpByCond(c), int(k.matched.size()));
        // The expected rest is the full list less the matched numbers. It is written in ascending
        // order, and removeAll keeps that order, as the comparison with listed() needs.
        QStringList left = {percent, under, plain};
        for (const QString& id : k.matched) left.removeAll(id);
        EXPECT_EQ(listed(), left);
    }
}

// Two listed users and one unlisted user go through a single change, and the test then looks at
// each table the change reaches: users, list, loans and reservations. A second change is made to
// fail on the loans to show that nothing of it remains. The choices for the starting year of the
// loans come last.
TEST(ReplUpExec, UsersListReservationsAndLoansInOneStep) {
    EmptyList empty;
    TestRows rows;
    const QString a = rows.addUser({.id = QStringLiteral("73100001")});
    const QString b = rows.addUser({.id = QStringLiteral("73100002")});
    const QString other = rows.addUser({.id = QStringLiteral("73100003")});
    // Only b gets a note, so adding text in front must give "転出旧" for b and plain "転出" for a.
    exec(QStringLiteral("update m_user set note = '旧' where lib_id = '001' and id = '%1'").arg(b));
    const QString oldLoan = rows.addCopy(), newLoan = rows.addCopy();
    rows.addLoan({.accn = oldLoan, .userId = a, .open = false, .rentalDate = QDate(2020, 5, 1)});
    rows.addLoan({.accn = newLoan, .userId = a, .rentalDate = QDate(2026, 5, 1)});
    // Both loans start with the same stored grade 007 and class 1, so a later difference can only
    // come from the change. The closed loan gets a return day in 2020, while the case expression
    // keeps the open loan's return date NULL.
    exec(QStringLiteral(
             "update rental set u_grade_id = '007', u_class_id = '1', return_date = case when return_date is null"
             " then null else date '2020-05-08' end where lib_id = '001' and user_id = '%1'")
             .arg(a));
    const int book = rows.addBook();
    const QString accn = rows.addCopy({.bookId = book});
    // User a is first in line and has the copy put aside; the unlisted user waits second for the
    // same book. When a's reservation ends, the copy must pass to the second one.
    const int mine = rows.addReserve({.bookId = book, .userId = a, .putAccn = accn, .sortNo = 1});
    const int waiting = rows.addReserve({.bookId = book, .userId = other, .sortNo = 2});
    ASSERT_TRUE(cfAddReplUpUser(a).ok);
    ASSERT_TRUE(cfAddReplUpUser(b).ok);

    // A change in which nothing is chosen is refused with 00023 and not run as an empty update.
    TReplUpChange nothing;
    EXPECT_EQ(cfExecuteReplUp(nothing).code, QStringLiteral("00023"));

    TReplUpChange c;
    c.grade = QStringLiteral("008");
    // kBlankId asks for an empty class, which differs from leaving the field alone: the users end
    // with class_id NULL.
    c.classId = kBlankId;
    c.valid = QStringLiteral("0");
    c.noteMode = nmBefore;
    c.note = QStringLiteral("転出");
    c.loansFrom = QDate(2025, 4, 1);
    ASSERT_TRUE(cfExecuteReplUp(c).ok);
    // In SQL a NULL anywhere in a || chain makes the whole piece NULL, and string_agg leaves such
    // pieces out. The class is NULL after this change, so it goes through coalesce to show up as
    // "null".
    EXPECT_EQ(str(QStringLiteral(
                      "select string_agg(id || ':' || grade_id || ':' || coalesce(class_id, 'null') || ':' || valid_flg"
                      " || ':' || note, ',' order by id) from m_user where lib_id = '001' and id in ('%1', '%2')")
                      .arg(a, b)),
              QStringLiteral("73100001:008:null:0:転出,73100002:008:null:0:転出旧"));
    // The list carries copies of grade and note, and the change updates them together with the
    // users. The screen can then show the new values without the list being built again.
    EXPECT_EQ(str(QStringLiteral(
                  "select string_agg(grade_id || note, ',' order by id) from tmp_user_replup where lib_id = '001'")),
              QStringLiteral("008転出,008転出旧"));
    // Loans from the chosen year take the new grade (NULL class, as the user); older ones keep theirs.
    EXPECT_EQ(
        str(QStringLiteral(
                "select u_grade_id || ':' || coalesce(u_class_id, 'null') from rental where lib_id = '001' and accn = '%1'")
                .arg(newLoan)),
        QStringLiteral("008:null"));
    // This loan came back on 2020-05-08, before the chosen 1 April 2025, so it keeps the grade and
    // class of its time.
    EXPECT_EQ(
        str(QStringLiteral("select u_grade_id || ':' || u_class_id from rental where lib_id = '001' and accn = '%1'")
                .arg(oldLoan)),
        QStringLiteral("007:1"));
    EXPECT_EQ(str(QStringLiteral("select valid_flg from reserve where lib_id = '001' and id = %1").arg(mine)),
              QStringLiteral("0"));
    // The waiting reservation now holds the copy that was put aside for a, so one run both ends
    // the reservation and hands the copy on.
    EXPECT_EQ(str(QStringLiteral("select put_accn from reserve where lib_id = '001' and id = %1").arg(waiting)), accn);
    EXPECT_EQ(str(QStringLiteral("select grade_id from m_user where lib_id = '001' and id = '%1'").arg(other)),
              QStringLiteral("006"));

    // A failure in a later step leaves everything as before, so a second run adds the note once.
    exec(QStringLiteral(
        "create function refuse_loan() returns trigger language plpgsql as $$ begin raise exception 'refused'; end $$"));
    // The trigger raises an error for any rental row about to be updated. The run therefore breaks
    // at the loans, and whatever it has written to the users has to be rolled back with it.
    exec(QStringLiteral(
        "create trigger refuse_loan before update on rental for each row execute function refuse_loan()"));
    // Trigger and function belong to the database and would disturb later tests, so they are
    // dropped even if an assertion ends this one. The trigger goes first, because PostgreSQL
    // refuses to drop a function that a trigger still uses.
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("drop trigger if exists refuse_loan on rental"));
            exec(QStringLiteral("drop function if exists refuse_loan()"));
        }
    } drop;
    TReplUpChange again;
    again.sex = QStringLiteral("2");
    again.noteMode = nmAfter;
    again.note = QStringLiteral("済");
    EXPECT_EQ(cfExecuteReplUp(again).code, QStringLiteral("00001"));
    // Sex is still 1 and the note has no "済" at its end. Had the user step been kept, repeating
    // the change would add the text a second time.
    EXPECT_EQ(str(QStringLiteral("select note || sex from m_user where lib_id = '001' and id = '%1'").arg(b)),
              QStringLiteral("転出旧1"));

    // February 2026 is in school year 2025: the choices are 2024, 2025 and 2026 (era names come from m_nengou).
    const QStringList choices = cfReplUpLoanChoices(QDate(2026, 2, 10));
    ASSERT_EQ(choices.size(), 4);
    EXPECT_EQ(choices[0], QStringLiteral("全ての実績に適用"));
    // The era name is matched as any run of non-digits followed by two digits for the year, since
    // it comes from a table. Only the Gregorian month in the parentheses is captured and compared.
    const QRegularExpression form(QStringLiteral("^実績への適用は\\D+\\d{2}年度\\((\\d{4}/04)\\)以後に適用$"));
    const char* const months[] = {"2024/04", "2025/04", "2026/04"};
    for (int i = 0; i < 3; ++i) {
        const auto m = form.match(choices[i + 1]);
        ASSERT_TRUE(m.hasMatch()) << choices[i + 1].toStdString();
        EXPECT_EQ(m.captured(1), QLatin1String(months[i]));
    }
}

TEST(ReplUpScreen, OpensByItsCodeScansAndChanges) {
    EmptyList empty;
    MsgRecorder recorder;
    TestRows rows;
    const QString a = rows.addUser({.id = QStringLiteral("73200001")});
    registerUsersScreens();
    // The destructor takes the screens off again on every way out, including the early return when
    // the screen could not be created.
    struct Unregister {
        ~Unregister() {
            cpUnregisterScreen(501);
            cpUnregisterScreen(505);
        }
    } unregister;
    std::unique_ptr<QDialog> screen(cfCreateScreen(505, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    bool openAfterAWhile = false;
    // exec() below blocks in its own event loop, so the steps of the user are queued beforehand
    // and run from inside that loop. With the screen as context, the timer does not fire once the
    // screen is gone.
    QTimer::singleShot(300, screen.get(), [&] {
        openAfterAWhile = screen->isVisible();
        // Qt gives keyboard focus only within the active window, so the screen is activated before
        // the scan field asks for focus.
        QApplication::setActiveWindow(screen.get());
        auto* scan = screen->findChild<QLineEdit*>(QStringLiteral("editUserIDInput"));
        scan->setFocus();
        QTest::keyClicks(scan, QStringLiteral("A73200001B"));  // NW-7 start and stop letters
        QTest::keyClick(scan, Qt::Key_Return);
        // A count of 1 shows that the start and stop letters were taken off and that 73200001 was
        // found. The field is emptied afterwards, ready for the next scan.
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("lblTaisyoSyaSu"))->text(), QStringLiteral("1"));
        EXPECT_TRUE(scan->text().isEmpty());
        QTest::keyClicks(scan, a);
        QTest::keyClick(scan, Qt::Key_Return);
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00027"));
        // The settings dialog: group to 教職員, then 変更実行.
        QTimer::singleShot(0, [&] {
            // The click on btUpdate below does not return while the settings dialog is open. The
            // zero timer therefore has to be set before the click, and it fires inside the
            // dialog's loop, where the dialog is the active modal widget.
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            auto* group = dlg->findChild<QComboBox*>(QStringLiteral("cmbUserGroup"));
            // The entry is chosen by its stored code 02 and not by its text, so the test does not
            // depend on the order of the groups.
            group->setCurrentIndex(group->findData(QStringLiteral("02")));
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btExecute")), Qt::LeftButton);
        });
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btUpdate")), Qt::LeftButton);
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
        auto* grid = screen->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
        // The grid shows the name of the group and not its code, and it has been brought up to
        // date after the change.
        EXPECT_EQ(grid->item(0, 7)->text(), QStringLiteral("教職員"));
        // F12 leaves the screen, which ends exec() and lets the test go on.
        QTest::keyClick(screen.get(), Qt::Key_F12);
    });
    screen->exec();
    EXPECT_TRUE(openAfterAWhile);
    EXPECT_EQ(str(QStringLiteral("select kind_user1_id from m_user where lib_id = '001' and id = '%1'").arg(a)),
              QStringLiteral("02"));
    EXPECT_EQ(listed(), QStringList{a});  // the list survives leaving the screen
}

// Every range of the selection holds both its ends and nothing one step past them.
TEST(ReplUpList, RangeBoundaries) {
    EmptyList empty;
    TestRows rows;
    const QString a = rows.addUser({.id = QStringLiteral("73200005"), .attendNo = 3, .yomi = QStringLiteral("カトウ")});
    // Both times carry an hour. An upper end compared as midnight would lose the user updated at
    // 23:59 on 30 April, so "to 2026/04/30" has to take in the whole of that day.
    exec(QStringLiteral(
             "update m_user set instime = timestamp '2026-04-01 08:00', updtime = timestamp '2026-04-30 23:59'"
             " where lib_id = '001' and id = '%1'")
             .arg(a));
    struct Case {
        const char* name;
        std::function<void(TReplUpCond&)> set;
        bool found;
    };
    const Case cases[] = {
        {"number: from equals the number", [](TReplUpCond& c) { c.idFrom = QStringLiteral("73200005"); }, true},
        {"number: from one past it", [](TReplUpCond& c) { c.idFrom = QStringLiteral("73200006"); }, false},
        {"number: to equals the number", [](TReplUpCond& c) { c.idTo = QStringLiteral("73200005"); }, true},
        {"number: to one before it", [](TReplUpCond& c) { c.idTo = QStringLiteral("73200004"); }, false},
        {"number: 001 to 010 in text order holds 005",
         [](TReplUpCond& c) {
             c.idFrom = QStringLiteral("73200001");
             c.idTo = QStringLiteral("73200010");
         },
         true},
        {"registered: from the registration day", [](TReplUpCond& c) { c.insFrom = QStringLiteral("2026/04/01"); },
         true},
        {"registered: from the day after", [](TReplUpCond& c) { c.insFrom = QStringLiteral("2026/04/02"); }, false},
        {"registered: to the registration day", [](TReplUpCond& c) { c.insTo = QStringLiteral("2026/04/01"); }, true},
        {"registered: to the day before", [](TReplUpCond& c) { c.insTo = QStringLiteral("2026/03/31"); }, false},
        {"updated: to the day of the update, late in the evening",
         [](TReplUpCond& c) { c.updTo = QStringLiteral("2026/04/30"); }, true},
        {"updated: from the day after", [](TReplUpCond& c) { c.updFrom = QStringLiteral("2026/05/01"); }, false},
        {"reading: from the reading itself", [](TReplUpCond& c) { c.yomiFrom = QStringLiteral("カトウ"); }, true},
        {"reading: to a reading just before", [](TReplUpCond& c) { c.yomiTo = QStringLiteral("カトイ"); }, false},
        {"reading: to a longer reading that begins with it",
         [](TReplUpCond& c) { c.yomiTo = QStringLiteral("カトウア"); }, true},
        {"attendance number equal", [](TReplUpCond& c) { c.attendNo = QStringLiteral("3"); }, true},
        {"attendance number one more", [](TReplUpCond& c) { c.attendNo = QStringLiteral("4"); }, false},
        {"valid: 有効", [](TReplUpCond& c) { c.valid = QStringLiteral("1"); }, true},
        {"valid: 無効", [](TReplUpCond& c) { c.valid = QStringLiteral("0"); }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        cpClearReplUpList();
        TReplUpCond cond;
        // Only this test's user: the demo users lie outside the number range.
        cond.idFrom = QStringLiteral("73200000");
        cond.idTo = QStringLiteral("73200099");
        // The case is applied after the fixed range, so it replaces one end or both and leaves the
        // rest. "From 73200006" becomes 73200006 to 73200099, for example, and misses 73200005.
        k.set(cond);
        cfAddReplUpByCond(cond);
        EXPECT_EQ(listed().contains(a), k.found);
    }
}

// The school year of the loan choices turns on 1 April; loans on that day take the change.
TEST(ReplUpExec, LoanChoicesAndTheFirstOfApril) {
    struct Choice {
        const char* name;
        QDate today;
        const char* first;  // the month of the first dated choice
    };
    // 31 March 2026 still belongs to school year 2025, so the first dated choice is April 2024. A
    // day later the school year is 2026 and the first choice moves to April 2025: in both cases
    // April of the year before the current school year.
    const Choice choices[] = {
        {"31 March: school year before, choices from two Aprils back", QDate(2026, 3, 31), "2024/04"},
        {"1 April: the new school year, choices from last April", QDate(2026, 4, 1), "2025/04"},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        const QStringList l = cfReplUpLoanChoices(c.today);
        ASSERT_EQ(l.size(), 4);
        EXPECT_TRUE(l[1].contains(QStringLiteral("(%1)").arg(QString::fromUtf8(c.first)))) << l[1].toStdString();
    }

    EmptyList empty;
    TestRows rows;
    const QString u = rows.addUser({.id = QStringLiteral("73300001"), .grade = QStringLiteral("007")});
    struct Loan {
        const char* name;
        QDate lent;
        QDate returned;  // null: open
        const char* grade;
    };
    // The two loans lent on 31 March differ only in their return day and end with different
    // grades. A loan lent before the chosen day thus still takes the change if it came back on
    // that day or later.
    const Loan loans[] = {
        {"lent 31 March, returned 31 March: keeps the old grade", QDate(2025, 3, 31), QDate(2025, 3, 31), "007"},
        {"lent 31 March, returned 1 April: takes the new grade", QDate(2025, 3, 31), QDate(2025, 4, 1), "008"},
        {"lent 1 April: takes the new grade", QDate(2025, 4, 1), QDate(), "008"},
    };
    QStringList accns;
    for (const auto& l : loans) {
        const QString accn = rows.addCopy();
        rows.addLoan({.accn = accn, .userId = u, .open = l.returned.isNull(), .rentalDate = l.lent});
        // The return date is written either as the bare word null or as a date literal such as
        // date '2025-04-01'. The stored grade is set to 007 at the same time, so that all three
        // loans start alike.
        exec(QStringLiteral(
                 "update rental set u_grade_id = '007', return_date = %1 where lib_id = '001' and accn = '%2'")
                 .arg(l.returned.isNull() ? QStringLiteral("null")
                                          : QStringLiteral("date '%1'").arg(l.returned.toString(Qt::ISODate)),
                      accn));
        accns << accn;
    }
    ASSERT_TRUE(cfAddReplUpUser(u).ok);
    TReplUpChange c;
    c.grade = QStringLiteral("008");
    c.loansFrom = QDate(2025, 4, 1);
    ASSERT_TRUE(cfExecuteReplUp(c).ok);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(loans[i].name);
        EXPECT_EQ(
            str(QStringLiteral("select u_grade_id from rental where lib_id = '001' and accn = '%1'").arg(accns[i])),
            QString::fromUtf8(loans[i].grade));
    }
}

// Each note choice on a user with a note and on one without (NULL counts as empty text,
// except that a replacement inside no note leaves no note).
TEST(ReplUpExec, NoteChoicesWithAndWithoutANote) {
    EmptyList empty;
    TestRows rows;
    const QString with = rows.addUser({.id = QStringLiteral("73400001")});
    const QString without = rows.addUser({.id = QStringLiteral("73400002")});
    struct Case {
        const char* name;
        int mode;
        const char* from;
        const char* withNote;     // afterwards, of the user whose note was "旧メモ旧"
        const char* withoutNote;  // of the user without a note; "null" for none
    };
    // The text to look for is filled in only where text is replaced. "旧メモ旧" holds "旧" twice, so
    // "新メモ新" shows that both are exchanged, not just the first.
    const Case cases[] = {
        {"置き換え", nmReplace, "", "新", "新"},
        {"前に追加", nmBefore, "", "新旧メモ旧", "新"},
        {"後に追加", nmAfter, "", "旧メモ旧新", "新"},
        {"文字列置換: every occurrence", nmReplaceText, "旧", "新メモ新", "null"},
        {"文字列置換: a text that does not occur", nmReplaceText, "無い", "旧メモ旧", "null"},
    };
    // The list is filled once for all cases, because running a change leaves its users listed.
    ASSERT_TRUE(cfAddReplUpUser(with).ok);
    ASSERT_TRUE(cfAddReplUpUser(without).ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its result to m_user, so both notes are set back first. Otherwise the
        // second case would start from "新" and not from "旧メモ旧".
        exec(QStringLiteral("update m_user set note = '旧メモ旧' where lib_id = '001' and id = '%1'").arg(with));
        exec(QStringLiteral("update m_user set note = null where lib_id = '001' and id = '%1'").arg(without));
        TReplUpChange change;
        change.noteMode = c.mode;
        change.note = QStringLiteral("新");
        change.noteFrom = QString::fromUtf8(c.from);
        ASSERT_TRUE(cfExecuteReplUp(change).ok);
        // coalesce turns NULL into the word "null", which keeps a missing note apart from an empty
        // one.
        EXPECT_EQ(str(QStringLiteral("select coalesce(note, 'null') from m_user where lib_id = '001' and id = '%1'")
                          .arg(with)),
                  QString::fromUtf8(c.withNote));
        EXPECT_EQ(str(QStringLiteral("select coalesce(note, 'null') from m_user where lib_id = '001' and id = '%1'")
                          .arg(without)),
                  QString::fromUtf8(c.withoutNote));
    }
}
