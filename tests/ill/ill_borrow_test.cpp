// Two schools with databases of their own exchanging books through the fake server: the
// lender's lending, the borrower's fetch, arrival scans and acceptance into its catalogue, a
// pupil's loan of a borrowed copy, the return, and the lender's inspection; and each request
// the server refuses leaving both databases as they were.
#include <gtest/gtest.h>

#include <QThread>
#include <future>
#include <memory>
#include <thread>

#include "circulation/LoanRules.h"
#include "circulation/ReturnRules.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "ill/IllBorrow.h"
#include "ill/IllLendReturn.h"
#include "ill/InterLibLoanRental.h"
#include "ill/InterlibLoan.h"
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::exec;
using test::scalar;

namespace {

// A null result reads as 0, so a query for an id that finds nothing gives 0 and not an error; ids
// that matter are therefore checked to be above 0.
int nOf(const QString& sql) { return scalar(sql).toInt(); }
QString textOf(const QString& sql) { return scalar(sql).toString(); }

// The settings are built by hand and not read from a database, so either school's account can be
// used whichever database is current.
TIllSettings account(const fakes::IllServerFake& server, const char* code, const char* pw) {
    TIllSettings s;
    s.pstrIllURL = server.url();
    s.pstrLicenseKey = QString::fromLatin1(code);
    s.pstrLibPasswd = QString::fromLatin1(pw);
    s.pstrProtocolVersion = QStringLiteral("1.1");
    s.pstrProxyUse = QStringLiteral("0");
    return s;
}

// School B: a database of its own, made as the installation makes one, registered as S002.
class SchoolB {
public:
    // The order matters: the database must exist before the connection opens, and the connection
    // before Scope makes it current. Without Scope the update and the truncates below would hit
    // school A's tables.
    SchoolB() {
        name = test::makeDatabase(QStringLiteral("_b"));
        mConn = std::make_unique<db::Connection>();
        mConn->open(cfDbConnecString(QString(), name));
        Scope s(*this);
        exec(QStringLiteral(
            "update m_library set license_key = 'S002', passwd = 'p2', accnsize = 8, libname = 'となり小学校'"
            " where id = '001'"));
        // Emptied so that counts without a where clause see the rows of this test alone.
        for (const QString& t : test::kIllTables) exec(QStringLiteral("truncate table ") + t);
    }
    // B's database is the program's for the scope.
    class Scope {
    public:
        // Caches are closed before the switch, since they were filled through the old connection,
        // and the library record is reread after it, so that number size and name are B's. The
        // previous connection is kept, so scopes may be nested.
        explicit Scope(SchoolB& b) : mOld(pconMain) {
            cpCloseAllCaches();
            pconMain = b.mConn.get();
            cfGetM_Library(true);
        }
        // The same steps in reverse direction, also run when a failed ASSERT leaves the test
        // early; otherwise later tests would go on working in B's database.
        ~Scope() {
            cpCloseAllCaches();
            pconMain = mOld;
            cfGetM_Library(true);
        }

    private:
        // Borrowed and not owned: it has to outlive the scope.
        db::Connection* mOld;
    };

    QString name;

private:
    // Owned here and lent to pconMain as a plain pointer, so a SchoolB must outlive its scopes.
    std::unique_ptr<db::Connection> mConn;
};

// Members are built in the order written, and that order is needed: both accounts read the URL of
// server, so server must stand above them.
struct Exchange {
    test::IllLibrary lib;  // school A: "001" as S001
    fakes::IllServerFake server{"S001", "pw"};
    SchoolB b;
    TIllSettings a = account(server, "S001", "pw");
    TIllSettings sb = account(server, "S002", "p2");
    // The server starts with S001 alone; without this B's requests would have no account.
    Exchange() { server.addAccount("S002", "p2"); }

    // A lends n fresh copies to B; returns the lending and fills accns.
    int lend(test::TestRows& rows, int n, QStringList& accns) {
        // Goes from a pending lending through partner and copies to execution, which sends it to
        // the server. It works on the current database, so it must be called outside a
        // SchoolB::Scope. Failures are EXPECTs, because ASSERT cannot be used in a function that
        // returns a value.
        const int id = cfIllNewPendingLend();
        cpIllSetLendPartner(id, QStringLiteral("S002"), QStringLiteral("となり小学校"),
                            QDate::currentDate().addDays(30));
        for (int i = 0; i < n; ++i) {
            test::CopyRow c;
            // Each copy gets a book of its own, titled with a number from 1, so that titles can be
            // told apart at the borrower's side.
            c.bookId = rows.addBook(QStringLiteral("貸す本%1").arg(i + 1));
            accns << rows.addCopy(c);
            EXPECT_TRUE(cfIllLendAddCopy(id, accns.back(), accns.back()).ok);
        }
        const TIllLendExec e = cfIllExecuteLend(a, QStringLiteral("ボクラ小学校"), id);
        EXPECT_TRUE(e.ok) << e.message.toStdString();
        return id;
    }
};

// A pupil of the current school borrows a copy at the counter.
int pupilBorrows(const QString& user, const QString& accn) {
    // Runs the counter's two steps, decision and then booking, with limits set by hand: 14 days
    // and 10 copies, so that no limit stands in the way. Gives 0 if the decision is not Lend,
    // which callers catch with ASSERT_GT.
    TRentalSettings s = cfReadRentalSettings(true);
    TUseLimitRec limits;
    limits.rental_date = 14;
    limits.rental_cnt = 10;
    limits.rental_cnt2 = 10;
    TRentalDataList list = pGetRentalData(user);
    TRentalScan scan;
    scan.userId = user;
    scan.accn = accn;
    scan.date = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    scan.time = QStringLiteral("10:00");
    // scan points to the local list, which therefore has to live until pSetRental has finished.
    scan.list = &list;
    scan.limits = limits;
    const TRentalDecision d = fChkRental(scan, s);
    EXPECT_EQ(d.result, TRentalDecision::Lend);
    // The EXPECT above does not stop the function, so the result is tested again before anything
    // is booked.
    return d.result == TRentalDecision::Lend ? pSetRental(scan, d, list) : 0;
}

}  // namespace

TEST(IllExchangeOfSchools, ALendingOfThreeGoesToTheOtherSchoolIsBorrowedByAPupilAndComesBack) {
    Exchange x;
    test::TestRows rows;
    QStringList accns;
    const int lendId = x.lend(rows, 3, accns);
    // Ready for "accn in": three numbers become ('n1','n2','n3'). Both databases are asked with
    // the same list, because copies keep their numbers at the borrower.
    const QString inA = QStringLiteral("('") + accns.join(QStringLiteral("','")) + QStringLiteral("')");
    // ill_flg 1 marks a copy lent out at A; at B the same number gets 2 for borrowed.
    EXPECT_EQ(
        nOf(QStringLiteral("select count(*) from book_local where ill_flg = 1 and ill_lib_id = 'S002' and accn in ") +
            inA),
        3);

    int borrowId = 0;
    {
        // Until this block ends, nOf, textOf and the program's own functions work on B's database.
        SchoolB::Scope inB(x.b);
        // Declared after inB and so destroyed before it, while B's database is still the current
        // one.
        test::TestRows rowsB;
        const TIllOutcome f = cfIllFetchBorrowings(x.sb);
        ASSERT_TRUE(f.ok) << f.message.toStdString();
        // brw_status goes from 0 fetched through 1 accepted to 2 returned.
        borrowId = nOf(QStringLiteral("select id from ill_borrow where brw_status = 0 and len_lib_id = 'S001'"));
        ASSERT_GT(borrowId, 0);
        EXPECT_EQ(textOf(QStringLiteral("select len_lib_name from ill_borrow")), QStringLiteral("ボクラ小学校"));
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow_book where brw_read = 0")), 3);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow_book_log where inspect_time is null")), 3);
        // The title was stored at A with an ordinary 1 and arrives with a full-width one.
        EXPECT_EQ(textOf(QStringLiteral("select title from ill_borrow_book where detailno = 1")),
                  QStringLiteral("貸す本１"))
            << "titles travel full-width";
        ASSERT_TRUE(cfIllFetchBorrowings(x.sb).ok);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow")), 1) << "fetched once";
        EXPECT_EQ(cfIllSeekBorrowing(accns[1]), borrowId);

        // Arrival: by number, by number with its check character, by barcode; a second scan is told.
        EXPECT_TRUE(cfIllBorrowScan(borrowId, accns[0]).ok);
        EXPECT_TRUE(cfIllBorrowScan(borrowId, accns[1] + QLatin1Char('7')).ok);
        // Two of three are scanned, so 3 - 2 = 1 is left: the number with the check character 7
        // was counted as accns[1].
        EXPECT_EQ(cfIllBorrowUnreadCount(borrowId), 1);
        // Refused scans must leave the count alone; the next valid one brings it from 1 to 0.
        EXPECT_EQ(cfIllOutcomeText(cfIllBorrowScan(borrowId, accns[0])), QStringLiteral("借入処理をしています。"));
        EXPECT_EQ(cfIllOutcomeText(cfIllBorrowScan(borrowId, QStringLiteral("99999999"))),
                  QStringLiteral("この資料コードは借入していません。"));
        EXPECT_TRUE(cfIllBorrowScan(borrowId, QStringLiteral("　") + accns[2]).ok) << "a full-width blank is read away";
        EXPECT_EQ(cfIllBorrowUnreadCount(borrowId), 0);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow_book_log where inspect_time is not null")), 3);

        // Both fields differ from what a default TIllAcceptChoice gives, ren_id '1' and open_flg
        // 1, so the catalogue check below proves that the choice was used.
        TIllAcceptChoice lendable;
        lendable.renId = QStringLiteral("0");
        lendable.openFlg = 0;
        const TIllOutcome acc = cfIllAcceptBorrow(x.sb, borrowId, lendable);
        ASSERT_TRUE(acc.ok) << acc.message.toStdString();
        EXPECT_EQ(nOf(QStringLiteral("select brw_status from ill_borrow")), 1);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow where borrow_date = current_date")), 1);
        // The copies enter B's catalogue under A's numbers, with the lender S001 beside them; the
        // two databases keep the same number apart.
        EXPECT_EQ(nOf(QStringLiteral(
                          "select count(*) from book_local where valid_flg = 1 and ill_flg = 2 and ill_lib_id = 'S001'"
                          " and ren_id = '0' and open_flg = 0 and ill_barcode = accn and accn in ") +
                      inA),
                  3);
        EXPECT_EQ(nOf(QStringLiteral(
                      "select count(*) from ill_borrow_book_log where inp_kbn = 1 and accept_time is not null")),
                  3);
        ASSERT_TRUE(cfIllFetchBorrowings(x.sb).ok);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow")), 1)
            << "the accepted lending is not listed again";

        // A pupil borrows the first copy and brings it back; a second pupil still holds the second.
        const QString pupil = rowsB.addUser(), other = rowsB.addUser();
        // A closed and an open loan are both prepared, because the return to A has to cope with
        // each.
        ASSERT_GT(pupilBorrows(pupil, accns[0]), 0);
        const TReturnResult back =
            pSetReturn(accns[0], cfReadReturnSettings(), 0, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")),
                       QStringLiteral("11:00"));
        EXPECT_TRUE(back.returned);
        ASSERT_GT(pupilBorrows(other, accns[1]), 0);

        // The return: two scanned, the third scanned and marked missing.
        for (const QString& a : accns) EXPECT_TRUE(cfIllBorrowScan(borrowId, a).ok);
        // The scan function is the same as on arrival; with the borrowing accepted it marks the
        // return, and a repeated scan gets another text.
        EXPECT_EQ(cfIllOutcomeText(cfIllBorrowScan(borrowId, accns[0])), QStringLiteral("返却処理をしています。"));
        // Detail numbers count from 1, so 3 is the last copy. It was scanned a moment ago, and the
        // mark overrides that with ret_read 2.
        cpIllBorrowBookMissing(borrowId, 3);
        EXPECT_EQ(nOf(QStringLiteral("select ret_read from ill_borrow_book where detailno = 3")), 2);
        const TIllOutcome ret = cfIllReturnBorrow(x.sb, QStringLiteral("となり小学校"), borrowId);
        ASSERT_TRUE(ret.ok) << ret.message.toStdString();
        EXPECT_EQ(nOf(QStringLiteral("select brw_status from ill_borrow")), 2);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow where return_date = current_date")), 1);
        // No loan may stay open on a copy that leaves the school. The loan rows are kept, though:
        // the count below still finds 2, one closed at the counter and one by the return.
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from rental where return_date is null and accn in ") + inA), 0)
            << "the second pupil's loan is closed by the return";
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from rental where accn in ") + inA), 2);
        // The copies stay in B's catalogue with a return date, the missing one included.
        EXPECT_EQ(
            nOf(QStringLiteral("select count(*) from book_local where ill_return_date = current_date and accn in ") +
                inA),
            3);
        EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow_book_log where return_time is not null")), 3);
        EXPECT_EQ(nOf(QStringLiteral("select ret_kbn from ill_borrow_book_log where detailno = 3")), 2);
    }

    // A: the return fetched, the copies scanned back, the lending completed.
    QString message;
    // The scope has ended, so this reads and writes A's database again and uses A's account.
    ASSERT_TRUE(cfIllFetchReceipts(x.a, message)) << message.toStdString();
    // len_status 2 means sent back but not yet inspected; the inspection below makes it 3.
    EXPECT_EQ(nOf(QStringLiteral("select len_status from ill_lend where id = %1").arg(lendId)), 2);
    // B's missing mark has come across through the server with the same value 2.
    EXPECT_EQ(nOf(QStringLiteral("select ret_read from ill_lend_book where detailno = 3 and id = %1").arg(lendId)), 2);
    EXPECT_EQ(cfIllSeekLending(accns[0]), lendId);
    // The partner's return alone is not enough: the copies count as back once they are scanned
    // here.
    EXPECT_FALSE(cfIllLendAllBack(lendId));
    for (const QString& a : accns) {
        const TIllOutcome s = cfIllLendReturnScan(lendId, a);
        EXPECT_TRUE(s.ok) << s.message.toStdString();
    }
    EXPECT_EQ(cfIllOutcomeText(cfIllLendReturnScan(lendId, accns[0])),
              QStringLiteral("この資料コードは処理されています。"));
    // The scan turns the missing mark 2 into 3 instead of a plain "back", so the inspection can
    // still tell this copy from the others.
    EXPECT_EQ(nOf(QStringLiteral("select ret_read from ill_lend_book where detailno = 3 and id = %1").arg(lendId)), 3);
    EXPECT_TRUE(cfIllLendAllBack(lendId));
    const TIllOutcome done = cfIllInspectLendReturn(x.a, lendId);
    ASSERT_TRUE(done.ok) << done.message.toStdString();
    EXPECT_EQ(nOf(QStringLiteral("select len_status from ill_lend where id = %1").arg(lendId)), 3);
    EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_lend where inspect_date = current_date")), 1);
    // The lending marks are null again for the three copies, the missing one too.
    EXPECT_EQ(nOf(QStringLiteral("select count(*) from book_local where ill_flg is null and ill_lib_id is null"
                                 " and ill_term_date is null and accn in ") +
                  inA),
              3);
    // The copy B reported missing is recorded as unknown in A's catalogue, dated today; the next
    // check makes sure that the other two are not.
    EXPECT_EQ(nOf(QStringLiteral("select count(*) from book_local where unknown_flg = 1 and unknown_date = current_date"
                                 " and accn = ") +
                  cfAddQuote(accns[2])),
              1);
    EXPECT_EQ(
        nOf(QStringLiteral("select count(*) from book_local where coalesce(unknown_flg, 0) = 0 and accn in ") + inA),
        2);
    TIllRetLendReturnList left;
    cfIllLendReturnList(x.a, left);
    // Asked of the server and not of the database: once the lending is complete, its list of
    // returns gives e12.
    EXPECT_EQ(left.strRetStatus, QStringLiteral("e12")) << "the server knows the lending is complete";
}

TEST(IllExchangeOfSchools, ARequestTheServerRefusesLeavesTheDatabaseAsItWas) {
    Exchange x;
    test::TestRows rows;
    QStringList accns;
    x.lend(rows, 2, accns);
    SchoolB::Scope inB(x.b);
    test::TestRows rowsB;
    // Puts four parts into one text, parted by "|": borrowings, their books, the number of
    // borrowed copies and the log. The ordering inside string_agg makes equal contents give equal
    // text, and concat turns an empty part into nothing instead of making the whole null.
    // concat_ws leaves nulls out: id 5 with status 0 and no dates reads "5,0". Log times count
    // only as set or not.
    const auto snapshot = [] {
        return textOf(QStringLiteral(
            "select concat((select string_agg(concat_ws(',', id, brw_status, borrow_date, return_date), ';' order by id) from ill_borrow),"
            " '|', (select string_agg(concat_ws(',', id, detailno, brw_read, ret_read), ';' order by id, detailno) from ill_borrow_book),"
            " '|', (select count(*) from book_local where ill_flg = 2),"
            " '|', (select string_agg(concat_ws(',', inp_kbn, ret_kbn, accept_time is null, return_time is null), ';' order by id)"
            " from ill_borrow_book_log))"));
    };

    // borrow.php refused: nothing is written, the fetch tells it and brings the lending next time.
    x.server.queue(fakes::IllServerFake::TMode::Normal, 1);
    // The queue is used up in order: the normal answer lets the fetch's first request through, and
    // e09 meets the second.
    x.server.queue(fakes::IllServerFake::TMode::Status, 1, "e09");
    const TIllOutcome f = cfIllFetchBorrowings(x.sb);
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(f.message.isEmpty());
    EXPECT_EQ(nOf(QStringLiteral("select count(*) from ill_borrow")), 0);
    // The queue is empty now, so the same call succeeds and shows that the refusal left nothing in
    // the way.
    ASSERT_TRUE(cfIllFetchBorrowings(x.sb).ok);
    const int id = nOf(QStringLiteral("select id from ill_borrow"));
    // Acceptance needs the books scanned, so this comes before the first snapshot.
    for (const QString& a : accns) cfIllBorrowScan(id, a);

    // Both cases use the same borrowing, so the refused one must come first and leave it
    // acceptable. The confirmation is tried up to three times: three refusals use up the tries,
    // two leave the third to succeed.
    struct Case {
        const char* name;
        int refusals;
        bool accepted;
    } cases[] = {{"confirmation refused three times", 3, false}, {"refused twice, then accepted", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = snapshot();
        x.server.queue(fakes::IllServerFake::TMode::Status, c.refusals, "e99");
        const TIllOutcome r = cfIllAcceptBorrow(x.sb, id, TIllAcceptChoice());
        EXPECT_EQ(r.ok, c.accepted) << r.message.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        // Three requests went out for this acceptance, yet the two copies give 2 rows and not
        // more.
        EXPECT_EQ(
            nOf(QStringLiteral("select count(*) from book_local where ill_flg = 2 and ren_id = '1' and open_flg = 1")),
            2)
            << "each copy entered once, not for loan and hidden by default";
    }

    const QString pupil = rowsB.addUser();
    ASSERT_GT(pupilBorrows(pupil, accns[0]), 0);
    // After acceptance the same scans mark the return. They come before the snapshot, which has to
    // contain them.
    for (const QString& a : accns) cfIllBorrowScan(id, a);
    const QString before = snapshot();
    x.server.queue(fakes::IllServerFake::TMode::Status, 3, "e99");
    EXPECT_FALSE(cfIllReturnBorrow(x.sb, QStringLiteral("となり小学校"), id).ok);
    EXPECT_EQ(snapshot(), before);
    // The snapshot does not cover loans, so the pupil's is checked apart: a refused return must
    // not have closed it.
    EXPECT_EQ(
        nOf(QStringLiteral("select count(*) from rental where return_date is null and accn = ") + cfAddQuote(accns[0])),
        1)
        << "the pupil's loan stays open";
    // With the queue used up the return goes through, without scanning again, so the scans
    // survived the refusal.
    EXPECT_TRUE(cfIllReturnBorrow(x.sb, QStringLiteral("となり小学校"), id).ok);
}

// Another workstation accepts the same borrowing while this one does: this one waits for it,
// then refuses; the copies are entered once and the server is asked once.
TEST(IllExchangeOfSchools, TwoWorkstationsNeverAcceptOneBorrowingTwice) {
    Exchange x;
    test::TestRows rows;
    // Each round lends a fresh copy, and max(id) below picks the borrowing just fetched, since the
    // one from the round before is still in the table. lend runs before inB, in A's database.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QStringList accns;
        x.lend(rows, 1, accns);
        SchoolB::Scope inB(x.b);
        ASSERT_TRUE(cfIllFetchBorrowings(x.sb).ok);
        const int id = nOf(QStringLiteral("select max(id) from ill_borrow"));
        ASSERT_TRUE(cfIllBorrowScan(id, accns[0]).ok);
        db::Connection second;
        second.open(cfDbConnecString(QString(), x.b.name));
        // The server process behind this workstation's connection. It is asked for now, because
        // the connection is busy once the thread has started.
        const int mainPid = nOf(QStringLiteral("select pg_backend_pid()"));
        // Plays the other workstation: it locks the row and marks the borrowing accepted, and
        // holds both back until commit().
        second.beginTransaction();
        for (const char* sql : {"select id from ill_borrow where id = :id for update",
                                "update ill_borrow set brw_status = 1, borrow_date = current_date where id = :id"}) {
            db::Query q(second);
            q.setSql(QLatin1String(sql));
            q.bind(QStringLiteral("id"), id);
            q.exec();
        }
        // Taken before the attempt, so that the comparison at the end covers this round alone.
        const int confirms = x.server.count("confirm.php");
        std::promise<TIllOutcome> result;
        // The acceptance has to run in a thread, as it blocks on the locked row. Until join() the
        // main thread keeps off pconMain and uses second. An exception goes through the promise,
        // since one leaving the thread would end the whole program.
        std::thread t([&] {
            try {
                result.set_value(cfIllAcceptBorrow(x.sb, id, TIllAcceptChoice()));
            } catch (...) {
                result.set_exception(std::current_exception());
            }
        });
        bool waiting = false;
        // Looks in pg_locks for a lock this workstation is still waiting for, up to 600 times with
        // 50 ms between, about 30 seconds. Committing before the wait is seen would not test the
        // waiting at all.
        for (int i = 0; i < 600 && !waiting; ++i) {
            db::Query w(second);
            w.openSql(QStringLiteral("select count(*) from pg_locks where not granted and pid = %1").arg(mainPid));
            waiting = w.value(0).toInt() > 0;
            if (!waiting) QThread::msleep(50);
        }
        // An EXPECT and not an ASSERT: leaving here would destroy a running thread, which ends the
        // program.
        EXPECT_TRUE(waiting);
        // Releases the row. It must come before join(), or both sides would wait for each other.
        second.commit();
        t.join();
        const TIllOutcome r = result.get_future().get();
        EXPECT_FALSE(r.ok);
        // After the wait the acceptance sees status 1 as committed by the other side and refuses,
        // not the state from before the lock.
        EXPECT_EQ(r.message, QStringLiteral("借入処理をしています。"));
        // The other side changed the status alone and entered no copy, so a single row here would
        // come from this workstation.
        EXPECT_EQ(
            nOf(QStringLiteral("select count(*) from book_local where ill_flg = 2 and accn = ") + cfAddQuote(accns[0])),
            0);
        EXPECT_EQ(x.server.count("confirm.php"), confirms);
    }
}
