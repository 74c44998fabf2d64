// The older backups' table dumps: line splitting, quotes, escapes, the reading loop and
// the archive index, on synthetic dumps and real ZIP archives.
#include <gtest/gtest.h>

#include <zip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <iostream>

#include "platform/archive/Limits.h"
#include "platform/archive/Zip.h"
#include "foundation/MsgBox.h"
#include "foundation/SettingsFile.h"
#include "tests/support/TestDb.h"
#include "tools/migrate/V5Dump.h"

using namespace bokla;
using namespace bokla::migrate;

namespace {
// A dump of the given header and rows: line 1 and 3 free text, line 2 the table, a last line
// that is never read.
QByteArray dumpOf(const QString& table, const QString& header, const QStringList& rows, const char* eol = "\r\n") {
    QStringList lines{QStringLiteral("-- dump"), QStringLiteral("TABLE ") + table, QStringLiteral("--"), header};
    lines << rows << QStringLiteral("-- end");
    // join() puts the line end only between lines, so the one added here closes the last line. As
    // a final line end opens no further line, a dump splits into rows.size() + 5 lines.
    return lines.join(QLatin1String(eol)).toUtf8() + eol;
}

// Copies each row out of the callback, where it arrives by reference. A TDumpError from the reader
// passes through to the caller, and the rows collected before it are lost with the list.
QList<TDumpRow> rowsOf(const QString& table, const QByteArray& bytes) {
    QList<TDumpRow> out;
    cpReadDumpRows(table, cfDumpLines(bytes), [&](const TDumpRow& r) { out << r; });
    return out;
}
}  // namespace

// The name comes out in lower case, but a blank after it stays part of it. Without a blank between
// keyword and name, or without a second line, the name is empty.
TEST(V5Dump, TableNameFromLineTwo) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString table;
    } cases[] = {
        {"upper case", "x\r\nTABLE D01_LEND\r\n", QStringLiteral("d01_lend")},
        {"lower-case keyword", "x\ntable d01_lend\n", QStringLiteral("d01_lend")},
        {"trailing blank kept", "x\rTABLE d01_lend \r", QStringLiteral("d01_lend ")},
        {"byte-order mark", "\xEF\xBB\xBFx\r\nTABLE m01_grade\r\n", QStringLiteral("m01_grade")},
        {"no keyword", "x\r\nTABLEm01_grade\r\n", QString()},
        {"one line only", "TABLE m01_grade\r\n", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfDumpTableName(cfDumpLines(c.bytes)), c.table);
    }
    // The three kinds of line end are mixed here. CR LF must count as one end, or the four lines
    // a, b, c and d would become five.
    EXPECT_EQ(cfDumpLines("a\r\nb\nc\rd").size(), 4);
    EXPECT_EQ(cfDumpLines("a\r\n").size(), 1);  // a final line end opens no line
}

// Splitting and quote removal are checked as a pair. A plain split of 'a','b,c' at its commas
// gives three pieces against a header of two, where a and b,c are expected. A doubled double quote
// ends up as one, while a doubled single quote, as in it''s, stays doubled.
TEST(V5Dump, FieldsOfALine) {
    struct Case {
        const char* name;
        QString line;
        int header;
        QStringList values;  // after quote removal
    } cases[] = {
        {"quoted comma needs the quote-aware split",
         QStringLiteral("'a','b,c'"),
         2,
         {QStringLiteral("a"), QStringLiteral("b,c")}},
        {"blanks inside quotes survive the split",
         QStringLiteral("'a, b ',c"),
         2,
         {QStringLiteral("a, b"), QStringLiteral("c")}},
        {"blanks outside quotes trimmed", QStringLiteral(" 1 , 2 "), 2, {QStringLiteral("1"), QStringLiteral("2")}},
        {"double quotes are the delimited convention",
         QStringLiteral("\"a,b\",c"),
         2,
         {QStringLiteral("a,b"), QStringLiteral("c")}},
        {"doubled double quote", QStringLiteral("\"a\"\"b\",c"), 2, {QStringLiteral("a\"b"), QStringLiteral("c")}},
        {"trailing comma adds an empty field", QStringLiteral("a,"), 2, {QStringLiteral("a"), QString()}},
        {"two pairs of quotes", QStringLiteral("''abc'',x"), 2, {QStringLiteral("abc"), QStringLiteral("x")}},
        {"a lone quote", QStringLiteral("',x"), 2, {QString(), QStringLiteral("x")}},
        {"doubled single quote keeps the rest protected",
         QStringLiteral("'it''s, ok',z"),
         2,
         {QStringLiteral("it''s, ok"), QStringLiteral("z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList f = cfSplitDumpLine(c.line, c.header);
        // The split may give more fields than the case lists, so only a shortage fails. ASSERT
        // leaves the test before f[i] could run past the end.
        ASSERT_GE(f.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) EXPECT_EQ(cfStripDumpValue(f[i]), c.values[i]) << i;
    }
    EXPECT_TRUE(cfSplitDelimited(QString()).isEmpty());
}

// The literals are C++ source: "1\\n2" is the four characters 1, backslash, n, 2, while the
// expected "\r\n" is a real CR LF. One or two backslashes before n give a line end, four
// backslashes shrink to one, and a backslash before t stays with its letter.
TEST(V5Dump, YenEscapes) {
    struct Case {
        const char* name;
        QString in, out;
    } cases[] = {
        {"backslash n", QStringLiteral("1\\n2"), QStringLiteral("1\r\n2")},
        {"backslash N", QStringLiteral("1\\N2"), QStringLiteral("1\r\n2")},
        {"doubled backslash before n", QStringLiteral("1\\\\n2"), QStringLiteral("1\r\n2")},
        {"four backslashes", QStringLiteral("1\\\\\\\\2"), QStringLiteral("1\\2")},
        {"backslash before another letter", QStringLiteral("a\\tb"), QStringLiteral("a\\tb")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fDecodeYenEscape(c.in), c.out);
    }
}

// A dump without rows has five lines, four before the rows and one after them that is never read,
// so the sixth line brings the first row. Where Dummy or the dashed table marker stops the loop,
// the row with code 2 behind it must not show up in the list.
TEST(V5Dump, ReadingLoop) {
    const QString h = QStringLiteral("m01_code,m01_name");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList codes;  // m01_code of the rows read
    } cases[] = {
        {"five lines: no row", dumpOf(QStringLiteral("m01_grade"), h, {}), {}},
        {"six lines: one row",
         dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("1,'a'")}),
         {QStringLiteral("1")}},
        {"Dummy ends the rows",
         dumpOf(QStringLiteral("m01_grade"), h,
                {QStringLiteral("1,'a'"), QStringLiteral("Dummy"), QStringLiteral("2,'b'")}),
         {QStringLiteral("1")}},
        {"end marker ends the rows",
         dumpOf(QStringLiteral("m01_grade"), h,
                {QStringLiteral("1,'a'"), QStringLiteral("----------(m01_grade)----------"), QStringLiteral("2,'b'")}),
         {QStringLiteral("1")}},
        {"extra field dropped",
         dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("3,'c',extra")}),
         {QStringLiteral("3")}},
        {"LF line ends",
         dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("4,'d'")}, "\n"),
         {QStringLiteral("4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList codes;
        for (const TDumpRow& r : rowsOf(QStringLiteral("m01_grade"), c.bytes))
            codes << r.value(QStringLiteral("m01_code"));
        EXPECT_EQ(codes, c.codes);
    }
    // A field fewer than the header fails the reader.
    EXPECT_THROW(rowsOf(QStringLiteral("m01_grade"), dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("5")})),
                 TDumpError);
    // Byte 0 reads as a blank: inside a value it stays, at its end the trimming takes it.
    QByteArray zero = dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("6,'a#b#'")});
    // The dump is built with '#' in the places of byte 0. The character occurs nowhere else in
    // these bytes, so the swap touches just the two places inside the value.
    zero.replace('#', '\0');
    const auto r = rowsOf(QStringLiteral("m01_grade"), zero);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("m01_name")), QStringLiteral("a b"));
    // inData keeps the table name and the line as it was before quote removal and trimming, so the
    // blank made from the second byte 0 still stands before the closing quote, though the value
    // above has lost it.
    EXPECT_EQ(r[0].inData, QStringLiteral("m01_grade 【6,'a b '】"));
}

TEST(V5Dump, ArchiveIndex) {
    QTemporaryDir dir;
    // The bytes go to a file under src/ while the entry carries the bare name. src/A.DAT is used
    // again further down as a file that is no archive.
    auto file = [&](const QString& name, const QByteArray& bytes) {
        return archive::ZipEntry(name, test::writeFile(dir.filePath(QStringLiteral("src/") + name), bytes));
    };
    const QString h = QStringLiteral("m01_code,m01_name");
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    // A.DAT and B.dat name the same table in different case, C.DAT has a blank after its table
    // name, note.txt lacks the dump extension, and the second line of D.DAT has no TABLE keyword.
    ASSERT_EQ(
        archive::zipFiles(
            kzp,
            {file(QStringLiteral("A.DAT"), dumpOf(QStringLiteral("M01_GRADE"), h, {QStringLiteral("1,'first'")})),
             file(QStringLiteral("B.dat"), dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("2,'second'")})),
             file(QStringLiteral("C.DAT"), dumpOf(QStringLiteral("d01_lend "), h, {})),
             file(QStringLiteral("note.txt"), "TABLE m02_class\r\n"), file(QStringLiteral("D.DAT"), "x\r\nVIEW v\r\n")},
            QStringLiteral("pw-old"), archive::ZipCrypt::Traditional),
        archive::ZipStatus::Ok);
    TV5Archive a;
    a.open(kzp, QStringLiteral("pw-old"));
    // Lookups ignore case: the dump spells the name M01_GRADE, the question M01_grade.
    EXPECT_TRUE(a.has(QStringLiteral("M01_grade")));
    EXPECT_FALSE(a.has(QStringLiteral("d01_lend")));  // indexed with its trailing blank
    EXPECT_TRUE(a.has(QStringLiteral("d01_lend ")));
    EXPECT_FALSE(a.has(QStringLiteral("m02_class")));  // not a dump entry
    // Five entries give two tables: A.DAT and B.dat share one name, C.DAT gives the other, and the
    // remaining two give none.
    EXPECT_EQ(a.tables().size(), 2);
    const QStringList lines = a.read(QStringLiteral("m01_grade"));  // the first of the name wins
    EXPECT_EQ(lines.value(4), QStringLiteral("1,'first'"));
    EXPECT_THROW(a.read(QStringLiteral("m22_user")), TDumpError);

    TV5Archive wrong;
    EXPECT_THROW(wrong.open(kzp, QStringLiteral("not-it")), TDumpError);
    EXPECT_THROW(wrong.open(dir.filePath(QStringLiteral("src/A.DAT")), QString()), TDumpError);  // not a ZIP archive
    // The password is right in this case, so the refusal comes from the content: an entry of one
    // line has no second line that could name a table.
    const QString oneLine = dir.filePath(QStringLiteral("short.kzp"));
    ASSERT_EQ(archive::zipFiles(oneLine, {file(QStringLiteral("E.DAT"), "only one line")}, QStringLiteral("pw-old"),
                                archive::ZipCrypt::Traditional),
              archive::ZipStatus::Ok);
    EXPECT_THROW(wrong.open(oneLine, QStringLiteral("pw-old")), TDumpError);
}

namespace {
// The refusal an archive or a dump gives, with the message its box shows.
struct Refusal {
    TDumpFault fault = TDumpFault::BadRow;
    QString code, text;
};
// Runs f and turns a TDumpError into values that can be compared; the code joins kind and number,
// as in I91700. Other exceptions pass through. Without an error the fault is still BadRow and only
// the code "none" tells the difference, so a test that expects BadRow must compare the code too.
template <class F>
Refusal refusalOf(F f) {
    try {
        f();
    } catch (const TDumpError& e) {
        return {e.fault, e.kind + e.code, cfErrorMessage(e)};
    }
    return {TDumpFault::BadRow, QStringLiteral("none"), QString()};
}
}  // namespace

TEST(V5Dump, EachRefusalHasItsOwnMessage) {
    QTemporaryDir dir;
    auto file = [&](const QString& name, const QByteArray& bytes) {
        return archive::ZipEntry(name, test::writeFile(dir.filePath(QStringLiteral("src/") + name), bytes));
    };
    const QString h = QStringLiteral("m01_code,m01_name");
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    // Several entries: a wrong password passes one entry's check now and then, never all of them.
    QList<archive::ZipEntry> entries;
    // Traditional ZIP encryption checks a password against one byte per entry, so a wrong one
    // passes an entry about once in 256 tries. For five entries together that is about once in
    // 10^12.
    for (const char* t : {"m01_grade", "m02_class", "m14_authuser", "m05_location", "m06_cause"})
        entries << file(QLatin1String(t) + QStringLiteral(".DAT"),
                        dumpOf(QLatin1String(t), h, {QStringLiteral("1,'一'")}));
    ASSERT_EQ(archive::zipFiles(kzp, entries, QStringLiteral("pw-old"), archive::ZipCrypt::Traditional),
              archive::ZipStatus::Ok);
    // This archive is not encrypted, so the open gets past the password and fails only because the
    // second line of its one entry is no TABLE line.
    const QString noTable = dir.filePath(QStringLiteral("none.kzp"));
    ASSERT_EQ(archive::zipFiles(noTable, {file(QStringLiteral("X.DAT"), "x\r\nVIEW v\r\n--\r\n")}, QString(),
                                archive::ZipCrypt::None),
              archive::ZipStatus::Ok);
    // A stored entry with one byte of its rows changed: its check sum no longer matches.
    const QString damaged = dir.filePath(QStringLiteral("damaged.kzp"));
    {
        // Calling libzip directly lets the entry be stored uncompressed, so its rows lie in the
        // archive file as plain bytes that can be searched and changed.
        zip_t* z = zip_open(QFile::encodeName(damaged).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        ASSERT_NE(z, nullptr);
        // zip_source_buffer() gets 0 as its last argument, so libzip does not take over the
        // buffer, and it reads the bytes only in zip_close(). They must stay alive and unchanged
        // until then.
        static const QByteArray bytes =
            dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("1,'一年'"), QStringLiteral("2,'二年'")});
        const zip_int64_t i =
            zip_file_add(z, "A.DAT", zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
        // The archive is written here, not by the calls above, so the file can be opened and
        // altered only after this.
        ASSERT_EQ(zip_close(z), 0);
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        const qsizetype at = all.indexOf("2,'");
        ASSERT_GT(at, 0);
        // The row 2,'二年' becomes 3,'二年'. The length stays the same, so sizes and offsets in the
        // archive still fit and only the check sum is wrong.
        all[at] = '3';
        // readAll() left the position at the end; without the seek the changed copy would be
        // appended to the old bytes.
        f.seek(0);
        f.write(all);
    }
    struct Case {
        const char* name;
        std::function<void()> run;
        TDumpFault fault;
        // The table goes into the expected message and is empty for refusals that concern the
        // archive as a whole.
        QString code, table;
    } cases[] = {
        {"not a ZIP archive", [&] { TV5Archive().open(dir.filePath(QStringLiteral("src/A.DAT")), QString()); },
         TDumpFault::NotArchive, QStringLiteral("91700"), QString()},
        {"wrong password", [&] { TV5Archive().open(kzp, QStringLiteral("other")); }, TDumpFault::WrongPassword,
         QStringLiteral("91701"), QString()},
        {"no password for an encrypted archive", [&] { TV5Archive().open(kzp, QString()); }, TDumpFault::WrongPassword,
         QStringLiteral("91701"), QString()},
        {"damaged entry", [&] { TV5Archive().open(damaged, QString()); }, TDumpFault::Damaged, QStringLiteral("91702"),
         QString()},
        {"no entry names a table", [&] { TV5Archive().open(noTable, QString()); }, TDumpFault::NoTable,
         QStringLiteral("91704"), QString()},
        {"a dump the archive lacks",
         [&] {
             // The open has to succeed here; the refusal comes from the read that follows it.
             TV5Archive a;
             a.open(kzp, QStringLiteral("pw-old"));
             a.read(QStringLiteral("m22_user"));
         },
         TDumpFault::Missing, QStringLiteral("91705"), QStringLiteral("m22_user")},
        {"a row short of the header",
         [&] { rowsOf(QStringLiteral("m01_grade"), dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("5")})); },
         TDumpFault::BadRow, QStringLiteral("91706"), QStringLiteral("m01_grade")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Refusal r = refusalOf(c.run);
        EXPECT_EQ(r.code, QStringLiteral("I") + c.code);
        EXPECT_EQ(int(r.fault), int(c.fault));
        // The expected text is built from the same code and table, so this also shows that the
        // error carries the table name into its message.
        EXPECT_EQ(r.text, cfGetMsg(QStringLiteral("I"), c.code, c.table));
    }
}

// The total the dumps of one archive may read: a setting of 1 MB stops the third read of a
// dump of about 400 KB; the index of the archive is not counted.
TEST(V5Dump, TotalCapOfAnArchive) {
    QTemporaryDir dir;
    QStringList rows;
    // The rows 0,'name' to 29999,'name' take 408890 bytes with their line ends. Two reads come to
    // about 818 KB and stay under 1 MB, the third brings the sum to about 1227 KB and passes it.
    for (int i = 0; i < 30000; ++i) rows << QStringLiteral("%1,'name'").arg(i);
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    ASSERT_EQ(archive::zipFiles(kzp,
                                {archive::ZipEntry(QStringLiteral("A.DAT"),
                                                   test::writeFile(dir.filePath(QStringLiteral("A.DAT")),
                                                                   dumpOf(QStringLiteral("m01_grade"),
                                                                          QStringLiteral("m01_code,m01_name"), rows)))},
                                QString(), archive::ZipCrypt::None),
              archive::ZipStatus::Ok);
    cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MaxTotalMB"), QStringLiteral("1"), 2);
    // Replaces the value 1 again when the test is left, also through a failed ASSERT, so that the
    // low cap does not reach tests that run later in the same process.
    struct Reset {
        ~Reset() { cfIni_WR(QStringLiteral("Archive"), QStringLiteral("MaxTotalMB"), QString(), 3); }
    } reset;
    TV5Archive a;
    a.open(kzp, QString());
    EXPECT_EQ(a.read(QStringLiteral("m01_grade")).size(), rows.size() + 5);
    EXPECT_EQ(a.read(QStringLiteral("m01_grade")).size(), rows.size() + 5);
    EXPECT_EQ(int(refusalOf([&] { a.read(QStringLiteral("m01_grade")); }).fault), int(TDumpFault::TooLarge));
}

namespace {
// The key includes its colon. From a line such as "VmRSS:    1234 kB" the key is cut off, the rest
// trimmed to "1234 kB" and the part before the blank returned, here 1234. The result is -1 where
// the file cannot be opened or has no such key.
qint64 procStatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}  // namespace

// An archive of entries at the entry cap, most of them naming no table, is indexed from their
// beginnings: in a fraction of a second and without holding them; a dump at the cap still
// reads whole and one byte over it is refused.
TEST(V5Dump, IndexOfEntriesAtTheCap) {
    QTemporaryDir dir;
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    // One line is 50 bytes long with its line end, which bounds the padding in sized() to 49
    // blanks.
    const QByteArray line = "12345,'0123456789012345678901234567890123456789'\r\n";
    // Appends whole lines to the head while they fit and fills the rest with blanks, so that the
    // result has exactly the wanted size. The cases at the cap and one byte over it depend on
    // that.
    auto sized = [&](const QByteArray& head, qint64 size) {
        QByteArray b = head;
        while (b.size() + line.size() <= size) b += line;
        b += QByteArray(size - b.size(), ' ');
        return b;
    };
    const QByteArray rows = sized("--\r\nTABLE m01_grade\r\n--\r\nm01_code,m01_name\r\n", cap);
    const QByteArray over = sized("--\r\nTABLE m02_class\r\n--\r\nm02_code,m02_name\r\n", cap + 1);
    const QByteArray none = sized("--\r\n--\r\n", cap);
    const QString kzp = dir.filePath(QStringLiteral("large.kzp"));
    constexpr int kNoTable = 12;
    {
        // The three buffers are handed over without a copy and are read in zip_close(), so they
        // are declared outside this block and stay unchanged until it ends.
        zip_t* z = zip_open(QFile::encodeName(kzp).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        ASSERT_NE(z, nullptr);
        auto add = [&](const char* name, const QByteArray& bytes) {
            const zip_int64_t i =
                zip_file_add(z, name, zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
            // A failed ASSERT inside a lambda leaves only the lambda; the test itself goes on with
            // the next entry.
            ASSERT_GE(i, 0);
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 1);
            zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE, "pw");
        };
        // The entries without a table come first in the archive and end in .DAT like real dumps,
        // so the index has to look into each of them.
        for (int k = 0; k < kNoTable; ++k)
            add(QByteArray("N").append(QByteArray::number(k)).append(".DAT").constData(), none);
        add("A.DAT", rows);
        add("B.DAT", over);
        ASSERT_EQ(zip_close(z), 0);
    }
    // On Linux, writing 5 to clear_refs sets the peak resident size back to the current one.
    // Without it VmHWM would still hold the peak from building the archive, so the memory check is
    // skipped when the reset fails.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    // QFile buffers what is written; closing it hands the byte to the kernel, which has to happen
    // before the first measurement.
    clear.close();
    const qint64 rssBefore = procStatusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    TV5Archive a;
    a.open(kzp, QStringLiteral("pw"));
    const qint64 ms = t.elapsed();
    const qint64 peak = procStatusKb("VmHWM:");
    // B.DAT is one byte over the cap and still counts, because the index needs only the beginning
    // of an entry. Its size matters first in the read at the end.
    EXPECT_EQ(a.tables().size(), 2);
    EXPECT_LT(ms, 1000) << "index of " << kNoTable + 2 << " entries of " << cap << " bytes";
    // Both values are in kB, so the bound is 32 MB for the index of fourteen entries.
    if (peakReset) EXPECT_LT(peak - rssBefore, 32 * 1024) << "kB over the resident size while indexing";
    std::cout << "index: " << ms << " ms, peak " << (peak - rssBefore) / 1024 << " MB over the resident size\n";
    EXPECT_EQ(a.read(QStringLiteral("m01_grade")).value(4), QString::fromLatin1(line.trimmed()));
    EXPECT_EQ(int(refusalOf([&] { a.read(QStringLiteral("m02_class")); }).fault), int(TDumpFault::TooLarge));
}
