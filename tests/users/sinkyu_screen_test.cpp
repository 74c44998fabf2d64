// The promotion wizard opened from its menu code and walked as a librarian walks it: a small
// school promoted by roster, its leavers taken out and its first-years imported; one class
// by barcode; the wizard closed and resumed; the questions asked before a list is lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "shell/Navigation.h"
#include "tests/search/SearchTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "users/Sinkyu.h"
#include "users/SinkyuData.h"
#include "users/SinkyuDialogs.h"
#include "users/Users.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Gives yyyy-MM-dd, which fits the SQL date literals built below and can be compared with the text
// PostgreSQL returns for up_date.
QString isoDay(const QDate& d) { return d.toString(Qt::ISODate); }

// The demo school's pupils carry ids "6310" + grade digit + class digit + number.
class Wizard : public ::testing::Test {
protected:
    // Order matters. cleanup() runs first, so rows left by an aborted run cannot clash with the
    // new ones. It also sets the demo pupils back to 2026-04-01, so the update that moves them to
    // newYear has to come after it. The same cleanup is then handed to rows to be run again.
    void SetUp() override {
        registerUsersScreens();
        today = QDate::currentDate();
        // Both dates are derived from today, so the expectations move with the calendar. A pupil
        // whose up_date is oldYear still waits to be placed; one with newYear counts as placed
        // already.
        newYear = isoDay(cfSinkyuNewYearDate(today));
        oldYear = isoDay(cfSinkyuOldYearDate(today));
        cleanup();
        rows.onCleanup([] { cleanup(); });
        // The demo school's pupils stand placed in the new year, so only the test's pupils leave.
        exec(QStringLiteral("update m_user set up_date = date '%1' where lib_id = '001' and id like '2026000%'")
                 .arg(newYear));
        // Says Yes where the box offers it and OK otherwise, so questions are accepted and notices
        // dismissed without stopping the test. Tests that need a refusal put their own function
        // here.
        recorder.answer = [](const MsgBoxCall& c) { return (c.buttons & mbYes) ? mrYes : mrOk; };
    }
    // The screen is closed and destroyed while the recorder still exists, so a message box raised
    // by closing is answered rather than left waiting for a user.
    void TearDown() override {
        if (screen) screen->close();
        screen.reset();
    }
    // Static, so the captureless lambda given to rows can call it. History and loans, which refer
    // to a pupil by user_id, go before the pupil. The demo pupils are not deleted but get their
    // fixed date back. Test pupils are found by the prefix 6310, so a new test must stay within
    // it.
    static void cleanup() {
        exec("update m_user set up_date = date '2026-04-01' where lib_id = '001' and id like '2026000%'");
        exec("delete from m_user_history where lib_id = '001' and user_id like '6310%'");
        exec("delete from rental where lib_id = '001' and user_id like '6310%'");
        exec("delete from m_user where lib_id = '001' and id like '6310%'");
        exec("delete from promotion_filedata where lib_id = '001'");
        exec("delete from promotion_file where lib_id = '001'");
        exec("delete from promotion where lib_id = '001'");
        // Clears the promotion entries of the operation log too; the barcode test counts its own
        // entries and would otherwise add up those of earlier runs.
        exec("delete from operation_log where naiyo like '進級処理%'");
    }
    // A pupil not yet placed in the new year.
    QString pupil(const QString& id, const QString& grade, const QString& cls, int attend, const QString& name) {
        UserRow u;
        u.id = id;
        u.grade = grade;
        u.classId = cls;
        u.attendNo = attend;
        u.name = name;
        rows.addUser(u);
        // The year is set by a separate update after the insert. A call with "009", "1", 1 then
        // reads back through user() as 009|1|1|oldYear|1, the form the tests use for a pupil
        // nothing has happened to.
        exec(QStringLiteral("update m_user set up_date = date '%1' where lib_id = '001' and id = '%2'")
                 .arg(oldYear, id));
        return id;
    }
    // Can be called again within a test to reopen the wizard. The new screen is built before
    // reset() destroys the previous one, so close the old one first, as the tests do with EndImage
    // or BackImage.
    void open() {
        screen.reset(cfCreateScreen(504, nullptr, QString()));
        ASSERT_NE(screen, nullptr);
        screen->show();
        // Keyboard focus moves only inside the active window, and the tests type into fields. The
        // short wait lets the show and layout events run before positions are used for clicks.
        QApplication::setActiveWindow(screen.get());
        QTest::qWait(30);
    }
    template <class T>
    T* child(const char* name) {
        // Finds a widget by its object name anywhere below the screen, so the names in the tests
        // must match those the wizard sets. The EXPECT prints the name that was not found.
        T* w = screen->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) {
        auto* b = child<QPushButton>(name);
        // A click on a disabled button would simply do nothing and the test would fail much later.
        // A failed ASSERT leaves only this helper, not the test, which is why the tests check
        // page() after moving on.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The current step is told by the object name of the stacked widget's visible page, for
    // example pnlSinkyu3 for the leavers.
    QString page() { return child<QStackedWidget>("")->currentWidget()->objectName(); }
    QString title() { return child<QLabel>("lblTitle")->text(); }
    void clickCell(const char* gridName, int row, int col) {
        auto* grid = child<QTableWidget>(gridName);
        // visualItemRect is in viewport coordinates, so the row has to be scrolled into view first
        // or the centre would lie outside the visible area. The click goes to the viewport because
        // that is the widget which receives a table's mouse events.
        grid->scrollToItem(grid->item(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, col)).center());
    }
    // Writes into the test's temporary folder. The bytes are UTF-8, so a test has to choose the
    // UTF-8 button before reading the file. The file is flushed and closed when f goes out of
    // scope, before the path reaches the caller.
    QString writeFile(const QString& name, const QString& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return path;
    }
    void chooseFile(const char* button, const QString& path) {
        // The handler must be set up before the click: the click does not return until the modal
        // file dialog has closed, so nothing after it could operate the dialog.
        whenModal<QFileDialog>([path](QFileDialog* d) { chooseInFileDialog(d, path); }, "open dialog");
        click(button);
    }
    std::vector<QString> codes() const {
        std::vector<QString> out;
        for (const auto& c : recorder.calls) out.push_back(c.kind + c.code);
        return out;
    }
    // Adds the row counts of the three work tables. Counts cannot be negative, so 0 proves each of
    // them empty.
    int workRows() {
        return num(
            "select (select count(*) from promotion where lib_id = '001') + (select count(*) from promotion_file "
            "where lib_id = '001') + (select count(*) from promotion_filedata where lib_id = '001')");
    }
    // Reads a pupil as grade|class|number|up_date|valid_flg. concat_ws skips nulls, so the number
    // is coalesced to an empty text to keep its place: 010|2||date|1 is a pupil of class 2 without
    // a number.
    QString user(const QString& id) {
        return str(
            QStringLiteral(
                "select concat_ws('|', grade_id, class_id, coalesce(attend_no::text, ''), up_date, valid_flg) from m_user "
                "where lib_id = '001' and id = '%1'")
                .arg(id));
    }
    // Here the date comes first, unlike user(). string_agg over no rows gives null, which coalesce
    // turns into an empty text, so a pupil without history compares equal to QString(). Several
    // rows would be joined by commas in no fixed order; the tests expect one at most.
    QString history(const QString& id) {
        return str(QStringLiteral(
                       "select coalesce(string_agg(concat_ws('|', up_date, grade_id, class_id, attend_no), ','), '') "
                       "from m_user_history where lib_id = '001' and user_id = '%1'")
                       .arg(id));
    }

    // Taken once in SetUp, so the school-year dates and the expected return date of a loan rest on
    // the same day throughout a test.
    QDate today;
    QString newYear, oldYear;
    QTemporaryDir dir;
    MsgRecorder recorder;
    TestRows rows;
    // Declared last and therefore destroyed first, while the recorder, the rows and the temporary
    // folder still exist.
    std::unique_ptr<QDialog> screen;
};

}  // namespace

// The roster will name the two pupils of 009 and the two of 010. The three of 011 are left out of
// it, and that makes them the candidates on the leavers page. In the grade ids used here 1年 is
// 006, 4年 is 009, 5年 is 010 and 6年 is 011.
TEST_F(Wizard, ASchoolYearByRosterWithLeaversAndFirstYears) {
    pupil("63104101", "009", "1", 1, "四年　一郎");
    pupil("63104102", "009", "1", 2, "四年　二郎");
    pupil("63105101", "010", "1", 1, "五年　一郎");
    pupil("63105102", "010", "1", 2, "五年　二郎");
    // This pupil gets an open loan below; the other leaver, 63106102, has none. One leaver with a
    // book is enough to bring up the books dialog when both leave together.
    const QString lender = pupil("63106101", "011", "1", 1, "六年　一郎");
    pupil("63106102", "011", "1", 2, "六年　二郎");
    const QString stays = pupil("63106103", "011", "1", 3, "六年　三郎");  // kept back in 6年 by hand
    const QString lent = rows.addCopy();
    rows.addLoan({lent, lender});

    open();
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu1"));
    click("NextImage1");  // no method chosen yet
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00023"));
    // The code alone would not show whether the right words were filled in, so the whole text is
    // compared with the one cfGetMsg builds from the same message and phrase.
    EXPECT_EQ(recorder.calls.back().text, cfGetMsg("I", "00023", QStringLiteral("「進級処理の方法」")));
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu1"));
    // a click on the method's panel text chooses it
    auto* fileText = child<QWidget>("pnlInputType_File")->findChildren<QLabel*>().first();
    QTest::mouseClick(fileText, Qt::LeftButton);
    EXPECT_TRUE(child<QRadioButton>("rbtInputType_File")->isChecked());
    click("NextImage1");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
    EXPECT_EQ(title(), QStringLiteral("進級処理（名簿ファイル読込）"));
    // the legend's coloured words and swatches keep their blanks, as they are shown
    QStringList legend;
    // HTML collapses runs of ordinary blanks, so the label's source text cannot show what the user
    // sees. QTextDocument lays it out and toPlainText() returns the result, with no-break spaces
    // given back as ordinary ones. Labels not set to rich text are left out.
    for (QLabel* l : child<QWidget>("pnlSinkyu2_1")->findChildren<QLabel*>()) {
        QTextDocument shown;
        shown.setHtml(l->text());
        if (l->textFormat() == Qt::RichText) legend << shown.toPlainText();
    }
    for (const char* run : {"状態欄に　同名有　 　不一致　 が", "背景に 　　　　　色が表示されたら、データ",
                            "背景に 　　　　　色が表示されたら、特殊"})
        EXPECT_EQ(legend.filter(QString::fromUtf8(run)).size(), 1) << run;

    // the new classes: 4年 into 5年, 5年 into 6年, and a pupil who moved in
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    // Four lines name known pupils, the fifth an id that does not exist. The names have an ASCII
    // blank where the stored ones have a full-width one, and the four rows are still accepted as
    // matching.
    chooseFile("btFileInRead",
               writeFile(QStringLiteral("新クラス.csv"), QStringLiteral("利用者番号,氏名,学年,組,出席番号\n"
                                                                        "63104101,四年 一郎,5年,2,1\n"
                                                                        "63104102,四年 二郎,5年,1,3\n"
                                                                        "63105101,五年 一郎,6年,1,1\n"
                                                                        "63105102,五年 二郎,6年,2,2\n"
                                                                        "63105199,転入 花子,5年,1,4\n")));
    // Counts lines of the file, not pupils: one header and five pupils make 6. The header is
    // struck out on reading, so it also appears in the deleted count.
    EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("6"));
    EXPECT_EQ(child<QLabel>("lblFileInDeleteCount")->text(), QStringLiteral("1"));  // the header
    EXPECT_EQ(child<QLabel>("lblFileInUnKnown")->text(), QStringLiteral("1"));
    auto* grid = child<QTableWidget>("stgFileIn");
    expectBoxesOverColumns(screen.get(), "cboFileInItem%1", 6, grid, 4);
    EXPECT_EQ(grid->item(1, 2)->text(), QString());
    EXPECT_EQ(grid->item(5, 2)->text(), QStringLiteral("不一致"));
    EXPECT_FALSE(child<QPushButton>("NextImage2_1")->isVisible());  // next is blocked while the list holds rows
    EXPECT_TRUE(child<QPushButton>("NextImage2_1B")->isVisible());
    click("btFileInExec");  // the unknown row is refused
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00131"));
    // 63104101 matched without trouble and is still in its old place: one unknown row holds back
    // the whole list, not just itself.
    EXPECT_EQ(user("63104101"), QStringLiteral("009|1|1|%1|1").arg(oldYear));

    // the unknown row becomes a new pupil with the id typed in the choice dialog
    whenModal<TfSinkyu_SelectUser>(
        [](TfSinkyu_SelectUser* d) {
            // Runs while the click on the status cell below is still waiting for the dialog. No
            // pupil has this id, so accepting it marks the row 転入生; choosing an existing pupil
            // gives 選択済, as the test that links a row by hand shows.
            d->edtUserId->setText(QStringLiteral("63105199"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btSelectUser")), Qt::LeftButton);
        },
        "choice dialog");
    clickCell("stgFileIn", 5, 2);
    EXPECT_EQ(grid->item(5, 2)->text(), QStringLiteral("転入生"));
    EXPECT_EQ(child<QLabel>("lblFileInUnKnown")->text(), QStringLiteral("0"));
    click("btFileInExec");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00050"));
    EXPECT_EQ(user("63104101"), QStringLiteral("010|2|1|%1|1").arg(newYear));
    EXPECT_EQ(user("63104102"), QStringLiteral("010|1|3|%1|1").arg(newYear));
    EXPECT_EQ(user("63105102"), QStringLiteral("011|2|2|%1|1").arg(newYear));
    EXPECT_EQ(user("63105199"), QStringLiteral("010|1|4|%1|1").arg(newYear));
    EXPECT_EQ(str("select user_name from m_user where id = '63105199'"), QStringLiteral("転入 花子"));
    EXPECT_EQ(history("63104101"), QStringLiteral("%1|009|1|1").arg(oldYear));
    // A pupil created from the roster has no earlier place, so no history row is written.
    EXPECT_EQ(history("63105199"), QString());
    // the struck-out header is what is left; it is cleared before going on
    EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("1"));
    click("btFileInClear");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00180"));
    EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("0"));
    click("NextImage2_1");

    // the leavers: the last grade, one kept back by a click on the id
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu3"));
    auto* leavers = child<QTableWidget>("dbgKakunin");
    // The three pupils of 011 missing from the roster. The count holds only because SetUp moved
    // the demo pupils to the new year; those still in the old year would be listed here too.
    ASSERT_EQ(leavers->rowCount(), 3);
    EXPECT_EQ(leavers->item(0, 1)->text(), QStringLiteral("転出"));
    EXPECT_EQ(leavers->item(2, 2)->text(), stays);
    EXPECT_FALSE(child<QPushButton>("NextImage3")->isVisible());
    // In this list column 2 holds the id and a click on it keeps the pupil in the grade, while
    // column 1 is the 転出 cell that lets the pupil leave. Rows count from 0, without a title row.
    clickCell("dbgKakunin", 2, 2);
    // The question is the last call but one, because the notice that the record was updated
    // follows it.
    EXPECT_EQ(
        recorder.calls[recorder.calls.size() - 2].text,
        stays + QStringLiteral(" 六年　三郎は %1年 4月より ６年 １組となります。\nよろしいですか？").arg(today.year()));
    EXPECT_EQ(recorder.calls.back().text, QStringLiteral("更新しました。"));
    // Grade, class and number stay as they were; only up_date moves to the new year, and that is
    // what takes the pupil off the list.
    EXPECT_EQ(user(stays), QStringLiteral("011|1|3|%1|1").arg(newYear));
    ASSERT_EQ(leavers->rowCount(), 2);

    // everybody left: the books dialog asks how the open loan ends
    whenModal<TfSinkyu_Tensyutu>(
        [](TfSinkyu_Tensyutu* d) {
            // The dialog opens with the unknown choice set, so the test has to choose return
            // itself. Its list holds one loan, since only one of the two leavers has a book out.
            EXPECT_TRUE(d->rbtUnknown->isChecked());
            EXPECT_EQ(d->dgRental->rowCount(), 1);
            // Clicked near the left edge, where the indicator is. A radio button or check box
            // reacts only on its indicator and text, and the middle of a wide one may be bare.
            QTest::mouseClick(d->rbtReturn, Qt::LeftButton, {}, QPoint(6, 6));
            QTest::mouseClick(d->btTensyutu, Qt::LeftButton);
        },
        "books dialog");
    click("btKakuninExec");
    // The number in the question is the count of pupils about to leave: three listed, less the one
    // kept back, makes 2.
    EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].text, cfGetMsg("I", "00134", QStringLiteral("2")));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00075"));
    EXPECT_EQ(leavers->rowCount(), 0);
    // A leaver is not deleted. valid_flg goes to 0, while grade, class, number and the old up_date
    // stay as they were.
    EXPECT_EQ(user(lender), QStringLiteral("011|1|1|%1|0").arg(oldYear));
    EXPECT_EQ(user("63106102"), QStringLiteral("011|1|2|%1|0").arg(oldYear));
    EXPECT_EQ(str(QStringLiteral("select concat_ws('|', return_date) from rental where accn = '%1'").arg(lent)),
              isoDay(today));
    // The loan was ended as a return, so the copy must carry neither mark. The sum is 0 if both
    // are, given that neither goes negative.
    EXPECT_EQ(num(QStringLiteral("select unknown_flg + lost_id from book_local where accn = '%1'").arg(lent)), 0);
    click("NextImage3");

    // the first-years
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu4"));
    QTest::mouseClick(child<QRadioButton>("rbtNewStdUTF8"), Qt::LeftButton, {}, QPoint(6, 6));
    chooseFile("btNewStdRead", writeFile(QStringLiteral("新1年生.csv"),
                                         QStringLiteral("利用者番号,氏名,氏名ヨミ,学年,組,出席番号,性別\n"
                                                        "63101101,一年 一子,イチネン イチコ,1年,1,1,女\n"
                                                        "63101102,一年 二郎,イチネン ジロウ,1年,2,1,男\n")));
    // One header line and two pupils. The error count of 0 shows that the struck-out header is not
    // taken for a faulty row.
    EXPECT_EQ(child<QLabel>("lblNewStdAllCount")->text(), QStringLiteral("3"));
    EXPECT_EQ(child<QLabel>("lblNewStdErrorCount")->text(), QStringLiteral("0"));
    expectBoxesOverColumns(screen.get(), "cboNewStdItem%1", 6, child<QTableWidget>("stgNewStd"), 2);
    click("btNewStdExec");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00050"));
    EXPECT_EQ(user("63101101"), QStringLiteral("006|1|1|%1|1").arg(newYear));
    EXPECT_EQ(user("63101102"), QStringLiteral("006|2|1|%1|1").arg(newYear));
    // Shows that the imported pupils are full ones, with the new-student flag at 0, and that 女 and
    // 男 were turned into numbers.
    EXPECT_EQ(num("select count(*) from m_user where id like '631011%' and new_student_flg = 0 and sex in (1, 2)"), 2);
    click("NextImage4");

    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu5"));
    // Checked before the end as well, so that the 0 below proves the tables were cleared and not
    // merely never filled.
    EXPECT_GT(workRows(), 0);
    click("EndImage");
    EXPECT_EQ(recorder.calls.back().text,
              QStringLiteral("この処理を完了させると進級者リストはクリアされます。よろしいですか？"));
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(workRows(), 0);
    // the other pupils of the library are as they were
    EXPECT_EQ(user("20260004"), QStringLiteral("011|1|5|%1|1").arg(newYear));

    // the next year starts on the start page with nothing chosen
    open();
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu1"));
    EXPECT_FALSE(child<QRadioButton>("rbtInputType_File")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("rbtInputType_Barcode")->isChecked());
}

// The roster list's cells keep their text under a dark desktop theme's palette, on the
// grid's light colours as on its blues.
TEST_F(Wizard, TheRosterListIsDrawnUnderADarkPalette) {
    pupil("63104101", "009", "1", 1, "四年　一郎");
    // Set before open(), so the wizard is built and drawn with this palette.
    DarkPalette dark;
    open();
    QTest::mouseClick(child<QRadioButton>("rbtInputType_File"), Qt::LeftButton, {}, QPoint(6, 6));
    click("NextImage1");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    chooseFile("btFileInRead",
               writeFile(QStringLiteral("新クラス.csv"), QStringLiteral("利用者番号,氏名,学年,組,出席番号\n"
                                                                        "63104101,四年 一郎,5年,2,1\n"
                                                                        "63105199,転入 花子,5年,1,4\n")));
    ASSERT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("3"));
    auto* grid = child<QTableWidget>("stgFileIn");
    // For each cell drawn, ink tells how much of the text stands out from its background. Text in
    // nearly the background's colour would give a low value, and the message then names the cell.
    const int cells = forEachDrawnCell(grid, [&](int r, int c, int ink) {
        EXPECT_GE(ink, 3) << "row " << r << " column " << c << " " << grid->item(r, c)->text().toStdString();
    });
    // Guards against a loop that visits no cell and so passes without checking anything: three
    // lines of at least four columns make 12.
    EXPECT_GE(cells, 3 * 4);
}

TEST_F(Wizard, OneClassByBarcode) {
    pupil("63104201", "009", "2", 1, "四年　あ");
    pupil("63104202", "009", "2", 2, "四年　い");
    pupil("63104203", "009", "2", 3, "四年　う");
    pupil("63105111", "010", "1", 7, "五年　持上");
    open();
    QTest::mouseClick(child<QRadioButton>("rbtInputType_Barcode"), Qt::LeftButton, {}, QPoint(6, 6));
    click("NextImage1");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_2"));
    EXPECT_EQ(title(), QStringLiteral("進級処理（バーコード読取）"));
    auto* field = child<QLineEdit>("edtBarInUserId");
    auto* grid = child<QTableWidget>("stgBarIn");
    // The number field takes scans only while reading is switched on. The same button starts and
    // stops it, and its caption turns to 読込み停止 meanwhile.
    EXPECT_FALSE(field->isEnabled());
    click("btBarInRead");
    EXPECT_EQ(child<QPushButton>("btBarInRead")->text(), QStringLiteral("読込み停止"));
    ASSERT_TRUE(field->isEnabled());

    struct Scan {
        const char* name;
        QString code;
        QString message;
    };
    // No class is chosen in either case. The second still reports the missing pupil, so an unknown
    // number is noticed whether or not a class is set. Both must leave the list without a pupil.
    for (const Scan& c :
         {Scan{"before the class is chosen", "63104202", "I00023"}, Scan{"no such pupil", "63109999", "I00026"}}) {
        SCOPED_TRACE(c.name);
        field->clear();  // a refused class keeps the number in the field
        scanInto(field, c.code);
        EXPECT_EQ(recorder.lastCode(), c.message);
        EXPECT_EQ(grid->rowCount(), 2);  // titles and one empty row
        EXPECT_TRUE(grid->item(1, 4)->text().isEmpty());
    }
    auto* grade = child<QComboBox>("cboBarInGrade");
    grade->setCurrentIndex(grade->findText(QStringLiteral("５年")));
    auto* cls = child<QComboBox>("cboClass");
    cls->setCurrentIndex(cls->findData(QStringLiteral("2")));
    // Scanned out of order on purpose, so that there is something to rearrange. Three pupils and
    // the title row make four rows; the empty row disappears with the first pupil.
    for (const char* id : {"63104202", "63104201", "63104203"}) scanInto(field, QString::fromLatin1(id));
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_FALSE(child<QPushButton>("NextImage2_2")->isVisible());
    clickCell("stgBarIn", 1, 5);  // ▽: the first two change places
    EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral("63104201"));
    EXPECT_EQ(grid->item(2, 4)->text(), QStringLiteral("63104202"));
    EXPECT_EQ(grid->item(1, 9)->text(), QStringLiteral("４年"));
    // Makes the first pupil's row the current one before numbering. Starting from 1, the three
    // rows get 1, 2 and 3, which the check on row 3, column 8 confirms.
    clickCell("stgBarIn", 1, 12);
    whenModal<TfSinkyu_Renban>(
        [](TfSinkyu_Renban* d) {
            QTest::keyClicks(d->edtStartNo, QStringLiteral("-1"));  // the minus cannot be typed
            EXPECT_EQ(d->edtStartNo->text(), QStringLiteral("1"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btExec")), Qt::LeftButton);
        },
        "start number");
    click("btBarInRenban");
    EXPECT_EQ(grid->item(3, 8)->text(), QStringLiteral("3"));
    clickCell("stgBarIn", 3, 12);  // the last pupil's number typed away
    // The key goes to the grid and clears the number of the current row, although the cell clicked
    // was in column 12 and the number stands in column 8.
    QTest::keyClick(grid, Qt::Key_Backspace);
    EXPECT_EQ(grid->item(3, 8)->text(), QString());

    // a class carried up as a whole: its number and class stay
    whenModal<TfSinkyu_Mochiagari>(
        [](TfSinkyu_Mochiagari* d) {
            d->cboGrade->setCurrentIndex(d->cboGrade->findText(QStringLiteral("５年")));
            d->cboClass->setCurrentIndex(d->cboClass->findData(QStringLiteral("1")));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btExec")), Qt::LeftButton);
        },
        "carry-over");
    click("btBarInMochiagari");
    ASSERT_EQ(grid->rowCount(), 5);
    // Carried up from 5年 class 1, the pupil gets the next grade but keeps class 1 and number 7.
    // The class chosen for the scans, 5年 class 2, does not affect this row.
    EXPECT_EQ(grid->item(4, 6)->text(), QStringLiteral("６年"));
    EXPECT_EQ(grid->item(4, 8)->text(), QStringLiteral("7"));

    click("btBarInUpdate");
    EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].kind + recorder.calls[recorder.calls.size() - 2].code,
              QStringLiteral("I00097"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00098"));
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_TRUE(child<QPushButton>("NextImage2_2")->isVisible());
    EXPECT_EQ(user("63104201"), QStringLiteral("010|2|1|%1|1").arg(newYear));
    EXPECT_EQ(user("63104202"), QStringLiteral("010|2|2|%1|1").arg(newYear));
    // The number erased with Backspace is stored as null, hence the empty place between the two
    // bars.
    EXPECT_EQ(user("63104203"), QStringLiteral("010|2||%1|1").arg(newYear));
    EXPECT_EQ(user("63105111"), QStringLiteral("011|1|7|%1|1").arg(newYear));
    EXPECT_EQ(history("63104201"), QStringLiteral("%1|009|2|1").arg(oldYear));
    EXPECT_EQ(history("63104202"), QStringLiteral("%1|009|2|2").arg(oldYear));
    // One log entry for each pupil written: three scanned and one carried up.
    EXPECT_EQ(num("select count(*) from operation_log where naiyo like '進級処理%6310%'"), 4);

    // nobody of that class is left to carry up
    whenModal<TfSinkyu_Mochiagari>(
        [](TfSinkyu_Mochiagari* d) {
            d->cboGrade->setCurrentIndex(d->cboGrade->findText(QStringLiteral("５年")));
            d->cboClass->setCurrentIndex(d->cboClass->findData(QStringLiteral("1")));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btExec")), Qt::LeftButton);
        },
        "carry-over again");
    click("btBarInMochiagari");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00101"));
}

// Uses the barcode way with nothing scanned, the shortest path to the leavers: with an empty list,
// next goes on without a question.
TEST_F(Wizard, ClosedOnTheFirstYearsItResumesThroughTheLeaversCheck) {
    pupil("63106201", "011", "1", 1, "六年　先");
    open();
    QTest::mouseClick(child<QRadioButton>("rbtInputType_Barcode"), Qt::LeftButton, {}, QPoint(6, 6));
    click("NextImage1");
    click("NextImage2_2");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu3"));
    ASSERT_EQ(child<QTableWidget>("dbgKakunin")->rowCount(), 1);
    click("btKakuninExec");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00075"));
    click("NextImage3");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu4"));
    click("BackImage");
    EXPECT_FALSE(screen->isVisible());
    // In promotion, state is the step to resume at and deal the method. State 1 opens the roster
    // page with deal 1 and the barcode page with deal 2; state 2 opens the leavers and state 3 the
    // first-years. Other tests insert such a row to start in the middle.
    EXPECT_EQ(str("select concat_ws('|', state, deal) from promotion where lib_id = '001'"), QStringLiteral("3|2"));
    EXPECT_EQ(num("select count(*) from promotion_file where lib_id = '001' and state = 3"), 1);

    // a pupil who was not placed meanwhile: the check of step 2 keeps the wizard there
    pupil("63106202", "011", "1", 2, "六年　後");
    // Emptied so that the codes below can come only from the reopened wizard. The saved step is
    // the first-years, yet it must stop at the leavers, because a sixth-grader of the old year has
    // turned up.
    recorder.calls.clear();
    open();
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu3"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00217"));
    auto* leavers = child<QTableWidget>("dbgKakunin");
    ASSERT_EQ(leavers->rowCount(), 1);
    EXPECT_EQ(leavers->item(0, 2)->text(), QStringLiteral("63106202"));
    clickCell("dbgKakunin", 0, 1);  // 転出 for this one
    // Letting one pupil go from the list asks a question of its own, 00155, where leaving
    // everybody together asks 00134 with a count. This pupil has no loan, so no books dialog
    // comes.
    EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].code, QStringLiteral("00155"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00075"));
    EXPECT_EQ(user("63106202"), QStringLiteral("011|1|2|%1|0").arg(oldYear));
    click("NextImage3");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu4"));
    click("NextImage4");
    click("EndImage");
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(workRows(), 0);
}

TEST_F(Wizard, LeavingWithOneRowAsksFirst) {
    pupil("63104301", "009", "3", 1, "四年　一人");
    int answer = mrNo;
    // The variable is captured by reference, so changing answer later in the test changes the
    // reply without replacing the function. Only 00218 gets it; other boxes are closed with OK.
    recorder.answer = [&answer](const MsgBoxCall& c) { return c.code == QLatin1String("00218") ? answer : mrOk; };
    open();
    QTest::mouseClick(child<QRadioButton>("rbtInputType_File"), Qt::LeftButton, {}, QPoint(6, 6));
    click("NextImage1");
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    // This file has no header line, and its one line counts as a pupil: the total is 1 and nothing
    // is struck out.
    chooseFile("btFileInRead", writeFile(QStringLiteral("一人.csv"), QStringLiteral("63104301,四年 一人,5年,1,1\n")));
    ASSERT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("1"));

    struct Leave {
        const char* name;
        const char* button;
    };
    // Three ways out of the page, each refused with No and each expected to leave the list, the
    // page and the buttons as they were. A null button stands for the key, which is sent to the
    // grid.
    for (const Leave& l : {Leave{"previous", "PrevImage2_1"}, Leave{"back", "BackImage"}, Leave{"F12", nullptr}}) {
        SCOPED_TRACE(l.name);
        recorder.calls.clear();
        if (l.button)
            click(l.button);
        else
            QTest::keyClick(child<QTableWidget>("stgFileIn"), Qt::Key_F12);
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00218"));
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
        EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("1"));
        EXPECT_TRUE(child<QPushButton>("BackImage")->isEnabled());
    }
    answer = mrYes;
    click("BackImage");
    EXPECT_FALSE(screen->isVisible());
    // Answering Yes drops the rows of the list, but the promotion row stays at step 1 with the
    // roster method. That is why the wizard reopens on the roster page with an empty list.
    EXPECT_EQ(num("select count(*) from promotion_filedata where lib_id = '001' and state = 1"), 0);
    EXPECT_EQ(str("select concat_ws('|', state, deal) from promotion where lib_id = '001'"), QStringLiteral("1|1"));
    EXPECT_EQ(user("63104301"), QStringLiteral("009|3|1|%1|1").arg(oldYear));

    // reopened on the roster page without the list; the barcode list asks the same
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
    EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("0"));
    recorder.calls.clear();
    click("PrevImage2_1");
    EXPECT_TRUE(recorder.calls.empty());  // nothing to lose
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu1"));
    QTest::mouseClick(child<QRadioButton>("rbtInputType_Barcode"), Qt::LeftButton, {}, QPoint(6, 6));
    click("NextImage1");
    auto* grade = child<QComboBox>("cboBarInGrade");
    grade->setCurrentIndex(grade->findText(QStringLiteral("５年")));
    // Any class will do here; a scan is refused as long as none is chosen.
    child<QComboBox>("cboClass")->setCurrentIndex(1);
    click("btBarInRead");
    scanInto(child<QLineEdit>("edtBarInUserId"), QStringLiteral("63104301"));
    ASSERT_EQ(child<QTableWidget>("stgBarIn")->rowCount(), 2);
    // The row count alone proves nothing, since an empty barcode list also has two rows, the
    // titles and a blank one. The id in row 1 shows that the scan arrived.
    ASSERT_EQ(child<QTableWidget>("stgBarIn")->item(1, 4)->text(), QStringLiteral("63104301"));
    click("PrevImage2_2");
    // The answer is still Yes from above, so this time the question is followed by the move back
    // to the start page.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00218"));
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu1"));
    EXPECT_EQ(user("63104301"), QStringLiteral("009|3|1|%1|1").arg(oldYear));  // nothing written
}

TEST_F(Wizard, BackupNowWritesTheArchive) {
    open();
    auto* folder = child<QLineEdit>("edtBackupDir");
    EXPECT_TRUE(folder->text().endsWith(QStringLiteral("UserData/PromotionBackup")));
    EXPECT_TRUE(folder->isReadOnly());
    // Read-only stops typing but not setText(), so the test can send the archive to its temporary
    // folder. Nothing in the test creates the subfolder backup, so the archive found there also
    // shows that the backup makes it.
    folder->setText(dir.filePath(QStringLiteral("backup")));
    click("btBackup");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    const QStringList made =
        QDir(dir.filePath(QStringLiteral("backup"))).entryList({QStringLiteral("BoklaV7R1_*.kzp7")});
    ASSERT_EQ(made.size(), 1);
    // The size is checked so that an empty or broken-off file with the right name does not pass.
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("backup/")) + made.first()).size(), 1000);
    folder->clear();
    click("btBackup");
    // An empty folder name is refused with a message of its own instead of writing somewhere
    // unexpected.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00057"));
}

TEST_F(Wizard, FirstYearsRegisteredInAdvanceAreKeptOrDeleted) {
    struct Case {
        const char* name;
        const char* button;  // empty: the dialog closed without an answer
        const char* page;
        QString after;  // the pupil afterwards, empty when deleted
    };
    // Each answer leads elsewhere: registering skips the import page, deleting goes to it, and
    // closing the dialog stays on the leavers. The %1 stands for the new year's date, while the
    // unanswered case must still show the date and flag the pupil was added with.
    const std::vector<Case> cases = {
        {"registered for real", "btNewStdEntry", "pnlSinkyu5", QStringLiteral("006|1|1|%1|1|0")},
        {"deleted", "btAllDelete", "pnlSinkyu4", QString()},
        {"no answer", "", "pnlSinkyu3", QStringLiteral("006|1|1|2026-04-01|1|1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserRow u;
        u.id = QStringLiteral("63101901");
        u.newStudent = 1;
        // Lives for one pass of the loop, because each pass adds a pupil with the same id again.
        TestRows local;
        local.addUser(u);
        // The previous pass leaves its promotion row behind, so it is removed before a new one
        // puts the wizard on the leavers page.
        exec("delete from promotion where lib_id = '001'");
        exec("insert into promotion (lib_id, state, deal) values ('001', 2, 2)");
        whenModal<TfSinkyu_NewStd>(
            [&c](TfSinkyu_NewStd* d) {
                EXPECT_EQ(d->tabs.at(0)->text(), QStringLiteral("１"));
                EXPECT_EQ(d->tabs.at(1)->text(), QStringLiteral("該当なし"));
                EXPECT_EQ(d->dbgNewStd->rowCount(), 1);
                if (*c.button)
                    QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
                else
                    d->close();
            },
            "first-years dialog");
        open();
        // The dialog appears on leaving this page. It must already be expected at this point, as
        // the click waits until it is answered.
        click("NextImage3");
        EXPECT_EQ(page(), QLatin1String(c.page));
        // The inner query gives no row once the pupil is deleted, and the outer coalesce turns
        // that into an empty text, the value expected in that case. arg() is called only where a
        // %1 exists, since Qt warns about an argument without a place to go.
        EXPECT_EQ(str("select coalesce((select concat_ws('|', grade_id, class_id, attend_no, up_date, valid_flg, "
                      "new_student_flg) from m_user where id = '63101901'), '')"),
                  c.after.contains(QLatin1Char('%')) ? c.after.arg(newYear) : c.after);
        screen->close();
        screen.reset();
    }
}

TEST_F(Wizard, OverwritingFirstYearIdsNeedsTheConfirmationNumber) {
    exec("insert into promotion (lib_id, state, deal) values ('001', 3, 1)");
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu4"));
    auto* box = child<QCheckBox>("chkNewStdUserIdOverwrite");
    auto* field = child<QLineEdit>("edtNewStdKakuninKey");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00046"));
    // The number is read from the screen because the test cannot know it beforehand. The message
    // must quote the same one.
    const QString number = child<QLabel>("lblNewStdKakuninKeyCheck")->text();
    EXPECT_EQ(recorder.calls.back().text, cfGetMsg("I", "00046", number));
    // toInt() gives 0 for text that is not a number, so this also fails if the label shows
    // anything else.
    EXPECT_GE(number.toInt(), 1000);
    EXPECT_TRUE(field->isVisible());
    // next only moves to the box; the number left untyped unticks it
    click("NextImage4");
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu4"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00047"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(field->isVisible());

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    // Read again after the second tick, as nothing here promises the same number as before.
    const QString again = child<QLabel>("lblNewStdKakuninKeyCheck")->text();
    field->setFocus();
    QTest::keyClicks(field, again);
    QTest::keyClick(field, Qt::Key_Return);
    // Still the code from the second tick: the right number raises no further message, whereas the
    // refusal above ended in I00047.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00046"));
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(field->isVisible());
    click("NextImage4");
    EXPECT_EQ(page(), QStringLiteral("pnlSinkyu5"));
    screen->close();
    // The tick is kept in the row of promotion_file for step 3, so it outlasts the closed wizard.
    EXPECT_EQ(num("select chk_userid_overwrite from promotion_file where lib_id = '001' and state = 3"), 1);
}

// The pupil has an open loan, so clicking 転出 brings up the books dialog. Cancelling there must
// leave the pupil valid, the loan open and the row on the list, so the same pupil can be tried
// again.
TEST_F(Wizard, CancellingTheBooksDialogChangesNothing) {
    const QString id = pupil("63106301", "011", "1", 1, "六年　本");
    const QString copy = rows.addCopy();
    rows.addLoan({copy, id});
    exec("insert into promotion (lib_id, state, deal) values ('001', 2, 2)");
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu3"));
    whenModal<TfSinkyu_Tensyutu>(
        [](TfSinkyu_Tensyutu* d) {
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btCancel")), Qt::LeftButton);
        },
        "books dialog");
    clickCell("dbgKakunin", 0, 1);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00077"));
    EXPECT_EQ(user(id), QStringLiteral("011|1|1|%1|1").arg(oldYear));
    EXPECT_EQ(num(QStringLiteral("select count(*) from rental where accn = '%1' and return_date is null").arg(copy)),
              1);
    EXPECT_EQ(child<QTableWidget>("dbgKakunin")->rowCount(), 1);
}

TEST_F(Wizard, RosterRowsStruckOutAndLinkedByHand) {
    pupil("63104401", "009", "1", 1, "四年　甲");
    pupil("63104402", "009", "1", 2, "四年　乙");
    exec("insert into promotion (lib_id, state, deal) values ('001', 1, 1)");
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    chooseFile("btFileInRead", writeFile(QStringLiteral("名簿.csv"), QStringLiteral("利用者番号,氏名,学年,組,出席番号\n"
                                                                                    "63104401,四年 甲,5年,1,1\n"
                                                                                    ",別の 名前,5年,1,2\n")));
    auto* grid = child<QTableWidget>("stgFileIn");
    // The grid puts a blank in front of the value, so comparisons with these cells need it too.
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" 63104401"));
    clickCell("stgFileIn", 1, 2);  // a matched row only says so
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00103"));

    struct Strike {
        const char* name;
        QString button, deleted, unknown;
    };
    // The cases depend on each other: the first click strikes the row out and the second brings it
    // back. Struck out, the header and this row make 2 deleted and no unknown; restored, it is 1
    // and 1. The status text stays the same in both.
    for (const Strike& c : {Strike{"struck out", "復帰", "2", "0"}, Strike{"restored", "削除", "1", "1"}}) {
        SCOPED_TRACE(c.name);
        clickCell("stgFileIn", 2, 1);
        EXPECT_EQ(grid->item(2, 1)->text(), c.button);
        EXPECT_EQ(child<QLabel>("lblFileInDeleteCount")->text(), c.deleted);
        EXPECT_EQ(child<QLabel>("lblFileInUnKnown")->text(), c.unknown);
        EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("不一致"));
    }
    // the unknown row linked to the pupil found by a part of the number
    whenModal<TfSinkyu_SelectUser>(
        [](TfSinkyu_SelectUser* d) {
            EXPECT_EQ(d->edtUserId->text(), QString());
            // The first seven digits fit both pupils of this test, 63104401 and 63104402, hence
            // two rows.
            d->edtWord->setText(QStringLiteral("6310440"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btSearch")), Qt::LeftButton);
            EXPECT_EQ(d->sgData->rowCount(), 2);
            // Looked at only if the search gave both rows, so a failed search is reported by the
            // EXPECT instead of reading a cell that is not there.
            if (d->sgData->rowCount() == 2 && d->sgData->item(1, 1)) {
                EXPECT_EQ(d->sgData->item(0, 0)->text(), QStringLiteral("63104401"));
                EXPECT_EQ(d->sgData->item(0, 8)->text(), QStringLiteral("1"));  // already taken by row 1
                const QRect r = d->sgData->visualItemRect(d->sgData->item(1, 1));
                QTest::mouseClick(d->sgData->viewport(), Qt::LeftButton, {}, r.center());
                QTest::mouseDClick(d->sgData->viewport(), Qt::LeftButton, {}, r.center());
            }
            // Closes the dialog if choosing did not, so a failure cannot leave the test waiting in
            // it.
            if (d->isVisible()) d->close();
        },
        "choice dialog");
    clickCell("stgFileIn", 2, 2);
    EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("選択済"));
    EXPECT_EQ(grid->item(2, 3)->text(), QStringLiteral(" 63104402"));
    click("btFileInExec");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00050"));
    EXPECT_EQ(user("63104402"), QStringLiteral("010|1|2|%1|1").arg(newYear));
    EXPECT_EQ(str("select user_name from m_user where id = '63104402'"), QStringLiteral("別の 名前"));
}

TEST_F(Wizard, ACancelledBarcodeUpdateWritesNothingAndAPupilWhoMovedInIsAdded) {
    pupil("63104501", "009", "1", 1, "四年　止");
    exec("delete from m_user where lib_id = '001' and id = '63105599'");
    rows.onCleanup([] { exec("delete from m_user where lib_id = '001' and id = '63105599'"); });
    exec("insert into promotion (lib_id, state, deal) values ('001', 1, 2)");
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_2"));
    auto* grade = child<QComboBox>("cboBarInGrade");
    grade->setCurrentIndex(grade->findText(QStringLiteral("５年")));
    child<QComboBox>("cboClass")->setCurrentIndex(child<QComboBox>("cboClass")->findData(QStringLiteral("1")));
    click("btBarInRead");
    // Scanned in addition to the pupil added below, so that the cancelled update has both a change
    // and a new record to undo.
    scanInto(child<QLineEdit>("edtBarInUserId"), QStringLiteral("63104501"));

    // a pupil who moved in: the id is padded on leaving the field and must be free
    whenModal<TfSinkyu_AddTennyu>(
        [](TfSinkyu_AddTennyu* d) {
            auto* reg = d->findChild<QPushButton*>(QStringLiteral("btAddTennyu"));
            QApplication::setActiveWindow(d);  // focus moves only in the active window
            d->edtUserId->setFocus();
            // The letter is not accepted and 123 remains. Once the focus leaves the field it is
            // filled with zeros to eight digits, 00000123. The first press comes before that and
            // is refused.
            QTest::keyClicks(d->edtUserId, QStringLiteral("12a3"));
            QTest::mouseClick(reg, Qt::LeftButton);  // still in the field: not padded yet
            d->edtUserNm->setFocus();
            EXPECT_EQ(d->edtUserId->text(), QStringLiteral("00000123"));
            d->edtUserId->setText(QStringLiteral("63104501"));  // in use
            QTest::mouseClick(reg, Qt::LeftButton);
            d->edtUserId->setText(QStringLiteral("63105599"));
            typeInto(d->edtUserNm, QStringLiteral("転入　太郎"));
            d->cboSex->setCurrentIndex(1);
            QTest::mouseClick(reg, Qt::LeftButton);
            if (d->isVisible()) d->close();
        },
        "new pupil");
    click("btBarInAddTennyu");
    const auto c = codes();
    ASSERT_GE(c.size(), 2u);
    // Three presses, but two refusals: I00057 for the unpadded id and I00099 for the one in use.
    // The third press succeeds without a box, so I00099 is still the last code. The size check
    // before this keeps the index from running below zero.
    EXPECT_EQ(c[c.size() - 2], QStringLiteral("I00057"));
    EXPECT_EQ(c.back(), QStringLiteral("I00099"));
    auto* grid = child<QTableWidget>("stgBarIn");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("転入"));
    EXPECT_EQ(grid->item(2, 12)->text(), QStringLiteral("転入　太郎"));
    EXPECT_EQ(grid->item(2, 13)->text(), QStringLiteral("男"));

    // cancel pressed on the progress dialog: nothing of the update is kept
    auto* watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, watch, [watch] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfWaitMes*>(w); p && p->isVisible() && p->BitBtn1->isVisible() &&
                                                       p->HitRec->text().startsWith(QStringLiteral("実行中"))) {
                p->BitBtn1->click();
                watch->stop();
                // deleteLater() instead of delete, because the timer is still sending the signal
                // this code runs in.
                watch->deleteLater();
                return;
            }
    });
    watch->start(0);
    click("btBarInUpdate");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00077"));
    EXPECT_EQ(grid->rowCount(), 3);  // the list stays
    // The old place, the missing new pupil and the empty history together show that cancelling
    // undoes the whole update, not just the rows after the press.
    EXPECT_EQ(user("63104501"), QStringLiteral("009|1|1|%1|1").arg(oldYear));
    EXPECT_EQ(num("select count(*) from m_user where id = '63105599'"), 0);
    EXPECT_EQ(history("63104501"), QString());

    // The list survived the cancelled run, so the same update can simply be started again and this
    // time goes through.
    click("btBarInUpdate");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00098"));
    EXPECT_EQ(user("63104501"), QStringLiteral("010|1||%1|1").arg(newYear));
    // kind_user1_id is written out as the word null because concat_ws would otherwise skip it and
    // an unset value would go unnoticed.
    EXPECT_EQ(str("select concat_ws('|', grade_id, class_id, up_date, user_name, sex, coalesce(kind_user1_id, 'null'), "
                  "new_student_flg) from m_user where id = '63105599'"),
              QStringLiteral("010|1|%1|転入　太郎|1|null|0").arg(newYear));
    EXPECT_EQ(history("63105599"), QString());
}

TEST_F(Wizard, AnEditedNameIsMatchedAgain) {
    pupil("63104601", "009", "1", 1, "四年　丙");
    exec("insert into promotion (lib_id, state, deal) values ('001', 1, 1)");
    open();
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    // The file has no id column, so the name is the one thing that can identify the pupil, and 四年
    // 丁 fits nobody.
    chooseFile("btFileInRead",
               writeFile(QStringLiteral("名簿.csv"), QStringLiteral("氏名,学年,組,出席番号\n四年 丁,5年,1,1\n")));
    auto* grid = child<QTableWidget>("stgFileIn");
    ASSERT_EQ(grid->item(1, 2)->text(), QStringLiteral("不一致"));
    whenModal<TfSinkyu_TextInInput>(
        [](TfSinkyu_TextInInput* d) {
            EXPECT_EQ(d->lblMsg->text(), QStringLiteral("利用者名(姓・名)を入力してください。"));
            // The editor shows the bare value, without the blank the grid puts in front of it.
            EXPECT_EQ(d->edtValue->text(), QStringLiteral("四年 丁"));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("btOk"));
            d->edtValue->setText(QStringLiteral("　"));  // blanks only: the dialog stays
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            d->edtValue->setText(QStringLiteral("四年　丙"));
            QTest::mouseClick(ok, Qt::LeftButton);
            if (d->isVisible()) d->close();
        },
        "cell editor");
    clickCell("stgFileIn", 1, 4);
    EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral(" 四年　丙"));
    // Changing the name runs the match again: the status is cleared, the id is filled in from the
    // pupil found, and the unknown count falls from 1 to 0.
    EXPECT_EQ(grid->item(1, 2)->text(), QString());
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral(" 63104601"));
    EXPECT_EQ(child<QLabel>("lblFileInUnKnown")->text(), QStringLiteral("0"));
}

// Read again after the year's promotion: a pupil placed that April reads "進級済" and the
// placing leaves them as they are; with only the struck-out header left, next is offered at
// once, and a sixth-grader left out whose year was never set is listed as a leaver.
TEST_F(Wizard, APupilPlacedThisYearStaysAndNextFollowsThePupilsLeftToPlace) {
    const QString placed = pupil("63105301", "010", "1", 1, "五年　済子");
    // pupil() has just set the old year; this overwrites it, so the pupil looks like one promoted
    // earlier in the same season.
    exec(QStringLiteral("update m_user set up_date = date '%1' where id = '%2'").arg(newYear, placed));
    const QString waiting = pupil("63104301", "009", "1", 1, "四年　待子");
    const QString noYear = pupil("63106301", "011", "1", 1, "六年　無年");
    // In SQL a comparison with null is never true, so a plain test for an older date would pass
    // this pupil over. The last check makes sure the leavers list does not.
    exec(QStringLiteral("update m_user set up_date = null where id = '%1'").arg(noYear));
    exec("insert into promotion (lib_id, state, deal) values ('001', 1, 1)");
    open();
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu2_1"));
    QTest::mouseClick(child<QRadioButton>("rbtFileInUtf8"), Qt::LeftButton, {}, QPoint(6, 6));
    chooseFile("btFileInRead", writeFile(QStringLiteral("名簿.csv"), QStringLiteral("利用者番号,氏名,学年,組,出席番号\n"
                                                                                    "63105301,五年 済子,6年,2,5\n"
                                                                                    "63104301,四年 待子,5年,2,1\n")));
    auto* grid = child<QTableWidget>("stgFileIn");
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("進級済"));
    EXPECT_EQ(grid->item(2, 2)->text(), QString());
    EXPECT_TRUE(child<QPushButton>("NextImage2_1B")->isVisible());
    click("btFileInExec");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00050"));
    // The file asks for 6年, class 2, number 5, and none of it is taken over. No history row may
    // appear either.
    EXPECT_EQ(user(placed), QStringLiteral("010|1|1|%1|1").arg(newYear));
    EXPECT_EQ(history(placed), QString());
    EXPECT_EQ(user(waiting), QStringLiteral("010|2|1|%1|1").arg(newYear));
    EXPECT_EQ(child<QLabel>("lblFileInAllCount")->text(), QStringLiteral("1"));  // the header, struck out
    // With only a struck-out row left there is nothing to place, so the button is off and next is
    // free, although the total still reads 1.
    EXPECT_FALSE(child<QPushButton>("btFileInExec")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("NextImage2_1B")->isVisible());
    click("NextImage2_1");
    ASSERT_EQ(page(), QStringLiteral("pnlSinkyu3"));
    auto* leavers = child<QTableWidget>("dbgKakunin");
    // The other two pupils carry the new year's date by now, one from the start and one from this
    // run, so one leaver remains.
    ASSERT_EQ(leavers->rowCount(), 1);
    EXPECT_EQ(leavers->item(0, 2)->text(), noYear);
}
