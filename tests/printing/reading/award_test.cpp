// Reading awards: the candidates of a period, the certificate templates and margins, the
// certificate's sizes, and the certificates printed one a page, ten a sheet.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <thread>

#include "admin/SelectImage.h"
#include "foundation/Func2.h"
#include "foundation/SettingsFile.h"
#include "foundation/Queries.h"
#include "foundation/db/Connection.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/LabelSheet.h"
#include "printing/reading/Award.h"
#include "printing/reading/PrAward.h"
#include "printing/reading/Reading.h"
#include "tests/printing/PdfPages.h"
#include "tests/printing/reading/StatisticsTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The work rows in tmp_award_user are kept apart by client key. Tests that call the data functions
// directly use this key, while the screen tests run under cfGetClientKey().
const QString kAwardWs = QStringLiteral("award-ws");

// Adds award helpers to a library that exists for one test. Pupils and loans are made through
// rows, so they belong to that library, and templates and margins saved by a test are removed by
// library id.
class AwardTest : public PupilLibraryTest {
protected:
    // The base SetUp must run first, since it creates lib. The cleanup takes the id by value:
    // TearDown resets lib, which also puts pstrLibCode back, before the rows member is destroyed,
    // so neither can be relied on by then.
    void SetUp() override {
        PupilLibraryTest::SetUp();
        const QString l = lib->id;
        rows.onCleanup([l] {
            cpDeleteAwardUsers(*pconMain, kAwardWs);
            exec(QStringLiteral("delete from m_award where lib_id = '%1'").arg(l));
            exec(QStringLiteral("delete from m_lib_margin where lib_id = '%1'").arg(l));
        });
    }
    // Returns the new user's id. The grade must be an id from the copied masters; an empty sp
    // leaves the pupil without a special class.
    QString pupil(const QString& name, const char* grade = "006", const QString& sp = QString()) {
        UserRow u;
        u.name = name;
        u.grade = QLatin1String(grade);
        u.spclass = sp;
        return rows.addUser(u);
    }
    // Every call makes a fresh copy to lend, so two loans never compete for one book. A null flg
    // gives a loan without the column's value. TrendLoan has no field for validity, so a cancelled
    // loan is first added as usual and then updated.
    void loan(const QString& user, QDate day, QVariant flg = 1, int valid = 1) {
        TrendLoan t;
        t.userId = user;
        t.accn = markedCopy(rows, QStringLiteral("913"));
        t.day = day;
        t.rentalFlg = flg;
        const int id = addTrendLoan(rows, t);
        if (valid != 1)
            exec(QStringLiteral("update rental set valid_flg = %1 where lib_id = '%2' and id = %3")
                     .arg(valid)
                     .arg(pstrLibCode)
                     .arg(id));
    }
    // One school year, both end days included, with at least one loan. The counts are strings
    // because an empty one means no bound; countE stays unset here. Cases change their own copy of
    // this.
    static TAwardCond period() {
        TAwardCond c;
        c.from = QDate(2025, 4, 1);
        c.to = QDate(2026, 3, 31);
        c.countS = QStringLiteral("1");
        return c;
    }
};

}  // namespace

TEST_F(AwardTest, CandidatesOfThePeriod) {
    // idle never borrows, so this pupil shows up only when both count bounds are empty.
    const QString a = pupil(QStringLiteral("あべ")), b = pupil(QStringLiteral("いとう")),
                  idle = pupil(QStringLiteral("うの"));
    // The one pupil in grade 007 and in a special class, so both the grade filter and the special
    // class filter must come down to this name alone.
    const QString himawari = pupil(QStringLiteral("えだ"), "007", QStringLiteral("S1"));
    UserRow staff;
    staff.group = QStringLiteral("02");  // not counted in statistics
    staff.name = QStringLiteral("先生");
    const QString teacher = rows.addUser(staff);
    UserRow gone;
    gone.valid = 0;
    gone.name = QStringLiteral("無効");
    const QString invalid = rows.addUser(gone);
    // Three loans, two of them within the period, so the expected count is 2. For the next pupil
    // the three loans give 1 by default (no flag), 2 with temporary ones added, and 1 with only
    // temporary ones; the cancelled loan is never counted.
    loan(a, QDate(2025, 4, 1));              // the first day
    loan(a, QDate(2026, 3, 31));             // the last day
    loan(a, QDate(2026, 4, 1));              // after the period
    loan(b, QDate(2025, 6, 1), QVariant());  // no flag: ordinary
    loan(b, QDate(2025, 6, 2), 2);           // temporary
    loan(b, QDate(2025, 6, 3), 1, 0);        // cancelled
    loan(himawari, QDate(2025, 7, 1));
    loan(teacher, QDate(2025, 7, 1));
    loan(invalid, QDate(2025, 7, 1));
    // Fills the work rows anew under the same key, then reads them with the same condition. The
    // result is "name:count" in listing order, so the comparison checks the sorting as well as the
    // members.
    auto list = [&](const TAwardCond& c) {
        cpFillAwardUsers(*pconMain, c, kAwardWs);
        QStringList s;
        for (const TAwardUser& u : cfReadAwardUsers(c, kAwardWs))
            s << u.user_name + QLatin1Char(':') + QString::number(u.rental_cnt);
        return s;
    };
    // set changes a fresh period(), so no case inherits the settings of the one before.
    struct Case {
        const char* name;
        std::function<void(TAwardCond&)> set;
        QStringList shown;
    };
    const Case cases[] = {
        {"defaults: one loan or more, most first", [](TAwardCond&) {}, {"あべ:2", "いとう:1", "えだ:1"}},
        {"both counts empty: everyone, with 0",
         [](TAwardCond& c) { c.countS.clear(); },
         {"あべ:2", "いとう:1", "えだ:1", "うの:0"}},
        {"temporary loans counted too", [](TAwardCond& c) { c.ichiji = 1; }, {"あべ:2", "いとう:2", "えだ:1"}},
        {"only temporary loans", [](TAwardCond& c) { c.ichiji = 2; }, {"いとう:1"}},
        {"a reversed count range lists nobody",
         [](TAwardCond& c) {
             // No count is both 3 or more and 2 or less. The bounds are neither swapped nor
             // ignored: the list is simply empty.
             c.countS = QStringLiteral("3");
             c.countE = QStringLiteral("2");
         },
         {}},
        {"a grade", [](TAwardCond& c) { c.group.gradeId = QStringLiteral("007"); }, {"えだ:1"}},
        {"some special class", [](TAwardCond& c) { c.group.spClassMode = true; }, {"えだ:1"}},
        {"no special class",
         [](TAwardCond& c) {
             // spClassMode with an empty id means a pupil in some special class. The literal id
             // "NULL" turns this round and selects those who have none.
             c.group.spClassMode = true;
             c.group.spClassId = QStringLiteral("NULL");
         },
         {"あべ:2", "いとう:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAwardCond cond = period();
        c.set(cond);
        EXPECT_EQ(list(cond), c.shown);
    }
    // Without the right to see names the extraction still writes its rows, as the count below
    // shows, but the names come back empty. This is the ninth fill under the key; the count is 4
    // and not a multiple of it because a fill replaces the earlier rows.
    TAwardCond cond = period();
    cond.privChk = false;
    cpFillAwardUsers(*pconMain, cond, kAwardWs);
    for (const TAwardUser& u : cfReadAwardUsers(cond, kAwardWs)) EXPECT_TRUE(u.user_name.isEmpty());
    // Every valid pupil is in the work rows; the range selects what is listed.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from tmp_award_user where client_key = '%1'").arg(kAwardWs)).toInt(), 4);
}

// The title is the key of a template within the library. Four saves under three different titles
// must leave three rows.
TEST_F(AwardTest, TemplatesStoredByTitle) {
    TAwardRec r;
    r.strTitle = QStringLiteral("多読賞");
    r.strWord = QStringLiteral("賞状");
    r.strSentense = QStringLiteral("あなたは一年間に\nたくさんの本を読みました。");
    r.strWakuData = QStringLiteral("syouzyou_01.gif");
    r.strGradeId = QStringLiteral("NULL");
    r.intPrntM01 = r.intPrntCnt = 1;
    r.intCountS = 30;
    r.strFooter = QStringLiteral("ボクラ小学校　図書委員会");
    cpSaveAward(r);
    // The second save differs in count and grade, so reading 40 and an empty grade below proves
    // that the row was replaced and not kept or doubled.
    r.intCountS = 40;  // the same title again replaces it
    r.strGradeId.clear();
    cpSaveAward(r);
    TAwardRec other = r;
    other.strTitle = QStringLiteral("Award");
    other.intCountE = 0;
    cpSaveAward(other);
    other.strTitle = QStringLiteral("award");  // letter case makes another title
    other.strGradeId = QStringLiteral("006");
    cpSaveAward(other);
    // Expected in title order: capital before small letter, then the Japanese title.
    const QVector<TAwardRec> got = cfGetAwards();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].strTitle, QStringLiteral("Award"));
    EXPECT_EQ(got[1].strTitle, QStringLiteral("award"));
    EXPECT_EQ(got[1].strGradeId, QStringLiteral("006"));
    const TAwardRec& t = got[2];
    EXPECT_EQ(t.strTitle, QStringLiteral("多読賞"));
    EXPECT_EQ(t.intCountS, 40);
    // An upper count of 0 means no limit. It is stored as null, which the next check reads from
    // the table itself, and comes back as 0.
    EXPECT_EQ(t.intCountE, 0);
    EXPECT_TRUE(
        scalar(QStringLiteral("select count_e from m_award where lib_id = '%1' and title = '多読賞'").arg(pstrLibCode))
            .isNull());
    EXPECT_EQ(t.strGradeId, QString());
    EXPECT_EQ(t.strSentense, r.strSentense);
    EXPECT_EQ(t.intPrntM01, 1);
    EXPECT_EQ(t.intPrntM02, 0);
    // The grade "NULL" must reach the column as a real null and not as a four-letter text. The
    // column is queried directly to see that.
    TAwardRec blank = r;
    blank.strTitle = QStringLiteral("空白の学年");
    blank.strGradeId = QStringLiteral("NULL");
    cpSaveAward(blank);
    EXPECT_TRUE(scalar(QStringLiteral("select grade_id from m_award where lib_id = '%1' and title = '空白の学年'")
                           .arg(pstrLibCode))
                    .isNull());
    // Four templates stand before this. Three left means that deleting minds letter case too:
    // "Award" survives.
    cpDeleteAward(QStringLiteral("award"));
    EXPECT_EQ(cfGetAwards().size(), 3);
}

TEST_F(AwardTest, MarginsPerPaperAndTheCertificatesSizes) {
    // Nothing is saved yet. Starting from -1 shows that the function writes 0 to both values
    // itself instead of leaving them untouched.
    for (int paper : {0, 1, 2}) {
        int l = -1, t = -1;
        cpGetAwardMargin(paper, l, t);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(t, 0);
    }
    // Two saves for paper 0 and one for paper 2: the later save wins, negative margins are kept,
    // and the row count below is 2, not 3.
    cpSaveAwardMargin(0, -5, 3);
    cpSaveAwardMargin(0, -4, 2);
    cpSaveAwardMargin(2, 7, 1);
    int l = 0, t = 0;
    cpGetAwardMargin(0, l, t);
    EXPECT_EQ(l, -4);
    EXPECT_EQ(t, 2);
    // Paper 1 was never saved, so l must be set back to 0 and not keep the -4 of the call before.
    cpGetAwardMargin(1, l, t);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_lib_margin where lib_id = '%1'").arg(pstrLibCode)).toInt(),
              2);
    // Paper index 2 is stored under margin id 18. The ids do not follow the index: 0, 1 and 2 map
    // to 19, 17 and 18, as the table below lists.
    EXPECT_EQ(
        scalar(QStringLiteral("select leftmargin from m_lib_margin where lib_id = '%1' and id = 18").arg(pstrLibCode))
            .toInt(),
        7);

    // w and h are the certificate's area, picW and picH the frame picture's. They differ for index
    // 0, where the picture (159 by 227) is larger than the area (148 by 194), and are equal for
    // index 1.
    struct Paper {
        int index, marginId, w, h, picW, picH;
    };
    for (const Paper& p :
         {Paper{0, 19, 148, 194, 159, 227}, Paper{1, 17, 168, 230, 168, 230}, Paper{2, 18, 199, 275, 195, 275}}) {
        SCOPED_TRACE(p.index);
        const TAwardPaper a = cfAwardPaper(p.index);
        EXPECT_EQ(a.marginId, p.marginId);
        EXPECT_EQ(QVector<int>({a.w, a.h, a.picW, a.picH}), QVector<int>({p.w, p.h, p.picW, p.picH}));
    }
    struct Heading {
        const char* text;
        double points;
    };
    // Longer headings get a smaller factor on a 12 point base: 6 characters give 3.2 (38.4), 7
    // give 2.6 (31.2) and 12 give 2.2 (26.4). The footer below shrinks likewise, from 2.0 at 6
    // characters to 1.5 at 9.
    for (const Heading& h :
         {Heading{"読書賞です！", 38.4}, Heading{"読書がんばり賞", 31.2}, Heading{"一年間よく読みましたで賞", 26.4}}) {
        SCOPED_TRACE(h.text);
        EXPECT_DOUBLE_EQ(12 * cfAwardHeadingFactor(QString::fromUtf8(h.text)), h.points);
    }
    EXPECT_DOUBLE_EQ(cfAwardFooterFactor(QStringLiteral("ボクラ小学校")), 2.0);
    EXPECT_DOUBLE_EQ(cfAwardFooterFactor(QStringLiteral("ボクラ小学校図書館")), 1.5);
    // The blanks around the grade name are there to be trimmed. The line adds its own separators
    // and the endings 組 and 番; the last flag decides whether the attendance number is added.
    TAwardUser u;
    u.grade_name = QStringLiteral(" １年 ");
    u.attend_no = QStringLiteral("12");
    EXPECT_EQ(cfAwardPupilLine(u, true, true, false), QStringLiteral("１年 "));  // no class name: the grade and a blank
    u.class_name = QStringLiteral("２");
    EXPECT_EQ(cfAwardPupilLine(u, true, true, true), QStringLiteral("１年 ２組 12番"));
    EXPECT_EQ(cfAwardPupilLine(u, false, false, false), QString());
    // A frame name from the row is a picture of the frame folder or nothing.
    EXPECT_EQ(cfAwardFrameFile(QStringLiteral("syouzyou_01.gif")), QStringLiteral("syouzyou_01.gif"));
    // A name with a path is refused whole, not cut down to its last part, although that part alone
    // would be accepted.
    EXPECT_EQ(cfAwardFrameFile(QStringLiteral("../../etc/syouzyou_01.gif")), QString());
    EXPECT_EQ(cfAwardFrameFile(QStringLiteral("other.gif")), QString());
}

// Uses plain TEST: the pupils are built in memory and handed to cfPrintAwards, so no library or
// loans are needed.
TEST(AwardPrint, OneCertificateAPageTenASheetWithTheSameMargins) {
    for (const char* f : {"賞状A5.xls", "賞状B5.xls", "賞状A4.xls"}) copyTemplates({f});
    QTemporaryDir dir;
    // A frame picture of its own, drawn here.
    QImage frame(160, 228, QImage::Format_RGB32);
    // Black all over, then white inside x 4 to 155 and y 4 to 223, which leaves a border 4 pixels
    // wide on every side. The edge checks below look for that border.
    frame.fill(Qt::black);
    for (int y = 4; y < 224; ++y)
        for (int x = 4; x < 156; ++x) frame.setPixel(x, y, qRgb(255, 255, 255));
    const QString framePath = dir.filePath(QStringLiteral("syouzyou_test.png"));
    ASSERT_TRUE(frame.save(framePath));
    struct Case {
        int users;
        const char* frame;
    };
    // Ten fill one sheet of the workbook, eleven need a second, and three print without a frame.
    // The frame text is only a switch: when it is not empty, framePath is used.
    for (const Case& c : {Case{10, "frame"}, Case{11, "frame"}, Case{3, ""}}) {
        SCOPED_TRACE(c.users);
        QVector<TAwardUser> users;
        for (int i = 1; i <= c.users; ++i) {
            TAwardUser u;
            u.user_name = QStringLiteral("児童%1").arg(i);
            u.grade_name = QStringLiteral("３年");
            // The first pupil gets 41, the "41冊" looked for in the PDF text below.
            u.rental_cnt = 40 + i;
            users.push_back(u);
        }
        TAwardPrint p;
        p.paper = 0;
        p.leftField = -5;
        p.topField = 2;
        p.word = QStringLiteral("読書賞です！");
        p.sentense = QStringLiteral("あなたはたくさんの本を読みました。");
        p.footer = QStringLiteral("ボクラ小学校");
        p.prntM01 = p.prntCnt = true;
        if (*c.frame) p.framePath = framePath;
        TLabelTarget target;
        target.pdfPath = dir.filePath(QStringLiteral("awards.pdf"));
        // The cases share one path, so a PDF left by the case before could otherwise satisfy the
        // page checks.
        QFile::remove(target.pdfPath);
        MsgRecorder boxes;
        const TLabelRunResult res = cfPrintAwards(nullptr, users, p, target);
        ASSERT_EQ(res.status, TLabelRunResult::Printed) << res.msgCode.toStdString();
        EXPECT_EQ(res.pages, c.users);
        EXPECT_EQ(pdfPageCount(target.pdfPath), c.users);
        const QString text = pdfText(target.pdfPath);
        for (const char* s : {"読書賞です！", "児童1 さん", "３年", "41冊", "ボクラ小学校"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
        // The certificate must carry no page label from the sheet's header or footer.
        EXPECT_FALSE(text.contains(QStringLiteral("Page")));
        if (c.users == 10) {
            // The A5 frame is larger than the paper beside the margins: it is shrunk, so its
            // right and bottom edges are on the page.
            const QImage g = pdfPageGrey(target.pdfPath, 1, 50);
            ASSERT_FALSE(g.isNull());
            // The frame's right edge: a column near the right, dark all down the middle; its
            // bottom edge: a row near the bottom, dark all across the middle.
            auto darkColumn = [&g](int x) {
                // Only the middle fifth of the height is tested, and one light pixel is enough to
                // reject the column, so printed text cannot pass for the solid frame line.
                for (int y = g.height() * 2 / 5; y < g.height() * 3 / 5; ++y)
                    if (qGray(g.pixel(x, y)) >= 128) return false;
                return true;
            };
            auto darkRow = [&g](int y) {
                for (int x = g.width() * 2 / 5; x < g.width() * 3 / 5; ++x)
                    if (qGray(g.pixel(x, y)) >= 128) return false;
                return true;
            };
            bool rightEdge = false, bottomEdge = false;
            // The exact place of the edge depends on the scaling, so the last fifth of the page is
            // searched. A frame running off the paper would leave no dark line there.
            for (int x = g.width() * 4 / 5; x < g.width(); ++x) rightEdge = rightEdge || darkColumn(x);
            for (int y = g.height() * 4 / 5; y < g.height(); ++y) bottomEdge = bottomEdge || darkRow(y);
            EXPECT_TRUE(rightEdge);
            EXPECT_TRUE(bottomEdge);
        }
        // With ten to a sheet, page 11 is the first certificate of the second sheet, the place
        // where margins could differ from the first sheet's.
        if (c.users == 11) {
            // The eleventh certificate opens the second sheet: its ink starts where the first's does.
            auto inkBox = [](const QImage& g) {
                // Starts at the far corner and moves towards the origin with every dark pixel. The
                // result is the left and top limit of the ink, not the position of one pixel.
                int left = g.width(), top = g.height();
                for (int y = 0; y < g.height(); ++y)
                    for (int x = 0; x < g.width(); ++x)
                        if (qGray(g.pixel(x, y)) < 128) left = std::min(left, x), top = std::min(top, y);
                return QPoint(left, top);
            };
            const QImage first = pdfPageGrey(target.pdfPath, 1, 50), eleventh = pdfPageGrey(target.pdfPath, 11, 50);
            ASSERT_FALSE(first.isNull());
            // The ink positions are in pixels, so they compare only when both pages have the same
            // size.
            EXPECT_EQ(first.size(), eleventh.size());
            EXPECT_EQ(inkBox(first), inkBox(eleventh));
        }
    }
    // No one listed: nothing to print.
    MsgRecorder boxes;
    // An empty list is refused with a message before the default print settings and the empty
    // target matter.
    EXPECT_EQ(cfPrintAwards(nullptr, {}, TAwardPrint{}, TLabelTarget{}).status, TLabelRunResult::Refused);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00089"));
}

namespace {

// Drives the real screen. Tests add their pupils and loans first, then call open().
class AwardScreen : public AwardTest {
protected:
    MsgRecorder boxes;
    std::unique_ptr<TfPrAward> form;
    // The operator is logged in only until open() returns, because op is a local whose destructor
    // restores the old id. What the screen does with the name right must therefore be settled
    // while it is created and shown.
    void open(int privChk = 1) {
        StatisticsOperator op(rows, privChk);
        registerReadingScreens();
        copyTemplates({"賞状A5.xls", "賞状B5.xls", "賞状A4.xls"});
        // The screens must be registered before this, as the form is made from its menu code and
        // not constructed directly.
        form = openStatisticsScreen<TfPrAward>(407);
        ASSERT_NE(form, nullptr);
        // The screen extracts under the workstation's own key, which the cleanup of AwardTest does
        // not cover.
        rows.onCleanup([] { cpDeleteAwardUsers(*pconMain, cfGetClientKey()); });
    }
    // The form goes first, while its library is still the current one; the base TearDown then
    // switches back.
    void TearDown() override {
        form.reset();
        AwardTest::TearDown();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        return childOf<T>(form.get(), name);
    }
};

}  // namespace

TEST_F(AwardScreen, ListsTheReadersKeepsTemplatesAndPrints) {
    const QString a = pupil(QStringLiteral("あべ　一郎")), b = pupil(QStringLiteral("いとう　花"));
    // Dated today because the test leaves the screen's own date range as it opens. Two loans
    // against one let the lower count of 2 keep just the first pupil.
    loan(a, QDate::currentDate());
    loan(a, QDate::currentDate());
    loan(b, QDate::currentDate());
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("賞状印刷"));
    EXPECT_EQ(child<QLineEdit>("edtCountS")->text(), QStringLiteral("1"));
    // Printing is possible only after a search has listed someone; the same button is checked
    // again after the search.
    EXPECT_FALSE(child<QPushButton>("btnAwardPrint")->isEnabled());
    child<QLineEdit>("edtCountS")->setText(QStringLiteral("2"));
    QTest::mouseClick(child<QPushButton>("btnSearchAwardUser"), Qt::LeftButton);
    EXPECT_TRUE(boxes.calls.empty());
    auto* grid = child<QTableWidget>("dbgAwardUser");
    ASSERT_EQ(grid->rowCount(), 1);
    // Column 3 holds the name and column 5 the number of loans.
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("あべ　一郎"));
    EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("2"));
    EXPECT_TRUE(child<QPushButton>("btnAwardPrint")->isEnabled());

    // A template stored under its title and chosen again.
    child<QComboBox>("cmbTitle")->setEditText(QStringLiteral("がんばり賞"));
    child<QLineEdit>("edtWord")->setText(QStringLiteral("読書がんばり賞"));
    child<QPlainTextEdit>("memSentense")->setPlainText(QStringLiteral("たくさん読みました。"));
    child<QLineEdit>("edtFooter")->setText(QStringLiteral("ボクラ小学校"));
    // A real click, so that the handler behind the box runs. The preview shows the sample figure
    // 12, not the 2 loans of the listed pupil.
    QTest::mouseClick(child<QCheckBox>("chkPrntCnt"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>("memImgRentalCount")->text(), QStringLiteral("12冊"));
    QTest::mouseClick(child<QPushButton>("btnAwardSave"), Qt::LeftButton);
    ASSERT_EQ(form->maryAwardRec.size(), 1);
    // The lower count of the search field is stored with the template, so choosing the title later
    // also brings back the search condition.
    EXPECT_EQ(form->maryAwardRec[0].intCountS, 2);
    EXPECT_EQ(form->maryAwardRec[0].intPrntCnt, 1);
    // Emptied first, so the values checked below can only come from the stored template. The
    // handler is called directly, since the title already stands in the box.
    child<QLineEdit>("edtWord")->clear();
    child<QLineEdit>("edtCountS")->clear();
    form->cmbTitleChange(0);
    EXPECT_EQ(child<QLineEdit>("edtWord")->text(), QStringLiteral("読書がんばり賞"));
    EXPECT_EQ(child<QLineEdit>("edtCountS")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QLabel>("memImgWord")->text(), QStringLiteral("読書がんばり賞"));

    // Margins per paper.
    child<QComboBox>("cmbPaperSize")->setCurrentIndex(2);
    // Text that is no number is saved as 0 and the field shows it. Going to paper 0 and back then
    // proves that -3 was stored per paper, because the field held 0 in between.
    child<QLineEdit>("edt_print_margin_left")->setText(QStringLiteral("x"));
    child<QLineEdit>("edt_print_margin_top")->setText(QStringLiteral("-3"));
    QTest::mouseClick(child<QPushButton>("btn_save_print_margin"), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>("edt_print_margin_left")->text(), QStringLiteral("0"));
    child<QComboBox>("cmbPaperSize")->setCurrentIndex(0);
    EXPECT_EQ(child<QLineEdit>("edt_print_margin_top")->text(), QStringLiteral("0"));
    child<QComboBox>("cmbPaperSize")->setCurrentIndex(2);
    EXPECT_EQ(child<QLineEdit>("edt_print_margin_top")->text(), QStringLiteral("-3"));

    // The dates changed after the extraction: the certificates are still those of its pupils.
    child<QLineEdit>("edtRentalDateFrom")->setText(QStringLiteral("2001/01/01"));
    // The preview is modal and blocks the click, so previewAfterClick sets its hook beforehand.
    // One page means the pupils of the last search are used; a page count of -1 would mean that no
    // preview opened.
    const auto shown = previewAfterClick(child<QPushButton>("btnAwardPrint"));
    EXPECT_EQ(shown, (std::pair<QString, int>{QStringLiteral("表彰状"), 1}));

    // Deleting asks first. The answer is set only here, as the steps before are not meant to need
    // one.
    boxes.answer = [](const MsgBoxCall&) { return int(mrYes); };
    QTest::mouseClick(child<QPushButton>("btnAwardDelete"), Qt::LeftButton);
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00002"));
    EXPECT_TRUE(form->maryAwardRec.isEmpty());
    EXPECT_EQ(child<QLineEdit>("edtWord")->text(), QStringLiteral("読書がんばり賞"));  // the box keeps what it shows
}

// The certificate frames are chosen in the picture picker: the "syouzyou_" pictures only, not
// the other files of the folder.
TEST_F(AwardScreen, TheFramePickerOffersTheCertificatePicturesOnly) {
    const QString folder = cfGetImagePath(2);
    QDir().mkpath(folder);
    // Two proper frames, one with the right beginning but the wrong ending, one with the reverse,
    // and one with neither.
    const QStringList files = {"syouzyou_a.gif", "syouzyou_b.gif", "syouzyou_c.txt", "Thumbs.db", "other.gif"};
    for (const QString& f : files) {
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(Qt::yellow);
        // The format is named because the endings do not fit it. Every file thus holds a real
        // picture, and only its name can keep it out of the picker.
        ASSERT_TRUE(img.save(folder + f, "PNG"));
    }
    // Removes just the files made here, also when an assertion ends the test early, and leaves
    // other pictures in the folder alone.
    struct Gone {
        QString folder;
        QStringList files;
        ~Gone() {
            for (const QString& f : files) QFile::remove(folder + f);
        }
    } gone{folder, files};
    open();
    QStringList offered;
    // Must be set before the click below, which does not return while the picker is open. The
    // double click chooses a picture, and the loop still goes on to collect the remaining names.
    QPointer<QTimer> pick = onModal<TfSelectImage>([&](TfSelectImage* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("賞状枠選択"));
        for (QLabel* name : d->parylblNm) {
            offered << name->text();
            if (name->text() == QLatin1String("syouzyou_b.gif")) QTest::mouseDClick(name, Qt::LeftButton);
        }
        // If the double click did not close the picker, this does, so that the test fails on its
        // checks instead of hanging.
        if (d->isVisible()) d->reject();
    });
    QTest::mouseClick(child<QPushButton>("btnSelectImage"), Qt::LeftButton);
    // QPointer turns null if the timer has already gone, and deleting null does nothing.
    delete pick.data();
    // The installation's own certificate frames may stand there too.
    EXPECT_TRUE(offered.contains(QStringLiteral("syouzyou_a.gif")));
    for (const QString& f : offered)
        EXPECT_TRUE(f.startsWith(QLatin1String("syouzyou_")) && f.endsWith(QLatin1String(".gif"))) << f.toStdString();
    EXPECT_EQ(child<QLabel>("lblWakudata")->text(), QStringLiteral("syouzyou_b.gif"));
}

TEST_F(AwardScreen, DatesCheckedAndNoPrintWithoutTheRight) {
    open(0);
    // isVisibleTo asks whether the button would show along with the form, so the result reflects
    // the button's own hiding and not the state of the window.
    EXPECT_FALSE(child<QWidget>("btnAwardPrint")->isVisibleTo(form.get()));
    struct Case {
        const char* name;
        const char *from, *to, *code;
    };
    // An empty date and 30 February give the same code; two real dates in the wrong order give
    // another.
    for (const Case& c :
         {Case{"empty", "", "20260331", "I00013"}, Case{"no such day", "20250230", "20260331", "I00013"},
          Case{"reversed", "20260401", "20260331", "I00154"}}) {
        SCOPED_TRACE(c.name);
        // Otherwise the box of the previous case, which may have the same code, could satisfy the
        // check.
        boxes.calls.clear();
        for (auto [field, text] : {std::pair{"edtRentalDateFrom", c.from}, std::pair{"edtRentalDateTo", c.to}}) {
            auto* e = child<QLineEdit>(field);
            e->setText(QString());
            e->setFocus();
            // Typed as a user would, digits only, so the field's own key handling takes part. Home
            // makes the digits start at the first position.
            QTest::keyClick(e, Qt::Key_Home);
            QTest::keyClicks(e, QString::fromLatin1(text));
        }
        QTest::mouseClick(child<QPushButton>("btnSearchAwardUser"), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QString::fromLatin1(c.code));
    }
}

// Two workstations extract at the same time, again and again: each keeps its own candidates.
TEST_F(AwardTest, TwoWorkstationsKeepTheirOwnCandidates) {
    const QString a = pupil(QStringLiteral("あべ")), b = pupil(QStringLiteral("いとう"), "007");
    loan(a, QDate(2025, 6, 1));
    loan(b, QDate(2025, 6, 1));
    // A second key needs its own cleanup; SetUp only removes the rows of kAwardWs.
    const QString other = QStringLiteral("award-ws-2");
    rows.onCleanup([other] { cpDeleteAwardUsers(*pconMain, other); });
    // One connection for each thread, as two workstations would have.
    db::Connection one, two;
    one.open(cfDbConnecString(QString(), dbName()));
    two.open(cfDbConnecString(QString(), dbName()));
    TAwardCond all = period();
    TAwardCond second = period();
    // The grade limits what is filled, unlike the loan count range, which only limits what is
    // read. Hence 2 rows under the first key and 1 under the second.
    second.group.gradeId = QStringLiteral("007");
    // A clash depends on timing, so the fills are repeated. From the second round on, each also
    // has to replace its own rows of the round before.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        std::thread t1([&] { cpFillAwardUsers(one, all, kAwardWs); });
        std::thread t2([&] { cpFillAwardUsers(two, second, other); });
        // Both threads must be done before the rows are counted; they also use the conditions and
        // connections by reference.
        t1.join();
        t2.join();
        // Exact counts catch both errors: more rows if the other's were mixed in or old ones
        // stayed, fewer if the other fill had deleted them.
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from tmp_award_user where client_key = '%1'").arg(kAwardWs)).toInt(),
            2);
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from tmp_award_user where client_key = '%1'").arg(other)).toInt(),
            1);
    }
}
