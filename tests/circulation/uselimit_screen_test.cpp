// The loan-limit master: its row checks, and the screen driven by keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "circulation/Circulation.h"
#include "circulation/M_Use_Limit.h"
#include "shell/Navigation.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Checks the limits a library sets for its user groups, from the rules for one row up to the
// screen where the rows are edited. The rule tests start from a row that passes and change it case
// by case. The screen tests swap the library's rows in the database for three known ones, send
// keys to the grid, and compare the grid, the buttons, the recorded message boxes and the stored
// values. An edit stays in the grid until F8, leaving the row or a yes on closing writes it, so
// grid and table are looked at separately.
TUseLimitRow validRow() {
    TUseLimitRow r;
    const int v[12] = {7, 2, 7, 1, 5, 1, 7, 7, 1, 1, 2, 7};
    for (int i = 0; i < 12; ++i) r.values[i] = v[i];
    return r;
}

// The library's limit rows replaced by the test's own for one scope.
class LimitRows {
public:
    // The temp table belongs to the database session, so constructor and destructor must run on
    // the same connection. Its name is fixed, so two of these objects cannot be alive at once.
    LimitRows() {
        exec(QStringLiteral("create temp table saved_limits as select * from m_use_limit where lib_id = '001'"));
        exec(QStringLiteral("delete from m_use_limit where lib_id = '001'"));
        // Here extend_cnt comes before extend_date, the reverse of the grid's order. Group "2"
        // gets a null sp_rental_cnt for the test of empty special counts.
        exec(QStringLiteral(
            "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date, reserve_cnt,"
            " rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2, sp_rental_cnt, sp_rental_cnt2, sync_flg)"
            " values ('001', '01', 7, 2, 1, 7, 5, 1, 7, 1, 7, 1, 2, 7, 0),"
            "        ('001', '10', 7, 2, 1, 7, 5, 1, 7, 1, 7, 1, 2, 7, 0),"
            "        ('001', '2', 7, 2, 1, 7, 5, 1, 7, 1, 7, 1, null, 7, 0)"));
    }
    // The test's rows go first so that they do not mix with the saved ones, and the temp table is
    // dropped last so that the next object can create it again.
    ~LimitRows() {
        exec(QStringLiteral("delete from m_use_limit where lib_id = '001'"));
        exec(QStringLiteral("insert into m_use_limit select * from saved_limits"));
        exec(QStringLiteral("drop table saved_limits"));
    }
};

// Reads the table and not the grid, so a test can tell a saved value from a typed one. Null comes
// back as empty text.
QString stored(const QString& group, const QString& column) {
    return scalar(QStringLiteral(
                      "select coalesce(%1::text, '') from m_use_limit where lib_id = '001' and kind_user_id = '%2'")
                      .arg(column, group))
        .toString();
}

class UseLimitScreen : public ::testing::Test {
protected:
    // UnsavedChangeQuestionOnClosing calls this again after a case has closed the screen, so the
    // child pointers have to be fetched anew here.
    void SetUp() override {
        form = std::make_unique<TfM_Use_Limit>();
        form->show();
        QApplication::setActiveWindow(form.get());
        grid = form->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        post = form->findChild<QPushButton*>(QStringLiteral("btPost"));
        cancel = form->findChild<QPushButton*>(QStringLiteral("btCancel"));
        grid->setFocus();
    }
    // The answer is set first, so that a question raised while the screen is destroyed would not
    // meet the last test's answer, which may be yes.
    void TearDown() override {
        recorder.answer = [](const MsgBoxCall&) { return mrNo; };
        form.reset();
    }
    // Moves to a cell and types into it as a user does; Enter ends the cell.
    void type(int row, int col, const QString& text) {
        grid->setCurrentIndex(grid->model()->index(row, col));
        // The first key goes to the grid and opens the editor; the following ones must go to that
        // editor, so the target is looked up again for each character. An empty text sends no key
        // and just moves the cursor.
        for (int i = 0; i < text.size(); ++i) {
            QWidget* target = grid->indexWidget(grid->currentIndex());
            QTest::keyClicks(target ? target : grid, text.mid(i, 1));
        }
        if (QWidget* editor = grid->indexWidget(grid->currentIndex())) QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the grid commits a cell after the key
    }
    void key(Qt::Key k) {
        // An open editor has to get the key, as it would from a real keyboard; without one the
        // grid gets it.
        QWidget* target = grid->indexWidget(grid->currentIndex());
        QTest::keyClick(target ? target : static_cast<QWidget*>(grid), k);
        QCoreApplication::processEvents();
    }
    // Members are built in this order, so the known rows are in place before SetUp makes the
    // screen, and the library's own rows come back after the screen is gone.
    LimitRows limits;
    MsgRecorder recorder;
    std::unique_ptr<TfM_Use_Limit> form;
    // The form owns the grid and both buttons, so these pointers must not be used after
    // form.reset().
    QTableView* grid = nullptr;
    QPushButton* post = nullptr;
    QPushButton* cancel = nullptr;
};

}  // namespace

TEST(UseLimitRow, Checks) {
    struct Case {
        const char* name;
        std::function<void(TUseLimitRow&)> change;
        // Empty when the row passes.
        QString text;
    };
    const std::vector<Case> cases = {
        {"all limits 0",
         [](TUseLimitRow& r) {
             // Zero is still allowed for all twelve limits; -1 is the first value refused.
             for (auto& v : r.values) v = 0;
         },
         QString()},
        {"loan days -1", [](TUseLimitRow& r) { r.values[0] = -1; },
         QStringLiteral("貸出日数は0日以上を指定してください。")},
        {"loan count empty", [](TUseLimitRow& r) { r.values[1] = QVariant(); },
         QStringLiteral("貸出点数は0以上を指定してください。")},
        {"extension count -1", [](TUseLimitRow& r) { r.values[3] = -1; },
         QStringLiteral("延長回数は0以上を指定してください。")},
        {"restricted reservations -1", [](TUseLimitRow& r) { r.values[9] = -1; },
         QStringLiteral("予約点数は0以上を指定してください。")},
        {"first failure wins",
         [](TUseLimitRow& r) {
             // Extension days (index 2) and reservations (index 4) are both wrong. Index 2 is
             // reported although it is set second here, so the order of the checks decides.
             r.values[4] = -1;
             r.values[2] = -1;
         },
         QStringLiteral("延長日数は0日以上を指定してください。")},
        {"special counts empty",
         [](TUseLimitRow& r) {
             // The two special counts may be empty, whereas an empty loan count is refused.
             r.values[10] = QVariant();
             r.values[11] = QVariant();
         },
         QString()},
        {"special ordinary count -1", [](TUseLimitRow& r) { r.values[10] = -1; },
         QStringLiteral("通常点数は0以上を指定してください。")},
        {"special restricted count -1", [](TUseLimitRow& r) { r.values[11] = -1; },
         QStringLiteral("禁帯点数は0以上を指定してください。")},
        {"period in order",
         [](TUseLimitRow& r) {
             // Start, end and return date must come in this order; the next case shows that equal
             // days pass.
             r.sp_start_date = QDate(2024, 7, 20);
             r.sp_end_date = QDate(2024, 8, 31);
             r.sp_term_date = QDate(2024, 9, 5);
         },
         QString()},
        {"one-day period due that day",
         [](TUseLimitRow& r) { r.sp_start_date = r.sp_end_date = r.sp_term_date = QDate(2024, 7, 20); }, QString()},
        {"period ends before it starts",
         [](TUseLimitRow& r) {
             // The return date lies after both other dates, so the order of start and end is all
             // that is wrong.
             r.sp_start_date = QDate(2024, 8, 31);
             r.sp_end_date = QDate(2024, 7, 20);
             r.sp_term_date = QDate(2024, 9, 5);
         },
         cfGetMsg(QStringLiteral("I"), QStringLiteral("00154"))},
        {"due before the period ends",
         [](TUseLimitRow& r) {
             // 30 August is one day short of the end on the 31st.
             r.sp_start_date = QDate(2024, 7, 20);
             r.sp_end_date = QDate(2024, 8, 31);
             r.sp_term_date = QDate(2024, 8, 30);
         },
         QStringLiteral("特別期間の返却日は期間の終了日以降の日付を指定してください。")},
        {"due before the start, no end",
         [](TUseLimitRow& r) {
             // With no end given the start sets the bound: 1 July lies before 20 July and gets the
             // same text. With neither, as in the next case, the return date is not compared.
             r.sp_start_date = QDate(2024, 7, 20);
             r.sp_term_date = QDate(2024, 7, 1);
         },
         QStringLiteral("特別期間の返却日は期間の終了日以降の日付を指定してください。")},
        {"only a return date", [](TUseLimitRow& r) { r.sp_term_date = QDate(2024, 7, 1); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUseLimitRow r = validRow();
        c.change(r);
        EXPECT_EQ(cfCheckUseLimitRow(r), c.text);
    }
}

TEST(UseLimitRow, DateTexts) {
    QDate d;
    EXPECT_TRUE(cfUseLimitParseDate(QStringLiteral("2024/04/01から"), d));
    EXPECT_EQ(d, QDate(2024, 4, 1));
    // True with an invalid date means an empty field, while false means a text that is no date,
    // such as month 13 below. The variable held 1 April before, so this also shows that it is
    // reset.
    EXPECT_TRUE(cfUseLimitParseDate(QStringLiteral("    /  /  から"), d));
    EXPECT_FALSE(d.isValid());
    EXPECT_TRUE(cfUseLimitParseDate(QStringLiteral("____/__/__まで"), d));
    EXPECT_FALSE(d.isValid());
    EXPECT_FALSE(cfUseLimitParseDate(QStringLiteral("2024/13/01"), d));
    EXPECT_EQ(cfUseLimitDateText(QDate(2024, 4, 1), QStringLiteral("まで")), QStringLiteral("2024/04/01まで"));
    // Without a date the trailing word is left out too.
    EXPECT_EQ(cfUseLimitDateText(QDate(), QStringLiteral("から")), QString());
}

TEST(UseLimitMenu, OpensByItsCodeAndStaysOpenUntilClosed) {
    LimitRows limits;
    registerCirculationScreens();
    // A local object unregisters the screens even when an ASSERT returns early. It is declared
    // before the screen, so it is destroyed after it.
    struct Unregister {
        ~Unregister() {
            cpUnregisterScreen(510);
            cpUnregisterScreen(202);
        }
    } unregister;
    ASSERT_TRUE(cfScreenRegistered(510));
    std::unique_ptr<QDialog> screen(cfCreateScreen(510, nullptr, QString()));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("貸出点数・期間設定"));
    // The log may already hold such entries, so the counts are compared: two are added between
    // here and the end of exec().
    const int logBefore =
        scalar(QStringLiteral("select count(*) from operation_log where naiyo like '貸出点数・期間設定%'")).toInt();
    bool openAfterAWhile = false;
    // exec() blocks until the screen closes, so the checks and the F12 that ends it have to come
    // from a timer within its event loop. With the screen as context, the timer is dropped if the
    // screen is destroyed first.
    QTimer::singleShot(300, screen.get(), [&] {
        openAfterAWhile = screen->isVisible();
        auto* rowsShown = screen->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        EXPECT_EQ(rowsShown->model()->rowCount(), 3);
        // Text order of the group ids: "01", "10", "2".
        EXPECT_EQ(rowsShown->model()->index(1, 1).data().toString(), QStringLiteral("7"));
        QTest::keyClick(screen.get(), Qt::Key_F12);
    });
    screen->exec();
    // Stays false if exec() came back before the 300 ms were up.
    EXPECT_TRUE(openAfterAWhile);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from operation_log where naiyo like '貸出点数・期間設定%'")).toInt() -
            logBefore,
        2);
}

TEST_F(UseLimitScreen, SaveWithF8) {
    EXPECT_FALSE(post->isEnabled());
    type(0, 2, QStringLiteral("4"));
    EXPECT_TRUE(post->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    // The 4 is still just an edit in the grid; the table keeps the old 2 until F8.
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("rental_cnt")), QStringLiteral("2"));
    key(Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("rental_cnt")), QStringLiteral("4"));
    EXPECT_FALSE(post->isEnabled());
    // Only the values of the grid: the sync mark stays as it was.
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sync_flg")), QStringLiteral("0"));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(UseLimitScreen, F8InsideTheCellSavesTheTypedValue) {
    // type() is not used because its Enter would end the cell. Here 9 opens the editor, 0 goes
    // into it, and F8 itself must commit the 90 before saving.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClicks(grid, QStringLiteral("9"));
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("0"));
    QTest::keyClick(editor, Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("10"), QStringLiteral("rental_date")), QStringLiteral("90"));
}

TEST_F(UseLimitScreen, MinusOneIsRefusedWithTheColumnsText) {
    struct Case {
        const char* name;
        // Grid columns run one ahead of the indexes in TUseLimitRow: column 8 shows values[7].
        int col;
        const char* text;
    };
    const Case cases[] = {
        {"loan days", 1, "貸出日数は0日以上を指定してください。"},
        {"restricted extension days", 8, "延長日数は0日以上を指定してください。"},
        {"special restricted count", 12, "禁帯点数は0以上を指定してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        type(0, c.col, QStringLiteral("-1"));
        key(Qt::Key_F8);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].text, QString::fromUtf8(c.text));
        EXPECT_TRUE(post->isEnabled());  // still in edit, with the typed value
        EXPECT_EQ(grid->model()->index(0, c.col).data().toString(), QStringLiteral("-1"));
        // A valid value lets the row be saved, so the next case starts without an open edit.
        type(0, c.col, QStringLiteral("0"));
        key(Qt::Key_F8);
        EXPECT_FALSE(post->isEnabled());
    }
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("rental_date")), QStringLiteral("0"));
}

TEST_F(UseLimitScreen, EmptySpecialCountAndDates) {
    type(2, 11, QString());  // already empty in group "2"
    type(0, 11, QStringLiteral("3"));
    type(0, 13, QStringLiteral("2024/04/01"));
    // The date was typed without the trailing word. The grid adds it for display, while the table
    // keeps a plain date.
    EXPECT_EQ(grid->model()->index(0, 13).data().toString(), QStringLiteral("2024/04/01から"));
    type(0, 14, QStringLiteral("2024/04/30"));
    type(0, 15, QStringLiteral("2024/05/07"));
    key(Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sp_start_date")), QStringLiteral("2024-04-01"));
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sp_end_date")), QStringLiteral("2024-04-30"));
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sp_term_date")), QStringLiteral("2024-05-07"));
    EXPECT_EQ(grid->model()->index(0, 14).data().toString(), QStringLiteral("2024/04/30まで"));

    // The empty mask clears a date; a due date before the period's end is refused.
    type(0, 13, QStringLiteral("    /  /  "));
    // The end is still 30 April, so the 29th is one day early even though the start has just been
    // cleared.
    type(0, 15, QStringLiteral("2024/04/29"));
    key(Qt::Key_F8);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].text, QStringLiteral("特別期間の返却日は期間の終了日以降の日付を指定してください。"));
    // The refused save left the row in edit, so correcting this one date is enough; the next F8
    // writes it together with the cleared start.
    type(0, 15, QStringLiteral("2024/05/01"));
    key(Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sp_start_date")), QString());
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("sp_term_date")), QStringLiteral("2024-05-01"));

    // Group "2" saves with its empty special count.
    type(2, 1, QStringLiteral("3"));
    key(Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("2"), QStringLiteral("rental_date")), QStringLiteral("3"));
    // Saving another column must not turn the empty count into 0.
    EXPECT_EQ(stored(QStringLiteral("2"), QStringLiteral("sp_rental_cnt")), QString());
}

TEST_F(UseLimitScreen, LeavingTheRowSavesAndNoRowIsAddedOrDeleted) {
    type(2, 2, QStringLiteral("5"));
    QTest::keyClick(grid, Qt::Key_Down);  // below the last row: nothing new
    EXPECT_EQ(grid->model()->rowCount(), 3);
    // No F8 here: moving off the changed row has to write it.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(stored(QStringLiteral("2"), QStringLiteral("rental_cnt")), QStringLiteral("5"));
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_use_limit where lib_id = '001'")).toInt(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    // A refused row keeps the cursor.
    type(0, 3, QStringLiteral("-1"));
    QTest::keyClick(grid, Qt::Key_Down);
    // The -1 in the extension days fails the row check, and the failed save holds the cursor in
    // row 0.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    // One box in the whole test, so the earlier moves and the delete key raised none.
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(UseLimitScreen, EscAsksBeforeDiscarding) {
    type(0, 5, QStringLiteral("8"));
    // No keeps the edit as it is, so the second Esc below has the same question to ask.
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    key(Qt::Key_Escape);
    ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00003"));
    EXPECT_TRUE(post->isEnabled());
    EXPECT_TRUE(form->isVisible());
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    key(Qt::Key_Escape);
    EXPECT_FALSE(post->isEnabled());
    // Yes brings the old 5 back into the grid. Esc drops the edit but leaves the screen open.
    EXPECT_EQ(grid->model()->index(0, 5).data().toString(), QStringLiteral("5"));
    EXPECT_EQ(stored(QStringLiteral("01"), QStringLiteral("reserve_cnt")), QStringLiteral("5"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(UseLimitScreen, UnsavedChangeQuestionOnClosing) {
    struct Case {
        const char* name;
        const char* value;
        // Given to question 00001; other boxes are answered with mrOk.
        int answer;
        bool staysOpen;
        const char* stored;
        // An invalid value raises two: the question, then the text of the row check.
        int boxes;
    };
    // The saving case comes last, because it changes the stored 1 that the other three expect.
    const Case cases[] = {
        {"cancel keeps the screen", "3", mrCancel, true, "1", 1},
        {"yes with an invalid value shows the check", "-1", mrYes, true, "1", 2},
        {"no discards and closes", "3", mrNo, false, "1", 1},
        {"yes saves and closes", "3", mrYes, false, "3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that closed the screen has reset the form. The rows of limits are not renewed, so
        // stored values carry over between cases.
        if (!form) SetUp();
        recorder.calls.clear();
        type(1, 4, QString::fromLatin1(c.value));
        // Copied by value, so the function kept in the recorder holds no reference to the loop's
        // case.
        const int answer = c.answer;
        recorder.answer = [answer](const MsgBoxCall& m) { return m.code == QLatin1String("00001") ? answer : mrOk; };
        QTest::keyClick(form.get(), Qt::Key_F12);
        ASSERT_GE(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].kind + recorder.calls[0].code, QStringLiteral("I00001"));
        EXPECT_EQ(int(recorder.calls.size()), c.boxes);
        EXPECT_EQ(form->isVisible(), c.staysOpen);
        EXPECT_EQ(stored(QStringLiteral("10"), QStringLiteral("extend_cnt")), QString::fromLatin1(c.stored));
        if (c.staysOpen) {
            // Yes to the discard question drops the edit left by this case, so the next one starts
            // from the stored row.
            recorder.answer = [](const MsgBoxCall& m) { return m.code == QLatin1String("00003") ? mrYes : mrOk; };
            key(Qt::Key_Escape);
            EXPECT_FALSE(post->isEnabled());
        } else {
            // Closing leaves the form object alive, so it is destroyed here for the check at the
            // top of the loop to build a new one.
            form.reset();
        }
    }
}
