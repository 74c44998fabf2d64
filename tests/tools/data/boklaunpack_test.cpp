#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/Func.h"
#include "platform/archive/Zip.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
struct UnpackRun {
    int code = -1;
    QByteArray out;
};

UnpackRun unpack(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/BoklaUnpack"), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

QProcessEnvironment envWith(const QString& pgPassword, const QString& archivePassword = QString()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("PGPASSWORD"));
    e.remove(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"));
    if (!pgPassword.isNull()) e.insert(QStringLiteral("PGPASSWORD"), pgPassword);
    if (!archivePassword.isEmpty()) e.insert(QStringLiteral("BOKLA_ARCHIVE_PASSWORD"), archivePassword);
    return e;
}

QString archiveOf(QTemporaryDir& dir, const QByteArray& dump, const QString& password, const QString& name = QStringLiteral("b a'ck $up.kzp7")) {
    const QString f = dir.filePath(QStringLiteral("dump"));
    QFile out(f);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(dump);
    out.close();
    const QString arc = dir.filePath(name);
    archive::zipFiles(arc, {{QStringLiteral("dump"), f}}, password, archive::ZipCrypt::Aes256);
    return arc;
}
}  // namespace

TEST(BoklaUnpack, WritesTheDumpOnlyForTheRightPasswords) {
    cpLoadDatasourceCredentials();
    const QString dbPassword = cfDecodeString(pstrDatasourcePass);
    const QString backupPassword = cfDecodeString(archive::backupPasswordStored());
    QTemporaryDir dir;
    const QString arc = archiveOf(dir, "\xEF\xBB\xBF" "a\r\nb\rc\n図書", backupPassword);
    const QString other = archiveOf(dir, "x\n", QStringLiteral("own pw"), QStringLiteral("other.bzp7"));
    const QByteArray dump = "a\nb\nc\n図書\n";
    struct Case {
        const char* what;
        QStringList args;
        QProcessEnvironment env;
        int code;
        QByteArray out;
    } cases[] = {
        {"good", {arc}, envWith(dbPassword), 0, dump},
        {"no PGPASSWORD", {arc}, envWith(QString()), 1, {}},
        {"other PGPASSWORD", {arc}, envWith(dbPassword + QStringLiteral("x")), 1, {}},
        {"no arguments", {}, envWith(dbPassword), 1, {}},
        {"empty path", {QString()}, envWith(dbPassword), 1, {}},
        {"not an archive", {dir.filePath(QStringLiteral("dump"))}, envWith(dbPassword), 1, {}},
        {"wrong archive password", {arc}, envWith(dbPassword, cfEncodeString(QStringLiteral("nope"))), 1, {}},
        {"given archive password", {other}, envWith(dbPassword, cfEncodeString(QStringLiteral("own pw"))), 0, "x\n"},
    };
    for (const Case& c : cases) {
        const UnpackRun r = unpack(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

TEST(BoklaUnpack, OidClausesOfOlderDumpsAreDropped) {
    cpLoadDatasourceCredentials();
    QTemporaryDir dir;
    const QString arc = archiveOf(dir, "CREATE TABLE t (a int)\nWITH (OIDS=TRUE);\nCOPY t (a) FROM stdin;\nWITH (OIDS=TRUE);\n\\.\n",
                                  cfDecodeString(archive::backupPasswordStored()));
    const UnpackRun r = unpack({arc}, envWith(cfDecodeString(pstrDatasourcePass)));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QByteArray("CREATE TABLE t (a int)\n;\nCOPY t (a) FROM stdin;\nWITH (OIDS=TRUE);\n\\.\n"));
}
