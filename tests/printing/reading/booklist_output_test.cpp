// The loan workbook of book lists, written through the report engine and read back from the
// ".xls" file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsReader.h"
#include "printing/reading/BookListOutput.h"
#include "tests/printing/reading/BookListTest.h"
#include "tests/printing/reading/StatisticsTest.h"

using namespace bokla;
using namespace bokla::test;

namespace bltest {

// QFile::copy() doesn't overwrite, so an earlier template is removed first, and a remove that
// finds nothing does no harm. File names are appended directly, so cfGetXlsPath() must end with a
// separator. A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
void installBookListTemplate() {
    QDir().mkpath(cfGetXlsPath());
    const QString name = QString::fromUtf8(kBookListTemplate);
    QFile::remove(cfGetXlsPath() + name);
    ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name));
}

// User u borrowed book k when (u + k) % 3 == 0, last on 2019/05/(1 + (u * k) % 28).
bool borrowed(int u, int k) { return (u + k) % 3 == 0; }
// The day stays between 1 and 28 and is therefore valid in May. User 5 and book 7 give 35 % 28 =
// 7, that is 2019/05/08.
QDate lastLoan(int u, int k) { return QDate(2019, 5, 1 + (u * k) % 28); }

}  // namespace bltest

using namespace bltest;

// Fills a grid of 30 users and 20 books with a known loan pattern, writes the workbook and
// compares each cell with borrowed() and lastLoan(), the same functions that made the loans.
TEST(BookListOutput, ThirtyUsersByTwentyBooksShowTheLatestLoanOfEachTitleInThePeriod) {
    installBookListTemplate();
    TestRows rows;
    // The 1 is the operator's privacy right. Without it the names and loan dates checked below
    // would stay empty.
    StatisticsOperator names(rows, 1);
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("司書のおすすめ"), 3);  // target 3 stays empty
    QList<int> bookIds;
    QList<QString> firstCopies;
    for (int k = 0; k < 20; ++k) {
        CopyRow c;
        // The title is made on its own so that its id is known and the second copy can be attached
        // to it later.
        c.bookId = rows.addBook(QStringLiteral("おすすめ%1").arg(k));
        firstCopies << rows.addCopy(c);
        bookIds << c.bookId;
        // The number is padded to ten digits, so book 3 gets 9780000000003 and each column can be
        // recognised by its ISBN.
        exec(QStringLiteral("update book set isbn13 = '978%1' where book_id = %2")
                 .arg(k, 10, 10, QLatin1Char('0'))
                 .arg(c.bookId));
        // Books 0 to 9 go to target 1 and 10 to 19 to target 2, which gives the target heads
        // expected in row 5.
        ASSERT_TRUE(cfAddBookAccn(*pconMain, tree.books(d, k < 10 ? 1 : 2), firstCopies.last()).added());
    }
    QStringList users;
    for (int u = 0; u < 30; ++u) {
        UserRow r;
        r.grade = QStringLiteral("017");
        r.classId = QStringLiteral("7");
        // Attendance numbers rise with u, so user u is expected in row 8 + u.
        r.attendNo = u + 1;
        r.name = QStringLiteral("利用者%1").arg(u, 2, 10, QLatin1Char('0'));
        users << rows.addUser(r);
    }
    // Out of the grade: borrows everything, shows nowhere.
    UserRow other;
    other.grade = QStringLiteral("018");
    const QString outsider = rows.addUser(other);
    for (int k = 0; k < 20; ++k) {
        // A second copy of each title: its loans count for the listed book.
        CopyRow twin;
        twin.bookId = bookIds[k];
        const QString second = rows.addCopy(twin);
        for (int u = 0; u < 30; ++u) {
            if (!borrowed(u, k)) continue;
            // This loan lies inside the period but before any date of lastLoan(), so it must lose
            // to the later one. For user 5 and book 7 the loans are 04/20, 05/08 and 07/01: the
            // last falls outside the period and the cell shows 2019/05/08.
            LoanRow early{firstCopies[k], users[u], false, 1, QDate(2019, 4, 20)};
            rows.addLoan(early);
            LoanRow last{second, users[u], false, 1, lastLoan(u, k)};
            rows.addLoan(last);
            LoanRow after{firstCopies[k], users[u], false, 1, QDate(2019, 7, 1)};  // after the period
            rows.addLoan(after);
        }
        rows.addLoan({firstCopies[k], outsider, false, 1, QDate(2019, 5, 2)});
    }

    TBookListOutCond cond;
    cond.dateFrom = QStringLiteral("2019/04/15");
    cond.dateTo = QStringLiteral("2019/06/30");
    cond.gradeId = QStringLiteral("017");
    cond.b1 = tree.b1;
    cond.b2 = d;
    cond.kind1Name = QStringLiteral("テスト分類");
    cond.kind2Name = QStringLiteral("司書のおすすめ");
    cond.targets = {{1, QStringLiteral("1年")}, {2, QStringLiteral("2年")}, {3, QStringLiteral("3年")}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ブックリスト統計_test.xls"));
    int users1 = 0, targets2 = 0;
    // The callback reports a total for each step: step 1 counts users, the other targets. The
    // totals are kept to check that the empty target 3 is counted although it gets no column.
    ASSERT_TRUE(cfWriteBookListWorkbook(nullptr, *pconMain, cond, path,
                                        [&](int step, int, int total) { (step == 1 ? users1 : targets2) = total; }));
    EXPECT_EQ(users1, 30);
    EXPECT_EQ(targets2, 3);

    XlsReader x;
    ASSERT_TRUE(x.open(path)) << x.errorString().toStdString();
    const int sh = x.sheetIndex(QStringLiteral("ブックリスト統計"));
    ASSERT_GE(sh, 0);
    EXPECT_EQ(x.value(sh, 2, 0), QStringLiteral("期間：2019/04/15 ～ 2019/06/30"));
    EXPECT_TRUE(x.value(sh, 1, 0).startsWith(QStringLiteral("出力日：")));
    // Heads of the books in rows 3..7 from column 4, users from row 8.
    EXPECT_EQ(x.value(sh, 3, 4), QStringLiteral("テスト分類"));
    EXPECT_EQ(x.value(sh, 4, 4), QStringLiteral("司書のおすすめ"));
    // Rows and columns count from 0. Four columns for the user and 20 books make 24, and eight
    // head rows and 30 users make 38; a row for the outsider would make it 39.
    EXPECT_EQ(x.columnCount(sh), 24);
    EXPECT_EQ(x.rowCount(sh), 38);
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(x.value(sh, 5, 4 + k), k < 10 ? QStringLiteral("1年") : QStringLiteral("2年"));
        EXPECT_EQ(x.value(sh, 6, 4 + k), QStringLiteral("978%1").arg(k, 10, 10, QLatin1Char('0')));
        EXPECT_EQ(x.value(sh, 7, 4 + k), QStringLiteral("おすすめ%1").arg(k));
    }
    int dates = 0;
    for (int u = 0; u < 30; ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(x.value(sh, 8 + u, 3), QStringLiteral("利用者%1").arg(u, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(x.value(sh, 8 + u, 2), QString::number(u + 1));
        for (int k = 0; k < 20; ++k) {
            const QString want = borrowed(u, k) ? lastLoan(u, k).toString(QStringLiteral("yyyy/MM/dd")) : QString();
            // Reports only cells that differ, with user and book, and carries on, so one run shows
            // the whole pattern of a mistake.
            if (x.value(sh, 8 + u, 4 + k) != want) ADD_FAILURE() << "user " << u << " book " << k;
            dates += !want.isEmpty();
        }
    }
    // Of the 30 users, 10 match each book, which makes 200 dates. The bound guards against a
    // pattern that leaves nearly all cells empty and would pass without proving much.
    EXPECT_GT(dates, 150);
}

// An open end of the period leaves its side of the text blank, and two open ends give the word for
// "all". The workbook part then runs with targets that hold no books.
TEST(BookListOutput, PeriodTextAndListsWithoutBooks) {
    EXPECT_EQ(cfBookListPeriodText(QString(), QString()), QStringLiteral("期間：全て"));
    EXPECT_EQ(cfBookListPeriodText(QStringLiteral("2019/04/01"), QString()), QStringLiteral("期間：2019/04/01 ～ "));
    EXPECT_EQ(cfBookListPeriodText(QString(), QStringLiteral("2019/04/01")), QStringLiteral("期間： ～ 2019/04/01"));

    installBookListTemplate();
    TestRows rows;
    StatisticsOperator names(rows, 1);
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("空"), 2);
    UserRow r;
    r.grade = QStringLiteral("017");
    r.name = QStringLiteral("ひとり");
    rows.addUser(r);
    // Both dates stay empty, which is why the sheet shows the text for the whole time.
    TBookListOutCond cond;
    cond.gradeId = QStringLiteral("017");
    cond.b1 = tree.b1;
    cond.b2 = d;
    cond.kind1Name = QStringLiteral("分類名");
    cond.targets = {{1, QStringLiteral("1年")}, {2, QStringLiteral("2年")}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.xls"));
    ASSERT_TRUE(cfWriteBookListWorkbook(nullptr, *pconMain, cond, path));
    XlsReader x;
    ASSERT_TRUE(x.open(path));
    EXPECT_EQ(x.value(0, 2, 0), QStringLiteral("期間：全て"));
    // The user row is written even though there is no book column beside it.
    EXPECT_EQ(x.value(0, 8, 3), QStringLiteral("ひとり"));
    EXPECT_EQ(x.value(0, 3, 4), QString());  // no book: the classification stays unwritten
    // A path that cannot be written leaves false.
    EXPECT_FALSE(
        cfWriteBookListWorkbook(nullptr, *pconMain, cond, dir.filePath(QStringLiteral("no/such/folder/x.xls"))));
}

// Pupils' names and their loan dates follow the operator's privacy right and the library's
// protection level, whoever asks for the workbook; the books and the class rows stay.
TEST(BookListOutput, NamesAndLoanDatesOnlyWhereThePersonalHistoryMayBeShown) {
    installBookListTemplate();
    TestRows rows;
    BookListTree tree(rows);
    const int d = tree.addDivision(QStringLiteral("個人情報"), 1);
    CopyRow c;
    c.bookId = rows.addBook(QStringLiteral("よまれた本"));
    const QString accn = rows.addCopy(c);
    ASSERT_TRUE(cfAddBookAccn(*pconMain, tree.books(d, 1), accn).added());
    UserRow u;
    u.grade = QStringLiteral("017");
    u.attendNo = 4;
    u.name = QStringLiteral("読書　花子");
    rows.addLoan({accn, rows.addUser(u), false, 1, QDate(2019, 5, 10)});
    // The protection level belongs to the library's own row, which the test didn't create, so it
    // is read before the first change and put back at cleanup. The lambda takes a copy because it
    // runs later.
    const int level =
        scalar(QStringLiteral("select coalesce(smallint_3, 0) from m_library_yobi where id = '%1'").arg(pstrLibCode))
            .toInt();
    rows.onCleanup([level] {
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '%2'").arg(level).arg(pstrLibCode));
    });
    struct Case {
        const char* name;
        int privChk, level;
        bool shown;
    };
    // Names and dates need both conditions: the right must be 1 and the level must permit it.
    // Levels 4 and 5 each hide them even from an operator who has the right.
    for (const Case& k :
         {Case{"right, no protection", 1, 0, true}, Case{"no right", 0, 0, false},
          Case{"right, histories out of sight", 1, 4, false}, Case{"right, no histories kept", 1, 5, false}}) {
        SCOPED_TRACE(k.name);
        // Made anew for each case, so the operator and the right of one case don't reach into the
        // next.
        StatisticsOperator op(rows, k.privChk);
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '%2'").arg(k.level).arg(pstrLibCode));
        TBookListOutCond cond;
        cond.gradeId = QStringLiteral("017");
        cond.b1 = tree.b1;
        cond.b2 = d;
        cond.targets = {{1, QStringLiteral("1年")}};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("privacy.xls"));
        ASSERT_TRUE(cfWriteBookListWorkbook(nullptr, *pconMain, cond, path));
        XlsReader x;
        ASSERT_TRUE(x.open(path));
        EXPECT_EQ(x.value(0, 7, 4), QStringLiteral("よまれた本"));
        // The attendance number is expected in all four cases: the pupil's row stays, and only the
        // name and the date are blanked.
        EXPECT_EQ(x.value(0, 8, 2), QStringLiteral("4"));
        EXPECT_EQ(x.value(0, 8, 3), k.shown ? QStringLiteral("読書　花子") : QString());
        EXPECT_EQ(x.value(0, 8, 4), k.shown ? QStringLiteral("2019/05/10") : QString());
    }
}
