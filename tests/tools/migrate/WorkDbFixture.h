#pragma once
// The converter's tests: a work database beside the test database, rebuilt from conv.zip.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <memory>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "tests/support/TestDb.h"
#include "tools/migrate/MigrateRun.h"
#include "tools/migrate/V5Dump.h"
#include "tools/migrate/WorkDb.h"

namespace bokla::test {

// Made once per binary (as the installation makes it) and connected.
inline db::Connection& workDb() {
    static std::unique_ptr<db::Connection> con = [] {
        const QString name = makeDatabase(QStringLiteral("tmp"));
        pstrDBNameTemp = name;
        // As the installation makes its work database (scripts/pg-local createdb ...tmp).
        QProcess p;
        p.start(sourceDir() + QStringLiteral("scripts/pg-local"),
                {QStringLiteral("superpsql"), QStringLiteral("-d"), name, QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                 QStringLiteral("create extension if not exists postgres_fdw"), QStringLiteral("-c"),
                 QStringLiteral("grant usage on foreign data wrapper postgres_fdw to boklauser")});
        p.waitForFinished(60000);
        if (p.exitCode() != 0) ADD_FAILURE() << "postgres_fdw: " << p.readAllStandardError().constData();
        auto c = std::make_unique<db::Connection>();
        c->open(cfDbConnecString(QString(), name));
        return c;
    }();
    return *con;
}

inline void workExec(const QString& sql) {
    db::Query q(workDb());
    q.execSql(sql);
}

inline QVariant workScalar(const QString& sql) {
    db::Query q(workDb());
    q.openSql(sql);
    return q.eof() ? QVariant() : q.value(0);
}

// The converter's log files, newest first, and the newest one's text.
inline QStringList convLogs() {
    return QDir(GetPath() + QStringLiteral("conv_log")).entryList(QDir::Files, QDir::Time);
}
inline QString newestLog() {
    const QStringList l = convLogs();
    return l.isEmpty() ? QString() : QString::fromUtf8(readFile(GetPath() + QStringLiteral("conv_log/") + l.first()));
}
// A live database of its own and the older backup's run into it as the program's page runs
// it; pconMain is on it meanwhile, and the flag file the run leaves goes at the end.
struct LiveConversion {
    db::Connection live;
    db::Connection* saved = pconMain;
    MsgRecorder boxes;
    migrate::TMigrateRun run{live, workDb()};
    explicit LiveConversion(const QString& suffix) {
        live.open(cfDbConnecString(QString(), makeDatabase(suffix)));
        pconMain = &live;
        run.workDbName = pstrDBNameTemp;
        run.convZip = QStringLiteral(BOKLA_CONV_ZIP);
    }
    ~LiveConversion() {
        pconMain = saved;
        QFile::remove(GetPath() + QStringLiteral("versionupexec.txt"));
    }
    // The archive opened, every dump read and the transfer: empty when it converted, else the
    // code and text of the last box.
    QString convert(const QString& kzp) {
        migrate::TV5Archive archive;
        archive.open(kzp, QString());
        if (run.readAll(archive) && run.fTransferData()) return QString();
        return boxes.calls.empty() ? QStringLiteral("failed without a box")
                                   : boxes.lastCode() + u' ' + boxes.calls.back().text;
    }
    QString value(const QString& sql) {
        db::Query q(live);
        q.openSql(sql);
        return q.eof() ? QString() : q.value(0).toString();
    }
};

inline void rebuildWorkDb() { migrate::cpRebuildWorkDb(workDb(), QStringLiteral(BOKLA_CONV_ZIP)); }

}  // namespace bokla::test
