// The user register driven as staff use it: keys, the input method, the search dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"
#include "users/User.h"
#include "users/User_FileOutput.h"
#include "users/Users.h"
#include "tests/users/UsersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Check boxes and radio buttons take clicks on their box and text, at the left.
void tick(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

// Runs f on the next modal dialog once it is shown.
void onModal(std::function<void(QWidget*)> f) {
    // A zero timer fires on the next turn of an event loop, and the next loop to run is the one
    // the modal dialog starts. So onModal must be called before the click that opens the dialog:
    // that click does not return until the dialog closes, which makes closing it the job of f.
    QTimer::singleShot(0, [f] {
        QWidget* w = QApplication::activeModalWidget();
        // A failed ASSERT returns from this lambda alone. That keeps f from getting a null widget,
        // while the test that called onModal carries on.
        ASSERT_NE(w, nullptr);
        f(w);
    });
}

// Gives each test a freshly shown form. The recorder and the rows are members, so they exist
// before SetUp builds the form, and TearDown destroys the form while both are still alive.
class UserScreen : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TfUser>();
        form->show();
        // A widget reports hasFocus() only while its window is the active one, so the focus checks
        // and key handling depend on this.
        QApplication::setActiveWindow(form.get());
        grid = child<QTableWidget>("dbgridUserItiran");
    }
    void TearDown() override { form.reset(); }
    template <class T>
    T* child(const char* name) {
        // The lookup needs both the type and the object name to match. ASSERT cannot be used in a
        // function that returns a value, so a miss is reported by name and null is returned.
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Picks a tab by its caption. Choosing the tab that is already current emits no change signal,
    // so the form does not react; a caption that is not found leaves the selection as it was.
    void selectTab(const char* bar, const QString& caption) {
        auto* tabs = child<QTabBar>(bar);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption) tabs->setCurrentIndex(i);
    }
    void type(const char* name, const QString& text) {
        auto* e = child<QLineEdit>(name);
        e->setFocus();
        typeInto(e, text);
    }
    // Reads the user codes from column 1 in the order shown. Column 0 holds the validity text.
    QStringList listIds() {
        QStringList ids;
        for (int r = 0; r < grid->rowCount(); ++r) ids << grid->item(r, 1)->text();
        return ids;
    }
    MsgRecorder recorder;
    TestRows rows;
    std::unique_ptr<TfUser> form;
    QTableWidget* grid = nullptr;
};

}  // namespace

TEST(UserMenu, OpensByItsCodeAndStaysOpenUntilClosed) {
    registerUsersScreens();
    // A local destructor also runs when an ASSERT returns early, so the screen code does not stay
    // registered for later tests. The dialog is declared after it and is therefore destroyed
    // first.
    struct Unregister {
        ~Unregister() { cpUnregisterScreen(501); }
    } unregister;
    std::unique_ptr<QDialog> screen(cfCreateScreen(501, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("利用者登録"));
    bool openAfterAWhile = false;
    // Runs inside the event loop of exec() below. If the dialog closed by itself before 300 ms,
    // exec() would return with the flag still false. F12 closes the dialog; without it exec()
    // would go on waiting.
    QTimer::singleShot(300, screen.get(), [&] {
        openAfterAWhile = screen->isVisible();
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("lblTotal"))->text(), QStringLiteral("合計：2"));
        QTest::keyClick(screen.get(), Qt::Key_F12);
    });
    screen->exec();
    EXPECT_TRUE(openAfterAWhile);
}

TEST_F(UserScreen, AddFindByReadingAndInvalidate) {
    // The form inserts this user itself, so its removal has to be arranged by hand. It is
    // registered before anything is saved so that a test stopped halfway is covered too.
    rows.onCleanup([] { exec(QStringLiteral("delete from m_user where lib_id = '001' and id = '71600001'")); });
    selectTab("tabGrade", QStringLiteral("４年"));
    selectTab("tabClass", QStringLiteral("２"));
    // The class must start empty, because the list is later compared with exactly one code.
    EXPECT_EQ(grid->rowCount(), 0);
    click("btnAdd");
    auto* group = child<QComboBox>("cmbKindUser");
    EXPECT_TRUE(group->hasFocus());
    QTest::keyClick(group, Qt::Key_Down);  // 児童
    EXPECT_EQ(group->currentData().toString(), QStringLiteral("01"));
    // A new user takes grade and class from the selected tabs: ４年 is stored as 009 and ２ as 2.
    EXPECT_EQ(child<QComboBox>("cmbGrade")->currentData().toString(), QStringLiteral("009"));
    EXPECT_EQ(child<QComboBox>("cmbClass")->currentData().toString(), QStringLiteral("2"));
    type("editAttendNo", QStringLiteral("1x"));  // digits only
    QTest::keyClick(child<QLineEdit>("editAttendNo"), Qt::Key_Return);
    auto* sex = child<QComboBox>("cmbSex");
    EXPECT_TRUE(sex->hasFocus());  // Enter moved on
    QTest::keyClick(sex, Qt::Key_Down);
    type("editUserId", QStringLiteral("71600001"));

    // Two conversions of the input method: their readings are appended in order.
    auto* name = child<QLineEdit>("editUserName");
    name->setFocus();
    // Plays one conversion: the first event shows the kana as preedit text, which is not yet part
    // of text(), and the second replaces it with the committed kanji.
    auto compose = [name](const QString& preedit, const QString& commit) {
        QInputMethodEvent pre(preedit, {});
        QApplication::sendEvent(name, &pre);
        QInputMethodEvent done;
        done.setCommitString(commit);
        QApplication::sendEvent(name, &done);
    };
    compose(QStringLiteral("としょ"), QStringLiteral("図書"));
    // Kept now because after the second conversion the same call gives the later reading. The
    // check below joins the two.
    const QString first = cfGetImeReadStr(name);
    typeInto(name, QStringLiteral("　"));
    compose(QStringLiteral("はなこ"), QStringLiteral("花子"));
    auto* yomi = child<QLineEdit>("editUserNameYomi");
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(yomi->text(), first + cfGetImeReadStr(name));
    EXPECT_EQ(name->text(), QStringLiteral("図書　花子"));
    // The reading stays editable.
    yomi->clear();
    type("editUserNameYomi", QStringLiteral("トショ　ハナコ"));

    auto* save = child<QPushButton>("btnSave");
    EXPECT_TRUE(save->isEnabled());
    click("btnSave");
    // A save that succeeds shows no message; if one appeared, its code is printed with the
    // failure.
    EXPECT_EQ(recorder.calls.size(), 0u) << recorder.lastCode().toStdString();
    // The columns are joined into one string: 01, 009 and 2 give 010092, then attendance number 1
    // and sex 1 give 11, then name and reading, then valid 1 and new student 0. The 1 also shows
    // that the x typed after it was dropped.
    EXPECT_EQ(str(QStringLiteral(
                  "select kind_user1_id || grade_id || class_id || attend_no || sex || user_name || user_name_yomi"
                  " || valid_flg || new_student_flg from m_user where lib_id = '001' and id = '71600001'")),
              QStringLiteral("010092"
                             "11図書　花子トショ　ハナコ10"));
    EXPECT_EQ(listIds(), QStringList{QStringLiteral("71600001")});

    // Found by part of the reading from another tab.
    selectTab("tabGrade", QStringLiteral("１年"));
    EXPECT_FALSE(listIds().contains(QStringLiteral("71600001")));
    // Set up before the click on btnUserFind, which blocks while the dialog is open. Return in the
    // name field starts the search and ends the dialog.
    onModal([](QWidget* dlg) {
        auto* text = dlg->findChild<QLineEdit*>(QStringLiteral("edt_user_name"));
        text->setFocus();
        typeInto(text, QStringLiteral("ハナコ"));
        QTest::keyClick(text, Qt::Key_Return);
    });
    click("btnUserFind");
    // The search moves the tabs to the grade of the user it found and selects the row there.
    EXPECT_EQ(child<QTabBar>("tabGrade")->tabText(child<QTabBar>("tabGrade")->currentIndex()), QStringLiteral("４年"));
    ASSERT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("71600001"));

    // Enter opens the row; switching it to invalid and saving.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    // The user code is the key of the row, so it is locked once the user exists.
    EXPECT_FALSE(child<QLineEdit>("editUserId")->isEnabled());
    EXPECT_EQ(child<QLineEdit>("editUserId")->text(), QStringLiteral("71600001"));
    tick(child<QRadioButton>("rbtnValidFlgMuko"));
    click("btnSave");
    EXPECT_EQ(str(QStringLiteral("select valid_flg from m_user where lib_id = '001' and id = '71600001'")),
              QStringLiteral("0"));
    // Invalid users are left out of the list until cbxDispValid is ticked, so the saved row
    // disappears here and comes back below.
    EXPECT_TRUE(listIds().isEmpty());
    tick(child<QCheckBox>("cbxDispValid"));
    ASSERT_EQ(listIds(), QStringList{QStringLiteral("71600001")});
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("無効"));
}

TEST_F(UserScreen, InvalidUserWithAnOpenLoanIsDeletedOnlyWhenTicked) {
    // The user starts as invalid, since the delete panel is expected for such a user. It is listed
    // only after cbxDispValid is ticked.
    const QString user = rows.addUser({.grade = QStringLiteral("009"), .classId = QStringLiteral("2"), .valid = 0});
    const QString accn = rows.addCopy();
    rows.addLoan({.accn = accn, .userId = user});
    selectTab("tabGrade", QStringLiteral("４年"));
    selectTab("tabClass", QStringLiteral("２"));
    tick(child<QCheckBox>("cbxDispValid"));
    ASSERT_EQ(listIds(), QStringList{user});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(child<QRadioButton>("rbtnValidFlgMuko")->isChecked());
    EXPECT_TRUE(child<QFrame>("pnlDelete")->isVisible());
    auto* del = child<QPushButton>("btnDelete");
    EXPECT_FALSE(del->isEnabled());
    tick(child<QCheckBox>("cbxDeleteFlg"));
    EXPECT_TRUE(del->isEnabled());
    click("btnDelete");  // I/00002 answered Yes
    // The first message is the question and the last one the completion notice. The code field
    // holds digits only, while lastCode() puts the kind letter in front.
    EXPECT_EQ(recorder.calls.front().code, QStringLiteral("00002"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    EXPECT_EQ(str(QStringLiteral("select count(*) from m_user where lib_id = '001' and id = '%1'").arg(user)),
              QStringLiteral("0"));
    // Looked up by the copy, not by the user, so a loan still tied to the deleted user would show
    // up here.
    EXPECT_EQ(str(QStringLiteral("select user_id from rental where lib_id = '001' and accn = '%1'").arg(accn)),
              QString());
}

TEST_F(UserScreen, DuplicateAttendanceNumbersAreToldOnTheTab) {
    struct Case {
        const char* name;
        int secondSex;
        bool told;
    };
    const Case cases[] = {{"same number, same sex", 1, true}, {"same number, other sex", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass, so the pair of users from the first case is gone before the second
        // adds its own.
        TestRows local;
        local.addUser({.grade = QStringLiteral("010"), .classId = QStringLiteral("2"), .sex = 1, .attendNo = 3});
        local.addUser(
            {.grade = QStringLiteral("010"), .classId = QStringLiteral("2"), .sex = c.secondSex, .attendNo = 3});
        selectTab("tabClass", QStringLiteral("２"));
        // Cleared after the class is chosen, so that only messages caused by the switch to ５年
        // count.
        recorder.calls.clear();
        selectTab("tabGrade", QStringLiteral("５年"));
        // The emptiness test comes first because back() must not be called on an empty list. Only
        // the start of the text is compared, as more may follow it.
        const bool told = !recorder.calls.empty() &&
                          recorder.calls.back().text.startsWith(QStringLiteral("出席番号が重複しています。"));
        EXPECT_EQ(told, c.told);
        // Leaves ５年 so that choosing it in the next pass is a real change and loads the list
        // again.
        selectTab("tabGrade", QStringLiteral("１年"));
    }
}

TEST_F(UserScreen, LeavingAChangedDetailAndAnsweringNoKeepsIt) {
    selectTab("tabGrade", QStringLiteral("１年"));
    selectTab("tabClass", QStringLiteral("１"));
    ASSERT_FALSE(listIds().isEmpty());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    type("editUserNameYomi", QStringLiteral("ア"));
    // No is set just before the tab switch. Refusing must put the tab back to １年 and keep the
    // typed text, with saving still possible.
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    selectTab("tabGrade", QStringLiteral("２年"));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00003"));
    EXPECT_EQ(child<QTabBar>("tabGrade")->tabText(child<QTabBar>("tabGrade")->currentIndex()), QStringLiteral("１年"));
    EXPECT_TRUE(child<QPushButton>("btnSave")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("editUserNameYomi")->text().endsWith(QStringLiteral("ア")));
}

TEST(UserFileOutputScreen, TabSeparationNamesATextFileAndNoRowsWritesNothing) {
    MsgRecorder recorder;
    TfUser_FileOutput dlg;
    dlg.show();
    EXPECT_TRUE(dlg.outputFileName().endsWith(QStringLiteral(".csv")));
    tick(dlg.findChild<QRadioButton*>(QStringLiteral("rdo_kugiri_tab")));
    EXPECT_TRUE(dlg.outputFileName().endsWith(QStringLiteral(".txt")));
    EXPECT_TRUE(dlg.outputFileName().startsWith(homeDir() + QStringLiteral("UserData/利用者_")));
    // A group without users: I/00101 and no file.
    auto* group = dlg.findChild<QComboBox*>(QStringLiteral("cmb_kind_user1_id"));
    group->setCurrentIndex(group->findData(QStringLiteral("03")));
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btn_OutputFile")), Qt::LeftButton);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00101"));
    EXPECT_FALSE(QFile::exists(dlg.outputFileName()));
    // With no rows the dialog stays open for another choice; after a successful output it closes.
    EXPECT_TRUE(dlg.isVisible());
    group->setCurrentIndex(0);
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btn_OutputFile")), Qt::LeftButton);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    EXPECT_TRUE(QFile::exists(dlg.outputFileName()));
    EXPECT_FALSE(dlg.isVisible());
}

// A name code page 932 lacks: the staff are told its row and choose; No writes nothing.
TEST(UserFileOutputScreen, CharactersOutsideTheCodePageAreToldBeforeWriting) {
    MsgRecorder recorder;
    TestRows rows;
    const QString id = rows.addUser({.name = QStringLiteral("𠮷田　花子")});
    // The same user is put out twice, once for each answer. No must leave no file and keep the
    // dialog open, Yes must write the file and close it.
    for (const int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes: written with ?" : "No: back to the dialog");
        recorder.calls.clear();
        // Only the question about unmappable characters gets the answer under test; other messages
        // get OK. The answer is captured by value because the recorder keeps this function after
        // the loop, when the last one, Yes, still applies.
        recorder.answer = [answer](const MsgBoxCall& c) { return c.code == QStringLiteral("90031") ? answer : mrOk; };
        TfUser_FileOutput dlg;
        dlg.show();
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btn_OutputFile")), Qt::LeftButton);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.front().kind + recorder.calls.front().code, QStringLiteral("I90031"));
        EXPECT_TRUE(
            recorder.calls.front().text.contains(QStringLiteral("（利用者コード ") + id + QStringLiteral("）")));
        EXPECT_EQ(QFile::exists(dlg.outputFileName()), answer == mrYes);
        EXPECT_EQ(dlg.isVisible(), answer == mrNo);
        if (answer == mrYes) {
            EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
            EXPECT_TRUE(cfFromSysCodePage(readFile(dlg.outputFileName())).contains(QStringLiteral("?田　花子")));
            // Removed so that a file left over here cannot be taken for the result of a later
            // output.
            QFile::remove(dlg.outputFileName());
        }
    }
    // UTF-8 asks nothing.
    recorder.calls.clear();
    TfUser_FileOutput dlg;
    dlg.show();
    tick(dlg.findChild<QRadioButton*>(QStringLiteral("rbtUtf8")));
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btn_OutputFile")), Qt::LeftButton);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00019"));
    // The count is what proves that nothing was asked: the recorder would still answer Yes, so a
    // question would also end in I00019, but with two calls.
    EXPECT_EQ(recorder.calls.size(), 1u);
    QFile::remove(dlg.outputFileName());
}
