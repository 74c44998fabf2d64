// The record detail: copy states and counts, the borrower panel under every combination of
// the operator's settings and the library's privacy level, and the screen as the result list
// opens it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "catalogue/Book.h"
#include "search/BookFindDetail.h"
#include "search/BookFindReserve.h"
#include "shell/Main.h"
#include "tests/search/ReserveTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The click goes to the viewport because visualItemRect gives viewport coordinates. The row must
// already have an item in column 1, since the item is dereferenced without a check.
void clickRow(QTableWidget* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
}

}  // namespace

// Runs the copy state rule on plain facts, without a database. The second argument is both input
// and output: it carries the number of reservations still waiting for a copy, so each case checks
// the state and what is left of that number.
TEST(RecordDetail, CopyStateRules) {
    struct Case {
        const char* name;
        TCopyFacts facts;
        int reseOnlyBefore;
        int state;
        int reseOnlyAfter;
    };
    // The last three arguments default to a copy that is neither missing, lost nor withdrawn, so a
    // case names them only when it needs them. In the third argument the cases use 1 for lent to
    // another school and 3 for set aside for one.
    auto facts = [](QString ren, bool loan, int ill, bool held, int unknown = 0, int lost = 0, QString loss = {}) {
        return TCopyFacts{ren, loan, ill, held, unknown, lost, loss};
    };
    // Only a free copy uses up a waiting reservation: with 2 waiting it becomes claimed and 1
    // remains, while with 0 waiting it is on the shelf. The missing, lost and withdrawn cases
    // start with 2 and must leave 2, as such copies cannot serve anybody.
    const std::vector<Case> cases = {
        {"on loan", facts("0", true, 0, false), 0, csLent, 0},
        {"set aside while a loan is still open: held wins", facts("0", true, 0, true), 0, csHeld, 0},
        {"lent to another school", facts("0", false, 1, false), 0, csIllLent, 0},
        {"set aside for another school", facts("0", false, 3, false), 0, csIllSetAside, 0},
        {"reference-only on loan", facts("1", true, 0, false), 0, csRestrictedLent, 0},
        {"reference-only held", facts("1", true, 0, true), 0, csRestrictedHeld, 0},
        {"reference-only in the library", facts("1", false, 0, false), 0, csRestricted, 0},
        {"missing", facts("0", false, 0, false, 1), 2, csMissing, 2},
        {"lost", facts("0", false, 0, false, 0, 1), 2, csLost, 2},
        {"withdrawn", facts("0", false, 0, false, 0, 0, "01"), 2, csWithdrawn, 2},
        {"a free copy claimed by a waiting reservation", facts("0", false, 0, false), 2, csClaimed, 1},
        {"a free copy once every reservation has one", facts("0", false, 0, false), 0, csOnShelf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and the call changes its argument, so it works on a local copy.
        int rese = c.reseOnlyBefore;
        EXPECT_EQ(cfCopyState(c.facts, rese), c.state);
        EXPECT_EQ(rese, c.reseOnlyAfter);
    }
    // Different states may share one word on the screen, so code that needs to tell them apart
    // must compare the state and not the text.
    EXPECT_EQ(cfCopyStateWord(csIllLent), cfCopyStateWord(csLent));
    EXPECT_EQ(cfCopyStateWord(csClaimed), QStringLiteral("予約中"));
}

// Checks the counts and the copy list against the same rows, because the list needs a number taken
// from the counts. The record has three free copies, one on loan, one withdrawn and one in another
// library, with two users waiting.
TEST(RecordDetail, CountsAndStatesOfTheLibrarysCopies) {
    LoggedInOperator op;
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("詳細の本"));
    CopyRow c;
    c.bookId = book;
    QStringList shelf;
    for (int i = 0; i < 3; ++i) shelf << rows.addCopy(c);
    const QString lent = rows.addCopy(c);
    rows.addLoan({lent, rows.addUser()});
    CopyRow gone = c;
    gone.lossId = QStringLiteral("01");
    const QString withdrawn = rows.addCopy(gone);
    // Two users wait without a set-aside copy.
    rows.addReserve({book, rows.addUser(), QString(), 1});
    rows.addReserve({book, rows.addUser(), QString(), 2});
    // Another library's copy of the record is not this library's.
    const QString lib2 = rows.addLibrary();
    {
        // The extra copy is added while the other library is in force, and the block ends before
        // anything is counted, so the counts below run for the first library again.
        LibraryScope other(lib2);
        CopyRow there = c;
        rows.addCopy(there);
    }

    // The three free copies and the lent one make 4 lendable; the withdrawn copy and the other
    // library's are left out. One of the 4 is on loan, so not every lendable copy is out.
    const TCopyCounts counts = pCountCopies(book, false);
    EXPECT_EQ(counts.rentalCan, 4);
    EXPECT_EQ(counts.rentalCnt, 1);
    EXPECT_EQ(counts.reserve, 2);
    EXPECT_EQ(counts.torioki, 0);
    EXPECT_FALSE(counts.allLendableOut);
    QStringList states;
    // The last argument is the number of reservations without a set-aside copy, here 2 - 0 = 2.
    // They claim the first two free copies in list order, which leaves the third on the shelf; the
    // lent copy claims nothing.
    for (const TDetailCopy& d : cfDetailCopies(book, false, counts.reserve - counts.torioki))
        states << d.accn + QLatin1Char(':') + cfCopyStateWord(d.state);
    EXPECT_EQ(states, (QStringList{shelf[0] + QStringLiteral(":予約中"), shelf[1] + QStringLiteral(":予約中"),
                                   shelf[2] + QStringLiteral(":在架"), lent + QStringLiteral(":貸出中")}));
    // Staff see the withdrawn copy too.
    QStringList staff;
    // With true the withdrawn copy is listed, after the others. Passing 0 waiting reservations
    // keeps claims out of this check.
    for (const TDetailCopy& d : cfDetailCopies(book, true, 0)) staff << cfCopyStateWord(d.state);
    EXPECT_EQ(staff.last(), QStringLiteral("除籍"));
    EXPECT_EQ(cfDetailCopies(book, true, 0).last().accn, withdrawn);

    // A record without copies or reservations must give zeros; the sum checks the four counts in
    // one go.
    const TCopyCounts none = pCountCopies(rows.addBook(), false);
    EXPECT_EQ(none.rentalCan + none.rentalCnt + none.reserve + none.torioki, 0);
}

// An empty withdrawal id is none: the pupils' detail counts such a copy and lists it.
TEST(RecordDetail, EmptyWithdrawalIdIsCountedAndListedAlike) {
    LoggedInOperator op;
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("空の除籍番号"));
    CopyRow c;
    c.bookId = book;
    const QString plain = rows.addCopy(c);
    CopyRow empty = c;
    empty.lossId = QStringLiteral("01");
    const QString blank = rows.addCopy(empty);
    // The id is blanked straight in the table, so the column holds an empty string and not null.
    // Both the count and the list have to take that for no withdrawal, or the screen would show 2
    // copies in one place and 1 in the other.
    exec(QStringLiteral("update book_local set loss_id = '' where lib_id = '001' and accn = '%1'").arg(blank));
    const TCopyCounts counts = pCountCopies(book, false);
    QStringList listed;
    for (const TDetailCopy& d : cfDetailCopies(book, false, 0))
        listed << d.accn + QLatin1Char(':') + cfCopyStateWord(d.state);
    EXPECT_EQ(counts.rentalCan, 2);
    EXPECT_EQ(listed, (QStringList{plain + QStringLiteral(":在架"), blank + QStringLiteral(":在架")}));
}

TEST(RecordDetail, BorrowerPanelUnderSettingsAndPrivacy) {
    // An empty optional stands for a setting that could not be read, which is different from a
    // stored 0. The cases expect the stricter outcome for it: no name, or no panel at all.
    const std::optional<int> unread;
    struct Case {
        const char* name;
        int state;
        std::optional<int> rentalInfDsp, privChk, privLevel;
        bool management;
        bool panel, userInfo, showName;
        QString ill;
    };
    // The two operator settings run in opposite directions: rentalInfDsp 0 shows the borrower and
    // 1 hides the panel, while privChk 1 shows the name and 0 withholds it. A library level of 1
    // hides the panel unless the call comes from reservation management. The two states for other
    // schools ignore all of these and show a text in place of the user.
    const std::vector<Case> cases = {
        {"borrower shown with the name", csLent, 0, 1, 0, false, true, true, true, {}},
        {"privacy protection: the number without the name", csLent, 0, 0, 0, false, true, true, false, {}},
        {"privacy setting unreadable: no name", csLent, 0, unread, 0, false, true, true, false, {}},
        {"borrower display off", csLent, 1, 1, 0, false, false, false, false, {}},
        {"borrower setting unreadable: nothing", csLent, unread, 1, 0, false, false, false, false, {}},
        {"library privacy level 1 from a search: nothing", csLent, 0, 1, 1, false, false, true, true, {}},
        {"library privacy level unreadable: nothing", csLent, 0, 1, unread, false, false, true, true, {}},
        {"library privacy level 1 from reservation management: shown", csLent, 0, 1, 1, true, true, true, true, {}},
        {"reference-only copy on loan", csRestrictedLent, 0, 1, 0, false, true, true, true, {}},
        {"a copy on the shelf shows nobody", csOnShelf, 0, 1, 0, false, false, false, false, {}},
        {"lent to another school, whatever the settings", csIllLent, unread, unread, unread, false, true, false, false,
         QStringLiteral("他館貸出中")},
        {"set aside for another school", csIllSetAside, 1, 0, 1, false, true, false, false, QStringLiteral("保留中")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBorrowerView v = cfBorrowerView(c.state, c.rentalInfDsp, c.privChk, c.privLevel, c.management);
        EXPECT_EQ(v.panel, c.panel);
        // The user and name flags have a meaning only while the panel is shown, so for a hidden
        // panel the expected values in the table are not compared.
        if (v.panel) {
            EXPECT_EQ(v.userInfo, c.userInfo);
            EXPECT_EQ(v.name, c.showName);
        }
        // The text is compared in every case: for a loan to a user it must be empty, so a wording
        // for another school cannot slip in beside the borrower.
        EXPECT_EQ(v.illText, c.ill);
    }
}

// The detail as the result list opens it; clicking the lent copy shows what the operator's
// stored settings and the library's level allow.
TEST(RecordDetailScreen, ClickedCopyShowsTheBorrowerAsAllowed) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("貸出中の本"));
    CopyRow c;
    c.bookId = book;
    const QString accn = rows.addCopy(c);
    UserRow borrower;
    borrower.name = QStringLiteral("借りた　人");
    borrower.grade = QStringLiteral("008");
    borrower.classId = QStringLiteral("93");
    // The class row is made here so that its full-width name ２ is known; it appears in the
    // expected ３年２組4番, where the attendance number stays half-width.
    exec(QStringLiteral("insert into m_class (lib_id, id, class_name, valid_flg) values ('001', '93', '２', 1)"));
    rows.onCleanup([] { exec(QStringLiteral("delete from m_class where lib_id = '001' and id = '93'")); });
    borrower.attendNo = 4;
    const QString user = rows.addUser(borrower);
    rows.addLoan({accn, user});
    struct Case {
        const char* name;
        QString settings;
        int level;
        bool panel;
        QString shownName;
    };
    // The settings are column assignments that LoggedInOperator puts into its update statement.
    // Moving lib_id to 002 leaves the operator's row in place under the same id, but a lookup for
    // library 001 should no longer find it, and the panel must stay hidden.
    const std::vector<Case> cases = {
        {"shown with the name", QStringLiteral("rental_inf_dsp = 0, priv_chk = 1"), 0, true, borrower.name},
        {"privacy protection", QStringLiteral("rental_inf_dsp = 0, priv_chk = 0"), 0, true, QString()},
        {"privacy setting null", QStringLiteral("rental_inf_dsp = 0, priv_chk = null"), 0, true, QString()},
        {"borrower display off", QStringLiteral("rental_inf_dsp = 1, priv_chk = 1"), 0, false, QString()},
        {"operator row of another library cannot be read",
         QStringLiteral("lib_id = '002', rental_inf_dsp = 0, priv_chk = 1"), 0, false, QString()},
        {"library privacy level 2", QStringLiteral("rental_inf_dsp = 0, priv_chk = 1"), 2, false, QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Operator, level, recorder and label are declared before the detail and so outlive it:
        // the detail is destroyed first, while the label it was given a pointer to still exists,
        // and the old operator comes back last.
        LoggedInOperator op(k.settings);
        PrivacyLevel level(k.level);
        MsgRecorder boxes;
        QLabel status(QStringLiteral("1\r\n貸出中"));
        TfBookFindDetail detail;
        detail.pSetBookID(book);
        detail.pSetStatusFlg(3);
        detail.pSetStatusString(status.text());
        detail.pSetStatusControl(&status);
        // The starting values are the opposite of what a hidden panel gives, and open starts
        // false, so a callback that never ran cannot pass as a good result.
        bool open = false, panel = true, nameShown = true;
        QString id, nenKumiBan, name, state, memo;
        // The watch is set before exec, which blocks until the window closes; the callback then
        // runs from inside that event loop.
        whenActive<TfBookFindDetail>([&](TfBookFindDetail* w) {
            auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
            // Without a row, item(0, 0) would be null. Closing the window lets exec return, so the
            // test fails with the row count and does not hang.
            if (grid->rowCount() != 1) {
                ADD_FAILURE() << "copies listed: " << grid->rowCount() << " " << boxes.lastCode().toStdString();
                w->close();
                return;
            }
            state = grid->item(0, 0)->text();
            memo = w->findChild<QLabel*>(QStringLiteral("DBMemoStatus"))->text();
            // Opening the detail must show nobody; the borrower may appear only after a copy has
            // been clicked.
            EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("pnlUser"))->isVisible());
            clickRow(grid, 0);
            panel = w->findChild<QWidget*>(QStringLiteral("pnlUser"))->isVisible();
            id = w->findChild<QLabel*>(QStringLiteral("id"))->text();
            nenKumiBan = w->findChild<QLabel*>(QStringLiteral("nen_kumi_ban"))->text();
            name = w->findChild<QLabel*>(QStringLiteral("user_name"))->text();
            nameShown = w->findChild<QLabel*>(QStringLiteral("lblDispUserName"))->isVisible();
            open = w->isVisible();
            // The key comes after all the reading, because the labels and their visibility are of
            // interest only while the window is open.
            QTest::keyClick(w, Qt::Key_F12);
        });
        detail.exec();
        EXPECT_TRUE(open);
        EXPECT_EQ(state, QStringLiteral("貸出中"));
        EXPECT_EQ(memo, status.text());
        EXPECT_EQ(panel, k.panel);
        if (k.panel) {
            EXPECT_EQ(id, user);
            EXPECT_EQ(nenKumiBan, QStringLiteral("３年２組4番"));
            EXPECT_EQ(nameShown, !k.shownName.isEmpty());
        }
        // The name is compared even when the panel is hidden: the label must be empty, not merely
        // out of sight.
        EXPECT_EQ(name, k.shownName);
        EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
    }
}

// Follows a reservation from the detail and back: the nested window takes a user, closes, and the
// detail must then show the new count without being opened again.
TEST(RecordDetailScreen, ReservePictureOpensTheReservationAndRecountsAfter) {
    LoggedInOperator op(QStringLiteral("priv_chk = 1"));
    MsgRecorder boxes;
    TestRows rows;
    RecordRow rec;
    rec.title = QStringLiteral("予約から戻る本");
    rec.keywords = {QStringLiteral("ほし"), QStringLiteral("うちゅう")};
    const int book = rows.addRecord(rec);
    exec(QStringLiteral("update book set page = '32p', size = '27cm', isbn = '4000000000' where book_id = %1")
             .arg(book));
    // The readings are set equal to the keywords. They were added as ほし, うちゅう but are expected as
    // うちゅう, ほし, which is kana order, so the label must not simply follow the order of entry.
    exec(QStringLiteral("update book_keyword set keyword_yomi = keyword where book_id = %1").arg(book));
    CopyRow c;
    c.bookId = book;
    const QString first = rows.addCopy(c);
    rows.addLoan({first, rows.addUser()});
    const QString user = rows.addUser();
    // Group 1 is in force before the detail is built and until the test ends; the hidden edit
    // button below depends on it.
    MenuGroup pupils(1);

    TfBookFindDetail detail;
    detail.pSetBookID(book);
    detail.pSetStatusFlg(3);
    detail.pSetStatusString(QStringLiteral("1\r\n貸出中"));
    QString page, keywords, afterCount, marcLabel;
    bool reserveShown = false, editShown = true;
    whenActive<TfBookFindDetail>([&](TfBookFindDetail* w) {
        page = w->findChild<QLabel*>(QStringLiteral("page_disp"))->text();
        keywords = w->findChild<QLabel*>(QStringLiteral("keyword_str"))->text();
        marcLabel = w->findChild<QLabel*>(QStringLiteral("Label11"))->text();
        auto* reserve = w->findChild<QPushButton*>(QStringLiteral("imgReserve"));
        reserveShown = reserve->isVisible();
        editShown = w->findChild<QPushButton*>(QStringLiteral("imgBook"))->isVisible();
        // The inner watch must be set before the click on the reserve button, since the click does
        // not return until the reservation window has closed. Scanning the user's number is all
        // that is entered before closing, so that alone has to store the reservation.
        whenActive<TfBookFindReserve>([&](TfBookFindReserve* r) {
            scanInto(r->findChild<QLineEdit*>(QStringLiteral("editUserID")), user);
            QTest::mouseClick(r->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
        QTest::mouseClick(reserve, Qt::LeftButton);
        // Read after the click has returned, when the reservation window is gone, so it is the
        // recounted figure: none before, 1 now.
        afterCount = w->findChild<QLabel*>(QStringLiteral("lblReserve"))->text();
        w->close();
    });
    detail.exec();
    EXPECT_EQ(page, QStringLiteral("ページ:32p  大きさ:27cm"));
    EXPECT_EQ(keywords, QStringLiteral("うちゅう, ほし"));
    EXPECT_EQ(marcLabel, QStringLiteral("SVNO"));
    EXPECT_TRUE(reserveShown);  // every lendable copy is out
    EXPECT_FALSE(editShown);    // pupil mode
    EXPECT_EQ(afterCount, QStringLiteral("1"));
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}

// Checks that the record editor receives the copy clicked in the list and not just the record. Two
// copies are needed, as with a single one any choice would look right.
TEST(RecordDetailScreen, EditPictureOpensTheRecordEditorOnTheChosenCopy) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("二冊ある本"));
    CopyRow c;
    c.bookId = book;
    const QString first = rows.addCopy(c);
    const QString second = rows.addCopy(c);
    MenuGroup staff(3);
    MsgRecorder boxes;
    TfBookFindDetail detail;
    detail.pSetBookID(book);
    QString listed, opened;
    int openedBook = 0;
    whenActive<TfBookFindDetail>([&](TfBookFindDetail* w) {
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
        auto* edit = w->findChild<QPushButton*>(QStringLiteral("imgBook"));
        // Both conditions are needed by the steps that follow: row 1 must exist to be clicked, and
        // the edit button must be visible to take the mouse.
        if (grid->rowCount() != 2 || !edit->isVisible()) {
            ADD_FAILURE() << "copies listed: " << grid->rowCount() << ", 編集 shown: " << edit->isVisible();
            w->close();
            return;
        }
        // The second row is clicked, so an editor that always opened on the first copy would fail.
        clickRow(grid, 1);
        listed = grid->item(1, 1)->text();
        // Set before the click for the same reason as any nested window here. The callback only
        // reads the editor's copy and record and closes it, which hands control back to the detail
        // for the closing key.
        whenModal<TfBook>(
            [&](TfBook* b) {
                opened = b->pstrAccn;
                openedBook = b->currentBookId();
                b->close();
            },
            "record editor");
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_F12);
    });
    detail.exec();
    // The test does not fix which copy is listed second, so either number is accepted here; what
    // counts is that the editor opened on the one that was clicked.
    EXPECT_TRUE(listed == first || listed == second);
    EXPECT_EQ(opened, listed);
    EXPECT_EQ(openedBook, book);
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}
