#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "shell/AppError.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "tests/shell/ShellTest.h"
#include "tests/shell/startup_support.h"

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

// The settings file as the installation writes it: the user's own, closed to others.
void ownerOnlyIni(const QString& text) {
    test::writeIni(text);
    QFile::setPermissions(GetPath() + QStringLiteral("BOKLALogin.ini"), QFile::ReadOwner | QFile::WriteOwner);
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
    ownerOnlyIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=41\r\n"));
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
    test::ScopedRestore<QString> before(pstrBeforeString, QStringLiteral("前の案内"));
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

namespace {
// Ends the login screen without an operator: the program closes.
void endAtLogin(test::ModalDriver& drive) {
    drive.when("bokla::TfLogin", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F12); });
}
}  // namespace

TEST(MainForm, StartOrderDoesNotWaitForActivation) {
    MainFormRun run;
    test::makeOperator(43, QStringLiteral("カウンター"), QString(), allOf(2, 1));
    test::makeOperator(44, QStringLiteral("司書B"), QStringLiteral("1470"), allOf(5, 2));
    ownerOnlyIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=43\r\n"));
    // Another window takes the activation while the checks run.
    QWidget other;
    setSystemCheckHook([&other](QWidget*) {
        pblnNormalVer = true;
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        return 1;
    });
    test::ModalDriver drive;
    test::MsgRecorder rec;
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_EQ(precAuthoperate.id, 43);  // the automatic login came without the activation
    // Group 2's one item opens at once; its screen is not registered in this test.
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I90001"));

    // A password login after a logout; the form's activation later changes nobody.
    drive.when("bokla::TfLogin", [](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("2581"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    m.LogoutImg->click();
    ASSERT_TRUE(drive.idle());
    ASSERT_EQ(precAuthoperate.id, 44);
    QApplication::setActiveWindow(&m);
    m.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(precAuthoperate.id, 44);
    EXPECT_EQ(m.lblAuthName->text(), QStringLiteral("司書B"));
    m.close();
}

TEST(MainForm, FillsTheScreenAndTheBackgroundFillsTheForm) {
    MainFormRun run;
    test::ModalDriver drive;
    TfMain m;
    QRect form, background;
    drive.when("bokla::TfLogin", [&](QWidget* w) {
        form = m.geometry();
        background = m.imgBackGround->geometry();
        QTest::keyClick(w, Qt::Key_F12);
    });
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_EQ(form, QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(background, QRect(QPoint(0, 0), form.size()));
}

TEST(MainForm, RefusedStartEndsTheProgramWithAnError) {
    struct Case {
        const char* name;
        int check;
        int exitCode;
    } cases[] = {
        {"another copy runs", 0, 1},
        {"no database server", -1, 1},
        {"started, then ended at the login", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainFormRun run;
        setSystemCheckHook([&c](QWidget*) {
            pblnNormalVer = true;
            return c.check;
        });
        test::ModalDriver drive;
        if (c.check > 0) endAtLogin(drive);
        TfMain m;
        m.show();
        ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
        EXPECT_EQ(m.startupExitCode(), c.exitCode);
    }
}

TEST(MainForm, ReiwaRowOnlyForTheFourEraTable) {
    // The installation's eras are put back afterwards.
    struct Eras {
        Eras() { test::exec(QStringLiteral("create temp table keep_nengou as select * from m_nengou")); }
        ~Eras() {
            test::exec(QStringLiteral("delete from m_nengou"));
            test::exec(QStringLiteral("insert into m_nengou select * from keep_nengou"));
            test::exec(QStringLiteral("drop table keep_nengou"));
        }
    } eras;
    const QString four = QStringLiteral(
        "('1868-09-08', '明治', 'M'), ('1912-07-30', '大正', 'T'), ('1926-12-25', '昭和', 'S'), ('1989-01-08', '平成', 'H')");
    struct Case {
        const char* name;
        QString rows;
        int after;
        int reiwa;
    } cases[] = {
        {"four eras get Reiwa", four, 5, 1},
        {"five eras stay", four + QStringLiteral(", ('2019-05-01', '令和', 'R')"), 5, 1},
        {"three eras stay",
         QStringLiteral("('1912-07-30', '大正', 'T'), ('1926-12-25', '昭和', 'S'), ('1989-01-08', '平成', 'H')"), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::exec(QStringLiteral("delete from m_nengou"));
        test::exec(QStringLiteral("insert into m_nengou (start_date, nengou, alpha) values ") + c.rows);
        for (int start = 0; start < 2; ++start) {  // the next start finds the row already there
            MainFormRun run;
            test::ModalDriver drive;
            endAtLogin(drive);
            TfMain m;
            m.show();
            ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
            run.restore();
            EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from m_nengou")).toInt(), c.after);
        }
        EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from m_nengou where nengou = '令和' and alpha = 'R' "
                                              "and start_date = '2019-05-01'"))
                      .toInt(),
                  c.reiwa);
    }
}

TEST(MainForm, EndAfterFailedRightsEndsTheProgramWithoutALogin) {
    MainFormRun run;
    test::makeOperator(45, QStringLiteral("権限なし2"), QStringLiteral("3030"), {});
    test::MsgRecorder rec;
    test::ModalDriver drive;
    bool stayed = false;
    drive.when("bokla::TfLogin", [&stayed](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("4141"));
        QTest::keyClick(w, Qt::Key_Return);
        stayed = w->isVisible();  // no rights: the login stays
        QTest::keyClick(w, Qt::Key_F12);
    });
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(m.pnlMenu->isHidden());
    run.restore();
    EXPECT_EQ(
        test::scalar(QStringLiteral("select count(*) from operation_log where naiyo = 'ユーザ45がログインしました。'"))
            .toInt(),
        0);
}

TEST(MainForm, SecondCopyIsToldAndEndsWithAnError) {
    MainFormRun run;
    setSystemCheckHook(nullptr);  // the real checks
    test::OtherHolder first(QStringLiteral("BoklaDesk"));
    test::MsgRecorder rec;
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_EQ(test::texts(rec.calls), QStringList{QStringLiteral("Boklaが既に起動しています")});
    EXPECT_EQ(m.startupExitCode(), 1);
    EXPECT_FALSE(m.isVisible());
}

// Nothing before the login may need a chosen library: neither at the first start (no code
// yet) nor at the login after another library's operator left (a code of another library).
TEST(MainForm, KeypadComesBeforeAnyLibraryIsChosen) {
    struct Case {
        const char* name;
        const char* libCode;
    };
    const Case cases[] = {
        {"first start: no library chosen yet", ""},
        {"a code left by an operator of a library without settings rows", "XYZ"},
    };
    test::makeOperator(46, QStringLiteral("司書B"), QStringLiteral("5757"), allOf(3, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainFormRun run;
        test::IniGuard ini;
        pstrLibCode = QString::fromLatin1(c.libCode);
        precAuthoperate = TAuthoperate{};
        cpCloseAllCaches();
        const int errors = test::scalar(QStringLiteral("select count(*) from syserr_log")).toInt();
        test::MsgRecorder rec;
        test::ModalDriver drive;
        bool keypadFirst = false;
        drive.when("bokla::TfLogin", [&](QWidget* w) {
            keypadFirst = rec.calls.empty();
            QTest::keyClicks(w, QStringLiteral("6868"));  // the keys of the digits 5757
            QTest::keyClick(w, Qt::Key_Return);
        });
        TfMain m;
        m.show();
        ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
        EXPECT_TRUE(keypadFirst);
        EXPECT_TRUE(rec.calls.empty()) << rec.calls.front().text.toStdString();
        EXPECT_EQ(precAuthoperate.id, 46);
        EXPECT_EQ(pstrLibCode, QStringLiteral("001"));
        EXPECT_FALSE(m.pnlMenu->isHidden());
        EXPECT_EQ(m.lblLibName->text(), QStringLiteral("ボクラ小学校"));
        EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from syserr_log")).toInt(), errors);
        m.close();
    }
}

// Speech asked for on a workstation without an audio output: the error log says why once, and
// the menu's status line says so to the librarian, also after a second login.
TEST(MainForm, SpeechWithoutAudioOutputIsToldOnce) {
    MainFormRun run;
    test::ScopedRestore<bool> noOutput(pblnSpeechWithoutOutput, true);
    test::makeOperator(47, QStringLiteral("司書C"), QStringLiteral("3131"), allOf(3, 2));
    const auto logged = [] {
        return test::scalar(QStringLiteral("select count(*) from syserr_log where naiyo like '%no audio output%'"))
            .toInt();
    };
    const int before = logged();
    const QString notice = cfGetMsg(QStringLiteral("I"), QStringLiteral("91900"));
    ASSERT_TRUE(notice.contains(QStringLiteral("音声")));
    test::MsgRecorder rec;
    test::ModalDriver drive;
    const auto login = [](QWidget* w) {
        QTest::keyClicks(w, QStringLiteral("4242"));  // the keys of the digits 3131
        QTest::keyClick(w, Qt::Key_Return);
    };
    drive.when("bokla::TfLogin", login);
    TfMain m;
    m.show();
    ASSERT_TRUE(waitFor([&] { return m.startupDone(); }));
    EXPECT_FALSE(m.pnlMenu->isHidden());
    EXPECT_TRUE(m.lblBackup->text().contains(notice)) << m.lblBackup->text().toStdString();
    EXPECT_TRUE(m.lblBackup->isVisible());
    EXPECT_TRUE(rec.calls.empty()) << "a box instead of the status line";
    EXPECT_EQ(logged(), before + 1);

    drive.when("bokla::TfLogin", login);
    m.LogoutImg->click();
    EXPECT_TRUE(drive.finish());
    EXPECT_TRUE(m.lblBackup->text().contains(notice));
    EXPECT_EQ(logged(), before + 1);
    m.close();
}
