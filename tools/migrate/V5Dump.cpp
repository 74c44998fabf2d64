#include "tools/migrate/V5Dump.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>

#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "platform/archive/Limits.h"

namespace bokla::migrate {

namespace {
bool isTrimmedOff(QChar c) { return c.unicode() <= 32; }

QString trimCtl(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmedOff(s[b])) ++b;
    while (e > b && isTrimmedOff(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QStringList splitDelimitedOn(const QString& line, QChar delim) {
    QStringList fields;
    const qsizetype n = line.size();
    if (n == 0) return fields;
    qsizetype i = 0;
    for (;;) {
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
        if (i == n) {
            fields << QString();
            break;
        }
    }
    return fields;
}
}  // namespace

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

QString cfDumpTableName(const QStringList& lines) {
    if (lines.size() < 2) return QString();
    const QString& l = lines[1];
    if (l.left(6).compare(QLatin1String("TABLE "), Qt::CaseInsensitive) != 0) return QString();
    return l.mid(6).toLower();
}

QStringList cfSplitDelimited(const QString& line) { return splitDelimitedOn(line, u','); }

QStringList fSplitCsvLine(const QString& line) {
    QString guarded;
    guarded.reserve(line.size() + 16);
    bool inside = false;
    for (QChar c : line) {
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

QStringList cfSplitDumpLine(const QString& line, int count) {
    QStringList f = cfSplitDelimited(line);
    if (f.size() != count) f = fSplitCsvLine(line);
    return f;
}

QString cfStripDumpValue(const QString& field) {
    QString v = trimCtl(field);
    while (!v.isEmpty() && v.startsWith(u'\'') && v.endsWith(u'\'')) v = v.size() <= 2 ? QString() : v.mid(1, v.size() - 2);
    return trimCtl(v);
}

QString fDecodeYenEscape(const QString& text) {
    if (text.isEmpty()) return text;
    QString s = text;
    s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    s.replace(QLatin1String("\\n"), QLatin1String("&YenN&"));
    s.replace(QLatin1String("\\N"), QLatin1String("&YenN&"));
    s.replace(QLatin1String("\\"), QLatin1String("&Yen&"));
    s.replace(QLatin1String("&YenN&"), QLatin1String("\\"));
    s = splitDelimitedOn(s, u'\\').join(QLatin1String("\r\n"));
    s.replace(QLatin1String("&Yen&"), QLatin1String("\\"));
    return s;
}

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
        if (line == QLatin1String("Dummy") || line == endMarker) break;
        const QStringList fields = cfSplitDumpLine(line, int(header.size()));
        if (fields.size() < header.size())
            throw TDumpError(QStringLiteral("%1 line %2: %3 fields for %4 columns")
                                 .arg(table).arg(4 + k).arg(fields.size()).arg(header.size()).toStdString());
        TDumpRow r;
        r.inData = table + QStringLiteral(" 【") + line + QStringLiteral("】");
        for (qsizetype j = 0; j < header.size(); ++j) r.v.insert(header[j], cfStripDumpValue(fields[j]));
        row(r);
    }
}

namespace {
struct V5Zip {
    zip_t* z = nullptr;
    explicit V5Zip(const QString& path) {
        int err = 0;
        if (QFileInfo(path).isFile()) z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!z) throw TDumpError(("not a readable ZIP archive: " + path).toStdString());
    }
    ~V5Zip() { zip_discard(z); }
};

QByteArray readV5Entry(zip_t* z, qint64 index, const QString& password) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) throw TDumpError("archive entry cannot be read");
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > cap) throw TDumpError("archive entry over the size limit");
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    const QByteArray pw = password.toUtf8();
    zip_file_t* f = encrypted ? zip_fopen_index_encrypted(z, zip_uint64_t(index), 0, pw.constData())
                              : zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!f) throw TDumpError("archive entry cannot be opened (wrong password?)");
    QByteArray data;
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) {
        data.append(buf, qsizetype(got));
        if (data.size() > cap) {
            zip_fclose(f);
            throw TDumpError("archive entry over the size limit");
        }
    }
    zip_fclose(f);
    if (got < 0) throw TDumpError("archive entry damaged or wrong password");
    return data;
}
}  // namespace

void TV5Archive::open(const QString& path, const QString& password) {
    mPath = path;
    mPassword = password;
    mIndex.clear();
    V5Zip zip(path);
    const zip_int64_t n = zip_get_num_entries(zip.z, 0);
    if (n > archive::archiveLimits().maxEntries) throw TDumpError("archive has too many entries");
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(zip.z, zip_uint64_t(i), 0);
        if (!raw) continue;
        const QString name = QString::fromUtf8(raw);
        if (name.endsWith(u'/')) continue;
        if (QFileInfo(name).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0) continue;
        const QStringList lines = cfDumpLines(readV5Entry(zip.z, i, password));
        if (lines.size() < 2) throw TDumpError(("dump entry with fewer than two lines: " + name).toStdString());
        const QString table = cfDumpTableName(lines);
        if (!table.isEmpty() && !mIndex.contains(table)) mIndex.insert(table, i);
    }
}

QStringList TV5Archive::read(const QString& table) const {
    const auto it = mIndex.constFind(table.toLower());
    if (it == mIndex.constEnd()) throw TDumpError(("dump missing from the archive: " + table).toStdString());
    V5Zip zip(mPath);
    return cfDumpLines(readV5Entry(zip.z, it.value(), mPassword));
}

QList<QPair<QString, QByteArray>> cfReadZipEntries(const QString& path, const QString& password) {
    QList<QPair<QString, QByteArray>> out;
    V5Zip zip(path);
    const zip_int64_t n = zip_get_num_entries(zip.z, 0);
    if (n > archive::archiveLimits().maxEntries) throw TDumpError("archive has too many entries");
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(zip.z, zip_uint64_t(i), 0);
        if (!raw || QByteArray(raw).endsWith('/')) continue;
        out.append({QString::fromUtf8(raw), readV5Entry(zip.z, i, password)});
    }
    return out;
}

QString cfV5ArchivePassword() {
    return cfDecodeString(cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V5Password"), QString(), 1));
}

}  // namespace bokla::migrate
