// The three screens opened from their navigation codes headless and driven as a librarian
// does: scans and Enter on the update screen, the error box's keys, and the queue screens
// working while open, pausing when closed and going on when opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "marcimport/MarcImport.h"
#include "marcimport/update/BookUpdate.h"
#include "marcimport/update/BookUpdateAll.h"
#include "marcimport/update/SVNOKeywordImport.h"
#include "shell/Navigation.h"
#include "tests/marcimport/update/UpdateTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Registers the screens, creates the one behind the code and shows it. The result is null when the
// code yields nothing or a screen of another class, so a caller has to check it before use.
template <class Screen>
std::unique_ptr<Screen> open(int code) {
    registerMarcImportScreens();
    std::unique_ptr<Screen> s(qobject_cast<Screen*>(cfCreateScreen(code, nullptr, QString())));
    if (!s) return s;
    s->show();
    // Qt gives keyboard focus to a widget only in the active window; the hasFocus() checks further
    // down depend on this.
    s->activateWindow();
    return s;
}

// Sends the text and then Return, as a scanner would. The tests assert as soon as this returns, so
// the screen must finish its handling of Return within the key click.
void type(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The update screen open and through its first activation.
std::unique_ptr<TfBookUpdate> openUpdate() {
    auto s = open<TfBookUpdate>(309);
    // The wait runs the event loop until pblnInitialize falls, for at most 30 seconds. A time-out
    // is not reported here, which is why the tests assert !pblnInitialize themselves.
    if (s) QTest::qWaitFor([&s] { return !s->pblnInitialize; }, 30000);
    return s;
}

bool red(QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }

// Replaces the screen's error box with a recorder for the life of the object, so a refused scan
// adds a line to shown instead of stopping the test at a box.
struct ErrorBoxes {
    QStringList shown;
    // Member initializers run before the constructor's body, so this copies the former handler
    // before the body overwrites it.
    std::function<void(QWidget*, const QString&)> saved = TfBookUpdate::errorBox();
    ErrorBoxes() {
        TfBookUpdate::errorBox() = [this](QWidget*, const QString& t) { shown << t; };
    }
    // The recording handler holds this object's address; left in place, it would write into a
    // destroyed object at the next error.
    ~ErrorBoxes() { TfBookUpdate::errorBox() = saved; }
};

}  // namespace

// Takes one screen through a whole sitting: two refused copy numbers, a loaded record, an ISBN
// without a match, a replacement and the clearing scan. The steps build on each other, so their
// order matters.
TEST_F(UpdateTest, UpdateScreenScansAHoldingThenAnIsbn) {
    ErrorBoxes boxes;
    MsgRecorder msgs;
    const int old = rows.addRecord({.title = QStringLiteral("間違った本"), .jpno = QStringLiteral("WRONGS")});
    const QString accn = rows.addCopy({.bookId = old});
    auto s = openUpdate();
    ASSERT_TRUE(s && !s->pblnInitialize);
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("処理結果を表示するエリア"));
    EXPECT_EQ(s->lblAccnKeta->text(), QStringLiteral("(8桁)"));

    // This copy exists in the database, yet with illFlg 2 it is refused with the same words as a
    // number nobody has.
    const QString borrowed = rows.addCopy({.illFlg = 2});
    type(s->edtAccn, borrowed);
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("蔵書番号ではありません。")});
    // Emptied so that the next comparison sees a single box. The list is not cleared again, and
    // the count near the end of the test relies on that.
    boxes.shown.clear();
    type(s->edtAccn, QStringLiteral("77777777"));
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("蔵書番号ではありません。")});
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("77777777は蔵書番号ではありません。"));
    EXPECT_TRUE(s->edtAccn->text().isEmpty());

    // A number that is accepted loads the record's fields, sets mblnDsp and moves the focus on, so
    // the ISBN can be scanned without touching the mouse.
    type(s->edtAccn, accn);
    EXPECT_TRUE(s->mblnDsp);
    EXPECT_EQ(s->bookFields.value(QStringLiteral("title1"))->text(), QStringLiteral("間違った本"));
    EXPECT_TRUE(s->edtIsbn->hasFocus());

    // A failed search empties the ISBN field but keeps the loaded record: the next ISBN is typed
    // without scanning the copy again.
    type(s->edtIsbn, QStringLiteral("4000000012"));
    EXPECT_EQ(boxes.shown.last(),
              QStringLiteral("ＩＳＢＮ検索で書誌が見つかりません。\r\nＩＳＢＮが見つからないまたは間違えています。"));
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("ＩＳＢＮ：4000000012が検索で見つかりませんでした。"));
    EXPECT_TRUE(s->edtIsbn->text().isEmpty());

    type(s->edtIsbn, QStringLiteral("4000101013"));
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("書誌を更新しました。"));
    EXPECT_EQ(s->bookFields.value(QStringLiteral("title1"))->text(), QStringLiteral("としょかんのほん"));
    // The title went from 間違った本 to としょかんのほん, so it turns red; a field that is the same before and
    // after keeps its colour.
    EXPECT_TRUE(red(s->bookFields.value(QStringLiteral("title1"))));
    EXPECT_FALSE(red(s->bookFields.value(QStringLiteral("isbn_set"))));  // empty in both
    // The replacement is written into the same row: book_id stays, while jpno goes from WRONGS to
    // 2000101. The copy therefore still belongs to the record.
    EXPECT_EQ(text(QStringLiteral("select jpno from book where book_id = %1").arg(old)), QStringLiteral("2000101"));
    EXPECT_EQ(s->grdList->item(0, 4)->text(), accn);
    // One box for 77777777 and one for the ISBN without a match; the successful replacement added
    // none.
    EXPECT_EQ(boxes.shown.size(), 2);

    // Scanned into the ISBN field, 0100 is taken as a command and not searched: it drops the
    // loaded record and empties the fields for the next copy.
    type(s->edtIsbn, QStringLiteral("0100"));
    EXPECT_FALSE(s->mblnDsp);
    EXPECT_TRUE(s->edtAccn->text().isEmpty());
    EXPECT_TRUE(s->bookFields.value(QStringLiteral("title1"))->text().isEmpty());
    s->close();
}

TEST(BookMsgBoxError, ConfirmedByYEnterOrAConfirmingScan) {
    struct Case {
        const char* name;
        const char* keys;  // typed before Enter; "Y" alone is the key Y
        bool enter;
        bool closed;
    };
    // Y closes the box without Enter, while scanned text is judged when Enter arrives. 12345
    // followed by Enter leaves the box open, so a stray scan cannot confirm a message unread.
    const Case cases[] = {
        {"Y", "y", false, true},
        {"Enter alone", "", true, true},
        {"a scanned 0100", "0100", true, true},
        {"a scanned 1100 with start and stop characters", "A1100A", true, true},
        {"a scanned 1010", "1010", true, true},
        {"another scanned code is ignored", "12345", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfBookMsgBoxError box;
        box.pstrMsg = QStringLiteral("蔵書番号ではありません。");
        box.show();
        EXPECT_EQ(box.lblMsg->text(), box.pstrMsg);
        // An empty string sends no key at all, which leaves Enter alone for the second case.
        QTest::keyClicks(&box, QString::fromLatin1(c.keys));
        if (c.enter) QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_EQ(!box.isVisible(), c.closed);
    }
}

TEST_F(UpdateTest, KeywordScreenWorksWhileOpenAndGoesOnWhenOpenedAgain) {
    writeIni(QStringLiteral("[Login]\r\nKeywordFastSync=1111\r\n"));
    MsgRecorder msgs;
    const int first = rows.addRecord({.title = QStringLiteral("画面の本"), .jpno = QStringLiteral("3000001")});
    // Only this test's records wait.
    exec(QStringLiteral("update book set keywordrealloc = 0, keywordreallocd = now() where book_id <> %1").arg(first));
    auto s = open<TfSVNOKeywordImport>(306);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Timer1->interval(), 300);
    // The coalesce counts a null keywordrealloc as 1, still waiting, so a row not yet worked on
    // cannot pass for done. The polling also runs the event loop that the screen's timer needs.
    QTRY_VERIFY_WITH_TIMEOUT(
        number(QStringLiteral("select coalesce(keywordrealloc, 1) from book where book_id = %1").arg(first)) == 0,
        60000);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(first)), 5);
    s->close();
    EXPECT_FALSE(s->running());
    // Added after the close, so a null keywordreallocd shows that the closed screen did no more
    // work, even once pending events have run.
    const int second = rows.addRecord({.title = QStringLiteral("閉じた後の本"), .jpno = QStringLiteral("3999995")});
    QApplication::processEvents();
    EXPECT_TRUE(scalar(QStringLiteral("select keywordreallocd from book where book_id = %1").arg(second)).isNull());
    // The first screen is destroyed before the second opens, so the work seen next can only come
    // from the new one.
    s.reset();
    auto again = open<TfSVNOKeywordImport>(306);
    QTRY_VERIFY_WITH_TIMEOUT(
        number(QStringLiteral("select coalesce(keywordrealloc, 1) from book where book_id = %1").arg(second)) == 0,
        60000);
    // The label may change a moment after the row does, so it is polled as well.
    QTRY_COMPARE(again->lbl_WaitApply->text(), QStringLiteral("0冊 "));
    EXPECT_TRUE(again->pnl_noData->isVisible());
    again->close();
    EXPECT_TRUE(msgs.calls.empty());
}

TEST_F(UpdateTest, BulkUpdateScreenProbesQueuesAndWorks) {
    writeIni(QStringLiteral("[Login]\r\nSVNODownloadFastSync=1111\r\n"));
    MsgRecorder msgs;
    const int trc = rows.addRecord({.title = QStringLiteral("一括の本"), .jpno = QStringLiteral("TRCSCREEN")});
    exec(QStringLiteral("update book set marc_kind = 'TRC', edit_kind = 0, isbn13 = '9784000000001' where book_id = %1")
             .arg(trc));
    {
        // With a wrong password the opening probe fails, and the screen must open idle with the
        // connection message instead of starting its queue.
        bound(QStringLiteral("update m_library set passwd = 'wrong' where id = '001'"), {}, false);
        useSource(1);
        auto refused = open<TfBookUpdateAll>(310);
        // Put back before the first assertion, because a failing ASSERT leaves the test and would
        // hand the wrong password to later tests.
        bound(QStringLiteral("update m_library set passwd = 'pw' where id = '001'"), {}, false);
        useSource(1);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->pnl_noData->text(), QStringLiteral("インターネットの接続に失敗しました"));
        EXPECT_FALSE(refused->running());
        refused->close();
    }
    // The number of requests so far is also the index of the next one: if 4 were seen, seen()[4]
    // is the first that this opening sends. The ASSERT_GT below guards that index.
    const size_t asked = service().seen().size();
    auto s = open<TfBookUpdateAll>(310);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->running());
    ASSERT_GT(service().seen().size(), asked);
    EXPECT_EQ(service().seen()[asked].field("isbn"), QByteArray("4863891695"));  // the probe
    EXPECT_EQ(s->Timer1->interval(), 300);
    QTest::mouseClick(s->btnDownload, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        text(QStringLiteral("select jpno from book where book_id = %1").arg(trc)) == QLatin1String("1000001"), 60000);
    QTRY_COMPARE(s->lbl_WaitApply->text(), QStringLiteral("0冊 "));
    s->close();
    EXPECT_FALSE(s->running());
    EXPECT_TRUE(msgs.calls.empty());
}

// A replacement that fails says so, leaves the record as it was and awaits the ISBN again.
TEST_F(UpdateTest, UpdateScreenReportsAFailedReplacement) {
    // The exception strikes on the insert into book_writer, inside the replacement, so the test
    // can tell whether changes to book are undone too.
    exec(QStringLiteral("create or replace function test_fail_screen() returns trigger language plpgsql as $$"
                        " begin raise exception 'injected'; end $$"));
    exec(QStringLiteral(
        "create trigger test_fail_screen before insert on book_writer for each row execute function test_fail_screen()"));
    // The destructor drops the trigger even when an ASSERT ends the test early. Declared before
    // the screen, it runs after the screen is gone.
    struct Drop {
        ~Drop() { exec(QStringLiteral("drop trigger test_fail_screen on book_writer")); }
    } drop;
    ErrorBoxes boxes;
    MsgRecorder msgs;
    const int old = rows.addRecord({.title = QStringLiteral("壊れない本"), .jpno = QStringLiteral("KEEPS")});
    const QString accn = rows.addCopy({.bookId = old});
    auto s = openUpdate();
    ASSERT_TRUE(s && !s->pblnInitialize);
    type(s->edtAccn, accn);
    type(s->edtIsbn, QStringLiteral("4000101013"));
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("書誌の更新に失敗しました。")});
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("書誌の更新に失敗しました。"));
    EXPECT_TRUE(s->edtIsbn->text().isEmpty());
    EXPECT_TRUE(s->edtIsbn->hasFocus());
    // Title and jpno are joined so that one comparison shows both unchanged.
    EXPECT_EQ(text(QStringLiteral("select title1 || jpno from book where book_id = %1").arg(old)),
              QStringLiteral("壊れない本KEEPS"));
    s->close();
}

// The local MARC database failing under the search: the not-found messages first, the field
// emptied, then the error itself in the error box (in Japanese; its reason in the error log).
TEST_F(UpdateTest, UpdateScreenTellsTheErrorOfAMarcSource) {
    useSource(2);
    auto marc = [](const char* sql) {
        QueryPtr q = cfMkQuery(true);
        q->setSql(QLatin1String(sql));
        q->exec();
    };
    // With the table renamed the search fails with a database error rather than finding no rows.
    marc("alter table marc rename to marc_away");
    struct Back {
        std::function<void(const char*)> run;
        ~Back() { run("alter table marc_away rename to marc"); }
    } back{marc};
    ErrorBoxes boxes;
    MsgRecorder msgs;
    const QString accn = rows.addCopy({.bookId = rows.addRecord({.title = QStringLiteral("探す本")})});
    auto s = openUpdate();
    ASSERT_TRUE(s && !s->pblnInitialize);
    type(s->edtAccn, accn);
    type(s->edtIsbn, QStringLiteral("4000101013"));
    EXPECT_EQ(boxes.shown,
              QStringList{QStringLiteral(
                  "ＩＳＢＮ検索で書誌が見つかりません。\r\nＩＳＢＮが見つからないまたは間違えています。")});
    EXPECT_EQ(s->lblMsg->text(), QStringLiteral("ＩＳＢＮ：4000101013が検索で見つかりませんでした。"));
    EXPECT_TRUE(s->edtIsbn->text().isEmpty());
    // An ASSERT, since the lines below read calls.back(), which needs a recorded call. The error
    // arrives through the message recorder, not through the screen's own error box hook.
    ASSERT_EQ(msgs.lastCode(), QStringLiteral("E00001"));
    EXPECT_EQ(msgs.calls.back().text, cfGetMsg(QStringLiteral("E"), QStringLiteral("00001"),
                                               cfGetMsg(QStringLiteral("E"), QStringLiteral("00090"))));
    // The database's own error would name the missing table; the librarian's text must not.
    EXPECT_FALSE(msgs.calls.back().text.contains(QStringLiteral("marc")));
    s->close();
}

// A new installation has no MARC web service: the two queue screens open without asking it
// anything and without a box, and a press of the button says once that it is not set up.
TEST_F(UpdateTest, QueueScreensWithoutTheServiceAskNothingUntilTheButtonIsPressed) {
    const size_t asked = service().seen().size();
    bound(QStringLiteral("update m_network set marc_uri = '' where lib_id = '001'"), {}, false);
    bound(QStringLiteral("update m_library_yobi set varchar_5 = ' ' where id = '001'"), {}, false);
    // Restores both addresses from the fake service and selects the source again on leaving, also
    // after a failed ASSERT, so later tests find the service set up.
    struct PutBack {
        ~PutBack() {
            bound(QStringLiteral("update m_network set marc_uri = :u where lib_id = '001'"),
                  {{QStringLiteral("u"), service().searchUrl()}}, false);
            bound(QStringLiteral("update m_library_yobi set varchar_5 = :u where id = '001'"),
                  {{QStringLiteral("u"), service().lookupUrl()}}, false);
            useSource(1);
        }
    } putBack;
    useSource(1);
    const int trc = rows.addRecord({.title = QStringLiteral("未設定の本"), .jpno = QStringLiteral("TRCNOSERVICE")});
    exec(QStringLiteral("update book set marc_kind = 'TRC', edit_kind = 0, isbn13 = '9784000000001' where book_id = %1")
             .arg(trc));
    // Takes the base class so that both queue screens go through the same steps. The recorder
    // starts just before the click, so the count of 1 belongs to the press alone.
    const auto check = [&](TfMarcQueueForm* s, QPushButton* button) {
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->running());
        MsgRecorder msgs;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(msgs.calls.size(), 1u);
        EXPECT_EQ(msgs.lastCode(), QStringLiteral("I91902"));
        EXPECT_FALSE(s->running());
        s->close();
    };
    {
        MsgRecorder opening;
        auto keywords = open<TfSVNOKeywordImport>(306);
        auto bulk = open<TfBookUpdateAll>(310);
        EXPECT_TRUE(opening.calls.empty());
        EXPECT_NE(bulk->pnl_noData->text(), QStringLiteral("インターネットの接続に失敗しました"));
        check(keywords.get(), keywords->btnDownload);
        check(bulk.get(), bulk->btnDownload);
    }
    // Compared after both buttons were pressed, so neither the openings nor the clicks sent a
    // request.
    EXPECT_EQ(service().seen().size(), asked);
    EXPECT_EQ(text(QStringLiteral("select coalesce(local_betu_mark, '') from book where book_id = %1").arg(trc)),
              QString());
}
