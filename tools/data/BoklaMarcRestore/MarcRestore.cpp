/*
 * Replaces a MARC database by building a new one beside it and swapping the names at the end. The
 * package is unpacked into a work folder, its table of contents is filtered to a list of permitted
 * entries, and just those are loaded into the database named with "_restore". The loaded objects
 * and record count are then checked, ownership and rights are settled, and two renames in one
 * transaction put the new database in place. Until that transaction commits, the failure paths
 * drop the new database and leave the old one under its own name. Short-lived connections separate
 * the steps, because a database with open sessions cannot be renamed.
 */
#include "tools/data/BoklaMarcRestore/MarcRestore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/DumpGuard.h"
#include "platform/archive/WorkDir.h"
#include "platform/archive/Zip.h"
#include "shell/ShortPieces.h"
#include "shell/StartUpBackup.h"
#include "shell/StartUpFunc.h"

namespace bokla::marcrestore {

namespace {
// Turns a result code into the text and box kind handed to the caller. Failed leaves the switch
// and reaches the last return, the one outcome with the error flag set; the details of a failure
// go to the log, not into this message.
TRestoreOutcome outcome(TRestoreResult r) {
    switch (r) {
    case TRestoreResult::Done:
        return {r, QStringLiteral("MARC DB リストアが正常終了しました。"), false};
    case TRestoreResult::NoFile:
        return {r, QStringLiteral("読込ファイルが存在しません。"), false};
    case TRestoreResult::NoWorkFolder:
        return {r, QStringLiteral("テンポラリフォルダの作成に失敗しました。"), false};
    case TRestoreResult::NoEntry:
        return {r, QStringLiteral("バックアップファイルが存在しません。"), false};
    case TRestoreResult::NoData:
        return {r, QStringLiteral("リストアデータが存在しません。"), false};
    case TRestoreResult::Failed:
        break;
    }
    return {TRestoreResult::Failed, QStringLiteral("MARC DB リストアが失敗しました。"), true};
}

// 16 << 20 is 16,777,216 bytes. The size is tested after each read, so a listing beyond it is
// abandoned while pg_restore is still running instead of being collected whole in memory.
constexpr qsizetype kMaxTocBytes = 16 << 20;
constexpr int kMaxTocEntries = 100000;

void log(const QString& why) { cpSetSysErrLog2(nullptr, QStringLiteral("BoklaMarcRestore: ") + why); }

// The server's maintenance database, where databases are made, renamed and dropped.
void admin(const std::function<void(db::Query&)>& work) {
    // The connection lasts for one call and starts no transaction, since PostgreSQL refuses CREATE
    // DATABASE and DROP DATABASE inside one. Work that needs a transaction opens its own, as the
    // final renames do. Exceptions pass to the caller.
    db::Connection c;
    c.open(cfDbConnecString(QString(), QStringLiteral("postgres")));
    db::Query q(c);
    work(q);
}

// Used for clearing up, often from a catch block, so a failure here is logged and swallowed and
// cannot replace the result being reported. A database that does not exist counts as success, and
// "force" ends sessions that would otherwise block the drop.
void dropQuietly(const QString& name) {
    try {
        admin([&](db::Query& q) {
            q.execSql(QStringLiteral("drop database if exists ") + db::quoteIdent(name) +
                      QStringLiteral(" with (force)"));
        });
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
    }
}

// The program name is appended with no separator, so the configured folder must end with one, or
// be empty for a search through PATH.
QString pgRestore() { return cfGetPgBinPath() + QStringLiteral("pg_restore"); }

// The dump's table of contents (pg_restore --list, no server); empty when unreadable.
QByteArray tableOfContents(const QString& dump) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Listing an archive needs no server, so the child is not given the database password it would
    // otherwise inherit.
    env.remove(QStringLiteral("PGPASSWORD"));
    p.setProcessEnvironment(env);
    // Runs in the child between fork and exec: the kernel kills pg_restore if this program dies,
    // so a killed restore leaves no listing process behind. Only async-signal-safe calls belong
    // here.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(pgRestore(), {QStringLiteral("--list"), dump});
    if (!p.waitForStarted(30000)) {
        log(QStringLiteral("pg_restore could not be started: ") + p.errorString());
        return QByteArray();
    }
    QByteArray toc;
    // Both conditions are needed: the process may have ended while its last output is still
    // buffered. Each turn waits at most a second and then takes whatever has arrived.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(1000);
        toc += p.readAllStandardOutput();
        if (toc.size() > kMaxTocBytes) {
            p.kill();
            // Waits without limit for the killed child to end, so that the QProcess is not
            // destroyed while it still runs.
            p.waitForFinished(-1);
            log(QStringLiteral("the table of contents is too long"));
            return QByteArray();
        }
    }
    // A listing cut short by a crash or an error could still consist of valid lines, so a bad exit
    // discards everything read so far.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        log(QStringLiteral("pg_restore --list ended with %1: %2")
                .arg(p.exitCode())
                .arg(QString::fromLocal8Bit(p.readAllStandardError()).left(2000)));
        return QByteArray();
    }
    return toc;
}

// A connection to the restored database that resolves no name outside the system catalogue:
// nothing the package brought runs when it is read.
void inRestored(const QString& database, const std::function<void(db::Query&)>& work) {
    db::Connection c;
    c.open(cfDbConnecString(QString(), database));
    db::Query q(c);
    // Work run through here must qualify names outside pg_catalog, as in public.marc. It also
    // makes regclass texts come out with their schema, which the ownership step relies on.
    q.execSql(QStringLiteral("SET search_path = pg_catalog"));
    work(q);
}

// Empty when the restored database holds tables, indexes and sequences only (and what the
// installation's own extension and piece function made), else what else.
QString restoredObjectsRefusal(db::Query& q) {
    // Each branch looks for one kind of object and LIMIT 1 stops at the first hit, as one is
    // enough to refuse. Dependency type 'e' marks members of an extension, which are passed over,
    // and 16384 is the first OID given to user objects, so lower ones are built in. The permitted
    // relation kinds are tables, indexes and sequences, with partitioned tables and indexes; a
    // view v1 in public gives "relation v1".
    q.openSql(QStringLiteral(
        "SELECT 'function ' || p.oid::regprocedure::text FROM pg_proc p"
        " WHERE p.pronamespace NOT IN ('pg_catalog'::regnamespace, 'information_schema'::regnamespace)"
        "   AND NOT (p.pronamespace = 'public'::regnamespace AND p.proname = 'marc_short_grams')"
        "   AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')"
        " UNION ALL SELECT 'operator ' || o.oid::regoperator::text FROM pg_operator o"
        " WHERE o.oprnamespace <> 'pg_catalog'::regnamespace"
        "   AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_operator'::regclass AND d.objid = o.oid AND d.deptype = 'e')"
        " UNION ALL SELECT 'cast ' || c.oid FROM pg_cast c WHERE c.oid >= 16384"
        "   AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_cast'::regclass AND d.objid = c.oid AND d.deptype = 'e')"
        " UNION ALL SELECT 'trigger ' || t.tgname FROM pg_trigger t WHERE NOT t.tgisinternal"
        " UNION ALL SELECT 'rule ' || r.rulename FROM pg_rewrite r WHERE r.ev_class >= 16384"
        " UNION ALL SELECT 'policy ' || p.polname FROM pg_policy p"
        " UNION ALL SELECT 'relation ' || c.relname FROM pg_class c"
        " WHERE c.relnamespace = 'public'::regnamespace AND (c.relkind NOT IN ('r', 'i', 'S', 'p', 'I') OR c.relrowsecurity)"
        " UNION ALL SELECT 'schema ' || n.nspname FROM pg_namespace n"
        " WHERE n.nspname NOT IN ('public', 'pg_catalog', 'information_schema', 'pg_toast') AND n.nspname NOT LIKE 'pg\\_temp\\_%'"
        "   AND n.nspname NOT LIKE 'pg\\_toast\\_temp\\_%'"
        " LIMIT 1"));
    const QString what = q.eof() ? QString() : q.value(0).toString();
    q.close();
    return what.isEmpty() ? QString() : QStringLiteral("the package brought a ") + what;
}

qlonglong marcCount(db::Query& q) {
    // The schema is spelled out for the function and the table, so the count does not depend on
    // the connection's search path. count(tg001) skips nulls: rows without a tg001 do not count as
    // records. A missing table throws, which the caller treats as no data.
    q.openSql(QStringLiteral("SELECT pg_catalog.count(tg001) AS marccnt FROM public.marc"));
    const qlonglong n = q.value(0).toLongLong();
    q.close();
    return n;
}
}  // namespace

QString cfMarcPackagePasswordStored() {
    return cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MarcPackagePassword"), QString(), 1);
}

QString cfMarcWorkFolder() { return GetPath() + QStringLiteral("marctemp"); }

QString cfRestoreDatabaseName(const QString& database) { return database + QStringLiteral("_restore"); }

// Must run when no restore is under way, since it deletes the folder a running one works in. The
// program calls it after taking its single-instance mutex. A folder that is not there is no error.
void cpRemoveMarcLeftovers() { QDir(cfMarcWorkFolder()).removeRecursively(); }

// Checks line by line and stops at the first refusal. Entries accepted before that stay in
// useList, so the list may be used only when the returned text is empty. A line such as "215; 1259
// 16390 TABLE public marc owner" is split by the pattern into three numbers and "TABLE public marc
// owner", on which the tests below work.
QString cfMarcTocRefusal(const QByteArray& toc, QByteArray* useList) {
    if (useList) useList->clear();
    // The kinds of entry a MARC database has, as pg_dump names them; the longer names first.
    static const char* const kinds[] = {"TABLE DATA", "TABLE",         "SEQUENCE OWNED BY", "SEQUENCE SET", "SEQUENCE",
                                        "INDEX",      "FK CONSTRAINT", "CONSTRAINT",        "DEFAULT"};
    // What the installation makes itself (the trigram extension, the piece function) and what
    // every pg_dump writes of the public schema: passed over, never loaded from the package.
    static const char* const ownMade[] = {
        "EXTENSION - pg_trgm ",     "COMMENT - EXTENSION pg_trgm ", "FUNCTION public marc_short_grams(text) ",
        "EXTENSION - plpgsql ",     "COMMENT - EXTENSION plpgsql ", "SCHEMA - public ",
        "COMMENT - SCHEMA public ", "ACL - SCHEMA public "};
    static const QRegularExpression entry(QStringLiteral("^([0-9]+); ([0-9]+) ([0-9]+) (.*)$"));
    int tables = 0, entries = 0;
    // Blank lines and lines starting with a semicolon, the listing's header, are skipped. Any
    // other line must match the pattern, so an entry in an unexpected form refuses the package
    // instead of being dropped unnoticed.
    for (const QByteArray& raw : toc.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty() || line.startsWith(';')) continue;
        const QRegularExpressionMatch m = entry.match(QString::fromUtf8(line));
        if (!m.hasMatch()) return QStringLiteral("not a table of contents line: ") + QString::fromUtf8(line.left(200));
        // Counted before the installation's own entries are skipped, so they count too: entry
        // 100,000 passes and the next one is refused.
        if (++entries > kMaxTocEntries) return QStringLiteral("too many entries");
        // The patterns end in a space so that "SCHEMA - public " does not match a schema called
        // public2. The added space lets a name at the very end of the line match as well.
        const QByteArray rest = m.captured(4).toUtf8() + ' ';
        bool own = false;
        for (const char* o : ownMade)
            if (rest.startsWith(o)) own = true;
        if (own) continue;
        const char* kind = nullptr;
        // The first match wins, hence the order of the array. With "TABLE" tried before "TABLE
        // DATA", the entry "TABLE DATA public marc" would be taken as a table in a schema called
        // DATA and refused below.
        for (const char* k : kinds)
            if (rest.startsWith(QByteArray(k) + ' ')) {
                kind = k;
                break;
            }
        if (!kind)
            return QStringLiteral("a kind of object the MARC database has not: ") + QString::fromUtf8(rest.left(200));
        if (!rest.mid(qstrlen(kind) + 1).startsWith("public "))
            return QStringLiteral("an object outside the schema public: ") + QString::fromUtf8(rest.left(200));
        // Counts table definitions, not "TABLE DATA" entries, so a listing with rows but no table
        // is refused at the end.
        if (qstrcmp(kind, "TABLE") == 0) ++tables;
        // The line is kept as pg_restore printed it, apart from a carriage return, and in the same
        // order, because --use-list reads this format back and restores in the order given.
        if (useList) *useList += line + '\n';
    }
    return tables > 0 ? QString() : QStringLiteral("the package has no table");
}

TRestoreOutcome cfRestoreMarcPackage(const QString& package, const QString& database,
                                     const std::function<void(const QString&)>& progress) {
    // The callback is optional, and calling an empty std::function would throw.
    auto step = [&](const QString& text) {
        if (progress) progress(text);
    };
    if (package.isEmpty() || !QFileInfo(package).isFile()) return outcome(TRestoreResult::NoFile);
    const QString work = cfMarcWorkFolder();
    // mkpath also succeeds on a folder that already exists, so the old one is removed first to
    // start without files of an earlier run. The permissions then limit the folder to its owner.
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work) || !QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return outcome(TRestoreResult::NoWorkFolder);
    // Removes the unpacked dump on each way out of the function, early returns and exceptions
    // included.
    struct TCleanUp {
        QString folder;
        ~TCleanUp() { QDir(folder).removeRecursively(); }
    } cleanUp{work};

    step(QStringLiteral("MARC DB ファイル展開中"));
    // The package's one entry, named as the package without its extension, and encrypted
    // with the installation's package password: a package anyone could make is no package.
    const QString name = QFileInfo(package).completeBaseName();
    QStringList names;
    // Only the first entry is compared, as it is the one unpacked later. Folder parts with either
    // kind of slash are stripped first, so "data\marc" counts as "marc"; the comparison is
    // case-sensitive.
    if (archive::zipEntryNames(package, names) != archive::ZipStatus::Ok || names.isEmpty() ||
        names.first().section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1) != name) {
        log(QStringLiteral("no entry ") + name + QStringLiteral(" in ") + package);
        return outcome(TRestoreResult::NoEntry);
    }
    // A fixed name, so the entry name from the package is not used as a path on disk.
    const QString dump = work + QLatin1Char('/') + QStringLiteral("marc.dump");
    {
        QFile out(dump);
        // The file is created before it is opened, since open() on a missing file would create it
        // with the process's default permissions.
        if (!archive::createOwnerOnlyFile(dump) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return outcome(TRestoreResult::NoWorkFolder);
        bool written = true;
        const archive::ZipStatus s = archive::zipStreamFirstEntry(
            package, cfDecodeString(cfMarcPackagePasswordStored()),
            [&](const char* d, qsizetype n) { return written = out.write(d, n) == n; }, true);
        out.close();
        if (s != archive::ZipStatus::Ok || !written) {
            log(QStringLiteral("package not unpacked: ") + archive::zipStatusText(s));
            // A wrong password gets the same message as a missing entry: to the user, neither file
            // is a backup of this installation. Other unpacking errors and short writes are
            // reported as failures.
            return outcome(s == archive::ZipStatus::WrongPassword ? TRestoreResult::NoEntry : TRestoreResult::Failed);
        }
    }
    // Only tables, their rows, indexes and sequences: nothing that would run later in the
    // MARC searches (a function, an operator, a cast, a trigger, a rule) or reach a role.
    QByteArray useList;
    // The contents are judged before anything is created on the server, so a refused package needs
    // no database clean-up.
    const QByteArray toc = tableOfContents(dump);
    if (toc.isEmpty()) return outcome(TRestoreResult::Failed);
    const QString tocWhy = cfMarcTocRefusal(toc, &useList);
    if (!tocWhy.isEmpty()) {
        log(tocWhy);
        return outcome(TRestoreResult::Failed);
    }
    // Holds the accepted entries for --use-list, so pg_restore passes over what the check skipped,
    // such as the extension and the public schema.
    const QString listFile = work + QStringLiteral("/marc.list");
    {
        QFile f(listFile);
        if (!archive::createOwnerOnlyFile(listFile) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(useList) != useList.size())
            return outcome(TRestoreResult::NoWorkFolder);
    }

    const QString fresh = cfRestoreDatabaseName(database);
    // For a database "marc" the names are "marc_restore" while loading and "marc_old" for the one
    // set aside during the swap.
    const QString old = database + QStringLiteral("_old");
    QString owner, loadRole;
    try {
        step(QStringLiteral("実行中"));
        // Left by a restore that was killed: neither is the MARC database.
        dropQuietly(fresh);
        dropQuietly(old);
        admin([&](db::Query& q) {
            q.openSql(
                QStringLiteral("select rolsuper, session_user as who from pg_roles where rolname = session_user"));
            // A superuser's load would reach every role of the cluster.
            if (q.eof() || q.value(0).toBool()) throw std::runtime_error("the restore would run as a superuser");
            loadRole = cfRestoreLoadRoleOf(q.value(1).toString());
            q.close();
            // The owner stays empty when the database does not exist yet or this login is not a
            // member of the owning role. The new database then belongs to the login itself, and
            // the ownership changes later are skipped.
            q.setSql(QStringLiteral("select pg_get_userbyid(datdba), pg_has_role(current_user, datdba, 'MEMBER')"
                                    "  from pg_database where datname = :db"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            // The new database belongs to the MARC database's owner, as before, when we may act as it.
            if (!q.eof() && q.value(1).toBool()) owner = q.value(0).toString();
            q.close();
            // Database names cannot be bound as parameters, hence quoteIdent. template0 is
            // required because PostgreSQL refuses a locale that differs from the template's for
            // any other template, and it brings no local additions along.
            q.execSql(QStringLiteral("create database ") + db::quoteIdent(fresh) +
                      (owner.isEmpty() ? QString() : QStringLiteral(" owner ") + db::quoteIdent(owner)) +
                      QStringLiteral(" template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C.UTF-8'"));
        });
        db::Connection c;
        c.open(cfDbConnecString(QString(), fresh));
        const QString why = cfRestorePrepareTarget(c, loadRole);
        if (!why.isEmpty()) throw std::runtime_error(why.toStdString());
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    // The load role owns only what it loads into the new database; the trigram extension and
    // the piece function are the installation's own, made before the package's objects.
    const QByteArray prelude =
        "CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public;\n" + cfShortPiecesFunctionDdl().toUtf8() + ";\n";
    // With --file=- pg_restore writes SQL to its standard output instead of connecting to a
    // server. Owners and privileges recorded in the dump are left out, so both have to be set
    // again after the load.
    const QString loadWhy = cfRestoreLoadSql(
        {pgRestore(), QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("--no-comments"),
         QStringLiteral("--use-list=") + listFile, QStringLiteral("--file=-"), dump},
        prelude, fresh, loadRole, archive::DumpObjects::TablesOnly);
    if (!loadWhy.isEmpty()) {
        log(loadWhy);
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    // The dump is no longer needed once loaded, and this frees its disk space before the remaining
    // steps. The clean-up object later finds no folder, which is harmless.
    QDir(work).removeRecursively();
    try {
        bool noData = false;
        QList<QPair<QString, QString>> grants;  // privilege, grantee
        // The rights the old records gave (the schools' on a centre) go to the new ones.
        try {
            // On a first restore there is no old database, so this fails, is logged and leaves the
            // grants empty without stopping the restore. Grantee 0 is PUBLIC, a keyword that must
            // not be quoted, and the owner is left out because ownership brings its own rights.
            inRestored(database, [&](db::Query& q) {
                q.openSql(QStringLiteral(
                    "SELECT a.privilege_type, CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END"
                    "  FROM pg_class c, aclexplode(c.relacl) a"
                    " WHERE c.oid = to_regclass('public.marc') AND a.grantee <> c.relowner"));
                for (; !q.eof(); q.next()) grants.append({q.value(0).toString(), q.value(1).toString()});
                q.close();
            });
        } catch (const std::exception& e) {
            log(QStringLiteral("the old records' rights are not read: ") + QString::fromUtf8(e.what()));
        }
        {
            // What the package brought is read as the load role, never as the program's.
            std::unique_ptr<db::Connection> loaded;
            cpConnectLoadedDataBase(fresh, loaded);
            if (!loaded) throw std::runtime_error("the restored database cannot be read as the load role");
            // Closes the connection at the end of the block, also when a check throws. The swap
            // terminates sessions on the old database only, so one left on the new database would
            // block its rename.
            struct TClose {
                std::unique_ptr<db::Connection>& c;
                ~TClose() { cpDisConnectDataBase(c); }
            } close{loaded};
            db::Query q(*loaded);
            const QString why = restoredObjectsRefusal(q);
            if (!why.isEmpty()) throw std::runtime_error(why.toStdString());
            // No records, or no table of them.
            try {
                // Any failure of the count is logged and treated like an empty table: the new
                // database is dropped and the user is told there is no data.
                noData = marcCount(q) <= 0;
            } catch (const std::exception& e) {
                log(QString::fromUtf8(e.what()));
                noData = true;
            }
        }
        if (!noData)
            inRestored(fresh, [&](db::Query& q) {
                // The tables go to the database's owner, as the installation made them, and the
                // load role keeps nothing of the MARC database.
                db::Transaction t(q.connection());
                const QString to = owner.isEmpty() ? QString() : db::quoteIdent(owner);
                // Builds texts such as "TABLE public.marc" that fit straight after ALTER.
                // Sequences tied to a table column are left out, because they follow their table's
                // owner and PostgreSQL rejects changing theirs separately.
                q.openSql(QStringLiteral(
                    "SELECT format('%s %s', CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, c.oid::regclass::text)"
                    "  FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p', 'S')"
                    "   AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid"
                    "                   AND d.deptype IN ('a', 'i') AND d.refclassid = 'pg_class'::regclass)"));
                // The names are collected first because the same query object then runs the ALTER
                // and GRANT statements.
                QStringList objects;
                for (; !q.eof(); q.next()) objects << q.value(0).toString();
                q.close();
                for (const QString& o : objects) {
                    if (!to.isEmpty()) q.execSql(QStringLiteral("ALTER ") + o + QStringLiteral(" OWNER TO ") + to);
                    // mid(6) cuts "TABLE " and leaves "public.marc". The rights found on the old
                    // marc table are given on each listed table, while sequences get none.
                    if (o.startsWith(QLatin1String("TABLE ")))
                        for (const auto& g : grants)
                            q.execSql(QStringLiteral("GRANT ") + g.first + QStringLiteral(" ON ") + o.mid(6) +
                                      QStringLiteral(" TO ") + g.second);
                }
                if (!to.isEmpty())
                    q.execSql(QStringLiteral("ALTER FUNCTION public.marc_short_grams(text) OWNER TO ") + to);
                const QString role = db::quoteIdent(loadRole);
                // The load is over, so the role loses the right to create objects or connect.
                // Rights belong to the database itself, not its name, so revoking them under the
                // temporary name still holds after the rename.
                q.execSql(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM ") + role);
                q.execSql(QStringLiteral("REVOKE CONNECT, CREATE ON DATABASE ") + db::quoteIdent(fresh) +
                          QStringLiteral(" FROM ") + role);
                t.commit();
            });
        if (noData) {
            dropQuietly(fresh);
            return outcome(TRestoreResult::NoData);
        }
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    step(QStringLiteral("MARC DB クリア中"));
    try {
        // The program's own session would be among those terminated below, so it is closed in
        // order first. It is not reopened here.
        if (pconMarcDb && pconMarcDb->isOpen()) pconMarcDb->close();
        admin([&](db::Query& q) {
            // Sessions still on the old database would keep it from being renamed.
            q.setSql(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity"
                                    " where datname = :db and pid <> pg_backend_pid()"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            q.close();
            q.setSql(QStringLiteral("select 1 from pg_database where datname = :db"));
            q.bind(QStringLiteral("db"), database);
            q.open();
            // On a first restore there is nothing to set aside, and only the second rename runs.
            const bool exists = !q.eof();
            q.close();
            // Both renames commit together: marc to marc_old, then marc_restore to marc. If the
            // second fails, the first is undone and the old database keeps its name.
            db::Transaction t(q.connection());
            if (exists)
                q.execSql(QStringLiteral("alter database ") + db::quoteIdent(database) + QStringLiteral(" rename to ") +
                          db::quoteIdent(old));
            q.execSql(QStringLiteral("alter database ") + db::quoteIdent(fresh) + QStringLiteral(" rename to ") +
                      db::quoteIdent(database));
            t.commit();
        });
    } catch (const std::exception& e) {
        log(QString::fromUtf8(e.what()));
        dropQuietly(fresh);
        return outcome(TRestoreResult::Failed);
    }
    // Runs after the commit, when the new database is already in use under the real name. A failed
    // drop is therefore only logged and the restore still counts as done; the next restore tries
    // the drop again at its start.
    dropQuietly(old);
    return outcome(TRestoreResult::Done);
}

}  // namespace bokla::marcrestore
