/*
 * Sets up and clears away what a test binary runs on: a temporary program folder, a PostgreSQL
 * database copied from a template, and the program's global connections. setUpRun() has to come
 * first, because the other database names are built from gDbName and the helpers work through
 * pconMain and pconMarcDb. Databases are created and dropped over one administrative connection,
 * while loading the schema and superuser SQL are left to scripts/pg-local. Further databases are
 * noted in gExtraDbs, which tearDownRun() works through once the program's connections are gone.
 */
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/Func2.h"

namespace bokla::test {

namespace {
QString gDbName;
std::unique_ptr<QTemporaryDir> gHome;
std::unique_ptr<db::Connection> gMain;
std::unique_ptr<db::Connection> gMarc;
QStringList gExtraDbs;

// Connects to the postgres database, since PostgreSQL refuses to drop or rename the database a
// session is in. It is one connection for the whole process, which the advisory lock in
// makeMarcDatabase() depends on: lock and unlock must come from the same session.
db::Connection& adminConnection() {
    static db::Connection c;
    if (!c.isOpen()) c.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    return c;
}

void adminExec(const QString& sql) {
    db::Query q(adminConnection());
    q.execSql(sql);
}

// The template database holds db/ loaded once per test run; databases are copied from it
// and, like the installation's, owned by the owner role that scripts/pg-local makes.
QString templateName() {
    const QString t = qEnvironmentVariable("BOKLA_TEST_TEMPLATE", QStringLiteral("bokla_test_template"));
    db::Query q(adminConnection());
    q.setSql(QStringLiteral("select 1 from pg_database where datname = :n"));
    q.bind(QStringLiteral("n"), t);
    q.open();
    // A template that exists is used as it stands; its content is not compared with db/.
    if (q.eof()) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(sourceDir() + QStringLiteral("scripts/pg-local"), {QStringLiteral("createdb"), t});
        p.waitForFinished(120000);
        if (p.exitCode() != 0)
            throw std::runtime_error(("cannot create the template database: " + p.readAll()).toStdString());
    }
    return t;
}
}  // namespace

QString sourceDir() {
    QString s = qEnvironmentVariable("BOKLA_SOURCE_DIR");
    if (s.isEmpty()) s = QStringLiteral(BOKLA_SOURCE_DIR_FALLBACK);
    // Callers append relative paths directly, so the result must end in a slash.
    if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    return s;
}

QString dbName() { return gDbName; }
QString homeDir() { return GetPath(); }

void superExec(const QString& sql) {
    QProcess p;
    p.start(sourceDir() + QStringLiteral("scripts/pg-local"),
            {QStringLiteral("superpsql"), QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
    p.waitForFinished(60000);
    // The failure is recorded without throwing, so the calling test carries on after it.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << "superuser SQL failed: " << p.readAllStandardError().constData();
}

QString serverPassword() { return cfPasswordFilePassword(QStringLiteral("bokla")); }

// The name goes into the SQL unquoted, so the suffix must leave it a plain lower-case identifier;
// PostgreSQL would fold capitals and the returned name would no longer match.
QString makeDatabase(const QString& suffix) {
    const QString name = gDbName + suffix;
    adminExec(QStringLiteral("drop database if exists ") + name);
    adminExec(QStringLiteral("create database ") + name + QStringLiteral(" owner boklauser template ") +
              templateName());
    gExtraDbs << name;
    return name;
}

namespace {
// The MARC database as the installation makes it (scripts/pg-local createdb), made once for
// each content of its files (their digest is in the name) and copied from then on.
QString marcTemplate() {
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (const char* f : {"db/marc_schema.sql", "db/marc_demo.sql"})
        digest.addData(readFile(sourceDir() + QLatin1String(f)));
    // The first 12 hex digits are enough to tell contents apart: a change in either file gives
    // another name, so a new template is made instead of the old one being copied.
    const QString t = QStringLiteral("marcdb_test_template_") + QString::fromLatin1(digest.result().toHex().left(12));
    db::Query q(adminConnection());
    q.setSql(QStringLiteral("select 1 from pg_database where datname = :n"));
    q.bind(QStringLiteral("n"), t);
    q.open();
    if (!q.eof()) return t;
    // Made under another name and renamed once whole: a run stopped half-way leaves no
    // template that the next run would take for a finished one.
    const QString part = t + QStringLiteral("_part");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sourceDir() + QStringLiteral("scripts/pg-local"),
            {QStringLiteral("createdb"), part, QStringLiteral("--force")});
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("cannot create the MARC database: " + p.readAll()).toStdString());
    adminExec(QStringLiteral("alter database ") + part + QStringLiteral(" rename to ") + t);
    return t;
}
}  // namespace

QString makeMarcDatabase() {
    const QString name = QStringLiteral("marcdb_") + gDbName;
    // Test binaries running at once make the template one at a time.
    adminExec(QStringLiteral("select pg_advisory_lock(hashtext('bokla marc test template'))"));
    try {
        const QString t = marcTemplate();
        adminExec(QStringLiteral("drop database if exists ") + name);
        adminExec(QStringLiteral("create database ") + name + QStringLiteral(" owner boklauser template ") + t);
    } catch (...) {
        // The lock belongs to the session, not to a transaction, so an error does not release it;
        // without this, other test binaries would wait until this process ended.
        adminExec(QStringLiteral("select pg_advisory_unlock(hashtext('bokla marc test template'))"));
        throw;
    }
    adminExec(QStringLiteral("select pg_advisory_unlock(hashtext('bokla marc test template'))"));
    gExtraDbs << name;
    return name;
}

// The flag is set only after everything succeeded, so a call that threw can be repeated;
// makeMarcDatabase() drops any leftover of the same name first.
void useMarcDatabase() {
    static bool done = false;
    if (done) return;
    const QString name = makeMarcDatabase();
    pconMarcDb->close();
    pconMarcDb->setConnectionString(cfDbConnecString(QString(), name));
    done = true;
}

void dropDatabase(const QString& name) {
    // The force option ends sessions still connected to the database, which would otherwise make
    // the drop fail.
    adminExec(QStringLiteral("drop database if exists ") + name + QStringLiteral(" with (force)"));
    gExtraDbs.removeAll(name);
}

void exec(const QString& sql) {
    db::Query q(*pconMain);
    q.execSql(sql);
}

QVariant scalar(const QString& sql) { return cfGetSqlValue(QString(), sql); }

QString writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeIni(const QString& text) { writeFile(GetPath() + QStringLiteral("BOKLALogin.ini"), text.toUtf8()); }

MsgRecorder::MsgRecorder() {
    // The call is recorded before answer runs, so answer already finds it as the last entry of
    // calls. With no answer set, a box offering Yes gets Yes and any other gets OK.
    setMsgBoxHook([this](const MsgBoxCall& c) {
        calls.push_back(c);
        if (answer) return answer(c);
        if (c.buttons & mbYes) return mrYes;
        return mrOk;
    });
}

// The hook holds a pointer to this recorder and must go with it. It is cleared, not put back to an
// earlier one, so use one recorder at a time.
MsgRecorder::~MsgRecorder() { setMsgBoxHook(nullptr); }

// Called from the test main.
void setUpRun() {
    // A run of this binary started by a test (a worker, a victim killed part-way) makes its
    // folder inside its parent's, so the parent's clean-up removes it too.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
    // The variable is unset in a run started by hand, which then uses the system's temporary
    // folder; further down it is set to this run's own folder for child processes to inherit.
    const QString base = qEnvironmentVariable("BOKLA_TEST_PARENT_HOME", QDir::tempPath());
    gHome = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + exe + QStringLiteral("-XXXXXX"));
    qputenv("BOKLA_HOME", gHome->path().toUtf8());
    qputenv("BOKLA_TEST_PARENT_HOME", gHome->path().toUtf8());
    // The process id keeps binaries running at once apart. With a 7-digit id the name has at most
    // 2 + 30 + 1 + 7 = 40 characters, and 47 with the marcdb_ prefix, within PostgreSQL's limit of
    // 63 bytes.
    gDbName =
        QStringLiteral("t_") + exe.left(30) + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid());
    // Process ids come round again, so a database left by an earlier run may already bear this
    // name.
    adminExec(QStringLiteral("drop database if exists ") + gDbName);
    adminExec(QStringLiteral("create database ") + gDbName + QStringLiteral(" owner boklauser template ") +
              templateName());
    pstrDBNameMain = gDbName;
    gMain = std::make_unique<db::Connection>();
    gMain->open(cfDbConnecString(QString(), gDbName));
    pconMain = gMain.get();
    gMarc = std::make_unique<db::Connection>();
    gMarc->setConnectionString(cfDbConnecStringMarc(QString()));
    pconMarcDb = gMarc.get();
    pstrLibCode = QStringLiteral("001");
}

void tearDownRun() {
    // The caches are closed while the connections still exist, and the global pointers are cleared
    // before the objects they point to are destroyed.
    cpCloseAllCaches();
    pconMain = nullptr;
    pconMarcDb = nullptr;
    gMain.reset();
    gMarc.reset();
    try {
        // Loops over a copy, because dropDatabase() removes each name from gExtraDbs.
        // BOKLA_KEEP_TEST_DB spares only the main database, not these.
        for (const QString& d : QStringList(gExtraDbs)) dropDatabase(d);
        if (qEnvironmentVariableIsEmpty("BOKLA_KEEP_TEST_DB"))
            adminExec(QStringLiteral("drop database if exists ") + gDbName + QStringLiteral(" with (force)"));
    } catch (const std::exception& e) {
        // An error is only printed, so the temporary folder is still removed below.
        std::fprintf(stderr, "test database not dropped: %s\n", e.what());
    }
    gHome.reset();
}

}  // namespace bokla::test
