// The ".xls" writer read back by xlrd and LibreOffice: values, the shared text table over
// CONTINUE records, numbers, merged ranges, widths and heights; what the format cannot hold
// is refused and leaves no file.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsReport.h"
#include "platform/xlsreport/XlsWriter.h"
#include "tests/platform/xlsreport/XlsReadBack.h"

namespace bokla {
namespace {

using xls::Sheet;
using xls::Workbook;

// Returns at most n bytes. A file that can't be opened gives an empty array, so a comparison with
// a signature fails as an ordinary expectation.
QByteArray head(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// A list sheet like the program's: a merged title, Japanese texts, prices as numbers with a
// format, bordered empty cells, widths and heights, and more distinct texts than one record
// of the shared text table holds (one of them longer than a record on its own).
Workbook listBook(int rows) {
    // Row 0 is the title, rows 1 to `rows` are the list, row rows + 1 holds the long text and row
    // rows + 2 the repeated one, so the sheet has rows + 3 rows. The tests index cells by this
    // layout; a row added here shifts their numbers.
    Workbook wb;
    Sheet a;
    a.name = QStringLiteral("貸出一覧");
    a.fontName = QStringLiteral("ＭＳ ゴシック");
    a.fontSize = 10;
    a.setColWidth(0, 12);
    a.setColWidth(1, 40);
    a.setColWidth(2, 9.5);
    a.row(0).height = 24;
    xls::Style title;
    title.bold = true;
    title.fontSize = 14;
    title.hAlign = 2;
    a.cell(0, 0).value = QStringLiteral("図書台帳（Ａ）");
    a.cell(0, 0).style = wb.styleId(title);
    // The bounds are inclusive: row 0, columns 0 to 3. xlrd reports the same range with exclusive
    // ends, as 0, 1, 0, 4.
    a.addMerge({0, 0, 0, 3});
    xls::Style money;
    money.numFormat = QStringLiteral("#,##0");
    money.hAlign = 3;
    money.border[xls::Left] = money.border[xls::Right] = xls::Line::Thin;
    xls::Style boxed;
    boxed.border[xls::Bottom] = xls::Line::Hair;
    boxed.fill = 0xDDDDDD;
    for (int r = 1; r <= rows; ++r) {
        // Zero-padded to eight digits and stored as text, so row 1 must read back as 00000001 with
        // its leading zeros, not as the number 1.
        a.cell(r, 0).value = QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0'));
        // 𠮷 lies outside the Basic Multilingual Plane and takes two UTF-16 code units, so a writer
        // that counts or splits texts by visible character would damage it.
        a.cell(r, 1).value = QStringLiteral("本の題名・第%1巻 𠮷野").arg(r);
        // The half makes the stored value differ from the displayed one: row 1 holds 100.5, which
        // xlrd returns as is, while the #,##0 format shows 101 in the CSV.
        a.cell(r, 2).value = double(r * 100 + 0.5);
        a.cell(r, 2).style = wb.styleId(money);
        // This cell gets a style but no value, so it survives in the file only if the writer emits
        // cells for their formatting alone.
        a.cell(r, 3).style = wb.styleId(boxed);
    }
    a.cell(rows + 1, 1).value = QString(20000, QChar(0x3042));           // あ…: spans three CONTINUE records
    // Equals the title the loop writes for r = 1, so `rows` must be at least 1 for this to be a
    // repeat.
    a.cell(rows + 2, 1).value = QStringLiteral("本の題名・第1巻 𠮷野");  // a text seen before
    Sheet b;
    b.name = QStringLiteral("二枚目");
    b.cell(2, 1).value = QStringLiteral("=1+2");
    b.cell(3, 1).value = QStringLiteral("");
    wb.sheets = {a, b};
    return wb;
}

TEST(XlsWriter, ReadsBackInXlrdAndLibreOffice) {
    QTemporaryDir dir;
    // Enough rows to overflow one record many times: each title takes at least 12 UTF-16 units, or
    // 24 bytes, so 3,000 of them pass 72,000 bytes, while a BIFF8 record holds 8,224.
    const int rows = 3000;
    const Workbook wb = listBook(rows);
    const QString path = dir.filePath(QStringLiteral("list.xls"));
    QString error;
    ASSERT_TRUE(xls::writeXls(wb, path, &error)) << error.toStdString();
    EXPECT_EQ(head(path, 8), QByteArray::fromHex("d0cf11e0a1b11ae1")) << "an OLE compound file";
    // No file under the ".part" name may remain beside the finished one after a successful write.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

    const QJsonObject x = test::xlrdRead(path);
    ASSERT_FALSE(x.contains(QStringLiteral("error"))) << x.value(QStringLiteral("error")).toString().toStdString();
    const QJsonArray sheets = x.value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(sheets.size(), 2);
    const QJsonObject a = sheets[0].toObject();
    EXPECT_EQ(a.value(QStringLiteral("name")).toString(), QStringLiteral("貸出一覧"));
    const QJsonArray r = a.value(QStringLiteral("rows")).toArray();
    // Fatal on mismatch, because the cases below index rows up to rows + 2.
    ASSERT_EQ(r.size(), rows + 3);
    EXPECT_EQ(r[0].toArray()[0].toString(), QStringLiteral("図書台帳（Ａ）"));
    struct Case {
        const char* name;
        int row, col;
        QJsonValue value;
    };
    const Case cases[] = {
        {"first record", 1, 0, QStringLiteral("00000001")},
        {"a supplementary-plane kanji", 1, 1, QStringLiteral("本の題名・第1巻 𠮷野")},
        {"a number stays a number", 1, 2, 100.5},
        {"a text after the first CONTINUE", 1500, 1, QStringLiteral("本の題名・第1500巻 𠮷野")},
        {"the last record", rows, 0, QStringLiteral("%1").arg(rows, 8, 10, QLatin1Char('0'))},
        {"a text longer than a record", rows + 1, 1, QString(20000, QChar(0x3042))},
        {"a text shared with an earlier cell", rows + 2, 1, QStringLiteral("本の題名・第1巻 𠮷野")},
        {"a bordered empty cell", 5, 3, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is between JSON values, so the type counts too: a price read back as the
        // string "100.5" would not equal the number 100.5.
        EXPECT_EQ(r[c.row].toArray()[c.col], c.value);
    }
    // The types array runs parallel to the rows array and holds xlrd's cell type codes. It is what
    // tells the styled blank cell in row 5 from a text cell, since both could show an empty string
    // as value.
    EXPECT_EQ(a.value(QStringLiteral("types")).toArray()[1].toArray()[2].toInt(), 2) << "XL_CELL_NUMBER";
    EXPECT_EQ(a.value(QStringLiteral("types")).toArray()[5].toArray()[3].toInt(), 6) << "XL_CELL_BLANK";
    EXPECT_EQ(a.value(QStringLiteral("merged")).toArray(), QJsonArray({QJsonArray({0, 1, 0, 4})}));
    const QJsonObject widths = a.value(QStringLiteral("widths")).toObject();
    // 40 characters at the 7-pixel digit are 285 pixels, padding included: 285 / 7 * 256.
    EXPECT_EQ(widths.value(QStringLiteral("1")).toInt(), 10423);
    // Only the order is checked for column 0, set to 12 characters against 40 for column 1.
    EXPECT_LT(widths.value(QStringLiteral("0")).toInt(), widths.value(QStringLiteral("1")).toInt());
    // A twip is a twentieth of a point, so 24 pt gives 24 * 20 = 480.
    EXPECT_EQ(a.value(QStringLiteral("heights")).toObject().value(QStringLiteral("0")).toInt(), 480)
        << "24 pt in twips";
    // The cells' formats as a spreadsheet program reads them.
    const QJsonObject price = test::xlrdCell(path, 0, 1, 2);
    EXPECT_EQ(price.value(QStringLiteral("format")).toString(), QStringLiteral("#,##0"));
    EXPECT_EQ(price.value(QStringLiteral("halign")).toInt(), 3);
    // The price style names no font or size, so both must come from the sheet's defaults; the
    // title below overrides the size with 14.
    EXPECT_EQ(price.value(QStringLiteral("font")).toString(), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(price.value(QStringLiteral("points")).toDouble(), 10.0);
    const QJsonObject boxed = test::xlrdCell(path, 0, 5, 3);
    EXPECT_EQ(boxed.value(QStringLiteral("bottom")).toInt(), 7) << "a hair line";
    EXPECT_EQ(boxed.value(QStringLiteral("fill")).toArray(), QJsonArray({0xDD, 0xDD, 0xDD}));
    const QJsonObject heading = test::xlrdCell(path, 0, 0, 0);
    EXPECT_EQ(heading.value(QStringLiteral("bold")).toInt(), 1);
    EXPECT_EQ(heading.value(QStringLiteral("points")).toDouble(), 14.0);
    EXPECT_EQ(heading.value(QStringLiteral("halign")).toInt(), 2);
    const QJsonArray b = sheets[1].toObject().value(QStringLiteral("rows")).toArray();
    EXPECT_EQ(sheets[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("二枚目"));
    EXPECT_EQ(b[2].toArray()[1].toString(), QStringLiteral("=1+2")) << "a text, never a formula";

    QString why;
    const QStringList csv = test::libreOfficeCsv({path}, dir.path(), &why);
    ASSERT_EQ(csv.size(), 1) << why.toStdString();
    // Every row of the list has content, so a line's index equals its row number in the sheet.
    const QStringList lines = csv[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), rows + 3) << why.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("図書台帳（Ａ）")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("00000001,本の題名・第1巻 𠮷野,101")))
        << "the number in its #,##0 format";
    // The comma in the pattern closes the first field, so the whole code has to match and not just
    // its beginning.
    EXPECT_TRUE(lines[rows].startsWith(QStringLiteral("%1,").arg(rows, 8, 10, QLatin1Char('0'))));
}

TEST(XlsWriter, WhatTheFormatCannotHoldIsRefusedAndLeavesNoFile) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(Sheet&)> make;
        const char* reason;
    };
    // Indexes are zero-based: row 65536 is the 65,537th and column 256 the 257th, each one past
    // the limit. The long text is one over the 32,767 characters a cell may hold, and its error
    // must name the cell as a user sees it: row 3, column 2 is C4.
    const Case cases[] = {
        {"65,537 rows", [](Sheet& s) { s.cell(65536, 0).value = QStringLiteral("x"); }, "rows"},
        {"257 columns", [](Sheet& s) { s.cell(0, 256).value = QStringLiteral("x"); }, "columns"},
        {"a text of 32,768 characters", [](Sheet& s) { s.cell(3, 2).value = QString(32768, QLatin1Char('x')); }, "C4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbook wb;
        Sheet s;
        s.name = QStringLiteral("一覧");
        c.make(s);
        wb.sheets = {s};
        const QString path = dir.filePath(QStringLiteral("too-big.xls"));
        QString error;
        EXPECT_FALSE(xls::writeXls(wb, path, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
    // The largest sheet the format holds is written.
    Workbook wb;
    Sheet s;
    s.name = QStringLiteral("一覧");
    // The last valid cell, IV65536 in spreadsheet notation. Together with the refused cases it
    // pins the limits from both sides.
    s.cell(65535, 255).value = QStringLiteral("端");
    wb.sheets = {s};
    const QString path = dir.filePath(QStringLiteral("edge.xls"));
    QString error;
    ASSERT_TRUE(xls::writeXls(wb, path, &error)) << error.toStdString();
    const QJsonObject edge = test::xlrdCell(path, 0, 65535, 255);
    EXPECT_EQ(edge.value(QStringLiteral("rows")).toInt(), 65536);
    EXPECT_EQ(edge.value(QStringLiteral("cols")).toInt(), 256);
    EXPECT_EQ(edge.value(QStringLiteral("value")).toString(), QStringLiteral("端"));
}

TEST(XlsWriter, EmptySheetsAndWorkbooksAreValidFiles) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int sheets;
    };
    for (const Case& c : {Case{"no sheet at all", 0}, Case{"two empty sheets", 2}}) {
        SCOPED_TRACE(c.name);
        Workbook wb;
        for (int i = 0; i < c.sheets; ++i) {
            Sheet s;
            s.name = QStringLiteral("空%1").arg(i);
            wb.sheets.push_back(s);
        }
        const QString path = dir.filePath(QStringLiteral("empty%1.xls").arg(c.sheets));
        QString error;
        ASSERT_TRUE(xls::writeXls(wb, path, &error)) << error.toStdString();
        const QJsonObject x = test::xlrdRead(path);
        ASSERT_FALSE(x.contains(QStringLiteral("error"))) << x.value(QStringLiteral("error")).toString().toStdString();
        const QJsonArray sheets = x.value(QStringLiteral("sheets")).toArray();
        // An .xls workbook needs at least one sheet, so a workbook with none must still read back
        // with one: max(1, 0) = 1.
        EXPECT_EQ(sheets.size(), std::max(1, c.sheets));
        for (const QJsonValue& s : sheets) EXPECT_TRUE(s.toObject().value(QStringLiteral("rows")).toArray().isEmpty());
    }
}

TEST(XlsWriter, ContentFollowsTheFileNamesExtension) {
    QTemporaryDir dir;
    // Three list rows are enough here, as only the leading bytes of each output are compared.
    const Workbook wb = listBook(3);
    struct Case {
        const char* name;
        QString file;
        QByteArray magic;
    };
    const Case cases[] = {
        {"upper-case .XLS is a compound file", QStringLiteral("a.XLS"), QByteArray::fromHex("d0cf11e0")},
        {".xls is a compound file", QStringLiteral("b.xls"), QByteArray::fromHex("d0cf11e0")},
        {".xlsx is a zip archive", QStringLiteral("c.xlsx"), QByteArrayLiteral("PK\x03\x04")},
        {".pdf is a PDF", QStringLiteral("d.pdf"), QByteArrayLiteral("%PDF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        QString error;
        ASSERT_TRUE(xls::writeWorkbookFile(wb, path, &error)) << error.toStdString();
        // Each expected signature is exactly four bytes long, matching the count read; a longer
        // one would never compare equal.
        EXPECT_EQ(head(path, 4), c.magic);
    }
}

}  // namespace
}  // namespace bokla
