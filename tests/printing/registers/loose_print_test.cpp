// The overdue list and the reminder letters: the filled sheet model (pages, sheets, faces,
// continued faces, duplicates) and the PDF the pages make.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <vector>

#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsRender.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/registers/LoosePrint.h"
#include "tests/printing/PdfPages.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/registers/LooseTest.h"
#include "foundation/SettingsFile.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Row numbers in these tests count from 0 on the sheet. An entry of the list takes two rows and
// the first stands on row 4, so entry 25 is on 4 + 48 = 52 and fills the page to row 53; entry 26
// is on 54 + 4 = 58.
const int kListPage = 54;     // rows of one page of the overdue list
const int kLetterPage2 = 54;  // two faces of 27 rows
const int kLetterPage4 = 64;  // four faces of 16 rows

// The templates of the repository in the program folder of the run.
struct Templates {
    // Runs again for each test, since gtest builds a new fixture object every time. The old file
    // goes first because QFile::copy refuses to overwrite. A failed copy is recorded without
    // stopping the constructor, so the test body still runs after it.
    Templates() {
        QDir().mkpath(cfGetXlsPath());
        for (const char* n : {kDelayTemplate, kLetterTemplate}) {
            const QString name = QString::fromUtf8(n);
            QFile::remove(cfGetXlsPath() + name);
            if (!QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
                ADD_FAILURE() << "template not copied";
        }
    }
};

// Ties an open report to a scope: the constructor opens it without a parent widget and the
// destructor releases it, also when an ASSERT leaves the test early. References taken from wb()
// must not outlive the object.
struct Report {
    int id = 0;
    Report(const char* file, const char* sheet, bool footer) {
        id = cfOpenLooseReport(nullptr, cfGetXlsPath() + QString::fromUtf8(file), QString::fromUtf8(sheet), footer);
    }
    ~Report() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// A cell position counted from 0; -1 in all three fields means not found and matches no real cell.
struct Where {
    int sheet = -1, row = -1, col = -1;
};

// Every cell holding exactly the text, in sheet and row order.
QVector<Where> findAll(const xls::Workbook& wb, const QString& text) {
    QVector<Where> found;
    for (int s = 0; s < int(wb.sheets.size()); ++s) {
        const xls::Sheet& sh = wb.sheets[size_t(s)];
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int c = 0; c < int(sh.rows[size_t(r)].cells.size()); ++c)
                if (sh.rows[size_t(r)].cells[size_t(c)].value.toString() == text) found.push_back({s, r, c});
    }
    return found;
}

// For texts that must occur exactly once. A wrong count is reported but does not stop the test:
// with no hit the -1 position makes the caller's row check fail too, with several the first in
// sheet and row order is returned.
Where find(const xls::Workbook& wb, const QString& text) {
    const QVector<Where> all = findAll(wb, text);
    EXPECT_EQ(all.size(), 1) << text.toStdString();
    return all.isEmpty() ? Where{} : all.front();
}

// Builds one loan whose texts follow from n and the user, so a test can search for them: n = 12
// gives the number "A00012" and the title "本の題12". Borrower, grade and class are parameters
// because page breaks and letters depend on them; the dates are fixed.
TLooseRow row(int n, const QString& user, const QString& grade = QStringLiteral("１年"),
              const QString& cls = QStringLiteral("１")) {
    TLooseRow r;
    r.order_no = n;
    r.rental_id = n;
    r.accn = QStringLiteral("A%1").arg(n, 5, 10, QLatin1Char('0'));
    r.title1 = QStringLiteral("本の題%1").arg(n);
    r.user_id = user;
    r.user_name = QStringLiteral("名前") + user;
    r.attend_no = QStringLiteral("3");
    r.rental_date = QDate(2026, 11, 1);
    r.term_date = QDate(2026, 11, 15);
    r.grade_id = QStringLiteral("006");
    r.grade_name = grade;
    r.class_id = cls;
    r.class_name = cls;
    r.spclass_id = QStringLiteral("0");
    r.ren_id = QStringLiteral("0");
    return r;
}

// Loans numbered from 1, all of one borrower, so the letter fills see a single run of books that
// has to continue from face to face.
TLooseRows rowsOf(int count, const QString& user = QStringLiteral("U1")) {
    TLooseRows rows;
    for (int i = 1; i <= count; ++i) rows.push_back(row(i, user));
    return rows;
}

// Waits up to two minutes and hands back standard output alone. A program that cannot be started
// gives an empty text, which the callers' counts then show as a failure.
QString loosePrintRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// First and last page are the same number, so the text is that of one page, counted from 1. The
// closing "-" sends it to standard output, where loosePrintRun picks it up.
QString pageText(const QString& pdf, int page) {
    return loosePrintRun(QStringLiteral("pdftotext"),
                         {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Takes the number behind "Pages:" in what pdfinfo prints; "Pages:   2" gives 2. Without such a
// line the result is -1, which equals no page count a test expects.
int pdfPages(const QString& pdf) {
    const QString info = loosePrintRun(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

}  // namespace

// A part that already ends in its word keeps it, so "1年" does not become "1年年"; a bare "１" gets
// the word added. A missing part drops out together with its word, and blanks around a part are
// removed first.
TEST(LoosePrintRules, GradeClassAndNumberText) {
    struct Case {
        const char* name;
        const char *grade, *cls, *no, *text;
    };
    const Case cases[] = {
        {"names with their words", "1年", "2組", "5", "1年2組5番"},
        {"names without words", "１", "２", "12", "１年２組12番"},
        {"no grade", "", "2", "5", "2組5番"},
        {"nothing", "", "", "", ""},
        {"blanks trimmed", " 3年 ", " 1 ", " 7 ", "3年1組7番"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfNenKumiBan(QString::fromUtf8(c.grade), QString::fromUtf8(c.cls), QString::fromUtf8(c.no)),
                  QString::fromUtf8(c.text));
    }
}

// Text and fractions fall back to 10, but 0 is a whole number and comes through unchanged: the
// fallback is for unreadable values, not for small ones.
TEST(LoosePrintRules, SheetMaxPageFallsBackToTenWhenNoWholeNumber) {
    struct Case {
        const char* ini;
        int pages;
    };
    const Case cases[] = {{"", 10},
                          {"[Login]\nSheetMaxPage=5\n", 5},
                          {"[Login]\nSheetMaxPage=abc\n", 10},
                          {"[Login]\nSheetMaxPage=2.5\n", 10},
                          {"[Login]\nSheetMaxPage=0\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(QString::fromUtf8(c.ini));
        EXPECT_EQ(TfReportFrame::cfSheetMaxPage(), c.pages);
    }
    // The settings file outlives this test, and the last case left SheetMaxPage=0 in it; later
    // tests must not pick that up.
    writeIni(QString());
}

// The printing date is fixed so that the heading text can be searched for. opt belongs to the
// single test, but a loop inside a test shares it and has to set again whatever its cases vary.
class DelayListPrint : public ::testing::Test {
protected:
    Templates templ;
    TDelayPrintOpt opt;
    void SetUp() override { opt.today = QDate(2026, 12, 1); }
};

TEST_F(DelayListPrint, TwentyFiveEntriesFillAPageTheTwentySixthOpensTheNext) {
    struct Case {
        int entries;
        int lastRow;  // the last entry's row on the sheet
    };
    for (const Case& c : {Case{25, 4 + 48}, Case{26, kListPage + 4}}) {
        SCOPED_TRACE(c.entries);
        Report rep(kDelayTemplate, "延滞督促一覧", true);
        ASSERT_TRUE(cpFillDelayList(rep.id, rowsOf(c.entries), opt));
        ASSERT_EQ(rep.wb().sheets.size(), 1u);
        const Where last = find(rep.wb(), QStringLiteral("A%1").arg(c.entries, 5, 10, QLatin1Char('0')));
        EXPECT_EQ(last.row, c.lastRow);
        // The heading with the printing date is written once a page, so counting it counts the
        // pages.
        EXPECT_EQ(int(findAll(rep.wb(), QStringLiteral("印刷日 2026/12/01")).size()), c.entries == 25 ? 1 : 2);
        // Both sides are yes or no: 25 entries must stay within the first 54 rows, with no empty
        // second page begun, and 26 must go beyond them.
        EXPECT_EQ(rep.wb().sheets[0].rowCount() <= kListPage, c.entries == 25);
    }
}

// Ten pages of 25 entries hold 250. Entry 250 is the last of the tenth page, on row 9 * 54 + 52 =
// 538, and entry 251 starts again on row 4 of a second sheet, whose name gets " (2)".
TEST_F(DelayListPrint, TheEleventhPageStartsSheetTwo) {
    opt.perSheet = 10;
    Report rep(kDelayTemplate, "延滞督促一覧", true);
    ASSERT_TRUE(cpFillDelayList(rep.id, rowsOf(251), opt));
    ASSERT_EQ(rep.wb().sheets.size(), 2u);
    EXPECT_EQ(rep.wb().sheets[1].name, QStringLiteral("延滞督促一覧 (2)"));
    const Where w250 = find(rep.wb(), QStringLiteral("A00250")), w251 = find(rep.wb(), QStringLiteral("A00251"));
    EXPECT_EQ(w250.sheet, 0);
    EXPECT_EQ(w250.row, 9 * kListPage + 4 + 48);
    EXPECT_EQ(w251.sheet, 1);
    EXPECT_EQ(w251.row, 4);
}

// Three loans in class １ and a fourth in class ２. With class breaks the fourth opens page two, on
// row 54 + 4 = 58; without them it follows directly, on row 4 + 3 * 2 = 10. The borrowers differ
// throughout, so a change of borrower alone must not break the page.
TEST_F(DelayListPrint, EntryCellsAndClassBreaks) {
    TLooseRows rows;
    for (int i = 1; i <= 3; ++i) rows.push_back(row(i, QStringLiteral("U%1").arg(i)));
    rows.push_back(row(4, QStringLiteral("U4"), QStringLiteral("１年"), QStringLiteral("２")));
    rows[0].naiyo = QStringLiteral("各巻の題");
    rows[0].ren_id = QStringLiteral("1");
    // The second entry has no attendance number, to show further down that 番 is then left out as
    // well.
    rows[1].attend_no.clear();
    struct Case {
        const char* name;
        bool classNewPage;
        int fourthRow;
    };
    for (const Case& c : {Case{"class breaks on", true, kListPage + 4}, Case{"class breaks off", false, 4 + 6}}) {
        SCOPED_TRACE(c.name);
        opt.classNewPage = c.classNewPage;
        Report rep(kDelayTemplate, "延滞督促一覧", true);
        ASSERT_TRUE(cpFillDelayList(rep.id, rows, opt));
        EXPECT_EQ(find(rep.wb(), QStringLiteral("A00004")).row, c.fourthRow);
        const Where first = find(rep.wb(), QStringLiteral("A00001"));
        const xls::Sheet& s = rep.wb().sheets[0];
        // A cell that does not exist reads as an empty text, so a missing value fails its
        // comparison instead of dereferencing null.
        auto text = [&](int r, int col) {
            const xls::Cell* cell = s.cellAt(r, col);
            return cell ? cell->value.toString() : QString();
        };
        EXPECT_EQ(text(first.row, 1), QStringLiteral("本の題1"));
        EXPECT_EQ(text(first.row + 1, 1), QStringLiteral("各巻の題"));
        EXPECT_EQ(text(first.row, 2), QStringLiteral("U1"));
        EXPECT_EQ(text(first.row, 3), QStringLiteral("１年１組3番"));
        EXPECT_EQ(text(first.row, 4), QStringLiteral("名前U1"));
        EXPECT_EQ(text(first.row, 5), QStringLiteral("2026/11/01"));
        EXPECT_EQ(text(first.row, 6), QStringLiteral("2026/11/15"));
        // ren_id "1", set above on the first entry, prints as 禁帯; the second entry keeps the "0"
        // from row() and prints as 通常. It is two rows down because an entry takes two rows.
        EXPECT_EQ(text(first.row, 7), QStringLiteral("禁帯"));
        EXPECT_EQ(text(first.row + 2, 7), QStringLiteral("通常"));
        EXPECT_EQ(text(first.row + 2, 3), QStringLiteral("１年１組"));
    }
}

// Grade and class are the same for all four loans, so the page break before the fourth comes from
// the change of special class. Each page carries its own class name on row 1 and repeats the note
// on temporary loans.
TEST_F(DelayListPrint, SpecialClassPagesAreHeadedWithTheirName) {
    TLooseRows rows = rowsOf(3);
    for (TLooseRow& r : rows) r.spclass_id = QStringLiteral("001"), r.spclass_name = QStringLiteral("ひまわり学級");
    rows.push_back(row(4, QStringLiteral("U4")));
    rows.back().spclass_id = QStringLiteral("002");
    rows.back().spclass_name = QStringLiteral("すみれ学級");
    opt.spClassGroup = true;
    opt.showIchiji = true;
    opt.ichijiRental = 1;
    Report rep(kDelayTemplate, "延滞督促一覧", true);
    ASSERT_TRUE(cpFillDelayList(rep.id, rows, opt));
    EXPECT_EQ(find(rep.wb(), QStringLiteral("学級名 ひまわり学級")).row, 1);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("学級名 すみれ学級")).row, kListPage + 1);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00004")).row, kListPage + 4);
    EXPECT_EQ(findAll(rep.wb(), QStringLiteral("[一時貸出もカウントする]")).size(), 2);
}

TEST_F(DelayListPrint, CancelStopsAfterTheRow) {
    Report rep(kDelayTemplate, "延滞督促一覧", true);
    int seen = 0;
    // The callback gets the running row number and answers whether to go on. After the false at
    // row 5 the fill must return false and not call again; another call would move seen past 5.
    EXPECT_FALSE(cpFillDelayList(rep.id, rowsOf(30), opt, [&](int n, int) {
        seen = n;
        return n < 5;
    }));
    EXPECT_EQ(seen, 5);
}

// Checks the page division in the written PDF and not just in the sheet model: 26 loans must come
// out as 25 numbers on page one and one on page two.
TEST_F(DelayListPrint, PdfPagesHoldTwentyFiveEntries) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    Report rep(kDelayTemplate, "延滞督促一覧", true);
    ASSERT_TRUE(cpFillDelayList(rep.id, rowsOf(26), opt));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    EXPECT_EQ(pdfPages(pdf), 2);
    const QString one = pageText(pdf, 1), two = pageText(pdf, 2);
    EXPECT_EQ(one.count(QRegularExpression(QStringLiteral("A000\\d\\d"))), 25);
    EXPECT_EQ(two.count(QRegularExpression(QStringLiteral("A000\\d\\d"))), 1);
    for (const char* s : {"延滞督促一覧", "印刷日 2026/12/01", "本の題1", "名前U1", "１年１組3番", "2026/11/15", "通常",
                          "1 / 2 ページ"})
        EXPECT_TRUE(one.contains(QString::fromUtf8(s))) << s;
    EXPECT_TRUE(two.contains(QStringLiteral("A00026")));
    EXPECT_FALSE(one.contains(QStringLiteral("**")));
}

// The upper and lower comments have different texts, so that counting the upper one gives the
// number of faces filled.
class LetterPrint : public ::testing::Test {
protected:
    Templates templ;
    TLetterOpt opt;
    void SetUp() override {
        opt.today = QDate(2026, 12, 1);
        opt.commentUp = QStringLiteral("上段のコメント");
        opt.commentDown = QStringLiteral("下段のコメント");
    }
};

// A face takes 11 books, one row each, from row 6 to row 16. The twelfth goes to the same place on
// the lower face, row 27 + 6 = 33, under a repeated heading, and the sheet must not grow beyond
// one page.
TEST_F(LetterPrint, TwoFacesTwelveBooksContinueOnTheLowerFace) {
    Report rep(kLetterTemplate, "督促状2面", false);
    ASSERT_TRUE(cpFillLetters2(rep.id, rowsOf(12), opt));
    ASSERT_EQ(rep.wb().sheets.size(), 1u);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00001")).row, 6);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00011")).row, 16);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00012")).row, 27 + 6);
    // The heading again above the 12th book; one page only.
    const QVector<Where> users = findAll(rep.wb(), QStringLiteral("U1"));
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[1].row - users[0].row, 27);
    EXPECT_EQ(findAll(rep.wb(), QStringLiteral("上段のコメント")).size(), 2);
    EXPECT_LE(rep.wb().sheets[0].rowCount(), kLetterPage2);
}

TEST_F(LetterPrint, FourFacesFourBooksContinueOnTheNextFace) {
    Report rep(kLetterTemplate, "督促状4面", false);
    ASSERT_TRUE(cpFillLetters4(rep.id, rowsOf(4), opt));
    // Face f begins 16 rows below face f-1; books at 2 rows a slot, the later ones of a face
    // with number and title one row lower.
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00001")).row, 5);
    // The second slot begins at 5 + 2 = 7 and its text is one row lower, on 8; the third begins at
    // 9 and is written on 10. A face is full after three books, so the fourth goes to row 16 + 5 =
    // 21.
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00002")).row, 5 + 3);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00003")).row, 5 + 5);
    EXPECT_EQ(find(rep.wb(), QStringLiteral("A00004")).row, 16 + 5);
    const Where second = find(rep.wb(), QStringLiteral("本の題2"));
    EXPECT_EQ(second.row, 5 + 3);
    EXPECT_EQ(findAll(rep.wb(), QStringLiteral("2026/11/15")).size(), 4);
    // Four books of one borrower need two faces, and the heading with the borrower's number is
    // repeated on the second, 16 rows down.
    const QVector<Where> users = findAll(rep.wb(), QStringLiteral("U1"));
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[1].row - users[0].row, 16);
}

TEST_F(LetterPrint, FacesPerPageAndDuplicates) {
    // Borrowers one after another; "U2" returns later, not adjacent to its first run.
    TLooseRows rows;
    // A letter covers a run of neighbouring rows with the same borrower. U2 comes in two separate
    // runs and gets two letters, so there are five; joining the runs would give four.
    const char* users[] = {"U1", "U2", "U3", "U2", "U4"};
    for (int i = 0; i < 5; ++i) rows.push_back(row(i + 1, QString::fromLatin1(users[i])));
    struct Case {
        const char* name;
        bool four, duplicate;
        int letters;  // heading rows written (copies included)
        int lastRow;  // the fifth book's row
    };
    // The fifth letter follows four others. Two a page that is page three, row 2 * 54 + 6 = 114;
    // with duplicates eight faces come before it, hence page five, row 4 * 54 + 6 = 222. Four a
    // page, the same counts give 64 + 5 = 69 and 2 * 64 + 5 = 133.
    const Case cases[] = {
        {"two a page", false, false, 5, 2 * kLetterPage2 + 6},
        {"two a page, duplicates", false, true, 10, 4 * kLetterPage2 + 6},
        {"four a page", true, false, 5, kLetterPage4 + 5},
        {"four a page, duplicates", true, true, 10, 2 * kLetterPage4 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opt.duplicate = c.duplicate;
        Report rep(kLetterTemplate, c.four ? "督促状4面" : "督促状2面", false);
        ASSERT_TRUE(c.four ? cpFillLetters4(rep.id, rows, opt) : cpFillLetters2(rep.id, rows, opt));
        EXPECT_EQ(findAll(rep.wb(), QStringLiteral("印刷日 2026/12/01")).size(), c.letters);
        EXPECT_EQ(findAll(rep.wb(), QStringLiteral("U2")).size(), c.duplicate ? 4 : 2);
        const QVector<Where> last = findAll(rep.wb(), QStringLiteral("A00005"));
        ASSERT_EQ(last.size(), c.duplicate ? 2 : 1);
        EXPECT_EQ(last[0].row, c.lastRow);
        // A duplicate comes straight after its letter, on the next face, and not after the whole
        // run of letters.
        if (c.duplicate) EXPECT_EQ(last[1].row - last[0].row, c.four ? 16 : 27);
    }
}

TEST_F(LetterPrint, TitlesCutByBytesAndCommentsByCharacters) {
    TLooseRows rows = rowsOf(1);
    // A kanji counts two bytes here, so the 19 characters expected with two faces are 38 bytes and
    // the 18 with four faces are 36. The search compares whole cells, so a title cut one character
    // longer or shorter would not be found.
    rows[0].title1 = QString(30, QChar(u'長'));  // 60 bytes in the system code page
    opt.commentUp = QString(100, QChar(u'上'));
    {
        Report rep(kLetterTemplate, "督促状2面", false);
        ASSERT_TRUE(cpFillLetters2(rep.id, rows, opt));
        EXPECT_EQ(findAll(rep.wb(), QString(19, QChar(u'長'))).size(), 1);
        EXPECT_EQ(findAll(rep.wb(), QString(100, QChar(u'上'))).size(), 1);
    }
    {
        Report rep(kLetterTemplate, "督促状4面", false);
        ASSERT_TRUE(cpFillLetters4(rep.id, rows, opt));
        EXPECT_EQ(findAll(rep.wb(), QString(18, QChar(u'長'))).size(), 1);
        // The smaller face cuts the comment to 87 characters, while the larger one above takes all
        // 100.
        EXPECT_EQ(findAll(rep.wb(), QString(87, QChar(u'上'))).size(), 1);
    }
}

// A class of 30 with 45 overdue loans from the database: one letter a pupil, two a page.
TEST_F(LetterPrint, ClassOfThirtyWithFortyFiveLoansPageByPage) {
    const QString ws = QStringLiteral("OVERDUE-LETTERS");
    TestRows rows;
    // Registered before the work rows are made, so they are removed even when an ASSERT ends the
    // test early.
    removeLooseRowsAtEnd(rows, ws);
    QStringList names;
    for (int p = 1; p <= 30; ++p) {
        // A new object for each loan: addOverdue stores the borrower and book numbers in it, and
        // reusing it would attach the next loan to the same borrower and book.
        OverdueLoan first;
        first.user.grade = QStringLiteral("011");
        first.user.classId = QStringLiteral("2");
        first.user.attendNo = p;
        first.user.name = QStringLiteral("児童%1").arg(p, 2, 10, QLatin1Char('0'));
        names << first.user.name;
        addOverdue(rows, first);
        if (p % 2 == 0) {
            OverdueLoan second;
            // With the user number already set, addOverdue creates no new user, and the loan
            // becomes the pupil's second. The 15 even pupils get one, which makes 30 + 15 = 45
            // loans.
            second.userId = first.userId;
            second.title = QStringLiteral("二冊目の本");
            addOverdue(rows, second);
        }
    }
    TLooseCond c = cutoffCond();
    c.gradeId = QStringLiteral("011");
    c.classId = QStringLiteral("2");
    // The page checks below take names[] in attendance order, so the list has to be sorted by
    // grade, class and number.
    c.nenKumiSort = true;
    ASSERT_EQ(cpFillLooseList(c, ws), 45);
    const TLooseRows list = cfReadLooseList(ws, cfLooseListSort(c));
    struct Case {
        const char* name;
        bool four;
        int pages, perPage;
    };
    // Thirty letters make 15 pages of two, or 8 pages of four with the last one half full.
    for (const Case& lay : {Case{"two a page", false, 15, 2}, Case{"four a page", true, 8, 4}}) {
        SCOPED_TRACE(lay.name);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letters.pdf"));
        Report rep(kLetterTemplate, lay.four ? "督促状4面" : "督促状2面", false);
        ASSERT_TRUE(lay.four ? cpFillLetters4(rep.id, list, opt) : cpFillLetters2(rep.id, list, opt));
        ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
        ASSERT_EQ(pdfPages(pdf), lay.pages);
        for (int page = 1; page <= lay.pages; ++page) {
            SCOPED_TRACE(page);
            const QString t = pageText(pdf, page);
            // Index of the page's first pupil and the number of pupils on it. On page 8 of the
            // four-face layout first is 28 and here is min(4, 2) = 2.
            const int first = (page - 1) * lay.perPage, here = std::min(lay.perPage, 30 - first);
            for (int k = first; k < first + here; ++k) EXPECT_TRUE(t.contains(names[k])) << k;
            EXPECT_EQ(t.count(QStringLiteral("児童")), here);
            EXPECT_TRUE(t.contains(QStringLiteral("６年２組%1番").arg(first + 1)));
            // A page begins with an odd attendance number and holds an even number of pupils, so
            // exactly half of them have a second book.
            EXPECT_EQ(t.count(QStringLiteral("二冊目の本")), here / 2);  // the even pupils' second books
            EXPECT_EQ(t.count(QStringLiteral("上段のコメント")), here);
            EXPECT_EQ(t.count(QStringLiteral("印刷日 2026/12/01")), here);
            EXPECT_FALSE(t.contains(QStringLiteral("**")));
        }
    }
}

namespace {

// The letters printed as the preview prints them (its page layout, every page) on the test
// queue; "" without a queue or when no PDF came.
QString printLetters(int id, PrintQueue& queue) {
    const xls::Workbook& wb = *XlsReportWorkbook(id);
    QPrinter* printer = queue.nextJob();
    if (!printer) return QString();
    printer->setFullPage(true);
    printer->setPageLayout(xls::pageLayout(wb.sheets.front().page));
    if (!xls::renderPages(*printer, wb)) return QString();
    return queue.waitForPdf();
}

// Where pdftotext puts each word on a page: its box in points.
struct PdfWord {
    QString text;
    QRectF box;
};
// The words keep the order in which pdftotext lists them; the slip test relies on it to find the
// date right behind "印刷日". Vertical positions run downwards from the top of the page, as in a
// picture.
QList<PdfWord> pageWords(const QString& pdf, int page) {
    const QString html = loosePrintRun(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                        QString::number(page), QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<PdfWord> out;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const auto w = m.next();
        out << PdfWord{w.captured(5), QRectF(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                                             QPointF(w.captured(3).toDouble(), w.captured(4).toDouble()))};
    }
    return out;
}

// The grey heads of the book tables on a page picture: bands of rows mostly in the heads' grey.
int greyHeads(const QImage& page) {
    int heads = 0;
    bool inHead = false;
    for (int y = 0; y < page.height(); ++y) {
        int grey = 0;
        for (int x = 0; x < page.width(); ++x) {
            const int g = qGray(page.pixel(x, y));
            // The range leaves out white paper and dark text. A row belongs to a head when over a
            // third of its pixels are in the range: 267 or more on a page 800 pixels wide.
            if (g >= 200 && g <= 240) ++grey;
        }
        const bool head = grey > page.width() / 3;
        // Counted on entering a band, so a head many rows high counts once; two heads need at
        // least one other row between them.
        if (head && !inHead) ++heads;
        inHead = head;
    }
    return heads;
}

// Where the ink of a box (in points) begins on a page picture made at dpi, in points from the
// page's left edge: the leftmost column with a dark pixel in the box's rows, looked for from
// a glyph's width left of the box; -1 when the box holds no ink.
double inkLeft(const QImage& page, int dpi, const QRectF& box, double glyph) {
    // Pixels per point: at 100 dpi a box edge at 72 pt is pixel column 100, and one pixel is 0.72
    // pt. The row and column limits are kept inside the picture because pixel() needs valid
    // coordinates.
    const double k = dpi / 72.0;
    const int y0 = std::max(0, int(box.top() * k)), y1 = std::min(page.height() - 1, int(box.bottom() * k));
    const int x0 = std::max(0, int((box.left() - glyph) * k)), x1 = std::min(page.width() - 1, int(box.right() * k));
    // Columns are the outer loop, so the first dark pixel met is in the leftmost inked column,
    // whatever its row.
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            if (qGray(page.pixel(x, y)) < 128) return x / k;
    return -1;
}

}  // namespace

// Letters printed for a class: every slip of a sheet names a pupil (a sheet with fewer pupils
// than slips carries only theirs), and the printing date shows whole on every slip. The texts
// are read from the written PDF; the printed sheets (the test queue, where there is one) are
// read as pictures at the same places.
TEST_F(LetterPrint, PrintedSlipsEachNameAPupilAndShowTheWholeDate) {
    struct Case {
        const char* name;
        bool four, duplicate;
        int pupils;
        // Each pupil has one book and so one slip, or two with duplicates: three pupils twice make
        // six slips, four on the first sheet and two on the second.
        std::vector<int> slips;  // slips on each page
    } cases[] = {
        {"two a sheet, one pupil", false, false, 1, {1}},
        {"two a sheet, three pupils", false, false, 3, {2, 1}},
        {"two a sheet, one pupil twice", false, true, 1, {2}},
        {"four a sheet, one pupil", true, false, 1, {1}},
        {"four a sheet, six pupils", true, false, 6, {4, 2}},
        {"four a sheet, three pupils twice", true, true, 3, {4, 2}},
    };
    PrintQueue queue(QStringLiteral("letters"));
    QTemporaryDir dir;
    const int dpi = 100;
    // Indexed by c.four, 0 for two a sheet and 1 for four; -1 means no slip measured yet. It lives
    // outside the loop so that the cases of one layout are compared with each other.
    double firstSlipTop[2] = {-1, -1};  // two and four a sheet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opt.duplicate = c.duplicate;
        TLooseRows rows;
        for (int i = 1; i <= c.pupils; ++i) rows.push_back(row(i, QStringLiteral("U%1").arg(i)));
        Report rep(kLetterTemplate, c.four ? "督促状4面" : "督促状2面", false);
        ASSERT_TRUE(c.four ? cpFillLetters4(rep.id, rows, opt) : cpFillLetters2(rep.id, rows, opt));
        const QString written = dir.filePath(QStringLiteral("slips.pdf"));
        ASSERT_TRUE(XlsReportOutFile(rep.id, written));
        // Without a test queue the pictures are made from the written PDF, so the picture checks
        // run in either case.
        QString printed = written;
        if (queue.printer()) {
            printed = printLetters(rep.id, queue);
            ASSERT_FALSE(printed.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();
        }
        ASSERT_EQ(pdfPages(written), int(c.slips.size()));
        ASSERT_EQ(pdfPages(printed), int(c.slips.size()));
        for (int page = 1; page <= int(c.slips.size()); ++page) {
            SCOPED_TRACE(page);
            const QString t = pageText(written, page);
            const int slips = c.slips[size_t(page - 1)];
            // a slip's fixed texts and its pupil come together, never one without the other
            EXPECT_EQ(t.count(QStringLiteral("さん")), slips);
            EXPECT_EQ(t.count(QStringLiteral("予約人数")), slips);
            EXPECT_EQ(t.count(QStringLiteral("名前U")), slips);
            EXPECT_EQ(t.count(QStringLiteral("上段のコメント")), slips);
            const QImage img = pdfPageGrey(printed, page, dpi);
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(greyHeads(img), slips) << "book tables on the printed sheet";

            // "印刷日" and the date on each slip, its first character inked from its left edge on
            // the sheet; the slips in their places, where the paper is cut
            const QList<PdfWord> words = pageWords(written, page);
            int dates = 0;
            // Stops one word early because the body reads the word after "印刷日". If that were the
            // last word of a page it would go uncounted, and the comparison of dates with slips
            // would fail.
            for (int i = 0; i + 1 < words.size(); ++i) {
                if (words[i].text != QStringLiteral("印刷日")) continue;
                // The counter goes up for every slip, but the position is compared for the first
                // one on the page alone. The first page of a layout sets the mark, and later pages
                // must match it within one point.
                if (dates++ == 0) {
                    // the same place on every sheet of the layout, however many slips it holds
                    const double top = words[i].box.top();
                    if (firstSlipTop[c.four] < 0) firstSlipTop[c.four] = top;
                    EXPECT_NEAR(top, firstSlipTop[c.four], 1.0) << "the first slip moved on the sheet";
                }
                EXPECT_EQ(words[i + 1].text, QStringLiteral("2026/12/01"));
                const QRectF& b = words[i].box;
                // "印刷日" has three characters, so a third of the box is one character. With a box
                // 27 pt wide that is 9 pt, and the ink must begin less than 2.25 pt from the left
                // edge. The box comes from the written PDF and the ink from the printed one, so
                // both must place the text alike.
                const double glyph = b.width() / 3, left = inkLeft(img, dpi, b, glyph);
                ASSERT_GE(left, 0) << "印刷日 is not printed";
                EXPECT_LT(left - b.left(), glyph * 0.25)
                    << "the first character of 印刷日 is cut: ink begins " << left - b.left() << " pt into it";
            }
            EXPECT_EQ(dates, slips);
        }
    }
}
