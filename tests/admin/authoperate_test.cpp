// Operators and their rights: the rules of the rights tables, the keypad and the group
// picker, and the screen saving operators with hashed passwords in one transaction.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>

#include "admin/AuthUserSelect.h"
#include "admin/InputPassword.h"
#include "admin/M_Authoperate.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "tests/admin/AdminTest.h"
#include "tests/shell/ShellTest.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "tests/support/Meet.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Builds a full rights map: key {g, -1} stands for group g itself and {g, i} for its item i. Keys
// that are off are inserted too, so a test can switch single rights on or off from a complete set
// of 7 groups and 57 items.
TRights allRights(bool on) {
    TRights r;
    for (int g = 1; g <= 7; ++g) {
        r.insert({g, -1}, on);
        for (int i = 1; i <= cfMenuItemCount(g); ++i) r.insert({g, i}, on);
    }
    return r;
}

// An operator of library 001 with a hashed password and every right row, valid as given.
void makeOperator(int id, const QString& name, const QString& digits, bool allValid = true) {
    // Library 001 and kind 1 are fixed here; a test that needs another library changes the row
    // afterwards, as the keypad test does for operator 6.
    exec(QStringLiteral("insert into m_authoperate (id, lib_id, auth_name, kind) values (%1, '001', '%2', 1)")
             .arg(id)
             .arg(name));
    exec(QStringLiteral("insert into m_authoperate_yobi (id) values (%1)").arg(id));
    // One row for each group, with menu_id -1 marking the group's own right. %1 appears in the
    // select list because the operator's number is the same on all seven rows.
    exec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)"
                        " select %1, g, -1, %2 from generate_series(1, 7) g")
             .arg(id)
             .arg(allValid ? 1 : 0));
    // One row for each item. The pairs hold group and item count, 1 + 1 + 11 + 14 + 10 + 8 + 12 =
    // 57, so with the seven group rows an operator has 64. The counts are written out by hand and
    // must follow cfMenuItemCount, or the row counts expected further down no longer hold.
    exec(QStringLiteral(
             "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)"
             " select %1, g.id, i.n, %2 from (values (1, 1), (2, 1), (3, 11), (4, 14), (5, 10), (6, 8), (7, 12))"
             " as g(id, items), lateral generate_series(1, g.items) as i(n)")
             .arg(id)
             .arg(allValid ? 1 : 0));
    // Empty digits leave passwd as the insert made it, which the test with a plain stored password
    // uses. The ASSERT leaves only this helper: the calling test records the failure and still
    // runs on.
    if (!digits.isEmpty()) ASSERT_EQ(cfSetOperatorPassword(id, digits), TSetPasswordResult::Ok);
}

// Reads one column as text, with null turned into an empty string. The column name goes straight
// into the SQL text, so callers pass literals only.
QString stored(int id, const QString& column) {
    return scalar(QStringLiteral("select coalesce(%1::text, '') from m_authoperate where id = %2").arg(column).arg(id))
        .toString();
}
// Counts group rows and item rows together, ticked or not, so a complete operator gives 64.
int rightRows(int id) {
    return scalar(QStringLiteral("select count(*) from m_opemenu where authoperate_id = %1").arg(id)).toInt();
}
// Pass -1 as the item to read the right of the group itself.
int rightValid(int id, int g, int i) {
    return scalar(QStringLiteral(
                      "select valid_flg from m_opemenu where authoperate_id = %1 and menudiv_id = %2 and menu_id = %3")
                      .arg(id)
                      .arg(g)
                      .arg(i))
        .toInt();
}

// Presses the keypad keys whose characters make the text (the key-to-character table of
// the login keypad), then OK.
class OperatorScreen : public ::testing::Test {
protected:
    // The fixture's members are built before this runs, so the snapshot is taken and the logged-in
    // operator kept before the rows are deleted and the session is replaced.
    void SetUp() override {
        // Only operator 1 stays. The tests count on it: 2 is then the first free number, and 5, 6,
        // 7, 8 and 99 can be inserted without a clash.
        exec(QStringLiteral("delete from m_opemenu where authoperate_id <> 1"));
        exec(QStringLiteral("delete from m_authoperate_yobi where id <> 1"));
        exec(QStringLiteral("delete from m_authoperate where id <> 1"));
        // Operator 1 of library 001 is logged in by default. Tests about one's own record change
        // only the id, to 5, after this.
        precAuthoperate = TAuthoperate{1, QStringLiteral("001"), 1, QStringLiteral("管理者")};
    }
    // precAuthoperate is a global that outlives the fixture, so the tests that follow need the
    // former operator back.
    void TearDown() override { precAuthoperate = mSaved; }
    // The tables the tests may change, including the library settings whose level is altered and
    // the log that the screens write to.
    TableSnapshot snapshot{"m_authoperate",  "m_authoperate_yobi", "m_opemenu",
                           "m_library_yobi", "m_library",          "operation_log"};
    AdminScreens screens;
    MsgRecorder recorder;
    // The initializer runs at construction, before SetUp overwrites the global, so this holds the
    // operator from outside the test.
    TAuthoperate mSaved = precAuthoperate;
};

// The cast is unchecked, so it may be used only on a Screen opened with code 702 whose form was
// really created.
TfM_Authoperate* screenOf(Screen& s) { return static_cast<TfM_Authoperate*>(s.form.get()); }
// Finds the row by the number shown in column 0 and selects it as a mouse click would. The row
// position is not used as the id, because the list has gaps between numbers.
void selectOperator(TfM_Authoperate* f, int id) {
    for (int r = 0; r < f->DBGrid1->rowCount(); ++r)
        if (f->DBGrid1->item(r, 0)->text() == QString::number(id)) {
            f->DBGrid1->setCurrentCell(r, 1);
            // setCurrentCell moves the selection but does not emit cellClicked, so the signal is
            // sent by hand for the form to load the operator.
            emit f->DBGrid1->cellClicked(r, 1);
            return;
        }
    // The failure is recorded but the test goes on, with the operator that was selected before.
    ADD_FAILURE() << "operator not listed: " << id;
}

}  // namespace

// The three-way lists store 0, 1 and 3 for the indexes 0, 1 and 2. The round trip is not lossless:
// a stored 2 gives index 1, which is saved as 1, and null gives index 0, which is saved as 0.
TEST(OperatorRules, ListValuesShowAndSave) {
    struct Case {
        const char* name;
        QVariant stored;
        int threeWayShown;
        int threeWaySaved;
    } cases[] = {
        {"pop-up", 0, 0, 0},
        {"confirm", 1, 1, 1},
        {"stored 2 shows confirm and saves 1", 2, 1, 1},
        {"nothing", 3, 2, 3},
        {"null shows pop-up", QVariant(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfThreeWayIndex(c.stored), c.threeWayShown);
        EXPECT_EQ(cfThreeWayValue(cfThreeWayIndex(c.stored)), c.threeWaySaved);
    }
    // Tenths of a second; a value off the list shows "0.0".
    EXPECT_EQ(cfPopupTimeIndex(20), 4);
    // A value on the list comes back unchanged through index and value; 15 is not on the list and
    // falls to index 0.
    EXPECT_EQ(cfPopupTimeValue(cfPopupTimeIndex(50)), 50);
    EXPECT_EQ(cfPopupTimeIndex(15), 0);
    // The flag is stored the other way round: 0 and null mean ticked, 1 means not ticked. The
    // expected columns of the saving tests follow from this.
    EXPECT_TRUE(cfTickedOf(0));
    EXPECT_TRUE(cfTickedOf(QVariant()));
    EXPECT_FALSE(cfTickedOf(1));
}

// 64 is the number of right rows an operator has: seven for the groups plus 57 for the items. A
// menu item added to the program changes this sum, the item counts in makeOperator and the row
// counts after a save.
TEST(OperatorRules, NinetyNineNumbersInSixtyFourRights) {
    int items = 0;
    for (int g = 1; g <= 7; ++g) items += cfMenuItemCount(g);
    EXPECT_EQ(7 + items, 64);
    // This caption also ends up in the message that keeps operator 1 from losing the operator
    // screen, so the two texts have to agree.
    EXPECT_EQ(cfMenuItemCaption(7, 2), QStringLiteral("操作権限マスタ"));
    EXPECT_EQ(cfMenuItemCaption(3, 11), QStringLiteral("TRC MARC取込"));
}

// An ordinary box shows for a new operator or when its row exists. The level-bound items ignore
// the row: item 4/7 shows at level 0 without one and hides at level 1 with one. The limit differs
// by item, as 7/11 still shows at level 2 and hides at level 3. With marc 0 the items 3/6 and 3/10
// hide even for a new operator, while 4/5, 4/6 and 4/9 show whatever the other values are.
TEST(OperatorRules, RightBoxVisibility) {
    struct Case {
        const char* name;
        int g, i, level, marc;
        bool newMode, hasRow, visible;
    } cases[] = {
        {"ordinary item, new operator", 5, 1, 0, 1, true, false, true},
        {"ordinary item, existing with row", 5, 1, 0, 1, false, true, true},
        {"ordinary item, existing without row", 5, 1, 0, 1, false, false, false},
        {"certificates at level 0, no row", 4, 7, 0, 1, false, false, true},
        {"certificates at level 1", 4, 7, 1, 1, true, true, false},
        {"reading records at level 4", 4, 8, 4, 1, true, true, false},
        {"commendation at level 1", 6, 7, 1, 1, false, true, false},
        {"loan maintenance at level 5", 7, 9, 5, 1, false, true, false},
        {"state-change log at level 2", 7, 11, 2, 1, false, true, true},
        {"state-change log at level 3", 7, 11, 3, 1, false, true, false},
        {"loan list always", 4, 5, 5, 0, false, false, true},
        {"rankings always", 4, 6, 5, 0, false, false, true},
        {"trend list always", 4, 9, 5, 0, false, false, true},
        {"SVNO keywords with TOOLi-S", 3, 6, 0, 0, true, true, false},
        {"SVNO keywords with the web service", 3, 6, 0, 1, false, false, true},
        {"bulk bibliographic update with TOOLi-S", 3, 10, 0, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfRightBoxVisible(c.g, c.i, c.level, c.marc, c.newMode, c.hasRow), c.visible);
    }
}

// Each case spells out the whole answer: message code, its parameter, whether a free text is given
// and whether the rights page should be turned to.
TEST(OperatorRules, InputChecksInOrder) {
    TRights none = allRights(false);
    TRights groupOnly = none;
    // Group and item rights must come in pairs. These maps give one half each, the group without
    // an item and the item without its group, and usable4 is the smallest set that passes.
    groupOnly[{4, -1}] = true;
    TRights usable4 = groupOnly;
    usable4[{4, 3}] = true;
    TRights itemOnly = none;
    itemOnly[{4, 3}] = true;
    TRights no7 = allRights(true);
    // The items of group 7 stay ticked here, so this map also breaks the pairing rule. That the
    // expected code is 00036 and not 00183 shows that operator 1's own rule is tested before the
    // pairs.
    no7[{7, -1}] = false;
    TRights no72 = allRights(true);
    // Group 7 stays usable through its other items, so only the rule for operator 1 can object;
    // operator 5 passes with the same map.
    no72[{7, 2}] = false;
    struct Case {
        const char* name;
        bool password, existing;
        int id;
        TRights rights;
        int firstMenu;
        QString code, param;
        bool text, rightsTab;
    } cases[] = {
        {"no password", false, false, 5, usable4, 0, "00035", "", false, false},
        {"operator 1 without system administration", true, true, 1, no7, 0, "00036", "システム管理", false, false},
        {"operator 1 without the operator screen", true, true, 1, no72, 0, "00036", "システム管理：操作権限マスタ",
         false, false},
        {"new operator 1 needs no system right", true, false, 1, usable4, 0, "", "", false, false},
        {"another operator may lack it", true, true, 5, no72, 0, "", "", false, false},
        {"group ticked without items", true, false, 5, groupOnly, 0, "00183", "", false, true},
        {"item ticked without its group", true, false, 5, itemOnly, 0, "00183", "", false, true},
        {"first menu not usable", true, false, 5, usable4, 3, "", "", true, true},
        {"first menu usable", true, false, 5, usable4, 4, "", "", false, false},
        {"blank first menu", true, false, 5, usable4, 0, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TOperatorCheck r = cfCheckOperatorInput(c.password, c.existing, c.id, c.rights, c.firstMenu);
        // An unusable first menu is refused with a text and no code, so an empty code alone does
        // not mean that the input passed. First menu 3 fails with rights for group 4 only, 4
        // passes, and 0 stands for blank.
        EXPECT_EQ(r.ok, c.code.isEmpty() && !c.text);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.param, c.param);
        EXPECT_EQ(!r.text.isEmpty(), c.text);
        // True only for refusals that are put right on the rights page; a lacking password or a
        // right taken from operator 1 leaves the page as it is.
        EXPECT_EQ(r.rightsTab, c.rightsTab);
    }
}

// The numbers 1 and 99 are kept whoever is logged in, and nobody may delete the operator they are
// logged in as. The last case shows that a maintenance login may still delete an ordinary
// operator.
TEST(OperatorRules, DeletableOperators) {
    struct Case {
        const char* name;
        int id, loggedIn;
        bool deletable;
    } cases[] = {{"operator 1", 1, 5, false},
                 {"operator 99", 99, 5, false},
                 {"oneself", 5, 5, false},
                 {"another", 6, 5, true},
                 {"another, maintenance login", 6, kMaintenanceOperatorId, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfOperatorDeletable(c.id, c.loggedIn), c.deletable);
    }
}

// The keypad has two modes. With the duplicate check it accepts only digits that no operator uses;
// with an id it accepts only the digits of that very operator. So 2468 is refused in the first
// mode and accepted in the second for operator 5.
TEST_F(OperatorScreen, KeypadRefusesUsedPasswordsAndChecksAnOperators) {
    makeOperator(5, QStringLiteral("係五"), QStringLiteral("2468"));
    makeOperator(6, QStringLiteral("係六"), QStringLiteral("1357"));
    // Operator 6 moves out of the session's library. Its own correct password 1357 is then refused
    // with I00012, the same code as for a wrong one.
    exec(QStringLiteral("update m_authoperate set lib_id = '002' where id = 6"));
    struct Case {
        const char* name;
        int duplicateCheck;
        QString id;
        QString typed;
        bool accepted;
        QString code;
    } cases[] = {
        {"new password free", 1, "", "9999", true, ""},
        {"new password in use (its own operator's too)", 1, "", "2468", false, "I00038"},
        {"operator's own password", 0, "5", "2468", true, ""},
        {"another's password", 0, "5", "1357", false, "I00012"},
        {"right password, another library", 0, "6", "1357", false, "I00012"},
    };
    precAuthoperate.lib_id = QStringLiteral("001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted entry shows no message, so the list must be empty for its expected code to
        // be empty as well.
        recorder.calls.clear();
        TfInputPassword k;
        if (c.duplicateCheck)
            k.ppSetDuplicateCheck(1);
        else
            k.ppSetId(c.id);
        // Shown without exec, so the test keeps control, types the digits itself and then reads
        // the dialog's result directly.
        k.show();
        typeOnKeypad(&k, c.typed);
        EXPECT_EQ(k.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(recorder.lastCode(), c.code);
        // A refusal clears the digits.
        EXPECT_EQ(k.pfGetPassword(), c.accepted ? c.typed : QString());
    }
    // No more than eight digits; nothing entered asks for a password; the leave key gives nothing.
    TfInputPassword k;
    k.ppSetDuplicateCheck(1);
    k.show();
    QTest::keyClick(&k, Qt::Key_Return);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00011"));
    // Nine keys are pressed, giving the characters 0 to 8 in turn. The first eight fill the entry
    // to 01234567 and the ninth has no effect.
    for (int d = 1; d <= 9; ++d) k.imgButton[d - 1]->click();
    EXPECT_EQ(k.entered(), QStringLiteral("01234567"));
    // Eight digits are entered at this point, yet leaving returns an empty password, so a caller
    // cannot take over digits that were never confirmed.
    k.imgButtonEnd->click();
    EXPECT_TRUE(k.pfGetPassword().isEmpty());
}

// An empty id list means all groups, both going in and coming out. The name therefore has to tell
// the cases apart: all groups give 全て, and leaving without a choice gives an empty name.
TEST_F(OperatorScreen, GroupPickerReturnsIdsOrAll) {
    TestRows rows;
    const QString a = rows.addGroup(QStringLiteral("一年生"), false);
    const QString b = rows.addGroup(QStringLiteral("先生"), false);
    {
        TfAuthUserSelect p;
        p.ppSetKindUserId(QString());
        for (int i = 0; i < p.clstKindUser->count(); ++i) EXPECT_EQ(p.clstKindUser->item(i)->checkState(), Qt::Checked);
        p.btOKClick();
        EXPECT_EQ(p.pfGetKindUserName(), QStringLiteral("全て"));
        EXPECT_TRUE(p.pfGetKindUserId().isEmpty());
    }
    {
        TfAuthUserSelect p;
        // Two real groups and a number that no group should have. On OK the list is built again
        // from the ticked entries, so 9999 cannot survive.
        p.ppSetKindUserId(a + QStringLiteral(",") + b + QStringLiteral(",9999"));
        p.btOKClick();
        const QStringList ids = p.pfGetKindUserId().split(QLatin1Char(','));
        EXPECT_TRUE(ids.contains(a) && ids.contains(b));
        EXPECT_FALSE(ids.contains(QStringLiteral("9999")));  // a group gone is dropped
        EXPECT_TRUE(p.pfGetKindUserName().contains(QStringLiteral("先生")));
    }
    {
        TfAuthUserSelect p;
        // With no box ticked OK is refused. The id list would be empty here and would otherwise
        // read as all groups.
        p.checkAll(false);
        recorder.calls.clear();
        p.btOKClick();
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00023"));
        EXPECT_TRUE(p.pfGetKindUserName().isEmpty());
        p.btCloseClick();
        EXPECT_TRUE(p.pfGetKindUserName().isEmpty());
    }
}

// Walks one new operator through the refusals in the order a user meets them, first the password
// and then the rights, and compares every stored part after the save.
TEST_F(OperatorScreen, NewOperatorIsSavedWithAHashAndSixtyFourRights) {
    Screen s(702);
    ASSERT_TRUE(s.form);
    auto* f = screenOf(s);
    EXPECT_FALSE(f->pnlGuide->isHidden());
    f->btNewAdd->click();
    EXPECT_FALSE(f->cboId->isHidden());
    EXPECT_EQ(f->cboId->currentText(), QStringLiteral("2"));  // 1 is taken
    // Any free number may be chosen, not only the first one offered; the checks below all look for
    // operator 7.
    f->cboId->setCurrentIndex(f->cboId->findText(QStringLiteral("7")));
    Screen::typeChars(f->edtName, QStringLiteral("図書委員"));
    // Without a password nothing is saved.
    ASSERT_FALSE(f->imgIns->isHidden());
    // The rights are still empty as well, but the password is asked for first.
    f->imgIns->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00035"));
    ModalDriver drive;
    // The click on the password button opens a modal keypad and does not return until it closes,
    // so the typing has to be set up before the click.
    drive.when("bokla::TfInputPassword", [](QWidget* w) { typeOnKeypad(w, QStringLiteral("3141")); });
    f->btPassword->click();
    EXPECT_TRUE(drive.idle());
    // Eight stars for a password of four digits: the field does not show its length.
    EXPECT_EQ(f->edtPassDummy->text(), QStringLiteral("********"));
    // Rights: group 4 with one item, group 2 by its item (the pair follows each other).
    f->imgIns->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00183"));
    // The refusal also turns to the rights page, where the boxes to be ticked are.
    EXPECT_EQ(f->pnlEnv->currentIndex(), 1);
    f->chkMenu(4, -1)->click();
    f->chkMenu(4, 3)->click();
    // Only the item is clicked. The form ticks group 2 by itself, and the save stores both rows as
    // valid.
    f->chkMenu(2, 1)->click();
    EXPECT_TRUE(f->chkMenu(2, -1)->isChecked());
    f->findChild<QComboBox*>(QStringLiteral("cboMsgtypeKintai"))->setCurrentIndex(2);
    f->imgIns->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00039"));
    ASSERT_EQ(stored(7, QStringLiteral("auth_name")), QStringLiteral("図書委員"));
    // The stored text is read once and checked for its form. An argon2 hash carries its own salt,
    // so it cannot be compared with a fixed value; the lookup by the typed digits shows that it is
    // the right one.
    const QString hash = stored(7, QStringLiteral("passwd"));
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2")));
    EXPECT_FALSE(hash.contains(QStringLiteral("3141")));
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("3141")), 7);
    // Rights that are off are stored too: item 4/4 was never ticked and has a row with 0.
    EXPECT_EQ(rightRows(7), 64);
    EXPECT_EQ(rightValid(7, 4, -1), 1);
    EXPECT_EQ(rightValid(7, 4, 3), 1);
    EXPECT_EQ(rightValid(7, 4, 4), 0);
    EXPECT_EQ(rightValid(7, 2, -1), 1);
    // This list stores its index as it is, so index 2 gives 2, unlike the three-way lists where
    // index 2 is saved as 3.
    EXPECT_EQ(stored(7, QStringLiteral("msgtype_kintai")), QStringLiteral("2"));
    EXPECT_EQ(stored(7, QStringLiteral("kind")), QStringLiteral("1"));
    // The screen was never told a library; the new operator gets the one of the logged-in
    // operator.
    EXPECT_EQ(stored(7, QStringLiteral("lib_id")), QStringLiteral("001"));
    // New-operator defaults: boxes unticked store 1, the voice box ticked stores 0; times 1.0.
    EXPECT_EQ(stored(7, QStringLiteral("valid_return")), QStringLiteral("1"));
    EXPECT_EQ(stored(7, QStringLiteral("popup_time")), QStringLiteral("10"));
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select smallint_5 || ',' || smallint_6 || ',' || smallint_8 from m_authoperate_yobi where id = 7"))
            .toString(),
        QStringLiteral("0,0,10"));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from operation_log where naiyo = '操作権限マスタ：7を新規作成しました。'"))
                  .toInt(),
              1);
}

TEST_F(OperatorScreen, AllNumbersUsedDisablesNewOperator) {
    // With operator 1 already there, 2 to 99 use up the whole range. The rows go in before the
    // screen is opened, so it finds no free number from the start.
    exec(QStringLiteral(
        "insert into m_authoperate (id, lib_id, auth_name) select n, '002', 'x' from generate_series(2, 99) n"));
    Screen s(702);
    EXPECT_FALSE(screenOf(s)->btNewAdd->isEnabled());
}

TEST_F(OperatorScreen, UpdateKeepsHiddenTicksAndSavesConfirmAsOne) {
    makeOperator(5, QStringLiteral("係五"), QStringLiteral("2468"));
    // Kept for the comparison after the save. Hashing the same digits again would give another
    // text, so equality proves that the stored hash was not touched.
    const QString hash = stored(5, QStringLiteral("passwd"));
    // The value 2 is the one that does not survive a save: the list shows 確認 and writes 1.
    exec(QStringLiteral("update m_authoperate set msgtype_rese_wait = 2 where id = 5"));
    // Level 4 hides the items 4/7 and 7/11. One is stored as ticked and the other is set to 0
    // next, so the save is tested for hidden boxes of both kinds.
    exec(QStringLiteral("update m_library_yobi set smallint_3 = 4 where id = '001'"));
    exec(QStringLiteral(
        "update m_opemenu set valid_flg = 0 where authoperate_id = 5 and menudiv_id = 7 and menu_id = 11"));
    // Item 5/10 has no row: it stays without one.
    exec(QStringLiteral("delete from m_opemenu where authoperate_id = 5 and menudiv_id = 5 and menu_id = 10"));
    Screen s(702);
    auto* f = screenOf(s);
    selectOperator(f, 5);
    EXPECT_EQ(f->findChild<QComboBox*>(QStringLiteral("cboMsgtypeReseWait"))->currentText(), QStringLiteral("確認"));
    EXPECT_TRUE(f->chkMenu(4, 7)->isHidden());  // level 4
    EXPECT_TRUE(f->chkMenu(7, 11)->isHidden());
    EXPECT_TRUE(f->chkMenu(4, 7)->isChecked());  // its stored tick
    EXPECT_TRUE(f->chkMenu(5, 10)->isHidden());
    // An unchanged operator can be deleted but not updated; the update button appears only after
    // the first change.
    EXPECT_FALSE(f->imgDel->isHidden());
    EXPECT_TRUE(f->imgUpd->isHidden());
    // The characters are added behind the loaded name, so 係五 becomes 係五さん.
    Screen::typeChars(f->edtName, QStringLiteral("さん"));
    ASSERT_FALSE(f->imgUpd->isHidden());
    f->imgUpd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00039"));
    EXPECT_EQ(stored(5, QStringLiteral("auth_name")), QStringLiteral("係五さん"));
    EXPECT_EQ(stored(5, QStringLiteral("msgtype_rese_wait")), QStringLiteral("1"));
    EXPECT_EQ(stored(5, QStringLiteral("passwd")), hash);  // unchanged password, same hash
    EXPECT_EQ(rightValid(5, 4, 7), 1);
    EXPECT_EQ(rightValid(5, 7, 11), 0);
    // 64 less the deleted row of 5/10: the update must not create a row for an item that the
    // operator never had.
    EXPECT_EQ(rightRows(5), 63);
    // Changing somebody else leaves the screen open, whereas changing oneself closes it.
    EXPECT_TRUE(s.form->isVisible());
}

TEST_F(OperatorScreen, PlainPasswordOfConvertedDataIsSavedAsItsHash) {
    // Created without a password, because cfSetOperatorPassword would store a hash where this test
    // needs the plain digits.
    makeOperator(5, QStringLiteral("係五"), QString());
    exec(QStringLiteral("update m_authoperate set passwd = '2468' where id = 5"));
    Screen s(702);
    auto* f = screenOf(s);
    selectOperator(f, 5);
    EXPECT_EQ(f->edtPassDummy->text(), QStringLiteral("********"));
    // Any change will do to bring up the update button. The password itself is not touched, so the
    // conversion has to come from the save alone.
    f->findChild<QCheckBox*>(QStringLiteral("chkPrivChk"))->click();
    f->imgUpd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00039"));
    const QString hash = stored(5, QStringLiteral("passwd"));
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2")));
    // The hash must match the old digits, so that the operator can go on using the same password.
    EXPECT_TRUE(cfVerifyPassword(hash, QStringLiteral("2468")));
}

TEST_F(OperatorScreen, PendingChangeIsDroppedOnAnotherSelection) {
    makeOperator(5, QStringLiteral("係五"), QStringLiteral("2468"));
    Screen s(702);
    auto* f = screenOf(s);
    selectOperator(f, 5);
    // One typed character is enough to make the record count as changed.
    QTest::keyClicks(f->edtName, QStringLiteral("X"));
    selectOperator(f, 1);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00003"));
    // The selection moves on to operator 1 and shows its stored name, so neither the typed X nor
    // the update button is carried over.
    EXPECT_EQ(f->edtName->text(), QStringLiteral("管理者"));
    EXPECT_TRUE(f->imgUpd->isHidden());
    EXPECT_EQ(stored(5, QStringLiteral("auth_name")), QStringLiteral("係五"));
}

TEST_F(OperatorScreen, OperatorOneKeepsItsRightsAndSomeCannotBeDeleted) {
    makeOperator(99, QStringLiteral("保守"), QStringLiteral("8080"));
    makeOperator(5, QStringLiteral("係五"), QStringLiteral("2468"));
    makeOperator(6, QStringLiteral("係六"), QStringLiteral("1357"));
    // Operator 1 gets a password so that its save further down is not refused for the lack of one
    // before the rule about its rights is reached.
    cfSetOperatorPassword(1, QStringLiteral("1111"));
    precAuthoperate.id = 5;
    Screen s(702);
    auto* f = screenOf(s);
    struct Case {
        const char* name;
        int id;
        bool deleteOffered;
    } cases[] = {{"operator 1", 1, false}, {"operator 99", 99, false}, {"oneself", 5, false}, {"another", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectOperator(f, c.id);
        EXPECT_EQ(!f->imgDel->isHidden(), c.deleteOffered);
        // The rule is kept twice: the button is hidden, and the delete function itself refuses
        // when it is called directly.
        if (!c.deleteOffered) EXPECT_FALSE(cpDeleteOperator(c.id));
        EXPECT_EQ(stored(c.id, QStringLiteral("id")), QString::number(c.id));
    }
    // Operator 1 without "操作権限マスタ" is refused.
    selectOperator(f, 1);
    // The box was ticked, so this click takes the right away. The update is refused and the stored
    // right stays 1.
    f->chkMenu(7, 2)->click();
    f->imgUpd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00036"));
    EXPECT_EQ(recorder.calls.back().text,
              QStringLiteral("操作者番号1からは「システム管理：操作権限マスタ」の権限を外せません。"));
    EXPECT_EQ(rightValid(1, 7, 2), 1);
    // Another operator is deleted with all its rows, after the question.
    selectOperator(f, 6);
    // Only the question 00002 is answered with Yes; the delete goes through after that answer.
    recorder.answer = [](const MsgBoxCall& c) { return c.code == QLatin1String("00002") ? mrYes : mrOk; };
    f->imgDel->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00039"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_authoperate where id = 6")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_authoperate_yobi where id = 6")).toInt(), 0);
    EXPECT_EQ(rightRows(6), 0);
}

TEST_F(OperatorScreen, SavingOneselfLogsOut) {
    makeOperator(5, QStringLiteral("係五"), QStringLiteral("2468"));
    // The session's operator and the one edited are now the same, which is what makes the save end
    // the session.
    precAuthoperate.id = 5;
    // The main form has to exist before the save, because the request to log off is read from its
    // flag.
    TfMain main;
    Screen s(702);
    auto* f = screenOf(s);
    selectOperator(f, 5);
    f->findChild<QCheckBox*>(QStringLiteral("chkValidLost"))->click();
    f->imgUpd->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00037"));
    EXPECT_TRUE(main.pblnLogOff);
    EXPECT_FALSE(s.form->isVisible());
    EXPECT_EQ(stored(5, QStringLiteral("valid_lost")), QStringLiteral("1"));  // ticked (0) before the click
}

// The keypad found the password free; another workstation saved it for its own operator
// before this one was saved: the save refuses it with the keypad's message, nothing written.
TEST_F(OperatorScreen, APasswordTakenMeanwhileIsRefusedAtTheSave) {
    Screen s(702);
    auto* f = screenOf(s);
    f->btNewAdd->click();
    f->cboId->setCurrentIndex(f->cboId->findText(QStringLiteral("7")));
    Screen::typeChars(f->edtName, QStringLiteral("図書委員"));
    ModalDriver drive;
    drive.when("bokla::TfInputPassword", [](QWidget* w) { typeOnKeypad(w, QStringLiteral("2718")); });
    f->btPassword->click();
    ASSERT_TRUE(drive.idle());
    f->chkMenu(4, -1)->click();
    f->chkMenu(4, 3)->click();
    // Stands for the other workstation: it writes operator 8 directly, after the keypad has
    // already accepted the same digits for operator 7.
    TOperatorRecord other;
    other.id = 8;
    // The record carries the digits beside the hash. Two hashes of the same digits differ, so the
    // hash alone would not show that the password is taken.
    other.pin = QStringLiteral("2718");
    other.passwd = cfHashPassword(other.pin);
    other.auth_name = QStringLiteral("隣の端末");
    other.rights = allRights(true);
    ASSERT_TRUE(cpInsertOperator(other));
    f->imgIns->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00038"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_authoperate where id = 7")).toInt(), 0);
    EXPECT_EQ(rightRows(7), 0);
    // The digits still lead to operator 8, the one saved first.
    EXPECT_EQ(cfFindOperatorByPassword(QStringLiteral("2718")), 8);
}

TEST_F(OperatorScreen, FailedInsertLeavesNoPartOfTheOperator) {
    // Lets the insert fail at the last item of the last group. In a save that writes in menu order
    // nearly all rows are then already in, so only a rollback can leave nothing behind.
    FailingTrigger fail(QStringLiteral("m_opemenu"), QStringLiteral("insert"),
                        QStringLiteral("new.menudiv_id = 7 and new.menu_id = 12"));
    TRights r = allRights(true);
    TOperatorRecord rec;
    rec.id = 8;
    rec.passwd = cfHashPassword(QStringLiteral("42"));
    rec.auth_name = QStringLiteral("途中");
    rec.rights = r;
    // A database error comes out as an exception. The return value false is left for the password
    // that is already taken.
    EXPECT_THROW(cpInsertOperator(rec), std::exception);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_authoperate where id = 8")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_authoperate_yobi where id = 8")).toInt(), 0);
    EXPECT_EQ(rightRows(8), 0);
}

namespace {
// Each round uses up two operator numbers, so 20 rounds need 40 of the 98 that can be free beside
// operator 1.
constexpr int kPinRounds = 20;
// Name of the environment variable that passes the database name to the second process. Both race
// tests look at it to tell which role they run in.
const char* const kPinWorkerDb = "BOKLA_PIN_RACE_DB";

// Each round both workstations save a new operator of their own with the round's password at
// the same moment; what each save answered is logged.
void runPinSide(db::Connection& c, const QString& side) {
    // cpInsertOperator takes no connection and works through the global pconMain, so each side
    // points it at its own. The old pointer is held before the change and put back even when a
    // save throws.
    struct Restore {
        db::Connection* old = pconMain;
        ~Restore() { pconMain = old; }
    } restore;
    pconMain = &c;
    db::Query plan(c);
    plan.setSql(QStringLiteral("select round, operator_id, pin from pin_plan where side = :side order by round"));
    plan.bind(QStringLiteral("side"), side);
    plan.open();
    db::Query log(c);
    log.setSql(QStringLiteral("insert into pin_log (side, round, saved) values (:side, :round, :saved)"));
    for (; !plan.eof(); plan.next()) {
        const int round = plan.i32(QStringLiteral("round"));
        TOperatorRecord r;
        r.id = plan.i32(QStringLiteral("operator_id"));
        r.pin = plan.str(QStringLiteral("pin"));
        // Hashed before the meeting point on purpose of timing: argon2 takes long, and the two
        // inserts should start together.
        r.passwd = cfHashPassword(r.pin);
        r.auth_name = QStringLiteral("競合") + side;
        r.rights = allRights(true);
        // race_meet starts both sides at step 0, so round 0 is step 1. Without the meeting one
        // side could finish all its rounds before the other begins.
        meet(c, side, round + 1);
        const bool saved = cpInsertOperator(r);
        log.bind(QStringLiteral("side"), side);
        log.bind(QStringLiteral("round"), round);
        // Refusals are logged as 0, so the sum over a round tells how many of the two saves went
        // through.
        log.bind(QStringLiteral("saved"), saved ? 1 : 0);
        log.exec();
    }
}
}  // namespace

// Does nothing in an ordinary run. Only a process that has the variable set connects to the named
// database and plays side B.
TEST(OperatorPinRace, Worker) {
    const QString dbName = qEnvironmentVariable(kPinWorkerDb);
    if (dbName.isEmpty()) GTEST_SKIP() << "runs as the second workstation of TwoWorkstationsSaveTheSamePassword only";
    db::Connection c;
    c.open(cfDbConnecString(QString(), dbName));
    runPinSide(c, QStringLiteral("B"));
}

// Two workstations give two new operators the same password at the same moment: one save
// goes through, the other is refused, every round; no two operators share a password.
TEST(OperatorPinRace, TwoWorkstationsSaveTheSamePassword) {
    if (!qEnvironmentVariableIsEmpty(kPinWorkerDb)) GTEST_SKIP();
    const QList<int> free = cfFreeOperatorIds();
    // Round r takes free[2 * r] for side A and free[2 * r + 1] for side B, so the last round
    // reaches index 39 and no number is used twice.
    ASSERT_GE(free.size(), 2 * kPinRounds);
    exec(QStringLiteral("create table race_meet (side varchar(1) primary key, step integer)"));
    exec(QStringLiteral("insert into race_meet values ('A', 0), ('B', 0)"));
    exec(QStringLiteral("create table pin_plan (round integer, side varchar(1), operator_id integer, pin varchar(8))"));
    exec(QStringLiteral("create table pin_log (side varchar(1), round integer, saved integer)"));
    // This test has no fixture to tidy up after it. The operators are found through pin_plan, so
    // they are deleted before that table is dropped, also when an assertion ends the test early.
    struct Drop {
        ~Drop() {
            exec(QStringLiteral("delete from m_opemenu where authoperate_id in (select operator_id from pin_plan)"));
            exec(QStringLiteral("delete from m_authoperate_yobi where id in (select operator_id from pin_plan)"));
            exec(QStringLiteral("delete from m_authoperate where id in (select operator_id from pin_plan)"));
            exec(QStringLiteral("drop table if exists race_meet, pin_plan, pin_log"));
        }
    } drop;
    // Both sides get the same password within a round and different ones between rounds: round 3
    // gives 800003. Only the operator of the other side can therefore cause a refusal.
    for (int r = 0; r < kPinRounds; ++r)
        for (int side = 0; side < 2; ++side)
            exec(QStringLiteral("insert into pin_plan values (%1, '%2', %3, '%4')")
                     .arg(r)
                     .arg(QLatin1String(side ? "B" : "A"))
                     .arg(free[2 * r + side])
                     .arg(QStringLiteral("8%1").arg(r, 5, 10, QLatin1Char('0'))));

    // Side A works on a connection of its own, as the worker does, so the two saves run in
    // separate database sessions.
    db::Connection own;
    own.open(cfDbConnecString(QString(), dbName()));
    raceWithWorker(kPinWorkerDb, dbName(), QStringLiteral("OperatorPinRace.Worker"), own,
                   [&] { runPinSide(own, QStringLiteral("A")); });

    // Lists both kinds of wrong round: a sum of 2 means that both got the password, 0 that neither
    // did.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select round from pin_log group by round"
                                    " having sum(saved) <> 1) t"))
                  .toInt(),
              0)
        << "rounds not saved exactly once";
    // What the table holds: each round's password opens exactly one operator.
    for (int r = 0; r < kPinRounds; ++r) {
        const QString pin = QStringLiteral("8%1").arg(r, 5, 10, QLatin1Char('0'));
        db::Query q(*pconMain);
        // The hashes are salted and cannot be searched by value, so each one is verified against
        // the round's digits and the matches are counted.
        q.openSql(QStringLiteral("select passwd from m_authoperate where id in (select operator_id from pin_plan)"));
        int opens = 0;
        for (; !q.eof(); q.next()) opens += cfVerifyPassword(q.str(QStringLiteral("passwd")), pin) ? 1 : 0;
        EXPECT_EQ(opens, 1) << pin.toStdString();
    }
}
