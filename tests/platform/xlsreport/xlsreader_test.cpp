// The ".xls" reader on workbooks written by LibreOffice and on records written here: every
// kind of cell, formula results, texts split over records, number formats, older BIFF5
// books, and damaged or hostile streams.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <cstring>

#include "platform/xlsreport/XlsReader.h"
#include "platform/xlsreport/XlsxReader.h"
#include "tests/support/TestDb.h"
#include "tests/users/XlsWriter.h"

namespace bokla {
namespace {

using namespace test::biff;

// Keeps a reader together with the verdict of its opening, so a test can look at ok, the error
// text and the cells after the helper has returned.
struct Opened {
    XlsReader rd;
    bool ok = false;
};
// Wraps a bare record stream in a compound file under the given stream name and opens it from
// memory. It checks nothing itself, because some tests expect the opening to fail. The Opened sits
// on the heap, so the reader is neither copied nor moved on its way to the test.
std::unique_ptr<Opened> open(const QByteArray& stream, const QString& name = QStringLiteral("Workbook")) {
    auto o = std::make_unique<Opened>();
    o->ok = o->rd.openData(test::XlsWriter::compound(stream, name));
    return o;
}

// The data folder is joined straight on to the source folder, so sourceDir() has to end in a
// slash. Going through it keeps the tests independent of the working directory.
QString dataFile(const char* name) {
    return test::sourceDir() + QStringLiteral("tests/users/data/") + QLatin1String(name);
}

// Reads the same roster saved in both formats with the two readers side by side. One table of
// cells serves both, so a difference between them shows up at the cell where it occurs.
TEST(XlsReaderTest, LibreOfficeWorkbookGivesFormulaResults) {
    XlsReader xls;
    ASSERT_TRUE(xls.open(dataFile("roster-formulas.xls"))) << xls.errorString().toStdString();
    XlsxReader xlsx;
    ASSERT_TRUE(xlsx.open(dataFile("roster-formulas.xlsx"))) << xlsx.errorString().toStdString();
    const QStringList names{QStringLiteral("名簿"), QStringLiteral("Sheet2")};
    EXPECT_EQ(xls.sheetNames(), names);
    EXPECT_EQ(xlsx.sheetNames(), names);
    struct Case {
        // Rows and columns count from 0, so sheet 0, row 1, column 10 is K2. Each format has its
        // own expected text because the readers differ on dates: the ".xls" side gives 2019/04/01
        // where the ".xlsx" side gives the serial 43556.
        int sheet, row, col;
        QString xls, xlsx;
        bool error;
    };
    // The last entry asks for row index 4 of a sheet with four rows. Such a read has to give an
    // empty text and no error in both readers.
    const Case cases[] = {
        {0, 0, 1, QStringLiteral("氏名"), QStringLiteral("氏名"), false},
        {0, 1, 0, QStringLiteral("1001"), QStringLiteral("1001"), false},
        {0, 1, 1, QStringLiteral("山田 太郎"), QStringLiteral("山田 太郎"), false},  // a text formula
        {0, 3, 2, QStringLiteral("スズキ イチロウ"), QStringLiteral("スズキ イチロウ"), false},
        {0, 2, 5, QStringLiteral("2"), QStringLiteral("2"), false},                // a number formula
        {0, 1, 10, QStringLiteral("2019/04/01"), QStringLiteral("43556"), false},  // a date cell
        {0, 1, 11, QStringLiteral("1"), QStringLiteral("1"), false},               // a boolean formula
        {0, 3, 12, QStringLiteral("0.75"), QStringLiteral("0.75"), false},
        {1, 0, 2, QStringLiteral("#DIV/0!"), QStringLiteral("#DIV/0!"), true},  // an error formula
        {0, 4, 1, QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheet << ":" << c.row << "," << c.col);
        EXPECT_EQ(xls.value(c.sheet, c.row, c.col), c.xls);
        EXPECT_EQ(xlsx.value(c.sheet, c.row, c.col), c.xlsx);
        EXPECT_EQ(xls.isError(c.sheet, c.row, c.col), c.error);
        EXPECT_EQ(xlsx.isError(c.sheet, c.row, c.col), c.error);
    }
    // a text longer than one record: the shared strings go on in CONTINUE records
    const QString longText = QStringLiteral("図書館").repeated(3000);
    // Three characters repeated 3000 times make 9000 characters, or 18,000 bytes at two bytes
    // each. A BIFF8 record holds at most 8224 bytes of data, so the text crosses more than one
    // record border.
    EXPECT_EQ(xls.value(1, 0, 1), longText);
    EXPECT_EQ(xlsx.value(1, 0, 1), longText);
    // Both sizes are one more than the last index in use: the 0.75 in column index 12 makes 13
    // columns.
    EXPECT_EQ(xls.rowCount(0), 4);
    EXPECT_EQ(xls.columnCount(0), 13);
}

// Builds one sheet in which each row groups related cell records, then compares text and error
// flag cell by cell. Writing the records by hand reaches forms that a saved workbook need not
// contain.
TEST(XlsReaderTest, CellRecordsAndFormulaResults) {
    // The table starts with two counts, followed by its texts. Cells name a text by its position,
    // so index 0 is "共有" and index 1 is "abc".
    const QByteArray sst =
        rec(0x00FC, le32(2) + le32(2) + text8(QStringLiteral("共有")) + text8(QStringLiteral("abc")));
    QByteArray sheet;
    // The two lowest bits of an RK value are flags: bit 1 marks an integer in the upper 30 bits,
    // bit 0 asks for a division by 100. (1234 << 2) | 2 is 4938 and reads as 1234; with both bits
    // set, the same digits read as 12.34.
    sheet += rk(0, 0, (1234u << 2) | 2);     // integer
    sheet += rk(0, 1, (1234u << 2) | 3);     // integer / 100
    sheet += rk(0, 2, quint32(0x3FE00000));  // 0.5, upper bits of the double
    // One record carries a run of cells: row, first column, then pairs of style and RK value, then
    // the last column. left(4) cuts the style off cellHead because here each value brings its own.
    // The closing 2 is the last column, so the values 1, 2 and 3 land in columns 0 to 2.
    sheet += rec(0x00BD, cellHead(1, 0).left(4) + le16(0) + le32((1u << 2) | 2) + le16(0) + le32((2u << 2) | 2) +
                             le16(0) + le32((3u << 2) | 2) + le16(2));
    sheet += number(2, 0, 2.5);
    sheet += number(2, 1, 1e20);
    sheet += number(2, 2, -7);
    sheet += rec(0x00FD, cellHead(3, 0) + le32(0));
    sheet += rec(0x00FD, cellHead(3, 1) + le32(1));
    sheet += rec(0x0204, cellHead(3, 2) + text8(QStringLiteral("ラベル")));
    // The first byte is the value and the second says how to read it: 0 for a boolean, 1 for an
    // error code.
    sheet += rec(0x0205, cellHead(4, 0) + char(1) + char(0));     // TRUE
    sheet += rec(0x0205, cellHead(4, 1) + char(0x2A) + char(1));  // #N/A
    sheet += formula(5, 0, f64(42));
    // special(0, 0) says that the result is a text, which the formula record has no room for. The
    // text follows in a STRING record (0x0207) that names no cell, so the reader must remember
    // which formula is waiting for it.
    sheet += formula(5, 1, special(0, 0)) + rec(0x0207, text8(QStringLiteral("山田 花子")));
    // Another record stands between the formula and its STRING here. The waiting cell has to
    // outlive it, or "共有式" would be lost.
    sheet +=
        formula(5, 2, special(0, 0)) + rec(0x04BC, QByteArray(10, '\0')) + rec(0x0207, text8(QStringLiteral("共有式")));
    sheet += formula(5, 3, special(1, 0));     // FALSE
    sheet += formula(5, 4, special(2, 0x07));  // #DIV/0!
    sheet += formula(5, 5, special(3, 0));     // an empty text
    // A number cell comes where the STRING should be. The formula has to end up as #N/A and its
    // neighbour has to keep its 9, so the wait must not spill over into the next cell.
    sheet += formula(6, 0, special(0, 0));     // a text result whose STRING never comes
    sheet += number(6, 1, 9);
    sheet += formula(7, 0, special(0, 0));  // the same at the sheet's end
    auto o = open(book8(sheet, sst));
    ASSERT_TRUE(o->ok) << o->rd.errorString().toStdString();
    struct Case {
        int row, col;
        QString text;
        bool error;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("1234"), false},
        {0, 1, QStringLiteral("12.34"), false},
        {0, 2, QStringLiteral("0.5"), false},
        {1, 0, QStringLiteral("1"), false},
        {1, 2, QStringLiteral("3"), false},
        {2, 0, QStringLiteral("2.5"), false},
        {2, 1, QStringLiteral("1e+20"), false},
        {2, 2, QStringLiteral("-7"), false},
        {3, 0, QStringLiteral("共有"), false},
        {3, 1, QStringLiteral("abc"), false},
        {3, 2, QStringLiteral("ラベル"), false},
        {4, 0, QStringLiteral("1"), false},
        {4, 1, QStringLiteral("#N/A"), true},
        {5, 0, QStringLiteral("42"), false},
        {5, 1, QStringLiteral("山田 花子"), false},
        {5, 2, QStringLiteral("共有式"), false},
        {5, 3, QStringLiteral("0"), false},
        {5, 4, QStringLiteral("#DIV/0!"), true},
        {5, 5, QString(), false},
        {6, 0, QStringLiteral("#N/A"), true},
        {6, 1, QStringLiteral("9"), false},
        {7, 0, QStringLiteral("#N/A"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_EQ(o->rd.value(0, c.row, c.col), c.text);
        EXPECT_EQ(o->rd.isError(0, c.row, c.col), c.error);
    }
    // A formula with an empty text as its result counts as a cell without a value, although its
    // record is there.
    EXPECT_FALSE(o->rd.hasValue(0, 5, 5));
    // Row index 7 holds nothing but the formula whose text never came, and it still counts towards
    // the eight rows.
    EXPECT_EQ(o->rd.rowCount(0), 8);
}

TEST(XlsReaderTest, SharedStringsSplitOverContinueRecords) {
    // the first text's characters run over into a CONTINUE record that starts with its own
    // option byte and switches from one-byte to two-byte characters; the second text's head
    // starts the next CONTINUE
    QByteArray first = le16(6) + char(0) + QByteArray("abc");
    // The first text announces six one-byte characters and its record ends after "abc". The option
    // byte 1 opening this record turns the remaining three into two-byte ones, giving "abc山田花".
    // Reading that byte as a character would shift everything after it.
    QByteArray cont1 = QByteArray(1, char(1)) + le16(0x5C71) + le16(0x7530) + le16(0x82B1);
    // The border falls between two texts here, so the record opens with an ordinary head of count
    // and option byte. A reader expecting a lone option byte after each border would go wrong.
    QByteArray cont2 = text8(QStringLiteral("次"));
    const QByteArray globals = rec(0x00FC, le32(2) + le32(2) + first) + rec(0x003C, cont1) + rec(0x003C, cont2);
    const QByteArray sheet = rec(0x00FD, cellHead(0, 0) + le32(0)) + rec(0x00FD, cellHead(0, 1) + le32(1));
    auto o = open(book8(sheet, globals));
    ASSERT_TRUE(o->ok) << o->rd.errorString().toStdString();
    EXPECT_EQ(o->rd.value(0, 0, 0), QStringLiteral("abc山田花"));
    EXPECT_EQ(o->rd.value(0, 0, 1), QStringLiteral("次"));
    // rich text runs and phonetic data after the characters are passed over
    const QByteArray rich = le16(2) + char(0x0C) + le16(1) + le32(6) + QByteArray("ok") + le32(0) + QByteArray(6, 'x');
    // The flags 0x0C announce both extras: one formatting run of four bytes and six phonetic
    // bytes. After "ok", ten bytes have to be skipped to reach the head of "after". The cells name
    // the texts in reverse order, so a wrong skip shows in the first cell.
    auto r = open(book8(rec(0x00FD, cellHead(0, 0) + le32(1)) + rec(0x00FD, cellHead(0, 1) + le32(0)),
                        rec(0x00FC, le32(2) + le32(2) + rich + text8(QStringLiteral("after")))));
    ASSERT_TRUE(r->ok) << r->rd.errorString().toStdString();
    EXPECT_EQ(r->rd.value(0, 0, 0), QStringLiteral("after"));
    EXPECT_EQ(r->rd.value(0, 0, 1), QStringLiteral("ok"));
}

TEST(XlsReaderTest, NumberFormatsShowDatesAndTimes) {
    QByteArray globals = rec(0x0022, le16(0));
    // Custom formats are numbered from 164. Numbers 166 and 167 contain letters that also occur in
    // date codes, the E of an exponent and the letters of a colour name in brackets, yet their
    // cells must stay plain numbers.
    globals += rec(0x041E, le16(164) + text8(QStringLiteral("yyyy/m/d h:mm")));
    globals += rec(0x041E, le16(165) + text8(QStringLiteral("[$-411]ggge\"年\"m\"月\"d\"日\"")));
    globals += rec(0x041E, le16(166) + text8(QStringLiteral("0.00E+00")));
    globals += rec(0x041E, le16(167) + text8(QStringLiteral("[Magenta]0.0")));
    globals += rec(0x041E, le16(168) + text8(QStringLiteral("[h]:mm:ss")));
    // A cell's style index counts these records, so style 1 leads to the built-in date format 14
    // and style 7 to the built-in time format 21. The two leading fields and 16 filler bytes make
    // a body of 20 bytes.
    for (int f : {0, 14, 164, 165, 166, 167, 168, 21})
        globals += rec(0x00E0, le16(0) + le16(quint16(f)) + QByteArray(16, '\0'));
    QByteArray sheet;
    for (int xf = 0; xf < 8; ++xf) sheet += number(xf, 0, 43556.75, xf);
    // The 1900 system counts a 29 February 1900 that never existed. Serials 60 and 59 lie on and
    // just before it, where a plain calendar calculation would be a day off.
    sheet += number(8, 0, 60, 1);
    sheet += number(9, 0, 59, 1);
    auto o = open(book8(sheet, globals));
    ASSERT_TRUE(o->ok) << o->rd.errorString().toStdString();
    const QString expected[] = {
        QStringLiteral("43556.75"),   QStringLiteral("2019/04/01"), QStringLiteral("2019/04/01 18:00:00"),
        QStringLiteral("2019/04/01"), QStringLiteral("43556.75"),   QStringLiteral("43556.75"),
        QStringLiteral("18:00:00"),   QStringLiteral("18:00:00"),   QStringLiteral("1900/02/29"),
        QStringLiteral("1900/02/28")};
    // The fraction .75 is 18:00. A format without a time part drops it, one without a date part
    // shows the time alone, and [h] gives 18 rather than the 1,045,362 hours counted since the
    // start. Numbers that are no dates come out unrounded, whatever decimals their format asks
    // for.
    for (int r = 0; r < 10; ++r) EXPECT_EQ(o->rd.value(0, r, 0), expected[r]) << "row " << r;
    // the 1904 date system counts from the first of January 1904
    auto m = open(book8(number(0, 0, 1, 1), rec(0x0022, le16(1)) + rec(0x00E0, QByteArray(20, '\0')) +
                                                rec(0x00E0, le16(0) + le16(14) + QByteArray(16, '\0'))));
    ASSERT_TRUE(m->ok);
    // Serial 0 is the first of January 1904, so 1 is the second. The cell uses style 1 because the
    // first style record is an empty filler.
    EXPECT_EQ(m->rd.value(0, 0, 0), QStringLiteral("1904/01/02"));
}

TEST(XlsReaderTest, OlderBiff5BooksInTheirCodePage) {
    QStringEncoder enc("windows-31j");
    // Texts of this version are bytes in the book's code page, and their count is in bytes, not
    // characters: "名簿" has two characters but a count of 4. Sheet names have a one-byte count,
    // cell texts a two-byte one.
    auto t5 = [&](const QString& t, bool shortCount) {
        const QByteArray b = enc.encode(t);
        return (shortCount ? QByteArray(1, char(b.size())) : le16(quint16(b.size()))) + b;
    };
    QByteArray head = bof(0x0500, 5) + rec(0x0042, le16(932));
    // The sheet list holds the sheet's position, which depends on the length of the list itself.
    // This trial record with position 0 is as long as the real one and supplies that length. The 4
    // added below is the closing record, a header without a body.
    const QByteArray probe = rec(0x0085, le32(0) + char(0) + char(0) + t5(QStringLiteral("名簿"), true));
    const quint32 at = quint32(head.size() + probe.size() + 4);
    QByteArray stream =
        head + rec(0x0085, le32(at) + char(0) + char(0) + t5(QStringLiteral("名簿"), true)) + rec(0x000A, {});
    stream += bof(0x0500, 0x10);
    stream += rec(0x0204, cellHead(0, 0) + t5(QStringLiteral("山田 太郎"), false));
    stream += formula(0, 1, special(0, 0)) + rec(0x0207, t5(QStringLiteral("ヤマダ"), false));
    stream += rk(0, 2, (3u << 2) | 2);
    stream += rec(0x000A, {});
    // BIFF5 books keep their records in a stream called "Book" instead of "Workbook".
    auto o = open(stream, QStringLiteral("Book"));
    ASSERT_TRUE(o->ok) << o->rd.errorString().toStdString();
    EXPECT_EQ(o->rd.sheetNames(), QStringList{QStringLiteral("名簿")});
    EXPECT_EQ(o->rd.value(0, 0, 0), QStringLiteral("山田 太郎"));
    EXPECT_EQ(o->rd.value(0, 0, 1), QStringLiteral("ヤマダ"));
    EXPECT_EQ(o->rd.value(0, 0, 2), QStringLiteral("3"));
}

// Each broken stream has to be refused for its own reason and leave no sheets behind. The closing
// part shows the opposite case, damage mild enough for the cells to be kept.
TEST(XlsReaderTest, DamagedAndHostileStreamsAreRefused) {
    const QByteArray fine = rec(0x0203, cellHead(0, 0) + f64(1));
    QByteArray manySheets = bof(0x0600, 5);
    for (int i = 0; i < 5000; ++i)
        manySheets += rec(0x0085, le32(0) + char(0) + char(0) + text8(QStringLiteral("S"), true));
    manySheets += rec(0x000A, {});
    // a thousand sheets that all point at one sheet of many records: each would be read again
    QByteArray sameSheet = bof(0x0600, 5);
    QByteArray big;
    // Two thousand records behind a thousand list entries would mean two million cell reads from a
    // small stream.
    for (int i = 0; i < 2000; ++i) big += number(i, 0, i);
    const int sheets = 1000;
    const qsizetype listSize =
        sheets * rec(0x0085, le32(0) + char(0) + char(0) + text8(QStringLiteral("S"), true)).size();
    // The position field has a fixed width, so list entries measured with position 0 give the
    // right total. The shared sheet begins after the opening record, the list and the four bytes
    // of the closing record.
    const quint32 at = quint32(sameSheet.size() + listSize + 4);
    for (int i = 0; i < sheets; ++i)
        sameSheet += rec(0x0085, le32(at) + char(0) + char(0) + text8(QStringLiteral("S"), true));
    sameSheet += rec(0x000A, {}) + bof(0x0600, 0x10) + big + rec(0x000A, {});
    QByteArray noEnd = book8(fine);
    // The closing record is four bytes of header without a body, so the chop removes exactly that
    // record.
    noEnd.chop(4);
    struct Case {
        const char* name;
        QByteArray stream;
        const char* reason;
    };
    // The first two entries part two length checks: 65535 exceeds what a record may hold, while
    // 8000 is allowed but has no data behind it. The sheet declaring every cell stays within the
    // limits of 65536 rows and 256 columns, yet would need 16,777,216 cells.
    const Case cases[] = {
        {"a record longer than the format allows", bof(0x0600, 5) + le16(0x0042) + le16(0xFFFF) + QByteArray(100, '\0'),
         "longer than the format allows"},
        {"a record past the end of its stream", bof(0x0600, 5) + le16(0x0042) + le16(8000), "past the end"},
        {"no BIFF header", rec(0x0042, le16(1200)), "BIFF header"},
        {"an older BIFF", rec(0x0809, le16(0x0400) + le16(5)), "BIFF version"},
        {"encrypted", bof(0x0600, 5) + rec(0x002F, QByteArray(6, '\0')) + rec(0x000A, {}), "encrypted"},
        {"a sheet that is not where the list says",
         bof(0x0600, 5) + rec(0x0085, le32(100000) + char(0) + char(0) + text8(QStringLiteral("S"), true)) +
             rec(0x000A, {}),
         "no sheet header"},
        {"a text cell naming a missing shared string", book8(rec(0x00FD, cellHead(0, 0) + le32(5))),
         "missing shared string"},
        {"a cell beyond the sheet's columns", book8(number(0, 300, 1)), "beyond the sheet's limits"},
        {"a sheet declaring every cell", book8(rec(0x0200, le32(0) + le32(65536) + le16(0) + le16(256) + le16(0))),
         "declares"},
        {"shared strings cut inside a text", book8(fine, rec(0x00FC, le32(1) + le32(1) + le16(50) + char(0) + "ab")),
         "shared strings"},
        {"more sheets than a workbook may have", manySheets, "sheets"},
        {"sheets that overlap", sameSheet, "overlap"},
        {"a number cell cut short", book8(rec(0x0203, cellHead(0, 0) + QByteArray(3, '\0'))), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = open(c.stream);
        EXPECT_FALSE(o->ok);
        EXPECT_TRUE(o->rd.errorString().contains(QLatin1String(c.reason))) << o->rd.errorString().toStdString();
        EXPECT_EQ(o->rd.sheetCount(), 0);
    }
    // a text cell of a second sheet cannot reach the texts of the first sheet's cells
    {
        // The shared table is empty, and only the first sheet brings a text of its own. Index 0 in
        // the second sheet must therefore fail instead of finding that "x".
        const QByteArray one =
            bof(0x0600, 0x10) + rec(0x0204, cellHead(0, 0) + text8(QStringLiteral("x"))) + rec(0x000A, {});
        const QByteArray two = bof(0x0600, 0x10) + rec(0x00FD, cellHead(0, 0) + le32(0)) + rec(0x000A, {});
        auto bound = [](quint32 at) {
            return rec(0x0085, le32(at) + char(0) + char(0) + text8(QStringLiteral("S"), true));
        };
        const QByteArray head = bof(0x0600, 5) + rec(0x00FC, le32(0) + le32(0));
        // The first sheet starts after the opening records, two list entries and the closing
        // record. The second follows at once, so its position is larger by the size of the first.
        const quint32 first = quint32(head.size() + 2 * bound(0).size() + 4);
        auto o = open(head + bound(first) + bound(first + quint32(one.size())) + rec(0x000A, {}) + one + two);
        EXPECT_FALSE(o->ok);
        EXPECT_TRUE(o->rd.errorString().contains(QLatin1String("missing shared string")))
            << o->rd.errorString().toStdString();
    }
    // not a compound file, or one without a workbook stream
    XlsReader rd;
    EXPECT_FALSE(rd.openData("just text"));
    EXPECT_FALSE(rd.errorString().isEmpty());
    // The records are those of a good book. Just the name of the stream is wrong, and that alone
    // has to stop the opening.
    EXPECT_FALSE(rd.openData(test::XlsWriter::compound(book8(fine), QStringLiteral("Other"))));
    EXPECT_TRUE(rd.errorString().contains(QLatin1String("no workbook")));
    // a sheet without its closing record keeps what was read
    auto o = open(noEnd);
    ASSERT_TRUE(o->ok) << o->rd.errorString().toStdString();
    EXPECT_EQ(o->rd.value(0, 0, 0), QStringLiteral("1"));
}

// Every saved input of the roster fuzz target opens the same way on every open.
TEST(XlsReaderTest, SavedInputsGiveTheSameAnswerEveryTime) {
    // Writes the verdict and every cell that has a value as one text, so two openings can be
    // compared with a single check. Each call uses a new reader, which keeps state from an earlier
    // opening out of the result.
    auto dump = [](const QByteArray& bytes) {
        XlsReader rd;
        QString out = rd.openData(bytes) ? QStringLiteral("ok\n") : QStringLiteral("refused\n");
        for (int s = 0; s < rd.sheetCount(); ++s) {
            out += rd.sheetNames().at(s) + QLatin1Char('\n');
            for (int r = 0; r < rd.rowCount(s); ++r)
                for (int c = 0; c < rd.columnCount(s); ++c)
                    if (rd.hasValue(s, r, c)) out += QStringLiteral("%1,%2=%3\n").arg(r).arg(c).arg(rd.value(s, r, c));
        }
        return out;
    };
    int files = 0;
    for (const char* dir : {"tests/fuzz/corpus/roster_xls", "tests/fuzz/crashes/roster_xls"}) {
        const QDir d(test::sourceDir() + QLatin1String(dir));
        for (const QString& n : d.entryList(QDir::Files)) {
            SCOPED_TRACE(n.toStdString());
            QFile f(d.filePath(n));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            const QString first = dump(bytes);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(dump(bytes), first);
            ++files;
        }
    }
    // An empty or missing folder would let the loops run zero times and the test pass without
    // checking anything. The count rules that out.
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace bokla
