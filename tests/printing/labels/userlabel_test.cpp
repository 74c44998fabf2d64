// The print run of the user labels and cards: check characters of user numbers, positions
// and paging with and without class breaks, what the labels carry, and the written PDF read
// back with pdftoppm and zbarimg.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QThread>
#include <pwd.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <array>
#include <vector>

#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "printing/labels/PrBarUserRun.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The order matters: RefusalsAndTheCardPicture removes entry 3 to test a missing template and then
// runs an ulSheet job, so the sheet template has to stay last.
const QStringList kUserTemplates = {
    QStringLiteral("利用者バーコードラベル36.xls"), QStringLiteral("利用者バーコードラベル44.xls"),
    QStringLiteral("利用者バーコードカード.xls"), QStringLiteral("利用者バーコードシート.xls")};

// The user templates of the repository in the template folder for the scope.
struct UserTemplates {
    // QFile::copy does not overwrite an existing file, so a template left in the folder is removed
    // first; otherwise the run would print with the old one. Names are appended straight to
    // cfGetXlsPath(), which therefore has to end with a separator.
    UserTemplates() {
        QDir().mkpath(cfGetXlsPath());
        for (const QString& n : kUserTemplates) {
            QFile::remove(cfGetXlsPath() + n);
            QFile::copy(sourceDir() + QStringLiteral("templates/") + n, cfGetXlsPath() + n);
        }
    }
    // A test may already have removed a template itself. QFile::remove then just returns false, so
    // no check is needed here.
    ~UserTemplates() {
        for (const QString& n : kUserTemplates) QFile::remove(cfGetXlsPath() + n);
    }
};

// A grade or class of 0 stands for a user without one: the id stays 0 and the name stays empty.
// The paging test builds its group without grade or class this way. The user's name holds an
// ideographic space, which matters to tests that search the PDF for it.
TPrBarUserRec rec(const QString& id, int grade = 1, int klass = 1) {
    TPrBarUserRec r;
    r.strUserId = id;
    r.strUserName = QStringLiteral("山田　花子");
    r.strUserNameYomi = QStringLiteral("ヤマダ　ハナコ");
    if (grade) r.strGradeName = QStringLiteral("%1年").arg(grade);
    if (klass) r.strClassName = QStringLiteral("%1組").arg(klass);
    r.strAttendNo = QStringLiteral("7番");
    r.intGradeId = grade;
    r.intClassId = klass;
    return r;
}

// The ids run upwards without gaps, so numbered(3) gives 10001, 10002 and 10003, and a user
// swapped or dropped in a run shows up in the comparison.
QList<TPrBarUserRec> numbered(int count, int first = 10001) {
    QList<TPrBarUserRec> out;
    for (int i = 0; i < count; ++i) out << rec(QString::number(first + i));
    return out;
}

// The final "-" sends the text to standard output. If pdftotext is missing or fails, the result is
// usually empty, so a check that a text is absent proves something only beside a check that
// another text is present.
QString userlabelPdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The label boxes of the templates in millimetres: template margins (job margins 0), the
// label's four columns at 96 dpi and eight rows in points.
QList<LabelBox> boxesOf(int layout, const QList<TUserLabelPlace>& places) {
    // Pixels become millimetres by 25.4/96 and points by 25.4/72. For the 36 labels a label is 184
    // px = 48.68 mm wide and 84.2 pt = 29.70 mm high, so the one in column 2, row 3 starts at 8 +
    // 48.68 = 56.68 mm from the left and 14 + 2 * 29.70 = 73.41 mm from the top. These values must
    // follow any change of the templates, or the bars are looked for in the wrong place.
    double left = 8, top = 14, w = 184 * 25.4 / 96, h = 84.2 * 25.4 / 72;
    // The comma operator keeps both assignments under the if. Left margin and width stay those of
    // the 36 labels; eleven rows of 25.4 mm end at 287.4 mm.
    if (layout == ulLabel44) top = 8, h = 72 * 25.4 / 72;
    if (layout == ulSheet) left = 5, top = 8, w = 242 * 25.4 / 96, h = 76 * 25.4 / 72;
    // A card spans many small cells: 22 columns of 16 px make 93.13 mm, and 19 rows of 8.2 pt make
    // 54.96 mm.
    if (layout == ulCard) left = 14, top = 11, w = 22 * 16 * 25.4 / 96, h = 19 * 8.2 * 25.4 / 72;
    QList<LabelBox> out;
    // Columns and rows count from 1, hence the minus 1. The boxes keep the order of the places, so
    // the decoded numbers can be compared with the users by position.
    for (const TUserLabelPlace& p : places)
        out << LabelBox{p.page, left + (p.col - 1) * w, top + (p.row - 1) * h, w, h};
    return out;
}

// GoogleTest builds a new fixture for each test, so the templates are copied afresh, even after a
// test that removed one, and each test has its own output folder.
class UserLabelRun : public ::testing::Test {
protected:
    UserTemplates templates;
    MsgRecorder recorder;
    QTemporaryDir dir;
    // This gives only a path. Cases that reuse a name within one test write to the same file, so
    // whatever is needed from a PDF has to be read before the next run.
    QString pdf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST(UserCheckDigit, KindsAndHyphenForms) {
    // The expected digits can be followed by hand. Kind 1 fits doubling every second digit from
    // the right and adding the digits of the products: 12345 gives 1+4+6+2+2 = 15, and 5 more make
    // 20. Kind 2 weights from the right with 1, 2, 3 and so on: 5+8+9+8+5 = 35, 35 mod 11 = 2, 11
    // - 2 = 9. Kind 3 starts at weight 2: 10+12+12+10+6 = 50, 50 mod 11 = 6, 11 - 6 = 5.
    struct Case {
        const char* name;
        const char* id;
        // userBarcode 0 is CODE39 and 1 is NW-7. hifun 0 puts no hyphen before the check
        // character, 1 puts it only in the printed text, and 2 puts it in the bars as well.
        int userBarcode, kind, hifun;
        const char *printed, *bars;
    } cases[] = {
        {"NW-7, modulus 10, hyphen printed only", "12345", 1, 1, 1, "12345-5", "123455"},
        {"NW-7, modulus 10, hyphen in both", "12345", 1, 1, 2, "12345-5", "12345-5"},
        {"NW-7, modulus 10, no hyphen", "12345", 1, 1, 0, "123455", "123455"},
        {"CODE39 ignores the check settings", "12345", 0, 1, 2, "12345", "12345"},
        {"modulus 11 weights 1 to 8", "12345", 1, 2, 0, "123459", "123459"},
        {"modulus 11 weights 2 to 9", "12345", 1, 3, 0, "123455", "123455"},
        {"remainder 0 or 1 gives 0", "60", 1, 2, 0, "600", "600"},
        {"kind 4 ignores the leftmost character", "92345", 1, 4, 0, "923457", "923457"},
        {"kind 4 with a letter in the middle: X", "12A45", 1, 4, 1, "12A45-X", "12A45X"},
        {"kind 4 with a letter leftmost only", "A2345", 1, 4, 0, "A23457", "A23457"},
        {"kind 1 counts a letter as 0", "1A3", 1, 1, 0, "1A32", "1A32"},
        {"kind 5 is always 0", "777", 1, 5, 1, "777-0", "7770"},
        {"an unknown kind has none", "777", 1, 9, 0, "777", "777"},
        {"the id is not filled to a width", "00012", 1, 1, 0, "000125", "000125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString printed, bars;
        pMakeBarcodeText(QString::fromLatin1(c.id), c.userBarcode, c.kind, c.hifun, printed, bars);
        EXPECT_EQ(printed.toStdString(), c.printed);
        EXPECT_EQ(bars.toStdString(), c.bars);
    }
}

TEST_F(UserLabelRun, StartPositionPagingAndClassBreaks) {
    // page, column, row of each user
    using Places = std::vector<std::array<int, 3>>;
    // two users without grade or class, two of 1-1, one of 1-2, one of 2-1
    const QList<TPrBarUserRec> classes = {rec(QStringLiteral("1"), 0, 0), rec(QStringLiteral("2"), 0, 0),
                                          rec(QStringLiteral("3")),       rec(QStringLiteral("4")),
                                          rec(QStringLiteral("5"), 1, 2), rec(QStringLiteral("6"), 2, 1)};
    struct Case {
        const char* name;
        int layout;
        QList<TPrBarUserRec> recs;
        // The start is given row first, while the expected places list the column before the row:
        // start 9, 4 is the place {1, 4, 9}.
        int startRow, startCol;
        bool breakPerClass;
        // An empty list stands for the 37 users on 36 labels, whose places the loop below
        // computes. Any other case needs one place per user, because the comparison runs over this
        // list.
        Places places;
        int pages;
    } cases[] = {
        {"37 users on 36 labels: the last alone on sheet 2", ulLabel36, numbered(37), 1, 1, false, {}, 2},
        {"start (9,4) on 36 labels: the second user on a new sheet",
         ulLabel36,
         numbered(3),
         9,
         4,
         false,
         {{1, 4, 9}, {2, 1, 1}, {2, 2, 1}},
         2},
        {"44 labels have eleven rows", ulLabel44, numbered(3), 11, 3, false, {{1, 3, 11}, {1, 4, 11}, {2, 1, 1}}, 2},
        {"cards: two columns, five rows", ulCard, numbered(3), 5, 2, false, {{1, 2, 5}, {2, 1, 1}, {2, 2, 1}}, 2},
        {"sheet: three columns", ulSheet, numbered(2), 1, 3, false, {{1, 3, 1}, {1, 1, 2}}, 1},
        {"a start beyond the grid is its last position",
         ulSheet,
         numbered(2),
         12,
         4,
         false,
         {{1, 3, 10}, {2, 1, 1}},
         2},
        {"class breaks: the start applies to the first sheet only; no grade is one group",
         ulLabel36,
         classes,
         3,
         2,
         true,
         {{1, 2, 3}, {1, 3, 3}, {2, 1, 1}, {2, 2, 1}, {3, 1, 1}, {4, 1, 1}},
         4},
        {"without breaks classes follow on the same sheet",
         ulLabel36,
         classes,
         3,
         2,
         false,
         {{1, 2, 3}, {1, 3, 3}, {1, 4, 3}, {1, 1, 4}, {1, 2, 4}, {1, 3, 4}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserLabelJob j;
        j.layout = c.layout;
        j.recs = c.recs;
        j.startRow = c.startRow;
        j.startCol = c.startCol;
        j.breakPerClass = c.breakPerClass;
        TBookLabelTarget t;
        t.pdfPath = pdf("paging.pdf");
        const TUserLabelResult r = fRunUserLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TUserLabelResult::Printed);
        EXPECT_EQ(r.pages, c.pages);
        // The sizes must match before places are indexed below. A failed ASSERT leaves the whole
        // test, not just this case.
        ASSERT_EQ(r.places.size(), c.recs.size());
        Places places = c.places;
        if (places.empty()) {
            // 37 on 36: row by row from (1,1), the 37th at (1,1) of sheet 2
            for (int i = 0; i < 37; ++i) places.push_back({1 + i / 36, 1 + i % 4, 1 + (i % 36) / 4});
        }
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(r.places[i].page, places[i][0]) << i;
            EXPECT_EQ(r.places[i].col, places[i][1]) << i;
            EXPECT_EQ(r.places[i].row, places[i][2]) << i;
            EXPECT_EQ(r.places[i].userId, c.recs[int(i)].strUserId);
        }
    }
}

// Every user's number is read back from the PDF, exactly and in order; a number NW-7 cannot
// carry gets its texts and no bars.
TEST_F(UserLabelRun, WrittenPdfReadsBackEveryUserInOrder) {
    // The first three counts are one more than a sheet holds (36, 44 and 2 * 5 = 10), so the last
    // user has to be found on a second page.
    struct Case {
        const char* name;
        int layout, userBarcode, kind, hifun, count, pages;
        bool withLetter;
    } cases[] = {
        {"36 labels, NW-7 with modulus 10, two sheets", ulLabel36, 1, 1, 1, 37, 2, false},
        {"44 labels, NW-7 with the hyphen in the bars", ulLabel44, 1, 3, 2, 45, 2, false},
        {"cards, CODE39", ulCard, 0, 1, 2, 11, 2, true},
        {"sheet, NW-7, a user with a letter gets no bars", ulSheet, 1, 1, 0, 5, 1, true},
    };
    QString reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserLabelJob j;
        j.layout = c.layout;
        j.recs = numbered(c.count, 2026001);
        // The letter goes to the second user, so numbers that do have bars stand before and after
        // the gap and a shift in the order would show.
        if (c.withLetter) j.recs[1].strUserId = QStringLiteral("A123");
        j.userBarcode = c.userBarcode;
        j.digitKind = c.kind;
        j.digitHifun = c.hifun;
        TBookLabelTarget t;
        t.pdfPath = pdf("users.pdf");
        const TUserLabelResult r = fRunUserLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TUserLabelResult::Printed);
        QStringList expected;
        for (const TPrBarUserRec& u : j.recs) {
            QString printed, bars;
            pMakeBarcodeText(u.strUserId, c.userBarcode, c.kind, c.hifun, printed, bars);
            // Upper and lower case differ only if the id holds a cased letter: "A123" becomes
            // "a123", while plain digits stay the same.
            const bool letter = u.strUserId.toUpper() != u.strUserId.toLower();
            // pMakeBarcodeText gives bars text even for an id with a letter, as 1A3 to 1A32 above
            // shows, so the expectation is blanked here for NW-7. The empty entry keeps its
            // position, so the later users still line up with their places.
            expected << (letter && c.userBarcode != 0 ? QString() : bars);
        }
        ASSERT_EQ(r.places.size(), expected.size());
        // This checks what the run reports; the decoding below checks what is really in the file.
        for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(r.places[i].bars, expected[i]) << i;
        EXPECT_EQ(r.noBars, c.withLetter && c.userBarcode != 0 ? QStringList{QStringLiteral("A123")} : QStringList());
        int pages = 0;
        const QStringList read = decodePdfBarcodes(t.pdfPath, boxesOf(c.layout, r.places), &reason, &pages);
        ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
        EXPECT_EQ(pages, c.pages);
        // CODE39 is read with its hyphen, NW-7 without start and stop characters
        EXPECT_EQ(read.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        if (c.withLetter) EXPECT_TRUE(userlabelPdfText(t.pdfPath).contains(QStringLiteral("A123")));
    }
}

TEST_F(UserLabelRun, TextsOfTheLabels) {
    struct Case {
        const char* name;
        int layout;
        bool grade, klass, attend, barname;
        const char16_t* present;  // empty: nothing
        const char16_t* absent;
    } cases[] = {
        {"grade, class and number joined", ulLabel36, true, true, true, false, u"1年1組7番", u""},
        {"class and number only", ulLabel44, false, true, true, false, u"1組7番", u"1年"},
        {"cards print the bar name when ticked", ulCard, false, false, false, true, u"ぼくら小学校", u"1年"},
        {"the bar name is for cards only", ulSheet, false, false, false, true, u"山田", u"ぼくら小学校"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserLabelJob j;
        j.layout = c.layout;
        j.recs = numbered(2);
        j.gradeName = c.grade;
        j.className = c.klass;
        j.attendNo = c.attend;
        j.barname = c.barname;
        // Two members differ only in case: barname is the tick, barName the text. The text is set
        // in all cases, so only the tick and the layout decide whether it is printed.
        j.barName = QStringLiteral("ぼくら小学校");
        TBookLabelTarget t;
        t.pdfPath = pdf("texts.pdf");
        ASSERT_EQ(fRunUserLabels(nullptr, j, t).status, TUserLabelResult::Printed);
        // pdftotext may put spaces between texts that stand side by side, which would split
        // "1年1組7番". Only the ASCII space is removed; the ideographic space in the user's name
        // stays, so the tests search for the family name alone.
        const QString text = userlabelPdfText(t.pdfPath).remove(QLatin1Char(' '));
        EXPECT_TRUE(text.contains(QString::fromUtf16(c.present))) << text.toStdString();
        // Every string contains the empty string, so without the guard a case with nothing to
        // exclude would fail.
        if (*c.absent) EXPECT_FALSE(text.contains(QString::fromUtf16(c.absent))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("10001")));
    }
}

// The top of the first word holding text on the PDF's first page, in points; -1 when none.
double wordTop(const QString& pdf, const QString& text) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // With -bbox each word is an element with its coordinates, and yMin counts from the top of the
    // page, so a smaller value is higher up. The first group takes yMin and the second the word's
    // text.
    static const QRegularExpression word(QStringLiteral("<word [^>]*yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2).contains(text)) return m.captured(1).toDouble();
    }
    return -1;
}

TEST_F(UserLabelRun, PushedRowsMoveNameAndReadingUpOneRow) {
    struct Case {
        const char* name;
        int layout;
        bool pushRow, grade;
        double shift;  // points the name moves up
    } cases[] = {
        {"36 labels", ulLabel36, true, false, 15},
        {"44 labels", ulLabel44, true, false, 12},
        {"a ticked grade cancels the shift", ulLabel36, true, true, 0},
        {"the sheet never shifts", ulSheet, true, false, 0},
        {"the card never shifts", ulCard, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserLabelJob j;
        j.layout = c.layout;
        j.recs = numbered(1);
        // The grade tick is the same in both runs, so pushRow is the only difference between the
        // two PDFs.
        j.gradeName = c.grade;
        TBookLabelTarget t;
        t.pdfPath = pdf("plain.pdf");
        ASSERT_EQ(fRunUserLabels(nullptr, j, t).status, TUserLabelResult::Printed);
        // Both positions are taken before the second run, which writes to the same path.
        const double plainName = wordTop(t.pdfPath, QStringLiteral("山田")),
                     plainNumber = wordTop(t.pdfPath, QStringLiteral("10001"));
        j.pushRow = c.pushRow;
        ASSERT_EQ(fRunUserLabels(nullptr, j, t).status, TUserLabelResult::Printed);
        // wordTop gives -1 for a text it does not find; without this check such a value would
        // enter the difference below.
        ASSERT_GT(plainName, 0);
        // Moving up lowers yMin, so the plain position minus the pushed one is positive: 15 points
        // on the 36 labels. The user number must stay where it was, which the next check covers.
        EXPECT_NEAR(plainName - wordTop(t.pdfPath, QStringLiteral("山田")), c.shift, 0.5);
        EXPECT_NEAR(plainNumber, wordTop(t.pdfPath, QStringLiteral("10001")), 0.5);
    }
}

TEST_F(UserLabelRun, CancelledInTheProgressDialog) {
    // the operator presses cancel once the count shows
    std::function<void()> cancel = [&cancel] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<TfWaitMes*>(top);
            // topLevelWidgets also lists hidden windows, hence the test for visibility. An empty
            // HitRec means no count is shown yet, and the search is tried again 5 ms later.
            if (w && w->isVisible() && !w->HitRec->text().isEmpty()) {
                QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
                return;
            }
        }
        QTimer::singleShot(5, cancel);
    };
    QTimer::singleShot(0, cancel);
    TUserLabelJob j;
    j.layout = ulLabel36;
    // 3000 users would fill 84 sheets of 36, which gives the timer time to find the dialog before
    // the run is over.
    j.recs = numbered(3000);
    TBookLabelTarget t;
    t.pdfPath = pdf("cancelled.pdf");
    const TUserLabelResult r = fRunUserLabels(nullptr, j, t);
    EXPECT_EQ(r.status, TUserLabelResult::Cancelled);
    EXPECT_TRUE(r.places.isEmpty());
    // A cancelled run must leave neither places nor a partly written PDF behind.
    EXPECT_FALSE(QFile::exists(t.pdfPath));
}

TEST_F(UserLabelRun, RefusalsAndTheCardPicture) {
    {
        SCOPED_TRACE("an empty list");
        EXPECT_EQ(fRunUserLabels(nullptr, TUserLabelJob{}).msgCode, QStringLiteral("00088"));
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00088"));
    }
    {
        SCOPED_TRACE("a missing template");
        // Entry 3 is the sheet template. The card cases further down use another one and are not
        // affected.
        QFile::remove(cfGetXlsPath() + kUserTemplates[3]);
        TUserLabelJob j;
        j.layout = ulSheet;
        j.recs = numbered(1);
        const TUserLabelResult r = fRunUserLabels(nullptr, j);
        EXPECT_EQ(r.status, TUserLabelResult::Refused);
        EXPECT_EQ(recorder.lastCode(), QStringLiteral("E00013"));
    }
    struct Case {
        const char* name;
        QString picture;
        bool drawn;
    } cases[] = {
        {"a picture of image set 3", QStringLiteral("userlabel_test_card.png"), true},
        {"a picture that is not there: plain cards", QStringLiteral("userlabel_test_none.png"), false},
        {"a name with a folder is not followed", QStringLiteral("../Image003/userlabel_test_card.png"), false},
    };
    QDir().mkpath(cfGetImagePath(3));
    QImage img(200, 120, QImage::Format_RGB32);
    img.fill(QColor(200, 230, 255));
    ASSERT_TRUE(img.save(cfGetImagePath(3) + QStringLiteral("userlabel_test_card.png")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserLabelJob j;
        j.layout = ulCard;
        j.recs = numbered(2);
        j.cardImage = c.picture;
        TBookLabelTarget t;
        t.pdfPath = pdf("card.pdf");
        const TUserLabelResult r = fRunUserLabels(nullptr, j, t);
        ASSERT_EQ(r.status, TUserLabelResult::Printed);
        // A picture that cannot be used does not stop the run: the status is still Printed and
        // only this flag tells the difference.
        EXPECT_EQ(r.cardPicture, c.drawn);
        QString reason;
        // The bars must be readable with the picture on the card as well as without it.
        EXPECT_EQ(decodePdfBarcodes(t.pdfPath, boxesOf(ulCard, r.places), &reason).join(QLatin1Char(' ')),
                  QStringLiteral("10001 10002"))
            << reason.toStdString();
    }
    // The picture lies in the image folder, outside the temporary folder, so the fixture does not
    // clear it away.
    QFile::remove(cfGetImagePath(3) + QStringLiteral("userlabel_test_card.png"));
}

// Cards sent through the printer path of the preview (the private CUPS server's cups-pdf
// queue): every user's bars come out at the card's place.
TEST_F(UserLabelRun, CardsPrintedThroughTheCupsQueueReadBack) {
    PrintQueue queue(QStringLiteral("users"));
    if (!queue.printer()) GTEST_SKIP() << "no test printer: scripts/test starts one with scripts/cups-local";

    TUserLabelJob j;
    j.layout = ulCard;
    j.recs = numbered(12, 30001);
    j.userBarcode = 1;
    // For the first card, 30001, the weights from the right give 1 * 1 + 3 * 5 = 16; 16 mod 11 =
    // 5, so the check character is 6.
    j.digitKind = 2;
    // Rows 4 and 5 hold at most four cards, and the rest of the twelve fit on the ten places of
    // the next sheet, hence the two pages expected below.
    j.startRow = 4;
    TBookLabelTarget t;
    // The target names a printer instead of a pdfPath, so the file comes from the queue and not
    // from the run itself.
    t.printer = queue.nextJob();
    const TUserLabelResult r = fRunUserLabels(nullptr, j, t);
    ASSERT_EQ(r.status, TUserLabelResult::Printed);
    // the queue writes the PDF when the job is done
    const QString file = queue.waitForPdf();
    ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();
    QStringList expected;
    // The expected numbers come from the run's own places, since the check characters are tested
    // elsewhere. What counts here is that the queue keeps size and position: a scaled or shifted
    // page would move the bars out of their boxes.
    for (const TUserLabelPlace& p : r.places) expected << p.bars;
    QString reason;
    int pages = 0;
    const QStringList read = decodePdfBarcodes(file, boxesOf(ulCard, r.places), &reason, &pages);
    ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(read.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

}  // namespace
