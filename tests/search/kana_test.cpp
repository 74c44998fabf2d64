// The pupils' kana keyboard search as the menu opens it: the on-screen keys and what they
// make of the field, the searches they run, and a pupil's whole way to a reservation.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/TextConv.h"
#include "search/BookFindDetail.h"
#include "search/BookFindKani.h"
#include "search/BookFindList.h"
#include "search/BookFindReserve.h"
#include "search/Search.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/search/ReserveTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Ties the registration of the search screens to the life of a local object, so each test below
// declares one before it opens the screen. The destructor unregisters code 101 and puts an empty
// value in place of the user search, which keeps the registration from leaking into the next test.
struct KanaScreenRegistered {
    KanaScreenRegistered() { registerSearchScreens(); }
    ~KanaScreenRegistered() {
        cpUnregisterScreen(101);
        cpRegisterUserSearch({});
    }
};

// The screen made by its navigation code and run modally; fn drives it from inside.
void runKana(const std::function<void(TfBookFindKani*)>& fn) {
    // The screen has no parent, so the unique_ptr is its owner and deletes it when the helper
    // returns.
    std::unique_ptr<QDialog> screen(cfCreateScreen(101, nullptr, QString()));
    // A fatal assertion leaves this helper alone, not the calling test, so fn does not run and the
    // caller's later expectations still do.
    ASSERT_NE(screen, nullptr);
    // The driver has to be set up before exec(), because exec() blocks until the screen closes. It
    // runs inside that modal loop, which is also why capturing fn by reference holds.
    whenActive<TfBookFindKani>([&](TfBookFindKani* s) {
        fn(s);
        // Some tests leave through one of the screen's own buttons and have already closed it. For
        // the others this reject() ends exec(), also when a fatal assertion made fn return early.
        if (s->isVisible()) s->reject();
    });
    screen->exec();
}

// The keys are found by object name, "Image" plus the tag: 1 to 57 are looked up as character
// keys, 58 to 63 are the conversion and editing keys of pressKeys().
QPushButton* key(QWidget* s, int tag) { return s->findChild<QPushButton*>(QStringLiteral("Image%1").arg(tag)); }
QLineEdit* field(QWidget* s) { return s->findChild<QLineEdit*>(QStringLiteral("editKeyword")); }

// Presses the on-screen keys: a key's character, "゛" "゜" "小" for the conversion keys,
// "　" the space key, "←" backspace, "×" clear, "|" the pupil touching the field's start.
void pressKeys(QWidget* s, const QString& keys) {
    // Each character of the string is one step, so "か゛" is two clicks: the か key, then tag 58. An
    // unknown character stops the helper with a failure and leaves the rest of the keys unpressed.
    for (QChar c : keys) {
        int tag = 0;
        if (c == u'゛')
            tag = 58;
        else if (c == u'゜')
            tag = 59;
        else if (c == u'←')
            tag = 60;
        else if (c == u'×')
            tag = 61;
        else if (c == u'小')
            tag = 62;
        else if (c == u'　')
            tag = 63;
        else if (c == u'|') {
            // The caret is set directly, since the cursor keys do not act in this field. The loop
            // goes on at once because no on-screen key stands for this step and the check for a
            // tag would fail.
            field(s)->setCursorPosition(0);
            continue;
        }
        // Runs only while no special key has matched, and stops at the first tag whose character
        // equals c. The tag is thus taken from the program's own key table and not from a copy of
        // it here.
        for (int t = 1; t <= 57 && tag == 0; ++t)
            if (cfKanaKeyChar(t) == QString(c)) tag = t;
        ASSERT_NE(tag, 0) << "no key for " << QString(c).toStdString();
        QTest::mouseClick(key(s, tag), Qt::LeftButton);
    }
}

// The record ids of the list a search opened; empty when none opened.
std::shared_ptr<QVector<int>> watchList() {
    // Shared, because the vector is returned empty and filled later, when the search opens the
    // list. The callback holds its own reference, so the vector lives on whether or not the caller
    // keeps one.
    auto seen = std::make_shared<QVector<int>>();
    whenModal<TfBookFindList>(
        [seen](TfBookFindList* l) {
            QApplication::setActiveWindow(l);
            // The ids are copied before reject(): the list belongs to the search, and closing it
            // lets the click or key press that opened it return to the test.
            for (const TBookFindRow& r : l->rows()) *seen << r.book_id;
            l->reject();
        },
        "result list");
    return seen;
}

// Adds the record and then one copy whose fields other than the record id keep their defaults. The
// record's id is returned, which is what the lists are compared with.
int withCopy(TestRows& rows, const FindRecord& f) {
    const int id = addFindRecord(rows, f);
    CopyRow c;
    c.bookId = id;
    rows.addCopy(c);
    return id;
}

}  // namespace

// Runs all key sequences in a single opening of the screen, then tries the physical keyboard on
// the same field. No message box may appear on the way.
TEST(KanaKeyboard, KeySequencesGiveTheText) {
    LoggedInOperator op;
    KanaScreenRegistered registered;
    MsgRecorder boxes;
    struct Case {
        const char* name;
        QString keys;
        QString text;
    };
    // The conversion keys change the one character before the caret. "きゆ小" turns ゆ into ゅ and
    // leaves き alone; in "か|゛" the caret stands at 0 with nothing before it, so か stays. In "いう|あ"
    // the あ goes in at 0 and gives あいう.
    const std::vector<Case> cases = {
        {"dakuten on ka", QStringLiteral("か゛"), QStringLiteral("が")},
        {"dakuten again changes nothing", QStringLiteral("か゛゛"), QStringLiteral("が")},
        {"caret before ka: nothing to convert", QStringLiteral("か|゛"), QStringLiteral("か")},
        {"handakuten on ha", QStringLiteral("は゜"), QStringLiteral("ぱ")},
        {"dakuten on ha", QStringLiteral("は゛"), QStringLiteral("ば")},
        {"handakuten on ka changes nothing", QStringLiteral("か゜"), QStringLiteral("か")},
        {"small tsu", QStringLiteral("つ小"), QStringLiteral("っ")},
        {"small yu after ki", QStringLiteral("きゆ小"), QStringLiteral("きゅ")},
        {"dakuten on u changes nothing", QStringLiteral("う゛"), QStringLiteral("う")},
        {"the long-vowel mark", QStringLiteral("らーめん"), QStringLiteral("らーめん")},
        {"digit keys type full-width digits", QStringLiteral("０１２３４５６７８９"),
         QStringLiteral("０１２３４５６７８９")},
        {"the space key types a full-width space", QStringLiteral("あ　い"), QStringLiteral("あ　い")},
        {"backspace takes the character before the caret", QStringLiteral("あいう←"), QStringLiteral("あい")},
        {"clear empties the field", QStringLiteral("あいう×"), QString()},
        {"a key types at the caret", QStringLiteral("いう|あ"), QStringLiteral("あいう")},
    };
    runKana([&](TfBookFindKani* s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The cases share one screen, so text left by the last case would end up in front of
            // this one's.
            field(s)->clear();
            pressKeys(s, c.keys);
            EXPECT_EQ(field(s)->text(), c.text);
            // A click on a key must leave the focus in the field, or the next character from the
            // physical keyboard would go elsewhere.
            EXPECT_TRUE(field(s)->hasFocus());
        }
        // The physical keyboard: characters and Backspace reach the field, the cursor keys
        // and Delete do not act.
        field(s)->clear();
        // Backspace removes the X and leaves the caret at 2. If Left acted, the caret would move
        // to 1 and Delete would then take し, so the text and the caret position together show that
        // both keys were ignored.
        typeText(field(s), QStringLiteral("ほしX"));
        pressKey(field(s), Qt::Key_Backspace);
        pressKey(field(s), Qt::Key_Left);
        pressKey(field(s), Qt::Key_Delete);
        EXPECT_EQ(field(s)->text(), QStringLiteral("ほし"));
        EXPECT_EQ(field(s)->cursorPosition(), 2);
        EXPECT_TRUE(s->isVisible());
    });
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}

// Sets up records that differ in where a word occurs, then runs each case on one open screen and
// compares the ids in the list with the expected ones, or the message box with the expected text.
TEST(KanaKeyboard, TheSearchesTheKeysRun) {
    LoggedInOperator op;
    KanaScreenRegistered registered;
    TestRows rows;
    removeFindRowsAtEnd(rows, cfGetClientKey());
    FindRecord star;
    star.title = QStringLiteral("ほしのほん");
    star.authors = {QStringLiteral("やまだ　たろう")};
    star.keywords = {QStringLiteral("うちゅう")};
    const int starBook = withCopy(rows, star);
    FindRecord sea;
    sea.title = QStringLiteral("うみのほん");
    sea.authors = {QStringLiteral("やまだ　はなこ")};
    const int seaBook = withCopy(rows, sea);
    // ほし now stands in the title of the first book and in the study list of the second, so the
    // same keys must find different books by title and by keyword.
    exec(QStringLiteral("insert into book_studylist (book_id, seq, title, page) values (%1, 1, 'ほし', '12')")
             .arg(seaBook));
    // The study subject was written straight to its table, so the record's search words are
    // brought up to date before the keyword case looks for it.
    cpUpdSearchKeyWord(seaBook);
    FindRecord numbered;
    numbered.title = QStringLiteral("かずのほん");
    numbered.isbn13 = QStringLiteral("9784000000017");
    const int isbnBook = withCopy(rows, numbered);
    // A number another library knows, and a title of this library that holds those digits.
    const QString otherIsbn = QStringLiteral("9784999999995");
    // The digit keys type full-width digits, so the half-width ISBN is converted before it can be
    // used as a key sequence or as part of a title.
    auto wide = [](const QString& digits) { return cfHankToZen(digits); };
    FindRecord digits;
    digits.title = wide(otherIsbn) + QStringLiteral("のひみつ");
    const int digitsBook = withCopy(rows, digits);
    const QString lib2 = rows.addLibrary();
    {
        // The block limits the switch of library to this one record. The searches below must run
        // in the pupil's own library again.
        LibraryScope other(lib2);
        FindRecord elsewhere;
        elsewhere.isbn13 = otherIsbn;
        withCopy(rows, elsewhere);
    }

    // The ids in found must be in ascending order, because the result is sorted before the
    // comparison. {starBook, seaBook} fits, as the records were added in that order.
    struct Case {
        const char* name;
        QString keys;
        const char* button;  // nullptr: the Enter key
        QVector<int> found;
        QString message;  // the box instead of the list
    };
    const QString noWord = QStringLiteral("検索する言葉を入力してください。");
    const QString noMatch = QStringLiteral("条件に一致する書誌が見つかりませんでした。");
    const std::vector<Case> cases = {
        {"title", QStringLiteral("ほし"), "imgFindTitle", {starBook}, {}},
        {"a trailing space does not widen the title search", QStringLiteral("ほし　"), "imgFindTitle", {starBook}, {}},
        {"author: two words, both in the author key",
         QStringLiteral("やまた゛　たろう"),
         "imgFindAuth",
         {starBook},
         {}},
        {"author: one word", QStringLiteral("やまた゛"), "imgFindAuth", {starBook, seaBook}, {}},
        {"nothing found", QStringLiteral("ぬぬぬ"), "imgFindKeyWord", {}, noMatch},
        {"keyword: the subject", QStringLiteral("うちゆ小う"), "imgFindKeyWord", {starBook}, {}},
        {"keyword: a study subject only", QStringLiteral("ほし"), "imgFindKeyWord", {seaBook}, {}},
        {"title: an ISBN typed with the digit keys is searched exactly",
         wide(numbered.isbn13),
         "imgFindTitle",
         {isbnBook},
         {}},
        {"title: a number only another library knows is searched as a title",
         wide(otherIsbn),
         "imgFindTitle",
         {digitsBook},
         {}},
        {"Enter: either word in any key column", QStringLiteral("うみ　うちゆ小う"), nullptr, {starBook, seaBook}, {}},
        {"Enter: an exact number", wide(numbered.isbn13), nullptr, {isbnBook}, {}},
        {"empty field", QString(), "imgFindTitle", {}, noWord},
        {"only spaces", QStringLiteral("　　"), "imgFindAuth", {}, noWord},
        {"only spaces, Enter", QStringLiteral("　"), nullptr, {}, noWord},
    };
    runKana([&](TfBookFindKani* s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A recorder for each case, so that a box from an earlier case cannot satisfy or spoil
            // this one.
            MsgRecorder boxes;
            // The clear key comes first because the field keeps its text between searches. For the
            // empty case it is the one key pressed.
            pressKeys(s, QStringLiteral("×") + c.keys);
            std::shared_ptr<QVector<int>> seen;
            // A watch is set only where a list is expected; in the message cases none opens to use
            // it up.
            if (c.message.isEmpty()) seen = watchList();
            if (c.button)
                QTest::mouseClick(s->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
            else
                pressKey(field(s), Qt::Key_Return);
            if (c.message.isEmpty()) {
                QVector<int> found = *seen;
                // The order of the list is not the subject here, so both sides are compared in
                // ascending order.
                std::sort(found.begin(), found.end());
                EXPECT_EQ(found, c.found);
                EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
            } else {
                ASSERT_FALSE(boxes.calls.empty());
                EXPECT_EQ(boxes.calls.back().text, c.message);
            }
            EXPECT_TRUE(s->isVisible());
            // The field keeps its text for the next search.
            EXPECT_EQ(field(s)->text().isEmpty(), c.keys.isEmpty());
        }
    });
}

// Opens a new screen for each way out and checks the title, the banner, the loan button and the
// form code left behind for the shell.
TEST(KanaScreen, OpensAsTheMenuDoesAndLeavesAsAsked) {
    LoggedInOperator op;
    KanaScreenRegistered registered;
    MsgRecorder boxes;
    VoiceGuard voice(true);
    struct Case {
        const char* name;
        int loanRight;
        const char* button;
        int nextForm;
    };
    const std::vector<Case> cases = {
        {"back to the menu", 0, "imgBack", 0},
        {"the detailed search", 0, "imgSyosaiButton", 102},
        {"the loan counter", 1, "RenImg", 202},
        {"the return counter", 1, "RetImg", 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The right is granted before the screen is made, so the buttons are shown or hidden for
        // this case's operator.
        op.grant(2, 1, c.loanRight);
        // The code is a global that outlives the screen. Without the reset, a button that sets
        // nothing could pass on the value of the case before.
        pintNextForm = 0;
        // The start values are chosen to fail if the driver never runs: open is expected to be
        // true, and loans is expected to be false in the first two cases.
        bool open = false, loans = true;
        QString title, banner;
        runKana([&](TfBookFindKani* s) {
            open = s->isVisible();
            title = s->windowTitle();
            banner = s->findChild<QLabel*>(QStringLiteral("lblBanner"))->text();
            loans = s->findChild<QPushButton*>(QStringLiteral("RenImg"))->isVisible();
            // The tab of this screen does nothing.
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("imgKaniButton")), Qt::LeftButton);
            EXPECT_TRUE(s->isVisible());
            QTest::mouseClick(s->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
            // The button itself has to close the screen; the reject() in runKana() comes later and
            // would hide a button that does not.
            EXPECT_FALSE(s->isVisible());
        });
        EXPECT_TRUE(open);
        EXPECT_EQ(title, QStringLiteral("かんたんけんさく"));
        EXPECT_EQ(banner, QStringLiteral("資料検索(かんたん)　　"));
        EXPECT_EQ(loans, c.loanRight == 1);
        EXPECT_EQ(pintNextForm, c.nextForm);
    }
    pintNextForm = 0;
    // The log covers all four openings, so this shows that the phrase was spoken at least once,
    // not once for each.
    const auto spoken = voice.log.spoken();
    EXPECT_NE(std::find(spoken.begin(), spoken.end(), QStringLiteral("簡単検索です　")), spoken.end());
}

// A pupil finds a book with the kana keys, touches it in the list, reserves it in its detail
// with a card scan, and sees the detail count the reservation.
TEST(PupilPath, KanaSearchListDetailReserveWithACardScan) {
    LoggedInOperator op(QStringLiteral("priv_chk = 1"));
    KanaScreenRegistered registered;
    MenuGroup pupils(1);
    MsgRecorder boxes;
    TestRows rows;
    removeFindRowsAtEnd(rows, cfGetClientKey());
    FindRecord f;
    f.title = QStringLiteral("きょうりゅうのずかん");
    const int book = addFindRecord(rows, f);
    CopyRow c;
    c.bookId = book;
    const QString copy = rows.addCopy(c);
    // The single copy is on loan to another user, so the title can be reserved and the detail has
    // the state 貸出中 to show.
    rows.addLoan({copy, rows.addUser()});
    UserRow pupil;
    pupil.name = QStringLiteral("予約する　子");
    const QString card = rows.addUser(pupil);

    QString listed, reserveCount, copyState;
    bool detailOpen = false, reserveOpen = false;
    runKana([&](TfBookFindKani* s) {
        // Each watch is set before the action that opens its screen, and the screens nest: the
        // list's driver runs inside the key press, the detail's inside the list's click. The
        // captured locals stay valid because each inner loop ends before the outer one.
        whenActive<TfBookFindList>([&](TfBookFindList* l) {
            listed = l->findChild<QLabel*>(QStringLiteral("DBTitle1"))->text();
            whenActive<TfBookFindDetail>([&](TfBookFindDetail* d) {
                detailOpen = d->isVisible();
                whenActive<TfBookFindReserve>([&](TfBookFindReserve* r) {
                    reserveOpen = r->isVisible();
                    // The card is read into the field that has the focus.
                    auto* user = r->findChild<QLineEdit*>(QStringLiteral("editUserID"));
                    EXPECT_TRUE(user->hasFocus());
                    // The scan comes as the card number between two letters A. The row checked at
                    // the end carries the bare number, so the letters must be dropped on the way.
                    typeText(user, QStringLiteral("A") + card + QStringLiteral("A"));
                    pressKey(user, Qt::Key_Return);
                    pressKey(r, Qt::Key_Escape);  // the screen's keys close nothing
                    EXPECT_TRUE(r->isVisible());
                    QTest::mouseClick(r->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
                });
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("imgReserve")), Qt::LeftButton);
                // The click above returns after the reservation screen has closed, so the label
                // read here must already have been refreshed by the detail.
                reserveCount = d->findChild<QLabel*>(QStringLiteral("lblReserve"))->text();
                copyState = d->findChild<QTableWidget*>(QStringLiteral("DBGrid1"))->item(0, 0)->text();
                // Closes the detail, which lets the click on the list's status box return. The
                // list is then closed the same way.
                pressKey(d, Qt::Key_F12);
            });
            QTest::mouseClick(l->findChild<QLabel*>(QStringLiteral("DBMemoStatus")), Qt::LeftButton);
            pressKey(l, Qt::Key_F12);
        });
        // The keys spell きょうりゅう, the beginning of the title: each 小 makes the よ or ゆ just typed
        // small.
        pressKeys(s, QStringLiteral("きよ小うりゆ小う"));
        pressKey(field(s), Qt::Key_Return);
        EXPECT_TRUE(s->isVisible());
    });
    EXPECT_EQ(listed, f.title);
    EXPECT_TRUE(detailOpen);
    EXPECT_TRUE(reserveOpen);
    EXPECT_EQ(reserveCount, QStringLiteral("1"));
    EXPECT_EQ(copyState, QStringLiteral("貸出中"));
    // Checks the stored row as well as the label: exactly one valid reservation for this book and
    // card, not yet turned into a loan.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from reserve where lib_id = '001' and book_id = %1 and user_id = '%2'"
                              " and valid_flg = 1 and rental_date is null")
                   .arg(book)
                   .arg(card))
            .toInt(),
        1);
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}
