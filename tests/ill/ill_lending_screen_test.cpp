// The lending side of the inter-library-loan screen: a pending lending put together by
// scanning copies (each refusal names its reason and writes nothing, at most 100 books), and
// the screen driven against the fake server and against a server that does not answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <future>
#include <thread>

#include "foundation/MsgBox.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/InterLibLoanRental.h"
#include "ill/InterlibLoan.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"

using namespace bokla;
using test::scalar;

namespace {

// The value is converted with toInt, so a boolean query can be counted too: true comes out as 1
// and false as 0. A result that is not a number also comes out as 0.
int count(const QString& sql) { return scalar(sql).toInt(); }

// Gives the copy's ill_flg as text, with '-' standing for SQL null, so an unmarked copy can be
// told from one marked 0. In these tests a copy carries 3 while it sits in a pending lending and 1
// once that lending has been sent; 2 marks one borrowed from another school.
QString illFlg(const QString& accn) {
    return scalar(QStringLiteral("select coalesce(ill_flg::text, '-') from book_local where accn = ") +
                  cfAddQuote(accn))
        .toString();
}

// Boxes answered OK and remembered.
struct Boxes {
    // Texts in the order the boxes came up, so value(0) is the first one since the list was last
    // cleared.
    QStringList texts;
    Boxes() {
        // The hook captures this, so a Boxes object must stay where it was built for as long as
        // the hook is installed. Answering mrOk directly keeps a message from stopping the test in
        // a modal loop that nobody would close.
        setMsgBoxHook([this](const MsgBoxCall& c) {
            texts << c.text;
            return mrOk;
        });
    }
    // An empty hook is set before texts is destroyed, so that a later message box cannot write
    // into a dead list.
    ~Boxes() { setMsgBoxHook({}); }
};

// Runs the event loop in slices of at most 10 ms until the condition holds or the time is up. The
// wait has to pump events itself, because the work it waits for is done by the screen in this same
// thread.
bool settle(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met during the very last slice still counts
    // as success.
    return done();
}

// S001 at the fake, without a proxy.
TIllSettings schoolOne(const fakes::IllServerFake& server) {
    return test::illAccountAt(server.url(), QStringLiteral("S001"), QStringLiteral("pw"));
}

// A pending lending to S002 with two copies (barcode = number).
int pendingOfTwo(test::TestRows& rows) {
    // The copies get detail numbers 1 and 2 in the order they are added, and other tests pick them
    // out by those numbers. The additions are checked with EXPECT because gtest's ASSERT macros
    // can only be used in functions returning void.
    const int id = cfIllNewPendingLend();
    cpIllSetLendPartner(id, QStringLiteral("S002"), QStringLiteral("となり小学校"), QDate(2027, 1, 20));
    for (int i = 0; i < 2; ++i) {
        const QString a = rows.addCopy();
        EXPECT_TRUE(cfIllLendAddCopy(id, a, a).ok);
    }
    return id;
}

}  // namespace

// Every copy is first brought into the state that should refuse it, then all of them are scanned
// into the same lending. The table compares the refusal text and also the copy's mark and the
// number of book rows before and after.
TEST(IllLending, ACopyIsAddedOnlyWhenItCanBeLentAndARefusalWritesNothing) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString user = rows.addUser();
    const int lend = cfIllNewPendingLend();
    // A second pending lending, needed to tell a copy already in the scanned lending apart from
    // one held by a different lending, since the two have different refusal texts.
    const int other = cfIllNewPendingLend();

    const QString onLoan = rows.addCopy();
    rows.addLoan({onLoan, user});
    test::CopyRow reservedRow;
    const QString reserved = rows.addCopy(reservedRow);
    // A reservation is made on the book and not on the single copy, so the copy's book_id is
    // looked up first.
    rows.addReservation(
        scalar(QStringLiteral("select book_id from book_local where accn = ") + cfAddQuote(reserved)).toInt(), user,
        QString());
    test::CopyRow borrowedRow;
    borrowedRow.illFlg = 2;
    const QString borrowed = rows.addCopy(borrowedRow);
    const QString inOther = rows.addCopy();
    ASSERT_TRUE(cfIllLendAddCopy(other, inOther, inOther).ok);
    const QString twice = rows.addCopy();
    // This successful addition takes detail number 1 in the lending, which the check of the
    // numbers at the end of the test counts on.
    ASSERT_TRUE(cfIllLendAddCopy(lend, twice, twice).ok);
    test::CopyRow invalidRow;
    invalidRow.valid = 0;
    const QString invalid = rows.addCopy(invalidRow);

    struct Case {
        const char* name;
        QString accn;
        QString refusal;
    };
    const Case cases[] = {
        {"no such copy", QStringLiteral("NOSUCH1"), cfGetMsg(QStringLiteral("I"), QStringLiteral("00020"))},
        {"an invalid copy", invalid, cfGetMsg(QStringLiteral("I"), QStringLiteral("00020"))},
        {"on loan to a pupil", onLoan, QStringLiteral("他の人に貸出中の本のため、貸出できません。")},
        {"reserved", reserved, QStringLiteral("他の人が予約しているため、貸出できません。")},
        {"already in this lending", twice, QStringLiteral("貸出をしている本です。貸出できません。")},
        {"in another pending lending", inOther, QStringLiteral("他館に貸出す本です。貸出できません。")},
        {"borrowed from another school", borrowed, QStringLiteral("他館より借入している本です。貸出できません。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken per case because the starting marks differ: the copy in the other lending already
        // has 3 and the borrowed one has 2. A refusal must leave whichever value was there.
        const QString before = illFlg(c.accn);
        // Counts the rows of all lendings, so a row written under the wrong lending would be
        // noticed as well.
        const int books = count(QStringLiteral("select count(*) from ill_lend_book"));
        const TIllOutcome r = cfIllLendAddCopy(lend, c.accn, c.accn);
        EXPECT_EQ(cfIllOutcomeText(r), c.refusal);
        EXPECT_EQ(illFlg(c.accn), before);
        EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend_book")), books);
    }

    // A missing copy is made lendable and said so; a withdrawn one is added with its notice.
    test::CopyRow missingRow;
    // Unlike the refusals above, these three states let the copy in and report through notice
    // instead. Missing and lost are cleared on the copy, while a withdrawn copy is only pointed
    // out to the librarian.
    missingRow.unknown = 1;
    const QString missing = rows.addCopy(missingRow);
    test::CopyRow lostRow;
    lostRow.lost = 1;
    const QString lost = rows.addCopy(lostRow);
    test::CopyRow withdrawnRow;
    withdrawnRow.lossId = QStringLiteral("01");
    const QString withdrawn = rows.addCopy(withdrawnRow);
    EXPECT_EQ(cfIllLendAddCopy(lend, missing, missing).notice,
              QStringLiteral("この本は不明です。不明を自動で貸出可に変更しました。"));
    EXPECT_EQ(cfIllLendAddCopy(lend, lost, lost).notice,
              QStringLiteral("この本は紛失です。紛失を自動で貸出可に変更しました。"));
    EXPECT_EQ(cfIllLendAddCopy(lend, withdrawn, withdrawn).notice,
              QStringLiteral("この本は除籍本です。本の状態を修正してください。"));
    EXPECT_EQ(
        count(QStringLiteral("select coalesce(unknown_flg, 0) + coalesce(lost_id, 0) from book_local where accn in (") +
              cfAddQuote(missing) + QLatin1Char(',') + cfAddQuote(lost) + QLatin1Char(')')),
        0);
    // The withdrawn copy gets the mark of a pending lending like any other, in spite of its
    // notice.
    EXPECT_EQ(illFlg(withdrawn), QStringLiteral("3"));
    // The refused scans must not use up detail numbers: the copy added during the setup has 1, and
    // missing, lost and withdrawn follow as 2, 3 and 4. The comparison is done in SQL and yields
    // true, which count turns into 1.
    EXPECT_EQ(count(QStringLiteral("select string_agg(detailno::text, ',' order by detailno) = '1,2,3,4'::text"
                                   " from ill_lend_book where id = %1")
                        .arg(lend)),
              1);
}

TEST(IllLending, TheHundredthBookIsTakenAndTheHundredAndFirstRefused) {
    test::IllLibrary lib;
    test::TestRows rows;
    const int lend = cfIllNewPendingLend();
    // Indexes 0 to 99 give exactly 100 accepted books, so the limit itself is still allowed and
    // the next scan is the first one over it.
    for (int i = 0; i < 100; ++i) {
        const QString a = rows.addCopy();
        ASSERT_TRUE(cfIllLendAddCopy(lend, a, a).ok) << i;
    }
    const QString last = rows.addCopy();
    const TIllOutcome r = cfIllLendAddCopy(lend, last, last);
    EXPECT_EQ(cfIllOutcomeText(r), QStringLiteral("100冊を超える貸出はできません。"));
    // The outcome also tells the caller to empty the scan field, in addition to carrying the
    // refusal text.
    EXPECT_TRUE(r.clearField);
    // The refused copy stays unmarked, so it remains free for another lending.
    EXPECT_EQ(illFlg(last), QStringLiteral("-"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(lend)), 100);
}

TEST(IllLendingScreen, APendingLendingIsPutTogetherWithASchoolFromTheServerAndScannedCopies) {
    test::IllLibrary lib;
    test::TestRows rows;
    fakes::IllServerFake server("S001", "pw");
    server.addAccount("S002", "p2");
    server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
    server.addSchool("2", "S002", "となり小学校", "トナリ");
    test::writeIni(QStringLiteral("[InterLibLoan]\nILURL=") + server.url() + QLatin1Char('\n'));
    // Without the slip's template the lending is still sent; the missing template is told.
    QFile::remove(cfGetXlsPath() + QString::fromUtf8(kIllLendSlipTemplate));
    // Declared outside the block that holds the screen, so the hook is still installed while the
    // screen closes and is destroyed.
    Boxes boxes;
    const QString copy = rows.addCopy();
    {
        TfInterlibLoan screen;
        screen.show();
        QApplication::setActiveWindow(&screen);
        // The school name and the status label are read only after activation has finished, since
        // both depend on what the server was asked.
        ASSERT_TRUE(settle([&] { return screen.activationDone(); }));
        EXPECT_EQ(screen.pstrLibName, QStringLiteral("ボクラ小学校"));
        EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("lblIllStatus"))->text().isEmpty());

        screen.findChild<QPushButton*>(QStringLiteral("btnLendNew"))->click();
        // mintProcess is 1 while a lending is being put together and 0 on the list, which the
        // return to the list checks further down.
        ASSERT_EQ(screen.mintProcess, 1);
        const int id = screen.currentLend();
        auto* accn = screen.findChild<QLineEdit*>(QStringLiteral("edtLendAccn"));
        EXPECT_FALSE(accn->isEnabled());  // no partner school yet
        auto* school = screen.findChild<QComboBox*>(QStringLiteral("cmbBrwLib"));
        // The school is looked up by its code in the item data and not by its visible name.
        // findData gives -1 for an absent code, and the partner must also come after index 0, so
        // the first entry is not a match.
        const int at = school->findData(QStringLiteral("S002"));
        ASSERT_GT(at, 0);
        EXPECT_EQ(school->findData(QStringLiteral("S001")), -1);  // never the school itself
        school->setCurrentIndex(at);
        // QComboBox emits activated only for a choice made by the user, so setCurrentIndex alone
        // would not run what the screen does on a selection.
        emit school->activated(at);
        ASSERT_TRUE(accn->isEnabled());
        auto* term = screen.findChild<QLineEdit*>(QStringLiteral("edtTermDate"));
        term->setText(QStringLiteral("2027/01/20"));
        // setText does not emit editingFinished, so the signal is sent by hand to have the typed
        // date taken over.
        emit term->editingFinished();

        test::scanInto(accn, copy);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
        auto* books = screen.findChild<QTableWidget*>(QStringLiteral("dbgLendBook"));
        // ASSERT is needed here: with no row, item(0, 1) would be null and the next check would
        // crash instead of failing.
        ASSERT_EQ(books->rowCount(), 1);
        EXPECT_EQ(books->item(0, 1)->text(), copy);
        EXPECT_EQ(illFlg(copy), QStringLiteral("3"));
        EXPECT_TRUE(screen.findChild<QPushButton*>(QStringLiteral("btnLendEntry"))->isEnabled());
        // The same copy again: refused by name, the field's text kept selected.
        test::scanInto(accn, copy);
        // value(0) yields an empty string when no box came up, so a missing refusal shows as a
        // failed comparison and not as an index out of range.
        EXPECT_EQ(boxes.texts.value(0), QStringLiteral("貸出をしている本です。貸出できません。"));
        EXPECT_EQ(books->rowCount(), 1);
        // Reads the partner and term back from the database to show that both were stored while
        // the lending was still pending. The date typed as 2027/01/20 comes back as 2027-01-20.
        EXPECT_EQ(scalar(QStringLiteral(
                             "select brw_lib_id || ' ' || brw_lib_name || ' ' || term_date from ill_lend where id = %1")
                             .arg(id))
                      .toString(),
                  QStringLiteral("S002 となり小学校 2027-01-20"));

        // "貸出": the execution dialog sends it; the screen goes on with a new pending lending.
        bool shown = false;
        // The click on btnLendEntry does not return until the execution dialog has closed, so
        // whatever operates the dialog must be started beforehand. The timer keeps firing inside
        // the dialog's own event loop and looks for it there.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TfInterLibLoanRental*>(QApplication::activeModalWidget()); d && d->isVisible()) {
                // Stopped before the button is clicked, because the click may run events again and
                // a further tick would press it a second time.
                watch.stop();
                shown =
                    d->findChild<QLabel*>(QStringLiteral("lblBrwLibName"))->text() == QStringLiteral("となり小学校");
                d->findChild<QPushButton*>(QStringLiteral("btnRentalExec"))->click();
            }
        });
        watch.start(20);
        screen.findChild<QPushButton*>(QStringLiteral("btnLendEntry"))->click();
        // Stays false if the dialog never appeared or named a different partner, so a lending sent
        // without asking would fail here.
        EXPECT_TRUE(shown);
        EXPECT_EQ(screen.mintProcess, 1);
        EXPECT_NE(screen.currentLend(), id);
        // The three parts are the status, whether an ILL code was stored and whether the rental
        // date is today. PostgreSQL writes the two booleans as true or false when they are joined
        // to text.
        EXPECT_EQ(scalar(QStringLiteral(
                             "select len_status || ' ' || (ill_code is not null) || ' ' || (rental_date = current_date)"
                             " from ill_lend where id = %1")
                             .arg(id))
                      .toString(),
                  QStringLiteral("1 true true"));
        // Sending moves the copy's mark from 3 to 1, and the partner and term are copied onto the
        // copy's own row, as the next check shows.
        EXPECT_EQ(illFlg(copy), QStringLiteral("1"));
        EXPECT_EQ(scalar(QStringLiteral("select ill_lib_id || ' ' || ill_term_date from book_local where accn = ") +
                         cfAddQuote(copy))
                      .toString(),
                  QStringLiteral("S002 2027-01-20"));
        // The partner finds it in its list at the server.
        TIllRetBorrowList list;
        cfIllBorrowList(test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2")), list);
        EXPECT_EQ(
            list.sltIllCode,
            QStringList{scalar(QStringLiteral("select ill_code from ill_lend where id = %1").arg(id)).toString()});

        // Back to the list: the lent lending is listed; the new empty one left at once is gone.
        const int empty = screen.currentLend();
        screen.findChild<QPushButton*>(QStringLiteral("PrevImage1"))->click();
        ASSERT_EQ(screen.mintProcess, 0);
        auto* lent = screen.findChild<QTableWidget*>(QStringLiteral("dbgLend2"));
        ASSERT_EQ(lent->rowCount(), 1);
        EXPECT_EQ(lent->item(0, 5)->text(), QStringLiteral("貸出中"));
        EXPECT_EQ(lent->item(0, 4)->text(), QStringLiteral("1冊"));
        screen.findChild<QPushButton*>(QStringLiteral("btnLendNew"))->click();
        // The second empty lending is left by closing the window instead of going back to the
        // list. Both ways out must remove a lending without books, so both ids are looked for
        // together.
        const int empty2 = screen.currentLend();
        screen.close();
        EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend where id in (%1, %2)").arg(empty).arg(empty2)),
                  0);
    }
    // Clears the server setting again so that it does not reach the tests that follow.
    test::writeIni(QString());
}

TEST(IllLendingScreen, AServerThatDoesNotAnswerIsToldOnTheScreenWhichStaysUsable) {
    test::IllLibrary lib;
    // No fake is started here, so the address leads to nothing that answers for the service.
    test::writeIni(QStringLiteral("[InterLibLoan]\nILURL=http://127.0.0.1:9/bridla/\n"));
    Boxes boxes;
    // Written straight into the table, because a lending cannot be sent and returned without a
    // server. Status 2 is the one the list shows as 返却未検品.
    test::exec(QStringLiteral(
        "insert into ill_lend (id, ill_code, brw_lib_id, brw_lib_name, rental_date, term_date, len_status)"
        " values (7, 'IL7', 'S002', 'となり小学校', date '2026-12-01', date '2026-12-20', 2)"));
    {
        TfInterlibLoan screen;
        screen.show();
        QApplication::setActiveWindow(&screen);
        ASSERT_TRUE(settle([&] { return screen.activationDone(); }));
        // The failure goes to the status label and not into a message box, so opening the screen
        // is not interrupted; the empty box list just below checks that.
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("lblIllStatus"))->text(),
                  QStringLiteral("正常に通信ができませんでした。インターネットに接続されているか確認してください。"));
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_TRUE(screen.isVisible());
        auto* lent = screen.findChild<QTableWidget*>(QStringLiteral("dbgLend2"));
        // The local lending is listed even though the exchange failed, so filling the list must
        // not depend on the server's answer.
        ASSERT_EQ(lent->rowCount(), 1);
        EXPECT_EQ(lent->item(0, 3)->text(), QStringLiteral("となり小学校"));
        EXPECT_EQ(lent->item(0, 5)->text(), QStringLiteral("返却未検品"));
        screen.close();
    }
    test::writeIni(QString());
}

// A new installation names no server: the screen opens on its local lists without asking
// anything or showing anything; each refresh the librarian presses says once that it is not set up.
TEST(IllLendingScreen, NoServerSetUpIsToldOnlyWhenTheLibrarianAsks) {
    test::IllLibrary lib;
    test::writeIni(QString());
    Boxes boxes;
    {
        TfInterlibLoan screen;
        screen.show();
        // QApplication::focusWidget only reports a widget of the active window, and the focus
        // checks below depend on it.
        QApplication::setActiveWindow(&screen);
        ASSERT_TRUE(settle([&] { return screen.activationDone(); }));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("lblIllStatus"))->text().isEmpty());
        const QString notice = cfGetMsg(QStringLiteral("I"), QStringLiteral("91903"));
        // Each row pairs a tab with the refresh button on it and the field that should have the
        // focus afterwards.
        struct Case {
            const char* tab;
            const char* button;
            const char* field;  // where the next scan must go
        };
        for (const Case& c : {Case{"pnlTab1", "btnLendRefresh", "edtLendSeekAccn"},
                              Case{"pnlTab2", "btnBorrowRefresh", "edtBorrowSeekAccn"}}) {
            SCOPED_TRACE(c.button);
            // The tab is opened first because isVisible is true only when the button and all its
            // parents are shown.
            QTest::mouseClick(screen.findChild<QPushButton*>(QLatin1String(c.tab)), Qt::LeftButton);
            auto* b = screen.findChild<QPushButton*>(QLatin1String(c.button));
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isVisible());
            // Emptied for each press, so the comparison with a list of one text proves exactly one
            // notice per press.
            boxes.texts.clear();
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(boxes.texts, QStringList{notice});
            // Focus may settle only after further events have run. The ASSERT also guards the next
            // line, which uses the focused widget without a null check.
            ASSERT_TRUE(settle([&] { return QApplication::focusWidget() != nullptr; }));
            EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(c.field));
        }
        EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("lblIllStatus"))->text().isEmpty());
        screen.close();
    }
}

// Another workstation puts the same copy into its lending while this one scans it: this one
// waits for it and then refuses, so the copy is never in two lendings.
TEST(IllLending, TwoWorkstationsNeverPutOneCopyIntoTwoLendings) {
    test::IllLibrary lib;
    test::TestRows rows;
    // Built on the default connection, while the other workstation is played by second. Row locks
    // only conflict between different sessions, so one connection would not show any waiting.
    const int mine = cfIllNewPendingLend();
    const int theirs = cfIllNewPendingLend();
    db::Connection second;
    second.open(cfDbConnecString(QString(), test::dbName()));
    // The backend of the default connection, through which the scanning thread will work. It is
    // read before the thread starts, and while the thread runs this test queries only through
    // second, so the two do not use one connection at once.
    const int mainPid = scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString accn = rows.addCopy();
        // Opened before the copy is locked and left open until the scan is seen waiting, so the
        // lock taken by "for update" lasts for that whole time.
        second.beginTransaction();
        for (const char* sql : {"select accn from book_local where lib_id = :lib and accn = :accn for update",
                                "update book_local set ill_flg = 3 where lib_id = :lib and accn = :accn"}) {
            db::Query q(second);
            q.setSql(QLatin1String(sql));
            q.bind(QStringLiteral("lib"), pstrLibCode);
            q.bind(QStringLiteral("accn"), accn);
            q.exec();
        }
        db::Query add(second);
        add.setSql(QStringLiteral(
            "insert into ill_lend_book (id, detailno, accn, barcode, ret_read) values (:id, :no, :accn, :accn, 0)"));
        add.bind(QStringLiteral("id"), theirs);
        // Rounds 0, 1 and 2 give detail numbers 1, 2 and 3, so the rows gathered in the other
        // lending do not clash.
        add.bind(QStringLiteral("no"), round + 1);
        add.bind(QStringLiteral("accn"), accn);
        add.exec();
        // Carries either the outcome or the exception back to the test. An exception leaving the
        // thread's function would end the whole program, whereas get() throws it again here, where
        // gtest can report it.
        std::promise<TIllOutcome> result;
        std::thread t([&] {
            try {
                result.set_value(cfIllLendAddCopy(mine, accn, accn));
            } catch (...) {
                result.set_exception(std::current_exception());
            }
        });
        bool waiting = false;
        // Up to 600 tries with 50 ms between them, about 30 seconds. A session waiting for a
        // locked row has a lock request in pg_locks that is not granted, and that view shows the
        // current state even from inside the open transaction.
        for (int i = 0; i < 600 && !waiting; ++i) {
            db::Query w(second);
            w.openSql(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(mainPid));
            waiting = w.value(0).toInt() > 0;
            if (!waiting) QThread::msleep(50);
        }
        // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined,
        // which ends the program.
        EXPECT_TRUE(waiting);
        // Must come before the join. The scanning thread waits for this transaction, so joining
        // first would leave both waiting for each other.
        second.commit();
        t.join();
        EXPECT_EQ(cfIllOutcomeText(result.get_future().get()), QStringLiteral("他館に貸出す本です。貸出できません。"));
        // The single row is the one committed by the other workstation. The sum over all rounds
        // below shows that this lending received none.
        EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend_book where accn = ") + cfAddQuote(accn)), 1);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(mine)), 0);
}

// A lending whose reply was lost is sent again under the same ILL code; a refused one leaves
// nothing behind.
TEST(IllLending, ALostReplyIsSentAgainUnderTheSameCodeAndARefusalLeavesNothing) {
    test::IllLibrary lib;
    test::TestRows rows;
    fakes::IllServerFake server("S001", "pw");
    server.addAccount("S002", "p2");
    const TIllSettings s = schoolOne(server);
    auto pending = [&] { return pendingOfTwo(rows); };

    const int first = pending();
    // The queued replies are used up in the order of the requests: the code request succeeds and
    // the first lend request fails. The repeat then finds the queue empty and is answered
    // normally, which gives one code request and two lend requests.
    server.queue(fakes::IllServerFake::TMode::Normal);
    server.queue(fakes::IllServerFake::TMode::HttpError);
    const TIllLendExec ok = cfIllExecuteLend(s, QStringLiteral("ボクラ小学校"), first);
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(server.count("get_ill_code.php"), 1);
    EXPECT_EQ(server.count("lend.php"), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ill_code from ill_lend where id = %1").arg(first)).toString(), ok.illCode);
    // Both book rows must hold the code in their book_detail, so the details belong to the code
    // that was finally recorded.
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from ill_lend_book where id = %1 and position(%2 in book_detail) > 0")
                  .arg(first)
                  .arg(cfAddQuote(ok.illCode))),
        2);

    const int second = pending();
    const QString marks = QStringLiteral("select string_agg(coalesce(bl.ill_flg::text, '-'), ',') from ill_lend_book lb"
                                         " join book_local bl on bl.accn = lb.accn where lb.id = %1")
                              .arg(second);
    // Six refusals are queued, so requests repeated within the call are turned down too and do not
    // reach a normal answer.
    server.queue(fakes::IllServerFake::TMode::Status, 6, "e99");
    const TIllLendExec refused = cfIllExecuteLend(s, QStringLiteral("ボクラ小学校"), second);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.message.isEmpty());
    // "0-" is status 0 followed by '-' for a null ill_code: still pending, with no code left from
    // the attempt.
    EXPECT_EQ(
        scalar(QStringLiteral("select len_status || coalesce(ill_code, '-') from ill_lend where id = %1").arg(second))
            .toString(),
        QStringLiteral("0-"));
    // Both copies keep the mark of a pending lending, so the lending can be sent again without
    // scanning them anew.
    EXPECT_EQ(scalar(marks).toString(), QStringLiteral("3,3"));
    EXPECT_EQ(
        count(
            QStringLiteral("select count(*) from ill_lend_book where id = %1 and book_detail is not null").arg(second)),
        0);
}

// While the server takes its time over the lending, another workstation scanning one of its
// copies is answered at once: nothing is held while the server is asked.
TEST(IllLending, TheServerIsAskedWithoutHoldingTheCopies) {
    test::IllLibrary lib;
    test::TestRows rows;
    const int lend = pendingOfTwo(rows);
    const int other = cfIllNewPendingLend();
    const QString first =
        scalar(QStringLiteral("select accn from ill_lend_book where id = %1 and detailno = 1").arg(lend)).toString();
    db::Connection second;
    second.open(cfDbConnecString(QString(), test::dbName()));
    // The hook below runs in the middle of cfIllExecuteLend on the same thread. If that call held
    // the copies, the second session would wait for a lock that could not be released until the
    // hook returned; the timeout turns this standstill into an error.
    db::Query(second).execSql(QStringLiteral("set lock_timeout = '3s'"));
    TIllOutcome scanned;
    // Starts at -1 so that the later check for at least 0 proves the scan really took place during
    // the lend request.
    qint64 waited = -1;
    // Takes the place of the network and chooses the reply by the end of the URL. Any request
    // other than the one for the code is treated as the lending itself.
    test::ExchangeHook hook([&](const QString& url, const QByteArray&, QByteArray& reply) {
        if (url.endsWith(QLatin1String("get_ill_code.php"))) {
            reply = "status:ok\nilcode:S001-000001\n";
        } else {
            QElapsedTimer t;
            t.start();
            scanned = test::asWorkstation(second, [&] { return cfIllLendAddCopy(other, first, first); });
            waited = t.elapsed();
            reply = "status:ok\ncount:2\n";
        }
        return true;
    });
    const TIllLendExec done = cfIllExecuteLend(TIllSettings{.pstrIllURL = QStringLiteral("http://127.0.0.1:9/")},
                                               QStringLiteral("ボクラ小学校"), lend);
    EXPECT_TRUE(done.ok) << done.message.toStdString();
    // The refusal comes from the copy's place in the pending lending, and not from a lock that ran
    // out of time.
    EXPECT_EQ(cfIllOutcomeText(scanned), QStringLiteral("他館に貸出す本です。貸出できません。"));
    EXPECT_GE(waited, 0);
    // The limit is half the lock timeout of 3 seconds, so a scan that waited for the timeout could
    // not pass as an immediate answer.
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(scalar(QStringLiteral("select len_status from ill_lend where id = %1").arg(lend)).toInt(), 1);
    EXPECT_EQ(illFlg(first), QStringLiteral("1"));
}

// A lending changed on another workstation while the server took it is not recorded as sent:
// the server's copy is cancelled again and the librarian told; the lending stays pending.
TEST(IllLending, ALendingChangedWhileItWasSentIsCancelledAtTheServer) {
    test::IllLibrary lib;
    test::TestRows rows;
    const int lend = pendingOfTwo(rows);
    const QString kept =
        scalar(QStringLiteral("select accn from ill_lend_book where id = %1 and detailno = 1").arg(lend)).toString();
    const QString removed =
        scalar(QStringLiteral("select accn from ill_lend_book where id = %1 and detailno = 2").arg(lend)).toString();
    db::Connection second;
    second.open(cfDbConnecString(QString(), test::dbName()));
    // As the other workstation acts from inside the exchange hook, a lock held by the sending side
    // would otherwise block this thread for good.
    db::Query(second).execSql(QStringLiteral("set lock_timeout = '3s'"));
    QStringList asked;
    QByteArray cancelled;
    test::ExchangeHook hook([&](const QString& url, const QByteArray& form, QByteArray& reply) {
        // Keeps only the part after the last slash, for example "lend.php", so the order of the
        // requests can be compared in one list.
        asked << url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        if (url.endsWith(QLatin1String("get_ill_code.php"))) {
            reply = "status:ok\nilcode:S001-000009\n";
        } else if (url.endsWith(QLatin1String("lend.php"))) {
            // The book is taken out after the lending was put together for the server but before
            // the reply arrives. The server therefore confirms 2 books while only 1 is left here.
            EXPECT_TRUE(test::asWorkstation(second, [&] { return cfIllRemoveLendBook(lend, 2); }));
            reply = "status:ok\ncount:2\n";
        } else {
            // The third kind of request. Its form is kept to check that the cancellation names the
            // same code that was given out before.
            cancelled = form;
            reply = "status:ok\nilcode:S001-000009\ncount:2\n";
        }
        return true;
    });
    const TIllLendExec done = cfIllExecuteLend(TIllSettings{.pstrIllURL = QStringLiteral("http://127.0.0.1:9/")},
                                               QStringLiteral("ボクラ小学校"), lend);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.message, cfGetMsg(QStringLiteral("I"), QStringLiteral("91400")));
    EXPECT_EQ(asked, (QStringList{"get_ill_code.php", "lend.php", "cancel.php"}));
    EXPECT_TRUE(cancelled.contains("ilcode=S001-000009")) << cancelled.constData();
    EXPECT_EQ(
        scalar(QStringLiteral("select len_status || coalesce(ill_code, '-') from ill_lend where id = %1").arg(lend))
            .toString(),
        QStringLiteral("0-"));
    // The book that stayed keeps its pending mark, while the removed one was freed by the removal
    // itself and must not be marked again by the failed sending.
    EXPECT_EQ(illFlg(kept), QStringLiteral("3"));
    EXPECT_EQ(illFlg(removed), QStringLiteral("-"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from ill_lend_book where id = %1 and book_detail is not null").arg(lend)),
        0);
}

// S002 fetches, accepts and sends back a lending, one book missing: the fetch turns it
// returned with that book marked; a failing receipt request marks nothing.
TEST(IllLending, ReturnsFetchedFromTheServerMarkTheLendingAndTheMissingBook) {
    test::IllLibrary lib;
    test::TestRows rows;
    fakes::IllServerFake server("S001", "pw");
    server.addAccount("S002", "p2");
    const TIllSettings s = schoolOne(server);
    const int id = pendingOfTwo(rows);
    const TIllLendExec lent = cfIllExecuteLend(s, QStringLiteral("ボクラ小学校"), id);
    ASSERT_TRUE(lent.ok);
    QString message;
    ASSERT_TRUE(cfIllFetchReceipts(s, message));  // nothing back yet (e12)
    // Ordered by detail number, so accns[0] is book 1 and accns[1] is book 2 when the return is
    // checked below.
    const QStringList accns =
        scalar(
            QStringLiteral("select string_agg(accn, ',' order by detailno) from ill_lend_book where id = %1").arg(id))
            .toString()
            .split(QLatin1Char(','));
    ASSERT_EQ(accns.size(), 2);
    const TIllSettings partner = test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2"));
    TIllRetBorrow borrow;
    // The partner's steps build on each other: fetch the lending, accept its copies, then send
    // them back. Each status is asserted, since a later step would say little after an earlier one
    // failed.
    cfIllBorrow(partner, lent.illCode, borrow);
    ASSERT_TRUE(cfIllStatusOk(borrow.strRetStatus));
    TIllRetBorrowInspect accept;
    cfIllBorrowInspect(partner, lent.illCode, 2, accns.join(QLatin1Char('\n')), accept);
    ASSERT_TRUE(cfIllStatusOk(accept.strRetStatus));
    // One line per book, joined by a newline. The last argument is empty for the book that came
    // back and 不明 for the missing one.
    const QString back = cfMakeIllReturnData(1, lent.illCode, QStringLiteral("S001"), QStringLiteral("S002"), QString(),
                                             accns[0], accns[0], QString()) +
                         QLatin1Char('\n') +
                         cfMakeIllReturnData(2, lent.illCode, QStringLiteral("S001"), QStringLiteral("S002"), QString(),
                                             accns[1], accns[1], QStringLiteral("不明"));
    TIllRetBorrowReturn ret;
    cfIllBorrowReturn(partner, lent.illCode, 2, back, ret);
    ASSERT_TRUE(cfIllStatusOk(ret.strRetStatus));

    // Puts the status and the read marks into one text: "1:0,0" is a lent lending with no book
    // marked, "2:0,2" a returned one whose second book is missing.
    const QString state =
        QStringLiteral("select l.len_status || ':' || string_agg(b.ret_read::text, ',' order by b.detailno)"
                       " from ill_lend l join ill_lend_book b on b.id = l.id where l.id = %1 group by l.len_status")
            .arg(id);
    // The first request of the fetch is answered and the receipt request after it fails. The fetch
    // still reports success, but the lending stays "1:0,0"; the next fetch, with nothing queued,
    // brings it to "2:0,2".
    server.queue(fakes::IllServerFake::TMode::Normal);
    server.queue(fakes::IllServerFake::TMode::HttpError);
    EXPECT_TRUE(cfIllFetchReceipts(s, message));
    EXPECT_EQ(scalar(state).toString(), QStringLiteral("1:0,0"));
    EXPECT_TRUE(cfIllFetchReceipts(s, message));
    EXPECT_EQ(scalar(state).toString(), QStringLiteral("2:0,2"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from ill_lend where id = %1 and return_date = current_date").arg(id)), 1);

    // A server that answers nothing: the message, nothing changed.
    server.queue(fakes::IllServerFake::TMode::HttpError, 3);
    EXPECT_FALSE(cfIllFetchReceipts(s, message));
    EXPECT_FALSE(message.isEmpty());
}

// A pending lending cancelled from the list frees its copies; a lent one is not touched.
TEST(IllLending, ACancelledPendingLendingFreesItsCopies) {
    test::IllLibrary lib;
    test::TestRows rows;
    const int id = pendingOfTwo(rows);
    const QString accn = scalar(QStringLiteral("select min(accn) from ill_lend_book where id = %1").arg(id)).toString();
    ASSERT_EQ(illFlg(accn), QStringLiteral("3"));
    // The status is set directly, so the refusal can only come from the status: the books and
    // their marks are still those of a pending lending.
    test::exec(QStringLiteral("update ill_lend set len_status = 1 where id = %1").arg(id));
    EXPECT_FALSE(cfIllCancelPendingLend(id));
    EXPECT_EQ(illFlg(accn), QStringLiteral("3"));
    // Back to pending, after which the same call succeeds, clears the mark and removes the lending
    // together with its book rows.
    test::exec(QStringLiteral("update ill_lend set len_status = 0 where id = %1").arg(id));
    EXPECT_TRUE(cfIllCancelPendingLend(id));
    EXPECT_EQ(illFlg(accn), QStringLiteral("-"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ill_lend where id = %1").arg(id)), 0);
}

// 23 books a page: the 24th starts a second page with the heading again; the count once, at the end.
TEST(IllLending, TheSlipBreaksItsPageAtTheTwentyFourthBook) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString tmpl = QString::fromUtf8(kIllLendSlipTemplate);
    QDir().mkpath(cfGetXlsPath());
    // QFile::copy does not overwrite an existing file and would return false, so a template left
    // from before has to go first.
    QFile::remove(cfGetXlsPath() + tmpl);
    ASSERT_TRUE(QFile::copy(test::sourceDir() + QStringLiteral("templates/") + tmpl, cfGetXlsPath() + tmpl));
    // One book, a page that is exactly full and the first book over it, giving 1, 1 and 2 pages.
    struct Case {
        int books, pages;
    } cases[] = {{1, 1}, {23, 1}, {24, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.books);
        const int lend = cfIllNewPendingLend();
        // The date is null on purpose: the heading then reads 返却期限 未指定, the text that is counted
        // to find the headings.
        cpIllSetLendPartner(lend, QStringLiteral("S002"), QStringLiteral("となり小学校"), QDate());
        QString last;
        for (int i = 0; i < c.books; ++i) {
            last = rows.addCopy();
            ASSERT_TRUE(cfIllLendAddCopy(lend, last, last).ok);
        }
        int id = 0;
        // id is passed by reference and receives the number of the finished report, through which
        // the workbook is fetched and later released.
        cpFillIllLendSlip(nullptr, id, lend, QDateTime(QDate(2027, 1, 5), QTime(9, 30)));
        // A reference into the stored report, so it may be used only until XlsReportRelease is
        // called at the end of the loop.
        const xls::Workbook& wb = *XlsReportWorkbook(id);
        EXPECT_EQ(int(xls::paginate(wb).size()), c.pages);
        int headings = 0, counts = 0, lastSeen = 0;
        for (const xls::Sheet& sh : wb.sheets)
            for (int r = 0; r < sh.rowCount(); ++r)
                for (int col = 0; col < 6; ++col)
                    if (const xls::Cell* cell = sh.cellAt(r, col)) {
                        const QString v = cell->value.toString();
                        // Each comparison adds 1 when it is true. With 24 books the heading must
                        // be found twice, once for each page, and "24件" once.
                        headings += v == QStringLiteral("返却期限 未指定");
                        counts += v == QString::number(c.books) + QStringLiteral("件");
                        lastSeen += v == last;
                        EXPECT_FALSE(v.startsWith(QStringLiteral("**"))) << v.toStdString();
                    }
        EXPECT_EQ(headings, c.pages);
        EXPECT_EQ(counts, 1);
        // Pictures lie in each sheet's canvas and not in its cells, so they are counted separately
        // over all sheets.
        size_t pictures = 0;
        for (const xls::Sheet& sh : wb.sheets) pictures += sh.canvas.size();
        EXPECT_EQ(int(pictures), c.books) << "a barcode picture for every book";
        EXPECT_GE(lastSeen, 1);
        XlsReportRelease(id);
    }
    QFile::remove(cfGetXlsPath() + tmpl);
}
