#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "admin/Admin.h"
#include "admin/DataBackup.h"
#include "admin/DataRestore.h"
#include "foundation/MsgBox.h"
#include "shell/Navigation.h"
#include "tests/admin/BackupSupport.h"
#include "tests/support/Typing.h"

using namespace bokla;

namespace {

const QString kSmall = QStringLiteral("バックアップが失敗した可能性があります。\n"
                                      "起動中のアプリケーションを終了いただくか、パソコンを再起動してください。");

// The two screens registered for one scope, opened by their navigation codes.
struct Screens {
    Screens() { registerAdminScreens(); }
    ~Screens() {
        for (int c : {601, 602, 603, 604, 605, 606, 507, 508, 506, 509, 608, 705, 706}) cpUnregisterScreen(c);
    }
};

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
    explicit FakePgDump(const QByteArray& body) {
        const QString bin = test::homeDir() + QStringLiteral("fake-pgbin/");
        test::writeFile(bin + QStringLiteral("pg_dump"), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(bin + QStringLiteral("pg_dump"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test::writeIni(QStringLiteral("[Database]\nPgBin=") + bin + QLatin1Char('\n') + archiveKey());
    }
    ~FakePgDump() { test::writeIni(archiveKey()); }
    static QString archiveKey() { return QStringLiteral("[Archive]\nPassword=") + cfGetBackupPasswordStored() + QLatin1Char('\n'); }
};

class BackupScreen : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeIni(QString());
        test::writeIni(FakePgDump::archiveKey());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }
    static QString folder() { return test::homeDir() + QStringLiteral("bk folder"); }
    static QString fixedArchive() { return folder() + QStringLiteral("/bokla_v7r1_bk.kzp7"); }
    Screens screens;
};

}  // namespace

TEST(BackupRules, NamesAndTheSizeLimit) {
    const QDateTime t(QDate(2024, 3, 1), QTime(15, 30, 12));
    EXPECT_EQ(cfBackupArchiveName(false, t), QStringLiteral("BoklaV7R1_20240301153012"));
    EXPECT_EQ(cfBackupArchiveName(true, t), QStringLiteral("bokla_v7r1_bk"));
    struct Case {
        qint64 bytes;
        bool ok;
    } cases[] = {{0, false}, {50000, false}, {50001, true}};
    for (const Case& c : cases) EXPECT_EQ(cfBackupSizeOk(c.bytes), c.ok) << c.bytes;
}

TEST_F(BackupScreen, FixedNameBackupAsksBeforeItReplacesAndIsRemembered) {
    // A library with some years of data: a fresh one packs below the size limit.
    struct Filler {
        Filler() { test::exec(QStringLiteral("create table bk_filler as select md5(g::text) as m from generate_series(1, 6000) g")); }
        ~Filler() { test::exec(QStringLiteral("drop table bk_filler")); }
    } filler;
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
        rec.answer = [&](const MsgBoxCall& call) { return call.code == QLatin1String("00173") ? c.answer : mrOk; };
        auto form = open<TfDataBackup>(705);
        EXPECT_EQ(form->edtFilePath->text(), folder());
        EXPECT_TRUE(form->rdgFileName1->isChecked());
        form->imgBackup->click();
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("I00173"));
        EXPECT_EQ(rec.calls.front().defaultButton, QStringLiteral("mbNo"));
        EXPECT_EQ(test::readFile(fixedArchive()) != first, c.replaced);
        EXPECT_EQ(rec.lastCode(), c.replaced ? QStringLiteral("I00019") : QStringLiteral("I00173"));
    }
    // No work folder and no temporary archive are left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("bokla_v7r1_bk.kzp7")});
}

TEST_F(BackupScreen, AFailedBackupKeepsTheArchiveThatWasThere) {
    const QByteArray old = "the archive of last week";
    struct Case {
        const char* name;
        QByteArray pgDump;
        QString text;
    } cases[] = {
        {"pg_dump fails", "exit 2", QStringLiteral("バックアップファイルが作成できません。")},
        {"a dump too small to be a backup",
         "printf -- '--\\nCREATE TABLE t (a integer);\\n--\\n-- PostgreSQL database dump complete\\n--\\n'", kSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(fixedArchive(), old);
        FakePgDump dump(c.pgDump);
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("backup_init_dir"), folder(), 2);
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
    const QString archive = test::backupOf(test::dbName(), folder(), QStringLiteral("screen"));
    ASSERT_FALSE(archive.isEmpty());
    test::exec(QStringLiteral("insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99998', 'after the backup')"));
    test::MsgRecorder rec;
    auto form = open<TfDataRestore>(706);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->edtFilePath->text().isEmpty());
    form->imgRestore->click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00057"));
    form->edtFilePath->setText(archive);

    // The confirmation dialog, answered as the operator would: keys into the number field.
    enum Act { Cancel, Wrong, Right };
    std::vector<Act> acts;
    QString shownNumbers;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfDataRestore_Check*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || acts.empty()) return;
        const Act a = acts.front();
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
        test::sendChars(d->edtNo, QStringLiteral("x") + (a == Right ? d->lblNo : QString::number(n == 1000 ? 1001 : n - 1)));
        d->btJikkou->click();
    });
    driver.start(10);

    acts = {Cancel};
    form->imgRestore->click();
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00147"));
    acts = {Wrong, Right};
    rec.calls.clear();
    form->imgRestore->click();
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls.front().kind + rec.calls.front().code, QStringLiteral("I00149"));
    // The same number after the wrong one.
    const QStringList numbers = shownNumbers.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers.at(1), numbers.at(2));
    EXPECT_EQ(rec.lastCode(), QStringLiteral("I00019"));
    EXPECT_EQ(rec.calls.back().text, QStringLiteral("リストアが完了しました。"));
    EXPECT_EQ(test::scalar(QStringLiteral("select count(*) from message_mst where msg_cd = '99998'")).toInt(), 0);
}
