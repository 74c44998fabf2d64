#pragma once
// The work database: rebuilt from "conv.zip" (the tables a conversion carries, made from
// the installation's own schema) and filled table by table from the records the dump
// readers made, with bound values.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace bokla::db {
class Connection;
}

namespace bokla::migrate {

// One record for a work table: texts by column name (empty: no value) and the source
// reference for the failure log.
struct TRecord {
    QHash<QString, QString> v;
    QString inData;
    QString value(const QString& name) const { return v.value(name); }
    void set(const QString& name, const QString& value) { v.insert(name, value); }
};
using TRecords = QList<TRecord>;

// When a column is named in the INSERT (else it takes the table's default).
enum class TCond { Always, NotEmpty, IntNotMinus1, IntRange, IntNonNeg };
struct TColumn {
    QString name;
    TCond cond = TCond::NotEmpty;
    bool integer = false;  // bound as a 32-bit integer (a text that is none fails the record)
    int lo = 0, hi = 0;    // IntRange
    QString condField;     // the field the condition looks at, when not the column's own
};
// Column builders: text always / when not empty, integers always / other than -1 / a to b / 0 or more.
TColumn cText(const QString& name);
TColumn cTextNe(const QString& name);
TColumn cInt(const QString& name);
TColumn cIntNot1(const QString& name);
TColumn cIntIn(const QString& name, int lo, int hi);
TColumn cIntNonNeg(const QString& name);
QList<TColumn> cTexts(const QStringList& names);  // all "not empty" texts

struct TWriterDef {
    QString table;
    QString caption;
    QList<TColumn> columns;
    std::function<bool(const TRecord&)> filter;  // records that fail it are passed over
    std::function<void(TRecord&)> complete;      // values completed before writing
    std::function<void(db::Connection&)> after;  // after the last row (errors reported as a failed row)
};

// Whether a column's condition holds for the record.
bool cfColumnWritten(const TColumn& c, const TRecord& r);
// Empties the table and inserts the records, a page of kWritePageRows at a time, each column
// named by its condition taking the record's value and the others the table's default (as
// one INSERT per record with parameters "P" + column would). A failure shows E/00001, writes
// the failure log (the failing record's own INSERT, its values and source) and the error log
// row, and returns false; the records before the failing one are written. The records are
// emptied once writing has begun.
constexpr int kWritePageRows = 500;
bool fWriteTable(db::Connection& work, const TWriterDef& def, TRecords& records,
                 const std::function<void(int, int)>& progress = {});

// Drops every table of the work database and runs each entry of "conv.zip" as one batch.
void cpRebuildWorkDb(db::Connection& work, const QString& convZipPath);
// "conv.zip" in the program folder, and its password ([Migrate] "ConvPassword", stored
// scrambled; the installation's own file carries none).
QString cfConvZipPath();
QString cfConvZipPassword();

}  // namespace bokla::migrate
