/*
 * Loads the cell values of an ".xlsx" archive into memory with libzip and Qt's XML reader. Both
 * ways of opening end in read(), which takes the workbook part, its relationships and the shared
 * strings first, then goes through the sheets in workbook order and stores their non-empty cells.
 * Sizes are checked against fixed limits and against one budget shared by the parts. A failure
 * clears the sheets and leaves a reason in mError, so callers do not see half a workbook. The
 * value and flag lookups work on what was stored and do not touch the archive.
 */
#include "platform/xlsreport/XlsxReader.h"

#include <zip.h>

#include <QFile>
#include <QXmlStreamReader>
#include <memory>

#include "platform/xlsreport/XlsModel.h"

namespace bokla {
namespace {

using Zip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Sheet limits of the format, and what one workbook may make us hold: sizes come from the
// archive, which anyone can write, so they are checked before anything is allocated.
constexpr int kReaderMaxRows = 1048576;
// Column numbers stay below 2^14, well within the 20 bits that the cell key in read() leaves for
// them.
constexpr int kReaderMaxCols = 16384;
// A part of 32 MB holds more than any sheet the program reads (65,536 rows of a dozen short
// columns). With at most a million cells and 32 million characters held, a workbook stays within
// a couple of hundred megabytes: a long text is held three times, as the part, as the parser's
// token and as the cell.
constexpr zip_uint64_t kMaxEntryBytes = 32u << 20;
// Enough for twelve parts of the largest allowed size; readEntry takes the size of each part it
// has read from this sum.
constexpr zip_uint64_t kMaxTotalBytes = 384u << 20;
constexpr qsizetype kReaderMaxCells = 1 << 20;
constexpr qsizetype kReaderMaxChars = 32 << 20;

// Missing is kept apart from Failed because a part may be left out, as the shared strings can be,
// while a part that is there but cannot be read fails the workbook.
enum class Entry { Read, Missing, Failed };

// Reads one part into out. The reason in why is set for Failed alone, and budget goes down only
// after a complete read, so the caller can pass the same two variables to a series of calls.
Entry readEntry(zip_t* z, const QString& name, QByteArray* out, zip_uint64_t* budget, QString* why) {
    const QByteArray n = name.toUtf8();
    const zip_int64_t index = zip_name_locate(z, n.constData(), 0);
    if (index < 0) return Entry::Missing;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        *why = QStringLiteral("entry %1 cannot be read").arg(name);
        return Entry::Failed;
    }
    // The declared size is tested before the buffer is made, so a small archive that claims a huge
    // part costs no memory.
    if (st.size > kMaxEntryBytes || st.size > *budget) {
        *why = QStringLiteral("entry %1 is too large (%2 bytes)").arg(name).arg(st.size);
        return Entry::Failed;
    }
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!f) {
        *why = QStringLiteral("entry %1 cannot be opened: %2").arg(name, QString::fromUtf8(zip_strerror(z)));
        return Entry::Failed;
    }
    out->resize(qsizetype(st.size));
    const zip_int64_t got = st.size ? zip_fread(f, out->data(), st.size) : 0;
    // After the declared bytes one more is asked for. A clean end gives 0, surplus data gives 1,
    // and a wrong checksum gives -1, because libzip compares the checksum when it reaches the end
    // of the entry.
    char extra;
    // more data than declared, a short read or a bad checksum all mean a damaged entry
    const bool ok = got == zip_int64_t(st.size) && zip_fread(f, &extra, 1) == 0;
    zip_fclose(f);
    if (!ok) {
        out->clear();
        *why = QStringLiteral("entry %1 is damaged").arg(name);
        return Entry::Failed;
    }
    *budget -= st.size;
    return Entry::Read;
}

// Text of an <si> or <is> element, leaving out phonetic guides (<rPh>).
QString richText(QXmlStreamReader& x) {
    QString s;
    // The reader must stand on the opening element. Its name is kept because the function ends at
    // that element's closing tag, <si> for shared strings and <is> for texts within a cell.
    const QString end = x.name().toString();
    int skip = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            // The counter goes up at the opening tag and down at the closing one; an empty element
            // reports both too, so it comes back to 0. Formatted runs are simply joined: "ab" and
            // "cd" in two <r> elements give "abcd".
            if (x.name() == QLatin1String("rPh") || x.name() == QLatin1String("phoneticPr"))
                ++skip;
            else if (x.name() == QLatin1String("t") && !skip)
                s += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh") || x.name() == QLatin1String("phoneticPr"))
                --skip;
            else if (x.name() == end)
                break;
        }
    }
    return s;
}

// Relationship targets are relative to the "xl" folder unless they begin with a slash, while
// archive names have no leading slash. "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml"
// both become "xl/worksheets/sheet1.xml".
QString resolveTarget(const QString& target) {
    if (target.startsWith('/')) return target.mid(1);
    QString t = target;
    while (t.startsWith(QLatin1String("./"))) t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

}  // namespace

bool XlsxReader::open(const QString& path) {
    mSheets.clear();
    mError.clear();
    int err = 0;
    const QByteArray p = QFile::encodeName(path);
    // The archive is closed with zip_discard on every way out, which gives up the handle without
    // trying to write anything back.
    Zip z(zip_open(p.constData(), ZIP_RDONLY, &err), &zip_discard);
    if (!z) {
        mError = QStringLiteral("cannot open %1 as a workbook").arg(path);
        return false;
    }
    return read(z.get(), path);
}

bool XlsxReader::openData(const QByteArray& data) {
    mSheets.clear();
    mError.clear();
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free the buffer, so the bytes remain the caller's. They have to
    // stay unchanged until read() returns, which holds as data is a reference used within this
    // call.
    zip_source_t* src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &ze);
    Zip z(src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr, &zip_discard);
    if (!z) {
        // A successful open takes over the source; after a failed one it still belongs to this
        // function and has to be freed here.
        if (src) zip_source_free(src);
        zip_error_fini(&ze);
        mError = QStringLiteral("cannot open the data as a workbook");
        return false;
    }
    zip_error_fini(&ze);
    return read(z.get(), QStringLiteral("workbook"));
}

// The order of steps matters: relationships give the file behind a sheet, and shared strings must
// be complete before the first cell refers to them by number.
bool XlsxReader::read(zip_t* z, const QString& path) {
    zip_uint64_t budget = kMaxTotalBytes;
    QString why;
    auto fail = [&](const QString& e) {
        mError = e;
        mSheets.clear();
        return false;
    };
    QByteArray workbook, rels, shared;
    const Entry wbEntry = readEntry(z, QStringLiteral("xl/workbook.xml"), &workbook, &budget, &why);
    const Entry relsEntry = wbEntry == Entry::Read
                                ? readEntry(z, QStringLiteral("xl/_rels/workbook.xml.rels"), &rels, &budget, &why)
                                : Entry::Missing;
    if (wbEntry == Entry::Failed || relsEntry == Entry::Failed) return fail(path + QStringLiteral(": ") + why);
    if (wbEntry != Entry::Read || relsEntry != Entry::Read)
        return fail(QStringLiteral("%1 is not an .xlsx workbook").arg(path));
    // A workbook without this part is accepted, since its cells may carry their texts or numbers
    // themselves; the list of strings then stays empty.
    if (readEntry(z, QStringLiteral("xl/sharedStrings.xml"), &shared, &budget, &why) == Entry::Failed)
        return fail(path + QStringLiteral(": ") + why);

    QHash<QString, QString> targets;
    for (QXmlStreamReader x(rels); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("Relationship"))
            targets.insert(x.attributes().value(QLatin1String("Id")).toString(),
                           resolveTarget(x.attributes().value(QLatin1String("Target")).toString()));
    }
    // Characters held: the shared strings once (cells share them), every other cell's text.
    qsizetype chars = 0;
    const auto tooMuchText = [&] { return fail(QStringLiteral("%1: more text than a workbook may hold").arg(path)); };
    QStringList strings;
    for (QXmlStreamReader x(shared); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("si")) {
            if (strings.size() >= kReaderMaxCells) return fail(QStringLiteral("%1: too many shared strings").arg(path));
            strings << richText(x);
            if ((chars += strings.last().size()) > kReaderMaxChars) return tooMuchText();
        }
    }
    // Drops the raw part, up to 32 MB, before the sheets are loaded, as the strings have been
    // copied out of it.
    shared = QByteArray();
    std::vector<QString> files;
    for (QXmlStreamReader x(workbook); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
            Sheet s;
            s.name = x.attributes().value(QLatin1String("name")).toString();
            QString rid;
            // The relationship id is matched by its local name, because the namespace prefix in
            // front of it ("r:" as a rule) is the writer's choice. The sheetId attribute has
            // another name and is not caught.
            for (const QXmlStreamAttribute& a : x.attributes())
                if (a.name() == QLatin1String("id")) rid = a.value().toString();
            mSheets.push_back(s);
            // files runs parallel to mSheets. An id without a relationship gives an empty name,
            // which the loop below reports as a missing sheet.
            files.push_back(targets.value(rid));
        }
    }
    qsizetype cells = 0;
    for (size_t i = 0; i < mSheets.size(); ++i) {
        QByteArray xml;
        const Entry e = files[i].isEmpty() ? Entry::Missing : readEntry(z, files[i], &xml, &budget, &why);
        if (e == Entry::Failed) return fail(QStringLiteral("%1: sheet \"%2\": %3").arg(path, mSheets[i].name, why));
        if (e == Entry::Missing) return fail(QStringLiteral("%1: sheet \"%2\" is missing").arg(path, mSheets[i].name));
        Sheet& sh = mSheets[i];
        QXmlStreamReader x(xml);
        // Both count from 0, with -1 for "none yet", so that the position after them is the first
        // row or column.
        int rowNo = -1, colNo = -1;
        auto outOfRange = [&] {
            return fail(QStringLiteral("%1: sheet \"%2\": a cell beyond the sheet's limits").arg(path, sh.name));
        };
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement()) continue;
            if (x.name() == QLatin1String("row")) {
                const QStringView r = x.attributes().value(QLatin1String("r"));
                bool ok = true;
                // The row number may be left out, and the row then follows the one before: at the
                // start -1 + 2 gives row 1, and after row 5, held as 4, it gives 6. The sum is
                // made in 64 bits and checked before it is narrowed.
                const qint64 n = r.isEmpty() ? qint64(rowNo) + 2 : r.toLongLong(&ok);
                if (!ok || n < 1 || n > kReaderMaxRows) return outOfRange();
                rowNo = int(n - 1);
                colNo = -1;
            } else if (x.name() == QLatin1String("c")) {
                const QString ref = x.attributes().value(QLatin1String("r")).toString();
                const QString type = x.attributes().value(QLatin1String("t")).toString();
                // A cell without a reference stands right of the previous one; a reference
                // replaces both row and column. As colNo is set from the result, a cell without
                // reference after C4 is taken as column D.
                int r = rowNo, c = colNo + 1;
                if (!ref.isEmpty()) xls::parseA1(ref, &r, &c);
                if (r >= kReaderMaxRows || c >= kReaderMaxCols) return outOfRange();
                colNo = c;
                Cell cell;
                bool has = false, formula = false;
                while (!x.atEnd()) {
                    x.readNext();
                    if (x.isEndElement() && x.name() == QLatin1String("c")) break;
                    if (!x.isStartElement()) continue;
                    if (x.name() == QLatin1String("f")) {
                        formula = true;
                    } else if (x.name() == QLatin1String("v")) {
                        const QString v = x.readElementText();
                        has = true;
                        // Type "s" holds a position in the shared strings, not a text. A position
                        // past the end gives an empty text, and the cell is then not stored.
                        if (type == QLatin1String("s"))
                            cell.text = strings.value(v.toInt());
                        else {
                            cell.text = v;
                            // A cell without a type is a number by the format's default. Booleans
                            // and formula texts get neither flag.
                            cell.number = type.isEmpty() || type == QLatin1String("n");
                            cell.error = type == QLatin1String("e");
                        }
                    } else if (x.name() == QLatin1String("is")) {
                        cell.text = richText(x);
                        has = true;
                    }
                }
                // a formula the writer never calculated has no value to give: an error, so the
                // row it is on cannot pass for one with an empty field
                if (formula && !has) {
                    cell.text = QStringLiteral("#N/A");
                    cell.error = has = true;
                }
                // Empty cells are not stored and do not widen the sheet, so rows and cols reach
                // just to the last cell that has text.
                if (has && !cell.text.isEmpty() && r >= 0 && c >= 0) {
                    if (++cells > kReaderMaxCells) return fail(QStringLiteral("%1: too many cells").arg(path));
                    if (type != QLatin1String("s") && (chars += cell.text.size()) > kReaderMaxChars)
                        return tooMuchText();
                    // Row and column are packed into one key, the row above the low 20 bits: row
                    // 2, column 3 gives 2 * 1,048,576 + 3 = 2,097,155. Lookups by row and column
                    // depend on the same packing.
                    sh.cells.insert(qint64(r) << 20 | c, cell);
                    sh.rows = std::max(sh.rows, r + 1);
                    sh.cols = std::max(sh.cols, c + 1);
                }
            }
        }
        // Malformed XML ends the loop above just as the end of the document does, so without this
        // test a sheet cut off in the middle would pass as complete.
        if (x.hasError()) return fail(QStringLiteral("%1: sheet \"%2\": %3").arg(path, sh.name, x.errorString()));
    }
    return true;
}

QString XlsxReader::value(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    return c ? c->text : QString();
}

// A reference that cannot be parsed gives the same empty text as an empty cell.
QString XlsxReader::value(int sheet, const QString& a1) const {
    int r, c;
    return xls::parseA1(a1, &r, &c) ? value(sheet, r, c) : QString();
}

// False for a cell that was not stored as well, so an empty cell counts as neither number nor
// error.
bool XlsxReader::isNumber(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    return c && c->number;
}

bool XlsxReader::isError(int sheet, int row, int col) const {
    const Cell* c = cell(sheet, row, col);
    return c && c->error;
}

}  // namespace bokla
