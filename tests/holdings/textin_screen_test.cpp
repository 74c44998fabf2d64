// The import screen as the menu opens it: a supplier's file chosen and read, a cell corrected,
// all rows registered and a title then found by the detailed search; the bulk change, the
// clear question and the settings kept.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "holdings/BookTextIn.h"
#include "holdings/BookTextInReplUp.h"
#include "holdings/Holdings.h"
#include "search/BookFindList.h"
#include "search/Search.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/holdings/TextInTest.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Registers the holdings and search screens for the life of one test, so that cfCreateScreen can
// make them by code. The destructor takes them out again, and the next test registers them afresh.
struct Screens {
    Screens() {
        registerHoldingsScreens();
        registerSearchScreens();
    }
    ~Screens() {
        // Of these codes the tests open 302, the import screen, and 308, the detailed search.
        for (int c : {302, 102, 308}) cpUnregisterScreen(c);
    }
};

// Sets pintDispMenu to 3 for one test. The global is saved by the initializer of old, which runs
// before the constructor body overwrites it; the destructor puts it back, also when an ASSERT
// leaves the test early.
struct StaffMenu {
    int old = pintDispMenu;
    StaffMenu() { pintDispMenu = 3; }
    ~StaffMenu() { pintDispMenu = old; }
};

// Finds a child widget by object name. A missing child is recorded as a failure with its name, but
// the function still returns the null pointer, as EXPECT_NE does not stop the test.
template <class T = QWidget>
T* textinChild(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// The screen made by its navigation code and run modally; fn drives it from inside.
void runScreen(int code, const std::function<void(QDialog*)>& fn) {
    // The unique_ptr owns the screen, which has no parent, and deletes it when runScreen returns.
    std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, QString()));
    // ASSERT leaves only this function: the calling test goes on with its next statement.
    ASSERT_NE(screen, nullptr);
    // Must be set up before exec(), which blocks until the dialog closes; fn therefore runs inside
    // exec().
    whenModal<QDialog>(
        [&](QDialog* s) {
            // Keyboard focus takes effect in the active window, and fn relies on setFocus and
            // typed keys.
            QApplication::setActiveWindow(s);
            fn(s);
            // fn may have closed the screen itself, so F12 is sent only while it is still open.
            // exec() cannot return before the screen is closed.
            if (s->isVisible()) pressKey(s, Qt::Key_F12);
        },
        "screen");
    // Whatever a test checks after runScreen is seen with the screen already closed.
    screen->exec();
}

// 参照読込 pressed and the file chosen in the file dialog.
void chooseFile(QDialog* s, const char* button, const QString& path) {
    // The handler has to be waiting before the click, since the click does not return until the
    // modal file dialog is done.
    whenModal<QFileDialog>([path](QFileDialog* d) { chooseInFileDialog(d, path); }, "file dialog");
    QTest::mouseClick(textinChild<QPushButton>(s, QString::fromLatin1(button)), Qt::LeftButton);
}

// A delivery of n copies in code page 932; line 7 has a month 13.
QString writeDelivery(const QTemporaryDir& dir, int n) {
    QByteArray bytes;
    for (int i = 1; i <= n; ++i) {
        // Each line has 35 fields, so 34 tabs; the fields not set below stay empty.
        QStringList f(35);
        f[0] = i == 7 ? QStringLiteral("2024/13/01") : QStringLiteral("2024/04/01");
        // Accession numbers run from 71000001 to 71000000 + n. The prefix 71 is what the cleanup
        // and the final count go by.
        f[2] = QString::number(71000000 + i);
        // One title differs from all the others, so that a search for a word of it can have a
        // single hit. The rest are numbered with three digits, such as 001 for the first.
        f[3] = i == 150 ? QStringLiteral("めずらしいかぶとむし")
                        : QStringLiteral("取込試験の本%1").arg(i, 3, 10, QLatin1Char('0'));
        f[9] = QStringLiteral("486");
        f[13] = QStringLiteral("やまだ　はなこ");
        f[17] = QStringLiteral("図書室");
        f[18] = QStringLiteral("書店");
        f[19] = QStringLiteral("公費");
        f[21] = QStringLiteral("1500");
        // The line is joined first and converted as a whole, then ended with CR LF.
        bytes += cfToSysCodePage(f.join(QLatin1Char('\t'))) + "\r\n";
    }
    return writeFile(dir.filePath(QStringLiteral("nouhin.txt")), bytes);
}

}  // namespace

TEST(BookTextInScreen, ReadCorrectRegisterAndFind) {
    Screens screens;
    StaffMenu staff;
    MsgRecorder boxes;
    EmptyTextIn empty;
    TestRows rows;
    // The registration writes to book_local, so the cleanup is handed over before the screen runs.
    rows.onCleanup([] { removeRegistered(QStringLiteral("71")); });
    QTemporaryDir dir;
    const QString path = writeDelivery(dir, 200);

    runScreen(302, [&](QDialog* s) {
        EXPECT_EQ(s->windowTitle(), QStringLiteral("蔵書テキスト取込"));
        // The tab is chosen explicitly because the screen keeps the last one in its settings. Tab
        // 0 uses btFilePath; tab 1 has its own controls, with names ending in N.
        textinChild<QTabWidget>(s, QStringLiteral("pctMain"))->setCurrentIndex(0);
        chooseFile(s, "btFilePath", path);
        EXPECT_EQ(textinChild<QLineEdit>(s, QStringLiteral("edtFilePath"))->text(), path);
        // The line with the error is counted among the 200 as well; it is loaded and marked, not
        // dropped.
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblAllCount"))->text(), QStringLiteral("200"));
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblErrorCount"))->text(), QStringLiteral("1"));
        auto* fix = textinChild<QTableWidget>(s, QStringLiteral("DBFix"));
        auto* grid = textinChild<QTableWidget>(s, QStringLiteral("DBGrid"));
        // The error is marked in both tables: in the first column of DBFix and on the faulty cell
        // itself in DBGrid, whose column 3 is the date of receipt.
        EXPECT_EQ(fix->item(6, 0)->background().color(), QColor(255, 0, 0));
        EXPECT_EQ(grid->item(6, 3)->background().color(), QColor(255, 0, 0));
        EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), QStringLiteral("受入日付"));

        // エラー goes to the row with the error.
        fix->setCurrentCell(0, 3);
        // The current row was just set to 0, so arriving at row 6 can only come from this button.
        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnErrorSearch")), Qt::LeftButton);
        EXPECT_EQ(fix->currentRow(), 6);

        // The librarian types the right date over the cell.
        grid->setFocus();
        grid->setCurrentCell(6, 3);
        // visualItemRect gives viewport coordinates, which is why the mouse events go to the
        // viewport and not to the table.
        const QRect cell = grid->visualItemRect(grid->item(6, 3));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        // The cell editor exists only while the cell is being edited, as a child of the viewport.
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        // Leaves only the lambda; runScreen then still closes the screen.
        ASSERT_NE(editor, nullptr);
        // With the old text selected, typing replaces 2024/13/01 instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("2024/05/01"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Read from the work table, to show that the correction was stored there and not just
        // displayed; the registration comes after it.
        EXPECT_EQ(scalar(QStringLiteral("select rece_date from tmp_book_textin where accn = '71000007'")).toString(),
                  QStringLiteral("2024/05/01"));

        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnTorikomiAll")), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00178"));
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblAllCount"))->text(), QStringLiteral("0"));
        EXPECT_EQ(fix->rowCount(), 0);
    });
    // All 200 include the corrected row: had it been left out, the count would be 199.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_local where accn like '71%'")).toInt(), 200);
    // to_char fixes the format, so the comparison does not hang on how the database renders a
    // date.
    EXPECT_EQ(scalar(QStringLiteral("select to_char(rece_date, 'YYYY/MM/DD') from book_local where accn = '71000007'"))
                  .toString(),
              QStringLiteral("2024/05/01"));

    // The detailed search finds the registered title by a word of it.
    QStringList found;
    runScreen(308, [&](QDialog* s) {
        // Home goes to the first entry whatever was selected before, and Down then moves to the
        // second.
        auto* item = textinChild<QComboBox>(s, QStringLiteral("cmbFindKoumoku1"));
        item->setFocus();
        pressKey(item, Qt::Key_Home);
        pressKey(item, Qt::Key_Down);  // 書名
        auto* word = textinChild<QLineEdit>(s, QStringLiteral("editFindKoumoku1"));
        word->setFocus();
        // Typed in katakana while the title is in hiragana, so the hit also shows that the search
        // treats the two scripts alike.
        typeText(word, QStringLiteral("カブトムシ"));
        whenModal<TfBookFindList>(
            [&](TfBookFindList* l) {
                for (const TBookFindRow& r : l->rows()) found << r.title1;
                // The result list is modal: until it closes, the click on the find button does not
                // return.
                pressKey(l, Qt::Key_F12);
            },
            "result list");
        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnKoumokuFind")), Qt::LeftButton);
    });
    // The whole list is compared, so a further hit among the other 199 titles would fail too.
    EXPECT_EQ(found, QStringList{QStringLiteral("めずらしいかぶとむし")});
}

TEST(BookTextInScreen, BulkChangeClearAndSettings) {
    Screens screens;
    MsgRecorder boxes;
    EmptyTextIn empty;
    // Starts from empty settings, as the next check is about a default value.
    writeIni(QString());
    runScreen(302, [&](QDialog* s) {
        textinChild<QTabWidget>(s, QStringLiteral("pctMain"))->setCurrentIndex(1);
        EXPECT_TRUE(textinChild<QCheckBox>(s, QStringLiteral("chkPossessN"))->isChecked()) << "on by default";
        chooseFile(s, "btFilePathN", textInData(QStringLiteral("directives.txt")));
        // The header switched the option off.
        EXPECT_FALSE(textinChild<QCheckBox>(s, QStringLiteral("chkPossessN"))->isChecked());
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblAllCount"))->text(), QStringLiteral("3"));

        // Armed before btnReplUp is clicked, because the bulk change dialog is modal and is worked
        // from inside that click.
        whenModal<TfBookTextInReplUp>(
            [](TfBookTextInReplUp* d) {
                d->findChild<QRadioButton*>(QStringLiteral("RadioGroup1_2"))->click();
                EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("edtItemName"))->text(), QStringLiteral("財源名"));
                auto* box = d->findChild<QComboBox*>(QStringLiteral("cboSelect"));
                // Index 1 is picked next, so the box needs at least two entries.
                ASSERT_GT(box->count(), 1);
                box->setCurrentIndex(1);  // 寄贈
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnExec")), Qt::LeftButton);
            },
            "bulk change");
        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnReplUp")), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00172"));
        for (const TTextInRow& r : cfLoadTextInRows()) EXPECT_EQ(r[QStringLiteral("estimate")], QStringLiteral("寄贈"));

        // No keeps the list; the question closed without an answer empties it, and so does Yes.
        boxes.answer = [](const MsgBoxCall&) { return mrNo; };
        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnClear")), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00180"));
        EXPECT_EQ(cfLoadTextInRows().size(), 3);
        // Each pass empties the list and then reads the file again, so the next pass, and the
        // check after the loop, start with three rows.
        for (const int closed : {mrNone, mrCancel}) {
            SCOPED_TRACE(closed);
            boxes.answer = [closed](const MsgBoxCall&) { return closed; };
            QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnClear")), Qt::LeftButton);
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00180"));
            EXPECT_TRUE(cfLoadTextInRows().isEmpty());
            // Back to the recorder's own answer, so that reading the file again is not met with
            // the closing value under test.
            boxes.answer = nullptr;
            chooseFile(s, "btFilePathN", textInData(QStringLiteral("directives.txt")));
            ASSERT_EQ(cfLoadTextInRows().size(), 3);
        }
        boxes.answer = nullptr;
        QTest::mouseClick(textinChild<QPushButton>(s, QStringLiteral("btnClear")), Qt::LeftButton);
        EXPECT_TRUE(cfLoadTextInRows().isEmpty());
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblAllCount"))->text(), QStringLiteral("0"));
    });
    // Read once the screen has closed. pctMain holds the tab index 1, and chkPossessN is 0
    // although the file's header switched it off and not a click.
    EXPECT_EQ(cfIni_WR(QStringLiteral("BookTextIn"), QStringLiteral("pctMain"), QString(), 1), QStringLiteral("1"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("BookTextIn"), QStringLiteral("chkPossessN"), QString(), 1), QStringLiteral("0"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("BookTextIn"), QStringLiteral("chkReceptN"), QString(), 1), QStringLiteral("1"));
}

TEST(BookTextInScreen, WrongKindIsRefusedAndTheRowsStay) {
    Screens screens;
    MsgRecorder boxes;
    EmptyTextIn empty;
    writeIni(QString());
    runScreen(302, [&](QDialog* s) {
        textinChild<QTabWidget>(s, QStringLiteral("pctMain"))->setCurrentIndex(1);
        // The kind is kept per workstation: an earlier run may have left 不明本のみ.
        textinChild<QComboBox>(s, QStringLiteral("cmbDataTypeN"))->setCurrentIndex(0);
        // Loads three rows first, so that there is something the refused files could have wiped
        // out.
        chooseFile(s, "btFilePathN", textInData(QStringLiteral("directives.txt")));
        chooseFile(s, "btFilePathN", textInData(QStringLiteral("kind-missing.txt")));
        ASSERT_FALSE(boxes.calls.empty());
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル種別が違います。"));
        EXPECT_EQ(cfLoadTextInRows().size(), 3);
        // A file that cannot be read is named as such and the rows stay.
        qobject_cast<TfBookTextIn*>(s)->pReadFile(QStringLiteral("/nonexistent/nouhin.txt"));
        // pReadFile was called directly here, without the file dialog, so that a path that does
        // not exist could be passed.
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00033"));
        EXPECT_EQ(cfLoadTextInRows().size(), 3);
        // A binary file is refused in Japanese, without its path, and the rows stay.
        QTemporaryDir dir;
        // The length 11 is given explicitly because the data contains zero bytes; taken as a C
        // string it would end after eight.
        const QString binary =
            writeFile(dir.filePath(QStringLiteral("nouhin.txt")), QByteArray("\x89PNG\r\n\x1a\n\0\0\xff", 11));
        qobject_cast<TfBookTextIn*>(s)->pReadFile(binary);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00615"));
        EXPECT_FALSE(boxes.calls.back().text.contains(dir.path()));
        EXPECT_EQ(cfLoadTextInRows().size(), 3);
        // Chosen as 不明本のみ the same file reads: its header rows first, the first one grey.
        textinChild<QComboBox>(s, QStringLiteral("cmbDataTypeN"))->setCurrentIndex(1);
        chooseFile(s, "btFilePathN", textInData(QStringLiteral("kind-missing.txt")));
        // The count is 3 and not 6: the file read now replaces the three rows kept so far.
        EXPECT_EQ(textinChild<QLabel>(s, QStringLiteral("lblAllCount"))->text(), QStringLiteral("3"));
        EXPECT_EQ(textinChild<QTableWidget>(s, QStringLiteral("DBFix"))->item(0, 3)->text(), QStringLiteral(";不明"));
        EXPECT_EQ(textinChild<QTableWidget>(s, QStringLiteral("DBFix"))->item(0, 0)->background().color(),
                  QColor(128, 128, 128));
    });
}

TEST(BookTextInScreen, OneRowOfAMissingListRegistersAsMissing) {
    Screens screens;
    MsgRecorder boxes;
    EmptyTextIn empty;
    TestRows rows;
    // Registered before the screen runs, as the test adds this accession number to book_local.
    rows.onCleanup([] { removeRegistered(QStringLiteral("10000015")); });
    writeIni(QString());
    runScreen(302, [&](QDialog* s) {
        textinChild<QTabWidget>(s, QStringLiteral("pctMain"))->setCurrentIndex(1);
        textinChild<QComboBox>(s, QStringLiteral("cmbDataTypeN"))->setCurrentIndex(1);
        chooseFile(s, "btFilePathN", textInData(QStringLiteral("kind-missing.txt")));
        auto* fix = textinChild<QTableWidget>(s, QStringLiteral("DBFix"));
        ASSERT_EQ(fix->rowCount(), 3);
        // Clicks the middle of column 1 in the given row, the cell that takes over a single row.
        // The position is worked out anew for each call.
        auto clickTake = [fix](int row) {
            QTest::mouseClick(fix->viewport(), Qt::LeftButton, {}, fix->visualItemRect(fix->item(row, 1)).center());
        };
        // The grey marker row does nothing.
        const size_t before = boxes.calls.size();
        // The number of message boxes is compared, so a question asked for the marker row would be
        // noticed.
        clickTake(0);
        EXPECT_EQ(boxes.calls.size(), before);
        clickTake(2);
        ASSERT_FALSE(boxes.calls.empty());
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("不明として取り込みます。よろしいですか？"));
        // Only the row taken leaves the list: three rows become two.
        EXPECT_EQ(fix->rowCount(), 2);
    });
    // The copy is registered with unknown_flg set to 1, which is what the import as missing adds.
    EXPECT_EQ(
        scalar(QStringLiteral("select unknown_flg from book_local where lib_id = '001' and accn = '10000015'")).toInt(),
        1);
    // The title is in book and the accession number in book_local, so the join also shows that the
    // two records are linked by book_id.
    EXPECT_EQ(scalar(QStringLiteral("select title1 from book b join book_local l on l.book_id = b.book_id"
                                    " where l.accn = '10000015'"))
                  .toString(),
              QStringLiteral("不明の本"));
}
