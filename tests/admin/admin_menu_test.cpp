// The library master, the operators and the network settings open from the system
// administration menu as the main form opens them, and only with the operator's right.
#include <gtest/gtest.h>

#include <QPushButton>

#include "shell/Login.h"
#include "shell/Main.h"
#include "tests/admin/AdminTest.h"
#include "tests/shell/ShellTest.h"
#include "foundation/Session.h"

using namespace bokla;
using namespace bokla::test;

TEST(AdminMenu, ScreensOpenFromTheMenuWithTheirRight) {
    AdminScreens screens;
    MsgRecorder recorder;
    TableSnapshot snapshot{"m_opemenu", "operation_log"};
    const TAuthoperate saved = precAuthoperate;
    precAuthoperate = TAuthoperate{1, QStringLiteral("001"), 1, QStringLiteral("管理者")};
    // Operator 1 without the network settings.
    exec(QStringLiteral(
        "update m_opemenu set valid_flg = 0 where authoperate_id = 1 and menudiv_id = 7 and menu_id = 7"));
    ASSERT_TRUE(cfGetMenuButton(1));
    ASSERT_TRUE(cfGetMenuDivButton(1, 7));
    TfMain m;
    m.pnlMenu->show();
    m.pSelectGroup(7);
    struct Case {
        const char* name;
        int item;
        const char* screen;
        QString logLine;
    } cases[] = {{"library master", 1, "bokla::TfM_Library", "図書館マスタ設定を表示しました。"},
                 {"operators", 2, "bokla::TfM_Authoperate", "操作権限マスタを表示しました。"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver drive;
        bool shown = false;
        drive.when(c.screen, [&](QWidget* w) {
            shown = w->isVisible();
            QTest::keyClick(w, Qt::Key_F12);
        });
        m.menuItem(7, c.item)->click();
        EXPECT_TRUE(drive.idle());
        EXPECT_TRUE(shown);
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from operation_log where naiyo = '%1'").arg(c.logLine)).toInt(), 1);
    }
    // The network settings' item is not shown, and a hand-over to it is refused.
    EXPECT_TRUE(m.menuItem(7, 7)->isHidden());
    recorder.calls.clear();
    pintNextForm = 707;
    m.pOpenNextForm();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].text, QStringLiteral("メニューを選択できません"));
    // With the right it opens.
    exec(QStringLiteral(
        "update m_opemenu set valid_flg = 1 where authoperate_id = 1 and menudiv_id = 7 and menu_id = 7"));
    ModalDriver drive;
    bool shown = false;
    drive.when("bokla::TfNetwork", [&](QWidget* w) {
        shown = w->isVisible();
        QTest::keyClick(w, Qt::Key_F12);
    });
    pintNextForm = 707;
    m.pOpenNextForm();
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(shown);
    precAuthoperate = saved;
}
