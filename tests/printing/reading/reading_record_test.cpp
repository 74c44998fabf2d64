// Reading records against the real database: who is listed with which count, the book-list
// label of a title, and the pages of the record filled into the template (sheet model and the
// PDF's text).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsReport.h"
#include "tests/printing/PdfPages.h"
#include "tests/printing/reading/ReadingRecordTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Tests the reading record from the book-list label of a title, through the extraction of pupils
// with their loan counts, to the filled pages and the PDF. Extraction and printing work in
// sequence: a condition fills rows under the client key, these are read back as a list, and that
// list with the same condition goes to the page filler. The filler looks at the loans again, so
// its totals can differ from the count in the list. Tests that extract also register the removal
// of their stored rows.
const TReadingUserRow* findUser(const TReadingUserRows& rows, const QString& id) {
    for (const TReadingUserRow& r : rows)
        if (r.user_id == id) return &r;
    return nullptr;
}

// Fills and then reads with the same condition and key, so each call shows the result of its own
// condition.
TReadingUserRows extract(const TReadingCond& c) {
    cpFillReadingUser(c, cfGetClientKey());
    return cfReadReadingUsers(c, cfGetClientKey());
}

// Keeps a report open while a test reads its workbook. The template has to be installed before the
// report is started on it; the destructor releases the report on every way out.
struct RecordReport {
    int id = 0;
    RecordReport() {
        installReadingTemplate();
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + QString::fromUtf8(kReadingTemplate));
        XlsReportStartFile(id);
    }
    ~RecordReport() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// Counts by the start of the text because titles carry a running number: 本1, 本2 and so on all
// count as loan rows.
int countOf(const QStringList& texts, const QString& prefix) {
    int n = 0;
    for (const QString& t : texts)
        if (t.startsWith(prefix)) ++n;
    return n;
}

}  // namespace

TEST(ReadingBookListTables, ANewDatabaseHoldsTheStartingCategoriesInOrder) {
    // The names are joined in sort order, so one comparison checks both the entries and their
    // sequence.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select string_agg(kind_name, ',' order by sort_no, id) from book_item1 where lib_id = '001'"))
                  .toString(),
              QStringLiteral("地域のおすすめ,校内のおすすめ"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_item2 where lib_id = '001'")).toInt(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_item3 where lib_id = '001'")).toInt(), 24);
    // Six grades share three labels, two grades to each; the label is what a title shows later.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select string_agg(kind_name || '=' || show_name, ',' order by sort_no, id) from book_item3"
                         " where lib_id = '001' and book_item1_id = 2 and book_item2_id = 1"))
                  .toString(),
              QStringLiteral("１年=低学年,２年=低学年,３年=中学年,４年=中学年,５年=高学年,６年=高学年"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from book_list")).toInt(), 0);
}

TEST(ReadingBookListTables, ATitleShowsTheTargetOfItsFirstEntryBySortOrder) {
    TestRows rows;
    const int book = rows.addBook(QStringLiteral("おすすめの本"));
    // Gets no book-list entry, for the empty label at the end.
    const int other = rows.addBook(QStringLiteral("どこにもない本"));
    rows.onCleanup([book] { exec(QStringLiteral("delete from book_list where book_id = %1").arg(book)); });
    // In classification 2 (sort 2) as "１年" and in classification 1 (sort 1) as "５年": the
    // classification's sort order decides, not the order of entry.
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no, book_id, accn)"
             " values ('001', 2, 1, 1, 1, 1, %1, 'X1'), ('001', 1, 2, 5, 1, 9, %1, 'X1')")
             .arg(book));
    // The entry in classification 1 wins although its own sort number is 9 and the other's is 1:
    // the classification is compared first.
    EXPECT_EQ(cfBookListShowName(book), QStringLiteral("高学年"));
    // Swapping the classifications' sort numbers moves the first entry.
    exec(QStringLiteral("update book_item1 set sort_no = 3 - sort_no where lib_id = '001'"));
    // 3 - sort_no turns 1 into 2 and 2 into 1, so running the same statement again restores the
    // order. It is registered only after the swap has been made.
    rows.onCleanup([] { exec(QStringLiteral("update book_item1 set sort_no = 3 - sort_no where lib_id = '001'")); });
    EXPECT_EQ(cfBookListShowName(book), QStringLiteral("低学年"));
    EXPECT_EQ(cfBookListShowName(other), QString());
}

TEST(ReadingExtraction, CountsOnlyValidLoansOfExistingCopiesInThePeriod) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    // Three ordinary loans are the base for the counts below; what is added later must not change
    // them unless temporary loans are asked for.
    const QString reader = addReader(rows, 3);
    const QString idle = addReader(rows, 0);
    const QString staff = addReader(rows, 2, UserRow{.group = QStringLiteral("02")});
    UserRow gone;
    gone.valid = 0;
    const QString invalid = addReader(rows, 2, gone);
    // A loan of a copy without a book_local row, an invalid loan, one outside the period and
    // a temporary loan.
    LoanRow missing;
    missing.accn = QStringLiteral("NOCOPY01");
    missing.userId = reader;
    missing.open = false;
    missing.rentalDate = kPeriodFrom.addDays(10);
    rows.addLoan(missing);
    CopyRow c;
    LoanRow cancelled{rows.addCopy(c), reader, false, 1, kPeriodFrom.addDays(11)};
    // The loan is entered as a normal one and cancelled afterwards through its id, so the valid
    // flag is the sole reason to leave it out.
    const int cancelledId = rows.addLoan(cancelled);
    exec(QStringLiteral("update rental set valid_flg = 0 where lib_id = '001' and id = %1").arg(cancelledId));
    // One day before the period starts, the nearest date that must not count.
    LoanRow before{rows.addCopy(c), reader, false, 1, kPeriodFrom.addDays(-1)};
    rows.addLoan(before);
    // Flag 2 marks a temporary loan. It lies on the last day of the period, so the cases below
    // also show that this day is included.
    LoanRow temporary{rows.addCopy(c), reader, false, 2, kPeriodTo};
    rows.addLoan(temporary);

    // 0 counts the three ordinary loans, 1 adds the temporary one for four, and 2 counts just that
    // one. The loan without a copy record, the cancelled one and the early one appear in none of
    // the three.
    struct Case {
        const char* name;
        int ichiji;
        int count;
    } cases[] = {
        {"temporary loans left out", 0, 3},
        {"temporary loans counted too", 1, 4},
        {"only temporary loans", 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TReadingCond cond = periodCond();
        cond.ichijiRental = k.ichiji;
        const TReadingUserRows list = extract(cond);
        const TReadingUserRow* r = findUser(list, reader);
        // Stops here if the pupil is missing, because the pointer is used right after.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->rental_cnt, k.count);
        EXPECT_EQ(r->grade_name, QStringLiteral("５年"));
        EXPECT_EQ(r->class_name, QStringLiteral("２"));
        EXPECT_EQ(r->user_name, QStringLiteral("テスト　利用者"));
        ASSERT_NE(findUser(list, idle), nullptr);
        // A pupil without loans is listed with 0 as long as no lower bound is set.
        EXPECT_EQ(findUser(list, idle)->rental_cnt, 0);
        EXPECT_EQ(findUser(list, staff), nullptr) << "a user group not counted in statistics";
        EXPECT_EQ(findUser(list, invalid), nullptr) << "an invalid user";
    }
}

TEST(ReadingExtraction, TheCountRangeAndTheUserRangeNarrowTheList) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    const QString none = addReader(rows, 0);
    const QString one = addReader(rows, 1);
    const QString five = addReader(rows, 5);
    // -1 leaves a side open. Both bounds are inclusive: 5 to 5 keeps the pupil with exactly five
    // loans.
    struct Case {
        const char* name;
        int from, to;
        bool none, one, five;
    } cases[] = {
        {"the default lower bound 1 hides a pupil without loans", 1, -1, false, true, true},
        {"no lower bound lists every pupil", -1, -1, true, true, true},
        {"an upper bound", -1, 1, true, true, false},
        {"a range of exactly five", 5, 5, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TReadingCond cond = periodCond();
        cond.countFrom = k.from;
        cond.countTo = k.to;
        const TReadingUserRows list = extract(cond);
        // The condition does not limit the users, so other pupils of the database may be listed
        // too; the checks look just for these three.
        EXPECT_EQ(findUser(list, none) != nullptr, k.none);
        EXPECT_EQ(findUser(list, one) != nullptr, k.one);
        EXPECT_EQ(findUser(list, five) != nullptr, k.five);
    }
    TReadingCond cond = periodCond();
    // The same id at both ends must give exactly one row.
    cond.userIdFrom = one;
    cond.userIdTo = one;
    const TReadingUserRows list = extract(cond);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().user_id, one);
}

TEST(ReadingExtraction, OrdersAndPrivacyAndSpecialClasses) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    // The two pupils differ so that each order has a clear winner: this one has the lower grade
    // but the higher number and fewer loans. In the order by grade, class and number it still
    // comes first, because the grade is compared before the number.
    UserRow g5;
    g5.grade = QStringLiteral("010");
    g5.attendNo = 3;
    UserRow g6;
    g6.grade = QStringLiteral("011");
    g6.attendNo = 1;
    g6.spclass = QStringLiteral("001");
    g6.yomi = QStringLiteral("テスト　ヨミ");
    const QString a = addReader(rows, 1, g5);
    const QString b = addReader(rows, 4, g6);
    TReadingCond cond = periodCond();
    // Narrowed to the two pupils, since the checks below look at the first place of the list.
    cond.userIdFrom = qMin(a, b);
    cond.userIdTo = qMax(a, b);
    struct Case {
        const char* name;
        int sortOdr;
        QString first;
    } cases[] = {
        {"count first: 4 before 1", 0, b},
        {"grade first: grade 5 before grade 6", 1, a},
        {"grade, class, number", 3, a},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cond.sortOdr = k.sortOdr;
        const TReadingUserRows list = extract(cond);
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list.front().user_id, k.first);
    }
    // Without the right to see names the rows are still extracted, but name and reading come back
    // empty.
    cond.privChk = false;
    for (const TReadingUserRow& r : extract(cond)) {
        EXPECT_EQ(r.user_name, QString());
        EXPECT_EQ(r.user_name_yomi, QString());
    }
    // Set back because the same condition goes on into the special-class part.
    cond.privChk = true;
    // Special-class mode, the first (empty) item: only pupils of a valid special class.
    ASSERT_EQ(
        scalar(QStringLiteral("select count(*) from m_spclass where lib_id = '001' and id = '001' and valid_flg = 1"))
            .toInt(),
        1);
    {
        // With the mode on and no class chosen, the pupil of special class 001 is listed and the
        // one without a class is not.
        cond.spClassMode = true;
        const TReadingUserRows list = extract(cond);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.front().user_id, b);
        // The word NULL is a value of its own here and turns the choice round: pupils without a
        // special class.
        cond.spClassId = QStringLiteral("NULL");
        const TReadingUserRows blank = extract(cond);
        ASSERT_EQ(blank.size(), 1);
        EXPECT_EQ(blank.front().user_id, a);
    }
}

TEST(ReadingExtraction, AReversedPeriodCountsNothing) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    const QString a = addReader(rows, 2);
    TReadingCond cond = periodCond();
    std::swap(cond.dateFrom, cond.dateTo);
    // With the dates swapped no loan falls inside the period, so the pupil's count is 0; the lower
    // bound of 1 then takes the pupil off the list. Without that bound a row with 0 could remain.
    cond.countFrom = 1;
    EXPECT_EQ(findUser(extract(cond), a), nullptr);
}

TEST(ReadingRecordPages, PageTotalsFollowTheLoansPrinted) {
    // The first page holds 20 loans and each later one 22: 42 = 20 + 22 fills two pages exactly,
    // and the 43rd loan opens a third. The cases sit on both sides of each limit.
    struct Case {
        const char* name;
        int loans;
        int pages;
        int lastRows;  // loan rows on the last page
    } cases[] = {
        {"20 loans fill one page", 20, 1, 20},
        {"21 loans spill one row over", 21, 2, 1},
        {"42 loans fill two pages", 42, 2, 22},
        {"43 loans need a third", 43, 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(cfReadingRecordPages(k.loans), k.pages);
        // Declared inside the loop so that each case works with its own pupil and loans.
        TestRows rows;
        removeReadingRowsAtEnd(rows, cfGetClientKey());
        const QString id = addReader(rows, k.loans);
        TReadingCond cond = periodCond();
        cond.userIdFrom = cond.userIdTo = id;
        const TReadingUserRows users = extract(cond);
        ASSERT_EQ(users.size(), 1);
        RecordReport rep;
        TReadingPrintOpt opt;
        // Set by the filler; it has to agree with the page rule checked above and with the number
        // of sheets.
        int pages = 0;
        ASSERT_TRUE(cpFillReadingRecord(rep.id, users, cond, opt, pages));
        EXPECT_EQ(pages, k.pages);
        const xls::Workbook& wb = rep.wb();
        ASSERT_EQ(int(wb.sheets.size()), k.pages) << "a page per output sheet";
        for (int p = 0; p < k.pages; ++p) {
            const QStringList texts = textsOf(wb.sheets[size_t(p)]);
            EXPECT_TRUE(texts.contains(QStringLiteral("(%1 / %2 頁 )").arg(p + 1).arg(k.pages)));
            // Compares two truths: the total must stand on the last page and must be absent from
            // the others.
            EXPECT_EQ(texts.contains(QStringLiteral("合計 %1冊").arg(k.loans)), p + 1 == k.pages);
            EXPECT_TRUE(texts.contains(QStringLiteral("2019/04/01　～　2019/07/20")));
            // The last page takes the rest, the first 20, a middle one 22; for 43 loans that is
            // 20, 22 and 1.
            const int expected = p + 1 == k.pages ? k.lastRows : (p == 0 ? 20 : 22);
            EXPECT_EQ(countOf(texts, QStringLiteral("本")), expected);
        }
        // The first page and the following pages come from different template sheets, which shows
        // in the sheet names.
        EXPECT_TRUE(wb.sheets.front().name.startsWith(QStringLiteral("読書記録")));
        if (k.pages > 1) EXPECT_TRUE(wb.sheets[1].name.startsWith(QStringLiteral("読書記録2")));
    }
}

TEST(ReadingRecordPages, ALoanWithoutItsTitleRecordIsNeitherPrintedNorCounted) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    const QString id = addReader(rows, 20);
    // The 21st loan's copy names a title that is not there.
    const int lostTitle = rows.addBook(QStringLiteral("消えた本"));
    CopyRow c;
    c.bookId = lostTitle;
    LoanRow l{rows.addCopy(c), id, false, 1, kPeriodTo};
    rows.addLoan(l);
    // Deleted only after copy and loan exist, so the loan and its copy stay while the title is
    // gone.
    exec(QStringLiteral("delete from book where book_id = %1").arg(lostTitle));
    TReadingCond cond = periodCond();
    cond.userIdFrom = cond.userIdTo = id;
    const TReadingUserRows users = extract(cond);
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.front().rental_cnt, 21) << "the list counts the copy's loan";
    RecordReport rep;
    int pages = 0;
    // The list says 21, which by the page rule would need two pages; only the 20 loans with a
    // title are printed, so one page and a total of 20 are right.
    ASSERT_TRUE(cpFillReadingRecord(rep.id, users, cond, TReadingPrintOpt{}, pages));
    ASSERT_EQ(pages, 1);
    const QStringList texts = textsOf(rep.wb().sheets.front());
    EXPECT_TRUE(texts.contains(QStringLiteral("(1 / 1 頁 )")));
    EXPECT_TRUE(texts.contains(QStringLiteral("合計 20冊")));
}

TEST(ReadingRecordPages, RowsCarryTheLoanAndTheOptionsDecideTheExtraCells) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    UserRow u;
    u.attendNo = 14;
    u.name = QStringLiteral("読書　花子");
    const QString id = addReader(rows, 1, u, QStringLiteral("はらぺこ"));
    // The loan keeps the grade of the time it was made. It is set to differ from the pupil's
    // present grade, so the row must show ３年 while the heading shows ５年.
    exec(QStringLiteral("update rental set u_grade_id = '008' where lib_id = '001' and user_id = '%1'").arg(id));
    // Copy number and title id are read back from the loan, because the helper returns just the
    // user id.
    const QString accn =
        scalar(QStringLiteral("select accn from rental where lib_id = '001' and user_id = '%1'").arg(id)).toString();
    const int book =
        scalar(QStringLiteral("select book_id from book_local where lib_id = '001' and accn = '%1'").arg(accn)).toInt();
    exec(QStringLiteral("update book set writerlist = 'エリック・カール', naiyou = 'ちいさな話' where book_id = %1")
             .arg(book));
    exec(QStringLiteral("update book_local set askmarc_str = 'E カ' where lib_id = '001' and accn = '%1'").arg(accn));
    // The entry points to the second grade of the first classification, whose label is 低学年.
    exec(QStringLiteral(
             "insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no, book_id, accn)"
             " values ('001', 1, 1, 2, 1, 1, %1, '%2')")
             .arg(book)
             .arg(accn));
    rows.onCleanup([book] { exec(QStringLiteral("delete from book_list where book_id = %1").arg(book)); });
    TReadingCond cond = periodCond();
    cond.userIdFrom = cond.userIdTo = id;
    // Temporary loans are counted in both cases, yet the note about them appears just where the
    // print option asks for it.
    cond.ichijiRental = 1;
    const TReadingUserRows users = extract(cond);
    ASSERT_EQ(users.size(), 1);
    struct Case {
        const char* name;
        bool accn, nenKumiBan, ichiji;
    } cases[] = {{"plain", false, false, false}, {"every option", true, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordReport rep;
        TReadingPrintOpt opt;
        opt.accnOut = k.accn;
        opt.nenKumiBan = k.nenKumiBan;
        opt.showIchiji = k.ichiji;
        int pages = 0;
        ASSERT_TRUE(cpFillReadingRecord(rep.id, users, cond, opt, pages));
        const QStringList texts = textsOf(rep.wb().sheets.front());
        // Cells of a loan row end in a space and the pupil's name in the heading does not;
        // contains compares whole cells, so the space is part of the expected text.
        for (const QString& t : {QStringLiteral("３年 "), QStringLiteral("2019/04/01 "), QStringLiteral("はらぺこ1 "),
                                 QStringLiteral("ちいさな話 "), QStringLiteral("エリック・カール "),
                                 QStringLiteral("低学年 "), QStringLiteral("E カ "), QStringLiteral("読書　花子")})
            EXPECT_TRUE(texts.contains(t)) << t.toStdString();
        // Each option is checked both ways: its cell must be there when switched on and missing
        // when switched off.
        EXPECT_EQ(texts.contains(accn + QStringLiteral(" ")), k.accn);
        EXPECT_EQ(texts.contains(QStringLiteral("蔵書番号")), k.accn) << "the column's heading goes with it";
        EXPECT_EQ(texts.contains(QStringLiteral("５年 ２組 14番")), k.nenKumiBan);
        EXPECT_EQ(texts.contains(QStringLiteral("[一時貸出もカウントする]")), k.ichiji);
    }
}

TEST(ReadingRecordPages, ThePdfCarriesThePupilAndTheTitles) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    UserRow u;
    u.name = QStringLiteral("印刷　次郎");
    // Twenty-one loans give two pages, so the name must appear twice and the last title stands on
    // page 2.
    const QString id = addReader(rows, 21, u, QStringLiteral("ぐりとぐら"));
    TReadingCond cond = periodCond();
    cond.userIdFrom = cond.userIdTo = id;
    const TReadingUserRows users = extract(cond);
    // The frame pictures have to be in the image folder before they are loaded below; the check
    // names the one this test relies on.
    ASSERT_TRUE(installReadingFrames().contains(QStringLiteral("kiroku_hana_h.gif")));
    RecordReport rep;
    TReadingPrintOpt opt;
    opt.header = QImage(cfGetImagePath(1) + QStringLiteral("kiroku_hana_h.gif"));
    opt.footer = QImage(cfGetImagePath(1) + QStringLiteral("kiroku_hana_f.gif"));
    int pages = 0;
    ASSERT_TRUE(cpFillReadingRecord(rep.id, users, cond, opt, pages));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits up to a minute for the tool; its output is read after it has ended.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(text.count(QStringLiteral("印刷")), 2) << "the name heads both pages: " << text.left(600).toStdString();
    // The title carries the number of the loan, so this finds the 21st one.
    EXPECT_TRUE(text.contains(QStringLiteral("ぐりとぐら21")));
    EXPECT_TRUE(text.contains(QStringLiteral("(2 / 2 頁 )")));
    EXPECT_TRUE(text.contains(QStringLiteral("合計 21冊")));
    EXPECT_FALSE(text.contains(QStringLiteral("**"))) << "no marker is printed";
    // The header picture is drawn: the top of page 1 is not blank.
    const QImage page = pdfPageGrey(pdf, 1, 50);
    // Without a picture the pixel loop would have nothing to read, so the test stops here.
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    // Looks at the top eighth of the page and counts pixels darker than 220 on a scale where 255
    // is white. More than 100 are required, so a few stray grey dots are not enough.
    for (int y = 0; y < page.height() / 8; ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 220) ++dark;
    ASSERT_FALSE(opt.header.isNull());
    EXPECT_GT(dark, 100);
    // Leaves the page as a picture when a check did not hold, to be looked at afterwards.
    if (HasFailure()) page.save(QStringLiteral("reading-record-page1.png"));
}
