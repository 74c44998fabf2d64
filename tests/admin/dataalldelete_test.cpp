// Bulk deletion: what each choice deletes in the current library, another library left exactly
// as it was, copies out between schools kept with their whole record, copies set aside for
// deleted users handed on, nothing deleted when a step fails; the confirmation chain on the
// screen; and the empty-record list, whose deletion checks emptiness again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include "admin/BookRepl.h"
#include "admin/DataAllDelete.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Everything of a library the deletion may touch, as text: equal texts, equal rows.
QString libraryImage(const QString& lib) {
    // Every row is cast to text and sorted by that same text, so the order in which the server
    // returns rows cannot make two equal libraries look different. A table without rows gives ''
    // through coalesce, because string_agg over nothing is null. The table names go in as plain
    // text since an identifier cannot be quoted like a value; cfAddQuote is for the library code.
    QString out;
    for (const char* table :
         {"book_local", "rental", "reserve", "m_user", "book_local_yobi", "book_review", "book_list"})
        out += scalar(QStringLiteral(
                          "select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t where lib_id = %2")
                          .arg(QLatin1String(table), cfAddQuote(lib)))
                   .toString();
    // The book rows are reached through the library's copies, so a record shared with another
    // library is part of both images. Were such a record deleted or changed under the other
    // library, its image would differ although none of its own copies were touched.
    out += scalar(QStringLiteral("select coalesce(string_agg(b::text, '|' order by b::text), '') from book b"
                                 " where b.book_id in (select book_id from book_local where lib_id = %1)")
                      .arg(cfAddQuote(lib)))
               .toString();
    return out;
}

int rowsOf(const QString& sql) { return scalar(sql).toInt(); }

// The lookup goes by accn alone, without lib_id, so it also finds a copy of the other library
// after pstrLibCode has been set back. Once the copy is deleted the answer is an empty string, so
// tests that need the record number later read it before the deletion.
QString bookIdOf(const QString& accn) {
    return scalar(QStringLiteral("select book_id from book_local where accn = ") + cfAddQuote(accn)).toString();
}

// A copy lent to another school and not yet back.
void lendToAnotherSchool(const QString& accn, int illId) {
    // Three rows have to agree: the flag on the copy, a lending with len_status 2, and its detail
    // line with ret_read 0. Take illId from 900000 upwards, since the fixture clears the lendings
    // by that range.
    exec(QStringLiteral("update book_local set ill_flg = 1 where accn = ") + cfAddQuote(accn));
    exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 2)").arg(illId));
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, %2, 0)")
             .arg(illId)
             .arg(cfAddQuote(accn)));
}

// The lendings are written with plain SQL and not through TestRows, so the fixture removes them
// itself. TearDown runs after the body's locals are destroyed and also when an ASSERT has left the
// body early. Detail lines go before the lendings they belong to.
struct DataDelete : ::testing::Test {
    void TearDown() override {
        exec(QStringLiteral("delete from ill_lend_book where id >= 900000"));
        exec(QStringLiteral("delete from ill_lend where id >= 900000"));
    }
};

}  // namespace

// cfDataDeleteSummary gets nothing but the choice, so the cases need no rows. Invalid users bring
// their loans and reservations along without a tick for these. When books are chosen as well, the
// wider wording wins: loans and reservations read "全てのデータ" while the user line still says
// "無効の利用者".
TEST_F(DataDelete, TheSummaryFollowsTheChoiceInItsOrder) {
    struct Case {
        const char* name;
        TDataDeleteChoice choice;
        TDataDeleteSummary expected;
    } cases[] = {
        {"loans only", {false, true}, {"削除しない", "全てのデータ", "削除しない", "削除しない"}},
        {"invalid users",
         {false, false, false, true, true},
         {"削除しない", "無効の利用者に関連するデータ", "無効の利用者に関連するデータ", "無効の利用者"}},
        {"books and invalid users",
         {true, false, false, true, true},
         {"全てのデータ", "全てのデータ", "全てのデータ", "無効の利用者"}},
        {"all users",
         {false, false, false, true, false, true},
         {"削除しない", "全てのデータ", "全てのデータ", "全てのデータ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDataDeleteSummary s = cfDataDeleteSummary(c.choice);
        // Comparing the four texts as one list shows the whole summary when a case fails, not just
        // the first text that differs.
        EXPECT_EQ(QStringList({s.book, s.rental, s.reserve, s.user}),
                  QStringList({c.expected.book, c.expected.rental, c.expected.reserve, c.expected.user}));
    }
}

// One deletion runs over three copies here: a plain one, one lent out and one that shares the lent
// copy's record. The first and third go, the lent one stays with its loan, record and keyword.
TEST_F(DataDelete, BooksGoButCopiesOutBetweenSchoolsStayWithTheirRecordsAndTheOtherLibraryIsUntouched) {
    TestRows rows;
    const QString user = rows.addUser({});
    const QString plain = rows.addCopy({});
    const QString lent = rows.addCopy({});
    lendToAnotherSchool(lent, 900001);
    const QString lentRecord = bookIdOf(lent);
    // A record held here beside a lent copy: it stays for the lent copy's sake.
    const QString besideLent = rows.addCopy({QString(), bookIdOf(lent).toInt()});
    const int plainLoan = rows.addLoan({plain, user, false, 1, QDate(2024, 5, 1)});
    const int lentLoan = rows.addLoan({lent, user, false, 1, QDate(2024, 4, 1)});
    // The keyword hangs on the record and not on the copy. It shows that a kept record keeps its
    // dependent rows too, which a count on book alone would miss.
    exec(QStringLiteral(
             "insert into book_keyword (book_id, seq, keyword) select book_id, 1, 'k' from book_local where accn = ") +
         cfAddQuote(lent));
    // The other library, with a copy of a record of its own and one of a record both hold.
    const QString here = pstrLibCode;
    const QString other = rows.addLibrary();
    // The rows added from here on belong to the other library, as the helpers take no library
    // code. The switch back has to come before cpDataDelete, which deletes in the current library.
    pstrLibCode = other;
    const QString otherCopy = rows.addCopy({});
    // Read now, because the deletion removes this copy and its record number could not be looked
    // up afterwards.
    const QString sharedRecord = bookIdOf(plain);
    // This second holder is what keeps the shared record alive: the plain copy goes from the
    // current library, but the record must still be there for this one.
    const QString otherShared = rows.addCopy({QString(), sharedRecord.toInt()});
    const QString otherUser = rows.addUser({});
    rows.addLoan({otherCopy, otherUser, true, 1, QDate(2024, 5, 2)});
    pstrLibCode = here;
    // Taken after the last row of the other library is in place and before the deletion, so any
    // difference later comes from cpDataDelete.
    const QString before = libraryImage(other);

    TDataDeleteChoice books;
    books.book = true;
    cpDataDelete(books);

    EXPECT_EQ(libraryImage(other), before) << "another library's rows changed";
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book_local where accn = ") + cfAddQuote(plain)), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book where book_id = ") + sharedRecord), 1)
        << "a record another library holds stays";
    // Two copies are asked for and one is expected: the copy beside the lent one is deleted like
    // any other, and just the record they share survives.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book_local where accn in (%1, %2)")
                         .arg(cfAddQuote(lent), cfAddQuote(besideLent))),
              1)
        << "only the lent copy stays";
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book where book_id = ") + lentRecord), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book_keyword where book_id = ") + lentRecord), 1);
    // A loan number is unique within a library and not across them, so lib_id belongs in the
    // condition.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from rental where lib_id = %1 and id = %2")
                         .arg(cfAddQuote(here))
                         .arg(lentLoan)),
              1);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from rental where lib_id = %1 and id = %2")
                         .arg(cfAddQuote(here))
                         .arg(plainLoan)),
              0);
    // The keyword was inserted by hand and the deletion rightly kept it, so the test takes it away
    // itself.
    exec(QStringLiteral("delete from book_keyword where book_id = ") + lentRecord);
    (void)otherShared;
}

// Two copies are set aside for the same leaving user. For the first another reader waits in second
// place without a copy; for the second nobody waits. Deleting the user must therefore end in two
// different ways.
TEST_F(DataDelete, CopiesSetAsideForDeletedInvalidUsersGoToTheNextReader) {
    TestRows rows;
    UserRow gone;
    gone.valid = 0;
    const QString leaving = rows.addUser(gone), waiting = rows.addUser({});
    const QString copy = rows.addCopy({}), lonely = rows.addCopy({});
    const int book = bookIdOf(copy).toInt(), lonelyBook = bookIdOf(lonely).toInt();
    rows.addReserve({book, leaving, copy, 1});
    rows.addReserve({book, waiting, QString(), 2});
    rows.addReserve({lonelyBook, leaving, lonely, 1});
    rows.addLoan({copy, leaving, false, 1, QDate(2024, 5, 1)});

    TDataDeleteChoice invalid;
    // Both flags are needed: userParent turns user deletion on and userValid narrows it to invalid
    // users, the same pair as the "invalid users" case of the summary.
    invalid.userParent = invalid.userValid = true;
    cpDataDelete(invalid);

    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from m_user where id = ") + cfAddQuote(leaving)), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from rental where user_id = ") + cfAddQuote(leaving)), 0);
    // Before the deletion this reader's put_accn was empty, so finding the copy there proves the
    // handover. A lost reservation would give an empty text and fail as well.
    EXPECT_EQ(scalar(QStringLiteral("select put_accn from reserve where user_id = ") + cfAddQuote(waiting)).toString(),
              copy);
    // Nobody waits for the other one: it stays on the shelf under a reservation without a reader.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from reserve where user_id is null and put_accn = ") +
                     cfAddQuote(lonely)),
              1);
    // After the deletion both remaining reservations carry a copy, the waiting reader's and the
    // one without a user, so put_accn finds them both where user_id could not.
    exec(QStringLiteral("delete from reserve where put_accn in (%1, %2)").arg(cfAddQuote(copy), cfAddQuote(lonely)));
}

TEST_F(DataDelete, AFailingStepDeletesNothing) {
    TestRows rows;
    const QString user = rows.addUser({});
    const QString copy = rows.addCopy({});
    rows.addLoan({copy, user, true, 1, QDate(2024, 5, 1)});
    const QString before = libraryImage(pstrLibCode);
    // The last step of the books finds its table gone.
    exec(QStringLiteral("alter table reserve rename to reserve_away"));
    TDataDeleteChoice books;
    books.book = true;
    // EXPECT and not ASSERT: the body must go on to the rename below whatever happens, or the
    // tests after this one would find no reserve table.
    EXPECT_THROW(cpDataDelete(books), std::exception);
    exec(QStringLiteral("alter table reserve_away rename to reserve"));
    // The table has its name back by now, which libraryImage needs since it reads reserve. Equal
    // images mean that the steps before the failing one were rolled back too.
    EXPECT_EQ(libraryImage(pstrLibCode), before);
}

TEST_F(DataDelete, TheScreenGoesThroughTheSummaryAndTheNumberTypedBack) {
    AdminScreens screens;
    MsgRecorder boxes;
    TestRows rows;
    const QString user = rows.addUser({});
    const QString copy = rows.addCopy({});
    const int loan = rows.addLoan({copy, user, false, 1, QDate(2024, 5, 1)});
    Screen s(708);
    ASSERT_TRUE(s.form);
    // Nothing is ticked yet, so the button answers with a message and opens no confirmation.
    s.child<QPushButton>("btnExecute")->click();
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00023"));

    auto* rental = s.child<QCheckBox>("cbxRental");
    rental->click();
    EXPECT_FALSE(s.child<QCheckBox>("cbxBook")->isEnabled());
    // Choosing users takes the tick off the loans and locks their box, since the users' deletion
    // covers loans already. The group with the kind of user appears with invalid users
    // preselected.
    s.child<QCheckBox>("cbxUserParent")->click();
    EXPECT_FALSE(rental->isChecked());
    EXPECT_FALSE(rental->isEnabled());
    EXPECT_TRUE(s.child<QGroupBox>("grpUser")->isVisible());
    EXPECT_TRUE(s.child<QRadioButton>("rbtUserValid")->isChecked());
    // The user tick must go first: click() does nothing on a disabled button, and the loans box is
    // locked until then.
    s.child<QCheckBox>("cbxUserParent")->click();
    rental->click();

    // Summary, then the number: first a wrong one, a letter that is dropped, then "中止", then right.
    std::vector<QString> summaries;
    // Stays 0 until the wrong number has been tried and the dialog cancelled; from 1 on the right
    // number is entered.
    int step = 0;
    // The clicks below open modal dialogs, each with an event loop of its own, so straight code
    // could not reach them. This function runs from timers inside those loops, looks at which
    // dialog is in front, and queues itself again as long as another step is to come.
    std::function<void()> drive = [&] {
        QWidget* active = QApplication::activeModalWidget();
        if (auto* confirm = qobject_cast<TfDataAllDeleteKakunin*>(active)) {
            summaries.push_back(confirm->findChild<QLabel*>(QStringLiteral("lblRentalMsg"))->text());
            // Queued before the click, because the click may not return until the next dialog has
            // been closed.
            QTimer::singleShot(0, drive);
            confirm->findChild<QPushButton*>(QStringLiteral("btnExecute"))->click();
            return;
        }
        if (auto* check = qobject_cast<TfDataAllDeleteCheck*>(active)) {
            auto* field = check->findChild<QLineEdit*>(QStringLiteral("edtNo"));
            field->setFocus();
            if (step == 0) {
                // Typed key by key so that the field's own filter acts: "1a2" arrives as "12". A
                // setText would not show whether letters are dropped at the keyboard.
                QTest::keyClicks(field, QStringLiteral("1a2"));
                EXPECT_EQ(field->text(), QStringLiteral("12"));
                check->findChild<QPushButton*>(QStringLiteral("btJikkou"))->click();
                EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00149"));
                ++step;
                // Again queued before the click; the same function deals with whichever of the two
                // dialogs comes up after the cancel.
                QTimer::singleShot(0, drive);
                check->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
                return;
            }
            // The dialog makes the number itself, so the test reads it from there instead of
            // expecting a fixed one.
            field->setText(check->number());
            check->findChild<QPushButton*>(QStringLiteral("btJikkou"))->click();
            return;
        }
        // Neither dialog is in front yet, so look again shortly.
        QTimer::singleShot(10, drive);
    };
    // Must be queued before the button is pressed, since the whole confirmation chain runs inside
    // that click.
    QTimer::singleShot(0, drive);
    s.child<QPushButton>("btnExecute")->click();
    ASSERT_FALSE(summaries.empty());
    EXPECT_EQ(summaries.front(), QStringLiteral("全てのデータ"));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from rental where lib_id = %1 and id = %2")
                         .arg(cfAddQuote(pstrLibCode))
                         .arg(loan)),
              0);
    EXPECT_FALSE(rental->isChecked()) << "the choice is reset after a deletion";
}

// A record counts as empty when no library holds a copy of it. The list is made first and deleted
// later, so the test changes one record in between.
TEST_F(DataDelete, EmptyRecordsAreListedAndDeletedOnlyWhileStillEmpty) {
    TestRows rows;
    const int empty = rows.addBook(QStringLiteral("空の本"));
    const int gainsCopy = rows.addBook(QStringLiteral("あとで蔵書ができる本"));
    const QString here = pstrLibCode;
    const QString other = rows.addLibrary();
    pstrLibCode = other;
    const QString elsewhere = rows.addCopy({});
    pstrLibCode = here;
    rows.removeWorkRecordAtEnd(cfGetClientKey());
    exec(QStringLiteral("insert into book_keyword (book_id, seq, keyword) values (%1, 1, 'k')").arg(empty));

    // The search keeps its result and returns nothing; cfEmptyRecordList reads it afterwards. The
    // test looks for its own records in the list instead of comparing the whole, as the database
    // may hold other empty ones.
    cfFindEmptyRecords();
    QList<int> listed;
    for (const TBookReplRow& r : cfEmptyRecordList(false)) listed << r.bookId;
    EXPECT_TRUE(listed.contains(empty));
    EXPECT_TRUE(listed.contains(gainsCopy));
    EXPECT_FALSE(listed.contains(bookIdOf(elsewhere).toInt())) << "a record another library holds is not empty";

    // Another workstation adds a copy meanwhile: the record stays, its row leaves the list.
    rows.addCopy({QString(), gainsCopy});
    // Counted relative to the list for the same reason: with two records listed, one has gained a
    // copy and pDeleteAll reports 1.
    EXPECT_EQ(pDeleteAll(), int(listed.size()) - 1);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book where book_id = %1").arg(empty)), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(empty)), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from book where book_id = %1").arg(gainsCopy)), 1);
    // No new search runs here. The list is empty because the deleted records and the skipped one
    // have all left it.
    EXPECT_TRUE(cfEmptyRecordList(false).isEmpty());
}
