// The detailed search as the menu opens it: rows of words and the exact numbers typed with
// the keyboard, the refusals of the input check, the result list it opens over itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/xlsreport/XlsPreview.h"
#include "search/BookFindList.h"
#include "search/BookFindSyosai.h"
#include "search/Search.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/search/SearchTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The search screens registered for one scope.
struct SearchScreens {
    // Registers the search screens for the tests; the destructor removes the two codes opened
    // here, 102 and 308, again.
    SearchScreens() { registerSearchScreens(); }
    ~SearchScreens() {
        for (int c : {102, 308}) cpUnregisterScreen(c);
    }
};

// The screen made by its navigation code and run modally; fn drives it from inside.
void runScreen(int code, const std::function<void(QDialog*)>& fn) {
    // Created without a parent, so the pointer here owns the screen and deletes it after exec.
    std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, QString()));
    // Ends this helper only; the calling test goes on, which is why some tests also note that
    // their callback ran.
    ASSERT_NE(screen, nullptr);
    // Has to be set up before exec, which does not return until the screen is closed.
    whenModal<QDialog>(
        [&](QDialog* s) {
            // The focus checks in the callbacks need the screen to be the active window.
            QApplication::setActiveWindow(s);
            fn(s);
            // Closes the screen if fn left it open, else exec would never return; the pupil
            // buttons close it themselves.
            if (s->isVisible()) pressKey(s, Qt::Key_F12);
        },
        "search screen");
    screen->exec();
}

template <class T = QWidget>
T* syosaiChild(QWidget* w, const QString& name) {
    return w->findChild<T*>(name);
}
// Rows count from 1, as in the object names.
QLineEdit* word(QWidget* s, int row) { return syosaiChild<QLineEdit>(s, QStringLiteral("editFindKoumoku%1").arg(row)); }
QComboBox* item(QWidget* s, int row) { return syosaiChild<QComboBox>(s, QStringLiteral("cmbFindKoumoku%1").arg(row)); }

// Picks an item by pressing Down in its box as often as its index.
void choose(QComboBox* box, int index) {
    // Home goes to item 0 first, so the count holds from whatever item was chosen: index 3 is Home
    // and three times Down. Index 0 on a box already there changes nothing, so a reaction to a
    // change stays out.
    box->setFocus();
    pressKey(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) pressKey(box, Qt::Key_Down);
}

void typeInto(QLineEdit* e, const QString& text) {
    // Sets the focus itself, for fields reached without choosing an item; after a choice the tests
    // use typeText directly, because the screen has moved the focus.
    e->setFocus();
    typeText(e, text);
}

// What the list opened by a search shows: its count and its titles in order; "" when none.
struct Listed {
    QString count;
    QStringList titles;
};
// Call it before the search is started. The result is shared with the callback, which runs after
// this function has returned, and it stays empty if no list opens.
std::shared_ptr<Listed> syosaiWatchList() {
    auto seen = std::make_shared<Listed>();
    whenModal<TfBookFindList>(
        [seen](TfBookFindList* l) {
            seen->count = l->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text();
            for (const TBookFindRow& r : l->rows()) seen->titles << r.title1;
            // Without this the list would stay open over the screen and the search would not
            // return.
            pressKey(l, Qt::Key_F12);
        },
        "result list");
    return seen;
}

}  // namespace

TEST(BookFindSyosaiScreen, OpensByItsCodesAndStaysOpenUntilClosed) {
    SearchScreens screens;
    struct Case {
        int code;
        int group;
        bool pupilButtons;
        int numberKinds;
        const char* spoken;
    };
    // The staff screen offers four kinds of number, the pupils' screen three, and the two buttons
    // belong to the pupils alone. SVNO is second in both.
    const Case cases[] = {{308, 3, false, 4, "蔵書検索　管理者"}, {102, 1, true, 3, "詳しい検索"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Set before the screen is made and kept until it is closed, one group per case.
        MenuGroup group(c.group);
        // Set from inside the callback and checked after it, so the test cannot pass when the
        // callback never ran.
        bool open = false;
        runScreen(c.code, [&](QDialog* s) {
            open = s->isVisible();
            EXPECT_EQ(s->windowTitle(), QStringLiteral("くわしい検索"));
            // A child counts as visible only while its window is shown, so this must be asked from
            // inside the running screen.
            EXPECT_EQ(syosaiChild<QPushButton>(s, QStringLiteral("imgKaniButton"))->isVisible(), c.pupilButtons);
            EXPECT_EQ(syosaiChild<QPushButton>(s, QStringLiteral("imgLogout"))->isVisible(), c.pupilButtons);
            EXPECT_EQ(syosaiChild<QComboBox>(s, QStringLiteral("cmbNumber"))->count(), c.numberKinds);
            EXPECT_EQ(syosaiChild<QComboBox>(s, QStringLiteral("cmbNumber"))->itemText(1), QStringLiteral("SVNO"));
            EXPECT_EQ(syosaiChild<QLabel>(s, QStringLiteral("Label4"))->text(),
                      QStringLiteral("ISBN、SVNO、蔵書番号で検索したときは、ほかの検索項目は適用されません。"));
            // Rows below the first wait for the row above.
            EXPECT_TRUE(item(s, 1)->isEnabled());
            EXPECT_FALSE(item(s, 2)->isEnabled());
            // The clear button keeps the staff's number kinds.
            QTest::mouseClick(syosaiChild<QPushButton>(s, QStringLiteral("btnClear")), Qt::LeftButton);
            EXPECT_EQ(syosaiChild<QComboBox>(s, QStringLiteral("cmbNumber"))->count(), c.numberKinds);
            EXPECT_TRUE(s->isVisible());
        });
        EXPECT_TRUE(open);
    }
}

TEST(BookFindSyosaiScreen, InputCheckRefusesAndPointsAtTheField) {
    SearchScreens screens;
    MenuGroup staff(3);
    MsgRecorder boxes;
    // One refusal: fill makes the input, button starts the search, text is the message, and focus
    // is the object name of the field the user is sent to.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> fill;
        const char* button;
        const char* text;
        const char* focus;
    };
    // Row 2 takes input only once row 1 is filled, so the cases about row 2 fill row 1 first. A
    // word without an item sends the user to the item box, an item without a word to the word
    // field.
    const Case cases[] = {
        {"nothing entered", [](QDialog*) {}, "btnKoumokuFind", "検索する言葉を入力してください。", "editFindKoumoku1"},
        {"a word with its item blank", [](QDialog* s) { typeInto(word(s, 1), QStringLiteral("ねこ")); },
         "btnKoumokuFind", "検索項目が選択されていません。", "cmbFindKoumoku1"},
        {"only blanks as the word",
         [](QDialog* s) {
             choose(item(s, 1), 1);
             typeInto(word(s, 1), QStringLiteral("　 "));
         },
         "btnKoumokuFind", "検索する言葉を入力してください。", "editFindKoumoku1"},
        {"row 2 given an item and a word, then set back to blank",
         [](QDialog* s) {
             choose(item(s, 1), 1);
             typeInto(word(s, 1), QStringLiteral("ねこ"));
             choose(item(s, 2), 3);
             typeInto(word(s, 2), QStringLiteral("いぬ"));
             // Back at the blank item, the word field is locked but keeps its text; the search
             // must refuse the row and not quietly leave it out.
             choose(item(s, 2), 0);
             EXPECT_FALSE(word(s, 2)->isEnabled());
             EXPECT_EQ(word(s, 2)->text(), QStringLiteral("いぬ"));
         },
         "btnKoumokuFind", "検索項目が選択されていません。", "cmbFindKoumoku2"},
        {"row 2 given an item but no word",
         [](QDialog* s) {
             choose(item(s, 1), 2);
             typeInto(word(s, 1), QStringLiteral("ねこ"));
             choose(item(s, 2), 1);
         },
         "btnKoumokuFind", "検索する言葉を入力してください。", "editFindKoumoku2"},
        {"no number", [](QDialog*) {}, "btnNumberFind", "検索する条件を入力してください。", "editNumber"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all cases, so the message of the case before has to go for the count
        // of 1 to hold.
        boxes.calls.clear();
        runScreen(308, [&](QDialog* s) {
            c.fill(s);
            QTest::mouseClick(syosaiChild<QPushButton>(s, QString::fromUtf8(c.button)), Qt::LeftButton);
            // Guards the call of back() on an empty list. It leaves only the callback, and
            // runScreen still closes the screen.
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls.back().text, QString::fromUtf8(c.text));
            // The same code for every refusal, so text and focus are what tells them apart.
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00001"));
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.focus));
        });
    }
}

TEST(BookFindSyosaiScreen, WordsSearchThenPageSortAndPrintTheList) {
    SearchScreens screens;
    MenuGroup staff(3);
    MsgRecorder boxes;
    ListTemplate templ;
    QTemporaryDir out;
    TestRows rows;
    removeFindRowsAtEnd(rows, cfGetClientKey());
    QStringList titles;
    for (int i = 0; i < 12; ++i) {
        FindRecord f;
        // Padded to two digits, so that 00 to 11 sort as text in the same order as the numbers.
        f.title = QStringLiteral("くわしい検索の本%1").arg(i, 2, 10, QLatin1Char('0'));
        f.authors = {QStringLiteral("やまだ　たろう")};
        CopyRow c;
        c.bookId = addFindRecord(rows, f);
        rows.addCopy(c);
        titles << f.title;
    }
    // くわしい辞典 has the first word and the right author but no 本, so it stays out only if both words
    // are demanded.
    FindRecord other;  // one of the two words only
    other.title = QStringLiteral("くわしい辞典");
    other.authors = {QStringLiteral("やまだ　たろう")};
    CopyRow c;
    c.bookId = addFindRecord(rows, other);
    rows.addCopy(c);
    const QString pdf = out.filePath(QStringLiteral("kekka.pdf"));

    bool listed = false;
    runScreen(308, [&](QDialog* s) {
        choose(item(s, 1), 1);  // 書名
        // Choosing an item moves on to its word field, and the typing below depends on that.
        EXPECT_TRUE(word(s, 1)->hasFocus());
        // Katakana typed against titles in hiragana, with a full-width blank between the two
        // words.
        typeText(word(s, 1), QStringLiteral("クワシイ　本"));
        choose(item(s, 2), 2);  // 作者, starts with
        typeText(word(s, 2), QStringLiteral("やまだ"));
        choose(syosaiChild<QComboBox>(s, QStringLiteral("cmbLikeKind2")), 1);
        // Set up before the click that opens the list; the preview and the save dialog further in
        // are waited for in the same way, each before the step that opens it.
        whenModal<TfBookFindList>([&](TfBookFindList* l) {
            QApplication::setActiveWindow(l);
            listed = true;
            EXPECT_EQ(l->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text(), QStringLiteral("12"));
            auto title = [l](int panel) {
                return l->findChild<QWidget*>(QStringLiteral("pnlRecord%1").arg(panel))
                    ->findChild<QLabel*>(QStringLiteral("DBTitle1"))
                    ->text();
            };
            EXPECT_EQ(title(0), titles[0]);
            QWidget* grid = l->findChild<QWidget*>(QStringLiteral("DBCtrlGrid1"));
            pressKey(grid, Qt::Key_PageDown);
            // Panel 9 shows the last of the 12 records, so the second page is filled up from the
            // first and does not end in empty panels.
            EXPECT_EQ(title(9), titles[11]);
            QTest::mouseClick(l->findChild<QPushButton*>(QStringLiteral("imgFindFirst")), Qt::LeftButton);
            EXPECT_EQ(title(0), titles[0]);
            // The titles stand in ascending order already, and this click turns them round: the
            // last title comes to the top.
            QTest::mouseClick(l->findChild<QPushButton*>(QStringLiteral("pnlTitle")), Qt::LeftButton);
            EXPECT_EQ(title(0), titles[11]);
            // Printed in the order shown.
            whenModal<TfXlsPreview>(
                [&](TfXlsPreview* p) {
                    EXPECT_EQ(p->pageCount(), 2);
                    whenModal<QFileDialog>(
                        [&](QFileDialog* d) {
                            // The name field of Qt's own file dialog, found by its object name;
                            // the system's native dialog would not have it.
                            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                            name->setText(pdf);
                            pressKey(name, Qt::Key_Return);
                        },
                        "save dialog");
                    // Saved before the preview is closed, since the file is read back further
                    // down.
                    p->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
                    p->findChild<QAction*>(QStringLiteral("actClose"))->trigger();
                },
                "preview");
            QTest::mouseClick(l->findChild<QPushButton*>(QStringLiteral("btnPirnt")), Qt::LeftButton);
            pressKey(grid, Qt::Key_F12);
        });
        QTest::mouseClick(syosaiChild<QPushButton>(s, QStringLiteral("btnKoumokuFind")), Qt::LeftButton);
        // The conditions stay when the list closes.
        EXPECT_TRUE(s->isVisible());
        // Kept exactly as typed, katakana and blank included, and not in the form used for
        // searching.
        EXPECT_EQ(word(s, 1)->text(), QStringLiteral("クワシイ　本"));
    });
    // The checks on the list sit in a callback, and they would be skipped without a sound if the
    // list never opened.
    EXPECT_TRUE(listed);
    EXPECT_TRUE(boxes.calls.empty());
    QProcess p;
    // Needs pdftotext on the machine; the last argument sends the text to standard output. If it
    // cannot run, the text is empty and the count below fails.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Counts the common start of the titles, so each of the 12 books must be printed exactly once,
    // over both pages.
    EXPECT_EQ(text.count(QStringLiteral("くわしい検索の本")), 12);
    // The last title printed before the first: the paper follows the order on the screen, not the
    // order of the search.
    EXPECT_LT(text.indexOf(titles[11]), text.indexOf(titles[0]));
    EXPECT_FALSE(text.contains(QStringLiteral("くわしい辞典")));
}

TEST(BookFindSyosaiScreen, ExactNumbers) {
    SearchScreens screens;
    MenuGroup staff(3);
    MsgRecorder boxes;
    TestRows rows;
    removeFindRowsAtEnd(rows, cfGetClientKey());
    FindRecord f;
    // Each number is stored in another form: the ISBN with hyphens, the ISBN 13 without, and the
    // jpno that is looked up as SVNO.
    f.title = QStringLiteral("番号で探す本");
    f.isbn = QStringLiteral("4-8340-0082-6");
    f.isbn13 = QStringLiteral("9784834000825");
    f.jpno = QStringLiteral("ZZ00123");
    CopyRow copy;
    copy.bookId = addFindRecord(rows, f);
    const QString accn = rows.addCopy(copy);
    // The equipment number is looked up in old_accn of the copy, not in the bibliographic record.
    exec(QStringLiteral("update book_local set old_accn = 'B-77' where lib_id = '001' and accn = '%1'").arg(accn));

    struct Case {
        const char* name;
        int kind;
        QString typed;
        bool found;
        QString normalised;  // editNumber afterwards, when it changes
    };
    // The ISBN is compared as typed: 4834000826 has the digits of the stored number but is not
    // found. The letters A and D around an accession number are dropped, and the field then shows
    // the bare number. The text with quotes must be taken as a plain value, so it finds nothing.
    const Case cases[] = {
        {"ISBN with the stored hyphens", 0, QStringLiteral("4-8340-0082-6"), true, {}},
        {"ISBN 13", 0, QStringLiteral("9784834000825"), true, {}},
        {"ISBN without the hyphens", 0, QStringLiteral("4834000826"), false, {}},
        {"SVNO", 1, QStringLiteral("ZZ00123"), true, {}},
        {"accession with start and stop letters", 2, QStringLiteral("A") + accn + QStringLiteral("D"), true, accn},
        {"equipment number", 3, QStringLiteral("B-77"), true, {}},
        {"another's word as a number", 2, QStringLiteral("' or ''='"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        // A list is waited for only where one is due; the other cases end with a message.
        auto seen = c.found ? syosaiWatchList() : nullptr;
        runScreen(308, [&](QDialog* s) {
            auto* kind = syosaiChild<QComboBox>(s, QStringLiteral("cmbNumber"));
            auto* number = syosaiChild<QLineEdit>(s, QStringLiteral("editNumber"));
            choose(kind, c.kind);
            // Kind 0 is the starting item, so choosing it changes nothing and does not move the
            // focus; the check below says something about kinds 1 to 3 only.
            if (c.kind == 0) number->setFocus();
            EXPECT_TRUE(number->hasFocus());  // a new kind moves on to the number
            typeText(number, c.typed);
            pressKey(number, Qt::Key_Return);  // Enter searches at once
            if (!c.normalised.isEmpty()) EXPECT_EQ(number->text(), c.normalised);
        });
        // seen is null in the cases that find nothing, so it may be used in this branch only.
        if (c.found) {
            EXPECT_EQ(seen->count, QStringLiteral("1"));
            EXPECT_EQ(seen->titles, QStringList({f.title}));
            EXPECT_TRUE(boxes.calls.empty());
        } else {
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls.back().text, QStringLiteral("条件に一致する書誌が見つかりませんでした。"));
        }
    }
}

TEST(BookFindSyosaiScreen, PupilButtonsLeaveForTheirScreens) {
    SearchScreens screens;
    MenuGroup pupils(1);
    TestRows rows;
    // An operator with the loan menu's right: the loan and return buttons are offered.
    const int op = rows.addOperator(QStringLiteral("検索係"));
    exec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (%1, 2, 1, 1)")
             .arg(op));
    rows.onCleanup([op] { exec(QStringLiteral("delete from m_opemenu where authoperate_id = %1").arg(op)); });
    // Puts the operator back on every way out of the test. Declared after rows, it does so before
    // rows removes the operator.
    struct Operator {
        int old = precAuthoperate.id;
        ~Operator() { precAuthoperate.id = old; }
    } restore;
    struct Case {
        const char* button;
        int menu, form;
    };
    // Each button with the menu and the form it must leave behind for the program to open next.
    for (const Case& c : {Case{"imgKaniButton", 1, 101}, Case{"RenImg", 2, 202}, Case{"RetImg", 2, 201}}) {
        SCOPED_TRACE(c.button);
        precAuthoperate.id = op;
        // Cleared for each button, so that a target left by the one before cannot pass for the new
        // one.
        pintNextMenu = 0;
        pintNextForm = 0;
        runScreen(102, [&](QDialog* s) {
            auto* b = syosaiChild<QPushButton>(s, QString::fromUtf8(c.button));
            ASSERT_TRUE(b->isVisible());
            QTest::mouseClick(b, Qt::LeftButton);
            // The click itself closes the screen, so runScreen has no F12 to press, and the two
            // targets are read after exec has returned.
            EXPECT_FALSE(s->isVisible());
        });
        EXPECT_EQ(pintNextMenu, c.menu);
        EXPECT_EQ(pintNextForm, c.form);
    }
    // Without the right they are not there.
    precAuthoperate.id = restore.old;
    // The row of the right stays and only its flag goes to 0, so the buttons must depend on
    // valid_flg and not on the row being there.
    exec(QStringLiteral("update m_opemenu set valid_flg = 0 where authoperate_id = %1").arg(op));
    precAuthoperate.id = op;
    runScreen(102, [&](QDialog* s) {
        EXPECT_FALSE(syosaiChild<QPushButton>(s, QStringLiteral("RenImg"))->isVisible());
        EXPECT_FALSE(syosaiChild<QPushButton>(s, QStringLiteral("RetImg"))->isVisible());
    });
    // Global values, cleared so that a later test does not start with a target set.
    pintNextMenu = 0;
    pintNextForm = 0;
}

// The match box of a row: "で始まる" finds an item beginning with the word, never a record
// that only contains it; "を含む" finds both. Long and short words alike.
TEST(BookFindSyosaiScreen, BeginsWithBesideContains) {
    SearchScreens screens;
    MenuGroup staff(3);
    MsgRecorder boxes;
    TestRows rows;
    removeFindRowsAtEnd(rows, cfGetClientKey());
    // Each of the two words stands once at the start of a title and once inside another, so the
    // two kinds of match must give different results.
    for (const char* title : {"かざぐるまのうた", "あおいかざぐるま", "榎の道", "大きな榎"}) {
        FindRecord f;
        f.title = QString::fromUtf8(title);
        CopyRow c;
        c.bookId = addFindRecord(rows, f);
        rows.addCopy(c);
    }
    // The expected titles are written in sorted order, because the found ones are sorted before
    // they are compared; the order of the list is not judged here.
    struct Case {
        const char* name;
        const char* word;
        int likeIndex;  // 0 "を含む", 1 "で始まる"
        QStringList titles;
    };
    const Case cases[] = {
        {"contains, long word: at the start and inside",
         "カザグルマ",
         0,
         {QStringLiteral("あおいかざぐるま"), QStringLiteral("かざぐるまのうた")}},
        {"begins with, long word: not the one only containing it",
         "カザグルマ",
         1,
         {QStringLiteral("かざぐるまのうた")}},
        {"contains, one kanji", "榎", 0, {QStringLiteral("大きな榎"), QStringLiteral("榎の道")}},
        {"begins with, one kanji", "榎", 1, {QStringLiteral("榎の道")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Listed> seen;
        runScreen(308, [&](QDialog* s) {
            choose(item(s, 1), 1);  // 書名
            typeText(word(s, 1), QString::fromUtf8(c.word));
            choose(syosaiChild<QComboBox>(s, QStringLiteral("cmbLikeKind1")), c.likeIndex);
            // Set up after the input and just before the click that opens the list.
            seen = syosaiWatchList();
            QTest::mouseClick(syosaiChild<QPushButton>(s, QStringLiteral("btnKoumokuFind")), Qt::LeftButton);
        });
        // Still null if the callback never ran, and its titles are read on the next line.
        ASSERT_TRUE(seen);
        QStringList titles = seen->titles;
        titles.sort();
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(boxes.calls.empty());
    }
}
