// Users and copies found by scans, the states of a copy, the status log and the missing marks.
#include <gtest/gtest.h>

#include "circulation/ReturnRules.h"
#include "foundation/FuncLoan.h"
#include "foundation/db/DbError.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Checks how copies and users are read from the database: which state a copy gets when several
// marks apply, which copies of a book are listed, what a scanned code stands for, and what the
// counts, the status log and the clearing of missing marks do. A test adds rows through TestRows
// or plain SQL, calls the circulation functions and compares the answers with fixed values or with
// a query of the tables. The inter-library tables are emptied before and after a test, because the
// helpers here write to them directly with ids chosen by the tests.
class CopyStates : public ::testing::Test {
protected:
    // StatePrecedence also calls this between its cases, so it has to stay repeatable. The book
    // rows go before the headers that share their id.
    void SetUp() override {
        exec(QStringLiteral(
            "delete from ill_lend_book; delete from ill_lend; delete from ill_borrow_book; delete from ill_borrow"));
    }
    void TearDown() override { SetUp(); }

    // Writes a lending as a header with its len_status and one book row under the same id. Callers
    // use a new id for each lending. The copy number goes between the SQL quotes as it is, so it
    // must hold no apostrophe.
    static void illLend(int id, const QString& accn, int status) {
        exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, %2)").arg(id).arg(status));
        exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                 .arg(id)
                 .arg(accn));
    }
    // The status belongs to the header, while brw_read and ret_read belong to the book row. With
    // both of these at 1, cfChkAccn accepts the copy in mode 0 and refuses it in mode 1.
    static void illBorrow(int id, const QString& accn, int status, int brwRead, int retRead) {
        exec(QStringLiteral("insert into ill_borrow (id, brw_status) values (%1, %2)").arg(id).arg(status));
        exec(QStringLiteral(
                 "insert into ill_borrow_book (id, detailno, accn, brw_read, ret_read) values (%1, 1, '%2', %3, %4)")
                 .arg(id)
                 .arg(accn)
                 .arg(brwRead)
                 .arg(retRead));
    }
    // Gives the flg of the first list entry with this number. The last argument goes on to
    // cpGetAccnList: with true a withdrawn copy comes back as accnMissing, with false it is left
    // out and the answer is 99.
    static int flgOf(int bookId, const QString& accn, bool withdrawn = true) {
        typAccnListInfo list;
        cpGetAccnList(bookId, list, withdrawn);
        for (const TAccnListInfo& e : list)
            if (e.accn == accn) return e.flg;
        return 99;  // not listed
    }
    // gtest runs TearDown before it destroys the fixture, so the inter-library rows are gone
    // before this member is.
    TestRows rows;
};

}  // namespace

// Two answers about the same copy are checked, and they rank the marks differently. For a copy
// both lent and set aside the list says accnLent, while cfGetAccnStatus says 2, as for a copy that
// is just set aside. That function also gives 0 for lost, withdrawn and lent-elsewhere copies, so
// 0 does not mean on the shelf.
TEST_F(CopyStates, StatePrecedence) {
    struct Case {
        const char* name;
        CopyRow copy;
        bool lent;
        bool setAside;
        int illLendStatus;  // -1 none
        int listFlg;
        int status;
    };
    // In the list a loan wins over a reservation, a lost mark and ill_flg 1, and a reservation
    // wins over a lost mark. ill_flg 3 needs an unfinished lending to count: with len_status 2 the
    // copy is accnIllLent3, with len_status 3 it is accnOnShelf.
    const Case cases[] = {
        {"on the shelf", {}, false, false, -1, accnOnShelf, 0},
        {"lent", {}, true, false, -1, accnLent, 1},
        {"lent, restricted copy", {.renId = QStringLiteral("1")}, true, false, -1, accnLentRestricted, 1},
        {"lent and set aside: lent in the list, set aside alone", {}, true, true, -1, accnLent, 2},
        {"set aside", {}, false, true, -1, accnSetAside, 2},
        {"lent and marked lost: lent", {.lost = 1}, true, false, -1, accnLent, 1},
        {"lost", {.lost = 1}, false, false, -1, accnMissing, 0},
        {"whereabouts unknown", {.unknown = 1}, false, false, -1, accnMissing, 0},
        {"withdrawn", {.lossId = QStringLiteral("09")}, false, false, -1, accnMissing, 0},
        {"set aside and lost: set aside", {.lost = 1}, false, true, -1, accnSetAside, 2},
        {"lent to another school, ill_flg 1", {.illFlg = 1}, false, false, 1, accnIllLent1, 0},
        {"lent to another school, ill_flg 3, len_status 2", {.illFlg = 3}, false, false, 2, accnIllLent3, 0},
        {"back from the other school, len_status 3", {.illFlg = 3}, false, false, 3, accnOnShelf, 0},
        {"lent here while ill_flg 1: lent", {.illFlg = 1}, true, false, 0, accnLent, 1},
    };
    // The borrower belongs to the fixture's rows, so one user serves all the cases while the
    // copies belong to caseRows, which lives for one pass.
    const QString user = rows.addUser();
    int illId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();  // copy numbers come free again; the lendings of the last case must go too
        TestRows caseRows;
        CopyRow cr = c.copy;
        const QString accn = caseRows.addCopy(cr);
        // addCopy hands back the copy number, but the list and the reservation work by book, so
        // the book id is read from the new row.
        const int book = scalar(QStringLiteral("select book_id from book_local where accn = '%1'").arg(accn)).toInt();
        if (c.lent) caseRows.addLoan({.accn = accn, .userId = user});
        if (c.setAside) caseRows.addReservation(book, user, accn);
        // Status 0 writes a lending too; -1 is the value that writes none. The four cases with a
        // lending take the ids 1 to 4.
        if (c.illLendStatus >= 0) illLend(illId++, accn, c.illLendStatus);
        EXPECT_EQ(flgOf(book, accn), c.listFlg);
        EXPECT_EQ(cfGetAccnStatus(accn), c.status);
    }
}

TEST_F(CopyStates, WhichCopiesAreListed) {
    const int book = rows.addBook();
    // A possession kind with search_flg 0 keeps its copies out of the list.
    exec(
        QStringLiteral("insert into m_possess (lib_id, id, kind_name, search_flg) values ('001', 'HID', '非公開', 0)"));
    // Registered right after the insert, so that the kind is still removed when the ASSERT below
    // ends the test early.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_possess where lib_id = '001' and id = 'HID'")); });
    const QString shelf = rows.addCopy({.bookId = book});
    const QString hidden = rows.addCopy({.bookId = book, .possess = QStringLiteral("HID")});
    const QString closed = rows.addCopy({.bookId = book, .openFlg = 1});
    // A copy without a possession kind is listed, unlike one whose kind has search_flg 0.
    const QString noPlace = rows.addCopy({.bookId = book, .possess = QString()});
    const QString invalid = rows.addCopy({.bookId = book, .valid = 0});
    const QString withdrawn = rows.addCopy({.bookId = book, .lossId = QStringLiteral("09")});

    EXPECT_EQ(flgOf(book, shelf), accnOnShelf);
    EXPECT_EQ(flgOf(book, noPlace), accnOnShelf);
    EXPECT_EQ(flgOf(book, hidden), 99);
    EXPECT_EQ(flgOf(book, closed), 99);
    EXPECT_EQ(flgOf(book, invalid), 99);
    EXPECT_EQ(flgOf(book, withdrawn, true), accnMissing);
    EXPECT_EQ(flgOf(book, withdrawn, false), 99);

    typAccnListInfo list;
    cpGetAccnList(book, list, true);
    // The plain copy, the one without a place and the withdrawn one. The size has to be right
    // before entries 0 and 1 are read, hence ASSERT.
    ASSERT_EQ(list.size(), 3);
    EXPECT_LT(list[0].accn, list[1].accn);
    // An unknown number gives 0, the same as a copy on the shelf, so this result cannot tell
    // whether a copy exists.
    EXPECT_EQ(cfGetAccnStatus(QStringLiteral("NOSUCH")), 0);
}

TEST_F(CopyStates, InterLibraryLoans) {
    const QString lent1 = rows.addCopy({.illFlg = 1});
    const QString lentDone = rows.addCopy({.illFlg = 1});
    const QString borrowed = rows.addCopy({.illFlg = 2});
    const QString borrowedBack = rows.addCopy({.illFlg = 2});
    const QString own = rows.addCopy();
    illLend(1, lent1, 1);
    illLend(2, lentDone, 3);
    illBorrow(3, borrowed, 1, 1, 0);
    illBorrow(4, borrowedBack, 1, 1, 1);

    struct Case {
        const char* name;
        QString accn;
        // The len_status of an unfinished lending, or 0 when it is finished or there is none.
        int lendStatus;
        bool borrowedOpen;
        // Mode 0 accepts all five copies in the table; mode 1 also turns away the borrowed copy
        // whose ret_read is 1.
        bool mode0;
        bool mode1;
    };
    const Case cases[] = {
        {"own copy", own, 0, false, true, true},
        {"lent to another school", lent1, 1, false, true, true},
        {"lending finished", lentDone, 0, false, true, true},
        {"borrowed, open, not returned", borrowed, 0, true, true, true},
        {"borrowed, ret_read 1: not for loan", borrowedBack, 0, true, true, false},
        {"no such copy", QStringLiteral("NOSUCH"), 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfGetIllLendStatus(c.accn), c.lendStatus);
        EXPECT_EQ(cfChkIllBorrow(c.accn), c.borrowedOpen);
        EXPECT_EQ(cfChkAccn(c.accn, 0), c.mode0);
        EXPECT_EQ(cfChkAccn(c.accn, 1), c.mode1);
    }
    // Mode 2 is refused even for a copy that passes modes 0 and 1.
    EXPECT_FALSE(cfChkAccn(own, 2));
    // The counter's loan and return classify a scanned code with the copy's own read: a
    // code is a copy exactly where cfChkAccn mode 1 says so, and the return of a code that is
    // not one closes nothing.
    const QString invalid = rows.addCopy({.valid = 0});
    const QString user = rows.addUser();
    TRentalSettings settings;
    settings.loose_rental = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan keeps a pointer to this empty list, so the list must live until both checks
        // have run.
        const TRentalDataList none;
        TRentalScan scan;
        scan.userId = user;
        scan.accn = c.accn;
        scan.date = QStringLiteral("2026/12/10");
        scan.time = QStringLiteral("10:00");
        scan.list = &none;
        scan.classify = true;
        EXPECT_EQ(fChkRental(scan, settings).unclassified, !c.mode1);
        EXPECT_EQ(fChkIchijiRental(scan, settings).unclassified, !c.mode1);
    }
    // Each number gets an open loan, so that a return has something it could wrongly close.
    for (const QString& accn : {own, borrowedBack, invalid}) {
        SCOPED_TRACE(accn.toStdString());
        const int loan = rows.addLoan({accn, user});
        const TReturnResult r =
            pSetReturn(accn, cfReadReturnSettings(), 0, QStringLiteral("2026/12/10"), QStringLiteral("10:00"), true);
        // The expected answer comes from cfChkAccn itself. For borrowedBack it is false, so the
        // result must be unclassified and not returned, and return_date must still be null.
        const bool copy = cfChkAccn(accn, 1);
        EXPECT_EQ(r.unclassified, !copy);
        EXPECT_EQ(r.returned, copy);
        EXPECT_EQ(
            scalar(QStringLiteral("select return_date is null from rental where lib_id = '001' and id = %1").arg(loan))
                .toBool(),
            !copy);
    }
    EXPECT_TRUE(pSetReturn(QStringLiteral("NOSUCH"), cfReadReturnSettings(), 0, QStringLiteral("2026/12/10"),
                           QStringLiteral("10:00"), true)
                    .unclassified);
    // Counts leave out copies borrowed from other schools.
    const int all = cfCntBookLocal(QStringLiteral("001"), QString(), QString());
    // The rule is spelled out again in SQL because the total depends on what else the database
    // holds. Without coalesce a null ill_flg would make the comparison null and drop the copy.
    const int valid = scalar(QStringLiteral("select count(*) from book_local where lib_id = '001' and valid_flg = 1"
                                            " and loss_id is null and coalesce(ill_flg, 0) <> 2"))
                          .toInt();
    EXPECT_EQ(all, valid);
}

// Kind 1 is a copy, 2 a user and 0 neither. The output text follows the kind: left as it was for a
// copy, set to the stored id for a user, emptied when nothing matches.
TEST_F(CopyStates, ScansAndLookups) {
    const QString user = rows.addUser({.id = QStringLiteral("AB123")});
    const QString accn = rows.addCopy();
    const QString twin = rows.addCopy();
    rows.addUser({.id = twin});  // a user whose id is also a copy's number
    const QString gone = rows.addUser({.valid = 0});
    QString out = QStringLiteral("stale");

    struct Case {
        const char* name;
        QString code;
        int kind;
        QString userId;
    };
    const Case cases[] = {
        {"a copy, blanks around", QStringLiteral("  ") + accn + QStringLiteral(" "), 1, QStringLiteral("stale")},
        {"a copy with start and stop characters", QStringLiteral("A") + accn + QStringLiteral("B"), 1,
         QStringLiteral("stale")},
        {"a user card in lower case", QStringLiteral("ab123"), 2, user},
        {"a user card with start and stop characters", QStringLiteral("CAB123D"), 2, user},
        {"a copy's number that is also a user: the copy", twin, 1, QStringLiteral("stale")},
        {"an invalid user", gone, 0, QString()},
        {"nothing", QStringLiteral("ZZZZ"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case; otherwise the id left by a user case would still be there when
        // the next copy case expects an untouched text.
        out = QStringLiteral("stale");
        EXPECT_EQ(cfChkBarcodeKind(c.code, out), c.kind);
        EXPECT_EQ(out, c.userId);
    }
    QString stored;
    EXPECT_TRUE(cfGetUserIdNoCase(QStringLiteral("ab123"), stored));
    EXPECT_EQ(stored, user);
    // Unlike cfGetUserIdNoCase this lookup heeds case. The text held AB123 from the call before,
    // so finding it empty shows that a failed lookup clears it.
    EXPECT_FALSE(cfChkUserId(QStringLiteral("ab123"), stored));
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_TRUE(cfChkUserId(QStringLiteral("AB123"), stored));
    EXPECT_FALSE(cfChkUserId(gone, stored));
}

TEST_F(CopyStates, CountsBindTheirValuesAndRefuseOddColumns) {
    const QString group = rows.addGroup(QStringLiteral("数える"), false);
    rows.addUser({.group = group});
    rows.addUser({.group = group, .enrolled = 0});
    rows.addUser({.group = group, .valid = 0});
    // One of the three users is both valid and enrolled. The other two count as invalid, whichever
    // of the two marks is 0.
    EXPECT_EQ(cfCntUser(QStringLiteral("001"), QStringLiteral("kind_user1_id"), group), 1);
    EXPECT_EQ(cfCntUserInvalid(QStringLiteral("001"), QStringLiteral("kind_user1_id"), group), 2);
    // The whole text is compared as a group id and matches none. Read as SQL, its last part would
    // be true for any row.
    EXPECT_EQ(cfCntUser(QStringLiteral("001"), QStringLiteral("kind_user1_id"), QStringLiteral("x' or '1'='1")), 0);
    // SQL cannot bind a column name as it binds a value, so an odd name is refused with an
    // exception.
    EXPECT_THROW(cfCntUser(QStringLiteral("001"), QStringLiteral("1=1 or kind_user1_id"), group), db::DbError);

    const int book = rows.addBook();
    rows.addCopy({.bookId = book, .possess = QStringLiteral("02")});
    rows.addCopy({.bookId = book, .possess = QStringLiteral("02"), .lossId = QStringLiteral("09")});
    const QString b = QString::number(book);
    EXPECT_EQ(cfCntBookLocal2(QStringLiteral("001"), QStringLiteral("book_id"), b, QStringLiteral("hon_possess_id"),
                              QStringLiteral("02")),
              1);
    EXPECT_EQ(cfCntBookLocalLoss(QStringLiteral("001"), QStringLiteral("book_id"), b), 1);
    // The withdrawn copy stands in 02, so asking for 01 finds none.
    EXPECT_EQ(cfCntBookLocalLoss2(QStringLiteral("001"), QStringLiteral("book_id"), b, QStringLiteral("hon_possess_id"),
                                  QStringLiteral("01")),
              0);
    EXPECT_EQ(cfCntPutplace(QStringLiteral("001"), QStringLiteral("01")), 2);
}

TEST_F(CopyStates, StatusLogFollowsThePrivacyLevel) {
    const QString accn = rows.addCopy();
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        PrivacyLevel privacy(level);
        // Rows of earlier passes stay in the log, so the difference is compared: before runs
        // through 0, 1, 2, 3, 3, 3.
        const int before =
            scalar(QStringLiteral("select count(*) from book_local_statuschange_log where accn = '%1'").arg(accn))
                .toInt();
        // The apostrophe must reach the log as part of the user id. The numbers land in ren_id,
        // ret_id, be_state and naiyo_id, in that order.
        cpSetStatusChangeLog(accn, QStringLiteral("u'1"), 7, -1, 3, 2);
        const int after =
            scalar(QStringLiteral("select count(*) from book_local_statuschange_log where accn = '%1'").arg(accn))
                .toInt();
        EXPECT_EQ(after - before, level <= 2 ? 1 : 0);
    }
    // Three rows, from levels 0, 1 and 2. The join compares change_date with the copy's updtime as
    // it is now, so an update of the copy after the loop would break the match.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local_statuschange_log l join book_local b"
                                    " on b.accn = l.accn where l.accn = '%1' and l.change_date = b.updtime"
                                    " and l.user_id = 'u''1' and l.ren_id = 7 and l.ret_id = -1 and l.be_state = 3"
                                    " and l.naiyo_id = 2")
                         .arg(accn))
                  .toInt(),
              3);
}

TEST_F(CopyStates, ClearingMissingMarksFlagsTheCopyForTheSync) {
    const QString both = rows.addCopy({.lost = 1, .unknown = 1, .lossId = QStringLiteral("09")});
    const QString clean = rows.addCopy();
    // Gives both copies a known old state, so that a set sync_flg or a newer updtime must come
    // from cpClearLostFlg.
    exec(QStringLiteral("update book_local set sync_flg = 0, updtime = '2020-01-01', lost_date = '2026-01-01',"
                        " unknown_date = '2026-01-01', unknown_user_id = 'x' where accn in ('%1', '%2')")
             .arg(both, clean));
    // This copy keeps its lost_date and unknown_date and must still be left alone: the dates by
    // themselves do not get it flagged.
    exec(QStringLiteral("update book_local set unknown_user_id = null where accn = '%1'").arg(clean));
    cpClearLostFlg(both);
    cpClearLostFlg(clean);
    // concat_ws skips nulls, so a cleared column disappears from the text. Of eight values five
    // remain: lost_id 0, unknown_flg 0, loss_id 09, sync_flg 1 and t for the newer updtime. The
    // withdrawal therefore survives the clearing.
    const QString row = scalar(QStringLiteral("select concat_ws('|', lost_id, lost_date, unknown_user_id, unknown_flg,"
                                              " unknown_date, loss_id, sync_flg, updtime > '2020-01-01')"
                                              " from book_local where accn = '%1'")
                                   .arg(both))
                            .toString();
    EXPECT_EQ(row, QStringLiteral("0|0|09|1|t"));
    const QString untouched = scalar(QStringLiteral("select concat_ws('|', sync_flg, updtime = '2020-01-01')"
                                                    " from book_local where accn = '%1'")
                                         .arg(clean))
                                  .toString();
    EXPECT_EQ(untouched, QStringLiteral("0|t"));
}
