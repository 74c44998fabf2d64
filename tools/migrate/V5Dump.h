#pragma once
// The table dumps of the older backups (".kzp"): a ZIP archive with one ".DAT" file per
// table. Line 2 names the table, line 4 is the header, lines 5 to n-1 are rows.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "foundation/MsgBox.h"

namespace bokla::migrate {

// Why an older backup cannot be converted; each has its own message (I/91700 on).
enum class TDumpFault { NotArchive, WrongPassword, Damaged, TooLarge, NoTable, Missing, BadRow };

// A dump that cannot be read as its reader needs: what() in English for the error log, the
// message for the box by the fault (p1: the dump's table where the message names it).
class TDumpError : public TUserError {
public:
    TDumpError(TDumpFault fault, const std::string& reason, const QString& table = QString());
    // A row or value its reader cannot take.
    explicit TDumpError(const std::string& reason) : TDumpError(TDumpFault::BadRow, reason) {}
    TDumpFault fault;
};

// The file's lines: bytes 0 read as blanks, a byte-order mark skipped, UTF-8, lines ended
// by CR LF, LF or CR (a final line end opens no further line).
QStringList cfDumpLines(QByteArray bytes);
// The table named by line 2 ("TABLE " in any case, the rest lower-cased and not trimmed);
// empty when line 2 does not name one.
QString cfDumpTableName(const QStringList& lines);
// Delimited-text split: commas, a field opened by a double quote runs to its closing one
// ("" inside for one), an empty line has no field.
QStringList cfSplitDelimited(const QString& line);
// The split with commas and blanks inside single-quoted values kept, fields trimmed.
QStringList fSplitCsvLine(const QString& line);
// Fields of a data line for a header of `count` names (the quote-aware split when the
// plain one gives another count). Extra fields stay; the caller checks for missing ones.
QStringList cfSplitDumpLine(const QString& line, int count);
// Trimmed, enclosing single quotes removed pair by pair, trimmed again.
QString cfStripDumpValue(const QString& field);
// "\n" / "\N" to CR LF, doubled backslashes to one.
QString fDecodeYenEscape(const QString& text);

// One row of a dump: the values by header name (as the header spells it), and the source reference
// (dump name, " 【", the line, "】") for the failure log.
struct TDumpRow {
    QHash<QString, QString> v;
    QString inData;
    QString value(const QString& name) const { return v.value(name); }
};

// The reading loop: rows from line 5 up to the line before the last, stopped by "Dummy" or
// "----------(table)----------". Throws TDumpError for a row with fewer fields than the
// header. progress(k, n) is called for every row.
void cpReadDumpRows(const QString& table, const QStringList& lines, const std::function<void(const TDumpRow&)>& row,
                    const std::function<void(int, int)>& progress = {});

// The backup archive: dump entries indexed by table name (the first of a name wins).
class TV5Archive {
public:
    // Opens and indexes, reading only the first lines of each ".DAT" entry; throws TDumpError
    // when the archive cannot be opened or read (not a ZIP archive, wrong password, damaged,
    // over the caps, a ".DAT" entry of fewer than two lines, no entry naming a table).
    void open(const QString& path, const QString& password);
    bool has(const QString& table) const { return mIndex.contains(table.toLower()); }
    QStringList tables() const { return mIndex.keys(); }
    // The dump's lines; throws TDumpError when the table is not indexed.
    QStringList read(const QString& table) const;

private:
    QString mPath, mPassword;
    QHash<QString, qint64> mIndex;
    mutable qint64 mBytesRead = 0;  // of the whole archive, against the total cap
};

// Bytes of an entry's beginning that indexing reads to find its first two lines.
constexpr qint64 kDumpHeadBytes = 4096;

// Every file entry of a ZIP archive in archive order (name, bytes), read within the caps.
QList<QPair<QString, QByteArray>> cfReadZipEntries(const QString& path, const QString& password);

// The archive password of the older backups ([Migrate] "V5Password", stored scrambled).
QString cfV5ArchivePassword();

}  // namespace bokla::migrate
