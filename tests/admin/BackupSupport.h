#pragma once
// Shared pieces of the backup and restore tests: table checksums of a database, archives
// made by hand, and guards for the globals a restore uses.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "admin/RestoreRun.h"
#include "foundation/Scramble.h"
#include "foundation/Func2.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Zip.h"
#include "shell/StartUpFunc.h"
#include "tests/shell/startup_support.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

inline QVariant scalarIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

inline void execIn(const QString& database, const QString& sql) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.execSql(sql);
}

// Every table of schema public with its row count and the checksum of its rows.
inline QMap<QString, QString> tableSums(const QString& database) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    q.openSql(QStringLiteral(
        "select tablename as t, (xpath('/row/c/text()', query_to_xml(format("
        "'select count(*) || '':'' || coalesce(md5(string_agg(x::text, ''|'' order by x::text)), '''') as c "
        "from public.%I x', tablename), false, true, '')))[1]::text as s "
        "from pg_tables where schemaname = 'public' order by tablename"));
    QMap<QString, QString> m;
    for (; !q.eof(); q.next()) m.insert(q.str(QStringLiteral("t")), q.str(QStringLiteral("s")));
    return m;
}

// The whole state a failed restore must leave: the rows, the tables, the sequences.
inline QString liveState(const QString& database) {
    QString s;
    const QMap<QString, QString> sums = tableSums(database);
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        s += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(';');
    return s + scalarIn(database,
                        QStringLiteral("select coalesce(string_agg(sequencename || ':' || coalesce(last_value, 0), ',' "
                                       "order by sequencename), '') from pg_sequences where schemaname = 'public'"))
                   .toString();
}

// An archive of the backup form holding one entry.
inline QString makeArchive(const QString& path, const QString& entry, const QByteArray& dump, const QString& password) {
    QTemporaryDir tmp;
    const QString f = tmp.filePath(QStringLiteral("dump"));
    QFile out(f);
    out.open(QIODevice::WriteOnly);
    out.write(dump);
    out.close();
    QFile::remove(path);
    archive::zipFiles(path, {{entry, f}}, password, archive::ZipCrypt::Aes256);
    return path;
}

inline QString installationKey() { return cfDecodeLocal(cfGetBackupPasswordStored()); }

// The globals of a restore for one scope: the work database's name, the pauses, the hooks.
struct RestoreGlobals {
    QString temp = pstrDBNameTemp;
    int pause = TRestoreRun::pauseMs;
    RestoreGlobals() {
        pstrDBNameTemp = dbName() + QStringLiteral("tmp");
        TRestoreRun::pauseMs = 0;
    }
    ~RestoreGlobals() {
        pstrDBNameTemp = temp;
        TRestoreRun::pauseMs = pause;
        pfIllAfterRestore = nullptr;
        pfRestoreRunWatch = nullptr;
    }
};

// Another database backed up through the program, as a school's other installation would.
inline QString backupOf(const QString& database, const QString& folder, const QString& name) {
    const QString main = pstrDBNameMain;
    pstrDBNameMain = database;
    QString error;
    const int rc = cfDataBaseBackup(nullptr, folder, name, false, nullptr, error);
    pstrDBNameMain = main;
    return rc == 1 ? QDir(folder).filePath(name + QStringLiteral(".kzp7")) : QString();
}

}  // namespace bokla::test
