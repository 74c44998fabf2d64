// The three rules of inter-library loan, one row for every situation the screen tells apart:
// a copy added to a pending lending, a borrowed book scanned at arrival or for its return,
// and a lent copy scanned back. Each refusal's text is the screen's own.
#include <gtest/gtest.h>

#include "foundation/MsgBox.h"
#include "ill/IllBook.h"
#include "ill/IllBorrow.h"
#include "ill/IllLend.h"
#include "ill/IllLendReturn.h"
#include <QElapsedTimer>
#include "tests/ill/IllTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using test::exec;
using test::scalar;

namespace {

// Supplies the quote marks itself, so the statements below put a bare placeholder where a text
// value goes.
QString q(const QString& v) { return cfAddQuote(v); }

// The text behind code 00020 is looked up instead of spelled out, because the return scan test
// compares whole texts, while the rule test compares the code itself.
QString notFound() { return cfGetMsg(QStringLiteral("I"), QStringLiteral("00020")); }

// A lending of its own at the given status holding the copy (the copy's mark as given).
int lendingWith(const QString& accn, int status, const QString& illFlg) {
    // Starts from an ordinary pending lending to get a valid id, then moves that row straight to
    // the wanted status, skipping the steps a librarian would take. The id is part of ill_code, so
    // two lendings made here cannot share a code.
    const int id = cfIllNewPendingLend();
    exec(QStringLiteral("update ill_lend set len_status = %1, ill_code = 'S001-%2', brw_lib_id = 'S002' where id = %2")
             .arg(status)
             .arg(id));
    // The barcode equals the accession number and ret_read starts at 0, meaning the copy has not
    // been scanned back. Detail number 1 is taken here, so a test adding more books to the lending
    // starts at 2.
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, barcode, ret_read) values (%1, 1, %2, %2, 0)")
             .arg(id)
             .arg(q(accn)));
    // illFlg goes into the statement as SQL text without quotes. That is why callers can pass
    // "null" to clear the mark as well as "1" to set it.
    exec(QStringLiteral("update book_local set ill_flg = %1 where accn = %2").arg(illFlg, q(accn)));
    return id;
}

}  // namespace

// The decision alone: the order of the checks, the notices of a copy made lendable.
TEST(IllLendRule, EachSituationIsAnsweredInTheScreensOrder) {
    // A copy that is found and has nothing else against it. The rows change a fresh duplicate of
    // it, so a row shows just the facts that matter to its answer.
    const TIllLendFacts free{.found = true};
    auto with = [&](auto change) {
        TIllLendFacts f = free;
        change(f);
        return f;
    };
    // Rows with two facts prove which check comes first. For example, a reserved copy that is also
    // in this lending must give the reservation's text. A refusal has a code or a text, while a
    // notice comes with ok = true.
    struct Case {
        const char* name;
        TIllLendFacts facts;
        bool ok;
        QString code, text, notice;
        bool clearField = false;
    } cases[] = {
        {"no valid copy", TIllLendFacts{}, false, "00020", {}, {}},
        {"on loan to a pupil, and reserved",
         with([](auto& f) { f.onLoan = f.reserved = true; }),
         false,
         {},
         "他の人に貸出中の本のため、貸出できません。",
         {}},
        {"reserved, and in this lending",
         with([](auto& f) { f.reserved = f.inThisLending = true; }),
         false,
         {},
         "他の人が予約しているため、貸出できません。",
         {}},
        {"in this lending, and lent",
         with([](auto& f) {
             // Being in this lending is checked before lent: lent = 1 without it gives the text
             // for a copy out at another school.
             f.inThisLending = true;
             f.lent = 1;
         }),
         false,
         {},
         "貸出をしている本です。貸出できません。",
         {}},
        {"lent to another school",
         with([](auto& f) {
             // The copy also carries the borrowed mark 2, yet the lent answer must win.
             f.lent = 1;
             f.illFlg = 2;
         }),
         false,
         {},
         "他館に貸出中の本です。貸出できません。",
         {}},
        {"to be lent to another school",
         with([](auto& f) { f.lent = 3; }),
         false,
         {},
         "他館に貸出す本です。貸出できません。",
         {}},
        {"borrowed from another school",
         with([](auto& f) {
             // The mark 2 must be answered before the newest lending is looked at. On its own,
             // newest = 1 would give the text of a lending that is out.
             f.illFlg = 2;
             f.newest = 1;
         }),
         false,
         {},
         "他館より借入している本です。貸出できません。",
         {}},
        {"in another pending lending, unmarked",
         with([](auto& f) { f.newest = 0; }),
         false,
         {},
         "他館に貸出す本です。貸出できません。",
         {}},
        {"in a lending that is out, unmarked",
         with([](auto& f) { f.newest = 1; }),
         false,
         {},
         "他館に貸出中の本です。貸出できません。",
         {}},
        {"in a returned lending not yet inspected",
         with([](auto& f) {
             // newest follows the lending's status: 0 pending, 1 out, 2 returned but not
             // inspected. With a full lending as well, this shows that the uninspected return is
             // answered before the limit of 100.
             f.newest = 2;
             f.books = 100;
         }),
         false,
         {},
         "返却未検品の本です。貸出できません。",
         {}},
        {"the lending holds 100 books",
         with([](auto& f) { f.books = 100; }),
         false,
         {},
         "100冊を超える貸出はできません。",
         {},
         true},
        {"the hundredth book", with([](auto& f) { f.books = 99; }), true, {}, {}, {}},
        {"missing, and lost",
         with([](auto& f) {
             // Neither fact refuses the copy. Both would produce a notice, and the one about the
             // missing copy is given.
             f.unknown = 1;
             f.lost = 1;
         }),
         true,
         {},
         {},
         "この本は不明です。不明を自動で貸出可に変更しました。"},
        {"lost, and withdrawn",
         with([](auto& f) {
             // A lost copy that is also withdrawn gets the notice for lost. The withdrawn notice
             // appears when lossId stands alone, as in the next row.
             f.lost = 1;
             f.lossId = "01";
         }),
         true,
         {},
         {},
         "この本は紛失です。紛失を自動で貸出可に変更しました。"},
        {"withdrawn",
         with([](auto& f) { f.lossId = "01"; }),
         true,
         {},
         {},
         "この本は除籍本です。本の状態を修正してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule works on the facts alone, so no library or rows are set up for this test.
        const TIllOutcome o = fChkIllLendCopy(c.facts);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, c.text);
        EXPECT_EQ(o.notice, c.notice);
        EXPECT_EQ(o.clearField, c.clearField);
    }
}

// The facts as the database has them: copies in lendings that are out or back, with and
// without their marks; nothing is written on a refusal.
TEST(IllLendRule, LendingsOutOrBackRefuseTheCopy) {
    test::IllLibrary lib;
    test::TestRows rows;
    // One pending lending serves all four scans, so its number of books can grow from row to row.
    const int pending = cfIllNewPendingLend();
    const QString lent = rows.addCopy(), lentUnmarked = rows.addCopy(), back = rows.addCopy(), done = rows.addCopy();
    lendingWith(lent, 1, QStringLiteral("1"));
    // Without the mark on the copy, the refusal has to come from the status of the lending that
    // holds it. The same goes for the two lendings below.
    lendingWith(lentUnmarked, 1, QStringLiteral("null"));
    lendingWith(back, 2, QStringLiteral("null"));
    // Status 3 is a finished lending. Its book row remains, but it must not stop the copy from
    // being lent again.
    lendingWith(done, 3, QStringLiteral("null"));
    struct Case {
        const char* name;
        QString accn;
        QString text;  // empty: added
    } cases[] = {
        {"lent to another school", lent, "他館に貸出中の本です。貸出できません。"},
        {"in a lending that is out, unmarked", lentUnmarked, "他館に貸出中の本です。貸出できません。"},
        {"returned, not yet inspected", back, "返却未検品の本です。貸出できません。"},
        {"in a finished lending", done, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted afresh before the scan because the lending is shared; the check below compares
        // the difference, not a fixed total.
        const int books =
            scalar(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(pending)).toInt();
        const TIllOutcome o = cfIllLendAddCopy(pending, c.accn, c.accn);
        EXPECT_EQ(o.ok, c.text.isEmpty());
        EXPECT_EQ(cfIllOutcomeText(o), c.text);
        // A refusal must leave the count as it was, and a copy taken adds exactly one row.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(pending)).toInt(),
                  books + (c.text.isEmpty() ? 1 : 0));
    }
}

namespace {

// A borrowing from S002 at the given status, its books by accession number, each with its
// log row.
int borrowingOf(int status, const QStringList& accns) {
    // The id, the header, the books and their log rows are written between here and the commit, so
    // they appear together as one borrowing.
    db::Transaction t(cfMainConnection());
    const int id = cfIllNewId(cfMainConnection(), QStringLiteral("ill_borrow"));
    // The id fills both places marked %1. With id 7 the code is S002-7, the same code the log rows
    // below are stored under.
    exec(QStringLiteral("insert into ill_borrow (id, ill_code, len_lib_id, len_lib_name, brw_status, valid_flg)"
                        " values (%1, 'S002-%1', 'S002', 'となり小学校', %2, 1)")
             .arg(id)
             .arg(status));
    for (int i = 0; i < accns.size(); ++i) {
        // A borrowing at status 1 has already arrived, so its books start with brw_read 1; at
        // status 0 they start unread. Detail numbers count from 1 in the order of the list.
        exec(QStringLiteral("insert into ill_borrow_book (id, detailno, accn, barcode, title, brw_read, ret_read)"
                            " values (%1, %2, %3, %4, '借りた本', %5, 0)")
                 .arg(id)
                 .arg(i + 1)
                 .arg(q(accns[i]), q(QStringLiteral("B-") + accns[i]))
                 .arg(status == 1 ? 1 : 0));
        // The log row is found again by ill_code and detailno, so both must match the header and
        // the book written above.
        cfIllAddBorrowLog(QStringLiteral("S002-%1").arg(id), i + 1, QString());
    }
    t.commit();
    return id;
}

}  // namespace

// A refusal can still leave a mark: brw_read becomes 1 for a book taken, 2 for a number already
// held and 3 for a number of the wrong length. The rows run in order, as "scanned again" needs the
// scan before it.
TEST(IllBorrowRule, EachScanOfAnArrivingBookMarksItAsTheScreenTells) {
    test::IllLibrary lib;
    test::TestRows rows;
    // Copies of the library holding some of the numbers: an own copy, one borrowed earlier
    // from the same school, one borrowed from another school.
    const QString own = rows.addCopy();
    test::CopyRow fromLender;
    fromLender.illFlg = 2;
    const QString sameLender = rows.addCopy(fromLender);
    // S002 is also the lender in borrowingOf. A number held by a copy from that same school is no
    // duplicate, so this book is taken.
    exec(QStringLiteral("update book_local set ill_lib_id = 'S002' where accn = ") + q(sameLender));
    const QString otherLender = rows.addCopy(fromLender);
    // S009 is not the lender of this borrowing, so the same kind of copy now counts as a
    // duplicate.
    exec(QStringLiteral("update book_local set ill_lib_id = 'S009' where accn = ") + q(otherLender));
    // Eight characters against seven: the shorter number is the one refused for its length.
    const QString fresh = QStringLiteral("ZI000001"), shortNo = QStringLiteral("ZI00002");
    const int id = borrowingOf(0, {fresh, shortNo, own, otherLender, sameLender});
    const QString logId = QStringLiteral("S002-%1").arg(id);
    // A second scan of a book already taken is the one row that asks for the input field to be
    // cleared.
    struct Case {
        const char* name;
        QString scanned;
        QString text;  // the refusal; empty: taken
        int brwRead;   // the book's mark afterwards (-1: no book)
        bool clearField;
    } cases[] = {
        {"a book of the borrowing", fresh, {}, 1, false},
        {"scanned again", fresh, "借入処理をしています。", 1, true},
        {"by its barcode", QStringLiteral("B-") + sameLender, {}, 1, false},
        {"a number of another length", shortNo, "蔵書番号の桁数が違うため借入登録ができません。", 3, false},
        {"a number an own copy holds", own + QLatin1Char('9'), "蔵書番号が重複しているため借入登録ができません。", 2,
         false},
        {"a number a copy borrowed from another school holds", otherLender,
         "蔵書番号が重複しているため借入登録ができません。", 2, false},
        {"no book of the borrowing", QStringLiteral("ZI999999"), "この資料コードは借入していません。", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TIllOutcome o = cfIllBorrowScan(id, c.scanned);
        EXPECT_EQ(o.ok, c.text.isEmpty());
        EXPECT_EQ(cfIllOutcomeText(o), c.text);
        EXPECT_EQ(o.clearField, c.clearField);
        // found is false for a book that is not in the borrowing, and also for one scanned a
        // second time.
        EXPECT_EQ(o.found, c.brwRead >= 0 && !c.clearField);
        if (c.brwRead < 0) continue;
        // Turns what was scanned back into the stored accession number: the barcode loses its two
        // leading characters "B-", and the own copy's number loses the 9 added to it. The extra
        // character does not keep the scan from finding that book.
        const QString accn = c.scanned.startsWith(QLatin1String("B-")) ? c.scanned.mid(2)
                             : c.scanned == own + QLatin1Char('9')     ? own
                                                                       : c.scanned;
        EXPECT_EQ(
            scalar(
                QStringLiteral("select brw_read from ill_borrow_book where id = %1 and accn = %2").arg(id).arg(q(accn)))
                .toInt(),
            c.brwRead);
        // The log gets its inspection time even when the book was refused for its length or as a
        // duplicate.
        EXPECT_FALSE(
            scalar(QStringLiteral("select inspect_time from ill_borrow_book_log where ill_code = %1 and detailno ="
                                  " (select detailno from ill_borrow_book where id = %2 and accn = %3)")
                       .arg(q(logId))
                       .arg(id)
                       .arg(q(accn)))
                .isNull());
    }
}

// The scan function is the same one as for arrival. The borrowing's status of 1 makes it handle
// the return and set ret_read.
TEST(IllBorrowRule, EachScanForTheReturnMarksTheBookBack) {
    test::IllLibrary lib;
    test::TestRows rows;
    test::CopyRow missingRow;
    missingRow.unknown = 1;
    const QString missing = rows.addCopy(missingRow);
    const QString plain = QStringLiteral("ZI000003");
    const int id = borrowingOf(1, {plain, missing});
    struct Case {
        const char* name;
        QString scanned, text, notice;
        bool ok;
    } cases[] = {
        {"a borrowed book", plain, {}, {}, true},
        {"scanned again", plain, "返却処理をしています。", {}, false},
        {"one the catalogue has as missing", missing, {}, "不明本です。貸出館に連絡してください。", true},
        {"no book of the borrowing", QStringLiteral("ZI999999"), "この資料コードは借入していません。", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TIllOutcome o = cfIllBorrowScan(id, c.scanned);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(cfIllOutcomeText(o), c.text);
        // The missing copy is accepted and comes with a notice, so ok and the notice have to be
        // checked separately.
        EXPECT_EQ(o.notice, c.notice);
    }
    // Both books end at 1; the repeated scan and the unknown number changed nothing.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select string_agg(ret_read::text, ',' order by detailno) from ill_borrow_book where id = %1")
                         .arg(id))
                  .toString(),
              QStringLiteral("1,1"));
}

// Scanning back turns ret_read 0 into 1, and 2, a copy reported missing, into 3. Marks 1 and 3 are
// results: a copy already at 1 is refused. The lending must be at status 2, or its copies count as
// not lent.
TEST(IllReturnRule, EachCopyScannedBackIntoAReturnedLending) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString back = rows.addCopy(), reported = rows.addCopy(), done = rows.addCopy(), stranger = rows.addCopy();
    const QString stillOut = rows.addCopy();
    const int id = lendingWith(back, 2, QStringLiteral("1"));
    // Two more books for the same lending, one reported missing (2) and one already scanned (1).
    exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, barcode, ret_read) values"
                        " (%1, 2, %2, %2, 2), (%1, 3, %3, %3, 1)")
             .arg(id)
             .arg(q(reported), q(done)));
    const int out = lendingWith(stillOut, 1, QStringLiteral("1"));
    struct Case {
        const char* name;
        int lend;
        QString accn;
        // One field serves both kinds of expectation. The check below exchanges the code 00020 for
        // its message and takes any other value as the text itself.
        QVariant code;  // the refusal's message code, or its text
        int retRead;    // the book's mark afterwards
    } cases[] = {
        {"a copy back", id, back, {}, 1},
        {"a copy the partner reported missing", id, reported, {}, 3},
        {"scanned again", id, back, "この資料コードは処理されています。", 1},
        {"scanned earlier", id, done, "この資料コードは処理されています。", 1},
        {"not in the lending", id, stranger, "この資料コードは貸出されていません。", -1},
        {"in a lending not yet back", out, stillOut, "この資料コードは貸出されていません。", 0},
        {"no copy of the catalogue", id, QStringLiteral("NOSUCH01"), "00020", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TIllOutcome o = cfIllLendReturnScan(c.lend, c.accn);
        const QString text = c.code.toString() == QLatin1String("00020") ? notFound() : c.code.toString();
        EXPECT_EQ(o.ok, text.isEmpty());
        EXPECT_EQ(cfIllOutcomeText(o), text);
        // Unlike the arrival scan, this one clears the field after success and refusal alike.
        EXPECT_TRUE(o.clearField);
        // A mark of -1 stands for a copy with no row in this lending, so there is nothing to read.
        if (c.retRead >= 0)
            EXPECT_EQ(scalar(QStringLiteral("select ret_read from ill_lend_book where id = %1 and accn = %2")
                                 .arg(c.lend)
                                 .arg(q(c.accn)))
                          .toInt(),
                      c.retRead);
    }
}

// While a returned lending's inspection waits on the server, another workstation scanning one
// of its copies is answered at once; a copy held elsewhere past the scan's wait is told so.
TEST(IllLendRule, AScanIsNeverKeptWaitingByAnotherWorkstation) {
    test::IllLibrary lib;
    test::TestRows rows;
    const QString held = rows.addCopy();
    const int returned = lendingWith(held, 2, QStringLiteral("1"));
    // Sets the mark a scan back would have left, so the lending is ready for inspection.
    exec(QStringLiteral("update ill_lend_book set ret_read = 1 where id = %1").arg(returned));
    const int pending = cfIllNewPendingLend();
    // Shortens the shared wait to 300 ms to keep the test quick. The destructor puts the old value
    // back even if a check ends the test early.
    struct ShortWait {
        int old = pintIllScanLockWaitMs;
        ShortWait() { pintIllScanLockWaitMs = 300; }
        ~ShortWait() { pintIllScanLockWaitMs = old; }
    } shortWait;
    // Row locks do not hold up the connection that took them, so the other workstation needs a
    // connection of its own.
    db::Connection second;
    second.open(cfDbConnecString(QString(), test::dbName()));
    TIllOutcome scanned;
    qint64 waited = -1;
    {
        // The hook answers in place of the server, and the scan runs inside it. At that moment the
        // inspection is still waiting for its reply, which is where a lock held too long would
        // show.
        test::ExchangeHook hook([&](const QString&, const QByteArray&, QByteArray& reply) {
            QElapsedTimer t;
            t.start();
            scanned = test::asWorkstation(second, [&] { return cfIllLendAddCopy(pending, held, held); });
            waited = t.elapsed();
            reply = "status:ok\ncount:1\n";
            return true;
        });
        const TIllOutcome done = cfIllInspectLendReturn(
            test::illAccountAt(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("S001"), QStringLiteral("pw")),
            returned);
        EXPECT_TRUE(done.ok) << done.message.toStdString();
    }
    // The inspection has not finished when the scan looks, so the copy still has its mark 1 and is
    // refused as lent, not as busy.
    EXPECT_EQ(cfIllOutcomeText(scanned), QStringLiteral("他館に貸出中の本です。貸出できません。"));
    // The start value -1 would remain if the hook had not run.
    EXPECT_GE(waited, 0);
    // Staying below the lock wait shows that the scan did not run into a lock.
    EXPECT_LT(waited, pintIllScanLockWaitMs);
    EXPECT_EQ(scalar(QStringLiteral("select len_status from ill_lend where id = %1").arg(returned)).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(ill_flg, 0) from book_local where accn = ") + q(held)).toInt(), 0);

    // The copy's row held by another workstation's unit of work that takes its time.
    second.beginTransaction();
    db::Query(second).execSql(QStringLiteral("select 1 from book_local where accn = ") + q(held) +
                              QStringLiteral(" for update"));
    QElapsedTimer t;
    t.start();
    const TIllOutcome busy = cfIllLendAddCopy(pending, held, held);
    waited = t.elapsed();
    // Released before the checks, so that the last scan finds the row free.
    second.rollback();
    EXPECT_EQ(cfIllOutcomeText(busy), cfGetMsg(QStringLiteral("I"), QStringLiteral("91403")));
    // Leaves room for timer error and a slow machine: with a wait of 300 ms, the scan must take at
    // least 200 ms and less than 1800 ms.
    EXPECT_GE(waited, pintIllScanLockWaitMs - 100);
    EXPECT_LT(waited, pintIllScanLockWaitMs + 1500);
    // Neither the refusal during the inspection nor the busy answer left a book behind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend_book where id = %1").arg(pending)).toInt(), 0);
    EXPECT_TRUE(cfIllLendAddCopy(pending, held, held).ok) << "free again once the other workstation is done";
}
