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
    const QString v = r.value(c.condField.isEmpty() ? c.name : c.condField);
    bool ok = false;
    const int n = intOrMinus1(v, &ok);
    switch (c.cond) {
    case TCond::Always: return true;
    case TCond::NotEmpty: return !v.isEmpty();
    case TCond::IntNotMinus1: return ok && n != -1;
    case TCond::IntRange: return n >= c.lo && n <= c.hi;
    case TCond::IntNonNeg: return ok && n >= 0;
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

bool fWriteTable(db::Connection& work, const TWriterDef& def, TRecords& records,
                 const std::function<void(int, int)>& progress) {
    db::Query q(work);
    const QString truncate = QStringLiteral("TRUNCATE TABLE ") + def.table;
    try {
        q.execSql(truncate);
    } catch (const std::exception& e) {
        reportWriteFailure(e, truncate, {}, QString());
        return false;
    }
    if (records.isEmpty()) return true;
    struct Emptied {
        TRecords& r;
        ~Emptied() { r.clear(); }
    } emptied{records};
    const int n = int(records.size());
    for (int k = 1; k <= n; ++k) {
        if (progress) progress(k, n);
        TRecord& r = records[k - 1];
        if (def.filter && !def.filter(r)) continue;
        if (def.complete) def.complete(r);
        QStringList cols, params;
        TLogParams logged;
        for (const TColumn& c : def.columns) {
            if (!cfColumnWritten(c, r)) continue;
            cols << c.name;
            params << QStringLiteral(":P") + c.name;
        }
        QString sql = QStringLiteral("INSERT INTO ") + def.table + QStringLiteral("\r\n(\r\n") +
                      cols.join(QStringLiteral(",\r\n")) + QStringLiteral("\r\n)\r\nVALUES\r\n(\r\n") +
                      params.join(QStringLiteral(",\r\n")) + QStringLiteral("\r\n)");
        try {
            q.setSql(sql);
            for (const TColumn& c : def.columns) {
                if (!cols.contains(c.name)) continue;
                QString v = r.value(c.name);
                if (v.isNull()) v = QLatin1String("");
                logged.append({QStringLiteral("P") + c.name, v});
                if (c.integer) {
                    bool ok = false;
                    const int i = v.trimmed().toInt(&ok, 10);
                    if (!ok) throw std::runtime_error(("not an integer for " + c.name + ": " + v).toStdString());
                    q.bind(QStringLiteral("P") + c.name, i);
                } else {
                    q.bind(QStringLiteral("P") + c.name, v);
                }
            }
            q.exec();
        } catch (const std::exception& e) {
            reportWriteFailure(e, sql, logged, r.inData);
            return false;
        }
    }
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
