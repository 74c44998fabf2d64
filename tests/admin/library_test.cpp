// The library master: the protection level raise with its purge in one transaction, the
// confirmation, the saved rows and keys, and the display rules of stored values.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "admin/M_Library.h"
#include "admin/PrivLevel_Check.h"
#include "admin/SelectLogin.h"
#include "foundation/SettingsFile.h"
#include "shell/Main.h"
#include "tests/admin/AdminTest.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The members are built before SetUp runs, so the snapshot is made before the license key and
// password are changed. They are destroyed after TearDown, with the snapshot last.
class LibraryScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The code and password that choosePrivLevel has to type for the confirmation to pass.
        // Library 002 gets a level row too, unless it has one, so that there is a second library a
        // raise must leave alone.
        exec(QStringLiteral("update m_library set license_key = '1234567', passwd = 'pa&ss' where id = '001'"));
        exec(QStringLiteral(
            "insert into m_library_yobi (id, smallint_3) values ('002', 0) on conflict (id) do nothing"));
        // Begins with empty settings, so that a design key found later was written by the test
        // itself. TearDown empties them again for the next one.
        writeIni(QString());
    }
    void TearDown() override { writeIni(QString()); }
    TableSnapshot snapshot{"m_library", "m_library_yobi", "rental", "book_local_statuschange_log", "operation_log"};
    AdminScreens screens;
    MsgRecorder recorder;
};

// An empty level counts as 0, the unprotected state.
int level() {
    return scalar(QStringLiteral("select coalesce(smallint_3, 0) from m_library_yobi where id = '001'")).toInt();
}
int count(const QString& sql) { return scalar(sql).toInt(); }

// Returned and open loans of both libraries and the state-change log of both.
void history() {
    // Both tables are emptied for all libraries, so the state is fully known: historyState() gives
    // "001:1 001:2 002:1 / 001 002". Loan 2 of library 001 is the open one, without a return date;
    // library 002 also has a loan number 1, which a purge forgetting lib_id would take.
    exec(QStringLiteral("delete from rental"));
    exec(QStringLiteral("delete from book_local_statuschange_log"));
    exec(QStringLiteral("insert into rental (lib_id, id, accn, user_id, rental_date, return_date, valid_flg) values"
                        " ('001', 1, 'A1', 'U1', '2026-04-01', '2026-04-08', 1),"
                        " ('001', 2, 'A2', 'U1', '2026-04-01', null, 1),"
                        " ('002', 1, 'B1', 'U2', '2026-04-01', '2026-04-08', 1)"));
    exec(QStringLiteral("insert into book_local_statuschange_log (lib_id, change_date, accn, user_id) values"
                        " ('001', now(), 'A1', 'U1'), ('002', now(), 'B1', 'U2')"));
}
// Loans as "library:number" before the slash, the libraries with state-change rows after it. The
// coalesce keeps an empty log from turning the whole text into null.
QString historyState() {
    return scalar(
               QStringLiteral(
                   "select (select string_agg(lib_id || ':' || id, ' ' order by lib_id, id) from rental) || ' / ' ||"
                   " coalesce((select string_agg(lib_id, ' ' order by lib_id) from book_local_statuschange_log), '')"))
        .toString();
}

// Chooses an entry of the protection list and answers the confirmation as given.
void choosePrivLevel(Screen& s, int index, const QString& code, const QString& password) {
    // The handler has to be in place before the entry is chosen, because the confirmation opens
    // modally inside that signal and nothing after the emit runs until it is closed.
    ModalDriver drive;
    drive.when("bokla::TfPrivLevel_Check", [code, password](QWidget* w) {
        // The cast relies on the class name given to when(), so the two must be changed together.
        auto* d = static_cast<TfPrivLevel_Check*>(w);
        d->edtLicenseKey->setText(code);
        d->edtPassword->setText(password);
        d->btJikkou->click();
        // A refusal leaves the dialog open. Without this cancel it would wait for input forever
        // and the test would hang.
        if (d->isVisible()) d->btChuushi->click();
    });
    auto* c = s.child<QComboBox>("cboPrivLevel");
    // Setting the index from code does not send activated, which Qt keeps for choices by the user;
    // hence the emit on the next line.
    c->setCurrentIndex(index);
    emit c->activated(index);
    // Catches the case in which no confirmation came up at all and the handler was never used.
    EXPECT_TRUE(drive.idle());
}

}  // namespace

// Entry 0 is the present level and has no target, shown as -1; the others lead upwards. From level
// 0 entry 1 leads to 4 and entry 2 to 5, while levels 1, 3 and 4 offer just 5, and at 5 nothing is
// left to choose.
TEST(LibraryRules, ProtectionListOffersOnlyThePresentLevelAndHigher) {
    struct Case {
        const char* name;
        int level;
        int entries;
        std::vector<int> targets;  // of entries 1..
    } cases[] = {
        {"level 0", 0, 3, {4, 5}}, {"level 1", 1, 2, {5}}, {"level 3", 3, 2, {5}},
        {"level 4", 4, 2, {5}},    {"level 5", 5, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfPrivLevelChoices(c.level).size(), c.entries);
        EXPECT_EQ(cfPrivLevelTarget(c.level, 0), -1);
        for (size_t i = 0; i < c.targets.size(); ++i) EXPECT_EQ(cfPrivLevelTarget(c.level, int(i) + 1), c.targets[i]);
    }
    EXPECT_EQ(cfPrivLevelChoices(0).first(), QStringLiteral("保護しない"));
    EXPECT_EQ(cfPrivLevelChoices(2).first(), QStringLiteral("内部では貸出履歴を残す、表示のみできない"));
}

// Each case names the entry to choose, not the level, because the same entry means different
// levels: entry 1 leads to 4 from level 0 but to 5 from level 1. In the expected text "001:1" is
// the returned loan, which goes at level 5, and the "001" missing after the slash is the purged
// log.
TEST_F(LibraryScreen, RaisePurgesTheLibrarysHistoryAndLogsOut) {
    struct Case {
        const char* name;
        int from;
        int index;
        int to;
        QString after;
    } cases[] = {
        {"0 to 4: the state-change log goes, returned loans stay", 0, 1, 4, "001:1 001:2 002:1 / 002"},
        {"0 to 5: returned loans go too, open ones stay", 0, 2, 5, "001:2 002:1 / 002"},
        {"1 to 5", 1, 1, 5, "001:2 002:1 / 002"},
        {"3 to 5", 3, 1, 5, "001:2 002:1 / 002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled again for each case, since the one before has purged it.
        history();
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(c.from));
        // Has to exist before the screen and outlive it, because closing the screen sets the flag
        // that is read at the end.
        TfMain main;
        Screen s(701);
        ASSERT_TRUE(s.form);
        choosePrivLevel(s, c.index, QStringLiteral("1234567"), QStringLiteral("pa&ss"));
        EXPECT_EQ(level(), c.to);
        EXPECT_EQ(historyState(), c.after);
        // No pair of levels occurs twice in the cases, so the log rows of earlier cases do not
        // disturb the count of 1.
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from operation_log where naiyo = '個人情報保護レベル変更：%1 -> %2'")
                      .arg(c.from)
                      .arg(c.to)),
            1);
        // Only the present level and higher ones are offered now.
        EXPECT_EQ(s.child<QComboBox>("cboPrivLevel")->count(), c.to == 5 ? 1 : 2);
        if (c.to == 5) EXPECT_EQ(s.child<QLabel>("lblPrivComment")->text(), QStringLiteral("最強の保護状態です"));
        // The log-off waits until the screen is closed; the raise alone must not set it.
        EXPECT_FALSE(main.pblnLogOff);
        s.close();
        EXPECT_TRUE(main.pblnLogOff);
    }
}

// Each case gets one of the two entries wrong and leaves the other right, so the text shows which
// check refused. Entry 2 from level 0 would be a raise to 5, the one that purges most.
TEST_F(LibraryScreen, ConfirmationRefusesAndCancelKeepsEverything) {
    struct Case {
        const char* name;
        QString code, password;
        QString text;  // the refusal's text
    } cases[] = {
        {"no code", "", "pa&ss", "図書館コードが入力されていません。"},
        {"wrong code", "1234568", "pa&ss", "図書館コードが違います。"},
        {"no password", "1234567", "", "パスワードが入力されていません。"},
        {"wrong password, other case", "1234567", "PA&SS", "パスワードが違います。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history();
        exec(QStringLiteral("update m_library_yobi set smallint_3 = 0 where id = '001'"));
        Screen s(701);
        // Cleared after the screen has opened, so that the first call recorded is the refusal.
        recorder.calls.clear();
        choosePrivLevel(s, 2, c.code, c.password);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.front().text, c.text);
        EXPECT_EQ(level(), 0);
        EXPECT_EQ(historyState(), QStringLiteral("001:1 001:2 002:1 / 001 002"));
        // The list returns to the present level. Otherwise it would show a protection that was
        // never switched on.
        EXPECT_EQ(s.child<QComboBox>("cboPrivLevel")->currentIndex(), 0);
        EXPECT_EQ(s.child<QComboBox>("cboPrivLevel")->count(), 3);
    }
}

TEST_F(LibraryScreen, FailedPurgeLeavesTheLevelAndTheHistory) {
    history();
    exec(QStringLiteral("update m_library_yobi set smallint_3 = 0 where id = '001'"));
    {
        // Makes each delete on the state-change log fail while this block lasts. The raise to 5
        // has to clear both tables, so it cannot succeed, and the new level must not remain on its
        // own.
        FailingTrigger fail(QStringLiteral("book_local_statuschange_log"), QStringLiteral("delete"));
        TfMain main;
        Screen s(701);
        recorder.calls.clear();
        choosePrivLevel(s, 2, QStringLiteral("1234567"), QStringLiteral("pa&ss"));
        EXPECT_EQ(level(), 0);
        EXPECT_EQ(historyState(), QStringLiteral("001:1 001:2 002:1 / 001 002"));
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().type, mtError);  // through the error handler, logged
        // The server's reason goes to the error log; the box says it in the table's words.
        EXPECT_EQ(recorder.calls.back().text,
                  QStringLiteral("データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。"));
        // At least one and not exactly one: syserr_log is not in the fixture's snapshot, so rows
        // of earlier runs may still be there.
        EXPECT_GE(test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, 'disk full') > 0"))
                      .toInt(),
                  1);
        EXPECT_EQ(s.child<QComboBox>("cboPrivLevel")->count(), 3);
        s.close();
        // No raise, so closing the screen does not log off.
        EXPECT_FALSE(main.pblnLogOff);
    }
    // The routine itself: the same failure on the loans raises and leaves the database as it was.
    {
        FailingTrigger fail(QStringLiteral("rental"), QStringLiteral("delete"));
        // Called without the screen, so the exception reaches the test instead of the error
        // handler. This time the loans fail, and the log rows checked below must still be there
        // too: neither purge may outlive a failure of the other.
        EXPECT_THROW(cpRaisePrivLevel(QStringLiteral("001"), 5), std::exception);
    }
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(historyState(), QStringLiteral("001:1 001:2 002:1 / 001 002"));
}

TEST_F(LibraryScreen, SavesEditedColumnsAndTheDesignKeys) {
    // Values the lists do not offer or show differently. Opening and saving must not replace them
    // with whatever the combo boxes happen to display.
    exec(QStringLiteral(
        "update m_library set accnsize = 4, book_barcode = 0, l_digit_kind = 3, l_digit_hifun = 9 where id = '001'"));
    Screen s(701);
    auto* f = static_cast<TfM_Library*>(s.form.get());
    // Stored values off the lists show as the Part says and stay until chosen.
    EXPECT_EQ(f->combo("cboBarSize")->currentIndex(), -1);
    EXPECT_EQ(f->combo("cboCdKeisiki")->currentIndex(), 0);
    EXPECT_EQ(f->combo("cboBarKind")->currentText(), QStringLiteral("CODE39"));
    EXPECT_FALSE(f->combo("cboCdKind")->isEnabled());
    // "更新" stands where the hint line says, and waits for a change
    EXPECT_FALSE(f->imgPost->isHidden());
    EXPECT_FALSE(f->imgPost->isEnabled());
    // Digits only in the area code: Backspace is refused too.
    QLineEdit* area = f->edit("DBEdit6");
    // setText goes past the key filter, so the field has a content that the refused keys could
    // change. This 12 is also what the save below writes to area_cd.
    area->setText(QStringLiteral("12"));
    area->setFocus();
    recorder.calls.clear();
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClick(area, Qt::Key_A);
    // One message for each refused key, Backspace included.
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00067"));
    EXPECT_EQ(area->text(), QStringLiteral("12"));
    // The code is locked until "変更".
    EXPECT_TRUE(f->edit("DBEdit1")->isReadOnly());
    f->btChange->click();
    EXPECT_FALSE(f->edit("DBEdit1")->isReadOnly());
    EXPECT_EQ(f->btChange->text(), QStringLiteral("解除"));
    f->edit("DBEdit3")->setText(QStringLiteral("第二ボクラ小学校"));
    f->combo("cboBarSize")->setCurrentIndex(3);
    // As in choosePrivLevel, the choice has to be announced by hand, since setting the index does
    // not send activated.
    emit f->combo("cboBarSize")->activated(3);
    EXPECT_TRUE(f->imgPost->isEnabled());
    ModalDriver drive;
    // Picks the tile with index 1, which is stored as "B". The handler must be registered before
    // btLoginClick opens the dialog.
    drive.when("bokla::TfSelectLogin", [](QWidget* w) {
        auto* d = static_cast<TfSelectLogin*>(w);
        d->tileClick(1);
        d->btSave->click();
    });
    f->btLoginClick();
    EXPECT_TRUE(drive.idle());
    f->imgPost->click();
    // Saving leaves nothing pending, so the button is locked again but stays in sight.
    EXPECT_FALSE(f->imgPost->isEnabled());
    EXPECT_FALSE(f->imgPost->isHidden());
    // Name, 8 from the chosen entry, and 12 from the area field are new. The final 3 and 9 are the
    // stored values that nobody chose anew, so they are unchanged.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select libname || ',' || accnsize || ',' || area_cd || ',' || l_digit_kind || ',' || l_digit_hifun"
                   " from m_library where id = '001'"))
            .toString(),
        QStringLiteral("第二ボクラ小学校,8,12,3,9"));
    // The save also writes the designs: the chosen one for the login, and "A" for the background,
    // which was not touched.
    EXPECT_EQ(cfIni_WR(QStringLiteral("design"), QStringLiteral("Login"), QString(), 1), QStringLiteral("B"));
    EXPECT_EQ(cfIni_WR(QStringLiteral("design"), QStringLiteral("Back"), QString(), 1), QStringLiteral("A"));
}

TEST_F(LibraryScreen, ClosingAsksForPendingEditsAndDropsUnsavedDesigns) {
    struct Case {
        const char* name;
        int answer;
        bool open;
        QString name_after;
    } cases[] = {
        {"yes saves", mrYes, false, "変更後"},
        {"no drops", mrNo, false, "ボクラ小学校"},
        {"cancel stays open", mrCancel, true, "ボクラ小学校"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case really saves a new name, so each case has to begin from the old one.
        exec(QStringLiteral("update m_library set libname = 'ボクラ小学校' where id = '001'"));
        Screen s(701);
        auto* f = static_cast<TfM_Library*>(s.form.get());
        f->edit("DBEdit3")->setText(QStringLiteral("変更後"));
        // Set directly on the form, as though a design had been chosen and not yet saved.
        f->mstrSelectBack = QStringLiteral("C");
        recorder.calls.clear();
        // The answer refers to the loop's own c, so it must be replaced before the next case
        // begins.
        recorder.answer = [&c](const MsgBoxCall&) { return c.answer; };
        f->close();
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00001"));
        EXPECT_EQ(f->isVisible(), c.open);
        EXPECT_EQ(scalar(QStringLiteral("select libname from m_library where id = '001'")).toString(), c.name_after);
        // Holds for "yes" too: that answer saves the library row, while the design is written by
        // the update button and not on closing.
        EXPECT_TRUE(cfIni_WR(QStringLiteral("design"), QStringLiteral("Back"), QString(), 1).isEmpty());
        recorder.answer = nullptr;
        // After the cancel the screen is still open with its edit pending, so closing it asks
        // again. "No" lets it close without saving.
        recorder.answer = [](const MsgBoxCall&) { return mrNo; };
        s.close();
        recorder.answer = nullptr;
    }
}
