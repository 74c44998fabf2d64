// Reservation entry: who may reserve, what is written, two workstations at once, the queue
// moves, and the screen driven by card scans.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <future>
#include <thread>

#include "circulation/RenCommon.h"
#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "search/BookFindReserve.h"
#include "search/ReserveEntry.h"
#include "tests/search/ReserveTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// A null result converts to 0 here, so these counts cannot tell a query without a value from a
// real zero.
int count(const QString& sql) { return scalar(sql).toInt(); }

// Open means reserved, not yet lent and still valid. A row with a rental date drops out of this
// count even though rowsOf still counts it.
int openOf(const QString& user) {
    return count(QStringLiteral("select count(*) from reserve where lib_id = '001' and user_id = '%1'"
                                " and reserve_date is not null and rental_date is null and valid_flg = 1")
                     .arg(user));
}

// Counts rows in every state, lent and invalid ones included, so that a refused reservation which
// wrote anything at all would change the number.
int rowsOf(int book) {
    return count(QStringLiteral("select count(*) from reserve where lib_id = '001' and book_id = %1").arg(book));
}

// The column name is pasted into the SQL text because an identifier cannot be a bound value;
// callers pass literals. The QVariant comes back unconverted so that a null column can be checked
// with isNull().
QVariant reserveValue(int id, const char* column) {
    return scalar(
        QStringLiteral("select %1 from reserve where lib_id = '001' and id = %2").arg(QLatin1String(column)).arg(id));
}

// A reservation at another workstation while this side holds the library's lock: it must
// wait for the lock before release() ends the holder's transaction.
struct TBehind {
    // True once the database has shown the other session with an ungranted lock. It stays false if
    // polling ran out first.
    bool waited = false;
    TReserveWrite write;
};
// The caller must already hold the library's lock in an open transaction, and release must end
// that transaction. Otherwise the thread's fReserve stays blocked and the join below does not
// return.
TBehind reserveBehind(db::Connection& other, int book, const QString& user, const std::function<void()>& release) {
    // The backend's process number is read before the thread starts, because from then on the
    // connection belongs to the thread until it is joined. The number lets the polling look at
    // this one session's locks.
    db::Query pid(other);
    pid.openSql(QStringLiteral("select pg_backend_pid()"));
    const int otherPid = pid.value(0).toInt();
    // Carries either the result or the exception out of the thread. An exception leaving the
    // thread function itself would end the whole test program through std::terminate.
    std::promise<TReserveWrite> result;
    std::thread counter([&] {
        try {
            result.set_value(fReserve(other, book, user));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    TBehind b;
    // Up to 600 polls with 20 ms pauses give the other side at least 12 seconds to reach the lock.
    // When they run out the code still goes on to release, so the failure shows as waited == false
    // and not as a hang.
    for (int i = 0; i < 600 && !b.waited; ++i) {
        b.waited =
            count(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(otherPid)) > 0;
        if (!b.waited) QThread::msleep(20);
    }
    // This has to come before the join: the thread is waiting for the very lock that release gives
    // up, so the opposite order would block both sides for good.
    release();
    counter.join();
    // The thread has ended, so get() returns at once. It also rethrows on this thread whatever
    // fReserve threw on the other.
    b.write = result.get_future().get();
    return b;
}

}  // namespace

TEST(Reservation, LimitsAlreadyReservedHeldCopyAndNoCopy) {
    LoggedInOperator op;
    struct Case {
        const char* name;
        QVariant limit;        // m_use_limit.reserve_cnt of the user's group
        int openElsewhere;     // the user's open reservations of other records
        bool waitsAlready;     // the user already waits for this record
        bool heldWithoutUser;  // a copy of the record waits on the hold shelf for nobody
        bool validCopy;
        TReserveRefusal refusal;
    };
    // Each case changes what the user or the record looks like and names the one refusal expected.
    // Limit 3 with 2 open is the last accepted reservation and 3 with 3 open the first refused,
    // which fixes the comparison at the boundary.
    const std::vector<Case> cases = {
        {"limit 3 with 2 open: accepted", 3, 2, false, false, true, TReserveRefusal::None},
        {"limit 3 with 3 open: refused", 3, 3, false, false, true, TReserveRefusal::OverLimit},
        {"limit 0 refuses every reservation", 0, 0, false, false, true, TReserveRefusal::OverLimit},
        {"a null limit limits nothing", QVariant(), 6, false, false, true, TReserveRefusal::None},
        {"already waiting, though the limit allows more", 5, 0, true, false, true, TReserveRefusal::AlreadyReserved},
        {"a hold without reserver is given to the user", 3, 0, false, true, true, TReserveRefusal::None},
        {"no valid copy in the library: refused, not silently dropped", 3, 0, false, false, false,
         TReserveRefusal::NoCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        UserRow u;
        u.group = groupWithReserveLimit(rows, c.limit);
        const QString user = rows.addUser(u);
        const int book = rows.addBook(QStringLiteral("予約する本"));
        CopyRow copy;
        copy.bookId = book;
        copy.valid = c.validCopy ? 1 : 0;
        const QString accn = rows.addCopy(copy);
        // Every open reservation goes to a new record, so it uses up the user's limit without
        // making the user someone who already waits for the tested record.
        for (int i = 0; i < c.openElsewhere; ++i) rows.addReserve({rows.addBook(), user, QString(), 1});
        // Someone else waits first; a row taken up by a loan still holds queue number 2.
        const QString other = rows.addUser(u);
        rows.addReserve({book, other, QString(), 1});
        rows.addReserve({book, other, QString(), 2, 1, QDate(2026, 5, 1)});
        int held = 0;
        // The hold takes queue number 3, after the two rows of the other user. It names the copy
        // but no user, which is what makes it free to be given away.
        if (c.heldWithoutUser) held = rows.addReserve({book, QString(), accn, 3});
        if (c.waitsAlready) rows.addReserve({book, user, QString(), 4});
        // Taken after all the setup rows are in, so any difference later comes from fReserve
        // alone.
        const int before = rowsOf(book);

        // The check and the write are run in the order a caller would use them: fReserve runs
        // after an accepting check, and its own refusal then replaces the check's. A case may
        // therefore be refused at either stage.
        const TReserveCheck check = fCheckReserve(book, user);
        TReserveRefusal refusal = check.refusal;
        TReserveWrite w;
        if (refusal == TReserveRefusal::None) {
            EXPECT_EQ(check.userId, user);
            w = fReserve(*pconMain, book, user);
            refusal = w.refusal;
        }
        EXPECT_EQ(refusal, c.refusal);
        // A refusal must leave the record's rows untouched and have a text to show. The checks
        // further down read the written row, so a refused case stops here.
        if (c.refusal != TReserveRefusal::None) {
            EXPECT_EQ(rowsOf(book), before);
            EXPECT_FALSE(cfReserveRefusalText(c.refusal).isEmpty());
            continue;
        }
        // The existing hold row is taken over: same id, same queue number 3, same copy, and no
        // additional row. What changes is the user, checked below for both branches.
        if (c.heldWithoutUser) {
            EXPECT_TRUE(w.heldCopyTaken);
            EXPECT_EQ(w.reserveId, held);
            EXPECT_EQ(rowsOf(book), before);
            EXPECT_EQ(reserveValue(held, "sort_no").toInt(), 3);
            EXPECT_EQ(reserveValue(held, "put_accn").toString(), accn);
        } else {
            EXPECT_FALSE(w.heldCopyTaken);
            EXPECT_EQ(rowsOf(book), before + 1);
            // Numbers 1 and 2 are taken by the other user. The second is already lent but still
            // counts, so the new row gets 3 and not 2.
            EXPECT_EQ(reserveValue(w.reserveId, "sort_no").toInt(), 3);
            EXPECT_TRUE(reserveValue(w.reserveId, "put_accn").isNull());
            EXPECT_EQ(reserveValue(w.reserveId, "l_class_mark").toString(), QStringLiteral("913"));
            EXPECT_EQ(reserveValue(w.reserveId, "valid_flg").toInt(), 1);
        }
        EXPECT_EQ(reserveValue(w.reserveId, "user_id").toString(), user);
        EXPECT_EQ(reserveValue(w.reserveId, "u_grade_id").toString(), u.grade);
        EXPECT_EQ(reserveValue(w.reserveId, "u_kind_user1_id").toString(), u.group);
        // user_id_2 holds the user number encrypted. Decrypting it with the installation's key
        // must give back the same number that user_id holds in plain form.
        EXPECT_EQ(cfCryptStr(reserveValue(w.reserveId, "user_id_2").toString(), cfUserIdCryptKey(), false), user);
        EXPECT_FALSE(reserveValue(w.reserveId, "reserve_date").isNull());
        // One more than before in both branches. With 2 open elsewhere the count becomes 3; a hold
        // that was taken over goes from 0 to 1, because it now has a user.
        EXPECT_EQ(openOf(user), c.openElsewhere + 1);
    }
    // An unknown user is reported as such even when the record number is 0, so the missing user
    // decides the answer.
    EXPECT_EQ(fCheckReserve(0, QStringLiteral("NOSUCHUSER")).refusal, TReserveRefusal::NoUser);
}

// The library's lock makes the second workstation wait until the first has committed:
// then it counts the first one's reservation and takes the next number.
TEST(Reservation, TwoWorkstationsReservingTheLastPlaceAtOnce) {
    TestRows rows;
    UserRow u;
    u.group = groupWithReserveLimit(rows, 3);
    const QString user = rows.addUser(u);
    const QString second = rows.addUser(u);
    // Two open reservations against a limit of 3 leave exactly one place for the first race to
    // fight over.
    for (int i = 0; i < 2; ++i) rows.addReserve({rows.addBook(), user, QString(), 1});
    const int bookA = rows.addBook(), bookB = rows.addBook();
    for (int book : {bookA, bookB}) {
        CopyRow c;
        c.bookId = book;
        rows.addCopy(c);
    }
    cfUserIdCryptKey();  // the installation's key is read on this thread

    const QString third = rows.addUser(u);
    struct Race {
        const char* name;
        QString firstUser, secondUser;
        int secondBook;
        TReserveRefusal secondRefusal;
    };
    // In the first race the same user reserves different records, so the limit must refuse the
    // later one. In the second race two users want the same record, and neither is near the limit,
    // so both must get through with separate numbers.
    const std::vector<Race> races = {
        {"one user's last place from two counters", user, user, bookB, TReserveRefusal::OverLimit},
        {"two users, one record: two numbers, two queue places", second, third, bookA, TReserveRefusal::None},
    };
    int lastId = 0;
    for (const Race& r : races) {
        SCOPED_TRACE(r.name);
        const QString secondUser = r.secondUser;
        db::Connection first, other;
        first.open(cfDbConnecString(QString(), dbName()));
        other.open(cfDbConnecString(QString(), dbName()));
        // Opened by the test so that the lock fReserve takes on this connection is kept after the
        // call returns. It ends with the commit passed to reserveBehind.
        first.beginTransaction();
        const TReserveWrite a = fReserve(first, bookA, r.firstUser);
        ASSERT_EQ(a.refusal, TReserveRefusal::None);
        const TBehind behind = reserveBehind(other, r.secondBook, secondUser, [&first] { first.commit(); });
        // Shows that the second reservation really stood at the lock. Without this check, one that
        // merely started late would give the same numbers.
        EXPECT_TRUE(behind.waited);
        const TReserveWrite b = behind.write;
        EXPECT_EQ(b.refusal, r.secondRefusal);
        if (b.refusal == TReserveRefusal::None) {
            // The second must have read the numbers after the first one's commit. Had both read
            // before it, they would have drawn the same id and the same queue place.
            EXPECT_EQ(b.reserveId, a.reserveId + 1);
            EXPECT_EQ(reserveValue(b.reserveId, "sort_no").toInt(), reserveValue(a.reserveId, "sort_no").toInt() + 1);
        }
        EXPECT_GT(a.reserveId, lastId);
        // The larger id is carried over, so the next race must start above everything written so
        // far.
        lastId = std::max(a.reserveId, b.reserveId);
    }
    // The two reservations made at the start plus the one won in the first race. The refused
    // attempt on the other record added nothing.
    EXPECT_EQ(openOf(user), 3);
}

// A loan plans the free hold of the borrower's set-aside copy before its transaction. The
// hold's numbers are drawn when the step runs, under the library's lock: a reservation
// written at another workstation in between keeps its number, one written meanwhile waits.
TEST(Reservation, ALoansFreeHoldDrawsItsNumbersWhenItIsWritten) {
    TestRows rows;
    UserRow u;
    u.group = groupWithReserveLimit(rows, 5);
    const QString user = rows.addUser(u), later = rows.addUser(u);
    const int book = rows.addBook(), otherBook = rows.addBook();
    CopyRow c;
    c.bookId = book;
    const QString accn = rows.addCopy(c);
    c.bookId = otherBook;
    rows.addCopy(c);
    cfUserIdCryptKey();  // the installation's key is read on this thread

    TSqlStep ins, del;
    // Prepares the insert and its undo without running either. The reservation that follows falls
    // between this planning and the writing, which is the gap the test is about.
    cpMkFreePutSql(accn, ins, del);
    db::Connection other;
    other.open(cfDbConnecString(QString(), dbName()));
    const TReserveWrite between = fReserve(other, book, user);
    ASSERT_EQ(between.refusal, TReserveRefusal::None);
    const QString holdOf = QStringLiteral("select count(*) from reserve where lib_id = '001' and put_accn = '%1'"
                                          " and user_id is null")
                               .arg(accn);
    // Keeps the lock taken by the insert step until t.commit(), so the reservation from the other
    // connection has something to wait for.
    db::Transaction t(*pconMain);
    cpRunSteps({ins});
    // Stops the test unless there is exactly one hold, so the id read next belongs to a single
    // known row.
    ASSERT_EQ(count(holdOf), 1);
    const int hold = scalar(QStringLiteral("select id from reserve where lib_id = '001' and put_accn = '%1'"
                                           " and user_id is null")
                                .arg(accn))
                         .toInt();
    // The other workstation reserves a different record and still has to wait, which shows that
    // the lock covers the library and not one record.
    const TBehind behind = reserveBehind(other, otherBook, later, [&t] { t.commit(); });
    EXPECT_TRUE(behind.waited);
    const TReserveWrite meanwhile = behind.write;
    // Numbers fixed at planning time would have collided with the reservation written in between.
    // Drawn at the insert they follow it: if that one has id 10, the hold gets 11 and the
    // reservation that waited gets 12.
    EXPECT_EQ(hold, between.reserveId + 1);
    EXPECT_EQ(reserveValue(hold, "sort_no").toInt(), reserveValue(between.reserveId, "sort_no").toInt() + 1);
    EXPECT_EQ(reserveValue(hold, "l_class_mark").toString(), QStringLiteral("913"));
    ASSERT_EQ(meanwhile.refusal, TReserveRefusal::None);
    EXPECT_EQ(meanwhile.reserveId, hold + 1);

    // Undoing the loan removes the hold alone.
    cpRunStepsInTransaction({del});
    EXPECT_EQ(count(holdOf), 0);
    // Both neighbours of the hold in the number sequence must still be there, so the undo has
    // matched the hold and nothing beside it.
    for (int id : {between.reserveId, meanwhile.reserveId})
        EXPECT_EQ(count(QStringLiteral("select count(*) from reserve where lib_id = '001' and id = %1").arg(id)), 1);
}

TEST(Reservation, QueueMovesCarryTheSetAsideCopyAndNeverPassAHold) {
    LoggedInOperator op;
    TestRows rows;
    const int book = rows.addBook();
    CopyRow c;
    c.bookId = book;
    const QString accn = rows.addCopy(c);
    const QString u1 = rows.addUser(), u2 = rows.addUser(), u3 = rows.addUser();
    // The starting queue is head with the set-aside copy, second, a hold without a user, last. The
    // moves below all work on this one queue, one after the other.
    const int head = rows.addReserve({book, u1, accn, 1});
    const int second = rows.addReserve({book, u2, QString(), 2});
    const int hold = rows.addReserve({book, QString(), accn, 3});
    const int last = rows.addReserve({book, u3, QString(), 4});

    struct Move {
        const char* name;
        int id;
        bool up;
        bool moved;
    };
    // The order of the cases matters, because each sees the queue left by those before it. Only
    // the second changes anything: the queue becomes second, head, hold, last, and the three
    // remaining moves are refused against that order.
    const std::vector<Move> moves = {
        {"the head cannot go up", head, true, false},
        {"head down: the second becomes first and takes the set-aside copy", head, false, true},
        {"above a hold without reserver: nothing", last, true, false},
        {"the hold itself does not move", hold, false, false},
        {"the last cannot go down", last, false, false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(cfMoveReserve(book, m.id, m.up), m.moved);
    }
    QStringList order, copies;
    for (const TReserveQueueRow& r : cfReserveQueue(book, false)) {
        order << QString::number(r.id);
        copies << r.put_status;
    }
    EXPECT_EQ(order, (QStringList{QString::number(second), QString::number(head), QString::number(hold),
                                  QString::number(last)}));
    // The copy stays with the first place and not with the row that had it. After the swap the new
    // first row carries the copy number and the old head has none.
    EXPECT_EQ(reserveValue(second, "put_accn").toString(), accn);
    EXPECT_TRUE(reserveValue(head, "put_accn").isNull());
    // The status column follows the copies: set for the new first row and for the hold, empty for
    // the two rows that are just waiting.
    EXPECT_EQ(copies, (QStringList{QStringLiteral("取置中"), QString(), QStringLiteral("取置中"), QString()}));
}

TEST(Reservation, QueueMoveRightIsTheOperatorsOwnLibrarys) {
    LoggedInOperator op;
    op.grant(4, 3, 1);
    struct Case {
        const char* name;
        QString operatorLibrary;
        int valid;
        bool right;
    };
    const std::vector<Case> cases = {
        {"granted to an operator of this library", QStringLiteral("001"), 1, true},
        {"withdrawn", QStringLiteral("001"), 0, false},
        {"a right row of an operator of another library", QStringLiteral("002"), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operator's own row is moved to another library while the login stays the same, so
        // the right has to be judged on current data at each call.
        op.set(QStringLiteral("lib_id = '%1'").arg(c.operatorLibrary));
        op.grant(4, 3, c.valid);
        EXPECT_EQ(cfReserveManageRight(), c.right);
    }
}

// The reservation screen as the record detail opens it: a card scan reserves, a second scan
// of the same card is refused, staff see the queue and its move buttons.
TEST(ReservationScreen, CardScansReserveAndTheQueueShowsWhoWaits) {
    LoggedInOperator op(QStringLiteral("priv_chk = 1, valid_search_user = 0"));
    op.grant(4, 3, 1);
    MsgRecorder boxes;
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("ぼくらの予約"));
    CopyRow c;
    c.bookId = book;
    rows.addCopy(c);
    UserRow u;
    u.name = QStringLiteral("予約　太郎");
    const QString user = rows.addUser(u);
    const QString lent = rows.addUser();
    CopyRow c2;
    // A second copy is lent to another reader, so the record has one loan to show beside the one
    // reservation that the scan will make.
    c2.bookId = book;
    rows.addLoan({rows.addCopy(c2), lent});

    TfBookFindReserve screen;
    screen.pSetBookID(book);
    bool stayedOpen = false;
    QStringList queueIds, names;
    QString waiting, onLoan, title;
    std::vector<QString> texts;
    // Must be set up before exec(), which blocks in its own event loop. The function runs inside
    // that loop and has to close the screen at its end, or exec() would not return.
    whenActive<TfBookFindReserve>([&](TfBookFindReserve* w) {
        auto* field = w->findChild<QLineEdit*>(QStringLiteral("editUserID"));
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
        title = w->findChild<QLabel*>(QStringLiteral("DBtextTitle"))->text();
        EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("btnReserve"))->isEnabled());
        EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("btnUp"))->isVisible());
        EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("btnUserFind"))->isVisible());
        // NW-7 start and stop letters come off the card number.
        scanInto(field, QStringLiteral("A") + user + QStringLiteral("A"));
        for (int r = 0; r < grid->rowCount(); ++r) {
            queueIds << grid->item(r, 0)->text();
            names << grid->item(r, 1)->text();
        }
        waiting = w->findChild<QLabel*>(QStringLiteral("DBTextReserveCount"))->text();
        onLoan = w->findChild<QLabel*>(QStringLiteral("DBTextRentalCount"))->text();
        // An accepted scan leaves the field empty for the next card. After the refused second scan
        // the test clears it by hand.
        EXPECT_TRUE(field->text().isEmpty());
        scanInto(field, user);
        // back() on an empty list is undefined, so no message at all is recorded as an empty text,
        // which then fails the comparison at the end.
        texts.push_back(boxes.calls.empty() ? QString() : boxes.calls.back().text);
        field->clear();
        scanInto(field, QStringLiteral("ZZ999"));
        texts.push_back(boxes.calls.empty() ? QString() : boxes.calls.back().text);
        EXPECT_TRUE(field->text().isEmpty());
        QTest::keyClick(field, Qt::Key_Return);
        texts.push_back(boxes.calls.empty() ? QString() : boxes.calls.back().text);
        // Read before the close button is clicked, to show that neither the success nor the
        // refusals closed the screen by themselves.
        stayedOpen = w->isVisible();
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    screen.exec();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(title, QStringLiteral("ぼくらの予約"));
    EXPECT_EQ(queueIds, QStringList{user});
    EXPECT_EQ(names, QStringList{u.name});
    EXPECT_EQ(waiting, QStringLiteral("1"));
    EXPECT_EQ(onLoan, QStringLiteral("1"));
    EXPECT_EQ(texts,
              (std::vector<QString>{QStringLiteral("既に予約済みの本です。"), QStringLiteral("利用者が存在しません。"),
                                    QStringLiteral("利用者が存在しません。")}));
    // One scan reserved and the repeat was refused, so the user has a single open reservation.
    EXPECT_EQ(openOf(user), 1);
}

TEST(ReservationScreen, PrivacyHidesNamesAndTheCompactScreenHidesTheQueue) {
    struct Case {
        const char* name;
        QString settings;
        int showOthers;  // m_authoperate_yobi.smallint_6 (stored inverted)
        bool gridVisible;
        QString shownName;
    };
    const QString name = QStringLiteral("他の　予約者");
    const std::vector<Case> cases = {
        {"names shown", QStringLiteral("priv_chk = 1"), 0, true, name},
        {"privacy protection: numbers without names", QStringLiteral("priv_chk = 0"), 0, true, QString()},
        {"privacy unreadable: names hidden", QStringLiteral("priv_chk = null"), 0, true, QString()},
        {"others' reservations off: compact screen", QStringLiteral("priv_chk = 1"), 1, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggedInOperator op(c.settings);
        // The stored value is inverted: 0 shows other users' reservations and 1 switches to the
        // compact screen.
        op.setYobi(QStringLiteral("smallint_6 = %1").arg(c.showOthers));
        MsgRecorder boxes;
        TestRows rows;
        const int book = rows.addBook();
        UserRow u;
        u.name = name;
        const QString other = rows.addUser(u);
        rows.addReserve({book, other, QString(), 1});
        TfBookFindReserve screen;
        screen.pSetBookID(book);
        // Starts as true so that a function that did not run cannot pass for a hidden grid in the
        // compact case.
        bool visible = true;
        QString shown;
        int height = 0;
        whenActive<TfBookFindReserve>([&](TfBookFindReserve* w) {
            auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
            // A grid that is still marked visible but reaches below the window's edge counts as
            // hidden, since the compact screen may simply be too short for it.
            visible = grid->isVisible() && grid->geometry().bottom() < w->height();
            shown = grid->rowCount() > 0 ? grid->item(0, 1)->text() : QString();
            // The user number must be listed even where the name beside it is withheld.
            if (c.gridVisible) EXPECT_EQ(grid->item(0, 0)->text(), other);
            height = w->height();
            w->close();
        });
        screen.exec();
        EXPECT_EQ(visible, c.gridVisible);
        EXPECT_EQ(shown, c.shownName);
        if (!c.gridVisible) EXPECT_EQ(height, 180);
    }
}
