// Every register printed as a school prints it: through the private CUPS queue (or, without
// one, the PDF writer), read back page by page. A page of a register is one sheet of paper,
// and its header counts the sheets the printer gives; every record sits in the same cells.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/PrGenboOut.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/registers/RegistersTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

// Named: the test files of the folder are built as one unit.
namespace registers_print {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// 27 copies of one source and day; the first has a 120-character title and long texts
// in every other column.
TLedgerData copies() {
    TLedgerData d;
    for (int i = 1; i <= 27; ++i) {
        TLedgerRec r;
        r.strAccn = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        r.strNTitle = QStringLiteral("台帳の本%1").arg(i);
        r.strWriterList = QStringLiteral("作者　花子／作");
        r.strPublica = QStringLiteral("ボクラ出版");
        r.strPubyear = QStringLiteral("2025");
        r.curPrice = 1200 * i;
        r.strAskMarcStr = QStringLiteral("913 サ");
        r.strReceDate = QStringLiteral("2026/04/01");
        r.strReceptName = QStringLiteral("購入");
        r.strLossDate = QStringLiteral("2026/07/01");
        r.strUnKnownDate = QStringLiteral("2026/07/02");
        r.strLostDate = QStringLiteral("2026/07/03");
        r.strIsbn13 = QStringLiteral("978-4-86000-000-4");
        if (i == 1) {
            r.strNTitle = QString(120, QChar(0x9577));  // 長…
            r.strNaiyou = QString(80, QChar(0x5185));
            r.strWriterList = QString(60, QChar(0x8457));
            r.strNote = QString(60, QChar(0x5099));
        }
        d.rows << r;
        d.mcurPriceTotal += r.curPrice;
    }
    return d;
}

// The PDF that comes out of the test queue for the workbook, printed as the preview prints.
QString printThroughQueue(const xls::Workbook& wb, const QString& queue, const QString& doc) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    if (!printer.isValid()) return {};
    printer.setFullPage(true);
    printer.setPageLayout(xls::pageLayout(wb.sheets.front().page));
    printer.setDocName(doc);
    const QDir out(QString::fromLocal8Bit(getpwuid(getuid())->pw_dir) + QStringLiteral("/PDF"));
    const auto jobFiles = [&] { return out.entryList({doc + QStringLiteral("*.pdf")}, QDir::Files); };
    for (const QString& f : jobFiles()) QFile::remove(out.filePath(f));
    if (!xls::renderPages(printer, wb)) return {};
    return test::PrintQueue::waitForFinishedPdf(out, doc);
}

int pdfPages(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pageText(const QString& pdf, int page) {
    QString t =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    t.remove(QRegularExpression(QStringLiteral("[\\s\u3000]")));
    return t;
}

struct Kind {
    const char* name;
    TLedgerKind kind;
    int pages;
};
const Kind kKinds[] = {
    {"register A: 10, 10, 7", TLedgerKind::LibA, 3},
    {"register B", TLedgerKind::LibB, 3},
    {"register C: 27 to one page", TLedgerKind::LibC, 1},
    {"missing books", TLedgerKind::UnKnown, 3},
    {"lost books", TLedgerKind::Loss, 3},
    {"withdrawn books", TLedgerKind::Except, 3},
    {"goods statement: 16 and 11", TLedgerKind::ExceptN, 2},
};

struct Filled {
    int id = 0;
    explicit Filled(TLedgerKind kind) {
        id = cfOpenLedgerReport(nullptr, cfLedgerLayout(kind));
        TLedgerPrintOpt opt;
        opt.today = QDate(2026, 12, 17);
        opt.libName = QStringLiteral("台帳小学校");
        opt.condFileName = QStringLiteral("cond.TXT");
        ok = cpFillLedgerPrint(id, kind, copies(), opt);
    }
    ~Filled() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
    bool ok = false;
};

TEST(RegisterPrint, EveryKindPrintsOnePagePerSheetAndCountsThem) {
    installTemplates();
    const QString queue = qEnvironmentVariable("BOKLA_TEST_PRINTER");
    QTemporaryDir dir;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Filled f(k.kind);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(int(xls::paginate(f.wb()).size()), k.pages) << "the preview's page count";
        // The printer path: one sheet of A4 per page (cups-pdf turns landscape pages on the
        // portrait sheet and keeps no text, so the texts are read from the PDF writer's pages).
        if (!queue.isEmpty()) {
            const QString printed = printThroughQueue(
                f.wb(), queue,
                QStringLiteral("bokla-register-%1-%2").arg(int(k.kind)).arg(QCoreApplication::applicationPid()));
            ASSERT_FALSE(printed.isEmpty()) << "no PDF from the queue " << queue.toStdString();
            EXPECT_EQ(pdfPages(printed), k.pages);
            const QString info = run(QStringLiteral("pdfinfo"), {printed});
            EXPECT_TRUE(
                info.contains(QRegularExpression(QStringLiteral("Page size:\\s+(595(\\.\\d+)? x 842|842 x 595)"))))
                << info.toStdString();
            QFile::remove(printed);
        }
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(int(k.kind)));
        ASSERT_TRUE(XlsReportOutFile(f.id, pdf));
        ASSERT_EQ(pdfPages(pdf), k.pages);
        const QString size = run(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(size.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12](\\.\\d+)? x 595"))))
            << "A4 landscape: " << size.toStdString();
        for (int p = 1; p <= k.pages; ++p) {
            SCOPED_TRACE(p);
            const QString text = pageText(pdf, p);
            if (k.kind == TLedgerKind::ExceptN) {
                EXPECT_TRUE(text.contains(QStringLiteral("（%1葉中%2枚）").arg(k.pages).arg(p)))
                    << text.left(300).toStdString();
            } else {
                EXPECT_TRUE(text.contains(QStringLiteral("印刷日2026/12/17(%1/%2)").arg(p).arg(k.pages)))
                    << text.left(300).toStdString();
                EXPECT_EQ(text.count(QStringLiteral("(%1/%2)").arg(p).arg(k.pages)), 1);
            }
            // every page holds records, none only a subtotal
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("台帳の本\\d+"))))
                << text.left(300).toStdString();
        }
    }
}

// A register long enough to be painted by several threads gives the pages the one painter
// gives, in their order: the same text on every page, each page's own number.
TEST(RegisterPrint, ALongRegisterPaintedByFourThreadsHasThePagesOfOne) {
    installTemplates();
    // 132 receive days of 25 copies: pages of 10, 10 and 5, 396 pages
    TLedgerData d;
    for (int i = 0; i < 3300; ++i) {
        TLedgerRec r;
        r.strAccn = QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0'));
        r.strNTitle = QStringLiteral("台帳の本%1").arg(i + 1);
        // a supplementary-plane kanji now and then: the painters' text maps are mended before the join
        r.strWriterList = i % 50 == 0 ? QStringLiteral("𠮷田%1／作").arg(i) : QStringLiteral("作者%1／作").arg(i % 70);
        r.strPublica = QStringLiteral("ボクラ出版");
        r.curPrice = 100 + i;
        r.strReceDate = QDate(2020, 4, 1).addDays(i / 25).toString(QStringLiteral("yyyy/MM/dd"));
        r.strReceptId = QStringLiteral("B1");
        r.strReceptName = QStringLiteral("購入");
        d.rows << r;
        d.mcurPriceTotal += r.curPrice;
    }
    const int pages = cfLedgerPageCount(TLedgerKind::LibA, d, 0, cfLedgerLayout(TLedgerKind::LibA).rows);
    ASSERT_EQ(pages, 396);
    QTemporaryDir dir;
    const auto write = [&](int painters) {
        const QString pdf = dir.filePath(QStringLiteral("register-%1.pdf").arg(painters));
        const int id = cfOpenLedgerReport(nullptr, cfLedgerLayout(TLedgerKind::LibA));
        EXPECT_TRUE(XlsReportOutFileBegin(id, pdf, painters));
        TLedgerPrintOpt opt;
        opt.today = QDate(2026, 12, 17);
        opt.libName = QStringLiteral("台帳小学校");
        EXPECT_TRUE(cpFillLedgerPrint(id, TLedgerKind::LibA, d, opt));
        EXPECT_TRUE(XlsReportOutFile(id, pdf));
        XlsReportRelease(id);
        return pdf;
    };
    const QString one = write(1), four = write(4);
    EXPECT_EQ(pdfPages(one), pages);
    EXPECT_EQ(pdfPages(four), pages);
    const QStringList a = run(QStringLiteral("pdftotext"), {one, QStringLiteral("-")}).split(QLatin1Char('\f'));
    const QStringList b = run(QStringLiteral("pdftotext"), {four, QStringLiteral("-")}).split(QLatin1Char('\f'));
    ASSERT_GE(a.size(), pages);
    ASSERT_EQ(a.size(), b.size());
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_EQ(a[p], b[p]);
        EXPECT_TRUE(b[p].contains(QStringLiteral("(%1/%2)").arg(p + 1).arg(pages))) << b[p].left(200).toStdString();
    }
    EXPECT_EQ(b.join(QString()).count(QStringLiteral("𠮷田")), 66);
    // the four painters' documents were joined: each embedded its own fonts
    const auto fonts = [](const QString& pdf) {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("/FontFile2") : -1;
    };
    EXPECT_GT(fonts(four), fonts(one));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 2)
        << "nothing but the two registers is left in the folder";
}

// The cell of the marker "**name" on the template's first record row.
const xls::Cell* findText(const xls::Sheet& sh, const QString& text, int* row, int* col) {
    for (int r = 0; r < sh.rowCount(); ++r)
        for (int c = 0; c < int(sh.rows[size_t(r)].cells.size()); ++c)
            if (sh.rows[size_t(r)].cells[size_t(c)].value.toString() == text) {
                *row = r;
                *col = c;
                return &sh.rows[size_t(r)].cells[size_t(c)];
            }
    return nullptr;
}

TEST(RegisterPrint, EveryRecordInTheSameCellsUnderHeadedColumns) {
    installTemplates();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const int rowsPerRecord = k.kind == TLedgerKind::ExceptN ? 1 : 2;
        Filled f(k.kind);
        ASSERT_TRUE(f.ok);
        const xls::Workbook& wb = f.wb();
        const xls::Sheet& sh = wb.sheets.front();
        const TLedgerData d = copies();
        const int perPage = cfLedgerLayout(k.kind).rows;
        // Each record's price is right-aligned in the same column, the first one's as the others'.
        int firstRow = -1, priceCol = -1;
        for (int i = 0; i < perPage; ++i) {
            SCOPED_TRACE(i);
            int r = -1, c = -1;
            const xls::Cell* price = findText(sh, cfLedgerMoney(d.rows[i].curPrice), &r, &c);
            ASSERT_NE(price, nullptr);
            EXPECT_EQ(wb.style(price->style).hAlign, 3);
            if (i == 0) firstRow = r, priceCol = c;
            EXPECT_EQ(c, priceCol);
            EXPECT_EQ(r, firstRow + rowsPerRecord * i);
        }
        // Every column of the record rows has a heading: no empty column beside the title.
        int titleRow = -1, titleCol = -1;
        ASSERT_NE(findText(sh, QStringLiteral("台帳の本2"), &titleRow, &titleCol), nullptr);
        const int columns = sh.columnCount();
        double widest = 0;
        for (int c = 0; c < columns; ++c) {
            SCOPED_TRACE(c);
            const xls::Cell* h1 = sh.cellAt(3, c);
            const xls::Cell* h2 = sh.cellAt(4, c);
            EXPECT_TRUE((h1 && !h1->value.toString().isEmpty()) || (h2 && !h2->value.toString().isEmpty()));
            widest = std::max(widest, sh.colWidth(c));
        }
        EXPECT_EQ(sh.colWidth(titleCol), widest) << "the title has the widest column";
        // The grand total has its caption.
        if (k.kind == TLedgerKind::LibA || k.kind == TLedgerKind::LibB || k.kind == TLedgerKind::LibC) {
            int r = -1, c = -1;
            ASSERT_NE(findText(sh, cfLedgerMoney(d.mcurPriceTotal) + QStringLiteral("円"), &r, &c), nullptr);
            const xls::Cell* caption = sh.cellAt(r, c - 1);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->value.toString(), QStringLiteral("総計"));
        }
    }
}

}  // namespace registers_print
