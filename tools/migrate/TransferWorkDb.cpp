#include "tools/migrate/TransferWorkDb.h"

#include <QLocale>
#include <QSet>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/ConvLog.h"
#include "tools/migrate/PgCopy.h"

namespace bokla::migrate {

std::function<void(const QString&)> gCopyWaitTextHook;
std::function<void(const QString&)> gCopyStatementHook;

namespace {
struct TColumnDef {
    QString name;
    QString type;      // as declared
    QString sequence;  // of a serial column
};
}  // namespace

TDbLink cfDbLink() {
    TDbLink l;
    cpGetDbServerPort(l.host, l.port);
    l.user = cfDecodeString(pstrDatasourceId);
    l.password = cfDecodeString(pstrDatasourcePass);
    if (l.password.isEmpty()) l.password = cfPasswordFilePassword(l.user);
    l.sslmode = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("SSLmode"));
    l.pqopt = cfGetOdbcDsnValue(QStringLiteral("tosho"), QStringLiteral("pqopt"));
    return l;
}

bool cfIsNotCopied(const QString& table) {
    static const QSet<QString> never{
        QStringLiteral("m_menu"),        QStringLiteral("m_menudiv"),   QStringLiteral("m_nengou"),
        QStringLiteral("m_ndc_mid"),     QStringLiteral("m_ndc_small"), QStringLiteral("message_mst"),
        QStringLiteral("operation_log"), QStringLiteral("syserr_log"),  QStringLiteral("sys_version"),
        QStringLiteral("tenken"),        QStringLiteral("tenken_ob"),   QStringLiteral("verup_log")};
    const QString t = table.toLower();
    return never.contains(t) || t.startsWith(QLatin1String("tmp_"));
}

QString cfQuoteIdent(const QString& name) {
    QString n = name;
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

namespace {
QString pub(const QString& t) { return QStringLiteral("public.") + cfQuoteIdent(t); }

// The failing statement into the failure log, the reason into the error log; -1.
int copyFailed(const QString& statement, const std::exception& e) {
    try {
        fWriteConvLog(statement, {}, QString());
    } catch (const std::exception& logError) {
        cpSetSysErrLog(nullptr, logError);
    }
    cpSetSysErrLog(nullptr, e);
    return -1;
}

// The columns of every table of the public schema, in order, with their declared types and
// (on the live side) sequences; serials and generated columns, which no copy writes, left out
// when asked.
struct TTableColumns {
    QList<TColumnDef> columns;
    QStringList key;  // the primary key's columns in its order
};
QHash<QString, TTableColumns> tableColumns(db::Query& q, bool live) {
    q.openSql(QStringLiteral("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) as typ, %1 as seq,"
                             " coalesce(array_position(i.indkey::int2[], a.attnum), 0) as keypos"
                             " from pg_attribute a join pg_class c on c.oid = a.attrelid"
                             " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
                             " left join pg_index i on i.indrelid = c.oid and i.indisprimary"
                             " where c.relkind in ('r', 'p') and a.attnum > 0 and not a.attisdropped%2"
                             " order by c.relname, a.attnum")
                  .arg(live ? QStringLiteral("pg_get_serial_sequence(c.oid::regclass::text, a.attname)")
                            : QStringLiteral("null"),
                       live ? QStringLiteral(" and a.attgenerated = ''") : QString()));
    QHash<QString, TTableColumns> out;
    QHash<QString, QMap<int, QString>> keys;
    for (; !q.eof(); q.next()) {
        const QString t = q.str(QStringLiteral("relname"));
        TColumnDef c{q.str(QStringLiteral("attname")), q.str(QStringLiteral("typ")), q.str(QStringLiteral("seq"))};
        const int keyPos = q.value(QStringLiteral("keypos")).toInt();
        if (keyPos > 0) keys[t].insert(keyPos, c.name);
        out[t].columns << c;
    }
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) out[it.key()].key = it.value().values();
    return out;
}

}  // namespace

int fTransferWorkDb(db::Connection& work, db::Connection& live, const TDbLink& link, TfWaitMes* wait, int source) {
    db::Query w(work), l(live);
    QString current;
    auto cancelled = [&](const QString& text) {
        if (gCopyWaitTextHook) gCopyWaitTextHook(text);
        return !cfWaitMesProgress(wait, text);
    };
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);  // "#,##0"
    cfWaitMesProgress(wait, QStringLiteral("データベース転送準備中・・・"));
    QStringList serialsToSet;  // "table|column" whose sequences go on after the copied values
    QStringList copied;        // live tables the copy wrote
    // The rows pass from a session on the work database straight into one on the live
    // database, a table per COPY stream; everything the live database gets is one transaction
    // of its session: all of it or nothing.
    try {
        // The copy's sessions see only what the program's connections committed, and the live
        // one would wait forever for the locks an open transaction of theirs holds.
        current = QStringLiteral("the copy's start");
        if (work.inTransaction() || live.inTransaction())
            throw db::DbError(QStringLiteral("25001"), QStringLiteral("a transaction is already active"));
        current = QStringLiteral("select current_database()");
        l.openSql(current);
        const QString liveName = l.value(0).toString();
        w.openSql(current);
        const QString workName = w.value(0).toString();
        current = QStringLiteral("the final pass's mark");
        cpPrepareFinalPassMark(live);
        current = QStringLiteral("the sessions of the copy");
        TPgSession from(link, workName), to(link, liveName);
        auto run = [&](TPgSession& s, const QString& sql, const QStringList& params = {}) {
            current = sql;
            if (gCopyStatementHook) gCopyStatementHook(sql);
            s.exec(sql, params);
        };
        run(from, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        run(to, QStringLiteral("BEGIN"));

        current = QStringLiteral("select tablename from pg_tables (live)");
        QStringList liveTables;
        cfGetTableList(l, liveTables);
        current = QStringLiteral("select tablename from pg_tables (work)");
        QStringList workTables, tables;
        cfGetTableList(w, workTables);
        for (const QString& t : workTables)
            if (!cfIsNotCopied(t) && liveTables.contains(t)) tables << t;
        QStringList emptied;  // live tables emptied before the copy
        for (const QString& t : liveTables)
            if (t.startsWith(QLatin1String("tmp_")) && t != QLatin1String("tmp_sync_book_local") &&
                t != QLatin1String("tmp_sync_rental"))
                emptied << t;
        for (const char* t : {"book_aboutwriter", "book_contents", "book_studylist", "promotion", "promotion_file",
                              "promotion_filedata", "book_list", "ill_lend", "ill_lend_book", "ill_borrow",
                              "ill_borrow_book", "readers_inter", "ill_borrow_book_log"})
            if (liveTables.contains(QLatin1String(t))) emptied << QLatin1String(t);
        // Every live table the copy replaces is emptied at once, before the first is copied.
        for (const QString& t : emptied)
            if (!tables.contains(t)) copied << t;
        for (const QString& t : tables) copied << t;
        QStringList replaced;
        for (const QString& t : copied)
            if (t != QLatin1String("m_ndc_big")) replaced << pub(t);
        if (!replaced.isEmpty()) {
            // Under the lock TRUNCATE would take, only the tables holding rows are emptied: a
            // truncation makes every file of the table and its indexes anew, which for the
            // hundred tables of a new school cost more than the copy of its rows.
            const QString list = replaced.join(QStringLiteral(", "));
            run(to, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(list));
            QStringList probes;
            for (qsizetype i = 0; i < replaced.size(); ++i)
                probes << QStringLiteral("SELECT %1 WHERE EXISTS (SELECT 1 FROM %2)").arg(i).arg(replaced[i]);
            current = QStringLiteral("the live tables holding rows");
            QStringList holding;
            for (const QString& i : to.column(probes.join(QStringLiteral(" UNION ALL "))))
                holding << replaced.value(i.toInt());
            if (!holding.isEmpty()) run(to, QStringLiteral("TRUNCATE TABLE ") + holding.join(QStringLiteral(", ")));
        }
        current = QStringLiteral("columns and row counts");
        const auto workDefs = tableColumns(w, false), liveDefs = tableColumns(l, true);
        QList<qint64> counts;
        if (!tables.isEmpty()) {
            QStringList each;
            for (const QString& t : tables) each << QStringLiteral("(SELECT COUNT(1) FROM %1)").arg(pub(t));
            w.openSql(QStringLiteral("SELECT ") + each.join(QStringLiteral(", ")));
            for (int i = 0; i < int(tables.size()); ++i) counts << w.value(i).toLongLong();
        }

        const int n = int(tables.size());
        for (int k = 1; k <= n; ++k) {
            const QString& t = tables[k - 1];
            const QString head = QStringLiteral("%1/%2  %3").arg(k).arg(n).arg(t);
            if (cancelled(head + QStringLiteral("テーブル転送準備中"))) return 0;  // the live session rolls back
            const qint64 count = counts.value(k - 1);
            QHash<QString, TColumnDef> liveCols;
            for (const TColumnDef& col : liveDefs.value(t).columns) liveCols.insert(col.name, col);
            const TTableColumns workDef = workDefs.value(t);
            QStringList cols;
            bool sameTypes = true;  // the binary form needs the same type on both sides
            for (const TColumnDef& col : workDef.columns) {
                const auto it = liveCols.constFind(col.name);
                if (it == liveCols.constEnd()) continue;
                cols << cfQuoteIdent(col.name);
                sameTypes = sameTypes && it->type == col.type;
                if (!it->sequence.isEmpty()) serialsToSet << t + u'|' + col.name;
            }
            const QStringList& key = workDef.key;
            // The live rows of the other NDC editions stay; only the first edition is replaced.
            const QString firstEdition = t == QLatin1String("m_ndc_big") ? QStringLiteral(" WHERE ndc = 0") : QString();
            if (!firstEdition.isEmpty()) run(to, QStringLiteral("DELETE FROM ") + pub(t) + firstEdition);
            if (cols.isEmpty() || count == 0) continue;
            const QString list = cols.join(QStringLiteral(", "));
            QStringList order;
            for (const QString& kc : key) order << cfQuoteIdent(kc);
            const QString format = sameTypes ? QStringLiteral(" (FORMAT binary)") : QString();
            const QString out =
                QStringLiteral("COPY (SELECT %1 FROM %2%3%4) TO STDOUT%5")
                    .arg(list, pub(t), firstEdition,
                         order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")),
                         format);
            const QString in = QStringLiteral("COPY %1 (%2) FROM STDIN%3").arg(pub(t), list, format);
            if (gCopyStatementHook) {
                gCopyStatementHook(out);
                gCopyStatementHook(in);
            }
            current = in;
            // The wait dialog shows each page of rows as it begins, and may stop the copy there.
            const bool done = cfCopyRows(from, out, to, in, [&](qint64 row) {
                if (row % kCopyPageRows != 0 || row >= count) return true;
                return !cancelled(head + QStringLiteral("転送中(%1/%2)").arg(c.toString(row + 1), c.toString(count)));
            });
            if (!done) return 0;
        }
        // The live data and the mark of its final pass still to run are committed together.
        const QString mark = pub(QLatin1String(kFinalPassMarkTable));
        run(to, QStringLiteral("DELETE FROM ") + mark);
        run(to, QStringLiteral("INSERT INTO %1 (source, next_step) VALUES ($1, 1)").arg(mark),
            {QString::number(source)});
        run(to, QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        return copyFailed(current, e);
    }
    // What the live session wrote counts for the program's caches of settings rows.
    db::noteTablesWritten(copied);
    // After the commit, on the live database itself: tables of older versions go, and serial
    // columns keep the converted values with their sequences going on after the largest.
    try {
        QStringList liveTables;
        cfGetTableList(l, liveTables);
        for (const char* t : {"book_item1", "book_item2", "book_item3"})
            if (liveTables.contains(QLatin1String(t))) {
                current = QStringLiteral("DROP TABLE ") + pub(QLatin1String(t));
                l.execSql(current);
            }
        for (const QString& ts : serialsToSet) {
            const QString t = ts.section(u'|', 0, 0), col = ts.section(u'|', 1);
            current =
                QStringLiteral(
                    "SELECT setval(pg_get_serial_sequence(%1, %2), coalesce(max(%3), 1), max(%3) is not null) FROM %4")
                    .arg(cfAddQuote(pub(t)), cfAddQuote(col), cfQuoteIdent(col), pub(t));
            l.openSql(current);
        }
    } catch (const std::exception& e) {
        return copyFailed(current, e);
    }
    return 1;
}

}  // namespace bokla::migrate
