// The print run of the book labels: positions and paging, what the labels carry, and the
// written PDF read back with pdftoppm and zbarimg.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QPrinter>
#include <QThread>
#include <pwd.h>
#include <unistd.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/SettingsFile.h"
#include "printing/labels/BookLabelRun.h"
#include "printing/labels/PrBarLocal.h"
#include "tests/printing/PdfPages.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

TBookLabelJob jobOf(const QString& start, int count, int accnSize) {
    TBookLabelJob j;
    cfAccnPrnAdd(j.accns, start, count, accnSize);
    j.ranges = cfAccnRanges(j.accns);
    j.accnSize = accnSize;
    j.libName = QStringLiteral("ボクラ小学校");
    return j;
}

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The label boxes of the templates: papers 0 to 4 are 4 columns of 48.68 mm (1.5 mm pads
// and two halves of the bars, each rounded to whole pixels of 96 dpi) by 25.4 mm, paper 5
// 3 columns of 60.33 mm by 38.1 mm, from the page margins and their quarters.
QList<LabelBox> boxesOf(const TBookLabelJob& j, const TBookLabelResult& r) {
    const double w = j.paper == 5 ? 228 * 25.4 / 96 : 184 * 25.4 / 96;
    const double h = j.paper == 5 ? 38.1 : 25.4;
    const double left = j.leftMargin + 0.25 * j.leftQuarter, top = j.topMargin + 0.75 * j.topQuarter * 25.4 / 72;
    QList<LabelBox> out;
    for (const TBookLabelPlace& p : r.places)
        out << LabelBox{p.page, left + (p.col - 1) * w, top + (p.row - 1) * h, w, h};
    return out;
}

class LabelRun : public ::testing::Test {
protected:
    LabelTemplates templates;
    MsgRecorder recorder;
    QTemporaryDir dir;
    QString pdf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(LabelRun, StartPositionAndPaging) {
    struct Case {
        const char* name;
        int paper, startCol, startRow, count;
        std::vector<std::array<int, 3>> places;  // page, column, row of each label
    } cases[] = {
        {"start (3,9) on paper 0 goes on at (1,1) of page 2",
         0,
         3,
         9,
         5,
         {{1, 3, 9}, {1, 4, 9}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1}}},
        {"paper 4 has eleven rows", 4, 4, 10, 3, {{1, 4, 10}, {1, 1, 11}, {1, 2, 11}}},
        {"paper 5 has three columns", 5, 2, 7, 3, {{1, 2, 7}, {1, 3, 7}, {2, 1, 1}}},
        {"a start beyond paper 5's grid is its last label", 5, 4, 9, 2, {{1, 3, 7}, {2, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookLabelJob j = jobOf(QStringLiteral("1"), c.count, 6);
        j.paper = c.paper;
        j.image = c.paper == 5 ? 4 : 0;
        j.startCol = c.startCol;
        j.startRow = c.startRow;
        TBookLabelTarget t;
        t.pdfPath = pdf("paging.pdf");
        const TBookLabelResult r = fRunBookLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TBookLabelResult::Printed);
        ASSERT_EQ(r.places.size(), qsizetype(c.places.size()));
        for (size_t i = 0; i < c.places.size(); ++i) {
            EXPECT_EQ(r.places[i].page, c.places[i][0]) << i;
            EXPECT_EQ(r.places[i].col, c.places[i][1]) << i;
            EXPECT_EQ(r.places[i].row, c.places[i][2]) << i;
        }
    }
}

// Every accession number on the sheets is read back from the PDF, exactly and in order.
TEST_F(LabelRun, WrittenPdfReadsBackEveryBarcodeInOrder) {
    struct Case {
        const char* name;
        int paper, image, bookBarcode, kind, hifun, accnSize, count, startCol, startRow, pages;
        const char* start;
    } cases[] = {
        {"NW-7 with modulus 10, two sheets of paper 0", 0, 0, 1, 1, 0, 8, 40, 1, 1, 2, "20260001"},
        {"NW-7 with modulus 11 and the hyphen in the bars, Tamsel", 1, 2, 1, 3, 2, 6, 12, 2, 3, 1, "004711"},
        {"CODE39 ignores the check settings, Varnok", 3, 3, 0, 1, 2, 8, 10, 1, 1, 1, "00123400"},
        {"paper 4, 44 labels a sheet, from row 11", 4, 1, 1, 4, 0, 7, 6, 2, 11, 2, "0000098"},
        {"paper 5, VLT", 5, 4, 1, 2, 0, 6, 9, 1, 1, 1, "100000"},
    };
    QString reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookLabelJob j = jobOf(QString::fromLatin1(c.start), c.count, c.accnSize);
        j.paper = c.paper;
        j.image = c.image;
        j.bookBarcode = c.bookBarcode;
        j.digitKind = c.kind;
        j.digitHifun = c.hifun;
        j.startCol = c.startCol;
        j.startRow = c.startRow;
        cfPaperDefaultMargins(c.paper, j.leftMargin, j.topMargin);
        j.leftQuarter = c.paper % 4;
        j.topQuarter = (c.paper + 1) % 4;
        TBookLabelTarget t;
        t.pdfPath = pdf("labels.pdf");
        const TBookLabelResult r = fRunBookLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TBookLabelResult::Printed);
        QStringList expected;
        for (const QString& a : j.accns) {
            const QString bars = c.bookBarcode == 1 ? fMakeBookCheckDigit(a, 1, c.accnSize, 1, c.kind, c.hifun) : a;
            expected << bars;
        }
        ASSERT_EQ(r.places.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(r.places[i].bars, expected[i]) << i;
        int pages = 0;
        const QStringList read = decodePdfBarcodes(t.pdfPath, boxesOf(j, r), &reason, &pages);
        ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(read.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    }
}

}  // namespace

namespace {

// A copy of a template of the program folder with one sheet's cells changed.
void editTemplate(const QString& name, const std::function<void(QJsonArray& cells)>& edit) {
    const QString path = cfGetXlsPath() + name;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonArray sheets = doc.value(QStringLiteral("sheets")).toArray();
    QJsonObject sheet = sheets.at(0).toObject();
    QJsonArray cells = sheet.value(QStringLiteral("cells")).toArray();
    edit(cells);
    sheet.insert(QStringLiteral("cells"), cells);
    sheets.replace(0, sheet);
    doc.insert(QStringLiteral("sheets"), sheets);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

void setCell(QJsonArray& cells, const char* ref, const QJsonValue& value) {
    for (int i = 0; i < cells.size(); ++i) {
        QJsonObject c = cells.at(i).toObject();
        if (c.value(QStringLiteral("ref")).toString() != QLatin1String(ref)) continue;
        if (value.isUndefined())
            c.remove(QStringLiteral("value"));
        else
            c.insert(QStringLiteral("value"), value);
        cells.replace(i, c);
    }
}

TEST_F(LabelRun, GeometryCellsOfTheTemplate) {
    struct Case {
        const char* name;
        QJsonValue b2;
        int columnOfFourthLabel, rowOfFourthLabel;
    } cases[] = {
        {"a whole number: that many columns", 2, 2, 2},
        {"a text that is not a whole number: 4 columns", QStringLiteral("よん"), 4, 1},
        {"empty: the paper's 3 columns", QJsonValue(QJsonValue::Undefined), 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editTemplate(QStringLiteral("蔵書バーコードLDW21QGF.xls"),
                     [&](QJsonArray& cells) { setCell(cells, "B2", c.b2); });
        TBookLabelJob j = jobOf(QStringLiteral("1"), 4, 6);
        j.paper = 5;
        j.image = 4;
        TBookLabelTarget t;
        t.pdfPath = pdf("geometry.pdf");
        const TBookLabelResult r = fRunBookLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TBookLabelResult::Printed);
        ASSERT_EQ(r.places.size(), 4);
        EXPECT_EQ(r.places[3].col, c.columnOfFourthLabel);
        EXPECT_EQ(r.places[3].row, c.rowOfFourthLabel);
    }
}

TEST_F(LabelRun, RefusedWithoutListFolderOrTemplate) {
    TBookLabelJob j = jobOf(QStringLiteral("1"), 3, 6);
    EXPECT_EQ(fRunBookLabels(nullptr, TBookLabelJob{}, {}).status, TBookLabelResult::Refused);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00088"));
    j.paper = 3;
    QFile::remove(cfGetXlsPath() + QStringLiteral("蔵書バーコードキハラ６０６９０－６.xls"));
    EXPECT_EQ(fRunBookLabels(nullptr, j, {}).status, TBookLabelResult::Refused);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00013"));
    const QString folder = cfGetXlsPath().chopped(1);
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
    const TBookLabelResult r = fRunBookLabels(nullptr, j, {});
    QDir().rename(folder + QStringLiteral(".away"), folder);
    EXPECT_EQ(r.status, TBookLabelResult::Refused);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00012"));
}

// The call number and title lines come from the current library's copy, never another's.
TEST_F(LabelRun, CallNumberTitleAndDateLines) {
    LabelLibrary other;
    RecordRow foreign;
    foreign.title = QStringLiteral("よその学校の本");
    CopyRow fc;
    fc.accn = QStringLiteral("900001");
    fc.bookId = other.rows.addRecord(foreign);
    other.rows.addCopy(fc);
    exec(QStringLiteral("update book_local set askmarc_str = 'ヨソ' where lib_id = '%1'").arg(other.id));

    LabelLibrary own;
    RecordRow mine;
    mine.title = QStringLiteral("ぼくらのずかん");
    CopyRow oc;
    oc.accn = QStringLiteral("900002");
    oc.bookId = own.rows.addRecord(mine);
    own.rows.addCopy(oc);
    exec(QStringLiteral("update book_local set askmarc_str = ' 480ズ ' where lib_id = '%1'").arg(own.id));

    TBookLabelJob j = jobOf(QStringLiteral("900001"), 2, 6);
    j.paper = 0;
    j.image = 2;  // Tamsel: call number and title lines
    TBookLabelTarget t;
    t.pdfPath = pdf("lines.pdf");
    ASSERT_EQ(fRunBookLabels(nullptr, j, t).status, TBookLabelResult::Printed);
    const QString text = pdfText(t.pdfPath);
    EXPECT_TRUE(text.contains(QStringLiteral("ぼくらのずかん"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("480ズ")));
    EXPECT_FALSE(text.contains(QStringLiteral("よその学校の本")));
    EXPECT_FALSE(text.contains(QStringLiteral("ヨソ")));

    j.paper = 5;
    j.image = 4;
    j.outDate = QStringLiteral("令和 8 年 4 月 6 日");
    ASSERT_EQ(fRunBookLabels(nullptr, j, t).status, TBookLabelResult::Printed);
    EXPECT_EQ(pdfText(t.pdfPath).count(QStringLiteral("令和 8 年 4 月 6 日")), 2);
}

}  // namespace

namespace {

// One label run sent through the printer path the preview prints with (a QPrinter on the
// private CUPS server's cups-pdf queue): the PDF that comes out has every barcode at its
// label's place, so a scale, margin or paper-size fault of the printer path shows.
TEST_F(LabelRun, PrintedThroughTheCupsQueueReadsBack) {
    PrintQueue queue(QStringLiteral("labels"));
    if (!queue.printer()) GTEST_SKIP() << "no test printer: scripts/test starts one with scripts/cups-local";

    TBookLabelJob j = jobOf(QStringLiteral("31000"), 40, 6);
    j.bookBarcode = 1;
    j.digitKind = 1;
    j.startCol = 3;
    j.startRow = 8;
    cfPaperDefaultMargins(0, j.leftMargin, j.topMargin);
    j.leftQuarter = 1;
    j.topQuarter = 2;
    TBookLabelTarget t;
    t.printer = queue.nextJob();
    const TBookLabelResult r = fRunBookLabels(nullptr, j, t);
    ASSERT_EQ(r.status, TBookLabelResult::Printed);

    // the queue writes the PDF when the job is done
    const QString file = queue.waitForPdf();
    ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();
    QStringList expected;
    for (const QString& a : j.accns) expected << fMakeBookCheckDigit(a, 1, 6, 1, 1, 0);
    QString reason;
    int pages = 0;
    const QStringList read = decodePdfBarcodes(file, boxesOf(j, r), &reason, &pages);
    ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(read.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

}  // namespace

namespace {

// The colour of the PDF's first page at a point (millimetres from the paper's corner).
QColor pdfColourAt(const QString& pdf, double xMm, double yMm) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
             dir.filePath(QStringLiteral("page"))});
    p.waitForFinished(60000);
    const QImage img(dir.filePath(QStringLiteral("page.png")));
    return img.isNull() ? QColor() : img.pixelColor(int(xMm * 100 / 25.4), int(yMm * 100 / 25.4));
}

// The band is white on black until the library chooses colours; chosen
// ones are printed.
TEST_F(LabelRun, BandColoursOnThePaper) {
    TBookLabelJob j = jobOf(QStringLiteral("1"), 1, 6);
    j.libName = QStringLiteral("　");  // an empty band: only its fill shows at the middle
    cfPaperDefaultMargins(0, j.leftMargin, j.topMargin);
    // the band's middle: right of the pad, half way down its 13 points
    const double x = j.leftMargin + 10, y = j.topMargin + 13 * 25.4 / 72 / 2;
    TBookLabelTarget t;
    t.pdfPath = pdf("band.pdf");
    ASSERT_EQ(fRunBookLabels(nullptr, j, t).status, TBookLabelResult::Printed);
    EXPECT_LT(pdfColourAt(t.pdfPath, x, y).lightness(), 40);
    j.backColorId = 3;
    j.backColor = 3;  // the palette's red
    j.foreColorId = 2;
    j.foreColor = 2;
    ASSERT_EQ(fRunBookLabels(nullptr, j, t).status, TBookLabelResult::Printed);
    const QColor band = pdfColourAt(t.pdfPath, x, y);
    EXPECT_GT(band.red(), 200);
    EXPECT_LT(band.green(), 60);
}

}  // namespace

namespace {

// A sheet already used up to position 4 is fed again: the run of 3 labels from position 5
// prints those 3 labels and nothing at all on the other places of the sheet, on every paper
// and sheet of the templates. Printed through the test queue when there is one.
TEST_F(LabelRun, PartUsedSheetPrintsOnlyTheRunsLabels) {
    struct Case {
        const char* name;
        int paper, image, cols, rows;
    } cases[] = {
        {"paper 0, V5", 0, 0, 4, 9},     {"paper 1, V5 small name", 1, 1, 4, 9},       {"paper 2, Tamsel", 2, 2, 4, 9},
        {"paper 3, Varnok", 3, 3, 4, 9}, {"paper 4, 44 a sheet, Tamsel", 4, 2, 4, 11}, {"paper 5, VLT", 5, 4, 3, 7},
    };
    PrintQueue queue(QStringLiteral("partsheet"));
    const int dpi = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookLabelJob j = jobOf(QStringLiteral("520001"), 3, 6);
        j.paper = c.paper;
        j.image = c.image;
        j.bookBarcode = 1;
        j.digitKind = 1;
        j.startCol = (5 - 1) % c.cols + 1;
        j.startRow = (5 - 1) / c.cols + 1;
        cfPaperDefaultMargins(c.paper, j.leftMargin, j.topMargin);
        TBookLabelTarget t;
        t.printer = queue.nextJob();
        if (!t.printer) t.pdfPath = pdf("partsheet.pdf");
        const TBookLabelResult r = fRunBookLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TBookLabelResult::Printed);
        const QString file = t.printer ? queue.waitForPdf() : t.pdfPath;
        ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();

        // every place of the sheet, in reading order; places 5 to 7 hold the run
        TBookLabelResult grid;
        for (int row = 1; row <= c.rows; ++row)
            for (int col = 1; col <= c.cols; ++col) grid.places << TBookLabelPlace{1, col, row, {}, {}, {}};
        const QList<LabelBox> boxes = boxesOf(j, grid);
        QStringList expected(boxes.size(), QString());
        for (int i = 0; i < 3; ++i) expected[4 + i] = fMakeBookCheckDigit(j.accns[i], 1, 6, 1, 1, 0);
        QString reason;
        int pages = 0;
        const QStringList read = decodePdfBarcodes(file, boxes, &reason, &pages);
        ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(read, expected) << "exactly the run's 3 barcodes, at places 5 to 7";

        const QImage page = pdfPageGrey(file, 1, dpi);
        ASSERT_FALSE(page.isNull());
        for (int i = 0; i < boxes.size(); ++i) {
            // a millimetre in from the edges, so a neighbour's band edge does not count
            const int dark = darkPixels(page, dpi, boxes[i], 1.0);
            if (i >= 4 && i < 7)
                EXPECT_GT(dark, 2000) << "place " << i + 1 << " holds its label";
            else
                EXPECT_EQ(dark, 0) << "place " << i + 1 << " is left blank";
        }
    }
}

}  // namespace
