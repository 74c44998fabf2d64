/*
 * Checks the launcher from its timing rules up to its windows. The first two tests hand plain
 * values to the schedule and pruning rules, without a window or a folder. The others run on a
 * fixture that swaps the launcher's static hooks for starting programs and telling the time, so a
 * start becomes a name in a list and today is a fixed date. Settings are written before a launcher
 * is constructed, because its constructor already acts on them. Tests of single steps stop the
 * timer and call the step themselves. Hooks and globals outlive a test, so the fixture puts them
 * back at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "tests/shell/startup_support.h"
#include "tests/fakes/update/UpdateServerFake.h"
#include "tests/support/TestDb.h"
#include "tools/launch/Config.h"
#include "tools/launch/Lunch.h"
#include "tools/launch/LunchRules.h"

using namespace bokla;
using namespace bokla::launch;

namespace {
// A program file carrying a version (none: no version resource at all).
QString writeProgram(const QString& name, const char* version = nullptr, const QByteArray& body = "ELF") {
    // The body comes first and the version block is appended, so a test can tell two files apart
    // by their opening bytes, whatever version they carry.
    QByteArray bytes = body;
    // The literal is cut after each hex escape on purpose. A hex escape takes in as many hex
    // digits as follow, and B, 0 and F are hex digits, so joining the pieces would change the
    // bytes.
    if (version)
        bytes += QByteArray("\x7f"
                            "BoklaVersionInfo\x1e"
                            "041104B0\x1e"
                            "FileVersion=") +
                 version + "\x1e\x1d";
    const QString path = test::writeFile(GetPath() + name, bytes);
    // Gives the owner the execute right. The renewal test looks for it again on the installed
    // program after the copy.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Short labels keep the expected timetables readable. A value outside the five steps ends at the
// question mark, which no expected string contains, so an unlabelled step that falls due fails the
// comparison instead of vanishing.
const char* stepName(TLunchStep s) {
    switch (s) {
    case TLunchStep::Backup:
        return "backup";
    case TLunchStep::BackupSend:
        return "send";
    case TLunchStep::CopyStartup:
        return "boot";
    case TLunchStep::UpdateMain:
        return "update";
    case TLunchStep::Sync:
        return "sync";
    }
    return "?";
}

// Every second of one cycle with a step due, as "second:step+step ...".
QString cycle(const TLunchSwitches& s) {
    // The counter is moved on before the steps are asked for, so a cycle runs 1, 2 and so on up to
    // 1799 and reaches 0 at its 1800th tick. A BackupRun of 0 therefore stands at the end of the
    // expected string, not at its start.
    QStringList out;
    int sec = 0;
    for (int tick = 0; tick < kCycle; ++tick) {
        sec = fNextSec(sec);
        QStringList names;
        // Steps of the same second are joined in the order fStepsDue returns them, so a string
        // such as 60:backup+boot+update checks the order as well as the second.
        for (TLunchStep step : fStepsDue(sec, s)) names << QString::fromLatin1(stepName(step));
        if (!names.isEmpty()) out << QString::number(sec) + QLatin1Char(':') + names.join(QLatin1Char('+'));
    }
    return out.join(QLatin1Char(' '));
}
}  // namespace

TEST(LaunchSchedule, OneCycleOfSteps) {
    // The five later syncs lie 300 seconds apart and are shared by most cases. The leading blank
    // lets the string follow 120:sync directly.
    const QString sync = QStringLiteral(" 420:sync 720:sync 1020:sync 1320:sync 1620:sync");
    // The baseline has every switch on, the backup at second 1 and the sending at second 20. The
    // cases below change single values of it.
    const TLunchSwitches on{QStringLiteral("On"), QStringLiteral("1"),  QStringLiteral("On"),
                            QStringLiteral("20"), QStringLiteral("On"), QStringLiteral("On")};
    // Works on a fresh copy of the baseline each time, so a change made for one case cannot leak
    // into the next.
    auto with = [&](auto change) {
        TLunchSwitches s = on;
        change(s);
        return s;
    };
    // Two steps do not depend on the switches here: send stays at 20 and boot at 60 even with
    // everything off. Backup, update and sync need the exact spelling On; "on" and "ON" drop them
    // from the timetable.
    struct Case {
        const char* name;
        TLunchSwitches switches;
        QString expected;
    } cases[] = {
        {"defaults: backup at the first tick", on, "1:backup 20:send 60:boot+update 120:sync" + sync},
        {"BackupRun 60: backup first, then the version-up", with([](auto& s) { s.backupRun = "60"; }),
         "20:send 60:backup+boot+update 120:sync" + sync},
        {"BackupRun 0: the 1800th tick, not the start", with([](auto& s) { s.backupRun = "0"; }),
         "20:send 60:boot+update 120:sync" + sync + " 0:backup"},
        {"BackupRun 1800 never matches", with([](auto& s) { s.backupRun = "1800"; }),
         "20:send 60:boot+update 120:sync" + sync},
        {"a negative BackupRun never matches", with([](auto& s) { s.backupRun = "-1"; }),
         "20:send 60:boot+update 120:sync" + sync},
        {"BackupRun not a number counts as 1", with([](auto& s) { s.backupRun = "1x"; }),
         "1:backup 20:send 60:boot+update 120:sync" + sync},
        {"BackupSendRun not a number counts as 20, its switch is read after the database test", with([](auto& s) {
             s.backupSendRun = " ";
             s.backupSend = "Off";
         }),
         "1:backup 20:send 60:boot+update 120:sync" + sync},
        {"switches in lower case are off for the schedule", with([](auto& s) {
             s.backup = "on";
             s.sync = "on";
             s.updateMain = "ON";
         }),
         "20:send 60:boot"},
        {"everything off: the start-up program is still renewed", TLunchSwitches{"Off", "1", "Off", "20", "Off", "Off"},
         "20:send 60:boot"},
    };
    // The trace puts the case name into a failure message, since all cases fail on the same line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cycle(c.switches), c.expected);
    }
}

// The rule checked here: within the current month an archive more than seven days old is removed.
// With today at 19 December the one of the 12th stays and the one of the 11th goes. Archives of
// earlier months stay however old they are. A backup is due unless some archive carries today's
// date.
TEST(LaunchSchedule, ArchivePruning) {
    const QString p = QStringLiteral("BoklaV7R1_");
    // Builds a full archive name from a stamp of fourteen characters: year, month, day, hour,
    // minute, second. Some cases put a letter into the stamp to make a name the rule must ignore.
    auto n = [&](const char* stamp) { return p + QString::fromLatin1(stamp) + QStringLiteral(".kzp7"); };
    struct Case {
        const char* name;
        QDate today;
        QStringList names, removed;
        bool due;
    } cases[] = {
        {"no archive at all", {2026, 12, 19}, {}, {}, true},
        {"seven days back stays, eight days back goes, today's counts",
         {2026, 12, 19},
         {n("20261212235959"), n("20261211000000"), n("20261201031500"), n("20261219010000")},
         {n("20261211000000"), n("20261201031500")},
         false},
        {"earlier months are never deleted", {2026, 12, 19}, {n("20261130120000"), n("20251203120000")}, {}, true},
        {"the first seven days of a month delete nothing",
         {2026, 12, 7},
         {n("20261201000000"), n("20261130000000"), n("20261124000000")},
         {},
         true},
        {"the eighth day deletes the first",
         {2026, 12, 9},
         {n("20261201000000"), n("20261202000000")},
         {n("20261201000000")},
         true},
        {"a letter in the time part: neither counted nor deleted",
         {2026, 12, 19},
         {n("2026121903a500"), n("2026120103a500")},
         {},
         true},
        {"a letter in the date part", {2026, 12, 19}, {n("2026121x031500")}, {}, true},
        {"yesterday's archive only: today's is due", {2026, 12, 1}, {n("20261130235959")}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan depends on the names and the date alone. The removed names are compared as a
        // list, so they must come back in the order they were given: the 11th before the 1st in
        // the second case.
        const TArchivePlan plan = fPlanArchives(c.names, c.today);
        EXPECT_EQ(plan.remove, c.removed);
        EXPECT_EQ(plan.backupDue, c.due);
    }
}

namespace {
// The launcher on the test database: programs of the folder recorded instead of started.
class Launcher : public ::testing::Test {
protected:
    // Brings folder, settings and hooks to a known state, because the program folder is shared by
    // all tests of the fixture and files of an earlier one would change what the launcher finds.
    void SetUp() override {
        // The stem is a global, so its old value is kept for TearDown before the test database's
        // name replaces it.
        mStem = pstrDBNameStem;
        pstrDBNameStem = test::dbName();
        test::writeIni(QString());
        for (const char* f : {"BoklaDesk", "BoklaVault", "BoklaVaultCopy", "BoklaRefresh", "OpalixDbSync", "BoklaBoot",
                              "BoklaBoot.eee", "BoklaBoot.part"})
            QFile::remove(GetPath() + QString::fromLatin1(f));
        QDir(cfGetUserDataPath() + QStringLiteral("AutoBackup")).removeRecursively();
        QDir(GetPath() + QStringLiteral("BoklaV71")).removeRecursively();
        // Records the bare file name instead of starting anything. The hook is static but captures
        // this fixture, so it must be replaced before the fixture object is gone.
        TfLunch::gStartProgram = [this](const QString& path) { started << QFileInfo(path).fileName(); };
        // A fixed date keeps the archive names in the tests valid: 19 December 2026 is the today
        // that the backup test counts from.
        TfLunch::gNow = [] { return QDateTime(QDate(2026, 12, 19), QTime(10, 0)); };
    }
    void TearDown() override {
        // Puts the real start and the real clock back; from here on no hook refers to the fixture
        // any more.
        TfLunch::gStartProgram = [](const QString& path) { cpStartProgram(path); };
        TfLunch::gNow = [] { return QDateTime::currentDateTime(); };
        // The folder pickers set by the tests capture local variables by reference, so they must
        // not stay installed after the test body has ended.
        TfConfig::gPickFolder = nullptr;
        test::writeIni(QString());
        pstrDBNameStem = mStem;
        pstrDBNameMain = test::dbName();
        pblnNormalVer = true;
    }
    // Names in the order of the starts. Tests clear the list before an action to see what that
    // action alone started.
    QStringList started;
    QString mStem;
};
}  // namespace

// The constructor itself decides about the start, so settings, program file, running state and
// message recorder are all in place before the launcher is built. Only the exact value Off
// prevents the start; "off" does not.
TEST_F(Launcher, StartOfTheMainProgram) {
    const QString missing = QStringLiteral(
        "Boklaが見つからないため「Bokla」が起動できません。\n正しくインストールされているか確認をして下さい。");
    struct Case {
        const char* name;
        QString ini;
        bool program, running;
        QStringList started, messages;
    } cases[] = {
        {"a new installation starts it", QString(), true, false, {QStringLiteral("BoklaDesk")}, {}},
        {"switched off", "[Luncher]\nAutoRun=Off\n", true, false, {}, {}},
        {"\"off\" in lower case still starts it",
         "[Luncher]\nAutoRun=off\n",
         true,
         false,
         {QStringLiteral("BoklaDesk")},
         {}},
        {"already running", QString(), true, true, {}, {}},
        {"missing: told, and the launcher goes on", QString(), false, false, {}, {missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeIni(c.ini);
        QFile::remove(GetPath() + QStringLiteral("BoklaDesk"));
        if (c.program) writeProgram(QStringLiteral("BoklaDesk"), "7.1.0.0");
        // Held for one round of the loop: while it exists the main program counts as running, and
        // it is released before the next case starts.
        std::unique_ptr<test::OtherHolder> desk;
        if (c.running) desk = std::make_unique<test::OtherHolder>(QStringLiteral("BoklaDesk"));
        started.clear();
        test::MsgRecorder rec;
        TfLunch lunch;
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(test::texts(rec.calls), c.messages);
        // The timer must run in each case, also when the program is missing and a message was
        // shown.
        EXPECT_TRUE(lunch.Timer1->isActive());
        // The switches' defaults are written once, a value already there is kept.
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("Sync"), QString(), 1), QStringLiteral("Off"));
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("UpdateMain"), QString(), 1),
                  QStringLiteral("On"));
        // For a case with settings the expected value is cut out of the ini text after its equals
        // sign, so "off" must come back as "off" and not as the default On.
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("AutoRun"), QString(), 1),
                  c.ini.isEmpty() ? QStringLiteral("On") : c.ini.section(QLatin1Char('='), 1).trimmed());
    }
}

TEST_F(Launcher, MenuItems) {
    // With AutoRun off the constructor starts nothing, so the list of starts is still empty when
    // the menu items are tried.
    test::writeIni(QStringLiteral("[Luncher]\nAutoRun=Off\n"));
    writeProgram(QStringLiteral("BoklaDesk"), "7.1.0.0");
    test::MsgRecorder rec;
    TfLunch lunch;
    int closed = 0;
    QObject::connect(&lunch, &TfLunch::closed, [&] { ++closed; });
    // Without a notification area the menu is a small window of its own.
    ASSERT_TRUE(lunch.pnlNoTray);
    EXPECT_TRUE(lunch.pnlNoTray->isVisible());
    EXPECT_EQ(lunch.pnlNoTray->findChildren<QPushButton*>().size(), 3);

    // Triggered twice on purpose: the second call must not open another form, which the count of
    // visible settings windows below confirms.
    lunch.OpenConfig->trigger();
    lunch.OpenConfig->trigger();
    int forms = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfConfig*>(w) && w->isVisible()) ++forms;
    EXPECT_EQ(forms, 1);
    lunch.config()->btClose->click();
    EXPECT_FALSE(lunch.pConfigShowFlg);

    {
        // Another program of the family running: the menu start does nothing.
        test::OtherHolder backup(QStringLiteral("BoklaBk"));
        lunch.StartBokla->trigger();
        EXPECT_TRUE(started.isEmpty());
    }
    // The holder of the block above is gone by now, so the same menu item starts the program.
    lunch.StartBokla->trigger();
    EXPECT_EQ(started, QStringList{QStringLiteral("BoklaDesk")});
    {
        test::OtherHolder desk(QStringLiteral("BoklaDesk"));
        lunch.BoklaClose->trigger();
        // The recorder has been listening since before the launcher was built, so a list with this
        // one text also shows that the earlier steps raised no message.
        EXPECT_EQ(test::texts(rec.calls),
                  QStringList{QStringLiteral("Boklaが動作中は「Bokla運行管理プログラム」は終了できません。")});
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(lunch.Timer1->isActive());
    }
    // A leftover working folder with a file in it. The permitted close must remove it together
    // with its contents.
    test::writeFile(GetPath() + QStringLiteral("tmpdbdataio/x"), "left");
    lunch.BoklaClose->trigger();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("tmpdbdataio")));
}

// Drives the timer handler by hand for 1860 ticks and notes each start with its tick number, not
// its second: 1801 is second 1 of the second cycle. The next sync would come at tick 1920, which
// is why none follows tick 1620.
TEST_F(Launcher, TheCycleStartsEachProgramAtItsSecond) {
    for (const char* f : {"BoklaVault", "BoklaVaultCopy", "BoklaRefresh", "OpalixDbSync"})
        writeProgram(QString::fromLatin1(f));
    const QString on = QStringLiteral("[Luncher]\nAutoRun=Off\nSync=On\nBackup=On\nBackupSend=On\nUpdateMain=On\n");
    struct Case {
        const char* name;
        QString ini;
        bool centre;
        QString expected;
    } cases[] = {
        {"all on, and again in the next cycle while no archive of today is made", on, false,
         "1:BoklaVault 20:BoklaVaultCopy 60:BoklaRefresh 120:OpalixDbSync 420:OpalixDbSync 720:OpalixDbSync "
         "1020:OpalixDbSync 1320:OpalixDbSync 1620:OpalixDbSync 1801:BoklaVault 1820:BoklaVaultCopy 1860:BoklaRefresh"},
        {"backup at 60 comes before the version-up",
         "[Luncher]\nAutoRun=Off\nSync=Off\nBackup=On\nBackupSend=Off\nUpdateMain=On\nBackupRun=60\n", false,
         "60:BoklaVault 60:BoklaRefresh 1860:BoklaVault 1860:BoklaRefresh"},
        {"the database host of a centre server: only the version-up", on, true, "60:BoklaRefresh 1860:BoklaRefresh"},
        {"the database does not answer: nothing", on + "[Login]\ndbServer=127.0.0.2\n", false, QString()},
    };
    // The last case points at an address that does not answer, so the database probe gets a bound
    // for this test. The 0 after the loop takes it off again for later tests.
    cpSetProbeBound(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeIni(c.ini);
        QString marker;
        // The extra database is what makes the host count as that of a centre server. It is
        // dropped at the end of its round, or the following case would be treated as a centre too.
        if (c.centre) marker = test::makeDatabase(QStringLiteral("999"));
        TfLunch lunch;
        // Without this the real timer could add ticks between the calls below and shift the
        // numbers.
        lunch.Timer1->stop();
        QStringList seen;
        // Two cycles and a little: the second backup falls due again when no archive was made.
        for (int tick = 1; tick <= kCycle + 60; ++tick) {
            // Cleared at each tick, so whatever is in the list after the call belongs to this
            // tick.
            started.clear();
            lunch.Timer1Timer();
            for (const QString& s : started) seen << QString::number(tick) + QLatin1Char(':') + s;
        }
        EXPECT_EQ(seen.join(QLatin1Char(' ')), c.expected);
        if (c.centre) test::dropDatabase(marker);
        pblnNormalVer = true;
    }
    cpSetProbeBound(0);
}

// Uses real files but the fixed date. The file of 1 December is deleted, the one of the 12th is
// exactly seven days old and stays, the one of November belongs to another month, and a foreign
// name is left alone.
TEST_F(Launcher, TheBackupStepPrunesByNameAndStartsTheBackupOnlyWithoutTodaysArchive) {
    writeProgram(QStringLiteral("BoklaVault"));
    const QString folder = cfGetUserDataPath() + QStringLiteral("AutoBackup/");
    struct Case {
        const char* name;
        QStringList files, left;
        bool startsBackup;
    } cases[] = {
        {"old ones of this month go, read-only or not",
         {"BoklaV7R1_20261201031500.kzp7", "BoklaV7R1_20261212031500.kzp7", "BoklaV7R1_20261130031500.kzp7",
          "other.kzp7"},
         {"BoklaV7R1_20261130031500.kzp7", "BoklaV7R1_20261212031500.kzp7", "other.kzp7"},
         true},
        {"today's archive is there", {"BoklaV7R1_20261219000001.kzp7"}, {"BoklaV7R1_20261219000001.kzp7"}, false},
        {"a name with a letter is no archive of today",
         {"BoklaV7R1_2026121900000x.kzp7"},
         {"BoklaV7R1_2026121900000x.kzp7"},
         true},
    };
    test::writeIni(QStringLiteral("[Luncher]\nAutoRun=Off\n"));
    TfLunch lunch;
    lunch.Timer1->stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        for (const QString& f : c.files) {
            test::writeFile(folder + f, "x");
            // The write right is taken away so that pruning has to cope with read-only archives.
            QFile::setPermissions(folder + f, QFile::ReadOwner);
        }
        started.clear();
        lunch.pAutoBackup();
        // The listing is sorted by name, so the expected names of a case must be written in that
        // order too.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), c.left);
        EXPECT_EQ(started, c.startsBackup ? QStringList{QStringLiteral("BoklaVault")} : QStringList());
    }
}

// The pending copy BoklaBoot.eee replaces BoklaBoot only if its version is higher and the
// signature beside it fits both the file and the release signer. In the refused cases the pending
// copy is deleted; one without any version is left where it is.
TEST_F(Launcher, TheStartUpProgramIsRenewedOnlyByANewerCopyOfTheUpdateSigner) {
    test::writeIni(QStringLiteral("[Luncher]\nAutoRun=Off\n"));
    fakes::trustUpdateSigner(GetPath());
    TfLunch lunch;
    lunch.Timer1->stop();
    // Says which signature is put beside the pending copy. Release is the default of the table, so
    // a case names another value only when the signature is its point.
    enum Sign { Release, None, SameChain, Stranger, OtherFile };
    struct Case {
        const char* name;
        const char* installed;
        const char* pending;  // null: no version resource
        bool pendingFile;
        QByteArray exeAfter;  // the body of BoklaBoot afterwards
        bool pendingAfter;
        Sign sign = Release;
    } cases[] = {
        {"newer: copied over, the pending copy stays for the next cycle", "7.1.0.12", "7.1.1.0", true, "new", true},
        {"newer but unsigned: removed", "7.1.0.12", "7.1.1.0", true, "old", false, None},
        {"newer, signed by a stranger: removed", "7.1.0.12", "7.1.1.0", true, "old", false, Stranger},
        {"newer, signed by another certificate of the chain: removed", "7.1.0.12", "7.1.1.0", true, "old", false,
         SameChain},
        {"newer, with the signature of another file: removed", "7.1.0.12", "7.1.1.0", true, "old", false, OtherFile},
        {"equal: the pending copy goes", "7.1.0.12", "7.1.0.12", true, "old", false},
        {"older: a downgrade is refused", "7.1.1.0", "7.1.0.12", true, "old", false},
        {"a version that is no number is not known to be newer", "7.1.0.12", "7.1.0.13a", true, "old", false},
        {"a pending copy without a version: left alone", "7.1.0.12", nullptr, true, "old", true},
        {"no pending copy", "7.1.0.12", "7.1.1.0", false, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString exe = writeProgram(QStringLiteral("BoklaBoot"), c.installed, "old");
        // The pending copy and its signature may remain from the case before, for the first case
        // leaves them on purpose.
        QFile::remove(GetPath() + QStringLiteral("BoklaBoot.eee"));
        QFile::remove(GetPath() + QStringLiteral("BoklaBoot.eee.p7s"));
        if (c.pendingFile) {
            const QString pending = writeProgram(QStringLiteral("BoklaBoot.eee"), c.pending, "new");
            // For OtherFile the right signer signs different bytes, so the refusal must come from
            // the content and not from the certificate.
            const QByteArray body = c.sign == OtherFile ? QByteArray("another program") : test::readFile(pending);
            if (c.sign != None)
                test::writeFile(pending + QStringLiteral(".p7s"),
                                fakes::signDetached(body, c.sign == SameChain  ? fakes::TSigner::SameChain
                                                          : c.sign == Stranger ? fakes::TSigner::Stranger
                                                                               : fakes::TSigner::Release));
        }
        lunch.pCopyStartupExe();
        // The file is the body followed by the version block, so its first letters, old or new,
        // tell which program is installed.
        EXPECT_TRUE(test::readFile(exe).startsWith(c.exeAfter));
        EXPECT_TRUE(QFileInfo(exe).isExecutable());
        EXPECT_EQ(QFileInfo::exists(GetPath() + QStringLiteral("BoklaBoot.eee")), c.pendingAfter);
        EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("BoklaBoot.part")));
    }
    // The copy of the first case is found equal at the next cycle.
    writeProgram(QStringLiteral("BoklaBoot"), "7.1.0.12", "old");
    const QString pending = writeProgram(QStringLiteral("BoklaBoot.eee"), "7.1.1.0", "new");
    test::writeFile(pending + QStringLiteral(".p7s"),
                    fakes::signDetached(test::readFile(pending), fakes::TSigner::Release));
    lunch.pCopyStartupExe();
    lunch.pCopyStartupExe();
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("BoklaBoot.eee")));
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("BoklaBoot.eee.p7s")));
    EXPECT_TRUE(test::readFile(GetPath() + QStringLiteral("BoklaBoot")).startsWith("new"));
}

// Opens the form on prepared settings, changes switches and folder, then closes it in one of three
// ways. Each way writes the waiting time shown in the box. A stored 15 is shown as 0, so closing
// writes 0, while 30 and 60 come back unchanged.
TEST_F(Launcher, SettingsFormSwitchesAndStartupWait) {
    writeProgram(QStringLiteral("BoklaDesk"), "7.1.0.12");
    writeProgram(QStringLiteral("BoklaVault"), "7.1.0.12a");
    const QString atOnce =
        QStringLiteral("設定が変更されました。直ぐに有効になります。処理中の場合は次回の処理から有効になります。");
    enum How { CloseBox, CloseButton, CloseLunch };
    struct Case {
        const char* name;
        QString wait;
        How how;
        QString written;
    } cases[] = {
        {"close box", "15", CloseBox, "0"},
        {"閉じる", "30", CloseButton, "30"},
        {"完全に終了する", "60", CloseLunch, "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeIni("[Luncher]\nAutoRun=Off\nSync=on\nBackupSend=on\nUpdateMain=OFF\nStartupWait=" + c.wait +
                       "\nSavePath=/srv/backup\n");
        TfLunch lunch;
        lunch.Timer1->stop();
        lunch.OpenConfigClick();
        TfConfig* f = lunch.config();
        ASSERT_TRUE(f);
        // The form reads the switches without regard to case.
        EXPECT_TRUE(f->chkSync->isChecked());
        EXPECT_TRUE(f->chkBackupSend->isChecked());
        EXPECT_TRUE(f->btSavePath->isEnabled());
        EXPECT_FALSE(f->chkUpdateMain->isChecked());
        EXPECT_TRUE(f->chkBackup->isChecked());  // not written yet: shown as set
        EXPECT_EQ(f->cboStartupWait->currentText(), c.wait == QLatin1String("15") ? QStringLiteral("0") : c.wait);
        EXPECT_EQ(f->lblMainVersion->text(), QStringLiteral("7.1.0.12"));
        EXPECT_EQ(f->lblBackupVersion->text(), QStringLiteral("7.1.0.12a"));
        // The sync program was removed in SetUp, and a missing program is shown with four zeros.
        EXPECT_EQ(f->lblSyncVersion->text(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(f->lblCurrentVersion->text(), QStringLiteral("7.1.0.12"));

        // Created after the form has opened, so just the messages caused by the following changes
        // are counted.
        test::MsgRecorder rec;
        f->chkBackupSend->setChecked(false);
        EXPECT_FALSE(f->btSavePath->isEnabled());
        EXPECT_FALSE(f->pnlBackupSendMsg->isVisible());
        f->chkUpdateLunch->setChecked(false);
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("BackupSend"), QString(), 1),
                  QStringLiteral("Off"));
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("UpdateLunch"), QString(), 1),
                  QStringLiteral("Off"));
        EXPECT_EQ(test::texts(rec.calls), QStringList{atOnce});  // the update switches say nothing

        // The same folder again writes nothing; another one is written and told.
        rec.calls.clear();
        QString answer = QStringLiteral("/srv/backup");
        // The picker reads the answer through a reference, so changing the variable later changes
        // what the next click on the button picks.
        TfConfig::gPickFolder = [&](QWidget*, const QString& title, const QString&) {
            EXPECT_EQ(title, QStringLiteral("バックアップ先の指定"));
            return answer;
        };
        // Ticked again because the folder button is disabled while sending is off. The change
        // raises its own message, which is cleared before the folder is tested.
        f->chkBackupSend->setChecked(true);
        rec.calls.clear();
        f->btSavePath->click();
        EXPECT_TRUE(rec.calls.empty());
        answer = QStringLiteral("/srv/other");
        f->btSavePath->click();
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("SavePath"), QString(), 1), answer);
        EXPECT_EQ(test::texts(rec.calls), QStringList{atOnce});

        int closed = 0;
        QObject::connect(&lunch, &TfLunch::closed, [&] { ++closed; });
        if (c.how == CloseBox) f->close();
        if (c.how == CloseButton) f->btClose->click();
        if (c.how == CloseLunch) f->btCloseLunch->click();
        EXPECT_EQ(cfIni_WR(QStringLiteral("Luncher"), QStringLiteral("StartupWait"), QString(), 1), c.written);
        EXPECT_EQ(closed, c.how == CloseLunch ? 1 : 0);
        if (c.how != CloseLunch) EXPECT_FALSE(lunch.pConfigShowFlg);
    }
}

// Compares the cabinets of a medium with the installed 7.1.5.0. Version parts count as numbers, so
// 7.1.06 equals 7.1.6 and the first one listed wins. Other7.2.0.cab is passed over although its
// number is the highest.
TEST_F(Launcher, AnUpdateFromAMediumIsOnlyPlacedWhenNewer) {
    writeProgram(QStringLiteral("BoklaDesk"), "7.1.5.0");
    QTemporaryDir medium;
    struct Case {
        const char* name;
        QStringList cabinets;
        QString placed, message;
    } cases[] = {
        {"a newer cabinet",
         {"BoklaV7.1.6.cab", "BoklaV7.1.4.cab", "Other7.2.0.cab"},
         "BoklaV7.1.6.cab",
         "バージョンアップの準備が完了しました。次回の起動時にバージョンアップを実行します。"},
        {"two of the same newest version: the first listed",
         {"BoklaV7.1.06.cab", "BoklaV7.1.6.cab"},
         "BoklaV7.1.06.cab",
         "バージョンアップの準備が完了しました。次回の起動時にバージョンアップを実行します。"},
        {"the same version", {"BoklaV7.1.5.cab"}, QString(), "このメディアに現在より新しいバージョンはありません。"},
        {"no cabinet", {}, QString(), "このメディアに現在より新しいバージョンはありません。"},
    };
    test::writeIni(QStringLiteral("[Luncher]\nAutoRun=Off\n"));
    TfLunch lunch;
    lunch.Timer1->stop();
    lunch.OpenConfigClick();
    TfConfig* f = lunch.config();
    TfConfig::gPickFolder = [&](QWidget*, const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("バージョンアップメディアの指定"));
        return medium.path();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(medium.path()).removeRecursively();
        QDir().mkpath(medium.path());
        // A cabinet placed by the case before would still be waiting here and would spoil the
        // comparison of the placed files.
        QDir(GetPath() + QStringLiteral("BoklaV71")).removeRecursively();
        // Each cabinet contains its own name, so the content of the placed file proves which one
        // was copied.
        for (const QString& cab : c.cabinets) test::writeFile(medium.filePath(cab), cab.toUtf8());
        test::MsgRecorder rec;
        f->btUpdateMain->click();
        EXPECT_EQ(test::texts(rec.calls), QStringList{c.message});
        const QStringList placed = QDir(GetPath() + QStringLiteral("BoklaV71")).entryList(QDir::Files);
        EXPECT_EQ(placed, c.placed.isEmpty() ? QStringList() : QStringList{c.placed});
        if (!c.placed.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(GetPath() + QStringLiteral("BoklaV72")));
            EXPECT_EQ(test::readFile(GetPath() + QStringLiteral("BoklaV71/") + c.placed), c.placed.toUtf8());
            // The update area names the waiting cabinet.
            f->pSetVersionLabel();
            EXPECT_EQ(f->lblNewVersion->text(), c.placed);
            EXPECT_FALSE(f->lblNewVersion->isHidden());
            EXPECT_TRUE(f->lblCurrentVersion->isHidden());
        }
    }
    // The last case placed nothing, so the labels must switch back to showing the current version.
    f->pSetVersionLabel();
    EXPECT_TRUE(f->lblNewVersion->isHidden());
    EXPECT_FALSE(f->lblCurrentVersion->isHidden());
}

TEST_F(Launcher, VersionListAndThisWorkstationsUpdateLog) {
    writeProgram(QStringLiteral("BoklaDesk"), "7.1.0.12");
    writeProgram(QStringLiteral("BoklaVault"));
    test::exec(QStringLiteral("delete from verup_log"));
    // The rows go in newest first and one belongs to another machine, so the test sees both the
    // sorting by time and the filter on this machine's address. The placeholder is replaced as
    // text, quotes included, wherever it occurs.
    test::exec(QStringLiteral("insert into verup_log (syori_date, ip, kino_id, kino, naiyo) values "
                              "('2026-12-02 08:00:01', :me, '0', '002', 'second'), "
                              "('2026-12-01 09:30:00', :me, '0', '001', 'first'), "
                              "('2026-12-01 09:00:00', 'other-pc', '0', '001', 'not mine')")
                   .replace(QLatin1String(":me"), QLatin1Char('\'') + cfGetLocalIP() + QLatin1Char('\'')));
    TfVersionList list;
    const QStringList lines = list.memVersion->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("BoklaDesk : 7.1.0.12")));
    EXPECT_TRUE(lines.contains(QStringLiteral("BoklaVault : ")));

    TfVersionLog log;
    // An assertion that stops the test, because the cells read below exist only if both rows are
    // there.
    ASSERT_EQ(log.dbgLogList->rowCount(), 2);
    EXPECT_EQ(log.dbgLogList->item(0, 0)->text(), QStringLiteral("2026/12/01"));
    EXPECT_EQ(log.dbgLogList->item(0, 1)->text(), QStringLiteral("09:30:00"));
    EXPECT_EQ(log.dbgLogList->item(0, 3)->text(), QStringLiteral("first"));
    EXPECT_EQ(log.dbgLogList->item(1, 2)->text(), QStringLiteral("002"));
    EXPECT_EQ(log.dbgLogList->currentRow(), 1);  // on the last row
    {
        // A database that does not answer leaves the list empty, without a message.
        test::writeIni(QStringLiteral("[Login]\ndbServer=127.0.0.2\n"));
        cpSetProbeBound(500);
        test::MsgRecorder rec;
        TfVersionLog offline;
        EXPECT_EQ(offline.dbgLogList->rowCount(), 0);
        EXPECT_TRUE(rec.calls.empty());
        cpSetProbeBound(0);
    }
    test::exec(QStringLiteral("delete from verup_log"));
}

TEST_F(Launcher, CheckNowStartsTheVersionUpToolAndWaitsForIt) {
    test::writeIni(QStringLiteral("[Luncher]\nAutoRun=Off\n"));
    TfLunch lunch;
    lunch.Timer1->stop();
    lunch.OpenConfigClick();
    TfConfig* f = lunch.config();
    // Missing: nothing is started and the wait ends at once.
    f->btNewVersionCheck->click();
    EXPECT_TRUE(started.isEmpty());
    writeProgram(QStringLiteral("BoklaRefresh"));
    f->btNewVersionCheck->click();
    EXPECT_EQ(started, QStringList{QStringLiteral("BoklaRefresh")});
    // After the wait the button must be usable again and no override cursor may be left on Qt's
    // stack, as after the start that was merely recorded.
    EXPECT_TRUE(f->btNewVersionCheck->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
