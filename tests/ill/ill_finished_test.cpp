// The finished lendings and borrowings: the period bounds, the printed list (23 books a
// page, the header again, the count, a barcode picture only for a book with a barcode), and
// a finished borrowing deleted with its copies unless another borrowing still lists one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/SettingsFile.h"
#include "ill/IllBook.h"
#include "ill/IllFinished.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "tests/ill/IllTest.h"

using namespace bokla;
using test::exec;
using test::scalar;

namespace {

// A finished lending (borrowing) of n books; the first book has no barcode when noBarcode.
void finished(int id, bool borrow, const QString& date, int books, bool noBarcode = false) {
    // The first arg call fills %1 to %4 at once; each later one fills the lowest number left, so
    // id becomes %5, the date %6 and the status %7. A finished borrowing has status 2, a finished
    // lending 3.
    exec(QStringLiteral("insert into %1 (id, ill_code, %2, %3, return_date, %4, valid_flg) values (%5, 'F%5', 'S002',"
                        " 'となり小学校', '%6', '%6', %7, 1)")
             .arg(borrow ? QStringLiteral("ill_borrow") : QStringLiteral("ill_lend"),
                  borrow ? QStringLiteral("len_lib_id, len_lib_name") : QStringLiteral("brw_lib_id, brw_lib_name"),
                  borrow ? QStringLiteral("borrow_date") : QStringLiteral("rental_date"),
                  borrow ? QStringLiteral("brw_status") : QStringLiteral("len_status"))
             .arg(id)
             .arg(date)
             .arg(borrow ? 2 : 3));
    // Numbers are id * 100 + n, so book 2 of entry 1 is ZI000102 with barcode 00000102, and
    // entries do not collide below 100 books. concat_ws keeps empty strings, which holds each
    // value in its column. The detail row has "x" for both numbers.
    exec(
        QStringLiteral(
            "insert into %1 (id, detailno, accn, barcode, book_detail, %2) select %3, n, 'ZI' || lpad((%3 * 100 + n)::text, 6, '0'),"
            " case when n = 1 and %4 then null else lpad((%3 * 100 + n)::text, 8, '0') end,"
            " concat_ws(E'\\t', n, 'F', 'S002', '', '', '', 'x', 'x', '8', '', '', '本' || n, '', '', '', '', '著者', '', '',"
            " '', '', '', '', '', '913', '　'), %5 from generate_series(1, %6) n")
            .arg(borrow ? QStringLiteral("ill_borrow_book") : QStringLiteral("ill_lend_book"),
                 borrow ? QStringLiteral("brw_read, ret_read") : QStringLiteral("ret_read"))
            .arg(id)
            .arg(noBarcode ? QStringLiteral("true") : QStringLiteral("false"),
                 borrow ? QStringLiteral("1, 1") : QStringLiteral("1"))
            .arg(books));
}

// Compares whole cell texts over all sheets, but looks at the first six columns only.
int cells(const xls::Workbook& wb, const QString& text) {
    int n = 0;
    for (const xls::Sheet& sh : wb.sheets)
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int c = 0; c < 6; ++c)
                if (const xls::Cell* cell = sh.cellAt(r, c)) n += cell->value.toString() == text;
    return n;
}

}  // namespace

TEST(IllFinished, PeriodBoundsAndThePrintedListBreaksAtTheTwentyFourthBook) {
    test::IllLibrary lib;
    finished(1, false, QStringLiteral("2027-01-05"), 23, true);
    finished(2, false, QStringLiteral("2027-01-10"), 24);
    finished(3, false, QStringLiteral("2027-01-20"), 30);
    // Neither may appear in the list: 4 has a status short of finished and 5 has its valid flag
    // off. Their date lies inside each period below, so the dates cannot be what keeps them out.
    exec(QStringLiteral(
        "insert into ill_lend (id, rental_date, len_status, valid_flg) values (4, '2027-01-10', 2, 1), (5, '2027-01-10', 3, 0)"));
    struct Case {
        const char* name;
        QDate from, to;
        QList<int> ids;
    } cases[] = {{"no bounds", {}, {}, {1, 2, 3}},
                 {"from alone, the day included", QDate(2027, 1, 10), {}, {2, 3}},
                 {"to alone, the day included", {}, QDate(2027, 1, 10), {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> ids;
        for (const TIllFinishedRow& r : cfIllFinishedRows(false, c.from, c.to)) ids << r.id;
        // Lists are compared, so the order of the rows matters as well as their number.
        EXPECT_EQ(ids, c.ids);
    }

    QDir().mkpath(cfGetXlsPath());
    const QString tmpl = cfIllFinishedTemplate(false);
    // QFile::copy does not overwrite, so a template left by an earlier run would make the copy
    // fail.
    QFile::remove(cfGetXlsPath() + tmpl);
    ASSERT_TRUE(QFile::copy(test::sourceDir() + QStringLiteral("templates/") + tmpl, cfGetXlsPath() + tmpl));
    struct Print {
        int lend, pages, pictures;
        // With 23 books a page, 23 fill one page, 24 need a second and 30 still fit on two. The
        // first lending has 22 pictures because its first book has no barcode.
        QString count;
    } prints[] = {
        {1, 1, 22, QStringLiteral("23件")}, {2, 2, 24, QStringLiteral("24件")}, {3, 2, 30, QStringLiteral("30件")}};
    for (const Print& p : prints) {
        SCOPED_TRACE(p.lend);
        QVector<TIllFinishedRow> rows;
        // Without bounds all three lendings come back, so the rows of the one to print are picked
        // by id.
        for (const TIllFinishedRow& r : cfIllFinishedRows(false, {}, {}))
            if (r.id == p.lend) rows << r;
        int id = 0;
        // The call sets id to the new report. The print time is passed in, which gives the header
        // a fixed text to look for.
        cpFillIllFinishedList(nullptr, id, false, rows, QDateTime(QDate(2027, 2, 1), QTime(9, 30)));
        const xls::Workbook& wb = *XlsReportWorkbook(id);
        EXPECT_EQ(int(xls::paginate(wb).size()), p.pages);
        EXPECT_EQ(cells(wb, QStringLiteral("2027/02/01 09:30")), p.pages) << "the header on every page";
        // The count is printed once for the list, not once a page.
        EXPECT_EQ(cells(wb, p.count), 1);
        size_t pictures = 0;
        for (const xls::Sheet& sh : wb.sheets) pictures += sh.canvas.size();
        EXPECT_EQ(int(pictures), p.pictures) << "no picture for a book without barcode";
        // wb refers to the workbook held under this id, so nothing may use it after the release.
        XlsReportRelease(id);
    }
}

TEST(IllFinished, AFinishedBorrowingLeavesWithItsCopiesButACopyAnotherBorrowingListsStays) {
    test::IllLibrary lib;
    finished(1, true, QStringLiteral("2027-01-05"), 2);
    // The borrowed copies as the acceptance entered them, returned.
    for (int n = 1; n <= 2; ++n) {
        const QString line =
            scalar(QStringLiteral("select book_detail from ill_borrow_book where id = 1 and detailno = %1").arg(n))
                .toString();
        QString fixed = line;
        QStringList f = fixed.split(QLatin1Char('\t'));
        // The detail rows carry "x" here, so the real numbers are put in: 100 + n padded to six
        // digits gives ZI000101 and ZI000102, the same as in ill_borrow_book.
        f[6] = QStringLiteral("ZI%1").arg(100 + n, 6, 10, QLatin1Char('0'));
        f[7] = QStringLiteral("%1").arg(100 + n, 8, 10, QLatin1Char('0'));
        pconMain->beginTransaction();
        ASSERT_TRUE(cfIllAddBorrowBook(QStringLiteral("S001"), f.join(QLatin1Char('\t')), QStringLiteral("0"),
                                       QDate(2027, 2, 1), 0, QString(), QString()));
        pconMain->commit();
    }
    // The pattern matches both copies, so neither is still out when the borrowing is deleted.
    exec(QStringLiteral("update book_local set ill_return_date = '2027-01-30' where accn like 'ZI0001%'"));
    // Another open borrowing lists the second number.
    exec(QStringLiteral(
        "insert into ill_borrow (id, brw_status, valid_flg) values (2, 1, 1);"
        " insert into ill_borrow_book (id, detailno, accn, barcode, brw_read, ret_read) values (2, 1, 'ZI000102', '00000102', 1, 0)"));
    // Deleting clears valid flags and keeps the rows. ZI000101 is listed by borrowing 1 alone and
    // goes with it; ZI000102 stays because borrowing 2 lists it too.
    const TIllOutcome r = cfIllDeleteFinishedBorrow(1);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select valid_flg from ill_borrow where id = 1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select valid_flg from book_local where accn = 'ZI000101'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select valid_flg from book_local where accn = 'ZI000102'")).toInt(), 1);
    // Borrowing 2 is still valid but has status 1, so it does not count as finished and the list
    // is empty.
    EXPECT_TRUE(cfIllFinishedRows(true, {}, {}).isEmpty());
    // A finished lending leaves the list only.
    finished(7, false, QStringLiteral("2027-01-05"), 1);
    EXPECT_TRUE(cfIllDeleteFinishedLend(7));
    // The second call finds no valid lending to delete and says so by returning false.
    EXPECT_FALSE(cfIllDeleteFinishedLend(7));
    // The book row of the deleted lending is still in its table.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ill_lend_book where id = 7")).toInt(), 1);
}
