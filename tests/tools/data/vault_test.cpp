#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/Session.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"
#include "shell/SystemCheck.h"
#include "tests/admin/BackupSupport.h"
#include "tests/shell/startup_support.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tools/data/BoklaVault/BackupMain.h"

using namespace bokla;

namespace {
const QString kRefusal = QStringLiteral("センターサーバー機ではこの機能は使えません。");

// The automatic backup of the test database: its stem is the test database, the
// library keeps no returned loans (privacy level 5), the archive folder starts empty.
class Vault : public ::testing::Test {
protected:
    void SetUp() override {
        mStem = pstrDBNameStem;
        pstrDBNameStem = test::dbName();
        test::writeIni(QString());
        cpLoadDatasourceCredentials();
        test::linkTool(QStringLiteral("BoklaUnpack"));
        mLevel = test::scalar(QStringLiteral("select smallint_3 from m_library_yobi where id = '001'"));
        test::exec(QStringLiteral("update m_library_yobi set smallint_3 = 5 where id = '001'"));
        QDir(folder()).removeRecursively();
        const QString user = rows.addUser();
        mReturned = rows.addLoan({rows.addCopy(), user, false});
        mOpen = rows.addLoan({rows.addCopy(), user, true});
    }
    void TearDown() override {
        test::exec(QStringLiteral("update m_library_yobi set smallint_3 = ") +
                   (mLevel.isNull() ? QStringLiteral("null") : mLevel.toString()) +
                   QStringLiteral(" where id = '001'"));
        test::writeIni(QString());
        cpLoadDatasourceCredentials();
        vault::gServerClientKind = mKind;
        pstrDBNameStem = mStem;
        pstrDBNameMain = test::dbName();
        pblnNormalVer = true;
    }
    static QString folder() { return cfGetUserDataPath() + QStringLiteral("AutoBackup/"); }
    static QStringList archives() { return QDir(folder()).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name); }
    bool loanThere(int id) const {
        return test::scalar(QStringLiteral("select count(*) from rental where id = ") + QString::number(id)).toInt() ==
               1;
    }
    test::TestRows rows;
    int mReturned = 0, mOpen = 0;
    QVariant mLevel;
    QString mStem;
    std::function<QString()> mKind = vault::gServerClientKind;
};

QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(test::readFile(path), QCryptographicHash::Sha256);
}
}  // namespace

TEST_F(Vault, TheArchiveRestoresRowForRowWithoutThePurgedHistory) {
    ASSERT_EQ(vault::cpAutoBackupRun(), vault::vrDone);
    const QStringList made = archives();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^BoklaV7R1_\\d{14}\\.kzp7$")).match(made.first()).hasMatch())
        << made.first().toStdString();
    QString mask;
    cfGetAutoBackupMask(mask);
    EXPECT_TRUE(QDir::match(mask, made.first()));
    EXPECT_FALSE(loanThere(mReturned));  // purged before the dump
    EXPECT_TRUE(loanThere(mOpen));
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("tmpdbdataio")));
    const QString archive = folder() + made.first();
    EXPECT_TRUE(cfBackupArchiveFinished(archive, cfGetBackupPasswordStored()));

    const QString restored = test::makeDatabase(QStringLiteral("_vr"));
    QString error;
    ASSERT_EQ(cfRestoreArchive(archive, restored, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(test::tableSums(restored), test::tableSums(test::dbName()));
    test::dropDatabase(restored);

    // The archive opens with the installation's key only: a wrong key gives no byte.
    for (const QString& key : {cfEncodeLocal(QStringLiteral("wrong")), QString()}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSWORD"));
        env.insert(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"), key.isEmpty() ? cfGetBackupPasswordStored() : key);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack"), {archive});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        if (key.isEmpty()) {
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_TRUE(out.contains("PostgreSQL database dump complete"));
        } else {
            EXPECT_NE(p.exitCode(), 0);
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

TEST_F(Vault, AFailedOrRefusedRunKeepsTheOlderArchives) {
    // A real archive of an earlier day, and one that a failed run of an earlier day left.
    ASSERT_EQ(vault::cpAutoBackupRun(), vault::vrDone);
    const QString older = folder() + QStringLiteral("BoklaV7R1_20261201031500.kzp7");
    ASSERT_TRUE(QFile::rename(folder() + archives().first(), older));
    const QString broken = test::writeFile(folder() + QStringLiteral("BoklaV7R1_20261202031500.kzp7"), "not whole");
    const QByteArray olderSum = digest(older), brokenSum = digest(broken);
    const QString fakeBin = test::homeDir() + QStringLiteral("failing-bin/");
    test::writeFile(fakeBin + QStringLiteral("pg_dump"), "#!/bin/sh\necho 'COPY t FROM stdin;'\nexit 1\n");
    QFile::setPermissions(fakeBin + QStringLiteral("pg_dump"), QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        const char* name;
        QString ini;
        vault::TVaultResult result;
        bool purged;
        QStringList messages;
    } cases[] = {
        {"wrong database password",
         QStringLiteral("[Database]\nPassword=") + cfEncodeLocal(QStringLiteral("wrong")) + "\n",
         vault::vrFailed,
         false,
         {}},
        {"the dump fails half-way", QStringLiteral("[Database]\nPgBin=") + fakeBin + "\n", vault::vrFailed, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a returned loan that a purge would remove.
        const int returned = rows.addLoan({rows.addCopy(), rows.addUser(), false});
        test::writeIni(c.ini);
        test::MsgRecorder rec;
        EXPECT_EQ(vault::cpAutoBackupRun(), c.result);
        EXPECT_EQ(test::texts(rec.calls), c.messages);
        EXPECT_EQ(archives(), (QStringList{QFileInfo(older).fileName(), QFileInfo(broken).fileName()}));
        EXPECT_EQ(digest(older), olderSum);
        EXPECT_EQ(digest(broken), brokenSum);
        EXPECT_EQ(loanThere(returned), !c.purged);
        EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("tmpdbdataio")));
        test::writeIni(QString());
        cpLoadDatasourceCredentials();
        pblnNormalVer = true;
    }
    // The program itself, started while another backup holds its name: it ends at once.
    const int returned = rows.addLoan({rows.addCopy(), rows.addUser(), false});
    test::OtherHolder other(QStringLiteral("BoklaBk"));
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaVault"), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), int(vault::vrBusy));
    EXPECT_EQ(archives().size(), 2);
    EXPECT_TRUE(loanThere(returned));
}

namespace {
// A centre installation: the marker database, school "12" with its own database, and the
// school settings archive of this computer.
class CentreVault : public Vault {
protected:
    void SetUp() override {
        Vault::SetUp();
        mMarker = test::makeDatabase(QStringLiteral("999"));
        mSchool = test::makeDatabase(QStringLiteral("12"));
        test::exec(QStringLiteral("delete from m_school"));
        test::exec(QStringLiteral("insert into m_school (id, pwd) values ('12', 'pw')"));
        QTemporaryDir dir;
        const QString ini =
            test::writeFile(dir.filePath(QStringLiteral("BOKLADB.ini")), "[DataBase]\nschool_id=12\nschool_pwd=pw\n");
        archive::zipFiles(GetPath() + QStringLiteral("dbname.zip"), {{QStringLiteral("BOKLADB.ini"), ini}},
                          cfDecodeLocal(cfGetDbNameZipPassword(false)), archive::ZipCrypt::Traditional);
    }
    void TearDown() override {
        QFile::remove(GetPath() + QStringLiteral("dbname.zip"));
        test::exec(QStringLiteral("delete from m_school"));
        test::dropDatabase(mMarker);
        test::dropDatabase(mSchool);
        Vault::TearDown();
    }
    QString mMarker, mSchool;
};
}  // namespace

TEST_F(CentreVault, TheDatabaseHostRefusesAClientBacksUpItsSchool) {
    struct Case {
        const char* name;
        QString kind;
        vault::TVaultResult result;
        QStringList messages;
        int archives;
    } cases[] = {
        {"the database host", QStringLiteral("1"), vault::vrRefused, {kRefusal}, 0},
        {"a client computer", QStringLiteral("2"), vault::vrDone, {}, 1},
        {"the lookup failed", QString(), vault::vrDone, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        vault::gServerClientKind = [&] { return c.kind; };
        test::MsgRecorder rec;
        EXPECT_EQ(vault::cpAutoBackupRun(), c.result);
        EXPECT_EQ(test::texts(rec.calls), c.messages);
        EXPECT_EQ(archives().size(), c.archives);
        // The school's database is the one backed up; the stem's history is left alone.
        EXPECT_TRUE(loanThere(mReturned));
        pblnNormalVer = true;
    }
    const QString restored = test::makeDatabase(QStringLiteral("_cr"));
    QString error;
    ASSERT_EQ(cfRestoreArchive(folder() + archives().last(), restored, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(test::tableSums(restored), test::tableSums(mSchool));
    test::dropDatabase(restored);
}

// Started by cron or an autostart entry there is no display: the tools run on a core
// application, end in order and leave their reason in the error log (here: no database).
TEST_F(Vault, ToolsStartedWithoutADisplayRunAndEndInOrder) {
    for (const char* tool : {"BoklaVault", "OpalixDbSync", "BoklaRefresh"}) {
        SCOPED_TRACE(tool);
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(v));
        env.insert(QStringLiteral("BOKLA_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(tool), QStringList());
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
    }
}
