// The inter-library-loan screen driven as a librarian does it: a borrowing from the partner
// fetched at opening in red, scanned on arrival, accepted through the dialog, scanned again
// and sent back with one book missing; a returned lending scanned back and completed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/db/Query.h"
#include "ill/Ill.h"
#include "ill/IllBorrow.h"
#include "ill/InterLibLoanBorrow.h"
#include "ill/InterLibLoanRental.h"
#include "ill/InterlibLoan.h"
#include "shell/Navigation.h"
#include "tests/ill/IllTest.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"

using namespace bokla;
using test::scalar;

namespace {

// Keeps the Qt event loop turning in slices of about 10 ms until the condition holds or ms has
// passed, so that timers, repaints and network replies are served while the test waits. The limit
// is looked at between passes, so one long handler can overrun it.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop: a condition that came true in the last pass counts even if
    // the time has run out.
    return done();
}

// The running number, the lending code and accn vary; title, author and class stay the same. accn
// fills two neighbouring arguments, so both get one value.
QString borrowLine(int no, const QString& code, const QString& accn) {
    return cfMakeIllLendData(no, code, QStringLiteral("S002"), QStringLiteral("となり小学校"), QStringLiteral("S001"),
                             QStringLiteral("ボクラ小学校"), accn, accn, QString(), QString(),
                             QStringLiteral("借りる本"), QString(), QString(), QString(), QString(),
                             {QStringLiteral("山田太郎")}, {}, QString(), QString(), QString(), QStringLiteral("913"),
                             QString(), QString(), QStringLiteral("913ヤ"));
}

// S002 lends two books (ZI numbers) to S001 at the server.
void partnerLends(const fakes::IllServerFake& server, const QStringList& accns) {
    // The code is fetched first because the lines and the cfIllLend call must carry the same one.
    // An ASSERT failing in here leaves this helper and not the calling test, which then goes on
    // and fails later at the row count.
    TIllRetIllCode c;
    cfIllGetIllCode(test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2")), c);
    ASSERT_TRUE(cfIllStatusOk(c.strRetStatus));
    QStringList lines;
    // Detail numbers count from 1: ZI000921 gets 1 and ZI000922 gets 2.
    for (int i = 0; i < accns.size(); ++i) lines << borrowLine(i + 1, c.strIllCode, accns[i]);
    TIllRetLend l;
    cfIllLend(test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2")), QStringLiteral("S001"),
              c.strIllCode, int(accns.size()), QDate::currentDate(), QDate::currentDate().addDays(20),
              lines.join(QLatin1Char('\n')), l);
    ASSERT_TRUE(cfIllStatusOk(l.strRetStatus));
}

}  // namespace

// The partner's steps are put on the server before the screen is built, because the screen fetches
// at opening. The borrowing then moves to brw_status 2, the lending to len_status 3 and at last to
// valid_flg 0, and each stage starts from the lists the stage before it left.
TEST(IllBorrowScreen, ABorrowingIsScannedAcceptedAndSentBackAndAReturnedLendingCompleted) {
    test::IllLibrary lib;
    test::TestRows rows;
    fakes::IllServerFake server("S001", "pw");
    server.addAccount("S002", "p2");
    server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
    server.addSchool("2", "S002", "となり小学校", "トナリ");
    // Written before the screen is built, so that its requests go to the fake server of this test.
    test::writeIni(QStringLiteral("[InterLibLoan]\nILURL=") + server.url() + QLatin1Char('\n'));
    const QStringList borrowed{QStringLiteral("ZI000921"), QStringLiteral("ZI000922")};
    partnerLends(server, borrowed);
    // A lending of this school that the partner has already sent back.
    const int lendId = cfIllNewPendingLend();
    cpIllSetLendPartner(lendId, QStringLiteral("S002"), QStringLiteral("となり小学校"),
                        QDate::currentDate().addDays(14));
    const QString own = rows.addCopy();
    ASSERT_TRUE(cfIllLendAddCopy(lendId, own, own).ok);
    // These settings are S001's, the account the fake server was built with; S002 had to be added
    // for the partner's calls.
    TIllSettings s1;
    s1.pstrIllURL = server.url();
    s1.pstrLicenseKey = QStringLiteral("S001");
    s1.pstrLibPasswd = QStringLiteral("pw");
    const TIllLendExec lent = cfIllExecuteLend(s1, QStringLiteral("ボクラ小学校"), lendId);
    ASSERT_TRUE(lent.ok);
    // The partner's part is played straight at the server: first the inspection on arrival, then
    // the return, both under the code cfIllExecuteLend gave back. The return is what makes the
    // lending show as sent back when the screen opens.
    TIllRetBorrowInspect got;
    cfIllBorrowInspect(test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2")), lent.illCode, 1,
                       own, got);
    TIllRetBorrowReturn back;
    cfIllBorrowReturn(test::illAccountAt(server.url(), QStringLiteral("S002"), QStringLiteral("p2")), lent.illCode, 1,
                      cfMakeIllReturnData(1, lent.illCode, QStringLiteral("S001"), QStringLiteral("S002"), QString(),
                                          own, own, QString()),
                      back);
    ASSERT_TRUE(cfIllStatusOk(back.strRetStatus));

    // calls.back() is the latest box, so a check of its text has to come before the next action
    // that may show another one.
    test::MsgRecorder boxes;
    {
        // The inner block destroys the screen while the recorder and the server still exist, and
        // before the ini file is written anew.
        TfInterlibLoan screen;
        screen.show();
        QApplication::setActiveWindow(&screen);
        // The table is read after the opening work is over; an earlier look could find it without
        // the fetched row.
        ASSERT_TRUE(waitFor([&] { return screen.activationDone(); }));
        auto* list = screen.findChild<QTableWidget*>(QStringLiteral("dbgBorrow"));
        // Two lent books make one row, since a row is a borrowing and not a book.
        ASSERT_EQ(list->rowCount(), 1);
        EXPECT_EQ(list->item(0, 5)->text(), QStringLiteral("借入未検品"));
        EXPECT_EQ(list->item(0, 5)->foreground().color(), QColor(Qt::red));
        EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("となり小学校"));

        // Arrival: a scan in the seek field opens the borrowing and counts that book.
        screen.findChild<QPushButton*>(QStringLiteral("pnlTab2"))->click();
        test::scanInto(screen.findChild<QLineEdit*>(QStringLiteral("edtBorrowSeekAccn")), borrowed[0]);
        // mintProcess tells which view is in front: 0 the lists, 2 one lending, 3 the finished
        // lendings, 4 one borrowing. The widgets used next belong to that view, so a wrong value
        // ends the test.
        ASSERT_EQ(screen.mintProcess, 4);
        auto* cnt2 = screen.findChild<QLabel*>(QStringLiteral("lblBorrowCnt2"));
        // The label counts the books still to be scanned: 2 in the borrowing less the one taken by
        // the seek scan leaves 1.
        EXPECT_EQ(cnt2->text(), QStringLiteral("1冊"));
        auto* entry = screen.findChild<QPushButton*>(QStringLiteral("btnBorrowEntry"));
        EXPECT_EQ(entry->text(), QStringLiteral("受入"));
        // Acceptance stays locked while a book is unscanned, here ZI000922.
        EXPECT_FALSE(entry->isEnabled());
        auto* field = screen.findChild<QLineEdit*>(QStringLiteral("edtBorrowAccn"));
        // The seek scan has taken this number already, so it brings the message and must not lower
        // the count; otherwise the button would come free with the second book still unscanned.
        test::scanInto(field, borrowed[0]);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("借入処理をしています。"));
        test::scanInto(field, borrowed[1]);
        EXPECT_EQ(cnt2->text(), QStringLiteral("0冊"));
        ASSERT_TRUE(entry->isEnabled());

        // Set by the handler and asserted after the click, so that a dialog that never opened is
        // told apart from a failed acceptance.
        bool chose = false;
        // The handler has to be in place before entry->click(), because a modal dialog holds that
        // call until it is closed.
        test::onModal<TfInterLibLoanBorrow>([&](TfInterLibLoanBorrow* d) {
            d->findChild<QRadioButton*>(QStringLiteral("rdgRenId1"))->setChecked(true);
            chose = true;
            d->findChild<QPushButton*>(QStringLiteral("btnBorrowExec"))->click();
        });
        entry->click();
        ASSERT_TRUE(chose);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("借入処理が終了しました。"));
        EXPECT_EQ(screen.mintProcess, 0);
        EXPECT_EQ(list->item(0, 5)->text(), QStringLiteral("借入中"));
        // The pattern takes in ZI000921 and ZI000922. ren_id '0' follows the radio button chosen
        // in the dialog; open_flg 1 is what comes when the rest of the dialog is left alone.
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from book_local where ill_flg = 2 and ren_id = '0' and open_flg = 1"
                                  " and accn like 'ZI00092%'"))
                .toInt(),
            2);

        // The return: both scanned, the second marked missing, then "返却".
        emit list->cellDoubleClicked(0, 1);
        // The double click opens the same view as the arrival scan did; the state of the borrowing
        // decides whether its button accepts or returns.
        ASSERT_EQ(screen.mintProcess, 4);
        EXPECT_EQ(entry->text(), QStringLiteral("返却"));
        for (const QString& a : borrowed) test::scanInto(field, a);
        auto* books = screen.findChild<QTableWidget*>(QStringLiteral("dbgBorrowBook"));
        // Rows count from 0, so row 1 is ZI000922. The click comes after both scans and turns a
        // scanned book into a missing one, shown in red; the return still goes through with it.
        emit books->cellClicked(1, 4);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("不明にして返却処理をします。よろしいですか"));
        EXPECT_EQ(books->item(1, 1)->foreground().color(), QColor(Qt::red));
        entry->click();
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("借入返却処理が終了しました。"));
        EXPECT_EQ(list->rowCount(), 0);
        // There is no where clause, so this relies on the table holding this one borrowing. The
        // row outlives its place in the list: status 2 is kept but no longer shown.
        EXPECT_EQ(scalar(QStringLiteral("select brw_status from ill_borrow")).toInt(), 2);

        // The returned lending: scanned in the lending tab's seek field, then "受入".
        screen.findChild<QPushButton*>(QStringLiteral("pnlTab1"))->click();
        auto* lent2 = screen.findChild<QTableWidget*>(QStringLiteral("dbgLend2"));
        // The partner's return was on the server before opening, so the fetch at opening has
        // already moved the lending to this table.
        ASSERT_EQ(lent2->rowCount(), 1);
        EXPECT_EQ(lent2->item(0, 5)->text(), QStringLiteral("返却未検品"));
        test::scanInto(screen.findChild<QLineEdit*>(QStringLiteral("edtLendSeekAccn")), own);
        ASSERT_EQ(screen.mintProcess, 2);
        auto* accept = screen.findChild<QPushButton*>(QStringLiteral("btnLendEntry"));
        EXPECT_EQ(accept->text(), QStringLiteral("受入"));
        // The lending has a single copy, so the seek scan leaves 1 - 1 = 0 to scan and no further
        // scan is needed.
        ASSERT_TRUE(accept->isEnabled()) << "the seek scan counted the copy";
        accept->click();
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("貸出返却検品処理が終了しました。"));
        EXPECT_EQ(screen.mintProcess, 0);
        EXPECT_EQ(lent2->rowCount(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select len_status from ill_lend where id = %1").arg(lendId)).toInt(), 3);
        // The mark may be null once the copy is home, and coalesce lets null and 0 both pass.
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(ill_flg, 0) from book_local where accn = ") + cfAddQuote(own))
                      .toInt(),
                  0);

        // The finished lendings: extracted without a period after the question, then deleted from the list.
        screen.findChild<QPushButton*>(QStringLiteral("btnLendEnd"))->click();
        ASSERT_EQ(screen.mintProcess, 3);
        // Printing stays locked until an extraction has filled the list.
        EXPECT_FALSE(screen.findChild<QPushButton*>(QStringLiteral("btnLendEndPrint"))->isEnabled());
        screen.findChild<QPushButton*>(QStringLiteral("btnLendEndExtract"))->click();
        EXPECT_EQ(boxes.calls.back().text,
                  QStringLiteral("条件が指定されていません。抽出に時間が掛かる事がありますがよろしいですか？"));
        auto* done = screen.findChild<QTableWidget*>(QStringLiteral("dbgLend3"));
        ASSERT_EQ(done->rowCount(), 1);
        EXPECT_EQ(done->item(0, 3)->text(), QStringLiteral("となり小学校"));
        auto* doneBooks = screen.findChild<QTableWidget*>(QStringLiteral("dbgLend3Book"));
        // The books of the lending are there without a click on its row.
        ASSERT_EQ(doneBooks->rowCount(), 1);
        EXPECT_EQ(doneBooks->item(0, 0)->text(), own);
        EXPECT_TRUE(screen.findChild<QPushButton*>(QStringLiteral("btnLendEndPrint"))->isEnabled());
        // A click in column 0 asks for deletion. It comes last because it empties the list the
        // checks above read.
        emit done->cellClicked(0, 0);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("完了済データを削除します。よろしいですか？"));
        EXPECT_EQ(done->rowCount(), 0);
        // The row stays in the table with valid_flg 0; deleting from the list does not remove it.
        EXPECT_EQ(scalar(QStringLiteral("select valid_flg from ill_lend where id = %1").arg(lendId)).toInt(), 0);
        screen.close();
    }
    // The server ends with this test, so its URL must not stay in the ini file for the next one.
    test::writeIni(QString());
}

#undef ILL_S2
#undef ILL_PLAIN

// The restore mark read at opening: a set mark older than the saved run time (or without a
// time) is due here; one as new as it is running elsewhere, and the screen closes.
TEST(IllBorrowScreen, TheRestoreMarkDecidesAtOpening) {
    // The saved run time the cases are measured against: 60 seconds earlier is 08:59 and due,
    // while 09:00 itself already counts as running elsewhere.
    const QDateTime saved(QDate(2027, 1, 5), QTime(9, 0));
    // A null QVariant is a cleared flag and a default QDateTime a missing time. The last two cases
    // show that the time still counts without the flag: a day older is due, a day newer is no
    // mark.
    struct Case {
        const char* name;
        QVariant mark;
        QDateTime markTime;
        TIllRestoreState state;
    } cases[] = {
        {"no mark", QVariant(), QDateTime(), TIllRestoreState::None},
        {"set without a time", 1, QDateTime(), TIllRestoreState::Due},
        {"set before the saved time", 1, saved.addSecs(-60), TIllRestoreState::Due},
        {"set at the saved time: another machine", 1, saved, TIllRestoreState::Elsewhere},
        {"cleared flag, an older time left", QVariant(), saved.addDays(-1), TIllRestoreState::Due},
        {"cleared flag, a newer time left", QVariant(), saved.addDays(1), TIllRestoreState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfIllRestoreState(c.mark, c.markTime, saved), c.state);
    }

    test::IllLibrary lib;
    fakes::IllServerFake server("S001", "pw");
    server.addSchool("1", "S001", "ボクラ小学校", "ボクラ");
    test::writeIni(QStringLiteral("[InterLibLoan]\nILURL=") + server.url() + QLatin1Char('\n'));
    // The flag is set here and both times in the next statement. Being equal, they give the "at
    // the saved time" case whichever of the two is the mark.
    test::exec(QStringLiteral("update m_library_yobi set smallint_5 = 1, date_4 = date_3 where id = '001'"));
    test::exec(QStringLiteral(
        "update m_library_yobi set date_3 = '2027-01-05 09:00', date_4 = '2027-01-05 09:00' where id = '001'"));
    test::MsgRecorder boxes;
    {
        TfInterlibLoan screen;
        screen.show();
        QApplication::setActiveWindow(&screen);
        // show() has made the screen visible, so turning invisible means that it closed by itself;
        // the test does not call close().
        ASSERT_TRUE(waitFor([&] { return !screen.isVisible(); }));
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("他のマシンで相互貸借データリストアを実行中です。"));
        // Closing is not enough: no restore request may have gone out while another machine is at
        // it.
        EXPECT_EQ(server.count("restore.php"), 0);
    }
    // The row is put back to no mark, or the next screen opened on this database would meet it
    // too.
    test::exec(
        QStringLiteral("update m_library_yobi set smallint_5 = null, date_4 = null, date_3 = null where id = '001'"));
    test::writeIni(QString());
}

// Three double clicks on the hidden "い" show the restore button, three more hide it, but only
// for an operator with the system-management right.
TEST(IllBorrowScreen, TheHiddenRestoreButtonNeedsTheSystemRight) {
    test::IllLibrary lib;
    test::TestRows rows;
    // No fake server is started here; the test needs the end of the opening work and not an
    // answer.
    test::writeIni(QStringLiteral("[InterLibLoan]\nILURL=http://127.0.0.1:9/bridla/\n"));
    registerIllScreens();
    // The operator is a global shared by the whole program, so it is kept here and put back after
    // the loop.
    const int old = precAuthoperate.id;
    struct Case {
        const char* name;
        int op;
        bool shown;
    } cases[] = {{"operator 1 with every right", 1, true}, {"an operator without rights", rows.addOperator(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screen is created, so that it opens and handles the clicks under this
        // operator.
        precAuthoperate.id = c.op;
        // Opened as the menu opens it.
        std::unique_ptr<TfInterlibLoan> owned(qobject_cast<TfInterlibLoan*>(cfCreateScreen(412, nullptr, QString())));
        // qobject_cast gives null if number 412 yields another class, and the dereference below
        // needs a real screen.
        ASSERT_NE(owned, nullptr);
        TfInterlibLoan& screen = *owned;
        screen.show();
        ASSERT_TRUE(waitFor([&] { return screen.activationDone(); }));
        auto* ura = screen.findChild<QLabel*>(QStringLiteral("UraLbl"));
        auto* button = screen.findChild<QPushButton*>(QStringLiteral("btnReSync"));
        // Two double clicks must change nothing for either operator; the third is the one that
        // shows the button, and only with the right.
        for (int i = 0; i < 2; ++i) QTest::mouseDClick(ura, Qt::LeftButton);
        EXPECT_FALSE(button->isVisible());
        QTest::mouseDClick(ura, Qt::LeftButton);
        EXPECT_EQ(button->isVisible(), c.shown);
        // Clicks four to six hide the button again for operator 1. For the other it was never
        // shown, so the same check holds.
        for (int i = 0; i < 3; ++i) QTest::mouseDClick(ura, Qt::LeftButton);
        EXPECT_FALSE(button->isVisible());
        screen.close();
    }
    precAuthoperate.id = old;
    test::writeIni(QString());
}
