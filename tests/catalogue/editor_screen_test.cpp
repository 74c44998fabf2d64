// The record and copy editors driven headless as a librarian drives them, opened from the
// allocation screen's buttons.
#include <gtest/gtest.h>

#include <QGroupBox>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "catalogue/AuthMark.h"
#include "catalogue/Book.h"
#include "catalogue/BookAccn_Cng.h"
#include "catalogue/Book_Item_Entry.h"
#include "catalogue/Book_Local.h"
#include "catalogue/Book_writer.h"
#include "catalogue/DnBook.h"
#include "catalogue/DnBookIsbn.h"
#include "foundation/WaitMes.h"
#include "foundation/SettingsCache.h"
#include "foundation/SearchKey.h"
#include "search/BookFindSyosai.h"
#include "search/BookFindTable.h"
#include "tests/catalogue/AllocTest.h"
#include "tests/catalogue/DnBookTest.h"
#include "tests/fakes/marc/MarcServiceFake.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Replaces the field's text as typed: everything selected, the new text typed over it.
void retype(QWidget* w, const QString& value) {
    // The widget must really be a QLineEdit: the cast result is used without a check, so a wrong
    // widget gives a null pointer on the next line.
    auto* e = qobject_cast<QLineEdit*>(w);
    e->setFocus();
    e->selectAll();
    // The old text goes by a Delete key press on the selection, so the field sees a real edit
    // before the new text arrives.
    QTest::keyClick(e, Qt::Key_Delete);
    typeInto(e, value);
}

// Shared set-up for the tests that drive the editors. A test queues handlers on driver by widget
// class, then opens a screen; the handlers act inside it and leave results in captured locals,
// which are checked once the screen has closed. Messages land in boxes, and rows that the program
// itself creates are given to rows for removal.
class EditorScreens : public ::testing::Test {
protected:
    void SetUp() override {
        writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=2\r\n"));
        // Built here and not as a member initialiser, so that it comes after the ini text has been
        // written. The marc service is a plain member and already exists, so its URL can be passed
        // in.
        library = std::make_unique<AllocationLibrary>(kMarcService, service.searchUrl());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the library goes first, then the ini text is
        // emptied so that the timeouts and any login settings a test wrote do not reach the next
        // test.
        library.reset();
        writeIni(QString());
    }
    // A TRC record with one copy, newest of the library, so the recent list shows it first.
    int trcRecord(const QString& title, QString& accn) {
        // The record gets exactly one writer. Later checks rely on that: a count of 1 in
        // book_writer after an edit or a split shows that the writer was neither lost nor doubled.
        const int id = rows.addRecord({.title = title,
                                       .jpno = QStringLiteral("TRC-SCREEN"),
                                       .writers = {{QStringLiteral("画面作家"), QStringLiteral("ガメンサッカ")}}});
        // These two values are the starting point for the edit test, which expects the editor to
        // label such a record マーク until its title is changed.
        exec(QStringLiteral("update book set marc_kind = 'TRC', edit_kind = 0 where book_id = %1").arg(id));
        accn = rows.addCopy({.bookId = id});
        exec(QStringLiteral("update book_local set instime = now() + interval '1 day' where accn = '%1'").arg(accn));
        // Called last, when the record and its copy have their final values.
        cpUpdSearchKeyWord(id);
        return id;
    }
    // The allocation screen as the menu opens it, its recent list on the first row.
    std::unique_ptr<TfDnBook> openAllocation() {
        auto form = std::make_unique<TfDnBook>();
        form->show();
        // Qt gives keyboard focus only inside the active window, so the form is made active by
        // hand, and the pending events are then handled before a test reads the list.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
        return form;
    }

    // The order of these members matters. The workstation is built from rows, and members are
    // destroyed in reverse order, so rows outlives the workstation, the service, the library, the
    // recorder and the driver.
    TestRows rows;
    Workstation ws{rows, QStringLiteral("WS-EDITOR")};
    fakes::MarcServiceFake service;
    std::unique_ptr<AllocationLibrary> library;
    MsgRecorder boxes;
    ModalDriver driver;
};

}  // namespace

// Follows one title change through the whole chain: allocation screen, record editor, database,
// back to the allocation list, and then the detailed search.
TEST_F(EditorScreens, RecordEditedFromTheAllocationScreenIsFoundUnderItsNewTitle) {
    QString accn;
    const int id = trcRecord(QStringLiteral("ふるいだいめい"), accn);
    auto form = openAllocation();
    auto* recent = form->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
    ASSERT_GT(recent->rowCount(), 0);
    // Column 3 holds the accession number. Finding the new copy in row 0 proves that the edit
    // button will act on this test's record and not on another one in the database.
    ASSERT_EQ(recent->item(0, 3)->text(), accn);
    QString kindShown, kindBefore;
    bool postShown = false;
    // Queued before the click that opens the editor, because that click does not come back until
    // the editor is left. The label is read once before and once after the typing, both before the
    // post, so the change from マーク to 独自 is tied to the edit itself.
    driver.when("bokla::TfBook", [&](QWidget* w) {
        kindBefore = child<QLabel>(w, "lblEditKind")->text();
        retype(child<QLineEdit>(w, "de_title1"), QStringLiteral("あたらしいだいめい"));
        postShown = child<QPushButton>(w, "imgPost")->isVisible();
        kindShown = child<QLabel>(w, "lblEditKind")->text();
        QTest::mouseClick(child<QPushButton>(w, "imgPost"), Qt::LeftButton);
        // Posting leaves the record editor open; the F12 key is what leaves it and lets the click
        // below return.
        QTest::keyClick(child<QLineEdit>(w, "de_isbn"), Qt::Key_F12);
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btBookEdit")), Qt::LeftButton);
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(kindBefore, QStringLiteral("マーク"));
    EXPECT_TRUE(postShown);
    EXPECT_EQ(kindShown, QStringLiteral("独自"));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00102"));
    EXPECT_EQ(text(QStringLiteral("select title1 from book where book_id = %1").arg(id)),
              QStringLiteral("あたらしいだいめい"));
    // The record started with jpno TRC-SCREEN. Once its edited title is posted it carries a number
    // starting with ZZ, which goes together with the label changing to 独自.
    EXPECT_TRUE(
        text(QStringLiteral("select jpno from book where book_id = %1").arg(id)).startsWith(QStringLiteral("ZZ")));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(id)), 1);
    // The allocation list comes back on the same copy.
    EXPECT_EQ(recent->item(recent->currentRow(), 3)->text(), accn);
    // The allocation screen is closed before the search screen opens. The pointer recent belongs
    // to this form and must not be used from here on.
    form.reset();

    // The detailed search, by title, finds it at once under the new title and no more under the old.
    auto found = [&](const QString& title) {
        // Builds the condition by typing into the real search screen, but fills the result list by
        // calling cpFillBookFindList directly. Counting with book_id as well as the client key
        // keeps other books that match the title out of the result.
        TfBookFindSyosai search;
        search.show();
        QCoreApplication::processEvents();
        // The first item chosen from the keyboard: "書名" stands first after the blank.
        auto* item = search.findChild<QComboBox*>(QStringLiteral("cmbFindKoumoku1"));
        item->setFocus();
        QTest::keyClick(item, Qt::Key_Home);
        QTest::keyClick(item, Qt::Key_Down);
        EXPECT_EQ(item->currentText().trimmed(), QStringLiteral("書名"));
        auto* word = search.findChild<QLineEdit*>(QStringLiteral("editFindKoumoku1"));
        word->setFocus();
        typeInto(word, title);
        const TBookFindCond cond = search.fMakeSQLWhere(false);
        cpFillBookFindList(cond, ws.key());
        // The key is captured by copy because the cleanup may run after this lambda's locals are
        // gone. The lambda runs twice and so registers the same delete twice, which does no harm.
        rows.onCleanup(
            [k = ws.key()] { exec(QStringLiteral("delete from tmp_book_find_list where client_key = '%1'").arg(k)); });
        return number(QStringLiteral("select count(*) from tmp_book_find_list where client_key = '%1' and book_id = %2")
                          .arg(ws.key())
                          .arg(id));
    };
    EXPECT_EQ(found(QStringLiteral("あたらしいだいめい")), 1);
    // Both searches use the same client key, and the first one left this book in the list. A zero
    // therefore needs two things: the old title no longer matches, and the second fill drops the
    // rows of the first.
    EXPECT_EQ(found(QStringLiteral("ふるいだいめい")), 0);
}

TEST_F(EditorScreens, AnEditLeftWithNoWritesNothing) {
    QString accn;
    const int id = trcRecord(QStringLiteral("かわらないほん"), accn);
    // The whole row is cast to one text, so a change in any column of the book shows up in a
    // single comparison.
    const QString before = text(QStringLiteral("select row(b.*)::text from book b where book_id = %1").arg(id));
    // Only the question with code 00001 is answered No; other boxes get OK. The code compared here
    // has no kind letter, while lastCode gives it with the letter in front, as I00001.
    boxes.answer = [](const MsgBoxCall& c) { return c.code == QLatin1String("00001") ? mrNo : mrOk; };
    TfBook editor;
    editor.pstrAccn = accn;
    bool closed = false;
    driver.when("bokla::TfBook", [&](QWidget* w) {
        retype(child<QLineEdit>(w, "de_title1"), QStringLiteral("かえかけた"));
        QTest::keyClick(child<QLineEdit>(w, "de_title1"), Qt::Key_F12);
        // Read straight after the key press, so the editor must have closed within it. The flag
        // starts as false, which means the test also fails if this handler never runs.
        closed = !w->isVisible();
    });
    execGuarded(editor);
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00001"));
    EXPECT_EQ(text(QStringLiteral("select row(b.*)::text from book b where book_id = %1").arg(id)), before);
    // Leaving without saving must also clear the writer rows that were held for this workstation
    // while the editor was open.
    EXPECT_EQ(number(QStringLiteral("select count(*) from tmp_book_writer where client_key = '%1'").arg(ws.key())), 0);
}

// Walks through nested dialogs: record editor, keyword entry, record editor, holding editor,
// carry-over, holding editor, record editor. Handlers for the same class are used in the order
// they were queued, so the order of the driver.when calls below is the script of the test.
TEST_F(EditorScreens, AKeywordAddedOnItsTabIsSearchableAndTheHoldingCarriedOver) {
    QString accn;
    // Call numbers by hand: the stored one stays, so the copy is not changed on opening.
    writeIni(QStringLiteral("[Login]\r\nedit_askmarc=0\r\nedit_label=0\r\n"));
    const int id = trcRecord(QStringLiteral("こどもの本"), accn);
    const QString user = rows.addUser();
    // The copy is out on loan for two reasons: the holding editor must show 貸出中, and the loan row
    // must follow the copy to its new number.
    const int loan = rows.addLoan({.accn = accn, .userId = user});
    QString fresh;
    // Looks for an unused eight-digit number that starts with 5. For n = 1 the padding gives
    // 0000001 and the candidate 50000001; if a copy already has that number, 50000002 is tried
    // next.
    for (int n = 1; fresh.isEmpty(); ++n) {
        const QString a = QStringLiteral("5") + QString::number(n).rightJustified(7, QLatin1Char('0'));
        if (number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(a)) == 0) fresh = a;
    }
    // The copy and its loan end up under a number that rows did not hand out, so they are removed
    // by that number here, the loan before the copy.
    rows.onCleanup([fresh] {
        exec(QStringLiteral("delete from rental where accn = '%1'").arg(fresh));
        exec(QStringLiteral("delete from book_local where accn = '%1'").arg(fresh));
    });
    TfBook editor;
    editor.pstrAccn = accn;
    bool setDisabledFirst = false;
    QString state;
    driver.when("bokla::TfBook", [&](QWidget* w) {
        // The button opens another modal dialog, and a direct click would stay inside this handler
        // until that dialog closed. Putting it off with later lets the handler end first, so the
        // next one in the queue can serve the new dialog.
        later(w, [w] { QTest::mouseClick(child<QPushButton>(w, "btAdd23"), Qt::LeftButton); });
    });
    driver.when("bokla::TfBook_Item_Entry", [&](QWidget* d) {
        // Noted before any typing: the button that stores the keyword must be disabled while
        // nothing has been entered.
        setDisabledFirst = !child<QPushButton>(d, "btUpd")->isEnabled();
        auto* memo = child<QPlainTextEdit>(d, "de_keyword");
        memo->setFocus();
        typeInto(memo, QStringLiteral("うちゅう"));
        QTest::mouseClick(child<QPushButton>(d, "btUpd"), Qt::LeftButton);
    });
    driver.when("bokla::TfBook", [&](QWidget* w) {
        // Control is back in the record editor after the entry dialog, and its grid must already
        // show the one added keyword before the test goes on to the holding.
        EXPECT_EQ(child<QTableWidget>(w, "DBGrid23")->rowCount(), 1);
        later(w, [w] { QTest::mouseClick(child<QPushButton>(w, "btLocalEdit"), Qt::LeftButton); });
    });
    driver.when("bokla::TfBook_Local", [&](QWidget* d) {
        state = child<QLabel>(d, "lblRentalCondition")->text();
        later(d, [d] { QTest::mouseClick(child<QPushButton>(d, "btToAccn"), Qt::LeftButton); });
    });
    driver.when("bokla::TfBookAccn_Cng", [&](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, "edtOldAccn")->text(), accn);
        auto* e = child<QLineEdit>(d, "edtNewAccn");
        e->setFocus();
        QTest::keyClicks(e, fresh);
        QTest::mouseClick(child<QPushButton>(d, "btRun"), Qt::LeftButton);
    });
    driver.when("bokla::TfBook_Local", [&](QWidget* d) {
        // The same holding editor as before, now seen after the carry-over has closed: it must
        // have switched to the new number by itself.
        EXPECT_EQ(child<QLineEdit>(d, "de_accn")->text(), fresh);
        QTest::keyClick(child<QLineEdit>(d, "de_vol_mark"), Qt::Key_F12);
    });
    driver.when("bokla::TfBook", [&](QWidget* w) {
        auto* holdings = child<QTableWidget>(w, "DBGrid2");
        // The record editor must also have kept its place, with the current row of the holdings
        // grid on the renumbered copy.
        EXPECT_EQ(holdings->item(holdings->currentRow(), 0)->text(), fresh);
        QTest::keyClick(child<QLineEdit>(w, "de_isbn"), Qt::Key_F12);
    });
    execGuarded(editor);
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(setDisabledFirst);
    EXPECT_EQ(state, QStringLiteral("貸出中"));
    // The search column holds the converted form of the word, so the typed keyword is put through
    // cfMkStr before it is looked for.
    EXPECT_TRUE(text(QStringLiteral("select sk_keyword from book where book_id = %1").arg(id))
                    .contains(cfMkStr(QStringLiteral("うちゅう"))));
    // The loan is found by its own id and not by the number, which proves that the existing row
    // was moved to the new number.
    EXPECT_EQ(text(QStringLiteral("select accn from rental where lib_id = '001' and id = %1").arg(loan)), fresh);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
}

TEST_F(EditorScreens, AllocationButtonsOpenTheWorkRecordEditors) {
    auto form = openAllocation();
    // The work record is emptied and given a title of its own, so the value the editor shows below
    // can come only from here.
    pClearWorkRecord(true);
    cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("作業中の本")}});
    bool recordOpen = false, holdingOpen = false, authorsOpen = false, marksOpen = false;
    driver.when("bokla::TfBook", [&](QWidget* w) {
        recordOpen = true;
        EXPECT_EQ(child<QLineEdit>(w, "de_title1")->text(), QStringLiteral("作業中の本"));
        // This field is typed and the editor is left with F12, without a click on the post button.
        // The check after the dialogs expects the value in the work record all the same.
        retype(child<QLineEdit>(w, "de_title_kanji"), QStringLiteral("作業中"));
        QTest::keyClick(child<QLineEdit>(w, "de_title1"), Qt::Key_F12);
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btBookAll")), Qt::LeftButton);
    driver.when("bokla::TfBook_Local", [&](QWidget* d) {
        holdingOpen = true;
        QTest::keyClick(child<QLineEdit>(d, "de_vol_mark"), Qt::Key_F12);
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btLocalAll")), Qt::LeftButton);
    driver.when("bokla::TfAuthMark", [&](QWidget* d) {
        marksOpen = true;
        QTest::mouseClick(child<QPushButton>(d, "btClose"), Qt::LeftButton);
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btfAuthMark")), Qt::LeftButton);
    driver.when("bokla::TfBook_writer", [&](QWidget* d) {
        authorsOpen = true;
        QTest::mouseClick(child<QPushButton>(d, "btAppend"), Qt::LeftButton);
        // The value(0) call gives null on an empty list where an index would be out of range, so a
        // missing author row is caught by the check below.
        auto* name = d->findChildren<QLineEdit*>(QStringLiteral("deWriter_name")).value(0);
        auto* yomi = d->findChildren<QLineEdit*>(QStringLiteral("deWriter_name_yomi")).value(0);
        // A failed ASSERT inside a handler returns from the handler only; the test body goes on,
        // and the clicks that post and close the dialog are skipped.
        ASSERT_TRUE(name && yomi);
        name->setFocus();
        typeInto(name, QStringLiteral("作業作家"));
        yomi->setFocus();
        typeInto(yomi, QStringLiteral("サギョウ"));
        QTest::mouseClick(child<QPushButton>(d, "btPost"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "btClose"), Qt::LeftButton);
    });
    auto* writer = form->findChild<QLineEdit*>(QStringLiteral("edt_writerlist"));
    ASSERT_TRUE(writer);
    // The author dialog has no button of its own here: a click in the writer list field opens it.
    QTest::mouseClick(writer, Qt::LeftButton);
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(recordOpen && holdingOpen && authorsOpen && marksOpen);
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("title_kanji")).toString(), QStringLiteral("作業中"));
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("writerlist")).toString(), QStringLiteral("作業作家"));
    EXPECT_EQ(writer->text(), QStringLiteral("作業作家"));
    // Goes through every message of the test and not just the last one, so a 90001 raised by an
    // earlier dialog is caught too.
    for (const MsgBoxCall& c : boxes.calls) EXPECT_NE(c.code, QStringLiteral("90001"));
}

// Three copies are in play: first and second on one record, third on another. Second is split off
// to a record of its own, then third is merged in, so the holdings panel goes from first and
// second, to first alone, to first and third.
TEST_F(EditorScreens, ACopySplitOffAndAnotherMergedInFromTheHoldingsPanel) {
    writeIni(QStringLiteral("[Login]\r\nedit_askmarc=0\r\nedit_label=0\r\n"));
    QString first;
    const int id = trcRecord(QStringLiteral("ぶんりのほん"), first);
    const QString second = rows.addCopy({.bookId = id});
    const int other = rows.addRecord({.title = QStringLiteral("よそのほん")});
    const QString third = rows.addCopy({.bookId = other});
    boxes.answer = [](const MsgBoxCall& c) { return c.code == QLatin1String("00054") ? mrYes : mrOk; };
    TfBook editor;
    editor.pstrAccn = first;
    QStringList afterSplit, afterMerge;
    driver.when("bokla::TfBook", [&](QWidget* w) {
        auto* holdings = child<QTableWidget>(w, "DBGrid2");
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        ASSERT_EQ(column(holdings, 0), (QStringList{first, second}));
        // Makes the second copy the current row, so that the split takes it and leaves the first
        // one in place.
        clickCell(holdings, 1, 0);
        later(w, [w] { QTest::mouseClick(child<QPushButton>(w, "btBookSep"), Qt::LeftButton); });
    });
    driver.when("bokla::TfBook_OtherMsg",
                [&](QWidget* d) { QTest::mouseClick(child<QPushButton>(d, "btOk"), Qt::LeftButton); });
    driver.when("bokla::TfBook", [&](QWidget* w) {
        afterSplit = column(child<QTableWidget>(w, "DBGrid2"), 0);
        later(w, [w] { QTest::mouseClick(child<QPushButton>(w, "btBookInt"), Qt::LeftButton); });
    });
    driver.when("bokla::TfBook_Int", [&](QWidget* d) {
        auto* e = child<QLineEdit>(d, "edtAccn");
        e->setFocus();
        QTest::keyClicks(e, QStringLiteral("A") + third + QStringLiteral("A"));  // scanned with start and stop
        QTest::keyClick(e, Qt::Key_Return);
        // The Return key must have stripped the leading and trailing A, leaving the bare number,
        // before the merge button is pressed.
        EXPECT_EQ(e->text(), third);
        QTest::mouseClick(child<QPushButton>(d, "btUpd"), Qt::LeftButton);
    });
    driver.when("bokla::TfBook", [&](QWidget* w) {
        afterMerge = column(child<QTableWidget>(w, "DBGrid2"), 0);
        QTest::keyClick(child<QLineEdit>(w, "de_isbn"), Qt::Key_F12);
    });
    execGuarded(editor);
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(afterSplit, QStringList{first});
    EXPECT_EQ(afterMerge, (QStringList{first, third}));
    // The split creates a record whose id the test cannot know beforehand, so it is read back
    // through the copy that moved. Its removal is registered before the checks, as rows did not
    // create it.
    const int split = number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(second));
    removeRecordAtEnd(rows, split);
    EXPECT_NE(split, id);
    EXPECT_EQ(text(QStringLiteral("select title1 from book where book_id = %1").arg(split)),
              QStringLiteral("ぶんりのほん"));
    EXPECT_TRUE(
        text(QStringLiteral("select jpno from book where book_id = %1").arg(split)).startsWith(QStringLiteral("ZZ")));
    // The new record must be a full one: same title, its own ZZ number and its own writer row, not
    // just a moved copy.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(split)), 1);
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(third)), id);
}

// The inter-library block is shown, never edited; the lender only for a copy borrowed from another school.
TEST_F(EditorScreens, HoldingEditorShowsTheInterLibraryBlockAndTheCarryOverNote) {
    const QString borrowed = rows.addCopy({.illFlg = 2});
    const QString own = rows.addCopy({});
    exec(QStringLiteral("update book_local set ill_lib_name = 'となり小学校', ill_barcode = 'T0001',"
                        " ill_term_date = date '2026-12-20', ill_return_date = null where accn = '%1'")
             .arg(borrowed));
    // Takes the next free id; on an empty table max gives null, coalesce turns it into 0, and the
    // id becomes 1.
    const int id = number(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_borrow"));
    exec(QStringLiteral("insert into ill_borrow (id, ill_code, brw_status, valid_flg) values (%1, 'Y', 1, 1)").arg(id));
    exec(QStringLiteral(
             "insert into ill_borrow_book (id, detailno, accn, brw_read, ret_read) values (%1, 1, '%2', 1, 0)")
             .arg(id)
             .arg(borrowed));
    // The detail row refers to the header by id, so it is deleted first.
    rows.onCleanup([id] {
        exec(QStringLiteral("delete from ill_borrow_book where id = %1").arg(id));
        exec(QStringLiteral("delete from ill_borrow where id = %1").arg(id));
    });
    struct Case {
        const char* name;
        QString accn;
        // Decides three expectations at once: the lender field is visible, it shows the school's
        // name, and the carry-over button is disabled. For the library's own copy the field is
        // hidden and the button works.
        bool lender;
        QString barcode, term;
    };
    const Case cases[] = {
        {"borrowed from another school", borrowed, true, QStringLiteral("T0001"), QStringLiteral("2026/12/20")},
        {"the library's own copy", own, false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfBook_Local editor;
        editor.pstrAccn = c.accn;
        driver.when("bokla::TfBook_Local", [&](QWidget* d) {
            auto* block = child<QGroupBox>(d, "grpIll");
            EXPECT_EQ(block->title(), QStringLiteral("相互貸借"));
            EXPECT_TRUE(block->isVisible());
            QStringList captions;
            // The captions are gathered from all labels in the block and then looked up by text,
            // so further labels in the block do not disturb the check.
            for (QLabel* l : block->findChildren<QLabel*>()) captions << l->text();
            for (const char* caption : {"他館借入", "バーコード番号", "返却予定日", "返却日"})
                EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption;
            auto* lender = child<QLineEdit>(d, "de_ill_lib_name");
            EXPECT_EQ(lender->isVisible(), c.lender);
            if (c.lender) EXPECT_EQ(lender->text(), QStringLiteral("となり小学校"));
            for (const char* f : {"de_ill_lib_name", "de_ill_barcode", "de_ill_term_date", "de_ill_return_date"})
                EXPECT_TRUE(child<QLineEdit>(d, f)->isReadOnly()) << f;
            EXPECT_EQ(child<QLineEdit>(d, "de_ill_barcode")->text(), c.barcode);
            EXPECT_EQ(child<QLineEdit>(d, "de_ill_term_date")->text(), c.term);
            EXPECT_EQ(child<QPushButton>(d, "btToAccn")->isEnabled(), !c.lender);
            auto* note = child<QLabel>(d, "lblToAccnNote");
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text(), QStringLiteral("[蔵書番号引継ぎ処理]を押すと、蔵書番号の変更ができます。"
                                                   "貸出履歴も新しい番号に引き継がれます。"));
            QTest::keyClick(child<QLineEdit>(d, "de_vol_mark"), Qt::Key_F12);
        });
        execGuarded(editor);
        // Checked inside the loop because the handler captures the case and other locals by
        // reference; it has to be used up before the next round.
        EXPECT_TRUE(driver.finish());
    }
}

TEST_F(EditorScreens, HoldingEditorMarksAndWithdrawalDate) {
    QString accn;
    trcRecord(QStringLiteral("しょぞうのほん"), accn);
    // Sets up a state the editor has to put right: a withdrawal date without a withdrawal id. The
    // old call number is a marker, so that any generated one can be told from it.
    exec(QStringLiteral("update book_local set askmarc_str = 'OLD-CALL', loss_id = null, loss_date = date '2026-04-01'"
                        " where accn = '%1'")
             .arg(accn));
    TfBook_Local editor;
    editor.pstrAccn = accn;
    bool postShownAtOnce = false, bold = false;
    QString call;
    driver.when("bokla::TfBook_Local", [&](QWidget* d) {
        // Generated call numbers are on by default: the stored one is replaced at once.
        postShownAtOnce = child<QPushButton>(d, "imgPost")->isVisible();
        auto* ask = child<QLineEdit>(d, "de_askmarc_str");
        bold = ask->font().bold();
        retype(child<QLineEdit>(d, "de_vol_mark"), QStringLiteral("2"));
        // Read after the volume mark has been typed, so it is the call number as it stands when
        // posted; the database is compared with this value below.
        call = ask->text();
        QTest::mouseClick(child<QPushButton>(d, "imgPost"), Qt::LeftButton);
    });
    execGuarded(editor);
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(postShownAtOnce);
    EXPECT_TRUE(bold);
    EXPECT_NE(call, QStringLiteral("OLD-CALL"));
    // Stops the test here if no message was shown, because back() on an empty list is undefined.
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("除籍日をクリアします。"));
    // The coalesce turns a null date into the word none, so a cleared date cannot be confused with
    // a query that returned nothing.
    EXPECT_EQ(
        text(QStringLiteral("select coalesce(loss_date::text, 'none') from book_local where accn = '%1'").arg(accn)),
        QStringLiteral("none"));
    EXPECT_EQ(text(QStringLiteral("select askmarc_str from book_local where accn = '%1'").arg(accn)), call);
    EXPECT_EQ(text(QStringLiteral("select vol_mark from book_local where accn = '%1'").arg(accn)), QStringLiteral("2"));
}

TEST_F(EditorScreens, FieldAidsOfTheWorkRecord) {
    // Each case types over one editor field and looks at a different column of the work record.
    // The pairs show both sides of a rule: an empty partner is filled but a filled one is kept,
    // and the title's reading is cleared but the subject heading's is not.
    struct Case {
        const char* name;
        QVariantMap work;   // the work title row before
        const char* field;  // typed over
        QString typed;
        // A column of the work record, without the de_ prefix that the widget names in field
        // carry.
        const char* watched;
        // For 4000101013 the check digit is dropped and 978 put in front, giving 978400010101.
        // Weighted 1 and 3 in turn the digits add up to 59, so the new check digit is 1. In the
        // other direction 400010101, weighted 10 down to 2, gives 52, and 3 brings it to 55, a
        // multiple of 11.
        QString expected;
    } cases[] = {
        {"an ISBN-10 fills an empty ISBN-13",
         {},
         "de_isbn",
         QStringLiteral("4000101013"),
         "isbn13",
         QStringLiteral("9784000101011")},
        {"a filled ISBN-13 stays",
         {{QStringLiteral("isbn13"), QStringLiteral("9780000000002")}},
         "de_isbn",
         QStringLiteral("4000101013"),
         "isbn13",
         QStringLiteral("9780000000002")},
        {"an ISBN-13 fills an empty ISBN-10",
         {},
         "de_isbn13",
         QStringLiteral("9784000101011"),
         "isbn",
         QStringLiteral("4000101013")},
        {"emptying the title clears its reading",
         {{QStringLiteral("title1_yomi"), QStringLiteral("ヨミ")}},
         "de_title1",
         QString(),
         "title1_yomi",
         QString()},
        {"emptying the subject heading keeps its reading",
         {{QStringLiteral("keyword"), QStringLiteral("件名")},
          {QStringLiteral("keyword_yomi"), QStringLiteral("ケンメイ")}},
         "de_keyword",
         QString(),
         "keyword_yomi",
         QStringLiteral("ケンメイ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pClearWorkRecord(true);
        QVariantMap work = c.work;
        // None of the cases brings a title, so all of them start with this one; without it the
        // editor could not be left with the change stored.
        if (!work.contains(QStringLiteral("title1"))) work.insert(QStringLiteral("title1"), QStringLiteral("題名"));
        cpSetWorkBook(work);
        // No accession number is set, unlike in the tests on stored books, and the editor then
        // works on the work record.
        TfBook editor;
        bool changed = false;
        driver.when("bokla::TfBook", [&](QWidget* w) {
            auto* e = child<QLineEdit>(w, c.field);
            e->setFocus();
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            // With nothing to type, the Delete key above is the whole edit.
            if (!c.typed.isEmpty()) QTest::keyClicks(e, c.typed);
            // An empty title cannot be posted: the title is given back before leaving.
            if (QLatin1String(c.field) == QLatin1String("de_title1")) {
                EXPECT_EQ(child<QLineEdit>(w, "de_title1_yomi")->text(), c.expected);
                // The first F12, with the title empty, must leave the editor open. Only after a
                // title has been typed again does the F12 below get out.
                QTest::keyClick(e, Qt::Key_F12);
                EXPECT_TRUE(w->isVisible());
                QTest::keyClicks(e, QStringLiteral("Title"));
            }
            QTest::keyClick(e, Qt::Key_F12);
        });
        execGuarded(editor);
        changed = editor.pblnUpdate;
        EXPECT_TRUE(driver.finish());
        EXPECT_TRUE(changed);
        EXPECT_EQ(workBook(ws.key(), QLatin1String(c.watched)).toString(), c.expected);
    }
}

TEST_F(EditorScreens, TheListShowsCopiesAndMarkersAndSortsByReading) {
    const int one = rows.addRecord({.title = QStringLiteral("いっさつ"), .keywords = {QStringLiteral("きー")}});
    const int three = rows.addRecord({.title = QStringLiteral("さんさつ")});
    // The readings run against the titles on purpose. By title いっさつ comes before さんさつ, but its
    // reading イ comes after ア, so the order checked at the end can only come from the reading.
    exec(QStringLiteral("update book set title1_yomi = 'ア', input_date = date '2026-12-02' where book_id = %1")
             .arg(three));
    exec(QStringLiteral("update book set title1_yomi = 'イ', input_date = date '2026-12-01' where book_id = %1")
             .arg(one));
    const QString accn = rows.addCopy({.bookId = one});
    // One record has a single copy and the other three: the copies column stays blank for one and
    // shows 3 for the other.
    for (int i = 0; i < 3; ++i) rows.addCopy({.bookId = three});
    TfBook editor;
    editor.pstrAccn = accn;
    QString copiesOne, copiesThree, keyMarkOne, keyMarkThree, positioned;
    int rowOne = -1, rowThree = -1;
    driver.when("bokla::TfBook", [&](QWidget* w) {
        auto* list = child<QTableWidget>(w, "DBGrid1");
        // Taken before the sort, so it shows where the editor placed the list for the given copy
        // when it opened.
        positioned = list->item(list->currentRow(), 4)->text();
        auto* sort = child<QComboBox>(w, "cboSort");
        // The progress dialog says what it waits for while the list is sorted again.
        struct ProgressSeen : QObject {
            QStringList texts;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show)
                    if (auto* d = qobject_cast<TfWaitMes*>(o)) texts << d->Mes->text();
                // Returning false lets each event go on to its receiver, so the filter only
                // watches.
                return false;
            }
        } seen;
        // Installed on the application object, the filter sees the events of every widget, which
        // is needed because the progress dialog is created and closed inside the sort. It is
        // removed right after, before it goes out of scope.
        qApp->installEventFilter(&seen);
        sort->setCurrentIndex(1);
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is sent by hand.
        emit sort->activated(1);
        qApp->removeEventFilter(&seen);
        EXPECT_TRUE(seen.texts.contains(QStringLiteral("ただいまソート中です。")))
            << seen.texts.join(QLatin1Char(',')).toStdString();
        const QStringList titles = column(list, 4);
        rowOne = int(titles.indexOf(QStringLiteral("いっさつ")));
        rowThree = int(titles.indexOf(QStringLiteral("さんさつ")));
        // A title that is not in the list gives -1, and item() would return null for that row; the
        // handler stops before using it.
        ASSERT_GE(rowOne, 0);
        ASSERT_GE(rowThree, 0);
        copiesOne = list->item(rowOne, 13)->text();
        copiesThree = list->item(rowThree, 13)->text();
        keyMarkOne = list->item(rowOne, 10)->text();
        keyMarkThree = list->item(rowThree, 10)->text();
        QTest::keyClick(child<QLineEdit>(w, "de_isbn"), Qt::Key_F12);
    });
    execGuarded(editor);
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(positioned, QStringLiteral("いっさつ"));
    EXPECT_EQ(copiesOne, QString());
    EXPECT_EQ(copiesThree, QStringLiteral("3"));
    EXPECT_EQ(keyMarkOne, QStringLiteral("○"));
    EXPECT_EQ(keyMarkThree, QString());
    EXPECT_LT(rowThree, rowOne);  // reading ア before イ
}

// Four separate scripts, each in its own braces so that its dialog is destroyed before the next
// one opens, and each ending with its own driver.finish().
TEST_F(EditorScreens, SmallDialogsAsTheirCallersOpenThem) {
    // The author list's setting is written the moment it is unchecked.
    {
        TfBook_writer authors;
        authors.pKind = 1;
        driver.when("bokla::TfBook_writer", [&](QWidget* d) {
            auto* box = child<QCheckBox>(d, "cbAuth_d");
            EXPECT_TRUE(box->isChecked());
            QTest::mouseClick(box, Qt::LeftButton);
            EXPECT_EQ(readFile(homeDir() + QStringLiteral("BOKLALogin.ini")).contains("remake_writermarc=0"), true);
            QTest::mouseClick(child<QPushButton>(d, "btClose"), Qt::LeftButton);
        });
        execGuarded(authors);
        EXPECT_TRUE(driver.finish());
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00052"));
        EXPECT_FALSE(cfRemakeWriterMarc());
    }
    // Author marks: a library with 0 and 0 opens on katakana and one character; closing writes nothing.
    {
        // The library row is shared, so its two values are put aside first. A temporary table is
        // visible only on the connection that made it, so the cleanup has to run on the same one.
        exec(QStringLiteral(
            "create temporary table auth_saved2 as select auth_ime, auth_len from m_library where id = '001'"));
        rows.onCleanup([] {
            exec(QStringLiteral(
                "update m_library m set auth_ime = s.auth_ime, auth_len = s.auth_len from auth_saved2 s where m.id = '001'"));
            exec(QStringLiteral("drop table auth_saved2"));
            cfGetM_Library(true);
        });
        exec(QStringLiteral("update m_library set auth_ime = 0, auth_len = 0 where id = '001'"));
        TfAuthMark marks;
        QString script, length;
        bool hidden = false, shownAfterChange = false;
        driver.when("bokla::TfAuthMark", [&](QWidget* d) {
            script = child<QComboBox>(d, "cboAuth_ime")->currentText();
            length = child<QComboBox>(d, "cboAuth_len")->currentText();
            // The update button stays hidden until something changes; the click on the check box
            // is that change.
            hidden = !child<QPushButton>(d, "btUpd")->isVisible();
            QTest::mouseClick(child<QCheckBox>(d, "cbAuth_d"), Qt::LeftButton);
            shownAfterChange = child<QPushButton>(d, "btUpd")->isVisible();
            QTest::mouseClick(child<QPushButton>(d, "btClose"), Qt::LeftButton);
        });
        execGuarded(marks);
        EXPECT_TRUE(driver.finish());
        EXPECT_EQ(script, QStringLiteral("カタカナ"));
        EXPECT_EQ(length, QStringLiteral("１桁"));
        EXPECT_TRUE(hidden);
        EXPECT_TRUE(shownAfterChange);
        // Katakana was shown for a stored 0, and the check box was changed as well. The column
        // must still be 0, since the dialog was closed without an update.
        EXPECT_EQ(number(QStringLiteral("select auth_ime from m_library where id = '001'")), 0);
    }
    // The carry-over: a new number typed in full-width digits and run without Enter.
    {
        const QString accn = rows.addCopy({});
        QString fresh;
        for (int n = 1; fresh.isEmpty(); ++n) {
            const QString a = QStringLiteral("4") + QString::number(n).rightJustified(7, QLatin1Char('0'));
            if (number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(a)) == 0) fresh = a;
        }
        rows.onCleanup([fresh] { exec(QStringLiteral("delete from book_local where accn = '%1'").arg(fresh)); });
        QString wide;
        // Moves each ASCII digit to its full-width form: 4 is 0x34, less 0x30 leaves 4, plus
        // 0xFF10 gives 0xFF14.
        for (QChar c : fresh) wide += QChar(c.unicode() - u'0' + 0xFF10);
        TfBookAccn_Cng carry;
        carry.pOldAccn = accn;
        driver.when("bokla::TfBookAccn_Cng", [&](QWidget* d) {
            auto* e = child<QLineEdit>(d, "edtNewAccn");
            e->setFocus();
            typeInto(e, wide);
            QTest::mouseClick(child<QPushButton>(d, "btRun"), Qt::LeftButton);
        });
        execGuarded(carry);
        EXPECT_TRUE(driver.finish());
        // The number handed back is the plain ASCII one, so the dialog must have converted the
        // full-width digits by itself on the run button.
        EXPECT_EQ(carry.pNewAccn, fresh);
        EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(fresh)), 1);
    }
    // A row added to the work record is logged as the caption and I/00005 with "-1:" and its seq.
    {
        pClearWorkRecord(true);
        TfBook_StudyList_Entry entry;
        entry.pKind = 1;
        // A book id of -1 stands for the work record. It was just emptied, so the added row gets
        // seq 1 and the log text contains -1:1.
        entry.pBook_Id = -1;
        driver.when("bokla::TfBook_Item_Entry", [&](QWidget* d) {
            auto* memo = child<QPlainTextEdit>(d, "de_title");
            memo->setFocus();
            typeInto(memo, QStringLiteral("しぜん"));
            QTest::mouseClick(child<QPushButton>(d, "btUpd"), Qt::LeftButton);
        });
        execGuarded(entry);
        EXPECT_TRUE(driver.finish());
        EXPECT_TRUE(entry.pExec);
        // Built from the program's own message table and not written out, so only the caption and
        // the two inserted values are fixed here. The log row must match the whole text.
        const QString expected =
            QStringLiteral("書誌学習件名") + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                                      QStringLiteral("-1:1"), QStringLiteral("追加・修正"));
        EXPECT_EQ(number(QStringLiteral("select count(*) from operation_log where naiyo = '%1'").arg(expected)), 1);
    }
}
