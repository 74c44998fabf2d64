/*
 * Fills report templates through the XlsReport calls and checks what comes out: the workbook in
 * memory, ".xlsx" files read back, PDFs taken apart with pdftotext, pdfinfo, pdftoppm and
 * pdffonts, and the preview window. Both fixtures copy a JSON template into the template folder,
 * create a report and release it afterwards, with output going to a temporary folder. Pages are
 * filled between XlsReportPageBegin and XlsReportPageEnd, and the file is written after that. A
 * streamed PDF must be begun before its first page. The remaining tests call the display, template
 * and reader code directly.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <cstdio>

#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsRenderJoin.h"
#include "platform/xlsreport/XlsTemplate.h"
#include "platform/xlsreport/XlsxReader.h"
#include "tests/support/TestDb.h"

namespace bokla {
namespace {

// Gives each test a started report on the list template. The shared helpers work on the member id,
// so a test with a report of its own swaps that number in while it calls them.
class XlsReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(cfGetXlsPath());
        const QString tmpl = cfGetXlsPath() + QStringLiteral("list.json");
        // QFile::copy does not overwrite, so a template left by an earlier test has to go first.
        QFile::remove(tmpl);
        ASSERT_TRUE(QFile::copy(test::sourceDir() + QStringLiteral("tests/platform/xlsreport/data/list.json"), tmpl));
        ASSERT_TRUE(out.isValid());
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, tmpl);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
    }
    // Releases whatever id holds at the end. A test that swapped in another report has to swap
    // back before this, or the wrong one is released.
    void TearDown() override { XlsReportRelease(id); }

    QString path(const QString& name) const { return out.filePath(name); }

    // The calling pattern of the printed lists: one record per page of "貸出一覧".
    int printList(int pages, int perSheet, int footer = 1) {
        XlsReportPageBegin(id, QStringLiteral("貸出一覧"));
        for (int p = 1; p <= pages; ++p) {
            // Ends the page before this one, so it is skipped for the first. The last page is
            // ended after the loop instead, by the call whose result is returned: 25 pages take 24
            // calls here and one there.
            if (p > 1) cpXlsPageNext(id, p - 1, perSheet);
            cpXlsPageStart(id, QStringLiteral("貸出一覧"), -1, p, perSheet, footer);
            XlsReportCell(id, QStringLiteral("**No"), 0, 0);
            XlsReportPutValueStringW2(id, QString::number(p));
            XlsReportCell(id, QStringLiteral("**書名"), 0, 0);
            XlsReportPutValueStringW2(id, QStringLiteral("本%1").arg(p));
        }
        const int r = cfXlsPageNext(id, pages, perSheet);
        XlsReportPageEnd(id);
        return r;
    }

    // Counts the filled records of each sheet straight from the workbook in memory. A block of the
    // list template has four rows with its record in the fourth, so the loop visits row indexes 3,
    // 7, 11 and so on and passes over cells without a value.
    static std::vector<int> recordsPerSheet(const xls::Workbook& wb) {
        std::vector<int> n;
        for (const xls::Sheet& sh : wb.sheets) {
            int k = 0;
            for (int r = 3; r < sh.rowCount(); r += 4) {
                const xls::Cell* c = sh.cellAt(r, 0);
                if (c && !c->value.isNull()) ++k;
            }
            n.push_back(k);
        }
        return n;
    }

    // Runs a tool to its end, waiting up to a minute, and returns what it printed. A program that
    // cannot be started gives an empty text, so the checks on its output fail.
    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The report that SetUp created and printList fills.
    int id = 0;
    QTemporaryDir out;
};

TEST_F(XlsReportTest, TwentyFiveRecordsAtTenPerSheetMakeThreeSheets) {
    printList(25, 10);
    const QString file = path(QStringLiteral("list.xlsx"));
    ASSERT_TRUE(XlsReportOutFile(id, file, 2003));

    XlsxReader rd;
    ASSERT_TRUE(rd.open(file)) << rd.errorString().toStdString();
    ASSERT_EQ(rd.sheetCount(), 3);
    EXPECT_EQ(rd.sheetNames(), QStringList({QStringLiteral("貸出一覧"), QStringLiteral("貸出一覧 (2)"),
                                            QStringLiteral("貸出一覧 (3)")}));
    const int expected[3] = {10, 10, 5};
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < expected[s]; ++k) {
            // Record numbers run on across the sheets: the fifth record of the third sheet is 2 *
            // 10 + 4 + 1 = 25 and stands in row index 4 * 4 + 3 = 19.
            const int no = s * 10 + k + 1;
            SCOPED_TRACE(no);
            EXPECT_EQ(rd.value(s, k * 4 + 3, 0), QString::number(no));
            EXPECT_EQ(rd.value(s, k * 4 + 3, 1), QStringLiteral("本%1").arg(no));
            EXPECT_EQ(rd.value(s, k * 4 + 2, 1), QStringLiteral("書名"));  // each page has the heading
            EXPECT_EQ(rd.value(s, k * 4, 0), QStringLiteral("貸出一覧"));
        }
        // Five records of four rows make the last sheet 20 rows long. Template rows for the
        // records that never came must not be written.
        EXPECT_EQ(rd.rowCount(s), expected[s] * 4);  // unfilled markers leave nothing
    }
}

// Runs the same list through different page counts and sheet sizes and compares how many records
// each sheet received.
TEST_F(XlsReportTest, PagingFollowsPagesPerSheet) {
    struct Case {
        int pages, perSheet;
        std::vector<int> sheets;
        int result;  // -1: not checked (the library's own page-next result)
    };
    // A sheet size of 1 divides the list as 10 does, and 0 puts all pages on one sheet. Twenty
    // pages at ten fill two sheets exactly and must not open an empty third. Where the last sheet
    // is full, the result is the number of sheets, as with 6 pages at 3 giving 2.
    const Case cases[] = {
        {25, 10, {10, 10, 5}, -1}, {25, 1, {10, 10, 5}, -1}, {25, 0, {25}, -1}, {20, 10, {10, 10}, 2},
        {10, 10, {10}, 1},         {11, 10, {10, 1}, -1},    {6, 3, {3, 3}, 2}, {1, 10, {1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.perSheet << " per sheet");
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        XlsReportStartFile(rep);
        // printList works on the member id, so the case's report takes its place for the call. The
        // second swap puts the fixture's own report back for TearDown.
        std::swap(rep, id);
        const int r = printList(c.pages, c.perSheet);
        std::swap(rep, id);
        if (c.result >= 0) EXPECT_EQ(r, c.result);
        EXPECT_EQ(recordsPerSheet(*XlsReportWorkbook(rep)), c.sheets);
        XlsReportRelease(rep);
    }
}

TEST_F(XlsReportTest, FooterKindSetsUpLaterSheets) {
    struct Case {
        int kind;
        bool centred;
        double footerMargin;
        QString footer;
    };
    // Kind 1 centres the page, sets a footer margin of 4 and prints page numbers. Kind 2 does the
    // same without the numbers, and kind 0 leaves the layout uncentred with a margin of 8.
    const Case cases[] = {
        {1, true, 4, QStringLiteral("&P / &N ページ")}, {2, true, 4, QString()}, {0, false, 8, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        std::swap(rep, id);
        // Twelve pages at ten per sheet open a second sheet, which is the one the footer kind acts
        // on. This report goes to its first page without XlsReportStartFile.
        printList(12, 10, c.kind);
        std::swap(rep, id);
        const xls::Workbook& wb = *XlsReportWorkbook(rep);
        ASSERT_EQ(wb.sheets.size(), 2u);
        const xls::PageSetup& pg = wb.sheets[1].page;
        EXPECT_EQ(pg.centerH && pg.centerV, c.centred);
        EXPECT_DOUBLE_EQ(pg.margin[5], c.footerMargin);
        EXPECT_DOUBLE_EQ(pg.margin[0], 15);  // 0 keeps the template's margin
        EXPECT_EQ(pg.footer[1], c.footer);
        EXPECT_TRUE(wb.sheets[0].page.footer[1].isEmpty());  // the caller sets up the first sheet
        XlsReportRelease(rep);
    }
}

// Markers and plain references both count from the block that is open. The test fills one block,
// opens a second, writes through a mix of offsets and then reads the saved file to see where the
// values went.
TEST_F(XlsReportTest, MarkersResolveInTheBlockAtOffsets) {
    XlsReportPageBegin(id, QStringLiteral("明細"));
    XlsReportPageStart(id, 1, -1);
    XlsReportCell(id, QStringLiteral("**印刷日"), 0, 0);  // above the block
    XlsReportPutValueStringW2(id, QStringLiteral("2024/04/01"));
    // Offsets are column first, then row. Each step stays on the marker "**番号" and moves down by
    // i, and a column offset of 1 reaches the name column beside it.
    for (int i = 0; i < 10; ++i) {
        XlsReportCell(id, QStringLiteral("**番号"), 0, i);
        XlsReportPutValueDouble(id, i + 1);
        XlsReportCell(id, QStringLiteral("**番号"), 1, i);
        XlsReportPutValueStringW2(id, QStringLiteral("一%1").arg(i));
    }
    XlsReportPageNext(id, 1);
    XlsReportPageStart(id, 1, -1);

    struct Case {
        QString ref;
        int dx, dy;
        int row, col;
    };
    // the second block starts at row 12 (0-based): rows 0-1 head, 2-11 first block
    const Case cases[] = {
        {QStringLiteral("**番号"), 0, 0, 12, 0},  {QStringLiteral("**名前"), 0, 3, 15, 1},
        {QStringLiteral("**番号"), 1, -1, 11, 1}, {QStringLiteral("**番号"), 0, -12, 0, 0},
        {QStringLiteral("B2"), 0, 0, 13, 1},      {QStringLiteral("A1"), 2, 1, 13, 2},
    };
    // Some targets traced from the start at row 12: "B2" is one row and one column in, so row 13,
    // column 1. "A1" with offsets 2 and 1 is row 13, column 2. "**番号" with 1 and -1 goes back to
    // row 11, the last row of the first block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.toStdString() + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        XlsReportCell(id, c.ref, c.dx, c.dy);
        XlsReportPutValueStringW2(id, QStringLiteral("x"));
        // Reads the cell back by a second route. The position counts from the open block as well,
        // so row 11 has to be given as -1 and row 0 as -12.
        XlsReportPos(id, c.col, c.row - 12, -1, -1);  // Pos counts from the open block too
        QVariant v;
        ASSERT_TRUE(XlsReportGetValue(id, v));
        EXPECT_EQ(v.toString(), QStringLiteral("x"));
    }
    // Three ways to miss a cell: a marker that the sheet lacks, an offset that ends at row -1 (12
    // - 13), and a reference with the digit before the letter. Each has to throw, since a quiet
    // miss would leave the next value in the previous cell.
    EXPECT_THROW(XlsReportCell(id, QStringLiteral("**ない"), 0, 0), XlsReportError);
    EXPECT_THROW(XlsReportCell(id, QStringLiteral("**番号"), 0, -13), XlsReportError);
    EXPECT_THROW(XlsReportCell(id, QStringLiteral("1A"), 0, 0), XlsReportError);
    XlsReportPageEnd(id);

    const QString file = path(QStringLiteral("detail.xlsx"));
    ASSERT_TRUE(XlsReportOutFile(id, file));
    XlsxReader rd;
    ASSERT_TRUE(rd.open(file));
    EXPECT_EQ(rd.value(0, QStringLiteral("B1")), QStringLiteral("2024/04/01"));
    EXPECT_EQ(rd.value(0, QStringLiteral("A3")), QStringLiteral("1"));
    // A value put in as a double has to reach the file as a number, not as text that looks like
    // one.
    EXPECT_TRUE(rd.isNumber(0, 2, 0));
    EXPECT_EQ(rd.value(0, QStringLiteral("A12")), QStringLiteral("10"));
    EXPECT_EQ(rd.value(0, QStringLiteral("B12")), QStringLiteral("x"));  // written from block 2 with -1
    EXPECT_EQ(rd.value(0, QStringLiteral("A13")), QStringLiteral("x"));
    EXPECT_EQ(rd.value(0, QStringLiteral("A1")), QStringLiteral("x"));
}

// Follows one marker through inserted, copied and deleted rows and columns. It starts at A2, and
// the two inserts move it to row index 2, column index 1.
TEST_F(XlsReportTest, RowAndColumnEditsMoveMarkers) {
    XlsReportPageBegin(id, QStringLiteral("ラベル"));
    XlsReportColumnInsert(id, 0, 1);
    XlsReportRowInsert(id, 0, 1);
    // A letter alone selects a whole column and a digit alone a whole row, which is what the width
    // and height calls need. The width passed as -64 comes out near 0.5 mm, the height of 1.5 as
    // it is.
    XlsReportCell(id, QStringLiteral("A"), 0, 0);
    XlsReportPutColWidth2(id, -32 * 2);
    XlsReportCell(id, QStringLiteral("1"), 0, 0);
    XlsReportPutRowHeight(id, 0.75 * 2);
    XlsReportCell(id, QStringLiteral("**利用者番号"), 0, 0);
    XlsReportPutValueStringW2(id, QStringLiteral("U1"));
    // There are now two cells with the same marker. The reference below still means the upper one
    // in row 2, so its row offset of 2 arrives at row 4. Counting from the copy would give row 6.
    XlsReportRowCopy(id, 2, 4);  // the marker row copied below keeps its marker
    XlsReportCell(id, QStringLiteral("**利用者番号"), 0, 2);
    XlsReportPutValueStringW2(id, QStringLiteral("U2"));
    // The number is a place in the colour palette, not a colour value. Entry 22 is stored as
    // 0xFF8080, and it applies to the cell selected last.
    XlsReportAttrPutBackColor(id, 22);

    const xls::Sheet& sh = XlsReportWorkbook(id)->sheets[0];
    EXPECT_NEAR(xls::widthToMm(sh.colWidth(0)), 0.5, 0.05);
    EXPECT_DOUBLE_EQ(sh.rowHeight(0), 1.5);
    ASSERT_NE(sh.cellAt(2, 1), nullptr);
    EXPECT_EQ(sh.cellAt(2, 1)->value.toString(), QStringLiteral("U1"));
    EXPECT_EQ(sh.cellAt(4, 1)->value.toString(), QStringLiteral("U2"));
    EXPECT_EQ(XlsReportWorkbook(id)->style(sh.cellAt(4, 1)->style).fill, 0xFF8080);

    // The deletions undo the two inserts, so "U1" returns from row 2, column 1 to A2, where the
    // test finds it at the end.
    XlsReportRowDelete(id, 0, 1);
    XlsReportColumnDelete(id, 0, 1);
    XlsReportCell(id, QStringLiteral("**img"), 0, 0);
    // The variable starts with a text so that the check can tell a value set to null from one that
    // was left alone.
    QVariant v = QStringLiteral("preset");
    ASSERT_TRUE(XlsReportGetValue(id, v));
    EXPECT_TRUE(v.isNull());  // an unfilled marker reads as empty
    XlsReportCell(id, QStringLiteral("A2"), 0, 0);
    ASSERT_TRUE(XlsReportGetValue(id, v));
    EXPECT_EQ(v.toString(), QStringLiteral("U1"));
}

// Builds three pages with a picture, a text box and a page number, then looks for all of them in
// the PDF and for the drawing parts in the ".xlsx" file.
TEST_F(XlsReportTest, PictureTextBoxAndFooterReachThePdf) {
    XlsReportPageBegin(id, QStringLiteral("ラベル"));
    XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
    for (int page = 0; page < 3; ++page) {
        XlsReportPageStart(id, 1, 2);
        XlsReportCell(id, QStringLiteral("**img"), 0, 0);
        QImage red(100, 50, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The handle returned by the drawing call is released at once, long before any output. The
        // picture still has to appear in the files, so the report may not depend on the caller
        // keeping it.
        XlsReportReleasePicture(XlsReportCanvasDraw2(id, red, 0.0, 1.0, 40.0, 20.0, 1, -1, -1));
        XlsReportCell(id, QStringLiteral("**利用者番号"), 0, 0);
        XlsReportCanvasTextRect(id, 0.0, 0.0, 38.5, 5.75, 22, 1, 0, -1);
        // The text contains "%1" on purpose. It has to come out unchanged, which would fail if the
        // text were used as a pattern for arg() on the way.
        XlsReportCanvasTextOut2W(id, QStringLiteral("T%1 山田"), 0, 11.0, -1, -1, -1);
        XlsReportPageNext(id, 1);
    }
    XlsReportPageEnd(id);

    const QString pdf = path(QStringLiteral("labels.pdf"));
    ASSERT_TRUE(XlsReportOutFile(id, pdf));
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("T%1 山田"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 / 3 ページ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("3 / 3 ページ")));
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))));

    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-png"), pdf, path(QStringLiteral("page"))});
    QImage img(path(QStringLiteral("page-1.png")));
    ASSERT_FALSE(img.isNull());
    int red = 0;
    // The picture sits near the upper left corner, so searching half the width and a quarter of
    // the height is enough. A full count would be about 1950 pixels; the lower limit below leaves
    // room for blended edges.
    for (int y = 0; y < img.height() / 4; ++y)
        for (int x = 0; x < img.width() / 2; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
        }
    // 40 x 20 mm at 40 dpi is about 63 x 31 pixels
    EXPECT_GT(red, 1500);

    const QString xlsx = path(QStringLiteral("labels.xlsx"));
    ASSERT_TRUE(XlsReportOutFile(id, xlsx));
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(xlsx).constData(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    // zip_name_locate gives -1 for a name that is not in the archive, so any result from 0 up
    // proves the entry is there.
    EXPECT_GE(zip_name_locate(z, "xl/media/image1.png", 0), 0);
    EXPECT_GE(zip_name_locate(z, "xl/drawings/drawing1.xml", 0), 0);
    zip_discard(z);
}

TEST_F(XlsReportTest, CancelWritesNothing) {
    printList(3, 10);
    XlsReportOutCancel(id);
    XlsReportOutPreView(id, 0, 0, 800, 600);  // returns at once
    const QString file = path(QStringLiteral("cancelled.xlsx"));
    EXPECT_FALSE(XlsReportOutFile(id, file));
    EXPECT_FALSE(QFile::exists(file));
    // An unknown report number makes this call return false, while XlsReportPutFileName throws for
    // one.
    EXPECT_FALSE(XlsReportOutFile(id + 1000, file));
    EXPECT_FALSE(QFile::exists(file));
}

// A PDF whose sheets go to the file as they are finished has the pages of one written whole.
TEST_F(XlsReportTest, StreamedPdfHasThePagesOfTheWholeReport) {
    struct Case {
        int pages, perSheet, footer;  // footer 1: the later sheets print "&P / &N ページ"
    };
    // Between them the cases cover several sheets without page numbers, numbers that need the
    // total page count, a single sheet for all pages, and the footer kind without a text.
    const Case cases[] = {{25, 10, 0}, {7, 3, 1}, {4, 0, 0}, {12, 1, 2}};
    // Makes the same list with or without streaming. The streamed file has to be begun after the
    // report is started and before its first page. The later XlsReportOutFile call with the same
    // name completes it. The checks inside are EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    const auto write = [&](const Case& c, const QString& file, bool stream) {
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        XlsReportStartFile(rep);
        if (stream) EXPECT_TRUE(XlsReportOutFileBegin(rep, file));
        std::swap(id, rep);
        printList(c.pages, c.perSheet, c.footer);
        std::swap(id, rep);
        EXPECT_FALSE(QFile::exists(file));  // nothing in place before the end
        const bool written = XlsReportOutFile(rep, file);
        XlsReportRelease(rep);
        return written;
    };
    // Draws every page in grey at 30 dpi and returns the image files in page order. pdftoppm pads
    // the page numbers with zeros, so sorting by name is sorting by page. The images are deleted
    // after reading, so that those of a longer list do not mix with the next case.
    const auto pageImages = [&](const QString& pdf, const QString& prefix) {
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-gray"), pdf, path(prefix)});
        QStringList files = QDir(out.path()).entryList({prefix + QStringLiteral("-*.pgm")}, QDir::Files, QDir::Name);
        QList<QByteArray> images;
        for (const QString& f : files) {
            QFile in(out.filePath(f));
            in.open(QIODevice::ReadOnly);
            images << in.readAll();
            in.close();
            QFile::remove(out.filePath(f));
        }
        return images;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.perSheet << " a sheet, footer " << c.footer);
        const QString whole = path(QStringLiteral("whole.pdf")), streamed = path(QStringLiteral("streamed.pdf"));
        QFile::remove(whole);
        QFile::remove(streamed);
        ASSERT_TRUE(write(c, whole, false));
        ASSERT_TRUE(write(c, streamed, true));
        const QString info = run(QStringLiteral("pdfinfo"), {streamed});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(c.pages))))
            << info.toStdString();
        EXPECT_EQ(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), streamed, QStringLiteral("-")}),
                  run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), whole, QStringLiteral("-")}));
        const QList<QByteArray> a = pageImages(whole, QStringLiteral("w")),
                                b = pageImages(streamed, QStringLiteral("s"));
        ASSERT_EQ(a.size(), c.pages);
        ASSERT_EQ(b.size(), c.pages);
        // Compares whole image files, so a single differing pixel fails the page. The text
        // comparison above would not notice a moved line or a lost border.
        for (int i = 0; i < c.pages; ++i) EXPECT_TRUE(a[i] == b[i]) << "page " << i + 1;
        if (c.footer == 1) {
            const QString last =
                run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(c.pages), QStringLiteral("-l"),
                                                  QString::number(c.pages), streamed, QStringLiteral("-")});
            // The total is known once the last page is filled. For 7 pages this looks for "7 / 7
            // ページ", which a sheet painted too early with a partial total could not show.
            EXPECT_TRUE(last.contains(QStringLiteral("%1 / %1 ページ").arg(c.pages))) << last.toStdString();
        }
    }
    // begun and then cancelled or released: no file and no half-written one
    for (const bool cancel : {true, false}) {
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        XlsReportStartFile(rep);
        const QString file = path(QStringLiteral("dropped.pdf"));
        ASSERT_TRUE(XlsReportOutFileBegin(rep, file));
        std::swap(id, rep);
        printList(25, 10, 0);
        std::swap(id, rep);
        // A cancelled report must refuse to write afterwards. The other round never asks for
        // output and leaves the tidying to the release alone.
        if (cancel) {
            XlsReportOutCancel(rep);
            EXPECT_FALSE(XlsReportOutFile(rep, file));
        }
        XlsReportRelease(rep);
        EXPECT_TRUE(QDir(out.path()).entryList({QStringLiteral("dropped*")}, QDir::Files).isEmpty());
    }
    // Streaming is offered for PDF, so an ".xlsx" name is turned down, as is a folder that does
    // not exist. Both are reported at the start, before any page is filled.
    EXPECT_FALSE(XlsReportOutFileBegin(id, path(QStringLiteral("list.xlsx"))));
    EXPECT_FALSE(XlsReportOutFileBegin(id, path(QStringLiteral("no/such/folder/x.pdf"))));
}

// A long report painted by several threads: the pages of one painter, in their order, and
// begun and then cancelled or released, nothing left in the folder, not even the painters' parts.
TEST_F(XlsReportTest, PdfPaintedByFourThreadsHasThePagesOfOnePainter) {
    struct Case {
        const char* name;
        int pages, perSheet, footer;
    };
    // The lists take 40 and 32 sheets. The second prints the total page count, so none of its
    // sheets can be finished until the last page is there, and the painters get them all together.
    const Case cases[] = {{"streamed sheet by sheet", 400, 10, 0},
                          {"every sheet held for its \"&N\" footer", 320, 10, 1}};
    const auto write = [&](const Case& c, const QString& file, int painters) {
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        XlsReportStartFile(rep);
        // The third argument is the number of painters. Both files of a case are made by this same
        // path, so a difference between them comes from dividing up the work.
        EXPECT_TRUE(XlsReportOutFileBegin(rep, file, painters));
        std::swap(id, rep);
        printList(c.pages, c.perSheet, c.footer);
        std::swap(id, rep);
        const bool written = XlsReportOutFile(rep, file);
        XlsReportRelease(rep);
        return written;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString one = path(QStringLiteral("one.pdf")), four = path(QStringLiteral("four.pdf"));
        ASSERT_TRUE(write(c, one, 1));
        ASSERT_TRUE(write(c, four, 4));
        const QString info = run(QStringLiteral("pdfinfo"), {four});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(c.pages))))
            << info.toStdString();
        // pdftotext ends each page with a form feed, so splitting there gives one piece per page
        // and an empty one at the end. That is why the size check below asks for at least the
        // number of pages.
        const QStringList a =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), one, QStringLiteral("-")}).split('\f');
        const QStringList b =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), four, QStringLiteral("-")}).split('\f');
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GE(b.size(), c.pages);
        for (int p = 0; p < c.pages; ++p) {
            SCOPED_TRACE(p + 1);
            EXPECT_EQ(a[p], b[p]);
            // Each page names its own record, which proves the order without the other file. The
            // look-ahead keeps "本1" from matching "本10" or "本100".
            EXPECT_TRUE(b[p].contains(QRegularExpression(QStringLiteral("本%1(?!\\d)").arg(p + 1))))
                << b[p].toStdString();
            // printList leaves the first sheet's footer alone, so the numbers begin with the
            // second sheet: page 11 shows "11 / 320 ページ".
            if (c.footer == 1 && p >= c.perSheet)
                EXPECT_TRUE(b[p].contains(QStringLiteral("%1 / %2 ページ").arg(p + 1).arg(c.pages)))
                    << b[p].toStdString();
        }
        QFile::remove(one);
        QFile::remove(four);
    }
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "released");
        int rep = 0;
        XlsReportCreate(nullptr, rep);
        XlsReportPutFileName(rep, cfGetXlsPath() + QStringLiteral("list.json"));
        XlsReportStartFile(rep);
        const QString file = path(QStringLiteral("dropped.pdf"));
        ASSERT_TRUE(XlsReportOutFileBegin(rep, file, 4));
        std::swap(id, rep);
        printList(400, 10, 0);
        std::swap(id, rep);
        if (cancel) {
            XlsReportOutCancel(rep);
            EXPECT_FALSE(XlsReportOutFile(rep, file));
        }
        XlsReportRelease(rep);
        // The pattern is open at both ends and hidden entries and folders are included. A leftover
        // part with a prefix, a leading dot or a folder of its own would be found as well.
        EXPECT_TRUE(
            QDir(out.path())
                .entryList({QStringLiteral("*dropped*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
    }
}

// The joiner takes the pages the runs name, in their order, from documents as Qt writes them;
// a damaged document or a run past its pages is refused with a reason.
TEST_F(XlsReportTest, JoinedPagesFollowTheRunsAndDamageIsRefused) {
    // Writes a small PDF with one text per page. A new document already has its first page, so the
    // page break comes before each text except the first. The painter must be ended before the
    // file is read, because that completes the PDF.
    const auto doc = [&](const QString& name, const QStringList& texts) {
        const QString file = path(name);
        QPdfWriter pdf(file);
        QPainter painter(&pdf);
        for (int i = 0; i < texts.size(); ++i) {
            if (i > 0) pdf.newPage();
            painter.setFont(QFont(QStringLiteral("IPAGothic"), 12));
            painter.drawText(300, 300, texts[i]);
        }
        painter.end();
        return file;
    };
    const QString a =
        doc(QStringLiteral("a.pdf"), {QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("甲3")});
    const QString b = doc(QStringLiteral("b.pdf"), {QStringLiteral("乙1"), QStringLiteral("乙2")});
    const QString joined = path(QStringLiteral("joined.pdf"));
    QFile file(joined);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString error;
    // A run names a document, its first page counted from 0, and a number of pages. So {1, 1, 1}
    // is the second page of b, "乙2", and {0, 0, 2} gives "甲1" and "甲2". Going back to a document
    // used earlier is allowed.
    ASSERT_TRUE(xls::joinPdfPages({a, b}, {{1, 1, 1}, {0, 0, 2}, {1, 0, 1}, {0, 2, 1}}, file, &error))
        << error.toStdString();
    // The joined file has to be closed here so that all of it is on disk before another program
    // reads it.
    file.close();
    QStringList pages = run(QStringLiteral("pdftotext"), {joined, QStringLiteral("-")}).split('\f');
    for (QString& t : pages) t = t.trimmed();
    EXPECT_EQ(pages, QStringList({QStringLiteral("乙2"), QStringLiteral("甲1"), QStringLiteral("甲2"),
                                  QStringLiteral("乙1"), QStringLiteral("甲3"), QString()}));

    QByteArray bytes = test::readFile(b);
    const QString cut = test::writeFile(path(QStringLiteral("cut.pdf")), bytes.left(bytes.size() / 2));
    // The replacement has the same length, so every offset in the file stays right. Just the
    // keyword leading to the cross-reference table is gone.
    bytes.replace("startxref", "startxyz");
    const QString noTable = test::writeFile(path(QStringLiteral("no-table.pdf")), bytes);
    struct Case {
        const char* name;
        std::vector<QString> docs;
        std::vector<xls::PageRun> runs;
    };
    // Each list is spoilt in one place and is otherwise valid. In the third, {0, 0, 3} fits the
    // three pages of a, while {1, 1, 2} asks for two pages starting at the second of b, which has
    // no third.
    const Case cases[] = {
        {"cut in half", {a, cut}, {{0, 0, 1}, {1, 0, 1}}},
        {"no cross-reference table", {noTable}, {{0, 0, 1}}},
        {"a run past the pages", {a, b}, {{0, 0, 3}, {1, 1, 2}}},
        {"no such document", {a, path(QStringLiteral("none.pdf"))}, {{0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // Cleared for each case, so a message from the one before cannot stand in for a missing
        // reason.
        error.clear();
        EXPECT_FALSE(xls::joinPdfPages(c.docs, c.runs, sink, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Separates two ways of failing: wrong use of the report calls throws XlsReportError, while a file
// that cannot be written makes XlsReportOutFile return false.
TEST_F(XlsReportTest, FailuresThrowAndOutFileReportsAFailedWrite) {
    EXPECT_THROW(XlsReportPageBegin(id, QStringLiteral("ない")), XlsReportError);
    EXPECT_THROW(XlsReportCell(id, QStringLiteral("A1"), 0, 0), XlsReportError);  // no sheet yet
    EXPECT_THROW(XlsReportPutFileName(id + 1000, QString()), XlsReportError);
    int other = 0;
    XlsReportCreate(nullptr, other);
    // A template that does not exist is accepted at this point. The error comes from
    // XlsReportStartFile.
    XlsReportPutFileName(other, cfGetXlsPath() + QStringLiteral("missing.json"));
    EXPECT_THROW(XlsReportStartFile(other), XlsReportError);
    XlsReportRelease(other);

    printList(1, 10);
    EXPECT_FALSE(XlsReportOutFile(id, path(QStringLiteral("no/such/folder/x.xlsx"))));
    XlsxReader rd;
    EXPECT_FALSE(rd.open(path(QStringLiteral("none.xlsx"))));
}

// Saving from the preview offers the kind of the screen's own output: a list of a ".xls"
// template is saved as ".xls" under the template's name unless the screen names the file.
TEST_F(XlsReportTest, PreviewSavesInTheTemplatesKindByDefault) {
    // The copy holds the same JSON as the list template under an ".xls" name. The kind offered for
    // saving can therefore come from the name alone, not from the content.
    const QString tmpl = cfGetXlsPath() + QStringLiteral("貸出一覧.xls");
    QFile::remove(tmpl);
    ASSERT_TRUE(QFile::copy(cfGetXlsPath() + QStringLiteral("list.json"), tmpl));
    struct Case {
        const char* name;
        QString saveName, file, filter;
    } cases[] = {
        {"no name of the screen's own", QString(), QStringLiteral("貸出一覧.xls"),
         QStringLiteral("Excel 97-2003 ブック (*.xls)")},
        {"the screen's name", cfGetUserDataPath() + QStringLiteral("一覧.xlsx"), QStringLiteral("一覧.xlsx"),
         QStringLiteral("Excel ブック (*.xlsx)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rid = 0;
        XlsReportCreate(nullptr, rid);
        XlsReportPutFileName(rid, tmpl);
        XlsReportStartFile(rid);
        XlsReportPageBegin(rid, QStringLiteral("貸出一覧"));
        XlsReportPageStart(rid, 1, -1);
        XlsReportPageEnd(rid);
        if (!c.saveName.isEmpty()) XlsReportOptionPutSaveName(rid, c.saveName);
        QString file, filter;
        // XlsReportOutPreView does not return while the window is open, so the steps are queued
        // beforehand and run inside its event loop. The variables captured by reference stay
        // alive, because the call ends before they go out of scope.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfXlsPreview*>(QApplication::activeModalWidget());
            if (!w) return;
            // Saving opens a second modal window and blocks in the same way. The step that reads
            // and dismisses the file dialog must therefore be queued before the save action is
            // triggered.
            QTimer::singleShot(0, [&] {
                if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    file = QFileInfo(dlg->selectedFiles().value(0)).fileName();
                    filter = dlg->selectedNameFilter();
                    // Turning the dialog down leaves the suggested name and filter as the whole
                    // result, and no file is saved.
                    dlg->reject();
                }
            });
            w->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
            w->close();
        });
        XlsReportOutPreView(rid, 0, 0, 800, 600);
        XlsReportRelease(rid);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(filter, c.filter);
    }
    QFile::remove(tmpl);
}

TEST_F(XlsReportTest, PreviewIsModalAndShowsEveryPage) {
    printList(12, 10);
    // Both start with values that the checks reject, so a preview that never appeared or lacks the
    // save action fails the test.
    int pages = -1;
    bool saveShown = true;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TfXlsPreview*>(QApplication::activeModalWidget());
        if (!w) return;
        pages = w->pageCount();
        if (auto* save = w->findChild<QAction*>(QStringLiteral("actSave"))) saveShown = save->isVisible();
        w->close();
    });
    XlsReportOptionPutViewCaption(id, QStringLiteral("貸出一覧"));
    XlsReportOptionPutViewSaveButtonHide(id, 1);
    XlsReportOutPreView(id, 10, 10, 800, 600);
    // Twelve pages at ten per sheet lie on two sheets, and the preview has to count the pages of
    // both.
    EXPECT_EQ(pages, 12);
    EXPECT_FALSE(saveShown);
}

// Entry `name` of a zip archive as text.
QByteArray zipEntry(const QString& archive, const char* name) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
    if (!z) return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        // The buffer takes the entry's unpacked size and has to be filled completely. A missing
        // entry or a short read gives an empty result, which the callers then parse as an empty
        // document.
        out.resize(qsizetype(st.size));
        zip_file_t* f = zip_fopen(z, name, 0);
        if (!f || zip_fread(f, out.data(), st.size) != zip_int64_t(st.size)) out.clear();
        if (f) zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

// The borders of each written cell of the first sheet, "left top right bottom" as the
// workbook's styles name them ("thick", "none" ...).
QHash<QString, QString> writtenBorders(const QString& xlsx) {
    // The answer needs two steps: a cell names a style, and the style names a border. The first
    // pass collects the borders and each style's border number in file order, since both are
    // referred to by position. The second pass follows the numbers for each cell.
    QStringList borders;
    std::vector<int> xfBorder;
    QXmlStreamReader st(zipEntry(xlsx, "xl/styles.xml"));
    bool inXfs = false;
    QString current[4];
    while (!st.atEnd()) {
        st.readNext();
        const QStringView n = st.name();
        if (st.isStartElement()) {
            // The styles file has "xf" elements in another list too, the named cell styles.
            // Counting those would shift every position, so they are taken just between the start
            // and end of cellXfs.
            if (n == QLatin1String("cellXfs"))
                inXfs = true;
            else if (n == QLatin1String("xf") && inXfs)
                xfBorder.push_back(st.attributes().value(QLatin1String("borderId")).toInt());
            else if (n == QLatin1String("border"))
                for (QString& c : current) c = QStringLiteral("none");
            else {
                static const char* sides[4] = {"left", "top", "right", "bottom"};
                for (int i = 0; i < 4; ++i)
                    if (n == QLatin1String(sides[i]) && st.attributes().hasAttribute(QLatin1String("style")))
                        current[i] = st.attributes().value(QLatin1String("style")).toString();
            }
        } else if (st.isEndElement()) {
            if (n == QLatin1String("cellXfs"))
                inXfs = false;
            else if (n == QLatin1String("border"))
                borders << QStringList(std::begin(current), std::end(current)).join(' ');
        }
    }
    QHash<QString, QString> cells;
    QXmlStreamReader sh(zipEntry(xlsx, "xl/worksheets/sheet1.xml"));
    while (!sh.atEnd()) {
        sh.readNext();
        if (sh.isStartElement() && sh.name() == QLatin1String("c")) {
            // A cell without the attribute gives 0 here, which is the default style of the format.
            const int xf = sh.attributes().value(QLatin1String("s")).toInt();
            const int b = xf >= 0 && xf < int(xfBorder.size()) ? xfBorder[size_t(xf)] : 0;
            cells.insert(sh.attributes().value(QLatin1String("r")).toString(), borders.value(b));
        }
    }
    return cells;
}

// Opens the sheet "書式" of the formats template during SetUp, so a test starts on a page ready to
// be filled. It has to call XlsReportPageEnd itself before it writes a file.
class XlsFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(cfGetXlsPath());
        const QString tmpl = cfGetXlsPath() + QStringLiteral("formats.json");
        QFile::remove(tmpl);
        ASSERT_TRUE(
            QFile::copy(test::sourceDir() + QStringLiteral("tests/platform/xlsreport/data/formats.json"), tmpl));
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, tmpl);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, QStringLiteral("書式"));
    }
    void TearDown() override { XlsReportRelease(id); }
    QString path(const QString& name) const { return out.filePath(name); }
    static QString pdfText(const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int id = 0;
    QTemporaryDir out;
};

// The range B2:D4 is drawn by its nine cells together, so each outer cell must carry its own part
// of the thick outline. A corner like B2 has two edges and C2 just the top. C3 in the middle has
// no part and is not in the table.
TEST_F(XlsFormatTest, MergedRangeKeepsEveryEdgeOfItsOutline) {
    XlsReportPageEnd(id);
    const QString file = path(QStringLiteral("merged.xlsx"));
    ASSERT_TRUE(XlsReportOutFile(id, file));
    const QHash<QString, QString> b = writtenBorders(file);
    struct Case {
        const char* cell;
        const char* borders;  // left top right bottom
    };
    const Case cases[] = {
        {"B2", "thick thick none none"}, {"C2", "none thick none none"},  {"D2", "none thick thick none"},
        {"B3", "thick none none none"},  {"D3", "none none thick none"},  {"B4", "thick none none thick"},
        {"C4", "none none none thick"},  {"D4", "none none thick thick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(b.value(QLatin1String(c.cell)), QLatin1String(c.borders));
    }
    XlsxReader rd;
    ASSERT_TRUE(rd.open(file));
    // The text of a merged range belongs to its upper left cell.
    EXPECT_EQ(rd.value(0, QStringLiteral("B2")), QStringLiteral("結合"));
}

TEST(XlsDisplayTest, DateFormatsShowDates) {
    // The fraction is the part of a day: .5625 * 24 is 13.5 hours, shown as 13:30, and 0.00625
    // days are nine minutes, shown as 09:00. The letter m stands for the month or the minutes
    // depending on its neighbours, h before it or s after it.
    struct Case {
        const char* name;
        double value;
        const char* format;
        const char* shown;
    };
    // 45398 is 2024-04-16, a Tuesday; serial 1 is 1900-01-01 and 61 is 1900-03-01, as the
    // spreadsheet counts a 29 February 1900 that never was
    const Case cases[] = {
        {"slashed date", 45398, "yyyy/mm/dd", "2024/04/16"},
        {"kanji date", 45398, "yyyy\"年\"m\"月\"d\"日\"", "2024年4月16日"},
        {"locale code and weekday", 45398, "[$-411]m/d(aaa)", "4/16(火)"},
        {"long weekday", 45398, "aaaa", "火曜日"},
        {"two-digit year", 45398, "yy/m/d", "24/4/16"},
        {"date and time, m after h is minutes", 45398.5625, "yyyy/mm/dd h:mm", "2024/04/16 13:30"},
        {"minutes before seconds", 0.00625, "mm:ss", "09:00"},
        {"afternoon", 0.75, "h:mm AM/PM", "6:00 PM"},
        {"first serial", 1, "yyyy/mm/dd", "1900/01/01"},
        {"after the false leap day", 61, "yyyy/mm/dd", "1900/03/01"},
        {"general number", 45398, "General", "45398"},
        {"no format", 45398, "", "45398"},
        {"grouped", 1234567, "#,##0", "1,234,567"},
        {"percent", 0.125, "0.0%", "12.5%"},
        {"quoted letters are no date", 5, "0\"days\"", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xls::displayText(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.shown));
    }
}

// Sends a date and names with rare kanji all the way to the text of a PDF, once through cells and
// once through a drawn text box.
TEST_F(XlsFormatTest, DatesAndSupplementaryKanjiReachThePdfText) {
    XlsReportCell(id, QStringLiteral("**返却日"), 0, 0);
    // Only the serial goes in; the formats come from the template. The checks below expect this
    // day in two styles and the bare number nowhere.
    XlsReportPutValueDouble(id, 45398);
    XlsReportCell(id, QStringLiteral("**氏名"), 0, 0);
    // The first character lies outside the basic plane and takes two UTF-16 units. Code that walks
    // the text unit by unit would tear it apart.
    XlsReportPutValueStringW2(id, QStringLiteral("𠮷野 花子"));
    XlsReportCell(id, QStringLiteral("**氏名"), 0, 1);
    XlsReportCanvasTextRect(id, 0.0, 0.0, 40.0, 6.0, 11, 1, 0, -1);
    XlsReportCanvasTextOut2W(id, QStringLiteral("𠮷田 𩸽"), 1, 10.0, -1, -1, -1);
    XlsReportPageEnd(id);
    const QString pdf = path(QStringLiteral("formats.pdf"));
    ASSERT_TRUE(XlsReportOutFile(id, pdf));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("2024/04/16"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4月16日(火)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("45398"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("𠮷野 花子"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("𠮷田 𩸽"))) << text.toStdString();
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    fonts.waitForFinished(60000);
    EXPECT_TRUE(fonts.readAllStandardOutput().contains("IPAmjMincho"));
}

// The font names of a PDF as pdffonts lists them, without the subset prefix ("ABCDEF+").
static QSet<QString> pdfFonts(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {pdf});
    p.waitForFinished(60000);
    QSet<QString> names;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first two lines that pdffonts prints are the column heads and a ruled line, so the names
    // begin with the third.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QString name = lines[i].section(QLatin1Char(' '), 0, 0);
        // An embedded subset has six letters and a plus sign before its name, so the name starts
        // at index 7. Names without such a prefix are kept whole.
        if (name.size() > 7 && name.at(6) == QLatin1Char('+')) name = name.mid(7);
        if (!name.isEmpty()) names.insert(name);
    }
    return names;
}

// The template's "ＭＳ 明朝" and the canvas's "ＭＳ ゴシック" print in their IPA stand-ins;
// IPAmj Mincho is embedded only for a character the IPA fonts lack.
TEST_F(XlsFormatTest, WindowsFontNamesPrintInTheirIpaFonts) {
    struct Case {
        const char* name;
        const char* gothicText;
        QStringList present;
        QStringList absent;
    };
    // The two texts differ in whether they need a character that the ordinary fonts lack. The
    // first also checks absence, as embedding the large font for every report would go unnoticed
    // otherwise.
    const Case cases[] = {
        {"common kanji, kana and Latin letters", "図書の一覧 ABC 123", {"IPAGothic", "IPAMincho"}, {"IPAmjMincho"}},
        {"a supplementary-plane kanji", "𠮷田さん", {"IPAGothic", "IPAMincho", "IPAmjMincho"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own report, since the list of fonts covers the whole PDF and glyphs
        // from one text would count for the other.
        int report = 0;
        XlsReportCreate(nullptr, report);
        XlsReportPutFileName(report, cfGetXlsPath() + QStringLiteral("formats.json"));
        XlsReportStartFile(report);
        XlsReportPageBegin(report, QStringLiteral("書式"));
        XlsReportCell(report, QStringLiteral("**氏名"), 0, 0);
        XlsReportCanvasTextRect(report, 0.0, 0.0, 60.0, 6.0, 11, 1, 0, -1);
        XlsReportCanvasTextOut2W(report, QString::fromUtf8(c.gothicText), 1, 10.0, -1, -1, -1);
        XlsReportPageEnd(report);
        const QString pdf = path(QStringLiteral("fonts%1.pdf").arg(++n));
        ASSERT_TRUE(XlsReportOutFile(report, pdf));
        XlsReportRelease(report);
        const QSet<QString> fonts = pdfFonts(pdf);
        const QString listed = QStringList(fonts.begin(), fonts.end()).join(QLatin1Char(' '));
        for (const QString& f : c.present)
            EXPECT_TRUE(fonts.contains(f)) << f.toStdString() << " not in " << listed.toStdString();
        for (const QString& f : c.absent)
            EXPECT_FALSE(fonts.contains(f)) << f.toStdString() << " in " << listed.toStdString();
    }
}

// Tries a folder in the file's place, a missing folder and an existing file in turn. The final
// listing shows that the failures left nothing behind.
TEST_F(XlsFormatTest, FailedPdfWriteLeavesNoFileAndAGoodOneReplacesTheOld) {
    XlsReportPageEnd(id);
    const QString dirAsTarget = path(QStringLiteral("taken.pdf"));
    ASSERT_TRUE(QDir().mkpath(dirAsTarget));  // a folder where the file should go
    EXPECT_FALSE(XlsReportOutFile(id, dirAsTarget));
    EXPECT_FALSE(XlsReportOutFile(id, path(QStringLiteral("no/such/folder/x.pdf"))));
    // The old content is there to be replaced. The file has to begin with the PDF mark afterwards.
    const QString good = test::writeFile(path(QStringLiteral("list.pdf")), "old");
    ASSERT_TRUE(XlsReportOutFile(id, good));
    EXPECT_TRUE(test::readFile(good).startsWith("%PDF"));
    // Hidden entries are listed too, since a temporary file may have a name that begins with a
    // dot. Apart from the PDF, just the folder made above may remain.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("list.pdf"), QStringLiteral("taken.pdf")}));  // no temporary left
    EXPECT_TRUE(QFileInfo(dirAsTarget).isDir());
}

TEST(XlsxReaderTest, HostileWorkbooksAreRefusedWithAReason) {
    // The reason is a part of the expected message, which leaves the rest of the wording free to
    // change.
    struct Case {
        const char* file;
        const char* reason;
    };
    // each once made the reader allocate what the archive declared or overflow a row number
    const Case cases[] = {
        {"declares-4gb-workbook-entry.xlsx", "too large"},
        {"declares-4gb-sheet-entry.xlsx", "too large"},
        {"short-sheet-entry.xlsx", "damaged"},
        {"row-number-overflow.xlsx", "beyond the sheet's limits"},
        {"cell-beyond-limits.xlsx", "beyond the sheet's limits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = test::sourceDir() + QStringLiteral("tests/fuzz/crashes/xlsx/") + QLatin1String(c.file);
        ASSERT_TRUE(QFile::exists(file));
        XlsxReader rd;
        EXPECT_FALSE(rd.open(file));
        EXPECT_TRUE(rd.errorString().contains(QLatin1String(c.reason))) << rd.errorString().toStdString();
        EXPECT_EQ(rd.sheetCount(), 0);
        // The same bytes have to be refused from memory as well, so that the limits do not depend
        // on which way the workbook comes in.
        EXPECT_FALSE(rd.openData(test::readFile(file)));
    }
    // A good workbook follows as a counter-check, because a reader that refused everything would
    // pass the loop above.
    XlsxReader rd;
    ASSERT_TRUE(rd.open(test::sourceDir() + QStringLiteral("tests/fuzz/corpus/xlsx/roster-shared-strings.xlsx")));
    EXPECT_EQ(rd.value(0, QStringLiteral("B1")), QStringLiteral("山田"));  // without its reading
    EXPECT_EQ(rd.value(0, QStringLiteral("B2")), QStringLiteral("鈴木"));
    EXPECT_EQ(rd.value(0, 2, 0), QStringLiteral("0.334"));
}

TEST(XlsTemplateTest, BadTemplatesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The limits are column XFD (16384) and row 1048576. XFE and row 1048577 are one too far,
    // while A1:XFD1048576 stays inside and is refused for its 17,179,869,184 cells. In the last
    // case, first and rows add up to 2,148,532,223, more than a 32-bit int can hold.
    const Case cases[] = {
        {"not json", "not a template"},
        {"{\"sheets\": []}", "without sheets"},
        {"{\"sheets\": [{\"cells\": []}]}", "without a name"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"A0\"}]}]}", "bad reference"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"A1\", \"style\": \"nope\"}]}]}", "unknown style"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"A1\", \"style\": {\"border\": \"wavy\"}}]}]}",
         "bad border"},
        {"{\"sheets\": [{\"name\": \"a\", \"columns\": {\"1\": 5}}]}", "bad columns"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"A1:ZZZ9999999\", \"style\": {}}]}]}",
         "beyond the sheet's limits"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"XFE1\"}]}]}", "beyond the sheet's limits"},
        {"{\"sheets\": [{\"name\": \"a\", \"cells\": [{\"ref\": \"A1:XFD1048576\", \"style\": {}}]}]}",
         "too many cells"},
        {"{\"sheets\": [{\"name\": \"a\", \"rows\": {\"1:1048577\": 5}}]}", "bad rows"},
        {"{\"sheets\": [{\"name\": \"a\", \"block\": {\"first\": 1048576, \"rows\": 2147483647}}]}", "bad block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        xls::Workbook wb;
        QString error;
        EXPECT_FALSE(xls::parseTemplate(c.text, wb, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// Fills a list of a thousand rows, writes it in both formats and prints how long each step took.
// The times are not checked, so a slow machine does not fail the test; the contents are.
TEST_F(XlsReportTest, ThousandRowList) {
    QElapsedTimer t;
    t.start();
    XlsReportPageBegin(id, QStringLiteral("明細"));
    XlsReportPageAttrFooter(id, QString(), QStringLiteral("Page &P / &N"), QString());
    for (int i = 0; i < 1000; ++i) {
        // A block has ten rows, so every tenth record opens a new one, a hundred in all. The first
        // has no block before it to end.
        if (i % 10 == 0) {
            if (i) XlsReportPageNext(id, 1);
            XlsReportPageStart(id, 1, -1);
        }
        XlsReportCell(id, QStringLiteral("**番号"), 0, i % 10);
        XlsReportPutValueDouble(id, i + 1);
        XlsReportCell(id, QStringLiteral("**名前"), 0, i % 10);
        XlsReportPutValueStringW2(id, QStringLiteral("利用者 %1 さん").arg(i + 1));
    }
    XlsReportPageEnd(id);
    // Gives the milliseconds since the last call and starts the clock again, so each figure covers
    // one step.
    auto lap = [&t] {
        const double ms = t.nsecsElapsed() / 1e6;
        t.restart();
        return ms;
    };
    const double fill = lap();
    const QString xlsx = path(QStringLiteral("thousand.xlsx"));
    ASSERT_TRUE(XlsReportOutFile(id, xlsx));
    const double toXlsx = lap();
    ASSERT_TRUE(XlsReportOutFile(id, path(QStringLiteral("thousand.pdf"))));
    const double toPdf = lap();
    std::printf("1000 rows (100 pages): fill %.1f ms, .xlsx %.1f ms, PDF %.1f ms\n", fill, toXlsx, toPdf);

    XlsxReader rd;
    ASSERT_TRUE(rd.open(xlsx));
    // two head rows once, then blocks of ten rows
    EXPECT_EQ(rd.value(0, 2 + 999, 0), QStringLiteral("1000"));
    // The thousandth record is in row index 1001, because the two head rows come once at the top
    // and not with each block.
    EXPECT_EQ(rd.value(0, 2 + 999, 1), QStringLiteral("利用者 1000 さん"));
    EXPECT_EQ(rd.rowCount(0), 2 + 1000);
}

}  // namespace
}  // namespace bokla
