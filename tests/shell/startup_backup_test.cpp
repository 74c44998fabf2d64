#include <gtest/gtest.h>

#include <QProcess>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/Func.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"
#include "tests/shell/startup_support.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// Rows of the tables a restore must bring back, as one comparable text.
QString fingerprint(const QString& database) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(QStringLiteral(
        "select (select count(*) || ':' || md5(string_agg(t::text, '|' order by t::text)) from message_mst t) || '/' || "
        "(select count(*) || ':' || coalesce(md5(string_agg(v::text, '|' order by v::text)), '') from verup_log v)"));
    return q.str(q.fieldNames().first());
}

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

// An archive of the backup form holding the given dump text.
QString makeArchive(const QString& path, const QByteArray& dump, const QString& password) {
    QTemporaryDir tmp;
    const QString f = tmp.filePath(QStringLiteral("dump"));
    QFile out(f);
    out.open(QIODevice::WriteOnly);
    out.write(dump);
    out.close();
    archive::zipFiles(path, {{QStringLiteral("dump"), f}}, password, archive::ZipCrypt::Aes256);
    return path;
}

const QByteArray kTrailer = "\n--\n-- PostgreSQL database dump complete\n--\n";

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeIni(QString());
        test::linkTool(QStringLiteral("BoklaUnpack"));
    }
};
}  // namespace

TEST_F(Backup, BackupThenRestoreGivesTheSameRows) {
    test::exec(QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values "
                              "('host', '0', '100', E'it''s \\t tab\\nnew line \\\\ back 図書')"));
    // Spaces, quotes and "$" in the folder and the name must reach the programs unchanged.
    const QString folder = test::homeDir() + QStringLiteral("back up 'q' \"d\" $HOME");
    const QString name = QStringLiteral("save $x 'y'");
    const QString archivePath = folder + QLatin1Char('/') + name + QStringLiteral(".kzp7");
    QDir().mkpath(folder);
    {
        QFile old(archivePath);
        old.open(QIODevice::WriteOnly);
        old.write("old");
        old.close();
        QFile::setPermissions(archivePath, QFile::ReadOwner);
    }
    QString error;
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, name, false, nullptr, error), 1) << error.toStdString();
    EXPECT_GT(QFileInfo(archivePath).size(), 3);
    QStringList entries;
    ASSERT_EQ(archive::zipEntryNames(archivePath, entries), archive::ZipStatus::Ok);
    EXPECT_EQ(entries, QStringList{name});

    const QString target = test::makeDatabase(QStringLiteral("_r"));
    execIn(target, QStringLiteral("insert into message_mst (msg_syu, msg_cd, msg_text) values ('Z', '99999', 'stale')"));
    execIn(target, QStringLiteral("create table stale_t (a int)"));
    ASSERT_NE(fingerprint(target), fingerprint(test::dbName()));
    ASSERT_EQ(cfRestoreArchive(archivePath, target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(fingerprint(target), fingerprint(test::dbName()));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where tablename = 'stale_t'")).toInt(), 0);
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("DbRestore.sh")));
    EXPECT_FALSE(QFileInfo::exists(GetPath() + QStringLiteral("DbBackup.sh")));
    test::dropDatabase(target);
}

TEST_F(Backup, PackerRouteGivesTheSameArchive) {
    test::linkTool(QStringLiteral("BoklaPack"));
    const QString folder = test::homeDir() + QStringLiteral("pack $dir");
    QDir().mkpath(folder);
    QString error;
    ASSERT_EQ(cfDataBaseBackup(nullptr, folder, QStringLiteral("p 1"), true, nullptr, error), 1) << error.toStdString();
    const QString target = test::makeDatabase(QStringLiteral("_p"));
    ASSERT_EQ(cfRestoreArchive(folder + QStringLiteral("/p 1.kzp7"), target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(fingerprint(target), fingerprint(test::dbName()));
    test::dropDatabase(target);
    // A dump cut off before its end packs nothing.
    QProcess pack;
    pack.start(GetPath() + QStringLiteral("BoklaPack"), {folder, QStringLiteral("cut")});
    pack.write("--\n-- PostgreSQL database dump\n--\ncreate table x (a int);\n");
    pack.closeWriteChannel();
    ASSERT_TRUE(pack.waitForFinished(30000));
    EXPECT_EQ(pack.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cut.kzp7")));
}

TEST_F(Backup, FailingDumpIsAFailedBackup) {
    // A copy of the data sources whose port answers nothing.
    const QByteArray odbcIni = qgetenv("ODBCINI");
    QFile in(QString::fromLocal8Bit(odbcIni));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1"));
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("odbc.ini")));
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    out.close();
    qputenv("ODBCINI", out.fileName().toLocal8Bit());
    QString error;
    const int rc = cfDataBaseBackup(nullptr, dir.path(), QStringLiteral("bad"), false, nullptr, error);
    qputenv("ODBCINI", odbcIni);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, QStringLiteral("バックアップファイルが作成できません。"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad.kzp7"))));
}

TEST_F(Backup, BadArchivesLeaveTheDatabaseAsItWas) {
    const QString target = test::makeDatabase(QStringLiteral("_k"));
    execIn(target, QStringLiteral("insert into verup_log (ip, kino_id, kino, naiyo) values ('keep', '0', '1', 'me')"));
    const QString before = fingerprint(target);
    const QString pw = cfDecodeString(cfGetBackupPasswordStored());
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray dump;
        QString archivePassword;  // of the archive
        QString restorePassword;  // stored form given to the restore; empty: the installation's
    } cases[] = {
        {"wrong password", "CREATE TABLE x (a int);" + kTrailer, pw, cfEncodeString(QStringLiteral("other"))},
        {"empty dump", QByteArray(), pw, QString()},
        {"cut-off dump", "CREATE TABLE x (a int);\n", pw, QString()},
        {"error half-way", "CREATE TABLE x (a int);\nSELECT * FROM no_such_table;\n" + kTrailer, pw, QString()},
    };
    for (const Case& c : cases) {
        const QString arc = makeArchive(dir.filePath(QStringLiteral("a.kzp7")), c.dump, c.archivePassword);
        QString error;
        EXPECT_EQ(cfRestoreArchive(arc, target, c.restorePassword, error), -1) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(fingerprint(target), before) << c.what;
    }
    QString error;
    EXPECT_EQ(cfRestoreArchive(dir.filePath(QStringLiteral("none.kzp7")), target, QString(), error), -1);
    const QString arc = makeArchive(dir.filePath(QStringLiteral("w.kzp7")), "SELECT 1;" + kTrailer, pw);
    cfRestoreArchive(arc, target, cfEncodeString(QStringLiteral("other")), error);
    EXPECT_EQ(error, QStringLiteral("Password Error"));
    test::dropDatabase(target);
}

TEST_F(Backup, OidTablesOfOlderDumpsLoad) {
    const QString target = test::makeDatabase(QStringLiteral("_o"));
    QTemporaryDir dir;
    const QByteArray dump = "CREATE TABLE oids_t (a int)\nWITH (OIDS=TRUE);\nCOPY oids_t (a) FROM stdin;\n1\n\\.\n" + kTrailer;
    const QString arc = makeArchive(dir.filePath(QStringLiteral("o.kzp7")), dump, cfDecodeString(cfGetBackupPasswordStored()));
    QString error;
    ASSERT_EQ(cfRestoreArchive(arc, target, QString(), error), 1) << error.toStdString();
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from oids_t")).toInt(), 1);

    // A plain dump file goes through the same cleaning.
    const QString file = dir.filePath(QStringLiteral("plain dump.sql"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("CREATE TABLE oids_2 (a int) WITH (OIDS=TRUE);\n");
    f.close();
    QString bat;
    ASSERT_TRUE(cfMakeSqlRestoreBat(file, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=1")},
                                    bat));
    QFile script(bat);
    script.open(QIODevice::ReadOnly);
    EXPECT_FALSE(script.readAll().contains("PGPASSWORD="));  // the password is never in the file
    EXPECT_EQ(cfExecDbBatch(bat, target), 0);
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where tablename = 'oids_2'")).toInt(), 1);
    QFile::remove(bat);
    test::dropDatabase(target);
}

TEST_F(Backup, DropAllTables) {
    const QString target = test::makeDatabase(QStringLiteral("_d"));
    EXPECT_TRUE(cfDropAllTables(target));
    EXPECT_EQ(scalarIn(target, QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")).toInt(), 0);
    EXPECT_FALSE(cfDropAllTables(target));  // nothing left to drop
    test::dropDatabase(target);
}

TEST_F(Backup, VersionUpLogRows) {
    cpSetVerUpLog(QStringLiteral("t100"), QStringLiteral("start"));
    cpSetVerUpLog(QStringLiteral("t200"), QStringLiteral("failed "), std::make_unique<std::runtime_error>("boom").get());
    EXPECT_EQ(test::scalar(QStringLiteral("select kino_id || naiyo from verup_log where kino = 't100'")).toString(),
              QStringLiteral("0start"));
    const QString sep(QChar(0x051E));
    EXPECT_EQ(test::scalar(QStringLiteral("select kino_id || naiyo from verup_log where kino = 't200'")).toString(),
              QStringLiteral("1") + sep + sep + QStringLiteral("failed std::runtime_error") + sep + QStringLiteral("boom") + sep + sep);
    EXPECT_EQ(test::scalar(QStringLiteral("select ip from verup_log where kino = 't100'")).toString(), cfGetLocalIP());
}

TEST_F(Backup, ServerAndPortOfTheClientPrograms) {
    struct Case {
        const char* dbServer;
        QString host;
    } cases[] = {{"", cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Servername"))},
                 {"(LocalHost)", QStringLiteral("localhost")},
                 {"srv1", QStringLiteral("srv1")}};
    for (const Case& c : cases) {
        test::writeIni(QStringLiteral("[Login]\ndbServer=") + QString::fromLatin1(c.dbServer) + QLatin1Char('\n'));
        QString host, port;
        cpGetDbServerPort(host, port);
        EXPECT_EQ(host, c.host) << c.dbServer;
        EXPECT_EQ(port, cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("Port")));
    }
    const QByteArray odbcIni = qgetenv("ODBCINI");
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("odbc.ini")));
    out.open(QIODevice::WriteOnly);
    out.write("[tosho]\nServername=dbhost\n");
    out.close();
    qputenv("ODBCINI", out.fileName().toLocal8Bit());
    test::writeIni(QString());
    QString host, port;
    cpGetDbServerPort(host, port);
    qputenv("ODBCINI", odbcIni);
    EXPECT_EQ(host, QStringLiteral("dbhost"));
    EXPECT_EQ(port, QStringLiteral("5432"));
}

TEST_F(Backup, AutomaticBackupWarning) {
    const QString stem = pstrDBNameStem;
    pstrDBNameStem = test::dbName();
    const QString folder = cfGetUserDataPath() + QStringLiteral("AutoBackup/");
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString warning = QStringLiteral("※自動バックアップが失敗した可能性があります。");
    struct Case {
        const char* backupKey;
        QString day;
        int size;  // -1: no file
        QString expected;
    } cases[] = {
        {"ON", today, 50000, warning},     {"on", today, 100, warning},       {"ON", today, 50001, QString()},
        {"ON", today, -1, QString()},      {"OFF", today, 100, QString()},    {"ON", yesterday, 100, QString()},
    };
    for (const Case& c : cases) {
        QDir(folder).removeRecursively();
        test::writeIni(QStringLiteral("[Luncher]\nBackup=") + QString::fromLatin1(c.backupKey) + QLatin1Char('\n'));
        if (c.size >= 0) {
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("BoklaV7R1_") + c.day + QStringLiteral("031500.kzp7"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(c.size, 'x'));
        }
        EXPECT_EQ(cfGetAutoBackupWarning(), c.expected) << c.backupKey << " " << c.size;
    }
    test::writeIni(QStringLiteral("[Luncher]\nBackup=ON\n"));
    QFile f(folder + QStringLiteral("BoklaV7R1_") + today + QStringLiteral("031500.kzp7"));
    f.open(QIODevice::WriteOnly);
    f.write("small");
    f.close();
    {
        // No warning while the backup tool runs.
        test::OtherHolder vault(QStringLiteral("BoklaBk"));
        EXPECT_EQ(cfGetAutoBackupWarning(), QString());
    }
    EXPECT_EQ(cfGetAutoBackupWarning(), warning);
    pstrDBNameStem = stem;
}
