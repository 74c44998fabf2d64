// The inter-library-loan registers: which lendings and borrowings each kind and condition
// lists, the printed pages and sheets, the quoted text files, and the screen opened from the
// menu (code 413) with its question before a long output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "ill/Ill.h"
#include "ill/PrIllGenbo.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "shell/Navigation.h"
#include "tests/ill/IllTest.h"

using namespace bokla;
using test::exec;

namespace {

// A lending (or borrowing) with n books whose lines carry title, author and call number.
void addLend(int id, int status, const QString& lib, const QString& rental, const QString& ret, int books,
             bool borrow = false) {
    // A lending's partner is the borrowing school (brw_lib_*), a borrowing's partner is the
    // lending one (len_lib_*), so the partner, date and status columns change name together with
    // the table. A mismatch between these four strings makes the insert fail.
    const QString t = borrow ? QStringLiteral("ill_borrow") : QStringLiteral("ill_lend");
    const QString ren = borrow ? QStringLiteral("borrow_date") : QStringLiteral("rental_date");
    const QString st = borrow ? QStringLiteral("brw_status") : QStringLiteral("len_status");
    const QString libCol =
        borrow ? QStringLiteral("len_lib_id, len_lib_name") : QStringLiteral("brw_lib_id, brw_lib_name");
    // The placeholders are filled in number order over several arg calls: %1 to %4 are names, %5
    // the id, %6 to %8 the partner and the two dates, %9 the status. The dates bring their own
    // quotes because an empty one must become a bare null. Id 2 with S002 gives code IL2 and
    // partner name 学校S002; the due date is fixed at 2027-02-01.
    exec(QStringLiteral("insert into %1 (id, ill_code, %2, %3, term_date, return_date, %4, valid_flg)"
                        " values (%5, 'IL%5', '%6', '学校%6', %7, '2027-02-01', %8, %9, 1)")
             .arg(t, libCol, ren, st)
             .arg(id)
             .arg(lib, rental.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + rental + QLatin1Char('\''),
                  ret.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + ret + QLatin1Char('\''))
             .arg(status));
    // Only borrowings have brw_read, set to 1 here. Book numbers are the id followed by a
    // four-digit counter, so the first book of id 2 is 20001. With books = 0 the series from 1 to
    // 0 is empty and the header stands alone.
    const QString bookCols = borrow ? QStringLiteral("brw_read, ret_read") : QStringLiteral("ret_read");
    const QString bookVals = borrow ? QStringLiteral("1, 0") : QStringLiteral("0");
    // Fields 6 accn, 11 title, 16 authors, 24 call number.
    exec(QStringLiteral(
             "insert into %1_book (id, detailno, accn, barcode, book_detail, %2)"
             " select %3, n, '%3' || lpad(n::text, 4, '0'), '%3' || lpad(n::text, 4, '0'),"
             " concat_ws(E'\\t', n, 'IL', 'S001', '', '', '', 'x', 'x', '8', '', '', '題' || n, '', '', '', '',"
             " '著者A//著者B', '', '', '', '', '', '', '', '913 ア', '　'), %4"
             " from generate_series(1, %5) n")
             .arg(t, bookCols)
             .arg(id)
             .arg(bookVals)
             .arg(books));
}

// Builds ledger records in memory, without the database, for the tests of the printed and text
// output. The writer, call number and return date stay empty, so the output of empty fields is
// covered too.
QVector<TIllLedgerRec> rowsOf(int n, bool withQuote = false) {
    QVector<TIllLedgerRec> v;
    for (int i = 0; i < n; ++i) {
        TIllLedgerRec r;
        r.strLibName = QStringLiteral("となり小学校");
        // Eight digits with leading zeros: row 19 gets 00000019. The page test finds the last
        // printed row by this text, so number and row count must go together.
        r.strAccn = QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0'));
        r.strBarcode = r.strAccn;
        // Only the first title carries straight quotes, which the text output has to double, next
        // to Japanese brackets, which it has to leave alone.
        r.strTitle = withQuote && i == 0 ? QStringLiteral("「はい」と\"いいえ\"") : QStringLiteral("本の題");
        r.strRentalDate = QStringLiteral("2027/01/05");
        v << r;
    }
    return v;
}

// Puts fresh copies of the templates where the program looks for them. The ASSERT inside leaves
// only this helper, not the calling test.
void installTemplates() {
    QDir().mkpath(cfGetXlsPath());
    for (const char* n :
         {"相互貸借貸出記録.xls", "相互貸借借入記録.xls", "相互貸借貸出記録xls.xls", "相互貸借借入記録xls.xls"}) {
        const QString name = QString::fromUtf8(n);
        // QFile::copy does not overwrite, so a template left by an earlier run has to go first or
        // the copy fails.
        QFile::remove(cfGetXlsPath() + name);
        ASSERT_TRUE(QFile::copy(test::sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name));
    }
}

// Counts exact matches over all sheets, in the first ten columns only. Positions without a cell
// are skipped, and each comparison adds 0 or 1.
int cellsWith(const xls::Workbook& wb, const QString& text) {
    int n = 0;
    for (const xls::Sheet& sh : wb.sheets)
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int c = 0; c < 10; ++c)
                if (const xls::Cell* cell = sh.cellAt(r, c)) n += cell->value.toString() == text;
    return n;
}

}  // namespace

// The counts are book lines, not lendings. Listed are lending 2 with two, 3 with one, 4 with three
// and 6 as a single row without a book, which makes 7 for Lend123: 4 with status 1 or 2, and 3
// with status 3.
TEST(IllRegister, EachKindAndConditionListsItsRows) {
    test::IllLibrary lib;
    addLend(1, 0, QStringLiteral("S002"), QStringLiteral("2027-01-05"), QString(), 1);  // pending: never listed
    addLend(2, 1, QStringLiteral("S002"), QStringLiteral("2027-01-05"), QString(), 2);
    addLend(3, 2, QStringLiteral("S003"), QStringLiteral("2027-01-10"), QStringLiteral("2027-01-31"), 1);
    addLend(4, 3, QStringLiteral("S003"), QStringLiteral("2027-01-20"), QStringLiteral("2027-02-10"), 3);
    addLend(5, 1, QStringLiteral("S002"), QStringLiteral("2027-01-06"), QString(), 0);  // no books: one row
    // Takes lending 5 off the register. If valid_flg were ignored, the first case would give 5
    // rows instead of 4, and the one up to January 7 would give 4 instead of 3.
    exec(QStringLiteral("update ill_lend set valid_flg = 0 where id = 5"));
    addLend(6, 1, QStringLiteral("S004"), QStringLiteral("2027-01-07"), QString(), 0);
    addLend(11, 0, QStringLiteral("S002"), QStringLiteral("2027-01-05"), QString(), 2, true);  // unaccepted
    addLend(12, 1, QStringLiteral("S002"), QStringLiteral("2027-01-08"), QString(), 1, true);
    addLend(13, 2, QStringLiteral("S005"), QStringLiteral("2027-01-09"), QStringLiteral("2027-01-30"), 2, true);
    // An empty partner or date sets no limit on that side. From January 7 alone, lendings 3, 4 and
    // 6 remain, 1 + 3 + 1 = 5 rows; up to January 7 alone, lendings 2 and 6 give 2 + 1 = 3.
    struct Case {
        const char* name;
        TIllLedgerKind kind;
        QString lib;
        QDate renFrom, renTo, retFrom, retTo;
        int rows;
    } cases[] = {
        {"lent and returned, a lending without books as one row", TIllLedgerKind::Lend12, {}, {}, {}, {}, {}, 4},
        {"finished", TIllLedgerKind::Lend3, {}, {}, {}, {}, {}, 3},
        {"all but pending", TIllLedgerKind::Lend123, {}, {}, {}, {}, {}, 7},
        {"one partner", TIllLedgerKind::Lend123, QStringLiteral("S003"), {}, {}, {}, {}, 4},
        {"a partner without rows of the kind", TIllLedgerKind::Lend3, QStringLiteral("S002"), {}, {}, {}, {}, 0},
        {"from alone", TIllLedgerKind::Lend123, {}, QDate(2027, 1, 7), {}, {}, {}, 5},
        {"to alone, the day included", TIllLedgerKind::Lend123, {}, {}, QDate(2027, 1, 7), {}, {}, 3},
        {"return range, whole days", TIllLedgerKind::Lend123, {}, {}, {}, QDate(2027, 1, 31), QDate(2027, 1, 31), 1},
        {"borrowed", TIllLedgerKind::Brw1, {}, {}, {}, {}, {}, 1},
        {"borrowed and returned, never unaccepted", TIllLedgerKind::Brw12, {}, {}, {}, {}, {}, 3},
        {"returned borrowing by return date", TIllLedgerKind::Brw2, {}, {}, {}, QDate(2027, 1, 30), {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIllLedgerCond cond{c.kind, c.lib, c.renFrom, c.renTo, c.retFrom, c.retTo, 1};
        // The count and the list come from two functions, and the screen shows one and writes the
        // other, so both must apply the same condition.
        EXPECT_EQ(fGetCount(cond), c.rows);
        EXPECT_EQ(fGetLedgerData(cond).size(), c.rows);
    }
    // Row contents and sort 2 (partner, date, number).
    const QVector<TIllLedgerRec> r = fGetLedgerData({TIllLedgerKind::Lend123, {}, {}, {}, {}, {}, 2});
    // Rows 0 and 1 are lending 2 (S002), row 2 is lending 3 and rows 3 to 5 lending 4 (both S003,
    // by date), row 6 is lending 6 (S004). The size is asserted first because the checks below
    // index up to 6.
    ASSERT_EQ(r.size(), 7);
    EXPECT_EQ(r[0].strLibName, QStringLiteral("学校S002"));
    EXPECT_EQ(r[0].strAccn, QStringLiteral("20001"));
    EXPECT_EQ(r[0].strTitle, QStringLiteral("題1"));
    // The authors are stored with // between them and listed with a comma.
    EXPECT_EQ(r[0].strWriterList, QStringLiteral("著者A,著者B"));
    EXPECT_EQ(r[0].strAskMarc, QStringLiteral("913 ア"));
    EXPECT_EQ(r[0].strRentalDate, QStringLiteral("2027/01/05"));
    EXPECT_EQ(r[0].strReturnDate, QString()) << "a lent lending has no return date yet";
    EXPECT_EQ(r[2].strAccn, QStringLiteral("30001"));
    EXPECT_EQ(r[2].strReturnDate, QStringLiteral("2027/01/31"));
    EXPECT_EQ(r[3].strAccn, QStringLiteral("40001"));
    EXPECT_EQ(r[6].strLibName, QStringLiteral("学校S004"));
    // The row of a lending without books still names the partner, but its book number is empty.
    EXPECT_EQ(r[6].strAccn, QString());
    // A hostile partner id is only a value.
    EXPECT_EQ(fGetCount({TIllLedgerKind::Lend123, QStringLiteral("S002' or '1'='1"), {}, {}, {}, {}, 1}), 0);
    // Partners come from lendings and borrowings together, each once and in order of id: S002
    // occurs in both tables, S005 only in a borrowing.
    const auto partners = cfIllLedgerPartners();
    ASSERT_EQ(partners.size(), 4);
    EXPECT_EQ(partners[0].first, QStringLiteral("S002"));
    EXPECT_EQ(partners[3].first, QStringLiteral("S005"));
}

// A page holds 18 rows and a sheet 10 pages. So 19 rows need a second page, 180 rows fill one
// sheet exactly (10 × 18), and row 181 opens page 11 on a second sheet.
TEST(IllRegister, PrintedPagesBreakAtTheNineteenthRowAndSheetsAtTheHundredAndEightyFirst) {
    test::IllLibrary lib;
    installTemplates();
    struct Case {
        TIllLedgerKind kind;
        int rows, pages, sheets;
    } cases[] = {{TIllLedgerKind::Lend12, 18, 1, 1},
                 {TIllLedgerKind::Lend12, 19, 2, 1},
                 {TIllLedgerKind::Brw2, 180, 10, 1},
                 {TIllLedgerKind::Lend3, 181, 11, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const TIllLedgerLayout lay = cfIllLedgerLayout(c.kind);
        int id = 0;
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + lay.templateFile);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, lay.sheet, QStringLiteral("1"));
        ASSERT_TRUE(cpFillIllLedgerPrint(id, c.kind, rowsOf(c.rows), QDate(2027, 1, 5)));
        // A reference into the report, not a copy, so all checks on it come before the report is
        // released.
        const xls::Workbook& wb = *XlsReportWorkbook(id);
        EXPECT_EQ(int(xls::paginate(wb).size()), c.pages);
        EXPECT_EQ(int(wb.sheets.size()), c.sheets);
        EXPECT_EQ(cellsWith(wb, lay.title), c.pages) << "the heading on every page";
        EXPECT_EQ(cellsWith(wb, QStringLiteral("印刷日 2027/01/05")), c.pages);
        // The padded number of the last row, 00000181 for 181 rows, must occur exactly once: a row
        // lost at a page break gives 0, a repeated one 2.
        EXPECT_EQ(cellsWith(wb, QStringLiteral("%1").arg(c.rows, 8, 10, QLatin1Char('0'))), 1)
            << "the last row printed";
        // Goes through the unfilled rows as well: with 19 records the second page holds one
        // record, and the other lines of that page must not show a text starting with ** either.
        for (const xls::Sheet& sh : wb.sheets)
            for (int r = 0; r < sh.rowCount(); ++r)
                for (int col = 0; col < 10; ++col)
                    if (const xls::Cell* cell = sh.cellAt(r, col))
                        EXPECT_FALSE(cell->value.toString().startsWith(QStringLiteral("**"))) << r << "," << col;
        XlsReportRelease(id);
    }
    // The printed title has half-width brackets and the caption full-width ones, so neither can
    // stand in for the other.
    EXPECT_EQ(cfIllLedgerLayout(TIllLedgerKind::Brw1).title, QStringLiteral("借入記録(借入中)"));
    EXPECT_EQ(cfIllLedgerLayout(TIllLedgerKind::Lend123).caption, QStringLiteral("貸出記録（全て）"));
}

// The heading is a line of its own, so one record gives two lines. Every field is quoted, empty
// ones included.
TEST(IllRegister, TextLinesAreQuotedAndTheReturnDateOnlyForFinishedKinds) {
    const QVector<TIllLedgerRec> rows = rowsOf(1, true);
    const QStringList open = cfIllLedgerTextLines(TIllLedgerKind::Lend12, rows, QStringLiteral(","));
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0],
              QStringLiteral("\"図書館名\",\"蔵書番号\",\"請求記号\",\"書名\",\"著者名\",\"貸出日\",\"返却予定日\""));
    // A straight quote inside a field is written twice, so the title ends in three: two for its
    // own last quote and one that closes the field.
    EXPECT_EQ(open[1], QStringLiteral(
                           "\"となり小学校\",\"00000001\",\"\",\"「はい」と\"\"いいえ\"\"\",\"\",\"2027/01/05\",\"\""));
    // Brw12 includes returned borrowings and therefore gets the return date as an eighth column,
    // and its date heading says borrowed instead of lent. Eight columns mean seven tabs, also when
    // the return date is empty.
    const QStringList done = cfIllLedgerTextLines(TIllLedgerKind::Brw12, rows, QStringLiteral("\t"));
    EXPECT_TRUE(done[0].startsWith(QStringLiteral("\"図書館名\"\t")));
    EXPECT_TRUE(done[0].endsWith(QStringLiteral("\"借入日\"\t\"返却予定日\"\t\"返却日\"")));
    EXPECT_EQ(done[1].count(QLatin1Char('\t')), 7);
}

namespace {

// Opens the real screen on a test library, records the message boxes in place of showing them, and
// works the controls by their object names.
class IllRegisterScreen : public ::testing::Test {
protected:
    test::IllLibrary lib;
    test::MsgRecorder boxes;
    std::unique_ptr<TfPrIllGenbo> form;

    void SetUp() override {
        registerIllScreens();
        installTemplates();
        // Starts with an empty output folder, so files() lists only what the running test has
        // written.
        QDir(cfGetUserDataPath()).removeRecursively();
        QDir().mkpath(cfGetUserDataPath());
        int tick = 0;
        // A clock that stands on 2027-01-05 and moves on one second with each call: 09:00:01,
        // 09:00:02 and so on. The day in the file names is thus known, while two outputs in a row
        // still get different times.
        TfPrIllGenbo::cfNowHook = [tick]() mutable {
            return QDateTime(QDate(2027, 1, 5), QTime(9, 0)).addSecs(++tick);
        };
    }
    void TearDown() override {
        form.reset();
        // The hook is static and would otherwise carry the fixed clock into later tests.
        TfPrIllGenbo::cfNowHook = nullptr;
    }
    // Creates the screen by its menu code, which works only after registerIllScreens in SetUp. The
    // window is made active and the events are processed because the test asks for the focus
    // widget later.
    void open() {
        QDialog* d = cfCreateScreen(413, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfPrIllGenbo*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) {
        auto* b = child<QAbstractButton>(name);
        // A radio button reacts only on its mark and text, and the centre of a wide one can lie
        // outside both. Eight pixels from the left edge hits radio and push buttons alike.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
    }
    QStringList files() const { return QDir(cfGetUserDataPath()).entryList(QDir::Files, QDir::Name); }
};

}  // namespace

// Works through one session on the same form: visible fields, a wrong date, a change of kind, then
// the outputs. The steps build on each other; the outputs rely on the finished kind chosen last.
TEST_F(IllRegisterScreen, KindsShowTheirFieldsAndFilesAreWrittenInTheChosenCode) {
    addLend(1, 3, QStringLiteral("S002"), QStringLiteral("2027-01-05"), QStringLiteral("2027-01-20"), 2);
    open();
    auto* combo = child<QComboBox>("cmbIllName");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("すべて"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("学校S002"));
    EXPECT_TRUE(child<QRadioButton>("rbtLenStatus12")->isChecked());
    EXPECT_FALSE(child<QWidget>("edtReturnDateFrom")->isVisibleTo(form.get()));
    click("rbtLenStatus3");
    EXPECT_TRUE(child<QWidget>("edtReturnDateFrom")->isVisibleTo(form.get()));
    // January 32 does not exist. The count must be refused with a message and the focus put back
    // into the field at fault.
    QTest::keyClicks(child<QLineEdit>("edtReturnDateTo"), QStringLiteral("20270132"));
    click("btnCountCheck");
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("edtReturnDateTo"));
    click("rbtBrwStatus1");
    EXPECT_FALSE(child<QWidget>("edtReturnDateTo")->isVisibleTo(form.get()));
    EXPECT_EQ(cfDateFieldText(child<QLineEdit>("edtReturnDateTo")), QString()) << "hidden fields are emptied";
    EXPECT_EQ(child<QRadioButton>("rbtOdr2")->text(), QStringLiteral("借入先、借入日、蔵書番号"));
    // Back to the finished kind: the wrong date was emptied while the field was hidden, so this
    // time the count goes through and finds both books.
    click("rbtLenStatus3");
    click("btnCountCheck");
    EXPECT_EQ(child<QLabel>("lblKensu")->text(), QStringLiteral("2件"));

    // UTF-8 output starts with the byte order mark, Shift_JIS output directly with the first
    // heading; the TSV case differs by the tab after it.
    struct Case {
        const char *format, *encoding, *ext;
        QByteArray head;
    } cases[] = {{"rbtOutCsv", "rgEncodeUtf8", ".CSV", QByteArray("\xEF\xBB\xBF\"図書館名\",")},
                 {"rbtOutCsv", "rgEncodeSjis", ".CSV", cfToSysCodePage(QStringLiteral("\"図書館名\","))},
                 {"rbtOutTsv", "rgEncodeSjis", ".TSV", cfToSysCodePage(QStringLiteral("\"図書館名\"\t"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + c.encoding);
        // The new file is found by taking away the names that were there before. Two of the cases
        // write a CSV of the same kind on the same day, so an overwritten file would leave no new
        // name and fail the size check.
        const QStringList before = files();
        click(c.format);
        click(c.encoding);
        click("btnExecute");
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル出力が終了しました。"));
        QStringList now = files();
        for (const QString& f : before) now.removeAll(f);
        ASSERT_EQ(now.size(), 1);
        EXPECT_TRUE(now[0].startsWith(QStringLiteral("相互貸借台帳_貸出記録_完了_20270105")));
        EXPECT_TRUE(now[0].endsWith(QLatin1String(c.ext)));
        const QByteArray bytes = test::readFile(cfGetUserDataPath() + now[0]);
        EXPECT_TRUE(bytes.startsWith(c.head));
        // The heading and two books, each line ended by CR LF, the last one too.
        EXPECT_EQ(bytes.count("\r\n"), 3);
    }
    click("rbtOutXls");
    click("btnExecute");
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル出力が終了しました。"));
    EXPECT_EQ(files().filter(QStringLiteral(".XLS")).size(), 1);
}

// Pins the limit from both sides: 2001 rows are written at once, 2002 bring up the question.
TEST_F(IllRegisterScreen, TwoThousandAndOneRowsGoWithoutAQuestionAndOneMoreAsks) {
    addLend(1, 1, QStringLiteral("S002"), QStringLiteral("2027-01-05"), QString(), 2001);
    open();
    click("rbtOutTsv");
    boxes.calls.clear();
    click("btnExecute");
    // One box in all, the closing message, so no question came before it.
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls.back().text, QStringLiteral("ファイル出力が終了しました。"));
    ASSERT_EQ(files().size(), 1);
    // 2001 books and the heading line.
    EXPECT_EQ(test::readFile(cfGetUserDataPath() + files()[0]).count("\r\n"), 2002);

    // Adds the 2002nd book behind the open form. The question below can only come if the rows are
    // counted again at the click.
    exec(QStringLiteral(
        "insert into ill_lend_book (id, detailno, accn, barcode, ret_read) values (1, 2002, 'X', 'X', 0)"));
    boxes.calls.clear();
    // Declines the question, so the one recorded box is the question itself and no closing message
    // follows.
    boxes.answer = [](const MsgBoxCall&) { return mrNo; };
    click("btnExecute");
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00143"));
    EXPECT_EQ(boxes.calls.back().defaultButton, QStringLiteral("No"));
    EXPECT_EQ(files().size(), 1) << "No writes nothing";
    EXPECT_EQ(child<QLabel>("lblKensu")->text(), QStringLiteral("2002件"));
}
