#include "tools/migrate/WorkDb.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "tools/migrate/ConvLog.h"
#include "tools/migrate/V5Dump.h"

namespace bokla::migrate {

TColumn cText(const QString& name) { return {name, TCond::Always, false}; }
TColumn cTextNe(const QString& name) { return {name, TCond::NotEmpty, false}; }
TColumn cInt(const QString& name) { return {name, TCond::Always, true}; }
TColumn cIntNot1(const QString& name) { return {name, TCond::IntNotMinus1, true}; }
TColumn cIntIn(const QString& name, int lo, int hi) { return {name, TCond::IntRange, true, lo, hi}; }
TColumn cIntNonNeg(const QString& name) { return {name, TCond::IntNonNeg, true}; }
QList<TColumn> cTexts(const QStringList& names) {
    QList<TColumn> out;
    for (const QString& n : names) out << cTextNe(n);
    return out;
}

namespace {
// The text as a 32-bit decimal integer; -1 when it is none (as the ranges count it).
int intOrMinus1(const QString& text, bool* ok = nullptr) {
    bool good = false;
    const int v = text.trimmed().toInt(&good, 10);
    if (ok) *ok = good;
    return good ? v : -1;
}
}  // namespace

bool cfColumnWritten(const TColumn& c, const TRecord& r) {
    if (c.cond == TCond::Always) return true;
    const QString v = r.value(c.condField.isEmpty() ? c.name : c.condField);
    if (c.cond == TCond::NotEmpty) return !v.isEmpty();
    bool ok = false;
    const int n = intOrMinus1(v, &ok);
    switch (c.cond) {
    case TCond::IntNotMinus1:
        return ok && n != -1;
    case TCond::IntRange:
        return n >= c.lo && n <= c.hi;
    case TCond::IntNonNeg:
        return ok && n >= 0;
    default:
        break;
    }
    return false;
}

namespace {
void reportWriteFailure(const std::exception& e, const QString& sql, const TLogParams& params, const QString& source) {
    cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
    try {
        fWriteConvLog(sql, params, source);
    } catch (const std::exception& logError) {
        cpSetSysErrLog(nullptr, logError);
    }
    cpSetSysErrLog(nullptr, e);
}
}  // namespace

namespace {
// The values a record gives its written columns, checked as the insert binds them.
struct TRowValues {
    QStringList cols;
    QList<QVariant> values;
    TLogParams logged;
};
TRowValues rowValues(const TWriterDef& def, const TRecord& r) {
    TRowValues out;
    for (const TColumn& c : def.columns) {
        if (!cfColumnWritten(c, r) || out.cols.contains(c.name)) continue;
        QString v = r.value(c.name);
        if (v.isNull()) v = QLatin1String("");
        out.cols << c.name;
        out.logged.append({QStringLiteral("P") + c.name, v});
        if (c.integer) {
            bool ok = false;
            const int i = v.trimmed().toInt(&ok, 10);
            if (!ok) throw std::runtime_error(("not an integer for " + c.name + ": " + v).toStdString());
            out.values << i;
        } else {
            out.values << v;
        }
    }
    return out;
}

// One record, one INSERT naming the columns its conditions write; a failure is reported with
// the statement, its values and the record's source.
bool writeOne(db::Query& q, const TWriterDef& def, const TRecord& r) {
    QStringList cols, params;
    for (const TColumn& c : def.columns) {
        if (!cfColumnWritten(c, r) || cols.contains(c.name)) continue;
        cols << c.name;
        params << QStringLiteral(":P") + c.name;
    }
    const QString sql = QStringLiteral("INSERT INTO ") + def.table + QStringLiteral("\r\n(\r\n") +
                        cols.join(QStringLiteral(",\r\n")) + QStringLiteral("\r\n)\r\nVALUES\r\n(\r\n") +
                        params.join(QStringLiteral(",\r\n")) + QStringLiteral("\r\n)");
    TLogParams logged;
    try {
        q.setSql(sql);
        const TRowValues v = rowValues(def, r);
        logged = v.logged;
        for (qsizetype k = 0; k < v.cols.size(); ++k) {
            if (v.values[k].typeId() == QMetaType::Int)
                q.bind(QStringLiteral("P") + v.cols[k], v.values[k].toInt());
            else
                q.bind(QStringLiteral("P") + v.cols[k], v.values[k].toString());
        }
        q.exec();
    } catch (const std::exception& e) {
        if (logged.isEmpty())
            for (const TColumn& c : def.columns)
                if (cols.contains(c.name)) logged.append({QStringLiteral("P") + c.name, r.value(c.name)});
        reportWriteFailure(e, sql, logged, r.inData);
        return false;
    }
    return true;
}

// For each column of the writer, the earlier ones of the same name: it is written only when
// none of those is (a record names a column once).
QList<QList<int>> earlierNamesakes(const TWriterDef& def) {
    QList<QList<int>> out(def.columns.size());
    for (int k = 0; k < int(def.columns.size()); ++k)
        for (int j = 0; j < k; ++j)
            if (def.columns[j].name == def.columns[k].name) out[k] << j;
    return out;
}

void appendJsonString(QString& out, const QString& v) {
    out += u'"';
    for (const QChar ch : v) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
        } else if (c < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        } else {
            out += ch;
        }
    }
    out += u'"';
}

// The record as the page's JSON object of the columns its conditions write, as rowValues
// gives them; false (out unchanged) when a value is none the insert can take.
bool appendRowJson(QString& out, const TWriterDef& def, const QList<QList<int>>& earlier, const TRecord& r,
                   QList<bool>& written) {
    const qsizetype start = out.size();
    out += u'{';
    bool first = true;
    for (int k = 0; k < int(def.columns.size()); ++k) {
        const TColumn& c = def.columns[k];
        written[k] = cfColumnWritten(c, r);
        if (!written[k]) continue;
        for (int j : earlier[k])
            if (written[j]) written[k] = false;
        if (!written[k]) continue;
        const QString v = r.value(c.name);
        if (!first) out += u',';
        first = false;
        appendJsonString(out, c.name);
        out += u':';
        if (c.integer) {
            bool ok = false;
            const int i = v.trimmed().toInt(&ok, 10);
            if (!ok) {
                out.truncate(start);
                return false;
            }
            out += QString::number(i);
        } else {
            appendJsonString(out, v);
        }
    }
    out += u'}';
    return true;
}

// The insert of a page of records in one statement: every column of the writer, each taking
// the record's value when its condition named it and the table's default otherwise, as the
// one-record insert does. Empty when the table has a column the page cannot write so.
QString pageInsert(db::Connection& work, const TWriterDef& def) {
    db::Query q(work);
    q.setSql(
        QStringLiteral("select a.attname, format_type(a.atttypid, null) as typ, pg_get_expr(d.adbin, d.adrelid) as def,"
                       " a.attidentity <> '' or a.attgenerated <> '' as special"
                       " from pg_attribute a join pg_class c on c.oid = a.attrelid"
                       " join pg_namespace n on n.oid = c.relnamespace and n.nspname = current_schema()"
                       " left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum"
                       " where c.relname = :t and a.attnum > 0 and not a.attisdropped"));
    q.bind(QStringLiteral("t"), def.table);
    q.open();
    QHash<QString, QPair<QString, QString>> columns;
    for (; !q.eof(); q.next()) {
        if (q.value(QStringLiteral("special")).toBool()) return QString();
        columns.insert(q.str(QStringLiteral("attname")), {q.str(QStringLiteral("typ")), q.str(QStringLiteral("def"))});
    }
    QStringList names, exprs;
    for (const TColumn& c : def.columns) {
        if (names.contains(c.name)) continue;
        const auto it = columns.constFind(c.name);
        if (it == columns.constEnd()) return QString();
        names << c.name;
        exprs << QStringLiteral("case when jsonb_exists(x, '%1') then cast(x ->> '%1' as %2) else %3 end")
                     .arg(c.name, it->first, it->second.isEmpty() ? QStringLiteral("null") : it->second);
    }
    if (names.isEmpty()) return QString();
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM jsonb_array_elements(cast(:rows as jsonb)) as r(x)")
        .arg(def.table, names.join(QStringLiteral(", ")), exprs.join(QStringLiteral(", ")));
}
}  // namespace

bool fWriteTable(db::Connection& work, const TWriterDef& def, TRecords& records,
                 const std::function<void(int, int)>& progress) {
    db::Query q(work);
    const QString truncate = QStringLiteral("TRUNCATE TABLE ") + def.table;
    try {
        // The work database is made anew for every run: most tables are empty already, and
        // a truncation makes the files of the table and its indexes again.
        q.openSql(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1) AS filled").arg(def.table));
        if (q.value(0).toBool()) q.execSql(truncate);
    } catch (const std::exception& e) {
        reportWriteFailure(e, truncate, {}, QString());
        return false;
    }
    if (records.isEmpty()) return true;
    struct Emptied {
        TRecords& r;
        ~Emptied() { r.clear(); }
    } emptied{records};
    QString page;
    try {
        page = pageInsert(work, def);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // the records go one at a time
    }
    // Records go a page at a time; a page that fails goes again one record at a time, so the
    // failure names its record and the ones before it are written.
    QList<const TRecord*> pending;
    QString rows;  // the page's JSON array, written here: a document object per record cost more than the insert
    const QList<QList<int>> earlier = earlierNamesakes(def);
    QList<bool> written(def.columns.size());
    auto flush = [&] {
        if (pending.isEmpty()) return true;
        bool done = false;
        try {
            q.setSql(page);
            q.bind(QStringLiteral("rows"), u'[' + rows + u']');
            q.exec();
            done = true;
        } catch (const std::exception&) {}
        if (!done)
            for (const TRecord* r : pending)
                if (!writeOne(q, def, *r)) return false;
        pending.clear();
        rows.clear();
        return true;
    };
    const int n = int(records.size());
    for (int k = 1; k <= n; ++k) {
        if (progress) progress(k, n);
        TRecord& r = records[k - 1];
        if (def.filter && !def.filter(r)) continue;
        if (def.complete) def.complete(r);
        if (page.isEmpty()) {
            if (!writeOne(q, def, r)) return false;
            continue;
        }
        if (!pending.isEmpty()) rows += u',';
        if (!appendRowJson(rows, def, earlier, r, written)) {
            if (!pending.isEmpty()) rows.chop(1);
            // A value the insert cannot take: the records before it are written, it is reported.
            if (!flush()) return false;
            if (!writeOne(q, def, r)) return false;
            continue;
        }
        pending << &r;
        if (pending.size() >= kWritePageRows && !flush()) return false;
    }
    if (!flush()) return false;
    if (def.after) {
        try {
            def.after(work);
        } catch (const std::exception& e) {
            reportWriteFailure(e, q.sql(), {}, QString());
            return false;
        }
    }
    return true;
}

QString cfConvZipPath() { return GetPath() + QStringLiteral("conv.zip"); }

QString cfConvZipPassword() {
    return cfDecodeString(cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ConvPassword"), QString(), 1));
}

void cpRebuildWorkDb(db::Connection& work, const QString& convZipPath) {
    if (!QFileInfo(convZipPath).isFile()) throw std::runtime_error(("conv.zip missing: " + convZipPath).toStdString());
    const auto entries = cfReadZipEntries(convZipPath, cfConvZipPassword());
    cfDropAllTables(QString(), &work);
    db::Query q(work);
    // The work database is made again by every run and reaches the live one only through the
    // copy, whose live side commits as usual: its own commits need not wait for the disk, and
    // the one-row-per-statement writing and the passes stop waiting for a flush per row.
    q.execSql(QStringLiteral("SET synchronous_commit TO off"));
    for (const auto& e : entries) q.execSql(QString::fromUtf8(e.second));
}

}  // namespace bokla::migrate
