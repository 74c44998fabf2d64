// Spine labels: the label text rules, the pattern masters on the real database, the NDC
// colours, the equipment-printing screen opened by its navigation code, the spine-label and
// blank-label sheets written as PDF and read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <functional>
#include <memory>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/CallNumber.h"
#include "foundation/HelpView.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "printing/labels/AskMarcMastMente.h"
#include "printing/labels/BkLabelCommon.h"
#include "printing/labels/BkLabelOnlyPrint.h"
#include "printing/labels/Labels.h"
#include "printing/labels/NdcBigMastMente.h"
#include "printing/labels/PrLocalLabel.h"
#include "printing/labels/SelectBkLabel.h"
#include "printing/labels/SelectId.h"
#include "shell/Navigation.h"
#include "tests/printing/PrintQueue.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Builds a three-row pattern in memory. The caller chooses row 1 and the print options; rows 2 and
// 3 stay fixed, so a changed result can be traced to row 1.
TBkLabelRec pattern(int l1, int s1, int r1, int printNdc = 3, int ndcMarc = 0, int ndcMarc1 = 0, int step = 3) {
    TBkLabelRec p;
    p.intId = 1;
    p.intDefautFlag = 1;
    p.intFactorLeft1 = l1;
    p.intStop1 = s1;
    p.intFactorRight1 = r1;
    // Factor codes as the expected texts show them: 1 separate-location mark, 2 class mark, 3
    // author mark, 4 library mark, 5 volume mark, 6 western year, 7 era year. Stops are 1 for a
    // space, 2 for a slash and 3 for a hyphen; 0 prints nothing.
    p.intFactorLeft2 = 3;
    p.intFactorLeft3 = 5;
    p.intStep = step;
    // How much of the class is printed: for 913.6, a 0 gives 9, a 2 gives 913 and a 3 gives the
    // whole mark.
    p.intPrintNDC = printNdc;
    p.intNdcMarc = ndcMarc;
    p.intNdcMarc1 = ndcMarc1;
    p.intFrameOut = 1;
    return p;
}

// Gives the marks of a copy that exists. Every mark has a different text, so the printed line
// tells which factor was used.
TAccnMarks marks(const QString& cls, const QString& labelStr = QString(), const QString& date = QString()) {
    TAccnMarks m;
    // Without this the copy counts as gone and the label lines come out empty, whatever the marks
    // say.
    m.found = true;
    m.betuMark = QStringLiteral("K");
    m.classMark = cls;
    m.authMark = QStringLiteral("ナ");
    m.libMark = QStringLiteral("L");
    m.volMark = QStringLiteral("2");
    m.labelStr = labelStr;
    m.receDate = date;
    return m;
}

// Reads the text back through the pdftotext program, which must be on the path; the last argument
// sends its output to standard output. If the program does not start, the result is empty and the
// searches for printed numbers fail.
QString spinePdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the count from the "Pages:" line of pdfinfo; the six characters of that word are cut off
// and the padding trimmed. A missing program or an unreadable file gives no such line and so -1,
// which cannot match an expected count.
int pdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// Page 1 of the PDF as a picture (kept beside the PDF for the failure output).
QImage pdfPicture(const QString& pdf, QString* path, int dpi = 60) {
    // With -singlefile, pdftoppm adds just ".png" to this base and no page number, which is why
    // the path can be put together below without looking in the folder.
    const QString base = pdf + QStringLiteral("-p1");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    p.waitForFinished(60000);
    *path = base + QStringLiteral(".png");
    // If no picture was made, this is a null image of height 0. The pixel loops then run zero
    // times and the colour checks fail on their counts.
    return QImage(*path);
}

// Counts clearly red pixels. White fails on green and blue, black fails on red, and pale pixels at
// the edge of a red line drop out, so a page with black text alone gives 0.
int reddish(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++n;
        }
    return n;
}

// A library of its own with its patterns, colours and copies removed afterwards.
class SpineLibrary : public LabelLibrary {
public:
    // The library id is copied into the cleanup, so the deletions do not depend on this object's
    // own fields when they run. Rows are removed by library id, whichever test method or dialog
    // made them.
    SpineLibrary() {
        const QString lib = id;
        rows.onCleanup([lib] {
            for (const char* t : {"m_bk_label", "m_askmarc", "m_ndc_big", "m_color"})
                exec(QStringLiteral("delete from %1 where lib_id = '%2'").arg(QLatin1String(t), lib));
        });
    }
    // The text in values must hold fifteen numbers in the column order from factorleft1 to
    // print_ndc. For example "2, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0, 0, 0, 1, 3" means class, author and
    // volume on one row each, three rows, a frame, and the class printed whole.
    void labelPattern(int code, int flag, const QString& values) {
        exec(QStringLiteral(
                 "insert into m_bk_label (lib_id, id, defautflag, factorleft1, stop1, factorright1, factorleft2,"
                 " stop2, factorright2, factorleft3, stop3, factorright3, step, ndc_marc, ndc_marc1, oldtype,"
                 " frameout, print_ndc) values ('%1', %2, %3, %4)")
                 .arg(id)
                 .arg(code)
                 .arg(flag)
                 .arg(values));
    }
    // Adds a copy, then overwrites its marks. Leaving labelStr out stores null, while an empty but
    // non-null string stores an empty text; the fixed date makes year factors predictable as 2010.
    QString copy(const QString& cls, const QString& auth, const QString& vol, const QString& labelStr = QString()) {
        CopyRow c;
        const QString accn = rows.addCopy(c);
        // The marks go in through one arg call with several values, which replaces all the places
        // in a single pass. A percent sign inside a mark is therefore not taken for a further
        // place.
        exec(
            QStringLiteral("update book_local set class_mark = '%1', auth_mark = '%2', vol_mark = '%3', label_str = %4,"
                           " rece_date = '2010-04-01' where lib_id = '%5' and accn = '%6'")
                .arg(cls, auth, vol,
                     labelStr.isNull() ? QStringLiteral("null") : QLatin1Char('\'') + labelStr + QLatin1Char('\''), id,
                     accn));
        return accn;
    }
    // A null text and an empty one both come back as an empty string here. A test that must tell
    // them apart has to ask the query with isNull.
    QString labelStr(const QString& accn) const {
        return value(QStringLiteral("select label_str from book_local where lib_id = :lib and accn = '%1'").arg(accn))
            .toString();
    }
    // A red class colour for class "9" (and nothing for the others).
    void red9() {
        // The new id follows the highest one of all libraries, not just this one. The aggregate
        // yields one row even when the table is empty, and coalesce then makes the id 1.
        exec(QStringLiteral("insert into m_color (id, lib_id, kind_name, rvalue, gvalue, bvalue, colorflg1)"
                            " select coalesce(max(id), 0) + 1, '%1', '赤', '255', '0', '0', 1 from m_color")
                 .arg(id));
        // The id was worked out inside the insert, so it is read back. This library has no other
        // colour at this point, so its highest id is the red one.
        const int colour = value(QStringLiteral("select max(id) from m_color where lib_id = :lib")).toInt();
        // Three classes are entered: 4 without a colour, 9 in red, and "{", the code whose row the
        // screens show as 不明.
        exec(QStringLiteral("insert into m_ndc_big (lib_id, ndc, id, kind_name, color_id) values"
                            " ('%1', 0, '4', '自然科学', null), ('%1', 0, '9', '文学', %2), ('%1', 0, '{', '', null)")
                 .arg(id)
                 .arg(colour));
        // The classes above are stored under ndc 0, so the library must select that same value for
        // them to be the ones in use.
        exec(QStringLiteral("update m_library set ndc_select = 0 where id = '%1'").arg(id));
    }
};

}  // namespace

TEST(SpineLabelText, Rules) {
    struct Case {
        const char* name;
        TBkLabelRec p;
        TAccnMarks m;
        QString ndc, l1, l2, l3;
    } cases[] = {
        {"print_ndc 0 cuts 913.6 to one digit", pattern(2, 0, 0, 0), marks("913.6"), "9", "9", "ナ", "2"},
        {"print_ndc 2 keeps three digits", pattern(2, 1, 3, 2), marks("913.6"), "9", "913 ナ", "ナ", "2"},
        {"the mark apart: row 1's class from its second character, whole", pattern(2, 0, 0, 0, 1, 1), marks("913.6"),
         "9", "13.6", "ナ", "2"},
        {"the second-character rule is only for the left factor", pattern(0, 2, 2, 0, 1, 1), marks("913.6"), "9", "/9",
         "ナ", "2"},
        {"separators stand around empty factors", pattern(0, 2, 0), marks("913.6"), "9", "/", "ナ", "2"},
        {"separate-location, library mark, year and era year", pattern(1, 3, 4), marks("913", QString(), "2010/04/01"),
         "9", "K-L", "ナ", "2"},
        {"stored text overrides the pattern", pattern(2, 0, 0), marks("913", "A\\nB\\nC\\nD"), "9", "A", "B", "C\\nD"},
        {"stored text without separator is line 1 alone", pattern(2, 0, 0), marks("913", "X"), "9", "X", "", ""},
        {"blank stored text leaves the pattern in force", pattern(2, 0, 0), marks("913", "  "), "9", "913", "ナ", "2"},
        {"a copy that is gone gets empty lines", pattern(2, 0, 0), TAccnMarks{}, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The class for the colour mark is returned apart from the three lines. It is expected as
        // "9" even where row 1 prints "13.6" or "K-L".
        const TSpineLines l = cfSpineLabelLines(c.p, c.m);
        EXPECT_EQ(l.ndc, c.ndc);
        EXPECT_EQ(l.line1, c.l1);
        EXPECT_EQ(l.line2, c.l2);
        EXPECT_EQ(l.line3, c.l3);
    }
    // Western year, space, era year. For 2010 the era year is 2010 - 1988 = 22. The year 1850 lies
    // before the known eras, so the western year is repeated; without a date both factors are
    // empty and the space between them remains.
    TBkLabelRec years = pattern(6, 1, 7);
    EXPECT_EQ(cfSpineLabelLines(years, marks("913", QString(), "2010/04/01")).line1, QStringLiteral("2010 平成22"));
    EXPECT_EQ(cfSpineLabelLines(years, marks("913", QString(), "1850/04/01")).line1, QStringLiteral("1850 1850"));
    EXPECT_EQ(cfSpineLabelLines(years, marks("913")).line1, QStringLiteral(" "));
}

// The eras as installed: a copy accepted on the first day of Reiwa is no longer Heisei 31.
TEST(SpineLabelText, InstalledErasAroundReiwa) {
    // The era list is shared by the whole program. It is emptied first so that the checks below
    // run on what is read here and not on entries left from before.
    mNengouList.clear();
    cpReadNengou();
    const TBkLabelRec years = pattern(6, 1, 7);
    // The dates stand on both sides of an era change. 30 April 2019 is 2019 - 1988 = 31 of Heisei,
    // the next day is 2019 - 2018 = 1 of Reiwa. The number itself is 1, but the label pads it to
    // 01.
    struct Case {
        const char* date;
        const char* era;
        int year;
        const char* line1;
    } cases[] = {
        {"2019/04/30", "平成", 31, "2019 平成31"},
        {"2019/05/01", "令和", 1, "2019 令和01"},
        {"2026/04/06", "令和", 8, "2026 令和08"},
        {"1989/01/07", "昭和", 64, "1989 昭和64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        QDate d = QDate::fromString(QLatin1String(c.date), QStringLiteral("yyyy/MM/dd"));
        QString era;
        int year = 0, month = 0, day = 0;
        cpConvWareki(1, d, era, year, month, day);
        EXPECT_EQ(era, QString::fromUtf8(c.era));
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(cfSpineLabelLines(years, marks("913", QString(), QLatin1String(c.date))).line1,
                  QString::fromUtf8(c.line1));
    }
}

TEST(SpineLabelText, PictureFileTakesOneClassCharacterOnly) {
    QTemporaryDir dir;
    // The files are empty, as the choice rests on their names. Selabel-45.gif is there on purpose:
    // the fallback for "45" must come from its length, not from a missing file.
    for (const char* f : {"Selabel.gif", "Selabel-A.gif", "Selabel-45.gif"}) {
        QFile file(dir.filePath(QString::fromLatin1(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* name;
        int ndcMarc;
        QString ndc, file;
    } cases[] = {
        {"a class with its own picture", 1, "A", "Selabel-A.gif"},
        {"a class without one", 1, "B", "Selabel.gif"},
        {"two characters never make a name", 1, "45", "Selabel.gif"},
        {"a path in the class text", 1, "4/../x", "Selabel.gif"},
        {"no mark", 0, "A", "Selabel.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfSpinePictureFile(dir.path(), c.ndcMarc, c.ndc), c.file);
    }
}

// The text "999" is the key for a distance that is not in the table. The fix functions turn an
// unlisted value such as "0.25" into it and leave a listed one such as "-0.30" alone, and looking
// it up gives 0 points.
TEST(SpineLabelText, IntervalTables) {
    EXPECT_EQ(cfBkLabelHeightKeys().size(), 17);
    EXPECT_EQ(cfBkLabelWidthKeys().size(), 27);
    EXPECT_DOUBLE_EQ(fGetIntervalHeightPoint(QStringLiteral("-4.00"), 0), 12.25);
    EXPECT_DOUBLE_EQ(fGetIntervalHeightPoint(QStringLiteral("4.00"), 3), 16.25);
    EXPECT_DOUBLE_EQ(fGetIntervalHeightPoint(QStringLiteral("999"), 0), 0);
    EXPECT_DOUBLE_EQ(fGetIntervalWidthPoint(QStringLiteral("3.60"), 0, 2), 3.50);
    EXPECT_DOUBLE_EQ(fGetIntervalWidthPoint(QStringLiteral("0.10"), 0, 1), 0);
    EXPECT_EQ(fIntervalHeightFix(QStringLiteral("0.25")), QStringLiteral("999"));
    EXPECT_EQ(fIntervalWidthFix(QStringLiteral("-0.30")), QStringLiteral("-0.30"));
}

TEST(SpinePatterns, SaveRebuildsEveryCopyInOneTransaction) {
    SpineLibrary lib;
    // two flagged rows, as an old database may have them
    lib.labelPattern(1, 1, QStringLiteral("2, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0, 0, 0, 1, 3"));
    // Both rows carry the flag, so the save below has to clear the one on row 1 as well as set its
    // own.
    lib.labelPattern(2, 1, QStringLiteral("3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 3"));
    // This copy has a text typed by hand. Saving a pattern rebuilds such texts too, so it must not
    // survive.
    const QString a =
        lib.copy(QStringLiteral("913.6"), QStringLiteral("ナ"), QStringLiteral("1"), QStringLiteral("手書き"));
    const QString b = lib.copy(QStringLiteral("451"), QStringLiteral("サイ"), QString());
    // One text of library 001 is kept aside to show that the rebuild stays within the library
    // being edited.
    const QString other =
        scalar(QStringLiteral("select label_str from book_local where lib_id = '001' order by accn limit 1"))
            .toString();

    // Row 1 is class, slash, author; rows 2 and 3 both print the volume once the left factor of
    // row 2 is set to 5. The class is cut to one digit.
    TBkLabelRec p = pattern(2, 2, 3, 0);
    p.intId = 2;
    p.intFactorLeft2 = 5;
    // The result is the number of copies in the library, here the two made above.
    EXPECT_EQ(cfSaveBkLabel(p), 2);
    // Traced for the first copy: 913.6 is cut to 9, then the slash and ナ, then volume 1 twice. The
    // second copy has no volume, yet both line separators stay, so its text still has three parts.
    EXPECT_EQ(lib.labelStr(a), QStringLiteral("9/ナ\\n1\\n1"));
    EXPECT_EQ(lib.labelStr(b), QStringLiteral("4/サイ\\n\\n"));
    EXPECT_EQ(lib.value(QStringLiteral("select string_agg(id::text, ',' order by id) from m_bk_label"
                                       " where lib_id = :lib and defautflag = 1"))
                  .toString(),
              QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("select label_str from book_local where lib_id = '001' order by accn limit 1"))
                  .toString(),
              other);
    // the text builder of the catalogue follows the pattern now in force
    EXPECT_EQ(cfMakeLabelMarc(QStringLiteral("913.6"), QStringLiteral("ナ"), QStringLiteral("1"), QString()),
              QStringLiteral("9/ナ\\n1\\n1"));
}

// Thousands of kinds of marks (more than one batch of texts), marks null or empty, no date:
// each copy gets the text of its own marks as the single-copy builder makes it; saving the
// same pattern again rewrites no copy, and another library's texts stay as they were.
TEST(SpinePatterns, RebuildGivesEachCopyTheTextOfItsMarks) {
    SpineLibrary lib;
    const QString id = lib.id;
    lib.rows.onCleanup([id] { exec(QStringLiteral("delete from book_local where lib_id = '%1'").arg(id)); });
    // Makes 4500 copies with class marks that all differ, from 101.0 for i = 1 to 100.5 for i =
    // 4500, and with dates five days apart from 1985 on, so several eras occur. Every third copy
    // starts with an old text. The doubled percent signs become the modulo sign after arg has put
    // in the library id.
    exec(QStringLiteral(
             "insert into book_local (lib_id, accn, class_mark, auth_mark, vol_mark, rece_date, label_str)"
             " select '%1', 'R' || lpad(i::text, 6, '0'), (100 + i %% 900)::text || '.' || (i / 900)::text,"
             " chr(12450 + i %% 40), (i %% 7)::text, date '1985-04-01' + i * 5, case when i %% 3 = 0 then 'old' end"
             " from generate_series(1, 4500) as i")
             .arg(id)
             .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // The edge rows: all marks null, all marks empty, and a mixture. Their old texts differ as
    // well (some text, null and empty), and together with the 4500 above they make the 4503
    // expected from the save.
    exec(QStringLiteral(
             "insert into book_local (lib_id, accn, class_mark, auth_mark, vol_mark, rece_date, label_str) values"
             " ('%1', 'S1', null, null, null, null, 'old'), ('%1', 'S2', '', '', '', null, null),"
             " ('%1', 'S3', '913.6', null, '', date '2010-04-01', '')")
             .arg(id));
    // Folds all the numbers and texts of library 001 into one value, so a change to a single copy
    // there shows. A null text counts as "-", which keeps a change from null to empty visible too.
    const QString otherTexts =
        QStringLiteral("select coalesce(md5(string_agg(accn || ':' || coalesce(label_str, '-'), ','"
                       " order by accn)), '') from book_local where lib_id = '001'");
    const QString before = scalar(otherTexts).toString();

    // Row 1 is the class in three characters, a space and the author; row 2 is the author, a slash
    // and the era year; row 3 is the volume followed by the western year.
    TBkLabelRec p = pattern(2, 1, 3, 2);
    p.intStop2 = 2;
    p.intFactorRight2 = 7;  // era year
    p.intFactorRight3 = 6;  // western year
    EXPECT_EQ(cfSaveBkLabel(p), 4503);
    // The xmin column is PostgreSQL's number of the transaction that wrote the row. It changes
    // even when an update stores the same text, which is how a needless write is found below.
    // Ordering by number lets the two lists be compared place by place.
    const QString rowsSql =
        QStringLiteral("select accn, class_mark, auth_mark, vol_mark, to_char(rece_date, 'YYYY/MM/DD') as d,"
                       " label_str, xmin::text as x from book_local where lib_id = :lib order by accn");
    QStringList versions;
    {
        QueryPtr q = cfMkQuery();
        q->setSql(rowsSql);
        q->bind(QStringLiteral("lib"), id);
        q->open();
        int wrong = 0;
        for (; !q->eof(); q->next()) {
            // The single-copy builder uses the pattern in force, so this comparison holds only
            // after the save has put the new pattern in place.
            const QString want =
                cfMakeLabelMarc(q->str(QStringLiteral("class_mark")), q->str(QStringLiteral("auth_mark")),
                                q->str(QStringLiteral("vol_mark")), q->str(QStringLiteral("d")));
            // Null is tested apart from the text, so a copy the rebuild left without any text
            // counts as wrong in its own right.
            if (q->isNull(QStringLiteral("label_str")) || q->str(QStringLiteral("label_str")) != want) {
                // All wrong copies are counted, but just the first five are described, so a broken
                // rebuild does not flood the output with thousands of lines.
                if (++wrong <= 5)
                    ADD_FAILURE() << q->str(QStringLiteral("accn")).toStdString() << ": "
                                  << q->str(QStringLiteral("label_str")).toStdString() << " instead of "
                                  << want.toStdString();
            }
            versions << q->str(QStringLiteral("x"));
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(versions.size(), 4503);
    }
    // S1 has null marks and S2 empty ones; both must lead to the same text, whatever stood there
    // before.
    EXPECT_EQ(lib.labelStr(QStringLiteral("S1")), lib.labelStr(QStringLiteral("S2")));
    // "913" cut to three characters and no author; the era year; the western year
    EXPECT_EQ(lib.labelStr(QStringLiteral("S3")), QStringLiteral("913 \\n/平成22\\n2010"));

    // The result is again 4503 although no row is written this time: it counts the copies covered,
    // not the rows changed.
    EXPECT_EQ(cfSaveBkLabel(p), 4503);
    QStringList again;
    QueryPtr q = cfMkQuery();
    q->setSql(rowsSql);
    q->bind(QStringLiteral("lib"), id);
    q->open();
    for (; !q->eof(); q->next()) again << q->str(QStringLiteral("x"));
    EXPECT_EQ(again, versions) << "copies whose text was right were written again";
    EXPECT_EQ(scalar(otherTexts).toString(), before);
}

TEST(SpinePatterns, CallNumberMaster) {
    SpineLibrary lib;
    // The steps share one library and must run in this order, since each starts from the codes the
    // one before it left.
    struct Step {
        const char* name;
        std::function<TAskMarcResult()> run;
        bool done;
        QString code;
        QString flagged;  // codes in force afterwards
    };
    TAskMarcPatternRec slashes;
    // With separators alone and no factors, the sample text shows the four stops as "////".
    for (int& s : slashes.intStop) s = 2;
    TAskMarcPatternRec ndcAuthor;
    // Class, space, author. Once this pattern is in force under code 7, the marks 913 and ナ give
    // "913 ナ".
    ndcAuthor.intFactor[0] = 2;
    ndcAuthor.intStop[0] = 1;
    ndcAuthor.intFactor[1] = 3;
    // Joins all codes in force, so two flagged patterns would show as "1,7" and not pass for one.
    // With none in force the text is empty.
    auto flagged = [&] {
        return lib
            .value(QStringLiteral("select coalesce(string_agg(id::text, ',' order by id), '') from m_askmarc"
                                  " where lib_id = :lib and defautflag = 1"))
            .toString();
    };
    // The codes go from 1 and 2 to 1 and 7 by the renaming, and to 7 alone after the deletion. The
    // last step fails without a message, so a caller has to look at done and not just at the code
    // shown.
    const Step steps[] = {
        {"a new library's first pattern is code 1", [] { return cfAskMarcAdd(); }, true, "", ""},
        {"then code 2", [] { return cfAskMarcAdd(); }, true, "", ""},
        {"renaming to a code in use is refused", [&] { return cfAskMarcSave(2, 1, slashes); }, false, "I00179", ""},
        {"renaming to its own code saves", [&] { return cfAskMarcSave(2, 2, slashes); }, true, "", ""},
        {"renaming to a free code", [&] { return cfAskMarcSave(2, 7, ndcAuthor); }, true, "", ""},
        {"in force", [] { return cfAskMarcSetDefault(1); }, true, "", "1"},
        {"another in force clears the first", [] { return cfAskMarcSetDefault(7); }, true, "", "7"},
        {"the pattern in force is not deleted", [] { return cfAskMarcDelete(7); }, false, "I00140", "7"},
        {"another is", [] { return cfAskMarcDelete(1); }, true, "", "7"},
        {"a code that is gone is not put in force", [] { return cfAskMarcSetDefault(1); }, false, "", "7"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const TAskMarcResult r = s.run();
        EXPECT_EQ(r.done, s.done);
        EXPECT_EQ(r.msgKind + r.msgCode, s.code);
        EXPECT_EQ(flagged(), s.flagged);
    }
    EXPECT_EQ(cfMakeAskMarc(QStringLiteral("913"), QStringLiteral("ナ"), QString(), QString()),
              QStringLiteral("913 ナ"));
    // After the steps a single pattern is left, the one with code 7, so the list and its content
    // text can be checked exactly.
    int inForce = -1;
    const auto list = cfGetAskMarc(inForce);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(cfAskMarcContent(list[0]), QStringLiteral("NDC 著者記号"));
    EXPECT_EQ(cfAskMarcSampleText(slashes), QStringLiteral("////"));

    // Code 100 ends the range. Adding is refused although lower codes such as 1 are free again by
    // now, so gaps left by deleted patterns are not filled by the add.
    exec(QStringLiteral("insert into m_askmarc (lib_id, id, defautflag) values ('%1', 100, 0)").arg(lib.id));
    const TAskMarcResult full = cfAskMarcAdd();
    EXPECT_FALSE(full.done);
    EXPECT_EQ(full.msgKind + full.msgCode, QStringLiteral("E00016"));
}

TEST(SpineColours, MasterAndPicture) {
    SpineLibrary lib;
    lib.red9();
    const TNdcColors colors = cpLoadNdcBigColor();
    // Class 9 has a colour of its own. The two checks after it give red as well, but by the
    // fallback, since red is the one colour this library has.
    EXPECT_EQ(QColor(colors.colourOf(QStringLiteral("9"))), QColor(255, 0, 0));
    // classes without a colour, and unknown classes, take the lowest usable one
    EXPECT_EQ(QColor(colors.colourOf(QStringLiteral("4"))), QColor(255, 0, 0));
    EXPECT_EQ(QColor(colors.colourOf(QStringLiteral("Q"))), QColor(255, 0, 0));
    const QImage img = cpMakeBkLabelImage(colors, 3, QStringLiteral("9"), QStringLiteral("913"), QStringLiteral("ナ"),
                                          QString(), 1, 0, 0, 1);
    // Each row of the label takes 160 pixels of height: three rows make 480 and one row makes 160,
    // both 400 wide.
    EXPECT_EQ(img.size(), QSize(400, 480));
    // The point lies near the right edge at half height, away from the centred text, so red here
    // can only come from the frame.
    EXPECT_EQ(img.pixelColor(375, 240), QColor(255, 0, 0)) << "inner frame in the class colour";
    const QImage plain =
        cpMakeBkLabelImage(colors, 1, QStringLiteral("9"), QStringLiteral("913"), QString(), QString(), 1, 0, 0, 0);
    EXPECT_EQ(plain.size(), QSize(400, 160));
    // The last argument of the picture call is 0 here and 1 above. Without the frame no red may
    // appear, even though class 9 has a colour.
    EXPECT_EQ(reddish(plain), 0) << "no frame: black text on white only";

    const QList<TNdcColorRec> offered = cfGetNdcColors();
    ASSERT_EQ(offered.size(), 1);
    QList<TNdcBigRec> classes = cfGetNdcBig(offered);
    ASSERT_EQ(classes.size(), 3);
    EXPECT_EQ(classes[2].strId2, QStringLiteral("不明"));
    // Index 0 stands for no colour, so the first colour offered has index 1. Code that looks up
    // the colour in the list must subtract one.
    EXPECT_EQ(classes[1].intColorIndex, 1);
    lib.copy(QStringLiteral("913"), QStringLiteral("ナ"), QString());
    // The update covers the whole library, which holds this one copy. The class mark begins with a
    // small q, while the class added next is a capital Q.
    exec(QStringLiteral("update book_local set class_mark = 'q1' where lib_id = '%1'").arg(lib.id));
    exec(QStringLiteral("insert into m_ndc_big (lib_id, ndc, id, kind_name) values ('%1', 0, 'Q', 'Q')").arg(lib.id));
    classes = cfGetNdcBig(offered);
    // Starting from -1 tells a class missing from the list apart from one that is listed with no
    // copies.
    int counted = -1;
    for (const TNdcBigRec& r : classes)
        if (r.strId == QLatin1String("Q")) counted = r.intAccnCnt;
    EXPECT_EQ(counted, 1) << "a small letter counts under its capital, in this library only";
    // An index of -1 means no colour and is stored as null, not as a number.
    cfSaveNdcBig(QStringLiteral("9"), QStringLiteral("文学"), -1);
    EXPECT_TRUE(lib.value(QStringLiteral("select color_id from m_ndc_big where lib_id = :lib and id = '9'")).isNull());
}

class SpineScreen : public ::testing::Test {
protected:
    // The pattern, colours and places must be in the database before the screen is created,
    // because it reads them when it opens.
    void SetUp() override {
        registerLabelScreens();
        lib.labelPattern(1, 1, QStringLiteral("2, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0, 0, 0, 1, 3"));
        lib.red9();
        exec(QStringLiteral("insert into m_possess (lib_id, id, kind_name) values ('%1', '01', '本館')").arg(lib.id));
        const QString id = lib.id;
        lib.rows.onCleanup([id] { exec(QStringLiteral("delete from m_possess where lib_id = '%1'").arg(id)); });
        QDir().mkpath(cfGetXlsPath());
        for (const char* t : {"装備品印刷3段.xls", "装備品印刷2段.xls", "装備品印刷1段.xls", "装備品印刷無地A.xls",
                              "装備品印刷無地B.xls"}) {
            const QString n = QString::fromUtf8(t);
            // QFile::copy does not replace an existing file, so an older template is removed
            // first. The names are kept for TearDown to delete them again.
            QFile::remove(cfGetXlsPath() + n);
            QFile::copy(sourceDir() + QStringLiteral("templates/") + n, cfGetXlsPath() + n);
            names << n;
        }
        // The screen is opened by its navigation code, as the menu would do it, so the
        // registration above is tested too. The cast fails if the code leads to another form.
        QDialog* d = cfCreateScreen(304, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfPrLocalLabel*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        // Focus takes effect only in an active window, and the scan below depends on the number
        // field having it.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The form goes first, while the library and the message recorder it may still use exist.
        form.reset();
        for (const QString& n : names) QFile::remove(cfGetXlsPath() + n);
    }
    template <class T>
    T* find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        // EXPECT is used because ASSERT needs a function without a return value.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Sends the number as key strokes followed by Return, as a barcode reader does, so the
    // screen's own key handling runs instead of a text simply being set.
    void scan(const QString& accn) {
        auto* e = find<QLineEdit>("edtAccn");
        e->setFocus();
        QTest::keyClicks(e, accn);
        QTest::keyClick(e, Qt::Key_Return);
    }
    QStringList listed() const {
        QStringList out;
        for (const TAccnPrnRec& r : form->maryAccnPrn) out << r.strAccn;
        return out;
    }
    SpineLibrary lib;
    MsgRecorder recorder;
    QTemporaryDir dir;
    QStringList names;
    std::unique_ptr<TfPrLocalLabel> form;
};

TEST_F(SpineScreen, ScanBuildsTheSortedList) {
    const QString a = lib.copy(QStringLiteral("913.6"), QStringLiteral("ナ"), QStringLiteral("1"));
    const QString b = lib.copy(QStringLiteral("451"), QStringLiteral("サイ"), QString());
    // A copy borrowed from another library exists in the table but must not be found for spine
    // labels.
    CopyRow borrowed;
    borrowed.illFlg = 2;
    const QString c = lib.rows.addCopy(borrowed);
    // reopened: the library's pattern and settings are read at opening
    scan(b);
    scan(a);
    // The same number a second time must not make a second entry. The list is then compared in
    // number order, although the larger or smaller one may have been scanned first.
    scan(a);
    EXPECT_EQ(listed(), (QStringList{std::min(a, b), std::max(a, b)}));
    EXPECT_TRUE(recorder.calls.empty()) << "a number already listed is cleared without a message";
    scan(c);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00020"));
    EXPECT_EQ(find<QLineEdit>("edtAccn")->text(), c) << "a number not found stays in the field";
    find<QLineEdit>("edtAccn")->clear();
    // Return on an empty field gives a message of its own, different from the one for an unknown
    // number.
    QTest::keyClick(find<QLineEdit>("edtAccn"), Qt::Key_Return);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00021"));
    EXPECT_EQ(find<QLabel>("lblCount")->text(), QStringLiteral("選択数 2件"));
    // Clicking a row in the grid takes that copy off the list. The point is worked out in the
    // viewport's coordinates, which visualItemRect uses as well.
    QTest::mouseClick(find<QTableWidget>("sgData")->viewport(), Qt::LeftButton, {},
                      find<QTableWidget>("sgData")->visualItemRect(find<QTableWidget>("sgData")->item(0, 0)).center());
    EXPECT_EQ(listed().size(), 1);
}

TEST_F(SpineScreen, PrintsTheCopiesToPdf) {
    QStringList accns;
    // The volume numbers 0 to 49 keep the copies apart while their class stays the same, so all
    // the frames are red.
    for (int i = 0; i < 50; ++i) accns << lib.copy(QStringLiteral("913.6"), QStringLiteral("ナ"), QString::number(i));
    form->maryAccnPrn.clear();
    for (const QString& a : accns) ASSERT_TRUE(form->fAccPrnAdd(a));
    // The lists count from 0, so index 7 is row 8 and index 4 is column 5. On a sheet of 6 x 8
    // labels that leaves two places on page 1, and the other 48 copies fill page 2 exactly.
    find<QComboBox>("cmbPrStartRow")->setCurrentIndex(7);
    find<QComboBox>("cmbPrStartCol")->setCurrentIndex(4);
    form->mTarget.pdfPath = dir.filePath(QStringLiteral("spine.pdf"));
    find<QPushButton>("btnBkLabelPrint")->click();
    const TSpineLabelResult& r = form->mLastRun;
    ASSERT_EQ(r.status, TSpineLabelResult::Printed) << r.msgKind.toStdString() << r.msgCode.toStdString();
    ASSERT_EQ(r.places.size(), 50);
    EXPECT_EQ(r.places[0].page, 1);
    EXPECT_EQ(r.places[0].col, 5);
    EXPECT_EQ(r.places[0].row, 8);
    EXPECT_EQ(r.places[2].page, 2) << "two labels fit the last row of page 1";
    EXPECT_EQ(r.places[2].col, 1);
    EXPECT_EQ(r.places[2].row, 1);
    // The pattern prints the class whole (print_ndc 3), so the decimal part must be kept.
    EXPECT_EQ(r.places[0].line1, QStringLiteral("913.6"));
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(pdfPages(form->mTarget.pdfPath), 2);
    const QString text = spinePdfText(form->mTarget.pdfPath);
    // The copy number is searched for in the written PDF itself, which proves that all 50 labels
    // reached the paper and not just the list of places.
    for (const QString& a : accns) EXPECT_TRUE(text.contains(a)) << a.toStdString();
    QString picture;
    const QImage page = pdfPicture(form->mTarget.pdfPath, &picture);
    // The page is rendered at a low resolution, so the limit is kept small; a sheet without
    // coloured frames would give almost nothing.
    EXPECT_GT(reddish(page), 50) << "class 9 framed in red; page: " << picture.toStdString();
    EXPECT_EQ(lib.value(QStringLiteral("select bklabel_type from m_library where id = :lib")).toInt(), 0);
}

TEST_F(SpineScreen, RefusalsBeforePrinting) {
    form->mTarget.pdfPath = dir.filePath(QStringLiteral("none.pdf"));
    find<QPushButton>("btnBkLabelPrint")->click();
    // With an empty list the run is refused before the sheet type matters.
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00088"));
    ASSERT_TRUE(form->fAccPrnAdd(lib.copy(QStringLiteral("913"), QStringLiteral("ナ"), QString())));
    find<QComboBox>("cmbBkLabelType")->setCurrentIndex(1);  // two lines against a three-line pattern
    find<QPushButton>("btnBkLabelPrint")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00141"));
    // The blank-label button checks the sheet against the pattern too, and stops with the same
    // message before its dialog opens.
    find<QPushButton>("btnBkLabelOnlyPrint")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00141"));
    EXPECT_FALSE(QFileInfo::exists(form->mTarget.pdfPath));
    EXPECT_EQ(lib.value(QStringLiteral("select bklabel_type from m_library where id = :lib")).toInt(), 1)
        << "the sheet is remembered even when printing stops";
}

TEST(SpineBlank, MarksOfThePairs) {
    struct Case {
        const char* name;
        // A pair is a mark and how many labels of it are wanted. Each pair adds its labels at its
        // own place, so 9 once, 4 once and 9 twice give 9, 4, 9, 9 and are not gathered by mark.
        QList<QPair<QString, int>> pairs;
        QStringList marks;
    } cases[] = {
        {"a blank count adds nothing", {{"9", 0}, {"4", 2}}, {"4", "4"}},
        {"a blank mark adds nothing", {{"", 3}}, {}},
        {"the same mark sums in pair order", {{"9", 1}, {"4", 1}, {"9", 2}}, {"9", "4", "9", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfBlankLabelMarks(c.pairs), c.marks);
    }
}

TEST_F(SpineScreen, FourHundredBlankLabels) {
    form->mTarget.pdfPath = dir.filePath(QStringLiteral("blank.pdf"));
    find<QComboBox>("cmbPrStartRow")->setCurrentIndex(2);
    // the dialog, once shown: sixteen marks of 25 labels, printed, closed
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The button click further down does not return until the dialog is closed. This timer
    // therefore works the dialog from inside its event loop, looking for it every 5 ms until it is
    // visible.
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TfBkLabelOnlyPrint*>(top);
            if (!d || !d->isVisible()) continue;
            // The timer is stopped before the dialog is filled in, so another tick during printing
            // cannot begin the same work again. Deletion is deferred because this code is running
            // from the timer's own signal.
            timer->stop();
            timer->deleteLater();
            for (int i = 0; i < 16; ++i) {
                // The field names carry two digits, so i = 3 gives cmbNdcMarc03. Entry i + 1 is
                // chosen because the marks begin at entry 1; the first label printed is expected
                // to show class 0.
                d->findChild<QComboBox*>(QStringLiteral("cmbNdcMarc%1").arg(i, 2, 10, QLatin1Char('0')))
                    ->setCurrentIndex(i + 1);
                // Index 25 means 25 labels, and 16 marks of 25 make the 400 checked below.
                d->findChild<QComboBox*>(QStringLiteral("cmbPrCnt%1").arg(i, 2, 10, QLatin1Char('0')))
                    ->setCurrentIndex(25);
            }
            // Print leaves the dialog open, so Close is needed for the waiting click to return.
            d->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            d->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            return;
        }
    });
    timer->start();
    find<QPushButton>("btnBkLabelOnlyPrint")->click();
    const TSpineLabelResult& r = form->mLastRun;
    ASSERT_EQ(r.status, TSpineLabelResult::Printed) << r.msgKind.toStdString() << r.msgCode.toStdString();
    ASSERT_EQ(r.places.size(), 400);
    // 48 labels a page, the first page from row 3: 36 + 8 × 48 = 420
    EXPECT_EQ(r.pages, 9);
    EXPECT_EQ(pdfPages(form->mTarget.pdfPath), 9);
    EXPECT_EQ(r.places[0].row, 3);
    // Page 1 takes indexes 0 to 35, so index 36 opens page 2. The other 364 labels fill seven
    // pages and put 28 on the ninth.
    EXPECT_EQ(r.places[36].page, 2);
    EXPECT_EQ(r.places[36].row, 1);
    EXPECT_EQ(r.places[36].col, 1);
    EXPECT_EQ(r.places[0].ndc, QStringLiteral("0"));
    // A blank label has its class mark but no text lines, which are to be written by hand.
    EXPECT_TRUE(r.places[0].line1.isEmpty());
}

TEST(SpineDialogs, StyleEditorSavesAndRebuilds) {
    SpineLibrary lib;
    lib.labelPattern(1, 1, QStringLiteral("2, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0, 0, 0, 1, 3"));
    const QString a =
        lib.copy(QStringLiteral("913.6"), QStringLiteral("ナ"), QStringLiteral("1"), QStringLiteral("手書き"));
    MsgRecorder recorder;
    TfSelectBkLabel dlg;
    dlg.show();
    QCoreApplication::processEvents();
    auto* save = dlg.findChild<QPushButton*>(QStringLiteral("btnBkLabelSave"));
    ASSERT_NE(save, nullptr);
    // The save button stays hidden until a choice differs from the stored pattern, and is hidden
    // again after saving.
    EXPECT_FALSE(save->isVisible()) << "nothing changed yet";
    auto* step = dlg.findChild<QComboBox*>(QStringLiteral("cmbStep"));
    EXPECT_EQ(step->currentIndex(), 1) << "three rows with a frame";
    auto* digits = dlg.findChild<QComboBox*>(QStringLiteral("cmbPrintNdc"));
    digits->setFocus();
    // The list stands at the stored print_ndc 3, so one step up selects 2, the value looked for in
    // the database at the end.
    QTest::keyClick(digits, Qt::Key_Up);  // "全桁" to "３桁"
    EXPECT_TRUE(save->isVisible());
    // QImage shares its data until one side is changed, so this copy keeps the old sample when the
    // dialog draws a new one.
    const QImage before = dlg.mImgNew;
    auto* mark = dlg.findChild<QComboBox*>(QStringLiteral("cmbNdcMarc"));
    mark->setFocus();
    QTest::keyClick(mark, Qt::Key_Down);
    EXPECT_NE(dlg.mImgNew, before) << "the changed sample follows the choices";
    save->click();
    // Mode 1 tells the caller that a pattern was saved; closing the dialog without saving leaves
    // it at 0.
    EXPECT_EQ(dlg.pintSelectMode, 1);
    EXPECT_FALSE(save->isVisible());
    // Saving also rebuilds the copies: the class 913.6 is cut to three digits, author and volume
    // follow on lines of their own, and the text typed by hand is replaced.
    EXPECT_EQ(lib.labelStr(a), QStringLiteral("913\\nナ\\n1"));
    EXPECT_EQ(lib.value(QStringLiteral("select print_ndc from m_bk_label where lib_id = :lib and id = 1")).toInt(), 2);
    EXPECT_EQ(lib.value(QStringLiteral("select ndc_marc from m_bk_label where lib_id = :lib and id = 1")).toInt(), 1);
}

// A library without any pattern has nothing to edit. Changing a choice must neither show the save
// button nor create a row.
TEST(SpineDialogs, StyleEditorWithoutPatternSavesNothing) {
    SpineLibrary lib;
    MsgRecorder recorder;
    TfSelectBkLabel dlg;
    dlg.show();
    QCoreApplication::processEvents();
    auto* digits = dlg.findChild<QComboBox*>(QStringLiteral("cmbPrintNdc"));
    digits->setFocus();
    QTest::keyClick(digits, Qt::Key_Up);
    EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("btnBkLabelSave"))->isVisible());
    EXPECT_EQ(lib.value(QStringLiteral("select count(*) from m_bk_label where lib_id = :lib")).toInt(), 0);
}

TEST(SpineDialogs, ClassColourMaster) {
    SpineLibrary lib;
    MsgRecorder recorder;
    lib.red9();
    TfNdcBigMastMente dlg;
    dlg.show();
    QCoreApplication::processEvents();
    auto* grid = dlg.findChild<QTableWidget*>(QStringLiteral("sgData"));
    ASSERT_EQ(grid->rowCount(), 3);
    // The rows are sorted by class code, so row 0 is class 4, row 1 is class 9 and row 2 is the
    // unknown class. Column 2 shows the colour's name on a background of that colour.
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("赤"));
    EXPECT_EQ(grid->item(1, 2)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("不明"));
    // The click selects class 4, which has no colour, so the list stands at index 0. One step down
    // reaches index 1, which belongs to maryColor[0].
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
    auto* colour = dlg.findChild<QComboBox*>(QStringLiteral("cmbColorId"));
    EXPECT_EQ(colour->currentIndex(), 0);
    colour->setFocus();
    QTest::keyClick(colour, Qt::Key_Down);
    auto* save = dlg.findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    ASSERT_TRUE(save->isVisible());
    save->click();
    // The flag tells the caller that classes were changed and that colours loaded earlier are out
    // of date.
    EXPECT_TRUE(dlg.pblnModFlg);
    EXPECT_EQ(lib.value(QStringLiteral("select color_id from m_ndc_big where lib_id = :lib and id = '4'")).toInt(),
              dlg.maryColor[0].intId);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 0)).center());
    EXPECT_FALSE(colour->isEnabled()) << "the unknown class cannot be changed";
}

TEST(SpineDialogs, IdPickerOffersFreeCodes) {
    SpineLibrary lib;
    MsgRecorder recorder;
    exec(QStringLiteral("insert into m_askmarc (lib_id, id) values ('%1', 1), ('%1', 3)").arg(lib.id));
    TfSelectId picker;
    // The table is chosen before the window is shown. The value 3 stands for the call-number
    // patterns, as the title and the used codes confirm.
    picker.pintSetTbl = 3;
    picker.show();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(&picker);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("請求記号パターンコード設定"));
    // The array counts from 0 while the codes count from 1: mFree[0] is code 1, in use, and
    // mFree[1] is code 2, free.
    EXPECT_FALSE(picker.mFree[0]);
    EXPECT_TRUE(picker.mFree[1]);
    // Code 3 is in use, so clicking it must leave the result at 0, the value for nothing chosen.
    QTest::mouseClick(picker.findChild<QLabel*>(QStringLiteral("lblId003")), Qt::LeftButton);
    EXPECT_EQ(picker.pintGetId, 0) << "a used code does nothing";
    QTest::mouseClick(picker.findChild<QLabel*>(QStringLiteral("lblId002")), Qt::LeftButton);
    EXPECT_EQ(picker.pintGetId, 2);
}

TEST_F(SpineScreen, ConditionsAddAndRemove) {
    const QString a = lib.copy(QStringLiteral("913.6"), QStringLiteral("ナ"), QString());
    const QString b = lib.copy(QStringLiteral("451"), QStringLiteral("サイ"), QString());
    // a typed wildcard is a character of the class mark, not a pattern
    find<QLineEdit>("edtNdc")->setText(QStringLiteral("%"));
    find<QPushButton>("btnAccSearchAdd")->click();
    EXPECT_TRUE(listed().isEmpty());
    // The class condition matches from the start of the mark, so 9 finds 913.6 and not 451.
    find<QLineEdit>("edtNdc")->setText(QStringLiteral("9"));
    find<QPushButton>("btnAccSearchAdd")->click();
    EXPECT_EQ(listed(), QStringList{a});
    find<QPushButton>("btnSearchClear")->click();
    // Without any condition the search would take in the whole library, so the screen asks first.
    // The recorder answers in place of the user.
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    find<QPushButton>("btnAccSearchAdd")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00068"));
    EXPECT_EQ(listed(), QStringList{a}) << "No searches nothing";
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    find<QPushButton>("btnAccSearchAdd")->click();
    // The first copy was on the list before this search and must not appear twice.
    EXPECT_EQ(listed(), (QStringList{std::min(a, b), std::max(a, b)}));
    auto* place = find<QComboBox>("cmbNowPossessId");
    ASSERT_GT(place->count(), 2);
    place->setCurrentIndex(1);  // "空 白": copies without a place
    find<QPushButton>("btnAccSearchDel")->click();
    EXPECT_EQ(listed().size(), 2) << "both copies have a place";
    // The same conditions also serve to take copies off the list. Index 2 is the first real place,
    // where both copies stand.
    place->setCurrentIndex(2);
    find<QPushButton>("btnAccSearchDel")->click();
    EXPECT_TRUE(listed().isEmpty());
    // The date has a valid form but does not exist in the calendar, so it must be refused before
    // any search runs.
    find<QLineEdit>("edtReceDateFrom")->setText(QStringLiteral("2026/02/30"));
    find<QPushButton>("btnAccSearchAdd")->click();
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00013"));
}

// The help picture of each label dialog opens the page named after the form, and stands
// inside the dialog clear of every other control; the style editor's close picture closes it.
TEST(SpineDialogs, HelpPictureOpensTheFormsPage) {
    SpineLibrary lib;
    MsgRecorder recorder;
    // no online manual: the installed page opens in the program's own help window
    cfIni_WR(QStringLiteral("Help"), QStringLiteral("ManualBaseUrl"), QString(), 3);
    QDir().mkpath(GetPath() + QStringLiteral("Help"));
    struct Case {
        const char* page;
        std::function<std::unique_ptr<QDialog>()> open;
    } cases[] = {
        {"SelectBkLabel", [] { return std::make_unique<TfSelectBkLabel>(); }},
        {"NdcBigMastMente", [] { return std::make_unique<TfNdcBigMastMente>(); }},
        {"AskMarcMastMente", [] { return std::make_unique<TfAskMarcMastMente>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString file = GetPath() + QStringLiteral("Help/") + QLatin1String(c.page) + QStringLiteral(".pdf");
        {
            // The inner block ends the painter first and then the writer, so the PDF is complete
            // on disk before the dialog opens it.
            QPdfWriter w(file);
            QPainter p(&w);
            p.drawText(QPointF(200, 200), QLatin1String(c.page));
        }
        std::unique_ptr<QDialog> dlg = c.open();
        dlg->show();
        QCoreApplication::processEvents();
        auto* help = dlg->findChild<QPushButton*>(QStringLiteral("HelpImg"));
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_TRUE(dlg->rect().contains(help->geometry()));
        // Only direct children are looked at, since their geometry is in the dialog's coordinates
        // and can be compared with the picture's without conversion.
        for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == help || !w->isVisible()) continue;
            EXPECT_FALSE(w->geometry().intersects(help->geometry())) << w->objectName().toStdString();
        }
        QTest::mouseClick(help, Qt::LeftButton);
        // The help window is looked up through the dialog it belongs to, so a window opened for
        // another form would not be taken for this one.
        TfHelpView* view = cfHelpWindowOf(dlg.get());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->currentPage(), QLatin1String(c.page));
        EXPECT_TRUE(recorder.calls.empty());
        // The view is closed before its file is removed, and before the dialog of this round goes
        // out of scope.
        view->close();
        QFile::remove(file);
    }

    TfSelectBkLabel dlg;
    dlg.show();
    QCoreApplication::processEvents();
    auto* closePicture = dlg.findChild<QPushButton*>(QStringLiteral("imgClose"));
    ASSERT_NE(closePicture, nullptr);
    QTest::mouseClick(closePicture, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    // Closing by the picture counts as leaving without a saved pattern.
    EXPECT_EQ(dlg.pintSelectMode, 0);
}

// The texts the two masters show: each on a label of its own, inside the dialog and clear of
// every other control.
TEST(SpineDialogs, CaptionsAndGuidanceShown) {
    SpineLibrary lib;
    MsgRecorder recorder;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> open;
        QStringList lines;
    } cases[] = {
        {"class colour master: the list's caption",
         [] { return std::make_unique<TfNdcBigMastMente>(); },
         {QStringLiteral("NDC設定一覧")}},
        {"call-number master: the three lines on the pattern in force",
         [] { return std::make_unique<TfAskMarcMastMente>(); },
         {QStringLiteral("標準に設定すると"), QStringLiteral("「引当」で標準に"), QStringLiteral("セットされます。")}},
        {"class colour master: its heading clear of the back button",
         [] { return std::make_unique<TfNdcBigMastMente>(); },
         {QStringLiteral("NDC分類色変更")}},
        {"call-number master: its heading clear of the back button",
         [] { return std::make_unique<TfAskMarcMastMente>(); },
         {QStringLiteral("請求記号のルールを変更します。")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dlg = c.open();
        dlg->show();
        QCoreApplication::processEvents();
        // The lines must stand together in a single label with line breaks between them; three
        // separate labels would not be found.
        const QString text = c.lines.join(QLatin1Char('\n'));
        QLabel* found = nullptr;
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (l->text() == text) found = l;
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_TRUE(found->isVisible());
        // The label may lie inside a panel, so its corner is converted to the dialog's coordinates
        // before the bounds are checked.
        const QRect at(found->mapTo(dlg.get(), QPoint(0, 0)), found->size());
        EXPECT_TRUE(dlg->rect().contains(at));
        const QFontMetrics fm(found->font());
        // Being visible is not enough, as a label cuts off text that does not fit. Each line is
        // measured in the label's own font, and the height must hold all lines.
        for (const QString& line : c.lines) EXPECT_LE(fm.horizontalAdvance(line), at.width()) << line.toStdString();
        EXPECT_LE(fm.lineSpacing() * int(c.lines.size()), at.height());
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            // Containers of the label, and anything inside it, overlap it by nature and are left
            // out.
            if (w == found || !w->isVisible() || w->isAncestorOf(found) || found->isAncestorOf(w)) continue;
            // Geometry is relative to the parent, so a comparison has meaning only between
            // controls of the same parent.
            if (w->parentWidget() != found->parentWidget()) continue;
            EXPECT_FALSE(w->geometry().intersects(found->geometry())) << w->objectName().toStdString();
        }
    }
}

namespace {

// Pixels of the picture within a small distance of a colour.
QList<QPoint> pixelsNear(const QImage& img, const QColor& c, int tolerance = 40) {
    QList<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // The differences of the three channels are added up. Against pure red, (240, 10, 10)
            // differs by 35 and counts, while (230, 10, 10) differs by 45 and does not.
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) <=
                tolerance)
                out << QPoint(x, y);
        }
    return out;
}

// Reads the colour from the database instead of fixing it here, so the test follows the installed
// values. It uses the edition library 001 has selected, or 0 if none is set. A class without a
// colour gives no row and so an invalid QColor.
QColor installedClassColour(const QString& cls) {
    const QString sql = QStringLiteral(
        "select c.rvalue || ',' || c.gvalue || ',' || c.bvalue from m_ndc_big b"
        " join m_color c on c.lib_id = b.lib_id and c.id = b.color_id"
        " where b.lib_id = '001' and b.id = '%1'"
        "   and b.ndc = coalesce((select ndc_select from m_library where id = '001' order by kind limit 1), 0)");
    const QStringList v = scalar(sql.arg(cls)).toString().split(QLatin1Char(','));
    return v.size() == 3 ? QColor(v[0].toInt(), v[1].toInt(), v[2].toInt()) : QColor();
}

}  // namespace

// A new school prints its first spine labels: the installation gives each of the ten main
// classes its own colour for spine labels (both editions), and the demo library's 913 copy
// comes out framed and banded in the colour of class 9 through the printer.
TEST(SpineColours, InstalledClassColourOnThePrintedLabel) {
    MsgRecorder recorder;
    // Counting distinct colours catches two classes that share one, as well as a class with no
    // colour or with one not released for spine labels (colorflg1).
    for (int ndc : {0, 1}) {
        SCOPED_TRACE(ndc);
        EXPECT_EQ(scalar(QStringLiteral("select count(distinct b.color_id) from m_ndc_big b"
                                        " join m_color c on c.lib_id = b.lib_id and c.id = b.color_id"
                                        " where b.lib_id = '001' and b.ndc = %1 and c.colorflg1 = 1"
                                        "   and b.id in ('0','1','2','3','4','5','6','7','8','9')")
                             .arg(ndc))
                      .toInt(),
                  10);
    }
    const QColor nine = installedClassColour(QStringLiteral("9"));
    const QColor zero = installedClassColour(QStringLiteral("0"));  // also what a class without colour takes
    ASSERT_TRUE(nine.isValid());
    // The two colours must differ, otherwise finding class 9's colour on the page would not rule
    // out the fallback.
    ASSERT_NE(nine, zero);

    registerLabelScreens();
    QDir().mkpath(cfGetXlsPath());
    const QString sheet = QStringLiteral("装備品印刷3段.xls");
    QFile::remove(cfGetXlsPath() + sheet);
    ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("templates/") + sheet, cfGetXlsPath() + sheet));
    std::unique_ptr<TfPrLocalLabel> form(qobject_cast<TfPrLocalLabel*>(cfCreateScreen(304, nullptr, QString())));
    ASSERT_NE(form, nullptr);
    form->show();
    QApplication::setActiveWindow(form.get());
    auto* accn = form->findChild<QLineEdit*>(QStringLiteral("edtAccn"));
    accn->setFocus();
    QTest::keyClicks(accn, QStringLiteral("10000001"));  // the demo library's "913 ナ"
    QTest::keyClick(accn, Qt::Key_Return);
    ASSERT_EQ(form->maryAccnPrn.size(), 1);

    PrintQueue queue(QStringLiteral("spine"));
    QTemporaryDir dir;
    // The job goes through a real print queue where one can be had. Without a printer the same run
    // writes straight to a PDF, and the checks below stay the same.
    form->mTarget.printer = queue.nextJob();
    if (!form->mTarget.printer) form->mTarget.pdfPath = dir.filePath(QStringLiteral("spine913.pdf"));
    form->findChild<QPushButton*>(QStringLiteral("btnBkLabelPrint"))->click();
    ASSERT_EQ(form->mLastRun.status, TSpineLabelResult::Printed)
        << form->mLastRun.msgKind.toStdString() << form->mLastRun.msgCode.toStdString();
    ASSERT_EQ(form->mLastRun.places.size(), 1);
    EXPECT_EQ(form->mLastRun.places[0].ndc, QStringLiteral("9"));
    // The queue delivers its file some time after the run has ended, so it has to be waited for.
    // This line reads the form's target and must stay before the form is released.
    const QString printed = form->mTarget.printer ? queue.waitForPdf() : form->mTarget.pdfPath;
    form.reset();
    QFile::remove(cfGetXlsPath() + sheet);
    ASSERT_FALSE(printed.isEmpty()) << "no PDF from the queue in " << queue.folder().toStdString();
    // read in the test's own folder, where the page picture is kept beside it
    const QString file = dir.filePath(QStringLiteral("spine913-printed.pdf"));
    if (printed != file) ASSERT_TRUE(QFile::copy(printed, file));

    QString picture;
    // A higher resolution than the default is used, because the bands between the rows are thin
    // and have to be located, not just counted.
    const QImage page = pdfPicture(file, &picture, 200);
    ASSERT_FALSE(page.isNull());
    const QList<QPoint> coloured = pixelsNear(page, nine);
    ASSERT_GT(coloured.size(), 300) << "the frame in the class colour; page: " << picture.toStdString();
    EXPECT_TRUE(pixelsNear(page, zero).isEmpty()) << "no other class's colour; page: " << picture.toStdString();
    // the frame's box, and the two bands between the three rows across its middle
    QRect box;
    // Starting from an empty rectangle, which takes no part in the union, the box grows to just
    // enclose all pixels of the class colour.
    for (const QPoint& p : coloured) box |= QRect(p, QSize(1, 1));
    const int mid = box.center().x();
    auto bandAt = [&](double fraction) {
        // The heights are given as parts of the 480 units of a three-row label. The allowance is
        // 1/25 of the box height: in a box of 500 pixels, 180/480 looks at 187, give or take 20.
        // The three heights tested are 1/8 apart, so their ranges do not meet.
        const int y0 = box.top() + int(box.height() * fraction);
        for (const QPoint& p : coloured)
            if (std::abs(p.x() - mid) <= 2 && std::abs(p.y() - y0) <= box.height() / 25) return true;
        return false;
    };
    EXPECT_TRUE(bandAt(180.0 / 480)) << "band under row 1; page: " << picture.toStdString();
    EXPECT_TRUE(bandAt(300.0 / 480)) << "band under row 2; page: " << picture.toStdString();
    // This is the counterpart of the two band checks: a label filled with colour from top to
    // bottom would pass those and fail here.
    EXPECT_FALSE(bandAt(240.0 / 480)) << "row 2 itself is not coloured; page: " << picture.toStdString();
}
