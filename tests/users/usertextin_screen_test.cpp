// The bulk import screen opened from the menu code and driven as staff use it: a file
// chosen in the file dialog, a cell corrected, rows struck out, the overwrite confirmed,
// the import, and the list kept when the screen is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QPalette>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/MsgBox.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"
#include "tests/users/XlsWriter.h"
#include "users/ExcelSheetSelect.h"
#include "users/FuncExcel.h"
#include "users/UserTextInData.h"
#include "users/Users.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Runs f on the next modal dialog once it is shown.
void textinOnModal(std::function<void(QWidget*)> f) {
    // The timer fires in the event loop of the dialog, which blocks the caller, so textinOnModal
    // has to be called before the click that opens it. f is captured by copy because it runs after
    // this function has returned.
    QTimer::singleShot(0, [f] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        f(w);
    });
}

// The tests drive the real screen through its widgets, found by object name, while recorder
// answers the message boxes and keeps them for inspection. What a test leaves in the work tables
// would come back when the screen is next opened, so the cleanup empties them.
class ImportScreen : public ::testing::Test {
protected:
    void SetUp() override {
        registerUsersScreens();
        rows.onCleanup([] {
            exec(QStringLiteral("delete from m_user where lib_id = '001' and id like '3100%'"));
            cpDeleteTmp(QStringLiteral("tmp_user_textin_grid"));
            cpDeleteTmp(QStringLiteral("tmp_user_textin_main"));
            cpUnregisterScreen(502);
        });
        // A copy in the temporary directory, because one test deletes the file to see what the
        // screen does without it.
        roster = dir.filePath(QStringLiteral("名簿.csv"));
        QFile::copy(sourceDir() + QStringLiteral("tests/users/data/roster-standard-cp932.csv"), roster);
        // Confirms whatever is asked: Yes where the box offers it, otherwise OK. Tests that need a
        // refusal replace this answer.
        recorder.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
        open();
    }
    // Destroys the screen while the recorder, the rows and the directory still exist.
    void TearDown() override { screen.reset(); }
    // May be called again within a test. The new screen is created before reset destroys the
    // former one, so a test that needs the former gone first resets screen itself. grid is fetched
    // anew because it belongs to the screen.
    void open() {
        screen.reset(cfCreateScreen(502, nullptr, QString()));
        ASSERT_NE(screen, nullptr);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        QTest::qWait(20);
        grid = child<QTableWidget>("sgData");
    }
    // A missing widget is reported by name, but the function still returns null, since a fatal
    // assertion is not possible in a function with a result.
    template <class T>
    T* child(const char* name) {
        T* w = screen->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // The cell is scrolled into view first, because a click outside the visible part would not
    // reach it. visualItemRect counts from the viewport, so the click goes there and not to the
    // table itself.
    void clickCell(int row, int col) {
        grid->scrollToItem(grid->item(row, col));
        const QRect r = grid->visualItemRect(grid->item(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
    QString count(const char* name) { return child<QLabel>(name)->text(); }
    // The mark the grid keeps for a cell: the tests see 1 for a value that is not valid, such as
    // «ｍ», and 2 for a number already in m_user.
    QString state(int row, int col) { return grid->item(row, col)->data(Qt::UserRole).toString(); }
    // Queues the handler, then clicks, as the click does not return until the dialog is closed. In
    // this class the name hides the support function that returns a file's bytes, which is
    // therefore called as test::readFile.
    void readFile(const QString& path) {
        textinOnModal([path](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            // fileNameEdit is the name field of Qt's own file dialog; a native dialog would have
            // no such child.
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // picked in the dialog's list: a name only set in the field loses to the file the
            // dialog has selected from the previous reading
            dlg->selectFile(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        click("btFilePath");
    }
    QTemporaryDir dir;
    QString roster;
    MsgRecorder recorder;
    TestRows rows;
    std::unique_ptr<QDialog> screen;
    QTableWidget* grid = nullptr;
};

}  // namespace

TEST_F(ImportScreen, ReadFixACellImportAndSeeTheUsers) {
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("利用者取込（一括）"));
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("0"));
    readFile(roster);
    EXPECT_EQ(child<QLineEdit>("edtFilePath")->text(), roster);
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("5"));
    EXPECT_EQ(count("lblDeleteCount"), QStringLiteral("1"));  // the header
    EXPECT_EQ(count("lblErrorCount"), QStringLiteral("1"));
    // The header counts among the five rows but is struck out on reading, so its button already
    // offers to bring it back.
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("復帰"));
    EXPECT_EQ(child<QComboBox>("cboItemSelector1")->currentText(), QStringLiteral("利用者番号"));
    // The fields begin at grid column 2, so field index 8, the sex, stands in column 10.
    EXPECT_EQ(state(4, 2 + 8), QStringLiteral("1"));  // «ｍ»

    // an import with the error row left is refused
    click("btIn");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00049"));
    EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where id like '3100%'")), QStringLiteral("0"));

    // Queued before the click on the cell, which opens the input dialog and waits for it.
    textinOnModal([](QWidget* w) {
        auto* box = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("修正画面"));
        EXPECT_EQ(box->labelText(), QStringLiteral("性別を入力してください。"));
        EXPECT_EQ(box->textValue(), QStringLiteral("ｍ"));
        auto* edit = box->findChild<QLineEdit*>();
        edit->selectAll();
        typeInto(edit, QStringLiteral("男"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    clickCell(4, 2 + 8);
    // The grid shows a field's text with a blank before it, so the expected text starts with one.
    EXPECT_EQ(grid->item(4, 2 + 8)->text(), QStringLiteral(" 男"));
    // The correction has the rows checked again without a new reading of the file.
    EXPECT_EQ(count("lblErrorCount"), QStringLiteral("0"));

    click("btIn");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00050"));
    // The corrected 男 is stored as 1, and this time 31000004 is registered with the others.
    EXPECT_EQ(str(QStringLiteral("select string_agg(id || ':' || user_name || ':' || sex, ',' order by id) from m_user "
                                 "where lib_id = '001' and id like '3100%'")),
              QStringLiteral("31000001:山田 太郎:1,31000002:佐藤 花子:2,31000003:鈴木:0,31000004:髙橋 一郎:1"));
    // the struck-out header is all that is left
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("1"));
    EXPECT_EQ(count("lblDeleteCount"), QStringLiteral("1"));
}

TEST_F(ImportScreen, AFileOfTheOtherEncodingReadsNothing) {
    // The click is aimed at the indicator near the left edge; the middle of a wide radio button
    // can lie outside the part that reacts.
    QTest::mouseClick(child<QRadioButton>("rbtTextUTF8"), Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_TRUE(child<QRadioButton>("rbtTextUTF8")->isChecked());
    readFile(roster);  // code page 932 bytes
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00402"));
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("0"));
    click("btIn");  // nothing to import: no box, nothing written
    // Still the code of the reading above, which shows that btIn opened no box of its own.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00402"));
    EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where id like '3100%'")), QStringLiteral("0"));
    // the same file read as Shift-JIS
    QTest::mouseClick(child<QRadioButton>("rbtTextSjis"), Qt::LeftButton, {}, QPoint(6, 6));
    readFile(roster);
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("5"));
}

// Each file the reader refuses: a box in Japanese without the path, no list, and the English
// reason with the path in the error log.
TEST_F(ImportScreen, RefusedFilesSayWhyInJapaneseAndLogTheReason) {
    // A good list comes first, so that the count of 0 after the first refused file shows that the
    // old rows were dropped.
    readFile(roster);
    ASSERT_EQ(count("lblAllCount"), QStringLiteral("5"));
    const qint64 cap = 16LL << 20;  // the text cap of archiveLimits() when the settings say nothing
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        bool utf8;
        const char* code;
        const char* box;
        const char* log;
    };
    // The binary case gives its length of 16 because its bytes include zeros, where a plain string
    // would end. The last case is one byte over the cap, 16777217, while its log text names the
    // cap itself, 16777216.
    const Case cases[] = {
        {"a binary file", "bin.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "E00401",
         "テキストファイルではありません", "not a text file"},
        {"code page 932 read as UTF-8", "sjis.csv", test::readFile(roster), true, "E00402",
         "UTF-8のテキストではありません", "not UTF-8 text"},
        {"UTF-8 read as code page 932", "utf8.csv", QStringLiteral("利用者番号,氏名\n31000001,髙橋 一郎\n").toUtf8(),
         false, "E00402", "SJISのテキストではありません", "not Shift-JIS text"},
        {"an empty file", "empty.csv", QByteArray(), false, "E00403", "データがありません", "no roster line"},
        {"blank lines only", "blank.csv", QByteArray("\r\n \r\n,,\r\n"), false, "E00403", "データがありません",
         "no roster line"},
        {"a file over the cap", "big.csv", QByteArray(int(cap + 1), 'a'), false, "E00404", "16MB以下",
         "larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.file));
        writeFile(path, c.bytes);
        child<QRadioButton>(c.utf8 ? "rbtTextUTF8" : "rbtTextSjis")->setChecked(true);
        const int logged = scalar(QStringLiteral("select count(*) from syserr_log")).toInt();
        // Neighbouring cases share a code, E00402 and then E00403, so the last code alone could be
        // that of the case before. The number of boxes must grow by exactly one.
        const size_t boxes = recorder.calls.size();
        readFile(path);
        ASSERT_EQ(recorder.calls.size(), boxes + 1)
            << recorder.lastCode().toStdString() << " " << child<QLineEdit>("edtFilePath")->text().toStdString();
        const MsgBoxCall& box = recorder.calls.back();
        EXPECT_EQ(box.kind + box.code, QLatin1String(c.code));
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.box))) << box.text.toStdString();
        EXPECT_FALSE(box.text.contains(dir.path()));
        EXPECT_FALSE(box.text.contains(QLatin1String(c.file)));
        // Two words of Latin letters in a row, the second in small letters: it matches «text file»
        // from an English reason but lets UTF-8, SJIS and 16MB stand in the Japanese text.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,} [a-z]{2,}"));
        EXPECT_FALSE(box.text.contains(english)) << box.text.toStdString();
        EXPECT_EQ(count("lblAllCount"), QStringLiteral("0"));  // a new file's reading starts afresh
        // the reason and the path in the error log
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from syserr_log")).toInt(), logged + 1);
        // The count above has shown that one line was added, so the newest one belongs to this
        // file.
        const QString naiyo =
            scalar(QStringLiteral("select naiyo from syserr_log order by syori_date desc limit 1")).toString();
        EXPECT_TRUE(naiyo.contains(path)) << naiyo.toStdString();
        EXPECT_TRUE(naiyo.contains(QLatin1String(c.log))) << naiyo.toStdString();
    }
}

// Every cell's text is drawn, whatever the desktop's palette: under a dark theme's palette
// (light text) the cells the grid paints light keep a dark text, and the other way round.
TEST_F(ImportScreen, EveryCellsTextIsDrawnUnderTheDesktopsPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark palette" : "light palette");
        // The optional holds a palette object only in the dark round and destroys it at the end of
        // that round. It is set before open so that the screen is built under it.
        std::optional<DarkPalette> palette;
        if (dark) palette.emplace();
        open();
        readFile(roster);
        ASSERT_EQ(count("lblAllCount"), QStringLiteral("5"));
        const int cells = forEachDrawnCell(grid, [&](int r, int c, int ink) {
            EXPECT_GE(ink, 3) << "row " << r << " column " << c << " " << grid->item(r, c)->text().toStdString();
        });
        // Guards the check inside the callback, which would pass unnoticed if no cell were
        // visited: five rows by six columns make at least 30.
        EXPECT_GE(cells, 5 * 6);  // the visible columns of every row
    }
}

TEST_F(ImportScreen, TheListSurvivesLeavingTheScreen) {
    readFile(roster);
    // Column 1 holds the button that strikes a row out; row 2 is the second user, after the
    // header.
    clickCell(2, 1);  // strike out 佐藤
    EXPECT_EQ(grid->item(2, 1)->text(), QStringLiteral("復帰"));
    EXPECT_EQ(count("lblDeleteCount"), QStringLiteral("2"));
    child<QCheckBox>("chkDigit")->setChecked(false);
    // Leaving by F12 is what the reopened screen below depends on: path, rows and strike-outs must
    // all come back.
    QTest::keyClick(screen.get(), Qt::Key_F12);
    EXPECT_FALSE(screen->isVisible());

    open();
    EXPECT_EQ(child<QLineEdit>("edtFilePath")->text(), roster);
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("5"));
    EXPECT_EQ(count("lblDeleteCount"), QStringLiteral("2"));
    EXPECT_EQ(count("lblErrorCount"), QStringLiteral("1"));
    EXPECT_EQ(grid->item(2, 1)->text(), QStringLiteral("復帰"));
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" 山田"));

    // a file that is gone: the path is cleared, the rows stay
    screen.reset();
    QFile::remove(roster);
    open();
    EXPECT_TRUE(child<QLineEdit>("edtFilePath")->text().isEmpty());
    // The rows come from the work tables and not from the file, so they do not depend on it.
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("5"));

    // clearing answered no keeps everything; yes empties the list
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    click("btnClear");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00180"));
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("5"));
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    click("btnClear");
    EXPECT_EQ(count("lblAllCount"), QStringLiteral("0"));
    // Clearing also empties the saved list, header included; otherwise the rows would return at
    // the next opening.
    EXPECT_EQ(
        str(QStringLiteral("select count(*) from tmp_user_textin_grid where client_key = '%1'").arg(cfGetClientKey())),
        QStringLiteral("0"));
}

TEST_F(ImportScreen, OverwriteNeedsTheConfirmationNumber) {
    UserRow u;
    u.id = QStringLiteral("31000001");
    rows.addUser(u);
    readFile(roster);
    EXPECT_EQ(state(1, 2), QStringLiteral("2"));
    // The taken number 31000001 and the «ｍ» of the last row.
    EXPECT_EQ(count("lblErrorCount"), QStringLiteral("2"));
    auto* over = child<QCheckBox>("chkOverWrite");
    auto* entry = child<QLineEdit>("edtOverWrite");
    struct Case {
        const char* name;
        bool right;
    };
    // The order matters: the wrong number leaves the option off, so the click of the second round
    // turns it on again.
    for (const Case c : {Case{"a wrong number turns the option off", false}, Case{"the right number", true}}) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(6, over->height() / 2));
        ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00046"));
        // The number to type appears only in the text of the box. Everything but digits is
        // removed, and the four that remain are the entry.
        const QString number = recorder.calls.back().text.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        ASSERT_EQ(number.size(), 4);
        EXPECT_TRUE(entry->isVisible());
        entry->setFocus();
        QTest::keyClicks(entry, c.right ? number : QStringLiteral("0000"));
        QTest::keyClick(entry, Qt::Key_Return);
        if (!c.right) {
            EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00047"));
            EXPECT_FALSE(over->isChecked());
            EXPECT_EQ(count("lblErrorCount"), QStringLiteral("2"));
        }
    }
    EXPECT_TRUE(over->isChecked());
    EXPECT_FALSE(entry->isVisible());
    // With overwriting allowed a taken number is no longer an error, so its entry in the legend
    // goes too.
    EXPECT_FALSE(child<QWidget>("pnlLegendTaken")->isVisible());
    EXPECT_EQ(count("lblErrorCount"), QStringLiteral("1"));  // only «ｍ» is left
}

TEST_F(ImportScreen, SelectorsFollowTheScrolledColumns) {
    readFile(roster);
    // The six boxes stand over the fields in view, and the first field is grid column 2.
    expectBoxesOverColumns(screen.get(), "cboItemSelector%1", 6, grid, 2);
    auto* bar = child<QScrollBar>("sbColumns");
    bar->setValue(3);  // fields 4 to 9 in view
    expectBoxesOverColumns(screen.get(), "cboItemSelector%1", 6, grid, 2);
    auto* first = child<QComboBox>("cboItemSelector1");
    EXPECT_EQ(first->currentText(), QStringLiteral("利用者名ヨミ(姓のみ)"));
    // Scrolling works by hiding columns: with the bar at 3, fields 1 to 3 are hidden and the first
    // box stands over field 4.
    EXPECT_TRUE(grid->isColumnHidden(2));
    // changing the selector changes the column it stands over: field 4 no longer a reading
    first->setCurrentIndex(0);
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit first->activated(0);
    bar->setValue(0);
    // Back at 0, field 4 lies under the fourth box and is still empty: the assignment belongs to
    // the field and not to the box. Field 5 keeps its own.
    EXPECT_EQ(child<QComboBox>("cboItemSelector4")->currentText(), QString());
    EXPECT_EQ(child<QComboBox>("cboItemSelector5")->currentText(), QStringLiteral("利用者名ヨミ(名のみ)"));
    bar->setValue(3);
    first->setCurrentIndex(riGrade);
    emit first->activated(riGrade);  // a second grade column: a conflict
    EXPECT_TRUE(first->styleSheet().contains(QStringLiteral("FFC0C0")));
}

TEST(ExcelSheetDialog, ListsTheSheetsAndGivesTheChoice) {
    QTemporaryDir dir;
    using C = std::variant<std::monostate, QString, double>;
    const QString path = writeFile(dir.filePath(QStringLiteral("two.xls")),
                                   XlsWriter::workbook({{QStringLiteral("一組"), {{C{QStringLiteral("a")}}}},
                                                        {QStringLiteral("二組"), {{C{QStringLiteral("b")}}}}}));
    TExcelBook book;
    ASSERT_TRUE(book.open(path));
    struct Case {
        const char* name;
        bool choose;
        // The result counts sheets from 1, so the second sheet is 2 and 0 is left for a cancelled
        // dialog.
        int want;
    };
    for (const Case c : {Case{"the second sheet chosen", true, 2}, Case{"cancelled", false, 0}}) {
        SCOPED_TRACE(c.name);
        textinOnModal([c](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("エクセルシート選択"));
            auto* list = w->findChild<QListWidget*>(QStringLiteral("lstExSheetSelect"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->currentRow(), 0);
            // Row 1 is selected in both cases, so the 0 after btCancel shows that the selection is
            // dropped and not returned.
            list->setCurrentRow(1);
            QTest::mouseClick(w->findChild<QPushButton*>(QLatin1String(c.choose ? "btExec" : "btCancel")),
                              Qt::LeftButton);
        });
        EXPECT_EQ(cfChooseExcelSheet(nullptr, book), c.want);
    }
}
