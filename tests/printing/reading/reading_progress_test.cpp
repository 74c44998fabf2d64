// The reading-progress sheet: its rules (period, wording), the counts per class row from the
// real database, the pages and sheets it fills, its PDF, and the templates of the second tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"

#include "foundation/Func2.h"
#include "foundation/Session.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/reading/PrReading.h"
#include "printing/reading/Reading.h"
#include "printing/reading/ReadingRecordNdcName.h"
#include "printing/reading/ReadingRecordProgress.h"
#include "shell/Navigation.h"
#include "tests/printing/PdfPages.h"
#include "tests/printing/reading/ReadingRecordTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Tests the reading-progress sheet from its wording rules up to the finished PDF, then the stored
// templates, the class-name dialog and two cases of simultaneous work. The sheet tests go through
// one path: pupils and options are handed to the fill function, which writes into an open report,
// and the cells are then read back from its workbook. Counts come either from loans put into the
// database or from a function passed in by the test. The simultaneous cases use one connection per
// thread and repeat their race twenty times.
const QString kTemplate = QStringLiteral("読書のあゆみ.xls");

// Holds one open report for the length of a test. The template is copied into place before the
// report is started on it, and the destructor releases the report even when an ASSERT leaves the
// test early.
struct AyumiReport {
    int id = 0;
    AyumiReport() {
        QDir().mkpath(cfGetXlsPath());
        // QFile::copy does not overwrite, so a template left by an earlier run has to go first.
        QFile::remove(cfGetXlsPath() + kTemplate);
        QFile::copy(sourceDir() + QStringLiteral("templates/") + kTemplate, cfGetXlsPath() + kTemplate);
        XlsReportCreate(nullptr, id);
        XlsReportPutFileName(id, cfGetXlsPath() + kTemplate);
        XlsReportStartFile(id);
    }
    ~AyumiReport() { XlsReportRelease(id); }
    const xls::Workbook& wb() const { return *XlsReportWorkbook(id); }
};

// Only grade and name vary between callers; class 2 and number 1 are what the expected user lines
// show.
TReadingUserRow pupil(const QString& grade, const QString& name = QStringLiteral("青木　そら")) {
    TReadingUserRow u;
    u.user_id = QStringLiteral("U1");
    u.grade_name = grade;
    u.class_name = QStringLiteral("2");
    u.attend_no = QStringLiteral("1");
    u.user_name = name;
    u.user_name_yomi = QStringLiteral("あおき　そら");
    return u;
}

// Fills three comment lines whatever the kind, so that a test can see a line beyond the kind being
// left out.
TAyumiPrintOpt options(bool higher, int comments) {
    TAyumiPrintOpt o;
    o.higher = higher;
    o.title = QStringLiteral("どくしょのあゆみ");
    o.commentKind = comments;
    o.comment[0] = QStringLiteral("よくよみました");
    o.comment[1] = QStringLiteral("にぎょうめ");
    o.comment[2] = QStringLiteral("さんぎょうめ");
    o.classNames = cfAyumiDefaultClassNames();
    return o;
}

}  // namespace

TEST(ReadingProgressRules, PeriodAndWording) {
    // The end must lie before the start plus twelve months: from 2024/04/01, 2025/03/31 passes and
    // 2025/04/01 is one day too many.
    struct Period {
        const char* name;
        QDate from, to;
        bool ok;
    } periods[] = {
        {"a school year to 2025/03/31", QDate(2024, 4, 1), QDate(2025, 3, 31), true},
        {"twelve months to 2025/04/01", QDate(2024, 4, 1), QDate(2025, 4, 1), false},
        {"a single day", QDate(2024, 4, 1), QDate(2024, 4, 1), true},
    };
    for (const Period& p : periods) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(cfAyumiPeriodOk(p.from, p.to), p.ok);
    }
    // The end repeats its year only when it differs from the start's: 2024/07/20 prints as month
    // and day, 2025/03/31 with the year. The flag switches the units to kana.
    struct Line {
        const char* name;
        QString from, to;
        bool lower;
        QString line;
    } lines[] = {
        {"higher, one year", "2024/04/01", "2024/07/20", false, QStringLiteral("期間：2024年 4月 1日　～　 7月 20日")},
        {"higher, two years", "2024/04/01", "2025/03/31", false,
         QStringLiteral("期間：2024年 4月 1日　～　2025年 3月 31日")},
        {"lower, one year", "2024/04/01", "2024/07/20", true,
         QStringLiteral("きかん：2024ねん 4がつ 1にち　～　 7がつ 20にち")},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(cfAyumiPeriodLine(l.from, l.to, l.lower), l.line);
    }
    // Only the number of the grade is kept: 小学校3年 gives 3ねん here, and 小学6年 gives 6年 below.
    EXPECT_EQ(cfAyumiUserLine(pupil(QStringLiteral("小学校3年")), true),
              QStringLiteral("3ねん 2くみ 1ばん　青木　そら（あおき　そら）"));
    EXPECT_EQ(cfAyumiUserLine(pupil(QStringLiteral("小学6年")), false),
              QStringLiteral("6年 2組 1番　青木　そら（あおき　そら）"));
    // With every field empty, the units vanish too; just the wide space and the empty brackets
    // stay.
    TReadingUserRow noName = pupil(QString(), QString());
    noName.user_name_yomi.clear();
    noName.class_name.clear();
    noName.attend_no.clear();
    EXPECT_EQ(cfAyumiUserLine(noName, false), QStringLiteral("　（）")) << "without the right the line keeps no name";
    // The higher-grade mark is an h at the end of the name, before the extension, in either case
    // and with or without an underscore.
    EXPECT_TRUE(cfAyumiHigher(QStringLiteral("syo_ayumi_sora_h.gif")));
    EXPECT_TRUE(cfAyumiHigher(QStringLiteral("syo_ayumi_soraH.GIF")));
    EXPECT_FALSE(cfAyumiHigher(QStringLiteral("syo_ayumi_hana.gif")));
    // A frame name that climbs out of its folder is refused.
    EXPECT_FALSE(cfAyumiFrameNameOk(QStringLiteral("../Image001/syo_ayumi_x.gif")));
    // Kind 0 still needs a sheet and takes the one-line one.
    EXPECT_EQ(cfAyumiSheet(false, 0), QStringLiteral("低学年用1行"));
    EXPECT_EQ(cfAyumiSheet(true, 3), QStringLiteral("高学年用3行"));
}

TEST(ReadingProgressCounts, ClassRowsOfThisPeriodAndTheYearBefore) {
    TestRows rows;
    const QString id = addReader(rows, 0);
    // class mark, days after the start of this year's period (negative: a year earlier)
    struct Loan {
        const char* mark;
        bool lastYear;
        QVariant flg;
    } loans[] = {
        {"913", false, 1}, {"913", false, 1}, {"E", false, 1},  {"e", false, 1},
        {"", false, 1},    {"480", true, 1},  {"913", true, 1}, {"913", false, 2},
    };
    for (const Loan& l : loans) {
        // Each loan gets a copy of its own, because the class mark is set on the copy and must
        // differ from loan to loan.
        CopyRow c;
        LoanRow r{rows.addCopy(c), id, false, l.flg,
                  l.lastYear ? kPeriodFrom.addMonths(-12).addDays(5) : kPeriodFrom.addDays(5)};
        exec(QStringLiteral("update book_local set class_mark = '%1' where lib_id = '001' and accn = '%2'")
                 .arg(QLatin1String(l.mark), r.accn));
        rows.addLoan(r);
    }
    // Lent on the last day of the period, which still counts, and without a copy record to give a
    // class mark.
    LoanRow gone{QStringLiteral("NOCOPY03"), id, false, 1, kPeriodTo};
    rows.addLoan(gone);
    const TAyumiCounts n = cfAyumiCounts(periodCond(), id);
    // The first digit of the mark picks the row: the two ordinary 913 loans land in row 9, and 480
    // lands in row 4 of the year before. Row 10 takes a capital E and row 11 whatever fits nowhere
    // else.
    EXPECT_EQ(n.cur[9], 2);
    EXPECT_EQ(n.cur[10], 1) << "E";
    EXPECT_EQ(n.cur[11], 3) << "lower-case e, an empty mark and a copy without its row";
    // 2 + 1 + 3 = 6; the third 913 loan of this year carries flag 2 and is missing from row 9 as
    // well.
    EXPECT_EQ(n.total(), 6) << "the temporary loan is left out";
    EXPECT_EQ(n.prev[4], 1);
    EXPECT_EQ(n.prev[9], 1);
    EXPECT_EQ(n.prevTotal(), 2);
}

TEST(ReadingProgressSheets, APagePerPupilInSheetsOfSheetMaxPage) {
    TReadingUserRows users;
    // Twenty-five pupils at ten to a sheet give 10, 10 and 5 pages, so the last sheet is only
    // partly filled.
    for (int i = 0; i < 25; ++i) {
        TReadingUserRow u = pupil(QStringLiteral("５年"), QStringLiteral("児童%1").arg(i + 1));
        u.user_id = QString::number(i);
        users << u;
    }
    AyumiReport rep;
    TAyumiPrintOpt opt = options(true, 2);
    opt.perSheet = 10;
    // Stands in for the database count, so this test needs no loans; the user id doubles as the
    // pupil's index.
    auto counts = [](const QString& id) {
        TAyumiCounts c;
        c.cur[9] = id.toInt();  // the i-th pupil read i novels this year, two last year
        c.prev[9] = 2;
        return c;
    };
    ASSERT_TRUE(cpFillAyumi(rep.id, users, periodCond(), opt, {}, counts));
    const xls::Workbook& wb = rep.wb();
    ASSERT_EQ(wb.sheets.size(), 3u);
    const int perSheet[] = {10, 10, 5};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const QStringList texts = textsOf(wb.sheets[size_t(s)]);
        // Pages are counted by the cells that hold a pupil's name, one for each page.
        int pages = 0;
        for (const QString& t : texts)
            if (t.contains(QStringLiteral("児童"))) ++pages;
        EXPECT_EQ(pages, perSheet[s]);
        EXPECT_TRUE(wb.sheets[size_t(s)].name.startsWith(QStringLiteral("高学年用2行")));
        EXPECT_TRUE(texts.contains(QStringLiteral("よくよみました")));
        EXPECT_TRUE(texts.contains(QStringLiteral("にぎょうめ")));
        EXPECT_FALSE(texts.contains(QStringLiteral("さんぎょうめ"))) << "only the lines of the kind";
    }
    // The first pupil: no loans this year, two last year; percentages of the totals, truncated.
    const QStringList first = textsOf(wb.sheets[0]);
    // 0 this year less 2 last year gives -2, and the two novels are all of last year's loans,
    // hence 100％.
    EXPECT_TRUE(first.contains(QStringLiteral("-2")));
    EXPECT_TRUE(first.contains(QStringLiteral("100％")));
    EXPECT_TRUE(first.contains(QStringLiteral("文学")));
}

TEST(ReadingProgressSheets, APupilWithoutLoansPrintsZerosAndThePdfReadsRight) {
    TestRows rows;
    removeReadingRowsAtEnd(rows, cfGetClientKey());
    UserRow u;
    u.name = QStringLiteral("あゆみ　花子");
    u.grade = QStringLiteral("008");
    const QString id = addReader(rows, 0, u);
    TReadingCond cond = periodCond();
    // Both ends on the same id select this one pupil.
    cond.userIdFrom = cond.userIdTo = id;
    // The extraction stores its rows under the client key and the next call reads them back by
    // that key, so the order matters.
    cpFillReadingUser(cond, cfGetClientKey());
    const TReadingUserRows users = cfReadReadingUsers(cond, cfGetClientKey());
    ASSERT_EQ(users.size(), 1);
    AyumiReport rep;
    TAyumiPrintOpt opt = options(false, 1);
    ASSERT_TRUE(cpFillAyumi(rep.id, users, cond, opt));
    const QStringList texts = textsOf(rep.wb().sheets.front());
    // (12 + 1) rows times 3 zeros is 39.
    EXPECT_EQ(texts.count(QStringLiteral("0")), 39) << "twelve rows and the total, three zeros each";
    EXPECT_FALSE(texts.contains(QStringLiteral("0％"))) << "lower grades show no shares";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("ayumi.pdf"));
    ASSERT_TRUE(XlsReportOutFile(rep.id, pdf));
    // The PDF's text is read with the external pdftotext, which has to be installed on the
    // machine; the dash sends its text to standard output.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("どくしょのあゆみ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("３ねん")));
    EXPECT_TRUE(text.contains(QStringLiteral("きかん：2019ねん 4がつ 1にち")));
    EXPECT_TRUE(text.contains(QStringLiteral("よくよみました")));
    // Two asterisks mark a place in the template that still waits for its value.
    EXPECT_FALSE(text.contains(QStringLiteral("**")));
    // Reached only when a check above did not hold: the page is saved as a picture, and the added
    // message tells where to look.
    if (HasFailure()) {
        const QImage page = pdfPageGrey(pdf, 1, 60);
        page.save(QStringLiteral("reading-progress-page1.png"));
        ADD_FAILURE() << "the page is in reading-progress-page1.png";
    }
}

TEST(ReadingProgressTemplates, SavedUnderTheirNameLoadedAndDeleted) {
    TestRows rows;
    // Registered before the first save, so an ASSERT that ends the test early cannot skip it.
    rows.onCleanup([] { exec(QStringLiteral("delete from readers_inter where template_name like 'テスト%'")); });
    TReadersInterRec r;
    r.strTemplateName = QStringLiteral("テスト１学期");
    r.strWakuData = QStringLiteral("syo_ayumi_hana.gif");
    r.strTitle = QStringLiteral("どくしょのきろく");
    r.intCommentKind = 1;
    r.strComment1 = QStringLiteral("いちぎょう");
    r.strComment2 = QStringLiteral("のこる");
    r.strClass = cfAyumiDefaultClassNames();
    cpSaveReadersInter(r);
    // The second save uses the same name and must replace the title instead of adding a row; the
    // count further down checks that.
    r.strTitle = QStringLiteral("かわった");
    cpSaveReadersInter(r);
    auto find = [](const QString& name) -> const TReadersInterRec* {
        // The list is static because the function returns a pointer into it. The next call
        // replaces the list, so an earlier result must not be used after that.
        static QVector<TReadersInterRec> all;
        all = cfGetReadersInter();
        for (const TReadersInterRec& x : all)
            if (x.strTemplateName == name) return &x;
        return nullptr;
    };
    const TReadersInterRec* got = find(r.strTemplateName);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->strTitle, QStringLiteral("かわった"));
    EXPECT_EQ(got->strComment2, QStringLiteral("のこる")) << "a line the kind hides is kept";
    EXPECT_EQ(got->strClass[11], QStringLiteral("その他"));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from readers_inter where template_name = 'テスト１学期' and sync_flg = 1"))
                  .toInt(),
              1);
    cpDeleteReadersInter(r.strTemplateName);
    EXPECT_EQ(find(r.strTemplateName), nullptr);
}

TEST(ReadingProgressClassNames, TheDialogHandsBackTheEditedNames) {
    TfSetNdcName dlg(nullptr);
    // The names go in before the dialog is shown, and the edited ones come out in a separate field
    // after saving.
    dlg.pstrClass = cfAyumiDefaultClassNames();
    dlg.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.grid()->rowCount(), 12);
    EXPECT_EQ(dlg.grid()->item(11, 0)->text(), QStringLiteral("その他"));
    // Column 0 shows the fixed name and is locked; the edit below goes into column 1.
    EXPECT_FALSE(dlg.grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
    dlg.grid()->item(9, 1)->setText(QStringLiteral("ものがたり"));
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnNdcNameSave")), Qt::LeftButton);
    EXPECT_TRUE(dlg.pblnExec);
    EXPECT_EQ(dlg.pstrRetClass[9], QStringLiteral("ものがたり"));
    // A row left alone comes back with the name it had.
    EXPECT_EQ(dlg.pstrRetClass[0], QStringLiteral("総記"));
}

// Two workstations save the same new template at once, again and again: neither fails with a
// duplicate key and one row is left, holding one of the two versions whole.
TEST(ReadingProgressTemplates, TwoWorkstationsSavingOneNameLeaveOneRow) {
    TestRows rows;
    rows.onCleanup([] { exec(QStringLiteral("delete from readers_inter where template_name = 'テスト同時'")); });
    // Each thread works on its own connection, as two workstations would.
    db::Connection a, b;
    a.open(cfDbConnecString(QString(), dbName()));
    b.open(cfDbConnecString(QString(), dbName()));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // With the row gone, both saves start from a name that does not exist; otherwise later
        // rounds would only test two updates.
        exec(QStringLiteral("delete from readers_inter where template_name = 'テスト同時'"));
        TReadersInterRec ra, rb;
        ra.strTemplateName = rb.strTemplateName = QStringLiteral("テスト同時");
        // Title and first comment are equal within a version, so a row mixed from both versions
        // would fail the title = comment1 query.
        ra.strTitle = ra.strComment1 = QStringLiteral("Ａ");
        rb.strTitle = rb.strComment1 = QStringLiteral("Ｂ");
        std::atomic<int> failed{0};
        auto save = [&failed](db::Connection& c, const TReadersInterRec& r) {
            // An exception leaving a thread function ends the whole process, so it is caught here
            // and counted instead.
            try {
                cpSaveReadersInter(c, r);
            } catch (const std::exception&) {
                ++failed;
            }
        };
        std::thread ta([&] { save(a, ra); });
        std::thread tb([&] { save(b, rb); });
        // Both threads must have finished before the count and the table are read.
        ta.join();
        tb.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from readers_inter where template_name = 'テスト同時'")).toInt(), 1);
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "select count(*) from readers_inter where template_name = 'テスト同時' and title = comment1"))
                .toInt(),
            1);
    }
}

// Two workstations extract at once, again and again: each finds its own pupils, whole.
TEST(ReadingExtractionTogether, TwoWorkstationsKeepTheirOwnRows) {
    TestRows rows;
    const QString a1 = addReader(rows, 2), a2 = addReader(rows, 1);
    for (const char* k : {"WS-A", "WS-B"}) removeReadingRowsAtEnd(rows, QLatin1String(k));
    db::Connection ca, cb;
    ca.open(cfDbConnecString(QString(), dbName()));
    cb.open(cfDbConnecString(QString(), dbName()));
    // The ranges overlap on purpose: the first pupil belongs to both extractions, so rows mixed up
    // between the keys would show.
    TReadingCond both = periodCond();
    both.userIdFrom = qMin(a1, a2);
    both.userIdTo = qMax(a1, a2);
    TReadingCond one = both;
    one.userIdFrom = one.userIdTo = a1;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::thread ta([&] { cpFillReadingUser(ca, both, QStringLiteral("WS-A")); });
        std::thread tb([&] { cpFillReadingUser(cb, one, QStringLiteral("WS-B")); });
        ta.join();
        tb.join();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tmp_reading_user where client_key = 'WS-A'")).toInt(), 2);
        // One joined string checks id, count and number of rows together: a second row would add a
        // comma and another pair.
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(user_id || ':' || rental_cnt, ',') from tmp_reading_user"
                                        " where client_key = 'WS-B'"))
                      .toString(),
                  a1 + QStringLiteral(":2"));
    }
}
