/*
 * Reads a password-protected ZIP backup of table dumps and turns dump text into rows of column
 * values. Opening an archive tries the password on each .dat entry, then reads only the start of
 * each to map table names to entry indexes. A later read looks the table up there, reopens the
 * file and returns the dump as lines, which the row reader can split and hand on one row at a
 * time. So an archive must be opened before its tables are read, and its file must stay unchanged
 * in between. Archive failures and short rows are thrown as TDumpError with a fault kind.
 */
#include "tools/migrate/V5Dump.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Limits.h"

namespace bokla::migrate {

namespace {
// Covers the control characters up to the plain space; the ideographic space U+3000 lies above 32
// and stays in the value.
bool isTrimmedOff(QChar c) { return c.unicode() <= 32; }

QString trimCtl(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmedOff(s[b])) ++b;
    while (e > b && isTrimmedOff(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// A quote counts only at the start of a field; elsewhere it is ordinary text. Inside quotes the
// delimiter is text, a doubled quote gives one, and a missing closing quote lets the field run to
// the end of the line. With a comma as delimiter, "a,b"c,d gives three fields: a,b then c then d.
// An empty line gives no fields, not one empty field.
QStringList splitDelimitedOn(const QString& line, QChar delim) {
    QStringList fields;
    const qsizetype n = line.size();
    if (n == 0) return fields;
    qsizetype i = 0;
    for (;;) {
        // The index is below n on every pass: an empty line has already returned, and reaching the
        // end after a delimiter breaks out below.
        if (line[i] == u'"') {
            QString f;
            ++i;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        f += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                f += line[i++];
            }
            fields << f;
            if (i < n && line[i] != delim) {  // what follows the closing quote is a field of its own
                qsizetype j = line.indexOf(delim, i);
                if (j < 0) j = n;
                fields << line.mid(i, j - i);
                i = j;
            }
        } else {
            qsizetype j = line.indexOf(delim, i);
            if (j < 0) j = n;
            fields << line.mid(i, j - i);
            i = j;
        }
        if (i >= n) break;
        ++i;  // the delimiter
        // A delimiter at the very end still opens a field, so "a," is two fields, the second
        // empty; without this a row ending in an empty column would come out one field short.
        if (i == n) {
            fields << QString();
            break;
        }
    }
    return fields;
}
}  // namespace

// Accepts CR LF, a lone CR and a lone LF as line ends. Blank lines are kept, because the table
// name and the column names are found by their fixed line positions. A line end at the very end of
// the text adds no empty line.
QStringList cfDumpLines(QByteArray bytes) {
    bytes.replace('\0', ' ');
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString text = dec(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

// The name is lower-cased to match the lookup in TV5Archive::read. An empty result means the
// second line is not a TABLE line or names nothing.
QString cfDumpTableName(const QStringList& lines) {
    if (lines.size() < 2) return QString();
    const QString& l = lines[1];
    if (l.left(6).compare(QLatin1String("TABLE "), Qt::CaseInsensitive) != 0) return QString();
    return l.mid(6).toLower();
}

QStringList cfSplitDelimited(const QString& line) { return splitDelimitedOn(line, u','); }

// Treats commas within apostrophes as text: 1,'a,b' gives 1 and 'a,b', where the plain split gives
// three fields. The apostrophes stay on the values for cfStripDumpValue to remove.
QStringList fSplitCsvLine(const QString& line) {
    QString guarded;
    guarded.reserve(line.size() + 16);
    bool inside = false;
    for (QChar c : line) {
        // A doubled apostrophe flips the state twice and leaves it as it was, so the comma in
        // 'it''s, ok' is still guarded.
        if (c == u'\'') inside = !inside;
        if (inside && c == u',')
            guarded += QLatin1String("&comma;");
        else if (inside && c == u' ')
            guarded += QLatin1String("&space;");
        else
            guarded += c;
    }
    QStringList fields = cfSplitDelimited(guarded);
    for (QString& f : fields) {
        f = trimCtl(f);
        f.replace(QLatin1String("&comma;"), QLatin1String(","));
        f.replace(QLatin1String("&space;"), QLatin1String(" "));
    }
    return fields;
}

// The apostrophe-aware split runs only when the plain one misses the expected count. Its result
// can still have another count, so the caller has to check.
QStringList cfSplitDumpLine(const QString& line, int count) {
    QStringList f = cfSplitDelimited(line);
    if (f.size() != count) f = fSplitCsvLine(line);
    return f;
}

// Peels apostrophe pairs layer by layer, so ''a'' gives a. A lone apostrophe both starts and ends
// the value and becomes empty. Spaces just inside the apostrophes go too, through the second trim.
QString cfStripDumpValue(const QString& field) {
    QString v = trimCtl(field);
    while (!v.isEmpty() && v.startsWith(u'\'') && v.endsWith(u'\''))
        v = v.size() <= 2 ? QString() : v.mid(1, v.size() - 2);
    return trimCtl(v);
}

// Turns escaped line breaks into CR LF. The two halving passes bring a run of up to four
// backslashes down to one, so an n after one, two or four of them reads as the same break.
// Backslashes before other characters are parked as &Yen& while the backslash serves as the split
// delimiter, then put back: C:\temp comes out unchanged.
QString fDecodeYenEscape(const QString& text) {
    if (text.isEmpty()) return text;
    QString s = text;
    s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    s.replace(QLatin1String("\\n"), QLatin1String("&YenN&"));
    s.replace(QLatin1String("\\N"), QLatin1String("&YenN&"));
    s.replace(QLatin1String("\\"), QLatin1String("&Yen&"));
    s.replace(QLatin1String("&YenN&"), QLatin1String("\\"));
    // The splitter's quote rule applies to each piece, so a text line enclosed in double quotes
    // loses them.
    s = splitDelimitedOn(s, u'\\').join(QLatin1String("\r\n"));
    s.replace(QLatin1String("&Yen&"), QLatin1String("\\"));
    return s;
}

// Column names are on the fourth line, rows start on the fifth, and the last line is not counted
// as a row: seven lines give n = 2, at indexes 4 and 5. Rows are handed over as they are read, so
// those before a bad one have already reached the callback when the error is thrown.
void cpReadDumpRows(const QString& table, const QStringList& lines, const std::function<void(const TDumpRow&)>& row,
                    const std::function<void(int, int)>& progress) {
    const int n = int(lines.size()) - 5;
    if (n <= 0) return;
    QStringList header = cfSplitDelimited(lines[3]);
    for (QString& h : header) h = cfStripDumpValue(h);
    const QString endMarker = QStringLiteral("----------(") + table + QStringLiteral(")----------");
    for (int k = 1; k <= n; ++k) {
        if (progress) progress(k, n);
        const QString& line = lines[3 + k];
        // Either marker ends the rows early, so progress may stop short of n. The end marker is
        // compared with the table name exactly as the caller spelled it, case included.
        if (line == QLatin1String("Dummy") || line == endMarker) break;
        const QStringList fields = cfSplitDumpLine(line, int(header.size()));
        if (fields.size() < header.size())
            throw TDumpError(TDumpFault::BadRow,
                             QStringLiteral("%1 line %2: %3 fields for %4 columns")
                                 .arg(table)
                                 .arg(4 + k)
                                 .arg(fields.size())
                                 .arg(header.size())
                                 .toStdString(),
                             table);
        TDumpRow r;
        r.inData = table + QStringLiteral(" 【") + line + QStringLiteral("】");
        for (qsizetype j = 0; j < header.size(); ++j) r.v.insert(header[j], cfStripDumpValue(fields[j]));
        row(r);
    }
}

namespace {
// BadRow breaks out to the final return, which also gives the function a result for a value
// outside the enum.
QString faultCode(TDumpFault fault) {
    switch (fault) {
    case TDumpFault::NotArchive:
        return QStringLiteral("91700");
    case TDumpFault::WrongPassword:
        return QStringLiteral("91701");
    case TDumpFault::Damaged:
        return QStringLiteral("91702");
    case TDumpFault::TooLarge:
        return QStringLiteral("91703");
    case TDumpFault::NoTable:
        return QStringLiteral("91704");
    case TDumpFault::Missing:
        return QStringLiteral("91705");
    case TDumpFault::BadRow:
        break;
    }
    return QStringLiteral("91706");
}

// Owns the archive handle for one scope, so a throw while reading still closes it. A copy would
// discard the same handle twice; pass the raw pointer on instead.
struct V5Zip {
    zip_t* z = nullptr;
    explicit V5Zip(const QString& path) {
        int err = 0;
        if (QFileInfo(path).isFile()) z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!z) throw TDumpError(TDumpFault::NotArchive, ("not a readable ZIP archive: " + path).toStdString());
    }
    ~V5Zip() { zip_discard(z); }
};

// A missing password and a wrong one count as the same fault.
bool passwordRefused(int zipError) { return zipError == ZIP_ER_WRONGPASSWD || zipError == ZIP_ER_NOPASSWD; }

// The entry's bytes, at most `head` of them when head > 0 (else the whole entry within the
// entry cap); `total` counts what the archive has read against the total cap.
QByteArray readV5Entry(zip_t* z, qint64 index, const QString& password, qint64 head, qint64& total,
                       bool* whole = nullptr) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0)
        throw TDumpError(TDumpFault::Damaged, "archive entry cannot be read");
    const archive::TArchiveLimits limits = archive::archiveLimits();
    const qint64 cap = head > 0 ? head : limits.maxTextFileBytes;
    // The declared size refuses a large entry before anything is unpacked; the check inside the
    // loop covers entries whose size is absent or understated.
    if (head <= 0 && (st.valid & ZIP_STAT_SIZE) && qint64(st.size) > cap)
        throw TDumpError(TDumpFault::TooLarge, "archive entry over the size limit");
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    const QByteArray pw = password.toUtf8();
    zip_file_t* f = encrypted ? zip_fopen_index_encrypted(z, zip_uint64_t(index), 0, pw.constData())
                              : zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!f) {
        if (passwordRefused(zip_error_code_zip(zip_get_error(z))))
            throw TDumpError(TDumpFault::WrongPassword, "archive entry refuses the password");
        throw TDumpError(TDumpFault::Damaged, "archive entry cannot be opened");
    }
    QByteArray data;
    char buf[65536];
    zip_int64_t got = 0;
    bool ended = false;
    // A whole read goes on past the cap until the entry ends or the check below throws; stopping
    // at the cap would return a cut entry as if complete.
    while (data.size() < cap || head <= 0) {
        got = zip_fread(
            f, buf,
            zip_uint64_t(std::min<qint64>(qint64(sizeof buf), head > 0 ? cap - data.size() : qint64(sizeof buf))));
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        data.append(buf, qsizetype(got));
        total += got;
        if (total > limits.maxTotalBytes) {
            zip_fclose(f);
            throw TDumpError(TDumpFault::TooLarge, "archive over the total size limit");
        }
        if (head <= 0 && data.size() > cap) {
            zip_fclose(f);
            throw TDumpError(TDumpFault::TooLarge, "archive entry over the size limit");
        }
    }
    // The error belongs to the file handle, so it must be fetched before the handle is closed.
    const int fileError = got < 0 ? zip_error_code_zip(zip_file_get_error(f)) : ZIP_ER_OK;
    zip_fclose(f);
    if (got < 0) {
        if (passwordRefused(fileError))
            throw TDumpError(TDumpFault::WrongPassword, "archive entry refuses the password");
        throw TDumpError(TDumpFault::Damaged, "archive entry damaged");
    }
    // A head read that fills its limit stops before seeing the end. For an entry of exactly that
    // length, only the declared size shows that it is whole.
    if (whole) *whole = ended || (head > 0 && (st.valid & ZIP_STAT_SIZE) && qint64(st.size) <= data.size());
    return data;
}
}  // namespace

// The fault selects the user-visible code and stays on the object, so a catcher can tell the cases
// apart.
TDumpError::TDumpError(TDumpFault fault, const std::string& reason, const QString& table)
    : TUserError(QStringLiteral("I"), faultCode(fault), reason, table), fault(fault) {}

// Drops any earlier index and restarts the byte count, then fills the index. The archive is closed
// again on return; only path, password and index remain.
void TV5Archive::open(const QString& path, const QString& password) {
    mPath = path;
    mPassword = password;
    mIndex.clear();
    mBytesRead = 0;
    V5Zip zip(path);
    const zip_int64_t n = zip_get_num_entries(zip.z, 0);
    if (n > archive::archiveLimits().maxEntries) throw TDumpError(TDumpFault::TooLarge, "archive has too many entries");
    QList<QPair<zip_int64_t, QString>> dumps;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(zip.z, zip_uint64_t(i), 0);
        if (!raw) continue;
        const QString name = QString::fromUtf8(raw);
        if (name.endsWith(u'/')) continue;
        if (QFileInfo(name).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0) continue;
        dumps.append({i, name});
    }
    // The password against every entry first: one entry's check passes a wrong password now
    // and then (one in 256), all of a backup's entries together practically never.
    const QByteArray pw = password.toUtf8();
    // Only a refused password stops this pass; an entry that fails to open for another reason is
    // reported by the reading pass below.
    for (const auto& [i, name] : dumps) {
        zip_file_t* f = zip_fopen_index_encrypted(zip.z, zip_uint64_t(i), 0, pw.constData());
        if (f) {
            zip_fclose(f);
        } else if (passwordRefused(zip_error_code_zip(zip_get_error(zip.z)))) {
            throw TDumpError(TDumpFault::WrongPassword, "archive entry refuses the password");
        }
    }
    qint64 headBytes = 0;  // the index's reading is not part of the total a conversion reads
    for (const auto& [i, name] : dumps) {
        // Only line 2 names the table: the entry's beginning is enough.
        bool whole = false;
        const QByteArray head = readV5Entry(zip.z, i, password, kDumpHeadBytes, headBytes, &whole);
        QStringList lines = cfDumpLines(head);
        // A cut second line could otherwise pass for a shorter table name, such as "TABLE m0" for
        // "TABLE m01".
        if (!whole && !lines.isEmpty() && !head.endsWith('\n') && !head.endsWith('\r'))
            lines.removeLast();  // cut short
        if (lines.size() < 2) {
            if (whole)
                throw TDumpError(TDumpFault::Damaged, ("dump entry with fewer than two lines: " + name).toStdString());
            continue;  // a first line longer than a dump's beginning: no dump
        }
        const QString table = cfDumpTableName(lines);
        // When two entries name the same table, the first in archive order is used.
        if (!table.isEmpty() && !mIndex.contains(table)) mIndex.insert(table, i);
    }
    if (mIndex.isEmpty()) throw TDumpError(TDumpFault::NoTable, ("no dump entry names a table: " + path).toStdString());
}

// The bytes read add up in mBytesRead over all reads since open, so reading a table twice counts
// twice towards the total limit.
QStringList TV5Archive::read(const QString& table) const {
    const auto it = mIndex.constFind(table.toLower());
    if (it == mIndex.constEnd())
        throw TDumpError(TDumpFault::Missing, ("dump missing from the archive: " + table).toStdString(), table);
    V5Zip zip(mPath);
    return cfDumpLines(readV5Entry(zip.z, it.value(), mPassword, 0, mBytesRead));
}

// Returns the entries in archive order, whatever their suffix, leaving out folders. All contents
// are held in memory together, bounded by a total that starts anew with each call.
QList<QPair<QString, QByteArray>> cfReadZipEntries(const QString& path, const QString& password) {
    QList<QPair<QString, QByteArray>> out;
    V5Zip zip(path);
    const zip_int64_t n = zip_get_num_entries(zip.z, 0);
    if (n > archive::archiveLimits().maxEntries) throw TDumpError(TDumpFault::TooLarge, "archive has too many entries");
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(zip.z, zip_uint64_t(i), 0);
        if (!raw || QByteArray(raw).endsWith('/')) continue;
        out.append({QString::fromUtf8(raw), readV5Entry(zip.z, i, password, 0, total)});
    }
    return out;
}

// The settings value goes through cfDecodeString, so the settings file has to hold the encoded
// form, not the password as typed.
QString cfV5ArchivePassword() {
    return cfDecodeString(cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), QString(), 1));
}

}  // namespace bokla::migrate
