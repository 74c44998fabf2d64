// The overdue screen opened from the menu (code 402) and driven as a librarian does: the
// date typed, "抽出", the action columns clicked, the prints through the preview, F12.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "foundation/MasterList.h"
#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsPreview.h"
#include "printing/registers/LoosePrint.h"
#include "printing/registers/Registers.h"
#include "shell/Navigation.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/printing/registers/LooseTest.h"
#include "tests/support/Typing.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Each test gets two overdue loans in a grade and class of their own, and nothing is opened until
// it calls open(). Destruction runs in reverse of declaration, so the form goes before the
// operator, the message recorder and the test rows it works with.
class LooseScreen : public ::testing::Test {
protected:
    TestRows rows;
    MsgRecorder boxes;
    std::unique_ptr<ReportOperator> op;
    std::unique_ptr<TfLoose> form;
    OverdueLoan a, b;

    void SetUp() override {
        registerRegisterScreens();
        removeLooseRowsAtEnd(rows, cfGetClientKey());
        QDir().mkpath(cfGetXlsPath());
        // The templates are copied afresh for each test because one test deletes the letter
        // template. The old file is removed first since QFile::copy does not overwrite an existing
        // one.
        for (const char* n : {kDelayTemplate, kLetterTemplate}) {
            const QString name = QString::fromUtf8(n);
            QFile::remove(cfGetXlsPath() + name);
            QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name);
        }
        // Two pupils of a class of their own.
        for (OverdueLoan* o : {&a, &b}) {
            // extract() filters on exactly this grade and class, so the expected counts cover
            // these two loans and no other rows in the database.
            o->user.grade = QStringLiteral("010");
            o->user.classId = QStringLiteral("2");
        }
        a.user.name = QStringLiteral("延滞　一郎");
        b.user.name = QStringLiteral("延滞　二郎");
        // Only b's due date is set here, one day before the cutoff. The dates differ so that the
        // order of the grid rows can be tested: a is listed first with 2026/11/27, b second with
        // 2026/11/29.
        b.term = kCutoff.addDays(-1);
        addOverdue(rows, a);
        addOverdue(rows, b);
    }
    void TearDown() override {
        // The screen is destroyed before its code is unregistered, and while the operator still
        // exists.
        form.reset();
        cpUnregisterScreen(402);
    }
    // Creates the operator first, then the screen through the menu's own factory, so the rights
    // given here are in place when the screen is built. The defaults give the privacy right and
    // leave the cboIchijiRental control hidden.
    void open(int privChk = 1, int ichiji = 0) {
        op = std::make_unique<ReportOperator>(rows, QStringLiteral("延滞係"), privChk, ichiji);
        QDialog* d = cfCreateScreen(402, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfLoose*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Focus set on a child takes effect only in the active window, and extract() relies on
        // setFocus for the date field.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        // The lookup is by object name and type together. A miss is recorded as a failure with the
        // name, and null is still returned to the caller.
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Qt emits activated only for a user's choice, not when the index is set by code, so it is
    // emitted by hand to run the screen's handler.
    void choose(const char* combo, const QString& id) {
        auto* c = child<QComboBox>(combo);
        cpSetMasterComboId(c, id);
        emit c->activated(c->currentIndex());
    }
    // The librarian's extraction of the test class.
    void extract() {
        auto* date = child<QLineEdit>("edtTermdate");
        date->setFocus();
        date->selectAll();
        // Backspace empties the selected text and Home puts the cursor at the left edge, so the
        // eight digits are typed from the first position.
        QTest::keyClick(date, Qt::Key_Backspace);
        QTest::keyClick(date, Qt::Key_Home);
        QTest::keyClicks(date, kCutoff.toString(QStringLiteral("yyyyMMdd")));
        // The grade has to be chosen before the class: choosing a grade refills the class list and
        // puts it back on its first item, which would drop a class chosen earlier.
        choose("cmbGradeNameEx", QStringLiteral("010"));
        choose("cmbClassNameEx", QStringLiteral("2"));
        QTest::mouseClick(child<QPushButton>("btnLooseSearch"), Qt::LeftButton);
    }
    QTableWidget* grid() const { return child<QTableWidget>("dbgLooseList"); }
    void clickCell(int row, int col) {
        QTableWidget* g = grid();
        // visualRect gives viewport coordinates, and an item view takes its mouse events on the
        // viewport, so the click is sent there and not to the table itself.
        const QRect r = g->visualRect(g->model()->index(row, col));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QCoreApplication::processEvents();
    }
    QString count() const { return child<QLabel>("lblLooseCount")->text(); }
    // Presses a print button; returns the preview's caption and page count ("" when none came).
    std::pair<QString, int> print(const char* button) {
        // The page count starts at -1, so a result of -1 means that no preview opened at all.
        std::pair<QString, int> seen{QString(), -1};
        // The watcher has to be set before the click, because the click does not return until the
        // modal preview is closed. The handler reads what it needs and then accepts the preview.
        QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
            seen = {p->windowTitle(), p->pageCount()};
            p->accept();
        });
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        // The handler refers to the local variable seen, so the timer must not outlive this call.
        // QPointer turns null if the timer is already gone, and deleting null does nothing.
        delete watch.data();
        return seen;
    }
};

}  // namespace

TEST_F(LooseScreen, ExtractsFromTheMenuAndEndsALoanFromItsRow) {
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("延滞督促処理"));
    // Before the first extraction the count is zero, and the grid and the print button are off.
    EXPECT_EQ(count(), QStringLiteral("0件"));
    EXPECT_FALSE(child<QPushButton>("btnDelayPrn")->isEnabled());
    EXPECT_FALSE(grid()->isEnabled());
    EXPECT_TRUE(child<QWidget>("pnlGradeClassEx")->isVisibleTo(form.get()));  // the library has a special class
    EXPECT_FALSE(child<QWidget>("cboIchijiRental")->isVisibleTo(form.get()));
    extract();
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_EQ(count(), QStringLiteral("2件"));
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnDelayPrn")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnLoosePrn")->isEnabled());
    // By due date: a (due 11/27) before b (due 11/29).
    EXPECT_EQ(grid()->item(0, 1)->text(), a.accn);
    EXPECT_EQ(grid()->item(0, 4)->text(), QStringLiteral("延滞　一郎"));
    EXPECT_EQ(grid()->item(0, 6)->text(), QStringLiteral("2026/11/27"));
    EXPECT_EQ(grid()->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(grid()->item(1, 10)->text(), QStringLiteral("返却"));
    EXPECT_EQ(grid()->item(1, 10)->background().color(), QColor(192, 255, 192));
    EXPECT_EQ(grid()->item(1, 12)->background().color(), QColor(255, 192, 192));

    struct Step {
        const char* name;
        int col;
        int answer;
        const char* code;  // the confirmation asked, "" none
        const char* after;
    };
    // The steps share one list and all click row 0, so the step that ends the loan must come last.
    // The first two have to leave both rows in place.
    const Step steps[] = {
        {"a click on the title column asks nothing", 2, mrYes, "", "2件"},
        {"不明 answered No changes nothing", 11, mrNo, "I00086", "2件"},
        {"返却 answered Yes ends the loan", 10, mrYes, "I00085", "1件"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Clearing the record lets an empty expected code mean that this step asked nothing,
        // instead of matching a box left from the step before.
        boxes.calls.clear();
        boxes.answer = [&s](const MsgBoxCall&) { return s.answer; };
        clickCell(0, s.col);
        EXPECT_EQ(boxes.lastCode(), QString::fromUtf8(s.code));
        EXPECT_EQ(count(), QString::fromUtf8(s.after));
    }
    // The count label alone would not show that the loan was ended in the database. A filled
    // return_date does.
    EXPECT_FALSE(
        scalar(QStringLiteral("select return_date from rental where lib_id = '001' and id = %1").arg(a.rentalId))
            .isNull());
    // The 不明 click answered No was on this same book, so a flag still at 0 shows that the refusal
    // wrote nothing.
    EXPECT_EQ(
        scalar(QStringLiteral("select unknown_flg from book_local where lib_id = '001' and accn = '%1'").arg(a.accn))
            .toInt(),
        0);
    // With a gone, b moves up to row 0 and its number changes from 2 to 1, so the numbers follow
    // the rows shown.
    EXPECT_EQ(grid()->item(0, 1)->text(), b.accn);
    EXPECT_EQ(grid()->item(0, 0)->text(), QStringLiteral("1"));

    // F12 closes the screen and its work rows go.
    QTest::keyClick(form.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(
        countOf(QStringLiteral("select count(*) from tmp_loose_list where client_key = '%1'").arg(cfGetClientKey())),
        0);
}

// Without the privacy right both loans are still listed and only the names in column 4 are blank.
// The letter button is hidden, not just disabled.
TEST_F(LooseScreen, WithoutPrivacyRightNamesAreEmptyAndNoLetters) {
    open(0, 1);
    EXPECT_FALSE(child<QWidget>("btnLoosePrn")->isVisibleTo(form.get()));
    EXPECT_TRUE(child<QWidget>("cboIchijiRental")->isVisibleTo(form.get()));
    extract();
    ASSERT_EQ(count(), QStringLiteral("2件"));
    for (int r = 0; r < 2; ++r) EXPECT_TRUE(grid()->item(r, 4)->text().isEmpty());
}

TEST_F(LooseScreen, DateRefusedBeforeAnythingIsDeleted) {
    open();
    extract();
    ASSERT_EQ(count(), QStringLiteral("2件"));
    // One date is empty and the other has eight digits but names month 13 and day 40, so both the
    // missing and the impossible date are covered.
    for (const char* typed : {"", "20261340"}) {
        SCOPED_TRACE(typed);
        boxes.calls.clear();
        auto* date = child<QLineEdit>("edtTermdate");
        date->setText(QString());
        date->setFocus();
        QTest::keyClick(date, Qt::Key_Home);
        QTest::keyClicks(date, QString::fromLatin1(typed));
        QTest::mouseClick(child<QPushButton>("btnLooseSearch"), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
        EXPECT_EQ(count(), QStringLiteral("2件"));
        // The label could still show an old number, so the work table is counted too. Two rows
        // left there mean the date was checked before the earlier extraction was deleted.
        EXPECT_EQ(
            countOf(
                QStringLiteral("select count(*) from tmp_loose_list where client_key = '%1'").arg(cfGetClientKey())),
            2);
    }
}

TEST_F(LooseScreen, PrintsRebuildTheListAndShowThePreview) {
    open();
    extract();
    ASSERT_EQ(count(), QStringLiteral("2件"));
    // The filter changed after the extraction does not change what is printed.
    choose("cmbGradeNameEx", QStringLiteral("006"));
    auto list = print("btnDelayPrn");
    EXPECT_EQ(list.first, QStringLiteral("延滞督促一覧"));
    EXPECT_EQ(list.second, 1);
    EXPECT_TRUE(boxes.calls.empty());

    QTest::mouseClick(child<QRadioButton>("rbt4SheetPrint"), Qt::LeftButton);
    // The click on the radio button stores the layout at once: the setting already reads 4 before
    // any letter is printed.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Loose"), QStringLiteral("SheetPrint"), QString(), 1), QStringLiteral("4"));
    auto letters = print("btnLoosePrn");
    EXPECT_EQ(letters.first, QStringLiteral("延滞督促状"));
    EXPECT_EQ(letters.second, 1);

    // Both loans returned at the counter meanwhile: the rebuilt list is empty.
    exec(QStringLiteral("update rental set return_date = date '2026-11-30' where lib_id = '001' and id in (%1, %2)")
             .arg(a.rentalId)
             .arg(b.rentalId));
    // The empty rebuild opens no preview and gives I00089. It also brings the screen into line:
    // the count falls to zero and both print buttons go off.
    auto none = print("btnDelayPrn");
    EXPECT_EQ(none.second, -1);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00089"));
    EXPECT_EQ(count(), QStringLiteral("0件"));
    EXPECT_FALSE(child<QPushButton>("btnDelayPrn")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnLoosePrn")->isEnabled());
}

TEST_F(LooseScreen, MissingTemplateIsTold) {
    open();
    extract();
    // The file is removed after the extraction, so the list is ready and the template is the only
    // thing the print lacks.
    QFile::remove(cfGetXlsPath() + QString::fromUtf8(kLetterTemplate));
    auto letters = print("btnLoosePrn");
    EXPECT_EQ(letters.second, -1);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00013"));
}

TEST_F(LooseScreen, CommentsLongerThanAHundredCharactersAreRefused) {
    open();
    // Known texts are stored first, so a refused save can be recognised by the old lower line
    // still being there.
    exec(QStringLiteral(
        "update m_library set loose_comment_up = '前の上段', loose_comment_down = '前の下段' where id = '001'"));
    rows.onCleanup([] {
        exec(
            QStringLiteral("update m_library set loose_comment_up = null, loose_comment_down = null where id = '001'"));
    });
    struct Case {
        const char* name;
        int up, down;
        const char* message;  // "" saved
    };
    // The limit is inclusive: 100 characters are saved and 101 refused. The refused case runs
    // first, while the old texts are still stored, since the second case overwrites them.
    const Case cases[] = {
        {"lower line of 101", 10, 101, "延滞コメント下段の入力は100文字までです。"},
        {"both of 100", 100, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        child<QLineEdit>("edtLooseCommentUp")->setText(QString(c.up, QChar(u'上')));
        // setText cuts the text at a field's maxLength, so the 101st character reaches the check
        // on saving only because the field itself allows it.
        child<QLineEdit>("edtLooseCommentDown")->setText(QString(c.down, QChar(u'下')));
        QTest::mouseClick(child<QPushButton>("btnLooseCommentSave"), Qt::LeftButton);
        QString up, down;
        cpGetLooseComments(up, down);
        if (*c.message) {
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls.back().text, QString::fromUtf8(c.message));
            EXPECT_EQ(down, QStringLiteral("前の下段"));
        } else {
            EXPECT_TRUE(boxes.calls.empty());
            EXPECT_EQ(up, QString(100, QChar(u'上')));
            EXPECT_EQ(down, QString(100, QChar(u'下')));
        }
    }
}

TEST_F(LooseScreen, StoredLetterLayoutChoosesTheRadioButton) {
    struct Case {
        const char* ini;
        bool two, four;
    };
    // A missing entry and the non-numeric x both end with the two-sheet button checked. The number
    // 3 has no button of its own and leaves both unchecked.
    const Case cases[] = {{"", true, false},
                          {"[Loose]\nSheetPrint=4\n", false, true},
                          {"[Loose]\nSheetPrint=3\n", false, false},
                          {"[Loose]\nSheetPrint=x\n", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(QString::fromUtf8(c.ini));
        // The layout is read when the screen opens, so each case needs a new one. The old form is
        // dropped before its operator, as open() replaces the operator first.
        form.reset();
        op.reset();
        open();
        EXPECT_EQ(child<QRadioButton>("rbt2SheetPrint")->isChecked(), c.two);
        EXPECT_EQ(child<QRadioButton>("rbt4SheetPrint")->isChecked(), c.four);
    }
    // Empties the settings again so that the last case's layout does not carry over to later
    // tests.
    writeIni(QString());
}

TEST_F(LooseScreen, UserGroupChoiceNarrowsTheList) {
    open();
    struct Case {
        const char* name;
        QStringList ticked;  // group ids ticked before the button
        const char* button;
        const char* shown;
        const char* count;
    };
    // The cases run on one screen and build on each other. The second ticks group 01 but closes
    // the dialog, so the first case's 教職員 and its count of 0 must remain. Adding group 01 with OK
    // then brings in both pupils.
    const Case cases[] = {
        {"teachers only", {QStringLiteral("02")}, "btOK", "教職員", "0件"},
        {"closed with 閉じる changes nothing", {QStringLiteral("01")}, "btClose", "教職員", "0件"},
        {"pupils and teachers", {QStringLiteral("01"), QStringLiteral("02")}, "btOK", "児童,教職員", "2件"},
        {"every group is no condition",
         {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")},
         "btOK",
         "指定無し",
         "2件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QTimer> watch = onModal<QDialog>([&](QDialog* d) {
            auto* list = d->findChild<QListWidget*>(QStringLiteral("clstKindUser"));
            ASSERT_NE(list, nullptr);
            // Every item is set, ticked or not, so no tick from an earlier case can remain in the
            // list.
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(c.ticked.contains(cfGetCheckListId(list, i)) ? Qt::Checked
                                                                                          : Qt::Unchecked);
            QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>("btnSelectGroup"), Qt::LeftButton);
        delete watch.data();
        EXPECT_EQ(child<QLabel>("lblSearchUserList")->text(), QString::fromUtf8(c.shown));
        // The count changes only with a new extraction, so one is run after each choice, with the
        // same date, grade and class.
        extract();
        EXPECT_EQ(count(), QString::fromUtf8(c.count));
    }
    // OK with nothing ticked keeps the dialog open with I/00023.
    QPointer<QTimer> watch = onModal<QDialog>([&](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("clstKindUser"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btAllUncheck")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btOK")), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
        // The refused OK leaves the dialog open, so the handler has to close it itself. Otherwise
        // the click that opened it would not return.
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btClose")), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>("btnSelectGroup"), Qt::LeftButton);
    delete watch.data();
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00023"));
}

TEST_F(LooseScreen, ClassBreakBoxFollowsTheOrderChoice) {
    open();
    // The box is shown only when the order box is ticked and the grade and class mode is chosen,
    // both together.
    auto* box = child<QCheckBox>("chkDelayClassNewPage");
    // isVisibleTo tells whether the box would show when the form does, so the result does not
    // depend on the window really being on the screen.
    auto shown = [&] { return box->isVisibleTo(form.get()); };
    EXPECT_FALSE(shown());
    struct Step {
        const char* name;
        const char* click;
        bool shown;
    };
    // The state carries over from step to step. The third step clicks only the mode button, and
    // the box returns because the order tick was kept during special-class mode.
    const Step steps[] = {
        {"order box ticked", "chkNenKumiSortEx", true},
        {"by special class", "rbtSpClassSelect", false},
        {"back to 通常印刷 with the box ticked", "rbtGradeClassSelect", true},
        {"order box cleared", "chkNenKumiSortEx", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The click is aimed near the left edge, at the indicator, because a check box or radio
        // button ignores clicks in the empty space beyond its label.
        QTest::mouseClick(child<QWidget>(s.click), Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
        EXPECT_EQ(shown(), s.shown);
    }
    // In special-class mode the grade and class controls are off and the special class on.
    QTest::mouseClick(child<QWidget>("rbtSpClassSelect"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
    EXPECT_FALSE(child<QWidget>("cmbGradeNameEx")->isEnabled());
    EXPECT_TRUE(child<QWidget>("cmbSpClassNameEx")->isEnabled());
    EXPECT_TRUE(child<QComboBox>("cmbSpClassNameEx")->itemText(0).trimmed().isEmpty());
}

TEST_F(LooseScreen, OpeningAndClosingAreLoggedOnce) {
    const QString opened = QStringLiteral("延滞督促処理を表示しました。"),
                  closed = QStringLiteral("延滞督促処理を終了しました。");
    auto rowsOf = [](const QString& text) {
        return countOf(QStringLiteral("select count(*) from operation_log where naiyo = '%1'").arg(text));
    };
    // The log may already hold such rows from other runs, so the counts are taken beforehand and
    // compared. A rise of exactly 1 also rules out a double entry.
    const int before = rowsOf(opened), beforeClosed = rowsOf(closed);
    open();
    EXPECT_EQ(rowsOf(opened), before + 1);
    QTest::mouseClick(child<QWidget>("imgClose"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(rowsOf(closed), beforeClosed + 1);
}

// A failing statement is logged with its reason; the box names no statement and no pupil.
TEST_F(LooseScreen, DatabaseErrorIsLoggedAndShownWithoutTheStatement) {
    open();
    // Renaming the table makes statements on it fail with a real database error while its
    // definition is kept for later tests.
    exec(QStringLiteral("alter table tmp_loose_list rename to tmp_loose_list_away"));
    // Registered straight after the rename, so the table gets its name back even if an ASSERT
    // below ends the test early.
    rows.onCleanup([] { exec(QStringLiteral("alter table tmp_loose_list_away rename to tmp_loose_list")); });
    const int logged = countOf(QStringLiteral("select count(*) from syserr_log"));
    extract();
    ASSERT_EQ(boxes.lastCode(), QStringLiteral("E00001"));
    const QString shown = boxes.calls.back().text;
    // The fragments cover the SQL verbs, the table name and a pupil's name, none of which may
    // appear in the box.
    for (const char* s : {"insert", "select", "tmp_loose_list", "延滞　一郎"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(s))) << s;
    // Tested as greater, not as one more, because a single failed extraction may log more than one
    // row.
    EXPECT_GT(countOf(QStringLiteral("select count(*) from syserr_log")), logged);
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnDelayPrn")->isEnabled());
}

TEST_F(LooseScreen, GradeChoiceListsTheClassesWithPupilsInIt) {
    open();
    auto* cls = child<QComboBox>("cmbClassNameEx");
    const int all = cls->count();  // 指定無し, 空 白 and every class
    struct Case {
        const char* name;
        QString grade;  // "" the first item
        int classes;
    };
    // The count of 3 is 指定無し, 空 白 and class 2. The narrowing case comes first, so the two after it
    // also show that the list grows back to its full length.
    const Case cases[] = {
        {"a grade whose pupils are in class 2 only", QStringLiteral("010"), 3},
        {"the blank grade lists every class", QStringLiteral("NULL"), all},
        {"no grade lists every class", QString(), all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second item is selected beforehand, so finding index 0 afterwards proves that the
        // grade choice reset the class and did not merely leave it alone.
        cls->setCurrentIndex(1);
        choose("cmbGradeNameEx", c.grade);
        EXPECT_EQ(cls->count(), c.classes);
        EXPECT_EQ(cls->currentIndex(), 0);
        EXPECT_EQ(cls->itemText(0).trimmed(), QStringLiteral("指定無し"));
        EXPECT_EQ(cfGetMasterComboId(cls), QString());
    }
}
