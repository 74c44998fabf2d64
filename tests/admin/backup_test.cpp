/*
 * Drives the backup and restore screens against the real test database and real files. Each screen
 * test starts from an emptied settings file and folder, opens its form by navigation code, works
 * it with keys and clicks, and judges it by the recorded message codes and by what lies in the
 * folder afterwards. The settings file is shared state: it carries the folder and name choice from
 * one visit to the next, and can point the backup at a scripted pg_dump that fails.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include "admin/Admin.h"
#include "admin/DataBackup.h"
#include "admin/DataRestore.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "shell/StartUpBackup.h"
#include "shell/Navigation.h"
#include "tests/admin/BackupSupport.h"
#include "tests/support/Typing.h"

using namespace bokla;

namespace {

// The two screens registered for one scope, opened by their navigation codes.
struct Screens {
    Screens() { registerAdminScreens(); }
    // The codes are listed by hand, so a screen added to registerAdminScreens needs its code here
    // as well, or it stays registered after the test.
    ~Screens() {
        for (int c : {601, 602, 603, 604, 605, 606, 507, 508, 506, 509, 608, 705, 706}) cpUnregisterScreen(c);
    }
};

// Gives null when the code creates no form or one of another class, so callers can assert on it.
// The form is made active and the pending events are run, so that focus and typed keys reach its
// fields.
template <class T>
std::unique_ptr<T> open(int code) {
    std::unique_ptr<T> form(qobject_cast<T*>(cfCreateScreen(code, nullptr, QString())));
    if (!form) return form;
    form->show();
    QApplication::setActiveWindow(form.get());
    QCoreApplication::processEvents();
    return form;
}

// A pg_dump of its own for one scope: one that fails, or one that writes a tiny whole dump.
struct FakePgDump {
    // The body is the shell code of the script. The settings text is written as a whole, so the
    // archive password goes in again beside PgBin; otherwise the fake would also change the key of
    // the archives.
    explicit FakePgDump(const QByteArray& body) {
        const QString bin = test::homeDir() + QStringLiteral("fake-pgbin/");
        test::writeFile(bin + QStringLiteral("pg_dump"), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(bin + QStringLiteral("pg_dump"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test::writeIni(QStringLiteral("[Database]\nPgBin=") + bin + QLatin1Char('\n') + archiveKey());
    }
    // Without the Database section the next backup uses the ordinary pg_dump again.
    ~FakePgDump() { test::writeIni(archiveKey()); }
    static QString archiveKey() {
        return QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n');
    }
};

class BackupScreen : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeIni(QString());
        // Written in two steps: the password is read after the file was emptied, so it does not
        // depend on what an earlier test left there.
        test::writeIni(FakePgDump::archiveKey());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }
    // The blank in the name is useful: every path handed to a tool by these screens contains one.
    static QString folder() { return test::homeDir() + QStringLiteral("bk folder"); }
    static QString fixedArchive() { return folder() + QStringLiteral("/bokla_v7r1_bk.kzp7"); }
    Screens screens;
};

}  // namespace

TEST(BackupRules, Names) {
    // The time stamp is year to second without separators, 2024-03-01 15:30:12 giving
    // 20240301153012. The fixed name ignores the time, which is why a second backup meets the
    // first.
    const QDateTime t(QDate(2024, 3, 1), QTime(15, 30, 12));
    EXPECT_EQ(cfBackupArchiveName(false, t), QStringLiteral("BoklaV7R1_20240301153012"));
    EXPECT_EQ(cfBackupArchiveName(true, t), QStringLiteral("bokla_v7r1_bk"));
}

TEST_F(BackupScreen, ANewSchoolsBackupIsDoneAndKept) {
    // The database as a new school has it: the demo library and nothing else. Its archive is
    // a few dozen kilobytes.
    test::MsgRecorder rec;
    auto form = open<TfDataBackup>(705);
    ASSERT_TRUE(form);
    // Typed, not picked.
    QTest::keyClicks(form->edtFilePath, folder());
    form->imgBackup->click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00019"));
    // The name holds the moment of the backup, which the test cannot know, so it looks for the
    // pattern and expects exactly one match.
    const QStringList made = QDir(folder()).entryList({QStringLiteral("BoklaV7R1_*.kzp7")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QString archive = QDir(folder()).filePath(made.first());
    RecordProperty("archive_bytes", int(QFileInfo(archive).size()));
    EXPECT_TRUE(cfBackupArchiveFinished(archive, cfGetBackupPasswordStored()));
    // The last argument 1 reads the setting, while 2 writes it. A finished backup has stored the
    // typed folder for the next visit.
    EXPECT_EQ(cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_init_dir"), QString(), 1), folder());
}

// The relative name is refused although a folder called so exists in the test's home directory.
// Blanks count as no folder at all and get the code of an empty field.
TEST_F(BackupScreen, ATypedFolderThatIsNotThereIsRefused) {
    struct Case {
        const char* name;
        QString typed;
        QString code;
    } cases[] = {
        {"a folder that does not exist", folder() + QStringLiteral("/not here"), QStringLiteral("I00026")},
        {"a relative folder", QStringLiteral("bk folder"), QStringLiteral("I00026")},
        {"a file, not a folder", folder() + QStringLiteral("/a file"), QStringLiteral("I00026")},
        {"only blanks", QStringLiteral("   "), QStringLiteral("I00057")},
    };
    test::writeFile(folder() + QStringLiteral("/a file"), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MsgRecorder rec;
        auto form = open<TfDataBackup>(705);
        form->edtFilePath->clear();
        QTest::keyClicks(form->edtFilePath, c.typed);
        form->imgBackup->click();
        EXPECT_EQ(rec.lastCode(), c.code);
        EXPECT_EQ(rec.calls.size(), 1u);
        // The refusal must not create the folder, and the listing with hidden entries shows that
        // no work files were begun either.
        EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/not here")));
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("a file")});
    }
}

TEST_F(BackupScreen, FixedNameBackupAsksBeforeItReplacesAndIsRemembered) {
    test::MsgRecorder rec;
    {
        auto form = open<TfDataBackup>(705);
        ASSERT_TRUE(form);
        // A fresh workstation: no folder, the time-stamped name.
        EXPECT_TRUE(form->edtFilePath->text().isEmpty());
        EXPECT_TRUE(form->rdgFileName0->isChecked());
        form->imgBackup->click();
        EXPECT_EQ(rec.lastCode(), QStringLiteral("I00057"));
        form->edtFilePath->setText(folder());
        form->rdgFileName1->click();
        form->imgBackup->click();
        EXPECT_EQ(rec.lastCode(), QStringLiteral("I00019"));
        EXPECT_EQ(rec.calls.back().text, QStringLiteral("バックアップが完了しました。"));
    }
    ASSERT_TRUE(QFileInfo::exists(fixedArchive()));
    // The bytes of the first archive are the measure for replaced or kept; the test relies on a
    // newly made archive differing from them.
    const QByteArray first = test::readFile(fixedArchive());
    // The next visit shows the same folder with the fixed name; a second backup asks first.
    struct Case {
        const char* name;
        int answer;
        bool replaced;
    } cases[] = {{"No keeps the archive", mrNo, false}, {"Yes writes it again", mrYes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(fixedArchive(), first);  // the one archive of before
        rec.calls.clear();
        // Only the question 00173 gets the case's answer; any other message is confirmed with OK,
        // so the Yes case can run to its end.
        rec.answer = [&](const MsgBoxCall& call) { return call.code == QLatin1String("00173") ? c.answer : mrOk; };
        auto form = open<TfDataBackup>(705);
        EXPECT_EQ(form->edtFilePath->text(), folder());
        EXPECT_TRUE(form->rdgFileName1->isChecked());
        form->imgBackup->click();
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("I00173"));
        // No is the preset button, so a hasty Return keeps the old archive.
        EXPECT_EQ(rec.calls.front().defaultButton, QStringLiteral("mbNo"));
        EXPECT_EQ(test::readFile(fixedArchive()) != first, c.replaced);
        EXPECT_EQ(rec.lastCode(), c.replaced ? QStringLiteral("I00019") : QStringLiteral("I00173"));
    }
    // No work folder and no temporary archive are left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("bokla_v7r1_bk.kzp7")});
}

TEST_F(BackupScreen, AFailedBackupKeepsTheArchiveThatWasThere) {
    // Not a real archive, but the screen only has to find a file of that name to ask its question,
    // and the bytes are easy to compare.
    const QByteArray old = "the archive of last week";
    const QString failed = QStringLiteral("バックアップファイルが作成できません。");
    struct Case {
        const char* name;
        QByteArray pgDump;
        QString text;
    } cases[] = {
        {"pg_dump fails", "exit 2", failed},
        {"pg_dump fails after writing", "printf -- '--\\nCREATE TABLE t (a integer);\\n'; exit 1", failed},
        {"a dump without its end line", "printf -- '--\\nCREATE TABLE t (a integer);\\nCOPY t (a) FROM stdin;\\n'",
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(fixedArchive(), old);
        // Has to come before the two settings below, because it writes the settings file anew and
        // would wipe them out.
        FakePgDump dump(c.pgDump);
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_init_dir"), folder(), 2);
        // The value 2 selects the fixed name, so the backup is aimed at the existing file.
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_file_name"), QStringLiteral("2"), 2);
        test::MsgRecorder rec;
        rec.answer = [](const MsgBoxCall& call) { return call.code == QLatin1String("00173") ? mrYes : mrOk; };
        auto form = open<TfDataBackup>(705);
        form->imgBackup->click();
        EXPECT_EQ(rec.lastCode(), QStringLiteral("E00001"));
        EXPECT_EQ(rec.calls.back().text, c.text);
        EXPECT_EQ(test::readFile(fixedArchive()), old);
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }
}

TEST_F(BackupScreen, TheRestoreScreenAsksForTheNumberAndRestores) {
    test::RestoreGlobals globals;
    test::linkTool(QStringLiteral("BoklaUnpack"));
    // The archive is made before the row 99998 is inserted. That row is gone after the restore,
    // which proves that the old state was really loaded.
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("screen"));
    ASSERT_FALSE(archive.isEmpty());
    test::exec(QStringLiteral(
        "insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99998', 'after the backup')"));
    test::MsgRecorder rec;
    auto form = open<TfDataRestore>(706);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->edtFilePath->text().isEmpty());
    form->imgRestore->click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00057"));
    // The path is not typed: the field says it is chosen with 参照, before and while one types.
    const QString hint = cfGetMsg(QStringLiteral("I"), QStringLiteral("91901"));
    EXPECT_TRUE(hint.contains(QStringLiteral("「参照」")));
    EXPECT_EQ(form->edtFilePath->placeholderText(), hint);
    form->edtFilePath->setFocus();
    // Keys leave the field empty and bring up the hint, while setText from the program still
    // works, which is how the test fills in the path.
    QTest::keyClicks(form->edtFilePath, QStringLiteral("/tmp/a.kzp7"));
    EXPECT_TRUE(form->edtFilePath->text().isEmpty());
    EXPECT_EQ(QToolTip::text(), hint);
    form->edtFilePath->setText(archive);

    // When the load starts, the progress dialog is on the screen and names its step.
    int loadsStarted = 0;
    const RestoreWatch outer = gRestoreWatch;
    struct PutBack {
        RestoreWatch saved;
        ~PutBack() { gRestoreWatch = saved; }
    } putBack{outer};
    // The watch is a global hook. The previous one is still called first and is put back at the
    // end of the test, even when an assertion leaves it early.
    gRestoreWatch = [&](RestoreStep step, qint64 a, qint64 b, qint64 bytes) {
        if (outer) outer(step, a, b, bytes);
        if (step != RestoreStep::Started) return;
        ++loadsStarted;
        TfWaitMes* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TfWaitMes*>(w); m && m->isVisible()) shown = m;
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->windowHandle(), nullptr);
        // A visible flag would already be set before anything is drawn; an exposed window is
        // really on the screen when the load begins.
        EXPECT_TRUE(shown->windowHandle()->isExposed());
        EXPECT_EQ(shown->HitRec->text(), QStringLiteral("データベースリストア中"));
    };

    // The confirmation dialog, answered as the operator would: keys into the number field.
    enum Act { Cancel, Wrong, Right };
    std::vector<Act> acts;
    QString shownNumbers;
    QTimer driver;
    // The click on the restore button stays inside the modal dialog's event loop, so the answers
    // have to come from a timer that fires in that loop. Each tick takes at most one answer, and
    // does nothing while no dialog is up.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfDataRestore_Check*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || acts.empty()) return;
        const Act a = acts.front();
        // Taken off the list before any button is pressed, because the press can lead to further
        // events and the same answer must not be given twice.
        acts.erase(acts.begin());
        shownNumbers += d->lblNo + QLatin1Char(' ');
        EXPECT_TRUE(d->lblRandomNo->text().contains(QStringLiteral("「") + d->lblNo + QStringLiteral("」")));
        const int n = d->lblNo.toInt();
        EXPECT_TRUE(n >= 1000 && n <= 9998);
        d->edtNo->clear();
        d->edtNo->setFocus();
        if (a == Cancel) {
            d->btCancel->click();
            return;
        }
        // The leading x must be dropped by the number field, or even the right number would fail.
        // The wrong number is one less, 5000 giving 4999, except that 1000 gives 1001 so that it
        // keeps four digits.
        test::sendChars(d->edtNo,
                        QStringLiteral("x") + (a == Right ? d->lblNo : QString::number(n == 1000 ? 1001 : n - 1)));
        d->btJikkou->click();
    });
    driver.start(10);

    acts = {Cancel};
    form->imgRestore->click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00147"));
    // Both answers belong to one click: after the wrong number and its message the dialog is there
    // again for the next try.
    acts = {Wrong, Right};
    rec.calls.clear();
    form->imgRestore->click();
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("I00149"));
    // The same number after the wrong one.
    const QStringList numbers = shownNumbers.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // One number from the cancelled dialog and two from the second attempt. Only the last two are
    // compared.
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers.at(1), numbers.at(2));
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00019"));
    EXPECT_EQ(rec.calls.back().text, QStringLiteral("リストアが完了しました。"));
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from message_mst where msg_cd = '99998'")).toInt(), 0);
    // The cancelled attempt and the wrong number must not have started a load.
    EXPECT_EQ(loadsStarted, 1);
}
