#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "foundation/Func.h"
#include "shell/AppError.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;

namespace {
// The start order on the test database: the start-up checks pass, the shared
// connections are the form's own; the test's connection comes back afterwards.
class MainFormRun {
public:
    MainFormRun() : mSaved(pconMain) {
        setSystemCheckHook([](QWidget*) {
        pblnNormalVer = true;  // a stand-alone installation
        return 1;
    });
        test::exec(QStringLiteral("update m_library_yobi set date_3 = null where id = '001'"));
    }
    // The closed form left no shared connection: the test's own serves again.
    void restore() {
        cpCloseAllCaches();
        pconMain = mSaved;
    }
    ~MainFormRun() {
        setSystemCheckHook(nullptr);
        restore();
        pstrLibCode = QStringLiteral("001");
        test::writeIni(QString());
    }

private:
    db::Connection* mSaved;
};

std::vector<test::Right> allOf(int g, int items) {
    std::vector<test::Right> r;
    for (int k = 1; k <= 7; ++k) r.push_back({k, -1, k == g ? 1 : 0});
    for (int n = 1; n <= items; ++n) r.push_back({g, n, 1});
    return r;
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
}  // namespace

TEST(MainForm, KeypadLoginMenuLogoutAndPasswordAgain) {
    MainFormRun run;
    test::makeOperator(41, QStringLiteral("司書"), QStringLiteral("1357"), allOf(5, 3));
    // Automatic login names the operator for the first login only.
    test::writeIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=41\r\n"));
    test::MsgRecorder rec;
    test::ModalDriver drive;
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    // The system caption: product, " V" and the first three parts of the version.
    EXPECT_EQ(P_SYS_NAME, QStringLiteral("Bokla V") + QStringLiteral(BOKLA_VERSION).section(QLatin1Char('.'), 0, 2));
    EXPECT_EQ(m.windowTitle(), P_SYS_NAME);
    EXPECT_TRUE(m.lblSys->text().startsWith(P_SYS_NAME));
    EXPECT_EQ(precAuthoperate.id, 41);
    EXPECT_FALSE(m.pnlMenu->isHidden());
    EXPECT_EQ(pintDispMenu, 5);
    EXPECT_EQ(m.lblAuthName->text(), QStringLiteral("司書"));
    EXPECT_EQ(m.lblLibName->text(), QStringLiteral("ボクラ小学校"));
    EXPECT_FALSE(m.menuItem(5, 3)->isHidden());
    EXPECT_TRUE(m.menuItem(5, 4)->isHidden());

    // After the logout the password is asked, automatic login or not: wrong, then right.
    bool wrongSeen = false;
    drive.when("bokla::TfLogin", [&](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("1111"));
        QTest::keyClick(w, Qt::Key_Return);
        wrongSeen = rec.lastCode() == QLatin1String("I00012") && w->isVisible();
        QTest::keyClicks(w, QStringLiteral("2468"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    m.LogoutImg->click();
    EXPECT_TRUE(drive.idle());
    EXPECT_TRUE(wrongSeen);
    EXPECT_EQ(precAuthoperate.id, 41);
    EXPECT_FALSE(m.pnlMenu->isHidden());

    // Ending the login screen without an operator closes the program.
    drive.when("bokla::TfLogin", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F12); });
    m.LogoutImg->click();
    EXPECT_TRUE(drive.idle());
    EXPECT_FALSE(m.isVisible());
    // The run time is saved at close.
    run.restore();
    EXPECT_FALSE(test::scalar(QStringLiteral("select date_3 from m_library_yobi where id = '001'")).isNull());
}

TEST(MainForm, SpeechGreetingFarewellAndF5Repeat) {
    MainFormRun run;
    test::VoiceGuard voice;
    test::VoiceLog& log = voice.log;
    cpSpeakStartUp();
    EXPECT_EQ(log.calls, (std::vector<QString>{QStringLiteral("Pause"), QStringLiteral("Cancel"),
                                               QStringLiteral("Go:Bokla起動　"), QStringLiteral("BusyWait")}));
    EXPECT_EQ(pobjVoice, nullptr);

    // Speech guidance on (smallint_5 = 0): the login speaks and the menu announces.
    test::makeOperator(42, QStringLiteral("児童"), QStringLiteral("8642"), allOf(4, 2), 0);
    test::ModalDriver drive;
    drive.when("bokla::TfLogin", [](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("9753"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    ASSERT_NE(pobjVoice, nullptr);
    const auto spoken = log.spoken();
    EXPECT_NE(std::find(spoken.begin(), spoken.end(), QStringLiteral("ログインします　")), spoken.end());
    EXPECT_EQ(spoken.back(), QStringLiteral("蔵書管理メニューです　"));

    log.calls.clear();
    QTest::keyClick(&m, Qt::Key_F5);
    EXPECT_EQ(log.calls, (std::vector<QString>{QStringLiteral("Go:蔵書管理メニューです　")}));

    log.calls.clear();
    m.close();
    EXPECT_EQ(log.calls, (std::vector<QString>{QStringLiteral("Cancel"), QStringLiteral("Go:Boklaを終了します　"),
                                               QStringLiteral("BusyWait"), QStringLiteral("Active")}));
    EXPECT_EQ(pobjVoicePause, nullptr);
}

// The program block found no engine (no paused object): even with a speech library that
// would work, nothing is greeted, repeated or said farewell to.
TEST(MainForm, NoEngineNoSpeechAndF5DoesNothing) {
    MainFormRun run;
    test::VoiceLog log;
    setVoiceFactory([&log] { return std::make_unique<test::RecordingVoice>(log); });
    struct NoFactory {
        ~NoFactory() { setVoiceFactory(nullptr); }
    } noFactory;
    test::Restore<QString> before(pstrBeforeString, QStringLiteral("前の案内"));
    ASSERT_EQ(pobjVoicePause, nullptr);
    cpSpeakStartUp();
    // An operator with speech guidance on.
    test::makeOperator(43, QStringLiteral("児童B"), QStringLiteral("1212"), allOf(4, 2), 0);
    test::ModalDriver drive;
    drive.when("bokla::TfLogin", [](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("2323"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_EQ(precAuthoperate.id, 43);
    EXPECT_EQ(pobjVoice, nullptr);
    QTest::keyClick(&m, Qt::Key_F5);
    EXPECT_EQ(pstrBeforeString, QStringLiteral("前の案内"));
    m.close();
    EXPECT_TRUE(log.calls.empty());
}
