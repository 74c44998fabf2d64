// The grade master with its school-type switch, and the user groups with their limit rows.
#include <gtest/gtest.h>

#include <QPushButton>

#include "admin/M_Grade.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// "id:valid:imp_id" of every grade of library 001, in code order.
QString grades() {
    // imp_id needs the coalesce: a null would make the whole joined text null, and string_agg
    // would silently leave that grade out. A valid grade with number 1 reads "006:1:1", one
    // without a number "012:0:-".
    return scalar(QStringLiteral(
                      "select string_agg(id || ':' || valid_flg || ':' || coalesce(imp_id::text, '-'), ' ' order by id)"
                      " from m_grade where lib_id = '001'"))
        .toString();
}
// concat_ws leaves nulls out, so an unset column among the first ten shortens the text. The last
// two are written as 'null' and stay visible: a row with nothing but rental_date 14 reads
// "14,null,null". No row gives an empty text, and a second row for the same group would show after
// a ';'.
QString limits(const QString& group) {
    return scalar(QStringLiteral(
                      "select coalesce(string_agg(concat_ws(',', rental_date, rental_cnt, extend_cnt, extend_date,"
                      " reserve_cnt, rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2,"
                      " coalesce(sp_rental_cnt::text, 'null'), coalesce(sp_rental_cnt2::text, 'null')), ';'), '')"
                      " from m_use_limit where lib_id = '001' and kind_user_id = '%1'")
                      .arg(group))
        .toString();
}
// column goes into the statement as it is, so it may be an expression such as a concat of several
// flags and not just a name. Both arguments are filled in by one arg call, so a percent sign in
// the first is not taken for a placeholder.
QString group(const QString& id, const QString& column) {
    return scalar(QStringLiteral("select coalesce(%1::text, '') from m_kind_user1 where lib_id = '001' and id = '%2'")
                      .arg(column, id))
        .toString();
}

// Read in the column order of limits(): 7 for rental_date, 2 for rental_cnt, 1 and 7 for the
// extension, 5 for reserve_cnt, then the second set 1,7,1,7,1, and 2 and 7 for the two sp counts.
const QString kNewGroup = QStringLiteral("7,2,1,7,5,1,7,1,7,1,2,7");
// The limit row a group gets on becoming valid again: the same first ten values, but both sp
// counts are null.
const QString kRevived = QStringLiteral("7,2,1,7,5,1,7,1,7,1,null,null");

// Members are destroyed in reverse order, so the snapshot, declared first, goes last, after the
// rows and screens. Keep it first, and name in it each table that a test changes with its own SQL.
class GradeScreen : public ::testing::Test {
protected:
    TableSnapshot snapshot{"m_grade", "master_mng", "operation_log"};
    AdminScreens screens;
    TestRows rows;
    MsgRecorder recorder;
};

// Built in the same order as GradeScreen. m_use_limit is in the snapshot since saving a group also
// writes and removes limit rows.
class GroupScreen : public ::testing::Test {
protected:
    TableSnapshot snapshot{"m_kind_user1", "m_use_limit", "operation_log"};
    AdminScreens screens;
    TestRows rows;
    MsgRecorder recorder;
};

}  // namespace

TEST_F(GradeScreen, SchoolTypeSwitch) {
    // Gives 017 a number that no switch assigns. It is still 9 after the elementary switch, which
    // shows that grades made invalid keep their number.
    exec(QStringLiteral("update m_grade set imp_id = 9 where lib_id = '001' and id = '017'"));
    struct Case {
        const char* name;
        const char* button;
        int codeLen;
        QString after;
    };
    // The cases build on each other, as the grades are not reset in between. After the second case
    // 015 holds 4; the third makes it invalid and leaves it as "015:0:4", and the fourth finds it
    // so. Reordering or removing a case changes the texts expected after it.
    const Case cases[] = {
        {"elementary", "btShou", 3,
         "006:1:1 007:1:2 008:1:3 009:1:4 010:1:5 011:1:6 012:0:- 013:0:- 014:0:- 015:0:- 016:0:- 017:0:9 099:1:0"},
        {"lower and upper secondary", "btChuKou", 3,
         "006:0:1 007:0:2 008:0:3 009:0:4 010:0:5 011:0:6 012:1:1 013:1:2 014:1:3 015:1:4 016:1:5 017:1:6 099:1:0"},
        {"elementary and lower secondary", "btShouChu", 3,
         "006:1:1 007:1:2 008:1:3 009:1:4 010:1:5 011:1:6 012:1:7 013:1:8 014:1:9 015:0:4 016:0:5 017:0:6 099:1:0"},
        {"lower secondary, free code length taken as three digits", "btChu", 0,
         "006:0:1 007:0:2 008:0:3 009:0:4 010:0:5 011:0:6 012:1:1 013:1:2 014:1:3 015:0:4 016:0:5 017:0:6 099:1:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the length left by the case before. With codeLen 0 no new row follows, which is
        // how a free code length is stored.
        exec(QStringLiteral("delete from master_mng where mastername = 'm_grade'"));
        if (c.codeLen) exec(QStringLiteral("insert into master_mng values ('m_grade', %1)").arg(c.codeLen));
        Screen s(506);
        recorder.calls.clear();
        // The first click is declined, to show that the question alone changes nothing; the second
        // click on the same screen is accepted.
        recorder.answer = [](const MsgBoxCall&) { return mrNo; };
        const QString before = grades();
        s.child<QPushButton>(c.button)->click();
        ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00009"));
        // Index 0 is this click's question because the calls were cleared after the screen opened.
        // "No" must be the default, so that a stray Enter does not switch the school type.
        EXPECT_EQ(recorder.calls[0].defaultButton, QStringLiteral("mbNo"));
        EXPECT_EQ(grades(), before);
        recorder.answer = [](const MsgBoxCall&) { return mrYes; };
        s.child<QPushButton>(c.button)->click();
        EXPECT_EQ(grades(), c.after);
        // Twelve grades from 006 to 017, and 099.
        EXPECT_EQ(s.rows(), 13);  // read again
    }
}

TEST_F(GradeScreen, ValidityAndImportNumberChecks) {
    // Sets up both refusals at once: three users make the grade one in use, and number 7 is the
    // one that 010 is given later.
    exec(QStringLiteral("update m_grade set valid_flg = 1, imp_id = 7 where lib_id = '001' and id = '013'"));
    for (int i = 0; i < 3; ++i) {
        UserRow u;
        u.grade = QStringLiteral("013");
        rows.addUser(u);
    }
    Screen s(506);
    // Rows follow the code order from 006, so the row is the code less 6: 013 is row 7, and 010,
    // used further down, is row 4. The name check guards this.
    const int r = 7;  // 013
    ASSERT_EQ(s.cell(r, 0), QStringLiteral("中学２年"));
    // Made invalid with 3 valid users: refused.
    s.select(r, 2);
    // Space turns the validity in the cell over and F8 saves the row.
    s.key(Qt::Key_Space);
    s.key(Qt::Key_F8);
    ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00006"));
    EXPECT_EQ(recorder.calls[0].text,
              cfGetMsg(QStringLiteral("I"), QStringLiteral("00006"), QStringLiteral("3"), QStringLiteral("更新")));
    // The refusal also puts the cell back, so the grid does not go on showing a state that was
    // never saved.
    EXPECT_EQ(s.cell(r, 2), QStringLiteral("有効"));
    // A grade number another valid grade has: refused, even on a name change alone.
    recorder.calls.clear();
    // Written behind the screen's back. The check therefore has to look at the database when
    // saving, not at what the grid loaded.
    exec(QStringLiteral("update m_grade set imp_id = 7 where lib_id = '001' and id = '010'"));
    s.type(r, 1, QStringLiteral("二年"));
    s.key(Qt::Key_F8);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00008"));
    // Ends the clash, so that the next save of the same row can go through.
    exec(QStringLiteral("update m_grade set imp_id = 4 where lib_id = '001' and id = '010'"));
    // The name and a remark save; a grade without users can be made invalid and valid again.
    recorder.calls.clear();
    s.type(r, 1, QStringLiteral("二年"));
    s.type(r, 5, QStringLiteral("よみきかせ"));
    s.key(Qt::Key_F8);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(
        scalar(QStringLiteral("select grade_name || note from m_grade where lib_id = '001' and id = '013'")).toString(),
        QStringLiteral("二年よみきかせ"));
    // 010 has no users from this test, so neither change of its validity is refused.
    s.select(4, 2);
    s.key(Qt::Key_Space);
    s.key(Qt::Key_F8);
    EXPECT_EQ(scalar(QStringLiteral("select valid_flg from m_grade where lib_id = '001' and id = '010'")).toInt(), 0);
    // The cell is still the current one after the save, so the key acts on it without a new
    // selection.
    s.key(Qt::Key_Space);
    s.key(Qt::Key_F8);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(scalar(QStringLiteral("select valid_flg from m_grade where lib_id = '001' and id = '010'")).toInt(), 1);
}

// On the group screen F6 begins a row and F7 deletes one. Here the last row is selected first, so
// that Down is tried where a grid could append a line. No message may appear either: the keys have
// no effect at all.
TEST_F(GradeScreen, NoKeyBeginsOrDeletesAGrade) {
    Screen s(506);
    s.select(12);
    s.key(Qt::Key_F6);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Insert);
    s.key(Qt::Key_F7);
    s.key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(s.rows(), 13);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_grade where lib_id = '001'")).toInt(), 13);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(GroupScreen, NewGroupGetsItsLimitRow) {
    Screen s(509);
    s.key(Qt::Key_F6);
    const int r = s.rows() - 1;
    // The code is proposed as soon as the row begins; the test types just the name.
    EXPECT_EQ(s.cell(r, 0), QStringLiteral("04"));
    s.type(r, 1, QStringLiteral("ＰＴＡ"));
    s.key(Qt::Key_F8);
    EXPECT_TRUE(recorder.calls.empty());
    // Joined in this order, "0111" means kind_flg 0 and the other three flags 1.
    EXPECT_EQ(group(QStringLiteral("04"), QStringLiteral("concat(kind_flg, sum_flg, update_flg, valid_flg)")),
              QStringLiteral("0111"));
    EXPECT_EQ(limits(QStringLiteral("04")), kNewGroup);

    // A limit row already there for the code is left as it is.
    exec(QStringLiteral("insert into m_use_limit (lib_id, kind_user_id, rental_date) values ('001', '05', 14)"));
    s.key(Qt::Key_F6);
    // The code 05 is not typed. It is the next one proposed, which is why the limit row above was
    // prepared for it.
    s.type(s.rows() - 1, 1, QStringLiteral("学級文庫２"));
    s.key(Qt::Key_F8);
    EXPECT_EQ(limits(QStringLiteral("05")), QStringLiteral("14,null,null"));
}

// The limit row follows the group through three saves: gone when the group turns invalid, made
// again when it turns valid, and moved along when the code changes.
TEST_F(GroupScreen, ValidityAndCodeOfAnUnusedGroupCarryItsLimitRow) {
    const QString id = rows.addGroup(QStringLiteral("臨時"), true);
    Screen s(509);
    const int r = s.rowOf(id);
    ASSERT_GE(r, 0);
    s.select(r, 5);
    s.key(Qt::Key_Space);  // invalid
    s.key(Qt::Key_F8);
    EXPECT_EQ(limits(id), QString());
    s.key(Qt::Key_Space);  // valid again
    s.key(Qt::Key_F8);
    // The former row is not brought back: the group began with both sp counts filled, and now they
    // are null.
    EXPECT_EQ(limits(id), kRevived);
    s.type(r, 0, QStringLiteral("88"));
    s.key(Qt::Key_F8);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(limits(QStringLiteral("88")), kRevived);
    // The row moved with the code. Had it been copied, the old code would still have one.
    EXPECT_EQ(limits(id), QString());
    // Gives the group its old code again in both tables, so that it is found under the id that
    // addGroup returned.
    exec(QStringLiteral("update m_kind_user1 set id = '%1' where lib_id = '001' and id = '88'").arg(id));
    exec(QStringLiteral("update m_use_limit set kind_user_id = '%1' where lib_id = '001' and kind_user_id = '88'")
             .arg(id));
}

// Any user carrying the group blocks the change, and the message tells enrolled users from those
// who have left. Deleting and making invalid are refused alike.
TEST_F(GroupScreen, GroupsThatUsersCarryKeepCodeAndValidity) {
    struct Case {
        const char* name;
        int enrolled;
        bool deleteIt;
        QString message;
    };
    const Case cases[] = {
        {"enrolled user, made invalid", 1, false, "I00006"},
        {"enrolled user, deleted", 1, true, "I00006"},
        {"user who left, made invalid", 0, false, "I00007"},
        {"user who left, deleted", 0, true, "I00007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so that each case has its own group and user, and one case's user
        // cannot block the next.
        TestRows t;
        const QString id = t.addGroup(QStringLiteral("使用中"), true);
        UserRow u;
        u.group = id;
        u.enrolled = c.enrolled;
        t.addUser(u);
        recorder.calls.clear();
        // Answering yes makes the test strict: if a question about deleting came up, it would be
        // agreed to and the group would go.
        recorder.answer = [](const MsgBoxCall&) { return mrYes; };
        Screen s(509);
        const int r = s.rowOf(id);
        if (c.deleteIt) {
            s.select(r, 1);
            s.key(Qt::Key_F7);
        } else {
            s.select(r, 5);
            s.key(Qt::Key_Space);
            s.key(Qt::Key_F8);
        }
        // Exactly one box: the refusal comes at once, without a question before it.
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.lastCode(), c.message);
        EXPECT_EQ(group(id, QStringLiteral("valid_flg")), QStringLiteral("1"));
        // The limit row must be whole as well, not just the group's flag.
        EXPECT_EQ(limits(id), kNewGroup);
    }
}

TEST_F(GroupScreen, DeletingAnUnusedGroupTakesItsLimitRow) {
    TestRows t;
    const QString id = t.addGroup(QStringLiteral("廃止"), true);
    Screen s(509);
    // Deleting asks first, and the answer has to be in place before the click below.
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    s.select(s.rowOf(id), 1);
    // The delete column of the row stands for the delete button.
    s.grid->clicked(s.grid->model()->index(s.rowOf(id), 8));
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00002"));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from m_kind_user1 where lib_id = '001' and id = '%1'").arg(id)).toInt(),
        0);
    // An empty text means no limit row is left that a later group with the same code would take
    // over.
    EXPECT_EQ(limits(id), QString());
}
