// The book-list screen driven as a librarian does: choose a list, scan books, edit the
// categories, write the loan workbook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsReader.h"
#include "printing/reading/BookList.h"
#include "printing/reading/BookListOutput.h"
#include "printing/reading/Reading.h"
#include "shell/Navigation.h"
#include "tests/printing/reading/BookListTest.h"

using namespace bokla;
using namespace bokla::test;

namespace bltest {

// Gives each test a fresh screen 414, recorded message boxes and rows that are cleaned up
// afterwards. SetUp() doesn't open the screen: a test calls open() itself, so it can first sign in
// another operator or register a cleanup.
class BookListScreen : public ::testing::Test {
protected:
    TestRows rows;
    MsgRecorder boxes;
    std::unique_ptr<TfBookList> form;

    void SetUp() override {
        // open() creates the screen by its number, which works only once the screens are
        // registered; TearDown() takes 414 out again.
        registerReadingScreens();
        QDir().mkpath(cfGetXlsPath());
        QDir().mkpath(cfGetUserDataPath());
        const QString name = QString::fromUtf8(kBookListTemplate);
        QFile::remove(cfGetXlsPath() + name);
        QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name);
        // The screen opens on the first classification: the starting rows' first target.
        rows.onCleanup([] {
            // The tests add books to classification 1 and make new classifications. Ids 1 and 2
            // are the starting rows and must survive, so only the books of 1 and the
            // classifications above 2 are deleted.
            exec(QStringLiteral("delete from book_list where lib_id = '%1' and book_item1_id = 1").arg(pstrLibCode));
            exec(QStringLiteral("delete from book_item1 where lib_id = '%1' and id > 2").arg(pstrLibCode));
        });
    }
    void TearDown() override {
        // The form goes first, while the operator it was opened under is still set.
        form.reset();
        if (mOldOperator >= 0) precAuthoperate.id = mOldOperator;
        cpUnregisterScreen(414);
    }
    // -1 means that no test changed the operator, so TearDown() has nothing to restore.
    int mOldOperator = -1;
    // An operator who may see pupils' names, signed in until the end of the test.
    void signInWithNames() {
        const int id = rows.addOperator(QStringLiteral("リスト係"));
        exec(QStringLiteral("update m_authoperate set priv_chk = 1 where id = %1").arg(id));
        mOldOperator = precAuthoperate.id;
        precAuthoperate.id = id;
    }
    // The fixture takes ownership of the dialog. A failed ASSERT returns from open() only, not
    // from the test that called it.
    void open() {
        QDialog* d = cfCreateScreen(414, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfBookList*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Keyboard focus needs an active window, and the classification test finds the cell editor
        // through QApplication::focusWidget(). Handling the waiting events lets the screen finish
        // showing before the first click.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QLatin1String(name));
        // Reports the missing name here, because the callers use the pointer at once.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // The cell must hold an item. visualItemRect() is in viewport coordinates, so the click goes
    // to the viewport and not to the table around it.
    void clickCell(const char* grid, int row, int col) {
        auto* g = child<QTableWidget>(grid);
        const QRect r = g->visualItemRect(g->item(row, col));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    void scan(const QString& text) {
        auto* e = child<QLineEdit>("edtAccn");
        e->setFocus();
        // Cleared first, so that text left by an earlier scan doesn't join the new number.
        e->clear();
        // The test library types ASCII keys only; a wedge reader's other characters arrive as text.
        e->insert(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
};

}  // namespace bltest

using namespace bltest;

// Takes one list through its life: opened with the scan field locked, unlocked by the start
// button, filled, refused twice, reordered and emptied. Levels 1, 2 and 3 are classifications,
// divisions and targets.
TEST_F(BookListScreen, OpensOnTheFirstListAndTakesScannedBooks) {
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ブックリスト"));
    ASSERT_GE(form->levelRows(1).size(), 2);
    EXPECT_EQ(form->levelRows(1)[0].kindName, QStringLiteral("地域のおすすめ"));
    EXPECT_EQ(form->levelRows(2)[0].kindName, QStringLiteral("○○市のおすすめ"));
    ASSERT_EQ(form->levelRows(3).size(), 6);
    EXPECT_EQ(form->levelRows(3)[0].kindName, QStringLiteral("１年"));
    EXPECT_FALSE(child<QLineEdit>("edtAccn")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnBookListDelete")->isEnabled());
    // The first classification is selected on opening, so it can go down but not up.
    EXPECT_FALSE(child<QPushButton>("btnBookItem1SortNoUp")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnBookItem1SortNoDown")->isEnabled());

    const QString a = rows.addCopy(), b = rows.addCopy();
    click("btnBookReadStart");
    ASSERT_TRUE(child<QLineEdit>("edtAccn")->isEnabled());
    // The leading blank must be dropped, or the number would match no copy and a box would appear.
    scan(QStringLiteral(" ") + a);
    scan(b);
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_EQ(form->bookRows().size(), 2);
    EXPECT_EQ(child<QTableWidget>("dbgBookList")->item(1, 1)->text(), b);
    // The count beside the target follows the scans without reopening the screen.
    EXPECT_EQ(child<QTableWidget>("dbgBookItem3")->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_TRUE(child<QPushButton>("btnBookListDelete")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("edtAccn")->isEnabled());
    scan(a);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls.back().text, kBookListDuplicate);
    scan(QStringLiteral("　"));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00021"));

    // The second book up, then taken off; then all off.
    clickCell("dbgBookList", 1, 1);
    click("btnBookListSortNoUp");
    EXPECT_EQ(form->bookRows()[0].accn, b);
    // Set just before the deletes, which ask first; all boxes from here on are answered with yes.
    boxes.answer = [](const MsgBoxCall&) { return mrYes; };
    clickCell("dbgBookList", 0, 0);
    ASSERT_EQ(form->bookRows().size(), 1);
    EXPECT_EQ(form->bookRows()[0].accn, a);
    click("btnBookListDelete");
    EXPECT_TRUE(form->bookRows().isEmpty());
    // An emptied list locks the scan field again, so reading has to be started anew.
    EXPECT_FALSE(child<QLineEdit>("edtAccn")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnBookListDelete")->isEnabled());
}

// The hint beside the accession field is read whole, from its first character on, in the
// installed fonts.
TEST_F(BookListScreen, TheHintBesideTheAccessionFieldShowsWhole) {
    const QString text = QStringLiteral(
        "「グループ設定」を必ず選択してから、本のバーコードを読み取らせてください。表示順通りに並びます。");
    open();
    QLabel* hint = nullptr;
    // The label is found by its whole text, so a changed wording fails at the null check below and
    // not in the measurements.
    for (QLabel* l : form->findChildren<QLabel*>())
        if (l->text() == text) hint = l;
    ASSERT_NE(hint, nullptr);
    const QFontMetrics fm(hint->font());
    // The text has to fit on one line in the font actually in use; a label that is too narrow
    // would cut it off.
    EXPECT_LE(fm.horizontalAdvance(text), hint->contentsRect().width());
    EXPECT_LE(fm.height(), hint->contentsRect().height());
    if (hint->wordWrap()) EXPECT_LE(hint->heightForWidth(hint->width()), hint->height());
    const QRect box = hint->parentWidget()->contentsRect();
    EXPECT_TRUE(box.contains(hint->geometry())) << hint->geometry().x() << "," << hint->geometry().y();
    const QRect grid = form->findChild<QWidget*>(QStringLiteral("dbgBookList"))->geometry();
    // geometry() is relative to a widget's own parent, so these comparisons hold only while the
    // hint, the grid and the button share one parent.
    EXPECT_LE(hint->geometry().bottom(), grid.top());
    const QRect sortUp = form->findChild<QWidget*>(QStringLiteral("btnBookListSortNoUp"))->geometry();
    EXPECT_LE(hint->geometry().right(), sortUp.left());
}

TEST_F(BookListScreen, AddsSavesAndDeletesAClassification) {
    open();
    const int before = int(form->levelRows(1).size());
    // Opens an unsaved row in the grid with its editor ready. The row count rises at once, but the
    // classification reaches the database only with the save button.
    click("btnBookItem1New");
    auto* g = child<QTableWidget>("dbgBookItem1");
    ASSERT_EQ(g->rowCount(), before + 1);
    EXPECT_TRUE(child<QPushButton>("btnBookItem1Save")->isEnabled());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->insert(QStringLiteral("画面の分類"));
    // Return closes the editor and hands the text to the cell, so it has to come before the click
    // on save.
    QTest::keyClick(editor, Qt::Key_Return);
    click("btnBookItem1Save");
    ASSERT_EQ(form->levelRows(1).size(), before + 1);
    EXPECT_EQ(form->levelRows(1).last().kindName, QStringLiteral("画面の分類"));
    // Rows count from 0, so the index of the new last row equals the old number of rows. The new
    // row stays selected after saving.
    EXPECT_EQ(g->currentRow(), before);
    EXPECT_FALSE(child<QPushButton>("btnBookItem1Save")->isEnabled());
    // No divisions yet: the target level stays closed.
    EXPECT_TRUE(form->levelRows(2).isEmpty());
    EXPECT_FALSE(child<QPushButton>("btnBookItem3New")->isEnabled());

    boxes.answer = [](const MsgBoxCall&) { return mrYes; };
    clickCell("dbgBookItem1", before, 2);
    // Exactly one box in the whole test: adding and saving raised none, and the delete asks once.
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("削除してもよろしいですか？"));
    EXPECT_EQ(form->levelRows(1).size(), before);
}

TEST_F(BookListScreen, WritesTheLoanWorkbookOfTheChosenList) {
    signInWithNames();
    open();
    click("pnlTab2");
    auto* targets = child<QTableWidget>("dbgSelBookItem3");
    ASSERT_EQ(targets->rowCount(), 6);
    // Read before writing, because the screen moves on to another path after a finished output.
    // The next workbook then doesn't overwrite this one.
    const QString first = form->outputPath();
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("ブックリスト統計_")));
    auto* st = child<QLineEdit>("edtSt");
    st->setFocus();
    QTest::keyClick(st, Qt::Key_Home);
    // Month 13 and day 40 make no date, so the output is refused with a message and no file
    // appears. Clearing the field afterwards leaves the start of the period open.
    QTest::keyClicks(st, QStringLiteral("20191340"));
    click("btnBookListOut");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    EXPECT_FALSE(QFileInfo::exists(first));
    child<QLineEdit>("edtSt")->clear();
    click("btnBookListOut");
    ASSERT_TRUE(QFileInfo::exists(first)) << first.toStdString();
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル出力が終了しました。"));
    EXPECT_NE(form->outputPath(), first);
    QFile::remove(first);

    // Only the ticked target's books get columns.
    ASSERT_TRUE(cfAddBookAccn(*pconMain, {4, 1, 1, 1}, rows.addCopy()).added());
    ASSERT_TRUE(cfAddBookAccn(*pconMain, {4, 1, 1, 2}, rows.addCopy()).added());
    click("pnlTab1");
    click("pnlTab2");
    // Row 1 is the second target and column 3 holds its tick box.
    clickCell("dbgSelBookItem3", 1, 3);
    EXPECT_EQ(targets->item(1, 3)->checkState(), Qt::Checked);
    const QString second = form->outputPath();
    click("btnBookListOut");
    XlsReader x;
    ASSERT_TRUE(x.open(second)) << second.toStdString();
    // Four user columns and one book make 5. The book under target 1 would add a sixth if the tick
    // were ignored.
    EXPECT_EQ(x.columnCount(0), 5);
    EXPECT_EQ(x.value(0, 5, 4), QStringLiteral("２年"));
    QFile::remove(second);
}

TEST_F(BookListScreen, AnOperatorWithoutNamesGetsNoWorkbook) {
    const int id = rows.addOperator(QStringLiteral("名前なし係"));
    exec(QStringLiteral("update m_authoperate set priv_chk = 0 where id = %1").arg(id));
    // Stored in the fixture so that TearDown() brings back the former operator.
    mOldOperator = precAuthoperate.id;
    precAuthoperate.id = id;
    open();
    click("pnlTab2");
    // isVisibleTo() is also false when a parent below the form is hidden, so the tab has to be
    // opened first for the result to say something about the button itself.
    EXPECT_FALSE(child<QPushButton>("btnBookListOut")->isVisibleTo(form.get()));
}

TEST_F(BookListScreen, MovesATargetAndKeepsTheLevelsAbove) {
    // The target is moved back at the end, but a test that stops halfway would leave the starting
    // rows swapped for the tests after it. Setting sort_no to the id restores their order.
    rows.onCleanup([] {
        exec(QStringLiteral(
                 "update book_item3 set sort_no = id where lib_id = '%1' and book_item1_id = 1 and book_item2_id = 1")
                 .arg(pstrLibCode));
    });
    open();
    clickCell("dbgBookItem3", 0, 0);
    EXPECT_FALSE(child<QPushButton>("btnBookItem3SortNoUp")->isEnabled());
    click("btnBookItem3SortNoDown");
    EXPECT_EQ(form->levelRows(3)[0].kindName, QStringLiteral("２年"));
    EXPECT_EQ(form->levelRows(3)[1].kindName, QStringLiteral("１年"));
    // The selection follows the moved target to row 1. That turns the up button on and lets the
    // second move act on the same target without another click.
    EXPECT_EQ(child<QTableWidget>("dbgBookItem3")->currentRow(), 1);
    EXPECT_TRUE(child<QPushButton>("btnBookItem3SortNoUp")->isEnabled());
    EXPECT_EQ(form->levelRows(1)[0].kindName, QStringLiteral("地域のおすすめ"));
    click("btnBookItem3SortNoUp");
    EXPECT_EQ(form->levelRows(3)[0].kindName, QStringLiteral("１年"));
}
