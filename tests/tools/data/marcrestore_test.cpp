// The MARC database restore from packages made here with pg_dump and a password archive:
// a good package replaces the MARC database; every bad one leaves it as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

#include "foundation/Func2.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"
#include "tests/support/TestDb.h"
#include "tools/data/BoklaMarcRestore/Main.h"
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

using namespace bokla;
using namespace bokla::marcrestore;

namespace {

const QString kPackagePassword = QStringLiteral("pkg-pw-7");

QVariant scalarIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

void execIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.execSql(sql);
}

// Row count and checksum of the MARC records; "none" without a marc table.
QString fingerprint(const QString& database) {
    try {
        return scalarIn(database, QStringLiteral("select count(*) || ':' || md5(coalesce(string_agg(m::text, '|' order by m::text), ''))"
                                                 "  from marc m")).toString();
    } catch (const std::exception&) {
        return QStringLiteral("none");
    }
}

bool databaseExists(const QString& name) {
    return scalarIn(QStringLiteral("postgres"), QStringLiteral("select count(*) from pg_database where datname = '%1'").arg(name)).toInt() == 1;
}

// A database holding a marc table of `rows` records, dumped in pg_restore's format.
QByteArray customDump(int rows, int seq) {
    const QString name = QStringLiteral("mrsrc_%1_%2").arg(::getpid()).arg(seq);
    execIn(QStringLiteral("postgres"), QStringLiteral("create database %1 owner boklauser").arg(name));
    execIn(name, QStringLiteral("create table marc (tg001 varchar(20) primary key, tg245 text);"
                                "insert into marc select 'M' || i, 'タイトル' || i from generate_series(1, %1) i").arg(rows));
    QString host, port;
    cpGetDbServerPort(host, port);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dump"));
    QProcess p;
    p.start(cfGetPgBinPath() + QStringLiteral("pg_dump"),
            {QStringLiteral("--host=") + host, QStringLiteral("--port=") + port,
             QStringLiteral("--username=") + cfDecodeString(pstrDatasourceId), QStringLiteral("--format=custom"),
             QStringLiteral("--file=") + file, name});
    p.waitForFinished(60000);
    test::dropDatabase(name);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return test::readFile(file);
}

// package folder/MARC2024.kdp7 holding one entry.
QString makePackage(const QString& folder, const QString& entry, const QByteArray& bytes, const QString& password) {
    QDir().mkpath(folder);
    const QString source = test::writeFile(folder + QStringLiteral("/entry.bin"), bytes);
    const QString package = folder + QStringLiteral("/MARC2024.kdp7");
    EXPECT_EQ(archive::zipFiles(package, {{entry, source}}, password, archive::ZipCrypt::Aes256), archive::ZipStatus::Ok);
    QFile::remove(source);
    return package;
}

}  // namespace

TEST(MarcRestore, BadPackagesKeepTheMarcDatabaseAndAGoodOneReplacesIt) {
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), cfEncodeString(kPackagePassword), 2);
    const QString target = test::makeMarcDatabase();
    execIn(target, QStringLiteral("create table if not exists marc (tg001 varchar(20)); insert into marc (tg001) values ('OLD1')"));
    const QString before = fingerprint(target);
    ASSERT_NE(before, QStringLiteral("none"));
    const QByteArray good = customDump(3, 1);
    const QByteArray empty = customDump(0, 2);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString package;
        TRestoreResult result;
    };
    const Case cases[] = {
        {"no package file", dir.filePath(QStringLiteral("none/MARC2024.kdp7")), TRestoreResult::NoFile},
        {"entry of another name", makePackage(dir.filePath(QStringLiteral("a")), QStringLiteral("marc2024.dump"), good, kPackagePassword),
         TRestoreResult::NoEntry},
        {"wrong password", makePackage(dir.filePath(QStringLiteral("b")), QStringLiteral("MARC2024"), good, QStringLiteral("other")),
         TRestoreResult::NoEntry},
        {"not a dump", makePackage(dir.filePath(QStringLiteral("c")), QStringLiteral("MARC2024"), "garbage bytes", kPackagePassword),
         TRestoreResult::Failed},
        {"plain SQL", makePackage(dir.filePath(QStringLiteral("d")), QStringLiteral("MARC2024"),
                                  "create table marc (tg001 text);\ninsert into marc values ('X');\n", kPackagePassword),
         TRestoreResult::Failed},
        {"cut off dump", makePackage(dir.filePath(QStringLiteral("e")), QStringLiteral("MARC2024"), good.left(good.size() / 2),
                                     kPackagePassword),
         TRestoreResult::Failed},
        {"no records", makePackage(dir.filePath(QStringLiteral("f")), QStringLiteral("MARC2024"), empty, kPackagePassword),
         TRestoreResult::NoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRestoreOutcome r = cfRestoreMarcPackage(c.package, target);
        EXPECT_EQ(r.result, c.result) << r.message.toStdString();
        EXPECT_EQ(fingerprint(target), before);
        EXPECT_FALSE(databaseExists(cfRestoreDatabaseName(target)));
        EXPECT_FALSE(QFileInfo::exists(cfMarcWorkFolder()));
    }
    const TRestoreOutcome r = cfRestoreMarcPackage(
        makePackage(dir.filePath(QStringLiteral("g")), QStringLiteral("MARC2024"), good, kPackagePassword), target);
    EXPECT_EQ(r.result, TRestoreResult::Done);
    EXPECT_EQ(r.message, QStringLiteral("MARC DB リストアが正常終了しました。"));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select string_agg(tg001, ',' order by tg001) from marc")).toString(),
              QStringLiteral("M1,M2,M3"));
    EXPECT_FALSE(databaseExists(cfRestoreDatabaseName(target)));
    EXPECT_FALSE(databaseExists(target + QStringLiteral("_old")));
    // The records belong to the MARC database's owner, as the installation made them.
    EXPECT_EQ(scalarIn(target, QStringLiteral("select tableowner from pg_tables where tablename = 'marc'")).toString(),
              scalarIn(QStringLiteral("postgres"), QStringLiteral("select pg_get_userbyid(datdba) from pg_database"
                                                                  " where datname = '%1'").arg(target)).toString());
}

TEST(MarcRestore, WindowShowsTheOutcomeAndASecondStartEndsAtOnce) {
    QTemporaryDir install;
    test::writeFile(install.filePath(QStringLiteral("BoklaDesk")), "program");
    const QString entry = test::writeFile(install.filePath(QStringLiteral("install-root")), install.path().toUtf8());
    qputenv("BOKLA_INSTALL_ENTRY", entry.toUtf8());
    const QString target = test::makeMarcDatabase();
    const QString before = fingerprint(target);
    QTemporaryDir dir;
    const QString package = makePackage(dir.path(), QStringLiteral("marc2024.dump"), "x", kPackagePassword);
    TfMain::gDatabase = target;
    TfMain::gPickFile = [&package](QWidget*) { return package; };
    {
        test::MsgRecorder boxes;
        TfMain form;
        EXPECT_TRUE(form.FormShowChecks());
        form.btFilePath->click();
        EXPECT_EQ(form.edtFilePath->text(), package);
        form.btRestore->click();
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, QStringLiteral("バックアップファイルが存在しません。"));
    }
    EXPECT_EQ(fingerprint(target), before);
    {
        qputenv("BOKLA_INSTALL_ENTRY", install.filePath(QStringLiteral("missing")).toUtf8());
        test::MsgRecorder boxes;
        TfMain form;
        EXPECT_FALSE(form.FormShowChecks());
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Bokla V7がインストールされていません。"));
    }
    qunsetenv("BOKLA_INSTALL_ENTRY");
    TfMain::gDatabase.clear();

    ASSERT_TRUE(cfMutexTake(QStringLiteral("boklamarcrestore")));
    QProcess p;
    p.start(qEnvironmentVariable("BOKLA_BIN_DIR") + QStringLiteral("/BoklaMarcRestore"), QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
