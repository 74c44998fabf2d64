// Returns at the counter: the situations a copy comes back in, each with its undo, and the
// return screen driven by typed scans.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "circulation/Circulation.h"
#include "circulation/Return.h"
#include "circulation/ReturnRules.h"
#include "shell/VersionUp.h"
#include "circulation/RentalMsgBox.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/circulation/CircTest.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/db/DbError.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// pSetReturn and cpCancelReturn take the day as text in cfDateStr's form. The real current day is
// used, because the loans in these tests are lent a number of days back from it.
QString today() { return cfDateStr(QDate::currentDate()); }

// A counter operator of its own, logged in for the scope: pop-ups for half a second.
struct ReturnCounter : CounterOperator {
    // The auto_keep of library 001 as it stood before the test. It can be null, and the destructor
    // puts that back as null too.
    QVariant oldAutoKeep;
    // The first settings list is the baseline of the cases: with msgtype_loose and
    // msgtype_ret_rese at 0 both the overdue pop-up and the reservation notice appear, and a null
    // msg_rese_return leaves the notice its standard text. A case changes single columns
    // afterwards through set().
    explicit ReturnCounter(TestRows& r)
        : CounterOperator(
              r, QStringLiteral("返却係"), 5,
              QStringLiteral("msgtype_loose = 0, msgtype_ret_rese = 0, msg_rese_return = null, priv_chk = 1"),
              QStringLiteral("smallint_2 = 5, smallint_4 = 0, smallint_8 = 5")) {
        // The old value has to be read before the next line overwrites it, or the destructor would
        // restore the test's own 0.
        oldAutoKeep = scalar(QStringLiteral("select auto_keep from m_library where id = '001'"));
        // With 0 a waiting reservation gets the copy after an ordinary loan; the cases that need
        // the other behaviour switch to 1 themselves.
        autoKeep(0);
    }
    // Runs before the base class's destructor and also when an ASSERT leaves the test early, so
    // the shared library row does not carry a test's auto_keep into the next one.
    ~ReturnCounter() {
        // A null QVariant turns into an empty string, which would leave the update without a
        // value; the word null is written instead.
        exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'")
                 .arg(oldAutoKeep.isNull() ? QStringLiteral("null") : oldAutoKeep.toString()));
        // The record is read again after the update, as in autoKeep(), so that later code does not
        // go on with the value of this test.
        cfGetM_Library(true);
    }
    using CounterOperator::set;
    // Takes UTF-8 literals, which the Japanese notice text needs. The using line above keeps the
    // base class's set() visible; without it this overload would hide the one it calls.
    void set(const char* s) { set(QString::fromUtf8(s)); }
    // Changes the row and then has the library record read again, because the return takes place
    // in this same process.
    void autoKeep(int v) {
        exec(QStringLiteral("update m_library set auto_keep = %1 where id = '001'").arg(v));
        cfGetM_Library(true);
    }
};

// The column is pasted into the select, so an expression works as well: "count(*)" gives 0 once
// the loan row is deleted, where a plain column would find no row to read.
QVariant loanValue(int id, const char* column) {
    return scalar(
        QStringLiteral("select %1 from rental where lib_id = '001' and id = %2").arg(QLatin1String(column)).arg(id));
}
// Null as long as the reservation holds no copy, which is how the tests tell a waiting reservation
// from one that was set aside.
QVariant putAccn(int reserveId) {
    return scalar(QStringLiteral("select put_accn from reserve where lib_id = '001' and id = %1").arg(reserveId));
}

// One copy lent to one user, not yet sent to the catalogue; optional reservations.
struct ReturnScene {
    // Only references are kept: the rows and the counter must outlive the scene, so they are
    // declared before it wherever it is used.
    TestRows& rows;
    ReturnCounter& counter;
    QString user, accn;
    // loan and reserve stay 0 until lend() and waiting() are called; the tests read a reserve of 0
    // as "no reservation to check".
    int bookId = 0, loan = 0, reserve = 0;
    // Handed to pSetReturn by the test and not stored in the database. At 5 the return deletes the
    // loan row instead of closing it.
    int privLevel = 0;
    // Makes the book, its copy and the borrower, but no loan: each case lends for itself, so that
    // it can choose the day and the kind of loan.
    ReturnScene(TestRows& r, ReturnCounter& c) : rows(r), counter(c) {
        bookId = rows.addBook();
        CopyRow cr;
        cr.bookId = bookId;
        accn = rows.addCopy(cr);
        user = rows.addUser();
    }
    // The loan is dated back from today and falls due seven days after that, so lend(8) gives a
    // loan due yesterday. A flg of 2 makes it a temporary loan. A second call overwrites loan, so
    // a test that needs both ids must save the first.
    void lend(int daysAgo, QVariant flg = 1) {
        LoanRow l;
        l.accn = accn;
        l.userId = user;
        l.rentalDate = QDate::currentDate().addDays(-daysAgo);
        l.rentalFlg = flg;
        loan = rows.addLoan(l);
        // The flag is cleared so that a later 1 can only come from the return or its undo.
        exec(QStringLiteral("update rental set sync_flg = 0 where lib_id = '001' and id = %1").arg(loan));
    }
    // The reservation belongs to a new user and names no copy, so it waits for any copy of the
    // book.
    void waiting() { reserve = rows.addReservation(bookId, rows.addUser(), QString()); }
    // Takes the assignments of an update as SQL text, so that one case can set several marks of
    // the copy at once.
    void copy(const char* set) {
        exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'")
                 .arg(QString::fromUtf8(set), accn));
    }
};

// The screen test finds this notice in its recorder as the message text, not as the code 00114, so
// the expected value is built from the message itself.
QString rese() { return cfGetMsg(QStringLiteral("I"), QStringLiteral("00114")); }

}  // namespace

// Each case gets rows, counter and scene of its own, returns the copy through pSetReturn without a
// screen, checks the pop-ups and the rows, and then undoes the return with the element that
// pSetReturn gave back.
TEST(Returns, SituationsAndTheirUndo) {
    struct Case {
        const char* name;
        std::function<void(ReturnScene&)> setup;
        // In the order they must appear: a message code, "R" for 00114, or the text itself where
        // the operator has one of his own.
        QStringList pops;
        bool rowKept;     // false: the loan row is deleted
        bool setAside;    // the waiting reservation gets the copy
        bool heldBefore;  // the reservation held the copy before the return
    };
    const Case cases[] = {
        {"on time", [](ReturnScene& w) { w.lend(1); }, {"00208"}, true, false, false},
        {"overdue", [](ReturnScene& w) { w.lend(20); }, {"00194", "00208"}, true, false, false},
        {"overdue, reaction off",
         [](ReturnScene& w) {
             // The loan is as overdue as in the case before; the 3 silences the pop-up and nothing
             // else, so the return still goes through.
             w.lend(20);
             w.counter.set("msgtype_loose = 3");
         },
         {"00208"},
         true,
         false,
         false},
        // A loan is due seven days after it was lent: due yesterday, today, tomorrow.
        {"due yesterday: overdue", [](ReturnScene& w) { w.lend(8); }, {"00194", "00208"}, true, false, false},
        {"due today: on time", [](ReturnScene& w) { w.lend(7); }, {"00208"}, true, false, false},
        {"due tomorrow: on time", [](ReturnScene& w) { w.lend(6); }, {"00208"}, true, false, false},
        {"overdue, announced as a notice",
         [](ReturnScene& w) {
             // For a return, 1 leads to the same two pop-ups as 0.
             w.lend(8);
             w.counter.set("msgtype_loose = 1");
         },
         {"00194", "00208"},
         true,
         false,
         false},
        {"privacy level 5 deletes the loan",
         [](ReturnScene& w) {
             w.lend(1);
             // The level is a plain argument of the return, so the scene carries it to the call
             // below.
             w.privLevel = 5;
         },
         {"00208"},
         false,
         false,
         false},
        {"lost copy",
         [](ReturnScene& w) {
             w.lend(1);
             // Both marks are set, yet 00200 alone is expected: the lost mark is looked at first
             // and 00196 does not follow it.
             w.copy("lost_id = 1, unknown_flg = 1");
         },
         {"00200", "00208"},
         true,
         false,
         false},
        {"unknown copy",
         [](ReturnScene& w) {
             w.lend(1);
             w.copy("unknown_flg = 1");
         },
         {"00196", "00208"},
         true,
         false,
         false},
        {"withdrawn lost copy keeps its marks",
         [](ReturnScene& w) {
             w.lend(1);
             // With loss_id set as well, the lost mark no longer brings up 00200.
             w.copy("lost_id = 1, loss_id = '1'");
         },
         {"00208"},
         true,
         false,
         false},
        {"waiting reservation set aside",
         [](ReturnScene& w) {
             w.lend(1);
             w.waiting();
         },
         {"00208", "R"},
         true,
         true,
         false},
        {"own notice text",
         [](ReturnScene& w) {
             w.lend(1);
             w.waiting();
             // The blanks around the text are there on purpose: the pop-up is expected without
             // them.
             w.counter.set("msg_rese_return = ' 取置です '");
         },
         {"00208", "取置です"},
         true,
         true,
         false},
        {"no auto keep after an ordinary loan",
         [](ReturnScene& w) {
             w.lend(1);
             w.waiting();
             // The notice still appears with auto_keep at 1, but the reservation must be left
             // without a copy.
             w.counter.autoKeep(1);
         },
         {"00208", "R"},
         true,
         false,
         false},
        {"a temporary loan is set aside even without auto keep",
         [](ReturnScene& w) {
             // The loan is made with flg 2, and that alone separates this case from the one
             // before, where the same auto_keep leaves the reservation waiting.
             w.lend(1, 2);
             w.waiting();
             w.counter.autoKeep(1);
         },
         {"00208", "R"},
         true,
         true,
         false},
        {"set aside without a notice",
         [](ReturnScene& w) {
             w.lend(1);
             w.waiting();
             // The 3 turns off the notice only; the reservation still gets the copy.
             w.counter.set("msgtype_ret_rese = 3");
         },
         {"00208"},
         true,
         true,
         false},
        {"a copy already held stays held",
         [](ReturnScene& w) {
             w.lend(1);
             // The reservation has no user and names the copy from the start. The return therefore
             // has nothing to set aside, and its undo must not free the copy.
             w.reserve = w.rows.addReservation(w.bookId, QString(), w.accn);
         },
         {"00208", "R"},
         true,
         false,
         true},
        {"a copy borrowed from another school is never set aside",
         [](ReturnScene& w) {
             w.lend(1);
             w.waiting();
             // The reservation waits as in the cases above, but with ill_flg 2 it is neither
             // announced nor given the copy.
             w.copy("ill_flg = 2, ill_return_date = current_date");
         },
         {"00208"},
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed in reverse order at the end of each round: the scene goes first, then the
        // counter restores the library row, and the rows go last.
        TestRows rows;
        ReturnCounter counter(rows);
        ReturnScene w(rows, counter);
        c.setup(w);
        QStringList expected;
        for (const QString& p : c.pops) expected << (p == QLatin1String("R") ? QStringLiteral("00114") : p);
        PopRecorder pops;
        // The settings are read here, after the setup, because the setup may just have changed the
        // operator's row.
        const TReturnResult r =
            pSetReturn(w.accn, cfReadReturnSettings(), w.privLevel, today(), QStringLiteral("10:15"));
        QStringList shown;
        // A pop-up with a text of its own is compared by that text, one without by its code, which
        // matches the mixed entries in pops.
        for (const TReturnPop& p : r.pops) shown << (p.text.isEmpty() ? p.code : p.text);
        EXPECT_EQ(shown, expected);
        // The checks below use r.element, so there is no point in going on without a return.
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.element.id, QString::number(w.loan));
        EXPECT_EQ(r.element.user_id, w.user);
        // The borrower had this one loan, so none is left open.
        EXPECT_EQ(r.openCount, 0);
        // With the row deleted there are no dates to compare, and the undo is not tried for this
        // case.
        if (!c.rowKept) {
            EXPECT_EQ(loanValue(w.loan, "count(*)").toInt(), 0);
            continue;
        }
        EXPECT_EQ(loanValue(w.loan, "return_date").toDate(), QDate::currentDate());
        EXPECT_EQ(loanValue(w.loan, "return_time").toString(), QStringLiteral("10:15"));
        EXPECT_EQ(loanValue(w.loan, "sync_flg").toInt(), 1);
        if (w.reserve) {
            // A null put_accn reads as an empty string, so a reservation that got nothing compares
            // equal to QString().
            EXPECT_EQ(putAccn(w.reserve).toString(), c.setAside || c.heldBefore ? w.accn : QString());
            // The element names the reservation only when this return set the copy aside; for a
            // copy that was held before it stays empty, and so the undo knows what to leave alone.
            EXPECT_EQ(r.element.reserve_id, c.setAside ? QString::number(w.reserve) : QString());
        }
        // The undo reopens the loan, flagged again, and frees only what the return set aside.
        exec(QStringLiteral("update rental set sync_flg = 0 where lib_id = '001' and id = %1").arg(w.loan));
        cpCancelReturn(r.element, today());
        EXPECT_TRUE(loanValue(w.loan, "return_date").isNull());
        EXPECT_TRUE(loanValue(w.loan, "return_time").isNull());
        // The flag was cleared once more just before the undo, so this 1 is the undo's own and not
        // left over from the return.
        EXPECT_EQ(loanValue(w.loan, "sync_flg").toInt(), 1);
        if (w.reserve) EXPECT_EQ(putAccn(w.reserve).toString(), c.heldBefore ? w.accn : QString());
    }
}

// A reservation can get the copy when it is valid, not taken up by a loan and holds no copy yet.
// Among those the lowest sort_no wins, and equal numbers go to the lower id. With places 3, 1, 2
// the second row made is chosen, index 1.
TEST(Returns, TheCopyGoesToTheEarliestWaitingPlaceOfTheQueue) {
    struct Place {
        int sortNo;
        int valid = 1;       // 0: cancelled
        bool lent = false;   // taken up by a loan already
        bool holds = false;  // holds another copy of the title
    };
    struct Case {
        const char* name;
        std::vector<Place> queue;  // in the order the rows are made (their ids)
        int expected;              // index into queue of the reservation that gets the copy
    };
    const Case cases[] = {
        {"two waiting, the later made first", {{2}, {1}}, 1},
        {"two waiting in order", {{1}, {2}}, 0},
        {"three waiting at places 3, 1, 2", {{3}, {1}, {2}}, 1},
        {"a cancelled one at the first place", {{1, 0}, {3}, {2}}, 2},
        {"a cancelled one between two waiting", {{3}, {2, 0}, {1}}, 2},
        {"the first place already lent", {{1, 1, true}, {2}, {3}}, 1},
        {"the first place holds another copy", {{1, 1, false, true}, {3}, {2}}, 2},
        {"equal places: the older reservation", {{2}, {2}, {3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRows rows;
        ReturnCounter counter(rows);
        ReturnScene w(rows, counter);
        w.lend(1);
        // A second copy of the same book, for the reservations that are served already and must be
        // passed over.
        const QString otherCopy = rows.addCopy({.bookId = w.bookId});
        std::vector<int> ids;
        for (const Place& p : c.queue) {
            ReserveRow r;
            r.bookId = w.bookId;
            r.userId = rows.addUser();
            r.sortNo = p.sortNo;
            r.valid = p.valid;
            // A rental date on the reservation marks it as taken up by a loan.
            if (p.lent) r.rentalDate = QDate::currentDate().addDays(-2);
            if (p.holds) r.putAccn = otherCopy;
            // ids runs parallel to queue, so the expected index picks the right row in both.
            ids.push_back(rows.addReserve(r));
        }
        const TReturnResult r = pSetReturn(w.accn, cfReadReturnSettings(), 0, today(), QStringLiteral("10:15"));
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.element.reserve_id, QString::number(ids[size_t(c.expected)]));
        for (size_t i = 0; i < ids.size(); ++i) {
            const QVariant put = putAccn(ids[i]);
            // The others are compared with the returned copy and not with null, because one of
            // them may rightly hold the other copy.
            if (int(i) == c.expected)
                EXPECT_EQ(put.toString(), w.accn);
            else
                EXPECT_NE(put.toString(), w.accn) << "place " << i;
        }
    }
}

// The return of a lost copy clears lost_id, flags the copy's row again and writes one row to the
// status log.
TEST(Returns, LostMarkClearedWithItsLogRow) {
    TestRows rows;
    ReturnCounter counter(rows);
    ReturnScene w(rows, counter);
    w.lend(1);
    // sync_flg starts at 0, so that the 1 checked below shows that the return touched the copy's
    // row.
    w.copy("lost_id = 1, sync_flg = 0");
    pSetReturn(w.accn, cfReadReturnSettings(), 0, today(), QStringLiteral("09:00"));
    EXPECT_EQ(scalar(QStringLiteral("select lost_id from book_local where lib_id = '001' and accn = '%1'").arg(w.accn))
                  .toInt(),
              0);
    EXPECT_EQ(scalar(QStringLiteral("select sync_flg from book_local where lib_id = '001' and accn = '%1'").arg(w.accn))
                  .toInt(),
              1);
    // The log row carries the id of the loan in ret_id, which ties the cleared mark to this very
    // return.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from book_local_statuschange_log where accn = '%1' and ret_id = %2")
                   .arg(w.accn)
                   .arg(w.loan))
            .toInt(),
        1);
}

TEST(Returns, ACopyOpenTwiceInAnOlderDatabaseIsClosedByTheUpgradeThenReturnedOnce) {
    TestRows rows;
    ReturnCounter counter(rows);
    ReturnScene w(rows, counter);
    w.lend(3);
    // The next lend() overwrites w.loan, and the older id is needed for the checks.
    const int first = w.loan;
    {
        // An older database kept no guard: a second open loan of the copy went in beside the first.
        exec(QStringLiteral("drop index rental_one_open_loan"));
        // The upgrade runs in the destructor at the end of the block, so the index dropped above
        // comes back even when the second loan cannot be inserted and throws.
        struct Upgrade {
            ~Upgrade() { cpDataBaseVersionUp(); }
        } upgrade;
        // Lent one day ago against three for the first loan, so the upgrade must close the first
        // with yesterday's date.
        w.lend(1);
    }
    EXPECT_EQ(scalar(QStringLiteral("select to_char(return_date, 'YYYY/MM/DD') from rental where id = %1").arg(first))
                  .toString(),
              cfDateStr(QDate::currentDate().addDays(-1)));  // closed on the day the copy went out again
    // The log line names the closed loan, the copy and the loan that stays open; it must be there
    // exactly once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from verup_log where naiyo = 'rental 001/%1 of copy %2 closed:"
                                    " loan %3 of the copy is open too'")
                         .arg(first)
                         .arg(w.accn)
                         .arg(w.loan))
                  .toInt(),
              1);
    // The database itself refuses a second open loan of the copy again, which shows that the
    // upgrade has put the index back.
    EXPECT_THROW(rows.addLoan({.accn = w.accn, .userId = w.user}), db::DbError);
    // A temporary loan of another copy counts among the borrower's open loans.
    LoanRow other;
    // This loan stays open through both returns below and is the 1 expected in openCount.
    other.accn = rows.addCopy();
    other.userId = w.user;
    other.rentalFlg = 2;
    rows.addLoan(other);
    const TReturnSettings s = cfReadReturnSettings();
    // At privacy level 5 the loan row is deleted, so the count below must be 0.
    const TReturnResult one = pSetReturn(w.accn, s, 5, today(), QStringLiteral("09:01"));
    EXPECT_EQ(one.element.id, QString::number(w.loan));
    EXPECT_EQ(one.openCount, 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rental where id = %1").arg(w.loan)).toInt(), 0);
    // The older loan was closed by the upgrade and the newer one is gone, so a second scan finds
    // nothing to return and answers with 00072.
    const TReturnResult none = pSetReturn(w.accn, s, 0, today(), QStringLiteral("09:02"));
    EXPECT_FALSE(none.returned);
    // Checked with ASSERT, because the next line reads the first element.
    ASSERT_EQ(none.pops.size(), 1);
    EXPECT_EQ(none.pops[0].code, QStringLiteral("00072"));
}

// One workstation of the test below: returns the listed copies from the given moment on.
TEST(ReturnWorker, DISABLED_ReturnCopies) {
    // The test below starts this one in a process of its own and passes the database name. Without
    // the name it skips, so a run that includes disabled tests by hand returns nothing.
    const QString name = qEnvironmentVariable("BOKLA_RETURN_DB");
    if (name.isEmpty()) GTEST_SKIP();
    db::Connection conn;
    conn.open(cfDbConnecString(QString(), name));
    db::Connection* old = pconMain;
    // The circulation code works on pconMain, so the worker points it at its own connection for
    // the length of the test.
    pconMain = &conn;
    // Declared after conn and therefore destroyed before it: pconMain is set back while the
    // worker's connection still exists.
    struct Restore {
        db::Connection* c;
        ~Restore() { pconMain = c; }
    } restore{old};
    TReturnSettings s;
    s.msgtype_ret_rese = 0;
    // A moment in milliseconds since the epoch, given to both workers alike, so that they begin
    // together however long each took to start.
    const qint64 start = qEnvironmentVariable("BOKLA_RETURN_START").toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < start) QThread::msleep(1);
    int returned = 0, refused = 0, errors = 0;
    for (const QString& accn : qEnvironmentVariable("BOKLA_RETURN_ACCNS").split(QLatin1Char(','))) {
        // Caught for each copy, so that one failed return is counted and the worker still goes
        // through the rest of its list.
        try {
            if (pSetReturn(accn, s, 0, today(), QStringLiteral("12:00")).returned)
                ++returned;
            else
                ++refused;
        } catch (const std::exception& e) {
            ++errors;
            std::fprintf(stderr, "return failed: %s\n", e.what());
        }
    }
    // The parent looks for the word RETURNS in the output and takes the returned and refused
    // counts by their place between blanks, so the wording and order must stay as they are.
    std::printf("RETURNS %d REFUSED %d ERRORS %d\n", returned, refused, errors);
}

// Two workstations returning the same copies at once: each loan is returned once, each
// waiting reservation gets its copy once, and the later scan only hears there is no loan.
TEST(Returns, TwoWorkstationsReturnTheSameCopiesAtOnce) {
    TestRows rows;
    ReturnCounter counter(rows);
    QStringList accns;
    QVector<int> loans, reserves;
    // The scene ends with each round, but what it made belongs to rows and stays until the end of
    // the test.
    for (int i = 0; i < 15; ++i) {
        ReturnScene w(rows, counter);
        w.lend(1);
        w.waiting();
        accns << w.accn;
        loans << w.loan;
        reserves << w.reserve;
    }
    // Three seconds ahead, to give both processes time to start and connect before the first
    // return.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 3000;
    QProcess workers[2];
    for (QProcess& p : workers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOKLA_RETURN_DB"), dbName());
        env.insert(QStringLiteral("BOKLA_RETURN_START"), QString::number(start));
        env.insert(QStringLiteral("BOKLA_RETURN_ACCNS"), accns.join(QLatin1Char(',')));
        p.setProcessEnvironment(env);
        // Starts this same test program again with a filter for the worker; the second argument is
        // needed because its name begins with DISABLED_.
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ReturnWorker.DISABLED_ReturnCopies"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    int returned = 0, refused = 0;
    for (QProcess& p : workers) {
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The test framework prints lines of its own around the result, so the text is cut at the
        // marker before it is split.
        const qsizetype at = out.indexOf(QStringLiteral("RETURNS "));
        ASSERT_GE(at, 0) << out.toStdString() << err.toStdString();
        const QStringList words = out.mid(at).split(QLatin1Char(' '));
        returned += words.value(1).toInt();
        refused += words.value(3).toInt();
        EXPECT_EQ(words.value(5).trimmed().toInt(), 0) << err.toStdString();
    }
    // Two workers scan 15 copies each, 30 scans in all: 15 must return and 15 must be refused,
    // whichever worker comes first for a copy. A scan that threw would be missing from these sums.
    EXPECT_EQ(returned, accns.size());
    EXPECT_EQ(refused, accns.size());
    for (int i = 0; i < accns.size(); ++i) {
        EXPECT_FALSE(loanValue(loans[i], "return_date").isNull());
        EXPECT_EQ(putAccn(reserves[i]).toString(), accns[i]);
        // Counted over the whole library, so a copy given to a second reservation as well would
        // show up as 2.
        EXPECT_EQ(
            scalar(
                QStringLiteral("select count(*) from reserve where lib_id = '001' and put_accn = '%1'").arg(accns[i]))
                .toInt(),
            1);
    }
}

namespace {

// Ties one scene to an open return screen. A test calls open() itself, so that it can lend and
// reserve first, and then works through typed scans and the widgets.
class ReturnScreen : public ::testing::Test {
protected:
    // The scene keeps a reference to the counter, so the counter has to be made first.
    void SetUp() override {
        counter = std::make_unique<ReturnCounter>(rows);
        scene = std::make_unique<ReturnScene>(rows, *counter);
    }
    // Taken down in the reverse order: the screen first, then the scene that refers to the
    // counter, then the counter, whose destructor writes to the database.
    void TearDown() override {
        form.reset();
        scene.reset();
        counter.reset();
    }
    void open() {
        // The widgets are found by their object names, so renaming one in the screen leaves a null
        // pointer here.
        form = openScreen<TfReturn>();
        bno = form->findChild<QLineEdit*>(QStringLiteral("edtBno"));
        grid = form->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
        bno->setFocus();
    }
    // Types the code key by key and ends it with Return, which makes the screen act on it.
    void scan(const QString& code) {
        QTest::keyClicks(bno, code);
        QTest::keyClick(bno, Qt::Key_Return);
    }
    // The label must exist under this name, since the pointer is used without a check.
    QString label(const char* name) { return form->findChild<QLabel*>(QLatin1String(name))->text(); }

    // Declared first and so destroyed last, after everything that refers to it.
    TestRows rows;
    std::unique_ptr<ReturnCounter> counter;
    std::unique_ptr<ReturnScene> scene;
    PopRecorder pops;
    std::unique_ptr<TfReturn> form;
    // Both widgets belong to the form: they are valid from open() until TearDown() destroys it.
    QLineEdit* bno = nullptr;
    QTableWidget* grid = nullptr;
};

}  // namespace

// Opens the screen through menu number 201. pintNextForm is set to 0 before and must still be 0
// after, so opening the screen has not asked for another one.
TEST_F(ReturnScreen, OpensAsTheMenuDoesAndStaysOpen) {
    pintNextForm = 0;
    EXPECT_TRUE(openedByMenuStaysOpen(201, QString(), "edtBno",
                                      [](QDialog* screen) { EXPECT_TRUE(qobject_cast<TfReturn*>(screen)); }));
    EXPECT_EQ(pintNextForm, 0);
}

// One scan goes all the way: the labels, the pop-ups, the row in the list and the reservation,
// then a second scan of the same copy, and last the undo by a click in the list.
TEST_F(ReturnScreen, ScanReturnsThenUndoReopens) {
    scene->lend(1);
    scene->waiting();
    open();
    scan(scene->accn);
    EXPECT_TRUE(bno->text().isEmpty());
    EXPECT_EQ(label("lblUserId"), scene->user);
    EXPECT_EQ(label("lblMediaLendBaseCnt"), QStringLiteral("0"));
    EXPECT_EQ(pops.shown(), (QStringList{QStringLiteral("00208"), rese()}));
    // Row 0 is the heading and row 1 the returned copy, so an empty list has one row.
    ASSERT_EQ(grid->rowCount(), 2);
    // The cell text begins with a blank, so the number is compared with one in front.
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral(" ") + scene->accn);
    EXPECT_EQ(putAccn(scene->reserve).toString(), scene->accn);
    // The same label again: no open loan left.
    scan(scene->accn);
    EXPECT_EQ(pops.shown().last(), QStringLiteral("00072"));
    EXPECT_EQ(grid->rowCount(), 2);
    // A click on the undo mark.
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_TRUE(loanValue(scene->loan, "return_date").isNull());
    EXPECT_TRUE(putAccn(scene->reserve).isNull());
}

// A code that is neither a copy nor a user gives 00071 and leaves the screen open; a user's id
// closes it and hands that id on to screen 202.
TEST_F(ReturnScreen, CardsAndUnknownCodes) {
    open();
    scan(QStringLiteral("ZZZ"));
    EXPECT_EQ(pops.shown().last(), QStringLiteral("00071"));
    EXPECT_TRUE(form->isVisible());
    // Cleared first, so that the 202 below can only come from the scan of the card.
    pintNextForm = 0;
    scan(scene->user);
    EXPECT_EQ(pintNextForm, 202);
    EXPECT_EQ(pstrNextParam, scene->user);
    EXPECT_FALSE(form->isVisible());
    // These are globals that outlive the test; they are emptied so that the next test does not
    // find a screen waiting to be opened.
    pintNextForm = 0;
    pintNextMenu = 0;
    pstrNextParam.clear();
}

// The book field takes typed characters its own quick way: it must still edit exactly as a
// line edit does, for each kind of key, beside a plain one in the same window.
TEST_F(ReturnScreen, TheBookFieldEditsAsALineEdit) {
    struct Key {
        // Used only when text is 0; a key with a text is sent by its character.
        int key;
        Qt::KeyboardModifiers mods;
        char text;  // 0: none
    };
    auto chars = [](const char* s) {
        QVector<Key> keys;
        for (; *s; ++s) keys << Key{QTest::asciiToKey(*s), Qt::NoModifier, *s};
        return keys;
    };
    // The first list is taken by value, so it can be extended and returned without changing the
    // caller's keys.
    auto plus = [](QVector<Key> a, const QVector<Key>& b) { return a << b; };
    struct Case {
        const char* name;
        QVector<Key> keys;
        // For the undo case the text depends on how a line edit groups its steps, so there it is
        // only compared with the plain field.
        const char* text;  // nullptr: as the plain line edit shows it
    };
    // Most cases can be followed by hand: "23", Home, "1" gives "123", and "124", Backspace, "3"
    // gives "123" too. Ctrl+B carries the character b and must still leave "12" as it was.
    const QVector<Case> cases{
        {"digits and letters", chars("3000ab"), "3000ab"},
        {"shifted letters and keypad digits",
         {{Qt::Key_A, Qt::ShiftModifier, 'A'},
          {Qt::Key_1, Qt::KeypadModifier, '1'},
          {Qt::Key_2, Qt::KeypadModifier, '2'}},
         "A12"},
        {"a character replaces the selection",
         plus(plus(chars("123"), {{Qt::Key_A, Qt::ControlModifier, 0}}), chars("7")), "7"},
        {"a character goes in at the cursor", plus(plus(chars("23"), {{Qt::Key_Home, Qt::NoModifier, 0}}), chars("1")),
         "123"},
        {"backspace between characters", plus(plus(chars("124"), {{Qt::Key_Backspace, Qt::NoModifier, 0}}), chars("3")),
         "123"},
        {"a character with Ctrl is no text", plus(chars("12"), {{Qt::Key_B, Qt::ControlModifier, 'b'}}), "12"},
        {"undo takes back what was typed", plus(plus(chars("45"), {{Qt::Key_Z, Qt::ControlModifier, 0}}), chars("6")),
         nullptr},
    };
    open();
    // The form is its parent and deletes it, and both fields get their keys in the same window.
    auto* plain = new QLineEdit(form.get());
    plain->setGeometry(0, 0, 200, 30);
    plain->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Seen {
            QString text;
            int cursor;
            QString selected;
            bool undo;
            int edits;
        };
        // Both fields go through this same function, so a difference in the results comes from the
        // field and not from the way it was driven.
        const auto typeKeys = [&](QLineEdit* field) {
            field->setText(QString());  // no undo steps of the last case
            field->setFocus();
            int edits = 0;
            // textEdited is sent for edits by the user and not for setText(), so the count shows
            // how often the field reported typing.
            const auto conn = QObject::connect(field, &QLineEdit::textEdited, [&edits] { ++edits; });
            for (const Key& k : c.keys) {
                if (k.text)
                    QTest::keyClick(field, k.text, k.mods);
                else
                    QTest::keyClick(field, Qt::Key(k.key), k.mods);
            }
            // The connection holds a reference to the local counter and must end before this
            // function returns.
            QObject::disconnect(conn);
            return Seen{field->text(), field->cursorPosition(), field->selectedText(), field->isUndoAvailable(), edits};
        };
        const Seen mine = typeKeys(bno);
        const Seen theirs = typeKeys(plain);
        // Checked against a fixed text as well, so that two fields which are wrong in the same way
        // do not pass.
        if (c.text) EXPECT_EQ(mine.text, QLatin1String(c.text));
        EXPECT_EQ(mine.text, theirs.text);
        EXPECT_EQ(mine.cursor, theirs.cursor);
        EXPECT_EQ(mine.selected, theirs.selected);
        EXPECT_EQ(mine.undo, theirs.undo);
        EXPECT_EQ(mine.edits, theirs.edits);
    }
    // Typed into and mended, the field's scan still returns the copy.
    scene->lend(1);
    // The last case left its text in the field and the focus on the plain one; both are put right
    // before the scan.
    bno->clear();
    bno->setFocus();
    QTest::keyClicks(bno, QStringLiteral("9"));
    // The typed 9 is deleted again, so the field must send the bare number of the copy although it
    // was edited before.
    QTest::keyClick(bno, Qt::Key_Backspace);
    scan(scene->accn);
    EXPECT_TRUE(bno->text().isEmpty());
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral(" ") + scene->accn);
}
