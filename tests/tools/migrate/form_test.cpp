// The converter's window: the checks before a run, the confirmation, and a run that stops at
// a dump the archive lacks, leaving the live database as it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Zip.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateMain.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

TEST(MigrateForm, ChecksConfirmationAndAStoppedRun) {
    TfBoklaMigrateMain form(*pconMain, workDb());
    QTemporaryDir dir;
    const QString grade = writeFile(dir.filePath(QStringLiteral("g.dat")),
                                    "--\r\nTABLE m14_authuser\r\n--\r\nm14_code,m14_name\r\n'P','児童'\r\nend\r\n");
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    ASSERT_EQ(archive::zipFiles(kzp, {{QStringLiteral("M14.DAT"), grade}}, QString(), archive::ZipCrypt::None), archive::ZipStatus::Ok);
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
        {"missing file", dir.filePath(QStringLiteral("none.kzp")), false, -1, QString(), mrYes, {QStringLiteral("I00033")}},
        {"adjustment without a width", kzp, true, -1, QStringLiteral("0"), mrYes, {QStringLiteral("I00057")}},
        {"adjustment without a fill character", kzp, true, 1, QStringLiteral(" "), mrYes, {QStringLiteral("I00057")}},
        {"not confirmed", kzp, false, -1, QString(), mrNo, {QStringLiteral("I00082")}},
        {"a dump missing from the archive stops the run", kzp, false, -1, QString(), mrYes,
         {QStringLiteral("I00082"), QStringLiteral("E00001"), QStringLiteral("E00011")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgRecorder boxes;
        boxes.answer = [&](const MsgBoxCall& call) { return call.buttons & mbYes ? c.answer : mrOk; };
        form.edtV5R3FileName->setText(c.file);
        form.cbAccnPlus->setChecked(c.adjust);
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
