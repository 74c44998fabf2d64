// The register outputs read back: text files byte for byte in both encodings, the XLS file,
// the extended text with its keyword lines, and the printed goods statement and registers
// as sheet model and PDF.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/NumDate.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/PrGenboOut.h"
#include "tests/platform/xlsreport/XlsReadBack.h"
#include "tests/printing/registers/RegistersTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Closing the write channel gives a program that reads its standard input an end of file; without
// it such a program would wait until the two minutes are over. The exit code is not looked at: a
// program that cannot be started yields an empty text, so callers notice it through their
// comparison of the output.
QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The number is padded to eight digits, so rec(7) has accn 00000007, while title and old number
// carry it unpadded. Titles therefore differ per record and can be looked up one by one in a
// filled sheet.
TLedgerRec rec(int n, qint64 price = 1200) {
    TLedgerRec r;
    r.strAccn = QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
    r.strNTitle = QStringLiteral("台帳の本%1").arg(n);
    r.strPublica = QStringLiteral("出版社");
    r.curPrice = price;
    r.strReceDate = QStringLiteral("2026/04/01");
    r.strLossDate = QStringLiteral("2026/07/01");
    r.strOldAccn = QStringLiteral("B%1").arg(n);
    r.strClassMark = QStringLiteral("913");
    return r;
}

// The total is summed here along with the rows, because the printed registers show mcurPriceTotal:
// 17 records at 1200 give 20400. A test that changes a price afterwards has to adjust the total
// too.
TLedgerData dataOf(int count) {
    TLedgerData d;
    for (int i = 1; i <= count; ++i) {
        d.rows << rec(i);
        d.mcurPriceTotal += d.rows.back().curPrice;
    }
    return d;
}

TEST(RegisterFiles, TextFilesReadBackByteForByte) {
    // Price 0 pins that a zero is written as "0" and not left blank. The title joins a leading
    // equals sign, quotes, a comma and a line break in one field; the note adds a TAB.
    TLedgerRec r = rec(1, 0);
    r.strNTitle = QStringLiteral("=HYPERLINK(\"x\"),題～\n二行");
    r.strNote = QStringLiteral("a\tb");
    r.strWriterList = QStringLiteral("著者∥著");
    TLedgerData d;
    d.rows << r;
    const QString headA = QStringLiteral(
        "\"蔵書番号\",\"書名　巻次\",\"著者名\",\"各巻書名・独立著作\",\"出版社\",\"出版年\",\"価格\",\"請求記号\",\"ＩＳＢＮ\","
        "\"新ＩＳＢＮ\",\"備考\",\"受入年月日\",\"受入先\"");
    // The title gets an apostrophe before its equals sign and its quotes are doubled; line break
    // and TAB stay as they are, since the quotes around the field hold them. The class mark 913
    // set by rec() has no place in this register, so the call number column stays empty.
    const QString rowA = QStringLiteral(
        "\"00000001\",\"'=HYPERLINK(\"\"x\"\"),題～\n二行\",\"著者∥著\",\"\",\"出版社\",\"\",\"0\",\"\",\"\",\"\",\"a\tb\","
        "\"2026/04/01\",\"\"");
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString sep;
        bool utf8;
        QString expected;
    };
    // The TSV text is derived from the CSV one by replacing quote-comma-quote. The comma inside
    // the title follows a bracket, not a quote, and so survives, as it must in the file.
    const Case cases[] = {
        {"CSV in code page 932", QStringLiteral(","), false,
         headA + QStringLiteral("\r\n") + rowA + QStringLiteral("\r\n")},
        {"CSV in UTF-8 with BOM", QStringLiteral(","), true,
         headA + QStringLiteral("\r\n") + rowA + QStringLiteral("\r\n")},
        {"TSV in UTF-8", QStringLiteral("\t"), true,
         QString(headA).replace(QStringLiteral("\",\""), QStringLiteral("\"\t\"")) + QStringLiteral("\r\n") +
             QString(rowA).replace(QStringLiteral("\",\""), QStringLiteral("\"\t\"")) + QStringLiteral("\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is the file name, so the cases do not overwrite each other.
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        cpWriteLedgerLines(path, cfLedgerTextLines(TLedgerKind::LibA, d, c.sep, 0), c.utf8);
        const QByteArray bytes = readFile(path);
        if (c.utf8) {
            EXPECT_EQ(bytes, QByteArrayLiteral("\xEF\xBB\xBF") + c.expected.toUtf8());
        } else {
            // "蔵書番号 in code page 932, no byte-order mark; the rest checked through iconv.
            EXPECT_TRUE(bytes.startsWith(QByteArrayLiteral("\"\x91\xa0\x8f\x91\x94\xd4\x8d\x86\"")));
            // Plain Shift_JIS tables and code page 932 disagree on which Unicode character belongs
            // to these two bytes, so the wave is checked on the raw bytes as well as through
            // iconv.
            EXPECT_TRUE(bytes.contains(QByteArrayLiteral("\x81\x60"))) << "～ in code page 932";
            EXPECT_EQ(run(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP932"), QStringLiteral("-t"),
                                                    QStringLiteral("UTF-8"), path}),
                      c.expected);
        }
    }
}

// Values and headings come from two functions and are matched by position only, so both lists must
// have the same length for a kind. The index in a case counts from 0: the sixth column is at 5.
TEST(RegisterFiles, ColumnsOfEveryKind) {
    TLedgerRec r = rec(7, 1234500);
    r.strSize = QStringLiteral("22cm");
    r.strPage = QStringLiteral("120p");
    r.strUnKnownUserName = QStringLiteral("届出　花子");
    r.strLostDate = QStringLiteral("2026/06/30");
    r.strLossName = QStringLiteral("破損");
    struct Case {
        const char* name;
        TLedgerKind kind;
        int privLevel;
        int columns;
        int at;
        QString value;
    };
    const Case cases[] = {
        {"A: 13 columns, price plain", TLedgerKind::LibA, 0, 13, 6, QStringLiteral("1234500")},
        {"B: size and pages", TLedgerKind::LibB, 0, 15, 13, QStringLiteral("22cm/120p")},
        {"C: 11 columns, price sixth", TLedgerKind::LibC, 0, 11, 5, QStringLiteral("1234500")},
        {"lost: the reporter at level 0", TLedgerKind::Loss, 0, 17, 15, QStringLiteral("届出　花子")},
        {"lost: no reporter at level 4", TLedgerKind::Loss, 4, 17, 15, QString()},
        {"withdrawal: the reason", TLedgerKind::Except, 0, 18, 16, QStringLiteral("破損")},
        {"goods: the subdivision", TLedgerKind::ExceptN, 0, 11, 8, QStringLiteral("9（閲覧用図書）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At level 4 the reporter's column stays and is merely blank: 17 columns at both levels.
        // The size check matters for that case, because value() also returns an empty text for an
        // index past the end.
        const QStringList v = cfLedgerFileValues(c.kind, r, c.privLevel);
        EXPECT_EQ(v.size(), c.columns);
        EXPECT_EQ(cfLedgerFileHeadings(c.kind).size(), c.columns);
        EXPECT_EQ(v.value(c.at), c.value);
    }
}

TEST(RegisterFiles, XlsFileHoldsTheRowsAsText) {
    installTemplates();
    TLedgerData d = dataOf(3);
    // The reporter is put on the second record, which is row 2 of the sheet since row 0 holds the
    // headings.
    d.rows[1].strUnKnownUserName = QStringLiteral("届出　花子");
    // Unlike in the text files, the title is expected back without an apostrophe in front.
    d.rows[2].strNTitle = QStringLiteral("=1+2");
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int privLevel;
        QString reporter;
    };
    for (const Case& c : {Case{"level 0 shows the reporter", 0, QStringLiteral("届出　花子")},
                          Case{"level 4 leaves it", 4, QString()}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("紛失台帳_%1.XLS").arg(c.privLevel));
        ASSERT_TRUE(cfWriteLedgerXls(nullptr, cfGetXlsPath() + cfLedgerXlsTemplate(TLedgerKind::Loss),
                                     TLedgerKind::Loss, d, c.privLevel, path));
        // An Excel 97-2003 workbook, as its name says.
        const QJsonObject x = xlrdRead(path);
        ASSERT_FALSE(x.contains(QStringLiteral("error"))) << x.value(QStringLiteral("error")).toString().toStdString();
        const QJsonObject s = x.value(QStringLiteral("sheets")).toArray()[0].toObject();
        EXPECT_EQ(s.value(QStringLiteral("name")).toString(), QStringLiteral("紛失台帳"));
        const QJsonArray rows = s.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(rows.size(), 4) << "headings and three rows on one sheet";
        EXPECT_EQ(rows[0].toArray()[15].toString(), QStringLiteral("紛失届者"));
        EXPECT_EQ(rows[2].toArray()[15].toString(), c.reporter);
        // A text cell of a workbook is never run as a formula.
        EXPECT_EQ(rows[3].toArray()[1].toString(), QStringLiteral("=1+2"));
        EXPECT_EQ(rows[1].toArray()[6].toString(), QStringLiteral("1200"));
        // In xlrd's numbering of cell types 1 is text and 2 a number, so a price of 1200 stored as
        // a number would fail here although its digits look the same.
        EXPECT_EQ(s.value(QStringLiteral("types")).toArray()[1].toArray()[6].toInt(), 1)
            << "values are written as text";
    }
}

// Each kind is written from its own template and read by two independent programs: xlrd compares
// sheet name, headings and values cell by cell, LibreOffice then confirms that the same files open
// and keep their rows.
TEST(RegisterFiles, EveryKindsXlsOpensInXlrdAndLibreOffice) {
    installTemplates();
    const TLedgerData d = dataOf(3);
    QTemporaryDir dir;
    const TLedgerKind kinds[] = {TLedgerKind::LibA, TLedgerKind::LibB,   TLedgerKind::LibC,   TLedgerKind::UnKnown,
                                 TLedgerKind::Loss, TLedgerKind::Except, TLedgerKind::ExceptN};
    QStringList paths;
    for (TLedgerKind kind : kinds) {
        SCOPED_TRACE(int(kind));
        const QString path = dir.filePath(QStringLiteral("kind%1.XLS").arg(int(kind)));
        ASSERT_TRUE(cfWriteLedgerXls(nullptr, cfGetXlsPath() + cfLedgerXlsTemplate(kind), kind, d, 0, path));
        paths << path;
        const QJsonObject x = xlrdRead(path);
        ASSERT_FALSE(x.contains(QStringLiteral("error"))) << x.value(QStringLiteral("error")).toString().toStdString();
        const QJsonObject s = x.value(QStringLiteral("sheets")).toArray()[0].toObject();
        EXPECT_EQ(s.value(QStringLiteral("name")).toString(), cfLedgerLayout(kind).sheet);
        const QJsonArray rows = s.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(rows.size(), 4);
        QStringList heads;
        for (const QJsonValue& v : rows[0].toArray()) heads << v.toString();
        // Only as many cells as there are headings are compared; what a template may have further
        // to the right does not count.
        EXPECT_EQ(heads.mid(0, cfLedgerFileHeadings(kind).size()), cfLedgerFileHeadings(kind));
        for (int i = 0; i < 3; ++i) {
            const QStringList want = cfLedgerFileValues(kind, d.rows[i], 0);
            QStringList got;
            for (int c = 0; c < want.size(); ++c) got << rows[i + 1].toArray()[c].toString();
            EXPECT_EQ(got, want) << i;
        }
    }
    QString why;
    // The files are converted together after the loop, and the results are matched to the paths by
    // index; hence the check that both lists are equally long before paths[k] is used.
    const QStringList csv = libreOfficeCsv(paths, dir.path(), &why);
    ASSERT_EQ(csv.size(), paths.size()) << why.toStdString();
    for (int k = 0; k < csv.size(); ++k) {
        SCOPED_TRACE(paths[k].toStdString());
        // Splitting at line breaks works because no title from dataOf() contains one: a heading
        // and three records make four lines. The accn compared below keeps its leading zeros only
        // if the cell was read as text.
        const QStringList lines = csv[k].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << why.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("蔵書番号,")));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(lines[i + 1].startsWith(d.rows[i].strAccn + QLatin1Char(','))) << lines[i + 1].toStdString();
    }
}

// The record line is built from the fields in tamsel, the keyword lines from the book_keyword rows
// of intBook_Id. That is why the test needs a real record in the database beside the data it fills
// by hand.
TEST(RegisterFiles, ExtendedTextWithKeywordLines) {
    TestRows rows;
    RecordRow withKeywords;
    withKeywords.keywords = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    const int book = rows.addRecord(withKeywords);
    // The reading gets the row's seq appended, so the lines expected below show both that a
    // keyword keeps its own reading and that the lines follow seq, which counts from 1.
    exec(QStringLiteral("update book_keyword set keyword_yomi = 'ﾖﾐ' || seq where book_id = %1").arg(book));
    exec(QStringLiteral("update book_keyword set keyword = 'タブ\tあり' where book_id = %1 and seq = 3").arg(book));
    TLedgerData d;
    TTamselRec r;
    r.intBook_Id = book;
    // The record line has 37 fields. A TAB left in the title would split it and make 38, which the
    // size check below would catch.
    for (int i = 0; i < 37; ++i) r.fields << QString();
    r.fields[1] = QStringLiteral("1");
    r.fields[2] = QStringLiteral("00000009");
    r.fields[3] = QStringLiteral("題\t名");
    d.tamsel << r;
    // Hour, minute and second have one digit each, to show that the first line pads them:
    // 09:05:07.
    const QDateTime stamp(QDate(2026, 12, 17), QTime(9, 5, 7));
    struct Case {
        const char* name;
        TTamselSelect sel;
        QString first;
    };
    const Case cases[] = {
        {"normal has no first line", TTamselSelect::Normal, QString()},
        {"withdrawn only", TTamselSelect::Except, QStringLiteral(";除籍\t処理日時 20261217 09:05:07")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines = cfTamselLines(c.sel, d, stamp);
        // Taking the first line off lets the same checks serve both cases. If the normal output
        // wrongly had such a line, the count of four would fail.
        if (!c.first.isEmpty()) EXPECT_EQ(lines.takeFirst(), c.first);
        ASSERT_EQ(lines.size(), 4) << "the record line and three keyword lines";
        const QStringList f = lines[0].split(QLatin1Char('\t'));
        EXPECT_EQ(f.size(), 37) << "a TAB in a title is a blank";
        EXPECT_EQ(f[0], QString()) << "no receive date: the line begins with TAB";
        EXPECT_EQ(f[3], QStringLiteral("題 名"));
        EXPECT_EQ(lines[1], QStringLiteral("\tm20_keyword\t一\tﾖﾐ1"));
        EXPECT_EQ(lines[2], QStringLiteral("\tm20_keyword\t二\tﾖﾐ2"));
        EXPECT_EQ(lines[3], QStringLiteral("\tm20_keyword\tタブ あり\tﾖﾐ3"));
    }
}

// Every cell holding exactly the text: (sheet, row) in order.
QVector<QPair<int, int>> outputFindAll(const xls::Workbook& wb, const QString& text) {
    // The scan runs by sheet and then by row, so front() is the topmost hit. A row with two
    // matching cells is listed twice, which the size checks of the callers count as two.
    QVector<QPair<int, int>> found;
    for (int s = 0; s < int(wb.sheets.size()); ++s) {
        const xls::Sheet& sh = wb.sheets[size_t(s)];
        for (int row = 0; row < sh.rowCount(); ++row)
            for (const xls::Cell& cell : sh.rows[size_t(row)].cells)
                if (cell.value.toString() == text) found.push_back({s, row});
    }
    return found;
}

// Owns an opened report for the length of a test: the destructor releases it even when an ASSERT
// leaves the test early. Keep it a local and do not copy it, as the copy would release the same id
// again. The workbook from wb() belongs to the report and must not be used after that.
struct OutputReport {
    int id = 0;
    explicit OutputReport(TLedgerKind kind) { id = cfOpenLedgerReport(nullptr, cfLedgerLayout(kind)); }
    ~OutputReport() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

TEST(RegisterPrint, GoodsStatementOfSeventeenCopies) {
    installTemplates();
    // A page takes 16 copies, so 17 spill one onto a second page: 16 x 1200 = 19,200 and 1 x 1200
    // = 1,200, together 20,400.
    TLedgerData d = dataOf(17);
    d.rows[16].strReceDate.clear();  // no receive date: a blank era cell
    TLedgerPrintOpt opt;
    opt.today = QDate(2026, 12, 17);
    opt.libName = QStringLiteral("台帳小学校");
    OutputReport rep(TLedgerKind::ExceptN);
    ASSERT_TRUE(cpFillLedgerPrint(rep.id, TLedgerKind::ExceptN, d, opt));
    const xls::Workbook& wb = rep.wb();
    const QString page1 = QStringLiteral("（      2　葉中      1　枚）");
    const QString page2 = QStringLiteral("（      2　葉中      2　枚）");
    // These two stop the test on failure because front() is called on the second result below and
    // must not meet an empty list.
    ASSERT_EQ(outputFindAll(wb, page1).size(), 1);
    ASSERT_EQ(outputFindAll(wb, page2).size(), 1);
    EXPECT_EQ(outputFindAll(wb, QStringLiteral("17")).size(), 2) << "the total count on both pages";
    EXPECT_EQ(outputFindAll(wb, QStringLiteral("20,400円")).size(), 2) << "the total price on both pages";
    EXPECT_EQ(outputFindAll(wb, QStringLiteral("16")).size(), 1) << "the first page's count";
    EXPECT_EQ(outputFindAll(wb, QStringLiteral("19,200円")).size(), 1);
    EXPECT_EQ(outputFindAll(wb, QStringLiteral("1,200円")).size(), 1) << "the second page's subtotal";
    // The row of the page number line serves as the border: the pages lie below each other on a
    // sheet, so titles of the first page have smaller row numbers and the seventeenth a larger
    // one.
    const int secondPageRow = outputFindAll(wb, page2).front().second;
    for (int i = 1; i <= 16; ++i)
        EXPECT_LT(outputFindAll(wb, QStringLiteral("台帳の本%1").arg(i)).value(0).second, secondPageRow);
    EXPECT_GT(outputFindAll(wb, QStringLiteral("台帳の本17")).value(0).second, secondPageRow);
    // Sixteen and not seventeen, because the last copy has no receive date.
    EXPECT_EQ(outputFindAll(wb, cfDateToWarekiAlpha(QDate(2026, 4, 1))).size(), 16);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("goods.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    // The final "-" makes pdftotext write to standard output, which is what run() returns.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("物品関係内訳書")));
    QString packed = text;
    // The blanks that pad the numbers may come out of the PDF in another width, so they are
    // removed before comparing. The ideographic space is named separately because \s does not
    // cover it by default.
    packed.remove(QRegularExpression(QStringLiteral("[\\s\u3000]")));
    EXPECT_TRUE(packed.contains(QStringLiteral("（2葉中1枚）"))) << text.left(400).toStdString();
    EXPECT_TRUE(packed.contains(QStringLiteral("（2葉中2枚）")));
    EXPECT_TRUE(packed.contains(QStringLiteral("（校(園)名台帳小学校")));
    EXPECT_TRUE(text.contains(QStringLiteral("台帳の本17")));
    // pdftotext ends each page with a form feed. It is counted in the unpacked text, since \s has
    // removed it from the other.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2) << "two pages";
}

// The callback gets the running record number and stops the filling by returning false. It must
// not be called again after that, so seen stays 12, and record 13 must not be in the sheet.
TEST(RegisterPrint, CancelEndsTheFilling) {
    installTemplates();
    const TLedgerData d = dataOf(30);
    OutputReport rep(TLedgerKind::LibB);
    int seen = 0;
    EXPECT_FALSE(cpFillLedgerPrint(rep.id, TLedgerKind::LibB, d, {}, [&](int n, int) {
        seen = n;
        return n < 12;
    }));
    EXPECT_EQ(seen, 12);
    EXPECT_TRUE(outputFindAll(rep.wb(), QStringLiteral("台帳の本13")).isEmpty());
}

TEST(RegisterPrint, PagesSubtotalsAndHeaders) {
    installTemplates();
    struct Case {
        const char* name;
        TLedgerKind kind;
        int order;
        int count;
        int secondDayFrom;  // records from this one (1-based) have a later date; 0 none
        int pages;
        QStringList subtotals;
    };
    // With ten lines to a page, A breaks after 10, 20 and 25 records, the last because the day
    // changes: 12,000, 12,000, 6,000 and 2,400. The two B cases have the same data; order 7 breaks
    // at the new day after two records, order 1 only when the page is full, so their subtotals
    // come in reverse order.
    const Case cases[] = {
        {"A: 25 of one source and day, then a second day",
         TLedgerKind::LibA,
         1,
         27,
         26,
         4,
         {"12,000円", "12,000円", "6,000円", "2,400円"}},
        {"B by number ignores dates", TLedgerKind::LibB, 1, 12, 3, 2, {"12,000円", "2,400円"}},
        {"B by day with breaks", TLedgerKind::LibB, 7, 12, 3, 2, {"2,400円", "12,000円"}},
        {"C: 27 to a page", TLedgerKind::LibC, 1, 28, 0, 2, {}},
        {"15 pages make two sheets", TLedgerKind::Except, 1, 150, 0, 15, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLedgerData d = dataOf(c.count);
        for (int i = 0; i < d.rows.size(); ++i)
            if (c.secondDayFrom > 0 && i + 1 >= c.secondDayFrom) d.rows[i].strReceDate = QStringLiteral("2026/04/02");
        TLedgerPrintOpt opt;
        opt.today = QDate(2026, 12, 17);
        opt.libName = QStringLiteral("台帳小学校");
        opt.order = c.order;
        opt.condFileName = QStringLiteral("cond.TXT");
        // The page count is worked out apart from the filling but is printed in the page headers,
        // so both must break pages at the same records. The headers (1/4) to (4/4) are checked
        // below, one of each.
        EXPECT_EQ(cfLedgerPageCount(c.kind, d, c.order, cfLedgerLayout(c.kind).rows), c.pages);
        OutputReport rep(c.kind);
        ASSERT_TRUE(cpFillLedgerPrint(rep.id, c.kind, d, opt));
        const xls::Workbook& wb = rep.wb();
        for (int p = 1; p <= c.pages; ++p)
            EXPECT_EQ(outputFindAll(wb, QStringLiteral("印刷日 2026/12/17 (%1/%2)").arg(p).arg(c.pages)).size(), 1)
                << p;
        EXPECT_EQ(outputFindAll(wb, QStringLiteral("条件：cond.TXT")).size(), c.pages);
        if (c.kind == TLedgerKind::LibA || c.kind == TLedgerKind::LibB) {
            EXPECT_EQ(outputFindAll(wb, cfLedgerMoney(d.mcurPriceTotal) + QStringLiteral("円")).size(), c.pages)
                << "the total on every page";
            // The subtotals in page order (the total shares no text with them here).
            QStringList got;
            // Positions and texts are gathered in step. The amounts go through a set first:
            // 12,000円 stands twice in the list for A, and searching for it twice would count its
            // hits double.
            QVector<QPair<int, int>> at;
            for (const QString& s : QSet<QString>(c.subtotals.begin(), c.subtotals.end()))
                for (auto w : outputFindAll(wb, s)) at.push_back(w), got << s;
            std::vector<std::pair<QPair<int, int>, QString>> ordered;
            for (int i = 0; i < at.size(); ++i) ordered.push_back({at[i], got[i]});
            // Sorting by sheet and row turns the hits, grouped by amount so far, into page order.
            // A missing, extra or misplaced subtotal then makes the lists differ.
            std::sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first < b.first; });
            QStringList inOrder;
            for (auto& o : ordered) inOrder << o.second;
            EXPECT_EQ(inOrder, c.subtotals);
        }
        if (c.pages == 15) EXPECT_EQ(wb.sheets.size(), size_t(2));
    }
}

}  // namespace
