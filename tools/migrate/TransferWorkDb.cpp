#include "tools/migrate/TransferWorkDb.h"

#include <QLocale>
#include <QSet>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/ConvLog.h"

namespace bokla::migrate {

std::function<void(const QString&)> gCopyWaitTextHook;
std::function<void(const QString&)> gCopyStatementHook;

namespace {
// The work database's foreign server reaching the live database, and the schema of its tables.
const char* const kLinkName = "sv_tosho";

struct TLiveColumn {
    QString sequence;  // of a serial column
};
}  // namespace

TDbLink cfDbLink() {
    TDbLink l;
    cpGetDbServerPort(l.host, l.port);
    l.user = cfDecodeString(pstrDatasourceId);
    l.password = cfDecodeString(pstrDatasourcePass);
    if (l.password.isEmpty()) l.password = cfPasswordFilePassword(l.user);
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

QStringList primaryKey(db::Query& w, const QString& table) {
    w.setSql(QStringLiteral("select a.attname from pg_index i join pg_class c on c.oid = i.indrelid"
                            " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
                            " join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey)"
                            " where c.relname = :t and i.indisprimary order by array_position(i.indkey, a.attnum)"));
    w.bind(QStringLiteral("t"), table);
    w.open();
    QStringList key;
    for (; !w.eof(); w.next()) key << w.str(QStringLiteral("attname"));
    return key;
}

// The work table's columns in order, with their declared types.
QList<QPair<QString, QString>> workColumns(db::Query& w, const QString& table) {
    w.setSql(QStringLiteral(
        "select a.attname, format_type(a.atttypid, a.atttypmod) as typ from pg_attribute a join pg_class c on c.oid = a.attrelid"
        " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
        " where c.relname = :t and a.attnum > 0 and not a.attisdropped order by a.attnum"));
    w.bind(QStringLiteral("t"), table);
    w.open();
    QList<QPair<QString, QString>> cols;
    for (; !w.eof(); w.next()) cols.append({w.str(QStringLiteral("attname")), w.str(QStringLiteral("typ"))});
    return cols;
}

QHash<QString, TLiveColumn> liveColumns(db::Query& l, const QString& table) {
    l.setSql(QStringLiteral("select a.attname, pg_get_serial_sequence(c.oid::regclass::text, a.attname) as seq"
                            " from pg_attribute a join pg_class c on c.oid = a.attrelid"
                            " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
                            " where c.relname = :t and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''"));
    l.bind(QStringLiteral("t"), table);
    l.open();
    QHash<QString, TLiveColumn> cols;
    for (; !l.eof(); l.next()) {
        TLiveColumn c;
        c.sequence = l.str(QStringLiteral("seq"));
        cols.insert(l.str(QStringLiteral("attname")), c);
    }
    return cols;
}

}  // namespace

int fTransferWorkDb(db::Connection& work, db::Connection& live, const TDbLink& link, TfWaitMes* wait, int source) {
    db::Query w(work), l(live);
    QString current;
    auto run = [&](const QString& sql) {
        current = sql;
        if (gCopyStatementHook) gCopyStatementHook(sql);
        w.execSql(sql);
    };
    auto cancelled = [&](const QString& text) {
        if (gCopyWaitTextHook) gCopyWaitTextHook(text);
        return !cfWaitMesProgress(wait, text);
    };
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);  // "#,##0"
    const QString link_ = QLatin1String(kLinkName);
    const QString far = link_ + u'.';  // the live tables as the work database sees them
    auto dropLink = [&] {
        try {
            w.execSql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(link_));
            w.execSql(QStringLiteral("DROP SERVER IF EXISTS %1 CASCADE").arg(link_));
        } catch (const std::exception& e) {
            cpSetSysErrLog(nullptr, e);
        }
    };
    cfWaitMesProgress(wait, QStringLiteral("データベース転送準備中・・・"));
    QStringList serialsToSet;  // "table|column" whose sequences go on after the copied values
    // Everything the live database gets goes through one remote transaction of the link,
    // committed with the work database's transaction: all of it or nothing.
    try {
        dropLink();
        current = QStringLiteral("select 1 from pg_extension where extname = 'postgres_fdw'");
        w.openSql(current);
        if (w.eof()) run(QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgres_fdw"));
        current = QStringLiteral("select current_database()");
        l.openSql(current);
        const QString liveName = l.value(0).toString();
        // From version 14 the link sends inserted rows a batch at a time instead of one each.
        current = QStringLiteral("select current_setting('server_version_num')");
        w.openSql(current);
        const QString batch =
            w.value(0).toInt() >= 140000 ? QStringLiteral(", batch_size '%1'").arg(kLinkBatchRows) : QString();
        current = QStringLiteral("the final pass's mark");
        cpPrepareFinalPassMark(live);
        work.beginTransaction();
        run(QStringLiteral("CREATE SERVER %1 FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host %2, port %3, dbname %4%5)")
                .arg(link_, cfAddQuote(link.host), cfAddQuote(link.port), cfAddQuote(liveName), batch));
        // The password reaches the mapping as a bound value of this transaction, never as
        // statement text (a server logging DDL or a failed statement would keep the text); a
        // failure names no statement that holds it.
        current = QStringLiteral("the link's login for this transaction");
        w.setSql(QStringLiteral("select set_config('bokla.link_user', :u, true) is not null and"
                                " set_config('bokla.link_password', :pw, true) is not null as done"));
        w.bind(QStringLiteral("u"), link.user);
        w.bind(QStringLiteral("pw"), link.password);
        w.open();
        w.close();
        run(QStringLiteral(
                "DO $$ BEGIN EXECUTE format('CREATE USER MAPPING FOR CURRENT_USER SERVER %1 OPTIONS (user %L, password %L)',"
                " current_setting('bokla.link_user'), current_setting('bokla.link_password'));"
                " EXCEPTION WHEN others THEN RAISE EXCEPTION 'the link''s user mapping failed (SQLSTATE %)', SQLSTATE;"
                " END $$")
                .arg(link_));
        current = QStringLiteral("the link's password cleared");
        w.openSql(QStringLiteral("select set_config('bokla.link_password', '', true) is not null as cleared"));
        w.close();
        run(QStringLiteral("CREATE SCHEMA %1").arg(link_));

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
        // The tables only emptied come as they are; the copied ones get foreign tables of the
        // columns both sides have, so a live column the work table lacks keeps its default.
        QStringList imported;
        for (const QString& t : emptied)
            if (!tables.contains(t)) imported << t;
        if (!imported.isEmpty()) {
            QStringList quoted;
            for (const QString& t : imported) quoted << cfQuoteIdent(t);
            run(QStringLiteral("IMPORT FOREIGN SCHEMA public LIMIT TO (%1) FROM SERVER %2 INTO %2")
                    .arg(quoted.join(QStringLiteral(", ")), link_));
        }
        for (const QString& t : emptied)
            if (!tables.contains(t)) run(QStringLiteral("TRUNCATE TABLE ") + far + cfQuoteIdent(t));

        const int n = int(tables.size());
        for (int k = 1; k <= n; ++k) {
            const QString& t = tables[k - 1];
            const QString head = QStringLiteral("%1/%2  %3").arg(k).arg(n).arg(t);
            if (cancelled(head + QStringLiteral("テーブル転送準備中"))) {
                work.rollback();
                dropLink();
                return 0;
            }
            current = QStringLiteral("key, count and columns of ") + t;
            const QStringList key = primaryKey(w, t);
            w.openSql(QStringLiteral("SELECT COUNT(1) AS reccnt FROM ") + pub(t));
            const qint64 count = w.i64(QStringLiteral("reccnt"));
            const auto liveCols = liveColumns(l, t);
            QStringList cols, defs;
            for (const auto& col : workColumns(w, t)) {
                const auto it = liveCols.constFind(col.first);
                if (it == liveCols.constEnd()) continue;
                cols << cfQuoteIdent(col.first);
                defs << cfQuoteIdent(col.first) + u' ' + col.second;
                if (!it->sequence.isEmpty()) serialsToSet << t + u'|' + col.first;
            }
            if (defs.isEmpty()) defs << QStringLiteral("\"sv_no_column\" integer");
            run(QStringLiteral("CREATE FOREIGN TABLE %1%2 (%3) SERVER %4 OPTIONS (schema_name 'public', table_name %5)")
                    .arg(far, cfQuoteIdent(t), defs.join(QStringLiteral(", ")), link_, cfAddQuote(t)));
            if (t == QLatin1String("m_ndc_big"))
                run(QStringLiteral("DELETE FROM %1m_ndc_big WHERE ndc = 0").arg(far));
            else
                run(QStringLiteral("TRUNCATE TABLE ") + far + cfQuoteIdent(t));
            if (cols.isEmpty() || count == 0) continue;
            const QString list = cols.join(QStringLiteral(", "));
            // The live rows of the other NDC editions stay; only the first edition is replaced.
            const QString insert =
                QStringLiteral("INSERT INTO %1%2 (%3) SELECT %3 FROM %4%5")
                    .arg(far, cfQuoteIdent(t), list, pub(t),
                         t == QLatin1String("m_ndc_big") ? QStringLiteral(" WHERE ndc = 0") : QString());
            if (key.isEmpty()) {
                // Without a key no order pages the rows reliably: one statement moves them all.
                if (cancelled(head + QStringLiteral("転送中(1/%1)").arg(c.toString(count)))) {
                    work.rollback();
                    dropLink();
                    return 0;
                }
                run(insert);
            } else {
                QStringList order;
                for (const QString& kc : key) order << cfQuoteIdent(kc);
                for (qint64 s = 1; s <= count; s += kCopyPageRows) {
                    if (cancelled(head + QStringLiteral("転送中(%1/%2)").arg(c.toString(s), c.toString(count)))) {
                        work.rollback();
                        dropLink();
                        return 0;
                    }
                    run(insert + QStringLiteral(" ORDER BY %1 LIMIT %2 OFFSET %3")
                                     .arg(order.join(QStringLiteral(", ")))
                                     .arg(kCopyPageRows)
                                     .arg(s - 1));
                }
            }
        }
        // The live data and the mark of its final pass still to run are committed together.
        const QString mark = QLatin1String(kFinalPassMarkTable);
        run(QStringLiteral("CREATE FOREIGN TABLE %1%2 (source smallint, next_step smallint) SERVER %3"
                           " OPTIONS (schema_name 'public', table_name %4)")
                .arg(far, mark, link_, cfAddQuote(mark)));
        run(QStringLiteral("DELETE FROM %1%2").arg(far, mark));
        run(QStringLiteral("INSERT INTO %1%2 (source, next_step) VALUES (%3, 1)").arg(far, mark).arg(source));
        current = QStringLiteral("COMMIT");
        work.commit();
    } catch (const std::exception& e) {
        if (work.inTransaction()) work.rollback();
        dropLink();
        return copyFailed(current, e);
    }
    dropLink();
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
