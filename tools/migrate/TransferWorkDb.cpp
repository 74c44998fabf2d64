#include "tools/migrate/TransferWorkDb.h"

#include <QLocale>
#include <QSet>

#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/ConvLog.h"

namespace bokla::migrate {

std::function<void(const QString&)> gCopyWaitTextHook;

namespace {
const char* const kLinkName = "bokla_conv_work";  // the foreign server and the schema of its tables

struct TLiveColumn {
    bool identityAlways = false;
    QString sequence;  // of a serial column
};
}  // namespace

TWorkDbLink cfWorkDbLink(const QString& workDbName) {
    TWorkDbLink l;
    cpGetDbServerPort(l.host, l.port);
    l.dbname = workDbName;
    l.user = cfDecodeString(pstrDatasourceId);
    l.password = cfDecodeString(pstrDatasourcePass);
    if (l.password.isEmpty()) l.password = cfPasswordFilePassword(l.user);
    return l;
}

bool cfIsNotCopied(const QString& table) {
    static const QSet<QString> never{QStringLiteral("m_menu"),      QStringLiteral("m_menudiv"),   QStringLiteral("m_nengou"),
                                     QStringLiteral("m_ndc_mid"),   QStringLiteral("m_ndc_small"), QStringLiteral("message_mst"),
                                     QStringLiteral("operation_log"), QStringLiteral("syserr_log"), QStringLiteral("sys_version"),
                                     QStringLiteral("tenken"),      QStringLiteral("tenken_ob"),   QStringLiteral("verup_log")};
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

QStringList primaryKey(db::Query& w, const QString& table) {
    w.setSql(QStringLiteral(
        "select a.attname from pg_index i join pg_class c on c.oid = i.indrelid"
        " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
        " join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey)"
        " where c.relname = :t and i.indisprimary order by array_position(i.indkey, a.attnum)"));
    w.bind(QStringLiteral("t"), table);
    w.open();
    QStringList key;
    for (; !w.eof(); w.next()) key << w.str(QStringLiteral("attname"));
    return key;
}

QStringList workColumns(db::Query& w, const QString& table) {
    w.setSql(QStringLiteral(
        "select a.attname from pg_attribute a join pg_class c on c.oid = a.attrelid"
        " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
        " where c.relname = :t and a.attnum > 0 and not a.attisdropped order by a.attnum"));
    w.bind(QStringLiteral("t"), table);
    w.open();
    QStringList cols;
    for (; !w.eof(); w.next()) cols << w.str(QStringLiteral("attname"));
    return cols;
}

QHash<QString, TLiveColumn> liveColumns(db::Query& l, const QString& table) {
    l.setSql(QStringLiteral(
        "select a.attname, a.attidentity = 'a' as ident, pg_get_serial_sequence(c.oid::regclass::text, a.attname) as seq"
        " from pg_attribute a join pg_class c on c.oid = a.attrelid"
        " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
        " where c.relname = :t and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''"));
    l.bind(QStringLiteral("t"), table);
    l.open();
    QHash<QString, TLiveColumn> cols;
    for (; !l.eof(); l.next()) {
        TLiveColumn c;
        c.identityAlways = l.value(QStringLiteral("ident")).toBool();
        c.sequence = l.str(QStringLiteral("seq"));
        cols.insert(l.str(QStringLiteral("attname")), c);
    }
    return cols;
}

bool tableExists(const QStringList& tables, const QString& t) { return tables.contains(t); }
}  // namespace

int fTransferWorkDb(db::Connection& work, db::Connection& live, const TWorkDbLink& link, TfWaitMes* wait) {
    db::Query w(work), l(live);
    QString current;
    auto run = [&](db::Query& q, const QString& sql) {
        current = sql;
        q.execSql(sql);
    };
    auto cancelled = [&](const QString& text) {
        if (gCopyWaitTextHook) gCopyWaitTextHook(text);
        return !cfWaitMesProgress(wait, text);
    };
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);  // "#,##0"
    cfWaitMesProgress(wait, QStringLiteral("データベース転送準備中・・・"));
    live.beginTransaction();
    try {
        current = QStringLiteral("select tablename from pg_tables");
        QStringList liveTables;
        cfGetTableList(l, liveTables);
        for (const QString& t : liveTables)
            if (t.startsWith(QLatin1String("tmp_")) && t != QLatin1String("tmp_sync_book_local") &&
                t != QLatin1String("tmp_sync_rental"))
                run(l, QStringLiteral("TRUNCATE TABLE ") + pub(t));
        for (const char* t : {"book_aboutwriter", "book_contents", "book_studylist", "promotion", "promotion_file",
                              "promotion_filedata"})
            if (tableExists(liveTables, QLatin1String(t))) run(l, QStringLiteral("TRUNCATE TABLE ") + pub(QLatin1String(t)));
        for (const char* t : {"book_item1", "book_item2", "book_item3"})
            if (tableExists(liveTables, QLatin1String(t))) run(l, QStringLiteral("DROP TABLE ") + pub(QLatin1String(t)));
        for (const char* t : {"book_list", "ill_lend", "ill_lend_book", "ill_borrow", "ill_borrow_book", "readers_inter",
                              "ill_borrow_book_log"})
            if (tableExists(liveTables, QLatin1String(t))) run(l, QStringLiteral("TRUNCATE TABLE ") + pub(QLatin1String(t)));

        const QString link_ = QLatin1String(kLinkName);
        current = QStringLiteral("select 1 from pg_extension where extname = 'postgres_fdw'");
        l.openSql(current);
        if (l.eof()) run(l, QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgres_fdw"));
        run(l, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(link_));
        run(l, QStringLiteral("DROP SERVER IF EXISTS %1 CASCADE").arg(link_));
        run(l, QStringLiteral("CREATE SERVER %1 FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host %2, port %3, dbname %4)")
                   .arg(link_, cfAddQuote(link.host), cfAddQuote(link.port), cfAddQuote(link.dbname)));
        run(l, QStringLiteral("CREATE USER MAPPING FOR CURRENT_USER SERVER %1 OPTIONS (user %2, password %3)")
                   .arg(link_, cfAddQuote(link.user), cfAddQuote(link.password)));
        run(l, QStringLiteral("CREATE SCHEMA %1").arg(link_));

        current = QStringLiteral("select tablename from pg_tables (work)");
        QStringList workTables, tables;
        cfGetTableList(w, workTables);
        for (const QString& t : workTables)
            if (!cfIsNotCopied(t) && liveTables.contains(t)) tables << t;
        if (!tables.isEmpty()) {
            QStringList quoted;
            for (const QString& t : tables) quoted << cfQuoteIdent(t);
            run(l, QStringLiteral("IMPORT FOREIGN SCHEMA public LIMIT TO (%1) FROM SERVER %2 INTO %2")
                       .arg(quoted.join(QStringLiteral(", ")), link_));
        }
        const int n = int(tables.size());
        for (int k = 1; k <= n; ++k) {
            const QString& t = tables[k - 1];
            const QString head = QStringLiteral("%1/%2  %3").arg(k).arg(n).arg(t);
            if (cancelled(head + QStringLiteral("テーブル転送準備中"))) {
                live.rollback();
                return 0;
            }
            current = QStringLiteral("key, count and columns of ") + t;
            const QStringList key = primaryKey(w, t);
            w.openSql(QStringLiteral("SELECT COUNT(1) AS reccnt FROM ") + pub(t));
            const qint64 count = w.i64(QStringLiteral("reccnt"));
            const auto liveCols = liveColumns(l, t);
            QStringList cols;
            bool overriding = false;
            QStringList serials;
            for (const QString& col : workColumns(w, t)) {
                const auto it = liveCols.constFind(col);
                if (it == liveCols.constEnd()) continue;
                cols << cfQuoteIdent(col);
                overriding = overriding || it->identityAlways;
                if (!it->sequence.isEmpty()) serials << col;
            }
            if (t == QLatin1String("m_ndc_big"))
                run(l, QStringLiteral("DELETE FROM public.m_ndc_big WHERE ndc = 0"));
            else
                run(l, QStringLiteral("TRUNCATE TABLE ") + pub(t));
            if (cols.isEmpty() || count == 0) continue;
            const QString list = cols.join(QStringLiteral(", "));
            const QString insert = QStringLiteral("INSERT INTO %1 (%2)%3 SELECT %2 FROM %4.%5")
                                       .arg(pub(t), list, overriding ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString(),
                                            link_, cfQuoteIdent(t));
            if (key.isEmpty()) {
                // Without a key no order pages the rows reliably: one statement moves them all.
                if (cancelled(head + QStringLiteral("転送中(1/%1)").arg(c.toString(count))))
                    return live.rollback(), 0;
                run(l, insert);
            } else {
                QStringList order;
                for (const QString& kc : key) order << cfQuoteIdent(kc);
                for (qint64 s = 1; s <= count; s += kCopyPageRows) {
                    if (cancelled(head + QStringLiteral("転送中(%1/%2)").arg(c.toString(s), c.toString(count))))
                        return live.rollback(), 0;
                    run(l, insert + QStringLiteral(" ORDER BY %1 LIMIT %2 OFFSET %3")
                                        .arg(order.join(QStringLiteral(", ")))
                                        .arg(kCopyPageRows)
                                        .arg(s - 1));
                }
            }
            // Serial columns keep the converted values; their sequences go on after the largest.
            for (const QString& col : serials)
                run(l, QStringLiteral("SELECT setval(pg_get_serial_sequence(%1, %2), coalesce(max(%3), 1), max(%3) is not null) FROM %4")
                           .arg(cfAddQuote(pub(t)), cfAddQuote(col), cfQuoteIdent(col), pub(t)));
        }
        run(l, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(link_));
        run(l, QStringLiteral("DROP SERVER %1 CASCADE").arg(link_));
        current = QStringLiteral("COMMIT");
        live.commit();
        return 1;
    } catch (const std::exception& e) {
        if (live.inTransaction()) live.rollback();
        try {
            fWriteConvLog(current, {}, QString());
        } catch (const std::exception& logError) {
            cpSetSysErrLog(nullptr, logError);
        }
        cpSetSysErrLog(nullptr, e);
        return -1;
    }
}

}  // namespace bokla::migrate
