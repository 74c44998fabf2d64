// The current-loan list and the loan and return history prints: the filled sheet model
// (blocks of 25 and 30, class and special-class breaks, header markers, the loan date of
// returns) and the PDF the pages make.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/BaseForm.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/PrRenRetListPrint.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// 25 records of two rows each take 50 of these 54 rows; the other four are not record rows.
const int kRrListBlock = 54;     // rows of one page block of the current-loan list
// 30 records of one row each, plus three further rows.
const int kRrHistoryBlock = 33;  // of the history

// Puts fresh copies of the three templates where the print code looks for them. The fixture holds
// one as a member, so this happens before each test body.
struct rrTemplates {
    rrTemplates() {
        QDir().mkpath(cfGetXlsPath());
        for (const char* n : {kRentalListTemplate, kRentalHistoryTemplate, kRentalHistoryDateTemplate}) {
            const QString name = QString::fromUtf8(n);
            // QFile::copy does not overwrite an existing file, so a copy from an earlier run has
            // to go first.
            QFile::remove(cfGetXlsPath() + name);
            if (!QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
                ADD_FAILURE() << "template not copied";
        }
    }
};

// Opens a report on one sheet of a template and releases it when the object goes out of scope,
// also when a failed assertion ends the test early.
struct rrReport {
    int id = 0;
    rrReport(const char* file, const char* sheet) {
        id = cfOpenLooseReport(nullptr, cfGetXlsPath() + QString::fromUtf8(file), QString::fromUtf8(sheet), true);
    }
    ~rrReport() { XlsReportRelease(id); }
    // The workbook belongs to the report, so the reference must not be used after this object is
    // gone.
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// The positions count from 0. The -1 defaults matter because value(0) on an empty result returns
// such an object, so a text that was not found gives row -1 instead of a crash.
struct rrWhere {
    int sheet = -1, row = -1, col = -1;
};

// Compares whole cell texts, so "U1" does not find "U10". The hits come in sheet, row and column
// order, which makes the first one the topmost.
QVector<rrWhere> rrFindAll(const xls::Workbook& wb, const QString& text) {
    QVector<rrWhere> found;
    for (int s = 0; s < int(wb.sheets.size()); ++s) {
        const xls::Sheet& sh = wb.sheets[size_t(s)];
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int c = 0; c < int(sh.rows[size_t(r)].cells.size()); ++c)
                if (sh.rows[size_t(r)].cells[size_t(c)].value.toString() == text) found.push_back({s, r, c});
    }
    return found;
}

// Matches only the beginning of a cell, for header markers whose remaining text may vary.
int rrCountStarting(const xls::Workbook& wb, const QString& head) {
    int n = 0;
    for (const xls::Sheet& sh : wb.sheets)
        for (const auto& row : sh.rows)
            for (const auto& cell : row.cells)
                if (cell.value.toString().startsWith(head)) ++n;
    return n;
}

// Builds a record whose texts carry its number, so that any of its cells can be found again. The
// defaults put all records into one class and no special class.
TRentalListRow rrLoan(int n, const QString& grade = QStringLiteral("１年"), const QString& cls = QStringLiteral("１"),
                      const QString& gradeId = QStringLiteral("006"), const QString& classId = QStringLiteral("1")) {
    TRentalListRow r;
    r.order_no = n;
    // Pads the number to five digits, so 26 becomes L00026. The fixed width lets the PDF test
    // count records with a simple pattern.
    r.accn = QStringLiteral("L%1").arg(n, 5, 10, QLatin1Char('0'));
    r.title1 = QStringLiteral("本の題%1").arg(n);
    r.naiyou = QStringLiteral("各巻%1").arg(n);
    r.askmarc_str = QStringLiteral("913 ナ");
    r.user_id = QStringLiteral("U%1").arg(n);
    r.user_name = QStringLiteral("名前%1").arg(n);
    r.grade_id = gradeId;
    r.grade_name = grade;
    r.class_id = classId;
    r.class_name = cls;
    r.spclass_id = QStringLiteral("0");
    r.attend_no = QStringLiteral("3");
    r.rental_date = QDate(2026, 11, 1);
    r.term_date = QDate(2026, 11, 15);
    r.ren_id = QStringLiteral("0");
    r.note = QStringLiteral("備考%1").arg(n);
    return r;
}

TRentalListRows rrLoans(int count) {
    TRentalListRows rows;
    for (int i = 1; i <= count; ++i) rows.push_back(rrLoan(i));
    return rows;
}

// Makes either a loan or a return. The mark goes into one of two fields, and only a return carries
// the date of the original loan.
TRentalHistoryRow rrEvent(int n, bool isReturn) {
    TRentalHistoryRow r;
    r.rental_return_date = QDate(2026, 11, 20);
    r.rental_return_time = QStringLiteral("10:15");
    (isReturn ? r.return_mark : r.rental_mark) = QStringLiteral("通常");
    r.accn = QStringLiteral("H%1").arg(n, 5, 10, QLatin1Char('0'));
    r.title1 = QStringLiteral("履歴の本%1").arg(n);
    r.user_id = QStringLiteral("U%1").arg(n);
    r.user_name = QStringLiteral("名前%1").arg(n);
    r.grade_id = QStringLiteral("006");
    r.grade_name = QStringLiteral("1年");
    r.class_id = QStringLiteral("1");
    r.class_name = QStringLiteral("A組");
    r.spclass_id = QStringLiteral("0");
    r.attend_no = QStringLiteral("2");
    if (isReturn) r.rental_date = QDate(2026, 11, 2);
    return r;
}

// Waits up to two minutes and returns standard output only. A program that cannot be started
// yields an empty text, which the callers' checks then report as a failure.
QString rrRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// First and last page are the same, which limits the output to one page. The final dash sends the
// text to standard output, where rrRun picks it up.
QString rrPageText(const QString& pdf, int page) {
    return rrRun(QStringLiteral("pdftotext"),
                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                  QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Reads the count behind the six characters of "Pages:". The result is -1 when there is no such
// line, which no expected page count equals.
int rrPdfPages(const QString& pdf) {
    for (const QString& line : rrRun(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// Google Test builds a new fixture for each test, so options changed in one test do not carry over
// to another.
class RenRetPrint : public ::testing::Test {
protected:
    rrTemplates templ;
    TRenRetPrintOpt opt;
    // A fixed day keeps the printed date predictable: it appears as 印刷日 2026/12/01 in each block.
    void SetUp() override { opt.today = QDate(2026, 12, 1); }
};

}  // namespace

TEST_F(RenRetPrint, CurrentLoansTwentyFiveABlockAndTheirMarkers) {
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    ASSERT_TRUE(cpFillRentalList(rep.id, rrLoans(26), opt));
    const xls::Workbook& wb = rep.wb();
    ASSERT_EQ(wb.sheets.size(), 1u);
    // 26 records need two blocks, and each block prints the date once, so the number of dates is
    // the number of blocks.
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("印刷日 2026/12/01")).size(), 2);
    const rrWhere first = rrFindAll(wb, QStringLiteral("L00001")).value(0),
                  last = rrFindAll(wb, QStringLiteral("L00025")).value(0),
                  next = rrFindAll(wb, QStringLiteral("L00026")).value(0);
    EXPECT_EQ(last.row - first.row, 48);  // two rows a record
    EXPECT_EQ(next.row - first.row, kRrListBlock);
    const int r = first.row;
    // These cells belong to the upper row of the record; the next loop checks those of the lower
    // one.
    for (const char* s : {"本の題1", "913 ナ", "U1", "名前1", "2026/11/01", "2026/11/15", "通常貸出"})
        EXPECT_EQ(rrFindAll(wb, QString::fromUtf8(s)).value(0).row, r) << s;
    for (const char* s : {"各巻1", "1年1組3番", "備考1"})
        EXPECT_EQ(rrFindAll(wb, QString::fromUtf8(s)).value(0).row, r + 1) << s;
    // The temporary-loan option is not named when it is not offered.
    for (int option = 0; option < 3; ++option) EXPECT_TRUE(rrFindAll(wb, cfGetIchijiCountText(option)).isEmpty());
    // A cell still starting with this marker would be a header placeholder that the filling did
    // not replace.
    EXPECT_EQ(rrCountStarting(wb, QStringLiteral("**蔵書番号")), 0);
}

TEST_F(RenRetPrint, CurrentLoanCellsOfOddRows) {
    TRentalListRows rows{rrLoan(1), rrLoan(2)};
    // ren_id "1" prints as 禁帯貸出, while the "0" of the other records prints as 通常貸出.
    rows[0].ren_id = QStringLiteral("1");
    rows[1].rental_date = QDate();
    rows[1].user_name.clear();  // an operator without the right to names
    rows[1].grade_name.clear();
    rows[1].class_name.clear();
    rows[1].attend_no.clear();
    opt.showIchiji = true;
    opt.ichijiRental = 2;
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    ASSERT_TRUE(cpFillRentalList(rep.id, rows, opt));
    const xls::Workbook& wb = rep.wb();
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("禁帯貸出")).size(), 1);
    EXPECT_EQ(rrFindAll(wb, cfGetIchijiCountText(2)).size(), 1);
    EXPECT_TRUE(rrFindAll(wb, QStringLiteral("名前2")).isEmpty());
    // Without grade, class or number nothing is written; an empty date leaves an empty cell.
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("1年1組3番")).size(), 1);
    // Only the first record's loan date may appear. The due dates do not interfere, as they are
    // 2026/11/15.
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("2026/11/01")).size(), 1);
}

TEST_F(RenRetPrint, ClassBreaksStartBlocks) {
    // Records 3 and 4 share class id "2" but differ in grade. A break that compared the class
    // alone would give two blocks instead of the expected three.
    TRentalListRows rows{
        rrLoan(1), rrLoan(2),
        rrLoan(3, QStringLiteral("１年"), QStringLiteral("２"), QStringLiteral("006"), QStringLiteral("2")),
        rrLoan(4, QStringLiteral("２年"), QStringLiteral("２"), QStringLiteral("007"), QStringLiteral("2"))};
    struct Case {
        const char* name;
        bool classNewPage;
        int blocks;
    };
    for (const Case& c : {Case{"no break", false, 1}, Case{"a block per class", true, 3}}) {
        SCOPED_TRACE(c.name);
        opt.classNewPage = c.classNewPage;
        rrReport rep(kRentalListTemplate, "貸出中一覧");
        ASSERT_TRUE(cpFillRentalList(rep.id, rows, opt));
        EXPECT_EQ(rrFindAll(rep.wb(), QStringLiteral("印刷日 2026/12/01")).size(), c.blocks);
    }
}

TEST_F(RenRetPrint, SpecialClassBlocksAreHeadedWithTheirName) {
    TRentalListRows rows{rrLoan(1), rrLoan(2), rrLoan(3)};
    rows[1].spclass_id = rows[2].spclass_id = QStringLiteral("001");
    rows[1].spclass_name = rows[2].spclass_name = QStringLiteral("ひまわり学級");
    opt.spClassGroup = true;
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    ASSERT_TRUE(cpFillRentalList(rep.id, rows, opt));
    const xls::Workbook& wb = rep.wb();
    // The text ends with a blank because the name after it is empty. The search compares whole
    // cells, so it does not hit the block that carries a name.
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("学級名 ")).size(), 1);  // the pupils without one
    const QVector<rrWhere> named = rrFindAll(wb, QStringLiteral("学級名 ひまわり学級"));
    ASSERT_EQ(named.size(), 1);
    // The second block begins with the first pupil of the special class: its header three rows above that record.
    EXPECT_EQ(rrFindAll(wb, QStringLiteral("L00002")).value(0).row - named[0].row, 3);
    EXPECT_LT(rrFindAll(wb, QStringLiteral("L00001")).value(0).row, named[0].row);
}

TEST_F(RenRetPrint, ElevenBlocksStartASecondSheet) {
    // Ten blocks of 25 hold 250 loans, so number 251 opens the eleventh block, and that one must
    // stand on the second sheet.
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    ASSERT_TRUE(cpFillRentalList(rep.id, rrLoans(251), opt));
    ASSERT_EQ(rep.wb().sheets.size(), 2u);
    EXPECT_EQ(rrFindAll(rep.wb(), QStringLiteral("L00251")).value(0).sheet, 1);
    EXPECT_EQ(rrFindAll(rep.wb(), QStringLiteral("L00250")).value(0).sheet, 0);
}

TEST_F(RenRetPrint, CancelStopsTheRows) {
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    int seen = 0;
    // The callback returns true for records 1 to 3 and false at 4. If seen is still 4 afterwards,
    // no further record was reported once it had refused.
    EXPECT_FALSE(cpFillRentalList(rep.id, rrLoans(30), opt, [&](int n, int) {
        seen = n;
        return n < 4;
    }));
    EXPECT_EQ(seen, 4);
}

TEST_F(RenRetPrint, HistoryThirtyABlockAndTheLoanDateOfReturns) {
    TRentalHistoryRows rows;
    // Even numbers are returns: 2 to 30 gives 15 returns, which leaves 16 loans among the 31
    // events.
    for (int i = 1; i <= 31; ++i) rows.push_back(rrEvent(i, i % 2 == 0));
    struct Case {
        const char* name;
        const char* file;
        bool withDate;
        int dates;
    };
    for (const Case& c : {Case{"with loan dates", kRentalHistoryDateTemplate, true, 15},
                          Case{"without", kRentalHistoryTemplate, false, 0}}) {
        SCOPED_TRACE(c.name);
        // The option has to go with the template, as only one of the two cases expects loan dates
        // to be printed.
        opt.rentalDateAdd = c.withDate;
        rrReport rep(c.file, "貸出返却処理情報");
        ASSERT_TRUE(cpFillRentalHistory(rep.id, rows, opt));
        const xls::Workbook& wb = rep.wb();
        const rrWhere first = rrFindAll(wb, QStringLiteral("H00001")).value(0);
        // One row a record here, so the 30th stands 29 rows below the first, and the 31st begins
        // the next block.
        EXPECT_EQ(rrFindAll(wb, QStringLiteral("H00030")).value(0).row - first.row, 29);
        EXPECT_EQ(rrFindAll(wb, QStringLiteral("H00031")).value(0).row - first.row, kRrHistoryBlock);
        EXPECT_EQ(rrFindAll(wb, QStringLiteral("2026/11/20 10:15")).size(), 31);
        // Each row carries its mark under its own event: loans in the second column, returns in the third.
        int loanCol = 0, returnCol = 0, other = 0;
        for (const rrWhere& w : rrFindAll(wb, QStringLiteral("通常"))) {
            if (w.col == 1)
                ++loanCol;
            else if (w.col == 2)
                ++returnCol;
            else
                ++other;
        }
        EXPECT_EQ(loanCol, 16);
        EXPECT_EQ(returnCol, 15);
        EXPECT_EQ(other, 0);
        // With the option on, the 15 returns show their loan date; loans have none. With it off,
        // the date must not appear at all.
        EXPECT_EQ(rrFindAll(wb, QStringLiteral("2026/11/02")).size(), c.dates);
        EXPECT_EQ(rrFindAll(wb, QStringLiteral("1年A組2番")).size(), 31);
    }
}

TEST_F(RenRetPrint, PdfPagesOfTheCurrentLoanList) {
    // The directory and the PDF in it are deleted when this object goes out of scope.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("loans.pdf"));
    rrReport rep(kRentalListTemplate, "貸出中一覧");
    ASSERT_TRUE(cpFillRentalList(rep.id, rrLoans(26), opt));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    EXPECT_EQ(rrPdfPages(pdf), 2);
    const QString one = rrPageText(pdf, 1), two = rrPageText(pdf, 2);
    // The pattern covers L00001 to L00099, so it counts all 26 records: 25 on the first page and
    // one on the second, matching the blocks.
    EXPECT_EQ(one.count(QRegularExpression(QStringLiteral("L000\\d\\d"))), 25);
    EXPECT_EQ(two.count(QRegularExpression(QStringLiteral("L000\\d\\d"))), 1);
    for (const char* s :
         {"貸出中一覧", "印刷日 2026/12/01", "本の題1", "名前1", "1年1組3番", "2026/11/15", "通常貸出", "1 / 2 ページ"})
        EXPECT_TRUE(one.contains(QString::fromUtf8(s))) << s;
    // Two asterisks begin a template marker, so none may be left in the finished page.
    EXPECT_FALSE(one.contains(QStringLiteral("**")));
}

TEST_F(RenRetPrint, PdfPageOfTheHistory) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("history.pdf"));
    opt.rentalDateAdd = true;
    rrReport rep(kRentalHistoryDateTemplate, "貸出返却処理情報");
    // One loan and one return are enough. The date 2026/11/02 looked for below can come only from
    // the return.
    ASSERT_TRUE(cpFillRentalHistory(rep.id, {rrEvent(1, false), rrEvent(2, true)}, opt));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    EXPECT_EQ(rrPdfPages(pdf), 1);
    const QString one = rrPageText(pdf, 1);
    for (const char* s : {"貸出返却処理情報", "2026/11/20 10:15", "履歴の本1", "履歴の本2", "1年A組2番", "2026/11/02"})
        EXPECT_TRUE(one.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(one.contains(QStringLiteral("**")));
}
