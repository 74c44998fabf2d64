// The code-master screens: code proposals, code entry, use checks, keys and the menu codes.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include "admin/CodeMasters.h"
#include "admin/MasterForm.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The cast to text lets flags and numbers be compared as strings, and coalesce turns a null column
// into ''. Table, column and id go into the statement unquoted by any helper, so pass plain
// literals without quotation marks.
QString stored(const QString& table, const QString& id, const QString& column) {
    return scalar(QStringLiteral("select coalesce(%1::text, '') from %2 where lib_id = '001' and id = '%3'")
                      .arg(column, table, id))
        .toString();
}
// Counts within library 001, so a row with the same id under another library does not show up. The
// tests read 1 as present and 0 as absent.
int rowsOf(const QString& table, const QString& id) {
    return scalar(QStringLiteral("select count(*) from %1 where lib_id = '001' and id = '%2'").arg(table, id)).toInt();
}

}  // namespace

// The greatest code is counted up in its digits and keeps its width, so "A09" gives "A10" and
// "0099" gives "0100". A tail that is no number, or a number that would outgrow the width, gives
// no proposal.
TEST(MasterCode, Proposals) {
    struct Case {
        const char* name;
        // A null string stands for a table without rows.
        QString greatest;
        // 0 means the code has no fixed length; the first proposal is then "1" instead of "001".
        int codeLen;
        // Empty means no proposal. QString compares null and empty as equal, so either result
        // passes.
        QString proposed;
    };
    const Case cases[] = {
        {"first row, length 3", QString(), 3, QStringLiteral("001")},
        {"first row, free length", QString(), 0, QStringLiteral("1")},
        {"after 009", QStringLiteral("009"), 3, QStringLiteral("010")},
        {"after 001", QStringLiteral("001"), 3, QStringLiteral("002")},
        // No wrap to 000, a code that may exist already: the user types one.
        {"after 999", QStringLiteral("999"), 3, QString()},
        {"letter prefix kept", QStringLiteral("A09"), 3, QStringLiteral("A10")},
        {"tail not a number", QStringLiteral("00A"), 3, QString()},
        {"free length keeps the greatest code's width", QStringLiteral("0099"), 0, QStringLiteral("0100")},
        {"free length, one digit", QStringLiteral("7"), 0, QStringLiteral("8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMasterNewCode(c.greatest, c.codeLen), c.proposed);
    }
}

// Blanks go first and zeros then fill up from the left: " 12 " becomes "12" and then "012", and an
// emptied cell becomes "000". With length 0 the text stays untouched, even its leading blank.
TEST(MasterCode, TypedCodesArePadded) {
    struct Case {
        const char* name;
        QString typed;
        int codeLen;
        QString stored;
    };
    const Case cases[] = {
        {"7 with length 3", QStringLiteral("7"), 3, QStringLiteral("007")},
        {"emptied cell", QString(), 3, QStringLiteral("000")},
        {"blanks trimmed", QStringLiteral(" 12 "), 3, QStringLiteral("012")},
        {"letters as typed", QStringLiteral("A1"), 3, QStringLiteral("0A1")},
        {"free length as typed", QStringLiteral(" 7"), 0, QStringLiteral(" 7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfMasterCodeText(c.typed, c.codeLen), c.stored);
    }
}

TEST(MasterMenu, EveryCodeOpensAndStaysOpenUntilClosed) {
    AdminScreens screens;
    struct Case {
        int code;
        const char* caption;
    };
    const Case cases[] = {{601, "財源設定"},     {602, "受入先設定"},   {603, "寄贈者設定"},    {604, "場所設定"},
                          {606, "廃棄事由設定"}, {507, "クラス名設定"}, {508, "学級名設定"},    {605, "排架場所設定"},
                          {506, "学年設定"},     {509, "グループ設定"}, {608, "カレンダー設定"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A code that is not registered is noted as a failure and skipped, so the remaining codes
        // are still tried. The ASSERT below would end the whole test instead.
        if (!cfScreenRegistered(c.code)) {
            ADD_FAILURE() << "not registered";
            continue;
        }
        // Created without a parent, the dialog belongs to this pointer and is deleted at the end
        // of the round.
        std::unique_ptr<QDialog> screen(cfCreateScreen(c.code, nullptr, QString()));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->windowTitle(), QString::fromUtf8(c.caption));
        // Looked at once what the opening posted has run (the screens keep no timers of their
        // own): a screen that closes itself has closed by then.
        bool openAfterAWhile = false;
        // exec() below blocks, so the look at the screen has to run inside its event loop. The
        // outer timer lets the events already posted run, the inner one comes after them, notes
        // whether the screen is still visible and presses F12 so that exec() returns. The screen
        // is the timers' context object, so neither fires after its deletion.
        QTimer::singleShot(0, screen.get(), [&] {
            QCoreApplication::processEvents();
            QTimer::singleShot(0, screen.get(), [&] {
                openAfterAWhile = screen->isVisible();
                QTest::keyClick(screen.get(), Qt::Key_F12);
            });
        });
        screen->exec();
        EXPECT_TRUE(openAfterAWhile);
        EXPECT_FALSE(screen->isVisible());
    }
}

// Tests of this fixture write to the real code tables, and several insert the same class '5', so
// each depends on the tables being back in their first state. Members are built in the order
// declared and destroyed in reverse, which puts the snapshot before and after everything else.
class MasterScreen : public ::testing::Test {
protected:
    // Runs after the test body but before the members are destroyed. An answer set by a test may
    // refer to locals that are gone by now, so it is replaced with one that needs nothing.
    void TearDown() override {
        recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    }
    // m_present and m_recept are not in this list. A test that saves or deletes there has to put
    // the rows back itself.
    TableSnapshot snapshot{"m_estimate", "m_possess", "m_putplace", "m_class", "m_spclass", "m_loss", "operation_log"};
    AdminScreens screens;
    TestRows rows;
    MsgRecorder recorder;
};

// Library 001 starts with 001 and 002, so the proposal is 003. Had the 009 of library 002 been
// counted, it would be 010.
TEST_F(MasterScreen, F6ProposesTheNextCodeAndF8SavesIt) {
    // Another library's codes are neither shown nor counted for the proposal.
    exec(QStringLiteral("insert into m_estimate (lib_id, id, kind_name) values ('002', '009', '他校の財源')"));
    Screen s(601);
    EXPECT_EQ(s.rowOf(QStringLiteral("009")), -1);
    // Rows count from 0, so the old row count is also the index of the row that F6 appends.
    const int before = s.rows();
    s.key(Qt::Key_F6);
    ASSERT_EQ(s.rows(), before + 1);
    EXPECT_EQ(s.cell(before, 0), QStringLiteral("003"));
    // While the new row is unsaved no second one can be started; the button comes back after F8.
    EXPECT_FALSE(s.child<QPushButton>("btAppend")->isEnabled());
    s.type(before, 1, QStringLiteral("市費"));
    s.key(Qt::Key_F8);
    EXPECT_EQ(stored(QStringLiteral("m_estimate"), QStringLiteral("003"), QStringLiteral("kind_name")),
              QStringLiteral("市費"));
    // The test never typed a validity, so a new code has to be saved as valid.
    EXPECT_EQ(stored(QStringLiteral("m_estimate"), QStringLiteral("003"), QStringLiteral("valid_flg")),
              QStringLiteral("1"));
    EXPECT_TRUE(s.child<QPushButton>("btAppend")->isEnabled());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from operation_log where kino = 'TfM_Estimate'"
                                    " and naiyo = '財源設定：003を追加・修正しました。'"))
                  .toInt(),
              1);
    EXPECT_TRUE(recorder.calls.empty());
}

// Retyping replaces the padded "007". "12345" is cut to "123" by the cell, not refused, and needs
// no zeros.
TEST_F(MasterScreen, TypedCodeIsPaddedAndLimitedToTheCodeLength) {
    Screen s(606);
    s.key(Qt::Key_F6);
    const int r = s.rows() - 1;
    s.type(r, 0, QStringLiteral("7"));
    EXPECT_EQ(s.cell(r, 0), QStringLiteral("007"));
    s.type(r, 0, QStringLiteral("12345"));  // the cell takes three characters
    EXPECT_EQ(s.cell(r, 0), QStringLiteral("123"));
    s.type(r, 1, QStringLiteral("水濡れ"));
    s.key(Qt::Key_F8);
    EXPECT_EQ(rowsOf(QStringLiteral("m_loss"), QStringLiteral("123")), 1);
}

TEST_F(MasterScreen, CodeTakenByAnotherWorkstationMeanwhileIsRefused) {
    Screen s(601);
    s.key(Qt::Key_F6);
    const int r = s.rows() - 1;
    s.type(r, 1, QStringLiteral("市費"));
    // This has to come after F6: the screen has already proposed 003 by then. Inserted earlier,
    // the row would have been counted and the proposal would be 004, without any clash.
    exec(QStringLiteral("insert into m_estimate (lib_id, id, kind_name) values ('001', '003', '他の端末')"));
    s.key(Qt::Key_F8);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].text, QStringLiteral("既に他の端末で同じコードを使用して追加されました。"));
    // r was the index of the appended row and so equals the row count before it.
    EXPECT_EQ(s.rows(), r);  // the typed row is dropped
    EXPECT_EQ(stored(QStringLiteral("m_estimate"), QStringLiteral("003"), QStringLiteral("kind_name")),
              QStringLiteral("他の端末"));
}

// Unlike the funding source above, whose clashing row is dropped, a class row with a taken code
// stays in editing so that the user can correct it.
TEST_F(MasterScreen, DuplicateCodeOnAClassMeetsTheKey) {
    Screen s(507);
    s.key(Qt::Key_F6);
    const int r = s.rows() - 1;
    s.type(r, 0, QStringLiteral("1"));
    s.type(r, 1, QStringLiteral("重複"));
    s.key(Qt::Key_F8);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00179"));
    EXPECT_TRUE(s.child<QPushButton>("btPost")->isEnabled());  // the row stays for mending
    EXPECT_EQ(stored(QStringLiteral("m_class"), QStringLiteral("1"), QStringLiteral("class_name")),
              QStringLiteral("１"));
}

TEST_F(MasterScreen, DeletingACodeInUseIsRefused) {
    struct Case {
        const char* name;
        int screen;
        QString table, code;
        // Adds the rows that make the code count as used, through the builder given.
        std::function<void(TestRows&, const QString&)> use;
        QString message;
        QString count;
    };
    const std::vector<Case> cases = {
        {"funding source of 3 holdings and 2 withdrawn", 601, "m_estimate", "001",
         [](TestRows& t, const QString& code) {
             // Five copies carry the code, and those with i = 3 and 4 also get a withdrawal
             // reason. The expected count of 5 shows that withdrawn copies block the delete as
             // well.
             for (int i = 0; i < 5; ++i) {
                 CopyRow c;
                 c.codes = {{QStringLiteral("estimate_id"), code}};
                 if (i >= 3) c.lossId = QStringLiteral("001");
                 t.addCopy(c);
             }
         },
         "I00004", "5"},
        {"supplier of one holding", 602, "m_recept", "001",
         [](TestRows& t, const QString& code) {
             CopyRow c;
             c.codes = {{QStringLiteral("recept_id"), code}};
             t.addCopy(c);
         },
         "I00004", "1"},
        {"withdrawal reason of 2 withdrawn copies", 606, "m_loss", "002",
         [](TestRows& t, const QString& code) {
             CopyRow c;
             c.lossId = code;
             t.addCopy(c);
             t.addCopy(c);
         },
         "I00004", "2"},
        {"class of an enrolled user", 507, "m_class", "5",
         [](TestRows& t, const QString& code) {
             UserRow u;
             u.classId = code;
             t.addUser(u);
         },
         "I00006", "1"},
        {"class carried by a user who left", 507, "m_class", "5",
         [](TestRows& t, const QString& code) {
             UserRow u;
             u.classId = code;
             // A user who left still blocks the delete, but with message I00007 instead of I00006.
             u.enrolled = 0;
             t.addUser(u);
         },
         "I00007", "1"},
        {"special class of an enrolled user", 508, "m_spclass", "001",
         [](TestRows& t, const QString& code) {
             UserRow u;
             u.spclass = code;
             t.addUser(u);
         },
         "I00006", "1"},
    };
    // Two cases below use this class, and it must exist before their screens open and load the
    // rows.
    exec(QStringLiteral("insert into m_class (lib_id, id, class_name) values ('001', '5', '５組')"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A builder for each round keeps the cases apart: the enrolled user of class 5 must be
        // gone when the next case expects the message for a user who left.
        TestRows used;
        c.use(used, c.code);
        recorder.calls.clear();
        Screen s(c.screen);
        const int r = s.rowOf(c.code);
        ASSERT_GE(r, 0);
        s.select(r);
        s.key(Qt::Key_F7);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.lastCode(), c.message);
        // The code is split for the lookup: "I00004" becomes kind "I" and number "00004".
        // Comparing the full text also checks the count and the word for the action.
        EXPECT_EQ(recorder.calls[0].text,
                  cfGetMsg(QStringLiteral("I"), c.message.mid(1), c.count, QStringLiteral("削除")));
        EXPECT_EQ(rowsOf(c.table, c.code), 1);
    }
}

TEST_F(MasterScreen, AnUnusedCodeIsDeletedAfterTheQuestion) {
    Screen s(603);
    const int r = s.rowOf(QStringLiteral("001"));
    ASSERT_GE(r, 0);
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    s.select(r);
    s.key(Qt::Key_F7);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00002"));
    // The question has to stand on No, so that a stray Enter does not delete.
    EXPECT_EQ(recorder.calls[0].defaultButton, QStringLiteral("mbNo"));
    EXPECT_EQ(rowsOf(QStringLiteral("m_present"), QStringLiteral("001")), 1);
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    // The refused delete left the row selected, so the same key asks again and this time gets a
    // yes.
    s.key(Qt::Key_F7);
    EXPECT_EQ(rowsOf(QStringLiteral("m_present"), QStringLiteral("001")), 0);
    EXPECT_EQ(s.rowOf(QStringLiteral("001")), -1);
    // Puts back the row deleted above, as the fixture's snapshot does not cover m_present.
    exec(QStringLiteral("insert into m_present (lib_id, id, kind_name, valid_flg) values ('001', '001', 'ＰＴＡ', 1)"));
}

TEST_F(MasterScreen, StoragePlaceWithShelfPlacesGoesWithThemInOneStep) {
    exec(QStringLiteral("insert into m_possess (lib_id, id, kind_name) values ('001', '09', '倉庫')"));
    for (int i = 1; i <= 4; ++i)
        exec(QStringLiteral(
                 "insert into m_putplace (lib_id, possess_id, id, kind_name) values ('001', '09', '0%1', '棚')")
                 .arg(i));
    struct Case {
        const char* name;
        // Answers to the first question, about the shelf places, and to whatever is asked after
        // it.
        int first, second;
        int places, shelves;
    };
    // The order matters: both refusals must leave the place and its 4 shelf places whole for the
    // next case, and the deleting case comes last. A yes followed by a no must not have removed
    // the shelf places already.
    const Case cases[] = {
        {"no to the shelf places", mrNo, mrYes, 1, 4},
        {"no to the delete", mrYes, mrNo, 1, 4},
        {"yes to both", mrYes, mrYes, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(604);
        recorder.calls.clear();
        int n = 0;
        const int first = c.first, second = c.second;
        // n counts the boxes: the first gets one answer, later ones the other. After a first no
        // the next answer would be yes, so a screen that wrongly went on would delete the place
        // and fail the counts.
        recorder.answer = [&n, first, second](const MsgBoxCall&) { return n++ == 0 ? first : second; };
        s.select(s.rowOf(QStringLiteral("09")));
        s.key(Qt::Key_F7);
        ASSERT_GE(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].kind + recorder.calls[0].code, QStringLiteral("I00017"));
        EXPECT_TRUE(recorder.calls[0].text.contains(QStringLiteral("4件")));
        EXPECT_EQ(rowsOf(QStringLiteral("m_possess"), QStringLiteral("09")), c.places);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_putplace where lib_id = '001' and possess_id = '09'"))
                      .toInt(),
                  c.shelves);
    }
}

TEST_F(MasterScreen, ValidityAndCodeChangesOfCodesInUse) {
    exec(QStringLiteral(
        "insert into m_possess (lib_id, id, kind_name) values ('001', '08', '廊下'), ('001', '07', '空き')"));
    exec(QStringLiteral(
        "insert into m_putplace (lib_id, possess_id, id, kind_name) values ('001', '08', '01', '棚'), ('001', '08', '02', '棚')"));
    // Place 08 now has one copy and two shelf places. The cases expect a single message with count
    // 2, so the shelf places are what gets reported.
    CopyRow held;
    held.possess = QStringLiteral("08");
    rows.addCopy(held);
    exec(QStringLiteral("insert into m_class (lib_id, id, class_name) values ('001', '5', '５組')"));
    UserRow enrolled;
    enrolled.classId = QStringLiteral("5");
    enrolled.spclass = QStringLiteral("001");
    rows.addUser(enrolled);

    struct Case {
        const char* name;
        int screen;
        QString code;
        int col;          // the valid_flg column, or 0 to type a new code
        QString message;  // empty: saved
        QString count;
    };
    const Case cases[] = {
        {"place with shelf places made invalid", 604, "08", 3, "I00018", "2"},
        {"place with shelf places renumbered", 604, "08", 0, "I00018", "2"},
        {"unused place made invalid", 604, "07", 3, "", ""},
        {"class of an enrolled user made invalid", 507, "5", 2, "I00006", "1"},
        {"special class of an enrolled user made invalid", 508, "001", 2, "I00006", "1"},
        {"unused funding source renumbered", 601, "002", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        Screen s(c.screen);
        const int r = s.rowOf(c.code);
        ASSERT_GE(r, 0);
        // Column 0 means renumbering by typing; otherwise Space flips the validity in the selected
        // cell.
        if (c.col == 0) {
            s.type(r, 0, QStringLiteral("55"));
        } else {
            s.select(r, c.col);
            s.key(Qt::Key_Space);
        }
        s.key(Qt::Key_F8);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(recorder.calls.empty());
            // A disabled save button shows that nothing is left pending.
            EXPECT_FALSE(s.child<QPushButton>("btPost")->isEnabled());
        } else {
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.lastCode(), c.message);
            EXPECT_EQ(recorder.calls[0].text,
                      cfGetMsg(QStringLiteral("I"), c.message.mid(1), c.count, QStringLiteral("更新")));
            EXPECT_EQ(s.cell(r, 0), c.code);  // the change is dropped
        }
    }
    // Read after the loop, since the refused cases must not have reached the table either.
    EXPECT_EQ(stored(QStringLiteral("m_possess"), QStringLiteral("08"), QStringLiteral("valid_flg")),
              QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("m_possess"), QStringLiteral("07"), QStringLiteral("valid_flg")),
              QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("m_possess"), QStringLiteral("07"), QStringLiteral("sync_flg")),
              QStringLiteral("1"));
    // The typed "55" was padded to 055, and the row moved there instead of being copied: 002 is
    // gone.
    EXPECT_EQ(rowsOf(QStringLiteral("m_estimate"), QStringLiteral("055")), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("m_estimate"), QStringLiteral("002")), 0);
}

// The use check belongs to changes of code or validity. A new name leaves the copies' references
// intact, so it is saved without a message.
TEST_F(MasterScreen, RenamingACodeInUseSavesWithoutCounting) {
    CopyRow c;
    c.codes = {{QStringLiteral("estimate_id"), QStringLiteral("001")}};
    rows.addCopy(c);
    Screen s(601);
    s.type(s.rowOf(QStringLiteral("001")), 1, QStringLiteral("県費"));
    s.key(Qt::Key_F8);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(stored(QStringLiteral("m_estimate"), QStringLiteral("001"), QStringLiteral("kind_name")),
              QStringLiteral("県費"));
    // The copy added above is counted here, which proves that the code really was in use.
    EXPECT_EQ(s.cell(s.rowOf(QStringLiteral("001")), 4), QStringLiteral("1"));  // 蔵書数
}

TEST_F(MasterScreen, GridKeysNeitherInsertNorDeleteAndDownAppends) {
    Screen s(602);
    const int before = s.rows();
    s.select(0);
    s.key(Qt::Key_Insert);
    s.key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(s.rows(), before);
    EXPECT_EQ(rowsOf(QStringLiteral("m_recept"), QStringLiteral("001")), 1);
    // Down on the last row appends like F6, with the next code after 001 already filled in.
    s.select(before - 1);
    s.key(Qt::Key_Down);
    ASSERT_EQ(s.rows(), before + 1);
    EXPECT_EQ(s.cell(before, 0), QStringLiteral("002"));
    s.key(Qt::Key_Down);  // the new row is not doubled
    EXPECT_EQ(s.rows(), before + 1);
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    // Escape asks before it drops the unsaved row; nothing was saved, so the table needs no
    // clean-up.
    s.key(Qt::Key_Escape);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00003"));
    EXPECT_EQ(s.rows(), before);
}

TEST_F(MasterScreen, EnterMovesAcrossTheRow) {
    Screen s(507);
    s.select(0, 0);
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.grid->currentIndex().column(), 1);
    s.type(0, 1, QStringLiteral("いちくみ"));
    // Finishing the entry in column 1 moves the cursor on, just as Enter did from column 0.
    EXPECT_EQ(s.grid->currentIndex().column(), 2);
}

TEST_F(MasterScreen, UnsavedChangeQuestionOnClosing) {
    struct Case {
        const char* name;
        int answer;
        bool staysOpen;
        QString stored;
    };
    // The saving case stands last because it changes the stored name, which the two before it
    // expect unchanged.
    const Case cases[] = {
        {"cancel keeps the screen", mrCancel, true, "１"},
        {"no drops the change and closes", mrNo, false, "１"},
        {"yes saves and closes", mrYes, false, "一"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(507);
        s.type(s.rowOf(QStringLiteral("1")), 1, QStringLiteral("一"));
        recorder.calls.clear();
        // Copied so that the stored lambda holds the value itself and does not depend on the
        // loop's case.
        const int answer = c.answer;
        recorder.answer = [answer](const MsgBoxCall&) { return answer; };
        s.key(Qt::Key_F12);
        ASSERT_GE(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].kind + recorder.calls[0].code, QStringLiteral("I00001"));
        EXPECT_EQ(s.form->isVisible(), c.staysOpen);
        EXPECT_EQ(stored(QStringLiteral("m_class"), QStringLiteral("1"), QStringLiteral("class_name")), c.stored);
        if (c.staysOpen) {
            // The cancelled screen still holds its change and would ask again; with cancel as the
            // answer it would not close.
            recorder.answer = [](const MsgBoxCall&) { return mrNo; };
            s.close();
        }
    }
}
