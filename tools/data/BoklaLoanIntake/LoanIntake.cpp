/*
 * Brings a text file of past loans into the rental table in two stages that meet in
 * tmp_rental_import. Reading decodes the file, checks each line's own fields, stages the lines in
 * temporary tables and stores them in loan order under the caller's client key, with users and
 * copies looked up on the way. Importing pages through those rows, writes each good one under a
 * savepoint, and afterwards settles the open loans and reservations of the copies it touched. Each
 * stage runs in one transaction on the shared main connection. The work table must exist before
 * either stage, and a key's old rows must be cleared before a new read, because numbering starts
 * again at 1.
 */
#include "tools/data/BoklaLoanIntake/LoanIntake.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

#include "foundation/FuncLoan.h"
#include "foundation/FuncReserve.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/archive/Limits.h"
#include "shell/DateWarning.h"

namespace bokla::loanintake {

namespace {
// Stands for a date that is missing or unreadable. Its length of 19 is that of a full date and
// time, so the length checks let it through, but the pattern then refuses it and the row counts as
// an error. An empty string, by contrast, means that an optional date was not given.
const QString kBlank19 = QString(19, QLatin1Char(' '));
// More lines than any school's history of loans: every line becomes a row of the work table, and
// a file of short lines at the size cap would take minutes to store and show.
constexpr int kMaxLoanLines = 500000;

// Takes slashes only, with an optional time whose seconds may be left out; an hour without minutes
// does not match. The pattern checks the shape and QDate and QTime the ranges, so 2023/2/30 fails.
// out is written only on success.
bool readDateTime(const QString& text, QDateTime& out) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})/(\\d{1,2})/(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    QTime t(0, 0, 0);
    if (!m.captured(4).isEmpty()) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        if (!t.isValid()) return false;
    }
    out = QDateTime(d, t);
    return true;
}

// A stored value of 8 to 10 characters read as a date, 16 to 19 as a date and time.
bool readStored(const QString& stored, QDateTime& out) {
    // Lengths 11 to 15 are refused before parsing, so "2024/1/5 9:30" with its 13 characters fails
    // here although readDateTime would accept it. Values that cfNormalizeDateTime produced have
    // 19.
    const qsizetype n = stored.size();
    if (!((n >= 8 && n <= 10) || (n >= 16 && n <= 19))) return false;
    return readDateTime(stored, out);
}

bool isWholeNumber(const QString& s) {
    // Nine digits at most keep the number within a 32-bit int: 999999999 is below 2147483647.
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}$"));
    return re.match(s).hasMatch();
}

db::Connection& con() { return *pconMain; }
}  // namespace

// Gives a fixed-width text, so that comparing two results as strings compares their times:
// "2024-4-1 9:05" becomes "2024/04/01 09:05:00". Unreadable input gives 19 blanks, which sort
// before every date.
QString cfNormalizeDateTime(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('-'), QLatin1Char('/'));
    QDateTime dt;
    if (!readDateTime(v, dt)) return kBlank19;
    return dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// One tab anywhere makes the tab the separator, and commas then stay inside the fields. An empty
// line gives no fields, where split alone would give one empty field.
QStringList cfSplitLine(const QString& line) {
    if (line.isEmpty()) return {};
    return line.split(line.contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(','));
}

namespace {
// Calls f with each line of text that is not empty; lines end in CR LF, CR or LF. f returns false to stop.
template <class F>
void forEachLine(const QString& text, F&& f) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    // Runs one step past the end and treats that position as a line feed, so a last line without a
    // line end is still delivered.
    for (qsizetype i = 0; i <= n; ++i) {
        const QChar ch = i < n ? text.at(i) : QChar(u'\n');
        if (ch != u'\n' && ch != u'\r') continue;
        if (i > start && !f(QStringView(text).mid(start, i - start))) return;
        if (ch == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
}

// The file's bytes decoded, within the cap of a text file a user picks.
bool readLoanText(const QString& path, bool utf8, QString& text, QString& why, QString& code, QString& p1) {
    // The size is checked before the file is read, so an oversized file is refused without loading
    // it. Each failure sets a message code and a reason; p1 is filled only for the size limit, in
    // units of 1048576 bytes, and for the encoding.
    const QFileInfo info(path);
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    QByteArray bytes;
    if (!info.isFile()) {
        code = QStringLiteral("00033");
        why = path + QStringLiteral(": the file does not exist");
    } else if (info.size() > cap) {
        code = QStringLiteral("00613");
        p1 = QString::number(cap >> 20);
        why = QStringLiteral("%1: %2 bytes, more than the %3 bytes a text file may have")
                  .arg(path)
                  .arg(info.size())
                  .arg(cap);
    } else if (!archive::readWholeFile(path, bytes, cap)) {
        code = QStringLiteral("00614");
        why = path + QStringLiteral(": the file cannot be read");
    } else if (!cfDecodeTextStrict(bytes, utf8, text, why)) {
        code = QStringLiteral("00615");
        p1 = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Shift-JIS");
        why = path + QStringLiteral(": ") + why;
    }
    // Success is judged by code alone, so the caller must pass it in empty: a code left from an
    // earlier call would turn a good read into a failure.
    return code.isEmpty();
}

// Copies each view into a string of its own, because the callers' decoded text is gone when they
// return.
QStringList linesOf(const QString& text) {
    QStringList lines;
    forEachLine(text, [&](QStringView line) {
        lines << line.toString();
        return true;
    });
    return lines;
}
}  // namespace

bool cfDecodeLoanBytes(const QByteArray& bytes, bool utf8, QStringList& lines, QString& why) {
    QString text;
    if (!cfDecodeTextStrict(bytes, utf8, text, why)) return false;
    lines = linesOf(text);
    return true;
}

bool cfReadLoanFile(const QString& path, bool utf8, QStringList& lines, QString& why, QString& code, QString& p1) {
    QString text;
    if (!readLoanText(path, utf8, text, why, code, p1)) return false;
    lines = linesOf(text);
    return true;
}

namespace {
// The first six fields of a line (all the reader uses) and their count, at most six: a line of separators only
// costs no list of its fields.
constexpr int kUsedFields = 6;
// Fills f with views into line, which are valid only as long as the line's characters are.
// "1,U1,A1" gives 3 with the last three entries untouched, so a caller must look at the count
// before using an entry. Anything after the sixth field is ignored.
int splitFields(QStringView line, QStringView (&f)[kUsedFields]) {
    if (line.isEmpty()) return 0;
    const QChar sep = line.contains(u'\t') ? QChar(u'\t') : QChar(u',');
    int n = 0;
    qsizetype start = 0;
    while (n < kUsedFields) {
        const qsizetype at = line.indexOf(sep, start);
        f[n++] = at < 0 ? line.mid(start) : line.mid(start, at - start);
        if (at < 0) break;
        start = at + 1;
    }
    return n;
}

TRentalImport parseLine(QStringView line) {
    QStringView f[kUsedFields];
    const int n = splitFields(line, f);
    TRentalImport r;
    r.strInText = line.toString();
    if (n > 0) r.strInId = f[0].size() == line.size() ? r.strInText : f[0].toString();  // shared, not copied
    if (n > 1) r.strInUserId = f[1].toString();
    if (n > 2) r.strInAccn = f[2].toString();
    // A line with fewer than four fields gets the blank loan time, which fileStatus later marks as
    // an error.
    r.strInRentalDateTime = n < 4 ? kBlank19 : cfNormalizeDateTime(f[3].toString());
    if (n >= 5) r.strInTermDate = cfNormalizeDateTime(f[4].toString());
    // An empty return field stays empty and means that no return was recorded. Text that is there
    // but unreadable becomes blanks and fails the row.
    if (n >= 6 && !f[5].isEmpty()) r.strInReturnDateTime = cfNormalizeDateTime(f[5].toString());
    return r;
}

// Orders by loan time, then by loan number as a number: with idLen 2, "7" becomes "07" and comes
// before "12". idLen must be the longest number's length, or right() would cut digits off.
// Staging::store repeats this order in SQL, so the two must change together.
QString sortKey(const TRentalImport& r, qsizetype idLen) {
    return r.strInRentalDateTime + r.strInId.rightJustified(idLen, QLatin1Char('0')).right(idLen);
}
}  // namespace

// Works in two passes, because the sort key needs the length of the longest loan number, known
// only after the last line. A true from cancelled gives an empty list, not a partial one.
QVector<TRentalImport> cfParseLines(const QStringList& lines, const TProgress& cancelled) {
    QVector<TRentalImport> recs;
    recs.reserve(lines.size());
    qsizetype idLen = 0;
    for (const QString& line : lines) {
        recs.push_back(parseLine(line));
        idLen = std::max(idLen, recs.back().strInId.size());
        if (cancelled && cancelled(int(recs.size()))) return {};
    }
    for (TRentalImport& r : recs) r.strSortKey = sortKey(r, idLen);
    // The stable sort leaves lines with the same time and number in the order of the file.
    std::stable_sort(recs.begin(), recs.end(),
                     [](const TRentalImport& a, const TRentalImport& b) { return a.strSortKey < b.strSortKey; });
    if (cancelled && cancelled(int(recs.size()))) return {};
    return recs;
}

// Brings a copy number to exactly accnsize characters. With size 6 and a check digit, "0001234"
// loses its last character and gives "000123", while "1234" is not longer than the size, so it
// keeps all its digits and gives "001234". A number still too long keeps its rightmost characters.
// An empty number becomes all zeros, so callers must test for emptiness on the raw value.
QString cfNormalizeAccn(const QString& accn, bool checkDigit, int accnsize) {
    QString a = accn;
    if (!a.isEmpty() && checkDigit && a.size() > accnsize) a.chop(1);
    return a.rightJustified(accnsize, QLatin1Char('0')).right(accnsize);
}

void cpEnsureWorkTable() {
    db::Query q(con());
    q.execSql(
        QStringLiteral("create table if not exists public.tmp_rental_import ("
                       " client_key character varying(50) not null, seq integer not null, in_id text, in_userid text,"
                       " in_accn text, in_rentaldatetime text, in_returndatetime text, in_termdate text, in_text text,"
                       " status smallint, constraint tmp_rental_import_pkey primary key (client_key, seq))"));
    // The create statement leaves an existing table as it is, so one that lacks this column gets
    // it here.
    q.execSql(QStringLiteral("alter table public.tmp_rental_import add column if not exists in_text text"));
}

void cpClearWorkRows(const QString& clientKey) { cpDeleteTmp(con(), QStringLiteral("tmp_rental_import"), clientKey); }

namespace {
// Lines on their way into the work table: held in this connection's temporary tables, a batch at a time, so
// that a file of any size costs the program one batch of rows. They reach tmp_rental_import in loan order, with
// the library's users and copies checked there.
class Staging {
public:
    static constexpr int kBatch = 2000;
    static constexpr qsizetype kBatchChars = 4 << 20;  // lines of many characters go in smaller batches

    // byFile: in loan order as the file reader sorts (loan time, then the loan number padded to the
    // longest); otherwise in the order added.
    Staging(bool checkDigit, bool byFile) : mCheckDigit(checkDigit), mByFile(byFile) {
        db::Query q(con());
        q.setSql(QStringLiteral("select accnsize from m_library where id = :lib"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        // Without a row for the library the size is 0, every copy number then normalizes to an
        // empty text, and fileStatus marks each line as an error.
        mAccnSize = q.eof() ? 0 : q.i32(QStringLiteral("accnsize"));
        q.close();
        // "on commit drop" ties the table to the caller's open transaction. Without one, the table
        // would vanish as soon as the create statement ended. The fixed name also allows only one
        // Staging in a transaction.
        q.execSql(QStringLiteral(
            "create temporary table loan_lines (ord integer primary key, in_id text, in_userid text, in_accn text,"
            " in_rentaldatetime text, in_returndatetime text, in_termdate text, in_text text, status smallint)"
            " on commit drop"));
        clearColumns();
    }

    // A line of the file: parsed, staged, and its strings gone before a full batch is sent.
    void addLine(QStringView line) {
        append(parseLine(line));
        if (mRows >= kBatch || mChars >= kBatchChars) flush();
    }

    void add(const TRentalImport& r) {
        append(r);
        if (mRows >= kBatch || mChars >= kBatchChars) flush();
    }

private:
    // Adds the row as one element to each of seven PostgreSQL array literals, so that flush sends
    // a whole batch in one statement. Every column must gain exactly one element per row;
    // otherwise unnest would pair values of different lines.
    void append(const TRentalImport& r) {
        const QString accn = cfNormalizeAccn(r.strInAccn, mCheckDigit, mAccnSize);
        // A line without separators is its own loan number: sent once.
        const bool idIsLine = r.strInId.size() == r.strInText.size() && r.strInId == r.strInText;
        // The order here must match the parameter names in flush, since the two are paired by
        // index. The copy number goes in normalized, so that store can compare it directly with
        // book_local.
        const QString* values[kTextColumns] = {
            &r.strInId,       &r.strInUserId, &accn, &r.strInRentalDateTime, &r.strInReturnDateTime,
            &r.strInTermDate, &r.strInText};
        for (int c = 0; c < kTextColumns; ++c) {
            QString& col = mColumns[c];
            if (mRows > 0) col += QLatin1Char(',');
            if (c == 0 && idIsLine) {
                // Unquoted, this is a null element; in quotes it would be the four-letter text.
                // The coalesce in flush fills the loan number back in from the line's text.
                col += QLatin1String("NULL");
                continue;
            }
            // Room for a long value at once, doubling as the batch grows: a reserve of the exact size
            // each time would copy the batch for every line.
            const qsizetype needed = col.size() + values[c]->size() + 3;
            if (col.capacity() < needed) col.reserve(std::max(needed, 2 * col.capacity()));
            col += QLatin1Char('"');
            for (const QChar ch : *values[c]) {
                // Quotes and backslashes are the two characters that have a meaning inside a
                // quoted array element, so a"b is sent as "a\"b".
                if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) col += QLatin1Char('\\');
                col += ch;
            }
            col += QLatin1Char('"');
            mChars += values[c]->size();
        }
        if (mRows > 0) mStatus += QLatin1Char(',');
        mStatus += QLatin1Char(fileStatus(r, accn) ? '1' : '0');
        ++mRows;
    }

public:
    // The staged lines as this workstation's rows, numbered in loan order; the user and the copy of each are
    // looked up. cancelled is asked with each row's number, true keeps the rows up to it. Returns the number
    // in error.
    int store(const QString& clientKey, const TProgress& cancelled, bool& stopped) {
        // The last batch is seldom full; without this its lines would be missing from the
        // numbering below.
        flush();
        db::Query q(con());
        // Gives each line its place as seq. The file order mirrors sortKey: loan time, then the
        // number padded to the longest. Collation "C" compares by character code whatever the
        // database's locale, and ord settles ties in file order as the stable sort does.
        q.execSql(
            mByFile
                ? QStringLiteral(
                      "create temporary table loan_order on commit drop as select (row_number() over (order by"
                      " in_rentaldatetime || lpad(in_id, (select max(length(in_id)) from loan_lines)::integer, '0')"
                      " collate \"C\", ord))::integer as seq, ord from loan_lines")
                : QStringLiteral("create temporary table loan_order on commit drop as"
                                 " select (row_number() over (order by ord))::integer as seq, ord from loan_lines"));
        // The index lets each batch below pick out its range of seq without scanning the whole
        // table.
        q.execSql(QStringLiteral("alter table loan_order add primary key (seq)"));
        db::Query ins(con());
        // The insert returns the status of each row and the outer select counts the errors, so one
        // statement both stores a batch and reports on it. The lookups run only for lines still at
        // 0 and can turn that into 1; a line already in error keeps its mark.
        ins.setSql(QStringLiteral(
            "with w as (insert into tmp_rental_import (client_key, seq, in_id, in_userid, in_accn, in_rentaldatetime,"
            " in_returndatetime, in_termdate, status, in_text)"
            " select :ck, o.seq, t.in_id, t.in_userid, t.in_accn, t.in_rentaldatetime, t.in_returndatetime, t.in_termdate,"
            " case when t.status = 0 and (not exists (select 1 from m_user u where u.lib_id = :lib and u.id = t.in_userid)"
            " or not exists (select 1 from book_local b where b.lib_id = :lib and b.accn = t.in_accn)) then 1"
            " else t.status end, t.in_text"
            " from loan_order o join loan_lines t on t.ord = o.ord where o.seq between :first and :last"
            " returning status) select count(*) filter (where status = 1) as errors from w"));
        int errors = 0;
        stopped = false;
        // With 4500 lines the batches are 1 to 2000, 2001 to 4000 and 4001 to 4500. With no lines
        // the loop does not run and the result is 0.
        for (int first = 1; first <= mAdded && !stopped; first += kBatch) {
            int last = std::min(mAdded, first + kBatch - 1);
            for (int i = first; i <= last; ++i)
                if (cancelled && cancelled(i)) {
                    // The shortened batch is still stored: a stop at row 2500 cuts the second
                    // batch to 2001 to 2500, and the loop ends after it.
                    last = i;
                    stopped = true;
                    break;
                }
            ins.bind(QStringLiteral("ck"), clientKey);
            ins.bind(QStringLiteral("lib"), pstrLibCode);
            ins.bind(QStringLiteral("first"), first);
            ins.bind(QStringLiteral("last"), last);
            ins.open();
            errors += ins.eof() ? 0 : ins.i32(QStringLiteral("errors"));
            ins.close();
        }
        return errors;
    }

private:
    static constexpr int kTextColumns = 7;

    // The checks the line's own text decides; the user and the copy are looked up when stored.
    static int fileStatus(const TRentalImport& r, const QString& accn) {
        // The raw copy number is tested besides the normalized one, because padding turns an empty
        // number into zeros. The normalized one is empty only when the library's size is 0.
        if (!isWholeNumber(r.strInId) || r.strInUserId.isEmpty() || r.strInAccn.isEmpty() || accn.isEmpty()) return 1;
        QDateTime dt;
        if (!readStored(r.strInRentalDateTime, dt)) return 1;
        for (const QString* v : {&r.strInReturnDateTime, &r.strInTermDate}) {
            const qsizetype n = v->size();
            const bool dateSized = (n >= 8 && n <= 10) || (n >= 16 && n <= 19);
            // An optional date may be empty. Anything else must have the length of a date and also
            // parse, so 19 blanks fail on the parse and "soon" fails on its length.
            if (dateSized ? !readStored(*v, dt) : !v->isEmpty()) return 1;
        }
        return 0;
    }

    // Opens the array literals of the next batch; flush adds the closing braces.
    void clearColumns() {
        for (QString& c : mColumns) c = QStringLiteral("{");
        mStatus = QStringLiteral("{");
        mRows = 0;
        mChars = 0;
    }

    void flush() {
        if (mRows == 0) return;
        db::Query q(con());
        // "with ordinality" numbers the elements from 1, so with 2000 lines already sent the third
        // of this batch gets ord 2003. The numbers run on from batch to batch without gaps.
        q.setSql(QStringLiteral(
            "insert into loan_lines (ord, in_id, in_userid, in_accn, in_rentaldatetime, in_returndatetime, in_termdate,"
            " in_text, status)"
            " select :base + u.n, coalesce(u.i, u.x), u.us, u.a, u.l, u.r, u.t, u.x, u.s from unnest(cast(:i as text[]),"
            " cast(:us as text[]), cast(:a as text[]), cast(:l as text[]), cast(:r as text[]), cast(:t as text[]),"
            " cast(:x as text[]), cast(:s as smallint[])) with ordinality as u(i, us, a, l, r, t, x, s, n)"));
        static const char* const names[kTextColumns] = {"i", "us", "a", "l", "r", "t", "x"};
        q.bind(QStringLiteral("base"), mAdded);
        for (int c = 0; c < kTextColumns; ++c) {
            mColumns[c] += QLatin1Char('}');
            q.bind(QString::fromLatin1(names[c]), mColumns[c]);
            // The column's memory is given up as soon as it is bound, so this object does not hold
            // the batch's text during the insert.
            mColumns[c].clear();
            mColumns[c].squeeze();
        }
        q.bind(QStringLiteral("s"), mStatus + QLatin1Char('}'));
        q.exec();
        // Moves on only after the insert, which needs the count of the lines sent before this
        // batch as its base.
        mAdded += mRows;
        clearColumns();
    }

    bool mCheckDigit;
    bool mByFile;
    int mAccnSize = 0;
    int mAdded = 0;  // rows sent
    int mRows = 0;   // rows of the batch
    qsizetype mChars = 0;
    QString mColumns[kTextColumns];  // each an array literal of the batch's values
    QString mStatus;
};
}  // namespace

// Stores rows in the order given, without sorting by loan time. A stop by cancelled is not
// reported back: the rows up to it are committed, and the result counts the errors among those.
int cfStoreRows(const QVector<TRentalImport>& rows, bool checkDigit, const QString& clientKey,
                const TProgress& cancelled) {
    db::Transaction tx(con());
    Staging staging(checkDigit, false);
    for (const TRentalImport& r : rows) staging.add(r);
    bool stopped = false;
    const int errors = staging.store(clientKey, cancelled, stopped);
    tx.commit();
    return errors;
}

bool cfReadLoanFileToWork(const QString& path, bool utf8, bool checkDigit, const QString& clientKey, TReadOutcome& out,
                          QString& why, QString& code, QString& p1, const TProgress& reading,
                          const TProgress& storing) {
    out = {};
    QString text;
    if (!readLoanText(path, utf8, text, why, code, p1)) return false;
    qsizetype count = 0;
    // Counts before the transaction opens, so a file that is too long never touches the database.
    // The pass ends at the first line over the limit.
    forEachLine(text, [&](QStringView) { return ++count <= kMaxLoanLines; });
    if (count > kMaxLoanLines) {
        code = QStringLiteral("91500");
        p1 = QString::number(kMaxLoanLines);
        why = QStringLiteral("%1: more than %2 lines").arg(path).arg(kMaxLoanLines);
        return false;
    }
    db::Transaction tx(con());
    Staging staging(checkDigit, true);
    int lines = 0;
    forEachLine(text, [&](QStringView line) {
        staging.addLine(line);
        ++lines;
        out.stopped = reading && reading(lines);
        return !out.stopped;
    });
    if (out.stopped) return true;  // nothing stored: the transaction is rolled back
    // The staged columns hold copies of the characters, so no view into the text is still in use
    // and its memory can go before the long store step.
    text = QString();
    // A stop while storing differs from one while reading: the rows stored up to then are
    // committed, and out.stopped tells the caller that the set is partial.
    out.errors = staging.store(clientKey, storing, out.stopped);
    tx.commit();
    return true;
}

// The result has 10 characters for a plain date, 16 with a time, or none when unreadable:
// "2024/04/01 09:05:00" gives "2024/04/01 09:05". cfImportRows relies on these lengths to tell
// whether a time was given.
QString cfShownDateTime(const QString& stored) {
    QDateTime dt;
    if (!readStored(stored, dt)) return {};
    return stored.size() <= 10 ? dt.toString(QStringLiteral("yyyy/MM/dd"))
                               : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString cfShownDate(const QString& stored) {
    QDateTime dt;
    if (!readStored(stored, dt)) return {};
    return dt.toString(QStringLiteral("yyyy/MM/dd"));
}

namespace {
// Filled by position in cfImportRows, so the fields must keep the order of the list there; two
// swapped strings would still compile.
struct WorkRow {
    int seq = 0;
    int status = 0;
    QString userId, accn, loan, term, ret, text;
};

// The copy's open loan, if any: its id and start as "yyyy/mm/dd hh:nn".
bool openLoanOf(db::Query& q, const QString& accn, int& id, QString& start) {
    // An empty rental time reads as 00:00, which gives the start the same form as the one
    // cfImportRows builds, so the two can be compared as text. Without an open loan, id and start
    // are left as they were.
    q.setSql(QStringLiteral(
        "select id, to_char(rental_date, 'YYYY/MM/DD') || ' ' || coalesce(nullif(rental_time, ''), '00:00') as st"
        " from rental where lib_id = :lib and accn = :accn and valid_flg = 1 and return_date is null"
        " order by rental_date desc, rental_time desc limit 1"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("accn"), accn);
    q.open();
    const bool found = !q.eof();
    if (found) {
        id = q.i32(QStringLiteral("id"));
        start = q.str(QStringLiteral("st"));
    }
    q.close();
    return found;
}

// at must have the form "yyyy/MM/dd hh:mm": the first 10 characters become the return date and the
// 5 after the blank the return time.
void closeLoan(db::Query& q, int id, const QString& at, const QDateTime& saved) {
    q.setSql(QStringLiteral(
        "update rental set return_date = to_date(:d, 'YYYY/MM/DD'), return_time = :t, sync_flg = 1, updtime = :u"
        " where lib_id = :lib and id = :id"));
    q.bind(QStringLiteral("d"), at.left(10));
    q.bind(QStringLiteral("t"), at.mid(11, 5));
    q.bind(QStringLiteral("u"), saved);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), id);
    q.exec();
}
}  // namespace

// Only rows that were written leave the work table; rejected ones stay there and also go to the
// reject file. An exception outside the guarded part of a row leaves the function before the
// commit, so none of the loans are kept.
TImportResult cfImportRows(const QString& clientKey, bool deleteAll) {
    TImportResult res;
    QDateTime saved = cfGetSaveDateTime();
    if (!saved.isValid()) saved = QDateTime::currentDateTime();
    // Cuts the time to whole seconds, so the stamp in the rows agrees with the one in the log and
    // its file name.
    saved = QDateTime(saved.date(), QTime(saved.time().hour(), saved.time().minute(), saved.time().second()));
    db::Connection& c = con();
    db::Transaction tx(c);
    db::Query q(c);
    db::Query q2(c);
    // Removes the library's loans, open and returned alike, in the same transaction as the import,
    // so they are lost only if the import commits.
    if (deleteAll) {
        q.setSql(QStringLiteral("delete from rental where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.exec();
    }
    // The work rows a page at a time: a long file never sits in memory whole.
    db::Query page(c);
    // Pages by the last seq seen and not by an offset, because written rows are deleted between
    // pages and an offset would then skip rows. Rejected rows stay in the table but lie at or
    // below :after, so they are not read twice.
    page.setSql(QStringLiteral(
        "select seq, coalesce(status, 0) as status, in_userid, in_accn, in_rentaldatetime, in_termdate,"
        " in_returndatetime, in_text from tmp_rental_import where client_key = :ck and seq > :after order by seq limit 2000"));
    db::Query done(c);
    done.setSql(QStringLiteral(
        "delete from tmp_rental_import where client_key = :ck and seq = any(string_to_array(:seqs, ',')::int[])"));
    QVector<WorkRow> rows;
    QStringList rejects, touched;
    QSet<QString> touchedSet;
    QStringList written;
    const QString editDate = saved.toString(QStringLiteral("yyyy/MM/dd"));
    // Starting from the smallest int lets the first page begin at the lowest seq, whatever that
    // is.
    for (int after = std::numeric_limits<int>::min();;) {
        page.bind(QStringLiteral("ck"), clientKey);
        page.bind(QStringLiteral("after"), after);
        page.open();
        rows.clear();
        for (; !page.eof(); page.next())
            rows.push_back({page.i32(QStringLiteral("seq")), page.i32(QStringLiteral("status")),
                            page.str(QStringLiteral("in_userid")), page.str(QStringLiteral("in_accn")),
                            page.str(QStringLiteral("in_rentaldatetime")), page.str(QStringLiteral("in_termdate")),
                            page.str(QStringLiteral("in_returndatetime")), page.str(QStringLiteral("in_text"))});
        page.close();
        if (rows.isEmpty()) break;
        after = rows.last().seq;
        written.clear();
        for (const WorkRow& r : rows) {
            // Rows marked as errors during reading are not tried again; they count as rejects
            // straight away.
            if (r.status != 0) {
                ++res.errors;
                rejects << r.text;
                continue;
            }
            const QString loan = cfShownDateTime(r.loan);
            TRentalInfo info;
            info.rentaldate = loan.left(10);
            info.rentaltime = loan.size() == 16 ? loan.right(5) : QStringLiteral("00:00");
            info.editdate = editDate;
            info.extendcnt = QStringLiteral("0");
            info.rental_flg = QStringLiteral("3");
            const QString term = cfShownDate(r.term);
            if (!term.isEmpty()) {
                info.termdate = term;
            } else {
                // Without a term in the file, the due date is the loan date plus the days allowed
                // to the user's kind: 2024/04/01 and 14 days give 2024/04/15. When no limit is
                // found the days are 0, and the loan is due on the day it began.
                q2.setSql(
                    QStringLiteral("select coalesce(l.rental_date, 0) as days from m_user u"
                                   " join m_use_limit l on l.lib_id = u.lib_id and l.kind_user_id = u.kind_user1_id"
                                   " where u.lib_id = :lib and u.id = :id"));
                q2.bind(QStringLiteral("lib"), pstrLibCode);
                q2.bind(QStringLiteral("id"), r.userId);
                q2.open();
                const int days = q2.eof() ? 0 : q2.i32(QStringLiteral("days"));
                q2.close();
                info.termdate = QDate::fromString(info.rentaldate, QStringLiteral("yyyy/MM/dd"))
                                    .addDays(days)
                                    .toString(QStringLiteral("yyyy/MM/dd"));
            }
            const QString ret = cfShownDateTime(r.ret);
            if (!ret.isEmpty()) {
                info.returndate = ret.left(10);
                info.returntime = ret.size() == 16 ? ret.right(5) : QStringLiteral("00:00");
            }
            int closings = 0;
            bool ok = false;
            // A row that cannot be written is undone to its savepoint and goes to the reject file.
            try {
                // After a failed statement PostgreSQL refuses further ones until a rollback, so
                // without a savepoint per row one bad row would cost the rows written before it.
                db::Savepoint sp(c, QStringLiteral("loan_row"));
                ok = db::runGuarded(c, [&] {
                    // Counted from zero inside the body, so running the body again could not count
                    // the same closing twice.
                    closings = 0;
                    // The database keeps one open loan per copy: the loan that began earlier ends
                    // when the later one begins.
                    int openId = 0;
                    QString openStart;
                    const QString start = info.rentaldate + QLatin1Char(' ') + info.rentaltime;
                    if (openLoanOf(q2, r.accn, openId, openStart)) {
                        // Both texts are zero-padded, so comparing them as strings compares the
                        // times. An open loan from 2024/04/01 09:00 is returned at 2024/04/10
                        // 10:00 when the row begins then; equal starts also close the open one.
                        if (openStart <= start) {
                            closeLoan(q2, openId, start, saved);
                            ++closings;
                        } else if (info.returndate.isEmpty()) {
                            // Here the open loan began after this row's, so this row is the one
                            // that ends, at the start of the other. A return given in the file is
                            // left alone.
                            info.returndate = openStart.left(10);
                            info.returntime = openStart.mid(11, 5);
                            ++closings;
                        }
                    }
                    cfInsertRental(r.accn, r.userId, info);
                });
                if (ok) sp.release();
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok) {
                ++res.errors;
                rejects << r.text;
                continue;
            }
            ++res.written;
            // ret is what the file gave, not info.returndate, so a return taken over from a later
            // loan counts once, through closings.
            res.returns += closings + (ret.isEmpty() ? 0 : 1);
            // The set keeps each copy once and the list keeps the order of first writing, in which
            // the settling below runs.
            if (!touchedSet.contains(r.accn)) {
                touchedSet.insert(r.accn);
                touched << r.accn;
            }
            written << QString::number(r.seq);
        }
        // Rows leave the work table in the same transaction that writes their loans, so a rollback
        // brings them back together.
        if (!written.isEmpty()) {
            done.bind(QStringLiteral("ck"), clientKey);
            done.bind(QStringLiteral("seqs"), written.join(QLatin1Char(',')));
            done.exec();
        }
    }

    // Settles each copy once its rows are in. Its valid loans are read newest first, and an open
    // one that is not the newest is closed at the start of the loan just newer than it. With open
    // loans from 04/01 and 04/10, the first is returned on 04/10 and the second stays open.
    for (const QString& accn : touched) {
        q.setSql(QStringLiteral(
            "select id, rental_date, rental_time, return_date is null as open from rental"
            " where lib_id = :lib and accn = :accn and valid_flg = 1 order by rental_date desc, rental_time desc"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.open();
        QString newer;
        bool newestOpen = false;
        bool first = true;
        // The loans to close are gathered first and updated only after the reading query is
        // closed.
        QVector<QPair<int, QString>> toClose;
        for (; !q.eof(); q.next()) {
            const QString start =
                q.value(QStringLiteral("rental_date")).toDate().toString(QStringLiteral("yyyy/MM/dd")) +
                QLatin1Char(' ') + q.str(QStringLiteral("rental_time"));
            const bool open = q.value(QStringLiteral("open")).toBool();
            if (first)
                newestOpen = open;
            else if (open)
                toClose.push_back({q.i32(QStringLiteral("id")), newer});
            // On the next pass this is the start of the loan one step newer, the moment an older
            // open loan must end.
            newer = start;
            first = false;
        }
        q.close();
        for (const auto& [id, at] : toClose) {
            closeLoan(q2, id, at, saved);
            ++res.returns;
        }
        // Only a copy that is still out goes on from here. It can no longer be held for a
        // reservation, so the lowest-numbered unfilled reservation holding it lets go of it, and
        // the reservations of its book are then worked through again.
        if (!newestOpen) continue;
        q.setSql(QStringLiteral(
            "update reserve set put_accn = null, updtime = :u where lib_id = :lib and id = (select id from reserve"
            " where lib_id = :lib and put_accn = :accn and rental_date is null and valid_flg = 1 order by id limit 1)"));
        q.bind(QStringLiteral("u"), saved);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.exec();
        q.setSql(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("accn"), accn);
        q.open();
        const bool found = !q.eof();
        const int bookId = found ? q.i32(QStringLiteral("book_id")) : 0;
        q.close();
        if (found) cfReorderReservePutAccn(q2, bookId, -1, false);
    }

    // The names are appended to the folder as it comes, so its path must end in a separator. The
    // log's name carries the time to the second, the reject file's only the day, so runs with
    // errors on one day share a reject path.
    const QString dir = cfGetUserDataPath();
    res.logPath = dir + QStringLiteral("貸出履歴取込_") + saved.toString(QStringLiteral("yyyyMMddHHmmss")) +
                  QStringLiteral(".txt");
    if (res.errors > 0)
        res.rejectPath = dir + QStringLiteral("貸出履歴取込エラー") + saved.toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral(".txt");
    tx.commit();
    // The files follow the committed loans; a failed write is reported by the caller.
    cpAppendTextFile(res.logPath,
                     {saved.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral(" 貸出取込レコード数 = ") +
                      QString::number(res.written) + QStringLiteral(", 貸出数 = ") + QString::number(res.written) +
                      QStringLiteral(", 返却数 = ") + QString::number(res.returns)},
                     false);
    // The rejects are the lines as they were read, in import order, so they keep the layout of an
    // input file.
    if (res.errors > 0) cpWriteTextLines(res.rejectPath, rejects, true);
    return res;
}

}  // namespace bokla::loanintake
