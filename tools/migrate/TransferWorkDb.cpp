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
#include "tools/migrate/PgCopy.h"

namespace bokla::migrate {

std::function<void(const QString&)> gCopyWaitTextHook;
std::function<void(const QString&)> gCopyStatementHook;

namespace {
struct TLiveColumn {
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
    l.setSql(QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod) as typ,"
                            " pg_get_serial_sequence(c.oid::regclass::text, a.attname) as seq"
                            " from pg_attribute a join pg_class c on c.oid = a.attrelid"
                            " join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'"
                            " where c.relname = :t and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''"));
    l.bind(QStringLiteral("t"), table);
    l.open();
    QHash<QString, TLiveColumn> cols;
    for (; !l.eof(); l.next()) {
        TLiveColumn c;
        c.type = l.str(QStringLiteral("typ"));
        c.sequence = l.str(QStringLiteral("seq"));
        cols.insert(l.str(QStringLiteral("attname")), c);
    }
    return cols;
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
        // Every live table the copy replaces is emptied by one statement (a statement per
        // table cost the school's copy a fifth of its time).
        for (const QString& t : emptied)
            if (!tables.contains(t)) copied << t;
        for (const QString& t : tables) copied << t;
        QStringList truncated;
        for (const QString& t : copied)
            if (t != QLatin1String("m_ndc_big")) truncated << pub(t);
        if (!truncated.isEmpty()) run(to, QStringLiteral("TRUNCATE TABLE ") + truncated.join(QStringLiteral(", ")));

        const int n = int(tables.size());
        for (int k = 1; k <= n; ++k) {
            const QString& t = tables[k - 1];
            const QString head = QStringLiteral("%1/%2  %3").arg(k).arg(n).arg(t);
            if (cancelled(head + QStringLiteral("テーブル転送準備中"))) return 0;  // the live session rolls back
            current = QStringLiteral("key, count and columns of ") + t;
            const QStringList key = primaryKey(w, t);
            w.openSql(QStringLiteral("SELECT COUNT(1) AS reccnt FROM ") + pub(t));
            const qint64 count = w.i64(QStringLiteral("reccnt"));
            const auto liveCols = liveColumns(l, t);
            QStringList cols;
            bool sameTypes = true;  // the binary form needs the same type on both sides
            for (const auto& col : workColumns(w, t)) {
                const auto it = liveCols.constFind(col.first);
                if (it == liveCols.constEnd()) continue;
                cols << cfQuoteIdent(col.first);
                sameTypes = sameTypes && it->type == col.second;
                if (!it->sequence.isEmpty()) serialsToSet << t + u'|' + col.first;
            }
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
            // The wait dialog as a page of rows begins.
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
    // After the commit, on the live database itself: tables of older versions go, serial
    // columns keep the converted values with their sequences going on after the largest, and
    // the copied tables get their statistics for the final pass (which also tells the
    // program's caches of settings rows that those tables changed).
    try {
        if (!copied.isEmpty()) {
            QStringList all;
            for (const QString& t : copied) all << pub(t);
            // In one transaction: alone, each table's statistics would be a commit of its own.
            current = QStringLiteral("ANALYZE ") + all.join(QStringLiteral(", "));
            db::Transaction statistics(live);
            l.execSql(current);
            statistics.commit();
        }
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
