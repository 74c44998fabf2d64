// The user search: who is found for a reading, and the dialog as the loan counter and the
// user-number transfer open it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "circulation/Rental.h"
#include "search/Search.h"
#include "search/SearchUser.h"
#include "shell/Navigation.h"
#include "tests/search/ReserveTest.h"
#include "users/User_Transfer.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Japanese text arrives as the input method's committed text.
void typeJapanese(QWidget* w, const QString& text) {
    w->setFocus();
    QInputMethodEvent e;
    e.setCommitString(text);
    // Delivered before sendEvent returns, so the caller can press Enter on the next line and the
    // field already has the text.
    QApplication::sendEvent(w, &e);
}

// The dialog registered for the scope, as the main program registers it.
struct UserSearchRegistered {
    // The destructor takes back by hand what the registration set up for these tests: an empty
    // user search is put in place and screen 101 is removed, so nothing of them reaches the next
    // test.
    UserSearchRegistered() { registerSearchScreens(); }
    ~UserSearchRegistered() {
        cpRegisterUserSearch({});
        cpUnregisterScreen(101);
    }
};

// Reads the user numbers from column 0 in the order shown; no rows give an empty list. Every row
// must have an item in that column, as its text is read without a null check.
QStringList gridIds(QWidget* dialog) {
    auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
    QStringList ids;
    for (int r = 0; r < grid->rowCount(); ++r) ids << grid->item(r, 0)->text();
    return ids;
}

}  // namespace

TEST(UserSearch, FindsEnrolledUsersByReadingWithinTheOperatorsGroups) {
    TestRows rows;
    const QString g1 = rows.addGroup(QStringLiteral("児童"), false);
    const QString g2 = rows.addGroup(QStringLiteral("教職員"), false);
    const QString g3 = rows.addGroup(QStringLiteral("学級"), false);
    // Adds a user and returns the number. The last two arguments default to 1, so only the users
    // who must stay out spell them out.
    auto user = [&](const QString& group, const QString& name, const QString& yomi, int valid = 1, int enrolled = 1) {
        UserRow u;
        u.group = group;
        u.name = name;
        u.yomi = yomi;
        u.valid = valid;
        u.enrolled = enrolled;
        return rows.addUser(u);
    };
    const QString haruto = user(g1, QStringLiteral("糠川　陽翔"), QStringLiteral("ヌカワ　ハルト"));
    const QString mio = user(g2, QStringLiteral("糠川　澪"), QStringLiteral("ヌカワ　ミオ"));
    const QString ken = user(g3, QStringLiteral("糠川　健"), QStringLiteral("ヌカワ　ケン"));
    // This user and the next match the reading and belong to the first group, so only the flags
    // keep them out: the one is no longer enrolled, the other not valid.
    user(g1, QStringLiteral("糠川　卒業"), QStringLiteral("ヌカワ　ソツギョウ"), 1, 0);
    user(g1, QStringLiteral("糠川　無効"), QStringLiteral("ヌカワ　ムコウ"), 0, 1);

    // The groups are ids joined by commas, and an empty text sets no limit.
    struct Case {
        const char* name;
        QString text;
        QString groups;
        QStringList found;
    };
    // The stored readings are full-width katakana, so the hiragana and half-width rows pass only
    // if the typed text is brought to the same form. As a wildcard, the percent sign would let ぬ%わ
    // match ヌカワ and find users.
    const std::vector<Case> cases = {
        {"katakana reading", QStringLiteral("ヌカワ"), QString(), {haruto, mio, ken}},
        {"hiragana reading finds the same users", QStringLiteral("ぬかわ"), QString(), {haruto, mio, ken}},
        {"half-width katakana", QStringLiteral("ﾇｶﾜ"), QString(), {haruto, mio, ken}},
        {"part of the name", QStringLiteral("陽翔"), QString(), {haruto}},
        {"reading with a blank inside", QStringLiteral("ぬかわ　はると"), QString(), {haruto}},
        {"groups 1 and 3 of the operator", QStringLiteral("ぬかわ"), g1 + QLatin1Char(',') + g3, {haruto, ken}},
        {"a percent sign is a character, not a wildcard", QStringLiteral("ぬ%わ"), QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ids;
        for (const TSearchUserRow& r : cfSearchUsers(c.text, c.groups)) ids << r.id;
        // Compares the order as well: the numbers must come in the order in which the users were
        // added.
        EXPECT_EQ(ids, c.found);
    }
    // The demo library's pupils carry keys the search matches.
    const auto demo = cfSearchUsers(QStringLiteral("アオキ"), QString());
    ASSERT_EQ(demo.size(), 1);
    EXPECT_EQ(demo[0].id, QStringLiteral("20260001"));
    // The class text leaves out what is missing instead of blanking it all.
    UserRow noClass;
    // With no class and number 7 the text must read １年7番: the class part drops out together with
    // its 組, while grade and number stay.
    noClass.classId.clear();
    noClass.name = QStringLiteral("糠川　組無");
    noClass.attendNo = 7;
    const QString noClassId = rows.addUser(noClass);
    const auto found = cfSearchUsers(QStringLiteral("組無"), QString());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, noClassId);
    EXPECT_EQ(found[0].nen_kumi_ban_str, QStringLiteral("１年7番"));
}

TEST(UserSearch, LoanCounterButtonLoadsTheChosenUser) {
    LoggedInOperator op(QStringLiteral("priv_chk = 1"));
    UserSearchRegistered registered;
    MsgRecorder boxes;
    TestRows rows;
    UserRow u;
    u.name = QStringLiteral("糠田　花子");
    u.yomi = QStringLiteral("ヌカダ　ハナコ");
    const QString user = rows.addUser(u);
    TfRental counter;
    counter.show();
    QApplication::setActiveWindow(&counter);
    QCoreApplication::processEvents();

    // Kept outside the callback, because the dialog can no longer be asked once the click has
    // returned.
    bool openWithRows = false;
    QStringList listed;
    // Set up before the click, since the dialog has to be driven while the click is still being
    // handled; the checks follow directly after it.
    whenActive<TfSearchUser>([&](TfSearchUser* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("利用者検索"));
        auto* yomi = w->findChild<QLineEdit*>(QStringLiteral("editUserYomi"));
        typeJapanese(yomi, QStringLiteral("ぬかだ"));
        QTest::keyClick(yomi, Qt::Key_Return);
        listed = gridIds(w);
        // Noted after the first Enter, which must search and leave the dialog open; the second
        // Enter, on the grid, takes the row without a click on it first.
        openWithRows = w->isVisible();
        QTest::keyClick(w->findChild<QTableWidget*>(QStringLiteral("DBGrid1")), Qt::Key_Return);
    });
    QTest::mouseClick(counter.findChild<QPushButton*>(QStringLiteral("pnlUserSearch")), Qt::LeftButton);
    EXPECT_TRUE(openWithRows);
    EXPECT_EQ(listed, QStringList{user});
    EXPECT_EQ(counter.findChild<QLabel*>(QStringLiteral("lblUserId"))->text(), user);
    EXPECT_EQ(counter.findChild<QLabel*>(QStringLiteral("lblUserName"))->text(), u.name);
    // No message may have come up on the way; on failure the code of the last one is printed.
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}

TEST(UserSearch, TransferDialogKeepsItsFieldWhenNothingIsChosen) {
    LoggedInOperator op;
    UserSearchRegistered registered;
    MsgRecorder boxes;
    TfUser_Transfer transfer;
    transfer.show();
    QCoreApplication::processEvents();
    auto* old = transfer.findChild<QLineEdit*>(QStringLiteral("edt_id_old"));
    // A value no user number would bring in, so both clearing and overwriting the field would
    // show.
    old->setText(QStringLiteral("KEPT"));

    std::vector<QString> codes;
    bool stillOpen = true;
    whenActive<TfSearchUser>([&](TfSearchUser* w) {
        auto* yomi = w->findChild<QLineEdit*>(QStringLiteral("editUserYomi"));
        // First half-width and full-width blanks only, which must be answered with I00057, then a
        // reading nobody has, answered with I00101.
        for (const QString& typed : {QStringLiteral(" 　 "), QStringLiteral("ぬぬぬぬぬ")}) {
            // Committed text is inserted at the cursor, so without this the second text would be
            // added to the first.
            yomi->clear();
            typeJapanese(yomi, typed);
            QTest::keyClick(yomi, Qt::Key_Return);
            codes.push_back(boxes.lastCode());
            // Once false it stays false, so a dialog closed or rows shown after either text fail
            // the check at the end.
            stillOpen = stillOpen && w->isVisible() && gridIds(w).isEmpty();
        }
        // Enter on the empty grid chooses nobody.
        QTest::keyClick(w->findChild<QTableWidget*>(QStringLiteral("DBGrid1")), Qt::Key_Return);
        stillOpen = stillOpen && w->isVisible();
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    QTest::mouseClick(transfer.findChild<QPushButton*>(QStringLiteral("btn_Search")), Qt::LeftButton);
    EXPECT_EQ(codes, (std::vector<QString>{QStringLiteral("I00057"), QStringLiteral("I00101")}));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(old->text(), QStringLiteral("KEPT"));
}

TEST(UserSearch, BackButtonGivesResultOneAndChoosingGivesThree) {
    LoggedInOperator op;
    MsgRecorder boxes;
    TestRows rows;
    UserRow u;
    u.name = QStringLiteral("糠谷　一郎");
    const QString user = rows.addUser(u);
    {
        // In its own block, so that this dialog is gone before the next one of the same type is
        // waited for.
        TfSearchUser dialog;
        whenActive<TfSearchUser>([](TfSearchUser* w) {
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
        // 1 is also QDialog::Accepted, so a caller must compare with mrChosen to learn that a user
        // was chosen; the empty number says the same.
        EXPECT_EQ(dialog.exec(), 1);
        EXPECT_TRUE(dialog.fGetUserId().isEmpty());
    }
    TfSearchUser dialog;
    whenActive<TfSearchUser>([](TfSearchUser* w) {
        auto* yomi = w->findChild<QLineEdit*>(QStringLiteral("editUserYomi"));
        typeJapanese(yomi, QStringLiteral("糠谷"));
        // The find button does the work of Enter here; the typed kanji match the name.
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnUserFind")), Qt::LeftButton);
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
        // A double click: press and release, then the second press arrives as the double click.
        const QPoint at = grid->visualItemRect(grid->item(0, 0)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_EQ(dialog.exec(), TfSearchUser::mrChosen);
    EXPECT_EQ(dialog.fGetUserId(), user);
}

// The result rows are walked by the navigator's buttons and by F2..F5; Enter takes the row.
TEST(UserSearch, NavigatorMovesThroughTheResultRows) {
    LoggedInOperator op;
    MsgRecorder boxes;
    TestRows rows;
    QStringList users;
    for (const char16_t* name : {u"籾山　一郎", u"籾山　二郎", u"籾山　三郎"}) {
        UserRow u;
        u.name = QString::fromUtf16(name);
        users << rows.addUser(u);
    }
    users.sort();  // listed by number
    // The current row after each move, from 0. With three rows: last gives 2, F3 gives 1, first
    // gives 0, prior stays at 0, F4 gives 1.
    QList<int> seen;
    TfSearchUser dialog;
    whenActive<TfSearchUser>([&seen](TfSearchUser* w) {
        typeJapanese(w->findChild<QLineEdit*>(QStringLiteral("editUserYomi")), QStringLiteral("籾山"));
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnUserFind")), Qt::LeftButton);
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
        auto button = [w](const char* name) { return w->findChild<QAbstractButton*>(QLatin1String(name)); };
        QTest::mouseClick(button("nbLast"), Qt::LeftButton);
        seen << grid->currentRow();
        QTest::keyClick(grid, Qt::Key_F3);  // prior
        seen << grid->currentRow();
        QTest::mouseClick(button("nbFirst"), Qt::LeftButton);
        seen << grid->currentRow();
        QTest::mouseClick(button("nbPrior"), Qt::LeftButton);  // stays on the first
        seen << grid->currentRow();
        QTest::keyClick(grid, Qt::Key_F4);  // next
        seen << grid->currentRow();
        // Taken from row 1, so the chosen user must be the second in number order, not the first
        // or the last one visited.
        QTest::keyClick(grid, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), TfSearchUser::mrChosen);
    EXPECT_EQ(seen, (QList<int>{2, 1, 0, 0, 1}));
    EXPECT_EQ(dialog.fGetUserId(), users.value(1));
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}
