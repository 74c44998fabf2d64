// The workstation settings: the server check, automatic login with the keypad, what is
// written to the settings file, and the loan and return sounds dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "admin/IniFileSet.h"
#include "admin/InputPassword.h"
#include "admin/SelectSound.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "shell/Login.h"
#include "tests/admin/AdminTest.h"
#include "tests/shell/ShellTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

QString loginKey(const char* key) {
    return cfIni_WR(QStringLiteral("Login"), QLatin1String(key), QStringLiteral("<none>"), 1);
}

// Each test runs as the operator set in SetUp. The operator signed in before is copied when the
// fixture is constructed, which is ahead of SetUp, and TearDown puts it back. The tests write the
// settings file first, then close the caches, and open the form last, so that the form starts from
// the new file.
struct Settings : ::testing::Test {
    AdminScreens screens;
    MsgRecorder recorder;
    TestRows rows;
    TAuthoperate mSaved = precAuthoperate;
    void SetUp() override { precAuthoperate = TAuthoperate{1, QStringLiteral("001"), 1, QStringLiteral("管理者")}; }
    void TearDown() override {
        precAuthoperate = mSaved;
        // An empty file and closed caches keep one test's settings from showing up in the next.
        writeIni(QString());
        cpCloseAllCaches();
    }
    // Gives null when the screen has no form or one of another class, so tests check the form or
    // this result before they go on.
    TfIniFileSet* open(Screen& s) { return qobject_cast<TfIniFileSet*>(s.form.get()); }
};

}  // namespace

// A server that passes leaves the code empty. One that cannot be resolved to an address gives
// 00059, and one that has an address but does not offer the expected database gives 00060.
TEST(ServerCheck, NamesAddressesAndTheDatabaseVersion) {
    struct Case {
        const char* name;
        QString server;
        bool ok;
        const char* code;
    } cases[] = {
        {"(local) is this computer", QStringLiteral("(local)"), true, ""},
        {"LOCALHOST in capitals", QStringLiteral("LOCALHOST"), true, ""},
        {"empty is this computer", QString(), true, ""},
        {"a dotted address with a part above 255", QStringLiteral("192.168.1.256"), false, "00059"},
        {"three dots that are no address", QStringLiteral("a.b.c.d"), false, "00059"},
        {"a name no lookup finds", QStringLiteral("no-such-host.invalid"), false, "00059"},
        {"a reachable address without our database", QStringLiteral("127.0.0.2"), false, "00060"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a value no case expects, so a successful check has to empty the code itself
        // to pass.
        QString code = QStringLiteral("x");
        EXPECT_EQ(fCheckConnect(c.server, code), c.ok);
        EXPECT_EQ(code, QString::fromUtf8(c.code));
    }
}

TEST(ServerCheck, ADatabaseOfAnotherVersionIsRefused) {
    // Declared before the first change so that it runs on every way out of the test. The rename
    // must come first, because the update needs the table under its usual name; "if exists" makes
    // it do nothing when the test ended before the table was renamed.
    struct Restore {
        ~Restore() {
            exec(QStringLiteral("alter table if exists sys_version_kept rename to sys_version"));
            exec(QStringLiteral("update sys_version set db_major = 7, db_minor = 0, db_revision = 0"));
        }
    } restore;
    // Each text is the set list of an update on top of 7.0.0, giving 7.0.1, 7.1.0 and 8.0.0. A
    // difference in any one of the three parts is enough for a refusal.
    for (const char* version : {"db_revision = 1", "db_minor = 1, db_revision = 0", "db_major = 8, db_minor = 0"}) {
        SCOPED_TRACE(version);
        exec(QStringLiteral("update sys_version set db_major = 7, db_minor = 0, db_revision = 0"));
        exec(QStringLiteral("update sys_version set %1").arg(QLatin1String(version)));
        QString code;
        EXPECT_FALSE(fCheckConnect(QStringLiteral("(local)"), code));
        EXPECT_EQ(code, QStringLiteral("00060"));
    }
    // The matching version is accepted again before the table is taken away, so the last refusal
    // can only come from the missing table.
    exec(QStringLiteral("update sys_version set db_major = 7, db_minor = 0, db_revision = 0"));
    QString code;
    EXPECT_TRUE(fCheckConnect(QStringLiteral("(local)"), code));
    // Without the table the version cannot be read at all; that has to end in the same code as a
    // wrong version, not in an exception.
    exec(QStringLiteral("alter table sys_version rename to sys_version_kept"));
    EXPECT_FALSE(fCheckConnect(QStringLiteral("(local)"), code));
    EXPECT_EQ(code, QStringLiteral("00060"));
}

TEST_F(Settings, WithoutAServerKeyLocalIsShownAndAutomaticLoginOffIsWritten) {
    // The file has every key the test looks at except dbServer and TitleRead. Opening the form
    // must fill in the local server without a message.
    writeIni(QStringLiteral("[Login]\r\nisLogin=True\r\ndefaultUser=1\r\nisMenuShow=3\r\n"));
    cpCloseAllCaches();
    Screen s(703);
    ASSERT_TRUE(s.form);
    TfIniFileSet* f = open(s);
    EXPECT_EQ(f->edtServer->text(), QStringLiteral("(local)"));
    EXPECT_TRUE(f->btUpdate->isHidden());
    EXPECT_TRUE(f->rdoAutoLoginOn->isChecked());
    EXPECT_TRUE(f->cboUserId->isEnabled());
    EXPECT_FALSE(f->lblNoChange->isHidden());
    EXPECT_TRUE(recorder.calls.empty());
    // The update button stays hidden until something differs from the file, so its appearance
    // marks an unsaved change.
    f->rdoAutoLoginOff->click();
    EXPECT_FALSE(f->btUpdate->isHidden());
    EXPECT_FALSE(f->cboUserId->isEnabled());
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00093"));
    EXPECT_TRUE(f->btUpdate->isHidden());
    EXPECT_EQ(loginKey("isLogin"), QStringLiteral("False"));
    // Switching automatic login off also resets its companions: defaultUser goes from 1 to 0 and
    // isMenuShow from 3 to -1.
    EXPECT_EQ(loginKey("defaultUser"), QStringLiteral("0"));
    EXPECT_EQ(loginKey("dbServer"), QStringLiteral("(local)"));
    EXPECT_EQ(loginKey("isMenuShow"), QStringLiteral("-1"));
    EXPECT_EQ(loginKey("TitleRead"), QStringLiteral("<none>"));  // no speech engine
    // Compared with "at least one" because earlier saves may have left the same log text in the
    // table.
    EXPECT_GE(
        scalar(QStringLiteral(
                   "select count(*) from operation_log where naiyo = '設定ファイル更新設定ファイルを更新しました。'"))
            .toInt(),
        1);
}

// Walks one form through the refusals in turn: no operator chosen, no password entered, then
// success after the keypad, and last an operator who is refused whatever is entered. After each
// refusal that follows a choice the file is read to see that it did not change.
TEST_F(Settings, AnotherOperatorNeedsTheKeypadPasswordAndAnAdministratorIsRefused) {
    const int counter = rows.addOperator(QStringLiteral("カウンター係"));
    exec(QStringLiteral("update m_authoperate set passwd = '%1' where id = %2")
             .arg(cfHashPassword(QStringLiteral("2468")))
             .arg(counter));
    const int admin = rows.addOperator(QStringLiteral("管理係"));
    // This menu row puts the second operator in the administration group; without it the last save
    // would not be refused with I90068.
    exec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (%1, 7, -1, 1)")
             .arg(admin));
    // Runs when the test body ends, before the fixture destroys rows, so the menu row is gone
    // before the clean-up of the operators begins.
    struct Drop {
        int id;
        ~Drop() { exec(QStringLiteral("delete from m_opemenu where authoperate_id = %1").arg(id)); }
    } drop{admin};
    Screen s(703);
    ASSERT_TRUE(s.form);
    TfIniFileSet* f = open(s);
    f->rdoAutoLoginOn->click();
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00063"));  // nobody chosen
    // The list holds the operator ids as text, hence the conversion for findData. The change
    // handler is then called directly, so the form takes up the new choice before the next save.
    f->cboUserId->setCurrentIndex(f->cboUserId->findData(QString::number(counter)));
    f->cboUserIdChange();
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00011"));  // no password held
    EXPECT_EQ(loginKey("isLogin"), QStringLiteral("<none>"));
    // The step has to be registered before the click below, because that call opens the keypad
    // modally and comes back only once it is closed.
    ModalDriver drive;
    drive.when("bokla::TfInputPassword", [](QWidget* w) {
        typeOnKeypad(w, QStringLiteral("2468"));
        if (w->isVisible()) qobject_cast<TfInputPassword*>(w)->pPressKey(15);  // refused: leave, do not hang
    });
    f->edtPassDummyClick();
    // Idle means that the registered step was used up, which shows that the keypad really opened.
    EXPECT_TRUE(drive.idle());
    // Eight stars stand for a password of four digits, so the field does not give its length away.
    EXPECT_EQ(f->edtPassDummy->text(), QStringLiteral("********"));
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00093"));
    EXPECT_EQ(loginKey("isLogin"), QStringLiteral("True"));
    EXPECT_EQ(loginKey("defaultUser"), QString::number(counter));
    // The password was checked, never kept.
    EXPECT_FALSE(readFile(GetPath() + QStringLiteral("BOKLALogin.ini")).contains("2468"));
    // An operator of the administration group is never logged in without a password.
    f->cboUserId->setCurrentIndex(f->cboUserId->findData(QString::number(admin)));
    f->cboUserIdChange();
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I90068"));
    // The refused save leaves the operator of the last successful one in the file.
    EXPECT_EQ(loginKey("defaultUser"), QString::number(counter));
}

// The operator already in the file is the one exception to the keypad rule: saving the same choice
// again needs no password. The file's isLogin=1 counts as on and is written back as True.
TEST_F(Settings, TheStoredOperatorSavesWithoutAPassword) {
    const int counter = rows.addOperator(QStringLiteral("カウンター係"));
    writeIni(QStringLiteral("[Login]\r\nisLogin=1\r\ndefaultUser=%1\r\n").arg(counter));
    cpCloseAllCaches();
    Screen s(703);
    TfIniFileSet* f = open(s);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->lblNoChange->isHidden());
    f->rdoAutoLoginOn->click();
    f->btUpdate->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00093"));
    EXPECT_EQ(loginKey("isLogin"), QStringLiteral("True"));
    EXPECT_EQ(loginKey("defaultUser"), QString::number(counter));
}

// Follows a server name through three states: a stored one that fails, a typed one that passes and
// is saved, and a changed one that fails. Only a name that has passed btConnect reaches the file.
TEST_F(Settings, AServerTypedInMustPassTheCheckBeforeAnythingIsSaved) {
    // The last part, 300, is above 255, so the check fails on the address itself with no server
    // needed.
    writeIni(QStringLiteral("[Login]\r\ndbServer=192.168.1.300\r\n"));
    cpCloseAllCaches();
    Screen s(703);
    TfIniFileSet* f = open(s);
    ASSERT_TRUE(f);
    // The stored server fails at opening: the rest stays disabled.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00059"));
    EXPECT_FALSE(f->rdoAutoLoginOff->isEnabled());
    EXPECT_FALSE(f->btSelectSound->isEnabled());
    f->edtServer->clear();
    Screen::typeChars(f->edtServer, QStringLiteral("localhost"));
    // Typing marks the name as unchecked and locks the update button until btConnect succeeds.
    EXPECT_TRUE(f->mblnServerChanged);
    EXPECT_FALSE(f->btUpdate->isEnabled());
    // Closing now does not ask: the update button is disabled.
    recorder.calls.clear();
    f->btConnect->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00062"));
    EXPECT_TRUE(f->rdoAutoLoginOff->isEnabled());
    EXPECT_FALSE(f->btUpdate->isHidden());
    f->btUpdate->click();
    EXPECT_EQ(loginKey("dbServer"), QStringLiteral("localhost"));
    // One more letter makes the saved name unknown again, so btConnect fails and the choice can no
    // longer be saved.
    Screen::typeChars(f->edtServer, QStringLiteral("x"));
    f->btConnect->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00061"));
    recorder.calls.clear();
    // With the update button disabled there is nothing to save: closing asks no question and
    // localhost stays in the file.
    s.close();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(loginKey("dbServer"), QStringLiteral("localhost"));
}

TEST_F(Settings, ClosingWithUnsavedChoicesAsks) {
    struct Case {
        const char* name;
        int answer;
        bool closed;
        const char* written;
    } cases[] = {
        {"yes saves", mrYes, true, "False"},
        {"no drops", mrNo, true, "<none>"},
        {"cancel stays", mrCancel, false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(QString());
        cpCloseAllCaches();
        Screen s(703);
        TfIniFileSet* f = open(s);
        f->rdoAutoLoginOff->click();
        // Only the question 00001 gets the case's answer. Other messages, such as the one after
        // saving, are answered with OK.
        recorder.answer = [&](const MsgBoxCall& m) { return m.code == QLatin1String("00001") ? c.answer : mrOk; };
        s.form->done(0);
        EXPECT_EQ(!s.form->isVisible(), c.closed);
        EXPECT_EQ(loginKey("isLogin"), QString::fromUtf8(c.written));
        // Cleared while s still exists: after "cancel" the form is open and is closed with the
        // screen, which must not use this answer. The function also refers to the local cases and
        // must not outlive them.
        recorder.answer = {};
    }
}

TEST(Sounds, ChosenFromTheFolderAndSavedForThisWorkstation) {
    MsgRecorder recorder;
    // Declared ahead of the dialog, so the dialog is gone before its files are. The play hook
    // refers to the local list heard and has to be removed before another test plays a sound.
    struct Clean {
        ~Clean() {
            writeIni(QString());
            cpCloseAllCaches();
            for (const char* f : {"pui.wav", "buuu.wav", "gone.wav"})
                QFile::remove(cfGetSoundPath() + QLatin1String(f));
            setPlayWaveHook({});
        }
    } clean;
    // The length is given because the text contains zero bytes, at which a plain string would end:
    // 4 for RIFF, 4 for the size, 4 for WAVE and 4 for "fmt " make 16.
    const QByteArray wave("RIFF\x24\0\0\0WAVEfmt ", 16);
    for (const char* f : {"pui.wav", "buuu.wav"}) writeFile(cfGetSoundPath() + QLatin1String(f), wave);
    // Two of the keys are set: the first box finds its file, while the sixth names gone.wav, which
    // is not written to the folder.
    writeIni(QStringLiteral("[Login]\r\nSoundRentBarCd=pui.wav\r\nSoundRtnOther=gone.wav\r\n"));
    cpCloseAllCaches();
    QStringList heard;
    setPlayWaveHook([&](const QString& file) { heard << QFileInfo(file).fileName(); });
    TfSelectSound d;
    // The entry for no sound and the two files written above make three; the folder may hold more.
    ASSERT_GE(d.cbo[0]->count(), 3);
    EXPECT_EQ(d.cbo[0]->itemText(0), QStringLiteral("なし"));
    // a sound by its name, the file behind it
    EXPECT_EQ(d.cbo[0]->currentText(), QStringLiteral("バーコード読込の音"));
    EXPECT_EQ(d.cbo[0]->currentData().toString(), QStringLiteral("pui.wav"));
    for (int i = 0; i < d.cbo[0]->count(); ++i) EXPECT_FALSE(d.cbo[0]->itemText(i).endsWith(QLatin1String(".wav")));
    EXPECT_TRUE(d.bt[0]->isEnabled());
    // A file no longer in the folder shows as none.
    EXPECT_EQ(d.cbo[5]->currentText(), QStringLiteral("なし"));
    EXPECT_FALSE(d.bt[5]->isEnabled());
    EXPECT_TRUE(d.btSave->isHidden());
    // The handlers count from 1 and the arrays from 0, so this plays the choice of cbo[0].
    d.btAuditionClick(1);
    EXPECT_EQ(heard, QStringList{QStringLiteral("pui.wav")});
    // A listened file deleted meanwhile: nothing heard, nothing stops.
    d.cbo[1]->setCurrentIndex(d.cbo[1]->findData(QStringLiteral("buuu.wav")));
    d.cboChange(2);
    QFile::remove(cfGetSoundPath() + QStringLiteral("buuu.wav"));
    EXPECT_NO_THROW(d.btAuditionClick(2));
    EXPECT_EQ(heard.size(), 1);
    // Entry 0 is "no sound": there is nothing left to listen to, and the change brings up the save
    // button.
    d.cbo[0]->setCurrentIndex(0);
    d.cboChange(1);
    EXPECT_FALSE(d.bt[0]->isEnabled());
    EXPECT_FALSE(d.btSave->isHidden());
    d.btSaveClick();
    EXPECT_EQ(recorder.calls.back().text, QStringLiteral("保存しました。"));
    EXPECT_EQ(loginKey("SoundRentBarCd"), QStringLiteral("なし"));
    // The chosen name is saved although its file was deleted after the choice; saving does not
    // look at the folder again.
    EXPECT_EQ(loginKey("SoundRentNormal"), QStringLiteral("buuu.wav"));
    // The missing file was shown as none when the dialog opened, and saving writes what is shown
    // in place of the old name.
    EXPECT_EQ(loginKey("SoundRtnOther"), QStringLiteral("なし"));
}
