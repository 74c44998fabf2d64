/*
 * Drives the main menu the way an operator does and checks which screens open, what message boxes
 * or speech result, and what is logged. A menu case stores an operator with group and item rights,
 * loads them into the global menu arrays, then builds a TfMain and selects groups, clicks items or
 * sends keys. Self-closing fake screens stand behind the item codes and steer the menu through the
 * globals pintNextMenu, pintNextForm and pstrNextParam. The order matters: rights are loaded
 * before the group is selected, and recorders and modal handlers are in place before the click
 * they observe, because a click returns only after the opened screen has closed.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QProcess>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Session.h"
#include "foundation/db/DbError.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/shell/ShellTest.h"
#include "tests/shell/startup_support.h"

using namespace bokla;

namespace menutest {
// A real screen of the base form: an edit, a save button on F8 and its own close button.
class TfMenuScreen : public TfBaseForm {
    Q_OBJECT
public:
    // The children are parented to the dialog, so Qt deletes them with it. failCreate is only
    // stored here; the throw comes later, from FormCreate, so that construction itself succeeds.
    explicit TfMenuScreen(QWidget* owner, bool failCreate = false) : TfBaseForm(owner), mFail(failCreate) {
        // The title is also the start of the log texts that the base form case counts, so both
        // must change together.
        setWindowTitle(QStringLiteral("テスト画面"));
        edtCode = new QLineEdit(this);
        edtCode->setObjectName(QStringLiteral("edtCode"));
        auto* post = new QPushButton(QStringLiteral("保存[F8]"), this);
        post->setObjectName(QStringLiteral("btPost"));
        // There is no layout, so the buttons are moved by hand; otherwise they would lie on top of
        // the edit at 0,0.
        post->move(0, 40);
        btnClose = new QPushButton(QStringLiteral("戻る"), this);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        btnClose->move(0, 80);
        // Takes a copy of the edit's text at the moment of the click, so a test can tell that the
        // save ran and what it saw.
        connect(post, &QPushButton::clicked, this, [this] { saved = edtCode->text(); });
        connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    }
    QLineEdit* edtCode = nullptr;
    QPushButton* btnClose = nullptr;
    QString saved;

protected:
    // The base part runs first, so the failure strikes a screen that is already constructed and
    // partly set up. That is a different path from a factory that throws before any dialog exists.
    void FormCreate() override {
        TfBaseForm::FormCreate();
        if (mFail) throw db::DbError(QStringLiteral("42P01"), QStringLiteral("relation \"m_shelf\" does not exist"));
    }

private:
    bool mFail;
};
}  // namespace menutest

namespace {
// Every group row 1..7, with the given groups allowed, and items {group, item, valid}.
std::vector<test::Right> rights(std::initializer_list<int> groups, std::vector<test::Right> items) {
    std::vector<test::Right> r;
    // Item -1 marks the row of the group itself. With groups {4} this gives {1,-1,0} to {3,-1,0},
    // {4,-1,1} and {5,-1,0} to {7,-1,0}. The item rows are appended unchecked, so a valid item can
    // sit under a group that is not allowed, which some cases rely on.
    for (int g = 1; g <= 7; ++g)
        r.push_back({g, -1, std::find(groups.begin(), groups.end(), g) != groups.end() ? 1 : 0});
    r.insert(r.end(), items.begin(), items.end());
    return r;
}

// Makes the operator the current one and loads the rights in two steps: first the group rows, then
// the items of each group that is valid. Resetting pintDispMenu keeps the group shown by an
// earlier case from leaking in. ASSERT_TRUE leaves only this helper, not the calling test.
void loadRights(int id) {
    precAuthoperate = TAuthoperate{id, QStringLiteral("001"), 1, QStringLiteral("係")};
    pintDispMenu = -1;
    ASSERT_TRUE(cfGetMenuButton(id));
    for (const TOpemenu& m : paryMenuButton)
        if (m.valid_flg) cfGetMenuDivButton(id, m.menudiv_id);
}

// Groups and items count from 1, while kMenuItemCount is indexed from 0. isHidden() reads the
// button's own hidden state, so the result is right even though the main window is never shown;
// isVisible() would be false for all of them.
std::vector<int> shownItems(TfMain& m, int g) {
    std::vector<int> out;
    for (int n = 1; n <= kMenuItemCount[g - 1]; ++n)
        if (!m.menuItem(g, n)->isHidden()) out.push_back(n);
    return out;
}

// Registers fake screens and records the order in which they open. The factories hold a pointer to
// this object, so it must outlive every use of them and must not be copied or moved after add().
struct Screens {
    std::vector<QString> opened;
    // code -> what the screen does before it closes
    std::vector<int> codes;
    // A code is group * 100 + item, so 402 is item 2 of group 4. An opening is noted as the bare
    // code, or as code:param when a parameter came along, for example "202:U0042".
    void add(int code, std::function<void()> onClose) {
        codes.push_back(code);
        cpRegisterScreen(code, [this, code, onClose](QWidget* owner, const QString& param) {
            opened.push_back(QString::number(code) + (param.isEmpty() ? QString() : QLatin1Char(':') + param));
            auto* d = new QDialog(owner);
            // The zero timer fires only once the event loop runs, after the factory has returned
            // the dialog to its caller. onClose runs before accept(), so a hand-over request is
            // already set when the menu regains control. With d as context, the timer is dropped
            // if the dialog is deleted first.
            QTimer::singleShot(0, d, [d, onClose] {
                if (onClose) onClose();
                d->accept();
            });
            return d;
        });
    }
    // Unregistering here keeps later cases from calling a factory whose captured pointer no longer
    // refers to a live object.
    ~Screens() {
        for (int c : codes) cpUnregisterScreen(c);
    }
};
}  // namespace

TEST(Menu, ShowsExactlyTheOperatorsItemsInTwoColumns) {
    std::vector<test::Right> items;
    // Items 1 to 10 are valid and 11 is stored as 0, so 11 must be missing from the shown list.
    for (int n = 1; n <= 11; ++n) items.push_back({4, n, n <= 10 ? 1 : 0});
    // The item is valid but its group row is 0; the group's tab must stay hidden all the same.
    items.push_back({5, 1, 1});
    test::makeOperator(31, QStringLiteral("係H"), QString(), rights({4}, items));
    loadRights(31);
    TfMain m;
    m.pSelectGroup(4);
    EXPECT_EQ(pintDispMenu, 4);
    EXPECT_EQ(shownItems(m, 4), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Item 8 ends the left column and item 9 starts the right one at the top, moving x from 23 to
    // 520. Item 10 follows 71 pixels below item 9.
    EXPECT_EQ(m.menuItem(4, 8)->pos(), QPoint(23, 516));
    EXPECT_EQ(m.menuItem(4, 9)->pos(), QPoint(520, 16));
    EXPECT_EQ(m.menuItem(4, 10)->pos(), QPoint(520, 87));
    // The selected group swaps its pictures: the "off" one is hidden and the "on" one is shown.
    EXPECT_TRUE(m.MImgOff[4 - 1]->isHidden());
    EXPECT_FALSE(m.MImgOn[4 - 1]->isHidden());
    EXPECT_TRUE(m.MImgOff[5 - 1]->isHidden());  // no right to group 5
    EXPECT_TRUE(m.MImgOff[1 - 1]->isHidden());
}

TEST(Menu, HandOverLoopFollowsTheCodes) {
    test::makeOperator(32, QStringLiteral("係I"), QString(), rights({1, 2}, {{1, 1, 1}, {2, 1, 1}}));
    loadRights(32);
    Screens s;
    // The chain is 101, then 102, then 202 with a parameter. 202 requests nothing, which ends the
    // loop.
    s.add(101, [] {
        pintNextMenu = 1;
        pintNextForm = 102;
    });
    s.add(102, [] {
        pintNextMenu = 2;
        pintNextForm = 202;
        pstrNextParam = QStringLiteral("U0042");
    });
    s.add(202, nullptr);
    TfMain m;
    // Group 1 has one item: selecting it opens the screen at once.
    m.pSelectGroup(1);
    EXPECT_EQ(s.opened,
              (std::vector<QString>{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("202:U0042")}));
    // The request and its parameter must be used up; a leftover would reach the next screen that
    // is opened.
    EXPECT_EQ(pintNextForm, 0);
    EXPECT_TRUE(pstrNextParam.isEmpty());
}

// A menu item never does nothing: a screen not built yet says so (I/90001); a hand-over
// code that is no screen's opens nothing, a known one not built yet says so too.
TEST(Menu, ScreenNotBuiltYetSaysSoAndAnUnknownCodeOpensNothing) {
    Screens s;
    // 999 belongs to no screen, while 404 is a known code that has no factory registered here. The
    // two must be answered differently.
    s.add(401, [] { pintNextForm = 999; });
    s.add(403, [] { pintNextForm = 404; });
    test::makeOperator(33, QStringLiteral("係J"), QString(), rights({4}, {{4, 1, 1}, {4, 2, 1}, {4, 3, 1}}));
    loadRights(33);
    TfMain m;
    // Clears the panel's own hidden state, so the isHidden() check at the end shows whether the
    // menu is there once the screens have closed.
    m.pnlMenu->show();
    test::MsgRecorder rec;
    m.pSelectGroup(4);
    EXPECT_TRUE(s.opened.empty());  // several items: nothing opens by itself
    EXPECT_TRUE(rec.calls.empty());
    m.menuItem(4, 2)->click();  // 402 is not registered
    EXPECT_TRUE(s.opened.empty());
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I90001"));
    EXPECT_EQ(rec.calls[0].type, mtInformation);
    m.menuItem(4, 1)->click();  // hands over to 999, no screen's code
    EXPECT_EQ(s.opened, (std::vector<QString>{QStringLiteral("401")}));
    // Still the one box from the earlier click: the unknown code 999 is dropped silently.
    EXPECT_EQ(rec.calls.size(), 1u);
    m.menuItem(4, 3)->click();  // hands over to 404, not built yet
    EXPECT_EQ(s.opened, (std::vector<QString>{QStringLiteral("401"), QStringLiteral("403")}));
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I90001"));
    EXPECT_FALSE(m.pnlMenu->isHidden());
}

// Items shown before the operator's rights bind them answer too: a screen not built yet says
// so, one the operator may not open is refused.
TEST(Menu, AnItemShownWithoutItsRightsRowStillAnswers) {
    Screens s;
    // 707 is registered, so a refusal of item 7 can only come from the rights. 708 and 712 are not
    // registered, and for them the "not built yet" answer is expected although their rights rows
    // are gone too.
    s.add(707, [] {});
    test::makeOperator(34, QStringLiteral("係K"), QString(), rights({7}, {{7, 1, 1}, {7, 2, 1}}));
    // An operator of an older installation: no rows at all for the later items of the group.
    test::exec(QStringLiteral("delete from m_opemenu where authoperate_id = 34 and menudiv_id = 7 and menu_id >= 7"));
    loadRights(34);
    TfMain m;
    m.pnlMenu->show();
    test::MsgRecorder rec;
    m.pSelectGroup(7);
    struct Case {
        int item;
        QString answer;  // the box's code, or its text
    } cases[] = {
        {8, QStringLiteral("I90001")}, {12, QStringLiteral("I90001")}, {7, QStringLiteral("メニューを選択できません")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QPushButton* item = m.menuItem(7, c.item);
        ASSERT_TRUE(item);
        ASSERT_FALSE(item->isHidden());  // shown in its panel
        // Cleared for each case so that the size check counts only the box of this click.
        rec.calls.clear();
        item->click();
        ASSERT_EQ(rec.calls.size(), 1u);
        // The answer column holds a code for the information box and a plain text for the refusal,
        // so either match counts.
        EXPECT_TRUE(rec.lastCode() == c.answer || rec.calls[0].text == c.answer) << rec.calls[0].text.toStdString();
        EXPECT_TRUE(s.opened.empty());
    }
}

// The rights are checked when a screen opens, not only by what the menu shows: a hand-over
// to a screen of a group or item the operator lacks is refused and opens nothing.
TEST(Menu, HandOverToAScreenWithoutTheRightIsRefused) {
    Screens s;
    // Each starting screen asks for a target that the operator may not open: 401 asks for 403, 402
    // for 501 and 404 for 202. The targets are registered, so a refusal cannot be mistaken for a
    // screen that is not built.
    s.add(401, [] { pintNextForm = 403; });
    s.add(402, [] { pintNextForm = 501; });
    s.add(403, nullptr);
    s.add(404, [] { pintNextForm = 202; });
    s.add(501, nullptr);
    s.add(202, nullptr);
    // Group 4 items 1, 2 and 4; item 3 stored invalid; group 5 item 1 valid but the group not.
    test::makeOperator(34, QStringLiteral("係K"), QString(),
                       rights({4}, {{4, 1, 1}, {4, 2, 1}, {4, 3, 0}, {4, 4, 1}, {5, 1, 1}}));
    loadRights(34);
    TfMain m;
    m.pnlMenu->show();
    test::MsgRecorder rec;
    m.pSelectGroup(4);
    struct Case {
        const char* name;
        int item;
        std::vector<QString> opened;
    } cases[] = {
        {"to an item stored invalid", 1, {QStringLiteral("401")}},
        {"to a group without its right", 2, {QStringLiteral("402")}},
        {"to a group without any row", 4, {QStringLiteral("404")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.opened.clear();
        rec.calls.clear();
        m.menuItem(4, c.item)->click();
        // Only the starting screen may appear here. The target's code in the list would mean that
        // the hand-over skipped the rights check.
        EXPECT_EQ(s.opened, c.opened);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].text, QStringLiteral("メニューを選択できません"));
        // A refused request is cleared as well, so it cannot be carried into the next case.
        EXPECT_EQ(pintNextForm, 0);
    }
    // The maintenance login opens everything.
    precAuthoperate = TAuthoperate{kMaintenanceOperatorId, QString(), 0, QStringLiteral("スーパーユーザ")};
    // The loaded rights still hold 403 as invalid; only the current operator has changed. The same
    // click that was refused above now opens 401 and then 403.
    s.opened.clear();
    rec.calls.clear();
    m.menuItem(4, 1)->click();
    EXPECT_EQ(s.opened, (std::vector<QString>{QStringLiteral("401"), QStringLiteral("403")}));
    EXPECT_TRUE(rec.calls.empty());
}

// The text is placed in the SQL literal as it is, so it must not contain a single quote.
int logRows(const QString& text) {
    return test::scalar(QStringLiteral("select count(*) from operation_log where naiyo = '") + text + QLatin1Char('\''))
        .toInt();
}

TEST(Menu, BaseFormScreenStaysOpenUntilItsCloseButton) {
    // Rows left by an earlier run would break the exact counts of 1 below.
    test::exec(QStringLiteral("delete from operation_log where naiyo like 'テスト画面%'"));
    Screens s;
    // Registers a real base form screen instead of a self-closing fake, since the point is that
    // nothing but its close button ends it.
    cpRegisterScreen(401, [](QWidget* owner, const QString&) { return new menutest::TfMenuScreen(owner); });
    test::makeOperator(37, QStringLiteral("係N"), QString(), rights({4}, {{4, 1, 1}, {4, 2, 1}}));
    loadRights(37);
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(4);
    test::ModalDriver drive;
    bool openAfterActivation = false, stillOpen = false;
    QString saved;
    // The handler runs while the click below is still waiting for the screen. Results are copied
    // into locals because the screen may be gone once click() returns.
    drive.when("menutest::TfMenuScreen", [&](QWidget* w) {
        auto* screen = static_cast<menutest::TfMenuScreen*>(w);
        QApplication::setActiveWindow(screen);
        // Leaves time for the events that follow activation. A screen that closed itself in
        // response would no longer be visible on the next line.
        QTest::qWait(300);
        openAfterActivation = screen->isVisible();
        // Typed into its edit: Enter moves on, F8 from the edit saves.
        screen->edtCode->setFocus();
        QTest::keyClicks(screen->edtCode, QStringLiteral("A-12"));
        QTest::keyClick(screen->edtCode, Qt::Key_F8);
        // In a plain QDialog, Enter can press an auto-default button. Here it must only move the
        // focus, so the screen has to be open and the edit no longer focused.
        QTest::keyClick(screen->edtCode, Qt::Key_Return);
        saved = screen->saved;
        stillOpen = screen->isVisible() && screen->focusWidget() != screen->edtCode;
        screen->btnClose->click();
    });
    m.menuItem(4, 1)->click();
    EXPECT_TRUE(drive.idle());
    // Both flags start as false, so the case also fails if the handler was never called.
    EXPECT_TRUE(openAfterActivation);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(saved, QStringLiteral("A-12"));
    EXPECT_EQ(logRows(QStringLiteral("テスト画面を表示しました。")), 1);
    EXPECT_EQ(logRows(QStringLiteral("テスト画面を終了しました。")), 1);
}

TEST(Menu, ScreenThatFailsToBuildOpensNothingAndSaysWhy) {
    struct Case {
        const char* name;
        TScreenFactory factory;
    };
    const std::vector<Case> cases = {
        {"its constructor reads a missing table",
         [](QWidget*, const QString&) -> QDialog* {
             // Throws in place of returning a dialog, so the caller gets no object at all.
             throw db::DbError(QStringLiteral("42P01"), QStringLiteral("relation \"m_shelf\" does not exist"));
         }},
        {"its creation reads a missing table",
         [](QWidget* owner, const QString&) -> QDialog* { return new menutest::TfMenuScreen(owner, true); }},
    };
    test::makeOperator(38, QStringLiteral("係O"), QString(), rights({4}, {{4, 1, 1}, {4, 2, 1}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screens s;
        cpRegisterScreen(401, c.factory);
        // Reloaded in each round, which also resets pintDispMenu before the new TfMain selects its
        // group.
        loadRights(38);
        TfMain m;
        m.pnlMenu->show();
        m.pSelectGroup(4);
        test::MsgRecorder rec;
        test::ModalDriver drive;
        bool opened = false;
        // Not expected to run. If the screen does appear, rejecting it lets the test fail instead
        // of waiting forever in the modal loop.
        drive.when("menutest::TfMenuScreen", [&](QWidget* w) {
            opened = true;
            static_cast<QDialog*>(w)->reject();
        });
        m.menuItem(4, 1)->click();
        // Lets queued events run first, so a screen that appears late would still be noticed.
        QApplication::processEvents();
        EXPECT_FALSE(opened);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].type, mtError);
        // The database's English reason is logged, not shown.
        EXPECT_FALSE(rec.calls[0].text.contains(QStringLiteral("m_shelf")));
        // Tests for more than zero because the log may hold rows from the other case or from
        // earlier runs.
        EXPECT_GT(
            test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, 'm_shelf') > 0")).toInt(),
            0);
        EXPECT_FALSE(m.pnlMenu->isHidden());
    }
}

TEST(Menu, VoiceGuidedKeysAnnounceThenAct) {
    // Speech has to be on before the keys are sent: it turns a group key into two steps, where the
    // first press announces and the second acts.
    test::VoiceGuard voice(true);
    test::VoiceLog& log = voice.log;
    test::makeOperator(34, QStringLiteral("係K"), QString(),
                       rights({4, 7}, {{4, 1, 1}, {4, 2, 1}, {7, 1, 1}, {7, 2, 1}}));
    loadRights(34);
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(7);
    // Needs at least one spoken text, since back() on an empty list is undefined.
    auto last = [&] { return log.spoken().back(); };
    QTest::keyClicks(&m, QStringLiteral("4"));
    EXPECT_EQ(last(), QStringLiteral("蔵書管理メニューに遷移します　"));
    // The first press only announced the change, so group 7 is still displayed.
    EXPECT_EQ(pintDispMenu, 7);
    QTest::keyClicks(&m, QStringLiteral("4"));
    EXPECT_EQ(pintDispMenu, 4);
    EXPECT_EQ(last(), QStringLiteral("蔵書管理メニューです　"));
    // The third press speaks the same text as the second. Clearing the log proves that the text
    // was spoken again, with no separate announcement step for the group already on display.
    log.calls.clear();
    QTest::keyClicks(&m, QStringLiteral("4"));
    EXPECT_EQ(last(), QStringLiteral("蔵書管理メニューです　"));
    QTest::keyClicks(&m, QStringLiteral("5"));
    EXPECT_EQ(last(), QStringLiteral("メニューを選択できません"));
    QTest::keyClicks(&m, QStringLiteral("5"));
    EXPECT_EQ(pintDispMenu, 4);  // no right: nothing happens
}

TEST(Menu, KeysWithoutSpeechActAtOnce) {
    // No voice is installed here, so a single press switches from group 4 to 6. Key 3 names a
    // group without rights and leaves 6 displayed.
    test::makeOperator(35, QStringLiteral("係L"), QString(),
                       rights({4, 6}, {{4, 1, 1}, {4, 2, 1}, {6, 1, 1}, {6, 2, 1}}));
    loadRights(35);
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(4);
    QTest::keyClicks(&m, QStringLiteral("6"));
    EXPECT_EQ(pintDispMenu, 6);
    QTest::keyClicks(&m, QStringLiteral("3"));
    EXPECT_EQ(pintDispMenu, 6);
}

TEST(Menu, LogoutRequestShowsTheLoginAgain) {
    test::IniGuard ini;
    Screens s;
    // The screen asks for the logout through the global fMain, which must point to a live TfMain
    // by the time the screen closes.
    s.add(401, [] { fMain->pblnLogOff = true; });
    test::makeOperator(36, QStringLiteral("係M"), QStringLiteral("3690"), rights({4}, {{4, 1, 1}, {4, 2, 1}}));
    loadRights(36);
    TfMain m;
    m.pSelectGroup(4);
    test::MsgRecorder rec;
    test::ModalDriver drive;
    // The login appears inside the click below, so its handler has to be set beforehand.
    drive.when("bokla::TfLogin", [](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("4701"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    m.menuItem(4, 1)->click();
    EXPECT_TRUE(drive.idle());
    EXPECT_EQ(precAuthoperate.id, 36);
    EXPECT_FALSE(m.pnlMenu->isHidden());
    // The count is exact, so no other case may log out operator 36.
    EXPECT_EQ(test::scalar(
                  QStringLiteral("select count(*) from operation_log where naiyo = 'ユーザ36がログアウトしました。'"))
                  .toInt(),
              1);
}

TEST(Navigation, SpeechTwinWhileTheSpeakingObjectExists) {
    std::vector<QString> made;
    auto factory = [&made](const char* which) {
        // The inner lambda runs after factory() has returned, so it copies the pointer "which";
        // the string literals behind it stay valid. "made" is shared by reference to keep the
        // order of both factories in one list.
        return [&made, which](QWidget* owner, const QString&) -> QDialog* {
            made.push_back(QString::fromLatin1(which));
            return new QDialog(owner);
        };
    };
    Screens registered;
    cpRegisterScreen(203, factory("plain"), factory("voice"));
    // Without an owner no parent will delete the dialog, so the test does it.
    delete cfCreateScreen(203, nullptr, QString());
    {
        // The guard lives only in this block; the second factory is expected only while it exists.
        test::VoiceGuard voice(true);
        delete cfCreateScreen(203, nullptr, QString());
    }
    EXPECT_EQ(made, (std::vector<QString>{QStringLiteral("plain"), QStringLiteral("voice")}));
    EXPECT_EQ(cfCreateScreen(999, nullptr, QString()), nullptr);
    EXPECT_EQ(cfNavigationCaption(712), QStringLiteral("リモートメンテナンス＆サポート情報"));
}

namespace {
// A running program named TrcLoader, as the stand-alone TRC loader would be.
struct TrcLoaderRunning {
    // Declared before the process, so it is destroyed after it: the directory with the program
    // file is removed last.
    QTemporaryDir dir;
    QProcess p;
    TrcLoaderRunning() {
        const QString exe = dir.filePath(QStringLiteral("TrcLoader"));
        // A copy of sleep under this file name gives a harmless process that runs as TrcLoader.
        // Its 30 seconds also limit how long it can linger if it is never killed.
        QFile::copy(QStringLiteral("/bin/sleep"), exe);
        p.start(exe, {QStringLiteral("30")});
        p.waitForStarted();
    }
    ~TrcLoaderRunning() {
        p.kill();
        // Waits for the process to be really gone, because the test goes on at once to expect that
        // the import opens.
        p.waitForFinished();
    }
};
}  // namespace

TEST(Menu, TrcImportWaitsForTheTrcLoader) {
    Screens s;
    s.add(311, nullptr);
    // Gives a second way to 311, so the check is seen to cover hand-overs as well as menu clicks.
    s.add(310, [] {
        pintNextMenu = 3;
        pintNextForm = 311;
    });
    std::vector<test::Right> items{{3, 10, 1}, {3, 11, 1}};
    test::makeOperator(37, QStringLiteral("係N"), QString(), rights({3}, items));
    loadRights(37);
    TfMain m;
    m.pSelectGroup(3);
    const QString busy = QStringLiteral("TRC MARC取込ツールが動作中です。");
    {
        // The block sets the lifetime of the process: inside it both attempts are refused, after
        // it the same click succeeds.
        TrcLoaderRunning trc;
        test::MsgRecorder rec;
        m.menuItem(3, 11)->click();  // from the menu
        m.menuItem(3, 10)->click();  // by hand-over from another screen
        EXPECT_EQ(test::texts(rec.calls), (QStringList{busy, busy}));
        // 310 itself opens; only its hand-over to 311 is stopped.
        EXPECT_EQ(s.opened, std::vector<QString>{QStringLiteral("310")});
    }
    test::MsgRecorder rec;
    m.menuItem(3, 11)->click();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(s.opened, (std::vector<QString>{QStringLiteral("310"), QStringLiteral("311")}));
}

TEST(Menu, NineLogsOutOnceOrAfterItsAnnouncement) {
    test::writeIni(QString());
    struct Case {
        const char* name;
        bool speech;
        // Counts the press that logs out too: with 1 the announcement loop below does not run,
        // with 2 it runs once.
        int pressesBeforeLogout;
    } cases[] = {{"without speech guidance", false, 1}, {"with speech guidance", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VoiceLog log;
        // The voice is set up before TfMain is built and removed at the end of the round, while
        // the log it records into still exists.
        if (c.speech) {
            test::installRecordingVoice(log);
            cpVoiceCreate();
        }
        test::makeOperator(38, QStringLiteral("係O"), QStringLiteral("1928"), rights({4}, {{4, 1, 1}, {4, 2, 1}}));
        loadRights(38);
        TfMain m;
        m.pnlMenu->show();
        m.pSelectGroup(4);
        test::ModalDriver drive;
        bool loginShown = false;
        drive.when("bokla::TfLogin", [&](QWidget* w) {
            loginShown = true;
            QTest::keyClicks(w, QStringLiteral("2039"));
            QTest::keyClick(w, Qt::Key_Return);
        });
        // Both rounds log out the same operator, so the starting count is taken and a rise of
        // exactly one is checked.
        const int logouts =
            test::scalar(
                QStringLiteral("select count(*) from operation_log where naiyo = 'ユーザ38がログアウトしました。'"))
                .toInt();
        for (int i = 1; i < c.pressesBeforeLogout; ++i) {
            QTest::keyClicks(&m, QStringLiteral("9"));
            // The first press with speech may only announce; the login must not have appeared yet.
            EXPECT_FALSE(loginShown);
            EXPECT_EQ(log.spoken().back(), QStringLiteral("ログアウトします　"));
        }
        QTest::keyClicks(&m, QStringLiteral("9"));
        EXPECT_TRUE(drive.idle());
        EXPECT_TRUE(loginShown);
        EXPECT_EQ(test::scalar(QStringLiteral(
                                   "select count(*) from operation_log where naiyo = 'ユーザ38がログアウトしました。'"))
                      .toInt(),
                  logouts + 1);
        if (c.speech) test::removeVoice();
    }
}

TEST(Menu, MaintenanceOperatorSeesEveryGroupTab) {
    // Rights of another operator are still loaded; the maintenance login keeps them.
    test::makeOperator(39, QStringLiteral("係Q"), QString(), rights({4}, {{4, 1, 1}, {4, 2, 1}}));
    loadRights(39);
    // With the items of groups 3 and 5 emptied, what is shown for them cannot come from loaded
    // rights.
    paryMenu003Button.clear();
    paryMenu005Button.clear();
    precAuthoperate = TAuthoperate{kMaintenanceOperatorId, QString(), 0, QStringLiteral("スーパーユーザ")};
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(3);
    for (int g = 1; g <= kMenuGroups; ++g) {
        SCOPED_TRACE(g);
        // All tabs show their "off" picture except the selected group 3, which shows "on" instead,
        // although only group 4 was granted.
        EXPECT_EQ(m.MImgOff[g - 1]->isHidden(), g == 3);
        EXPECT_EQ(m.MImgOn[g - 1]->isHidden(), g != 3);
    }
    // Item 7 of group 3 starts shown and bound to the MARC-source screen.
    EXPECT_FALSE(m.menuItem(3, 7)->isHidden());
    EXPECT_EQ(m.menuItem(3, 7)->property("tag").toInt(), 7);
    // Keys open groups without rights; item pictures of other operators' rights show too.
    QTest::keyClicks(&m, QStringLiteral("5"));
    // No speech is active, so one press is enough, even for a group whose item list is empty.
    EXPECT_EQ(pintDispMenu, 5);
    QTest::keyClicks(&m, QStringLiteral("4"));
    EXPECT_EQ(pintDispMenu, 4);
    EXPECT_FALSE(m.menuItem(4, 1)->isHidden());
}
#include "menu_test.moc"
