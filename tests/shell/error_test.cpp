/*
 * Checks what the user sees, and what syserr_log keeps, when an error escapes from a slot, and how
 * the error box and the message box answer to keys. Most tests raise through RaisingScreen, so the
 * exception travels the path of a real click; MsgRecorder then holds the messages, or ModalDriver
 * works the box that opens. The log table outlives a single case, so its rows are compared with a
 * count taken before the click. Tests that build a TfMain over the shared connection put pconMain
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/DbError.h"
#include "shell/AppError.h"
#include "shell/ComMsgBoxError.h"
#include "shell/Main.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;

namespace {
// A screen whose button raises what the test gives it; clicked through the event loop,
// so the error leaves a real slot.
struct RaisingScreen {
    // dlg stands before btn because members are built in declaration order and btn takes dlg as
    // its parent, which also deletes it.
    QDialog dlg;
    QPushButton* btn = new QPushButton(QStringLiteral("保存"), &dlg);
    explicit RaisingScreen(std::function<void()> action) {
        btn->resize(80, 24);
        QObject::connect(btn, &QPushButton::clicked, &dlg, action);
        dlg.show();
    }
    void click() { QTest::mouseClick(btn, Qt::LeftButton); }
};

int errLogRows() { return test::scalar(QStringLiteral("select count(*) from syserr_log")).toInt(); }
// Counts the rows whose naiyo contains part. The text goes into the SQL unescaped, so it must not
// hold a single quote.
int loggedRows(const QString& part) {
    return test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, '") + part +
                        QStringLiteral("') > 0"))
        .toInt();
}
}  // namespace

TEST(AppError, DuplicateKeyInAScreenGetsItsMessageAndWorkGoesOn) {
    test::MsgRecorder rec;
    const int before = errLogRows();
    int clicks = 0;
    RaisingScreen s([&] {
        ++clicks;
        // Id 1 is already taken in m_menudiv, so the insert breaks the key on both clicks.
        test::exec(QStringLiteral("insert into m_menudiv (id, menu_name) values (1, 'dup')"));
    });
    s.click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00179"));
    // A duplicate key counts as an operator's mistake: it gets a message but leaves no row in the
    // log.
    EXPECT_EQ(errLogRows(), before);
    EXPECT_FALSE(cfAppTerminating());
    s.click();  // the screen still works
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(rec.calls.size(), 2u);
}

TEST(AppError, OtherErrorsAreLoggedAndShown) {
    // shown is the whole text of the message, logged a part that must turn up in syserr_log. They
    // differ when the reason is in English: the user then reads a general Japanese sentence and
    // the reason itself goes to the log.
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString shown;
        QString logged;
    };
    const QString logged = QStringLiteral("アプリケーションエラーが発生しました。詳しい内容はエラー記録に残しました。");
    const std::vector<Case> cases = {
        {"the program's own Japanese reason", [] { throw std::runtime_error("計算できません"); },
         QStringLiteral("計算できません"), QStringLiteral("計算できません")},
        {"a database reason: English, only in the log",
         [] { test::exec(QStringLiteral("select * from no_such_table")); },
         QStringLiteral("データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。"),
         QStringLiteral("no_such_table")},
        {"a system reason: English, only in the log", [] { throw std::runtime_error("basic_string::substr"); }, logged,
         QStringLiteral("basic_string::substr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MsgRecorder rec;
        const int before = errLogRows();
        // Rows with the same text may remain from earlier runs, so only the growth by one is
        // tested.
        const int loggedBefore = loggedRows(c.logged);
        RaisingScreen s(c.raise);
        s.click();
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].text, c.shown);
        EXPECT_EQ(rec.calls[0].type, mtError);
        EXPECT_EQ(errLogRows(), before + 1);
        EXPECT_EQ(loggedRows(c.logged), loggedBefore + 1);
        EXPECT_FALSE(cfAppTerminating());
    }
}

TEST(AppError, LostConnectionShowsOnePlainMessageAndTheProgramGoesOn) {
    db::Connection* saved = pconMain;
    test::MsgRecorder rec;
    {
        TfMain m;
        m.show();
        // The error is thrown by hand with SQLSTATE 08001, so the real connection stays up while
        // the handler sees a lost one.
        RaisingScreen s(
            [] { throw db::DbError(QStringLiteral("08001"), QStringLiteral("could not connect to server")); });
        s.click();
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].kind + rec.calls[0].code, QStringLiteral("E00000"));
        EXPECT_EQ(rec.calls[0].text, QStringLiteral("サーバーへ接続できません。"));
        EXPECT_FALSE(cfAppTerminating());
        EXPECT_TRUE(m.isVisible());
    }
    // Clears the termination state, which is global, so that nothing of this error reaches the
    // next test.
    cpAppTerminateReset();
    cpCloseAllCaches();
    pconMain = saved;
}

TEST(AppError, SpeechGuidedErrorBoxByScannerAndF5AfterIt) {
    test::VoiceGuard voice(true);
    test::VoiceLog& log = voice.log;
    TfMain m;  // owns the F5 repeat
    test::ModalDriver drive;
    bool repeatedWhileOpen = false;
    drive.when("bokla::TfComMsgBoxError", [&](QWidget* w) {
        auto* box = static_cast<TfComMsgBoxError*>(w);
        EXPECT_TRUE(
            box->lblMsg->text().startsWith(QStringLiteral("アプリケーションエラーが発生しました。内容は以下です。")));
        // Drops what was spoken when the box opened; the count below then covers the first code
        // alone.
        log.calls.clear();
        QTest::keyClicks(box->btnYes, QStringLiteral("A1110A"));
        QTest::keyClick(box->btnYes, Qt::Key_Return);
        // The first code must make the box speak once more and leave it open; the second one
        // confirms it. The result is kept in a variable because the box is gone when the test
        // reads it.
        repeatedWhileOpen = box->isVisible() && log.spoken().size() == 1;
        QTest::keyClicks(box->btnYes, QStringLiteral("A1100A"));
        QTest::keyClick(box->btnYes, Qt::Key_Return);
    });
    RaisingScreen s([] { throw std::runtime_error("棚がありません"); });
    s.click();
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(repeatedWhileOpen);
    // The box took only its own key hook away: F5 still repeats.
    log.calls.clear();
    // The key goes to the raising screen and not to m, so the repeat has to work from a window
    // other than the main form.
    QTest::keyClick(&s.dlg, Qt::Key_F5);
    ASSERT_EQ(log.spoken().size(), 1u);
    EXPECT_TRUE(log.spoken()[0].contains(QStringLiteral("棚がありません")));
}

TEST(ComMsgBoxError, YAndEnterConfirm) {
    for (Qt::Key k : {Qt::Key_Y, Qt::Key_Return}) {
        TfComMsgBoxError box;
        // Eight characters repeated 20 times make 160, enough to wrap the label over several
        // lines.
        box.pstrMsg = QStringLiteral("長いメッセージ ").repeated(20);
        box.show();
        EXPECT_GT(box.btnYes->y(), 46);  // the label grew, the button moved down
        QTest::keyClick(box.btnYes, k);
        EXPECT_FALSE(box.isVisible());
    }
}

// As on Windows, Ctrl+C in a message box copies what it says.
TEST(AppError, CtrlCCopiesAMessageBoxsText) {
    QGuiApplication::clipboard()->clear();
    test::ModalDriver drive;
    QString copied;
    drive.when("QMessageBox", [&](QWidget* w) {
        // A key press goes to the widget with the focus, as it would from a keyboard; the box
        // itself takes it when none has the focus.
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_C, Qt::ControlModifier);
        // Read while the box is still open, to show that copying does not depend on closing it.
        copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(w->isVisible());
        static_cast<QDialog*>(w)->accept();
    });
    cfMsgBox2(QStringLiteral("この機能は、まだ使えません。"), QStringLiteral("I"), QStringLiteral("90001"),
              mtInformation, mbOK, QString());
    EXPECT_TRUE(drive.idle());
    const QString line = QStringLiteral("---------------------------\n");
    // The copied text is the title, the message and the button caption, with a dashed line before,
    // between and after them.
    EXPECT_EQ(copied, line + QStringLiteral("情報\n") + line + QStringLiteral("この機能は、まだ使えません。\n") + line +
                          QStringLiteral("OK\n") + line);
}
