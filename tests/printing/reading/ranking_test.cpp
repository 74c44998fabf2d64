// Rankings of readers and titles: competition ranks, what is counted, the shown range, two
// workstations at once, the report pages and the screen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <thread>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/PrCalc.h"
#include "printing/reading/Ranking.h"
#include "printing/reading/Reading.h"
#include "tests/printing/reading/StatisticsTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Ranking goes in two steps. cpFillUserRanking or cpFillBookRanking works out the ranks and stores
// them in a tmp table under a client key; cfReadUserRanking or cfReadBookRanking then selects what
// to show under the same key. These two keys play two workstations. Most tests fill and read
// directly, the report tests start from made-up rows, and the screen tests go through the form,
// which uses the key from cfGetClientKey.
const QString kWs = QStringLiteral("rank-ws-1");
const QString kOther = QStringLiteral("rank-ws-2");

class Rank : public PupilLibraryTest {
protected:
    // The base class sets up first, because the cleanup uses its rows and the main connection.
    // Each key is captured by value, since the loop's variable is gone by the time the cleanup
    // runs.
    void SetUp() override {
        PupilLibraryTest::SetUp();
        for (const QString& ck : {kWs, kOther}) rows.onCleanup([ck] { cpDeleteRankingRows(*pconMain, ck); });
    }
    // Returns the new user's id. Grade 006 is the first year and 007 the second.
    QString pupil(const char* grade, const char* cls, const QString& name = QStringLiteral("児童")) {
        UserRow u;
        u.grade = QString::fromLatin1(grade);
        u.classId = QString::fromLatin1(cls);
        u.name = name;
        return rows.addUser(u);
    }
    // A title of the given pages with one copy; returns the copy.
    QString title(int pages, const QString& mark = QStringLiteral("913"), const QString& name = QStringLiteral("本")) {
        CopyRow c;
        c.bookId = rows.addBook(name);
        exec(QStringLiteral("update book set real_page = %1 where book_id = %2").arg(pages).arg(c.bookId));
        const QString accn = rows.addCopy(c);
        exec(QStringLiteral("update book_local set class_mark = '%1' where lib_id = '%2' and accn = '%3'")
                 .arg(mark, pstrLibCode, accn));
        return accn;
    }
    // One loan a day from 1 June 2025, so n may be at most 30. Flag 1 is an ordinary loan, 2 a
    // temporary one, and null counts as ordinary. TwoWorkstationsNeverMixTheirRows relies on the
    // second loan falling on 2 June.
    void loans(const QString& user, const QString& accn, int n, QVariant flg = 1) {
        for (int i = 0; i < n; ++i) {
            TrendLoan t;
            t.userId = user;
            t.accn = accn;
            t.rentalFlg = flg;
            t.day = QDate(2025, 6, 1 + i);
            addTrendLoan(rows, t);
        }
    }
    // The count is text, as typed in a field. "1" keeps out readers without loans; an empty text
    // or "0" lists them too.
    static TUserRankCond userCond() {
        TUserRankCond c;
        c.from = QDate(2025, 4, 1);
        c.to = QDate(2026, 3, 31);
        c.cntFrom = QStringLiteral("1");
        return c;
    }
    static TBookRankCond bookCond() {
        TBookRankCond c;
        c.from = QDate(2025, 4, 1);
        c.to = QDate(2026, 3, 31);
        c.cntFrom = QStringLiteral("1");
        return c;
    }
    // Keyed by user id, with the values in the order school, grade and class rank, then loans. A
    // user missing from the rows gives an empty vector, so comparing whole vectors fails cleanly,
    // while indexing into it needs a check first.
    static QMap<QString, QVector<int>> ranksOf(const QVector<TUserRankRow>& rows) {
        QMap<QString, QVector<int>> m;
        for (const TUserRankRow& r : rows) m[r.user_id] = {r.global_rank, r.grade_rank, r.class_rank, r.rental_cnt};
        return m;
    }
};

}  // namespace

// Readers with equal loans share a rank and the next rank skips as many places. Loans of 3, 3, 2,
// 1, 1, 1 give 1, 1, 3, 4, 4, 4 in the school. Within grade 006 the loans are 3, 3, 1, 1, so c and
// f are both third.
TEST_F(Rank, CompetitionRanksWithTiesAndPupilsWithoutAGrade) {
    const QString book = title(100);
    const QString a = pupil("006", "1"), b = pupil("006", "1"), c = pupil("006", "2"), d = pupil("007", "1");
    UserRow none;
    // UserRow comes with a grade and a class, so they have to be cleared to get a pupil without
    // them.
    none.grade.clear();
    none.classId.clear();
    const QString e = rows.addUser(none);
    UserRow noClass;
    // The grade stays at its default, which must be 006 for f to be ranked beside c.
    noClass.classId.clear();
    const QString f = rows.addUser(noClass);
    loans(a, book, 3);
    loans(b, book, 3);
    loans(c, book, 1);
    loans(d, book, 2);
    loans(e, book, 1);
    loans(f, book, 1);
    // The fill returns the number of readers it ranked.
    EXPECT_EQ(cpFillUserRanking(*pconMain, userCond(), kWs), 6);
    // A limit of 0 shows every rank.
    const auto got = ranksOf(cfReadUserRanking(userCond(), kWs, 0));
    // school, grade, class rank, loans
    EXPECT_EQ(got[a], (QVector<int>{1, 1, 1, 3}));
    EXPECT_EQ(got[b], (QVector<int>{1, 1, 1, 3}));
    EXPECT_EQ(got[d], (QVector<int>{3, 1, 1, 2}));
    EXPECT_EQ(got[c], (QVector<int>{4, 3, 1, 1}));
    EXPECT_EQ(got[e], (QVector<int>{4, 1, 1, 1}));  // no grade: ranked with nobody
    EXPECT_EQ(got[f], (QVector<int>{4, 3, 1, 1}));  // no class: first in its own class
}

// The reader a has two ordinary loans of 913 and a temporary one of 210. The reader b has one loan
// of 210 without a flag and one of the title marked 9_1. The third pupil has none and appears only
// when the lower count is empty or 0.
TEST_F(Rank, WhatCountsAndWhatIsShown) {
    const QString b913 = title(100, QStringLiteral("913")), b210 = title(100, QStringLiteral("210")),
                  odd = title(100, QStringLiteral("9_1"));
    const QString a = pupil("006", "1", QStringLiteral("あべ")), b = pupil("006", "1", QStringLiteral("いとう")),
                  idle = pupil("006", "2", QStringLiteral("うの"));
    loans(a, b913, 2);
    loans(a, b210, 1, 2);  // temporary
    loans(b, b210, 1, QVariant());
    loans(b, odd, 1);
    struct Case {
        const char* name;
        std::function<void(TUserRankCond&)> set;
        int limit;
        QStringList shown;  // "user:loans"
    };
    // Whoever is neither a nor b is written as idle, so an unexpected reader would also show under
    // that name and break the comparison.
    auto shown = [&](const QVector<TUserRankRow>& rs) {
        QStringList s;
        for (const TUserRankRow& r : rs)
            s << (r.user_id == a   ? "a"
                  : r.user_id == b ? "b"
                                   : "idle") +
                     QStringLiteral(":") + QString::number(r.rental_cnt);
        return s;
    };
    // The class mark is compared from its start and as plain text. Taken as an SQL pattern, 9_
    // would also find 913, and a percent sign would find everything. A limit of 1 still shows two
    // readers, because both hold rank 1.
    const Case cases[] = {
        {"temporary left out, a null flag is ordinary", [](TUserRankCond&) {}, 0, {"a:2", "b:2"}},
        {"temporary counted too", [](TUserRankCond& c) { c.ichiji = 1; }, 0, {"a:3", "b:2"}},
        {"only temporary", [](TUserRankCond& c) { c.ichiji = 2; }, 0, {"a:1"}},
        {"from count empty lists every pupil",
         [](TUserRankCond& c) { c.cntFrom.clear(); },
         0,
         {"a:2", "b:2", "idle:0"}},
        {"from count 0 the same",
         [](TUserRankCond& c) { c.cntFrom = QStringLiteral("0"); },
         0,
         {"a:2", "b:2", "idle:0"}},
        {"NDC head 91", [](TUserRankCond& c) { c.classMark = QStringLiteral("91"); }, 0, {"a:2"}},
        {"an underscore is itself", [](TUserRankCond& c) { c.classMark = QStringLiteral("9_"); }, 0, {"b:1"}},
        {"a percent sign is itself", [](TUserRankCond& c) { c.classMark = QStringLiteral("%"); }, 0, {}},
        {"the limit keeps ties", [](TUserRankCond&) {}, 1, {"a:2", "b:2"}},
        {"a class of its own",
         [](TUserRankCond& c) {
             // The only pupil in class 2 has no loans, so with a lower count of 1 the list would
             // be empty.
             c.cntFrom.clear();
             c.group.classId = QStringLiteral("2");
         },
         0,
         {"idle:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserRankCond cond = userCond();
        c.set(cond);
        // The same key is filled again for each case. The result must hold this case's rows alone,
        // so a fill replaces what the key had before.
        cpFillUserRanking(*pconMain, cond, kWs);
        EXPECT_EQ(shown(cfReadUserRanking(cond, kWs, c.limit)), c.shown);
    }
    // The loan-count range only selects what is shown: ranks are those among every pupil.
    TUserRankCond cond = userCond();
    // With temporary loans counted, a has 3 and b has 2. The upper limit of 2 hides a, but b must
    // keep rank 2 and not move up to 1.
    cond.ichiji = 1;
    cond.cntTo = QStringLiteral("2");
    cpFillUserRanking(*pconMain, cond, kWs);
    const QVector<TUserRankRow> ranged = cfReadUserRanking(cond, kWs, 0);
    ASSERT_EQ(ranged.size(), 1);
    EXPECT_EQ(ranged[0].global_rank, 2);
    // Without the right to see names the rows carry none.
    cond.privChk = false;
    cpFillUserRanking(*pconMain, cond, kWs);
    for (const TUserRankRow& r : cfReadUserRanking(cond, kWs, 0)) EXPECT_TRUE(r.user_name.isEmpty());
}

// A group the library does not count (sum_flg 0, staff for instance) stays out of the readers'
// ranking, with or without unloaned users listed, and its loans out of the titles' counts.
TEST_F(Rank, AnUncountedGroupIsLeftOut) {
    const QString group = rows.addGroup(QStringLiteral("数えない"), false);
    // The group stays valid, so it can be left out only because of sum_flg.
    exec(QStringLiteral("update m_kind_user1 set sum_flg = 0, valid_flg = 1 where lib_id = '%1' and id = '%2'")
             .arg(pstrLibCode, group));
    const QString book = title(100);
    const QString counted = pupil("006", "1");
    UserRow staff;
    staff.group = group;
    const QString uncounted = rows.addUser(staff);
    loans(counted, book, 1);
    // Five loans against one: if the group were counted, this user would take rank 1 and the title
    // would show 6 loans.
    loans(uncounted, book, 5);
    // Run with and without a lower count, because listing users without loans must not bring the
    // uncounted one back in.
    for (const QString& from : {QStringLiteral("1"), QString()}) {
        SCOPED_TRACE(from.isEmpty() ? "unloaned users listed" : "readers only");
        TUserRankCond c = userCond();
        c.cntFrom = from;
        cpFillUserRanking(*pconMain, c, kWs);
        const auto got = ranksOf(cfReadUserRanking(c, kWs, 0));
        EXPECT_FALSE(got.contains(uncounted));
        // Fatal, because the next line indexes into the vector, which would be empty for a missing
        // user.
        ASSERT_TRUE(got.contains(counted));
        EXPECT_EQ(got[counted][0], 1);
        TBookRankCond b = bookCond();
        b.cntFrom = from;
        cpFillBookRanking(*pconMain, b, kWs);
        const QVector<TBookRankRow> books = cfReadBookRanking(b, kWs, 0);
        ASSERT_FALSE(books.isEmpty());
        EXPECT_EQ(books[0].rental_cnt, 1);
    }
}

// By pages a leads with 3 x 200 = 600 against 500 for b, although b has five loans to three. A
// loan of a title without a page count adds no pages but still counts as a loan.
TEST_F(Rank, PagesReadOutweighLoans) {
    // The third title gets 0 pages here, because the helper writes a number; the update below
    // turns that into null, the case to be tested.
    const QString thin = title(200), thick = title(500), unknown = title(0);
    exec(
        QStringLiteral(
            "update book set real_page = null where book_id = (select book_id from book_local where lib_id = '%1' and accn = '%2')")
            .arg(pstrLibCode, unknown));
    const QString a = pupil("006", "1"), b = pupil("006", "1");
    loans(a, thin, 3);
    loans(b, thick, 1);
    loans(b, unknown, 4);
    TUserRankCond uc = userCond();
    uc.byPages = true;
    cpFillUserRanking(*pconMain, uc, kWs);
    const auto users = ranksOf(cfReadUserRanking(uc, kWs, 0));
    EXPECT_EQ(users[a][0], 1);  // 600 pages
    EXPECT_EQ(users[b][0], 2);  // 500 pages over 5 loans
    TBookRankCond bc = bookCond();
    bc.byPages = true;
    cpFillBookRanking(*pconMain, bc, kWs);
    const QVector<TBookRankRow> books = cfReadBookRanking(bc, kWs, 0);
    ASSERT_EQ(books.size(), 3);
    EXPECT_EQ(books[0].page_cnt, 600);
    EXPECT_EQ(books[0].rental_cnt, 3);
    EXPECT_EQ(books[1].page_cnt, 500);
    EXPECT_EQ(books[2].page_cnt, 0);  // no pages recorded
    EXPECT_EQ(books[2].ranking, 3);
    bc.byPages = false;
    cpFillBookRanking(*pconMain, bc, kWs);
    // Ranked by loans, the title without pages comes first with 4.
    EXPECT_EQ(cfReadBookRanking(bc, kWs, 0)[0].rental_cnt, 4);
}

// A title counts as long as one of its copies qualifies, and the loans of its copies add up. The
// grade filter looks at the grade stored with the loan, not at the grade the pupil has today.
TEST_F(Rank, TitlesByTheirCopiesAndTheLoansPlacement) {
    const QString a = pupil("007", "1");
    // A title with a reference copy and an ordinary one, the reference copy's number smaller.
    CopyRow ref;
    ref.bookId = rows.addBook(QStringLiteral("二冊の本"));
    ref.renId = QStringLiteral("1");
    // The numbers are fixed by hand so that the reference copy surely has the smaller one.
    ref.accn = QStringLiteral("80000001");
    const QString refAccn = rows.addCopy(ref);
    CopyRow plain;
    // The same title again, so the two loans below must show up as one line with 2.
    plain.bookId = ref.bookId;
    plain.accn = QStringLiteral("80000002");
    const QString plainAccn = rows.addCopy(plain);
    // Each copy gets its own number as call number, so the ranking's call number tells which copy
    // it was taken from.
    exec(QStringLiteral("update book_local set askmarc_str = accn where lib_id = '%1' and accn in ('%2', '%3')")
             .arg(pstrLibCode, refAccn, plainAccn));
    // A withdrawn title, and a title whose flags are not set at all.
    const QString gone = title(10, QStringLiteral("913"), QStringLiteral("除籍の本"));
    exec(QStringLiteral("update book_local set loss_id = '01' where lib_id = '%1' and accn = '%2'")
             .arg(pstrLibCode, gone));
    // In SQL a comparison with null is never true, so a plain test of these flags would drop the
    // title. Expected is that unset flags count as not set.
    const QString unset = title(10, QStringLiteral("913"), QStringLiteral("旗のない本"));
    exec(
        QStringLiteral(
            "update book_local set ren_id = null, lost_id = null, unknown_flg = null where lib_id = '%1' and accn = '%2'")
            .arg(pstrLibCode, unset));
    // Never lent; it shows up only once the lower count is cleared.
    const QString idle = title(10, QStringLiteral("913"), QStringLiteral("借りられない本"));
    Q_UNUSED(idle);
    // Loans made in the first grade (the pupil is in the second now).
    for (const QString& accn : {refAccn, plainAccn, gone, unset}) {
        // The pupil belongs to 007 while the loan says 006, so a filter on 006 must find the
        // titles and one on 007 none.
        TrendLoan t;
        t.userId = a;
        t.accn = accn;
        t.uGrade = QStringLiteral("006");
        addTrendLoan(rows, t);
    }
    // Fills and reads in one go, so a change to the condition or the data takes effect on the next
    // call.
    auto titles = [&](const TBookRankCond& c) {
        cpFillBookRanking(*pconMain, c, kWs);
        QStringList s;
        for (const TBookRankRow& r : cfReadBookRanking(c, kWs, 0))
            s << r.title1 + QLatin1Char(':') + QString::number(r.rental_cnt);
        return s;
    };
    TBookRankCond c = bookCond();
    EXPECT_EQ(titles(c), (QStringList{"二冊の本:2", "旗のない本:1"}));
    cpFillBookRanking(*pconMain, c, kWs);
    EXPECT_EQ(cfReadBookRanking(c, kWs, 0)[0].askmarc_str, refAccn);  // the smallest number's call number
    // The withdrawn title now joins the other two that were lent.
    c.notLoss = false;
    EXPECT_EQ(titles(c).size(), 3);
    c.notLoss = true;
    c.group.gradeId = QStringLiteral("006");
    EXPECT_EQ(titles(c).size(), 2);
    c.group.gradeId = QStringLiteral("007");
    EXPECT_TRUE(titles(c).isEmpty());
    c.group.gradeId.clear();
    c.cntFrom.clear();  // every title with a qualifying copy, unloaned ones with 0
    EXPECT_EQ(titles(c), (QStringList{"二冊の本:2", "旗のない本:1", "借りられない本:0"}));
    // Loans of an invalid pupil count only when asked, whether or not unloaned titles are listed.
    exec(QStringLiteral("update m_user set valid_flg = 0 where lib_id = '%1' and id = '%2'").arg(pstrLibCode, a));
    EXPECT_EQ(titles(c), (QStringList{"二冊の本:0", "旗のない本:0", "借りられない本:0"}));
    c.withInvalidUsers = true;
    EXPECT_EQ(titles(c), (QStringList{"二冊の本:2", "旗のない本:1", "借りられない本:0"}));
}

// Two workstations rank at the same time, again and again: each keeps its own rows and ranks.
TEST_F(Rank, TwoWorkstationsNeverMixTheirRows) {
    const QString book = title(100);
    const QString a = pupil("006", "1"), b = pupil("006", "2");
    loans(a, book, 2);
    loans(b, book, 1);
    // Each thread ranks over a connection of its own, as two workstations would; the checks
    // afterwards use the main connection.
    db::Connection one, two;
    one.open(cfDbConnecString(QString(), dbName()));
    two.open(cfDbConnecString(QString(), dbName()));
    TUserRankCond all = userCond();
    TUserRankCond second = userCond();
    // Of the loans of 1 and 2 June by a and the one of 1 June by b, only one is left. This key
    // must end with one row, while the other has two.
    second.from = QDate(2025, 6, 2);  // only the second loan of a
    // Whether the two fills overlap is a matter of timing, so a single round would prove little.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        std::thread t1([&] { cpFillUserRanking(one, all, kWs); });
        std::thread t2([&] { cpFillUserRanking(two, second, kOther); });
        // Both threads are joined before anything is counted, so the checks see finished fills.
        t1.join();
        t2.join();
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from tmp_user_ranking where client_key = '%1'").arg(kWs)).toInt(),
            2);
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from tmp_user_ranking where client_key = '%1'").arg(kOther)).toInt(),
            1);
        // a has two loans and b one, so the ranks are 1 and 2. Rows of the other key taken into
        // the ranking could change the highest rank.
        EXPECT_EQ(
            scalar(QStringLiteral("select max(global_rank) from tmp_user_ranking where client_key = '%1'").arg(kWs))
                .toInt(),
            2);
    }
}

namespace {

// Opens a report on the given template and sheet and releases it at the end, also when a fatal
// check leaves the test early. The test fills it and calls XlsReportPageEnd before reading the
// workbook.
struct RankReport {
    int id = 0;
    explicit RankReport(const char* file, const char* sheet) {
        copyTemplates({file});
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + QString::fromUtf8(file));
        XlsReportStartFile(id);
        XlsReportPageBegin(id, QString::fromUtf8(sheet), QStringLiteral("1"));
    }
    ~RankReport() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// Every row has 1234 pages, so the text 1,234 appears once for each user printed and counting it
// counts the users.
TUserRankRow userRow(int n, const char* cls) {
    TUserRankRow r;
    r.global_rank = n;
    r.user_id = QStringLiteral("U%1").arg(n, 3, 10, QLatin1Char('0'));
    r.grade_id = QStringLiteral("006");
    r.grade_name = QStringLiteral("１年");
    r.class_id = QLatin1String(cls);
    r.class_name = QLatin1String(cls);
    r.user_name = QStringLiteral("児童%1").arg(n);
    r.page_cnt = 1234;
    return r;
}

}  // namespace

// A page holds 30 users, so 31 need two pages. With a new page per class, the same 31 fall into
// classes of 5, 5 and 21 and take three. 301 users make 11 pages, and the last one goes to a
// second sheet.
TEST(RankReport, ThirtyUsersAPageAndAClassPerPage) {
    struct Case {
        const char* name;
        bool classNewPage;
        int perSheet;
        int users;
        int sheets, pages;
    };
    const Case cases[] = {
        {"31 users on two pages", false, 10, 31, 1, 2},
        {"a class per page", true, 10, 31, 1, 3},
        {"ten pages a sheet, the eleventh on a new one", false, 1, 301, 2, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RankReport rep("利用者別順位.xls", "利用者別順位");
        QVector<TUserRankRow> rows;
        // Users 1 to 5 are in class 1, 6 to 10 in class 2 and the rest in class 3.
        for (int i = 1; i <= c.users; ++i) rows.push_back(userRow(i, i <= 5 ? "1" : i <= 10 ? "2" : "3"));
        TRankHead h;
        h.printed = QStringLiteral("印刷日 2026/12/01");
        h.cond = QStringLiteral("貸出期間：2025/04/01～2026/03/31");
        h.classNewPage = c.classNewPage;
        h.perSheet = c.perSheet;
        ASSERT_TRUE(cpFillUserRankReport(rep.id, rows, h));
        XlsReportPageEnd(rep.id);
        EXPECT_EQ(int(rep.wb().sheets.size()), c.sheets);
        // The print date stands once on each page, so the number of places found is the number of
        // pages.
        EXPECT_EQ(int(findAll(rep.wb(), h.printed).size()), c.pages);
        EXPECT_EQ(findAll(rep.wb(), QStringLiteral("1,234")).size(), c.users);
        // Picks the case by the first character of its name, the one with 31 users. Renaming it,
        // or starting another name with 3, changes which cases are checked as a PDF.
        if (c.name[0] == '3') {
            QTemporaryDir dir;
            const QString pdf = dir.filePath(QStringLiteral("users.pdf"));
            ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
            EXPECT_EQ(pdfPageCount(pdf), 2);
            const QString text = pdfText(pdf);
            for (const char* s : {"利用者別順位", "児童31", "U030", "貸出期間"})
                EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
        }
    }
}

// 15 titles fill a page at two rows each, starting on row 5: the 15th is on 5 + 14 x 2 = 33. The
// next page begins 35 rows further down, so the 16th title is on row 40.
TEST(RankReport, FifteenTitlesAPageAndThePageColumnOnRequest) {
    for (bool pages : {true, false}) {
        SCOPED_TRACE(pages);
        RankReport rep("書誌別順位.xls", "書誌別順位");
        QVector<TBookRankRow> rows;
        for (int i = 1; i <= 16; ++i) {
            TBookRankRow r;
            r.ranking = i;
            r.title1 = QStringLiteral("題%1").arg(i);
            r.page_cnt = 2500;
            rows.push_back(r);
        }
        TRankHead h;
        h.printed = QStringLiteral("印刷日 2026/12/01");
        h.outPages = pages;
        ASSERT_TRUE(cpFillBookRankReport(rep.id, rows, h));
        XlsReportPageEnd(rep.id);
        const QVector<Where> t16 = findAll(rep.wb(), QStringLiteral("題16"));
        const QVector<Where> t15 = findAll(rep.wb(), QStringLiteral("題15"));
        ASSERT_EQ(t16.size(), 1);
        ASSERT_EQ(t15.size(), 1);
        EXPECT_EQ(t15[0].row, 5 + 28);  // two rows a title
        EXPECT_EQ(t16[0].row, 35 + 5);  // the second page's first title
        // Without the page column neither the values nor the heading may appear. With it there is
        // a value for each of the 16 titles and a heading on each of the two pages.
        EXPECT_EQ(findAll(rep.wb(), QStringLiteral("2,500")).size(), pages ? 16 : 0);
        EXPECT_EQ(findAll(rep.wb(), QStringLiteral("ページ数")).size(), pages ? 2 : 0);
    }
}

namespace {

// The form is not opened in SetUp: each test calls open itself, after its own data and with the
// level it needs.
class CalcScreen : public Rank {
protected:
    MsgRecorder boxes;
    std::unique_ptr<TfPrCalc> form;
    // The level is stored in the library's settings before the form is created, because the tabs
    // on offer depend on it. With 0 the readers' tab is there, with 4 it is hidden.
    void open(int level = 0) {
        StatisticsOperator op(rows, 1);
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '%2'").arg(level).arg(pstrLibCode));
        registerReadingScreens();
        copyTemplates({"利用者別順位.xls", "書誌別順位.xls"});
        form = openStatisticsScreen<TfPrCalc>(406);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        // The form goes first, while the library data it works on is still there.
        form.reset();
        PupilLibraryTest::TearDown();
    }
    // Without a type it gives a plain QWidget, enough for checks of visibility and enabled state.
    template <class T = QWidget>
    T* child(const char* name) const {
        return childOf<T>(form.get(), name);
    }
};

}  // namespace

// Follows one session from start to end: filter options, a refused search, the readers' list and
// its print, then the titles, and the cleanup on closing. Later steps depend on the state left by
// earlier ones.
TEST_F(CalcScreen, RanksReadersAndTitlesAndPrintsThem) {
    const QString book = title(120);
    const QString a = pupil("006", "1", QStringLiteral("あべ　一郎")),
                  b = pupil("006", "2", QStringLiteral("いとう　花"));
    for (const QString& u : {a, a, b}) {
        TrendLoan t;
        t.userId = u;
        t.accn = book;
        // The start of the period is left as the screen sets it, so the loans are made today to
        // fall inside.
        t.day = QDate::currentDate();
        addTrendLoan(rows, t);
    }
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ランキング統計印刷"));
    EXPECT_EQ(child<QLineEdit>("edtURRentalCntFrom")->text(), QStringLiteral("1"));
    // Printing is possible only after a search has produced rows.
    EXPECT_FALSE(child<QPushButton>("btnUserRankingPrint")->isEnabled());
    // The library has special classes: the grouped filter, and "組毎に改ページする" only with
    // the grade-and-class choice sorted by grade, class and number.
    ASSERT_TRUE(child<QWidget>("pnlURGradeClassEx")->isVisibleTo(form.get()));
    // The sort box is ticked here and stays ticked while the special classes are chosen, which
    // merely disables it. That is why the page-break option returns as soon as the grade-and-class
    // choice does.
    QTest::mouseClick(child<QCheckBox>("chkURNenKumiSortEx"), Qt::LeftButton);
    EXPECT_TRUE(child<QWidget>("chkURClassNewPage")->isVisibleTo(form.get()));
    QTest::mouseClick(child<QRadioButton>("rbtURSpClassSelect"), Qt::LeftButton);
    EXPECT_FALSE(child<QWidget>("cmbURGradeNameEx")->isEnabled());
    EXPECT_FALSE(child<QWidget>("chkURNenKumiSortEx")->isEnabled());
    EXPECT_FALSE(child<QWidget>("chkURClassNewPage")->isVisibleTo(form.get()));
    QTest::mouseClick(child<QRadioButton>("rbtURGradeClassSelect"), Qt::LeftButton);
    EXPECT_TRUE(child<QWidget>("chkURClassNewPage")->isVisibleTo(form.get()));
    // Unticked again, so that the grid below comes in order of rank.
    QTest::mouseClick(child<QCheckBox>("chkURNenKumiSortEx"), Qt::LeftButton);
    // Typed counts lose their leading zeros.
    auto* cnt = child<QLineEdit>("edtURRentalCntTo");
    cnt->setFocus();
    QTest::keyClicks(cnt, QStringLiteral("007"));
    EXPECT_EQ(cnt->text(), QStringLiteral("7"));
    // Emptied so that no upper limit of 7 remains for the searches below.
    cnt->clear();
    // An empty period field is refused before anything runs.
    child<QLineEdit>("edtURRentalDateTo")->setText(QString());
    QTest::mouseClick(child<QPushButton>("btnSearchUserRanking"), Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00013"));
    const QDate today = QDate::currentDate();
    // The last day of the current month: its first day, one month on, one day back. For February
    // 2026 that is 1 February, 1 March, 28 February.
    child<QLineEdit>("edtURRentalDateTo")
        ->setText(cfDateStr(QDate(today.year(), today.month(), 1).addMonths(1).addDays(-1)));
    boxes.calls.clear();
    QTest::mouseClick(child<QPushButton>("btnSearchUserRanking"), Qt::LeftButton);
    EXPECT_TRUE(boxes.calls.empty());
    auto* grid = child<QTableWidget>("dbgUserRanking");
    ASSERT_EQ(grid->rowCount(), 2);
    // Column 6 is the name and column 0 the rank; a leads with two loans to one.
    EXPECT_EQ(grid->item(0, 6)->text(), QStringLiteral("あべ　一郎"));
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("2"));
    // Changing the range refreshes the grid without another click on search; both readers must
    // still be there.
    child<QComboBox>("cmbURRankRange")->setCurrentIndex(0);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(previewAfterClick(child<QPushButton>("btnUserRankingPrint")),
              (std::pair<QString, int>{QStringLiteral("利用者別順位"), 1}));

    // The tab's handler is called directly; 2 is the titles' tab.
    form->pnlTabClick(2);
    QTest::mouseClick(child<QPushButton>("btnSearchBookRanking"), Qt::LeftButton);
    ASSERT_EQ(child<QTableWidget>("dbgBookRanking")->rowCount(), 1);
    // In the titles' grid column 6 holds the loans, here the three of both pupils together.
    EXPECT_EQ(child<QTableWidget>("dbgBookRanking")->item(0, 6)->text(), QStringLiteral("3"));
    // A loan made meanwhile: the print is of the extraction shown, not of a second one.
    TrendLoan later;
    later.userId = b;
    later.accn = book;
    later.day = QDate::currentDate();
    addTrendLoan(rows, later);
    EXPECT_EQ(previewAfterClick(child<QPushButton>("btnBookRankingPrint")).first,
              QStringLiteral("書誌人気ランキング一覧"));
    EXPECT_EQ(child<QTableWidget>("dbgBookRanking")->item(0, 6)->text(), QStringLiteral("3"));
    // The stored rows are checked as well: a second fill during the print would have made this 4.
    EXPECT_EQ(
        scalar(QStringLiteral("select rental_cnt from tmp_book_ranking where client_key = '%1'").arg(cfGetClientKey()))
            .toInt(),
        3);
    QTest::keyClick(form.get(), Qt::Key_F12);
    // Lets the closing run to its end, since it is what removes this workstation's rows from the
    // table.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from tmp_user_ranking where client_key = '%1'").arg(cfGetClientKey()))
            .toInt(),
        0);
}

// With level 4 the readers' tab and its page are hidden. The titles' tab moves to the left edge at
// x = 8, and its page is the one shown on opening without a click.
TEST_F(CalcScreen, AProtectedLibraryOffersOnlyTheTitles) {
    open(4);
    EXPECT_FALSE(child<QWidget>("pnlTab1")->isVisibleTo(form.get()));
    EXPECT_TRUE(child<QWidget>("pnlTab2")->isVisibleTo(form.get()));
    EXPECT_EQ(child<QWidget>("pnlTab2")->x(), 8);
    EXPECT_TRUE(child<QWidget>("pnlTab2Base")->isVisibleTo(form.get()));
    EXPECT_FALSE(child<QWidget>("pnlTab1Base")->isVisibleTo(form.get()));
}
