// The reading-record file: its lines from the real database and the file the dialog writes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "printing/reading/PrReading_FileOutput.h"
#include "tests/printing/reading/ReadingRecordTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Checks the text export of reading records on two levels: the lines as built for a given
// condition and moment, and the file the dialog writes when its button is clicked. Pupils and
// loans are put into the database first, and a condition narrowed to their ids keeps other users
// out. The moment is fixed here, so that the stamp line and the file name can be compared as
// literal text.
const QDateTime kNow(QDate(2019, 7, 21), QTime(9, 5, 7));

// The lower id has to go into the from field; ids are sorted here so that callers may pass them in
// either order.
TReadingCond onlyUsers(const QString& a, const QString& b) {
    TReadingCond c = periodCond();
    c.userIdFrom = qMin(a, b);
    c.userIdTo = qMax(a, b);
    return c;
}

}  // namespace

TEST(ReadingFile, OneQuotedLinePerLoanOfEveryPupilWithLoans) {
    TestRows rows;
    UserRow u;
    u.name = QStringLiteral("記録　太郎");
    // The title tests two things at once: its comma must stay inside the quoted field, and its
    // leading = must get an apostrophe in both formats. The loan number is appended, hence それとも1.
    const QString pupil = addReader(rows, 1, u, QStringLiteral("=1+1, それとも"));
    UserRow t;
    t.group = QStringLiteral("02");  // not counted in statistics: the file takes it all the same
    const QString staff = addReader(rows, 0, t);
    // This copy has no record, so the expected line keeps its number and leaves the title empty.
    LoanRow missing{QStringLiteral("NOCOPY02"), staff, false, 1, kPeriodFrom.addDays(3)};
    rows.addLoan(missing);
    const QString accn =
        scalar(QStringLiteral("select accn from rental where lib_id = '001' and user_id = '%1'").arg(pupil)).toString();
    const TReadingCond cond = onlyUsers(pupil, staff);

    struct Case {
        const char* name;
        int ichiji;
        bool tab, quote, priv;
        QString stamp, pupilLine, staffLine;
    } cases[] = {
        {"comma, option hidden", -1, false, false, true, QStringLiteral("\"#処理日時\",\"20190721 09:05:07\""),
         QStringLiteral("\"%1\",\"記録　太郎\",\"2019/04/01\",\"%2\",\"'=1+1, それとも1\",\"\"").arg(pupil, accn),
         QStringLiteral("\"%1\",\"テスト　利用者\",\"2019/04/04\",\"NOCOPY02\",\"\",\"\"").arg(staff)},
        {"tab, apostrophes, no names, option shown", 1, true, true, false,
         QStringLiteral("\"#処理日時\"\t\"20190721 09:05:07\"\t\"[一時貸出もカウントする]\""),
         QStringLiteral("\"'%1\"\t\"\"\t\"2019/04/01\"\t\"'%2\"\t\"'=1+1, それとも1\"\t\"\"").arg(pupil, accn),
         QStringLiteral("\"'%1\"\t\"\"\t\"2019/04/04\"\t\"'NOCOPY02\"\t\"\"\t\"\"").arg(staff)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TReadingCond c = cond;
        c.privChk = k.priv;
        // A negative value means the option is hidden: the condition then gets 0, while the line
        // builder gets the negative value and leaves the note off the stamp line.
        c.ichijiRental = k.ichiji < 0 ? 0 : k.ichiji;
        const QStringList lines = cfReadingFileLines(c, k.ichiji, k.tab, k.quote, kNow);
        // Stamp, headings and two loans make four. The size is asserted because the lines are
        // indexed next.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], k.stamp);
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"利用者コード\"")));
        EXPECT_TRUE(lines.contains(k.pupilLine)) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.contains(k.staffLine)) << lines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(cfReadingFileName(true, kNow).endsWith(QStringLiteral("読書記録_20190721090507.txt")));
    EXPECT_TRUE(cfReadingFileName(false, kNow).endsWith(QStringLiteral("読書記録_20190721090507.csv")));
}

TEST(ReadingFile, TheDialogWritesShiftJisLinesAndTwoRunsKeepBothFiles) {
    TestRows rows;
    const QString pupil = addReader(rows, 2);
    MsgRecorder boxes;
    QStringList written;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TfPrReading_FileOutput dlg(nullptr);
        dlg.pCond = onlyUsers(pupil, pupil);
        dlg.show();
        QCoreApplication::processEvents();
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btn_OutputFile")), Qt::LeftButton);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00019"));
        written << dlg.outputFileName();
    }
    // Within one second both runs propose the same name; the second takes another.
    EXPECT_NE(written[0], written[1]);
    for (const QString& f : written) {
        const QByteArray bytes = readFile(f);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const QStringList lines = cfFromSysCodePage(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The piece after the final line break is empty and dropped, so stamp, headings and two
        // loans remain.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"%1\",\"テスト　利用者\"").arg(pupil)));
        QFile::remove(f);
    }
}
