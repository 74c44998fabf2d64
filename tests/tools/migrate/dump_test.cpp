// The older backups' table dumps: line splitting, quotes, escapes, the reading loop and
// the archive index, on synthetic dumps and real ZIP archives.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/archive/Zip.h"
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
    return lines.join(QLatin1String(eol)).toUtf8() + eol;
}

QList<TDumpRow> rowsOf(const QString& table, const QByteArray& bytes) {
    QList<TDumpRow> out;
    cpReadDumpRows(table, cfDumpLines(bytes), [&](const TDumpRow& r) { out << r; });
    return out;
}
}  // namespace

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
    EXPECT_EQ(cfDumpLines("a\r\nb\nc\rd").size(), 4);
    EXPECT_EQ(cfDumpLines("a\r\n").size(), 1);  // a final line end opens no line
}

TEST(V5Dump, FieldsOfALine) {
    struct Case {
        const char* name;
        QString line;
        int header;
        QStringList values;  // after quote removal
    } cases[] = {
        {"quoted comma needs the quote-aware split", QStringLiteral("'a','b,c'"), 2, {QStringLiteral("a"), QStringLiteral("b,c")}},
        {"blanks inside quotes survive the split", QStringLiteral("'a, b ',c"), 2, {QStringLiteral("a, b"), QStringLiteral("c")}},
        {"blanks outside quotes trimmed", QStringLiteral(" 1 , 2 "), 2, {QStringLiteral("1"), QStringLiteral("2")}},
        {"double quotes are the delimited convention", QStringLiteral("\"a,b\",c"), 2, {QStringLiteral("a,b"), QStringLiteral("c")}},
        {"doubled double quote", QStringLiteral("\"a\"\"b\",c"), 2, {QStringLiteral("a\"b"), QStringLiteral("c")}},
        {"trailing comma adds an empty field", QStringLiteral("a,"), 2, {QStringLiteral("a"), QString()}},
        {"two pairs of quotes", QStringLiteral("''abc'',x"), 2, {QStringLiteral("abc"), QStringLiteral("x")}},
        {"a lone quote", QStringLiteral("',x"), 2, {QString(), QStringLiteral("x")}},
        {"doubled single quote keeps the rest protected", QStringLiteral("'it''s, ok',z"), 2,
         {QStringLiteral("it''s, ok"), QStringLiteral("z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList f = cfSplitDumpLine(c.line, c.header);
        ASSERT_GE(f.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) EXPECT_EQ(cfStripDumpValue(f[i]), c.values[i]) << i;
    }
    EXPECT_TRUE(cfSplitDelimited(QString()).isEmpty());
}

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

TEST(V5Dump, ReadingLoop) {
    const QString h = QStringLiteral("m01_code,m01_name");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList codes;  // m01_code of the rows read
    } cases[] = {
        {"five lines: no row", dumpOf(QStringLiteral("m01_grade"), h, {}), {}},
        {"six lines: one row", dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("1,'a'")}), {QStringLiteral("1")}},
        {"Dummy ends the rows", dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("1,'a'"), QStringLiteral("Dummy"), QStringLiteral("2,'b'")}),
         {QStringLiteral("1")}},
        {"end marker ends the rows",
         dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("1,'a'"), QStringLiteral("----------(m01_grade)----------"), QStringLiteral("2,'b'")}),
         {QStringLiteral("1")}},
        {"extra field dropped", dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("3,'c',extra")}), {QStringLiteral("3")}},
        {"LF line ends", dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("4,'d'")}, "\n"), {QStringLiteral("4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList codes;
        for (const TDumpRow& r : rowsOf(QStringLiteral("m01_grade"), c.bytes)) codes << r.value(QStringLiteral("m01_code"));
        EXPECT_EQ(codes, c.codes);
    }
    // A field fewer than the header fails the reader.
    EXPECT_THROW(rowsOf(QStringLiteral("m01_grade"), dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("5")})), TDumpError);
    // Byte 0 reads as a blank: inside a value it stays, at its end the trimming takes it.
    QByteArray zero = dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("6,'a#b#'")});
    zero.replace('#', '\0');
    const auto r = rowsOf(QStringLiteral("m01_grade"), zero);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("m01_name")), QStringLiteral("a b"));
    EXPECT_EQ(r[0].inData, QStringLiteral("m01_grade 【6,'a b '】"));
}

TEST(V5Dump, ArchiveIndex) {
    QTemporaryDir dir;
    auto file = [&](const QString& name, const QByteArray& bytes) {
        return archive::ZipEntry(name, test::writeFile(dir.filePath(QStringLiteral("src/") + name), bytes));
    };
    const QString h = QStringLiteral("m01_code,m01_name");
    const QString kzp = dir.filePath(QStringLiteral("old.kzp"));
    ASSERT_EQ(archive::zipFiles(kzp,
                                {file(QStringLiteral("A.DAT"), dumpOf(QStringLiteral("M01_GRADE"), h, {QStringLiteral("1,'first'")})),
                                 file(QStringLiteral("B.dat"), dumpOf(QStringLiteral("m01_grade"), h, {QStringLiteral("2,'second'")})),
                                 file(QStringLiteral("C.DAT"), dumpOf(QStringLiteral("d01_lend "), h, {})),
                                 file(QStringLiteral("note.txt"), "TABLE m02_class\r\n"),
                                 file(QStringLiteral("D.DAT"), "x\r\nVIEW v\r\n")},
                                QStringLiteral("pw-old"), archive::ZipCrypt::Traditional),
              archive::ZipStatus::Ok);
    TV5Archive a;
    a.open(kzp, QStringLiteral("pw-old"));
    EXPECT_TRUE(a.has(QStringLiteral("M01_grade")));
    EXPECT_FALSE(a.has(QStringLiteral("d01_lend")));  // indexed with its trailing blank
    EXPECT_TRUE(a.has(QStringLiteral("d01_lend ")));
    EXPECT_FALSE(a.has(QStringLiteral("m02_class")));  // not a dump entry
    EXPECT_EQ(a.tables().size(), 2);
    const QStringList lines = a.read(QStringLiteral("m01_grade"));  // the first of the name wins
    EXPECT_EQ(lines.value(4), QStringLiteral("1,'first'"));
    EXPECT_THROW(a.read(QStringLiteral("m22_user")), TDumpError);

    TV5Archive wrong;
    EXPECT_THROW(wrong.open(kzp, QStringLiteral("not-it")), TDumpError);
    EXPECT_THROW(wrong.open(dir.filePath(QStringLiteral("src/A.DAT")), QString()), TDumpError);  // not a ZIP archive
    const QString oneLine = dir.filePath(QStringLiteral("short.kzp"));
    ASSERT_EQ(archive::zipFiles(oneLine, {file(QStringLiteral("E.DAT"), "only one line")}, QStringLiteral("pw-old"),
                                archive::ZipCrypt::Traditional),
              archive::ZipStatus::Ok);
    EXPECT_THROW(wrong.open(oneLine, QStringLiteral("pw-old")), TDumpError);
}
