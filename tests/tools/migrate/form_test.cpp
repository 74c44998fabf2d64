// The converter's window: the checks before a run, the confirmation, a run that stops at a
// dump the archive lacks, leaving the live database as it was, the backup's password asked
// for, the refusals' messages and the end report.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Zip.h"
#include "tests/tools/migrate/SchoolArchive.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateMain.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

// Each case fills the widgets and calls the click handlers directly, then compares the message
// boxes in the order they came. The first four cases stop at a check before the confirmation, the
// fifth stops at the confirmation, and the last is the only one that starts a run. All six share
// one form and one count of users, so a case that left something behind would show in a later case
// or in the two checks at the end.
TEST(MigrateForm, ChecksConfirmationAndAStoppedRun) {
    TfBoklaMigrateMain form(*pconMain, workDb());
    QTemporaryDir dir;
    // The archive holds a readable dump of m14_authuser and nothing else, so the last case gets
    // into the run and stops there at a dump that is absent, not at a broken file.
    const QString grade = writeFile(dir.filePath(QStringLiteral("g.dat")),
                                    "--\r\nTABLE m14_authuser\r\n--\r\nm14_code,m14_name\r\n'P','児童'\r\nend\r\n");
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    ASSERT_EQ(archive::zipFiles(kzp, {{QStringLiteral("M14.DAT"), grade}}, QString(), archive::ZipCrypt::None),
              archive::ZipStatus::Ok);
    // A marker left by an earlier run would spoil the check at the end, so it is removed first;
    // after that its absence shows that no case here got as far as writing it.
    const QString marker = GetPath() + QStringLiteral("versionupexec.txt");
    QFile::remove(marker);
    const QString users = scalar(QStringLiteral("select count(*) from m_user")).toString();

    struct Case {
        const char* name;
        QString file;
        bool adjust;
        int width;  // index in the width list, -1 none
        QString fill;
        int answer;  // to the confirmation
        QStringList codes;
    } cases[] = {
        {"no file", QString(), false, -1, QString(), mrYes, {QStringLiteral("I00032")}},
        {"missing file",
         dir.filePath(QStringLiteral("none.kzp")),
         false,
         -1,
         QString(),
         mrYes,
         {QStringLiteral("I00033")}},
        {"adjustment without a width", kzp, true, -1, QStringLiteral("0"), mrYes, {QStringLiteral("I00057")}},
        {"adjustment without a fill character", kzp, true, 1, QStringLiteral(" "), mrYes, {QStringLiteral("I00057")}},
        {"not confirmed", kzp, false, -1, QString(), mrNo, {QStringLiteral("I00082")}},
        {"a dump missing from the archive stops the run",
         kzp,
         false,
         -1,
         QString(),
         mrYes,
         {QStringLiteral("I00082"), QStringLiteral("E00001"), QStringLiteral("E00011")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgRecorder boxes;
        // Only a box offering Yes gets the case's answer; a plain message is closed with OK, so
        // mrNo is given to a question and not to a notice.
        boxes.answer = [&](const MsgBoxCall& call) { return call.buttons & mbYes ? c.answer : mrOk; };
        form.edtV5R3FileName->setText(c.file);
        form.cbAccnPlus->setChecked(c.adjust);
        // setChecked() does not emit clicked(), so the handler is called by hand to bring the form
        // to the state a user's click would give.
        form.cbAccnPlusClick();
        form.cboBarSize->setCurrentIndex(c.width);
        form.edtAccnPlus->setText(c.fill);
        form.btnBOKLAV5R3ConvertClick();
        QStringList codes;
        for (const MsgBoxCall& call : boxes.calls) codes << call.kind + call.code;
        EXPECT_EQ(codes, c.codes);
        EXPECT_FALSE(form.running());
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_user")).toString(), users);
    EXPECT_FALSE(QFile::exists(marker));
}

namespace {
// The program folder's conv.zip, as the installation places it beside the converter.
void placeConvZip() {
    // QFile::copy() refuses to overwrite, so a copy left by an earlier test has to go first. A
    // failing ASSERT_TRUE leaves only this helper, not the test that called it.
    const QString to = GetPath() + QStringLiteral("conv.zip");
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QStringLiteral(BOKLA_CONV_ZIP), to));
}

// The password question answered from a list (then left); the questions asked are kept.
struct PasswordAnswers {
    QStringList answers, asked;
    // This initializer runs before the constructor body, so it still sees the hook that was in
    // place before, which the destructor puts back.
    decltype(TfBoklaMigrateMain::gAskPassword) saved = TfBoklaMigrateMain::gAskPassword;
    explicit PasswordAnswers(QStringList a) : answers(std::move(a)) {
        // The hook holds a pointer to this object, so the object must stay where it is while a
        // form may ask; a copy would leave the hook pointing at the first one.
        TfBoklaMigrateMain::gAskPassword = [this](QWidget*, const QString& prompt, QString& password) {
            asked << prompt;
            // An empty list stands for a user who leaves the question; the prompt has been noted
            // by then, so a question left still counts as asked.
            if (answers.isEmpty()) return false;
            password = answers.takeFirst();
            return true;
        };
    }
    ~PasswordAnswers() { TfBoklaMigrateMain::gAskPassword = saved; }
};

QStringList codesOf(const MsgRecorder& boxes) {
    QStringList codes;
    for (const MsgBoxCall& call : boxes.calls) codes << call.kind + call.code;
    return codes;
}
}  // namespace

// A school's backup under a password the settings do not hold: the converter asks for it
// (again after a wrong one), keeps it scrambled, converts, and lists the operator whose old
// password the keypad cannot type.
TEST(MigrateForm, AsksForTheArchivePasswordAndListsPasswordsTheKeypadCannotType) {
    workDb();
    placeConvZip();
    TSchool school = cfMakeSchool(cfSchoolSize(50));
    school.dumps[QStringLiteral("m18_authoperate")].second
        << QStringLiteral("9,'0112ab','司書補','2025/03/20 12:00:00','2025/03/20 12:00:00'");
    QTemporaryDir dir;
    const QString kzp = dir.filePath(QStringLiteral("school.kzp"));
    cpWriteSchoolArchive(school, kzp, QStringLiteral("school-pw"));
    // The stored password is reset so that the converter has to ask; the same call at the end
    // keeps this school's password from later tests.
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), QString(), 3);

    LiveConversion conv(QStringLiteral("formpw"));
    conv.boxes.answer = [](const MsgBoxCall& c) { return c.buttons & mbYes ? mrYes : mrOk; };
    PasswordAnswers passwords({QStringLiteral("wrong"), QStringLiteral("school-pw")});
    TfBoklaMigrateMain form(conv.live, workDb());
    form.edtV5R3FileName->setText(kzp);
    form.btnBOKLAV5R3ConvertClick();

    // The confirmation I00082 comes first and the list of untypable passwords, I91708, last. The
    // password questions do not appear here because they go through the hook and not through a
    // message box.
    EXPECT_EQ(codesOf(conv.boxes), (QStringList{QStringLiteral("I00082"), QStringLiteral("I91701"),
                                                QStringLiteral("I00084"), QStringLiteral("I91708")}));
    const QString prompt = cfGetMsg(QStringLiteral("I"), QStringLiteral("91707"));
    EXPECT_EQ(passwords.asked, (QStringList{prompt, prompt}));
    const QString stored = cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), QString(), 1);
    EXPECT_NE(stored, QStringLiteral("school-pw"));
    EXPECT_EQ(cfDecodeString(stored), QStringLiteral("school-pw"));
    EXPECT_EQ(conv.value(QStringLiteral("select count(*) from m_authoperate where id = 9")), QStringLiteral("1"));
    // The list comparison above does not end the test on failure, and back() on an empty list is
    // undefined, hence the check.
    if (!conv.boxes.calls.empty())
        EXPECT_EQ(conv.boxes.calls.back().text, cfGetMsg(QStringLiteral("I"), QStringLiteral("91708"),
                                                         QStringLiteral("9　司書補")));  // "AB9" of 3 is typed as 019
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), QString(), 3);
}

// Each refusal of a backup shows its own message, and nothing reaches the live database.
TEST(MigrateForm, EachRefusalOfABackupShowsItsOwnMessage) {
    workDb();
    QTemporaryDir dir;
    // Four entries of the bytes: a wrong password passes one entry's check now and then,
    // never all of them.
    auto archiveOf = [&](const QString& name, const QByteArray& bytes, const QString& password) {
        QList<archive::ZipEntry> entries;
        for (int k = 1; k <= 4; ++k) {
            const QString entry = QStringLiteral("A%1.DAT").arg(k);
            entries.append({entry, writeFile(dir.filePath(QStringLiteral("src/") + entry), bytes)});
        }
        const QString kzp = dir.filePath(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // lambda that returns the path.
        EXPECT_EQ(archive::zipFiles(kzp, entries, password,
                                    password.isEmpty() ? archive::ZipCrypt::None : archive::ZipCrypt::Traditional),
                  archive::ZipStatus::Ok);
        return kzp;
    };
    // VIEW stands where a dump names its TABLE, so the archive opens but no entry can be tied to a
    // table.
    const QString noTable = archiveOf(QStringLiteral("none.kzp"), "--\r\nVIEW v\r\n--\r\n", QString());
    const QString locked = archiveOf(QStringLiteral("locked.kzp"),
                                     "--\r\nTABLE m14_authuser\r\n--\r\nm14_code\r\nend\r\n", QStringLiteral("pw"));
    const QString badRow = archiveOf(
        QStringLiteral("bad.kzp"), "--\r\nTABLE m14_authuser\r\n--\r\nm14_code,m14_name\r\n'P'\r\nend\r\n", QString());
    const QString notZip = writeFile(dir.filePath(QStringLiteral("text.kzp")), "TABLE m14_authuser\r\n");
    struct Case {
        const char* name;
        QString file;
        QStringList codes;
        QString message, table;  // of the E/00001 box
    } cases[] = {
        {"not a ZIP archive",
         notZip,
         {QStringLiteral("I00082"), QStringLiteral("E00001")},
         QStringLiteral("91700"),
         QString()},
        {"no dump names a table",
         noTable,
         {QStringLiteral("I00082"), QStringLiteral("E00001")},
         QStringLiteral("91704"),
         QString()},
        {"the password question left", locked, {QStringLiteral("I00082")}, QString(), QString()},
        {"a row short of its header",
         badRow,
         {QStringLiteral("I00082"), QStringLiteral("E00001"), QStringLiteral("E00011")},
         QStringLiteral("91706"),
         QStringLiteral("m14_authuser")},
    };
    const QString users = scalar(QStringLiteral("select count(*) from m_user")).toString();
    TfBoklaMigrateMain form(*pconMain, workDb());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgRecorder boxes;
        boxes.answer = [](const MsgBoxCall& call) { return call.buttons & mbYes ? mrYes : mrOk; };
        // With no answers the first question is left at once; for the locked archive this ends the
        // run with no box after the confirmation.
        PasswordAnswers passwords({});
        form.edtV5R3FileName->setText(c.file);
        form.btnBOKLAV5R3ConvertClick();
        EXPECT_EQ(codesOf(boxes), c.codes);
        // Box 0 is the confirmation and box 1 the E00001 refusal, whose text is looked up under
        // kind I. The size is tested because a failed comparison above does not stop the case.
        if (!c.message.isEmpty() && boxes.calls.size() > 1)
            EXPECT_EQ(boxes.calls[1].text, cfGetMsg(QStringLiteral("I"), c.message, c.table));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_user")).toString(), users);
}
