/*
 * Plays one lending between two schools from the first request to the last, with the real client
 * calls and a fake server that keeps the state in between. Lender and borrower differ just in the
 * account passed to each call. The steps depend on each other: a code is fetched before it is lent
 * under, the borrower fetches, accepts and returns, and the lender collects the receipt and
 * confirms it. After the main steps the test asks what the other side now sees, so a wrong state
 * shows up where it arises.
 */
#include <gtest/gtest.h>

#include "ill/FuncIll.h"
#include "ill/IllBook.h"
#include "tests/ill/IllTest.h"

using namespace bokla;
using test::scalar;

namespace {

using Fake = fakes::IllServerFake;

// A title the Japanese ANSI code page cannot hold (U+20BB7) and a wave dash it maps oddly.
const QString kTitle = QStringLiteral("𠮷田さんの本〜上&下=1+1");

// Builds one book row from S001 to S002. The barcode is "B" before the accession number, as in
// BZI000901, so the two columns cannot be mixed up unnoticed.
QString lendLine(int no, const QString& code, const QString& accn) {
    return cfMakeIllLendData(no, code, QStringLiteral("S001"), QStringLiteral("ボクラ小学校"), QStringLiteral("S002"),
                             QStringLiteral("となり小学校"), accn, QStringLiteral("B") + accn, QString(), QString(),
                             kTitle, QStringLiteral("ヨシダサンノホン"), QString(), QString(), QString(),
                             {QStringLiteral("山田太郎")}, {QStringLiteral("ヤマダタロウ")},
                             QStringLiteral("ボクラ出版"), QString(), QStringLiteral("20240301"), QStringLiteral("913"),
                             QStringLiteral("120"), QStringLiteral("1,200円"), QStringLiteral("913ヤ"));
}

}  // namespace

// One lending from S001 to S002 through every request of the server, a second one cancelled
// before it was fetched.
TEST(IllExchange, TwoSchoolsLendBorrowReturnAndConfirmThroughTheServer) {
    test::IllLibrary lib;
    // Both passwords contain a form delimiter, so each request that logs in also depends on
    // correct encoding.
    Fake server("S001", "pw&1");
    server.addAccount("S002", "p=2");
    server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
    server.addSchool("2", "S002", "となり小学校", "トナリ");
    const TIllSettings lender = test::illAccountAt(server.url(), QStringLiteral("S001"), QStringLiteral("pw&1"));
    const TIllSettings borrower = test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p=2"));

    TIllRetSchool schools;
    cfIllSchoolSearch(lender, QString(), schools);
    ASSERT_TRUE(cfIllStatusOk(schools.strRetStatus));
    EXPECT_EQ(schools.sltSCode, (QStringList{QStringLiteral("S001"), QStringLiteral("S002")}));

    // Nothing to fetch yet.
    TIllRetBorrowList none;
    cfIllBorrowList(borrower, none);
    // An empty list is reported as status e12, not as "ok" with no codes, so callers have to treat
    // e12 as "nothing there".
    EXPECT_EQ(none.strRetStatus, QStringLiteral("e12"));

    QString codes[2];
    for (QString& code : codes) {
        TIllRetIllCode c;
        cfIllGetIllCode(lender, c);
        ASSERT_TRUE(cfIllStatusOk(c.strRetStatus));
        code = c.strIllCode;
        TIllRetLend lend;
        // Rows are joined by a real line feed, with none after the last, and their number must
        // agree with the count of 2 passed beside them.
        const QString data = lendLine(1, code, QStringLiteral("ZI000901")) + QLatin1Char('\n') +
                             lendLine(2, code, QStringLiteral("ZI000902"));
        cfIllLend(lender, QStringLiteral("S002"), code, 2, QDate(2026, 4, 1), QDate(2026, 4, 30), data, lend);
        ASSERT_TRUE(cfIllStatusOk(lend.strRetStatus)) << lend.strRetStatus.toStdString();
        EXPECT_EQ(lend.intCount, 2);
    }
    // Both lendings list the same books, so the code alone tells them apart. Equal codes would
    // make the cancel below hit the first lending too.
    EXPECT_NE(codes[0], codes[1]);
    TIllRetLendCancel cancel;
    cfIllLendCancel(lender, codes[1], 2, cancel);
    ASSERT_TRUE(cfIllStatusOk(cancel.strRetStatus));
    EXPECT_EQ(cancel.strIllCode, codes[1]);

    TIllRetBorrowList list;
    cfIllBorrowList(borrower, list);
    ASSERT_TRUE(cfIllStatusOk(list.strRetStatus));
    // The cancelled lending is gone from the borrower's list, and the one still open is there.
    EXPECT_EQ(list.sltIllCode, QStringList{codes[0]});

    TIllRetBorrow borrow;
    cfIllBorrow(borrower, codes[0], borrow);
    ASSERT_TRUE(cfIllStatusOk(borrow.strRetStatus));
    EXPECT_EQ(borrow.strIllCode, codes[0]);
    EXPECT_EQ(borrow.intCount, 2);
    // The dates went out as QDate values and come back as eight digits without separators.
    EXPECT_EQ(borrow.strRentalDate, QStringLiteral("20260401"));
    EXPECT_EQ(borrow.strTermDate, QStringLiteral("20260430"));
    ASSERT_EQ(borrow.sltData.size(), 2);
    // The title arrives whole, characters outside the code page and form delimiters included.
    EXPECT_EQ(cfIllGetField(borrow.sltData[0], 11), cfIllZenField(kTitle, 50));
    EXPECT_FALSE(cfIllGetField(borrow.sltData[0], 11).contains(QLatin1Char('?')));
    EXPECT_EQ(cfIllGetField(borrow.sltData[1], 6), QStringLiteral("ZI000902"));
    // Column 23 was given as "1,200円" and stays a bare number through the server.
    EXPECT_EQ(cfIllGetField(borrow.sltData[0], 23), QStringLiteral("1200"));

    // The borrower enters the first book in its catalogue with that title.
    pconMain->beginTransaction();
    ASSERT_TRUE(cfIllAddBorrowBook(QStringLiteral("S002"), borrow.sltData[0], QStringLiteral("0"), QDate(2026, 4, 30),
                                   0, QString(), QString()));
    pconMain->commit();
    EXPECT_EQ(scalar(QStringLiteral("select b.title1 from book b join book_local l on l.book_id = b.book_id"
                                    " where l.accn = 'ZI000901'"))
                  .toString(),
              cfIllZenField(kTitle, 50));

    TIllRetBorrowInspect accept;
    // Acceptance names the books by accession number, one per line, and the count must match the
    // lines.
    cfIllBorrowInspect(borrower, codes[0], 2, QStringLiteral("ZI000901\nZI000902"), accept);
    ASSERT_TRUE(cfIllStatusOk(accept.strRetStatus));
    EXPECT_EQ(accept.intCount, 2);
    // The first book goes back without a remark and the second with 不明. Both are read back from
    // column 7 of the receipt below.
    const QString returned =
        cfMakeIllReturnData(1, codes[0], QStringLiteral("S001"), QStringLiteral("S002"), QString(),
                            QStringLiteral("ZI000901"), QStringLiteral("BZI000901"), QString()) +
        QLatin1Char('\n') +
        cfMakeIllReturnData(2, codes[0], QStringLiteral("S001"), QStringLiteral("S002"), QString(),
                            QStringLiteral("ZI000902"), QStringLiteral("BZI000902"), QStringLiteral("不明"));
    TIllRetBorrowReturn back;
    cfIllBorrowReturn(borrower, codes[0], 2, returned, back);
    ASSERT_TRUE(cfIllStatusOk(back.strRetStatus));
    EXPECT_EQ(back.intCount, 2);

    TIllRetLendReturnList rcp;
    cfIllLendReturnList(lender, rcp);
    ASSERT_TRUE(cfIllStatusOk(rcp.strRetStatus));
    EXPECT_EQ(rcp.sltIllCode, QStringList{codes[0]});
    TIllRetLendReturn receipt;
    cfIllLendReturn(lender, codes[0], receipt);
    ASSERT_TRUE(cfIllStatusOk(receipt.strRetStatus));
    ASSERT_EQ(receipt.sltData.size(), 2);
    EXPECT_EQ(cfIllGetField(receipt.sltData[0], 4), QStringLiteral("ZI000901"));
    // The missing remark must read as empty on the lender's side, whatever blank stood in for it
    // on the way.
    EXPECT_EQ(cfIllGetField(receipt.sltData[0], 7), QString());
    EXPECT_EQ(cfIllGetField(receipt.sltData[1], 5), QStringLiteral("BZI000902"));
    EXPECT_EQ(cfIllGetField(receipt.sltData[1], 7), QStringLiteral("不明"));
    TIllRetLendReturnInspect done;
    cfIllLendReturnInspect(lender, codes[0], 2, QStringLiteral("ZI000901\nZI000902"), done);
    ASSERT_TRUE(cfIllStatusOk(done.strRetStatus));
    // The same record is used again: once confirmed, the lending has left the list, and the status
    // changes from ok to e12.
    cfIllLendReturnList(lender, rcp);
    EXPECT_EQ(rcp.strRetStatus, QStringLiteral("e12"));

    // The other school's password does not open the lender's account.
    TIllRetLendReturnList wrong;
    // The password is a valid one, but for S002. The server must check it against the school code
    // it came with.
    TIllSettings lenderWrongPassword = lender;
    lenderWrongPassword.pstrLibPasswd = borrower.pstrLibPasswd;
    cfIllLendReturnList(lenderWrongPassword, wrong);
    EXPECT_FALSE(cfIllStatusOk(wrong.strRetStatus));
    // Every script of the server was asked.
    for (const char* s : {"school.php", "get_ill_code.php", "lend.php", "cancel.php", "get_brw_list.php", "borrow.php",
                          "confirm.php", "return.php", "get_rcp_list.php", "receipt.php"})
        EXPECT_GT(server.count(s), 0) << s;
}
