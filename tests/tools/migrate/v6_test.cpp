// The newer backups' path: the archive restored into the work database, adjusted, copied
// into the live database; an archive that loads nothing changes nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/MigrateRun.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// Gives the first column of the first row as text. No row at all gives a null QString, and an SQL
// null comes out as empty text too, so this helper cannot tell the two apart.
QString liveValue(db::Connection& c, const QString& sql) {
    db::Query q(c);
    q.openSql(sql);
    return q.eof() ? QString() : q.value(0).toString();
}
}  // namespace

TEST(V6Path, BackupRestoredAdjustedAndCopied) {
    workDb();
    // The unpacker the restore pipes into psql, from the program folder.
    QFile::remove(GetPath() + QStringLiteral("BoklaUnpack"));
    // QFile::link does not replace a name that already exists, so whatever an earlier run left
    // there is removed just before. The link lets the program folder offer the unpacker that sits
    // beside the test binary.
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack"),
                GetPath() + QStringLiteral("BoklaUnpack"));
    // The older installation's database and its backup archive.
    const QString source = makeDatabase(QStringLiteral("v6src"));
    {
        // The braces end this connection and its query before the backup of the same database
        // begins.
        db::Connection src;
        src.open(cfDbConnecString(QString(), source));
        db::Query q(src);
        // With the table emptied first, V6USER is the source's single user, which is what the
        // aggregated check at the end relies on.
        q.execSql(QStringLiteral("delete from m_user"));
        q.execSql(QStringLiteral("insert into m_user (lib_id, id, user_name) values ('001', 'V6USER', '旧利用者')"));
        // A tax of 0 is the value the adjustment replaces; it has to arrive in the live database
        // as 500.
        q.execSql(QStringLiteral("update m_library set tax = 0"));
        // An operator of the old version whose password has letters the keypad lacks.
        q.execSql(QStringLiteral(
            "insert into m_authoperate (id, lib_id, passwd, auth_name) values (77, '001', '0112ab', '司書補')"));
    }
    QTemporaryDir dir;
    const QString main = pstrDBNameMain;
    // The backup call takes no database name, so the global name is pointed at the source while it
    // runs. It is put back before the result is asserted, since a failing ASSERT leaves the test
    // at once.
    pstrDBNameMain = source;
    QString why;
    const int made = cfDataBaseBackup(nullptr, dir.path() + u'/', QStringLiteral("old"), false, nullptr, why);
    pstrDBNameMain = main;
    ASSERT_EQ(made, 1) << why.toStdString();
    const QString archivePath = dir.filePath(QStringLiteral("old.kzp7"));

    const QString liveName = makeDatabase(QStringLiteral("v6live"));
    db::Connection live;
    live.open(cfDbConnecString(QString(), liveName));
    // Undoes the test's global changes on every way out, an early return from an ASSERT included.
    // It is declared after `live`, so it is destroyed first and pconMain does not keep pointing at
    // a connection that has gone.
    struct Swap {
        db::Connection* saved = pconMain;
        QString marker = GetPath() + QStringLiteral("versionupexec.txt");
        ~Swap() {
            pconMain = saved;
            QFile::remove(marker);
        }
    } swap;
    pconMain = &live;
    // A marker left from an earlier run would be taken for one written by the refused archive
    // below.
    QFile::remove(swap.marker);

    // An archive whose dump holds no table is refused before anything is touched.
    const QString empty = dir.filePath(QStringLiteral("empty.kzp7"));
    const QString dumpFile = writeFile(dir.filePath(QStringLiteral("dump")),
                                       "SET client_encoding = 'UTF8';\n-- PostgreSQL database dump complete\n");
    // The archive is AES-256 encrypted under the stored backup password, decoded first. Its dump
    // holds one SET statement and a closing comment, so a restore of it creates nothing.
    ASSERT_EQ(archive::zipFiles(empty, {{QStringLiteral("empty"), dumpFile}},
                                cfDecodeLocal(cfGetBackupPasswordStored()), archive::ZipCrypt::Aes256),
              archive::ZipStatus::Ok);
    const QString usersBefore = liveValue(live, QStringLiteral("select count(*) from m_user"));
    {
        // A scope of its own keeps this recorder and this run apart from the successful conversion
        // further down, which starts with fresh ones.
        MsgRecorder boxes;
        TMigrateRun run(live, workDb());
        run.workDbName = pstrDBNameTemp;
        EXPECT_FALSE(run.runV6(empty));
        ASSERT_FALSE(boxes.calls.empty());
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("V6データ変換処理が失敗しました。"));
    }
    EXPECT_EQ(liveValue(live, QStringLiteral("select count(*) from m_user")), usersBefore);
    EXPECT_FALSE(QFile::exists(swap.marker));

    MsgRecorder boxes;
    TMigrateRun run(live, workDb());
    run.workDbName = pstrDBNameTemp;
    // The streamed lambda runs only when the assertion fails. It reads the error log through the
    // saved main connection, because pconMain points at the live database here, and keeps the last
    // 3000 characters, where the newest text would stand.
    ASSERT_TRUE(run.runV6(archivePath)) << [&] {
        cpCloseSysErrLog();
        db::Query q(*swap.saved);
        q.openSql(QStringLiteral("select string_agg(naiyo, ' / ') from syserr_log"));
        return q.value(0).toString().right(3000).toStdString();
    }();
    // A single entry shows that the live table now holds the source's one user and nobody else.
    EXPECT_EQ(liveValue(live, QStringLiteral("select string_agg(id || user_name, ',') from m_user")),
              QStringLiteral("V6USER旧利用者"));
    EXPECT_EQ(liveValue(live, QStringLiteral("select tax from m_library")), QStringLiteral("500"));
    // Listed for the end report: it, and any operator still without a keypad password.
    EXPECT_TRUE(run.untypeablePasswords.contains(QStringLiteral("77　司書補")))
        << run.untypeablePasswords.join(u',').toStdString();
    // The list must be as long as the number of operators whose password is null, or is neither an
    // argon2 hash nor 1 to 11 digits. '0112ab' falls under the last case because of its small
    // letters.
    EXPECT_EQ(QString::number(run.untypeablePasswords.size()),
              liveValue(live, QStringLiteral("select count(*) from m_authoperate where passwd is null"
                                             " or (passwd not like '$argon2%' and passwd !~ '^[0-9]{1,11}$')")));
    // The marker appears with the successful run, while the refused archive above left none.
    EXPECT_TRUE(QFile::exists(swap.marker));
    // A finished run leaves no table behind in the public schema of the work database.
    EXPECT_EQ(workScalar(QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")).toInt(), 0);
}
